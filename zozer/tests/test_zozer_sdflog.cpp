// The ".sdf" log: the writer against files built from the format's tables,
// the reader on every generation and byte order, the checks that keep a bad
// file from pointing past a table or a buffer, block reads with decimation
// and the mark search.
#include "sdf_builder.h"
#include "zozer/SdfLog.h"
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace zozer;
using namespace sdftest;

namespace {

// One live and one log set for the whole program: 25 MB each.
TZozerParam& LiveSet()
{
    static TZozerParam* p = new TZozerParam();
    return *p;
}
TZozerParam& LogSet()
{
    static TZozerParam* p = new TZozerParam();
    return *p;
}

// A buffer over bytes, open for reading.
std::unique_ptr<QBuffer> Stream(const QByteArray& bytes)
{
    auto b = std::make_unique<QBuffer>();
    b->setData(bytes);
    b->open(QIODevice::ReadOnly);
    return b;
}

// A live set of a colour device on 10 ms/div with channels 1 and 3 on.
void PrepareLive(TZozerParam& p)
{
    p.DeviceType = 32;
    p.ChannelCount = 4;
    p.SelectTimebaseTable(-1);
    p.TimebaseIndex = 12;
    p.SampleRate = 100000;
    p.SamplesPerScreen = 10000;
    p.TrigChannel = 2;
    p.TrigLevel = 600;
    p.TrigMode = 1;
    p.TrigEdge = 1;
    p.Description = QStringLiteral("Zapalování – válec 1");
    for (int c = 0; c < ChannelMax; ++c) {
        p.Ch[c].On = (c == 0 || c == 2) ? 1 : 0;
        p.SelectRangeTable(c, -1);
        p.Ch[c].RangeIndex = 0;
        p.Ch[c].AC = 0;
        p.Samples[c].WritePos = 0;
        p.Samples[c].Filled = 0;
    }
    p.Ch[0].RangeIndex = 6;   // 5 V/div
    p.Ch[2].RangeIndex = 9;   // 50 V/div
    p.Ch[2].AC = 1;
    p.Gui[0].Caption = QStringLiteral("Sonda");
    p.Gui[2].Caption = QStringLiteral("Čidlo otáček");
    p.Gui[0].Color = 0x0000FF;
    p.Gui[2].Color = 0x008000;
}

} // namespace

