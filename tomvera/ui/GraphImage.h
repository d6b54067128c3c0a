#pragma once
// The archive window's graph picture as the painter's host: the data side
// answers from the loaded graph, the drawing side paints on a QImage with
// the pen, fill colour and fonts the painter sets. The traces' lines of
// width 2 and the thin lines along rows and columns (grid, cursor) are set
// straight into the picture's pixels (a 32-bit picture), so a paint of eight
// full channels stays within a mouse move; texts, fills and anything else go
// through QPainter.
//
// Wide lines are not written one by one: each pen colour's pixels are
// gathered as one run of rows per pixel column (a layer). Before anything
// else is drawn over them, and at the end, the layers are resolved column
// by column from the last one drawn down, so each pixel is set once with
// the colour of the last layer that reaches it, as drawing each line at
// once would leave it; those pixels are then written row by row, which
// keeps the picture's memory in order and makes a dense graph fast.
#include "tomvera/GraphHost.h"
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QPainter>
#include <memory>
#include <vector>

namespace tomvera {

// The top left corner of a text w x h drawn at (x, y) with an anchor 1..9:
// 4-6 centre it and 7-9 put its right edge at x; 2, 5, 8 put its middle and
// 3, 6, 9 its bottom at y.
QPoint TextTopLeft(int x, int y, int w, int h, int anchor);

class TGraphImageHost : public TGraphDataHost {
public:
    // The image is the caller's. Drawing keeps a painter open on it until
    // End(): call End() after a paint, before the image is read, resized
    // or replaced.
    explicit TGraphImageHost(QImage* image) : m_image(image) {}
    ~TGraphImageHost() override;
    void End();
    // Off: every wide line is written at once (to compare pictures).
    void SetBatchLines(bool batch);

    void GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style) override;
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override;
    void GraphSetPenColor(uint32_t color) override;
    void GraphSetBrushColor(uint32_t color) override;
    void GraphClear() override;

private:
    QPainter* Painter();
    void WideLine(int x1, int y1, int x2, int y2);
    void ThinLine(int x1, int y1, int x2, int y2, bool dotted);
    // The layers' pixels into the picture; no layer is left.
    void Composite();
    // Composite() on the picture's pixels: each pixel the layers reach is
    // set once.
    void CompositeColumns();
    // The layers' pixels inside a rectangle, before something else is
    // drawn there; the layers keep the rest for later.
    void CompositeRect(int left, int top, int right, int bottom);
    // Pixel rows a..b of pixel column x in the current colour's layer.
    void AddRun(int x, int a, int b);
    // The 2 x 2 pixels of the wide pen at a point of a line.
    void AddBlock(int x, int y);

    static constexpr int kMaxWritten = 32;
    struct Layer {
        uint32_t colour = 0;
        int left = 0, right = -1, top = 0, bottom = -1;   // the pixels' bounds
        std::vector<int32_t> first, last;                  // per pixel column; first > last: none
        std::vector<QRect> written;                        // areas written already
        bool sealed = false;                               // takes no more pixels
    };
    // One layer's pixels of row y, columns from..to, less the areas given
    // (those it has written already that reach there).
    void CompositeLayerRow(const Layer& layer, const QRect* written, size_t count, uint32_t* row, int from, int to,
                           int y);
    // One layer's pixels of columns from..to, rows top..bottom, less what
    // it has written already, column by column (for narrow areas).
    void CompositeLayerColumns(const Layer& layer, int from, int to, int top, int bottom);
    std::vector<Layer> m_layers;   // kept between paints, so a paint allocates nothing
    struct Area {
        QRect rect;
        int level;   // the last layer that has it among its written areas
    };
    std::vector<Area> m_areas;
    struct Piece {
        int top, bottom;
        uint32_t colour;
    };
    std::vector<Piece> m_pieces;
    std::vector<std::pair<int, int>> m_cover;
    int m_layerCount = 0;
    bool m_batch = true;

    QImage* m_image;
    std::unique_ptr<QPainter> m_painter;
    uint32_t* m_bits = nullptr;   // the picture's pixels while the painter is open
    int m_stride = 0;             // pixels per row
    int m_width = 0, m_height = 0;
    QColor m_pen = Qt::black;
    uint32_t m_penPixel = 0xFF000000u;   // the pen as a pixel of the picture
    QColor m_brush = Qt::black;
};

} // namespace tomvera
