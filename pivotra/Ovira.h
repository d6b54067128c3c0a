#pragma once
// The two records of an automatic procedure:
//  - tOVIRA_main (188 bytes): the session's main record, read once when the
//    communication with the control unit comes up; kept in the device's byte
//    order, every reader converts the word it takes.
//  - te_TA (65536 bytes): the display record exchanged with every display
//    request; decoded here field by field into host order and encoded back.
// Both are wire formats of the device: never overlay them on a buffer.
#include <QString>
#include <array>
#include "common/device_protocol.h"
#include <cstddef>
#include <cstdint>

namespace pivotra {

// The session's device commands.
using velstra::c_zvpMODULE_START;
using velstra::c_zvpOVIRA_INIT;
using velstra::c_zvpOVIRA_RUN_DISPLAY;
using velstra::c_zvpOVIRA_RUN_START;
using velstra::c_zvpTESTER_PRESENT;

// ---------------------------------------------------------------------------
// tOVIRA_main
constexpr size_t OVIRA_MAIN_SIZE = 188;
constexpr int OVIRA_SLOT_COUNT = 15;              // procedure slots 0..14
constexpr size_t OVIRA_ENTRIES_OFFSET = 8;        // 15 x i32 `Entries`
constexpr size_t OVIRA_ENTRY_TEXT_IDS_OFFSET = 68; // 15 x u32 `EntryTextIds`
constexpr size_t OVIRA_ENTRY_OPTIONS_OFFSET = 128; // 15 x u32 `EntryOptions`
// The words tested for "the module offers a procedure": 16 words at 8..71
// (the 15 `Entries` and the first text id).
constexpr int OVIRA_OFFER_WORDS = 16;

// Procedure number of the session's quit button (it has no slot).
constexpr int PROC_QUIT = 99;

// Option bits of `EntryOptions` that the session window reads.
constexpr uint32_t OPTION_IDENTIFICATION = 0x2;   // identification data
constexpr uint32_t OPTION_LOGGING = 0x4;          // parameter logging offered
constexpr uint32_t OPTION_PARAM_LIST = 0x8;       // 0x4 or 0x8: selection, panels and graph tabs

struct tOVIRA_main {
    std::array<uint8_t, OVIRA_MAIN_SIZE> Bytes{};  // device byte order, as received

    // Copies min(len, 188) bytes; the rest stays zero.
    static tOVIRA_main FromBytes(const uint8_t* data, size_t len);

