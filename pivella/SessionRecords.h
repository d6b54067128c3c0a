#pragma once
// The records of Pivella's diagnostic session as they cross the wire, each
// read or written field by field at its offset (numbers big-endian on the
// wire): the module record of the module start, the module descriptor of its
// reply, the 64-byte step block of the communication init and the tester
// present, and the automatic-procedure main record. Also the status screen's
// table of communication states and the session window's pixel arithmetic.
#include <QRect>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

namespace pivella {

// ---- commands and sizes ----
enum : uint32_t {
    kCmdModuleStart = 66,
    kCmdMenuUpdate = 80,
    kCmdInitStep = 96,
    kCmdTesterPresent = 112,
};

inline constexpr size_t kModuleRecordSize = 148;
inline constexpr size_t kModuleReplySize = 10000;      // the module start's reply buffer
inline constexpr size_t kDescriptorSize = 802;         // the part of it kept as the descriptor
inline constexpr size_t kMainRecordSize = 188;
inline constexpr size_t kStepBlockSize = 64;
inline constexpr size_t kScreenRecordSize = 65536;     // reply buffer of commands 96 and 112
inline constexpr size_t kStepRecordOffset = 64;        // the record after the reply's head
inline constexpr size_t kMenuUpdateSize = 81954;
inline constexpr size_t kMenuUpdateTokenOffset = 14;   // the 4 bytes command 80 sends back
inline constexpr int kMainEntries = 16;
inline constexpr int kClosingEntry = 15;               // always present, tag 99
inline constexpr int kClosingTag = 99;

// Results of the communication init.
inline constexpr int kInitCommunicating = 1;
inline constexpr int kInitRestartModule = -13;
inline constexpr int kInitBack = -5;
inline constexpr int kInitFailed = -1;

// Phase words of the tester present.
inline constexpr uint32_t kPhaseAfterItem = 1;
inline constexpr uint32_t kPhaseIdle = 4;
inline constexpr uint32_t kPhaseMenuShown = 5;

// Keys of the status screen.
inline constexpr int kKeyNone = 0;
inline constexpr int kKeyOk = 4;
inline constexpr int kKeyBack = 128;

// ---- the module record ----

// What the main window's selection gives the module record.
struct TSessionSelection {
    int32_t manufacturer = 0;
    int32_t car = 0;
    uint16_t typeNumber = 0;     // the type times 256
    uint16_t moduleSerial = 0;   // the control unit's entry index
    uint32_t ecuId = 0;          // 0: the session start refuses
};

using TModuleRecord = std::array<uint8_t, kModuleRecordSize>;

// Writes the selection's fields into the record (the three texts get an
// empty first byte); the bytes of a record the device sent back stay
// where no field is written.
void FillModuleRecord(TModuleRecord& record, const TSessionSelection& selection);

// ---- the module descriptor ----

struct TModuleDescriptor {
    uint16_t version = 0;
    uint32_t serial = 0;
};
// Reads version (offset 0) and serial (offset 6) from the reply as the
// device sent it; false when the reply is too short to hold them.
bool ReadModuleDescriptor(const uint8_t* reply, size_t length, TModuleDescriptor& out);
inline bool ModuleVersionAccepted(uint16_t version) { return version == 2 || version == 3; }

// ---- the step block of commands 96 and 112 ----

// Writes the 64-byte block: 0, the step or phase word, the state, and the
// control-unit key (command 96) or 0 (command 112), then 0 at 16. Bytes
// 20..63 are cleared.
void PutStepBlock(uint8_t* block, uint32_t stepOrPhase, uint32_t state, uint32_t unitKey);

// The head of a reply: the device's result word and the new state.
struct TStepReply {
    int32_t result = 0;
    uint32_t state = 0;
};
// Reads the head from a reply buffer of at least 64 bytes that was cleared
// before the request, so a short reply reads zeros past its end; false for
// an empty reply (it counts as a failed request).
bool ReadStepReply(const uint8_t* buffer, size_t replyLength, TStepReply& out);

// ---- the automatic-procedure main record ----

using TMainRecord = std::array<uint8_t, kMainRecordSize>;
// Entry j's present word (not 0: the entry exists) and its text id.
int32_t MainEntryPresent(const TMainRecord& record, int j);
uint32_t MainEntryTextId(const TMainRecord& record, int j);

// ---- the status screen ----

// Where a status text comes from.
enum class TTextSource { None, Device, Program };

// One part of a status text: a device dictionary text (owner 1) or one of
// the program's text tables.
struct TTextPart {
    TTextSource source = TTextSource::None;
    int number = 0;
};

// What a communication state shows on panel 1.
struct TCommStateLook {
    bool known = false;        // false: text and buttons stay as they are, a key is awaited
    TTextPart text;            // the status text: `text` followed by `suffix`
    TTextPart suffix;
    bool back = false;
    bool ok = false;
    bool waits = true;         // false: the state goes on at once with result 0
};
TCommStateLook CommStateLook(int code);
// The title of the status screen: device text 6 for selector 1, else 22.
inline int CommStateTitleText(int titleSelector) { return titleSelector == 1 ? 6 : 22; }

// ---- the activity spinner ----
inline constexpr char kSpinnerFrames[] = "-\\|/-\\|/";
// The character shown at counter position n (0..7).
inline QChar SpinnerChar(int n) { return QLatin1Char(kSpinnerFrames[((n % 8) + 8) % 8]); }

// ---- the parameter font sizes ----
inline constexpr std::array<int, 4> kParamFontSizes{-8, 12, 16, -16};
// The index of the size that equals `value`, else `previous`.
int ParamFontIndex(int value, int previous);

// ---- the window's pixel arithmetic ----

// A main-menu item in a box of client size w x h.
struct TMenuItemPlace {
    QRect rect;
    int captionSize = 0;   // the caption's pixel height
};
TMenuItemPlace PlaceMenuItem(int index, int w, int h);

// The window's layout for its client size and the page control's height.
struct TForm2Layout {
    QRect pageControl;     // AdvPageControl1
    QRect spinnerBox;      // GroupBox0
    QRect panel;           // each of the eight panels
    QRect groupBox1;       // in panel coordinates
    QRect groupBox5;       // in panel coordinates
};
// groupBox1 keeps its size (centred horizontally); groupBox5 fills the
// panel less 15-pixel margins with the large-dialog flag, else keeps its
// minimum 577 x 291 at top 30, centred.
TForm2Layout FormResizeLayout(int w, int h, int pageControlHeight, QSize groupBox1, bool largeDialog);

} // namespace pivella
