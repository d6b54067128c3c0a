// The recorder's core: snapshots written whole, continuous logs that grow
// under their own name and survive the program's end (a killed writer), the
// acquisition side's append around the ring's end with its marks and
// recorded time, failures in the system's words, and an opened log: read-only stream,
// stepping, marks, playback, zoom, the in-place header rewrite and the
// block-by-block export.
// ctest-labels: tsan
#include "sdf_builder.h"
#include "testsupport/file_limit.h"
#include "unpacked_ring.h"
#include "common/byte_order.h"
#include "testsupport/testsupport.h"
#include "zozer/AppLayer.h"
#include "zozer/LogRecorder.h"
#include "platform/agreed_name.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace zozer;
using namespace sdftest;

namespace {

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

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A live set of a colour device on the 100 ms/div roll timebase, a ring of
// 100 positions (a screen of one second: 100 samples a second), channels 1
// and 3 on; value i at ring index i.
void PrepareLive(TZozerParam& p, int ring = 100)
{
    p.State = StateRunning;
    p.DeviceType = 32;
    p.ChannelCount = 4;
    p.SelectTimebaseTable(-1);
    p.TimebaseIndex = 15;
    p.SampleRate = uint32_t(ring);
    p.SecPerDiv = 0.1f;
    p.RollMode = 1;
    p.SamplesPerScreen = uint32_t(ring);
    p.Description = QStringLiteral("Run");
    for (int c = 0; c < ChannelMax; ++c) {
        p.Ch[c].On = (c == 0 || c == 2) ? 1 : 0;
        p.SelectRangeTable(c, -1);
        TSampleRec& s = p.Samples[c];
        s.RingLen = uint32_t(ring);
        s.WritePos = 0;
        s.Filled = 0;
        s.LastBlock = 0;
        for (int i = 0; i < ring; ++i) {
            s.Values[i] = float(i + 100 * c) - 200.0f;
            s.RawSamples[i] = 0;
        }
    }
    p.PendingMark = 0;
    p.RecordedTime = 0;
}

// A block of k new samples as the acquisition side leaves it.
void NewBlock(TZozerParam& p, int k)
{
    for (int c = 0; c < ChannelMax; ++c) {
        TSampleRec& s = p.Samples[c];
        s.LastBlock = uint32_t(k);
        s.WritePos = (s.WritePos + uint32_t(k)) % s.RingLen;
        s.Filled = std::min(s.RingLen, s.Filled + uint32_t(k));
    }
}

// A continuous log started in the folder on the live set with `first`
// samples on the screen; its path.
QString StartedLog(const QTemporaryDir& dir, const char* file, int first = 10)
{
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    NewBlock(live, first);
    const QString name = dir.filePath(QString::fromLatin1(file));
    EXPECT_EQ(StartLog(live, name, LogTypeContinuous), 0);
    return name;
}

uint16_t WordAt(const QByteArray& file, int64_t frame, int channels, int ch, int records)
{
    const int64_t at = SdfHeaderSize + int64_t(SdfRecordSize) * records + (frame * channels + ch) * 2;
    return velstra::GetU16LE(reinterpret_cast<const uint8_t*>(file.constData()) + at);
}

// A one-channel log of `frames` frames on the given timebase row; frame i
// holds i % 1000, marks where asked.
QByteArray OneChannelLog(int64_t frames, uint32_t timebase, const std::vector<std::pair<int64_t, uint16_t>>& marks = {})
{
    File f;
    f.records = {Channel(1, 1)};
    f.records[0].timebase = timebase;
    std::vector<uint16_t> words(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        words[size_t(i)] = uint16_t(i % 1000);
    for (const auto& [at, bit] : marks)
        words[size_t(at)] |= bit;
    f.samples = Words(words);
    return f.bytes();
}

} // namespace

TEST(LogRecorder, NamesAndTimes)
{
    const struct {
        const char* chosen;
        const char* written;
    } names[] = {{"/d/run.txt", "/d/run.sdf"}, {"/d/run", "/d/run.sdf"}, {"/d/run.sdf", "/d/run.sdf"},
                 {"/d.x/run", "/d.x/run.sdf"}, {"/d/a.b.c", "/d/a.b.sdf"}};
    for (const auto& n : names)
        EXPECT_EQ(SdfFileName(QString::fromLatin1(n.chosen)), QString::fromLatin1(n.written)) << n.chosen;

    const struct {
        int64_t ms;
        const char* text;
    } times[] = {{0, "00:00:00.000"},         {-1500, "-00:00:01.500"}, {360000000, "100:00:00.000"},
                 {3723004, "01:02:03.004"}, {59999, "00:00:59.999"},  {-1, "-00:00:00.001"}};
    for (const auto& t : times)
        EXPECT_EQ(FormatLogTime(t.ms), QString::fromLatin1(t.text)) << t.ms;
}

TEST(LogRecorder, SnapshotIsWrittenWholeAndALogGrowsUnderItsOwnName)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    NewBlock(live, 40);
    const QString snap = dir.filePath(QStringLiteral("snap.sdf"));
    ASSERT_EQ(StartLog(live, snap, LogTypeSnapshot), 0);
    QByteArray bytes = ReadAll(snap);
    ASSERT_EQ(bytes.size(), SdfHeaderSize + 2 * SdfRecordSize + 40 * 4);
    EXPECT_EQ(velstra::GetU32LE(reinterpret_cast<const uint8_t*>(bytes.constData()) + SdfTypeAt), SdfPcScreen);
    EXPECT_EQ(WordAt(bytes, 39, 2, 1, 2), uint16_t(39 + 200 - 200 + 512));
    EXPECT_FALSE(live.State.load() & StateLogging);
    EXPECT_EQ(live.LogFile, nullptr);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("snap.sdf")});

    // A continuous log is the named file from the start: the header and the
    // first screen at once, each block as it comes, no other file beside
    // it. An existing file (the user said to replace it) starts over.
    const QString logName = dir.filePath(QStringLiteral("run.sdf"));
    ASSERT_TRUE(Write(logName, "old"));
    ASSERT_EQ(StartLog(live, logName, LogTypeContinuous), 0);
    EXPECT_TRUE(live.State.load() & StateLogging);
    EXPECT_EQ(live.LoggedChannels, 2u);
    EXPECT_EQ(live.LoggedMask, 0b101);
    EXPECT_EQ(live.RecordedTime.load(), 400u);   // the 40 samples of the first screen
    const qint64 head = SdfHeaderSize + 2 * SdfRecordSize;
    bytes = ReadAll(logName);
    ASSERT_EQ(bytes.size(), head + 40 * 4);
    EXPECT_EQ(velstra::GetU32LE(reinterpret_cast<const uint8_t*>(bytes.constData()) + SdfTypeAt), SdfPcLog);
    EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("run.sdf"), QStringLiteral("snap.sdf")}));
    NewBlock(live, 10);
    ASSERT_EQ(AppendNewSamples(live), 0);
    EXPECT_EQ(ReadAll(logName).size(), head + 50 * 4);
    ASSERT_EQ(StopLog(live), 0);
    bytes = ReadAll(logName);
    EXPECT_EQ(bytes.size(), head + 50 * 4);
    EXPECT_EQ(Entries(dir.path()).size(), 2);
    EXPECT_FALSE(live.State.load() & StateLogging);
    EXPECT_EQ(live.LoggedChannels, 0u);

    // A link or a special file under the chosen name is not written through.
    const QString target = dir.filePath(QStringLiteral("target.sdf"));
    ASSERT_TRUE(Write(target, "keep"));
    const QString link = dir.filePath(QStringLiteral("link.sdf"));
    ASSERT_TRUE(QFile::link(target, link));
    QString reason;
    EXPECT_EQ(StartLog(live, link, LogTypeContinuous, &reason), 8);
    EXPECT_TRUE(reason.startsWith(link)) << reason.toStdString();
    EXPECT_EQ(ReadAll(target), QByteArray("keep"));
    EXPECT_FALSE(live.State.load() & StateLogging);
}

