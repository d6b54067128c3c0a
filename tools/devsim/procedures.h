#pragma once
// Procedure scripts of the simulator's control-unit modules (the format is
// described in content/procedures/README.md): what a started module answers
// to the module start, the communication init and the automatic procedures.
//
// A script describes each procedure as the current starter sees it; the
// classic starter, whose screens differ, gets the classic view of it
// (ClassicView) unless the script gives a procedure of its own for it
// ("procedure N classic").
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace devsim {

// Item types and attribute codes of the display record.
constexpr uint32_t kItemValue = 0x04000001, kItemText = 0x04000003, kItemStep = 0x0400000D,
                   kItemAction = 0x0400000E, kItemSwitch = 0x0400000F, kItemSwitch2 = 0x04000010,
                   kItemAutoStep = 0x04000011, kItemStepOn = 0x04000013, kItemEntry = 0x04000017,
                   kItemEntry2 = 0x04000019, kItemFault = 0x0400001E;
constexpr uint32_t kAttrLabel = 0x84000001, kAttrMin = 0x84000004, kAttrMax = 0x84000005, kAttrInc = 0x84000006,
                   kAttrCaption = 0x84000007, kAttrSecond = 0x84000008, kAttrMaxLen = 0x8400000A,
                   kAttrSecondLine = 0x84000015, kAttrMore = 0x84000017, kAttrAppend = 0x8400001F;
// Item codes of the classic value entry (screen kind 0x1000006).
constexpr uint32_t kEntryMinimum = 0x04000004, kEntryMaximum = 0x04000005, kEntryStep = 0x04000006,
                   kEntryLine = 0x04000007, kEntryValue = 0x04000008, kEntryLength = 0x0400000A;

// Screen kinds.
constexpr uint32_t kScreenMessage = 0x01000002, kScreenQuestion = 0x01000003, kScreenNotice = 0x01000004,
                   kScreenContinue = 0x01000005, kScreenValueEntry = 0x01000006, kScreenFaults = 0x01000007,
                   kScreenFaults2 = 0x01000008, kScreenParameters = 0x01000009, kScreenActuator = 0x0100000A,
                   kScreenMenu = 0x0100000B, kScreenFinal = 0x0100000F;

// Item flag bits.
constexpr uint16_t kFlagPresent = 0x0001, kFlagNewValue = 0x0004, kFlagReturnsValue = 0x0008,
                   kFlagNext = 0x0020, kFlagOn = 0x0100, kFlagAgain = 0x0200, kFlagDisabled = 0x1000,
                   kFlagTextsChanged = 0x2000, kFlagError = 0x4000;

constexpr int kProcedureSlots = 15;

// The classic session's live parameter screens and their measuring modes
// (the status word of a 0x100000D screen).
constexpr uint32_t kScreenClassicGroups = 0x0100000D;
constexpr uint32_t kModeAdaptation = 21, kModeFourGroups = 22, kModeTwoGroups = 23;

struct ItemSpec {
    uint32_t code = 0;
    uint16_t flags = kFlagPresent;   // the flags the device sends besides the new-value and state bits
    uint32_t number = 0, nameId = 0, unitId = 0, valueId = 0;
    QByteArray text;                 // Windows-1250, at most 39 bytes
    // live LOW HIGH STEP: a ramp, one step per record
    bool live = false;
    double lo = 0, hi = 0, step = 1, current = 0;
    int decimals = 0;
    // sim SIGNAL [DECIMALS]: a signal of the vehicle model, times scale plus offset
    QString signal;
    double scale = 1, offset = 0;
    std::vector<uint32_t> states;    // value text ids by the signal's whole value
    std::vector<uint32_t> steps;     // value text ids of the steps of a step row
    int late = 0;                    // the first value comes with record `late` of the screen
    int retextAfter = -1;            // at this record of the screen the row's texts change
    uint32_t retextName = 0, retextUnit = 0;
    int run = 10;                    // records an action runs after ON
    QString gotoLabel;               // menu entries
    // range of a value entry, from the min and max attributes of its number
    bool hasMin = false, hasMax = false;
    double min = 0, max = 0;
    int maxLen = 39;
    // The value item (0x04000008) of a classic value entry made from an entry
    // row: the row's number (under which the device keeps the value) and its
    // number kind (0x10000000 integer, 0x20000000 decimal, else text); the
    // entered value is checked as the row's would be.
    bool fromEntry = false;
    uint32_t entryNumber = 0, entryKind = 0;

    // state while the screen is shown
    bool on = false;
    bool dirty = false;              // a value to send with the next record
    bool errorOnce = false;          // show the error state with the next record
    int stepIndex = 0;
    int runLeft = 0;

    // dtc CODE FLAGS [ID1 [ID2 [ID3]]]: a fault item of the classic fault list
    // (fault code at offset 4, flags word at 8, three text ids at 12, 16, 20)
    bool dtc = false;
    uint32_t dtcCode = 0, dtcFlags = 0;
    std::array<uint32_t, 3> dtcTexts{};

    bool hasValue() const { return live || !signal.isEmpty() || !text.isEmpty() || valueId != 0; }
};

struct ScreenSpec {
    uint32_t kind = 0x01000002;
    QString label;
    QString declinedGoto;   // question/continue declined: go there (empty: end the procedure)
    QString nextLabel;      // after this screen: go there (empty: the next screen)
    QString errorLabel;     // a value entry refused: go there
    int condition = 0;      // 1: shown only while the unit has faults, 2: only while it has none
    bool clearsFaults = false;   // showing this screen clears the unit's faults
    int size = -1;               // size N: the record is sent as N bytes (cut, or padded with zeros)
    uint32_t mark = 0;           // mark V: the header word at offset 20
    bool hold = false;           // hold: any answer but 1 sends the screen again
    uint32_t ends = 115;         // ends S: the status an actuator test ends with (115 or 118)
    int rounds = 3;              // rounds N: steps of a stepping actuator test before it ends
    uint32_t status = 0;         // status V: the header's status word (offset 8)
    std::vector<ItemSpec> items;
};

struct ProcedureSpec {
    std::vector<ScreenSpec> screens;
    int32_t endResult = 0;
};

struct SlotSpec {
    bool used = false;
    uint32_t textId = 0, options = 0;
};

struct Script {
    QString name;
    QString path;                   // the script file
    QString moduleName = QStringLiteral("MODULE");
    uint32_t serial = 1;
    int version = 3;
    QStringList dicts;
    int faults = 0;                 // faults the unit reports while they are not cleared
    std::vector<int32_t> initStatuses;
    std::array<SlotSpec, kProcedureSlots> slots{};
    std::map<int, ProcedureSpec> procedures;          // as the current starter sees them
    std::map<int, ProcedureSpec> classicProcedures;   // as the classic starter sees them

    // Fault rows of the screens shown while the unit has faults.
    int faultRows() const;
    // The procedures one starter runs.
    const std::map<int, ProcedureSpec>& proceduresFor(bool classic) const
    {
        return classic ? classicProcedures : procedures;
    }
    // Whether the main record offers slot k to that starter: a slot whose
    // procedure the script gives for the classic starter only is not the
    // current starter's; a slot without any procedure is offered to both.
    bool offers(int k, bool classic) const;
};

// The classic view of a procedure written for the current starter: dialogs
// and menus as they are; a final screen a message that waits for OK; a
// parameter screen with fault rows (or the fault memory's empty state) the
// fault list; one with value entries a value entry per entry row; one with
// actuator rows a sub-menu of actuator tests; other parameter screens
// without their attribute items.
ProcedureSpec ClassicView(const ProcedureSpec& procedure);

// The classic fault list's code and flags word of a fault row's number
// (its kind in the top four bits, the code below).
void ClassicFaultCode(uint32_t number, uint32_t* code, uint32_t* flags);

// Reads a script file; null with "<path>:<line>: <reason>" when it cannot be read.
std::shared_ptr<Script> ParseScript(const QString& path, QString* error);

// The script file of a name in a content folder.
QString ScriptPath(const QString& contentDir, const QString& name);

// The script that serves units without a script= attribute.
inline QString DefaultScriptName() { return QStringLiteral("basic"); }

// Faults that the unit of a script reports (its `module faults`), read once
// per script file; -1 when the script cannot be read.
int ScriptFaultCount(const QString& contentDir, const QString& name);

} // namespace devsim
