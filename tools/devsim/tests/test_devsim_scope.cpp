// The simulator's oscilloscope function: its sample words read back through
// Zozer's own protocol code on every timebase row, the trigger alignment,
// the trigger modes, the calibration block, ping and hello, and the faults.
#include "tools/devsim/commands.h"
#include "tools/devsim/options.h"
#include "tools/devsim/scope.h"
#include "tools/devsim/server.h"
#include "zozer/AppLayer.h"
#include "zozer/TracePlot.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace devsim;
using namespace devsim::scope;

namespace {

// A parameter set that has read the device's settings block.
std::unique_ptr<zozer::TZozerParam> Reader(const ScopeSettings& s)
{
    // The settings go through the simulator's encoder and the zozer parser. A nonzero parse result
    // is only a non-fatal failure, so the parameter set is returned anyway.
    auto p = std::make_unique<zozer::TZozerParam>();
    const QByteArray block = EncodeSettings(s);
    EXPECT_EQ(zozer::TAppLayer::ParseSettings(p.get(), reinterpret_cast<const uint8_t*>(block.constData()),
                                              uint32_t(block.size())),
              0);
    return p;
}

// Handlers called directly, as one connection of a server.
struct Device {
    // No connection is made: send() passes packets straight to the server's engine, with a session
    // that points into the server's options and device state.
    explicit Device(Options o = {}) : server(o)
    {
        // These pointers refer to the member server, which is declared before the session and so
        // is built first.
        session.options = &server.options();
        session.device = &server.deviceState();
    }
    Packet send(uint16_t command, const QByteArray& data = {})
    {
        Packet req;
        req.command = command;
        req.data = data;
        const std::vector<Packet> replies = server.engine().handle(req, session);
        // Every command used here must answer with exactly one packet. If none comes back, an
        // empty Packet is returned so the test can go on.
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Packet{} : replies[0];
    }
    // 0x81 sends settings, and its reply echoes what the device kept, as KeepsAndEchoesWhatItCanDo
    // checks.
    Packet set(const ScopeSettings& s) { return send(0x81, EncodeSettings(s)); }
    Server server;
    Session session;
};

} // namespace

TEST(DevsimScope, EveryTimebaseRowReadsBackThroughTheProtocol)
{
    // The loops cover every pairing of 4 or 8 channels with 2, 4 or 8 active, skipping more active
    // than present, over all 21 timebase rows.
    for (uint32_t channels : {4u, 8u}) {
        for (uint32_t active : {2u, 4u, 8u}) {
            if (active > channels)
                continue;
            for (uint32_t row = 0; row < 21; ++row) {
                ScopeSettings s = DefaultSettings(channels);
                s.active = active;
                s.timebase = row;
                const zozer::TTimebaseRow& tb = zozer::Timebase32[row];
                s.samples = tb.SamplesPerScreen;
                // The pretrigger is a tenth of a screen; for example, row 3's 2000-sample screen
                // gives 200.
                s.pretrigger = s.samples / 10;
                s.trigEdge = row % 2;   // both edges
                auto p = Reader(s);
                const std::string where = "channels " + std::to_string(channels) + " active " +
                                          std::to_string(active) + " row " + std::to_string(row);
                // Roll rows are read as 1000 samples into a ring one screen long. Other rows
                // deliver exactly one screen.
                const uint32_t count = tb.Roll ? 1000 : s.samples;
                double at = 0.1;
                // FindTrigger searches from t = 0.1 and writes the crossing time into at. Starting
                // the words pretrigger sample periods earlier puts the crossing between samples
                // pretrigger - 1 and pretrigger.
                const bool triggered = !tb.Roll && FindTrigger(s, 0.1, &at);
                const double dt = 1.0 / tb.SampleRate;
                const QByteArray words = SampleWords(s, triggered ? at - s.pretrigger * dt : 0.1, count);
                ASSERT_EQ(zozer::TAppLayer::UnpackSamples(reinterpret_cast<const uint8_t*>(words.constData()),
                                                          uint32_t(words.size()), p.get()),
                          0)
                    << where;
                const zozer::TSampleRec& ch1 = p->Samples[0];
                EXPECT_EQ(ch1.LastBlock, count) << where;
                EXPECT_EQ(ch1.RingLen, tb.Roll ? s.samples : count) << where;
                if (tb.Roll)
                    continue;
                // A 2 V sine crosses 600 on either edge within two screens or two seconds.
                ASSERT_TRUE(triggered) << where;
                // The two samples around the pretrigger point must straddle 600 on the 0..1023 raw
                // scale. A rising edge (trigEdge 0) goes from below to at or above it; a falling
                // edge goes the other way.
                const uint16_t before = ch1.RawSamples[s.pretrigger - 1];
                const uint16_t after = ch1.RawSamples[s.pretrigger];
                if (s.trigEdge == 0) {
                    EXPECT_LT(before, 600) << where;
                    EXPECT_GE(after, 600) << where;
                } else {
                    EXPECT_GT(before, 600) << where;
                    EXPECT_LE(after, 600) << where;
                }
                // On rows marked Pairing with all eight channels active, channel 1's samples 14
                // and 15 are expected to be equal.
                if (active == 8 && tb.Pairing) {
                    EXPECT_EQ(ch1.RawSamples[2 * 7], ch1.RawSamples[2 * 7 + 1]) << where;
                }
            }
        }
    }
}

