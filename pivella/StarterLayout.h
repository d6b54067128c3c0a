#pragma once
// The main window's pixel arithmetic, kept apart from the widgets so that it
// can be checked by itself: the manufacturer tiles, the selection panel's
// layout and the window's placement on the work area. The widgets only apply
// what these functions return.
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace pivella {

// ---- manufacturer tiles ----

struct TTileLayout {
    int size = 100;                // tile width s (the tile is s x (s + 20))
    int pitch = 0;                 // horizontal step between tile columns
    std::vector<QRect> tiles;      // one per manufacturer, in list order
};

// Places n tiles in a box of width w and height h: 100-pixel tiles while
// they fit, smaller ones (0.7 of the square root of the area per tile) when
// they do not, rows of equal pitch.
TTileLayout LayoutTiles(int w, int h, int n);

// ---- the selection panel (Panel2) ----

// What the layout needs of the panel's current state.
struct TPanel2Input {
    int width = 0;                 // Panel2's width and height
    int height = 0;
    int pageControl1Top = 0;       // AdvPageControl1's top
    int pageControl1Frame = 0;     // AdvPageControl1's width minus its client width
    int groupBox1Top = 0;          // GroupBox1's and AdvPageControl2's tops
    int pageControl2Top = 0;
    int groupBox3Height = 0;
    int groupBox4Width = 0;
    int groupBox4Height = 0;
};

struct TPanel2Layout {
    QRect pageControl1;            // AdvPageControl1 (left and top unchanged)
    int groupBox2Width = 0;
    QRect groupBox1;
    QRect pageControl2;
    int comboWidth = 0;            // ComboBox1, ComboBox2 and ListBox1
    QRect groupBox3;
    QRect groupBox4;
    QRect pageControl3;
    int pictureWidth = 0;          // w and h of the picture row
    int pictureHeight = 0;
};

// The panel's layout; pageControl1Left is AdvPageControl1's (unchanged) left.
TPanel2Layout LayoutPanel2(const TPanel2Input& in, int pageControl1Left);

// ---- window placement ----

// A stored placement: each value absent when it is not stored (or not a number).
struct TStoredPlacement {
    std::optional<int> width, height, top, left;
};

// Where the window goes: the stored values, else the form's size (at most
// the work area's) centred on the work area; then kept on the work area:
// top-left not above or left of it, narrowed or lowered to end at its right
// and bottom edges (not below the minimum size), moved back when it still
// reaches past them.
QRect PlaceWindow(const TStoredPlacement& stored, QSize formSize, QSize minimumSize, const QRect& workArea);

} // namespace pivella