TEST(SdfWriter, ChannelsOneAndThreeEqualTheBuiltFileAndReadBack)
{
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    // Four samples; the ring has wrapped (write position 2), yet a snapshot
    // holds the entries from index 0 upwards.
    const float v1[4] = {0.0f, 10.9f, -10.9f, 511.0f};
    const float v3[4] = {-512.0f, 1.0f, -1.0f, 100.5f};
    for (int i = 0; i < 4; ++i) {
        live.Samples[0].Values[i] = v1[i];
        live.Samples[2].Values[i] = v3[i];
        live.Samples[0].RawSamples[i] = 0;
        live.Samples[2].RawSamples[i] = 0;
    }
    live.Samples[0].WritePos = live.Samples[2].WritePos = 2;
    live.Samples[0].Filled = live.Samples[2].Filled = 4;

    QBuffer out;
    out.open(QIODevice::ReadWrite);
    uint8_t mask = 0;
    ASSERT_EQ(SdfLog::WriteLogHeader(&out, live, 'T', &mask, QDate(2026, 12, 14)), 2);
    EXPECT_EQ(mask, 0x05);
    ASSERT_EQ(SdfLog::AppendLogFrames(live, &out, mask, 0, 4), 0);

    File f;
    f.type = 'T';
    // "Zapalování – válec 1" in Windows-1250 (the dash is 0x96).
    f.description = QByteArray("Zapalov\xe1n\xed \x96 v\xe1lec 1");
    const uint16_t date[8] = {2026, 12, 1, 14, 0, 0, 0, 0};   // a Monday
    std::copy(date, date + 8, f.date);
    Record r1 = Channel(1, 2);
    r1.caption = "Sonda";
    r1.range = 6;
    r1.trigChannel = 2;
    r1.trigLevel = 600;
    r1.trigMode = 1;
    r1.trigEdge = 1;
    Record r3 = r1;
    r3.tag = "CH3{";
    r3.trailer = "}CH3";
    r3.name = "CH3";
    r3.colour = 0x008000;
    r3.caption = "\xc8idlo ot\xe1\xe8" "ek";
    r3.range = 9;
    r3.ac = 1;
    f.records = {r1, r3};
    f.samples = Words({512, 0, 522, 513, 502, 511, 1023, 612});
    const QByteArray built = f.bytes();
    ASSERT_EQ(out.data().size(), built.size());
    for (int i = 0; i < built.size(); ++i)
        ASSERT_EQ(uint8_t(out.data()[i]), uint8_t(built[i])) << "offset " << i;

    // Read back: channels 1 and 3 on, 2 off, the texts as written.
    TZozerParam& log = LogSet();
    SdfLog reader(&log);
    auto in = Stream(out.data());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    EXPECT_EQ(reader.TypeCode(), SdfPcLog);
    EXPECT_FALSE(reader.BigEndian());
    EXPECT_EQ(reader.FrameCount(), 4);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    EXPECT_EQ(log.Description, live.Description);
    EXPECT_EQ(log.ChannelCount, 2u);
    EXPECT_TRUE(log.Ch[0].On && log.Ch[0].InLog);
    EXPECT_FALSE(log.Ch[1].On || log.Ch[1].InLog);
    EXPECT_TRUE(log.Ch[2].On && log.Ch[2].InLog);
    EXPECT_EQ(log.Gui[2].Caption, QStringLiteral("Čidlo otáček"));
    EXPECT_EQ(log.Gui[2].Name, QStringLiteral("CH3"));
    EXPECT_FLOAT_EQ(log.Ch[0].RangeValue, 5.0f);
    EXPECT_FLOAT_EQ(log.Ch[2].RangeValue, 50.0f);
    EXPECT_EQ(log.Ch[2].AC, 1);
    EXPECT_FLOAT_EQ(log.SecPerDiv, 10e-3f);
    EXPECT_EQ(reader.ReadLogBlock(in.get(), 0), 8 * 2);
    EXPECT_EQ(log.Samples[0].Filled, 4u);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[1], 10.0f);
    EXPECT_FLOAT_EQ(log.Samples[2].Values[3], 100.0f);
    EXPECT_FLOAT_EQ(log.Samples[1].Values[1], 0.0f);
}

TEST(SdfWriter, HeaderEdges)
{
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    // Today's date with a zero time when no day is given.
    ASSERT_EQ(SdfLog::WriteLogHeader(&out, live, 'R'), 2);
    const auto* h = reinterpret_cast<const uint8_t*>(out.data().constData());
    const QDate today = QDate::currentDate();
    EXPECT_EQ(h[264] | h[265] << 8, today.year());
    EXPECT_EQ(h[266], today.month());
    EXPECT_EQ(h[270], today.day());
    for (int at = 272; at < 280; ++at)
        EXPECT_EQ(h[at], 0) << at;
    EXPECT_EQ(h[284], 'R');

    // Channels above the set's channel count do not count; none on: -1 and
    // nothing written.
    for (auto& ch : live.Ch)
        ch.On = 0;
    live.Ch[5].On = 1;
    QBuffer empty;
    empty.open(QIODevice::ReadWrite);
    EXPECT_EQ(SdfLog::WriteLogHeader(&empty, live, 'R'), -1);
    EXPECT_EQ(empty.size(), 0);

    // A long text is cut to 255 bytes and ends with a NUL.
    uint8_t field[256];
    std::memset(field, 0xAA, sizeof field);
    EXPECT_EQ(SdfLog::WriteFixedText(QString(300, QLatin1Char('x')), field), 255);
    EXPECT_EQ(field[254], 'x');
    EXPECT_EQ(field[255], 0);
    EXPECT_EQ(SdfLog::WriteFixedText(QStringLiteral("ab"), field), 2);
    EXPECT_EQ(field[2], 0);
    EXPECT_EQ(field[255], 0);
}

