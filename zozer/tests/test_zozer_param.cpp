/*
 * Tests the settings set behind the live and logged pictures: its defaults, its sample buffers,
 * the scaling of raw words into values, the range and timebase tables and how they are chosen and
 * stepped, the probe formula, SI text and channel groups. The constructor takes an allocation
 * function, so the tests can pass one that gives no buffers (cheap sets for settings only) or one
 * that fails from a chosen call onward. Ring tests share one fully allocated set, so each test
 * resets it in SetUp and puts back every buffer word it changes. Two sets can point at each other
 * through Twin, and the Find and Step tests drive one set from the other's selection and State.
 */
#include "zozer/ZozerParam.h"
#include <gtest/gtest.h>
#include <QLocale>
#include <QStringList>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zozer;

namespace {

// A set without sample buffers: cheap, for everything but the rings.
void* NoBuffers(std::size_t, std::size_t) { return nullptr; }

// The device type defaults to 32, which selects the 32 tables, while 0 and 16 both get the 16
// tables in the selection tests below; every buffer comes back null, so no test built on this set
// may touch the rings.
std::unique_ptr<TZozerParam> SmallSet(int32_t deviceType = 32)
{
    auto p = std::make_unique<TZozerParam>(&NoBuffers);
    p->DeviceType = deviceType;
    return p;
}

// Fails the n-th allocation (counted from 1) and every one after it.
std::atomic<int> g_allocCalls{0};
// The allocation number from which every call fails; the counter is reset before each case so
// numbering starts again at 1.
int g_failFrom = 0;
// The pre-increment makes the first call number 1, and since the counter only grows, every call
// after the failing one fails too. With failFrom 8, calls 1 to 7 succeed: raw and values for
// channels 0 to 2, then channel 3's raw words, so three channels keep both buffers.
void* FailingAlloc(std::size_t count, std::size_t size)
{
    if (++g_allocCalls >= g_failFrom)
        return nullptr;
    return std::calloc(count, size);
}

} // namespace

// Device type 0 is passed only so that DeviceType can be checked as 0; every table pointer stays
// null until a Select call, and the atomics are read through load().
TEST(ZozerParamModel, DefaultsAtCreation)
{
    const auto p = SmallSet(0);
    EXPECT_EQ(p->State.load(), 0);
    EXPECT_EQ(p->SendSettings.load(), 0);
    EXPECT_EQ(p->RefreshPanels.load(), 0);
    EXPECT_EQ(p->NewData.load(), 0);
    EXPECT_EQ(p->Unpacking.load(), 0);
    EXPECT_EQ(p->DeviceType, 0);
    EXPECT_EQ(p->ChannelCount, 4u);
    EXPECT_EQ(p->ActiveChannels, 0u);
    EXPECT_EQ(p->Twin, nullptr);
    EXPECT_EQ(p->LogStream, nullptr);
    EXPECT_EQ(p->RecordedTime.load(), 0u);
    EXPECT_EQ(p->LoggedChannels, 0u);
    EXPECT_EQ(p->PendingMark.load(), 0u);
    EXPECT_EQ(p->Description, "New");
    EXPECT_EQ(p->ColBack, 0x000000u);
    EXPECT_EQ(p->ColGrid, 0xC0C0C0u);
    EXPECT_EQ(p->ColMark0, 0xC0DCC0u);
    EXPECT_EQ(p->ColMark1, 0xF0CAA6u);
    EXPECT_EQ(p->ColCursH, 0xC0DCC0u);
    EXPECT_EQ(p->ColCursV, 0xF0CAA6u);
    EXPECT_EQ(p->RollMode, 0);
    EXPECT_EQ(p->TimebaseIndex, 0);
    EXPECT_EQ(p->TimebaseCount, 0);
    EXPECT_EQ(p->TimebaseTable, nullptr);
    EXPECT_EQ(p->SampleRate, 1u);
    EXPECT_EQ(p->SamplesPerScreen, 0u);
    EXPECT_EQ(p->TrigMode, 0);
    EXPECT_EQ(p->TrigChannel, 0);
    EXPECT_EQ(p->TrigLevel, 0);
    EXPECT_EQ(p->TrigEdge, 0);
    EXPECT_EQ(p->Pretrigger, 0);
    EXPECT_EQ(p->TimeFactor, 1.0f);

    // Default colours by channel index, channel 0 first.
    const TColor colors[8] = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000, 0xFF00FF, 0x008080, 0x00FF00, 0xFFFF00};
    for (int c = 0; c < ChannelMax; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(p->Ch[c].On, 1);
        EXPECT_EQ(p->Ch[c].Inverted, 0);
        EXPECT_EQ(p->Ch[c].RangeIndex, 0);
        EXPECT_EQ(p->Ch[c].RangeCount, 0);
        EXPECT_EQ(p->Ch[c].RangeTable, nullptr);
        EXPECT_EQ(p->Ch[c].RangeValue, 0.0f);
        EXPECT_EQ(p->Gui[c].Name, QStringLiteral("CH%1").arg(c + 1));
        EXPECT_EQ(p->Gui[c].Caption, "---");
        EXPECT_EQ(p->Gui[c].Color, colors[c]);
        EXPECT_EQ(p->Probe[c].Enabled, 0);
        EXPECT_TRUE(p->Probe[c].Name.isEmpty());
        // Every calibration entry starts neutral: no offset and both gains 1, so an uncalibrated
        // channel scales as raw minus 512.
        for (int r = 0; r < CalibRanges; ++r) {
            EXPECT_EQ(p->Calib[c].Offset[r], 0.0f);
            EXPECT_EQ(p->Calib[c].GainPos[r], 1.0f);
            EXPECT_EQ(p->Calib[c].GainNeg[r], 1.0f);
        }
        EXPECT_EQ(p->Samples[c].WritePos, 0u);
        EXPECT_EQ(p->Samples[c].RingLen, 0u);
        EXPECT_EQ(p->Samples[c].Filled, 0u);
    }
}

