/*
 * TGraphBitmap is the host the graph painter calls back into. It answers data queries from the
 * stored LiveGraph through the GraphWalk helpers and turns draw calls into batched QPainter work
 * on a QImage. TGraphImage owns that QImage and a TGraphBitmap aimed at it. SizeBitmap reallocates
 * the image to the widget's device pixels, paintEvent copies the image to the screen, and mouse
 * and resize events go out through the On callbacks. Each Paint is one scene, and the painter's
 * form points at this host only while it runs.
 */
#include "pivotra/ui/GraphImage.h"
#include "pivotra/LiveGraph.h"
#include "common/ui/SurfaceColours.h"
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace pivotra {

TGraphBitmap::TGraphBitmap(QImage* target) : m_scene(target)
{
    // Size code 2 in GraphDrawText picks the 8-point font; any other code picks the 12-point one.
    m_small.setBold(true);
    m_small.setPointSize(8);
    m_large.setBold(true);
    m_large.setPointSize(12);
}

TGraphBitmap::~TGraphBitmap() = default;

void TGraphBitmap::Paint(TGraphPainter& painter)
{
    // Without an image nothing is drawn, and the painter's form is left alone.
    if (!m_scene.CanPaint())
        return;
    m_scene.BeginScene();
    // The painter gets back the host it had before, so a paint here does not take over the
    // painter's form.
    IGraphHost* before = painter.Form();
    painter.SetForm(this);
    painter.Paint();
    painter.SetForm(before);
    m_scene.EndScene();
}

int TGraphBitmap::GraphGetTimes(int32_t start, int32_t span, int32_t* times)
{
    return GraphWalkTimes(m_store, start, span, times);
}

int TGraphBitmap::GraphGetValues(int channel, int32_t start, int32_t span, float* values)
{
    return GraphWalkValues(m_store, channel, start, span, values);
}

QString TGraphBitmap::GraphGetStateText(int channel, int32_t time)
{
    return GraphStateText(m_store, channel, time);
}

void TGraphBitmap::GraphDrawLine(int x1, int y1, int x2, int y2, int thickness, int style)
{
    // Lines are drawn without smoothing: crisp on the pixel grid, and a full
    // repaint stays well inside a frame even on a large screen.
    m_scene.Line(x1, y1, x2, y2, m_pen, thickness, style == 2 ? Qt::DashLine : Qt::SolidLine);
    // Style 2 draws dashed and any other value draws solid. EndCall closes the call: outside a
    // paint it ends that call's own painter, while inside a paint the scene carries on.
    m_scene.EndCall();
}

void TGraphBitmap::GraphDrawText(int x, int y, const QString& text, int size, int anchor)
{
    if (text.isEmpty())
        return;
    QPainter* p = m_scene.Direct();
    if (!p)
        return;
    p->setFont(size == 2 ? m_small : m_large);
    const QFontMetrics fm(p->font());
    const int w = fm.horizontalAdvance(text);
    const int h = fm.height();
    // Anchors 1..9 form a 3×3 grid. Example: anchor 6 gives col 1 and row 2, so with x=100 and
    // w=40 the text sits from left=80 with its bottom at y. Anchor 1 puts the top-left corner at
    // (x,y).
    const int col = (anchor - 1) / 3;  // 0 left edge at x, 1 centred, 2 right edge
    const int row = (anchor - 1) % 3;  // 0 top at y, 1 centred, 2 bottom
    const int left = col == 1 ? x - w / 2 : col == 2 ? x - w : x;
    const int top = row == 1 ? y - h / 2 : row == 2 ? y - h : y;
    // The range labels and state texts in their trace's colour, lightened
    // or darkened where it would not read on the graph's background (brown
    // and dark blue on black), as the legend shows them.
    QColor pen = velstra::ReadableShadeOn(QColor(m_pen.rgb()), m_background);
    // ReadableShadeOn is given an opaque colour, so the pen's own alpha is put back afterwards.
    pen.setAlpha(m_pen.alpha());
    p->setPen(pen);
    // Single-line drawing keeps a newline in a state text from adding a second row beyond the
    // measured height.
    p->drawText(QRect(left, top, w + 1, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    m_scene.EndCall();
}

void TGraphBitmap::GraphSetPenColor(uint32_t argb)
{
    m_pen = QColor::fromRgba(argb);
}

void TGraphBitmap::GraphClear(uint32_t argb)
{
    // The background is stored opaque, and it is stored even when nothing can be painted, so later
    // texts pick their shade against it.
    m_background = QColor(QColor::fromRgba(argb).rgb());
    if (!m_scene.CanPaint())
        return;
    // Inside a scene, the fill goes through the scene's painter in Source mode, so it replaces the
    // pixels (alpha included) instead of blending. The save/restore keeps later calls in their
    // usual mode, and the size is logical because that painter works in logical units. Outside a
    // scene, the image is filled directly.
    if (m_scene.InScene()) {
        QPainter& p = *m_scene.Direct();
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(QPoint(0, 0), m_scene.Image()->deviceIndependentSize().toSize()), QColor::fromRgba(argb));
        p.restore();
    } else {
        m_scene.Image()->fill(QColor::fromRgba(argb));
    }
}

// ---------------------------------------------------------------- widget

TGraphImage::TGraphImage(QWidget* parent) : QWidget(parent), m_host(&m_bitmap)
{
    setObjectName(QStringLiteral("imgGraph"));
    setMouseTracking(false);
    // paintEvent covers every pixel, with the image or with black, so Qt can skip erasing the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

TGraphImage::~TGraphImage()
{
    // The host is signed off only when it is the painter's current form; any other form is left in
    // place.
    if (GraphModule().Form() == &m_host)
        GraphSetForm(nullptr);
}

QSize TGraphImage::SizeBitmap()
{
    const qreal dpr = devicePixelRatioF();
    // The 1×1 minimum keeps a zero-size widget from producing a null image. Example: 401×200 at
    // ratio 1.5 gives 602×300 device pixels, because 601.5 rounds up.
    const QSize logical = size().expandedTo(QSize(1, 1));
    const QSize device(qRound(logical.width() * dpr), qRound(logical.height() * dpr));
    if (m_bitmap.size() != device || m_bitmap.devicePixelRatio() != dpr) {
        // Assigning into m_bitmap keeps the same QImage object, so the host's pointer to it stays
        // valid. The new image starts black until the next paint.
        m_bitmap = QImage(device, QImage::Format_ARGB32_Premultiplied);
        m_bitmap.setDevicePixelRatio(dpr);
        m_bitmap.fill(Qt::black);
    }
    return logical;
}

void TGraphImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The bitmap stays null until SizeBitmap first runs.
    if (m_bitmap.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(QPoint(0, 0), m_bitmap);
}

void TGraphImage::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first, so the callback sees the new size.
    QWidget::resizeEvent(event);
    if (OnResized)
        OnResized();
}

void TGraphImage::mousePressEvent(QMouseEvent* event)
{
    if (OnMouseDown)
        OnMouseDown(event);
}

void TGraphImage::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove)
        OnMouseMove(event);
}

void TGraphImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (OnMouseUp)
        OnMouseUp(event);
}

void TGraphImage::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave();
}

} // namespace pivotra