TEST(LogRecorder, EveryChannelOffLeavesNoFileAndKeepsAnExistingOne)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    for (auto& ch : live.Ch)
        ch.On = 0;
    const QString name = dir.filePath(QStringLiteral("keep.sdf"));
    for (char type : {LogTypeSnapshot, LogTypeContinuous}) {
        EXPECT_EQ(StartLog(live, dir.filePath(QStringLiteral("new.sdf")), type), 9);
        EXPECT_TRUE(Entries(dir.path()).isEmpty());
    }
    ASSERT_TRUE(Write(name, "precious"));
    EXPECT_EQ(StartLog(live, name, LogTypeContinuous), 9);
    EXPECT_EQ(ReadAll(name), QByteArray("precious"));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("keep.sdf")});
    EXPECT_FALSE(live.State.load() & StateLogging);

    // A folder that cannot be written: text 8 with the system's reason
    // (with every channel off nothing is created in the first place).
    live.Ch[0].On = 1;
    QString reason;
    EXPECT_EQ(StartLog(live, dir.filePath(QStringLiteral("no/such/x.sdf")), LogTypeSnapshot, &reason), 8);
    EXPECT_FALSE(reason.isEmpty());
}

namespace {

// The sample words of a two-channel reply carrying k instants of a frame
// counter from `next`: channel 1 holds the counter's low ten bits, channel 2
// the ten above them (raw values, 512 the middle).
std::vector<uint8_t> CounterReply(uint32_t next, int k)
{
    std::vector<uint8_t> data(size_t(4 * k));
    for (int i = 0; i < k; ++i) {
        const uint32_t n = next + uint32_t(i);
        velstra::PutU16BE(&data[size_t(4 * i)], uint16_t(0x8000 | (n & 0x3FF)));
        velstra::PutU16BE(&data[size_t(4 * i + 2)], uint16_t((n >> 10) & 0x3FF));
    }
    return data;
}

// The counter a frame of such a log carries.
uint32_t CounterAt(const QByteArray& file, int64_t frame)
{
    return (WordAt(file, frame, 2, 0, 2) & 0x3FF) | uint32_t(WordAt(file, frame, 2, 1, 2) & 0x3FF) << 10;
}

// The live set of a device sampling channels 1 and 2 on a roll timebase
// with a ring of `ring` places, empty.
void CounterLive(TZozerParam& live, uint32_t ring)
{
    PrepareLive(live);
    std::lock_guard<std::mutex> lock(SPmutex);
    live.ActiveChannels = 2;
    live.TrigMode = 3;
    live.SamplesPerScreen = ring;
    for (int c = 0; c < ChannelMax; ++c) {
        live.Ch[c].On = c < 2 ? 1 : 0;
        live.Samples[c].RingLen = 0;
        live.Samples[c].WritePos = 0;
        live.Samples[c].Filled = 0;
        live.Samples[c].OldestPos = 0;
        live.Samples[c].LastBlock = 0;
    }
}

// Unpacks and scales k instants of the counter from `next` as the
// acquisition thread does; the counter after them.
uint32_t UnpackCounter(TZozerParam& live, uint32_t next, int k)
{
    const std::vector<uint8_t> reply = CounterReply(next, k);
    std::lock_guard<std::mutex> lock(SPmutex);
    EXPECT_EQ(TAppLayer::UnpackSamples(reply.data(), uint32_t(reply.size()), &live), 0);
    live.ScaleSamples();
    return (next + uint32_t(k)) & 0xFFFFF;
}

} // namespace

