/*
 * Turns a signal name and a time into one value of a simulated idling engine that is revved every
 * 30 s and warms up over minutes. The helpers build on one another: Smooth gives soft 0..1 ramps,
 * Pedal, Rev and Overrun form the rev-up cycle, Warm the warm-up and Jitter a repeatable wobble.
 * The name table is built once and only read afterwards. LiveSignal evaluates one entry of that
 * table, and LiveSignalNames lists its keys. Every value depends on t alone, so any moment can be
 * recomputed exactly.
 */
#include "tools/devsim/live_signals.h"
#include <algorithm>
#include <cmath>
#include <numbers>
#include <functional>
#include <map>

namespace devsim {

namespace {


// The smoothstep curve 3x² − 2x³, whose slope is zero at both ends. Clamping first makes every
// input below 0 give 0 and every input above 1 give 1, so callers can pass raw offsets such as (c
// − 14) / 0.5. Example: x = 0.5 gives 0.25 · 2 = 0.5.
double Smooth(double x)   // 0..1 with soft ends
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// The mechanic's right foot: every 30 s the pedal goes down at 14 s and comes
// back up at 20 s (half a second each way).
double Pedal(double t)
{
    // t is never negative here (LiveSignal clamps it), so c runs from 0 to 30. The rising ramp
    // times one minus the falling ramp gives a plateau: at c = 14.25 it is 0.5 · 1 = 0.5, from c =
    // 14.5 to c = 20 it is 1, and from c = 20.5 on it is 0 again.
    const double c = std::fmod(t, 30.0);
    return Smooth((c - 14.0) / 0.5) * (1.0 - Smooth((c - 20.0) / 0.5));
}

// How far the engine has revved up: follows the pedal with the engine's inertia.
double Rev(double t)
{
    // Lags the pedal by 0.2 s. It rises over 2.5 s (full at c = 16.7) and falls over 3 s (back to
    // 0 at c = 23.2), so the speed stays high for a while after the foot is off.
    const double c = std::fmod(t, 30.0);
    return Smooth((c - 14.2) / 2.5) * (1.0 - Smooth((c - 20.2) / 3.0));
}

// Overrun after the pedal is released: the injection is cut while the speed is high.
double Overrun(double t)
{
    // Worked case at c = 21: Pedal is 0, and Rev = 1 − Smooth(0.267) ≈ 0.82, which is above 0.25,
    // so Overrun is 1. At the start of the ramp Rev is still 0, so no overrun shows while the
    // pedal goes down.
    return Pedal(t) < 0.05 && Rev(t) > 0.25 ? 1.0 : 0.0;
}

// Reaches 0.3 at t ≈ 42.8 s (120 · ln(1/0.7)) and 0.63 at t = 120 s. The cold-running branches
// below switch at these thresholds.
double Warm(double t) { return 1.0 - std::exp(-t / 120.0); }       // coolant warm-up, 0..1
// Two incommensurate sines whose weights add up to 1, so the result always lies within ±a. It is
// deterministic, so a test can bound a signal without seeding anything.
double Jitter(double t, double a) { return a * (0.6 * std::sin(7.3 * t) + 0.4 * std::sin(13.1 * t + 1.0)); }

// 18 °C at t = 0, rising toward 90 °C as Warm approaches 1.
double Coolant(double t) { return 18.0 + 72.0 * Warm(t) + Jitter(t, 0.2); }
// 1110 rpm when cold, falling to 790 rpm when warm.
double IdleRpm(double t) { return 790.0 + 320.0 * (1.0 - Warm(t)); }
// Blends from the idle speed to 3200 rpm by Rev. Warm and fully revved, this gives 3200 ± 14.
double Rpm(double t) { return IdleRpm(t) + (3200.0 - IdleRpm(t)) * Rev(t) + Jitter(t, 14.0); }
// Its 20 s period is independent of the 30 s pedal cycle, so braking and revving overlap at
// changing phases.
double Brake(double t)   // brake pedal pressed by the mechanic between 4 and 7 s of every 20 s
{
    const double c = std::fmod(t, 20.0);
    return Smooth((c - 4.0) / 0.6) * (1.0 - Smooth((c - 7.0) / 0.4));
}

// A function-local static, so the table is built on the first call and shared afterwards without
// further writes. It is keyed by QString in a std::map, which keeps the names sorted.
const std::map<QString, std::function<double(double)>>& Signals()
{
    static const std::map<QString, std::function<double(double)>> s = {
        // engine, both fuels
        {QStringLiteral("rpm"), Rpm},
        {QStringLiteral("idle_target"), [](double t) { return std::round(IdleRpm(t) / 10.0) * 10.0; }},
        {QStringLiteral("coolant"), Coolant},
        {QStringLiteral("oil_temp"), [](double t) { return 18.0 + 77.0 * (1.0 - std::exp(-t / 200.0)); }},
        {QStringLiteral("intake_temp"), [](double t) { return 21.0 + 9.0 * Warm(t) + Jitter(t, 0.3); }},
        {QStringLiteral("ambient"), [](double) { return 12.5; }},
        {QStringLiteral("pedal"), [](double t) { return 100.0 * 0.38 * Pedal(t); }},
        {QStringLiteral("throttle"), [](double t) { return 3.4 + 31.0 * Pedal(t) + Jitter(t, 0.1); }},
        {QStringLiteral("load"), [](double t) { return std::max(0.0, 17.0 + 46.0 * Pedal(t) - 15.0 * Overrun(t) + Jitter(t, 0.8)); }},
        {QStringLiteral("map"), [](double t) { return 33.0 + 55.0 * Pedal(t) - 11.0 * Overrun(t) + Jitter(t, 0.7); }},
        {QStringLiteral("maf"), [](double t) { return Rpm(t) / 1000.0 * (3.1 + 21.0 * Pedal(t)) * (1.0 - 0.6 * Overrun(t)); }},
        {QStringLiteral("battery"), [](double t) { return 14.15 - 0.12 * Pedal(t) + Jitter(t, 0.03); }},
        {QStringLiteral("alternator_load"), [](double t) { return 38.0 + 12.0 * (1.0 - Warm(t)) + Jitter(t, 1.5); }},
        {QStringLiteral("lambda"), [](double t) {
             // Overrun is tested first, so the lean 1.99 reading wins even while the engine is
             // still cold.
             if (Overrun(t) > 0)
                 return 1.99;
             // During the first ≈ 43 s (Warm < 0.3) the mixture stays slightly rich with a small
             // jitter. After that it swings ±0.03 around 1.0 at 1.1 Hz.
             return Warm(t) < 0.3 ? 0.93 + Jitter(t, 0.005) : 1.0 + 0.03 * std::sin(2 * std::numbers::pi * 1.1 * t);
         }},
        {QStringLiteral("lambda_volts"), [](double t) { return Warm(t) < 0.3 ? 0.45 : 0.45 + 0.4 * std::sin(2 * std::numbers::pi * 1.1 * t); }},
        {QStringLiteral("stft"), [](double t) { return Warm(t) < 0.3 ? 0.0 : 2.5 * std::sin(2 * std::numbers::pi * 0.37 * t); }},
        {QStringLiteral("ltft"), [](double) { return 3.1; }},
        {QStringLiteral("ignition"), [](double t) { return 9.0 + 19.0 * Rev(t) + Jitter(t, 1.2); }},
        {QStringLiteral("knock_retard"), [](double t) { return Pedal(t) > 0.5 ? 1.5 + Jitter(t, 0.7) : 0.0; }},
        {QStringLiteral("injection_ms"), [](double t) { return (2.7 + 3.6 * Pedal(t)) * (1.0 - Overrun(t)); }},
        {QStringLiteral("fuel_bar"), [](double t) { return 45.0 + 62.0 * Pedal(t) + Jitter(t, 0.8); }},
        {QStringLiteral("fuel_low_kpa"), [](double t) { return 395.0 + Jitter(t, 4.0); }},
        {QStringLiteral("canister"), [](double t) { return Warm(t) > 0.5 ? 12.0 + 8.0 * std::sin(0.05 * t) : 0.0; }},
        {QStringLiteral("cam_adjust"), [](double t) { return Warm(t) > 0.4 ? 4.0 + 18.0 * Rev(t) : 0.0; }},
        {QStringLiteral("misfire"), [](double t) { return std::floor(t / 97.0); }},
        {QStringLiteral("runtime"), [](double t) { return std::floor(t); }},
        {QStringLiteral("speed"), [](double) { return 0.0; }},
        {QStringLiteral("fuel_level"), [](double t) { return 61.8 - t * 0.002; }},
        {QStringLiteral("fuel_rate"), [](double t) { return (0.7 + 6.5 * Pedal(t)) * (1.0 - Overrun(t)); }},
        {QStringLiteral("torque"), [](double t) { return 18.0 + 95.0 * Pedal(t) - 30.0 * Overrun(t); }},
        // diesel
        {QStringLiteral("rail_bar"), [](double t) { return 285.0 + 910.0 * Pedal(t) + 60.0 * Rev(t) + Jitter(t, 6.0); }},
        {QStringLiteral("boost_kpa"), [](double t) { return 101.0 + 92.0 * Rev(t) * Pedal(t) + 8.0 * Rev(t) + Jitter(t, 0.6); }},
        {QStringLiteral("boost_target"), [](double t) { return 101.0 + 100.0 * Pedal(t); }},
        {QStringLiteral("egr"), [](double t) { return 36.0 * (1.0 - Pedal(t)) * Warm(t); }},
        {QStringLiteral("quantity"), [](double t) { return (6.8 + 31.0 * Pedal(t)) * (1.0 - Overrun(t)); }},
        {QStringLiteral("dpf_soot"), [](double t) { return 14.2 + t * 0.0005; }},
        {QStringLiteral("dpf_dp"), [](double t) { return 7.0 + 64.0 * Rev(t) + Jitter(t, 0.4); }},
        {QStringLiteral("egt"), [](double t) { return 140.0 + 160.0 * Warm(t) + 210.0 * Rev(t) * Pedal(t); }},
        {QStringLiteral("vgt"), [](double t) { return 72.0 - 35.0 * Pedal(t); }},
        {QStringLiteral("glow"), [](double t) { return Coolant(t) < 40.0 ? 1.0 : 0.0; }},
        // engine states
        {QStringLiteral("fan"), [](double t) { return Coolant(t) > 95.0 ? 2.0 : (Coolant(t) > 88.0 ? 1.0 : 0.0); }},
        {QStringLiteral("loop"), [](double t) { return Overrun(t) > 0 ? 2.0 : (Warm(t) < 0.3 ? 0.0 : 1.0); }},
        {QStringLiteral("idle_switch"), [](double t) { return Pedal(t) < 0.02 ? 1.0 : 0.0; }},
        {QStringLiteral("ac_request"), [](double t) { return std::fmod(t, 60.0) >= 30.0 ? 1.0 : 0.0; }},
        // chassis and body
        {QStringLiteral("brake_bar"), [](double t) { return 78.0 * Brake(t) + std::max(0.0, Jitter(t, 0.2)); }},
        {QStringLiteral("brake_switch"), [](double t) { return Brake(t) > 0.1 ? 1.0 : 0.0; }},
        {QStringLiteral("steering"), [](double t) { return 14.5 * std::sin(0.31 * t); }},
        {QStringLiteral("yaw"), [](double t) { return Jitter(t, 0.15); }},
        {QStringLiteral("lat_acc"), [](double t) { return Jitter(t, 0.02); }},
        {QStringLiteral("pump_motor"), [](double) { return 0.0; }},
        {QStringLiteral("squib"), [](double t) { return 2.21 + Jitter(t, 0.02); }},
        {QStringLiteral("odometer"), [](double t) { return 148235.0 + std::floor(t / 3600.0); }},
        {QStringLiteral("service_km"), [](double) { return 4350.0; }},
        {QStringLiteral("service_days"), [](double) { return 112.0; }},
        {QStringLiteral("dimmer"), [](double t) { return 60.0 + 40.0 * std::round(0.5 + 0.5 * std::sin(0.1 * t)); }},
    };
    return s;
}

} // namespace

// Negative times are clamped to 0 before the signal function is called. For an unknown name,
// *value is left untouched and false is returned.
bool LiveSignal(const QString& name, double t, double* value)
{
    // Both calls return the same static map, so the iterator can be compared with the end() of the
    // second call.
    const auto it = Signals().find(name);
    if (it == Signals().end())
        return false;
    *value = it->second(std::max(0.0, t));
    return true;
}

QStringList LiveSignalNames()
{
    QStringList out;
    // The names come out in the map's key order, so the list is sorted.
    for (const auto& [name, f] : Signals())
        out << name;
    return out;
}

} // namespace devsim
