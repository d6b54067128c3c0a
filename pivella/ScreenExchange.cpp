/*
 * Converts the screen record's header words in place between the device's big-endian order and
 * host order, reads and writes those words once converted, and bounds how many 64-byte items a
 * routine may walk. ScreenHeaderToHost has to run before ScreenWord and SetScreenWord give
 * meaningful values, and ScreenHeaderToDevice has to run before the record goes back.
 * ReadAutodetectResult does not copy the reply: its records pointer points into the reply vector,
 * so the result is usable only while that vector lives unchanged.
 */
#include "pivella/ScreenExchange.h"
#include "common/byte_order.h"

#include <algorithm>
#include <cstring>

namespace pivella {

namespace {
// Header bytes at offsets that are not listed here are never converted and stay as the device sent
// them.
constexpr size_t kHeaderWords[] = {kScreenAnswer, kScreenFlags, kScreenStatus, kScreenKind, kScreenWord16,
                                   kScreenItemCount};
}

void ScreenHeaderToHost(uint8_t* record)
{
    for (size_t o : kHeaderWords) {
        // GetU32BE reads the word as big-endian, and memcpy stores it back in native order without
        // any alignment requirement.
        const uint32_t v = velstra::GetU32BE(record + o);
        std::memcpy(record + o, &v, 4);
    }
}

void ScreenHeaderToDevice(uint8_t* record)
{
    for (size_t o : kHeaderWords) {
        uint32_t v = 0;
        // The word is read in native order and then written back big-endian, which undoes
        // ScreenHeaderToHost.
        std::memcpy(&v, record + o, 4);
        velstra::PutU32BE(record + o, v);
    }
}

uint32_t ScreenWord(const uint8_t* record, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, record + offset, 4);
    return v;
}

void SetScreenWord(uint8_t* record, size_t offset, uint32_t value)
{
    std::memcpy(record + offset, &value, 4);
}

int ScreenItemLimit(size_t received)
{
    // A record no longer than its header carries no item, and this check also keeps the unsigned
    // subtraction below from wrapping.
    if (received <= kScreenHeaderSize)
        return 0;
    // An item that arrived only in part is dropped. For example, 194 received bytes give 130 / 64
    // = 2 items, and 65536 bytes give 65472 / 64 = 1023.
    return static_cast<int>(std::min<size_t>((received - kScreenHeaderSize) / kScreenItemSize, kScreenMaxItems));
}

int ScreenItemsToRead(uint32_t itemCount, size_t received)
{
    // The device's item count may claim more items than it sent. For example, a count of 10 with
    // 194 received bytes gives 2.
    return static_cast<int>(std::min<uint32_t>(itemCount, static_cast<uint32_t>(ScreenItemLimit(received))));
}

TScreenRoutine ScreenRoutineFor(uint32_t kind)
{
    switch (kind) {
    case 0x1000001: return TScreenRoutine::Acknowledge;
    case 0x1000002:
    case 0x1000003:
    case 0x1000004:
    case 0x1000005: return TScreenRoutine::Dialog;
    case 0x1000006: return TScreenRoutine::ValueEntry;
    case 0x1000007:
    case 0x1000008: return TScreenRoutine::FaultList;
    case 0x1000009:
    case 0x100000D: return TScreenRoutine::Parameters;
    case 0x100000A: return TScreenRoutine::Actuator;
    case 0x100000B: return TScreenRoutine::SubMenu;
    case 0x100000C: return TScreenRoutine::Skip;
    default: return TScreenRoutine::Unknown;
    }
}

TAutodetectResult ReadAutodetectResult(const std::vector<uint8_t>& reply)
{
    TAutodetectResult r;
    if (reply.size() < kDetectHeadSize)
        return r;
    // The stated record count is at offset 6 and the car word at offset 10, both big-endian.
    const size_t stated = velstra::GetU32BE(reply.data() + 6);
    const size_t carried = (reply.size() - kDetectHeadSize) / kDetectRecordSize;
    // For example, a stated count of 5 with a reply of 34 + 300 bytes carries 300 / 128 = 2
    // records, so the count is 2.
    r.count = std::min({stated, carried, kDetectMaxRecords});
    // With a zero count, car stays 0 and records stays null even when the head was present.
    if (r.count == 0)
        return r;
    r.car = velstra::GetU32BE(reply.data() + 10);
    r.records = reply.data() + kDetectHeadSize;
    r.length = r.count * kDetectRecordSize;
    return r;
}

} // namespace pivella