// A failed allocation leaves that channel and every later one without
// buffers and says so; nothing that walks the rings touches them.
TEST(ZozerParamModel, ShortMemoryIsReportedAndNothingRunsOnMissingBuffers)
{
    // failFrom is the first failing allocation number and buffered the count of leading channels
    // that keep both buffers; a channel's raw words are allocated before its values, so call 2k+1
    // is channel k's raw buffer and 2k+2 its values, and failFrom 16 leaves channels 0 to 6.
    struct Case { int failFrom; int buffered; };
    const Case cases[] = {
        {1, 0},  // the very first buffer
        {2, 0},  // channel 1's values, after its raw words
        {8, 3},  // channel 4's values
        {16, 7}, // the last buffer
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.failFrom);
        g_allocCalls = 0;
        g_failFrom = k.failFrom;
        // A failed channel also loses a raw buffer that did succeed: with failFrom 2 channel 0 has
        // neither pointer and a capacity of 0.
        TZozerParam p(&FailingAlloc);
        EXPECT_FALSE(p.Allocated());
        EXPECT_EQ(p.BufferedChannels(), k.buffered);
        for (int c = 0; c < ChannelMax; ++c) {
            const bool has = c < k.buffered;
            EXPECT_EQ(p.Samples[c].RawSamples != nullptr, has) << c;
            EXPECT_EQ(p.Samples[c].Values != nullptr, has) << c;
            EXPECT_EQ(p.Samples[c].Capacity, has ? SampleCapacity : 0u) << c;
            // Giving unbuffered channels a ring length and every channel active makes ScaleSamples
            // and ClearRings reach them; the case passes only if both skip channels whose pointers
            // are null.
            p.Samples[c].RingLen = 100;
        }
        p.ActiveChannels = 8;
        p.ScaleSamples();
        p.ClearRings();
    }
}

// One fully allocated set for the whole suite: the buffers are zero-filled
// on demand, so only the pages a test writes cost memory.
class ZozerRings : public ::testing::Test {
protected:
    // Built with the default allocator, once for the suite; every test after SetUp sees the same
    // buffers.
    static void SetUpTestSuite() { s_set = new TZozerParam(); }
    static void TearDownTestSuite()
    {
        delete s_set;
        s_set = nullptr;
    }
    // Rings, trigger mode, active count and each channel's range, calibration and probe records go
    // back to their defaults, since the previous test may have changed any of them; sample words
    // are not cleared here, which is why tests put back what they write.
    void SetUp() override
    {
        ASSERT_TRUE(s_set->Allocated());
        p = s_set;
        p->ClearRings();
        p->TrigMode = 0;
        p->ActiveChannels = 1;
        for (int c = 0; c < ChannelMax; ++c) {
            p->Ch[c] = TChannel{};
            p->Calib[c] = TCalib{};
            p->Probe[c] = TCh_Probe{};
        }
    }
    // Puts a block into a channel's ring from position 0.
    void Load(int c, const std::vector<uint16_t>& raw)
    {
        for (size_t i = 0; i < raw.size(); ++i)
            p->Samples[c].RawSamples[i] = raw[i];
        p->Samples[c].RingLen = uint32_t(raw.size());
    }
    // Copies the first n scaled values out for comparison with a whole vector.
    std::vector<float> Values(int c, size_t n) const
    {
        return std::vector<float>(p->Samples[c].Values, p->Samples[c].Values + n);
    }

    static TZozerParam* s_set;
    TZozerParam* p = nullptr;
};
TZozerParam* ZozerRings::s_set = nullptr;

// Writing and then zeroing the last word of both buffers shows the full SampleCapacity is
// addressable; zeroing keeps the shared set clean for later tests.
TEST_F(ZozerRings, EveryChannelHasItsBuffersEndToEnd)
{
    EXPECT_EQ(p->BufferedChannels(), ChannelMax);
    for (int c = 0; c < ChannelMax; ++c) {
        TSampleRec& s = p->Samples[c];
        ASSERT_EQ(s.Capacity, SampleCapacity);
        // The first and the last word of each buffer are the set's own.
        EXPECT_EQ(s.RawSamples[0], 0);
        EXPECT_EQ(s.Values[SampleCapacity - 1], 0.0f);
        s.RawSamples[SampleCapacity - 1] = 512;
        s.Values[SampleCapacity - 1] = 1.0f;
        s.RawSamples[SampleCapacity - 1] = 0;
        s.Values[SampleCapacity - 1] = 0.0f;
    }
}