TEST(DevsimScope, SignalsFollowRangeAndCoupling)
{
    ScopeSettings s = DefaultSettings(8);
    // The square (channel 2) is 0-5 V: on 2 V/div direct it sits above the
    // middle; AC coupled it is centred; on 5 V/div it is half as tall.
    const double t = 0.0005;   // high half of the square
    const double directHigh = RawValue(s, 1, t);
    s.coupling[1] = 1;
    const double acHigh = RawValue(s, 1, t);
    // At 2 V/div, three divisions are 6 V over 512 raw steps. Removing the square's 2.5 V mean
    // lowers its high half by 2.5 / 2 × 512 / 3 ≈ 213 steps, within 6.
    EXPECT_NEAR(directHigh - acHigh, 2.5 / 2.0 * 512 / 3, 6);
    s.coupling[1] = 0;
    s.range[1] = 6;   // 5 V/div
    // Going from 2 V/div to 5 V/div shrinks the distance from the middle value 512 by a factor of
    // 2/5.
    EXPECT_NEAR(RawValue(s, 1, t) - 512, (directHigh - 512) * 2 / 5, 6);
    // Values stay on the wire's scale.
    s.range[0] = 0;   // 50 mV/div: the 2 V sine clips
    // Even when the signal clips, every value stays within 0..1023.
    for (double x = 0; x < 0.002; x += 0.0001) {
        EXPECT_GE(RawValue(s, 0, x), 0.0);
        EXPECT_LE(RawValue(s, 0, x), 1023.0);
    }
    // Eight distinct signals.
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) {
            double diff = 0;
            for (double x = 0; x < 0.1; x += 0.00037)
                diff += std::abs(SignalVolts(a, x) - SignalVolts(b, x));
            EXPECT_GT(diff, 1.0) << a << " " << b;
        }
}

// What Zozer shows for a value of a channel on a plain picture (no zoom,
// the full grid): the voltage a cursor laid on the trace's pixel reads.
double ShownVolts(const zozer::TZozerParam& p, int channel, float value)
{
    // A 630 by 630 plot with the default zoom is used. The raw value goes in with its sign flipped
    // on a -512..512 scale and is read back on a volt scale of three times RangeValue, with the
    // high bound given first.
    zozer::PlotGeometry g;
    zozer::UpdatePlotGeometry(g, 630, 630, 0, 0);
    const zozer::TPlotZoom z;
    const double range = double(p.Ch[size_t(channel)].RangeValue) * 3;
    const double pixel = zozer::ValueToPixel(g, z, -double(value), -512, 512);
    return zozer::PixelToValue(g, z, pixel, range, -range);
}

