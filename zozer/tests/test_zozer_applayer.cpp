// The scope protocol: request descriptors, the settings block both ways, the
// sample words of a data reply and the calibration block, on hand-written
// byte fixtures.
#include "zozer/AppLayer.h"
#include "common/byte_order.h"
#include <gtest/gtest.h>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace zozer;
using Bytes = std::vector<uint8_t>;

namespace {

// A settings block as an 8-channel device sends it: device word 00 00 20 00,
// 8 channels, 8 active, timebase 12 (10 ms/div), 10000 samples per screen,
// Normal trigger on channel 2 (1-based on the wire), level 0x250, edge 1,
// pretrigger 1000 (0x3E8); ranges 4, 5, 6, 7, 1, 2, 0, 1 with AC coupling on
// channels 2 and 5.
const Bytes kBlock8 = {
    0x00, 0x00, 0x20, 0x00,  0x00, 0x00, 0x00, 0x08,  0x00, 0x00, 0x00, 0x08,   // 0: device, channels, active
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // 12: reserved (40)
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x00, 0x00, 0x0C,  0x00, 0x00, 0x27, 0x10,                             // 52: timebase, samples
    0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x00, 0x02,                             // 60: trigger mode, channel
    0x00, 0x00, 0x02, 0x50,  0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x03, 0xE8,   // 68: level, edge, pretrigger
    0x00, 0x00, 0x00, 0x04,  0x00, 0x00, 0x00, 0x00,                             // 80: channel 1
    0x00, 0x00, 0x00, 0x05,  0x00, 0x00, 0x00, 0x01,                             // channel 2
    0x00, 0x00, 0x00, 0x06,  0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x07,  0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x00, 0x07,                             // channel 5: AC (any non-zero)
    0x00, 0x00, 0x00, 0x02,  0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01,  0x00, 0x00, 0x00, 0x00,                             // channel 8
};

// Takes the block by value, so kBlock8 and any caller's block stay untouched; the value goes in
// big-endian, so WithWord(kBlock8, SetOffTimebase, 25) yields a copy whose timebase word reads 00
// 00 00 19.
Bytes WithWord(Bytes b, uint32_t offset, uint32_t value)
{
    velstra::PutU32BE(b.data() + offset, value);
    return b;
}

// Reads a big-endian word back from a packed block, so checks can name a field by its offset
// constant instead of spelling out four bytes.
uint32_t Word(const Bytes& b, uint32_t offset)
{
    return velstra::GetU32BE(b.data() + offset);
}

// A parameter set as the thread holds it after reading kBlock8.
std::unique_ptr<TZozerParam> ReadSet(const Bytes& block = kBlock8)
{
    auto p = std::make_unique<TZozerParam>();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; a refused block still fails the calling test, and the set comes back as ParseSettings
    // left it.
    EXPECT_EQ(TAppLayer::ParseSettings(p.get(), block.data(), uint32_t(block.size())), 0);
    return p;
}

// Sample words, big-endian.
Bytes Words(std::initializer_list<uint16_t> words)
{
    // Each word goes high byte first, as the device sends it: kTag10 | 100 = 0x8064 becomes 0x80,
    // 0x64.
    Bytes out;
    for (uint16_t w : words) {
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

// Channel tags of a word (bits 15-14).
constexpr uint16_t kTag10 = 0x8000, kTag00 = 0x0000, kTag11 = 0xC000, kTag01 = 0x4000;

// A set ready to unpack: timebase row, samples per screen, channels.
std::unique_ptr<TZozerParam> UnpackSet(int timebase, uint32_t samples, uint32_t active, uint32_t channels = 8)
{
    // The four overrides stack on one copy of kBlock8 and touch different offsets, so their order
    // does not matter; every other field (ranges, trigger) stays as in kBlock8, which the parse
    // must accept.
    Bytes block = WithWord(kBlock8, SetOffTimebase, uint32_t(timebase));
    block = WithWord(block, SetOffSamples, samples);
    block = WithWord(block, SetOffActive, active);
    block = WithWord(block, SetOffChannels, channels);
    return ReadSet(block);
}

} // namespace

TEST(ZozerAppLayer, RequestsCarryTheirCommandAndNothingElse)
{
    // Each builder is paired with the command it must put in the descriptor.
    struct Case {
        int (*build)(packet_desc_t*);
        uint32_t command;
    };
    const Case cases[] = {
        {&TAppLayer::BuildPing, 0x00},        {&TAppLayer::BuildHello, 0x01},
        {&TAppLayer::BuildOscilInit, 0x43},   {&TAppLayer::BuildAskSettings, 0x82},
        {&TAppLayer::BuildOscilData, 0x80},   {&TAppLayer::BuildCalibration, 0x84},
    };
    for (const Case& c : cases) {
        uint8_t junk = 0;
        // Every field starts at 7 and Data points at a real byte, so the checks prove each builder
        // overwrites every field rather than finding it already zero.
        packet_desc_t d{7, 7, 7, 7, &junk, 7};
        EXPECT_EQ(c.build(&d), 0);
        EXPECT_EQ(d.Command, c.command);
        EXPECT_EQ(d.ModuleSerial, 0u);
        EXPECT_EQ(d.Status, 0u);
        EXPECT_EQ(d.Datalen, 0u);
        EXPECT_EQ(d.Data, nullptr);
        EXPECT_EQ(d.Capacity, 0u);
        // A null descriptor is refused with -1 by each builder, not only the first.
        EXPECT_EQ(c.build(nullptr), -1);
    }
    packet_desc_t set;
    // Unlike the plain requests, this builder returns the length of the settings block, 144,
    // instead of 0; the next test uses that return as the data length.
    EXPECT_EQ(TAppLayer::BuildSetSettings(&set), 144);
    EXPECT_EQ(set.Command, 0x81u);
    EXPECT_EQ(TAppLayer::BuildSetSettings(nullptr), -1);
}

TEST(ZozerAppLayer, WireHeadersOfTheDataRequestAndTheSettingsWrite)
{
    packet_desc_t d;
    TAppLayer::BuildOscilData(&d);
    uint8_t h[14];
    // The request carries no data, so only the command 0x80 shows between the leading 10 02 and
    // the closing 10 03.
    velstra::EncodePacketHeader(h, d.Command, d.ModuleSerial, d.Status, d.Datalen);
    EXPECT_EQ(Bytes(h, h + 14), (Bytes{0x10, 0x02, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03}));

    // The length is copied from the builder's return into the descriptor before encoding; 144 =
    // 0x90 then shows as the last byte of the zero-padded length field.
    d.Datalen = uint32_t(TAppLayer::BuildSetSettings(&d));
    velstra::EncodePacketHeader(h, d.Command, d.ModuleSerial, d.Status, d.Datalen);
    EXPECT_EQ(Bytes(h, h + 14), (Bytes{0x10, 0x02, 0x00, 0x81, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x10, 0x03}));
}

TEST(ZozerAppLayer, ReadsEveryFieldOfTheBlock)
{
    auto p = ReadSet();
    EXPECT_EQ(p->DeviceType, 32);
    EXPECT_EQ(p->ChannelCount, 8u);
    EXPECT_EQ(p->ActiveChannels, 8u);
    EXPECT_EQ(p->TimebaseIndex, 12);
    // The count of timebase rows is set by the parse; the refusals below accept index 20 and
    // refuse 21.
    EXPECT_EQ(p->TimebaseCount, 21);
    EXPECT_EQ(p->SamplesPerScreen, 10000u);
    EXPECT_EQ(p->TrigMode, 1);
    EXPECT_EQ(p->TrigChannel, 1);   // 2 on the wire
    EXPECT_EQ(p->TrigLevel, 0x250);
    EXPECT_EQ(p->TrigEdge, 1);
    EXPECT_EQ(p->Pretrigger, 1000);
    const int ranges[8] = {4, 5, 6, 7, 1, 2, 0, 1};
    const uint8_t ac[8] = {0, 1, 0, 0, 1, 0, 0, 0};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(p->Ch[c].RangeIndex, ranges[c]) << c;
        EXPECT_EQ(p->Ch[c].AC, ac[c]) << c;
        // Channels 1 to 4 have 11 range rows and channels 5 to 8 have 3, which is why range 11 on
        // channel 1 and range 3 on channel 5 are refused below.
        EXPECT_EQ(p->Ch[c].RangeCount, c < 4 ? 11 : 3) << c;
    }
    // A successful parse raises the flag; a refused block leaves it at 0.
    EXPECT_EQ(p->RefreshPanels.load(), 1);
}

TEST(ZozerAppLayer, DeviceByteIsReadButTheTypeIsAlwaysTheColourDevice)
{
    // Byte 2 says 16 (the old device): the set still reports 32, and the
    // next block written carries 32.
    Bytes block = kBlock8;
    // Byte 2 is the device byte inside the first word (00 00 20 00 in the fixture).
    block[2] = 16;
    auto p = ReadSet(block);
    EXPECT_EQ(p->DeviceType, 32);
    // The buffer is filled with 0xEE so that any byte PackSettings skips would show.
    Bytes out(144, 0xEE);
    ASSERT_EQ(TAppLayer::PackSettings(p.get(), out.data(), uint32_t(out.size())), 0);
    EXPECT_EQ((Bytes{out[0], out[1], out[2], out[3]}), (Bytes{0, 0, 32, 0}));
}

TEST(ZozerAppLayer, TriggerChannelIsOneBasedOnTheWire)
{
    // Wire value 1 is channel 0 in the set; packing adds the one back, so the conversion holds in
    // both directions.
    auto p = ReadSet(WithWord(kBlock8, SetOffTrigChannel, 1));
    EXPECT_EQ(p->TrigChannel, 0);
    Bytes out(144);
    TAppLayer::PackSettings(p.get(), out.data(), 144);
    EXPECT_EQ(Word(out, SetOffTrigChannel), 1u);
}

TEST(ZozerAppLayer, WrittenBlockRoundTripsAndZeroesTheRest)
{
    auto p = ReadSet();
    // 200 bytes of 0xEE: the reserved range must come out zeroed, not left as found, and byte 144
    // shows whether anything is written past the block.
    Bytes out(200, 0xEE);
    ASSERT_EQ(TAppLayer::PackSettings(p.get(), out.data(), uint32_t(out.size())), 0);
    // Reserved bytes zero, nothing written past 144.
    for (uint32_t i = 12; i < 52; ++i)
        EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[144], 0xEE);
    // Every field as read (edge and coupling as 0/1).
    Bytes expected = kBlock8;
    // The only expected change from kBlock8: channel 5's coupling word (8 bytes per channel pair,
    // so 4 pairs in) holds 7 on the wire and is written back as 1.
    velstra::PutU32BE(expected.data() + SetOffCoupling0 + 8 * 4, 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 144), expected);
}

