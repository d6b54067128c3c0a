#pragma once
// The archive window's graph picture as the painter's host: the data side
// answers from the loaded graph, the drawing side paints on a QImage with
// the pen, fill colour and fonts the painter sets. The traces' lines of
// width 2 and the thin lines along rows and columns (grid, cursor) are set
// straight into the picture's pixels (a 32-bit picture), so a paint of eight
// full channels stays within a mouse move; texts, fills and anything else go
// through QPainter.
#include "tomvera/GraphHost.h"
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPainter>
#include <memory>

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

    void GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style) override;
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override;
    void GraphSetPenColor(uint32_t color) override;
    void GraphSetBrushColor(uint32_t color) override;
    void GraphClear() override;

private:
    QPainter* Painter();
    void WideLine(int x1, int y1, int x2, int y2);
    void ThinLine(int x1, int y1, int x2, int y2, bool dotted);

    QImage* m_image;
    std::unique_ptr<QPainter> m_painter;
    uint32_t* m_bits = nullptr;   // the picture's pixels while the painter is open
    int m_stride = 0;             // pixels per row
    QColor m_pen = Qt::black;
    QColor m_brush = Qt::black;
};

} // namespace tomvera
