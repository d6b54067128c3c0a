/*
 * Runs one call of the actuator test screen over a record of device words. On a new screen SetUp
 * builds the view and sets the status from item 0's code, which is kept in the caller's state as
 * the type; on each later call that stored type decides how the status the device reported and the
 * user's key change the view, the status word and the answer word. Every call first clears the
 * answer to kAnswerNone, and Ok is the common finish that writes status OK, answers and consumes
 * the key. The same state object must be passed to every call of one screen.
 */
#include "pivella/ActuatorScreen.h"

namespace pivella {

// With no items the text is empty and the record is not read; "Relay~12" gives "Relay", and a text
// with no '~' comes back whole.
QString ActuatorItemText(const uint8_t* record, int items, const TTextLookup& lookup)
{
    if (items < 1)
        return QString();
    QString t = LookupText(lookup, ItemTextId(record, 0));
    const qsizetype tilde = t.indexOf(QLatin1Char('~'));
    return tilde < 0 ? t : t.left(tilde);
}

namespace {

void SetUp(uint8_t* record, uint32_t type, TActuatorView& v, const QString& itemText, const QString& waitText)
{
    // The view starts from its defaults (Back shown and enabled, Next and On/Off hidden and
    // disabled), so nothing of the previous screen stays.
    v = TActuatorView{};
    // The step and run set-ups are shared: the step-on and switch-run types first show their extra
    // buttons and then apply them.
    auto stepSetUp = [&] {
        v.nextVisible = true;
        v.memo = waitText;
        v.state = QStringLiteral("---");
    };
    auto runSetUp = [&] {
        v.memo = itemText;
        v.state = QStringLiteral("ON");
        v.backVisible = false;
    };
    switch (type) {
    case kActStep:
        stepSetUp();
        break;
    case kActRun:
        runSetUp();
        break;
    case kActSwitchRun:
        v.onOffEnabled = v.onOffVisible = true;
        runSetUp();
        break;
    case kActToggle:
        v.memo = itemText;
        v.nextEnabled = false;
        v.onOffEnabled = v.onOffVisible = true;
        v.state = QStringLiteral("Off");
        break;
    case kActTest:
        v.memo = waitText;
        v.state = QStringLiteral("Run");
        v.backEnabled = false;
        break;
    case kActStepOn:
        v.nextVisible = v.onOffVisible = true;
        stepSetUp();
        break;
    default:
        return;   // an unknown type: no state, the status stays
    }
    // The running status is written only for known types, once the view is ready.
    SetStatus(record, kActRunning);
}

void Ok(uint8_t* record, int& keyState)
{
    SetStatus(record, kStatusOk);
    SetAnswer(record, kAnswerGiven);
    keyState = 0;
}

} // namespace

void ActuatorScreen(uint8_t* record, int items, int& keyState, TActuatorState& st, const TTextLookup& lookup,
                    const QString& waitText)
{
    // Cleared on every call; the cases below set it again only when the test answers or leaves.
    SetAnswer(record, kAnswerNone);
    const QString itemText = ActuatorItemText(record, items, lookup);
    TActuatorView& v = st.view;
    if (IsNewScreen(record)) {
        // With no items the type is 0, which matches no case, so later calls leave the record and
        // view alone.
        st.type = items >= 1 ? ItemCode(record, 0) : 0;
        SetUp(record, st.type, v, itemText, waitText);
        keyState = 0;
        return;
    }
    // Read once, before any key is handled, so a status a key writes is not seen by the later
    // checks of the same call; the toggle case rereads it.
    const uint32_t status = Status(record);
    switch (st.type) {
    case kActStep:
        if (status == kActOn) {
            v.memo = itemText;
            v.nextEnabled = true;
            v.onOffEnabled = false;
            v.state = QStringLiteral("ON");
        }
        if (keyState == kKeyNext) {
            SetStatus(record, kActRunning);
            v.state = QStringLiteral("---");
            v.nextEnabled = v.onOffEnabled = false;
            keyState = 0;
        }
        // An ended test answers leave, which wins over Back in the same call.
        if (status == kActEnded)
            SetAnswer(record, kAnswerLeave);
        else if (keyState == kKeyBack)
            Ok(record, keyState);
        break;
    case kActRun:
        if (status == kActEnded) {
            v.state = QStringLiteral("---");
            Ok(record, keyState);
        }
        break;
    case kActSwitchRun:
        // This type finishes when the device ends with no key pending or reports OK; otherwise
        // On/Off asks for the end by writing the ended status.
        if ((status == kActEnded && keyState == 0) || status == kStatusOk) {
            v.state = QStringLiteral("---");
            v.backEnabled = true;
            Ok(record, keyState);
        } else if (keyState == kKeyOnOff) {
            SetStatus(record, kActEnded);
        }
        break;
    case kActToggle:
        if (keyState == kKeyOnOff) {
            // Any status other than off becomes off, so the first press after set-up, with the
            // status still running, switches it off.
            SetStatus(record, status == kActOff ? kActOn : kActOff);
            keyState = 0;
        }
        if (Status(record) == kActOff)
            v.state = QStringLiteral("Off");
        else if (Status(record) == kActOn)
            v.state = QStringLiteral("ON");
        // Back with status OK only answers; otherwise it writes ended and answers, and the key is
        // left as it is.
        if (keyState == kKeyBack) {
            if (Status(record) == kStatusOk) {
                SetAnswer(record, kAnswerGiven);
                keyState = 0;
            } else {
                SetStatus(record, kActEnded);
                SetAnswer(record, kAnswerGiven);
                v.onOffEnabled = false;
            }
        }
        break;
    case kActTest:
        if (status == kActEnded) {
            v.state = QStringLiteral("OK");
            v.backEnabled = true;
        } else if (status == kActFailed) {
            v.state = QStringLiteral("Chyba");
            v.backEnabled = true;
        }
        if (keyState == kKeyBack)
            Ok(record, keyState);
        break;
    case kActStepOn:
        if (status == kActOff) {
            v.memo = itemText;
            v.nextEnabled = false;
            v.onOffEnabled = true;
            v.state = QStringLiteral("Off");
        }
        if (keyState == kKeyNext) {
            SetStatus(record, kActRunning);
            v.state = QStringLiteral("---");
            v.nextEnabled = false;
            v.onOffEnabled = true;
            keyState = 0;
        }
        // Next clears the key, so On/Off cannot also act in the same call.
        if (keyState == kKeyOnOff) {
            SetStatus(record, kActOn);
            v.state = QStringLiteral("On");
            v.nextEnabled = true;
            v.onOffEnabled = false;
            keyState = 0;
        }
        if (status == kActEnded)
            SetAnswer(record, kAnswerLeave);
        else if (keyState == kKeyBack)
            Ok(record, keyState);
        break;
    default:
        break;
    }
}

} // namespace pivella