    // Slot k (0..14); a slot outside the record reads as 0.
    int32_t Entry(int k, bool littleEndian) const;
    uint32_t EntryTextId(int k, bool littleEndian) const;
    uint32_t EntryOptions(int k, bool littleEndian) const;
    bool OffersSlot(int k) const { return Entry(k, true) != 0; }  // non-zero in either order
    // True when any of the 16 words at 8..71 is non-zero (either byte order).
    bool OffersProcedure() const;
};

// ---------------------------------------------------------------------------
// te_TA
constexpr size_t TA_SIZE = 65536;
constexpr size_t TA_HEADER_SIZE = 64;
constexpr size_t TA_ITEM_SIZE = 64;
constexpr int TA_MAX_ITEMS = 1023;
constexpr size_t TA_TEXT_SIZE = 40;
constexpr size_t TA_TEXT_MAX_CHARS = TA_TEXT_SIZE - 1;  // an edited text keeps room for its zero

// `Result` (the window's answer state)
constexpr int32_t RESULT_NOTHING_YET = 0;
constexpr int32_t RESULT_ANSWERED = 1;
constexpr int32_t RESULT_MENU_LEFT = -5;

// `ScreenFlags`
constexpr uint32_t SCREEN_FLAG_NEW_SCREEN = 0x1;

// `Answer` codes, written only together with `Result` 1.
constexpr uint32_t ANSWER_CONFIRMED = 0x10000;    // OK, or the screen is left
constexpr uint32_t ANSWER_DECLINED = 0x20000;     // declined / back
constexpr uint32_t ANSWER_MENU_CHOICE = 0x40000;  // + the entry's `Number`

// `ScreenKind`
constexpr uint32_t SCREEN_MESSAGE = 0x01000002;
constexpr uint32_t SCREEN_QUESTION = 0x01000003;
constexpr uint32_t SCREEN_NOTICE = 0x01000004;
constexpr uint32_t SCREEN_CONTINUE = 0x01000005;
constexpr uint32_t SCREEN_PARAMETERS = 0x01000009;
constexpr uint32_t SCREEN_AUTOMATIC_MENU = 0x0100000B;
constexpr uint32_t SCREEN_FINAL = 0x0100000F;

// Item types (`Code` with the top bit clear).
constexpr int32_t ITEM_VALUE_ROW = 0x04000001;       // plain value row (also as a large panel)
constexpr int32_t ITEM_TEXT_LINE = 0x04000003;       // text line / multi-line text row
constexpr int32_t ITEM_STEP_NEXT = 0x0400000D;       // "WAIT" and a "NEXT" button
constexpr int32_t ITEM_ACTION_ON = 0x0400000E;       // action with an "ON" button
constexpr int32_t ITEM_SWITCH = 0x0400000F;          // "OFF" and "ON" buttons
constexpr int32_t ITEM_SWITCH_2 = 0x04000010;        // "OFF" and "ON" buttons
constexpr int32_t ITEM_AUTO_STEP = 0x04000011;       // "WAIT", value "RUN", no button
constexpr int32_t ITEM_STEP_ON_NEXT = 0x04000013;    // "ON" and "NEXT" buttons
constexpr int32_t ITEM_ENTRY_START_STOP = 0x04000017; // "+"/"-" and "SET" toggling START/STOP
constexpr int32_t ITEM_ENTRY_ORIGINAL = 0x04000019;  // "Original value: ", "Enter value:", "SET"
constexpr int32_t ITEM_FAULT_CODE = 0x0400001E;      // `Number` is the trouble code

// Attribute codes (`Code` with the top bit set), applied to an earlier row.
constexpr uint32_t ATTR_FLAG = 0x80000000u;
constexpr uint32_t ATTR_LABEL = 0x84000001;          // leading label: the item's `Text`
constexpr uint32_t ATTR_UNIT = 0x84000002;
constexpr uint32_t ATTR_NAME_LINE = 0x84000003;      // one more line of the name
constexpr uint32_t ATTR_MINIMUM = 0x84000004;        // default 0
constexpr uint32_t ATTR_MAXIMUM = 0x84000005;        // default 255
constexpr uint32_t ATTR_STEP = 0x84000006;           // default 1 (decimal: 0.1)
constexpr uint32_t ATTR_ENTRY_CAPTION = 0x84000007;
constexpr uint32_t ATTR_SECOND_TEXT = 0x84000008;
constexpr uint32_t ATTR_UNIT_2 = 0x84000009;
constexpr uint32_t ATTR_MAX_LENGTH = 0x8400000A;     // default 16
constexpr uint32_t ATTR_VALUE_TEXT = 0x84000012;
constexpr uint32_t ATTR_SECOND_LABEL = 0x84000015;   // own label, row height 70
constexpr uint32_t ATTR_BUTTON = 0x84000016;
constexpr uint32_t ATTR_CONTINUATION = 0x84000017;   // a further value of the same row
constexpr uint32_t ATTR_NAME_APPEND = 0x8400001F;    // " / " and a further text
constexpr uint32_t ATTR_BUTTON_2 = 0x84000020;
constexpr uint32_t ATTR_BUTTON_3 = 0x84000021;

// Item `Flags` bits.
constexpr uint16_t FLAG_PRESENT = 0x0001;        // device: the item is present
constexpr uint16_t FLAG_SHOWN = 0x0002;          // window: the row is shown
constexpr uint16_t FLAG_NEW_VALUE = 0x0004;      // device (cleared by the window): new value
constexpr uint16_t FLAG_TEXT_BACK = 0x0008;      // window: `Text` carries the value back
constexpr uint16_t FLAG_NEXT_PRESSED = 0x0020;   // window: "NEXT" pressed / step switched back
constexpr uint16_t FLAG_FEW_VALUES = 0x0080;     // window: a step row saw fewer than 2 values
constexpr uint16_t FLAG_ON = 0x0100;             // device and window: on-state
constexpr uint16_t FLAG_SWITCH_AGAIN = 0x0200;   // window: switch pressed while on
constexpr uint16_t FLAG_DISABLED = 0x1000;       // device: row disabled
constexpr uint16_t FLAG_TEXTS_CHANGED = 0x2000;  // device (cleared by the window): texts changed
constexpr uint16_t FLAG_ERROR = 0x4000;          // device: row shows "ERROR"

// Key codes that the windows put into the mailboxes.
constexpr int KEY_OK = 4;
constexpr int KEY_BACK = 128;

// Status words of the status screens (screen, status).
constexpr int STATUS_ASK = 10;            // device status, OK and Back
constexpr int STATUS_SESSION_ENDED = 11;  // worker: session ended as requested
constexpr int STATUS_WAIT = 22;           // device status, shown without waiting
constexpr int STATUS_AFTER_OK = 33;       // after OK
constexpr int STATUS_FAILED = 44;         // init failed
constexpr int STATUS_ASK_2 = 55;          // device status, OK and Back
constexpr int STATUS_QUITTING = 66;       // quit procedure started; shown without waiting
constexpr int STATUS_NOT_RECOGNIZED = 77; // ECU was not recognised
constexpr int STATUS_SESSION_FAILED = -1; // worker: session failed

// What a status screen message carries: the screen (1 during the
// initialisation, 0 for its failure, 2 from the session worker) and the
// status word shown on it.
struct init_status_t {
    int screen = 0;
    int status = 0;
    bool operator==(const init_status_t&) const = default;
};

// One item of the display record (offset 64 + 64 * i), in host order.
struct te_TA_item {
    int32_t Code = 0;          // 0
    uint16_t Word4 = 0;        // 4, not read, swapped as 16 bits
    uint16_t Flags = 0;        // 6
    uint32_t Number = 0;       // 8
    uint32_t NameId = 0;       // 12
    uint32_t UnitId = 0;       // 16
    std::array<uint8_t, TA_TEXT_SIZE> Text{};  // 20, 8-bit text, never swapped
    uint32_t ValueId = 0;      // 60

