#include "zozer/LogRecorder.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "zozer/Lang.h"
#include <QBuffer>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <sys/stat.h>

namespace zozer {

QString SdfFileName(const QString& chosen)
{
    const QFileInfo info(chosen);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString folder = chosen.left(chosen.size() - name.size());
    return folder + base + QStringLiteral(".sdf");
}

QString FormatLogTime(int64_t ms)
{
    const bool negative = ms < 0;
    const uint64_t a = negative ? uint64_t(-(ms + 1)) + 1 : uint64_t(ms);
    const uint64_t h = a / 3600000;
    const uint64_t m = a / 60000 % 60;
    const uint64_t s = a / 1000 % 60;
    const uint64_t f = a % 1000;
    return QString::asprintf("%s%.2llu:%.2llu:%.2llu.%03llu", negative ? "-" : "", static_cast<unsigned long long>(h),
                             static_cast<unsigned long long>(m), static_cast<unsigned long long>(s),
                             static_cast<unsigned long long>(f));
}

// --- writing ------------------------------------------------------------------

int StopLog(TZozerParam& live, QString* reason)
{
    // The bit first: the acquisition thread stops appending at its next
    // look, and one that is appending now holds the lock.
    live.State.fetch_and(~StateLogging);
    std::unique_ptr<TGrowingLog> file;
    {
        std::lock_guard<std::mutex> lock(live.LogMutex);
        file = std::move(live.LogFile);
        live.LoggedChannels = 0;
        live.LoggedMask = 0;
        live.PendingMark = 0;
    }
    if (!file)
        return 0;
    if (!file->Finish()) {
        if (reason)
            *reason = file->errorString();
        return 8;
    }
    return 0;
}

namespace {

// The log's time: every frame is one sample period of the rate the
// header records, counted in whole frames and cut to whole ms only here,
// so that blocks of a fraction of a ms add up (a block's time cut on its
// own would lose up to a ms each time). The same figure as the log's
// length when it is opened.
uint32_t RecordedMsOf(uint64_t frames, uint32_t rate)
{
    if (rate == 0)
        return 0;
    return uint32_t(std::min<uint64_t>(frames * 1000u / rate, 0xFFFFFFFFu));
}

// Appends the screen the rings hold, from its oldest sample to its newest,
// each once: in a ring that has wrapped the oldest sample lies after the
// write position, so the ring's end comes first and its start after it.
// The number of frames written goes to *frames. 0, or what the frame
// writer returned.
int AppendScreen(const TZozerParam& live, QIODevice* to, uint8_t mask, int64_t* frames)
{
    const TSampleRec& first = live.Samples[0];
    const TRingSpan span = first.InTimeOrder();
    *frames = 0;
    if (span.Count == 0)
        return 0;
    const int64_t tail = span.Tail();
    int r = SdfLog::AppendLogFrames(live, to, mask, span.First, tail);
    if (r == 0 && span.Count > tail)
        r = SdfLog::AppendLogFrames(live, to, mask, 0, span.Count - tail);
    if (r == 0)
        *frames = span.Count;
    return r;
}

} // namespace

int StartLog(TZozerParam& live, const QString& fileName, char type, QString* reason)
{
    return StartLog(live, fileName, type, platform::AgreeToReplace(fileName), reason);
}

int StartLog(TZozerParam& live, const QString& fileName, char type, const std::optional<platform::FileStamp>& replace,
             QString* reason)
{
    if (reason)
        reason->clear();
    QString ignored;
    StopLog(live, &ignored);
    if (replace && !S_ISREG(replace->mode)) {
        // A link or a special file is neither written through nor replaced.
        if (reason)
            *reason = QStringLiteral("%1: %2").arg(
                fileName, LangPick("not a regular file, not replaced", "není to obyčejný soubor, nebyl nahrazen"));
        return 8;
    }

    QByteArray bytes;
    uint8_t mask = 0;
    int n = 0;
    if (type != LogTypeContinuous) {
        // The header and the screen are built in memory while the rings
        // and settings are held still, and written once the lock is gone.
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            std::lock_guard<std::mutex> lock(SPmutex);
            n = SdfLog::WriteLogHeader(&buffer, live, type, &mask);
            int64_t frames = 0;
            if (n > 0 && AppendScreen(live, &buffer, mask, &frames) == -1)
                n = -3;
        }
        // No channel on: nothing is created, an existing file stays whole.
        if (n == -1)
            return 9;
        if (n < 0) {
            if (reason)
                *reason = fileName + QStringLiteral(": out of memory");
            return 8;
        }
        // A snapshot replaces a file whole or not at all, and only the one
        // the user agreed to replace.
        int err = 0;
        switch (platform::StoreAgreed(fileName, bytes, replace, nullptr, &err)) {
        case platform::NewFile::Created:
            return 0;
        case platform::NewFile::Taken:
            return LogNameTaken;
        case platform::NewFile::Failed:
            break;
        }
        if (reason)
            *reason = QStringLiteral("%1: %2").arg(fileName, platform::SystemReasonForLog(err));
        return 8;
    }

