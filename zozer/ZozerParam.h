#pragma once
// The oscilloscope's parameter set: device settings, the eight channels with
// their sample rings, calibration, probes, display colours, log header texts
// and logging state; plus the static range and timebase tables, the scaling
// of raw samples, the probe formula and the SI text of a value.
#include "zozer/GrowingLog.h"
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zozer {

// A Windows colour value, 0x00BBGGRR.
using TColor = uint32_t;

// One row of a range table; a table ends with the row whose code is -1.
struct TRangeRow {
    int32_t Code;
    float VoltsPerDiv;
};

// One row of a timebase table; a table ends with the row whose code is -1.
struct TTimebaseRow {
    int32_t Code;
    float SecPerDiv;
    uint32_t SampleRate;       // Hz
    uint32_t SamplesPerScreen;
    uint8_t Roll;              // a roll timebase
    uint8_t Pairing;           // eight channels share the sampling in pairs
};

// Rows including the end row.
extern const std::array<TRangeRow, 10> Ranges16;      // device type 16, every channel
extern const std::array<TRangeRow, 12> Ranges32Low;   // device type 32, channels 1-4
extern const std::array<TRangeRow, 4> Ranges32High;   // device type 32, channels 5-8
extern const std::array<TTimebaseRow, 15> Timebase16; // device type 16
extern const std::array<TTimebaseRow, 22> Timebase32; // device type 32

// Guards the live set's sample records and buffers between unpacking and
// drawing. One for the whole process; never destroyed before it ends. The
// acquisition thread holds it only while it unpacks a block or packs or
// takes a settings block, never during a request.
extern std::mutex SPmutex;

inline constexpr int ChannelMax = 8;
inline constexpr int CalibRanges = 25;
inline constexpr uint32_t SampleCapacity = 525000;
// A selection never holds more rows than this.
inline constexpr int SelectionMax = 32;

// Requests of StepRange and StepTimebase besides a row number.
inline constexpr int StepDown = -100;
inline constexpr int StepUp = 100;

// State word values.
inline constexpr int32_t StateOffline = 0;
inline constexpr int32_t StateRunning = 1;
inline constexpr int32_t StateStopped = 2;
inline constexpr int32_t StateLogOpen = 16;
inline constexpr int32_t StateLogging = 0x20; // added while a continuous log is written

// Mark bits of a raw sample word (and of the pending mark).
inline constexpr uint16_t MarkM1 = 0x8000;
inline constexpr uint16_t MarkM2 = 0x4000;
inline constexpr uint16_t RawValueMask = 0x0FFF;

// Why a continuous log ended on the acquisition side.
enum class TLogEnd : uint8_t { None, WriteFailed, DeviceLost };

struct TChannel {
    uint8_t On = 1;            // shown; channels 3-8 also count for the active channel group
    uint8_t AC = 0;            // AC coupling (from the device)
    uint8_t Inverted = 0;      // scaled values are negated
    int32_t RangeIndex = 0;    // row within the range selection
    int32_t RangeCount = 0;    // rows in the selection
    const TRangeRow* RangeTable = nullptr; // first row of the selection
    float RangeValue = 0.0f;   // volts per division of the current row
    uint8_t InLog = 0;         // present in an opened log
};

// A stretch of a sample ring in time order: Count samples from the ring
// index First on, going on at index 0 past the ring's end (Ring places).
struct TRingSpan {
    uint32_t First = 0;
    uint32_t Count = 0;
    uint32_t Ring = 0;
    // The ring index of the k-th sample (k below Count).
    uint32_t Index(uint32_t k) const
    {
        const uint32_t i = First + k;
        return i >= Ring ? i - Ring : i;
    }
    // The samples from First up to the ring's end; the rest lie from 0 on.
    uint32_t Tail() const { return std::min(Count, Ring - First); }
};

// One channel's sample ring. The buffers are allocated once, with the set.
struct TSampleRec {
    uint8_t Raw = 0;              // set when the last scaling applied no calibration
    uint16_t* RawSamples = nullptr; // bits 0-11 the sample (0-1023, 512 the middle); bit 15 M1, bit 14 M2
    float* Values = nullptr;      // calibrated, in raw units around 0 (-512 to 511)
    uint32_t Capacity = 0;        // SampleCapacity once allocated, 0 without buffers
    uint32_t WritePos = 0;        // next position to write (roll mode)
    uint32_t RingLen = 0;         // positions in use
    uint32_t OldestPos = 0;       // oldest sample once the ring has wrapped, else 0
    uint32_t Filled = 0;          // valid samples
    uint32_t LastBlock = 0;       // samples added by the last block

    // The ring's samples from its oldest to its newest, each once. The
    // unpacking stores every sample at the position after it as well, so
    // in a ring that has wrapped the place at the oldest position (the
    // write position) holds a second copy of the newest sample: the
    // oldest real sample lies one place further on. When the ring wrapped
    // exactly at its end the copy went past it and nothing is doubled.
    // Everyone who walks the ring in time order (the trace, the recorder,
    // the waveform export) takes it from here.
    TRingSpan InTimeOrder() const;
};

// Entry r belongs to range index r.
struct TCalib {
    std::array<float, CalibRanges> Offset{};   // zero offsets
    std::array<float, CalibRanges> GainPos{};  // gains for deviations at or above the offset
    std::array<float, CalibRanges> GainNeg{};  // gains for deviations below the offset
    TCalib() { GainPos.fill(1.0f); GainNeg.fill(1.0f); }
};

struct TCh_Gui {
    QString Name;     // "CH1".."CH8"
    QString Caption = QStringLiteral("---");
    TColor Color = 0;
};

// A probe: y = (A x + B) / C. The probe list uses the same record.
struct TCh_Probe {
    uint8_t Enabled = 0;
    QString Name;
    int32_t Style = 0;
    float A = 1.0f;
    float B = 0.0f;
    float C = 1.0f;
    QString Unit;
};

class TZozerParam {
public:
    // Allocates count * size bytes, zero-filled, or returns nullptr; the
    // buffers are released with std::free. std::calloc by default.
    using BufferAllocator = void* (*)(std::size_t count, std::size_t size);

    // Sets the defaults and allocates the sample buffers of all eight
    // channels. When memory runs short, that channel and every later one
    // stay without buffers and Allocated() is false: the program must not
    // go on with such a set (it shows text 7 and ends).
    explicit TZozerParam(BufferAllocator alloc = nullptr);
    ~TZozerParam();
    TZozerParam(const TZozerParam&) = delete;
    TZozerParam& operator=(const TZozerParam&) = delete;

    bool Allocated() const { return m_buffersFor == ChannelMax; }
    // Channels (from the first) that have their buffers.
    int BufferedChannels() const { return m_buffersFor; }

    // Turns the raw samples of the active channels into values. The caller
    // holds SPmutex for the live set.
    void ScaleSamples();

    // (A x + B) / C with the channel's probe enabled (no division when C is
    // 0), else x. The channel is taken modulo 8.
    float ApplyProbe(int channel, float x) const;
    // (A x) / C, for differences such as cursor spans.
    float ApplyProbeGain(int channel, float x) const;

    // Empties the rings of all eight channels.
    void ClearRings();

    // row < 0: the whole range table of the channel for the device type;
    // a row of that table: just that row (range index 0). Returns false and
    // leaves no selection for any other row; channels outside 0-7 are
    // ignored (false, nothing changes).
    bool SelectRangeTable(int channel, int row);
    // StepDown, StepUp or a row number; true when the range index changed.
    bool StepRange(int channel, int request);

    // The same for the timebase (timebase index 0 for a single row).
    bool SelectTimebaseTable(int row);
    // StepDown, StepUp or a row number; true when the timebase index
    // changed. While the twin holds an open log, a row slower than the
    // log's timebase is refused.
    bool StepTimebase(int request);

    // In the twin's timebase selection, the first row whose s/div is at
    // least the value; -2 when the selection ends first; -1 without twin,
    // with the twin offline, without selection in the twin or after 32 rows.
    int FindTimebaseRow(float secPerDiv) const;
    // The same in the twin's range selection of the channel; -1 also for a
    // channel outside 0-7.
    int FindRangeRow(int channel, float voltsPerDiv) const;

    // The current row of a selection, or nullptr when the index lies
    // outside it.
    const TTimebaseRow* CurrentTimebaseRow() const;
    const TRangeRow* CurrentRangeRow(int channel) const;

    // The value with an SI prefix (M, k, none, m, u) and that many
    // decimals, always with "." as the decimal mark; "0" for 0. *result is
    // -1 for a negative value, else 0.
    static QString FormatSI(double value, int decimals, int* result = nullptr);

    // Asked right after the on flag of the channel (0-7) was flipped: true
    // when the flip changed whether any of channels 3-4 or any of channels
    // 5-8 is on, that is the channel group the device samples.
    bool TogglesChannelGroup(int channel) const;

    // --- fields ---
    std::atomic<int32_t> State{StateOffline}; // 0 offline, 1 running, 2 stopped, 16 log open; +0x20 logging
    std::atomic<uint8_t> SendSettings{0};     // a panel changed what the device must get
    std::atomic<uint8_t> RefreshPanels{0};    // settings or connection changed
    std::atomic<uint8_t> NewData{0};          // a block was unpacked since the last repaint
    std::atomic<uint8_t> Unpacking{0};        // a block is being unpacked
    // The device's scope function answers on the current connection (live
    // set; the acquisition thread keeps it). The state stays while the link
    // reconnects, this does not: a log is started only while it is set.
    std::atomic<uint8_t> DeviceReady{0};
    int32_t DeviceType = 0;                   // 16 older device (old logs only), 32 colour device
    uint32_t ChannelCount = 4;                // 4 or 8
    uint32_t ActiveChannels = 0;              // channels the device samples now
    TZozerParam* Twin = nullptr;              // the other parameter set
    std::unique_ptr<QIODevice> LogStream;     // the opened log (log set), read-only
    std::atomic<uint32_t> RecordedTime{0};    // ms of the frames in the log being written
    uint32_t LoggedChannels = 0;              // channels per frame of the log being written
    std::atomic<uint32_t> PendingMark{0};     // MarkM1 / MarkM2 for the next block written
    // The log being written (live set), under its own name from the start;
    // the channels its frames carry were fixed at its start. LogMutex is
    // held by every append and by whoever opens or closes it.
    std::mutex LogMutex;
    std::unique_ptr<TGrowingLog> LogFile;             // guarded by LogMutex
    uint8_t LoggedMask = 0;                           // guarded by LogMutex
    uint64_t LoggedFrames = 0;                        // guarded by LogMutex: frames in the log so far
    uint32_t LoggedRate = 0;                          // guarded by LogMutex: the log's sample rate, Hz
    QString LogFailure;                               // guarded by LogMutex: why the log ended
    TLogEnd LogEnd = TLogEnd::None;                   // guarded by LogMutex
    std::atomic<bool> LogFailed{false};               // LogFailure waits to be shown
    QString Description = QStringLiteral("New");
    TColor ColBack = 0x000000;
    TColor ColGrid = 0xC0C0C0;
    TColor ColMark0 = 0xC0DCC0;
    TColor ColMark1 = 0xF0CAA6;
    TColor ColCursH = 0xC0DCC0;
    TColor ColCursV = 0xF0CAA6;
    uint8_t RollMode = 0;                     // copied from the timebase row
    int32_t TimebaseIndex = 0;                // row within the timebase selection
    float SecPerDiv = 0.0f;                   // copied from the timebase row
    int32_t TimebaseCount = 0;                // rows in the selection
    const TTimebaseRow* TimebaseTable = nullptr; // first row of the selection
    uint32_t SampleRate = 1;                  // Hz, copied from the timebase row
    uint32_t SamplesPerScreen = 0;            // ring length
    int32_t TrigMode = 0;                     // 0 Auto, 1 Normal, 2 Single, 3 continuous
    int32_t TrigChannel = 0;                  // 0-based
    int32_t TrigLevel = 0;                    // raw sample units
    int32_t TrigEdge = 0;                     // 0 or 1
    int32_t Pretrigger = 0;                   // samples
    std::array<TChannel, ChannelMax> Ch{};
    std::array<TSampleRec, ChannelMax> Samples{};
    std::array<TCalib, ChannelMax> Calib{};
    std::array<TCh_Gui, ChannelMax> Gui{};
    std::array<TCh_Probe, ChannelMax> Probe{};
    float TimeFactor = 1.0f;                  // screen time scale of an opened log

private:
    int m_buffersFor = 0;
};

} // namespace zozer
