#include "zozer/ZozerIni.h"
#include "platform/inifile.h"
#include <algorithm>
#include <cstdlib>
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

// The place keys, in the order they are read, each with the window it
// belongs to: the bits of TZozerKeysHeld follow this order.
struct TPlaceKey {
    const QString* Section;
    const char* Key;
    int TZozerWindows::*Field;
    unsigned Window;
};

const TPlaceKey kPlaceKeys[] = {
    {&kWinApp, "State", &TZozerWindows::State, ZozerMainState},
    {&kWinApp, "Left", &TZozerWindows::Left, ZozerMainPlace},
    {&kWinApp, "Top", &TZozerWindows::Top, ZozerMainPlace},
    {&kWinApp, "Width", &TZozerWindows::Width, ZozerMainPlace},
    {&kWinApp, "Height", &TZozerWindows::Height, ZozerMainPlace},
    {&kWinM, "Left", &TZozerWindows::ViewLeft, ZozerMainView},
    {&kWinM, "Top", &TZozerWindows::ViewTop, ZozerMainView},
    {&kWinM, "Width", &TZozerWindows::ViewWidth, ZozerMainView},
    {&kWinM, "Height", &TZozerWindows::ViewHeight, ZozerMainView},
    {&kWinC, "Left", &TZozerWindows::ChanLeft, ZozerChannelPanel},
    {&kWinC, "Top", &TZozerWindows::ChanTop, ZozerChannelPanel},
    {&kWinT, "Left", &TZozerWindows::TimeLeft, ZozerTimebasePanel},
    {&kWinT, "Top", &TZozerWindows::TimeTop, ZozerTimebasePanel},
    {&kWinR, "Left", &TZozerWindows::RecLeft, ZozerRecorderPanel},
    {&kWinR, "Top", &TZozerWindows::RecTop, ZozerRecorderPanel},
};

// The bits of the keys after the places.
constexpr int kHGridBit = int(std::size(kPlaceKeys));
constexpr int kLayoutBit = kHGridBit + 1;
constexpr int ChannelColourBit(int channel, bool log)
{
    return kLayoutBit + 1 + 2 * channel + (log ? 1 : 0);
}
constexpr int kDisplayColourBit = ChannelColourBit(ChannelMax, false);
constexpr int kNameBit = kDisplayColourBit + int(std::size(kDisplayColours));
constexpr int CaptionBit(int channel)
{
    return kNameBit + 1 + channel;
}
static_assert(CaptionBit(ChannelMax) <= int(sizeof(TZozerKeysHeld) * 8));

constexpr TZozerKeysHeld Bit(int bit)
{
    return TZozerKeysHeld(1) << bit;
}

// The keys after the places, in the order the file is written, each with
// its bit and whether it holds a number.
struct TValueKey {
    int Bit;
    QString Section, Key;
    bool Number;
};

const std::vector<TValueKey>& ValueKeys()
{
    static const std::vector<TValueKey> keys = [] {
        std::vector<TValueKey> k{{kHGridBit, kWinM, QStringLiteral("HGrid"), true},
                                 {kLayoutBit, kWinC, QStringLiteral("Layout"), true}};
        for (int c = 0; c < ChannelMax; ++c) {
            k.push_back({ChannelColourBit(c, false), kColors, Key("CH", c), true});
            k.push_back({ChannelColourBit(c, true), kColors, Key("CHL", c), true});
        }
        for (size_t i = 0; i < std::size(kDisplayColours); ++i)
            k.push_back({kDisplayColourBit + int(i), kColors, QString::fromLatin1(kDisplayColours[i].first), true});
        k.push_back({kNameBit, kLogHead, QStringLiteral("NAME"), false});
        for (int c = 0; c < ChannelMax; ++c)
            k.push_back({CaptionBit(c), kLogHead, Key("CHAN_NAME", c), false});
        return k;
    }();
    return keys;
}

// The keys the file holds: a number key as a number, a state only as one
// the window knows; a text key with any value.
TZozerKeysHeld KeysHeld(const platform::TIniFile& ini)
{
    TZozerKeysHeld held = 0;
    for (size_t i = 0; i < std::size(kPlaceKeys); ++i) {
        const TPlaceKey& k = kPlaceKeys[i];
        int v = 0;
        const bool number = platform::TIniFile::ParseInteger(
            ini.ReadString(*k.Section, QString::fromLatin1(k.Key)), &v);
        if (number && (k.Field != &TZozerWindows::State || (v >= 0 && v <= 2)))
            held |= Bit(int(i));
    }
    for (const TValueKey& k : ValueKeys()) {
        int v = 0;
        if (k.Number ? platform::TIniFile::ParseInteger(ini.ReadString(k.Section, k.Key), &v)
                     : ini.ValueExists(k.Section, k.Key))
            held |= Bit(k.Bit);
    }
    return held;
}