TEST(SdfWriter, AppendKeepsTheHeadersChannelsAndCarriesMarks)
{
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    live.ChannelCount = 8;
    for (int c = 0; c < ChannelMax; ++c)
        for (int i = 0; i < 3; ++i) {
            live.Samples[c].Values[i] = float(c * 10 + i);
            live.Samples[c].RawSamples[i] = 0;
        }
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    uint8_t mask = 0;
    ASSERT_EQ(SdfLog::WriteLogHeader(&out, live, 'T', &mask), 2);
    const qint64 headerEnd = out.size();

    // A settings read switches channel 3 off while the log runs: the frames
    // still carry one word per record.
    live.Ch[2].On = 0;
    ASSERT_EQ(SdfLog::MarkLogSample(live, MarkM1, 1), 0);
    ASSERT_EQ(SdfLog::MarkLogSample(live, MarkM2, 2), 0);
    ASSERT_EQ(SdfLog::AppendLogFrames(live, &out, mask, 0, 3), 0);
    EXPECT_EQ(out.data().mid(int(headerEnd)).toHex(' '),
              Words({512, 532, 0x8000 | 513, 0x8000 | 533, 0x4000 | 514, 0x4000 | 534}).toHex(' '));

    // Marks reach every channel below the channel count.
    EXPECT_EQ(live.Samples[7].RawSamples[1] & MarkM1, MarkM1);
    EXPECT_EQ(SdfLog::MarkLogSample(live, MarkM1, SampleCapacity), -1);
    EXPECT_EQ(SdfLog::MarkLogSample(live, MarkM1, -1), -1);

    // Values are truncated toward zero and held inside ten bits.
    live.Samples[0].Values[0] = -0.9f;
    live.Samples[0].Values[1] = -1.5f;
    live.Samples[0].Values[2] = 3000.0f;
    live.Samples[0].Values[3] = -4000.0f;
    for (int i = 0; i < 4; ++i)
        live.Samples[0].RawSamples[i] = 0;
    QBuffer words;
    words.open(QIODevice::ReadWrite);
    ASSERT_EQ(SdfLog::AppendLogFrames(live, &words, 0x01, 0, 4), 0);
    EXPECT_EQ(words.data().toHex(' '), Words({512, 511, 1023, 0}).toHex(' '));

    // Refused ranges write nothing.
    const struct {
        int64_t s, k;
        uint8_t mask;
        int result;
    } cases[] = {
        {-1, 1, 0x01, -3},
        {0, 0, 0x01, -2},
        {0, 1, 0x00, -2},
        {int64_t(SampleCapacity) - 1, 2, 0x01, -3},
        {int64_t(SampleCapacity) - 1, 1, 0x81, 0},
    };
    for (const auto& c : cases) {
        QBuffer b;
        b.open(QIODevice::ReadWrite);
        EXPECT_EQ(SdfLog::AppendLogFrames(live, &b, c.mask, c.s, c.k), c.result) << c.s << " " << c.k;
        EXPECT_EQ(b.size(), c.result == 0 ? 2 * std::popcount(c.mask) * c.k : 0);
    }
    // Without a stream nothing is written.
    EXPECT_EQ(SdfLog::AppendLogFrames(live, nullptr, 0x01, 0, 4), 0);
}

// --- reader -------------------------------------------------------------

namespace {

// A two-channel file of the given kind with frames (channel 1 word, channel 2 word).
File TwoChannels(const QByteArray& magic, uint32_t type, bool big)
{
    File f;
    f.magic = magic;
    f.type = type;
    f.big = big;
    f.description = "Popis";
    Record a = Channel(1, 2), b = Channel(2, 2);
    a.caption = "first";
    b.caption = "second";
    a.range = b.range = 2;
    b.ac = 1;
    if (magic == "OSC1")
        a.timebase = b.timebase = 6;   // 10 ms/div of the older table
    f.records = {a, b};
    f.samples = Words({512 + 5, 512 - 5, 512 + 7, 0x8000 | (512 - 7)}, big);
    return f;
}

} // namespace