// The screen a snapshot or a log starts with runs from its oldest sample
// to its newest, whether or not the ring has wrapped, each sample once.
TEST(LogRecorder, TheScreenGoesInFromItsOldestSample)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    const struct {
        std::vector<int> blocks;   // instants per block, into a ring of 100
        int frames;                // the newest this many, oldest first
    } cases[] = {
        {{60}, 60},                // not wrapped
        {{60, 70}, 99},            // wrapped: the place at the write position holds the newest twice
        {{100}, 100},              // exactly full: nothing doubled inside the ring
        {{60, 70, 95}, 99},        // wrapped twice
        {{60, 70, 70}, 100},       // wrapped onto the ring's start: the copy went past its end
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(k);
        for (char type : {LogTypeSnapshot, LogTypeContinuous}) {
            CounterLive(live, 100);
            uint32_t next = 0;
            for (int b : c.blocks)
                next = UnpackCounter(live, next, b);
            const QString name = dir.filePath(QStringLiteral("screen%1%2.sdf").arg(k).arg(QLatin1Char(type)));
            ASSERT_EQ(StartLog(live, name, type), 0);
            ASSERT_EQ(StopLog(live), 0);
            const QByteArray file = ReadAll(name);
            ASSERT_EQ(file.size(), SdfHeaderSize + 2 * SdfRecordSize + c.frames * 4) << type;
            for (int f = 0; f < c.frames; ++f)
                ASSERT_EQ(CounterAt(file, f), next - uint32_t(c.frames) + uint32_t(f)) << type << " " << f;
        }
        ++k;
    }
}

// Logs started and stopped while the acquisition side unpacks a counter as
// fast as it can, each block through the protocol's own unpacking and
// scaling: every log holds each sample from its first frame on exactly
// once, the first screen and the blocks after it with no gap between them.
TEST(LogRecorder, ALogStartedWhileBlocksArriveHasNoGapAndNoRepeat)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    CounterLive(live, 1000);   // a ring the blocks wrap around
    constexpr int Block = 37;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
    std::atomic<int> failures{0};
    std::thread acquisition([&] {
        uint32_t next = 0;
        while (!stop.load()) {
            next = UnpackCounter(live, next, Block);
            failures += AppendNewSamples(live) != 0;
            ++blocks;
        }
    });
    auto blocksPass = [&](uint64_t n) {
        const uint64_t until = blocks.load() + n;
        return testsupport::PumpUntil([&] { return blocks.load() >= until; });
    };
    ASSERT_TRUE(blocksPass(40));   // the ring has wrapped

    constexpr int Logs = 12;
    for (int i = 0; i < Logs; ++i) {
        const QString name = dir.filePath(QStringLiteral("counter%1.sdf").arg(i));
        ASSERT_EQ(StartLog(live, name, LogTypeContinuous), 0) << i;
        // Six counted: the first may be a block unpacked before the log's
        // first screen was taken (and so in that screen) but counted after.
        ASSERT_TRUE(blocksPass(6)) << i;
        ASSERT_EQ(StopLog(live), 0) << i;
        ASSERT_TRUE(blocksPass(3)) << i;
    }
    stop = true;
    acquisition.join();
    EXPECT_EQ(failures.load(), 0);

    for (int i = 0; i < Logs; ++i) {
        SCOPED_TRACE(i);
        const QByteArray file = ReadAll(dir.filePath(QStringLiteral("counter%1.sdf").arg(i)));
        const int64_t frames = (file.size() - SdfHeaderSize - 2 * SdfRecordSize) / 4;
        // The first screen (the newest 999 of a wrapped ring of 1000) and
        // at least the blocks waited for.
        ASSERT_GE(frames, 999 + 5 * Block);
        int64_t breaks = 0;
        int64_t firstBreak = -1;
        for (int64_t f = 1; f < frames; ++f) {
            if (((CounterAt(file, f) - CounterAt(file, f - 1)) & 0xFFFFF) != 1) {
                ++breaks;
                if (firstBreak < 0)
                    firstBreak = f;
            }
        }
        EXPECT_EQ(breaks, 0) << "first at frame " << firstBreak << " of " << frames;
    }
}

TEST(LogRecorder, AppendTakesTheTailThenTheHeadAndMarksTheFirstFrame)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    const QString name = dir.filePath(QStringLiteral("wrap.sdf"));
    ASSERT_EQ(StartLog(live, name, LogTypeContinuous), 0);   // empty ring: no first screen
    // Pass one: 60 new samples at 0..59.
    NewBlock(live, 60);
    ASSERT_EQ(AppendNewSamples(live), 0);
    // Pass two wraps: 70 new samples, the ring's 60..99 then 0..29. M1 then
    // M2 before it: only M2, on the tail's first frame.
    live.PendingMark = MarkM1;
    live.PendingMark = MarkM2;
    NewBlock(live, 70);
    ASSERT_EQ(AppendNewSamples(live), 0);
    EXPECT_EQ(live.PendingMark.load(), 0u);
    ASSERT_EQ(StopLog(live), 0);

    const QByteArray file = ReadAll(name);
    ASSERT_EQ(file.size(), SdfHeaderSize + 2 * SdfRecordSize + 130 * 4);
    auto value = [](int ringIndex, int ch) { return uint16_t(ringIndex + 100 * ch - 200 + 512); };
    for (int f = 0; f < 60; ++f)
        ASSERT_EQ(WordAt(file, f, 2, 0, 2), value(f, 0)) << f;
    EXPECT_EQ(WordAt(file, 60, 2, 0, 2), uint16_t(value(60, 0) | MarkM2));
    EXPECT_EQ(WordAt(file, 60, 2, 1, 2), uint16_t(value(60, 2) | MarkM2));
    for (int f = 61; f < 100; ++f)
        ASSERT_EQ(WordAt(file, f, 2, 0, 2), value(f, 0)) << f;
    for (int f = 100; f < 130; ++f) {
        ASSERT_EQ(WordAt(file, f, 2, 0, 2), value(f - 100, 0)) << f;
        ASSERT_EQ(WordAt(file, f, 2, 1, 2), value(f - 100, 2)) << f;
    }
    int marked = 0;
    for (int f = 0; f < 130; ++f)
        marked += (WordAt(file, f, 2, 0, 2) & (MarkM1 | MarkM2)) ? 1 : 0;
    EXPECT_EQ(marked, 1);
    // The time of the 130 frames (no first screen: the ring was empty).
    EXPECT_EQ(live.RecordedTime.load(), 1300u);
}

