/*
 * Builds the probe list the dialog offers, starting with a fixed set of built-in probes and then
 * one probe per section of an INI file, and writes a single probe back as a section. Loading reads
 * coefficients through FileFloat, so a bad value falls back to its default. Saving first rejects
 * names that ProbeNameAllowed refuses, before the file is touched. PointNumber parses typed text
 * with "." as the decimal mark whatever the locale, and the two text functions format a probe for
 * display.
 */
#include "zozer/Probes.h"
#include "platform/inifile.h"
#include <QDir>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <limits>

namespace zozer {

namespace {

// Every built-in probe is enabled with style 0; the coefficients and unit come from the caller.
TCh_Probe BuiltIn(const char* name, float a, float b, float c, const char* unit)
{
    TCh_Probe p;
    p.Enabled = 1;
    p.Name = QString::fromUtf8(name);
    p.Style = 0;
    p.A = a;
    p.B = b;
    p.C = c;
    p.Unit = QString::fromUtf8(unit);
    return p;
}

// A file value as a float: out of range or not finite reads as the default.
float FileFloat(const platform::TIniFile& ini, const QString& section, const char* key, float def)
{
    const double v = ini.ReadFloat(section, QString::fromLatin1(key), def);
    // A value beyond float range such as 1e39 would turn into infinity in the cast, so it takes
    // the default instead.
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return def;
    return float(v);
}

} // namespace

const std::array<TCh_Probe, BuiltInProbeCount>& BuiltInProbes()
{
    // This is a function-local static, built on the first call and shared by every later call, so
    // each list starts in this order.
    static const std::array<TCh_Probe, BuiltInProbeCount> probes = {
        BuiltIn("PrbA", 10.0f, 0.0f, 1.0f, "A"),
        BuiltIn("PrbB", 100.0f, 0.0f, 1.0f, "A"),
        BuiltIn("PrbC", 1000.0f, 0.0f, 1.0f, "A"),
        BuiltIn("PrbD", 0.5f, -0.1f, 1.0f, "bar"),
        BuiltIn("U:U_1:10", 10.0f, 0.0f, 1.0f, "V"),
        BuiltIn("U:U_1:100", 100.0f, 0.0f, 1.0f, "V"),
        BuiltIn("U:U_1:100k", 100000.0f, 0.0f, 1.0f, "V"),
    };
    return probes;
}

std::vector<TCh_Probe> LoadProbeList(const QString& path)
{
    std::vector<TCh_Probe> list(BuiltInProbes().begin(), BuiltInProbes().end());
    if (!QFileInfo::exists(path))
        return list;
    const platform::TIniFile ini(path);
    for (const QString& section : ini.ReadSections()) {
        // The limit counts the seven built-in entries too, so at most 249 sections of the file are
        // taken and any later sections are dropped.
        if (int(list.size()) >= ProbeListMax)
            break;
        TCh_Probe p;
        p.Enabled = 1;
        p.Name = section;
        p.Unit = ini.ReadString(section, QStringLiteral("Unit"), QString());
        p.A = FileFloat(ini, section, "cA", 1.0f);
        p.B = FileFloat(ini, section, "cB", 0.0f);
        p.C = FileFloat(ini, section, "cC", 1.0f);
        p.Style = ini.ReadInteger(section, QStringLiteral("style"), 0);
        list.push_back(p);
    }
    return list;
}

bool ProbeNameAllowed(const QString& name)
{
    if (name.trimmed().isEmpty())
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    return true;
}

bool SaveProbeEntry(const QString& path, const TCh_Probe& probe, QString* error)
{
    if (!ProbeNameAllowed(probe.Name)) {
        if (error)
            *error = QStringLiteral("the name cannot name a section");
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    platform::TIniFile ini(path);
    const QString& s = probe.Name;
    ini.WriteString(s, QStringLiteral("Unit"), probe.Unit);
    // A number the section already holds, in whatever form it was written
    // ("0.5", "5e-1", "0,5"), stays as it is written.
    const std::pair<const char*, float> numbers[] = {{"cA", probe.A}, {"cB", probe.B}, {"cC", probe.C}};
    for (const auto& [key, value] : numbers) {
        const QString k = QString::fromLatin1(key);
        // NaN as the default never compares equal to anything, so a missing or unreadable value
        // always rewrites the key. Only an existing value equal to the float being saved keeps its
        // text.
        const bool same = ini.ValueExists(s, k) && FileFloat(ini, s, key, std::nanf("")) == value;
        if (!same)
            ini.WriteFloat(s, k, value);
    }
    ini.WriteInteger(s, QStringLiteral("style"), probe.Style);
    if (!ini.UpdateFile()) {
        if (error)
            *error = ini.LastError();
        return false;
    }
    return true;
}

float PointNumber(const QString& text)
{
    QByteArray t = text.trimmed().toLatin1();
    if (text.trimmed().size() != t.size())
        return 0.0f;
    // Only one leading "+" is stripped, so "++1" still starts with "+" and gives 0, as does a lone
    // "+".
    if (t.startsWith('+'))
        t.remove(0, 1);
    if (t.isEmpty() || t.startsWith('+'))
        return 0.0f;
    // Only digits, one sign, "." and an exponent: no "inf" or "nan".
    for (const char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E'))
            return 0.0f;
    double v = 0.0;
    // The parse must consume the whole text: "1-2" stops early and gives 0, while "5e-1" gives
    // 0.5.
    const auto r = std::from_chars(t.constData(), t.constData() + t.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != t.constData() + t.size())
        return 0.0f;
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return 0.0f;
    return float(v);
}

QString ProbeNumberText(float value)
{
    return QString::asprintf("%.2f", double(value));
}

QString ProbeFormulaText(const TCh_Probe& probe)
{
    return QStringLiteral("A: ") + ProbeNumberText(probe.A) + QStringLiteral(",B: ") + ProbeNumberText(probe.B) +
           QStringLiteral(",C: ") + ProbeNumberText(probe.C) + QStringLiteral(", [") + probe.Unit +
           QStringLiteral("]");
}

} // namespace zozer