TEST(ZozerAppLayer, ActiveChannelCountOfAWrittenBlock)
{
    struct Case {
        const char* name;
        uint8_t on[8];
        uint32_t word8;
    };
    // The expected words follow one rule: any of channels 5 to 8 on gives 8; otherwise channel 3
    // or 4 on gives 4; otherwise 2, even when channels 1 and 2 are off too.
    const Case cases[] = {
        {"all on", {1, 1, 1, 1, 1, 1, 1, 1}, 8},
        {"3-8 off", {1, 1, 0, 0, 0, 0, 0, 0}, 2},
        {"3 on, 5-8 off", {1, 1, 1, 0, 0, 0, 0, 0}, 4},
        {"4 on, 5-8 off", {0, 0, 0, 1, 0, 0, 0, 0}, 4},
        {"7 on, 3-4 off", {1, 1, 0, 0, 0, 0, 1, 0}, 8},
        {"1 and 2 off never reduce", {0, 0, 0, 0, 1, 0, 0, 0}, 8},
    };
    for (const Case& c : cases) {
        auto p = ReadSet();
        for (int i = 0; i < 8; ++i)
            p->Ch[i].On = c.on[i];
        Bytes out(144);
        TAppLayer::PackSettings(p.get(), out.data(), 144);
        EXPECT_EQ(Word(out, SetOffActive), c.word8) << c.name;
    }
}