// Blocks whose time is no whole number of ms, through the protocol's own
// unpacking into a ring they wrap around many times: the recorded time is
// the time of every frame the log holds, the same as the log's length when
// it is opened (cut to a ms each block, it fell short by up to a ms a block).
TEST(LogRecorder, TheRecordedTimeIsTheTimeOfEveryFrameWritten)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    // 100 ms/div at 20 kHz: a sample is 0.05 ms, a screen 20,000 samples.
    ringtest::CounterLive(live, 20000);
    uint32_t next = ringtest::UnpackCounter(live, 0, 1234);   // 61.7 ms on the first screen
    const QString name = dir.filePath(QStringLiteral("long.sdf"));
    ASSERT_EQ(StartLog(live, name, LogTypeContinuous), 0);
    EXPECT_EQ(live.RecordedTime.load(), 61u);
    const int sizes[] = {37, 41, 1, 59, 1003, 19};   // 1.85, 2.05, 0.05, 2.95, 50.15, 0.95 ms
    uint64_t frames = 1234;
    for (int i = 0; i < 2000; ++i) {
        const int k = sizes[i % 6];
        next = ringtest::UnpackCounter(live, next, k);
        ASSERT_EQ(AppendNewSamples(live), 0) << i;
        frames += uint64_t(k);
    }
    EXPECT_EQ(frames, 387592u);
    EXPECT_EQ(live.RecordedTime.load(), 19379u);   // 387,592 x 0.05 ms = 19,379.6 ms
    ASSERT_EQ(StopLog(live), 0);
    EXPECT_EQ(live.RecordedTime.load(), 19379u);   // still shown after the stop
    EXPECT_EQ(ReadAll(name).size(), SdfHeaderSize + 2 * SdfRecordSize + int64_t(frames) * 4);

    TLogPlayer player(&LogSet(), &live);
    ASSERT_EQ(player.Open(name), 0);
    EXPECT_EQ(player.LengthMs(), int64_t(live.RecordedTime.load()));
    player.Close();
}

TEST(LogRecorder, TheChannelsFixedAtStartStayInEveryFrame)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    const QString name = dir.filePath(QStringLiteral("fixed.sdf"));
    ASSERT_EQ(StartLog(live, name, LogTypeContinuous), 0);
    // Channel 2 switched on while logging: the frames keep two words.
    live.Ch[1].On = 1;
    NewBlock(live, 5);
    ASSERT_EQ(AppendNewSamples(live), 0);
    ASSERT_EQ(StopLog(live), 0);
    EXPECT_EQ(ReadAll(name).size(), SdfHeaderSize + 2 * SdfRecordSize + 5 * 4);
}

TEST(LogRecorder, AFailedAppendEndsTheLogAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    const QString name = StartedLog(dir, "fail.sdf");
    {
        std::lock_guard<std::mutex> lock(live.LogMutex);
        // Writes to the stream fail from now on.
        live.LogFile->close();
    }
    NewBlock(live, 10);
    EXPECT_EQ(AppendNewSamples(live), -1);
    EXPECT_FALSE(live.State.load() & StateLogging);
    const TLogEndNotice end = TakeLogEnd(live);
    EXPECT_EQ(end.Why, TLogEnd::WriteFailed);
    EXPECT_TRUE(end.Text.startsWith(name)) << end.Text.toStdString();
    EXPECT_EQ(TakeLogEnd(live).Why, TLogEnd::None);
    // Nothing more is appended; Stop lets go of the file, which keeps the
    // header and the first screen.
    EXPECT_EQ(AppendNewSamples(live), 0);
    StopLog(live);
    EXPECT_EQ(live.LogFile, nullptr);
    EXPECT_EQ(ReadAll(name).size(), SdfHeaderSize + 2 * SdfRecordSize + 10 * 4);
}

TEST(LogRecorder, AFullDiscIsReportedInTheSystemsWordsWithTheFileName)
{
    // A file size limit stands in for a full disc: the write fails part way
    // with the system's reason, which the user must see (not "Unknown
    // error").
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    const QString name = StartedLog(dir, "full.sdf");
    const qint64 size = ReadAll(name).size();
    {
        testsupport::FileSizeLimit limit(size + 6);   // one and a half frames more
        NewBlock(live, 30);
        EXPECT_EQ(AppendNewSamples(live), -1);
    }
    const TLogEndNotice end = TakeLogEnd(live);
    EXPECT_EQ(end.Why, TLogEnd::WriteFailed);
    EXPECT_EQ(end.Text, name + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(StopLog(live), 0);
    // What was written stays; the reader stops at the last whole frame.
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &live);
    ASSERT_EQ(player.Open(name), 0);
    EXPECT_EQ(player.Reader().FrameCount(), 11);
    player.Close();

    // A snapshot that does not fit leaves no file and says why.
    const QString snap = dir.filePath(QStringLiteral("snap.sdf"));
    QString reason;
    {
        testsupport::FileSizeLimit limit(100);
        EXPECT_EQ(StartLog(live, snap, LogTypeSnapshot, &reason), 8);
    }
    EXPECT_TRUE(reason.startsWith(snap)) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << reason.toStdString();
    EXPECT_FALSE(QFile::exists(snap));
}

TEST(LogRecorder, ALostDeviceEndsTheLogWithANotice)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    const QString name = StartedLog(dir, "lost.sdf");
    NewBlock(live, 10);
    ASSERT_EQ(AppendNewSamples(live), 0);
    live.RefreshPanels = 0;
    EndLogDeviceLost(live);
    EXPECT_FALSE(live.State.load() & StateLogging);
    EXPECT_EQ(live.State.load(), StateRunning);
    EXPECT_EQ(live.RefreshPanels.load(), 1);
    // Nothing more is written; the notice names the file and the time.
    NewBlock(live, 10);
    EXPECT_EQ(AppendNewSamples(live), 0);
    const TLogEndNotice end = TakeLogEnd(live);
    EXPECT_EQ(end.Why, TLogEnd::DeviceLost);
    EXPECT_EQ(end.Text, name);
    EXPECT_EQ(end.RecordedMs, 100 + 100);
    EXPECT_EQ(TakeLogEnd(live).Why, TLogEnd::None);
    // A second loss, or one without a log, says nothing.
    EndLogDeviceLost(live);
    EXPECT_EQ(TakeLogEnd(live).Why, TLogEnd::None);
    ASSERT_EQ(StopLog(live), 0);
    EXPECT_EQ(ReadAll(name).size(), SdfHeaderSize + 2 * SdfRecordSize + 20 * 4);
}

