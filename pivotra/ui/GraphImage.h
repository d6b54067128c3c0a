#pragma once
// The drawing side of the live-parameter graph: TGraphBitmap carries out the
// painter's calls on a bitmap (QPainter) and answers its data calls from the
// live sample store; TGraphImage is the widget that shows the bitmap and
// hands its mouse to the session window.
#include "common/ui/BatchedPainter.h"
#include "pivotra/GraphPainter.h"
#include "pivotra/LiveGraph.h"
#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <functional>

namespace pivotra {

class TGraphBitmap : public IGraphHost {
public:
    explicit TGraphBitmap(QImage* target = nullptr);
    ~TGraphBitmap() override;

    void SetTarget(QImage* target) { m_scene.SetImage(target); }
    // The store the data calls read; none: no samples.
    void SetStore(const LiveGraph* store) { m_store = store; }
    const LiveGraph* Store() const { return m_store; }

    // Runs one paint of `painter` as one scene on the bitmap.
    void Paint(TGraphPainter& painter);
    // Lines handed to QPainter so far (a merged run of a trace counts once).
    long long LinesDrawn() const { return m_scene.Drawn(); }

    int GraphGetTimes(int32_t start, int32_t span, int32_t* times) override;
    int GraphGetValues(int channel, int32_t start, int32_t span, float* values) override;
    QString GraphGetStateText(int channel, int32_t time) override;
    void GraphDrawLine(int x1, int y1, int x2, int y2, int thickness, int style) override;
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override;
    void GraphSetPenColor(uint32_t argb) override;
    void GraphClear(uint32_t argb) override;

private:
    const LiveGraph* m_store = nullptr;
    // The bitmap's painter: one for a whole paint, one for each call
    // outside a paint; the traces' lines drawn one pen at a time, runs on a
    // pixel column merged.
    velstra::TBatchedPainter m_scene;
    QColor m_pen = Qt::white;
    QColor m_background = Qt::black;   // the last clear's: what the texts stand on
    QFont m_small, m_large;
};

class TGraphImage : public QWidget {
public:
    explicit TGraphImage(QWidget* parent = nullptr);
    // Signs its host off the program's painter when it is the painter's host.
    ~TGraphImage() override;

    // Sizes the bitmap to the widget (sharp at any screen scale); returns
    // the size in pixels the painter works in.
    QSize SizeBitmap();
    QImage& Bitmap() { return m_bitmap; }
    TGraphBitmap& Host() { return m_host; }

    std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;
    std::function<void()> OnMouseLeave, OnResized;

    QSize sizeHint() const override { return QSize(600, 300); }
    QSize minimumSizeHint() const override { return QSize(120, 100); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage m_bitmap;
    TGraphBitmap m_host;
};

} // namespace pivotra