TEST(ZozerAppLayer, PairsBeyondTheHeldActiveCountAreWrittenAsZero)
{
    // The held set has read all eight range pairs, but with 2 active channels only the first two
    // pairs are packed.
    auto p = ReadSet(WithWord(kBlock8, SetOffActive, 2));
    Bytes out(144, 0xEE);
    TAppLayer::PackSettings(p.get(), out.data(), 144);
    EXPECT_EQ(Word(out, SetOffRange0), 4u);
    EXPECT_EQ(Word(out, SetOffRange0 + 8), 5u);
    // Channel 2's AC coupling survives as 1; pairs 3 to 8 come out as zero words, not as the held
    // ranges 6, 7, 1, 2, 0, 1.
    EXPECT_EQ(Word(out, SetOffCoupling0 + 8), 1u);
    for (uint32_t i = 2; i < 8; ++i) {
        EXPECT_EQ(Word(out, SetOffRange0 + 8 * i), 0u) << i;
        EXPECT_EQ(Word(out, SetOffCoupling0 + 8 * i), 0u) << i;
    }
}

TEST(ZozerAppLayer, PackRefusesSmallBuffersAndMissingArguments)
{
    auto p = ReadSet();
    Bytes out(143, 0xEE);
    // One byte short of the block is refused with -2, and the comparison with a fresh 0xEE buffer
    // shows no byte was written first.
    EXPECT_EQ(TAppLayer::PackSettings(p.get(), out.data(), 143), -2);
    EXPECT_EQ(out, Bytes(143, 0xEE));
    EXPECT_EQ(TAppLayer::PackSettings(nullptr, out.data(), 144), -1);
    EXPECT_EQ(TAppLayer::PackSettings(p.get(), nullptr, 144), -1);
}