TEST(LogRecorder, ALogSurvivesTheKillOfItsWriter)
{
    // A child process records as the acquisition thread does and is killed
    // in the middle of its log, after 3000 frames. The file under the
    // chosen name then opens with all of them.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("killed.sdf"));
    constexpr int64_t written = 3000;
    ASSERT_TRUE(testsupport::KillChildWhenReady([&](const std::function<void()>& ready) {
        TZozerParam& live = LiveSet();
        PrepareLive(live);
        if (StartLog(live, name, LogTypeContinuous) != 0)
            return;
        for (int64_t frames = 10;; frames += 10) {
            NewBlock(live, 10);
            if (AppendNewSamples(live) != 0)
                return;
            if (frames == written)
                ready();
        }
    })) << "the writer stopped by itself";

    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("killed.sdf")});
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &LiveSet());
    ASSERT_EQ(player.Open(name), 0);
    EXPECT_EQ(player.Reader().TypeCode(), SdfPcLog);
    const int64_t frames = player.Reader().FrameCount();
    EXPECT_GE(frames, written);
    // Frame f holds ring index f % 100 of channels 1 and 3.
    for (int64_t at : {int64_t(0), written - 100}) {
        player.Position = at;
        player.Reread();
        ASSERT_GE(log.Samples[0].Filled, 100u);
        for (int i = 0; i < 100; ++i) {
            ASSERT_FLOAT_EQ(log.Samples[0].Values[i], float((at + i) % 100) - 200.0f) << at + i;
            ASSERT_FLOAT_EQ(log.Samples[2].Values[i], float((at + i) % 100)) << at + i;
        }
    }
    player.Close();
}

TEST(LogRecorder, ALogCutInsideAFrameOpensUpToItsLastWholeFrame)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    const QString name = StartedLog(dir, "whole.sdf", 0);
    NewBlock(live, 20);
    ASSERT_EQ(AppendNewSamples(live), 0);
    ASSERT_EQ(StopLog(live), 0);
    const QByteArray whole = ReadAll(name);
    const int head = SdfHeaderSize + 2 * SdfRecordSize;
    ASSERT_EQ(whole.size(), head + 20 * 4);

    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &live);
    const struct {
        int bytes;    // of frame data left
        int64_t frames;
    } cuts[] = {{0, 0}, {1, 0}, {3, 0}, {4, 1}, {6, 1}, {4 * 19 + 3, 19}, {4 * 20, 20}};
    for (const auto& c : cuts) {
        const QString cut = dir.filePath(QStringLiteral("cut%1.sdf").arg(c.bytes));
        ASSERT_TRUE(Write(cut, whole.left(head + c.bytes)));
        ASSERT_EQ(player.Open(cut), 0) << c.bytes;
        EXPECT_EQ(player.Reader().FrameCount(), c.frames) << c.bytes;
        if (c.frames > 0) {
            EXPECT_EQ(log.Samples[0].Filled, uint32_t(c.frames)) << c.bytes;
            EXPECT_FLOAT_EQ(log.Samples[2].Values[c.frames - 1], float(c.frames - 1)) << c.bytes;
        }
        player.Close();
    }
    // Cut inside the channel records: not a log to open.
    ASSERT_TRUE(Write(name, whole.left(head - 1)));
    EXPECT_EQ(player.Open(name), 11);
}

TEST(LogRecorder, AppendWhileTheRefreshThreadEmptiesTheRings)
{
    // New settings going out make the refresh thread empty the rings under
    // the sample lock, at any moment between an unpack and its append.
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    PrepareLive(live);
    NewBlock(live, 10);
    const QString name = dir.filePath(QStringLiteral("busy.sdf"));
    ASSERT_EQ(StartLog(live, name, LogTypeContinuous), 0);
    std::atomic<bool> stop{false};
    std::thread refresh([&] {
        while (!stop.load()) {
            {
                std::lock_guard<std::mutex> lock(SPmutex);
                live.ClearRings();
            }
            std::this_thread::yield();
        }
    });
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
        {
            // The unpack of a block of 10 samples.
            std::lock_guard<std::mutex> lock(SPmutex);
            for (TSampleRec& s : live.Samples) {
                s.RingLen = 100;
                s.LastBlock = 10;
                s.WritePos = (s.WritePos + 10) % 100;
                s.Filled = std::min<uint32_t>(100, s.Filled + 10);
            }
        }
        failures += AppendNewSamples(live) != 0;
    }
    stop = true;
    refresh.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(TakeLogEnd(live).Why, TLogEnd::None);
    ASSERT_EQ(StopLog(live), 0);
    // Whole blocks only: the first screen (10 frames) and then 10 at a time.
    const qint64 frames = (ReadAll(name).size() - SdfHeaderSize - 2 * SdfRecordSize) / 4;
    EXPECT_EQ(frames % 10, 0);
    EXPECT_GE(frames, 10);
}

