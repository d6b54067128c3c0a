#include "zozer/ZozerIni.h"
#include "platform/inifile.h"
#include <algorithm>
#include <utility>

namespace zozer {

const std::array<TColor, ChannelMax> kLiveChannelColours = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000,
                                                            0xFF00FF, 0x008080, 0x00FF00, 0xFFFF00};
const std::array<TColor, ChannelMax> kLogChannelColours = {0x8080FF, 0x80FFFF, 0x80C080, 0xFF8080,
                                                           0xFF80FF, 0x80C0C0, 0x80FF80, 0xFFFF80};

namespace {

const QString kWinApp = QStringLiteral("WINAPP");
const QString kWinM = QStringLiteral("WINM");
const QString kWinC = QStringLiteral("WINC");
const QString kWinT = QStringLiteral("WINT");
const QString kWinR = QStringLiteral("WINR");
const QString kColors = QStringLiteral("COLORS");
const QString kLogHead = QStringLiteral("LOG_HEAD");

// The display colours in the file's order; both parameter sets share them.
const std::pair<const char*, TColor TZozerParam::*> kDisplayColours[] = {
    {"BACK", &TZozerParam::ColBack},   {"GRID", &TZozerParam::ColGrid},   {"MARK0", &TZozerParam::ColMark0},
    {"MARK1", &TZozerParam::ColMark1}, {"CURSH", &TZozerParam::ColCursH}, {"CURSV", &TZozerParam::ColCursV},
};

QString Key(const char* name, int n)
{
    return QString::fromLatin1(name) + QString::number(n);
}

TColor ReadColour(const platform::TIniFile& ini, const QString& key, TColor def)
{
    return TColor(uint32_t(ini.ReadInteger(kColors, key, int(int32_t(def)))));
}

void WriteColour(platform::TIniFile& ini, const QString& key, TColor value)
{
    ini.WriteInteger(kColors, key, int(int32_t(value)));
}

} // namespace

namespace {

// A place or a size as the file holds it, held inside what a window can
// take: a value past the bounds is the bound. The defaults that add
// places up then stay far inside an int.
int ReadPlace(const platform::TIniFile& ini, const QString& section, const char* key, int64_t def, int lo, int hi)
{
    const int v = ini.ReadInteger(section, QString::fromLatin1(key), int(std::clamp<int64_t>(def, lo, hi)));
    return std::clamp(v, lo, hi);
}

int ReadCoordinate(const platform::TIniFile& ini, const QString& section, const char* key, int64_t def)
{
    return ReadPlace(ini, section, key, def, -kZozerPlaceLimit, kZozerPlaceLimit);
}

int ReadSize(const platform::TIniFile& ini, const QString& section, const char* key, int64_t def)
{
    return ReadPlace(ini, section, key, def, 0, kZozerPlaceLimit);
}

TZozerWindows ReadPlaces(const platform::TIniFile& ini, const TZozerIniDefaults& d)
{
    TZozerWindows w;
    // A state the window does not know is not taken.
    const int state = ini.ReadInteger(kWinApp, QStringLiteral("State"), d.State);
    w.State = state >= 0 && state <= 2 ? state : std::clamp(d.State, 0, 2);
    w.Left = ReadCoordinate(ini, kWinApp, "Left", 0);
    w.Top = ReadCoordinate(ini, kWinApp, "Top", 0);
    w.Width = ReadSize(ini, kWinApp, "Width", 1024);
    w.Height = ReadSize(ini, kWinApp, "Height", 600);

    const int64_t clientWidth = d.ClientWidth, clientHeight = d.ClientHeight;
    w.ViewLeft = ReadCoordinate(ini, kWinM, "Left", 4);
    w.ViewTop = ReadCoordinate(ini, kWinM, "Top", 4);
    w.ViewWidth = ReadSize(ini, kWinM, "Width", clientWidth);
    w.ViewHeight = ReadSize(ini, kWinM, "Height", clientHeight - d.ChanHeight - 48);
    w.HGrid = ini.ReadBool(kWinM, QStringLiteral("HGrid"), true);

    w.ChanLeft = ReadCoordinate(ini, kWinC, "Left", 4);
    w.ChanTop = ReadCoordinate(ini, kWinC, "Top", clientHeight - d.ChanHeight - 40);
    w.ChanVertical = ini.ReadInteger(kWinC, QStringLiteral("Layout"), 0) != 0;

    w.TimeLeft = ReadCoordinate(ini, kWinT, "Left", int64_t(w.ChanLeft) + d.ChanWidth + 4);
    w.TimeTop = ReadCoordinate(ini, kWinT, "Top", w.ChanTop);
    w.RecLeft = ReadCoordinate(ini, kWinR, "Left", int64_t(w.TimeLeft) + d.TimeWidth + 4);
    w.RecTop = ReadCoordinate(ini, kWinR, "Top", w.ChanTop);
    return w;
}

} // namespace

QRect ViewInsideClient(const QRect& view, int clientWidth, int clientHeight, const QSize& minimum)
{
    constexpr int kMargin = 4;
    QRect r = view;
    if (r.x() + r.width() > clientWidth - kMargin)
        r.setWidth(std::max(minimum.width(), clientWidth - kMargin - r.x()));
    if (r.y() + r.height() > clientHeight - kMargin)
        r.setHeight(std::max(minimum.height(), clientHeight - kMargin - r.y()));
    return r;
}

