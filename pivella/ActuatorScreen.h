#pragma once
// The actuator test screen of the classic session (screen kind 0x100000A):
// the device names the actuator type in item 0's code; the window sets the
// test up on a new screen and then follows the state the device reports in
// the status word, answering with the user's keys (Back, Next, On/Off).
#include "pivella/ScreenText.h"

namespace pivella {

inline constexpr int kKeyNext = 32;
inline constexpr int kKeyOnOff = 64;

// Actuator types (the code of item 0).
enum : uint32_t {
    kActStep = 0x0400000D,      // steps on "Další" until the device ends
    kActRun = 0x0400000E,       // runs until the device ends
    kActSwitchRun = 0x0400000F, // runs; On/Off stops it
    kActToggle = 0x04000010,    // On/Off toggles it
    kActTest = 0x04000011,      // runs and reports OK or a fault
    kActStepOn = 0x04000013,    // switched on, then steps on "Další"
};

// Status words of the test.
enum : uint32_t {
    kActOff = 111,
    kActOn = 112,
    kActRunning = 114,
    kActEnded = 115,
    kActFailed = 118,
};

// What panel 7 shows.
struct TActuatorView {
    QString memo;    // Memo7: description
    QString state;   // StaticText72
    bool backVisible = true, backEnabled = true;
    bool nextVisible = false, nextEnabled = false;
    bool onOffVisible = false, onOffEnabled = false;
};

struct TActuatorState {
    uint32_t type = 0;   // item 0's code on the last new screen
    TActuatorView view;
};

// Item 0's text: the dictionary text of its text id, cut before its first '~'.
QString ActuatorItemText(const uint8_t* record, int items, const TTextLookup& lookup);

// One actuator record: the set-up on a new screen, the handling by the
// reported status on the others. Writes the answer and status words and
// consumes keys as the test goes. `waitText` is the "wait" text of the
// text tables.
void ActuatorScreen(uint8_t* record, int items, int& keyState, TActuatorState& state, const TTextLookup& lookup,
                    const QString& waitText);

} // namespace pivella
