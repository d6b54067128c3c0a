#pragma once
// The record renderer: turns a stored result into one complete HTML page
// for the detail pane and for printing. The display flags (Tomvera.ini
// [verbosity]) decide which sections and fields a page shows; the company
// header and the printed title come from Belvane.ini, read anew on every
// call.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

namespace tomvera {

class UserList;

// The 24 display flags, in the order of their keys in Tomvera.ini.
enum DisplayFlag : int {
    FileHide,
    FileShowFilename,
    FileShowDateTime,
    FileShowVIN,   // stored under the key "FileShow"
    FileShowReg,
    FileShowNotes,
    CustomerHide,
    CustomerShowID,
    CustomerShowName,
    CustomerShowAddress,
    CustomerShowCar,
    VehicleHide,
    VehicleNoRepeat,
    VehicleShowBrand,
    VehicleShowType,
    VehicleShowVIN,
    VehicleShowReg,
    UnitHide,
    UnitShowType,
    UnitShowIdent,
    ShowFaults,
    ShowParams,
    GroupFaults,
    HideNoFaults,
    DisplayFlagCount
};

struct display_flag_t {
    const char* key;
    bool def;
};
// Key and default of each flag, indexed by DisplayFlag.
extern const std::array<display_flag_t, DisplayFlagCount> kDisplayFlags;
inline constexpr const char* kSecVerbosity = "verbosity";

using DisplayFlags = std::array<bool, DisplayFlagCount>;
DisplayFlags DefaultDisplayFlags();
// Reads the flags from Tomvera.ini in `settingsFolder` ("/" at the end): 0
// is off, any other number on, a missing or non-numeric value the default.
DisplayFlags ReadDisplayFlags(const QString& settingsFolder);
// Writes the 24 keys (1 or 0); false when the file could not be stored.
// With `shown` (the flags as a dialog read them), a key whose flag is as
// shown stays as the file has it (a "2" or a word keeps its text); a
// missing key is always written.
bool WriteDisplayFlags(const QString& settingsFolder, const DisplayFlags& flags,
                       const DisplayFlags* shown = nullptr);

// Longest text of a file that a page shows; a longer one is cut there and
// ends in kCutMark (UTF-8), so that a page costs what it shows.
inline constexpr int kMaxShownValue = 4096;
inline constexpr const char* kCutMark = "\xE2\x80\xA6";

// A text for a page: empty gives "---"; line feed and "~" become "<br>",
// carriage return is dropped, and ", &, <, > become entities. Cut to
// kMaxShownValue characters.
QString EscapeHtml(const QString& text);
// Entities for ", &, < and > only: a text that goes into markup as it is.
// Cut like EscapeHtml.
QString EscapeEntities(const QString& text);

// The four style sheets of the pages.
enum class PageSheet { View, Colour, Grey, BlackWhite };
QString StyleSheet(PageSheet sheet);

// Largest number of rows shown of one section of a fault protocol.
inline constexpr int kMaxSectionRows = 65536;
// A run of at least this many rows whose entries the file does not hold is
// written as its first row with the attribute data-rows="<length>"; the
// viewer shows it as that many rows, alternating their classes. Shorter
// runs are written row by row.
inline constexpr int kCompactRows = 64;
// The fault-like parameter type.
inline constexpr int kFaultParamType = 67108894;

class CSVGraph;

class Formatter {
public:
    Formatter();

    DisplayFlags Flags{};
    QString PrintStyle;     // Belvane.ini [Firma] print_in
    QString SuiteFolder;    // "/" at the end; Belvane.ini lies there
    QString SettingsFolder; // "/" at the end; Tomvera.ini lies there
    int32_t ViewFontSize = 100;
    int32_t PrintFontSize = 100;
    // The customers a record's IDName is looked up in; none: every
    // customer is unknown.
    const UserList* Customers = nullptr;
    // Shown while a page is built, once per section whose row count is
    // above kMaxSectionRows: caption and text of a warning box.
    std::function<void(const QString& caption, const QString& text)> OnWarning;

    // Reads the display flags from Tomvera.ini in SettingsFolder.
    void LoadSettings();

    // The page of a fault protocol, a ".zarvoerrs" list, an ".sdf" notice or
    // the shown picture ("::BITMAP"); empty for an empty name.
    QString FormatDiag(const QString& fileName, bool print);
    // The page of an EOBD record (".obd"); empty for an empty name or a name
    // of no existing file. It has style rules of its own and no display
    // flags; a record newer than this program is reported through OnWarning.
    QString FormatEOBD(const QString& fileName, bool print);
    // The page of a loaded graph file: its name, the head's measurement
    // data, the picture "::GRAPH" and a legend of the painter's shown
    // channels in their colours; empty without a graph.
    QString FormatGraph(CSVGraph* graph, bool print);
    // The company header of every printed page.
    QString FormatPageHeader() const;
    // What every page starts with: style sheet, body tag and, when printing,
    // the printed title.
    QString PageOpening(bool print) const;
    // The printed title: [Firma] paper_head, else text 26, escaped.
    QString PrintTitle() const;

private:
    QString BelvaneIni() const;
};

} // namespace tomvera
