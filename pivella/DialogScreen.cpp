/*
 * Turns a dialog record into the window's lines and buttons, and writes the user's answer back
 * into the record. DialogSetUp fills the shared TDialogState from the record's line items and
 * picks the button captions by kind. DialogAnswer reads that state's large flag, so it must run
 * after the setup of the same screen.
 */
#include "pivella/DialogScreen.h"

#include <algorithm>

namespace pivella {

bool IsDialogLine(uint32_t code)
{
    return code == 0x04000003 || code == 0x04000007;
}

TDialogView DialogSetUp(uint32_t kind, const uint8_t* record, int limit, const TTextLookup& lookup,
                        const TTextLookup& mainLookup, const std::function<QString(int)>& lang, TDialogState& st)
{
    QString lastLooked;
    if (kind != kDialogNotice) {
        st.lines.clear();
        st.large = false;
        // A large limit is cut to kScreenMaxItems; a limit of 0 or less walks nothing and leaves
        // the lines empty.
        limit = std::min(limit, kScreenMaxItems);
        for (int i = 0; i < limit && ItemCode(record, i) != 0; ++i) {
            if (!IsDialogLine(ItemCode(record, i)))
                continue;
            lastLooked = LookupText(lookup, ItemTextId(record, i));
            st.lines << DeviceTextToHtml(lastLooked);
            if (ScreenItem(record, i)[10] == 6)
                st.large = true;
        }
    }
    // A message with a large line item is built as a notice, so it gets an OK button instead of
    // being acknowledged at once.
    const uint32_t built = kind == kDialogMessage && st.large ? kDialogNotice : kind;
    auto text = [&lang](int n) { return lang ? lang(n) : QString(); };
    TDialogView v;
    switch (built) {
    case kDialogQuestion:
        v.left = {true, text(152), TDialogPicture::No};
        v.right = {true, text(151), TDialogPicture::Yes};
        break;
    case kDialogNotice: {
        // The OK caption is main text 23 when the first item has a text id. Otherwise it is the
        // last line looked up, which is empty when the kind itself is a notice, because notices
        // skip the walk.
        const bool named = limit > 0 && ItemTextId(record, 0) != 0;
        v.right = {true, named ? LookupText(mainLookup, 23) : lastLooked, TDialogPicture::Ok};
        break;
    }
    case kDialogContinue:
        v.left = {true, text(25), TDialogPicture::Back};
        v.right = {true, text(150), TDialogPicture::Ok};
        break;
    default:
        break;
    }
    return v;
}

void DialogAnswer(uint32_t kind, uint8_t* record, int keyState, const TDialogState& st)
{
    // The large flag from the setup turns every kind into a notice here too, so a large message
    // waits for a key.
    if (st.large)
        kind = kDialogNotice;
    SetAnswer(record, kAnswerNone);
    switch (kind) {
    case kDialogMessage:
        SetAnswer(record, kAnswerGiven);
        SetStatus(record, kStatusOk);
        break;
    case kDialogQuestion:
    case kDialogContinue:
        if (keyState != 0) {
            SetStatus(record, keyState == kKeyOk ? kStatusOk : kStatusBack);
            SetAnswer(record, kAnswerGiven);
        }
        break;
    case kDialogNotice:
        if (keyState != 0) {
            SetStatus(record, kStatusOk);
            SetAnswer(record, kAnswerGiven);
        }
        break;
    default:
        break;
    }
}

} // namespace pivella