// A screen of the simulator's signals, unpacked, calibrated and scaled by
// Zozer's own code and read off as Zozer shows it, has the simulated volts:
// the highest and lowest voltage of a channel on a range its signal fits.
TEST(DevsimScope, ZozerShowsTheSimulatedVolts)
{
    const struct {
        int channel;
        uint32_t range;     // row of the channel's range table
        double high, low;   // volts
        const char* what;
    } cases[] = {
        {0, 4, 2.0, -2.0, "2 V sine at 1 V/div"},
        {0, 5, 2.0, -2.0, "2 V sine at 2 V/div"},
        {1, 5, 5.0, 0.0, "0-5 V square at 2 V/div"},
        {1, 6, 5.0, 0.0, "0-5 V square at 5 V/div"},
        {3, 6, 10.0, 0.0, "0-10 V saw at 5 V/div"},
    };
    // The unbroken block (false) is parsed into each case's parameter set, so ScaleSamples has
    // calibration to apply.
    const QByteArray calibration = CalibrationBlock(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopeSettings s = DefaultSettings(8);
        s.timebase = 12;   // 10 ms/div: 100,000 samples a second, ten saw periods a screen
        s.samples = zozer::Timebase32[12].SamplesPerScreen;
        s.range[size_t(c.channel)] = c.range;
        auto p = Reader(s);
        ASSERT_EQ(zozer::TAppLayer::ParseCalibration(reinterpret_cast<const uint8_t*>(calibration.constData()),
                                                     uint32_t(calibration.size()), p.get()),
                  0);
        const zozer::TRangeRow* row = p->CurrentRangeRow(c.channel);
        ASSERT_NE(row, nullptr);
        // ShownVolts reads RangeValue, so it is set from the channel's current range row first.
        p->Ch[size_t(c.channel)].RangeValue = row->VoltsPerDiv;
        // One screen of words is generated starting from t = 0. ScaleSamples then turns the
        // unpacked raw words into the Values read in the loop.
        const QByteArray words = SampleWords(s, 0.0, s.samples);
        ASSERT_EQ(zozer::TAppLayer::UnpackSamples(reinterpret_cast<const uint8_t*>(words.constData()),
                                                  uint32_t(words.size()), p.get()),
                  0);
        p->ScaleSamples();
        const zozer::TSampleRec& rec = p->Samples[size_t(c.channel)];
        ASSERT_EQ(rec.Filled, s.samples);
        double high = -1e9, low = 1e9;
        for (uint32_t i = 0; i < rec.Filled; ++i) {
            const double v = ShownVolts(*p, c.channel, rec.Values[i]);
            high = std::max(high, v);
            low = std::min(low, v);
        }
        // One raw step is three divisions over 512; the simulator rounds.
        const double step = double(row->VoltsPerDiv) * 3 / 512;
        EXPECT_NEAR(high, c.high, 2 * step);
        EXPECT_NEAR(low, c.low, 2 * step);
    }
}

TEST(DevsimScope, CalibrationBlockPassesItsChecksAndTheFaultBreaksPartA)
{
    for (bool bad : {false, true}) {
        const QByteArray block = CalibrationBlock(bad);
        // The block is 584 bytes whether the fault is on or off.
        ASSERT_EQ(block.size(), 584);
        zozer::TZozerParam p;
        int parts = 0;
        ASSERT_EQ(zozer::TAppLayer::ParseCalibration(reinterpret_cast<const uint8_t*>(block.constData()), 584, &p,
                                                     &parts),
                  0);
        // With the fault, one of the three parts fails its checks.
        EXPECT_EQ(parts, bad ? 2 : 3);
        int offset = 0;
        float neg = 0, pos = 0;
        // Calibration gives the expected entry for the same pair of indices. The entry at 6 and 1
        // matches in both runs, so it lies outside the broken part.
        Calibration(6, 1, &offset, &neg, &pos);
        EXPECT_EQ(p.Calib[6].Offset[1], float(offset));
        EXPECT_EQ(p.Calib[6].GainNeg[1], neg);
        Calibration(2, 9, &offset, &neg, &pos);
        // Under the fault the entry at 2 and 9 reads 1.0 instead of the simulated gain.
        EXPECT_EQ(p.Calib[2].GainPos[9], bad ? 1.0f : pos);
    }
}

TEST(DevsimScope, PingHelloAndTheScopeStart)
{
    Options o;
    o.scopeMainModule = true;
    Device d(o);
    // With the main-module option, a ping reports module serial 1 until 0x43. After 0x43 it
    // reports 0, and it reports 1 again after the hello 0x01.
    EXPECT_EQ(d.send(0).moduleSerial, 1);
    EXPECT_EQ(d.send(0x82).status, 3);   // the scope is not running yet
    EXPECT_EQ(d.send(0x80).status, 3);
    // 0x43 starts the scope. Before it, 0x82 and 0x80 answer status 3; after it, 0x82 returns the
    // default eight-channel settings.
    EXPECT_EQ(d.send(0x43).status, 0);
    EXPECT_EQ(d.send(0).moduleSerial, 0);
    const Packet ask = d.send(0x82);
    EXPECT_EQ(ask.status, 0);
    EXPECT_EQ(ask.data, EncodeSettings(DefaultSettings(8)));
    EXPECT_EQ(d.send(0x01).status, 0);
    EXPECT_EQ(d.send(0).moduleSerial, 1);
    // Without the main module a ping answers 0, as for every other program.
    Device plain;
    EXPECT_EQ(plain.send(0).moduleSerial, 0);
}