TEST(LogPlayer, OpeningRefusesBadFilesAndReadsOnly)
{
    QTemporaryDir dir;
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &LiveSet());

    const QString bad = dir.filePath(QStringLiteral("bad.sdf"));
    File f;
    f.magic = "OSC9";
    f.records = {Channel(1, 1)};
    ASSERT_TRUE(Write(bad, f.bytes()));
    EXPECT_EQ(player.Open(bad), 11);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(log.LogStream, nullptr);
    QString reason;
    EXPECT_EQ(player.Open(dir.filePath(QStringLiteral("missing.sdf")), &reason), 10);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(player.IsOpen());

    // A read-only file opens; the stream is read-only whoever runs this.
    const QString ro = dir.filePath(QStringLiteral("ro.sdf"));
    ASSERT_TRUE(Write(ro, OneChannelLog(100, 12)));
    ASSERT_TRUE(QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_EQ(player.Open(ro), 0);
    ASSERT_TRUE(player.IsOpen());
    EXPECT_EQ(log.State.load(), StateLogOpen);
    EXPECT_EQ(player.Stream()->openMode() & QIODevice::ReadWrite, QIODevice::ReadOnly);
    EXPECT_EQ(player.TypeLine(), QStringLiteral("ro.sdf, PC Color Log, Test, 1ch, 10ms/d"));
    EXPECT_EQ(player.LengthMs(), 1);
    // Its header edit asks for write access and fails without it (root
    // may write anyway).
    if (::geteuid() != 0) {
        EXPECT_EQ(player.EditHeader(&reason), 15);
        EXPECT_FALSE(reason.isEmpty());
    }
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(log.State.load(), StateOffline);
}

TEST(LogPlayer, StepsMarksAndTrackBar)
{
    QTemporaryDir dir;
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &LiveSet());
    const QString name = dir.filePath(QStringLiteral("marks.sdf"));
    // 25,000 frames at 10,000 per screen; marks at 1500 and 12,000.
    ASSERT_TRUE(Write(name, OneChannelLog(25000, 12, {{1500, MarkM1}, {12000, MarkM2}})));
    ASSERT_EQ(player.Open(name), 0);

    // Right past the end: the position grows, the last screen stays.
    for (int i = 0; i < 24; ++i)
        player.StepRight();
    EXPECT_EQ(player.Position, 24000);
    EXPECT_EQ(log.Samples[0].Filled, 1000u);
    player.StepRight();
    player.StepRight();
    EXPECT_EQ(player.Position, 26000);
    EXPECT_EQ(log.Samples[0].Filled, 1000u);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[0], float(24000 % 1000) - 512.0f);
    // Left comes back a tenth of a screen at a time, not below 0.
    player.StepLeft();
    EXPECT_EQ(player.Position, 25000);
    player.Position = 500;
    player.StepLeft();
    EXPECT_EQ(player.Position, 0);

    // Next mark: 2000 frames before it; none further keeps the position.
    player.NextMark();
    EXPECT_EQ(player.MarkFrame, 12000);
    EXPECT_EQ(player.Position, 10000);
    player.NextMark();
    EXPECT_EQ(player.MarkFrame, 0);
    EXPECT_EQ(player.Position, 10000);
    // Previous mark close to the start: shown from frame 0.
    player.PrevMark();
    EXPECT_EQ(player.MarkFrame, 1500);
    EXPECT_EQ(player.Position, 0);
    EXPECT_FLOAT_EQ(log.Samples[0].Values[0], -512.0f);
    player.PrevMark();
    EXPECT_EQ(player.MarkFrame, 0);

    player.MoveToTrack(1000);
    EXPECT_EQ(player.Position, 25000);
    EXPECT_EQ(player.TrackPosition(), 1000);

    // The track bar's middle of 1,000,001 frames.
    const QString big = dir.filePath(QStringLiteral("big.sdf"));
    ASSERT_TRUE(Write(big, OneChannelLog(1000001, 12)));
    ASSERT_EQ(player.Open(big), 0);
    player.MoveToTrack(500);
    EXPECT_EQ(player.Position, 500000);
    EXPECT_EQ(player.TrackPosition(), 500);
    EXPECT_EQ(player.PositionMs(), 5000);
    player.Close();
}

TEST(LogPlayer, PlaybackAndZoom)
{
    QTemporaryDir dir;
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &LiveSet());
    const QString name = dir.filePath(QStringLiteral("play.sdf"));
    ASSERT_TRUE(Write(name, OneChannelLog(3000, 12)));
    ASSERT_EQ(player.Open(name), 0);
    EXPECT_EQ(player.PlayStep, 32);
    player.Play();
    player.Play();
    player.Play();
    EXPECT_EQ(player.PlayStep, 256);
    EXPECT_TRUE(player.Playing());
    int ticks = 0;
    while (!player.Tick() && ticks < 100)
        ++ticks;
    EXPECT_EQ(ticks, 11);   // 12 x 256 passes 3000
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.PlayStep, 32);
    for (int i = 0; i < 20; ++i)
        player.Play();
    EXPECT_EQ(player.PlayStep, PlayStepMax);

    player.Position = 0;
    EXPECT_FALSE(player.CanZoomIn());
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(player.CanZoomOut());
        player.Zoom(+1);
    }
    EXPECT_EQ(LogDecimation[size_t(player.Reader().DecimationIndex)], 50);
    EXPECT_FALSE(player.CanZoomOut());
    player.Zoom(+1);
    EXPECT_EQ(player.Reader().DecimationIndex, 5);
    EXPECT_EQ(log.Samples[0].Filled, 60u);   // 3000 frames / 50
    for (int i = 0; i < 5; ++i)
        player.Zoom(-1);
    EXPECT_FALSE(player.CanZoomIn());
    EXPECT_TRUE(player.CanZoomOut());
    player.Close();
}

