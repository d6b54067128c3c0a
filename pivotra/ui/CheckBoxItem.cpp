/*
 * Draws and toggles one check box item of a list. TCheckBoxItem keeps the state, caption and
 * colours and paints them with the geometry from CheckBoxItemLayout. TCheckBoxItemDelegate builds
 * a temporary TCheckBoxItem from the model's display and check-state roles for each paint and each
 * release, so no item object lasts between events. A left press remembered in m_pressed, followed
 * by a release on the same item in the box column, is a click; it toggles through MouseReleased
 * and Clicked and is written back to the model by OnCheckChange.
 */
#include "pivotra/ui/CheckBoxItem.h"
#include "pivotra/CheckBoxItemLayout.h"
#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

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
    // The position is stored before Clicked, because Clicked hit-tests PressX.
    PressX = point.x();
    PressY = point.y();
    if (button == Qt::LeftButton && click)
        Clicked();
}

void TCheckBoxItem::Clicked()
{
    // The hit test needs LocalRect to be set by the caller beforehand; the delegate sets it before
    // each release.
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
    // A rectangle exactly 1 high draws nothing at all.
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

TCheckBoxItemDelegate::TCheckBoxItemDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), m_view(view) {}

QRectF TCheckBoxItemDelegate::ItemRect(const QRect& itemRect, int viewWidth)
{
    // With an item at (0, 60) in a view 300 wide this gives (5, 65, 250, 20); a view 60 wide still
    // gives width 20.
    return QRectF(itemRect.x() + 5, itemRect.y() + 5, std::max(20, viewWidth - 50), 20);
}

void TCheckBoxItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    TCheckBoxItem item;
    item.CaptionText = index.data(Qt::DisplayRole).toString();
    item.Checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QRectF r = ItemRect(option.rect, m_view->width());
    if (option.state & QStyle::State_Selected) {
        // A picked item stands out as in any list.
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        item.TextColor = option.palette.color(group, QPalette::HighlightedText).rgba();
        item.BoxColor = item.TextColor;
    }
    painter->save();
    painter->setFont(option.font);
    // Moving the origin lets Render draw in local coordinates starting at (0, 0).
    painter->translate(r.topLeft());
    item.Render(*painter, QRectF(0, 0, r.width(), r.height()));
    painter->restore();
}

QSize TCheckBoxItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {0, 30};
}

bool TCheckBoxItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    // Only mouse presses, releases and double clicks are handled; any other event goes back to the
    // view.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QRectF r = ItemRect(option.rect, m_view->width());
    const QPointF local = mouse->position() - r.topLeft();
    if (event->type() != QEvent::MouseButtonRelease) {
        // A double click is handled as a press; only a left press inside the item's rectangle is
        // remembered.
        m_pressed = mouse->button() == Qt::LeftButton && r.contains(mouse->position()) ? QPersistentModelIndex(index)
                                                                                       : QPersistentModelIndex();
        // A press on the box column is the check box's; elsewhere the list
        // picks the item as any list does.
        return m_pressed.isValid() && CheckBoxItemHit(QRectF(0, 0, r.width(), r.height()), local.x());
    }
    // A click needs press and release on the same item, with the release still inside its
    // rectangle.
    const bool click = m_pressed.isValid() && m_pressed == index && r.contains(mouse->position());
    m_pressed = QPersistentModelIndex();
    // A release outside the box column is left to the view.
    if (!CheckBoxItemHit(QRectF(0, 0, r.width(), r.height()), local.x()))
        return false;
    TCheckBoxItem item;
    item.LocalRect = QRectF(0, 0, r.width(), r.height());
    item.Checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The lambda captures by reference and runs only within MouseReleased below, while model and
    // index are still valid.
    item.OnCheckChange = [&](TCheckBoxItem* changed) {
        model->setData(index, changed->Checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    };
    item.MouseReleased(mouse->button(), local, click);
    // A release in the box column is consumed even when it is no click, and the check state then
    // stays as it was.
    return true;
}

} // namespace pivotra
