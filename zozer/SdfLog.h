#pragma once
// The ".sdf" oscilloscope log: a 288-byte header, one 632-byte record per
// channel in the file, then the samples. Zozer writes little-endian files:
// a snapshot of the screen ('R') or a continuous log that grows while the
// device delivers samples ('T'). It reads its own files, the older "OSC1"
// generation and the files the device makes itself, which are big-endian in
// every number. Every field is read and written at its offset.
//
// The writing side works on the live parameter set and is static; an
// SdfLog object holds the reading state of one opened file and fills the
// log parameter set from it. None of the operations opens or closes a file.
#include "zozer/ZozerParam.h"
#include <QDate>
#include <QIODevice>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace zozer {

inline constexpr int SdfHeaderSize = 288;
inline constexpr int SdfRecordSize = 632;
inline constexpr int SdfTextSize = 256;
inline constexpr int SdfMaxRecords = 8;

// Header offsets.
inline constexpr int SdfMagicAt = 0;
inline constexpr int SdfCountAt = 4;
inline constexpr int SdfDescriptionAt = 8;
inline constexpr int SdfDateAt = 264;        // eight u16: year, month, day of week, day, h, m, s, ms
inline constexpr int SdfReservedAt = 280;
inline constexpr int SdfTypeAt = 284;

// Channel record offsets.
inline constexpr int SdfTagAt = 0;
inline constexpr int SdfOldCountAt = 4;      // old screen files: samples per channel
inline constexpr int SdfColourAt = 8;
inline constexpr int SdfCaptionAt = 12;
inline constexpr int SdfNameAt = 268;
inline constexpr int SdfRecordsAt = 524;
inline constexpr int SdfRangeAt = 528;
inline constexpr int SdfAcAt = 530;
inline constexpr int SdfTimebaseAt = 532;
inline constexpr int SdfRateAt = 536;
inline constexpr int SdfSamplesPerScreenAt = 540;
inline constexpr int SdfTrigChannelAt = 544;
inline constexpr int SdfTrigLevelAt = 548;
inline constexpr int SdfTrigModeAt = 552;
inline constexpr int SdfTrigEdgeAt = 554;
inline constexpr int SdfTrailerAt = 624;
inline constexpr int SdfRecordReservedAt = 628;

// Type codes (the stored value of a big-endian file, swapped).
inline constexpr uint32_t SdfPcScreen = 82;         // 'R', "OSC4"
inline constexpr uint32_t SdfPcLog = 84;            // 'T', "OSC4"
inline constexpr uint32_t SdfDeviceScreen = 83;     // "OSC4", big-endian
inline constexpr uint32_t SdfDeviceLog = 85;        // "OSC4", big-endian
inline constexpr uint32_t SdfOldDeviceColourLog = 69; // "OSC4", big-endian
inline constexpr uint32_t SdfOldPcScreen = 17;      // "OSC1", per-channel blocks
inline constexpr uint32_t SdfOldPcScreen2 = 34;     // "OSC1", per-channel blocks
inline constexpr uint32_t SdfOldPcLog = 68;         // "OSC1"
inline constexpr uint32_t SdfOldDeviceLog = 51;     // "OSC1", big-endian

// The views's decimation steps, indexed by the decimation index.
inline constexpr std::array<int, 6> LogDecimation = {1, 2, 5, 10, 20, 50};

// At most this many frames go into one read of a block.
inline constexpr int64_t LogChunkFrames = 1000000;

class SdfLog {
public:
    // --- writing (live parameter set) ---

    // Writes the header and one record per channel that is on (among the
    // set's channel count), from offset 0. Returns the number of records,
    // -1 when no channel is on (nothing written), -2 when the stream failed.
    // *channels gets the channels written (bit 0 = channel 1): the frames
    // appended to this log must carry exactly these. `day` is the date
    // stored (with a zero time).
    static int WriteLogHeader(QIODevice* stream, const TZozerParam& live, char type, uint8_t* channels = nullptr,
                              QDate day = QDate::currentDate());
    // The text in Windows-1250 into a NUL-padded field of `length` bytes,
    // whose last byte is always NUL. Returns the characters stored.
    static int WriteFixedText(const QString& text, uint8_t* dest, int length = SdfTextSize);
    // Appends k frames of the channels in `channels` from ring index s (not
    // wrapped: callers split a range at the end of the ring), in one write.
    // 0; -3 when s < 0 or the range leaves a channel's ring; -2 when k < 1
    // or no channel is given; -1 when the work buffer cannot be had; -4 when
    // the stream failed. Without a stream the frames are built and dropped.
    static int AppendLogFrames(const TZozerParam& p, QIODevice* stream, uint8_t channels, int64_t s, int64_t k);
    // ORs the mark bit into the raw word at `index` of every channel below
    // the channel count. 0, or -1 for an index outside the first ring.
    static int MarkLogSample(TZozerParam& p, uint16_t mark, int64_t index);
    // The text shown for a type code ("PC Color Log", ...).
    static QString TypeText(uint32_t code);