// Uncalibrated values are raw minus 512; calibrated ones are (raw minus 512 minus offset) times
// GainPos at or above the offset and GainNeg below it, held to -512 and 511, then negated when
// inverted. Raw 600, offset 10, gain 0.9 gives 78 times 0.9, or 70.2; raw 0 gives -522 times 0.5,
// or -261.
TEST_F(ZozerRings, ScalingTable)
{
    constexpr uint16_t M1 = MarkM1;
    struct Case {
        const char* what;
        int trigMode;
        bool inverted;
        float offset, gainPos, gainNeg;
        std::vector<uint16_t> raw;
        std::vector<float> values;
        int rawFlag;
    };
    // A block holding only 0 and 1023 stays uncalibrated and sets Raw to 1 unless TrigMode is 3;
    // mark bits are masked off before scaling, so M1 | 600 scales like 600.
    const std::vector<Case> cases = {
        {"only the end values: uncalibrated", 0, false, 10, 0.9f, 0.5f,
         {0, 1023, 1023, 0}, {-512, 511, 511, -512}, 1},
        {"marks do not count as values", 0, false, 10, 0.9f, 0.5f,
         {M1 | 0, MarkM2 | 1023}, {-512, 511}, 1},
        {"one other value calibrates the whole block", 0, false, 10, 0.9f, 0.5f,
         {0, 1023, 1023, 0, 600}, {-261, 450.9f, 450.9f, -261, 70.2f}, 0},
        {"continuous mode always calibrates", 3, false, 10, 0.9f, 0.5f,
         {0, 1023}, {-261, 450.9f}, 0},
        {"offset 10, gain 1.1, raw 600", 0, false, 10, 1.1f, 1.0f,
         {600, M1 | 600}, {85.8f, 85.8f}, 0},
        {"below the offset takes the negative gain", 0, false, 10, 1.1f, 0.5f,
         {400, 522}, {-61, 0}, 0},
        {"held at the top", 0, false, 0, 50.0f, 1.0f,
         {1023, 600}, {511, 511}, 0},
        {"held at the bottom", 0, false, 0, 1.0f, 50.0f,
         {0, 400}, {-512, -512}, 0},
        {"inverted, uncalibrated", 0, true, 0, 1, 1,
         {0, 1023}, {512, -511}, 1},
        {"inverted, saturated", 0, true, 0, 50.0f, 50.0f,
         {1023, 0, 600}, {-511, 512, -511}, 0},
        {"inverted, in range", 3, true, 10, 1.1f, 1.0f,
         {600}, {-85.8f}, 0},
    };
    // Range index 4 makes calibration entry 4 the one each case sets.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        p->TrigMode = k.trigMode;
        p->Ch[0].Inverted = k.inverted ? 1 : 0;
        p->Ch[0].RangeIndex = 4;
        p->Calib[0].Offset[4] = k.offset;
        p->Calib[0].GainPos[4] = k.gainPos;
        p->Calib[0].GainNeg[4] = k.gainNeg;
        Load(0, k.raw);
        p->ScaleSamples();
        // Raw reports whether the block was left uncalibrated.
        EXPECT_EQ(p->Samples[0].Raw, k.rawFlag);
        const std::vector<float> got = Values(0, k.values.size());
        for (size_t i = 0; i < k.values.size(); ++i)
            EXPECT_NEAR(got[i], k.values[i], 1e-3) << "sample " << i;
    }
}

// The calibration entry is the one of the channel's range index; an index
// outside the calibration table gets no correction.
TEST_F(ZozerRings, CalibrationFollowsTheRangeIndex)
{
    // Entry r gets offset r, so raw 600 scales to 88 minus r: index 7 gives 81 and 24 gives 64,
    // while 25, -1 and 1000 get no correction and stay at 600 minus 512, or 88.
    for (int r = 0; r < CalibRanges; ++r)
        p->Calib[0].Offset[r] = float(r);
    struct Case { int index; float value; };
    for (const Case k : {Case{0, 88}, Case{7, 81}, Case{24, 64}, Case{25, 88}, Case{-1, 88}, Case{1000, 88}}) {
        p->Ch[0].RangeIndex = k.index;
        Load(0, {600});
        p->ScaleSamples();
        EXPECT_FLOAT_EQ(p->Samples[0].Values[0], k.value) << k.index;
        EXPECT_EQ(p->Samples[0].Raw, 0);
    }
}

