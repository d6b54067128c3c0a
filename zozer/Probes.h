#pragma once
// Probes: the built-in list, the user's probes in probe.ini (one section per
// probe, named after it) and the texts the probe dialog shows.
#include "zozer/ZozerParam.h"
#include <QString>
#include <array>
#include <vector>

namespace zozer {

// The file's name in the Zozer folder.
inline constexpr const char* kProbeIniName = "probe.ini";
// A probe list never holds more entries than this, built-in ones included.
inline constexpr int ProbeListMax = 256;
inline constexpr int BuiltInProbeCount = 7;

// The probes every list starts with (enabled, style 0).
const std::array<TCh_Probe, BuiltInProbeCount>& BuiltInProbes();

// The built-in probes, then one entry per section of the file in file order
// (Unit "", cA 1, cB 0, cC 1, style 0 when a key is missing; numbers with
// "." or ","), at most ProbeListMax entries in all. A missing or unreadable
// file gives the built-in probes alone.
std::vector<TCh_Probe> LoadProbeList(const QString& path);

// Writes the probe's section (Unit, cA, cB, cC, style), replacing the keys
// of a section of the same name (a number the section already holds at the
// same value keeps its text), through a temporary file and a rename.
// False, with the reason in *error, when the name cannot be a section name
// or the file could not be stored.
bool SaveProbeEntry(const QString& path, const TCh_Probe& probe, QString* error = nullptr);

// Whether a probe may bear the name: it names its section of probe.ini, so
// an empty name, "[", "]" or a line break would break the file.
bool ProbeNameAllowed(const QString& name);

// A number typed on the create page: "." is the decimal mark whatever the
// user's locale; a text that is not a whole number (also "0,5", an
// infinity or a value beyond a float) gives 0.
float PointNumber(const QString& text);

// A coefficient as the dialog shows it: two decimals, "." as the mark.
QString ProbeNumberText(float value);

// "A: 0.50,B: -0.10,C: 1.00, [bar]".
QString ProbeFormulaText(const TCh_Probe& probe);

} // namespace zozer
