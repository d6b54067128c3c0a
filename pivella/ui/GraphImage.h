#pragma once
// The graph tab's picture: the painter's host that draws on an image with
// QPainter and reads the samples from the parameter graph's store.
#include "common/ui/BatchedPainter.h"
#include "pivella/GraphPainter.h"
#include <QColor>
#include <QFont>
#include <QImage>

namespace pivella {

class TParamGraph;

class TGraphCanvas : public IGraphHost {
public:
    TGraphCanvas();
    ~TGraphCanvas() override;

    // The image takes that size (kept when it already has it).
    void SetSize(int width, int height);
    const QImage& Image() const { return m_image; }
    // The samples; none: the data callbacks give nothing.
    void SetSource(const TParamGraph* graph) { m_graph = graph; }

    // Paints the module painter into the image (the painter's host is set to
    // this canvas for the paint).
    void Paint(TGraphPainter& painter);

    int GraphGetTimes(int32_t first, int32_t span, int32_t* out) override;
    int GraphGetValues(int channel, int32_t first, int32_t span, float* out) override;
    void GraphGetStateText(int channel, int32_t time, char* out16) override;
    void GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style) override;
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override;
    void GraphSetPenColor(uint32_t color) override;
    void GraphSetBrushColor(uint32_t color) override;
    void GraphClear() override;

    // Lines handed to QPainter so far (a merged run of a trace counts once).
    long long LinesDrawn() const { return m_scene.Drawn(); }

private:
    QImage m_image;
    // The image's painter: one for a whole paint, one for each call outside
    // a paint; the traces' lines drawn one pen at a time.
    velstra::TBatchedPainter m_scene{&m_image};
    const TParamGraph* m_graph = nullptr;
    QColor m_pen = Qt::white;
    QColor m_brush = Qt::black;
    QFont m_small, m_large;
};

// A Windows colour value (red in the low byte; the top byte is not part of
// the colour) as a Qt colour.
QColor GraphColour(uint32_t color);

} // namespace pivella