TEST(ZozerAppLayer, BlocksThatCannotBeHeldAreRefusedAndChangeNothing)
{
    struct Case {
        const char* name;
        Bytes block;
        uint32_t length;
        const char* field;
    };
    // Together with the accepted edge case below, these cases bound the fields: timebase index 0
    // to 20, samples per screen 1 to 524999, channels 1 to 8, and each range index below that
    // channel's row count.
    const Case cases[] = {
        {"143 bytes", kBlock8, 143, "block length"},
        {"timebase 25", WithWord(kBlock8, SetOffTimebase, 25), 144, "timebase index"},
        {"timebase 21", WithWord(kBlock8, SetOffTimebase, 21), 144, "timebase index"},
        {"timebase -1", WithWord(kBlock8, SetOffTimebase, 0xFFFFFFFF), 144, "timebase index"},
        {"samples 0", WithWord(kBlock8, SetOffSamples, 0), 144, "samples per screen"},
        {"samples 600000", WithWord(kBlock8, SetOffSamples, 600000), 144, "samples per screen"},
        {"samples 525000", WithWord(kBlock8, SetOffSamples, 525000), 144, "samples per screen"},
        {"channels 9", WithWord(kBlock8, SetOffChannels, 9), 144, "channel count"},
        {"channels 0", WithWord(kBlock8, SetOffChannels, 0), 144, "channel count"},
        {"range 11 on channel 1", WithWord(kBlock8, SetOffRange0, 11), 144, "range index of channel 1"},
        {"range 3 on channel 5", WithWord(kBlock8, SetOffRange0 + 32, 3), 144, "range index of channel 5"},
    };
    for (const Case& c : cases) {
        TZozerParam p;
        // Values that differ from a fresh set, so a refusal that had already stored part of the
        // block would show here.
        p.TrigLevel = 77;
        p.SamplesPerScreen = 5;
        QString refused;
        EXPECT_EQ(TAppLayer::ParseSettings(&p, c.block.data(), c.length, &refused), -2) << c.name;
        // The refusal text begins with the name of the field that failed, so a caller can report
        // which one.
        EXPECT_TRUE(refused.startsWith(QLatin1String(c.field))) << c.name << ": " << refused.toStdString();
        // These expectations also fix what a fresh set holds: device type 0, channel count 4, and
        // no timebase or range table.
        EXPECT_EQ(p.DeviceType, 0) << c.name;
        EXPECT_EQ(p.ChannelCount, 4u) << c.name;
        EXPECT_EQ(p.SamplesPerScreen, 5u) << c.name;
        EXPECT_EQ(p.TrigLevel, 77) << c.name;
        EXPECT_EQ(p.TimebaseTable, nullptr) << c.name;
        EXPECT_EQ(p.Ch[0].RangeTable, nullptr) << c.name;
        EXPECT_EQ(p.RefreshPanels.load(), 0) << c.name;
    }
    // The largest ring and the last rows are held.
    TZozerParam p;
    // The largest accepted values together: 524999 samples, timebase row 20, range 10 on channel 1
    // and range 2 on channel 8 (7 pairs of 8 bytes in).
    Bytes edge = WithWord(WithWord(kBlock8, SetOffSamples, 524999), SetOffTimebase, 20);
    edge = WithWord(WithWord(edge, SetOffRange0, 10), SetOffRange0 + 56, 2);
    EXPECT_EQ(TAppLayer::ParseSettings(&p, edge.data(), 144), 0);
    // Range pairs past the channel count are not read (a 4-channel device).
    TZozerParam four;
    // With 4 channels, channel 5's range of 99 is never read, so the block parses and channel 5
    // gets no range table.
    Bytes block4 = WithWord(WithWord(kBlock8, SetOffChannels, 4), SetOffRange0 + 32, 99);
    EXPECT_EQ(TAppLayer::ParseSettings(&four, block4.data(), 144), 0);
    EXPECT_EQ(four.Ch[4].RangeTable, nullptr);
    EXPECT_EQ(TAppLayer::ParseSettings(nullptr, kBlock8.data(), 144), -1);
    EXPECT_EQ(TAppLayer::ParseSettings(&four, nullptr, 144), -1);
}