TEST(DevsimScope, KeepsAndEchoesWhatItCanDo)
{
    Device d;
    // The scope must be started before settings are sent.
    d.send(0x43);
    ScopeSettings want = DefaultSettings(8);
    want.timebase = 3;
    want.samples = 7;          // the device decides: the row's 2000
    want.active = 4;
    want.trigChannel = 3;
    want.trigLevel = 5000;     // held at 1023
    want.trigEdge = 9;         // 1
    want.pretrigger = 100;
    want.range[1] = 10;
    want.range[2] = 99;        // not a row: kept
    want.coupling[3] = 5;
    // The echo is the encoding of what the device state now holds, not of what was asked for.
    const Packet echo = d.set(want);
    ASSERT_EQ(echo.status, 0);
    const ScopeSettings kept = CurrentSettings(d.server.deviceState());
    EXPECT_EQ(echo.data, EncodeSettings(kept));
    EXPECT_EQ(kept.timebase, 3u);
    EXPECT_EQ(kept.samples, 2000u);
    EXPECT_EQ(kept.active, 4u);
    EXPECT_EQ(kept.trigChannel, 3u);
    EXPECT_EQ(kept.trigLevel, 1023u);
    EXPECT_EQ(kept.trigEdge, 1u);
    EXPECT_EQ(kept.range[1], 10u);
    EXPECT_EQ(kept.range[2], DefaultSettings(8).range[2]);
    // A coupling of 5 is kept as 1, the same way trigEdge 9 becomes 1.
    EXPECT_EQ(kept.coupling[3], 1u);
    EXPECT_EQ(kept.channels, 8u);
    // A settings block of 143 bytes is refused with status 2.
    EXPECT_EQ(d.send(0x81, QByteArray(143, '\0')).status, 2);
}

TEST(DevsimScope, TriggerModes)
{
    Device d;
    d.send(0x43);
    ScopeSettings s = DefaultSettings(8);
    s.timebase = 12;
    // This is one screen in bytes, the size the delivering cases below expect.
    const qsizetype screen = qsizetype(s.samples) * 4 * 2 * 2;
    struct Case {
        const char* name;
        uint32_t mode, level;
        std::vector<bool> delivers;
    };
    // Each case lists what successive 0x80 requests deliver: a full screen or no data, with status
    // 0 either way.
    const Case cases[] = {
        {"Auto with a crossing", 0, 600, {true, true}},
        {"Auto without one", 0, 1023, {true, true}},
        {"Normal with a crossing", 1, 600, {true, true}},
        {"Normal without one", 1, 1023, {false, false}},
        {"Single", 2, 600, {true, false, false}},
        {"continuous", 3, 1023, {true}},
    };
    for (const Case& c : cases) {
        s.trigMode = c.mode;
        s.trigLevel = c.level;
        s.trigChannel = 1;
        ASSERT_EQ(d.set(s).status, 0) << c.name;
        for (bool delivers : c.delivers) {
            const Packet reply = d.send(0x80);
            EXPECT_EQ(reply.status, 0) << c.name;
            EXPECT_EQ(reply.data.size(), delivers ? screen : 0) << c.name;
        }
    }
    // New settings arm Single again.
    s.trigMode = 2;
    s.trigLevel = 600;
    d.set(s);
    EXPECT_EQ(d.send(0x80).data.size(), screen);
}

TEST(DevsimScope, RollRowsDeliverTheSamplesSinceTheLastRequest)
{
    Device d;
    d.send(0x43);
    ScopeSettings s = DefaultSettings(8);
    s.timebase = 15;   // 100 ms/div, 20 kHz, rolls
    s.active = 2;
    d.set(s);
    // The first 0x80 sets the starting point; the second returns the samples gathered since.
    d.send(0x80);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const Packet reply = d.send(0x80);
    const qsizetype samples = reply.data.size() / 4;   // two words per sample
    // 60 ms at 20 samples per ms is at least 1200 samples. At this row, 20000 is one screen.
    EXPECT_GE(samples, 60 * 20);        // at least the time slept
    EXPECT_LE(samples, 20000);          // never more than a screen
}

