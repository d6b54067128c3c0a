/*
 * Holds the oscilloscope's parameter set, which combines static range and timebase tables per
 * device type, one sample ring per channel, calibration scaling, probe formulas and SI text. A
 * selection is a pointer into one of the tables plus a row count. SelectRangeTable and
 * SelectTimebaseTable set it, StepRange and StepTimebase move the index inside it, and
 * CurrentRangeRow and CurrentTimebaseRow read the row back. FindRangeRow and FindTimebaseRow
 * search the twin set's selections, and StepTimebase checks the twin's log state before moving.
 * The constructor allocates the per-channel buffers that ScaleSamples turns from raw words into
 * values, and InTimeOrder walks a ring from oldest to newest.
 */
#include "zozer/ZozerParam.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zozer {

// Every table ends with a row of code -1. CountRows stops there, and RangeTableFor and
// TimebaseTableFor leave that row out of their row count.
const std::array<TRangeRow, 10> Ranges16 = {{
    {0, 0.25f}, {1, 0.5f}, {2, 1.0f}, {3, 2.5f}, {4, 5.0f},
    {5, 10.0f}, {6, 20.0f}, {7, 50.0f}, {8, 100.0f},
    {-1, 0.0f},
}};

const std::array<TRangeRow, 12> Ranges32Low = {{
    {0, 0.05f}, {1, 0.1f}, {2, 0.2f}, {3, 0.5f}, {4, 1.0f}, {5, 2.0f},
    {6, 5.0f}, {7, 10.0f}, {8, 20.0f}, {9, 50.0f}, {10, 100.0f},
    {-1, 0.0f},
}};

const std::array<TRangeRow, 4> Ranges32High = {{
    {0, 2.5f}, {1, 5.0f}, {2, 10.0f},
    {-1, 0.0f},
}};

const std::array<TTimebaseRow, 15> Timebase16 = {{
    {0, 100e-6f, 2000000, 2000, 0, 0},
    {1, 200e-6f, 1000000, 2000, 0, 0},
    {2, 500e-6f, 500000, 2500, 0, 0},
    {3, 1e-3f, 200000, 2000, 0, 0},
    {4, 2e-3f, 200000, 4000, 0, 0},
    {5, 5e-3f, 100000, 5000, 0, 0},
    {6, 10e-3f, 100000, 10000, 0, 0},
    {7, 20e-3f, 100000, 20000, 0, 0},
    {8, 50e-3f, 100000, 50000, 0, 0},
    {9, 100e-3f, 20000, 20000, 0, 0},
    {10, 0.5f, 10000, 50000, 1, 0},
    {11, 1.0f, 10000, 100000, 1, 0},
    {12, 2.0f, 10000, 200000, 1, 0},
    {13, 5.0f, 10000, 500000, 1, 0},
    {-1, 0.0f, 0, 0, 0, 0},
}};

const std::array<TTimebaseRow, 22> Timebase32 = {{
    {0, 1e-6f, 20000000, 1000, 0, 0},
    {1, 2e-6f, 20000000, 1000, 0, 0},
    {2, 5e-6f, 20000000, 1000, 0, 0},
    {3, 10e-6f, 20000000, 2000, 0, 0},
    {4, 20e-6f, 20000000, 4000, 0, 0},
    {5, 50e-6f, 20000000, 10000, 0, 0},
    {6, 100e-6f, 10000000, 10000, 0, 0},
    {7, 200e-6f, 10000000, 20000, 0, 0},
    {8, 500e-6f, 10000000, 50000, 0, 0},
    {9, 1e-3f, 1000000, 10000, 0, 1},
    {10, 2e-3f, 1000000, 20000, 0, 1},
    {11, 5e-3f, 1000000, 50000, 0, 1},
    {12, 10e-3f, 100000, 10000, 0, 0},
    {13, 20e-3f, 100000, 20000, 0, 0},
    {14, 50e-3f, 100000, 50000, 0, 0},
    {15, 100e-3f, 20000, 20000, 1, 0},
    {16, 200e-3f, 20000, 40000, 1, 0},
    {17, 0.5f, 10000, 50000, 1, 0},
    {18, 1.0f, 10000, 100000, 1, 0},
    {19, 2.0f, 10000, 200000, 1, 0},
    {20, 5.0f, 10000, 500000, 1, 0},
    {-1, 0.0f, 0, 0, 0, 0},
}};