    // A continuous log holds every sample from its first frame on. The
    // screen is taken and the logging bit set under one hold of the sample
    // lock, so the next block the acquisition thread unpacks is appended;
    // the block the screen already holds is not appended again (its count
    // is taken back). The log lock is held until the file holds the header
    // and the screen: an append waits for it, and none comes between.
    std::lock_guard<std::mutex> logLock(live.LogMutex);
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        std::lock_guard<std::mutex> lock(SPmutex);
        n = SdfLog::WriteLogHeader(&buffer, live, type, &mask);
        int64_t frames = 0;
        if (n > 0 && AppendScreen(live, &buffer, mask, &frames) == -1)
            n = -3;
        if (n > 0) {
            for (TSampleRec& s : live.Samples)
                s.LastBlock = 0;
            live.LoggedChannels = uint32_t(n);
            live.LoggedMask = mask;
            live.PendingMark = 0;
            live.LoggedFrames = uint64_t(frames);
            live.LoggedRate = live.SampleRate;
            live.RecordedTime = RecordedMsOf(live.LoggedFrames, live.LoggedRate);
            live.LogFailure.clear();
            live.LogEnd = TLogEnd::None;
            live.LogFailed = false;
            live.State.fetch_or(StateLogging);
        }
    }
    // No channel on: nothing is created, an existing file stays whole.
    if (n == -1)
        return 9;
    if (n < 0) {
        if (reason)
            *reason = fileName + QStringLiteral(": out of memory");
        return 8;
    }

    // Written under its own name from the start, the header and the first
    // screen at once, so that a log cut short by a crash opens with
    // everything written up to then.
    auto file = std::make_unique<TGrowingLog>();
    if (!file->Create(fileName, replace, bytes)) {
        live.State.fetch_and(~StateLogging);
        live.LoggedChannels = 0;
        live.LoggedMask = 0;
        if (file->ErrorCode() == EEXIST)
            return LogNameTaken;
        if (reason)
            *reason = file->errorString();
        return 8;
    }
    live.LogFile = std::move(file);
    return 0;
}

int AppendNewSamples(TZozerParam& live)
{
    if (!(live.State.load() & StateLogging))
        return 0;
    std::lock_guard<std::mutex> lock(live.LogMutex);
    if (!live.LogFile || !(live.State.load() & StateLogging))
        return 0;
    // The refresh thread empties the rings (under SPmutex) when settings go
    // out, so the ring's counters are taken together under the lock; the
    // samples themselves are only written by this thread.
    int64_t block = 0, ring = 0, writePos = 0;
    {
        std::lock_guard<std::mutex> samples(SPmutex);
        const TSampleRec& first = live.Samples[0];
        block = first.LastBlock;
        ring = first.RingLen;
        writePos = first.WritePos;
    }
    if (block <= 0 || ring <= 0)
        return 0;
    int64_t n = block;
    if (ring < n)
        n = ring - 1;
    int64_t start = writePos - n;
    QIODevice* dev = live.LogFile.get();
    const uint8_t mask = live.LoggedMask;

    // The mark goes into the rings, which the window reads under the lock.
    auto markAt = [&live](int64_t index) {
        const uint32_t mark = live.PendingMark.exchange(0);
        if (mark != 0) {
            std::lock_guard<std::mutex> samples(SPmutex);
            SdfLog::MarkLogSample(live, uint16_t(mark), index);
        }
    };
    // A stream that is no longer open fails its first write below.
    int r = live.LogFile->isOpen() ? 0 : -4;
    int64_t written = 0;
    if (r == 0 && start < 0) {
        const int64_t piece = -start;
        markAt(ring + start);
        r = SdfLog::AppendLogFrames(live, dev, mask, ring + start, piece);
        if (r == 0)
            written += piece;
        n -= piece;
        start = 0;
    }
    if (r == 0 && n > 0) {
        markAt(start);
        r = SdfLog::AppendLogFrames(live, dev, mask, start, n);
        if (r == 0)
            written += n;
    }
    if (r != 0) {
        live.State.fetch_and(~StateLogging);
        // The file's own reason names it and keeps the system's word.
        const TGrowingLog& f = *live.LogFile;
        if (r != -4)
            live.LogFailure = QStringLiteral("%1: frames outside the sample ring (%2)").arg(f.Path()).arg(r);
        else if (!f.Failure().isEmpty())
            live.LogFailure = f.Failure();
        else
            live.LogFailure = f.Path() + QStringLiteral(": not open for writing");
        live.LogEnd = TLogEnd::WriteFailed;
        live.LogFailed = true;
        live.RefreshPanels = 1;
        return -1;
    }
    live.LoggedFrames += uint64_t(written);
    live.RecordedTime = RecordedMsOf(live.LoggedFrames, live.LoggedRate);
    return 0;
}

