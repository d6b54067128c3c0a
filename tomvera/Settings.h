#pragma once
// Tomvera's settings: the folders and keys it reads from Belvane.ini, its own
// Tomvera.ini ([setup], [sorting]), the branding by device type, and the
// pure arithmetic of the archive window (layout, grey levels).
#include <QString>
#include <cstdint>

namespace tomvera {

// ---- Tomvera.ini ----

inline constexpr const char* kTomveraIni = "Tomvera.ini";
inline constexpr const char* kSecSetup = "setup";
inline constexpr const char* kSecSorting = "sorting";

struct SortAndDays {
    int loadLastDays = 0;      // [setup] LoadLastDays, 0 = every file
    int32_t sortUsers = 1;     // [sorting] users
    int32_t sortData = 3;      // [sorting] data
    int32_t sortUserData = 3;  // [sorting] userdata
};

// `settingsFolder` ends with "/"; a missing file or key gives the defaults.
SortAndDays ReadSortAndDays(const QString& settingsFolder);
// Written when the window closes: each value that differs from the one
// read at start (`read`), and each whose key is missing; a key whose value
// this run did not change stays as the file has it (also a text that reads
// as another number or as none, and a value another archive wrote
// meanwhile). False when the file could not be stored.
bool WriteSortAndDays(const QString& settingsFolder, const SortAndDays& s, const SortAndDays& read);

struct FontSizes {
    int view = 100;   // percent, 10..500
    int print = 100;
};

// Moves an older [setup] Font (index 0..4 of 8, 10, 12, 16, 20 points; above
// 4 counts as 4, below 0 as 0) to FontView = points * 100 / 12 and
// FontPrint = 100, deleting Font; then reads FontView and FontPrint
// (default 100), each clamped to 10..500 as an unsigned number (so a
// negative value gives 500).
FontSizes LoadFontSettings(const QString& settingsFolder);
int ClampFontPercent(int stored);
// A font size typed into the settings dialog: a decimal integer (blanks
// around it allowed) clamped to 10..500; any other text counts as 100.
int TypedFontPercent(const QString& text);
// Stores both sizes (clamped to 10..500) in [setup] and removes the keys of
// the earlier file layout that kept the data folders there (Folder, Zozer,
// Users); every other key stays. A size marked as shown unchanged (the user
// did not edit it) is left as the file has it while the file's text gives
// that size (a value outside 10..500, or no number, is stored clamped as
// the dialog showed it). False when the file could not be stored.
bool StoreFontSettings(const QString& settingsFolder, const FontSizes& sizes, bool viewAsShown = false,
                       bool printAsShown = false);

// The radio item of the day menu that a day limit marks.
enum class DayMenuItem { Month, HalfYear, Year, All };
DayMenuItem DayMenuItemFor(int loadLastDays);

// ---- Belvane.ini ----

struct ArchiveFolders {
    QString suite;     // the suite folder, "/" at the end
    QString settings;  // suite + "Archive/", the folder of Tomvera.ini
    QString archive;   // [DataPath] Folder, "/" at the end
    QString zozer;     // [DataPath] Zozer
    QString users;     // [DataPath] Users
};

struct SharedValues {
    ArchiveFolders folders;
    int language = 1;
    int deviceType = 261;
    QString printStyle;   // [Firma] print_in
    QString paperPic;     // [Firma] paper_pic
};

// Reads Belvane.ini in `suiteDir`; relative folders resolve against
// `programDir` (the program's own folder when empty). Creates the settings
// folder when it is missing.
SharedValues ReadSharedValues(const QString& suiteDir, const QString& programDir = QString());

// ---- branding ----

struct Branding {
    uint32_t windowColour;  // 0x00BBGGRR
    int downloadImage;      // image of the download button
    bool edition;           // the edition's rights line and logo
    QString webAddress;
    QString rightsLine;
};
Branding BrandingFor(int deviceType);

// ---- window arithmetic ----

// The grey level trunc(0.299 R + 0.587 G + 0.114 B) of a 0x00BBGGRR colour,
// in all three colour bytes.
uint32_t ToGrey(uint32_t colour);

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct WindowLayout {
    Rect detail;        // gbMereni
    Rect listPanel;     // pnMereni and pnUser
    int usersHeight = 0;     // sgUsers
    int userDataHeight = 0;  // sgUserData
    int diagColumns[5] = {};  // sgDiag (and sgUserData) columns 0..4
    int usersColumns[6] = {}; // sgUsers columns 0..5
};

// The running numbers' column is 30 pixels wide unless its numbers need
// more.
inline constexpr int kNumberColumnWidth = 30;

// The archive window's layout for a client area of `width` x `height` with
// a status bar of `statusBarHeight` at its bottom; the file grid fills its
// panel. `diagNumbers` and `usersNumbers` are the widths the running
// numbers of the file grids and the customers grid need: a column 0 wider
// than 30 pixels takes its room from the other columns.
WindowLayout ComputeLayout(int width, int height, int statusBarHeight, bool detailSmall, int diagNumbers = 0,
                           int usersNumbers = 0);

} // namespace tomvera
