/*
 * Builds the ".mwf" export file: the constructor puts the magic into the header image,
 * SetSampleRate and AddChannel fill the header and per-channel records, and WriteHeader writes
 * header, records and data head from offset 0. WriteData, from a parameter set or from copied
 * samples, goes through WriteFrames, which encodes frames in blocks, writes them with pwrite at
 * m_end and patches the data length after each call. Close, Finish or CloseAs then hand the
 * temporary file to its name. Fail keeps the reason and discards the file, so later calls see it
 * closed and fail with that reason.
 */
#include "zozer/PelmorExport.h"
#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "platform/codepage.h"
#include "platform/system_reason.h"
#include "zozer/Lang.h"
#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace zozer {

using velstra::PutU16LE;
using velstra::PutU32LE;

namespace {

// Used by Scale: a range of 1.0 gives 922.79…, truncated to 922.
constexpr double ScaleFactor = 3.0 * 307.59766225776684;
// Frames encoded per write; with eight records a block is 1024 × 8 × 2 = 16384 bytes.
constexpr int FramesPerBlock = 1024;

// Writes n bytes at the offset through the descriptor: 0, or the system's
// error number. A write that fails part way (a full disc) keeps its reason,
// which a buffered file device reports as "Unknown error".
int WriteAt(int fd, qint64 at, const void* data, qint64 n)
{
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        // Each write is capped at 1 MiB; pwrite takes its own offset, so the file device's
        // position is left as it was.
        const ssize_t w = ::pwrite(fd, p, size_t(std::min<qint64>(n, qint64(1) << 20)), off_t(at));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write of zero bytes would loop forever; it is reported as EIO.
        if (w == 0)
            return EIO;
        p += w;
        at += w;
        n -= w;
    }
    return 0;
}

// In the C library's words, as the log keeps them; a box shows them in the
// program's language (UserReason).
QString ErrnoText(int err)
{
    return platform::SystemReasonForLog(err);
}

// The sample in the format's units: 64 per raw unit, held to 16 bits.
int16_t MwfSampleWord(float value)
{
    const double w = double(value) * 64.0;
    // Catches NaN and values at or below the bottom; NaN fails value > 0 and so gives -32768.
    if (!(w > -32768.0))
        return value > 0.0f ? int16_t(32767) : int16_t(-32768);  // also NaN: the bottom line
    if (w >= 32767.0)
        return 32767;
    // For example 1.01 gives 64.64, stored as 64; 600 gives 38400, held above at 32767.
    return int16_t(w);   // truncated toward zero
}

} // namespace

int ExportPadding(int k)
{
    // Padding brings the record count to 4 or 8: k = 3 gives 1, k = 6 gives 2, k = 4 or 8 gives 0.
    if (k == 3)
        return 1;
    if (k >= 5 && k <= 7)
        return 8 - k;
    return 0;
}

TExportPlan PlanExport(const std::array<bool, ChannelMax>& on, int k)
{
    TExportPlan plan;
    plan.Included = on;
    plan.On = int(std::count(on.begin(), on.end(), true));
    plan.K = k;
    plan.Padding = ExportPadding(k);
    return plan;
}

std::array<bool, ChannelMax> ChannelsOn(const TZozerParam& p, int limit)
{
    std::array<bool, ChannelMax> on{};
    // Channels at or above `limit` stay off.
    for (int c = 0; c < std::min(limit, ChannelMax); ++c)
        on[size_t(c)] = p.Ch[size_t(c)].On != 0;
    return on;
}

QString ExportQuestionText(int k, int padding)
{
    QString text = GetLangText(19);
    // Only the first "%d" and the first "%s" are replaced.
    const int d = text.indexOf(QLatin1String("%d"));
    if (d >= 0)
        text.replace(d, 2, QString::number(k));
    const int s = text.indexOf(QLatin1String("%s"));
    if (s >= 0)
        text.replace(s, 2, velstra::PluralText(padding, GetLangText(21)));
    return text;
}

TExportSamples CopyExportSamples(const TZozerParam& p, const std::array<bool, ChannelMax>& included)
{
    TExportSamples out;
    const TSampleRec& first = p.Samples[0];
    // The time order comes from channel 0's ring and is used for every channel; an index past a
    // channel's capacity gives 0.
    const TRingSpan span = first.InTimeOrder();
    out.Filled = span.Count;
    for (int c = 0; c < ChannelMax; ++c) {
        const TSampleRec& s = p.Samples[size_t(c)];
        // Such a channel keeps an empty vector; WriteData then writes 0 for each of its frames.
        if (!included[size_t(c)] || !s.Values)
            continue;
        std::vector<float>& v = out.Values[size_t(c)];
        v.reserve(span.Count);
        for (uint32_t k = 0; k < span.Count; ++k) {
            const uint32_t i = span.Index(k);
            v.push_back(i < s.Capacity ? s.Values[i] : 0.0f);
        }
    }
    return out;
}