TZozerWindows ReadPlaces(const platform::TIniFile& ini, const TZozerIniDefaults& d, TZozerKeysHeld* held)
{
    if (held)
        *held = KeysHeld(ini);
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

namespace {

// A rectangle by its edges, right and bottom excluded, in 64 bits: a place
// a file may hold plus a frame does not fit in an int.
struct TEdges {
    int64_t X0, Y0, X1, Y1;
    explicit TEdges(const QRect& r)
        : X0(r.x()), Y0(r.y()), X1(int64_t(r.x()) + std::max(0, r.width())),
          Y1(int64_t(r.y()) + std::max(0, r.height()))
    {
    }
    TEdges(int64_t x0, int64_t y0, int64_t x1, int64_t y1) : X0(x0), Y0(y0), X1(x1), Y1(y1) {}
    bool Contains(int64_t x, int64_t y) const { return x >= X0 && x < X1 && y >= Y0 && y < Y1; }
};

int64_t Overlap(const TEdges& a, const TEdges& b)
{
    const int64_t w = std::min(a.X1, b.X1) - std::max(a.X0, b.X0);
    const int64_t h = std::min(a.Y1, b.Y1) - std::max(a.Y0, b.Y0);
    return w > 0 && h > 0 ? w * h : 0;
}

// How far apart two rectangles lie (0 when they meet), along x plus along y.
int64_t Apart(const TEdges& a, const TEdges& b)
{
    const int64_t dx = std::max({int64_t(0), b.X0 - a.X1, a.X0 - b.X1});
    const int64_t dy = std::max({int64_t(0), b.Y0 - a.Y1, a.Y0 - b.Y1});
    return dx + dy;
}

// Whether every pixel of `r` lies on one of the screens: each cell of the
// grid that the screens' edges cut `r` into is looked at once.
bool OnTheScreens(const TEdges& r, const std::vector<QRect>& screens)
{
    if (r.X1 <= r.X0 || r.Y1 <= r.Y0)
        return false;
    std::vector<int64_t> xs{r.X0}, ys{r.Y0};
    for (const QRect& s : screens) {
        const TEdges e(s);
        for (int64_t x : {e.X0, e.X1})
            if (x > r.X0 && x < r.X1)
                xs.push_back(x);
        for (int64_t y : {e.Y0, e.Y1})
            if (y > r.Y0 && y < r.Y1)
                ys.push_back(y);
    }
    for (int64_t x : xs)
        for (int64_t y : ys) {
            const bool on = std::any_of(screens.begin(), screens.end(),
                                        [&](const QRect& s) { return TEdges(s).Contains(x, y); });
            if (!on)
                return false;
        }
    return true;
}

} // namespace

QRect PlaceOnScreens(const QRect& place, const QMargins& frame, const std::vector<QRect>& screens,
                     const QSize& minimum)
{
    if (screens.empty())
        return place;
    const QMargins m(std::max(0, frame.left()), std::max(0, frame.top()), std::max(0, frame.right()),
                     std::max(0, frame.bottom()));
    // The place as the window takes it: not below its minimum size.
    const QSize size = place.size().expandedTo(minimum).expandedTo(QSize(0, 0));
    const int64_t x = place.x(), y = place.y();
    const TEdges outer(x - m.left(), y - m.top(), x + size.width() + m.right(), y + size.height() + m.bottom());
    if (OnTheScreens(outer, screens))
        return QRect(place.topLeft(), size);
    size_t best = 0;
    int64_t most = -1, nearest = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const int64_t overlap = Overlap(outer, TEdges(screens[i]));
        const int64_t apart = Apart(outer, TEdges(screens[i]));
        if (overlap > most || (overlap == 0 && most == 0 && apart < nearest)) {
            best = i;
            most = overlap;
            nearest = apart;
        }
    }
    return PlaceInsideArea(place, screens[best].marginsRemoved(m), minimum);
}

