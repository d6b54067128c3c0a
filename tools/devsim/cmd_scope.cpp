// The oscilloscope function of the simulated device: commands 0x43 and
// 0x80-0x84, and ping and hello as the scope sees them (a ping answers
// ModuleSerial 1 until the scope function was started when the device runs
// its main module, --scope-main-module; hello leaves the scope function).
#include "tools/devsim/scope.h"
#include "tools/devsim/commands.h"
#include "common/byte_order.h"
#include "zozer/ZozerParam.h"
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>
#include <memory>
#include <mutex>

namespace devsim::scope {

namespace {

// The device's input spans six divisions over its 1024 values: half the
// range, 512 values from the middle, is three divisions.
constexpr double kRawPerDiv = 512.0 / 3.0;
constexpr uint32_t kSettingsSize = velstra::c_zvpOSCIL_SETTINGS_SIZE;
constexpr uint32_t kCalibSize = velstra::c_zvpOSCIL_CALIBRATION_SIZE;
constexpr uint32_t kCalibPartB = 452;
constexpr uint16_t kStatusFault = 1;
constexpr uint16_t kScopeBadRequest = 2;
constexpr uint16_t kStatusNotStarted = 3;   // the scope function is not running

const char* const kDeviceKey = "scope.device";
const char* const kFaultsKey = "scope.faults";

// The table rows the device works with.
const zozer::TTimebaseRow& Row(uint32_t timebase)
{
    // Clamps the index to the second-to-last row of zozer::Timebase32, so the table's last row is
    // never returned whatever timebase is stored.
    return zozer::Timebase32[std::min<size_t>(timebase, zozer::Timebase32.size() - 2)];
}

int RangeRows(int channel)
{
    // The number of usable range rows for a channel: channels 0 to 3 use Ranges32Low and channels
    // 4 to 7 use Ranges32High, each one row short of its table.
    return channel < 4 ? int(zozer::Ranges32Low.size()) - 1 : int(zozer::Ranges32High.size()) - 1;
}

float VoltsPerDiv(int channel, uint32_t range)
{
    // Clamps the range to the last usable row, so a range that ApplySettings would reject still
    // yields a voltage scale here.
    const int r = std::min<int>(int(range), RangeRows(channel) - 1);
    return channel < 4 ? zozer::Ranges32Low[size_t(r)].VoltsPerDiv : zozer::Ranges32High[size_t(r)].VoltsPerDiv;
}

uint64_t SplitMix(uint64_t x)
{
    // The SplitMix64 mixing step: it maps each 64-bit input to a well-spread output with no stored
    // state, so the noise channel gives the same value each time it is asked for the same instant.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The mean of each signal, which AC coupling removes.
constexpr double kMean[8] = {0.0, 2.5, 0.0, 5.0, 13.0, 0.0, 0.0, 1.0};

double Phase(double t, double period)
{
    // std::fmod keeps the sign of t, so a negative remainder is moved up by one period; for
    // example Phase(-0.0005, 0.002) gives 0.0015.
    const double p = std::fmod(t, period);
    return p < 0 ? p + period : p;
}

// One device: its kept settings and the state of its scope function.
struct ScopeDevice {
    // Guards every field below; each handler takes it only after DeviceOf and FaultsOf have
    // released the device mutex, so the two locks are never held together.
    std::mutex mutex;
    ScopeSettings settings;
    ScopeFaults faults;                 // from the options
    bool started = false;               // OSCIL_INIT received (and no hello since)
    bool singleDone = false;            // Single: the screen of these settings went out
    // -1 means the next roll request only fixes the starting sample and sends nothing; INIT and a
    // settings change set it back to -1.
    int64_t rollNext = -1;              // roll: index of the next sample to send
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();

    double Now() const
    {
        // Seconds since this state was created; the signals and the roll sample index are both
        // counted from t0.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

std::shared_ptr<ScopeDevice> DeviceOf(Session& session)
{
    // Creates the scope state on first use and keeps it in the device's values, so every
    // connection to the same device shares one set of settings.
    std::lock_guard<std::mutex> lock(session.device->mutex);
    auto& any = session.device->values[kDeviceKey];
    if (auto* d = std::any_cast<std::shared_ptr<ScopeDevice>>(&any))
        return *d;
    auto d = std::make_shared<ScopeDevice>();
    const Options& o = *session.options;
    // Any channel count other than 4 gives 8 channels.
    d->settings = DefaultSettings(o.scopeChannels == 4 ? 4 : 8);
    for (const std::string& f : o.scopeFaults)
        ParseScopeFault(f, d->faults);
    any = d;
    return d;
}

ScopeFaults FaultsOf(Session& session, const ScopeDevice& device)
{
    std::lock_guard<std::mutex> lock(session.device->mutex);
    // Faults stored by SetScopeFaults take precedence over those parsed from the options when the
    // state was created.
    const auto it = session.device->values.find(kFaultsKey);
    if (it != session.device->values.end())
        if (const auto* f = std::any_cast<ScopeFaults>(&it->second))
            return *f;
    return device.faults;
}

Packet SettingsReply(const Packet& request, const ScopeSettings& s, const ScopeFaults& f)
{
    Packet reply = ReplyTo(request);
    // The faults change only this copy, so the device's kept settings stay valid and a later
    // exchange still works from them.
    ScopeSettings out = s;
    if (f.badSettings == "timebase")
        out.timebase = 25;
    else if (f.badSettings == "samples")
        out.samples = 0;
    else if (f.badSettings == "samples-high")
        out.samples = 600000;
    else if (f.badSettings == "channels")
        out.channels = 9;
    else if (f.badSettings == "range")
        out.range[0] = 11;
    reply.data = EncodeSettings(out);
    // Drops the block's last byte, so the reply is one byte shorter than a full settings block.
    if (f.shortSettings)
        reply.data.chop(1);
    return reply;
}

// The data reply: a screen or the roll samples since the last request.
QByteArray DataReply(ScopeDevice& d, const ScopeFaults& f)
{
    const ScopeSettings& s = d.settings;
    // Returns 14 bytes of 0x02 whatever the settings are.
    if (f.tinyData)
        return QByteArray(14, '\x02');
    const zozer::TTimebaseRow& row = Row(s.timebase);
    const double dt = 1.0 / row.SampleRate;
    const uint32_t S = s.samples;
    const double now = d.Now();
    uint32_t count = S;
    double start = now;
    if (row.Roll) {
        // Roll mode sends the samples that have come due since the last request; for example, at
        // 1000 samples/s, S = 500, now = 2.0 s and rollNext = 1000, n is 1000, so it is cut to the
        // newest 500 and sending starts at sample 1500, which is 1.5 s.
        const int64_t nowIdx = int64_t(now * row.SampleRate);
        if (d.rollNext < 0)
            d.rollNext = nowIdx;
        int64_t n = nowIdx - d.rollNext;
        if (n > int64_t(S)) {
            d.rollNext = nowIdx - S;
            n = S;
        }
        count = uint32_t(n);
        // The start time is the index of the first unsent sample; rollNext then moves to now, so
        // the next reply carries on from there.
        start = double(d.rollNext) * dt;
        d.rollNext = nowIdx;
    } else {
        double at = 0;
        // Mode 3 never searches for a trigger, so it always sends a screen that starts now.
        const bool triggered = s.trigMode != 3 && FindTrigger(s, now, &at);
        const uint32_t pre = std::min(s.pretrigger, S - 1);
        if (triggered)
            start = at - pre * dt;
        // Mode 1 sends nothing until the trigger occurs, while mode 0 falls back to a screen that
        // starts now.
        if (s.trigMode == 1 && !triggered)
            return {};
        // Mode 2 sends a single triggered screen and then nothing more until INIT or SET clears
        // singleDone.
        if (s.trigMode == 2) {
            if (d.singleDone || !triggered)
                return {};
            d.singleDone = true;
        }
    }
    // Triples the count, and an empty roll is first raised to one sample, before the one-packet
    // limit below is applied.
    if (f.longData)
        count = std::max<uint32_t>(count, 1) * 3;
    // Never more than one packet holds.
    const uint32_t n = std::min(s.active, s.channels);
    // Bytes per sample instant, matching SampleWords: 2 or 4 words per half, two halves when more
    // than 2 channels are active, 2 bytes per word. For example 8 channels give 4*2*2 = 16 and 2
    // channels give 4.
    const uint32_t perSample = (n <= 4 ? 2 : 4) * (n > 2 ? 2 : 1) * 2;
    count = std::min<uint32_t>(count, kMaxData / perSample);
    // An empty roll interval or an empty screen gives an empty reply.
    if (count == 0)
        return {};
    return SampleWords(s, start, count);
}

} // namespace

bool ParseScopeFault(const std::string& text, ScopeFaults& f)
{
    // The text is either "NAME" or "NAME=VALUE"; an unknown name, a bad-settings value outside the
    // five fields, or a bad status value returns false and changes nothing.
    const size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
    if (name == "short-settings")
        f.shortSettings = true;
    else if (name == "serial-on-data")
        f.serialOnData = true;
    else if (name == "bad-calibration-a")
        f.badCalibrationA = true;
    else if (name == "long-data")
        f.longData = true;
    else if (name == "tiny-data")
        f.tinyData = true;
    else if (name == "bad-settings" &&
             (value == "timebase" || value == "samples" || value == "samples-high" || value == "channels" ||
              value == "range"))
        f.badSettings = value;
    else if (name == "status" && !value.empty()) {
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex or a leading-0 octal number; any trailing characters or a
        // value outside 0 to 0xFFFF are rejected.
        const long cmd = std::strtol(value.c_str(), &end, 0);
        if (*end != '\0' || cmd < 0 || cmd > 0xFFFF)
            return false;
        f.statusCommand = int(cmd);
    } else
        return false;
    return true;
}

const char* ScopeFaultHelp()
{
    return "  --scope-fault NAME  misbehave in the scope function (repeatable):\n"
           "                      short-settings     settings replies carry 143 bytes\n"
           "                      status=CMD         replies to command CMD carry Status 1\n"
           "                      serial-on-data     data replies carry ModuleSerial 1\n"
           "                      bad-calibration-a  part A of the calibration fails its checksum\n"
           "                      bad-settings=F     settings replies carry F out of its table\n"
           "                                         (timebase, samples, samples-high, channels, range)\n"
           "                      long-data          data replies hold three screens\n"
           "                      tiny-data          data replies hold 14 bytes\n"
           "                      (a late data reply: --delay-ms 2500 --fault-cmd 0x80;\n"
           "                      a dropped connection: --drop-after N)\n";
}

ScopeSettings DefaultSettings(uint32_t channels)
{
    ScopeSettings s;
    s.channels = channels;
    s.active = channels;
    s.range = {4, 5, 4, 6, 2, 0, 0, 0};
    // The sample count always follows the timebase row, here the row of the default timebase.
    s.samples = Row(s.timebase).SamplesPerScreen;
    return s;
}

QByteArray EncodeSettings(const ScopeSettings& s)
{
    QByteArray out(int(kSettingsSize), '\0');
    auto* b = reinterpret_cast<uint8_t*>(out.data());
    // All fields are big-endian at fixed offsets; bytes that are not written stay zero.
    velstra::PutU32BE(b + 0, 32u << 8);
    velstra::PutU32BE(b + 4, s.channels);
    velstra::PutU32BE(b + 8, s.active);
    velstra::PutU32BE(b + 52, s.timebase);
    velstra::PutU32BE(b + 56, s.samples);
    velstra::PutU32BE(b + 60, s.trigMode);
    velstra::PutU32BE(b + 64, s.trigChannel);
    velstra::PutU32BE(b + 68, s.trigLevel);
    velstra::PutU32BE(b + 72, s.trigEdge);
    velstra::PutU32BE(b + 76, s.pretrigger);
    // Each channel has an 8-byte pair at 80 + 8*i holding its range and its coupling; at most 8
    // channels are written.
    for (uint32_t i = 0; i < std::min<uint32_t>(s.channels, 8); ++i) {
        velstra::PutU32BE(b + 80 + 8 * i, s.range[i]);
        velstra::PutU32BE(b + 84 + 8 * i, s.coupling[i]);
    }
    return out;
}

void ApplySettings(const QByteArray& block, ScopeSettings& s)
{
    // A block shorter than a full settings block is ignored entirely; the SET handler has already
    // rejected such blocks with status 2.
    if (block.size() < int(kSettingsSize))
        return;
    const auto* b = reinterpret_cast<const uint8_t*>(block.constData());
    const uint32_t active = velstra::GetU32BE(b + 8);
    // The active count is snapped to 2, 4 or all channels: 0 to 2 give 2, 3 or 4 give 4 (or fewer
    // on a smaller device), and more gives all; for example 3 on an 8-channel device gives 4.
    s.active = active <= 2 ? 2 : active <= 4 ? std::min<uint32_t>(4, s.channels) : s.channels;
    const uint32_t timebase = velstra::GetU32BE(b + 52);
    if (timebase < zozer::Timebase32.size() - 1)
        s.timebase = timebase;
    // The samples field of the block is ignored; the count is always recomputed from the timebase
    // row. This has to happen before the pretrigger is clamped, because the clamp uses it.
    s.samples = Row(s.timebase).SamplesPerScreen;
    const uint32_t mode = velstra::GetU32BE(b + 60);
    if (mode <= 3)
        s.trigMode = mode;
    const uint32_t channel = velstra::GetU32BE(b + 64);
    if (channel >= 1 && channel <= s.channels)
        s.trigChannel = channel;
    s.trigLevel = std::min<uint32_t>(velstra::GetU32BE(b + 68), 1023);
    s.trigEdge = velstra::GetU32BE(b + 72) != 0 ? 1 : 0;
    s.pretrigger = std::min<uint32_t>(velstra::GetU32BE(b + 76), s.samples - 1);
    // Only active channels take new ranges; a range outside the channel's usable rows keeps the
    // old one, while coupling is always taken, with any nonzero value counting as 1.
    for (uint32_t i = 0; i < std::min(s.active, s.channels); ++i) {
        const uint32_t range = velstra::GetU32BE(b + 80 + 8 * i);
        if (range < uint32_t(RangeRows(int(i))))
            s.range[i] = range;
        s.coupling[i] = velstra::GetU32BE(b + 84 + 8 * i) != 0 ? 1 : 0;
    }
}

void Calibration(int channel, int range, int* offset, float* gainNeg, float* gainPos)
{
    *offset = (channel * 5 + range * 3) % 9 - 4;
    *gainNeg = 1.0f + float((channel + 2 * range) % 5 - 2) * 0.01f;
    *gainPos = 1.0f + float((2 * channel + range) % 5 - 2) * 0.01f;
}

QByteArray CalibrationBlock(bool badPartA)
{
    QByteArray out(int(kCalibSize), '\0');
    auto* b = reinterpret_cast<uint8_t*>(out.data());
    struct Part {
        uint32_t offset, size;
        int first, ranges;
    };
    // Part A covers channels 0 to 3 with 11 ranges and ends at 452 bytes, because 12 + 4*11*10 =
    // 452. Part B covers channels 4 to 7 with 3 ranges and fills the rest of the block.
    for (const Part& p : {Part{0, kCalibPartB, 0, 11}, Part{kCalibPartB, kCalibSize - kCalibPartB, 4, 3}}) {
        uint8_t* part = b + p.offset;
        velstra::PutU16BE(part, 1);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < p.ranges; ++r) {
                int offset = 0;
                float neg = 1, pos = 1;
                Calibration(p.first + c, r, &offset, &neg, &pos);
                // Entries start at byte 12 of the part and take 10 bytes each: a u16 zero point of
                // 512 plus the offset, then the negative and positive gains as raw IEEE float
                // bits, all big-endian.
                uint8_t* e = part + 12 + (c * p.ranges + r) * 10;
                velstra::PutU16BE(e, uint16_t(512 + offset));
                velstra::PutU32BE(e + 2, std::bit_cast<uint32_t>(neg));
                velstra::PutU32BE(e + 6, std::bit_cast<uint32_t>(pos));
            }
        // The checksum is the 16-bit sum of every byte of the part except bytes 4 and 5, which are
        // where the sum itself is stored.
        uint16_t sum = 0;
        for (uint32_t i = 0; i < p.size; ++i)
            if (i != 4 && i != 5)
                sum = uint16_t(sum + part[i]);
        // Adding one makes part A fail its own checksum while part B stays valid.
        if (badPartA && p.offset == 0)
            sum = uint16_t(sum + 1);
        velstra::PutU16BE(part + 4, sum);
    }
    return out;
}

double SignalVolts(int channel, double t)
{
    switch (channel) {
    case 0: // 1 kHz sine, 2 V
        return 2.0 * std::sin(2 * std::numbers::pi * 1000.0 * t);
    case 1: // 500 Hz square, 0-5 V
        return Phase(t, 0.002) < 0.001 ? 5.0 : 0.0;
    case 2: { // 200 Hz triangle, 3 V
        const double p = Phase(t, 0.005) / 0.005;
        return p < 0.5 ? -3.0 + 12.0 * p : 9.0 - 12.0 * p;
    }
    case 3: // 100 Hz saw, 0-10 V
        return 10.0 * Phase(t, 0.01) / 0.01;
    case 4: { // injector: 13.8 V, low for 3 ms every 50 ms, a spike when it lets go
        const double p = Phase(t, 0.05);
        if (p < 0.003)
            return 0.3;
        // After the 3 ms low phase the signal jumps to 60 V (13.8 + 46.2) and decays back toward
        // 13.8 V with an 80 µs time constant.
        return 13.8 + 46.2 * std::exp(-(p - 0.003) / 0.00008);
    }
    case 5: { // tooth wheel 60-2 at 800 rpm, inductive sensor
        // One turn takes 0.075 s and one tooth 1.25 ms; the positions of teeth 58 and 59 stay at 0
        // V and form the gap.
        const double rev = 60.0 / 800.0;
        const double tooth = rev / 60.0;
        const double p = Phase(t, rev);
        if (p >= 58 * tooth)
            return 0.0;
        return 4.0 * std::sin(2 * std::numbers::pi * p / tooth);
    }
    case 6: { // noise, 1 V, a new value every microsecond
        // The top 53 bits become a fraction in [0, 1), which is then stretched to [-1, 1); every
        // instant within the same microsecond gets the same value.
        const uint64_t k = uint64_t(int64_t(std::floor(t * 1e6)));
        return double(SplitMix(k) >> 11) / double(1ull << 53) * 2.0 - 1.0;
    }
    case 7: // 0.5 Hz sine of 3 V around 1 V
        return 1.0 + 3.0 * std::sin(2 * std::numbers::pi * 0.5 * t);
    default:
        return 0.0;
    }
}

double RawValue(const ScopeSettings& s, int channel, double t)
{
    const int c = channel & 7;
    double v = SignalVolts(c, t);
    // AC coupling subtracts the channel's mean from kMean, so for example the 0 to 5 V square
    // becomes -2.5 to 2.5 V.
    if (s.coupling[size_t(c)])
        v -= kMean[c];
    // Volts become divisions on the channel's range and then raw units at 512/3 per division; for
    // example 2 V at 1 V per division gives d of about 341.3.
    const double d = v / VoltsPerDiv(c, s.range[size_t(c)]) * kRawPerDiv;
    int offset = 0;
    float neg = 1, pos = 1;
    Calibration(c, int(s.range[size_t(c)]), &offset, &neg, &pos);
    // Undoes the calibration that the client will apply: the value is divided by the gain for its
    // side of zero and the offset is added to the 512 zero line, then the result is clamped to the
    // 10-bit range.
    const double raw = 512.0 + offset + (d >= 0 ? d / pos : d / neg);
    return std::clamp(raw, 0.0, 1023.0);
}

bool FindTrigger(const ScopeSettings& s, double from, double* at)
{
    // The trigger channel is checked here, where it is used.
    const uint32_t n = std::min(s.active, s.channels);
    // A trigger channel that is not active means there is no trigger, so modes 1 and 2 send
    // nothing.
    if (s.trigChannel < 1 || s.trigChannel > n)
        return false;
    const int c = int(s.trigChannel) - 1;
    const double level = s.trigLevel;
    const bool rising = s.trigEdge == 0;
    // True while the rounded raw value is still on the near side of the level: below it for a
    // rising edge, above it for a falling one.
    auto before = [&](double t) {
        // The device compares the measured (whole) values.
        const double r = double(std::lround(RawValue(s, c, t)));
        return rising ? r < level : r > level;
    };
    const double dt = 1.0 / Row(s.timebase).SampleRate;
    // Fine steps over two screens, then coarse ones over two seconds.
    const double steps[2] = {dt, std::max(dt, 2.0 / 20000)};
    // The first pass steps by one sample for 20000 steps; the second steps by at least 0.1 ms,
    // covering up to two seconds. A trigger counts only where the signal goes from the near side
    // to the far side, so a signal that is already past the level has to come back first.
    for (double step : steps) {
        double t = from;
        bool prev = before(t);
        for (int i = 0; i < 20000; ++i) {
            const double next = t + step;
            const bool now = before(next);
            if (prev && !now) {
                double lo = t, hi = next;
                // Bisection narrows the crossing to within one sample period, and the first
                // instant past the level is returned.
                while (hi - lo > dt) {
                    const double mid = (lo + hi) / 2;
                    (before(mid) ? lo : hi) = mid;
                }
                *at = hi;
                return true;
            }
            prev = now;
            t = next;
        }
    }
    return false;
}

QByteArray SampleWords(const ScopeSettings& s, double t0, uint32_t count)
{
    const uint32_t n = std::min(s.active, s.channels);
    // With up to 4 channels each half carries 2 words per instant (channels 0 and 1, then 2 and
    // 3); with more channels it carries 4.
    const uint32_t g = n <= 4 ? 2 : 4;
    const bool halves = n > 2;
    const zozer::TTimebaseRow& row = Row(s.timebase);
    // Pairing needs both more than 4 active channels and a timebase row that allows it.
    const bool pairing = n > 4 && row.Pairing;
    const double dt = 1.0 / row.SampleRate;
    // Channels and their tags (bits 15-14), per half.
    const int chans[2][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}};
    const uint16_t tags[4] = {0x8000, 0x0000, 0xC000, 0x4000};

    // All of the first half's instants come first, then all of the second half's; each word ORs a
    // 2-bit channel tag onto the 10-bit raw value.
    const size_t words = size_t(count) * g * (halves ? 2 : 1);
    QByteArray out(qsizetype(words * 2), '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    auto put = [&](int half, double t) {
        for (uint32_t k = 0; k < g; ++k) {
            const int c = chans[half][k];
            const uint16_t v = uint16_t(std::lround(RawValue(s, c, t)));
            velstra::PutU16BE(p, uint16_t(tags[k] | v));
            p += 2;
        }
    };
    for (int half = 0; half < (halves ? 2 : 1); ++half) {
        if (pairing) {
            // One sample fills two positions: the even instants are used,
            // the odd ones follow them and are passed over.
            for (uint32_t i = 0; i < count / 2; ++i)
                put(half, t0 + 2 * i * dt);
            // The first count/2 words cover the even instants and the rest cover the odd ones; for
            // example, count 5 gives instants 0 and 2, then 1, 3 and 5.
            for (uint32_t i = 0; i < count - count / 2; ++i)
                put(half, t0 + (2 * i + 1) * dt);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                put(half, t0 + i * dt);
        }
    }
    return out;
}

void SetScopeFaults(DeviceState& device, const ScopeFaults& faults)
{
    // Replaces the faults for every later request to this device; FaultsOf reads them instead of
    // the faults taken from the options.
    std::lock_guard<std::mutex> lock(device.mutex);
    device.values[kFaultsKey] = faults;
}

ScopeSettings CurrentSettings(DeviceState& device)
{
    std::shared_ptr<ScopeDevice> d;
    {
        std::lock_guard<std::mutex> lock(device.mutex);
        const auto it = device.values.find(kDeviceKey);
        if (it != device.values.end())
            if (auto* p = std::any_cast<std::shared_ptr<ScopeDevice>>(&it->second))
                d = *p;
    }
    // Before any scope command has reached this device, the settings of an 8-channel device are
    // returned.
    if (!d)
        return DefaultSettings(8);
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->settings;
}

} // namespace devsim::scope

namespace devsim {

using namespace scope;

void RegisterScopeCommands(Engine& engine, const Options& /*options*/)
{
    // Applies the status fault to a reply.
    auto finish = [](Packet reply, const Packet& request, const ScopeFaults& f) {
        // Only a request whose command matches the status fault gets status 1; its data are still
        // sent.
        if (f.statusCommand == int(request.command))
            reply.status = kStatusFault;
        return std::vector<Packet>{reply};
    };

    engine.registerCommand(kCmdPing, [finish](const Packet& request, Session& session) {
        auto d = DeviceOf(session);
        const ScopeFaults f = FaultsOf(session, *d);
        Packet reply = ReplyTo(request);
        std::lock_guard<std::mutex> lock(d->mutex);
        // ModuleSerial is 1 only when the device runs its main module and INIT has not yet been
        // received.
        reply.moduleSerial = session.options->scopeMainModule && !d->started ? 1 : 0;
        return finish(reply, request, f);
    });
    engine.registerCommand(kCmdHello, [finish](const Packet& request, Session& session) {
        auto d = DeviceOf(session);
        const ScopeFaults f = FaultsOf(session, *d);
        std::lock_guard<std::mutex> lock(d->mutex);
        d->started = false;
        return finish(ReplyTo(request), request, f);
    });
    engine.registerCommand(velstra::c_zvpOSCIL_INIT, [finish](const Packet& request, Session& session) {
        auto d = DeviceOf(session);
        const ScopeFaults f = FaultsOf(session, *d);
        std::lock_guard<std::mutex> lock(d->mutex);
        // INIT starts the scope function and resets both the single-screen flag and the roll
        // position, so the next data request starts afresh.
        d->started = true;
        d->singleDone = false;
        d->rollNext = -1;
        return finish(ReplyTo(request), request, f);
    });
    engine.registerCommand(velstra::c_zvpASK_FOR_OSCIL_EXHCHANGE, [finish](const Packet& request, Session& session) {
        auto d = DeviceOf(session);
        const ScopeFaults f = FaultsOf(session, *d);
        std::lock_guard<std::mutex> lock(d->mutex);
        // ASK, SET and DATA are all refused with status 3 until INIT has been received.
        if (!d->started)
            return std::vector<Packet>{ReplyTo(request, kStatusNotStarted)};
        return finish(SettingsReply(request, d->settings, f), request, f);
    });
    engine.registerCommand(velstra::c_zvpSET_OSCIL_EXHCHANGE, [finish](const Packet& request, Session& session) {
        auto d = DeviceOf(session);
        const ScopeFaults f = FaultsOf(session, *d);
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->started)
            return std::vector<Packet>{ReplyTo(request, kStatusNotStarted)};
        if (request.data.size() < int(kSettingsSize))
            return std::vector<Packet>{ReplyTo(request, kScopeBadRequest)};
        // After the block is applied, the reply echoes the settings the device actually kept
        // rather than the ones sent, and the single and roll state is reset.
        ApplySettings(request.data, d->settings);
        d->singleDone = false;
        d->rollNext = -1;
        return finish(SettingsReply(request, d->settings, f), request, f);
    });
    engine.registerCommand(velstra::c_zvpOSCIL_DATA, [finish](const Packet& request, Session& session) {
        auto d = DeviceOf(session);
        const ScopeFaults f = FaultsOf(session, *d);
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->started)
            return std::vector<Packet>{ReplyTo(request, kStatusNotStarted)};
        Packet reply = ReplyTo(request);
        reply.data = DataReply(*d, f);
        if (f.serialOnData)
            reply.moduleSerial = 1;
        return finish(reply, request, f);
    });
    engine.registerCommand(velstra::c_zvpOSCIL_CALIBRATION, [finish](const Packet& request, Session& session) {
        auto d = DeviceOf(session);
        const ScopeFaults f = FaultsOf(session, *d);
        Packet reply = ReplyTo(request);
        // Calibration is answered even before INIT and touches no settings, so it does not lock
        // the scope state.
        reply.data = CalibrationBlock(f.badCalibrationA);
        return finish(reply, request, f);
    });
}

} // namespace devsim