TEST(SdfReader, GenerationsAndByteOrders)
{
    TZozerParam& log = LogSet();
    const struct {
        const char* name;
        QByteArray magic;
        uint32_t type;
        bool big;
        uint32_t code;
        int deviceType;
        const char* text;
    } cases[] = {
        {"PC log", "OSC4", 84, false, 84, 32, "PC Color Log"},
        {"PC screen", "OSC4", 82, false, 82, 32, "PC Color Screen"},
        {"device log", "OSC4", 85, true, 85, 32, "ZarvoColor Log"},
        {"device screen", "OSC4", 83, true, 83, 32, "ZarvoColor Screen"},
        {"old device colour log", "OSC4", 0x44, true, 69, 32, "OLD: Zarvo Color Log"},
        {"old device log", "OSC1", 51, true, 51, 16, "OLD: Zarvo Log"},
        {"old PC log", "OSC1", 68, false, 68, 16, "OLD: PC Log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const File f = TwoChannels(c.magic, c.type, c.big);
        // The type field read as little-endian: a big-endian file shows its
        // number in the top byte.
        const QByteArray bytes = f.bytes();
        const uint32_t stored = uint8_t(bytes[284]) | uint8_t(bytes[285]) << 8 | uint8_t(bytes[286]) << 16 |
                                uint32_t(uint8_t(bytes[287])) << 24;
        EXPECT_EQ(stored, c.big ? c.type << 24 : c.type);

        SdfLog reader(&log);
        auto in = Stream(bytes);
        ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
        EXPECT_EQ(reader.TypeCode(), c.code);
        EXPECT_EQ(reader.BigEndian(), c.big);
        EXPECT_EQ(SdfLog::TypeText(reader.TypeCode()), QLatin1String(c.text));
        EXPECT_EQ(reader.FrameCount(), 2);
        ASSERT_EQ(reader.ApplyLogHeader(), 0);
        EXPECT_EQ(log.DeviceType, c.deviceType);
        EXPECT_EQ(log.Description, QStringLiteral("Popis"));
        EXPECT_EQ(log.Gui[1].Caption, QStringLiteral("second"));
        EXPECT_EQ(log.Ch[1].AC, 1);
        EXPECT_EQ(log.Ch[0].AC, 0);
        // Range row 2: 0.2 V/div on a colour device, 1 V/div on the older one.
        EXPECT_FLOAT_EQ(log.Ch[0].RangeValue, c.deviceType == 32 ? 0.2f : 1.0f);
        EXPECT_FLOAT_EQ(log.SecPerDiv, 10e-3f);
        EXPECT_EQ(log.SamplesPerScreen, 10000u);
        // The header image holds the numbers in little-endian order.
        EXPECT_EQ(reader.HeaderImage()[4], 2);
        EXPECT_EQ(reader.RecordImage(1)[530], 1);

        ASSERT_GT(reader.ReadLogBlock(in.get(), 0), 0);
        EXPECT_EQ(log.Samples[0].Filled, 2u);
        EXPECT_FLOAT_EQ(log.Samples[0].Values[0], 5.0f);
        EXPECT_FLOAT_EQ(log.Samples[1].Values[0], -5.0f);
        EXPECT_FLOAT_EQ(log.Samples[1].Values[1], -7.0f);
        // A little-endian frame's marks show on the first channel.
        EXPECT_EQ(log.Samples[0].RawSamples[1] & MarkM1, c.big ? 0 : MarkM1);
        EXPECT_EQ(log.Samples[0].RawSamples[0] & MarkM1, 0);
    }
}

TEST(SdfReader, RefusedHeaders)
{
    TZozerParam& log = LogSet();
    const File good = TwoChannels("OSC4", 84, false);
    auto with = [&](auto change) {
        File f = good;
        change(f);
        return f.bytes();
    };
    const struct {
        const char* name;
        QByteArray bytes;
        int result;
    } cases[] = {
        {"short header", good.bytes().left(287), -3},
        {"empty", QByteArray(), -3},
        {"unknown magic", with([](File& f) { f.magic = "OSC2"; }), -5},
        {"unknown type", with([](File& f) { f.type = 85; }), -5},
        {"OSC1 with a colour type", with([](File& f) { f.magic = "OSC1"; }), -5},
        {"no record", with([](File& f) { f.count = 0; }), -2},
        {"nine records", with([](File& f) { f.count = 9; }), -2},
        {"short record", good.bytes().left(288 + 632 + 100), -6},
        {"range index 40", with([](File& f) { f.records[1].range = 40; }), -7},
        {"range 3 on channel 5", with([](File& f) { f.records[1] = Channel(5, 2); f.records[1].range = 3; }), -7},
        {"timebase past the table", with([](File& f) { f.records[0].timebase = 21; }), -7},
        {"older timebase past its table",
         with([](File& f) { f.magic = "OSC1"; f.type = 68; f.records[0].timebase = 14; }), -7},
    };
    for (const auto& c : cases) {
        SdfLog reader(&log);
        auto in = Stream(c.bytes);
        EXPECT_EQ(reader.ReadLogHeader(in.get()), c.result) << c.name;
        EXPECT_FALSE(reader.HeaderRead()) << c.name;
        EXPECT_EQ(reader.ApplyLogHeader(), -1) << c.name;
    }
    SdfLog reader(&log);
    EXPECT_EQ(reader.ReadLogHeader(nullptr), -1);

    // The range's high bit is not part of the index; the stored 262 is row 9.
    File f = good;
    f.records[0].range = 0x80 | 3;
    f.records[0].timebase = 262;
    auto in = Stream(f.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    EXPECT_FLOAT_EQ(log.Ch[0].RangeValue, 0.5f);
    EXPECT_FLOAT_EQ(log.SecPerDiv, 1e-3f);
    EXPECT_EQ(log.SampleRate, 1000000u);
    EXPECT_EQ(log.TrigMode, 0);
    // A roll timebase plays as continuous.
    f.records[0].timebase = 18;
    in = Stream(f.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    EXPECT_EQ(log.TrigMode, 3);
    EXPECT_EQ(log.RollMode, 1);
}

TEST(SdfReader, TagsChooseTheChannel)
{
    TZozerParam& log = LogSet();
    // Probes and captions of a previous log do not survive.
    log.Probe[6].Enabled = 1;
    log.Gui[6].Caption = QStringLiteral("old");
    File f;
    Record a = Channel(3, 3), b = Channel(7, 3), c = Channel(8, 3);
    b.tag = "CH7}";     // does not end with "{": its own index, 1
    c.tag = "XH8{";     // does not start with "CH": its own index, 2
    b.range = c.range = 1;
    f.records = {a, b, c};
    f.samples = Words({512 + 1, 512 + 2, 512 + 3});
    SdfLog reader(&log);
    auto in = Stream(f.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    EXPECT_EQ(reader.RecordChannel(0), 2);
    EXPECT_EQ(reader.RecordChannel(1), 1);
    EXPECT_EQ(reader.RecordChannel(2), 2 - 0);
    const bool on[8] = {false, true, true, false, false, false, false, false};
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(bool(log.Ch[ch].On), on[ch]) << ch;
    EXPECT_EQ(log.Probe[6].Enabled, 0);
    EXPECT_TRUE(log.Gui[6].Caption.isEmpty());
}

TEST(SdfReader, BlocksAtTheEdgesOfTheLog)
{
    TZozerParam& log = LogSet();
    SdfLog reader(&log);

    // Data shorter than one frame: no frames, and a read changes nothing.
    File f = TwoChannels("OSC4", 84, false);
    f.samples = QByteArray(3, '\x01');
    auto in = Stream(f.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    EXPECT_EQ(reader.FrameCount(), 0);
    log.Samples[0].Filled = 77;
    log.Samples[0].Values[0] = 42.0f;
    EXPECT_EQ(reader.ReadLogBlock(in.get(), 0), 0);
    EXPECT_EQ(log.Samples[0].Filled, 77u);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[0], 42.0f);

    // 25,000 frames of one channel at 10,000 per screen, word = frame % 997.
    File g;
    g.records = {Channel(1, 1)};
    std::vector<uint16_t> words(25000);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(i % 997);
    g.samples = Words(words);
    in = Stream(g.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    EXPECT_EQ(reader.FrameCount(), 25000);
    ASSERT_GT(reader.ReadLogBlock(in.get(), 20000), 0);
    // Near the end the filled count says how many.
    EXPECT_EQ(log.Samples[0].Filled, 5000u);
    EXPECT_EQ(log.Samples[0].RingLen, 10000u);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[0], float(20000 % 997) - 512.0f);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[4999], float(24999 % 997) - 512.0f);
    // Past the end the screen stays as it was.
    EXPECT_EQ(reader.ReadLogBlock(in.get(), 25000), 0);
    EXPECT_EQ(reader.ReadLogBlock(in.get(), 90000), 0);
    EXPECT_EQ(log.Samples[0].Filled, 5000u);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[0], float(20000 % 997) - 512.0f);

    // Decimated near the end: every d-th frame of what is left.
    reader.DecimationIndex = 3;   // 10
    ASSERT_GT(reader.ReadLogBlock(in.get(), 24000), 0);
    EXPECT_EQ(log.Samples[0].Filled, 100u);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[99], float(24990 % 997) - 512.0f);
    EXPECT_FLOAT_EQ(log.TimeFactor, 0.1f);
    // Fewer frames left than one step: an empty block.
    EXPECT_EQ(reader.ReadLogBlock(in.get(), 24995), 0);
    EXPECT_EQ(log.Samples[0].Filled, 0u);
}

TEST(SdfReader, DecimationFiftyCoversHalfAMillionFrames)
{
    TZozerParam& log = LogSet();
    File g;
    g.records = {Channel(1, 1)};
    std::vector<uint16_t> words(1200000);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(i % 997);
    g.samples = Words(words);
    SdfLog reader(&log);
    auto in = Stream(g.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    reader.DecimationIndex = 5;
    // 500,000 frames in chunks of at most 1,000,000 frames: one read.
    EXPECT_EQ(reader.ReadLogBlock(in.get(), 100), 500000 * 2);
    ASSERT_EQ(log.Samples[0].Filled, 10000u);
    for (uint32_t i = 0; i < 10000; i += 997)
        EXPECT_FLOAT_EQ(log.Samples[0].Values[i], float((100 + 50 * i) % 997) - 512.0f) << i;
    EXPECT_FLOAT_EQ(log.Samples[0].Values[9999], float((100 + 50 * 9999) % 997) - 512.0f);
    EXPECT_FLOAT_EQ(log.TimeFactor, 0.02f);
    // The next screen begins at frame 500,100.
    ASSERT_GT(reader.ReadLogBlock(in.get(), 500100), 0);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[0], float(500100 % 997) - 512.0f);
}

TEST(SdfReader, MarksComeFromTheFramesOwnWords)
{
    // Two records: with the words of "all eight" read, frame 0 would show
    // the mark of frame 1.
    TZozerParam& log = LogSet();
    File f;
    f.records = {Channel(2, 2), Channel(4, 2)};
    f.samples = Words({512, 512, 512, 512, 0x4000 | 512, 512, 512, 512, 512, 512});
    SdfLog reader(&log);
    auto in = Stream(f.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    ASSERT_GT(reader.ReadLogBlock(in.get(), 0), 0);
    const uint16_t marks[5] = {0, 0, 0x4000, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(log.Samples[0].RawSamples[i] & 0xC000, marks[i]) << i;
    // Channel 1 is not in the log: the zero line, with the marks.
    EXPECT_FLOAT_EQ(log.Samples[0].Values[2], 0.0f);
}

TEST(SdfReader, OldScreenBlocksGoToTheirOwnChannels)
{
    TZozerParam& log = LogSet();
    // Three channels of 200,000 values each: 600,000 values in all, more
    // than one channel's record holds.
    const int n = 200000;
    File f;
    f.magic = "OSC1";
    f.type = 34;
    for (int c = 1; c <= 3; ++c) {
        Record r = Channel(c, 3);
        r.oldCount = n;
        r.timebase = 13;   // 500,000 per screen
        r.range = 1;
        f.records.push_back(r);
        std::vector<int32_t> v(n);
        for (int i = 0; i < n; ++i)
            v[size_t(i)] = (i + c * 100) % 500 - 250;
        if (c == 3)
            v[7] |= 0x8000;
        f.blocks.push_back(Values32(v));
    }
    SdfLog reader(&log);
    auto in = Stream(f.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    EXPECT_TRUE(reader.OldScreen());
    EXPECT_EQ(reader.FrameCount(), n);
    EXPECT_EQ(reader.DataOffset(1), 288 + 632 * 2 + 4 * n);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    EXPECT_EQ(log.DeviceType, 16);
    ASSERT_GT(reader.ReadLogBlock(in.get(), 0), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(log.Samples[c].Filled, uint32_t(n));
        for (int i : {0, 1, 4999, n - 1})
            EXPECT_FLOAT_EQ(log.Samples[c].Values[i], float((i + (c + 1) * 100) % 500 - 250)) << c << " " << i;
    }
    // A block read further on starts there, as in any log; past the end
    // the screen stays as it was.
    ASSERT_GT(reader.ReadLogBlock(in.get(), 12345), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(log.Samples[c].Filled, uint32_t(n - 12345));
        for (int i : {0, n - 12346})
            EXPECT_FLOAT_EQ(log.Samples[c].Values[i], float((i + 12345 + (c + 1) * 100) % 500 - 250)) << c << " " << i;
    }
    EXPECT_EQ(reader.ReadLogBlock(in.get(), n), 0);
    EXPECT_EQ(log.Samples[0].Filled, uint32_t(n - 12345));
    ASSERT_GT(reader.ReadLogBlock(in.get(), 0), 0);
    // Channel 3's mark shows on the first channel.
    EXPECT_EQ(log.Samples[0].RawSamples[7] & MarkM1, MarkM1);
    EXPECT_EQ(reader.FindLogMark(in.get(), 1, 0), 7);
    EXPECT_EQ(reader.FindLogMark(in.get(), -1, 100), 7);
    EXPECT_EQ(reader.FindLogMark(in.get(), 1, 8), 0);

    // A switched-off channel leaves the others' blocks where they are.
    log.Ch[1].On = 0;
    ASSERT_GT(reader.ReadLogBlock(in.get(), 0), 0);
    EXPECT_FLOAT_EQ(log.Samples[2].Values[0], float(300 % 500 - 250));
    EXPECT_FLOAT_EQ(log.Samples[1].Values[0], 0.0f);

    // Blocks that do not fit the file are refused.
    File cut = f;
    cut.blocks[2].chop(4);
    auto cutIn = Stream(cut.bytes());
    SdfLog other(&log);
    EXPECT_EQ(other.ReadLogHeader(cutIn.get()), -7);
    File huge = f;
    huge.records[0].oldCount = 0xFFFFFFFFu;
    auto hugeIn = Stream(huge.bytes());
    EXPECT_EQ(other.ReadLogHeader(hugeIn.get()), -7);
}

TEST(SdfReader, MarkSearch)
{
    TZozerParam& log = LogSet();
    // 35,000 frames at 10,000 per screen; marks at 5, 12,000, 12,500 and 34,990.
    File g;
    g.records = {Channel(1, 1)};
    std::vector<uint16_t> words(35000, 512);
    words[5] |= MarkM1;
    words[12000] |= MarkM2;
    words[12500] |= MarkM1;
    words[34990] |= MarkM2;
    g.samples = Words(words);
    SdfLog reader(&log);
    auto in = Stream(g.bytes());
    ASSERT_EQ(reader.ReadLogHeader(in.get()), 0);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    const struct {
        int direction;
        int64_t start;
        int64_t found;
    } cases[] = {
        {1, 0, 5},          {1, 6, 12000},     {1, 12001, 12500}, {1, 12501, 34990},
        {1, 34991, 0},      {1, 35000, 0},     {-1, 35000, 34990}, {-1, 34990, 12500},
        {-1, 12500, 12000}, {-1, 12000, 5},    {-1, 5, 0},        {-1, 0, 0},
        {1, -1, -1},        {1, 35001, -1},    {0, 10, -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader.FindLogMark(in.get(), c.direction, c.start), c.found) << c.direction << " " << c.start;

    // A zoomed-out view: the search still runs frame by frame and ends at
    // the end of the log.
    reader.DecimationIndex = 5;
    EXPECT_EQ(reader.FindLogMark(in.get(), 1, 12001), 12500);
    EXPECT_EQ(reader.FindLogMark(in.get(), 1, 34995), 0);
    EXPECT_EQ(reader.DecimationIndex, 5);
}

TEST(SdfReader, OffsetsPastTwoGibibytes)
{
    // A sparse 2.5 GiB log of four channels: frames far out read correctly.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.sdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    File f;
    for (int c = 1; c <= 4; ++c)
        f.records.push_back(Channel(c, 4));
    ASSERT_EQ(file.write(f.bytes()), 288 + 4 * 632);
    const int64_t first = 288 + 4 * 632;
    const int64_t frames = (int64_t(5) << 29) / 8;   // 2.5 GiB of frames
    if (!file.resize(first + frames * 8))
        GTEST_SKIP() << "no room for a sparse file";
    const int64_t far = frames - 3;
    ASSERT_TRUE(file.seek(first + far * 8));
    ASSERT_EQ(file.write(Words({512 + 1, 512 + 2, 512 + 3, 0x8000 | (512 + 4)})), 8);
    file.flush();

    TZozerParam& log = LogSet();
    SdfLog reader(&log);
    ASSERT_EQ(reader.ReadLogHeader(&file), 0);
    EXPECT_EQ(reader.FrameCount(), frames);
    ASSERT_EQ(reader.ApplyLogHeader(), 0);
    ASSERT_GT(reader.ReadLogBlock(&file, far), 0);
    EXPECT_EQ(log.Samples[0].Filled, 3u);
    EXPECT_FLOAT_EQ(log.Samples[3].Values[0], 4.0f);
    EXPECT_EQ(reader.FindLogMark(&file, -1, frames), far);
}