std::mutex SPmutex;

namespace {

// Indexed by channel; the constructor copies entry c into Gui[c].Color.
const TColor DefaultChannelColors[ChannelMax] = {
    0x0000FF, 0x00FFFF, 0x008000, 0xFF0000, 0xFF00FF, 0x008080, 0x00FF00, 0xFFFF00,
};

// The range table of a channel for a device type, and its real row count.
const TRangeRow* RangeTableFor(int32_t deviceType, int channel, int* rows)
{
    // Any device type other than 32, including 0, gets Ranges16 for every channel; *rows excludes
    // the end row, so Ranges16 gives 9.
    const TRangeRow* table = Ranges16.data();
    *rows = int(Ranges16.size()) - 1;
    if (deviceType == 32) {
        // For device type 32, channel indices below 4 use the low table and 4-7 use the high one
        // (3 rows).
        if (channel < 4) {
            table = Ranges32Low.data();
            *rows = int(Ranges32Low.size()) - 1;
        } else {
            table = Ranges32High.data();
            *rows = int(Ranges32High.size()) - 1;
        }
    }
    return table;
}

const TTimebaseRow* TimebaseTableFor(int32_t deviceType, int* rows)
{
    // Any type other than 32 falls back to Timebase16 (14 rows); Timebase32 gives 21.
    if (deviceType == 32) {
        *rows = int(Timebase32.size()) - 1;
        return Timebase32.data();
    }
    *rows = int(Timebase16.size()) - 1;
    return Timebase16.data();
}

// Rows of a table up to its end row, at most SelectionMax.
template <typename Row>
int CountRows(const Row* table)
{
    int n = 0;
    // Stops at the end row or at SelectionMax, so a full Timebase32 table counts 21.
    while (n < SelectionMax && table[n].Code != -1)
        ++n;
    return n;
}

// The row a step request leads to, or -1 when it leads nowhere.
int StepTarget(int current, int count, int request)
{
    // Example: current 3 of 9 rows with StepUp gives 4; current 8 with StepUp gives 9, which is
    // not below count, so -1. Asking for the current row also gives -1, because nothing would
    // change.
    int row;
    if (request == StepDown)
        row = current - 1;
    else if (request == StepUp)
        row = current + 1;
    else
        row = request;
    if (row < 0 || row >= count || row == current)
        return -1;
    return row;
}

// The first row of a selection whose value is at least v: -2 when the
// selection ends first, -1 after SelectionMax rows.
template <typename Row, typename Value>
int FindRow(const Row* table, int count, float v, Value value)
{
    // A value that no row reaches ends at the count or the end row with -2; -1 is returned only
    // when SelectionMax rows were all below v.
    for (int i = 0; i < SelectionMax; ++i) {
        if (i >= count || table[i].Code == -1)
            return -2;
        if (value(table[i]) >= v)
            return i;
    }
    return -1;
}

} // namespace

TZozerParam::TZozerParam(BufferAllocator alloc)
{
    // The buffers must start zero-filled, so the fallback allocator is calloc rather than malloc.
    if (!alloc)
        alloc = &std::calloc;
    for (int c = 0; c < ChannelMax; ++c) {
        Gui[c].Name = QStringLiteral("CH%1").arg(c + 1);
        Gui[c].Color = DefaultChannelColors[c];
    }
    // Zero-filled, so a ring never shows what the memory held before.
    for (int c = 0; c < ChannelMax; ++c) {
        auto* raw = static_cast<uint16_t*>(alloc(SampleCapacity, sizeof(uint16_t)));
        // The float buffer is requested only after the raw one succeeded. On failure the raw
        // buffer is freed and the loop stops, so every later channel keeps Capacity 0 and
        // m_buffersFor counts buffered channels from the first on.
        auto* values = raw ? static_cast<float*>(alloc(SampleCapacity, sizeof(float))) : nullptr;
        if (!raw || !values) {
            std::free(raw);
            break;
        }
        Samples[c].RawSamples = raw;
        Samples[c].Values = values;
        Samples[c].Capacity = SampleCapacity;
        m_buffersFor = c + 1;
    }
}

