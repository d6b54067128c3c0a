#pragma once
// The oscilloscope's device protocol: the seven requests of the scope
// function, the 144-byte settings block in both directions, the sample words
// of a data reply and the calibration block. It keeps no state of its own:
// each operation works on the descriptor or the parameter set it is given.
// Only the acquisition thread calls it. Numbers on the wire are big-endian.
#include "common/device_packet.h"
#include "zozer/ZozerParam.h"
#include <QString>
#include <cstdint>

namespace zozer {

using velstra::packet_desc_t;

inline constexpr uint32_t SettingsBlockSize = velstra::c_zvpOSCIL_SETTINGS_SIZE;        // 144
inline constexpr uint32_t CalibrationBlockSize = velstra::c_zvpOSCIL_CALIBRATION_SIZE;  // 584
inline constexpr uint32_t CalibrationPartBOffset = 452;   // part A: channels 1-4, part B: channels 5-8
inline constexpr uint32_t CalibrationHeadSize = 12;
inline constexpr uint32_t CalibrationEntrySize = 10;
inline constexpr int CalibrationRangesA = 11;             // ranges 0-10 of channels 1-4
inline constexpr int CalibrationRangesB = 3;              // ranges 0-2 of channels 5-8

// Settings block offsets.
inline constexpr uint32_t SetOffDevice = 0;
inline constexpr uint32_t SetOffChannels = 4;
inline constexpr uint32_t SetOffActive = 8;
inline constexpr uint32_t SetOffTimebase = 52;
inline constexpr uint32_t SetOffSamples = 56;
inline constexpr uint32_t SetOffTrigMode = 60;
inline constexpr uint32_t SetOffTrigChannel = 64;
inline constexpr uint32_t SetOffTrigLevel = 68;
inline constexpr uint32_t SetOffTrigEdge = 72;
inline constexpr uint32_t SetOffPretrigger = 76;
inline constexpr uint32_t SetOffRange0 = 80;      // + 8 i: range index of channel i+1
inline constexpr uint32_t SetOffCoupling0 = 84;   // + 8 i: 1 AC, 0 direct

// The largest samples per screen a ring holds: one spare place follows
// the write position.
inline constexpr uint32_t MaxSamplesPerScreen = SampleCapacity - 1;

class TAppLayer {
public:
    // Each sets Command and clears the other words; 0, or -1 without descriptor.
    static int BuildPing(packet_desc_t* request);
    static int BuildHello(packet_desc_t* request);
    static int BuildOscilInit(packet_desc_t* request);
    static int BuildAskSettings(packet_desc_t* request);
    static int BuildOscilData(packet_desc_t* request);
    static int BuildCalibration(packet_desc_t* request);
    // Sets Command 0x81, clears the rest and returns 144: the caller puts it
    // in Datalen with the packed block as data (-1 without descriptor).
    static int BuildSetSettings(packet_desc_t* request);

    // Writes the settings block: 0, -1 without set or buffer, -2 when the
    // buffer is smaller than 144 bytes.
    static int PackSettings(const TZozerParam* params, uint8_t* buffer, uint32_t size);

    // The active channel count a written block carries: the channel count,
    // 4 when channels 5-8 are all off, 2 when channels 3-8 are all off.
    static uint32_t PackedActiveChannels(const TZozerParam& params);

    // Reads a settings block: 0; -1 without set or block; -2 when it is
    // shorter than 144 bytes or a value cannot be held (a channel count
    // outside 1-8, samples per screen 0 or past the ring, a timebase or range
    // index outside its table). Nothing changes on -2; *refused then names
    // the field and its value.
    static int ParseSettings(TZozerParam* params, const uint8_t* block, uint32_t length, QString* refused = nullptr);

    // Spreads the sample words of a data reply over the channels' rings in
    // one pass, without allocating: 0; -1 without data or set; -2 when the
    // set's samples per screen cannot be held by its rings (nothing written).
    static int UnpackSamples(const uint8_t* data, uint32_t length, TZozerParam* params);

    // Stores the parts of a calibration block that pass their version and
    // checksum tests: 0 (whether or not a part passed), -1 without block or
    // set, -2 when it is shorter than 584 bytes. *partsStored gets bit 0 for
    // part A and bit 1 for part B.
    static int ParseCalibration(const uint8_t* block, uint32_t length, TZozerParam* params, int* partsStored = nullptr);

    // The 16-bit sum of a calibration part's bytes without bytes 4 and 5.
    static uint16_t CalibrationChecksum(const uint8_t* part, uint32_t size);
};

} // namespace zozer