namespace {

// What a window of the client area keeps from another beside it.
constexpr int kPanelGap = 4;

// One axis of a window brought wholly into [0, span): its start, at 0 when
// it is longer than that.
int64_t WhollyInside(int64_t start, int64_t length, int64_t span)
{
    if (start + length > span)
        start = span - length;
    return std::max<int64_t>(0, start);
}

TEdges Grown(const QRect& r, int by)
{
    const TEdges e(r);
    return TEdges(e.X0 - by, e.Y0 - by, e.X1 + by, e.Y1 + by);
}

// Whether a window at `r` meets one of `others` or comes closer to it than
// `gap`.
bool Meets(const TEdges& r, const std::vector<QRect>& others, int gap)
{
    return std::any_of(others.begin(), others.end(), [&](const QRect& o) { return Overlap(r, Grown(o, gap)) > 0; });
}

// The places a window of size w x h may take beside the `around` windows:
// touching an edge of the area, or `gap` from an edge of one of them.
void Candidates(int64_t startX, int64_t startY, int w, int h, int64_t areaWidth, int64_t areaHeight,
                const std::vector<QRect>& around, int gap, std::vector<int64_t>& xs, std::vector<int64_t>& ys)
{
    xs = {startX, 0, areaWidth - w};
    ys = {startY, 0, areaHeight - h};
    for (const QRect& o : around) {
        const TEdges e(o);
        xs.push_back(e.X0 - gap - w);
        xs.push_back(e.X1 + gap);
        ys.push_back(e.Y0 - gap - h);
        ys.push_back(e.Y1 + gap);
    }
}

// The largest part of `view` that keeps the gap from each of the panels
// and is not below the minimum size (the nearest to the view's corner of
// those as large), or, `anchored`, the largest that keeps the view's
// top-left corner; false when there is none.
bool LargestClearPart(const TEdges& view, const std::vector<QRect>& panels, const QSize& minimum, bool anchored,
                      TEdges* part)
{
    std::vector<TEdges> parts{view};
    for (const QRect& p : panels) {
        const TEdges g = Grown(p, kPanelGap);
        std::vector<TEdges> next;
        for (const TEdges& r : parts) {
            if (Overlap(r, g) == 0) {
                next.push_back(r);
                continue;
            }
            if (g.X0 > r.X0)
                next.emplace_back(r.X0, r.Y0, g.X0, r.Y1);
            if (g.X1 < r.X1)
                next.emplace_back(g.X1, r.Y0, r.X1, r.Y1);
            if (g.Y0 > r.Y0)
                next.emplace_back(r.X0, r.Y0, r.X1, g.Y0);
            if (g.Y1 < r.Y1)
                next.emplace_back(r.X0, g.Y1, r.X1, r.Y1);
        }
        parts = std::move(next);
    }
    bool found = false;
    int64_t bestArea = 0, bestDistance = 0;
    for (const TEdges& r : parts) {
        if (r.X1 - r.X0 < minimum.width() || r.Y1 - r.Y0 < minimum.height())
            continue;
        if (anchored && (r.X0 != view.X0 || r.Y0 != view.Y0))
            continue;
        const int64_t area = (r.X1 - r.X0) * (r.Y1 - r.Y0);
        const int64_t distance = std::abs(r.X0 - view.X0) + std::abs(r.Y0 - view.Y0);
        if (!found || area > bestArea || (area == bestArea && distance < bestDistance)) {
            *part = r;
            bestArea = area;
            bestDistance = distance;
            found = true;
        }
    }
    return found;
}

int64_t Area(const TEdges& r)
{
    return (r.X1 - r.X0) * (r.Y1 - r.Y0);
}

// The main view's place clear of the panels: the largest part of `view`
// that keeps the gap from each of them and the view's top-left corner, not
// below the minimum; else the largest such part anywhere in `view`; else
// the nearest place of the minimum size clear of them in the area (ending 4
// pixels inside it, as the view does); else the minimum size where it is.
QRect ViewClearOfPanels(const QRect& view, const QSize& minimum, const std::vector<QRect>& panels, int clientWidth,
                        int clientHeight)
{
    const TEdges at(view);
    TEdges best = at;
    for (bool anchored : {true, false})
        if (LargestClearPart(at, panels, minimum, anchored, &best))
            return QRect(int(best.X0), int(best.Y0), int(best.X1 - best.X0), int(best.Y1 - best.Y0));

    constexpr int kMargin = 4;
    const int w = minimum.width(), h = minimum.height();
    const int64_t areaWidth = int64_t(clientWidth) - kMargin, areaHeight = int64_t(clientHeight) - kMargin;
    std::vector<int64_t> xs, ys;
    Candidates(at.X0, at.Y0, w, h, areaWidth, areaHeight, panels, kPanelGap, xs, ys);
    QRect found(view.topLeft(), minimum);
    int64_t nearest = -1;
    for (int64_t x : xs)
        for (int64_t y : ys) {
            if (x < 0 || y < 0 || x + w > areaWidth || y + h > areaHeight)
                continue;
            if (Meets(TEdges(x, y, x + w, y + h), panels, kPanelGap))
                continue;
            const int64_t distance = std::abs(x - at.X0) + std::abs(y - at.Y0);
            if (nearest < 0 || distance < nearest) {
                found = QRect(int(x), int(y), w, h);
                nearest = distance;
            }
        }
    return found;
}

} // namespace

