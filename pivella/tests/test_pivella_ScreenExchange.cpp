// The screen record's header conversion, the item limit handed to the
// screens, the kind table and the autodetection result's bounds.
#include "common/byte_order.h"
#include "pivella/ScreenExchange.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace pivella;

// Checks the screen-exchange helpers as plain byte functions. One group converts a screen record's
// header between the device's big-endian order and host order. Another caps the number of items a
// screen may read by the bytes actually received. A third maps a screen's kind word to the routine
// that handles it, and the last bounds what an autodetection reply yields. Each case builds a
// buffer, runs one helper and compares bytes at fixed offsets, which pins down the record layout:
// the six header words at 0, 4, 8, 12, 16 and 24 change order, and the word at 20 never does.
TEST(PivellaScreenExchange, OnlyTheSixHeaderWordsChangeOrder)
{
    // Since 7 is odd, i * 7 + 1 modulo 256 gives each of the 256 bytes a different value, so a
    // word that is swapped when it should not be, or left alone when it should be swapped, cannot
    // compare equal by chance.
    std::vector<uint8_t> rec(256);
    for (size_t i = 0; i < rec.size(); ++i)
        rec[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> sent = rec;
    ScreenHeaderToHost(rec.data());
    for (size_t o : {0u, 4u, 8u, 12u, 16u, 24u})
        EXPECT_EQ(ScreenWord(rec.data(), o), velstra::GetU32BE(sent.data() + o)) << o;
    // The word at 20, the rest of the header and the items stay as sent.
    for (size_t i = 20; i < 24; ++i)
        EXPECT_EQ(rec[i], sent[i]) << i;
    for (size_t i = 28; i < rec.size(); ++i)
        EXPECT_EQ(rec[i], sent[i]) << i;
    // Answer and status are set in host order, as a screen sets them, and then turned back; the
    // checks that follow place the answer at offset 0 and the status at offset 8.
    SetScreenWord(rec.data(), kScreenAnswer, 1);
    SetScreenWord(rec.data(), kScreenStatus, kStatusOk);
    ScreenHeaderToDevice(rec.data());
    EXPECT_EQ(velstra::GetU32BE(rec.data()), 1u);
    EXPECT_EQ(velstra::GetU32BE(rec.data() + 8), kStatusOk);
    // After the round trip every other converted word is back to its sent bytes, and the word at
    // 20 was left untouched in both directions.
    EXPECT_TRUE(std::equal(rec.begin() + 12, rec.end(), sent.begin() + 12));
    EXPECT_TRUE(std::equal(rec.begin() + 4, rec.begin() + 8, sent.begin() + 4));
}

TEST(PivellaScreenExchange, ScreensReadOnlyItemsTheDeviceSent)
{
    struct Case {
        uint32_t count;
        size_t received;
        int items;
    };
    // The expected counts fit a 64-byte header and 64-byte items: the result is the smaller of the
    // count and (received − 64) / 64. For example, count 5 with 100 bytes gives (100 − 64) / 64 =
    // 0, and 65536 bytes give 1023 whatever larger count the device claims.
    const Case cases[] = {
        {5, 0, 0},          {5, 64, 0},          {5, 100, 0},    // a part of an item is no item
        {5, 128, 1},        {1, 64 + 64 * 5, 1}, {0, 65536, 0},
        {5, 64 + 64 * 5, 5}, {0xFFFFFFFF, 65536, 1023},          // a count no record can hold
        {2000, 65536, 1023}, {1023, 65536, 1023}, {3, 65536 * 2, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenItemsToRead(c.count, c.received), c.items) << c.count << " " << c.received;
    // Even a 1 MiB buffer yields 1023, so the limit does not grow past 1023 with the buffer size.
    EXPECT_EQ(ScreenItemLimit(1u << 20), 1023);
}

TEST(PivellaScreenExchange, KindTable)
{
    // Kinds 2 and 5 share the dialog routine, 7 and 8 the fault list, and 9 and 0xD the
    // parameters. The neighbours just outside 0x1000001..0x100000D, a kind lacking the 0x1000000
    // part, and 0x01000901 all fall to Unknown.
    const std::pair<uint32_t, TScreenRoutine> cases[] = {
        {0x1000001, TScreenRoutine::Acknowledge}, {0x1000002, TScreenRoutine::Dialog},
        {0x1000005, TScreenRoutine::Dialog},      {0x1000006, TScreenRoutine::ValueEntry},
        {0x1000007, TScreenRoutine::FaultList},   {0x1000008, TScreenRoutine::FaultList},
        {0x1000009, TScreenRoutine::Parameters},  {0x100000A, TScreenRoutine::Actuator},
        {0x100000B, TScreenRoutine::SubMenu},     {0x100000C, TScreenRoutine::Skip},
        {0x100000D, TScreenRoutine::Parameters},  {0x1000000, TScreenRoutine::Unknown},
        {0x100000E, TScreenRoutine::Unknown},     {0x0000001, TScreenRoutine::Unknown},
        {0x01000901, TScreenRoutine::Unknown},
    };
    for (const auto& [kind, routine] : cases)
        EXPECT_EQ(ScreenRoutineFor(kind), routine) << std::hex << kind;
}

namespace {
// Builds a reply of a head plus the given number of records, every byte 0x5A so that no record
// reads as zero, with the count word at offset 6 and the car word at offset 10, both big-endian.
std::vector<uint8_t> DetectReply(uint32_t count, uint32_t car, size_t records)
{
    std::vector<uint8_t> r(kDetectHeadSize + records * kDetectRecordSize, 0x5A);
    velstra::PutU32BE(r.data() + 6, count);
    velstra::PutU32BE(r.data() + 10, car);
    return r;
}
} // namespace

TEST(PivellaScreenExchange, AutodetectionResultIsCappedAtWhatTheReplyCarries)
{
    struct Case {
        uint32_t count;
        size_t carried;
        size_t expect;
    };
    // The result count is the least of the claimed count, the records the reply carries and 640:
    // {10, 4} gives 4, {10, 700} gives 10, and {1000, 700} gives 640.
    const Case cases[] = {{0, 640, 0}, {3, 640, 3}, {700, 640, 640}, {0xFFFFFFFF, 640, 640},
                          {10, 4, 4},  {10, 700, 10}, {1000, 700, 640}};
    for (const Case& c : cases) {
        const auto reply = DetectReply(c.count, 0x0C000100, c.carried);
        const TAutodetectResult r = ReadAutodetectResult(reply);
        EXPECT_EQ(r.count, c.expect) << c.count << " " << c.carried;
        EXPECT_EQ(r.length, c.expect * kDetectRecordSize);
        // The car word is reported only when at least one record is taken; otherwise it reads 0.
        EXPECT_EQ(r.car, c.expect ? 0x0C000100u : 0u);
        if (c.expect)
            EXPECT_EQ(r.records, reply.data() + kDetectHeadSize);
    }
    // The session window's buffer holds exactly 640 records; a failed request left it all zero.
    EXPECT_EQ(ReadAutodetectResult(std::vector<uint8_t>(81954, 0)).count, 0u);
    // A 10-byte reply ends before the car word at offset 10, and its count reads 0 even though its
    // count bytes are all ones.
    EXPECT_EQ(ReadAutodetectResult(std::vector<uint8_t>(10, 0xFF)).count, 0u);
    EXPECT_EQ(ReadAutodetectResult(DetectReply(1000, 1, 640)).count, 640u);
}