TEST(DevsimScope, FaultSwitches)
{
    struct Case {
        const char* name;
        const char* fault;
        uint16_t command;
        std::function<void(const Packet&)> check;
    };
    // This is the screen size under the default settings; the long-data case expects three of
    // them.
    const qsizetype screen = 10000 * 4 * 2 * 2;
    const Case cases[] = {
        {"short settings", "short-settings", 0x82, [](const Packet& p) { EXPECT_EQ(p.data.size(), 143); }},
        {"status", "status=0x82", 0x82, [](const Packet& p) { EXPECT_EQ(p.status, 1); }},
        {"status of data", "status=128", 0x80, [](const Packet& p) { EXPECT_EQ(p.status, 1); }},
        {"serial on data", "serial-on-data", 0x80, [](const Packet& p) { EXPECT_EQ(p.moduleSerial, 1); }},
        {"long data", "long-data", 0x80, [&](const Packet& p) { EXPECT_EQ(p.data.size(), 3 * screen); }},
        {"tiny data", "tiny-data", 0x80, [](const Packet& p) { EXPECT_EQ(p.data.size(), 14); }},
        {"bad calibration", "bad-calibration-a", 0x84,
         [](const Packet& p) {
             zozer::TZozerParam z;
             int parts = 0;
             zozer::TAppLayer::ParseCalibration(reinterpret_cast<const uint8_t*>(p.data.constData()),
                                               uint32_t(p.data.size()), &z, &parts);
             EXPECT_EQ(parts, 2);
         }},
    };
    // Each fault runs on a new device that has only that fault, after 0x43 starts the scope.
    for (const Case& c : cases) {
        Options o;
        o.scopeFaults = {c.fault};
        Device d(o);
        d.send(0x43);
        c.check(d.send(c.command));
    }
    // Out-of-table values, each refused by the reader with its field.
    const std::pair<const char*, const char*> bad[] = {
        {"timebase", "timebase index"}, {"samples", "samples per screen"},
        {"samples-high", "samples per screen"}, {"channels", "channel count"},
        {"range", "range index of channel 1"},
    };
    // These faults are put straight into the device state with SetScopeFaults. The parser must
    // return -2 with a message that starts with the refused field.
    for (const auto& [field, text] : bad) {
        Device d;
        ScopeFaults f;
        f.badSettings = field;
        SetScopeFaults(d.server.deviceState(), f);
        d.send(0x43);
        const Packet p = d.send(0x82);
        zozer::TZozerParam z;
        QString refused;
        EXPECT_EQ(zozer::TAppLayer::ParseSettings(&z, reinterpret_cast<const uint8_t*>(p.data.constData()),
                                                  uint32_t(p.data.size()), &refused),
                  -2)
            << field;
        EXPECT_TRUE(refused.startsWith(QLatin1String(text))) << field;
    }
}

TEST(DevsimScope, Options)
{
    Options o;
    QString error;
    // --scope-fault may be repeated, and each value is collected.
    ASSERT_TRUE(ParseOptions({"--scope-channels", "4", "--scope-fault", "tiny-data", "--scope-fault", "status=0x81"},
                             o, &error))
        << error.toStdString();
    EXPECT_EQ(o.scopeChannels, 4);
    EXPECT_EQ(o.scopeFaults.size(), 2u);
    // Six channels, an unknown fault, a bad-settings field that is not in the list and a status
    // that is not a number are each refused.
    for (const QStringList& badArgs : {QStringList{"--scope-channels", "6"}, QStringList{"--scope-fault", "nope"},
                                       QStringList{"--scope-fault", "bad-settings=edge"},
                                       QStringList{"--scope-fault", "status=x"}}) {
        Options b;
        EXPECT_FALSE(ParseOptions(badArgs, b, &error)) << badArgs.join(' ').toStdString();
    }
    EXPECT_TRUE(UsageText().contains(QStringLiteral("--scope-fault")));
    Device four(o);
    four.send(0x43);
    // With four channels the settings block is 144 bytes.
    EXPECT_EQ(four.send(0x82).data.size(), 144);
    EXPECT_EQ(CurrentSettings(four.server.deviceState()).channels, 4u);
}
