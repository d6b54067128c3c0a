#include "pivotra/ui/CheckBoxItem.h"
#include "pivotra/CheckBoxItemLayout.h"
#include <QMouseEvent>
#include <QPainter>

namespace pivotra {

void TCheckBoxItem::SetChecked(bool checked)
{
    Checked = checked;
    if (Invalidate)
        Invalidate();
}

void TCheckBoxItem::SetCaption(const QString& text)
{
    CaptionText = text;
    if (Invalidate)
        Invalidate();
}

void TCheckBoxItem::MouseReleased(Qt::MouseButton button, const QPointF& point, bool click)
{
    PressX = point.x();
    PressY = point.y();
    if (button == Qt::LeftButton && click)
        Clicked();
}

void TCheckBoxItem::Clicked()
{
    if (!CheckBoxItemHit(LocalRect, PressX, BoxWidth))
        return;
    Checked = !Checked;
    if (OnCheckChange)
        OnCheckChange(this);
    if (Invalidate)
        Invalidate();
}

void TCheckBoxItem::Render(QPainter& painter, const QRectF& local) const
{
    if (local.height() == 1)
        return;
    const CheckBoxItemGeometry g = CheckBoxItemLayout(local, BoxWidth);
    painter.save();
    QPen boxPen(QColor::fromRgba(BoxColor));
    boxPen.setStyle(Qt::SolidLine);
    boxPen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(boxPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(g.box);
    const QColor text = QColor::fromRgba(TextColor);
    painter.setPen(text);
    const QFontMetricsF fm(painter.font());
    // The caption keeps clear of the box column.
    const double right = g.box.left() - 4;
    const QRectF captionRect(g.caption, QPointF(std::max(g.caption.x() + 1, right), local.bottom()));
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, CaptionText);
    if (Checked) {
        QPen tick(text);
        tick.setWidthF(1.5);
        painter.setPen(tick);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawLines(g.tick.data(), static_cast<int>(g.tick.size()));
    }
    painter.restore();
}

TCheckBoxItemView::TCheckBoxItemView(QWidget* parent, int tag, const QString& caption, bool checked)
    : QWidget(parent), m_item(tag)
{
    setObjectName(QStringLiteral("ParamSelect"));
    m_item.CaptionText = caption;
    m_item.Checked = checked;
    m_item.Invalidate = [this] { update(); };
    setAttribute(Qt::WA_Hover, false);
}

QSize TCheckBoxItemView::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_item.CaptionText) + 40, std::max(20, fm.height() + 4)};
}

void TCheckBoxItemView::resizeEvent(QResizeEvent*)
{
    m_item.LocalRect = QRectF(0, 0, width(), height());
}

void TCheckBoxItemView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_item.LocalRect = QRectF(0, 0, width(), height());
    m_item.Render(p, m_item.LocalRect);
}

void TCheckBoxItemView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TCheckBoxItemView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    m_item.LocalRect = QRectF(0, 0, width(), height());
    m_item.MouseReleased(event->button(), event->position(), click);
    event->accept();
}

} // namespace pivotra
