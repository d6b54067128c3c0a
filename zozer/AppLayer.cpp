/*
 * Builds the scope function's requests and converts between the parameter set and the device's
 * byte blocks: the settings block in both directions, the words of a data reply into the channels'
 * sample rings, and the calibration block into per-channel offsets and gains. Each public method
 * first checks its pointers and returns -1 without them. Any value from the device that sizes a
 * buffer or indexes a table is checked against the set before it is stored. The helpers in the
 * unnamed namespace hold the table-size rules and the word-to-channel map that the methods share.
 */
#include "zozer/AppLayer.h"
#include "common/byte_order.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zozer {

using velstra::GetU16BE;
using velstra::GetU32BE;
using velstra::PutU32BE;

namespace {

// Every request except the settings write carries only its command. The descriptor is zeroed
// first, so no word left from an earlier request goes out again.
int Build(packet_desc_t* request, uint32_t command)
{
    if (!request)
        return -1;
    *request = packet_desc_t{};
    request->Command = command;
    return 0;
}

// Rows of a table up to its end row, at most SelectionMax.
template <typename Row>
int RowsOf(const Row* table)
{
    // Counts rows until the -1 code or SelectionMax, whichever comes first; a null table gives 0.
    int n = 0;
    while (table && n < SelectionMax && table[n].Code != -1)
        ++n;
    return n;
}

// The number of rows a channel's range index may name once the block is
// read: its own selection, or the full table that reading will select.
int RangeRowsAfterRead(const TZozerParam& p, int channel)
{
    // With a selection chosen, a range index may name only rows of that selection. Without one,
    // ParseSettings selects the full table itself (SelectRangeTable with -1), so the check uses
    // that table's size, less its last row, before anything is stored.
    if (p.Ch[channel].RangeTable)
        return p.Ch[channel].RangeCount;
    // Reading makes the set a colour device (type 32).
    return channel < 4 ? int(Ranges32Low.size()) - 1 : int(Ranges32High.size()) - 1;
}

int TimebaseRowsAfterRead(const TZozerParam& p)
{
    // Follows the range rule: the chosen selection's count, or the full table less its last row
    // that ParseSettings will select.
    if (p.TimebaseTable)
        return p.TimebaseCount;
    return int(Timebase32.size()) - 1;
}

// Which channel (0-based) a word belongs to, from bits 15 and 14.
//   first half:  10 -> 1, 00 -> 2, 11 -> 5, 01 -> 6
//   second half: 10 -> 3, 00 -> 4, 11 -> 7, 01 -> 8
constexpr int ChannelOfWord[2][4] = {
    // index = (bit15 << 1) | bit14
    {1, 5, 0, 4},
    {3, 7, 2, 6},
};

// Gains travel as the big-endian bit pattern of a 32-bit float; bit_cast reinterprets the word
// without converting its value.
float GetF32BE(const uint8_t* p)
{
    return std::bit_cast<float>(GetU32BE(p));
}

} // namespace

int TAppLayer::BuildPing(packet_desc_t* request) { return Build(request, velstra::c_zvpPING); }
int TAppLayer::BuildHello(packet_desc_t* request) { return Build(request, velstra::c_zvpHELLO); }
int TAppLayer::BuildOscilInit(packet_desc_t* request) { return Build(request, velstra::c_zvpOSCIL_INIT); }
int TAppLayer::BuildAskSettings(packet_desc_t* request) { return Build(request, velstra::c_zvpASK_FOR_OSCIL_EXHCHANGE); }
int TAppLayer::BuildOscilData(packet_desc_t* request) { return Build(request, velstra::c_zvpOSCIL_DATA); }
int TAppLayer::BuildCalibration(packet_desc_t* request) { return Build(request, velstra::c_zvpOSCIL_CALIBRATION); }

int TAppLayer::BuildSetSettings(packet_desc_t* request)
{
    // A negative result tells the caller not to send; otherwise the data length is always the
    // whole block, never just the fields in use.
    if (Build(request, velstra::c_zvpSET_OSCIL_EXHCHANGE) != 0)
        return -1;
    return int(SettingsBlockSize);
}

uint32_t TAppLayer::PackedActiveChannels(const TZozerParam& p)
{
    // Example: ChannelCount 8 with channels 5-8 off and channel 3 on gives 4; with channels 3-8
    // all off it gives 2. With any of channels 5-8 on, the count goes out unchanged.
    uint32_t active = p.ChannelCount;
    const bool highOff = !p.Ch[4].On && !p.Ch[5].On && !p.Ch[6].On && !p.Ch[7].On;
    if (highOff) {
        active = 4;
        if (!p.Ch[2].On && !p.Ch[3].On)
            active = 2;
    }
    return active;
}