namespace {

// One axis of PlaceInsideArea: the start and the length inside [lo, lo + span).
std::pair<int, int> AxisInside(int64_t start, int64_t length, int64_t minimum, int64_t lo, int64_t span)
{
    length = std::max(std::min(length, span), minimum);
    if (start + length > lo + span)
        start = lo + span - length;
    if (start < lo)
        start = lo;
    return {int(start), int(length)};
}

// One axis of StartInsideClient.
int StartInside(int64_t start, int64_t length, int64_t span)
{
    if (start < 0)
        return 0;
    if (start >= span)
        return int(std::max<int64_t>(0, span - length));
    return int(start);
}

} // namespace

QRect PlaceInsideArea(const QRect& place, const QRect& area, const QSize& minimum)
{
    const auto [x, w] = AxisInside(place.x(), std::max(0, place.width()), std::max(0, minimum.width()), area.x(),
                                   std::max(0, area.width()));
    const auto [y, h] = AxisInside(place.y(), std::max(0, place.height()), std::max(0, minimum.height()), area.y(),
                                   std::max(0, area.height()));
    return QRect(x, y, w, h);
}

QRect StartInsideClient(const QRect& window, int clientWidth, int clientHeight)
{
    return QRect(StartInside(window.x(), window.width(), clientWidth),
                 StartInside(window.y(), window.height(), clientHeight), window.width(), window.height());
}

TZozerWindows ReadZozerPlaces(const QString& path, const TZozerIniDefaults& d)
{
    return ReadPlaces(platform::TIniFile(path), d);
}

TZozerWindows ReadZozerIni(const QString& path, const TZozerIniDefaults& d, TZozerParam& live, TZozerParam& log)
{
    const platform::TIniFile ini(path);
    const TZozerWindows w = ReadPlaces(ini, d);
    for (int c = 0; c < ChannelMax; ++c) {
        live.Gui[size_t(c)].Color = ReadColour(ini, Key("CH", c), kLiveChannelColours[size_t(c)]);
        log.Gui[size_t(c)].Color = ReadColour(ini, Key("CHL", c), kLogChannelColours[size_t(c)]);
    }
    for (const auto& [key, field] : kDisplayColours) {
        live.*field = ReadColour(ini, QString::fromLatin1(key), live.*field);
        log.*field = live.*field;
    }

    live.Description = ini.ReadString(kLogHead, QStringLiteral("NAME"), live.Description);
    for (int c = 0; c < ChannelMax; ++c)
        live.Gui[size_t(c)].Caption =
            ini.ReadString(kLogHead, Key("CHAN_NAME", c), live.Gui[size_t(c)].Caption);
    return w;
}

bool WriteZozerIni(const QString& path, const TZozerWindows& w, const TZozerParam& live, const TZozerParam& log,
                   QString* error)
{
    platform::TIniFile ini(path);
    ini.WriteInteger(kWinApp, QStringLiteral("Left"), w.Left);
    ini.WriteInteger(kWinApp, QStringLiteral("Top"), w.Top);
    ini.WriteInteger(kWinApp, QStringLiteral("Width"), w.Width);
    ini.WriteInteger(kWinApp, QStringLiteral("Height"), w.Height);
    ini.WriteInteger(kWinApp, QStringLiteral("State"), w.State);

    ini.WriteInteger(kWinM, QStringLiteral("Left"), w.ViewLeft);
    ini.WriteInteger(kWinM, QStringLiteral("Top"), w.ViewTop);
    ini.WriteInteger(kWinM, QStringLiteral("Width"), w.ViewWidth);
    ini.WriteInteger(kWinM, QStringLiteral("Height"), w.ViewHeight);
    ini.WriteBool(kWinM, QStringLiteral("HGrid"), w.HGrid);

    ini.WriteInteger(kWinC, QStringLiteral("Left"), w.ChanLeft);
    ini.WriteInteger(kWinC, QStringLiteral("Top"), w.ChanTop);
    ini.WriteInteger(kWinC, QStringLiteral("Layout"), w.ChanVertical ? 1 : 0);
    ini.WriteInteger(kWinT, QStringLiteral("Left"), w.TimeLeft);
    ini.WriteInteger(kWinT, QStringLiteral("Top"), w.TimeTop);
    ini.WriteInteger(kWinR, QStringLiteral("Left"), w.RecLeft);
    ini.WriteInteger(kWinR, QStringLiteral("Top"), w.RecTop);

    for (int c = 0; c < ChannelMax; ++c) {
        WriteColour(ini, Key("CH", c), live.Gui[size_t(c)].Color);
        WriteColour(ini, Key("CHL", c), log.Gui[size_t(c)].Color);
    }
    for (const auto& [key, field] : kDisplayColours)
        WriteColour(ini, QString::fromLatin1(key), live.*field);

    ini.WriteString(kLogHead, QStringLiteral("NAME"), live.Description);
    for (int c = 0; c < ChannelMax; ++c)
        ini.WriteString(kLogHead, Key("CHAN_NAME", c), live.Gui[size_t(c)].Caption);
    const bool ok = ini.UpdateFile();
    if (!ok && error)
        *error = ini.LastError();
    return ok;
}

} // namespace zozer