TEST(LogPlayer, HeaderEditRewritesOnlyTheTexts)
{
    QTemporaryDir dir;
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &LiveSet());

    for (bool big : {false, true}) {
        // Channels 1 and 3: the second record belongs to channel 3.
        File f;
        f.big = big;
        f.type = big ? 85 : 84;
        f.records = {Channel(1, 2), Channel(3, 2)};
        f.samples = Words({1, 2, 3, 4, 5, 6}, big);
        const QByteArray before = f.bytes();
        const QString name = dir.filePath(big ? QStringLiteral("be.sdf") : QStringLiteral("le.sdf"));
        ASSERT_TRUE(Write(name, before));
        ASSERT_EQ(player.Open(name), 0);
        log.Description = QStringLiteral("Škoda – válec");
        log.Gui[0].Caption = QStringLiteral("Primár");
        log.Gui[2].Caption = QStringLiteral("Sekundár");
        ASSERT_EQ(player.EditHeader(), 0);
        const QByteArray after = ReadAll(name);
        ASSERT_EQ(after.size(), before.size());
        File g = f;
        g.description = "\x8A" "koda \x96 v\xE1lec";
        g.records[0].caption = "Prim\xE1r";
        g.records[1].caption = "Sekund\xE1r";
        EXPECT_EQ(after, g.bytes()) << big;
        player.Close();
    }

    // Old screen files keep their header.
    File old;
    old.magic = "OSC1";
    old.type = 17;
    old.records = {Channel(1, 1)};
    old.records[0].oldCount = 2;
    old.records[0].range = 1;
    old.blocks = {Values32({5, -5})};
    const QString oldName = dir.filePath(QStringLiteral("old.sdf"));
    ASSERT_TRUE(Write(oldName, old.bytes()));
    ASSERT_EQ(player.Open(oldName), 0);
    log.Gui[0].Caption = QStringLiteral("New");
    EXPECT_EQ(player.EditHeader(), 16);
    EXPECT_EQ(ReadAll(oldName), old.bytes());

    // A log removed after opening is not made anew.
    const QString gone = dir.filePath(QStringLiteral("gone.sdf"));
    ASSERT_TRUE(Write(gone, OneChannelLog(10, 12)));
    ASSERT_EQ(player.Open(gone), 0);
    ASSERT_TRUE(QFile::remove(gone));
    QString reason;
    EXPECT_EQ(player.EditHeader(&reason), 15);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(QFile::exists(gone));
    player.Close();
}

TEST(LogExport, WholeLogScreenByScreenAtFullResolution)
{
    QTemporaryDir dir;
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &LiveSet());
    const QString name = dir.filePath(QStringLiteral("long.sdf"));
    // 1,000,000 frames at 1 s/div: 100,000 per screen.
    ASSERT_TRUE(Write(name, OneChannelLog(1000000, 18)));
    ASSERT_EQ(player.Open(name), 0);
    player.Zoom(+1);
    player.Zoom(+1);
    player.MoveToTrack(300);
    const int64_t position = player.Position;

    const QString out = dir.filePath(QStringLiteral("long.mwf"));
    TExportPlan plan = PlanExport(ChannelsOn(log), int(log.ChannelCount));
    TLogExport job(player, log);
    QString error;
    ASSERT_TRUE(job.Begin(out, plan, false, &error)) << error.toStdString();
    int steps = 0;
    while (!job.Step() && steps < 100)
        ++steps;
    EXPECT_TRUE(job.Done());
    EXPECT_FALSE(job.Failed()) << job.ErrorText().toStdString();
    EXPECT_EQ(job.Blocks(), 10);
    const QByteArray file = ReadAll(out);
    const auto* b = reinterpret_cast<const uint8_t*>(file.constData());
    EXPECT_EQ(velstra::GetU32LE(b + MwfHeaderSize + MwfRecordSize * 1 + 2), 2000000u);
    EXPECT_EQ(file.size(), MwfHeaderSize + MwfRecordSize + MwfDataHeadSize + 2000000);
    // The view as it was.
    EXPECT_EQ(player.Reader().DecimationIndex, 2);
    EXPECT_EQ(player.Position, position);
    player.Close();
}

// An old screen file (per-channel blocks of 32-bit values) longer than one
// screen: the export writes every value once, in order, screen after
// screen, and the view steps through it like any log.
TEST(LogExport, AnOldScreenFileLongerThanAScreenGoesOutWhole)
{
    QTemporaryDir dir;
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &LiveSet());
    constexpr int n = 30000;
    File f;
    f.magic = "OSC1";
    f.type = 17;
    for (int c = 1; c <= 2; ++c) {
        Record r = Channel(c, 2);
        r.oldCount = n;
        r.timebase = 7;   // 20 ms/div: 20,000 per screen
        r.range = 2;
        f.records.push_back(r);
        std::vector<int32_t> v(n);
        for (int i = 0; i < n; ++i)
            v[size_t(i)] = (i * c) % 1000 - 500;
        f.blocks.push_back(Values32(v));
    }
    const QString name = dir.filePath(QStringLiteral("old.sdf"));
    ASSERT_TRUE(Write(name, f.bytes()));
    ASSERT_EQ(player.Open(name), 0);
    ASSERT_TRUE(player.Reader().OldScreen());
    ASSERT_EQ(log.SamplesPerScreen, 20000u);
    EXPECT_EQ(log.Samples[0].Filled, 20000u);

    const QString out = dir.filePath(QStringLiteral("old.mwf"));
    const TExportPlan plan = PlanExport(ChannelsOn(log), int(log.ChannelCount));
    TLogExport job(player, log);
    QString error;
    ASSERT_TRUE(job.Begin(out, plan, false, &error)) << error.toStdString();
    int steps = 0;
    while (!job.Step() && steps < 10)
        ++steps;
    ASSERT_TRUE(job.Done());
    ASSERT_FALSE(job.Failed()) << job.ErrorText().toStdString();
    EXPECT_EQ(job.Blocks(), 2);
    const QByteArray file = ReadAll(out);
    const auto* b = reinterpret_cast<const uint8_t*>(file.constData());
    const int64_t data = MwfHeaderSize + 2 * MwfRecordSize + MwfDataHeadSize;
    ASSERT_EQ(velstra::GetU32LE(b + MwfHeaderSize + 2 * MwfRecordSize + 2), uint32_t(n * 2 * 2));
    ASSERT_EQ(file.size(), data + n * 2 * 2);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(int16_t(velstra::GetU16LE(b + data + 4 * i + 2 * c)), ((i * (c + 1)) % 1000 - 500) * 64)
                << i << " " << c;

    // The view: the second screen holds the rest, a step right moves it on.
    player.MoveToTrack(0);
    for (int i = 0; i < 7; ++i)
        player.StepRight();
    EXPECT_EQ(player.Position, 14000);
    EXPECT_EQ(log.Samples[0].Filled, uint32_t(n - 14000));
    EXPECT_FLOAT_EQ(log.Samples[1].Values[0], float((14000 * 2) % 1000 - 500));
    player.Close();
}

