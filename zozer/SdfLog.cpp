/*
 * Writes and reads the sdf oscilloscope log. The static writing side builds the header and
 * per-channel records from the live parameter set and writes them in one write. It then appends
 * interleaved 16-bit sample frames, whose mark bits MarkLogSample sets in the raw words
 * beforehand. Reading goes through an SdfLog object: ReadLogHeader parses and checks the header
 * and records into members, swapping big-endian numbers to little-endian order, and ApplyLogHeader
 * copies them into the log parameter set. The block readers and FindLogMark then fill that set's
 * sample records one screen at a time; each of them checks that a header was read.
 */
#include "zozer/SdfLog.h"
#include "common/byte_order.h"
#include "platform/codepage.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace zozer {

using velstra::GetU16LE;
using velstra::GetU32LE;
using velstra::PutU16LE;
using velstra::PutU32LE;

namespace {

// Sample values use only the low ten bits (masked with 0x3FF); MarkBits selects the two mark bits
// carried alongside them in a word.
constexpr uint16_t MarkBits = MarkM1 | MarkM2;
// A stored 512 means value 0, so words 0..1023 stand for -512..511.
constexpr uint16_t ZeroLine = 512;
// A stored timebase index the device writes for its 1 ms/div row.
constexpr uint32_t DeviceTimebase1ms = 262;
constexpr uint32_t DeviceTimebase1msRow = 9;

// Reads exactly n bytes at pos: n, fewer at the end, or -1 on failure.
qint64 ReadAt(QIODevice* stream, int64_t pos, void* to, qint64 n)
{
    // A read may deliver fewer bytes than asked, so the loop continues until n bytes arrive or
    // read returns 0. The short count lets callers tell a truncated file from a device error.
    if (!stream->seek(pos))
        return -1;
    qint64 got = 0;
    auto* p = static_cast<char*>(to);
    while (got < n) {
        const qint64 r = stream->read(p + got, n - got);
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

// Reverses the bytes in place, so a big-endian field can afterwards be read with the same
// little-endian getters as any other file.
void Swap16At(uint8_t* p, int at)
{
    std::swap(p[at], p[at + 1]);
}

void Swap32At(uint8_t* p, int at)
{
    std::swap(p[at], p[at + 3]);
    std::swap(p[at + 1], p[at + 2]);
}

bool ChannelTag(const uint8_t* tag)
{
    // The third byte, the channel digit, is not checked here.
    return tag[0] == 'C' && tag[1] == 'H' && tag[3] == '{';
}

int RangeRows(int32_t deviceType, int channel)
{
    // Type-32 devices use one range table for channels 0-3 and another for 4-7. The result is the
    // table size minus one, which a stored range index must stay below.
    if (deviceType == 32)
        return channel < 4 ? int(Ranges32Low.size()) - 1 : int(Ranges32High.size()) - 1;
    return int(Ranges16.size()) - 1;
}

int TimebaseRows(int32_t deviceType)
{
    return deviceType == 32 ? int(Timebase32.size()) - 1 : int(Timebase16.size()) - 1;
}

uint32_t StoredTimebaseRow(uint32_t stored)
{
    // Only the stored code 262 is remapped; any other stored value is taken as the row itself.
    return stored == DeviceTimebase1ms ? DeviceTimebase1msRow : stored;
}

// The word a sample goes into a log with: the value on the zero line of
// 512, held inside the ten bits the format gives it.
uint16_t SampleWord(float value, uint16_t raw)
{
    // A NaN fails all three tests and stays 512. Examples: 3.9 gives 515, -3.9 gives 509, 700
    // gives 1023 and -600 gives 0. The mark bits of raw are kept.
    int v = ZeroLine;
    if (value >= -512.0f && value <= 511.0f)
        v = int(value) + ZeroLine;             // truncated toward zero
    else if (value > 511.0f)
        v = 1023;
    else if (value < -512.0f)
        v = 0;
    return uint16_t(v) | uint16_t(raw & MarkBits);
}

} // namespace

// --- writing ------------------------------------------------------------------

int SdfLog::WriteFixedText(const QString& text, uint8_t* dest, int length)
{
    if (!dest || length <= 0)
        return 0;
    const QByteArray bytes = platform::ToCp1250(text);
    int n = 0;
    // Copying stops at an embedded NUL. With length 4 and "ABCDE", four bytes are copied, n is
    // pulled back to 3, byte 3 becomes NUL and 3 is returned.
    while (n < length && n < bytes.size() && bytes[n] != '\0') {
        dest[n] = uint8_t(bytes[n]);
        ++n;
    }
    if (n >= length)
        n = length - 1;
    std::memset(dest + n, 0, size_t(length - n));
    return n;
}

int SdfLog::WriteLogHeader(QIODevice* stream, const TZozerParam& live, char type, uint8_t* channels, QDate day)
{
    // Only the first min(ChannelCount, ChannelMax) channels can enter the mask. Bit c becomes the
    // digit c+1 in the record's tag.
    const int limit = int(std::min<uint32_t>(live.ChannelCount, ChannelMax));
    uint8_t mask = 0;
    for (int c = 0; c < limit; ++c)
        if (live.Ch[size_t(c)].On)
            mask |= uint8_t(1u << c);
    const int count = std::popcount(mask);
    if (channels)
        *channels = mask;
    if (count == 0)
        return -1;

    // The whole image is built zero-filled in memory, so reserved fields and unused text bytes are
    // zero. It is written in one write at offset 0, which overwrites an existing header in place.
    QByteArray file(SdfHeaderSize + SdfRecordSize * count, '\0');
    auto* h = reinterpret_cast<uint8_t*>(file.data());
    std::memcpy(h + SdfMagicAt, "OSC4", 4);
    PutU32LE(h + SdfCountAt, uint32_t(count));
    WriteFixedText(live.Description, h + SdfDescriptionAt);
    if (!day.isValid())
        day = QDate::currentDate();
    // Qt's dayOfWeek runs from 1 (Monday) to 7 (Sunday), so %7 stores Sunday as 0; the four time
    // words stay zero.
    const uint16_t date[8] = {uint16_t(day.year()), uint16_t(day.month()), uint16_t(day.dayOfWeek() % 7),
                              uint16_t(day.day()), 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        PutU16LE(h + SdfDateAt + 2 * i, date[i]);
    PutU32LE(h + SdfTypeAt, uint32_t(uint8_t(type)));

    // Row codes of the current selections (the code is the row's place in
    // its table).
    const TTimebaseRow* tb = live.CurrentTimebaseRow();
    // Without a selected row, the raw TimebaseIndex is stored instead; the range code below falls
    // back to RangeIndex the same way.
    const uint32_t timebase = tb ? uint32_t(tb->Code) : uint32_t(live.TimebaseIndex);
    int r = 0;
    for (int c = 0; c < limit; ++c) {
        if (!(mask & (1u << c)))
            continue;
        uint8_t* rec = h + SdfHeaderSize + SdfRecordSize * r;
        // Channel 2 gets the tag "CH3{" and the trailer "}CH3".
        const char digit = char('1' + c);
        rec[SdfTagAt] = 'C';
        rec[SdfTagAt + 1] = 'H';
        rec[SdfTagAt + 2] = uint8_t(digit);
        rec[SdfTagAt + 3] = '{';
        const TCh_Gui& gui = live.Gui[size_t(c)];
        PutU32LE(rec + SdfColourAt, gui.Color);
        WriteFixedText(gui.Caption, rec + SdfCaptionAt);
        WriteFixedText(gui.Name, rec + SdfNameAt);
        PutU16LE(rec + SdfRecordsAt, uint16_t(count));
        const TRangeRow* range = live.CurrentRangeRow(c);
        PutU16LE(rec + SdfRangeAt, uint16_t(range ? range->Code : live.Ch[size_t(c)].RangeIndex));
        PutU16LE(rec + SdfAcAt, live.Ch[size_t(c)].AC ? 1 : 0);
        PutU32LE(rec + SdfTimebaseAt, timebase);
        PutU32LE(rec + SdfRateAt, live.SampleRate);
        PutU32LE(rec + SdfSamplesPerScreenAt, live.SamplesPerScreen);
        PutU16LE(rec + SdfTrigChannelAt, uint16_t(live.TrigChannel));
        PutU32LE(rec + SdfTrigLevelAt, uint32_t(live.TrigLevel));
        PutU16LE(rec + SdfTrigModeAt, uint16_t(live.TrigMode));
        PutU16LE(rec + SdfTrigEdgeAt, uint16_t(live.TrigEdge));
        rec[SdfTrailerAt] = '}';
        rec[SdfTrailerAt + 1] = 'C';
        rec[SdfTrailerAt + 2] = 'H';
        rec[SdfTrailerAt + 3] = uint8_t(digit);
        ++r;
    }
    // A null stream counts as a stream failure, reported only after *channels has been set.
    if (!stream || !stream->seek(0) || stream->write(file) != file.size())
        return -2;
    return count;
}

int SdfLog::AppendLogFrames(const TZozerParam& p, QIODevice* stream, uint8_t channels, int64_t s, int64_t k)
{
    if (s < 0)
        return -3;
    const int n = std::popcount(channels);
    if (k < 1 || n == 0)
        return -2;
    // Every selected channel is checked: for example, s = 990 and k = 20 against a capacity of
    // 1000 gives -3.
    for (int c = 0; c < ChannelMax; ++c)
        if ((channels & (1u << c)) && s + k > int64_t(p.Samples[size_t(c)].Capacity))
            return -3;
    std::vector<uint8_t> frames;
    try {
        // For each sample index, a frame holds one word per selected channel in ascending channel
        // order. Channels 0b101 with k = 3 give six words, or 12 bytes.
        frames.resize(size_t(2 * n * k));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    uint8_t* w = frames.data();
    for (int64_t i = 0; i < k; ++i) {
        const size_t at = size_t(s + i);
        for (int c = 0; c < ChannelMax; ++c) {
            if (!(channels & (1u << c)))
                continue;
            const TSampleRec& rec = p.Samples[size_t(c)];
            PutU16LE(w, SampleWord(rec.Values[at], rec.RawSamples[at]));
            w += 2;
        }
    }
    if (!stream)
        return 0;
    const qint64 size = qint64(frames.size());
    if (stream->write(reinterpret_cast<const char*>(frames.data()), size) != size)
        return -4;
    return 0;
}

int SdfLog::MarkLogSample(TZozerParam& p, uint16_t mark, int64_t index)
{
    // The index is bounded by ring 0, then checked against each channel's own capacity, so a
    // shorter ring is skipped rather than written past.
    if (index < 0 || index >= int64_t(p.Samples[0].Capacity))
        return -1;
    const int limit = int(std::min<uint32_t>(p.ChannelCount, ChannelMax));
    for (int c = 0; c < limit; ++c) {
        TSampleRec& rec = p.Samples[size_t(c)];
        if (index < int64_t(rec.Capacity))
            rec.RawSamples[index] |= mark;
    }
    return 0;
}

QString SdfLog::TypeText(uint32_t code)
{
    switch (code) {
    case SdfPcScreen:
        return QStringLiteral("PC Color Screen");
    case SdfPcLog:
        return QStringLiteral("PC Color Log");
    case SdfDeviceScreen:
        return QStringLiteral("ZarvoColor Screen");
    case SdfDeviceLog:
        return QStringLiteral("ZarvoColor Log");
    case SdfOldDeviceColourLog:
        return QStringLiteral("OLD: Zarvo Color Log");
    case SdfOldPcScreen:
    case SdfOldPcScreen2:
        return QStringLiteral("OLD: PC Screen");
    case SdfOldPcLog:
        return QStringLiteral("OLD: PC Log");
    case SdfOldDeviceLog:
        return QStringLiteral("OLD: Zarvo Log");
    default:
        return QString();
    }
}

// --- reading ------------------------------------------------------------------

SdfLog::SdfLog(TZozerParam* log)
    : m_log(log)
{
}

bool SdfLog::OldFormat() const
{
    return m_type == SdfOldPcScreen || m_type == SdfOldPcScreen2 || m_type == SdfOldDeviceLog ||
           m_type == SdfOldPcLog || m_type == SdfOldDeviceColourLog;
}

int SdfLog::ReadLogHeader(QIODevice* stream)
{
    if (!stream || !stream->isOpen())
        return -1;
    // Everything is parsed into locals and members are assigned only after every check passes, so
    // a failed read leaves the previous file's state as it was.
    std::array<uint8_t, SdfHeaderSize> header{};
    const qint64 got = ReadAt(stream, 0, header.data(), SdfHeaderSize);
    if (got < 0)
        return -4;
    if (got < SdfHeaderSize)
        return -3;

    // The type field read as a little-endian u32: a big-endian file shows
    // its small number in the top byte.
    const uint32_t stored = GetU32LE(header.data() + SdfTypeAt);
    bool big = false;
    uint32_t type = 0;
    int32_t deviceType = 0;
    if (std::memcmp(header.data(), "OSC1", 4) == 0) {
        deviceType = 16;
        if (stored == 17 || stored == 34 || stored == 68) {
            type = stored;
        } else if (stored == 0x33000000u) {
            type = SdfOldDeviceLog;
            big = true;
        }
    } else if (std::memcmp(header.data(), "OSC4", 4) == 0) {
        deviceType = 32;
        if (stored == SdfPcScreen || stored == SdfPcLog) {
            type = stored;
        } else if (stored == 0x44000000u) {
            type = SdfOldDeviceColourLog;
            big = true;
        } else if (stored == 0x53000000u || stored == 0x55000000u) {
            // The type code sits in the top byte: 0x53000000 >> 24 gives 83, the device screen
            // code.
            type = stored >> 24;
            big = true;
        }
    }
    if (type == 0)
        return -5;
    // Only numeric header fields are swapped and text stays as it is; afterwards the header image
    // reads as little-endian.
    if (big) {
        Swap32At(header.data(), SdfCountAt);
        Swap32At(header.data(), SdfReservedAt);
        Swap32At(header.data(), SdfTypeAt);
        for (int i = 0; i < 8; ++i)
            Swap16At(header.data(), SdfDateAt + 2 * i);
    }
    const uint32_t records = GetU32LE(header.data() + SdfCountAt);
    // A count above SdfMaxRecords would overrun the fixed per-record arrays below.
    if (records == 0 || records > uint32_t(SdfMaxRecords))
        return -2;

    const bool oldScreen = type == SdfOldPcScreen || type == SdfOldPcScreen2;
    const int64_t size = stream->size();
    std::array<std::array<uint8_t, SdfRecordSize>, SdfMaxRecords> images{};
    std::array<int64_t, SdfMaxRecords> offsets{};
    std::array<int, SdfMaxRecords> channelOf{};
    int64_t pos = SdfHeaderSize;
    int64_t oldCount = 0;
    uint32_t timebaseRow = 0;
    for (int r = 0; r < int(records); ++r) {
        uint8_t* rec = images[size_t(r)].data();
        const qint64 n = ReadAt(stream, pos, rec, SdfRecordSize);
        if (n < 0)
            return -7;
        if (n < SdfRecordSize)
            return -6;
        pos += SdfRecordSize;
        if (big) {
            for (int at : {SdfOldCountAt, SdfColourAt, SdfRecordReservedAt, SdfTimebaseAt, SdfRateAt,
                           SdfSamplesPerScreenAt, SdfTrigLevelAt, 556})
                Swap32At(rec, at);
            for (int at : {SdfRecordsAt, 526, SdfRangeAt, SdfAcAt, SdfTrigChannelAt, 546, SdfTrigModeAt,
                           SdfTrigEdgeAt})
                Swap16At(rec, at);
        }
        // Example: a tag digit '3' is 0x33, minus 1 gives 0x32, and & 7 gives channel 2. A record
        // without a tag takes its own index as its channel.
        const int channel = ChannelTag(rec + SdfTagAt) ? ((rec[SdfTagAt + 2] - 1) & 7) : r;
        channelOf[size_t(r)] = channel;
        // Nothing may point past a table.
        if ((GetU16LE(rec + SdfRangeAt) & 0x7F) >= RangeRows(deviceType, channel))
            return -7;
        // The timebase and the old sample count come from the first record only.
        if (r == 0) {
            timebaseRow = StoredTimebaseRow(GetU32LE(rec + SdfTimebaseAt));
            if (timebaseRow >= uint32_t(TimebaseRows(deviceType)))
                return -7;
            oldCount = GetU32LE(rec + SdfOldCountAt);
        }
        // In old screen files, each record is followed by oldCount 32-bit values. A block reaching
        // past the end of the file fails with -7 before anything is kept.
        if (oldScreen) {
            // Each record is followed by its channel's block of 32-bit values.
            offsets[size_t(r)] = pos;
            if (pos + oldCount * 4 > size)
                return -7;
            pos += oldCount * 4;
        }
    }

    int64_t frames = 0;
    if (oldScreen) {
        frames = oldCount;
        m_firstFrame = 0;
    } else {
        // In other layouts, frames follow the last record with one word per record, so record r's
        // first word lies 2r bytes into the first frame. With two records the samples start at 288
        // + 2 × 632 = 1552, and a 5552-byte file holds (5552 − 1552) / 4 = 1000 frames. A trailing
        // partial frame is not counted.
        for (int r = 0; r < int(records); ++r)
            offsets[size_t(r)] = pos + 2 * r;
        frames = size > pos ? (size - pos) / (2 * int64_t(records)) : 0;
        m_firstFrame = pos;
    }

    m_header = header;
    m_recordImage = images;
    m_dataOffset = offsets;
    m_channelOf = channelOf;
    m_bigEndian = big;
    m_type = type;
    m_deviceType = deviceType;
    m_records = int(records);
    m_frames = frames;
    m_timebaseRow = timebaseRow;
    m_read = true;
    return 0;
}

int SdfLog::ApplyLogHeader(QIODevice*)
{
    if (!m_read || !m_log)
        return -1;
    TZozerParam& p = *m_log;
    p.State = StateOffline;
    p.DeviceType = m_deviceType;
    p.Description = platform::FixedFieldText(m_header.data() + SdfDescriptionAt, SdfTextSize);
    p.ChannelCount = uint32_t(m_records);

    p.SelectTimebaseTable(int(m_timebaseRow));
    // The rate and screen length come from the timebase row; a roll row sets trigger mode 3, any
    // other row 0.
    if (const TTimebaseRow* row = p.CurrentTimebaseRow()) {
        p.SampleRate = row->SampleRate;
        p.SecPerDiv = row->SecPerDiv;
        p.RollMode = row->Roll;
        p.SamplesPerScreen = row->SamplesPerScreen;
        p.TrigMode = row->Roll ? 3 : 0;
    }

    // All eight channels are cleared first, so a channel the file lacks stays off with empty texts
    // and an empty ring. If two records name the same channel, the later record's name, range and
    // caption win.
    for (int c = 0; c < ChannelMax; ++c) {
        TChannel& ch = p.Ch[size_t(c)];
        ch.On = 0;
        ch.InLog = 0;
        p.Gui[size_t(c)].Name.clear();
        p.Gui[size_t(c)].Caption.clear();
        TSampleRec& s = p.Samples[size_t(c)];
        s.Raw = 0;
        s.WritePos = 0;
        s.RingLen = 0;
        s.OldestPos = 0;
        s.Filled = 0;
        p.Probe[size_t(c)].Enabled = 0;
    }
    for (int r = 0; r < m_records; ++r) {
        const uint8_t* rec = m_recordImage[size_t(r)].data();
        const int c = m_channelOf[size_t(r)];
        TChannel& ch = p.Ch[size_t(c)];
        ch.On = 1;
        ch.InLog = 1;
        ch.AC = GetU16LE(rec + SdfAcAt) != 0 ? 1 : 0;
        p.SelectRangeTable(c, GetU16LE(rec + SdfRangeAt) & 0x7F);
        ch.Inverted = 0;
        if (const TRangeRow* row = p.CurrentRangeRow(c))
            ch.RangeValue = row->VoltsPerDiv;
        p.Gui[size_t(c)].Name = platform::FixedFieldText(rec + SdfNameAt, SdfTextSize);
        p.Gui[size_t(c)].Caption = platform::FixedFieldText(rec + SdfCaptionAt, SdfTextSize);
    }
    return 0;
}

int64_t SdfLog::ReadLogBlock(QIODevice* stream, int64_t position)
{
    if (OldScreen())
        return ReadOldScreenBlock(stream, position);
    // The decimation index is clamped into 0..5, giving a step between 1 and 50.
    const int d = LogDecimation[size_t(std::clamp(DecimationIndex, 0, int(LogDecimation.size()) - 1))];
    return ReadFrames(stream, position, d);
}

int64_t SdfLog::ReadFullScreen(QIODevice* stream, int64_t position)
{
    return OldScreen() ? ReadOldScreenBlock(stream, position) : ReadFrames(stream, position, 1);
}

int64_t SdfLog::ReadFrames(QIODevice* stream, int64_t a, int d)
{
    if (!m_read || !m_log || !stream)
        return 0;
    TZozerParam& p = *m_log;
    // Every ring must hold SampleCapacity, otherwise -1 is returned before anything is written.
    for (const TSampleRec& s : p.Samples)
        if (s.Capacity < SampleCapacity)
            return -1;
    int64_t count = std::min<int64_t>(p.SamplesPerScreen, SampleCapacity);
    if (a < 0 || a >= m_frames)
        return 0;
    const int n = m_records;
    const int64_t frameBytes = 2 * int64_t(n);
    // Frames spanned: with 1000 per screen, d = 5 and 2000 frames left, f is clipped from 5000 to
    // 2000, and count becomes 400.
    int64_t f = count * d;
    if (a + f > m_frames) {
        f = m_frames - a;
        count = f / d;
    }
    // The work buffer holds one chunk; it is kept for the next block.
    const int64_t chunkFrames = std::min<int64_t>(LogChunkFrames, f);
    // The buffer only grows and is reused by later blocks.
    try {
        if (m_work.size() < size_t(chunkFrames * frameBytes))
            m_work.resize(size_t(chunkFrames * frameBytes));
    } catch (const std::bad_alloc&) {
        return -1;
    }

    // Which channel takes the word of each record.
    std::array<int, SdfMaxRecords> takes{};
    for (int r = 0; r < n; ++r) {
        const int c = m_channelOf[size_t(r)];
        // A record whose channel is off gets -1, so its words are read but dropped.
        takes[size_t(r)] = p.Ch[size_t(c)].On ? c : -1;
    }

    int64_t lastRead = 0;
    int64_t entry = 0;
    int64_t done = 0;
    int64_t pos = m_firstFrame + frameBytes * a;
    while (done < f && entry < count) {
        const int64_t want = std::min<int64_t>(chunkFrames, f - done);
        const qint64 got = ReadAt(stream, pos, m_work.data(), want * frameBytes);
        if (got <= 0) {
            lastRead = std::max<qint64>(got, 0);
            break;
        }
        lastRead = got;
        const int64_t chunk = got / frameBytes;
        // Within a chunk every d-th frame becomes one entry, until count entries are filled.
        for (int64_t j = 0; j < chunk && entry < count; j += d, ++entry) {
            const uint8_t* frame = m_work.data() + j * frameBytes;
            // Channels without a record in the frame read as the zero line.
            for (int c = 0; c < ChannelMax; ++c)
                p.Samples[size_t(c)].RawSamples[entry] = ZeroLine;
            uint16_t marks = 0;
            for (int r = 0; r < n; ++r) {
                const uint16_t word = m_bigEndian ? velstra::GetU16BE(frame + 2 * r) : GetU16LE(frame + 2 * r);
                marks |= word & MarkBits;
                if (takes[size_t(r)] >= 0)
                    p.Samples[size_t(takes[size_t(r)])].RawSamples[entry] = word;
            }
            // Marks show on the first channel.
            if (!m_bigEndian)
                p.Samples[0].RawSamples[entry] |= marks;
        }
        pos += chunk * frameBytes;
        done += chunk;
        if (got < want * frameBytes)
            break;   // the file ended early
    }
    // From here on, count is the number of entries actually filled.
    count = std::min(count, entry);

    for (int c = 0; c < ChannelMax; ++c) {
        TSampleRec& s = p.Samples[size_t(c)];
        for (int64_t i = 0; i < count; ++i)
            s.Values[i] = float(int(s.RawSamples[i] & 0x3FF) - ZeroLine);
        s.Raw = 0;
        s.WritePos = 0;
        // WritePos and OldestPos restart at 0, so the ring reads from its start: RingLen holds a
        // screen and Filled the entries read.
        s.RingLen = p.SamplesPerScreen;
        s.OldestPos = 0;
        s.Filled = uint32_t(count);
    }
    // At step 5 the time factor is 0.2.
    p.TimeFactor = 1.0f / float(d);
    // The result is the byte count of the last chunk read, not the total.
    return lastRead;
}

int64_t SdfLog::ReadOldScreenBlock(QIODevice* stream, int64_t a)
{
    if (!m_read || !m_log || !stream)
        return 0;
    TZozerParam& p = *m_log;
    for (const TSampleRec& s : p.Samples)
        if (s.Capacity < SampleCapacity)
            return -1;
    if (a < 0 || a >= m_frames)
        return 0;
    // The count is the smallest of a screen, the values left after a, and the capacity.
    const int64_t count =
        std::min<int64_t>(std::min<int64_t>(p.SamplesPerScreen, m_frames - a), SampleCapacity);
    std::vector<uint8_t> block;
    try {
        block.resize(size_t(count * 4));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (TSampleRec& s : p.Samples)
        std::fill(s.RawSamples, s.RawSamples + count, ZeroLine);

    // Each channel's block goes straight into its own record, in ascending
    // channel order, so the first channel's marks gather all channels'.
    int64_t lastRead = 0;
    for (int c = 0; c < ChannelMax; ++c) {
        if (!p.Ch[size_t(c)].On)
            continue;
        int r = -1;
        // The search runs from the last record, so a channel named by several records takes the
        // last record's block.
        for (int i = m_records - 1; i >= 0; --i)
            if (m_channelOf[size_t(i)] == c) {
                r = i;
                break;
            }
        if (r < 0)
            continue;
        const qint64 got = ReadAt(stream, m_dataOffset[size_t(r)] + 4 * a, block.data(), count * 4);
        // A failed read skips this channel, whose words stay at the zero line.
        if (got < 0)
            continue;
        lastRead = got;
        const int64_t values = got / 4;
        uint16_t* raw = p.Samples[size_t(c)].RawSamples;
        uint16_t* first = p.Samples[0].RawSamples;
        for (int64_t i = 0; i < values; ++i) {
            const uint32_t v = m_bigEndian ? velstra::GetU32BE(block.data() + 4 * i) : GetU32LE(block.data() + 4 * i);
            // The marks are the top bits of the stored word; a negative
            // value's sign bits are no mark.
            const uint16_t word = uint16_t(v + ZeroLine);
            raw[i] = word;
            first[i] |= word & MarkBits;
        }
    }
    for (int c = 0; c < ChannelMax; ++c) {
        TSampleRec& s = p.Samples[size_t(c)];
        for (int64_t i = 0; i < count; ++i)
            s.Values[i] = float(int(s.RawSamples[i] & 0x3FF) - ZeroLine);
        s.Raw = 0;
        s.WritePos = 0;
        s.RingLen = p.SamplesPerScreen;
        s.OldestPos = 0;
        s.Filled = uint32_t(count);
    }
    return lastRead;
}

int64_t SdfLog::FindLogMark(QIODevice* stream, int direction, int64_t start)
{
    if (start < 0 || start > m_frames)
        return -1;
    if (direction == 0)
        return -2;
    if (!m_read || !m_log || !stream)
        return 0;
    const TSampleRec& first = m_log->Samples[0];
    // Marks are tested in channel 0's raw words, into which the block readers gather the marks.
    auto marked = [&](int64_t i) { return (first.RawSamples[i] & MarkBits) != 0; };

    const int64_t screen = std::min<int64_t>(m_log->SamplesPerScreen, SampleCapacity);
    if (screen <= 0)
        return 0;
    if (direction > 0) {
        // Forward search: reads full screens from start and returns the first marked frame. b
        // advances by the entries read, and Filled 0 ends the search.
        for (int64_t b = start; b < m_frames;) {
            if (ReadFullScreen(stream, b) < 0)
                return 0;
            const int64_t n = first.Filled;
            if (n == 0)
                break;
            for (int64_t i = 0; i < n; ++i)
                if (marked(i))
                    return b + i;
            b += n;
        }
    } else {
        // Backward search: each step reads the screen ending just before b and scans it from its
        // end. With a screen of 1000 and b = 2500, it reads 1500..2499, then 500..1499, then
        // 0..499.
        for (int64_t b = start; b > 0;) {
            const int64_t a = std::max<int64_t>(0, b - screen);
            if (ReadFullScreen(stream, a) < 0)
                return 0;
            // Filled can exceed b - a when the screen runs past b, so only frames before b are
            // scanned.
            const int64_t n = std::min<int64_t>(first.Filled, b - a);
            if (n <= 0)
                break;
            for (int64_t i = n - 1; i >= 0; --i)
                if (marked(i))
                    return a + i;
            b = a;
        }
    }
    return 0;
}

} // namespace zozer