PelmorExport::PelmorExport()
{
    PutU16LE(m_header.data(), MwfMagic);
    // A length of 20 until WriteHeader sets 20 plus 82 per record.
    PutU32LE(m_header.data() + 2, 20);
}

PelmorExport::~PelmorExport() = default;

bool PelmorExport::Fail(const QString& why)
{
    m_error = why;
    m_file.Discard();
    return false;
}

bool PelmorExport::Create(const QString& fileName)
{
    m_error.clear();
    if (!m_file.Open(fileName)) {
        m_error = m_file.ErrorText();
        return false;
    }
    return true;
}

uint16_t PelmorExport::Scale(float rangeValue)
{
    const double s = double(rangeValue) * ScaleFactor;
    if (!std::isfinite(s) || s <= -2147483648.0 || s >= 2147483648.0)
        return 0;
    // Keeps the low 16 bits: a range of 100 gives 92279, stored as 26743.
    return uint16_t(int64_t(s) & 0xFFFF);
}

uint8_t PelmorExport::RangeCode(float rangeValue)
{
    const double r = rangeValue;
    if (!(r > 1.0) || !std::isfinite(r))
        return 0x15;
    // For r = 2: log10(200) − 3 = −0.699 truncates to e = 0, g = 2, code (3 × 16) | 2 = 0x32; any
    // leading digit above 2 is stored as 5.
    const int e = int(std::trunc(std::log10(r * 100.0) - 3.0));
    int g = int(std::trunc(r / std::pow(10.0, e)));
    if (g > 2)
        g = 5;
    return uint8_t((((e + 3) * 16) | g) & 0xFF);
}

void PelmorExport::SetSampleRate(uint32_t rate, bool moreThanFour)
{
    // WriteHeader halves this again when there are more than four records, so `moreThanFour` has
    // to match the records added.
    PutU32LE(m_header.data() + 10, moreThanFour ? rate * 2 : rate);
}

void PelmorExport::AddChannel(const QString& name, float rangeValue, bool averaging, TColor colour, bool padding)
{
    if (m_count >= MwfMaxRecords)
        return;
    uint8_t* rec = m_records[size_t(m_count)].data();
    // Zeroed so that unused name bytes and fields read as 0.
    std::memset(rec, 0, MwfRecordSize);
    PutU16LE(rec, Scale(rangeValue));
    QByteArray bytes = platform::ToCp1250(name.left(MwfNameMax));
    // The name is cut at its first NUL after conversion and to 63 bytes, so at least one zero byte
    // ends it.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    bytes.truncate(MwfNameMax);
    std::memcpy(rec + 4, bytes.constData(), size_t(bytes.size()));
    rec[68] = RangeCode(rangeValue);
    // The low bits of the flags hold the record's index.
    uint16_t flags = uint16_t(m_count);
    if (averaging)
        flags |= MwfFlagAveraging;
    if (padding)
        flags |= MwfFlagPadding;
    PutU16LE(rec + 74, flags);
    PutU32LE(rec + 76, colour & 0xFFFFFF);
    ++m_count;
}

bool PelmorExport::WriteHeader()
{
    if (!m_file.IsOpen())
        return Fail(m_error.isEmpty() ? QStringLiteral("no file") : m_error);
    PutU32LE(m_header.data() + 2, uint32_t(20 + MwfRecordSize * m_count));
    // Byte 6 holds the record count in its upper bits: four records give 0x42.
    m_header[6] = uint8_t((m_count * 16) | 2);
    if (m_count > 4)
        PutU32LE(m_header.data() + 10, velstra::GetU32LE(m_header.data() + 10) / 2);
    QByteArray bytes(reinterpret_cast<const char*>(m_header.data()), MwfHeaderSize);
    for (int r = 0; r < m_count; ++r)
        bytes.append(reinterpret_cast<const char*>(m_records[size_t(r)].data()), MwfRecordSize);
    uint8_t data[MwfDataHeadSize] = {};
    // The data head is the magic followed by a length field at offset 2, which WriteFrames
    // patches.
    PutU16LE(data, MwfDataMagic);
    bytes.append(reinterpret_cast<const char*>(data), MwfDataHeadSize);
    if (const int err = WriteAt(m_file.Device().handle(), 0, bytes.constData(), bytes.size()))
        return Fail(QStringLiteral("%1: %2").arg(m_file.Target(), ErrnoText(err)));
    // The frames start right after the data head; the data length starts again at zero.
    m_end = bytes.size();
    m_total = 0;
    return true;
}