TEST(ZozerAppLayer, TwoChannelsAlternateAndCountAQuarterOfTheBytes)
{
    auto p = UnpackSet(12, 10000, 2);
    // Bits 15-14 choose the channel and only the low 12 bits are kept: 0x3103 with its bits 12-13
    // dropped gives 0x103.
    const Bytes data = Words({kTag10 | 100, kTag00 | 200, kTag10 | 101, kTag00 | 201, kTag10 | 102, kTag00 | 202,
                              kTag10 | 0x3103 /* bits 12-13 ignored */, kTag00 | 203});
    ASSERT_EQ(TAppLayer::UnpackSamples(data.data(), uint32_t(data.size()), p.get()), 0);
    const TSampleRec& a = p->Samples[0];
    const TSampleRec& b = p->Samples[1];
    EXPECT_EQ((std::vector<uint16_t>(a.RawSamples, a.RawSamples + 4)), (std::vector<uint16_t>{100, 101, 102, 0x103}));
    EXPECT_EQ((std::vector<uint16_t>(b.RawSamples, b.RawSamples + 4)), (std::vector<uint16_t>{200, 201, 202, 203}));
    for (const TSampleRec* s : {&a, &b}) {
        // 16 bytes divided by 4 give P = 4 samples per channel; on this non-rolling row the ring
        // is as long as the reply's samples, since the screen of 10000 is larger.
        EXPECT_EQ(s->RingLen, 4u);   // P = L / 4
        EXPECT_EQ(s->Filled, 4u);
        EXPECT_EQ(s->LastBlock, 4u);
        // Writing 4 samples into a ring of 4 brings the write position back to 0.
        EXPECT_EQ(s->WritePos, 0u);
        EXPECT_EQ(s->OldestPos, 0u);
    }
    // Channel 3 is inactive and receives no ring state.
    EXPECT_EQ(p->Samples[2].RingLen, 0u);
    // After a reply the new-data flag is raised and the unpacking flag is lowered again.
    EXPECT_EQ(p->NewData.load(), 1);
    EXPECT_EQ(p->Unpacking.load(), 0);
}

TEST(ZozerAppLayer, FourChannelsComeInTwoHalves)
{
    auto p = UnpackSet(12, 10000, 4);
    // 16 words: P = (16 / 2) / 2 = 4; first half channels 1 and 2, second 3 and 4.
    const Bytes data = Words({kTag10 | 10, kTag00 | 20, kTag10 | 11, kTag00 | 21, kTag10 | 12, kTag00 | 22,
                              kTag10 | 13, kTag00 | 23, kTag10 | 30, kTag00 | 40, kTag10 | 31, kTag00 | 41,
                              kTag10 | 32, kTag00 | 42, kTag10 | 33, kTag00 | 43});
    // 32 bytes for four channels: each channel gets 32 / 8 = 4 samples, the first half holding
    // channels 1 and 2, the second half 3 and 4.
    ASSERT_EQ(TAppLayer::UnpackSamples(data.data(), uint32_t(data.size()), p.get()), 0);
    const uint16_t expected[4][4] = {{10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}, {40, 41, 42, 43}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ((std::vector<uint16_t>(p->Samples[c].RawSamples, p->Samples[c].RawSamples + 4)),
                  (std::vector<uint16_t>(expected[c], expected[c] + 4)))
            << c;
        EXPECT_EQ(p->Samples[c].RingLen, 4u);
    }
}

TEST(ZozerAppLayer, EightChannelsOnAPairingRowUseAQuarterOfTheWordsTwice)
{
    // Timebase 9 pairs. P = 4: each half holds P * 4 = 16 words; the first 8
    // of each half are used (two instants of four channels), each filling
    // two positions; words 8-15 of the first half are skipped.
    auto p = UnpackSet(9, 10000, 8);
    ASSERT_TRUE(p->CurrentTimebaseRow()->Pairing);
    std::vector<uint16_t> w;
    // One instant is one word per tag; the same four tags mean channels 1, 2, 5, 6 in the first
    // half and 3, 4, 7, 8 in the second.
    auto instant = [&](uint16_t base, bool second) {
        w.push_back(kTag10 | uint16_t(base + (second ? 3 : 1)));   // channel 1 or 3
        w.push_back(kTag00 | uint16_t(base + (second ? 4 : 2)));   // 2 or 4
        w.push_back(kTag11 | uint16_t(base + (second ? 7 : 5)));   // 5 or 7
        w.push_back(kTag01 | uint16_t(base + (second ? 8 : 6)));   // 6 or 8
    };
    instant(100, false);
    instant(200, false);
    for (int i = 0; i < 8; ++i)
        w.push_back(kTag10 | 999);   // skipped: would overwrite channel 1
    instant(100, true);
    instant(200, true);
    for (int i = 0; i < 8; ++i)
        w.push_back(kTag10 | 998);   // the unused rest of the second half
    Bytes data;
    for (uint16_t x : w) {
        data.push_back(uint8_t(x >> 8));
        data.push_back(uint8_t(x));
    }
    // 64 bytes are 32 words, 16 per half, so P = 16 / 4 = 4 as in the comment above.
    ASSERT_EQ(data.size(), 64u);
    ASSERT_EQ(TAppLayer::UnpackSamples(data.data(), uint32_t(data.size()), p.get()), 0);
    for (int c = 0; c < 8; ++c) {
        const uint16_t* r = p->Samples[c].RawSamples;
        const uint16_t v0 = uint16_t(100 + c + 1), v1 = uint16_t(200 + c + 1);
        // Each instant fills two neighbouring positions, so two instants fill the ring of 4;
        // position 4 stays 0, showing nothing is written past the ring.
        EXPECT_EQ((std::vector<uint16_t>(r, r + 5)), (std::vector<uint16_t>{v0, v0, v1, v1, 0})) << c;
        EXPECT_EQ(p->Samples[c].RingLen, 4u) << c;
        EXPECT_EQ(p->Samples[c].Filled, 4u) << c;
        EXPECT_EQ(p->Samples[c].LastBlock, 4u) << c;
    }
}