int TAppLayer::PackSettings(const TZozerParam* p, uint8_t* buffer, uint32_t size)
{
    if (!p || !buffer)
        return -1;
    if (size < SettingsBlockSize)
        return -2;
    // Fields the pack does not write (bytes 12-51, and pairs past the active channels) go out as
    // zero.
    std::memset(buffer, 0, SettingsBlockSize);
    // The device type lands in byte 2 of the big-endian word (bytes 0, 0, type, 0), where
    // ParseSettings reads it back.
    PutU32BE(buffer + SetOffDevice, (uint32_t(p->DeviceType) & 0xFF) << 8);
    PutU32BE(buffer + SetOffChannels, p->ChannelCount);
    PutU32BE(buffer + SetOffActive, PackedActiveChannels(*p));
    PutU32BE(buffer + SetOffTimebase, uint32_t(p->TimebaseIndex));
    PutU32BE(buffer + SetOffSamples, p->SamplesPerScreen);
    PutU32BE(buffer + SetOffTrigMode, uint32_t(p->TrigMode));
    // Sent 1-based; ParseSettings subtracts 1 again.
    PutU32BE(buffer + SetOffTrigChannel, uint32_t(p->TrigChannel) + 1u);
    PutU32BE(buffer + SetOffTrigLevel, uint32_t(p->TrigLevel));
    // Only edge 1 is sent as 1; any other value goes out as 0.
    PutU32BE(buffer + SetOffTrigEdge, p->TrigEdge == 1 ? 1u : 0u);
    PutU32BE(buffer + SetOffPretrigger, uint32_t(p->Pretrigger));
    // The pairs of the channels the set holds as active; the rest stay zero.
    const uint32_t pairs = std::min<uint32_t>(p->ActiveChannels, ChannelMax);
    // Example: ActiveChannels 4 writes ranges at 80, 88, 96, 104 and couplings at 84, 92, 100,
    // 108; all 8 pairs end exactly at byte 144.
    for (uint32_t i = 0; i < pairs; ++i) {
        PutU32BE(buffer + SetOffRange0 + 8 * i, uint32_t(p->Ch[i].RangeIndex));
        PutU32BE(buffer + SetOffCoupling0 + 8 * i, p->Ch[i].AC ? 1u : 0u);
    }
    return 0;
}

int TAppLayer::ParseSettings(TZozerParam* p, const uint8_t* b, uint32_t length, QString* refused)
{
    if (!p || !b)
        return -1;
    if (length < SettingsBlockSize) {
        if (refused)
            *refused = QStringLiteral("block length %1").arg(length);
        return -2;
    }
    auto refuse = [&](const char* field, qint64 value) {
        if (refused)
            *refused = QStringLiteral("%1 %2").arg(QLatin1String(field)).arg(value);
        return -2;
    };

    // The device is not trusted: every value that sizes a buffer or indexes
    // a table is checked before anything is stored.
    const uint32_t channels = GetU32BE(b + SetOffChannels);
    // All checks come before the first store, so a refused block leaves the set exactly as it was.
    if (channels < 1 || channels > uint32_t(ChannelMax))
        return refuse("channel count", channels);
    const uint32_t samples = GetU32BE(b + SetOffSamples);
    if (samples == 0 || samples > MaxSamplesPerScreen)
        return refuse("samples per screen", samples);
    const uint32_t timebase = GetU32BE(b + SetOffTimebase);
    // The timebase word is unsigned, so a negative index sent by the device fails here as a huge
    // value; the message shows it signed.
    if (timebase >= uint32_t(TimebaseRowsAfterRead(*p)))
        return refuse("timebase index", int32_t(timebase));
    // Only the channels the block claims are checked, and only they are stored below.
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t range = GetU32BE(b + SetOffRange0 + 8 * c);
        if (range >= uint32_t(RangeRowsAfterRead(*p, int(c)))) {
            if (refused)
                *refused = QStringLiteral("range index of channel %1 %2").arg(c + 1).arg(int32_t(range));
            return -2;
        }
    }

    // Byte 2 names the device; whatever it says, a connected device is a colour device.
    p->DeviceType = b[SetOffDevice + 2];
    p->DeviceType = 32;
    p->ChannelCount = channels;
    // Stored as sent; UnpackSamples bounds it by the channel count and ChannelMax before use.
    p->ActiveChannels = GetU32BE(b + SetOffActive);
    // The full table is selected only when none is chosen, matching the size the checks above
    // assumed.
    if (!p->TimebaseTable)
        p->SelectTimebaseTable(-1);
    p->TimebaseIndex = int32_t(timebase);
    p->SamplesPerScreen = samples;
    p->TrigMode = int32_t(GetU32BE(b + SetOffTrigMode));
    // Sent 1-based; any word is taken (the panel checks it), wrapping rather
    // than overflowing on the extremes.
    p->TrigChannel = int32_t(GetU32BE(b + SetOffTrigChannel) - 1u);
    p->TrigLevel = int32_t(GetU32BE(b + SetOffTrigLevel));
    p->TrigEdge = GetU32BE(b + SetOffTrigEdge) != 0 ? 1 : 0;
    p->Pretrigger = int32_t(GetU32BE(b + SetOffPretrigger));
    for (uint32_t c = 0; c < channels; ++c) {
        TChannel& ch = p->Ch[c];
        if (!ch.RangeTable)
            p->SelectRangeTable(int(c), -1);
        ch.RangeIndex = int32_t(GetU32BE(b + SetOffRange0 + 8 * c));
        ch.AC = GetU32BE(b + SetOffCoupling0 + 8 * c) != 0 ? 1 : 0;
    }
    // Asks the panels to show the values just read.
    p->RefreshPanels = 1;
    return 0;
}