QPoint PanelInsideClient(const QRect& panel, const std::vector<QRect>& others, int clientWidth, int clientHeight,
                         const QRect& view)
{
    const int w = std::max(0, panel.width()), h = std::max(0, panel.height());
    const int64_t sx = WhollyInside(panel.x(), w, clientWidth), sy = WhollyInside(panel.y(), h, clientHeight);
    const QRect start(int(sx), int(sy), w, h);
    auto clear = [&](const TEdges& r) {
        return !Meets(r, others, 0) && (view.isNull() || Overlap(r, TEdges(view)) == 0);
    };
    if (clear(TEdges(start)))
        return start.topLeft();
    // The places that touch an edge of the area or lie 4 pixels from an
    // edge of another window: of those clear of the panels, the one that
    // leaves the main view the largest part clear of the panels at its
    // top-left corner, and of those the nearest.
    std::vector<QRect> around = others;
    if (!view.isNull())
        around.push_back(view);
    std::vector<int64_t> xs, ys;
    Candidates(sx, sy, w, h, clientWidth, clientHeight, around, kPanelGap, xs, ys);
    const int64_t lastX = std::max<int64_t>(0, int64_t(clientWidth) - w);
    const int64_t lastY = std::max<int64_t>(0, int64_t(clientHeight) - h);
    std::vector<QRect> with = others;
    with.emplace_back();
    QPoint best = start.topLeft();
    int64_t bestLeft = -1, bestDistance = 0;
    for (int64_t x : xs)
        for (int64_t y : ys) {
            if (x < 0 || y < 0 || x > lastX || y > lastY)
                continue;
            if (Meets(TEdges(x, y, x + w, y + h), others, kPanelGap))
                continue;
            // A place that keeps the gap from the view leaves it whole (a
            // panel the user put over the view does not count against it).
            int64_t left = 0;
            if (!view.isNull()) {
                with.back() = QRect(int(x), int(y), w, h);
                TEdges part(0, 0, 0, 0);
                if (!Meets(TEdges(x, y, x + w, y + h), {view}, kPanelGap))
                    left = Area(TEdges(view));
                else if (LargestClearPart(TEdges(view), with, QSize(), true, &part))
                    left = Area(part);
            }
            const int64_t distance = std::abs(x - sx) + std::abs(y - sy);
            const bool better = bestLeft < 0 || left > bestLeft ||
                                (left == bestLeft &&
                                 (distance < bestDistance ||
                                  (distance == bestDistance && (y < best.y() || (y == best.y() && x > best.x())))));
            if (better) {
                best = QPoint(int(x), int(y));
                bestLeft = left;
                bestDistance = distance;
            }
        }
    return best;
}