TEST(ZozerAppLayer, RollRowsFillUpToTheScreenAndFollowTheWritePosition)
{
    // Timebase 15 rolls; a ring of 10 takes blocks of 4 samples.
    auto p = UnpackSet(15, 10, 2);
    ASSERT_TRUE(p->CurrentTimebaseRow()->Roll);
    struct Step {
        uint32_t write, filled, oldest;
    };
    // Traced: the write position goes 4, 8, then 12 wraps to 2, then 6, then 10 wraps to 0; once
    // the ring holds 10 samples, Filled stays at 10 and the oldest sample sits at the write
    // position.
    const Step steps[] = {{4, 4, 0}, {8, 8, 0}, {2, 10, 2}, {6, 10, 6}, {0, 10, 0}};
    uint16_t v = 1;
    for (const Step& s : steps) {
        std::vector<uint16_t> w;
        for (int i = 0; i < 4; ++i, ++v) {
            w.push_back(kTag10 | v);
            w.push_back(kTag00 | uint16_t(v + 500));
        }
        Bytes data;
        for (uint16_t x : w) {
            data.push_back(uint8_t(x >> 8));
            data.push_back(uint8_t(x));
        }
        ASSERT_EQ(TAppLayer::UnpackSamples(data.data(), uint32_t(data.size()), p.get()), 0);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(p->Samples[c].WritePos, s.write) << c;
            EXPECT_EQ(p->Samples[c].Filled, s.filled) << c;
            EXPECT_EQ(p->Samples[c].OldestPos, s.oldest) << c;
            EXPECT_EQ(p->Samples[c].RingLen, 10u) << c;
            EXPECT_EQ(p->Samples[c].LastBlock, 4u) << c;
        }
    }
    // 20 samples so far: the last ten are 11..20, oldest (11) at position 0.
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(p->Samples[0].RawSamples[i], 11 + i) << i;
}

TEST(ZozerAppLayer, AReplyLongerThanTheScreenWrapsInsideTheRing)
{
    // 10 MiB of two-channel words on a screen row of 1000 samples.
    auto p = UnpackSet(0, 1000, 2);
    const uint32_t length = 10 * 1024 * 1024;
    std::unique_ptr<uint8_t[]> data(new uint8_t[length]);
    for (uint32_t i = 0; i < length / 4; ++i) {
        // Channel 1 counts 0 to 1023 over and over, so each sample's value tells where it came
        // from; channel 2 stays at 7.
        velstra::PutU16BE(data.get() + 4 * size_t(i), uint16_t(kTag10 | (i % 1024)));
        velstra::PutU16BE(data.get() + 4 * size_t(i) + 2, uint16_t(kTag00 | 7));
    }
    // Sentinels right after the ring's spare place.
    p->Samples[0].RawSamples[1001] = 0xABCD;
    p->Samples[0].Values[1000] = 42.0f;
    ASSERT_EQ(TAppLayer::UnpackSamples(data.get(), length, p.get()), 0);
    p->ScaleSamples();
    const uint32_t P = length / 4;
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(p->Samples[c].RingLen, 1000u);
        EXPECT_EQ(p->Samples[c].Filled, 1000u);
        EXPECT_EQ(p->Samples[c].LastBlock, P);
        // On this non-rolling row the write position is left at 0 and the wrap shows in the oldest
        // position instead: 2621440 % 1000 = 440.
        EXPECT_EQ(p->Samples[c].WritePos, 0u);
        EXPECT_EQ(p->Samples[c].OldestPos, P % 1000);
    }
    EXPECT_EQ(p->Samples[0].RawSamples[1001], 0xABCD);
    EXPECT_EQ(p->Samples[0].Values[1000], 42.0f);
    // The newest sample sits just before the oldest position.
    EXPECT_EQ(p->Samples[0].RawSamples[(P - 1) % 1000], (P - 1) % 1024);
}