int TAppLayer::UnpackSamples(const uint8_t* data, uint32_t length, TZozerParam* p)
{
    if (!data || !p)
        return -1;
    // A ring needs S places plus one spare, because each word is written at pos and pos + 1.
    const uint32_t S = p->SamplesPerScreen;
    // A ring holds S places and the spare one after the last write position.
    if (S == 0 || S > MaxSamplesPerScreen)
        return -2;
    const uint32_t N = std::min<uint32_t>(std::min<uint32_t>(p->ActiveChannels, p->ChannelCount), ChannelMax);
    const TTimebaseRow* row = p->CurrentTimebaseRow();
    // Pairing applies only with more than four channels and a current timebase row that asks for
    // it. Roll mode continues each ring from where the last block ended.
    const bool pairing = N > 4 && row && row->Pairing;
    const bool roll = row && row->Roll;

    // Unpacking is raised and NewData cleared for the time the rings are being rewritten.
    p->Unpacking = 1;
    p->NewData = 0;

    // G is the number of words one sample position takes in each half: 2 with up to four channels,
    // 4 with more. Example: N 4 and 800 bytes gives 400 words, P = 400 / 2 = 200, halved to 100
    // because two halves share the reply, and K = 200 words per half.
    const uint32_t G = N <= 4 ? 2 : 4;
    uint32_t P = (length / 2) / G;
    if (N > 2)
        P /= 2;
    uint32_t K = P * G;
    // With pairing each half reads only half its words and advances two places per group. So for N
    // 8 and 1600 bytes, P 100, K 200: words 0-199 and 400-599 are read, and each group fills two
    // positions.
    if (pairing)
        K /= 2;
    const uint32_t words = length / 2;
    const uint32_t step = pairing ? 2 : 1;

    // A write position past the screen, left from a larger S, restarts at 0.
    uint32_t start = roll ? p->Samples[0].WritePos : 0;
    if (start >= S)
        start = 0;

    uint32_t at = 0;   // next word
    uint32_t finalPos = start;
    // Both halves start at the same position, so the rings of the first and second half stay
    // aligned sample for sample; finalPos keeps where the last half ended.
    auto half = [&](int which) {
        uint32_t pos = start;
        uint32_t inGroup = 0;
        // A reply shorter than expected stops at its last whole word instead of reading past it.
        const uint32_t end = std::min(words, at + K);
        for (; at < end; ++at) {
            const uint16_t w = GetU16BE(data + 2 * size_t(at));
            // Bits 15 and 14 choose the channel within the half; the low bits masked by
            // RawValueMask are the sample.
            const int ch = ChannelOfWord[which][w >> 14];
            TSampleRec& s = p->Samples[ch];
            // A ring without room for S + 1 places is skipped; its words are still consumed, so
            // the other channels stay in step.
            if (s.Capacity > S) {
                const uint16_t v = w & RawValueMask;
                s.RawSamples[pos] = v;
                s.RawSamples[pos + 1] = v;
            }
            // The position advances after each group of G words, one word per channel, and wraps
            // at S.
            if (++inGroup == G) {
                inGroup = 0;
                pos += step;
                if (pos >= S)
                    pos -= S;
            }
        }
        finalPos = pos;
    };

    half(0);
    // Skips the other half of the first half's words, which pairing leaves unread.
    if (pairing)
        at = std::min(words, at + K);
    if (N > 2)
        half(1);

    // Every active ring gets the same bookkeeping, including one the words above skipped.
    for (uint32_t c = 0; c < N; ++c) {
        TSampleRec& s = p->Samples[c];
        if (roll) {
            // Filled grows across blocks up to S. Once the sum passes S, the oldest sample is the
            // one the next write replaces. Example: S 1000, Filled 950, P 100 gives Filled 1000,
            // with the oldest at finalPos.
            const uint64_t sum = uint64_t(s.Filled) + P;
            s.WritePos = finalPos;
            s.RingLen = S;
            s.Filled = uint32_t(std::min<uint64_t>(sum, S));
            s.OldestPos = sum > S ? finalPos : 0;
            s.LastBlock = P;
        } else {
            // A reply longer than a screen has wrapped: the ring holds the
            // last S samples, the oldest at the final position.
            s.WritePos = 0;
            // Each block replaces the screen. Example: P 120 with S 100 keeps 100 samples, with
            // the oldest at finalPos where the wrap left off.
            s.RingLen = std::min(P, S);
            s.OldestPos = P > S ? finalPos : 0;
            s.Filled = std::min(P, S);
            s.LastBlock = P;
        }
    }

    // NewData is raised only after every ring is complete.
    p->Unpacking = 0;
    p->NewData = 1;
    return 0;
}

