/*
 * Builds the list of entries a sub-menu record offers and writes the record's answer from the
 * window's key state. SubMenuKey makes the key of a click, and SubMenuAnswer later recognises it
 * by its kKeySubMenu bit.
 */
#include "pivella/SubMenuScreen.h"

namespace pivella {

std::vector<TSubMenuEntry> SubMenuEntries(const uint8_t* record, int items, const TTextLookup& lookup)
{
    std::vector<TSubMenuEntry> out;
    for (int i = 0; i < items && ItemCode(record, i) != 0; ++i) {
        if (!(ItemFlags(record, i) & 1u))
            continue;
        out.push_back({LookupText(lookup, ItemTextId(record, i)), ItemNumber(record, i)});
    }
    return out;
}

int SubMenuKey(uint32_t tag)
{
    // The tag is added to the bit, so tag 5 gives 0x40005.
    return static_cast<int>(static_cast<uint32_t>(kKeySubMenu) + tag);
}

bool SubMenuAnswer(uint8_t* record, int keyState)
{
    SetAnswer(record, kAnswerNone);
    if (keyState & kKeySubMenu) {
        // The whole key, bit plus tag, becomes the status.
        SetStatus(record, static_cast<uint32_t>(keyState));
        SetAnswer(record, kAnswerGiven);
        return true;
    }
    if (keyState != 0) {
        SetAnswer(record, kAnswerLeave);
        return true;
    }
    return false;
}

} // namespace pivella