// Every active channel scales as many samples as channel 1 holds, wrapping
// at its own ring length; channels past the active count stay as they are.
TEST_F(ZozerRings, ChannelsShareTheFirstRingLengthAndWrapAtTheirOwn)
{
    // Channel 0's ring of five sets how many samples every active channel converts; channel 1's
    // ring of three wraps, writing positions 0, 1, 2, 0, 1, so position 3 keeps its -7.
    p->ActiveChannels = 2;
    Load(0, {512, 513, 514, 515, 516});
    Load(1, {600, 601, 602});
    p->Samples[1].RawSamples[3] = 700;
    p->Samples[1].Values[3] = -7.0f;
    // Channel 2 is past ActiveChannels 2, so its value stays -9 although it has a raw word.
    Load(2, {700});
    p->Samples[2].Values[0] = -9.0f;
    p->ScaleSamples();
    EXPECT_EQ(Values(0, 5), (std::vector<float>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Values(1, 4), (std::vector<float>{88, 89, 90, -7}));
    EXPECT_EQ(p->Samples[2].Values[0], -9.0f);

    // More active channels than there are: the eight are scaled.
    p->ActiveChannels = 1000;
    for (int c = 0; c < ChannelMax; ++c)
        Load(c, {uint16_t(520 + c)});
    p->ScaleSamples();
    for (int c = 0; c < ChannelMax; ++c)
        EXPECT_EQ(p->Samples[c].Values[0], float(8 + c)) << c;
}

// Ring lengths that do not fit the buffers never take a position past them.
TEST_F(ZozerRings, RingLengthsBeyondTheBufferStayInside)
{
    // Both ring lengths exceed the buffer, yet the last word is still converted, 612 to 100 and
    // 412 to -100, and nothing past it is touched.
    p->ActiveChannels = 2;
    TSampleRec& s0 = p->Samples[0];
    TSampleRec& s1 = p->Samples[1];
    s0.RawSamples[SampleCapacity - 1] = 612;
    s1.RawSamples[SampleCapacity - 1] = 412;
    s0.RingLen = SampleCapacity + 1000;
    s1.RingLen = 0xFFFFFFFFu;
    p->ScaleSamples();
    EXPECT_EQ(s0.Values[SampleCapacity - 1], 100.0f);
    EXPECT_EQ(s1.Values[SampleCapacity - 1], -100.0f);
    s0.RawSamples[SampleCapacity - 1] = 0;
    s1.RawSamples[SampleCapacity - 1] = 0;

    // A channel whose own ring is empty wraps at its buffer's end.
    s0.RingLen = 3;
    s1.RingLen = 0;
    s1.RawSamples[2] = 515;
    p->ScaleSamples();
    EXPECT_EQ(s1.Values[2], 3.0f);
    s1.RawSamples[2] = 0;
}

// ClearRings zeroes every position and counter but keeps the buffer pointers, the capacity and the
// words themselves; raw word 600 survives and is then put back to 0 by hand.
TEST_F(ZozerRings, ClearRingsEmptiesEveryRingAndKeepsTheBuffers)
{
    for (int c = 0; c < ChannelMax; ++c) {
        TSampleRec& s = p->Samples[c];
        s.WritePos = 5;
        s.RingLen = 6;
        s.OldestPos = 7;
        s.Filled = 8;
        s.LastBlock = 9;
        s.RawSamples[0] = 600;
    }
    uint16_t* raw3 = p->Samples[3].RawSamples;
    p->ClearRings();
    for (int c = 0; c < ChannelMax; ++c) {
        const TSampleRec& s = p->Samples[c];
        EXPECT_EQ(s.WritePos + s.RingLen + s.OldestPos + s.Filled + s.LastBlock, 0u) << c;
        EXPECT_EQ(s.Capacity, SampleCapacity);
        EXPECT_EQ(s.RawSamples[0], 600);
        p->Samples[c].RawSamples[0] = 0;
    }
    EXPECT_EQ(p->Samples[3].RawSamples, raw3);
}

// An enabled probe gives (A times x plus B) divided by C, with no division when C is 0; the gain
// form drops B. Channel 5: (10 times 2 plus 2) over 4 is 5.5, and 10 times 2 over 4 is 5.
TEST(ZozerParamProbe, Formula)
{
    const auto p = SmallSet();
    p->Probe[2] = TCh_Probe{1, "PrbD", 0, 0.5f, -0.1f, 1.0f, "bar"};
    p->Probe[3] = TCh_Probe{1, "div", 0, 10.0f, 2.0f, 0.0f, "V"};
    p->Probe[4] = TCh_Probe{0, "off", 0, 10.0f, 2.0f, 4.0f, "V"};
    p->Probe[5] = TCh_Probe{1, "half", 0, 10.0f, 2.0f, 4.0f, "A"};
    p->Probe[7] = TCh_Probe{1, "last", 0, 3.0f, 0.0f, 1.0f, "A"};
    struct Case { int channel; float x; float probe; float gain; };
    // The channel number wraps into 0 to 7, so 13 reads probe 5 and -1 reads probe 7: 3 times 2 is
    // 6 both ways.
    const Case cases[] = {
        {2, 2.0f, 0.9f, 1.0f},     // (0.5 * 2 - 0.1) / 1; the gain leaves B out
        {3, 2.0f, 22.0f, 20.0f},   // C = 0: no division
        {4, 2.0f, 2.0f, 2.0f},     // probe off: the value as it is
        {5, 2.0f, 5.5f, 5.0f},     // (10 * 2 + 2) / 4
        {13, 2.0f, 5.5f, 5.0f},    // channel 13 is channel 5
        {-1, 2.0f, 6.0f, 6.0f},    // -1 is channel 7
        {0, -3.0f, -3.0f, -3.0f},  // never enabled
    };
    for (const Case& k : cases) {
        EXPECT_FLOAT_EQ(p->ApplyProbe(k.channel, k.x), k.probe) << k.channel;
        EXPECT_FLOAT_EQ(p->ApplyProbeGain(k.channel, k.x), k.gain) << k.channel;
    }
}

// The tables as the device reads them, row for row; every s/div is the
// single-precision value of its decimal.
TEST(ZozerParamTables, RangeAndTimebaseRows)
{
    // Row i carries code i, and each table ends with one extra row coded -1, so a table's size is
    // its row count plus one.
    auto checkRanges = [](const TRangeRow* rows, size_t size, std::vector<double> volts) {
        ASSERT_EQ(size, volts.size() + 1);
        for (size_t i = 0; i < volts.size(); ++i) {
            EXPECT_EQ(rows[i].Code, int(i));
            EXPECT_EQ(rows[i].VoltsPerDiv, float(volts[i])) << i;
        }
        EXPECT_EQ(rows[volts.size()].Code, -1);
    };
    checkRanges(Ranges16.data(), Ranges16.size(), {0.25, 0.5, 1, 2.5, 5, 10, 20, 50, 100});
    checkRanges(Ranges32Low.data(), Ranges32Low.size(), {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100});
    checkRanges(Ranges32High.data(), Ranges32High.size(), {2.5, 5, 10});

    // Expected rate, samples per screen, roll and pairing flags of each timebase row, next to its
    // seconds per division.
    struct Row { double s; uint32_t rate; uint32_t samples; int roll; int pairing; };
    // Besides the fields, each row's label is FormatSI of its seconds per division with no
    // decimals plus "s".
    auto checkTimebase = [](const TTimebaseRow* rows, size_t size, const std::vector<Row>& want,
                            const QStringList& labels) {
        ASSERT_EQ(size, want.size() + 1);
        ASSERT_EQ(labels.size(), qsizetype(want.size()));
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].Code, int(i));
            EXPECT_EQ(rows[i].SecPerDiv, float(want[i].s));
            EXPECT_EQ(rows[i].SampleRate, want[i].rate);
            EXPECT_EQ(rows[i].SamplesPerScreen, want[i].samples);
            EXPECT_EQ(rows[i].Roll, want[i].roll);
            EXPECT_EQ(rows[i].Pairing, want[i].pairing);
            // The timebase list shows each row as its SI text without decimals.
            EXPECT_EQ(TZozerParam::FormatSI(rows[i].SecPerDiv, 0) + "s", labels[qsizetype(i)]);
        }
        EXPECT_EQ(rows[want.size()].Code, -1);
    };
    checkTimebase(Timebase16.data(), Timebase16.size(),
                  {{100e-6, 2000000, 2000, 0, 0}, {200e-6, 1000000, 2000, 0, 0}, {500e-6, 500000, 2500, 0, 0},
                   {1e-3, 200000, 2000, 0, 0}, {2e-3, 200000, 4000, 0, 0}, {5e-3, 100000, 5000, 0, 0},
                   {10e-3, 100000, 10000, 0, 0}, {20e-3, 100000, 20000, 0, 0}, {50e-3, 100000, 50000, 0, 0},
                   {100e-3, 20000, 20000, 0, 0}, {0.5, 10000, 50000, 1, 0}, {1, 10000, 100000, 1, 0},
                   {2, 10000, 200000, 1, 0}, {5, 10000, 500000, 1, 0}},
                  {"100us", "200us", "500us", "1ms", "2ms", "5ms", "10ms", "20ms", "50ms", "100ms", "500ms", "1s",
                   "2s", "5s"});
    checkTimebase(Timebase32.data(), Timebase32.size(),
                  {{1e-6, 20000000, 1000, 0, 0}, {2e-6, 20000000, 1000, 0, 0}, {5e-6, 20000000, 1000, 0, 0},
                   {10e-6, 20000000, 2000, 0, 0}, {20e-6, 20000000, 4000, 0, 0}, {50e-6, 20000000, 10000, 0, 0},
                   {100e-6, 10000000, 10000, 0, 0}, {200e-6, 10000000, 20000, 0, 0},
                   {500e-6, 10000000, 50000, 0, 0}, {1e-3, 1000000, 10000, 0, 1}, {2e-3, 1000000, 20000, 0, 1},
                   {5e-3, 1000000, 50000, 0, 1}, {10e-3, 100000, 10000, 0, 0}, {20e-3, 100000, 20000, 0, 0},
                   {50e-3, 100000, 50000, 0, 0}, {100e-3, 20000, 20000, 1, 0}, {200e-3, 20000, 40000, 1, 0},
                   {0.5, 10000, 50000, 1, 0}, {1, 10000, 100000, 1, 0}, {2, 10000, 200000, 1, 0},
                   {5, 10000, 500000, 1, 0}},
                  {"1us", "2us", "5us", "10us", "20us", "50us", "100us", "200us", "500us", "1ms", "2ms", "5ms",
                   "10ms", "20ms", "50ms", "100ms", "200ms", "500ms", "1s", "2s", "5s"});
    // No ring is longer than a channel's buffers.
    for (const TTimebaseRow& r : Timebase32)
        EXPECT_LE(r.SamplesPerScreen, SampleCapacity);
    for (const TTimebaseRow& r : Timebase16)
        EXPECT_LE(r.SamplesPerScreen, SampleCapacity);
}