TEST(ZozerAppLayer, UnpackRefusesWhatTheRingsCannotHold)
{
    TZozerParam p;
    const Bytes data = Words({kTag10 | 1, kTag00 | 2});
    EXPECT_EQ(TAppLayer::UnpackSamples(nullptr, 4, &p), -1);
    EXPECT_EQ(TAppLayer::UnpackSamples(data.data(), 4, nullptr), -1);
    // A screen of 0 and one of SampleCapacity are both refused with -2, and the untouched first
    // raw sample shows this happens before any word is written.
    p.SamplesPerScreen = 0;
    EXPECT_EQ(TAppLayer::UnpackSamples(data.data(), 4, &p), -2);
    p.SamplesPerScreen = SampleCapacity;
    EXPECT_EQ(TAppLayer::UnpackSamples(data.data(), 4, &p), -2);
    EXPECT_EQ(p.Samples[0].RawSamples[0], 0);
    // An odd last byte and a reply too short for one sample change no ring state.
    auto q = UnpackSet(12, 100, 2);
    // With two channels a sample needs 4 bytes; 3 bytes give none, yet the call still returns 0,
    // and the odd byte is not read as a word.
    const Bytes odd = {0x80, 0x05, 0x00};
    EXPECT_EQ(TAppLayer::UnpackSamples(odd.data(), 3, q.get()), 0);
    EXPECT_EQ(q->Samples[0].RingLen, 0u);
}

TEST(ZozerAppLayer, WordsOfAnInactiveChannelLandButOnlyActiveRingsUpdate)
{
    // Two active channels, but a word tagged for channel 5 (11): it lands in
    // channel 5's ring; only channels 1 and 2 get a ring state.
    auto p = UnpackSet(12, 100, 2);
    // The tag, not the active count, decides where a word goes, so channel 5's raw samples are
    // written while only active channels update their ring state.
    const Bytes data = Words({kTag11 | 55, kTag00 | 2});
    ASSERT_EQ(TAppLayer::UnpackSamples(data.data(), uint32_t(data.size()), p.get()), 0);
    EXPECT_EQ(p->Samples[4].RawSamples[0], 55);
    EXPECT_EQ(p->Samples[4].RingLen, 0u);
    EXPECT_EQ(p->Samples[0].RingLen, 1u);
}

namespace {

// A calibration block with valid parts; entries filled by the caller.
struct CalibFixture {
    // The whole block starts at zero; byte 1 of each part is set to 1, giving each part the
    // version 00 01 that an all-zero part lacks.
    Bytes b = Bytes(CalibrationBlockSize, 0);
    CalibFixture()
    {
        b[1] = 1;
        b[CalibrationPartBOffset + 1] = 1;
    }
    // Each entry is 10 bytes: a big-endian offset word and the two gains as big-endian float bits.
    // Channels 0-3 go in part A and 4-7 in part B, each channel taking a run of its part's range
    // count.
    void Entry(int channel, int range, uint16_t offset, float gainNeg, float gainPos)
    {
        const bool partB = channel >= 4;
        const uint32_t base = partB ? CalibrationPartBOffset : 0;
        const int ranges = partB ? CalibrationRangesB : CalibrationRangesA;
        uint8_t* e = b.data() + base + CalibrationHeadSize + uint32_t(((channel % 4) * ranges + range)) * 10;
        velstra::PutU16BE(e, offset);
        velstra::PutU32BE(e + 2, std::bit_cast<uint32_t>(gainNeg));
        velstra::PutU32BE(e + 6, std::bit_cast<uint32_t>(gainPos));
    }
    // Checksums computed here independently of the code under test.
    void Seal()
    {
        // Each part is summed byte by byte, skipping bytes 4 and 5 where the sum goes, and the sum
        // is cut to 16 bits. Part A runs up to the part B offset, and part B runs to the end of
        // the block.
        for (uint32_t base : {0u, CalibrationPartBOffset}) {
            const uint32_t size = base == 0 ? CalibrationPartBOffset : CalibrationBlockSize - CalibrationPartBOffset;
            uint32_t sum = 0;
            for (uint32_t i = 0; i < size; ++i)
                if (i != 4 && i != 5)
                    sum += b[base + i];
            // Must follow every Entry call; a byte changed after sealing makes that part's sum
            // wrong, as the corruption cases rely on.
            velstra::PutU16BE(b.data() + base + 4, uint16_t(sum));
        }
    }
};

} // namespace

TEST(ZozerAppLayer, CalibrationPartBByHand)
{
    // Part B alone, written out: version 00 01, checksum 01 66 (1 + 2 + 5 +
    // 0x3F + 0xA0 + 0x3F + 0x40), channel 5 range 0: offset 0x0205 (517),
    // gain below 1.25 (3F A0 00 00), gain above 0.75 (3F 40 00 00).
    Bytes block(CalibrationBlockSize, 0);
    const Bytes partB = {0x00, 0x01, 0x00, 0x00, 0x01, 0x66, 0, 0, 0, 0, 0, 0,
                         0x02, 0x05, 0x3F, 0xA0, 0x00, 0x00, 0x3F, 0x40, 0x00, 0x00};
    std::copy(partB.begin(), partB.end(), block.begin() + CalibrationPartBOffset);
    TZozerParam p;
    int parts = -1;
    ASSERT_EQ(TAppLayer::ParseCalibration(block.data(), uint32_t(block.size()), &p, &parts), 0);
    EXPECT_EQ(parts, 2);   // part A has version 0
    // The offset word reads back as itself minus 512: 517 - 512 = 5.
    EXPECT_EQ(p.Calib[4].Offset[0], 5.0f);
    EXPECT_EQ(p.Calib[4].GainNeg[0], 1.25f);
    EXPECT_EQ(p.Calib[4].GainPos[0], 0.75f);
    // The rest of part B is zero: offset -512, gains 0; ranges past 2 untouched.
    EXPECT_EQ(p.Calib[7].Offset[2], -512.0f);
    EXPECT_EQ(p.Calib[7].GainPos[3], 1.0f);
    EXPECT_EQ(p.Calib[0].Offset[0], 0.0f);
    EXPECT_EQ(p.Calib[0].GainPos[0], 1.0f);
}