TZozerParam::~TZozerParam()
{
    // A log still being written keeps what it holds.
    if (LogFile)
        LogFile->Finish();
    // Channels that never got buffers hold nullptr here, which std::free ignores.
    for (TSampleRec& s : Samples) {
        std::free(s.RawSamples);
        std::free(s.Values);
    }
}

void TZozerParam::ScaleSamples()
{
    const TSampleRec& first = Samples[0];
    // Capacity 0 on the first channel means no buffers were allocated at all.
    if (first.Capacity == 0)
        return;
    // All active channels share the first channel's ring length.
    const uint32_t n = std::min(first.RingLen, first.Capacity);
    const uint32_t active = std::min<uint32_t>(ActiveChannels, ChannelMax);
    // In continuous trigger mode the all-end-values test is skipped, so values are always
    // calibrated.
    const bool continuous = TrigMode == 3;

    for (uint32_t c = 0; c < active; ++c) {
        TSampleRec& s = Samples[c];
        // Buffers exist only for a prefix of the channels, so the first unbuffered channel ends
        // the loop.
        if (s.Capacity == 0)
            break;
        const TChannel& chan = Ch[c];
        const float sign = chan.Inverted ? -1.0f : 1.0f;
        // A range index outside the calibration table gets no correction.
        float offset = 0.0f, gainPos = 1.0f, gainNeg = 1.0f;
        const int r = chan.RangeIndex;
        if (r >= 0 && r < CalibRanges) {
            offset = Calib[c].Offset[r];
            gainPos = Calib[c].GainPos[r];
            gainNeg = Calib[c].GainNeg[r];
        }
        // Positions wrap at the channel's ring length (kept inside its buffer).
        const uint32_t wrap = (s.RingLen > 0 && s.RingLen <= s.Capacity) ? s.RingLen : s.Capacity;

        // A block of nothing but the two end values is a channel without
        // signal (or overdriven): it is shown as it came, uncalibrated.
        bool raw = false;
        if (!continuous) {
            raw = true;
            uint32_t pos = 0;
            // Only the low bits are tested, so mark bits M1 and M2 do not stop a block from
            // counting as raw.
            for (uint32_t i = 0; i < n; ++i) {
                const uint16_t v = s.RawSamples[pos] & RawValueMask;
                if (v != 0 && v != 1023) {
                    raw = false;
                    break;
                }
                if (++pos >= wrap)
                    pos = 0;
            }
        }
        s.Raw = raw ? 1 : 0;

        uint32_t pos = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // Centres the sample on 0: raw 700 becomes 188, raw 0 becomes -512.
            float v = float(int(s.RawSamples[pos] & RawValueMask) - 512);
            if (!raw) {
                float d = v - offset;
                // Example: 188 with offset 10 and gainPos 1.1 gives 178 * 1.1 = 195.8; an inverted
                // channel then stores -195.8. Raw 1023 with offset -20 gives 531 times the gain,
                // which is clamped to 511.
                d = d >= 0.0f ? d * gainPos : d * gainNeg;
                if (d > 511.0f)
                    d = 511.0f;
                else if (d < -512.0f)
                    d = -512.0f;
                v = d;
            }
            s.Values[pos] = sign * v;
            if (++pos >= wrap)
                pos = 0;
        }
    }
}

float TZozerParam::ApplyProbe(int channel, float x) const
{
    // The mask keeps the index inside the array: channel 9 reads probe 1.
    const TCh_Probe& p = Probe[channel & (ChannelMax - 1)];
    if (!p.Enabled)
        return x;
    // Example: A 10, B 0, C 2 turns 3 into 15.
    const float y = p.A * x + p.B;
    return p.C != 0.0f ? y / p.C : y;
}

float TZozerParam::ApplyProbeGain(int channel, float x) const
{
    const TCh_Probe& p = Probe[channel & (ChannelMax - 1)];
    if (!p.Enabled)
        return x;
    // The offset B is left out, because it cancels in a difference of two values.
    const float y = p.A * x;
    return p.C != 0.0f ? y / p.C : y;
}

