#pragma once
// The simulated device's oscilloscope function: the settings block it keeps
// and echoes, its calibration block, and eight generated signals delivered
// as sample words (a triggered screen per request on the screen timebases,
// the samples since the last request on the roll timebases).
//
// Signals, channel by channel: 1 a 1 kHz sine of 2 V, 2 a 500 Hz square
// 0-5 V, 3 a 200 Hz triangle of 3 V, 4 a 100 Hz saw 0-10 V, 5 an injector
// (13.8 V, pulled low 3 ms every 50 ms, a 60 V spike after), 6 a tooth
// wheel of 60-2 teeth at 800 rpm (4 V), 7 noise of 1 V, 8 a 0.5 Hz sine of
// 3 V around 1 V. A channel's raw value follows its range (512 raw units,
// the middle to either end of the input, are three divisions) and coupling
// (AC removes the mean), and the device's own calibration offsets and gains.
#include "tools/devsim/engine.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <string>

namespace devsim::scope {

// Misbehaviour of the scope function on purpose (--scope-fault NAME).
struct ScopeFaults {
    bool shortSettings = false;    // short-settings: settings replies carry 143 bytes
    int statusCommand = -1;        // status=CMD: replies to CMD carry Status 1
    bool serialOnData = false;     // serial-on-data: data replies carry ModuleSerial 1
    bool badCalibrationA = false;  // bad-calibration-a: part A's checksum is wrong
    std::string badSettings;       // bad-settings=timebase|samples|samples-high|channels|range: replies carry that value out of its table
    bool longData = false;         // long-data: data replies hold three screens
    bool tinyData = false;         // tiny-data: data replies hold 14 bytes
};

// Reads one --scope-fault name into faults; false for an unknown one.
bool ParseScopeFault(const std::string& text, ScopeFaults& faults);
// The names --help lists.
const char* ScopeFaultHelp();

// The settings the device keeps (values as on the wire, trigger channel 1-based).
struct ScopeSettings {
    uint32_t channels = 8;
    uint32_t active = 8;
    uint32_t timebase = 12;        // 10 ms/div
    uint32_t samples = 10000;
    uint32_t trigMode = 0;         // 0 Auto, 1 Normal, 2 Single, 3 continuous
    uint32_t trigChannel = 1;
    uint32_t trigLevel = 600;
    uint32_t trigEdge = 0;         // 0 rising, 1 falling
    uint32_t pretrigger = 1000;
    std::array<uint32_t, 8> range{};
    std::array<uint32_t, 8> coupling{};
};

// The default settings of a device with that many channels (4 or 8).
ScopeSettings DefaultSettings(uint32_t channels);
// The 144-byte block.
QByteArray EncodeSettings(const ScopeSettings& s);
// Takes what a written block asks for into s, within what the device can
// do (its channel count stays; samples per screen follow the timebase).
void ApplySettings(const QByteArray& block, ScopeSettings& s);

// The calibration block (584 bytes), part A's checksum off when bad.
QByteArray CalibrationBlock(bool badPartA);
// The device's calibration of a channel (0-7) and range: offset in raw
// units, gains below and above it.
void Calibration(int channel, int range, int* offset, float* gainNeg, float* gainPos);

// The signal of a channel (0-7) at time t, in volts.
double SignalVolts(int channel, double t);
// The raw value (before rounding) the device measures for a channel.
double RawValue(const ScopeSettings& s, int channel, double t);

// The time the trigger channel crosses the level on the edge, at or after
// `from`, to the sample period; false when it does not within two seconds.
bool FindTrigger(const ScopeSettings& s, double from, double* at);

// Sample words of count samples per channel starting at time t0, in the
// layout the settings' active channels and timebase ask for.
QByteArray SampleWords(const ScopeSettings& s, double t0, uint32_t count);

// Changes the faults of a running simulator (the options' faults at start).
void SetScopeFaults(DeviceState& device, const ScopeFaults& faults);
// The settings the device keeps now.
ScopeSettings CurrentSettings(DeviceState& device);

} // namespace devsim::scope