template <typename Value>
bool PelmorExport::WriteFrames(uint32_t frames, const std::array<bool, ChannelMax>& included, int padding,
                               Value value)
{
    if (!m_file.IsOpen())
        return Fail(m_error.isEmpty() ? QStringLiteral("no file") : m_error);
    const int fd = m_file.Device().handle();
    const int channels = int(std::count(included.begin(), included.end(), true));
    padding = std::max(padding, 0);
    const int64_t wordsPerFrame = channels + padding;
    // The data length must still fit the 32-bit length field; checked before anything is written.
    if (uint64_t(m_total) + uint64_t(frames) * uint64_t(wordsPerFrame) * 2u > 0xFFFFFFFFull)
        return Fail(QStringLiteral("%1: too many samples for the format").arg(m_file.Target()));

    std::vector<uint8_t> block;
    try {
        block.resize(size_t(FramesPerBlock * wordsPerFrame * 2));
    } catch (const std::bad_alloc&) {
        block.clear();
    }
    if (!block.empty() && frames > 0) {
        uint32_t k = 0;
        while (k < frames) {
            const uint32_t count = std::min<uint32_t>(frames - k, FramesPerBlock);
            uint8_t* w = block.data();
            // k advances inside this loop, so the outer loop goes on from the frame where the
            // block stopped.
            for (const uint32_t end = k + count; k < end; ++k) {
                for (int c = 0; c < ChannelMax; ++c) {
                    if (!included[size_t(c)])
                        continue;
                    PutU16LE(w, uint16_t(MwfSampleWord(value(c, k))));
                    w += 2;
                }
                // Each frame ends with `padding` zero words after the included channels.
                for (int z = 0; z < padding; ++z) {
                    PutU16LE(w, 0);
                    w += 2;
                }
            }
            const qint64 bytes = qint64(w - block.data());
            if (const int err = WriteAt(fd, m_end, block.data(), bytes))
                return Fail(QStringLiteral("%1: %2").arg(m_file.Target(), ErrnoText(err)));
            m_end += bytes;
            m_total += uint32_t(bytes);
        }
    }
    // The length field is right after every call.
    uint8_t total[4];
    PutU32LE(total, m_total);
    // The field sits 2 bytes into the data head, after the header and all records.
    if (const int err = WriteAt(fd, MwfHeaderSize + MwfRecordSize * m_count + 2, total, 4))
        return Fail(QStringLiteral("%1: %2").arg(m_file.Target(), ErrnoText(err)));
    return true;
}

bool PelmorExport::WriteData(const TZozerParam& p, const std::array<bool, ChannelMax>& included, int padding)
{
    const TSampleRec& first = p.Samples[0];
    const TRingSpan span = first.InTimeOrder();
    return WriteFrames(span.Count, included, padding, [&](int c, uint32_t k) {
        const TSampleRec& s = p.Samples[size_t(c)];
        const uint32_t i = span.Index(k);
        // A channel without values, or an index past its capacity, gives 0.
        return s.Values && i < s.Capacity ? s.Values[i] : 0.0f;
    });
}

bool PelmorExport::WriteData(const TExportSamples& s, const std::array<bool, ChannelMax>& included, int padding)
{
    return WriteFrames(s.Filled, included, padding, [&s](int c, uint32_t k) {
        const std::vector<float>& v = s.Values[size_t(c)];
        return k < v.size() ? v[k] : 0.0f;
    });
}

bool PelmorExport::Close()
{
    // After Fail the file is already discarded and the reason kept; nothing is committed.
    if (!m_file.IsOpen() && !m_error.isEmpty())
        return false;
    if (!m_file.Commit()) {
        m_error = m_file.ErrorText();
        return false;
    }
    return true;
}

bool PelmorExport::Finish()
{
    if (m_file.Finish())
        return true;
    m_error = m_file.ErrorText();
    return false;
}

int PelmorExport::CloseAs(const QString& fileName, const std::optional<platform::FileStamp>& replace)
{
    const int err = m_file.CommitTo(fileName, replace);
    // EEXIST clears the error so that the caller can ask for another name; any other error keeps a
    // text naming the file.
    if (err == 0 || err == EEXIST) {
        m_error.clear();
        return err;
    }
    m_error = QStringLiteral("%1: %2").arg(fileName, ErrnoText(err));
    return err;
}

} // namespace zozer