TRingSpan TSampleRec::InTimeOrder() const
{
    TRingSpan span;
    const uint32_t ring = RingLen;
    // Example: RingLen 10, Filled 10, OldestPos 4 gives First 5 and Count 9, skipping the doubled
    // newest sample at 4.
    span.Count = std::min(Filled, ring);
    if (ring == 0 || span.Count == 0)
        return TRingSpan{};
    span.Ring = ring;
    span.First = OldestPos < ring ? OldestPos : 0;
    // With OldestPos 0 the wrap happened exactly at the ring's end, so all 10 samples are kept
    // from 0. OldestPos 9 moves First round to 0.
    if (span.First != 0 && span.Count == ring) {
        span.First = span.First + 1 == ring ? 0 : span.First + 1;
        --span.Count;
    }
    return span;
}

void TZozerParam::ClearRings()
{
    for (TSampleRec& s : Samples) {
        // Only the positions and counts are reset; the buffers and their contents stay, and
        // Capacity is kept.
        s.WritePos = 0;
        s.RingLen = 0;
        s.OldestPos = 0;
        s.Filled = 0;
        s.LastBlock = 0;
    }
}

bool TZozerParam::SelectRangeTable(int channel, int row)
{
    if (channel < 0 || channel >= ChannelMax)
        return false;
    TChannel& chan = Ch[channel];
    int rows = 0;
    const TRangeRow* table = RangeTableFor(DeviceType, channel, &rows);
    // A full-table selection leaves RangeIndex as it was, so callers that need a valid row check
    // it through CurrentRangeRow.
    if (row < 0) {
        chan.RangeTable = table;
        chan.RangeCount = CountRows(table);
        return true;
    }
    if (row < rows) {
        // A single row becomes a selection of one, so StepRange refuses to move it.
        chan.RangeTable = table + row;
        chan.RangeCount = 1;
        chan.RangeIndex = 0;
        return true;
    }
    // An unknown row clears the selection, after which StepRange, CurrentRangeRow and the twin's
    // FindRangeRow all fail.
    chan.RangeTable = nullptr;
    chan.RangeCount = 0;
    return false;
}

bool TZozerParam::StepRange(int channel, int request)
{
    if (channel < 0 || channel >= ChannelMax)
        return false;
    TChannel& chan = Ch[channel];
    // Fewer than two rows leave nothing to step to.
    if (!chan.RangeTable || chan.RangeCount <= 1)
        return false;
    const int row = StepTarget(chan.RangeIndex, chan.RangeCount, request);
    if (row < 0)
        return false;
    chan.RangeIndex = row;
    return true;
}

bool TZozerParam::SelectTimebaseTable(int row)
{
    int rows = 0;
    const TTimebaseRow* table = TimebaseTableFor(DeviceType, &rows);
    if (row < 0) {
        TimebaseTable = table;
        TimebaseCount = CountRows(table);
        return true;
    }
    if (row < rows) {
        TimebaseTable = table + row;
        TimebaseCount = 1;
        TimebaseIndex = 0;
        return true;
    }
    TimebaseTable = nullptr;
    TimebaseCount = 0;
    return false;
}

bool TZozerParam::StepTimebase(int request)
{
    if (!TimebaseTable || TimebaseCount <= 1)
        return false;
    const int row = StepTarget(TimebaseIndex, TimebaseCount, request);
    if (row < 0)
        return false;
    // The live picture may not be slower than an open log's.
    if (Twin && Twin->State.load() == StateLogOpen && TimebaseTable[row].SecPerDiv > Twin->SecPerDiv)
        return false;
    TimebaseIndex = row;
    return true;
}

int TZozerParam::FindTimebaseRow(float secPerDiv) const
{
    // Searches the twin's selection, not this set's, so the result is a row index there.
    if (!Twin || Twin->State.load() == StateOffline || !Twin->TimebaseTable)
        return -1;
    // The lambda picks the compared field, so one FindRow serves both row types.
    return FindRow(Twin->TimebaseTable, Twin->TimebaseCount, secPerDiv,
                   [](const TTimebaseRow& r) { return r.SecPerDiv; });
}

