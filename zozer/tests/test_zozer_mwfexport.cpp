// The ".mwf" waveform export: scale and range codes, the channel plan with
// its padding, the file against one built from the format's tables, the
// length field after every write, and the temporary file that keeps an
// existing file whole.
#include "testsupport/file_limit.h"
#include "unpacked_ring.h"
#include "common/byte_order.h"
#include "zozer/Lang.h"
#include "zozer/PelmorExport.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>

using namespace zozer;

namespace {

TZozerParam& Set()
{
    static TZozerParam* p = new TZozerParam();
    return *p;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Little-endian bytes, built from the format's tables.
struct Le {
    QByteArray b;
    Le& u8(uint8_t v) { b.append(char(v)); return *this; }
    Le& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Le& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Le& zeros(int n) { b.append(QByteArray(n, '\0')); return *this; }
    Le& name(const QByteArray& s) { b.append(s); return zeros(64 - int(s.size())); }
};

QByteArray Record(uint16_t scale, const QByteArray& name, uint8_t code, uint16_t flags, uint32_t colour)
{
    Le r;
    r.u16(scale).zeros(2).name(name).u8(code).zeros(5).u16(flags).u32(colour).zeros(2);
    return r.b;
}

} // namespace

TEST(MwfExport, ScaleAndRangeCode)
{
    const struct {
        float r;
        uint16_t scale;
        uint8_t code;
    } cases[] = {
        {0.05f, 46, 0x15},  {0.5f, 461, 0x15},   {1.0f, 922, 0x15},   {2.0f, 1845, 0x32},  {2.5f, 2306, 0x32},
        {5.0f, 4613, 0x35}, {10.0f, 9227, 0x35}, {50.0f, 46139, 0x35}, {100.0f, 26743, 0x45},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PelmorExport::Scale(c.r), c.scale) << c.r;
        EXPECT_EQ(PelmorExport::RangeCode(c.r), c.code) << c.r;
    }
}

TEST(MwfExport, PaddingPlanAndQuestion)
{
    const int padding[9] = {0, 0, 0, 1, 0, 3, 2, 1, 0};
    for (int k = 0; k <= 8; ++k)
        EXPECT_EQ(ExportPadding(k), padding[k]) << k;

    std::array<bool, ChannelMax> on{};
    on[1] = on[4] = true;
    const TExportPlan plan = PlanExport(on, 5);
    EXPECT_EQ(plan.On, 2);
    EXPECT_EQ(plan.Padding, 3);
    EXPECT_EQ(plan.Records(), 5);

    LangSelect(1);
    const QString cs = ExportQuestionText(3, 1);
    EXPECT_TRUE(cs.startsWith(QStringLiteral("Počet exportovaných kanálů (celkem 3) není"))) << cs.toStdString();
    EXPECT_TRUE(cs.contains(QStringLiteral("Chcete přidat další 1 prázdný kanál pro zvýšení"))) << cs.toStdString();
    EXPECT_TRUE(ExportQuestionText(6, 2).contains(QStringLiteral("další 2 prázdné kanály pro")));
    LangSelect(2);
    EXPECT_TRUE(ExportQuestionText(5, 3).contains(QStringLiteral("(5 total)")));
    EXPECT_TRUE(ExportQuestionText(5, 3).contains(QStringLiteral("include 3 empty channels for")));
    LangSelect(1);
}