void EndLogDeviceLost(TZozerParam& live)
{
    if (!(live.State.load() & StateLogging))
        return;
    std::lock_guard<std::mutex> lock(live.LogMutex);
    if (!live.LogFile || !(live.State.fetch_and(~StateLogging) & StateLogging))
        return;
    live.LogFailure = live.LogFile->Path();
    live.LogEnd = TLogEnd::DeviceLost;
    live.LogFailed = true;
    live.RefreshPanels = 1;
}

TLogEndNotice TakeLogEnd(TZozerParam& live)
{
    TLogEndNotice n;
    if (!live.LogFailed.exchange(false))
        return n;
    std::lock_guard<std::mutex> lock(live.LogMutex);
    n.Why = live.LogEnd;
    n.Text = live.LogFailure;
    n.RecordedMs = live.RecordedTime.load();
    live.LogEnd = TLogEnd::None;
    return n;
}

// --- reading ------------------------------------------------------------------

TLogPlayer::TLogPlayer(TZozerParam* log, TZozerParam* live)
    : m_log(log)
    , m_live(live)
    , m_sdf(log)
{
}

TLogPlayer::~TLogPlayer() = default;

bool TLogPlayer::IsOpen() const
{
    return m_log && (m_log->State.load() & StateLogOpen) && m_log->LogStream;
}

QIODevice* TLogPlayer::Stream() const
{
    return m_log ? m_log->LogStream.get() : nullptr;
}

void TLogPlayer::Close()
{
    MarkFrame = 0;
    Pause();
    if (!m_log || m_log->State.load() == 0)
        return;
    m_log->State = StateOffline;
    m_log->LogStream.reset();
    m_file.clear();
    m_log->SendSettings = 1;
}

int TLogPlayer::Open(const QString& file, QString* reason)
{
    if (reason)
        reason->clear();
    Close();
    auto f = std::make_unique<QFile>(file);
    // Read only: the header edit opens the file for writing on its own.
    if (!f->open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = file + QStringLiteral(": ") + f->errorString();
        return 10;
    }
    if (m_sdf.ReadLogHeader(f.get()) != 0) {
        m_log->LogStream.reset();
        return 11;
    }
    m_sdf.ApplyLogHeader(f.get());
    m_log->LogStream = std::move(f);
    m_file = file;
    Position = 0;
    if (!m_sdf.OldScreen())
        m_sdf.DecimationIndex = 0;
    m_sdf.ReadLogBlock(Stream(), 0);
    AlignLiveToLog();
    MarkFrame = 0;
    m_log->State = StateLogOpen;
    m_log->SendSettings = 1;
    m_log->NewData = 1;
    return 0;
}

QString TLogPlayer::TypeLine() const
{
    if (!m_log)
        return QString();
    return QFileInfo(m_file).fileName() + QStringLiteral(", ") + SdfLog::TypeText(m_sdf.TypeCode()) +
           QStringLiteral(", ") + m_log->Description +
           QString::asprintf(", %dch, %dms/d", int(m_log->ChannelCount), int(m_log->SecPerDiv * 1000.0f));
}

int64_t TLogPlayer::LengthMs() const
{
    const uint32_t rate = m_log && m_log->SampleRate ? m_log->SampleRate : 1;
    return int64_t(double(m_sdf.FrameCount()) * 1000.0 / double(rate));
}

int64_t TLogPlayer::PositionMs() const
{
    const uint32_t rate = m_log && m_log->SampleRate ? m_log->SampleRate : 1;
    return int64_t(double(Position) * 1000.0 / double(rate));
}

int TLogPlayer::TrackPosition() const
{
    const int64_t frames = m_sdf.FrameCount();
    if (frames <= 0)
        return 0;
    const double t = double(Position) / double(frames) * 1000.0 + 0.5;
    return int(std::clamp(t, 0.0, 1000.0));
}