uint16_t TAppLayer::CalibrationChecksum(const uint8_t* part, uint32_t size)
{
    // Bytes 4 and 5 hold the stored checksum itself, so they are left out of the sum they are
    // compared with.
    uint16_t sum = 0;
    for (uint32_t i = 0; i < size; ++i)
        if (i != 4 && i != 5)
            sum = uint16_t(sum + part[i]);
    return sum;
}

int TAppLayer::ParseCalibration(const uint8_t* block, uint32_t length, TZozerParam* p, int* partsStored)
{
    if (partsStored)
        *partsStored = 0;
    if (!block || !p)
        return -1;
    if (length < CalibrationBlockSize)
        return -2;

    struct Part {
        uint32_t offset, size;
        int firstChannel, ranges;
    };
    // Part A is a 12-byte head plus 4 channels × 11 ranges × 10 bytes, which is 452. Part B is 12
    // + 4 × 3 × 10, which is 132, ending at 584.
    const Part parts[2] = {
        {0, CalibrationPartBOffset, 0, CalibrationRangesA},
        {CalibrationPartBOffset, CalibrationBlockSize - CalibrationPartBOffset, 4, CalibrationRangesB},
    };
    for (int i = 0; i < 2; ++i) {
        const Part& part = parts[i];
        const uint8_t* b = block + part.offset;
        // A part must carry version 1 and a matching checksum. A failing part is skipped without
        // touching its channels, and the other part may still be stored.
        if (GetU16BE(b) != 1 || GetU16BE(b + 4) != CalibrationChecksum(b, part.size))
            continue;
        // A gain that is not a finite number would turn every sample of its
        // range into one: such a part is not stored either.
        bool finite = true;
        // Every gain is checked before the first store, so a part is stored whole or not at all.
        for (int c = 0; c < 4 && finite; ++c)
            for (int r = 0; r < part.ranges && finite; ++r) {
                const uint8_t* e = b + CalibrationHeadSize + (uint32_t(c * part.ranges + r)) * CalibrationEntrySize;
                finite = std::isfinite(GetF32BE(e + 2)) && std::isfinite(GetF32BE(e + 6));
            }
        if (!finite)
            continue;
        for (int c = 0; c < 4; ++c) {
            TCalib& cal = p->Calib[part.firstChannel + c];
            for (int r = 0; r < part.ranges; ++r) {
                const uint8_t* e = b + CalibrationHeadSize + (uint32_t(c * part.ranges + r)) * CalibrationEntrySize;
                // The offset word is centred on 512. Example: 530 stores 18 and 500 stores -12.
                cal.Offset[r] = float(int(GetU16BE(e)) - 512);
                cal.GainNeg[r] = GetF32BE(e + 2);
                cal.GainPos[r] = GetF32BE(e + 6);
            }
        }
        // Bit 0 is part A and bit 1 is part B, so 3 means both were stored.
        if (partsStored)
            *partsStored |= 1 << i;
    }
    return 0;
}

} // namespace zozer
