#pragma once
// Procedure scripts of the simulator's control-unit modules (the format is
// described in content/procedures/README.md): what a started module answers
// to the module start, the communication init and the automatic procedures.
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
constexpr uint32_t kAttrMin = 0x84000004, kAttrMax = 0x84000005, kAttrMaxLen = 0x8400000A,
                   kAttrMore = 0x84000017;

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

    // state while the screen is shown
    bool on = false;
    bool dirty = false;              // a value to send with the next record
    bool errorOnce = false;          // show the error state with the next record
    int stepIndex = 0;
    int runLeft = 0;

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
    QString moduleName = QStringLiteral("MODULE");
    uint32_t serial = 1;
    int version = 3;
    QStringList dicts;
    int faults = 0;                 // faults the unit reports while they are not cleared
    std::vector<int32_t> initStatuses;
    std::array<SlotSpec, kProcedureSlots> slots{};
    std::map<int, ProcedureSpec> procedures;

    // Fault rows of the screens shown while the unit has faults.
    int faultRows() const;
};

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