// Row -1 selects a whole table and keeps the range index; a row number selects only that row and
// resets the index to 0. On a 32 device channels 0 to 3 get the eleven low rows and 4 to 7 the
// three high rows; 16 and 0 give every channel the nine rows of the 16 table.
TEST(ZozerParamSelect, RangeSelection)
{
    struct Case {
        int deviceType, channel, row;
        bool ok;
        int count;
        float first; // volts of the first selected row; 0 for none
    };
    const Case cases[] = {
        {32, 5, -1, true, 3, 2.5f},
        {16, 5, -1, true, 9, 0.25f},
        {32, 0, -1, true, 11, 0.05f},
        {32, 3, -1, true, 11, 0.05f},
        {32, 4, -1, true, 3, 2.5f},
        {0, 7, -1, true, 9, 0.25f},
        {32, 5, 2, true, 1, 10.0f},
        {32, 1, 10, true, 1, 100.0f},
        {16, 1, 8, true, 1, 100.0f},
        // a row the table does not have selects nothing
        {32, 5, 3, false, 0, 0},
        {32, 5, 15, false, 0, 0},
        {32, 1, 11, false, 0, 0},
        {16, 1, 9, false, 0, 0},
        {32, 1, 31, false, 0, 0},
        {32, 1, 32, false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.deviceType << "/" << k.channel << "/" << k.row);
        auto p = SmallSet(k.deviceType);
        // Selecting the whole table first shows that a failing call also clears an earlier
        // selection; index 2 is set to see whether it survives.
        p->SelectRangeTable(k.channel, -1);
        p->Ch[k.channel].RangeIndex = 2;
        EXPECT_EQ(p->SelectRangeTable(k.channel, k.row), k.ok);
        const TChannel& ch = p->Ch[k.channel];
        EXPECT_EQ(ch.RangeCount, k.count);
        if (k.ok) {
            ASSERT_NE(ch.RangeTable, nullptr);
            EXPECT_EQ(ch.RangeTable[0].VoltsPerDiv, k.first);
            EXPECT_EQ(ch.RangeIndex, k.row < 0 ? 2 : 0);
        } else {
            EXPECT_EQ(ch.RangeTable, nullptr);
            EXPECT_EQ(p->CurrentRangeRow(k.channel), nullptr);
        }
    }
    // Channels outside 0-7 are left alone.
    auto p = SmallSet();
    for (int c : {8, -1, 100}) {
        EXPECT_FALSE(p->SelectRangeTable(c, -1));
        EXPECT_FALSE(p->SelectRangeTable(c, 0));
    }
    for (const TChannel& ch : p->Ch)
        EXPECT_EQ(ch.RangeTable, nullptr);
}