TClientPlaces PlaceClientWindows(const QRect& view, const QSize& viewMinimum, const std::vector<QRect>& panels,
                                 int clientWidth, int clientHeight)
{
    constexpr int kMargin = 4;
    const QSize minimum = viewMinimum.expandedTo(QSize(0, 0));
    const QRect area(0, 0, std::max(0, clientWidth), std::max(0, clientHeight));
    TClientPlaces out;
    // The main view as saved when it fits; else inside the area, at least
    // at its minimum size.
    const bool viewFits = area.contains(view) && view.width() >= minimum.width() && view.height() >= minimum.height();
    QRect v = view;
    if (!viewFits) {
        v = StartInsideClient(QRect(view.topLeft(), view.size().expandedTo(minimum)), clientWidth, clientHeight);
        v = ViewInsideClient(v, clientWidth, clientHeight, minimum);
        if (int64_t(v.x()) + v.width() > int64_t(clientWidth) - kMargin)
            v.moveLeft(int(std::max<int64_t>(0, int64_t(clientWidth) - kMargin - v.width())));
        if (int64_t(v.y()) + v.height() > int64_t(clientHeight) - kMargin)
            v.moveTop(int(std::max<int64_t>(0, int64_t(clientHeight) - kMargin - v.height())));
    }

    // The panels that fit stay as saved, over the view or over each other
    // as the user put them; the others come in clear of those and of the
    // view, in the order given.
    out.Panels.resize(panels.size());
    std::vector<bool> kept(panels.size(), false);
    std::vector<QRect> placed;
    for (size_t i = 0; i < panels.size(); ++i) {
        if (area.contains(panels[i])) {
            kept[i] = true;
            out.Panels[i] = panels[i];
            placed.push_back(panels[i]);
        }
    }
    // What the view gives way to: the panels brought in, and those that lie
    // over it only because the view itself had to move.
    std::vector<QRect> giveWay;
    for (size_t i = 0; i < panels.size(); ++i) {
        if (kept[i]) {
            if (!viewFits && panels[i].intersects(v) && !panels[i].intersects(view))
                giveWay.push_back(panels[i]);
            continue;
        }
        // A panel the user had put over the view may stay over it: only the
        // other panels stand in its way, so that it comes in the least way,
        // and the view does not give way to it.
        const bool overView = panels[i].intersects(view);
        const QRect p(PanelInsideClient(panels[i], placed, clientWidth, clientHeight, overView ? QRect() : v),
                      panels[i].size());
        out.Panels[i] = p;
        placed.push_back(p);
        if (!overView)
            giveWay.push_back(p);
    }

    // The view gives way to a panel that still lies over it.
    if (std::any_of(giveWay.begin(), giveWay.end(), [&](const QRect& p) { return p.intersects(v); }))
        v = ViewClearOfPanels(v, minimum, giveWay, clientWidth, clientHeight);
    out.View = v;
    return out;
}

TZozerWindows ReadZozerPlaces(const QString& path, const TZozerIniDefaults& d, TZozerKeysHeld* held)
{
    return ReadPlaces(platform::TIniFile(path), d, held);
}