TEST(LogExport, PaddingOfAFiveChannelLogWithOneSwitchedOff)
{
    QTemporaryDir dir;
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &LiveSet());
    File f;
    f.records = {Channel(1, 5), Channel(2, 5), Channel(3, 5), Channel(4, 5), Channel(5, 5)};
    f.records[4].range = 1;
    f.samples = Words(std::vector<uint16_t>(50, 512));
    const QString name = dir.filePath(QStringLiteral("five.sdf"));
    ASSERT_TRUE(Write(name, f.bytes()));
    ASSERT_EQ(player.Open(name), 0);
    log.Ch[1].On = 0;
    const TExportPlan plan = PlanExport(ChannelsOn(log), int(log.ChannelCount));
    EXPECT_EQ(plan.Padding, 3);
    for (int padding : {3, 0}) {
        TExportPlan p = plan;
        p.Padding = padding;
        const QString out = dir.filePath(QStringLiteral("five%1.mwf").arg(padding));
        TLogExport job(player, log);
        ASSERT_TRUE(job.Begin(out, p, false, nullptr));
        while (!job.Step()) {
        }
        ASSERT_FALSE(job.Failed());
        const QByteArray file = ReadAll(out);
        const auto* b = reinterpret_cast<const uint8_t*>(file.constData());
        EXPECT_EQ(b[6] >> 4, padding ? 7 : 4);
        EXPECT_EQ(velstra::GetU32LE(b + 10), 100000u) << padding;
    }

    // A cancelled export leaves no file.
    const QString out = dir.filePath(QStringLiteral("cancel.mwf"));
    {
        TLogExport job(player, log);
        ASSERT_TRUE(job.Begin(out, plan, false, nullptr));
        job.Cancel();
    }
    EXPECT_FALSE(QFile::exists(out));
    player.Close();
}

namespace {

// Another program acting at the moment a file takes its chosen name.
struct Meanwhile {
    explicit Meanwhile(std::function<void(const QString&)> act)
    {
        platform::SetBeforeNameTakenForTest([act](const QString& p) {
            platform::SetBeforeNameTakenForTest({});
            act(p);
        });
    }
    ~Meanwhile() { platform::SetBeforeNameTakenForTest({}); }
};

} // namespace

// A snapshot, a continuous log and a log's export whose name was chosen
// before they are written take it only as agreed then: a file another
// program put there meanwhile (on a free name, or in place of the file the
// user agreed to replace) stays as it is and the caller hears so; with the
// agreement renewed about what stands there now, the file is stored.
TEST(LogRecorder, AFileMadeUnderTheNameMeanwhileIsLeftToItsMaker)
{
    QTemporaryDir dir;
    TZozerParam& live = LiveSet();
    const QByteArray theirs("another program's file");
    auto putTheirs = [&](const QString& p) {
        ASSERT_TRUE(Write(p + ".x", theirs));
        ASSERT_EQ(::rename(QFile::encodeName(p + ".x").constData(), QFile::encodeName(p).constData()), 0);
    };
    for (const char type : {LogTypeSnapshot, LogTypeContinuous}) {
        for (const bool older : {false, true}) {
            SCOPED_TRACE(std::string(1, type) + (older ? " over an agreed file" : " on a free name"));
            PrepareLive(live);
            NewBlock(live, 10);
            const QString name = dir.filePath(QStringLiteral("%1%2.sdf").arg(QChar(type)).arg(older));
            if (older)
                ASSERT_TRUE(Write(name, "older"));
            const auto agreed = older ? platform::AgreeToReplace(name) : std::nullopt;
            {
                Meanwhile other(putTheirs);
                EXPECT_EQ(StartLog(live, name, type, agreed), LogNameTaken);
            }
            EXPECT_EQ(ReadAll(name), theirs);
            EXPECT_FALSE(live.State.load() & StateLogging);
            EXPECT_EQ(Entries(dir.path()).filter(".velstra-tmp-"), QStringList());
            // Asked again: the user agrees to replace what stands there now.
            ASSERT_EQ(StartLog(live, name, type, platform::AgreeToReplace(name)), 0);
            EXPECT_EQ(ReadAll(name).left(4), QByteArray("OSC4"));
            EXPECT_EQ(StopLog(live), 0);
        }
    }

    // The export of an opened log: finished beside the name, it waits for
    // another try and then takes the name it is given.
    TZozerParam& log = LogSet();
    TLogPlayer player(&log, &live);
    const QString logName = dir.filePath(QStringLiteral("T1.sdf"));
    ASSERT_EQ(player.Open(logName), 0);
    const QString out = dir.filePath(QStringLiteral("out.mwf"));
    TLogExport job(player, log);
    ASSERT_TRUE(job.Begin(out, PlanExport(ChannelsOn(log), int(log.ChannelCount)), false, std::nullopt, nullptr));
    {
        Meanwhile other(putTheirs);
        while (!job.Step()) {
        }
    }
    EXPECT_TRUE(job.Done());
    EXPECT_FALSE(job.Failed());
    EXPECT_TRUE(job.Taken());
    EXPECT_EQ(ReadAll(out), theirs);
    QString error;
    EXPECT_EQ(job.TakeName(dir.filePath(QStringLiteral("other.mwf")), std::nullopt, &error), 0);
    EXPECT_FALSE(job.Taken());
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("other.mwf"))).left(2), QByteArray("Mw"));
    EXPECT_EQ(ReadAll(out), theirs);
    player.Close();
    EXPECT_EQ(Entries(dir.path()).filter(".velstra-tmp-"), QStringList());
}