void TLogPlayer::Show(int64_t position)
{
    if (QIODevice* s = Stream())
        m_sdf.ReadLogBlock(s, position);
    m_log->SendSettings = 1;
    m_log->NewData = 1;
}

void TLogPlayer::Reread()
{
    if (IsOpen())
        Show(Position);
}

void TLogPlayer::StepLeft()
{
    if (!IsOpen())
        return;
    Position = std::max<int64_t>(0, int64_t(double(Position) - double(m_log->SamplesPerScreen) * 0.1));
    MarkFrame = 0;
    Show(Position);
}

void TLogPlayer::StepRight()
{
    if (!IsOpen())
        return;
    // No clamp: past the end the screen stays as it was.
    Position = int64_t(double(Position) + double(m_log->SamplesPerScreen) * 0.1);
    MarkFrame = 0;
    Show(Position);
}

void TLogPlayer::MoveToTrack(int track)
{
    if (!IsOpen())
        return;
    Position = int64_t(double(m_sdf.FrameCount()) * (double(std::clamp(track, 0, 1000)) * 0.001));
    MarkFrame = 0;
    Show(Position);
}

void TLogPlayer::NextMark()
{
    if (!IsOpen())
        return;
    const int64_t from = std::min(Position + MarkLead + MarkSearchPast, m_sdf.FrameCount());
    const int64_t f = m_sdf.FindLogMark(Stream(), +1, from);
    if (f > 0) {
        Position = f - MarkLead;
        MarkFrame = int32_t(f);
    } else {
        MarkFrame = 0;
    }
    Show(Position);
}

void TLogPlayer::PrevMark()
{
    if (!IsOpen())
        return;
    int64_t start = MarkFrame <= MarkSearchPast ? Position : MarkFrame - MarkSearchPast;
    start = std::clamp<int64_t>(start, 0, m_sdf.FrameCount());
    const int64_t f = m_sdf.FindLogMark(Stream(), -1, start);
    if (f > 0) {
        Position = std::max<int64_t>(0, f - MarkLead);
        MarkFrame = int32_t(f);
    } else {
        MarkFrame = 0;
    }
    Show(Position);
}

void TLogPlayer::Play()
{
    PlayStep = std::min(PlayStep * 2, PlayStepMax);
    m_playing = true;
}

void TLogPlayer::Pause()
{
    m_playing = false;
    PlayStep = PlayStepPaused;
}

bool TLogPlayer::Tick()
{
    if (!IsOpen())
        return false;
    Position += PlayStep;
    bool paused = false;
    if (Position > m_sdf.FrameCount()) {
        Pause();
        paused = true;
    }
    MarkFrame = 0;
    Show(Position);
    return paused;
}

void TLogPlayer::Zoom(int direction)
{
    int& d = m_sdf.DecimationIndex;
    if (direction < 0 && d > 0)
        --d;
    else if (direction > 0 && d < int(LogDecimation.size()) - 1)
        ++d;
    MarkFrame = 0;
    Reread();
}

int TLogPlayer::EditHeader(QString* reason)
{
    if (!IsOpen())
        return -1;
    if (m_sdf.OldFormat())
        return 16;
    auto fail = [&](const QFile& f) {
        if (reason)
            *reason = m_file + QStringLiteral(": ") + f.errorString();
        return 15;
    };
    // Only the text fields are rewritten, in place: a log may be far too
    // big to copy. ExistingOnly: a log removed meanwhile is not made anew.
    QFile f(m_file);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return fail(f);
    QByteArray head(SdfHeaderSize, '\0');
    if (!f.seek(0) || f.read(head.data(), SdfHeaderSize) != SdfHeaderSize)
        return fail(f);
    SdfLog::WriteFixedText(m_log->Description, reinterpret_cast<uint8_t*>(head.data()) + SdfDescriptionAt);
    if (!f.seek(0) || f.write(head) != SdfHeaderSize)
        return fail(f);
    QByteArray rec(SdfRecordSize, '\0');
    for (int r = 0; r < m_sdf.RecordCount(); ++r) {
        const qint64 at = SdfHeaderSize + qint64(SdfRecordSize) * r;
        if (!f.seek(at) || f.read(rec.data(), SdfRecordSize) != SdfRecordSize)
            return fail(f);
        const int c = m_sdf.RecordChannel(r);
        SdfLog::WriteFixedText(m_log->Gui[size_t(c)].Caption, reinterpret_cast<uint8_t*>(rec.data()) + SdfCaptionAt);
        if (!f.seek(at) || f.write(rec) != SdfRecordSize)
            return fail(f);
    }
    if (!f.flush())
        return fail(f);
    f.close();
    if (f.error() != QFileDevice::NoError)
        return fail(f);
    return 0;
}

