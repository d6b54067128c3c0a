/*
 * Reads and writes Tomvera.ini's [setup] and [sorting] keys through platform::TIniFile; both
 * writers end with UpdateFile and return its result. ReadSharedValues takes the Belvane.ini values
 * through velstra::TSharedSettings and makes the settings folder. The rest is pure arithmetic:
 * font percent clamps, the day-menu item, branding by device type, grey levels and the window
 * layout from the client size.
 */
#include "tomvera/Settings.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "platform/inifile.h"
#include <QDir>
#include <algorithm>
#include <array>

namespace tomvera {

namespace {

const QString kSetup = QString::fromLatin1(kSecSetup);
const QString kSorting = QString::fromLatin1(kSecSorting);

// Plain concatenation with no separator, so `settingsFolder` must end with "/".
QString IniPath(const QString& settingsFolder)
{
    return settingsFolder + QString::fromLatin1(kTomveraIni);
}

} // namespace

SortAndDays ReadSortAndDays(const QString& settingsFolder)
{
    const platform::TIniFile ini(IniPath(settingsFolder));
    SortAndDays s;
    s.loadLastDays = ini.ReadInteger(kSetup, QStringLiteral("LoadLastDays"), 0);
    s.sortUsers = ini.ReadInteger(kSorting, QStringLiteral("users"), 1);
    s.sortData = ini.ReadInteger(kSorting, QStringLiteral("data"), 3);
    s.sortUserData = ini.ReadInteger(kSorting, QStringLiteral("userdata"), 3);
    return s;
}

bool WriteSortAndDays(const QString& settingsFolder, const SortAndDays& s, const SortAndDays& read)
{
    platform::TIniFile ini(IniPath(settingsFolder));
    // A key is written only when this run changed its value or it is missing. With read.sortData 3
    // and s.sortData 3 and the key present, the file's own text stays, even a value another
    // archive wrote since.
    const auto put = [&ini](const QString& section, const QString& key, int value, int wasRead) {
        if (value != wasRead || !ini.ValueExists(section, key))
            ini.WriteInteger(section, key, value);
    };
    put(kSetup, QStringLiteral("LoadLastDays"), s.loadLastDays, read.loadLastDays);
    put(kSorting, QStringLiteral("users"), s.sortUsers, read.sortUsers);
    put(kSorting, QStringLiteral("data"), s.sortData, read.sortData);
    put(kSorting, QStringLiteral("userdata"), s.sortUserData, read.sortUserData);
    return ini.UpdateFile();
}

int ClampFontPercent(int stored)
{
    // As unsigned, a negative value wraps far above 500: -1 becomes 4294967295 and gives 500,
    // while 5 gives 10.
    const uint32_t u = static_cast<uint32_t>(stored);
    if (u < 10u)
        return 10;
    if (u > 500u)
        return 500;
    return static_cast<int>(u);
}

FontSizes LoadFontSettings(const QString& settingsFolder)
{
    platform::TIniFile ini(IniPath(settingsFolder));
    const QString font = QStringLiteral("Font");
    if (ini.ValueExists(kSetup, font)) {
        static constexpr std::array<int, 5> kPoints = {8, 10, 12, 16, 20};
        int index = ini.ReadInteger(kSetup, font, 2);
        // The index is clamped before it indexes kPoints. A stored 3 gives 16 points, and 16 * 100
        // / 12 = 133 percent after integer division.
        index = index > 4 ? 4 : (index < 0 ? 0 : index);
        ini.DeleteKey(kSetup, font);
        ini.WriteInteger(kSetup, QStringLiteral("FontView"), kPoints[static_cast<size_t>(index)] * 100 / 12);
        ini.WriteInteger(kSetup, QStringLiteral("FontPrint"), 100);
        ini.UpdateFile();   // a failed store leaves the old key; the sizes below still apply
    }
    FontSizes f;
    f.view = ClampFontPercent(ini.ReadInteger(kSetup, QStringLiteral("FontView"), 100));
    f.print = ClampFontPercent(ini.ReadInteger(kSetup, QStringLiteral("FontPrint"), 100));
    return f;
}

int TypedFontPercent(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    // toInt fails on empty or non-numeric text after trimming: " 250 " gives 250, "900" gives 500,
    // "abc" gives 100.
    return ok ? std::clamp(value, 10, 500) : 100;
}

bool StoreFontSettings(const QString& settingsFolder, const FontSizes& sizes, bool viewAsShown, bool printAsShown)
{
    platform::TIniFile ini(IniPath(settingsFolder));
    const auto put = [&ini](const QString& key, int size, bool asShown) {
        const int value = std::clamp(size, 10, 500);
        int stored = 0;
        // The key is skipped only when the size is marked as shown and the file's text parses to
        // the same clamped value. A stored 900 parses to 900, not 500, so 500 is written.
        if (asShown && platform::TIniFile::ParseInteger(ini.ReadString(kSetup, key), &stored) && stored == value)
            return;
        ini.WriteInteger(kSetup, key, value);
    };
    put(QStringLiteral("FontView"), sizes.view, viewAsShown);
    put(QStringLiteral("FontPrint"), sizes.print, printAsShown);
    // The earlier layout's folder keys are deleted on every store, whether or not they exist.
    for (const char* old : {"Folder", "Zozer", "Users"})
        ini.DeleteKey(kSetup, QString::fromLatin1(old));
    return ini.UpdateFile();
}

DayMenuItem DayMenuItemFor(int loadLastDays)
{
    switch (loadLastDays) {
    case 30: return DayMenuItem::Month;
    case 180: return DayMenuItem::HalfYear;
    case 365: return DayMenuItem::Year;
    // Any other count, 0 included, marks All.
    default: return DayMenuItem::All;
    }
}

SharedValues ReadSharedValues(const QString& suiteDir, const QString& programDir)
{
    namespace B = velstra::BelvaneIni;
    const velstra::TSharedSettings s(velstra::SettingsReader::Tomvera, suiteDir, programDir);
    SharedValues v;
    v.folders.suite = suiteDir;
    v.folders.settings = suiteDir + QStringLiteral("Archive/");
    // mkpath also makes missing parent folders; its result is not checked, so a failure goes
    // unreported here.
    QDir().mkpath(v.folders.settings);
    v.folders.zozer = s.ReadFolder(B::ZozerFolder);
    v.folders.archive = s.ReadFolder(B::ArchiveFolder);
    v.folders.users = s.ReadFolder(B::UsersFolder);
    v.language = s.ReadInteger(B::Language);
    v.deviceType = s.ReadInteger(B::Device);
    v.printStyle = s.ReadText(B::PrintIn);
    v.paperPic = s.ReadText(B::PaperPic);
    return v;
}

Branding BrandingFor(int deviceType)
{
    if (deviceType == velstra::BelvaneIni::kEditionDevice) {
        return {0x0000BDu, 0, true, QStringLiteral("https://www.brenlow.example/"), velstra::RightsLine(true)};
    }
    return {0xF0CAA6u, 1, false, QStringLiteral("https://www.morvek.example/"), velstra::RightsLine(false)};
}

uint32_t ToGrey(uint32_t colour)
{
    // Red sits in the low byte. Pure red 0x0000FF gives 299 * 255 / 1000 = 76, so the result is
    // 0x4C4C4C.
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    // In thousandths, so that the truncation is exact.
    const uint32_t level = ((299 * r + 587 * g + 114 * b) / 1000) & 0xFF;
    return level * 0x010101u;
}

WindowLayout ComputeLayout(int width, int height, int statusBarHeight, bool detailSmall, int diagNumbers,
                           int usersNumbers)
{
    WindowLayout l;
    // The top 55 pixels and the status bar are taken away first. Height 600 with a 20-pixel bar
    // gives free 525; a small detail gives d = 173, a detail 163 high at top 412, and a list panel
    // 352 high at top 55.
    const int free = height - statusBarHeight - 55;
    const int d = static_cast<int>(free * (detailSmall ? 0.33 : 0.66));
    const int statusTop = height - statusBarHeight;
    l.detail.height = d - 10;
    l.detail.left = 10;
    l.detail.width = width - 20;
    l.detail.top = statusTop - l.detail.height - 5;
    l.listPanel = {10, 55, width - 20, free - d};
    // The users grid is 10 pixels shorter than the user-data grid; a 352 panel gives 166 and 176.
    l.usersHeight = l.listPanel.height / 2 - 10;
    l.userDataHeight = l.listPanel.height / 2;
    static constexpr double kDiag[4] = {0.5, 0.2, 0.2, 0.1};
    static constexpr double kUsers[5] = {0.1, 0.2, 0.3, 0.1, 0.3};
    l.diagColumns[0] = std::max(kNumberColumnWidth, diagNumbers);
    l.usersColumns[0] = std::max(kNumberColumnWidth, usersNumbers);
    // The columns share the panel width less 60 pixels, and column 0's width above 30 comes out of
    // that share. A panel of 780 with numbers needing 40 gives cd = 710 and diagnostic columns of
    // 355, 142, 142 and 71.
    const int cd = l.listPanel.width - 60 - (l.diagColumns[0] - kNumberColumnWidth);
    const int cu = l.listPanel.width - 60 - (l.usersColumns[0] - kNumberColumnWidth);
    for (int i = 0; i < 4; ++i)
        l.diagColumns[i + 1] = static_cast<int>(cd * kDiag[i]);
    for (int i = 0; i < 5; ++i)
        l.usersColumns[i + 1] = static_cast<int>(cu * kUsers[i]);
    return l;
}

} // namespace tomvera