    // --- reading (log parameter set) ---

    explicit SdfLog(TZozerParam* log);

    // Reads and checks the header and the records; the reading state changes
    // only when the whole header is good. 0, or: -1 no stream; -3 the header
    // is short; -4 it could not be read; -5 unknown magic or type; -2 record
    // count 0 or above 8; -6 a record is short; -7 a record could not be
    // read or holds what no table has (range, timebase), or the old screen
    // blocks do not fit the file.
    int ReadLogHeader(QIODevice* stream);
    // Fills the log parameter set from the header read last: description,
    // timebase, the channels of the file. 0, or -1 without a header.
    int ApplyLogHeader(QIODevice* stream = nullptr);
    // Reads one screen (at the view's decimation) from frame `position`
    // into the log set's sample records. The bytes of the last read; 0 when
    // the position is at or past the last frame (the records stay as they
    // were); -1 when the work buffer cannot be had.
    int64_t ReadLogBlock(QIODevice* stream, int64_t position);
    // Old screen files: one screen of the channels' blocks from value
    // `position`, as ReadLogBlock reads frames (a file longer than a screen
    // is read screen after screen; the decimation does not apply).
    int64_t ReadOldScreenBlock(QIODevice* stream, int64_t position);
    // The nearest frame with a mark (M1 or M2) from `start` in the direction
    // (+1 at or after it, -1 before it); 0 when there is none, -1 when the
    // start lies outside 0..frame count, -2 for direction 0. The search runs
    // at full resolution; the last block it read stays in the sample
    // records, so the caller reads its view again.
    int64_t FindLogMark(QIODevice* stream, int direction, int64_t start);

    // Reading state.
    bool HeaderRead() const { return m_read; }
    bool BigEndian() const { return m_bigEndian; }
    uint32_t TypeCode() const { return m_type; }
    int32_t DeviceType() const { return m_deviceType; }
    bool OldScreen() const { return m_type == SdfOldPcScreen || m_type == SdfOldPcScreen2; }
    // Old formats: their header is not rewritten.
    bool OldFormat() const;
    int RecordCount() const { return m_records; }
    int64_t FrameCount() const { return m_frames; }
    int64_t FirstFrameOffset() const { return m_firstFrame; }
    // The file offset of record r's first sample.
    int64_t DataOffset(int r) const { return m_dataOffset[size_t(r & 7)]; }
    // The channel (0-7) record r belongs to.
    int RecordChannel(int r) const { return m_channelOf[size_t(r & 7)]; }
    // The header and records as read, numbers in little-endian order.
    const uint8_t* HeaderImage() const { return m_header.data(); }
    const uint8_t* RecordImage(int r) const { return m_recordImage[size_t(r & 7)].data(); }

    int DecimationIndex = 0;   // 0..5 into LogDecimation

private:
    int64_t ReadFrames(QIODevice* stream, int64_t position, int decimation);
    // One screen at full resolution, whatever the file's layout.
    int64_t ReadFullScreen(QIODevice* stream, int64_t position);

    TZozerParam* m_log;
    bool m_read = false;
    bool m_bigEndian = false;
    uint32_t m_type = 0;
    int32_t m_deviceType = 0;
    int m_records = 0;
    int64_t m_frames = 0;
    int64_t m_firstFrame = 0;
    uint32_t m_timebaseRow = 0;
    std::array<uint8_t, SdfHeaderSize> m_header{};
    std::array<std::array<uint8_t, SdfRecordSize>, SdfMaxRecords> m_recordImage{};
    std::array<int64_t, SdfMaxRecords> m_dataOffset{};
    std::array<int, SdfMaxRecords> m_channelOf{};
    std::vector<uint8_t> m_work;
};

} // namespace zozer
