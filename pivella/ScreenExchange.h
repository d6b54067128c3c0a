#pragma once
// The screen record of the classic session as the window reads it: the
// device sends it big-endian; the worker turns the six header words that the
// window uses into host order before the window gets the record and back
// again before the answer goes out. The items after the header stay
// big-endian and are read by the screen routines, at most as many as the
// device really sent.
//
// Also the table of screen kinds and their routines, and the autodetection
// result that the main window takes over after a session.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pivella {

enum : uint32_t {
    kCmdItemStart = 98,
    kCmdScreen = 100,
};

// Header offsets of the screen record.
inline constexpr size_t kScreenAnswer = 0;    // i32: 0 not yet, 1 answered, -5 leave the screen
inline constexpr size_t kScreenFlags = 4;     // bit 0: a new screen
inline constexpr size_t kScreenStatus = 8;    // the answer's status word
inline constexpr size_t kScreenKind = 12;
inline constexpr size_t kScreenWord16 = 16;
inline constexpr size_t kScreenItemCount = 24;
inline constexpr size_t kScreenHeaderSize = 64;
inline constexpr size_t kScreenItemSize = 64;
// The most items a 65536-byte record holds after its header.
inline constexpr int kScreenMaxItems = 1023;

inline constexpr int32_t kAnswerNone = 0;
inline constexpr int32_t kAnswerGiven = 1;
inline constexpr int32_t kAnswerLeave = -5;
inline constexpr uint32_t kStatusOk = 0x10000;
inline constexpr uint32_t kStatusBack = 0x20000;

// The reply of a command 100 that ends the item: its 4 bytes are the result.
inline constexpr size_t kItemEndLength = 4;

// Turns the six header words (offsets 0, 4, 8, 12, 16 and 24) from the
// device's big-endian into host order, and back. Nothing else is touched.
void ScreenHeaderToHost(uint8_t* record);
void ScreenHeaderToDevice(uint8_t* record);

// A header word in host order (after ScreenHeaderToHost).
uint32_t ScreenWord(const uint8_t* record, size_t offset);
void SetScreenWord(uint8_t* record, size_t offset, uint32_t value);

// How many items a screen routine may read of a record of `received` bytes:
// only items the device sent whole, and at most kScreenMaxItems.
int ScreenItemLimit(size_t received);
// The items a routine walks: the record's item count, cut to the limit.
int ScreenItemsToRead(uint32_t itemCount, size_t received);

// The screen routines by screen kind.
enum class TScreenRoutine {
    Acknowledge,   // 0x1000001: no screen, answered at once
    Dialog,        // 0x1000002 .. 0x1000005
    ValueEntry,    // 0x1000006
    FaultList,     // 0x1000007, 0x1000008
    Parameters,    // 0x1000009, 0x100000D
    Actuator,      // 0x100000A
    SubMenu,       // 0x100000B
    Skip,          // 0x100000C: leave the screen at once
    Unknown,       // any other kind
};
TScreenRoutine ScreenRoutineFor(uint32_t kind);

// The box of a screen kind outside the table.
inline constexpr const char* kUnknownScreenText = "Neznamy typ graficke funkce Ovira";

// ---- the autodetection result (the reply of command 80) ----

inline constexpr size_t kDetectHeadSize = 34;
inline constexpr size_t kDetectRecordSize = 128;
inline constexpr size_t kDetectMaxRecords = 640;

struct TAutodetectResult {
    uint32_t car = 0;
    // The records' bytes: count x 128, the count capped at what the reply
    // carries and at 640 records. Empty: nothing was detected.
    const uint8_t* records = nullptr;
    size_t length = 0;
    size_t count = 0;
};
TAutodetectResult ReadAutodetectResult(const std::vector<uint8_t>& reply);

} // namespace pivella
