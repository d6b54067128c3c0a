/*
 * Renders a parameter graph into an off-screen RGB image by acting as the graph host for a
 * TGraphPainter. Paint swaps the canvas in as the painter's form, brackets the painting with
 * BeginScene and EndScene, and then restores the previous form. The drawing callbacks go through
 * m_scene and end each call with EndCall, using the pen and brush colours set beforehand. The data
 * queries forward to m_graph and return zero or an empty label when there is no graph.
 */
#include "pivella/ui/GraphImage.h"
#include "common/ui/SurfaceColours.h"
#include "pivella/ParamGraph.h"
#include "pivella/ui/Form1.h"
#include <QFontMetrics>
#include <QPainter>
#include <cstring>

namespace pivella {

QColor GraphColour(uint32_t color)
{
    return QColor::fromRgb(WinColourToRgb(color));
}

TGraphCanvas::TGraphCanvas()
{
    m_small.setBold(true);
    m_small.setPointSize(8);
    m_large.setBold(true);
    m_large.setPointSize(12);
}

TGraphCanvas::~TGraphCanvas() = default;

void TGraphCanvas::SetSize(int width, int height)
{
    // Sizes are clamped to at least 1. An unchanged size keeps the image and its content; a new
    // size closes the scene first and then starts a black image.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (m_image.width() == width && m_image.height() == height)
        return;
    m_scene.Close();
    m_image = QImage(width, height, QImage::Format_RGB32);
    m_image.fill(Qt::black);
}

void TGraphCanvas::Paint(TGraphPainter& painter)
{
    // The first Paint without an image takes the painter's size.
    if (m_image.isNull())
        SetSize(painter.Width(), painter.Height());
    IGraphHost* before = painter.Form();
    painter.SetForm(this);
    m_scene.BeginScene();
    painter.Paint();
    m_scene.EndScene();
    // The painter gets back whatever form it had before, so borrowing it for this canvas leaves it
    // unchanged.
    painter.SetForm(before);
}

int TGraphCanvas::GraphGetTimes(int32_t first, int32_t span, int32_t* out)
{
    return m_graph ? m_graph->GetTimes(first, span, out) : 0;
}

int TGraphCanvas::GraphGetValues(int channel, int32_t first, int32_t span, float* out)
{
    return m_graph ? m_graph->GetValues(channel, first, span, out) : 0;
}

void TGraphCanvas::GraphGetStateText(int channel, int32_t time, char* out16)
{
    // The buffer is zeroed over kGraphLabelSize bytes first, so without a graph the label is
    // empty.
    std::memset(out16, 0, kGraphLabelSize);
    if (m_graph)
        m_graph->GetStateText(channel, time, out16);
}

void TGraphCanvas::GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style)
{
    // Style 2 is dotted; every other style is solid.
    m_scene.Line(x1, y1, x2, y2, m_pen, width, style == 2 ? Qt::DotLine : Qt::SolidLine);
    m_scene.EndCall();
}

void TGraphCanvas::GraphDrawText(int x, int y, const QString& text, int size, int anchor)
{
    QPainter* p = m_scene.Direct();
    if (!p)
        return;
    // Size 2 uses the bold 8-point font; any other size uses the bold 12-point one.
    const QFont& font = size == 2 ? m_small : m_large;
    p->setFont(font);
    // The range labels and state texts in their trace's colour, lightened
    // where it would not read on the graph's background (blue, dark green
    // on black), as the legend below the graph shows them.
    p->setPen(velstra::ReadableShadeOn(m_pen, m_brush));
    const QFontMetrics fm(font, &m_image);
    const int w = fm.horizontalAdvance(text);
    const int h = fm.height();
    int left = 0, top = 0;
    GraphTextTopLeft(x, y, w, h, anchor, left, top);
    // drawText takes the baseline, so the font's ascent is added to the top edge that
    // GraphTextTopLeft worked out.
    p->drawText(left, top + fm.ascent(), text);
    m_scene.EndCall();
}

void TGraphCanvas::GraphSetPenColor(uint32_t color)
{
    m_pen = GraphColour(color);
}

void TGraphCanvas::GraphSetBrushColor(uint32_t color)
{
    m_brush = GraphColour(color);
}

void TGraphCanvas::GraphClear()
{
    if (QPainter* p = m_scene.Direct())
        p->fillRect(m_image.rect(), m_brush);
    m_scene.EndCall();
}

} // namespace pivella