// Same rule for the timebase: -1 keeps index 5 and a single row resets it to 0; rows past the
// table leave no selection and no current row.
TEST(ZozerParamSelect, TimebaseSelection)
{
    struct Case { int deviceType, row; bool ok; int count; float first; };
    const Case cases[] = {
        {32, -1, true, 21, 1e-6f},
        {16, -1, true, 14, 100e-6f},
        {0, -1, true, 14, 100e-6f},
        {32, 20, true, 1, 5.0f},
        {32, 9, true, 1, 1e-3f},
        {16, 13, true, 1, 5.0f},
        {16, 14, false, 0, 0},
        {16, 20, false, 0, 0},
        {32, 21, false, 0, 0},
        {32, 31, false, 0, 0},
        {32, 262, false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.deviceType << "/" << k.row);
        auto p = SmallSet(k.deviceType);
        p->SelectTimebaseTable(-1);
        p->TimebaseIndex = 5;
        EXPECT_EQ(p->SelectTimebaseTable(k.row), k.ok);
        EXPECT_EQ(p->TimebaseCount, k.count);
        if (k.ok) {
            ASSERT_NE(p->TimebaseTable, nullptr);
            EXPECT_EQ(p->TimebaseTable[0].SecPerDiv, k.first);
            EXPECT_EQ(p->TimebaseIndex, k.row < 0 ? 5 : 0);
            ASSERT_NE(p->CurrentTimebaseRow(), nullptr);
        } else {
            EXPECT_EQ(p->TimebaseTable, nullptr);
            EXPECT_EQ(p->CurrentTimebaseRow(), nullptr);
        }
    }
}