TZozerWindows ReadZozerIni(const QString& path, const TZozerIniDefaults& d, TZozerParam& live, TZozerParam& log,
                           TZozerKeysHeld* held)
{
    const platform::TIniFile ini(path);
    const TZozerWindows w = ReadPlaces(ini, d, held);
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

bool StillWherePlaced(const QRect& now, const QRect& placed, const QMargins& frame)
{
    const int64_t across = int64_t(std::max(0, frame.left())) + std::max(0, frame.right());
    const int64_t down = int64_t(std::max(0, frame.top())) + std::max(0, frame.bottom());
    const TEdges a(now), b(placed);
    return std::abs(a.X0 - b.X0) <= across && std::abs(a.X1 - b.X1) <= across && std::abs(a.Y0 - b.Y0) <= down &&
           std::abs(a.Y1 - b.Y1) <= down;
}

TZozerWindows PlacesToSave(const TZozerWindows& now, const TZozerWindows& read, TZozerKeysHeld held,
                           unsigned changed, TZozerKeysHeld* unchanged)
{
    TZozerWindows w = now;
    TZozerKeysHeld kept = 0;
    for (size_t i = 0; i < std::size(kPlaceKeys); ++i) {
        const TPlaceKey& k = kPlaceKeys[i];
        if (changed & k.Window)
            continue;
        // Where the file did not hold it, the place is the one the window
        // took, unless another Zozer has saved one there by the close.
        if (held & Bit(int(i)))
            w.*k.Field = read.*k.Field;
        kept |= Bit(int(i));
    }
    if (unchanged)
        *unchanged = kept;
    return w;
}

static_assert(std::tuple_size_v<decltype(TZozerValues::Display)> == std::size(kDisplayColours));

TZozerValues ValuesOf(const TZozerParam& live, const TZozerParam& log)
{
    TZozerValues v;
    for (size_t c = 0; c < size_t(ChannelMax); ++c) {
        v.Live[c] = live.Gui[c].Color;
        v.Log[c] = log.Gui[c].Color;
        v.Captions[c] = live.Gui[c].Caption;
    }
    for (size_t i = 0; i < std::size(kDisplayColours); ++i)
        v.Display[i] = live.*kDisplayColours[i].second;
    v.Description = live.Description;
    return v;
}

TZozerKeysHeld ValuesUnchanged(const TZozerWindows& now, const TZozerValues& valuesNow, const TZozerWindows& read,
                               const TZozerValues& valuesRead, unsigned changed)
{
    TZozerKeysHeld same = 0;
    auto mark = [&](int bit, bool equal) {
        if (equal)
            same |= Bit(bit);
    };
    mark(kHGridBit, now.HGrid == read.HGrid);
    mark(kLayoutBit, now.ChanVertical == read.ChanVertical && !(changed & ZozerLayoutChosen));
    for (size_t c = 0; c < size_t(ChannelMax); ++c) {
        mark(ChannelColourBit(int(c), false), valuesNow.Live[c] == valuesRead.Live[c]);
        mark(ChannelColourBit(int(c), true), valuesNow.Log[c] == valuesRead.Log[c]);
        mark(CaptionBit(int(c)), valuesNow.Captions[c] == valuesRead.Captions[c]);
    }
    for (size_t i = 0; i < std::size(kDisplayColours); ++i)
        mark(kDisplayColourBit + int(i), valuesNow.Display[i] == valuesRead.Display[i]);
    mark(kNameBit, valuesNow.Description == valuesRead.Description);
    return same;
}

bool WriteZozerIni(const QString& path, const TZozerWindows& w, const TZozerParam& live, const TZozerParam& log,
                   QString* error, TZozerKeysHeld unchanged)
{
    platform::TIniFile ini(path);
    // Under the file's lock, on the file as it is then: a key left unchanged
    // stays as the file holds it, as another Zozer may have saved it since
    // this one read the file.
    const bool ok = ini.Update([&](platform::TIniFile& f) {
        const TZozerKeysHeld leave = unchanged & KeysHeld(f);
        auto integer = [&](int bit, const QString& section, const QString& key, int value) {
            if (!(leave & Bit(bit)))
                f.WriteInteger(section, key, value);
        };
        auto place = [&](int TZozerWindows::*field) {
            for (size_t i = 0; i < std::size(kPlaceKeys); ++i)
                if (kPlaceKeys[i].Field == field)
                    integer(int(i), *kPlaceKeys[i].Section, QString::fromLatin1(kPlaceKeys[i].Key), w.*field);
        };
        auto colour = [&](int bit, const QString& key, TColor value) { integer(bit, kColors, key, int(int32_t(value))); };
        auto text = [&](int bit, const QString& key, const QString& value) {
            if (!(leave & Bit(bit)))
                f.WriteString(kLogHead, key, value);
        };

        for (int TZozerWindows::*field : {&TZozerWindows::Left, &TZozerWindows::Top, &TZozerWindows::Width,
                                          &TZozerWindows::Height, &TZozerWindows::State})
            place(field);
        for (int TZozerWindows::*field : {&TZozerWindows::ViewLeft, &TZozerWindows::ViewTop,
                                          &TZozerWindows::ViewWidth, &TZozerWindows::ViewHeight})
            place(field);
        if (!(leave & Bit(kHGridBit)))
            f.WriteBool(kWinM, QStringLiteral("HGrid"), w.HGrid);

        place(&TZozerWindows::ChanLeft);
        place(&TZozerWindows::ChanTop);
        integer(kLayoutBit, kWinC, QStringLiteral("Layout"), w.ChanVertical ? 1 : 0);
        for (int TZozerWindows::*field :
             {&TZozerWindows::TimeLeft, &TZozerWindows::TimeTop, &TZozerWindows::RecLeft, &TZozerWindows::RecTop})
            place(field);

        for (int c = 0; c < ChannelMax; ++c) {
            colour(ChannelColourBit(c, false), Key("CH", c), live.Gui[size_t(c)].Color);
            colour(ChannelColourBit(c, true), Key("CHL", c), log.Gui[size_t(c)].Color);
        }
        for (size_t i = 0; i < std::size(kDisplayColours); ++i)
            colour(kDisplayColourBit + int(i), QString::fromLatin1(kDisplayColours[i].first),
                   live.*kDisplayColours[i].second);

        text(kNameBit, QStringLiteral("NAME"), live.Description);
        for (int c = 0; c < ChannelMax; ++c)
            text(CaptionBit(c), Key("CHAN_NAME", c), live.Gui[size_t(c)].Caption);
    });
    if (!ok && error)
        *error = ini.LastError();
    return ok;
}

} // namespace zozer