TEST(MwfExport, ChannelsTwoAndFiveWithPaddingEqualTheBuiltFile)
{
    TZozerParam& p = Set();
    p.SampleRate = 100000;
    for (int c = 0; c < ChannelMax; ++c)
        p.Ch[c].On = 0;
    p.Ch[1].On = p.Ch[4].On = 1;
    p.Ch[1].RangeValue = 2.0f;
    p.Ch[4].RangeValue = 100.0f;
    p.Gui[1].Caption = QString(70, QLatin1Char('a'));   // cut to 63
    p.Gui[4].Caption = QStringLiteral("Čerpadlo");
    p.Gui[1].Color = 0xFF00FFFF;                         // only the colour bytes are kept
    p.Gui[4].Color = 0x00FF00;
    // A ring of four places written round up to index 1: index 0 holds the
    // newest sample and index 1 its copy, so the screen is 2, 3, 0.
    const float v2[4] = {1.0f, 1.0f, -0.5f, 511.0f};
    const float v5[4] = {-3.01f, -3.01f, -512.0f, 2.99f};
    for (int i = 0; i < 4; ++i) {
        p.Samples[1].Values[i] = v2[i];
        p.Samples[4].Values[i] = v5[i];
    }
    for (auto& s : p.Samples) {
        s.RingLen = 4;
        s.Filled = 4;
        s.WritePos = 1;
        s.OldestPos = 1;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.mwf"));
    // Five channels decide the padding (as a log of five records would):
    // three empty channels.
    const TExportPlan plan = PlanExport(ChannelsOn(p), 5);
    ASSERT_EQ(plan.Padding, 3);
    {
        PelmorExport e;
        ASSERT_TRUE(e.Create(path)) << e.ErrorText().toStdString();
        e.SetSampleRate(p.SampleRate, plan.Records() > 4);
        for (int c = 0; c < ChannelMax; ++c)
            if (plan.Included[c])
                e.AddChannel(p.Gui[c].Caption, p.Ch[c].RangeValue, true, p.Gui[c].Color, false);
        for (int i = 0; i < plan.Padding; ++i)
            e.AddChannel(QString(), 1.0f, false, MwfPaddingColour, true);
        ASSERT_EQ(e.Count(), 5);
        ASSERT_TRUE(e.WriteHeader());
        ASSERT_TRUE(e.WriteData(p, plan.Included, plan.Padding));
        EXPECT_FALSE(QFile::exists(path));   // not before the writer closes
        ASSERT_TRUE(e.Close()) << e.ErrorText().toStdString();
    }

    Le want;
    want.u16(0x774D).u32(20 + 82 * 5).u8(5 * 16 | 2).zeros(3).u32(100000).zeros(12);
    QByteArray file = want.b;
    file += Record(1845, QByteArray(63, 'a'), 0x32, 0x40 | 0, 0x00FFFF);
    file += Record(26743, "\xc8" "erpadlo", 0x45, 0x40 | 1, 0x00FF00);
    for (uint16_t r = 2; r < 5; ++r)
        file += Record(922, "", 0x15, 0x10 | r, 0x808080);
    Le data;
    data.u16(0x4457).u32(3 * 5 * 2).zeros(4);
    // Oldest to newest: indexes 2, 3, 0; three zero words each.
    for (int i : {2, 3, 0})
        data.u16(uint16_t(int16_t(v2[i] * 64))).u16(uint16_t(int16_t(v5[i] * 64))).zeros(6);
    file += data.b;
    const QByteArray got = ReadAll(path);
    ASSERT_EQ(got.size(), file.size());
    for (int i = 0; i < file.size(); ++i)
        ASSERT_EQ(uint8_t(got[i]), uint8_t(file[i])) << "offset " << i;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.mwf")});
}

TEST(MwfExport, RateFieldFollowsTheRecordsWritten)
{
    // A log of five records with one switched off: the question counts five.
    std::array<bool, ChannelMax> on{};
    for (int c : {0, 1, 2, 4})
        on[c] = true;
    QTemporaryDir dir;
    const struct {
        bool yes;
        int records;
    } cases[] = {{true, 7}, {false, 4}};
    for (const auto& c : cases) {
        TExportPlan plan = PlanExport(on, 5);
        ASSERT_EQ(plan.Padding, 3);
        if (!c.yes)
            plan.Padding = 0;
        PelmorExport e;
        ASSERT_TRUE(e.Create(dir.filePath(QStringLiteral("rate.mwf"))));
        e.SetSampleRate(20000, plan.Records() > 4);
        for (int i = 0; i < plan.Records(); ++i)
            e.AddChannel(QString(), 1.0f, false, 0, i >= plan.On);
        ASSERT_TRUE(e.WriteHeader());
        EXPECT_EQ(e.Count(), c.records);
        EXPECT_EQ(velstra::GetU32LE(e.HeaderImage() + 10), 20000u) << c.yes;
    }
    // The writer's own rule: a flag and a count that disagree give twice
    // or half the rate.
    PelmorExport e;
    e.SetSampleRate(20000, true);
    e.AddChannel(QString(), 1.0f, false, 0, false);
    PelmorExport nine;
    for (int i = 0; i < 9; ++i)
        nine.AddChannel(QString(), 1.0f, false, 0, false);   // a ninth is ignored
    EXPECT_EQ(nine.Count(), 8);
    ASSERT_TRUE(e.Create(dir.filePath(QStringLiteral("odd.mwf"))));
    ASSERT_TRUE(e.WriteHeader());
    EXPECT_EQ(velstra::GetU32LE(e.HeaderImage() + 10), 40000u);
}

TEST(MwfExport, LengthFieldAfterEveryWriteAndAnExistingFileStaysWhole)
{
    TZozerParam& p = Set();
    for (auto& s : p.Samples) {
        s.RingLen = 2000;
        s.Filled = 2000;   // two blocks of 1024 frames and a bit
        s.WritePos = 0;
        s.OldestPos = 0;
    }
    std::array<bool, ChannelMax> inc{};
    inc[0] = inc[2] = inc[3] = true;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.mwf"));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly) ? true : false);
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    {
        PelmorExport e;
        ASSERT_TRUE(e.Create(path));
        for (int i = 0; i < 4; ++i)
            e.AddChannel(QString(), 1.0f, false, 0, i == 3);
        ASSERT_TRUE(e.WriteHeader());
        const int lengthAt = 26 + 82 * 4 + 2;
        EXPECT_EQ(velstra::GetU32LE(reinterpret_cast<const uint8_t*>(ReadAll(e.TempPath()).constData()) + lengthAt), 0u);
        for (int call = 1; call <= 3; ++call) {
            ASSERT_TRUE(e.WriteData(p, inc, 1));
            const QByteArray temp = ReadAll(e.TempPath());
            const uint32_t length = velstra::GetU32LE(reinterpret_cast<const uint8_t*>(temp.constData()) + lengthAt);
            EXPECT_EQ(length, uint32_t(call * 2000 * 4 * 2)) << call;
            EXPECT_EQ(temp.size(), lengthAt + 8 + int(length)) << call;
        }
        // Abandoned: the old file is untouched and the temporary file gone.
    }
    EXPECT_EQ(ReadAll(path), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.mwf")});

    // A folder that does not exist: a clear error (the system's reason in the
    // program's language), nothing made.
    LangSelect(1);
    PelmorExport e;
    EXPECT_FALSE(e.Create(dir.filePath(QStringLiteral("missing/x.mwf"))));
    EXPECT_TRUE(e.ErrorText().endsWith(QStringLiteral(": Soubor nebo složka neexistuje"))) << e.ErrorText().toStdString();
    EXPECT_FALSE(e.WriteHeader());
    EXPECT_FALSE(e.Close());
}

TEST(MwfExport, AFullDiscIsReportedInTheSystemsWordsAndLeavesNothing)
{
    TZozerParam& p = Set();
    for (auto& s : p.Samples) {
        s.RingLen = 2000;
        s.Filled = 2000;
        s.WritePos = 0;
        s.OldestPos = 0;
    }
    std::array<bool, ChannelMax> inc{};
    inc[0] = inc[1] = true;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.mwf"));
    PelmorExport e;
    ASSERT_TRUE(e.Create(path));
    e.AddChannel(QString(), 1.0f, false, 0, false);
    e.AddChannel(QString(), 1.0f, false, 0, false);
    ASSERT_TRUE(e.WriteHeader());
    {
        // The first block fits in part only.
        testsupport::FileSizeLimit limit(1000);
        EXPECT_FALSE(e.WriteData(p, inc, 0));
    }
    EXPECT_EQ(e.ErrorText(), path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_FALSE(e.Close());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(MwfExport, SamplesCopiedOutOfTheRingsExportTheSame)
{
    TZozerParam& p = Set();
    for (int c = 0; c < ChannelMax; ++c)
        for (int i = 0; i < 6; ++i)
            p.Samples[c].Values[i] = float(c * 7 - i * 50);
    p.Samples[0].Values[4] = 600.0f;    // past full scale: held at the top
    p.Samples[0].Values[3] = -700.0f;
    // A full ring of six written round up to index 2 (the copy of the
    // newest): the screen is 3, 4, 5, 0, 1.
    for (auto& s : p.Samples) {
        s.RingLen = 6;
        s.Filled = 6;
        s.WritePos = 2;
        s.OldestPos = 2;
    }
    std::array<bool, ChannelMax> inc{};
    inc[0] = inc[6] = true;
    const TExportSamples copy = CopyExportSamples(p, inc);
    EXPECT_TRUE(copy.Values[1].empty());
    QTemporaryDir dir;
    QByteArray files[2];
    for (int way = 0; way < 2; ++way) {
        PelmorExport e;
        const QString path = dir.filePath(QStringLiteral("w%1.mwf").arg(way));
        ASSERT_TRUE(e.Create(path));
        e.AddChannel(QString(), 1.0f, false, 0, false);
        e.AddChannel(QString(), 1.0f, false, 0, false);
        ASSERT_TRUE(e.WriteHeader());
        ASSERT_TRUE(way == 0 ? e.WriteData(p, inc, 0) : e.WriteData(copy, inc, 0));
        ASSERT_TRUE(e.Close());
        files[way] = ReadAll(path);
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(copy.Filled, 5u);
    ASSERT_EQ(files[0].size(), 26 + 2 * 82 + 10 + 5 * 2 * 2);
    const auto* w = reinterpret_cast<const uint8_t*>(files[0].constData()) + 26 + 2 * 82 + 10;
    // Frames from index 3: channel 1 then channel 7.
    EXPECT_EQ(int16_t(velstra::GetU16LE(w)), -32768);
    EXPECT_EQ(int16_t(velstra::GetU16LE(w + 4)), 32767);
    EXPECT_EQ(int16_t(velstra::GetU16LE(w + 6)), int16_t((42 - 200) * 64));
}

// The live picture as the unpacking leaves its rings: the export holds the
// screen from its oldest sample to its newest, each once, whether written
// from the rings or from a copy of them (a wrapped ring's place at the
// write position holds a copy of the newest sample, which is left out).
TEST(MwfExport, TheLiveScreenGoesOutFromItsOldestSample)
{
    const struct {
        const char* name;
        std::initializer_list<int> blocks;   // into a ring of 100
        bool roll;
        uint32_t frames;
    } cases[] = {
        {"roll, not wrapped", {60}, true, 60},
        {"roll, wrapped", {60, 70}, true, 99},
        {"roll, wrapped onto the ring's start", {60, 70, 70}, true, 100},
        {"triggered, a block longer than the screen", {130}, false, 99},
    };
    TZozerParam& p = Set();
    std::array<bool, ChannelMax> inc{};
    inc[0] = inc[1] = true;
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ringtest::CounterLive(p, 100, c.roll);
        const uint32_t next = ringtest::UnpackBlocks(p, c.blocks);
        const TExportSamples copy = CopyExportSamples(p, inc);
        for (int way = 0; way < 2; ++way) {
            PelmorExport e;
            const QString path = dir.filePath(QStringLiteral("live%1.mwf").arg(way));
            ASSERT_TRUE(e.Create(path));
            e.AddChannel(QString(), 1.0f, false, 0, false);
            e.AddChannel(QString(), 1.0f, false, 0, false);
            ASSERT_TRUE(e.WriteHeader());
            ASSERT_TRUE(way == 0 ? e.WriteData(p, inc, 0) : e.WriteData(copy, inc, 0));
            ASSERT_TRUE(e.Close());
            const QByteArray file = ReadAll(path);
            ASSERT_EQ(file.size(), 26 + 2 * 82 + 10 + int(c.frames) * 4) << way;
            const auto* w = reinterpret_cast<const uint8_t*>(file.constData()) + 26 + 2 * 82 + 10;
            for (uint32_t f = 0; f < c.frames; ++f) {
                const float v = ringtest::CounterValue(next - c.frames + f);
                ASSERT_EQ(int16_t(velstra::GetU16LE(w + 4 * f)), int16_t(v * 64)) << way << " frame " << f;
                ASSERT_EQ(velstra::GetU16LE(w + 4 * f + 2), 0) << way << " frame " << f;
            }
        }
    }
}