int TZozerParam::FindRangeRow(int channel, float voltsPerDiv) const
{
    if (channel < 0 || channel >= ChannelMax)
        return -1;
    if (!Twin || Twin->State.load() == StateOffline)
        return -1;
    const TChannel& chan = Twin->Ch[channel];
    if (!chan.RangeTable)
        return -1;
    return FindRow(chan.RangeTable, chan.RangeCount, voltsPerDiv,
                   [](const TRangeRow& r) { return r.VoltsPerDiv; });
}

const TTimebaseRow* TZozerParam::CurrentTimebaseRow() const
{
    // Also covers an index left over from an earlier, larger selection.
    if (!TimebaseTable || TimebaseIndex < 0 || TimebaseIndex >= TimebaseCount)
        return nullptr;
    return TimebaseTable + TimebaseIndex;
}

const TRangeRow* TZozerParam::CurrentRangeRow(int channel) const
{
    if (channel < 0 || channel >= ChannelMax)
        return nullptr;
    const TChannel& chan = Ch[channel];
    if (!chan.RangeTable || chan.RangeIndex < 0 || chan.RangeIndex >= chan.RangeCount)
        return nullptr;
    return chan.RangeTable + chan.RangeIndex;
}

QString TZozerParam::FormatSI(double value, int decimals, int* result)
{
    if (result)
        *result = 0;
    if (value == 0.0)
        return QStringLiteral("0");
    // Example: 0.0042 with decimals 2 lands in the milli band, is shown as 4.2 and becomes
    // "4.20m".
    if (decimals < 0)
        decimals = 6; // as printf takes a negative precision
    const double m = std::fabs(value);
    double shown = m;
    const char* prefix = "u";
    // Bands use the magnitude; the sign is added back at the end. Anything below 0.001 (besides 0)
    // is scaled by 1e6 under the "u" prefix.
    if (m >= 1000000.0) {
        shown = m * 0.000001;
        prefix = "M";
    } else if (m >= 1000.0) {
        shown = m * 0.001;
        prefix = "k";
    } else if (m >= 1.0) {
        prefix = "";
    } else if (m >= 0.001) {
        shown = m * 1000.0;
        prefix = "m";
    } else {
        shown = m * 1000000.0;
    }
    // Rounded as printf's "%.*f" does, but always with "." whatever the
    // user's locale.
    char buf[400];
    // to_chars ignores the locale, unlike printf. The fixed buffer is large enough for any double
    // in fixed notation, so "?" would appear only on a conversion error.
    const auto res = std::to_chars(buf, buf + sizeof(buf), shown, std::chars_format::fixed, decimals);
    QString text = res.ec == std::errc() ? QString::fromLatin1(buf, res.ptr - buf) : QStringLiteral("?");
    text += QLatin1String(prefix);
    if (value < 0.0) {
        // Example: -2500 with decimals 1 gives "2.5k" and then "-2.5k", with *result -1.
        text.prepend(QLatin1Char('-'));
        if (result)
            *result = -1;
    }
    return text;
}

bool TZozerParam::TogglesChannelGroup(int channel) const
{
    if (channel < 0 || channel >= ChannelMax)
        return false;
    unsigned now = 0;
    for (int c = 0; c < ChannelMax; ++c) {
        if (Ch[c].On)
            now |= 1u << c;
    }
    // Flipping the channel's bit back reconstructs the on mask from before the toggle.
    const unsigned before = now ^ (1u << channel);
    // Bits 2-3 are channels 3-4 and bits 4-7 are channels 5-8, in 1-based numbering.
    constexpr unsigned group34 = 0x0C, group58 = 0xF0;
    // Example: with channel index 3 already on, turning on index 2 leaves group 3-4 non-empty both
    // before and after, so false; turning on the only channel of the group gives true.
    const bool any34Changed = ((now & group34) != 0) != ((before & group34) != 0);
    const bool any58Changed = ((now & group58) != 0) != ((before & group58) != 0);
    return any34Changed || any58Changed;
}

} // namespace zozer