TEST(ZozerAppLayer, CalibrationPartsStandOrFallAlone)
{
    CalibFixture f;
    // Offsets of 512 + c + r read back as c + r, so Offset[1] of channel ch is ch + 1, and
    // GainPos[2] is 1 - 0.02.
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < (c < 4 ? 11 : 3); ++r)
            f.Entry(c, r, uint16_t(512 + c + r), 1.0f + 0.01f * float(c), 1.0f - 0.01f * float(r));
    f.Seal();

    struct Case {
        const char* name;
        uint32_t corruptAt;   // a byte to change after sealing (or none)
        int parts;
    };
    const uint32_t none = 0xFFFFFFFF;
    const Case cases[] = {
        {"both valid", none, 3},
        {"part A checksum", 4, 2},
        {"part A entry byte", 100, 2},
        {"part A version", 1, 2},
        {"part B checksum", CalibrationPartBOffset + 5, 1},
        {"part B entry byte", CalibrationPartBOffset + 20, 1},
        {"part A unused head byte is summed too", 7, 2},
    };
    for (const Case& c : cases) {
        Bytes b = f.b;
        if (c.corruptAt != none)
            b[c.corruptAt] ^= 0x40;
        TZozerParam p;
        int parts = -1;
        ASSERT_EQ(TAppLayer::ParseCalibration(b.data(), uint32_t(b.size()), &p, &parts), 0) << c.name;
        EXPECT_EQ(parts, c.parts) << c.name;
        for (int ch = 0; ch < 8; ++ch) {
            // The parts count is a bit mask: bit 0 is part A (channels 0-3) and bit 1 is part B
            // (channels 4-7). A part that fails leaves its channels at offset 0 and gains of 1.0.
            const bool stored = (c.parts >> (ch < 4 ? 0 : 1)) & 1;
            EXPECT_EQ(p.Calib[ch].Offset[1], stored ? float(ch + 1) : 0.0f) << c.name << " ch" << ch;
            EXPECT_EQ(p.Calib[ch].GainNeg[0], stored ? 1.0f + 0.01f * float(ch) : 1.0f) << c.name << " ch" << ch;
            EXPECT_EQ(p.Calib[ch].GainPos[2], stored ? 1.0f - 0.02f : 1.0f) << c.name << " ch" << ch;
        }
    }
}

TEST(ZozerAppLayer, CalibrationChecksumSkipsBytesFourAndFiveAndWraps)
{
    Bytes part(452, 0xFF);
    // 450 bytes of 0xFF: 114750 = 0x1C03E, cut to 16 bits.
    EXPECT_EQ(TAppLayer::CalibrationChecksum(part.data(), 452), 0xC03E);
}

TEST(ZozerAppLayer, CalibrationRefusesShortBlocksAndGainsThatAreNotNumbers)
{
    CalibFixture f;
    f.Entry(0, 0, 520, 1.1f, 1.2f);
    // A NaN gain in channel 5's second range makes part B fail as a whole, although its sum is
    // right.
    f.Entry(5, 1, 500, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    f.Seal();
    TZozerParam p;
    // 583 bytes, one short of the 584 accepted below, are refused with -2 before anything is
    // stored.
    EXPECT_EQ(TAppLayer::ParseCalibration(f.b.data(), 583, &p), -2);
    EXPECT_EQ(p.Calib[0].Offset[0], 0.0f);
    int parts = -1;
    EXPECT_EQ(TAppLayer::ParseCalibration(f.b.data(), 584, &p, &parts), 0);
    EXPECT_EQ(parts, 1);
    // 520 - 512 = 8 from part A, while channel 5 keeps 0 because part B was not taken, giving
    // parts = 1.
    EXPECT_EQ(p.Calib[0].Offset[0], 8.0f);
    EXPECT_EQ(p.Calib[5].Offset[1], 0.0f);
    EXPECT_EQ(TAppLayer::ParseCalibration(nullptr, 584, &p), -1);
    EXPECT_EQ(TAppLayer::ParseCalibration(f.b.data(), 584, nullptr), -1);
}