void TLogPlayer::AlignLiveToLog()
{
    if (!m_log || !m_live)
        return;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        const int row = m_log->FindTimebaseRow(m_log->SecPerDiv);
        if (row >= 0)
            m_live->StepTimebase(row);
        for (int c = 0; c < ChannelMax; ++c) {
            if (!m_log->Ch[size_t(c)].On)
                continue;
            const int r = m_log->FindRangeRow(c, m_log->Ch[size_t(c)].RangeValue);
            if (r >= 0)
                m_live->StepRange(c, r);
        }
    }
    m_live->SendSettings = 1;
}

// --- export ---------------------------------------------------------------------

TLogExport::TLogExport(TLogPlayer& player, TZozerParam& log)
    : m_player(player)
    , m_log(log)
{
}

TLogExport::~TLogExport()
{
    Restore();
}

bool TLogExport::Begin(const QString& file, const TExportPlan& plan, bool averaging, QString* error)
{
    return Begin(file, plan, averaging, platform::AgreeToReplace(file), error);
}

bool TLogExport::Begin(const QString& file, const TExportPlan& plan, bool averaging,
                       const std::optional<platform::FileStamp>& replace, QString* error)
{
    m_plan = plan;
    m_file = file;
    m_replace = replace;
    if (!m_export.Create(file)) {
        if (error)
            *error = m_export.ErrorText();
        m_failed = m_done = true;
        return false;
    }
    m_export.SetSampleRate(m_log.SampleRate, plan.Records() > 4);
    for (int c = 0; c < ChannelMax; ++c)
        if (plan.Included[size_t(c)])
            m_export.AddChannel(m_log.Gui[size_t(c)].Caption, m_log.Ch[size_t(c)].RangeValue, averaging,
                                m_log.Gui[size_t(c)].Color, false);
    for (int i = 0; i < plan.Padding; ++i)
        m_export.AddChannel(QString(), 1.0f, false, MwfPaddingColour, true);
    if (!m_export.WriteHeader()) {
        if (error)
            *error = m_export.ErrorText();
        m_failed = m_done = true;
        return false;
    }
    m_decimation = m_player.Reader().DecimationIndex;
    m_player.Reader().DecimationIndex = 0;
    m_position = 0;
    m_remaining = m_player.Reader().FrameCount();
    m_started = true;
    return true;
}

bool TLogExport::Step()
{
    if (m_done)
        return true;
    QIODevice* stream = m_player.Stream();
    bool last = m_remaining <= 0 || !stream;
    if (!last) {
        if (m_player.Reader().ReadLogBlock(stream, m_position) < 0) {
            m_error = QStringLiteral("out of memory");
            m_failed = m_done = true;
            Restore();
            return true;
        }
        const int64_t d = m_log.Samples[0].Filled;
        if (d > 0) {
            if (!m_export.WriteData(m_log, m_plan.Included, m_plan.Padding)) {
                m_error = m_export.ErrorText();
                m_failed = m_done = true;
                Restore();
                return true;
            }
            ++m_blocks;
        }
        if (d == 0 || m_remaining == d)
            last = true;
        m_remaining -= d;
        m_position += d;
    }
    if (!last)
        return false;
    Restore();
    m_done = true;
    if (!m_export.Finish()) {
        m_error = m_export.ErrorText();
        m_failed = true;
        return true;
    }
    // Finished: it waits beside the name for another try when it cannot
    // take it (another file there, or a failure said then).
    m_taken = m_export.CloseAs(m_file, m_replace) != 0;
    return true;
}

int TLogExport::TakeName(const QString& file, const std::optional<platform::FileStamp>& replace, QString* error)
{
    const int err = m_export.CloseAs(file, replace);
    m_taken = err != 0 && m_export.IsOpen();
    if (err == 0)
        m_file = file;
    else if (err != EEXIST && error)
        *error = m_export.ErrorText();
    return err;
}

void TLogExport::Cancel()
{
    m_done = true;
    m_failed = true;
    Restore();
}

void TLogExport::Restore()
{
    if (!m_started || m_restored)
        return;
    m_restored = true;
    m_player.Reader().DecimationIndex = m_decimation;
    // The view returns to the track bar's place.
    m_player.MoveToTrack(m_player.TrackPosition());
}

} // namespace zozer