// StepUp and StepDown move one row; any other request names a row. The call fails and leaves the
// index when the move would leave the selection, goes nowhere, or starts from an index outside it,
// such as 40.
TEST(ZozerParamStep, Range)
{
    struct Case { const char* what; int channel, row, index, request; bool ok; int indexAfter; };
    // Channel 0 has the 11 rows of the low table; channel 5 a single row.
    const Case cases[] = {
        {"up", 0, -1, 3, StepUp, true, 4},
        {"down", 0, -1, 3, StepDown, true, 2},
        {"up from the last row", 0, -1, 10, StepUp, false, 10},
        {"down from row 0", 0, -1, 0, StepDown, false, 0},
        {"to a row", 0, -1, 3, 7, true, 7},
        {"to the last row", 0, -1, 3, 10, true, 10},
        {"to the current row", 0, -1, 3, 3, false, 3},
        {"past the end", 0, -1, 3, 11, false, 3},
        {"below 0", 0, -1, 3, -1, false, 3},
        {"down from outside the selection", 0, -1, 40, StepDown, false, 40},
        {"single row", 5, 1, 0, StepUp, false, 0},
        {"single row, to row 0", 5, 1, 0, 0, false, 0},
        {"channel 8", 8, -1, 0, StepUp, false, 0},
        {"channel -1", -1, -1, 0, StepUp, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Channels outside 0 to 7 are not selected first, so only the return value is checked for
        // them.
        auto p = SmallSet(32);
        if (k.channel >= 0 && k.channel < ChannelMax) {
            ASSERT_TRUE(p->SelectRangeTable(k.channel, k.row));
            p->Ch[k.channel].RangeIndex = k.index;
        }
        EXPECT_EQ(p->StepRange(k.channel, k.request), k.ok);
        if (k.channel >= 0 && k.channel < ChannelMax) {
            EXPECT_EQ(p->Ch[k.channel].RangeIndex, k.indexAfter);
        }
    }
    // With no table selected, stepping fails and the index stays 0.
    auto p = SmallSet(32);
    EXPECT_FALSE(p->StepRange(2, StepUp)); // no selection
    EXPECT_EQ(p->Ch[2].RangeIndex, 0);
}

TEST(ZozerParamStep, Timebase)
{
    // The same rules on the 32 timebase table, whose last row is 20.
    struct Case { const char* what; int row, index, request; bool ok; int indexAfter; };
    const Case cases[] = {
        {"up", -1, 9, StepUp, true, 10},
        {"down", -1, 9, StepDown, true, 8},
        {"up from the last row", -1, 20, StepUp, false, 20},
        {"down from row 0", -1, 0, StepDown, false, 0},
        {"to a row", -1, 9, 15, true, 15},
        {"to the current row", -1, 9, 9, false, 9},
        {"past the end", -1, 9, 21, false, 9},
        {"below 0", -1, 9, -3, false, 9},
        {"single row", 9, 0, StepUp, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto p = SmallSet(32);
        ASSERT_TRUE(p->SelectTimebaseTable(k.row));
        p->TimebaseIndex = k.index;
        EXPECT_EQ(p->StepTimebase(k.request), k.ok);
        EXPECT_EQ(p->TimebaseIndex, k.indexAfter);
    }
    auto p = SmallSet(32);
    EXPECT_FALSE(p->StepTimebase(StepUp)); // no selection
}

// While the log set holds an open log, the live timebase may not become
// slower than the log's.
TEST(ZozerParamStep, TimebaseStaysWithinAnOpenLog)
{
    auto live = SmallSet(32);
    auto log = SmallSet(32);
    live->Twin = log.get();
    log->Twin = live.get();
    ASSERT_TRUE(live->SelectTimebaseTable(-1));
    ASSERT_TRUE(log->SelectTimebaseTable(9));
    log->SecPerDiv = log->TimebaseTable[0].SecPerDiv; // 1 ms/div
    log->State = StateLogOpen;

    struct Case { int from, request; bool ok; };
    const Case cases[] = {
        {9, 10, false},     // 2 ms/div
        {9, StepUp, false}, // 2 ms/div
        {9, 20, false},     // 5 s/div
        {9, 8, true},       // 500 us/div
        {8, StepUp, true},  // 1 ms/div, the log's own
        {3, 0, true},
    };
    for (const Case& k : cases) {
        live->TimebaseIndex = k.from;
        EXPECT_EQ(live->StepTimebase(k.request), k.ok) << k.from << " " << k.request;
    }
    // Without an open log every row is allowed.
    log->State = 0;
    live->TimebaseIndex = 9;
    EXPECT_TRUE(live->StepTimebase(10));
    // The log set's own single row never moves.
    EXPECT_FALSE(log->StepTimebase(StepDown));
}

// FindTimebaseRow searches the twin's selection and returns the first row at or above the given
// seconds per division: 1.5 ms finds row 10, 2 ms. It gives -2 when every row is smaller and -1
// when there is no twin, the twin is offline or has no selection.
TEST(ZozerParamFind, TimebaseRow)
{
    auto live = SmallSet(32);
    auto log = SmallSet(32);
    ASSERT_TRUE(live->SelectTimebaseTable(-1));
    live->State = StateRunning;

    EXPECT_EQ(log->FindTimebaseRow(1e-3f), -1); // no twin
    log->Twin = live.get();
    struct Case { float s; int row; };
    const Case cases[] = {
        {1e-3f, 9}, {1.5e-3f, 10}, {0.0f, 0}, {-1.0f, 0}, {1e-6f, 0}, {5.0f, 20}, {5.5f, -2}, {100.0f, -2},
    };
    for (const Case& k : cases)
        EXPECT_EQ(log->FindTimebaseRow(k.s), k.row) << k.s;

    live->State = StateStopped;
    EXPECT_EQ(log->FindTimebaseRow(1e-3f), 9);
    live->State = StateOffline;
    EXPECT_EQ(log->FindTimebaseRow(1e-3f), -1);
    live->State = StateRunning;

    // A single-row selection ends after that row.
    ASSERT_TRUE(live->SelectTimebaseTable(5));
    EXPECT_EQ(log->FindTimebaseRow(40e-6f), 0);
    EXPECT_EQ(log->FindTimebaseRow(1e-3f), -2);

    live->SelectTimebaseTable(99);
    EXPECT_EQ(log->FindTimebaseRow(1e-3f), -1); // no selection

    // A selection of more than 32 rows is given up after 32.
    std::vector<TTimebaseRow> many(40, TTimebaseRow{0, 1e-6f, 1, 1, 0, 0});
    for (int i = 0; i < 40; ++i)
        many[i].Code = i;
    live->TimebaseTable = many.data();
    live->TimebaseCount = 40;
    EXPECT_EQ(log->FindTimebaseRow(1.0f), -1);
    EXPECT_EQ(log->FindTimebaseRow(1e-6f), 0);
}

// The same search on the twin channel's range table: 0.3 V finds 0.5 V, row 3 of the low table,
// and channel 5's high table turns 3 V into 5 V, row 1; channels outside 0 to 7 give -1.
TEST(ZozerParamFind, RangeRow)
{
    auto live = SmallSet(32);
    auto log = SmallSet(32);
    for (int c = 0; c < ChannelMax; ++c)
        ASSERT_TRUE(live->SelectRangeTable(c, -1));
    live->State = StateRunning;

    EXPECT_EQ(log->FindRangeRow(0, 1.0f), -1); // no twin
    log->Twin = live.get();
    struct Case { int channel; float v; int row; };
    const Case cases[] = {
        {0, 1.0f, 4}, {0, 0.3f, 3}, {0, 0.01f, 0}, {0, 100.0f, 10}, {0, 150.0f, -2},
        {5, 5.0f, 1}, {5, 3.0f, 1}, {5, 6.0f, 2}, {5, 20.0f, -2}, {7, 0.25f, 0},
        {8, 1.0f, -1}, {-1, 1.0f, -1}, {12, 1.0f, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(log->FindRangeRow(k.channel, k.v), k.row) << k.channel << " " << k.v;

    live->State = StateOffline;
    EXPECT_EQ(log->FindRangeRow(0, 1.0f), -1);
    live->State = StateRunning;
    // Row 50 does not exist, so channel 2 is left with no selection; row 3 then selects only 0.5
    // V, which 1 V exceeds.
    live->SelectRangeTable(2, 50);
    EXPECT_EQ(log->FindRangeRow(2, 1.0f), -1); // no selection
    live->SelectRangeTable(2, 3);
    EXPECT_EQ(log->FindRangeRow(2, 1.0f), -2); // the single 0.5 V row
}

// The text is the same whatever locale the user runs.
TEST(ZozerParamFormat, SIText)
{
    // Both the Qt default locale and the C numeric locale are switched to German, whose decimal
    // comma must not appear, and both are put back at the end; EXPECT failures do not return
    // early, so the restore always runs.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string savedC = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    // result starts at 7 to show it is always written: -1 for a negative value, 0 otherwise,
    // including -0.0. The value is scaled into 1 to 1000 with a u, m, k or M prefix, so -0.0000004
    // becomes -0.4u.
    struct Case { double value; int decimals; const char* text; int result; };
    const Case cases[] = {
        {0.0025, 2, "2.50m", 0},
        {-1500, 1, "-1.5k", -1},
        {0, 1, "0", 0},
        {-0.0, 2, "0", 0},
        {2000000, 1, "2.0M", 0},
        {0.000005, 1, "5.0u", 0},
        {2.5, 1, "2.5", 0},
        {-2.5, 0, "-2", -1}, // a tie rounds as printf rounds it
        {3.5, 0, "4", 0},
        {999, 1, "999.0", 0},
        {1000, 0, "1k", 0},
        {0.05f, 0, "50m", 0},      // the range list's 50mV
        {0.05f * 10.0f, 1, "500.0m", 0}, // the same row through a x10 probe
        {5.0f, 0, "5", 0},
        {0.001, 0, "1m", 0},
        {-0.0000004, 1, "-0.4u", -1},
        {12345678, 2, "12.35M", 0},
        {1.0f / 3.0f, 3, "333.333m", 0},
    };
    for (const Case& k : cases) {
        int result = 7;
        EXPECT_EQ(TZozerParam::FormatSI(k.value, k.decimals, &result), k.text) << k.value;
        EXPECT_EQ(result, k.result) << k.value;
    }
    EXPECT_EQ(TZozerParam::FormatSI(-0.25, 2), "-250.00m");

    std::setlocale(LC_NUMERIC, savedC.c_str());
    QLocale::setDefault(saved);
}

// Channels form groups 1 to 2, 3 to 4 and 5 to 8; a flip changes the group only when it turns on
// the first channel of group 3 to 4 or 5 to 8, or turns off the last one on. 0x0B with channel
// index 3: channel 4 is on and 3 is off, so the group has just started.
TEST(ZozerParamGroup, ChannelGroupChange)
{
    // (channels on after the flip, bit 0 for channel 1; flipped channel, 0-based) -> answer
    struct Case { unsigned on; int channel; bool changes; };
    const Case cases[] = {
        // channels 1-2 never change the group
        {0x03, 1, false}, {0x01, 1, false}, {0x02, 0, false}, {0x00, 0, false}, {0xFF, 0, false}, {0xF0, 1, false},
        // channels 3-4
        {0x07, 2, true},  // 3 on, first of its group
        {0x03, 2, true},  // 3 off, last of its group
        {0x0F, 3, false}, // 4 on beside 3
        {0x0B, 2, false}, // 3 off, 4 still on
        {0x0B, 3, true},  // 4 on alone
        {0xF7, 2, true},  // 3 on while 5-8 are on
        // channels 5-8
        {0x13, 4, true},  // 5 on
        {0x80, 7, true},  // 8 on, nothing else
        {0x33, 5, false}, // 6 on beside 5
        {0x7F, 7, false}, // 8 off, 5-7 still on
        {0x0F, 7, true},  // 8 off, the last of 5-8
        {0x1F, 4, true},
        // outside 0-7
        {0xFF, 8, false}, {0xFF, -1, false},
    };
    auto p = SmallSet();
    for (const Case& k : cases) {
        // Bit c of the case mask becomes channel c's On flag.
        for (int c = 0; c < ChannelMax; ++c)
            p->Ch[c].On = (k.on >> c) & 1;
        EXPECT_EQ(p->TogglesChannelGroup(k.channel), k.changes) << std::hex << k.on << " " << std::dec << k.channel;
    }
}
