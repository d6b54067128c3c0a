#pragma once
// Zozer.ini: the places of the main window, the main view and the three
// panels, the half-grid flag, the channel panel layout, every display
// colour and the log header defaults. Colours are stored as signed decimal
// integers of their 0x00BBGGRR value.
#include "zozer/ZozerParam.h"
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace zozer {

// The file's name in the Zozer folder.
inline constexpr const char* kZozerIniName = "Zozer.ini";

// Places and sizes read from the file are held within this many pixels
// (a window system's coordinates are 16-bit); a place beyond it is the
// limit, a size below 0 is 0. A state other than 0, 1 or 2 is not taken.
inline constexpr int kZozerPlaceLimit = 32767;

// Window places as the file holds them.
struct TZozerWindows {
    int State = 2;          // main window: 0 normal, 1 minimised, 2 maximised
    int Left = 0, Top = 0, Width = 1024, Height = 600;
    int ViewLeft = 4, ViewTop = 4, ViewWidth = 0, ViewHeight = 0;
    bool HGrid = true;      // main view at full scale; false: half-grid mode
    int ChanLeft = 4, ChanTop = 0;
    bool ChanVertical = false;
    int TimeLeft = 0, TimeTop = 0;
    int RecLeft = 0, RecTop = 0;
    bool operator==(const TZozerWindows&) const = default;
};

// What the defaults refer to: the windows as they are before the file is
// read.
struct TZozerIniDefaults {
    int State = 2;               // the main window's current state
    int ClientWidth = 1024;      // the main window's client area
    int ClientHeight = 600;
    int ChanWidth = 0, ChanHeight = 0;   // channel panel size
    int TimeWidth = 0;                   // timebase panel width
};

// The live set's default colours of channels 1 to 8, and the log set's.
extern const std::array<TColor, ChannelMax> kLiveChannelColours;
extern const std::array<TColor, ChannelMax> kLogChannelColours;

// The main view's place in a client area of that size. The file's default
// width is the whole client width from a left edge of 4, which would put the
// view's right edge (and its scroll bar) outside the area: a view that
// reaches past the right or the bottom edge is narrowed or lowered to end 4
// pixels inside it, not below the minimum size given; its left and top
// stay as they are.
QRect ViewInsideClient(const QRect& view, int clientWidth, int clientHeight, const QSize& minimum);

// A window's place inside an area (a screen's available area): a window
// larger than the area is made as large as the area, not below its minimum
// size, and one that reaches past an edge is moved in, so that the whole of
// it shows (its top-left corner when even the minimum does not fit). Any
// place a file may hold, however far off, gives a place inside.
QRect PlaceInsideArea(const QRect& place, const QRect& area, const QSize& minimum);

// The main window's place on a desktop of one or more screens, given by
// their available areas, `frame` being what its frame adds round the place
// (as far as it is known). A place not below the minimum size whose frame
// lies wholly on the screens is kept as saved, also where it spans two of
// them. Any other comes inside the available area of the screen its frame
// overlaps most (the first of those overlapping equally; the nearest screen
// when it overlaps none), frame included (PlaceInsideArea), so that the
// frame's top, with the title bar, is never above that area.
QRect PlaceOnScreens(const QRect& place, const QMargins& frame, const std::vector<QRect>& screens,
                     const QSize& minimum);

// A window of the main window's client area whose top-left corner lies
// outside the area (a place far off in a damaged or hand-edited file) is
// moved to start inside it: to 0 from the left or the top, to end on the
// right or bottom edge (at 0 when wider or taller than the area) from the
// other side. Its size stays; a window that starts inside stays as it is.
QRect StartInsideClient(const QRect& window, int clientWidth, int clientHeight);

// A panel of the client area that cannot stay where it is (outside the
// area, wholly or in part, or over another window) comes wholly inside the
// area (as much of it as fits: its left or top edge on the area's when it
// is wider or taller than the area) and takes the nearest place there that
// keeps 4 pixels from each of the panels already in place (`others`) and
// from the main view (`view`; none when it is null), beside or above or
// below them. Where every place clear of the panels lies over the main
// view, it takes the one that leaves the view the largest part clear of the
// panels from the view's top-left corner; where none is clear of the
// panels, it stays where it was brought in. Returns its top-left corner.
QPoint PanelInsideClient(const QRect& panel, const std::vector<QRect>& others, int clientWidth, int clientHeight,
                         const QRect& view = QRect());

// The main view and the panels of the client area as the file places them,
// the panels at their sizes as they are now.
struct TClientPlaces {
    QRect View;
    std::vector<QRect> Panels;
};

// Where the main view and the panels go in a client area of that size.
// A window whose saved place fits the area (wholly inside it, the view not
// below its minimum size) stays exactly as saved, also where the user put
// a panel over the view or over another panel. Only a window that does not
// fit (a place saved on a larger screen, or far off in a damaged file)
// moves, judged by its whole rectangle:
// - the main view ends 4 pixels inside the area (ViewInsideClient, after
//   StartInsideClient), and one that runs past the right or bottom edge
//   even at its minimum size moves in to end there;
// - a panel comes in clear of the panels that stay and of those brought in
//   before it, and of the main view (PanelInsideClient), in the order given;
//   but a panel saved over the view (put there by the user) is not kept
//   clear of the view: it moves the least way that brings it inside clear
//   of the panels, over the view where it lands so;
// - where a panel brought in still lies over the main view (a view that
//   fills the area, saved on a larger screen; not one saved over it), or a
//   panel that stays lies over the view only because the view had to
//   move, the view gives way:
//   it keeps the largest part of its place that stays 4 pixels clear of
//   those panels and keeps its top-left corner, not below its minimum size
//   (the largest such part elsewhere in its place when none keeps the
//   corner); where its place holds none, the nearest place of its minimum
//   size clear of them in the area; where the panels leave none, it stays
//   at its minimum size where it was.
TClientPlaces PlaceClientWindows(const QRect& view, const QSize& viewMinimum, const std::vector<QRect>& panels,
                                 int clientWidth, int clientHeight);

// Keys of the file, a bit for each: first the place keys (WINAPP State,
// Left, Top, Width, Height, WINM Left, Top, Width, Height, and Left and Top
// of WINC, WINT and WINR), then WINM HGrid, WINC Layout, the colours (CH0,
// CHL0 ... CH7, CHL7, BACK, GRID, MARK0, MARK1, CURSH, CURSV) and LOG_HEAD
// NAME and CHAN_NAME0 ... CHAN_NAME7. As the keys a file holds: a number
// key held as no number (a state as none the window knows) is not held,
// and took its default when read.
using TZozerKeysHeld = uint64_t;

// Reads only the window places (missing file, section or key: the
// defaults, which depend on the main window's client area as it is now).
TZozerWindows ReadZozerPlaces(const QString& path, const TZozerIniDefaults& defaults,
                              TZozerKeysHeld* held = nullptr);

// The values of the file besides the windows, as the parameter sets hold
// them: the channel colours of the live set (CHn) and of the log set
// (CHLn), the live set's display colours (BACK, GRID, MARK0, MARK1, CURSH,
// CURSV), its description (NAME) and channel captions (CHAN_NAMEn).
struct TZozerValues {
    std::array<TColor, ChannelMax> Live{}, Log{};
    std::array<TColor, 6> Display{};
    QString Description;
    std::array<QString, ChannelMax> Captions;
    bool operator==(const TZozerValues&) const = default;
};
TZozerValues ValuesOf(const TZozerParam& live, const TZozerParam& log);

// Reads the file (missing file, section or key: the defaults) into the
// window places, the live set (channel colours, display colours,
// description, channel captions) and the log set (channel colours; the
// display colours are copied from the live set). The caller holds no lock:
// only the window thread writes these fields.
TZozerWindows ReadZozerIni(const QString& path, const TZozerIniDefaults& defaults, TZozerParam& live,
                           TZozerParam& log, TZozerKeysHeld* held = nullptr);

// What the user changed in a session, a bit for each window of the file's
// places: the main window's state and its normal place apart.
enum TZozerChanged : unsigned {
    ZozerMainState = 1u << 0,
    ZozerMainPlace = 1u << 1,
    ZozerMainView = 1u << 2,
    ZozerChannelPanel = 1u << 3,
    ZozerTimebasePanel = 1u << 4,
    ZozerRecorderPanel = 1u << 5,
    ZozerAllWindows = (1u << 6) - 1,
    // A layout chosen from the menu: the channel panel's layout (WINC
    // Layout) is the user's, as the places it gave are.
    ZozerLayoutChosen = 1u << 6,
};

// The places to save at close: the windows as they are now (`now`), but a
// window the user did not change (not in `changed`) keeps, for every key
// the file held, the value read from it (`read`): a place the program gave
// it (brought onto a smaller screen, clear of the others) is not saved in
// place of the user's. The half-grid flag and the layout are taken from
// `now`. `unchanged` receives the place keys of the windows the user did
// not change (for WriteZozerIni).
TZozerWindows PlacesToSave(const TZozerWindows& now, const TZozerWindows& read, TZozerKeysHeld held,
                           unsigned changed, TZozerKeysHeld* unchanged = nullptr);

// Whether a window stands where the program put it (`placed`) as far as a
// window manager moves or sizes a window when it frames it, fits it on the
// screen or restores it from maximised: each edge no farther from the
// place's than the frame is thick across (left and right together, top
// and bottom together). Anything more is the user's doing.
bool StillWherePlaced(const QRect& now, const QRect& placed, const QMargins& frame);

// The keys besides the places whose values the user did not change in the
// session (for WriteZozerIni): those whose value is now (`now`,
// `valuesNow`) as the session read it (`read`, `valuesRead`). A value the
// user changed and then set back counts as unchanged: the session ends
// with what it began with. A layout chosen (ZozerLayoutChosen in
// `changed`) is a change of the channel panel's layout, whatever it is now.
TZozerKeysHeld ValuesUnchanged(const TZozerWindows& now, const TZozerValues& valuesNow, const TZozerWindows& read,
                               const TZozerValues& valuesRead, unsigned changed);

// Writes every key in the file's order, through a temporary file and a
// rename. False when the file could not be stored (the old one stays whole).
// A key in `unchanged` (one this session did not change) is left as the
// file holds it at the moment it is stored, where it holds it there (a
// number key as a number): another Zozer that closed meanwhile keeps what
// its user did, and the line stays byte for byte; where the file does not
// hold it, it is written from `windows` and the parameter sets.
bool WriteZozerIni(const QString& path, const TZozerWindows& windows, const TZozerParam& live,
                   const TZozerParam& log, QString* error = nullptr, TZozerKeysHeld unchanged = 0);

} // namespace zozer