    bool IsAttribute() const { return (static_cast<uint32_t>(Code) & ATTR_FLAG) != 0; }
    // The text of the field, read within its 40 bytes also without a terminator.
    QString TextString() const;
    // Writes at most 39 characters (code page 1250) and a terminating zero;
    // the rest of the field is cleared.
    void SetTextString(const QString& text);
};

// The display record in host order. Fields that the device defines and the
// program does not read are carried through as they came.
struct te_TA {
    int32_t Result = 0;         // 0
    uint32_t ScreenFlags = 0;   // 4
    uint32_t Answer = 0;        // 8
    uint32_t ScreenKind = 0;    // 12
    uint32_t Word16 = 0;        // 16, not read, swapped
    std::array<uint8_t, 4> Word20{};      // 20, never swapped
    int32_t ItemCount = 0;      // 24
    std::array<uint8_t, 36> Reserved28{}; // 28..63, never swapped
    std::array<te_TA_item, TA_MAX_ITEMS> Items{};

    // Number of items a reader may look at: ItemCount within 0..1023.
    int UsedItems() const;
};

// Decodes the first `len` bytes of a display reply (at most 65536 are used)
// into `rec`, which is cleared first so that a short record never keeps
// bytes of an earlier one. The header words and the numeric fields of the
// items below `ItemCount` are converted from the device's byte order;
// `ItemCount` is lowered to 1023 and to the whole items the reply holds;
// items at and beyond it keep the device's bytes (as host-order words).
void te_TA_FromDevice(te_TA& rec, const uint8_t* data, size_t len, bool littleEndian);

// Encodes an answer record into 65536 bytes in the device's byte order:
// the items below the record's `ItemCount` (at most 1023) converted, the
// others carried as they stand, then the header.
void te_TA_ToDevice(const te_TA& rec, uint8_t* out, bool littleEndian);

} // namespace pivotra
