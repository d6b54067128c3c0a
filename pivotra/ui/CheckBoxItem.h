#pragma once
// The check box item of the parameter selection list: the parameter's name
// at the left and a small check box at the right end of the item; a click in
// the box column toggles it and tells the owner. TCheckBoxItem is the
// drawable (state, hit test, painting); TCheckBoxItemDelegate draws one for
// every item of the list view and turns a click in its box column into the
// item's check (Qt::CheckStateRole), so that a list of a thousand
// parameters needs no widget per item.
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>

class QAbstractItemView;
class QPainter;

namespace pivotra {

class TCheckBoxItem {
public:
    explicit TCheckBoxItem(int tag = 0) : Tag(tag) {}

    // No OnCheckChange; the drawable is repainted.
    void SetChecked(bool checked);
    void SetCaption(const QString& text);
    // A mouse release at `point` (local coordinates); a release of the left
    // button that ends a click on the item toggles through Clicked.
    void MouseReleased(Qt::MouseButton button, const QPointF& point, bool click);
    // Toggles when the last release fell into the box column, then calls
    // OnCheckChange (after the state has flipped) and repaints.
    void Clicked();
    // Draws into the item's local rectangle; nothing for a rectangle 1 high.
    void Render(QPainter& painter, const QRectF& local) const;

    double PressX = 0, PressY = 0;
    bool Checked = false;
    QString CaptionText;
    double BoxWidth = 20;
    uint32_t BoxColor = 0xFF808080;   // ARGB
    uint32_t TextColor = 0xFF000000;  // ARGB
    std::function<void(TCheckBoxItem*)> OnCheckChange;
    int Tag = 0;
    // The local rectangle of the last layout (the item's size).
    QRectF LocalRect;
    // Asks the owner to repaint; may be empty.
    std::function<void()> Invalidate;
};

// Draws the items of a list view as check box items: each at (5, 5) in its
// item, as wide as the list view minus 50 and 20 high, in items 30 high;
// the caption is the item's text, the check its check state. A picked
// (selected) item is drawn in the list's highlight; a press on the box
// column toggles, a press elsewhere is left to the list (it picks the item).
class TCheckBoxItemDelegate : public QStyledItemDelegate {
public:
    explicit TCheckBoxItemDelegate(QAbstractItemView* view);

    // Where the check box item of an item at `itemRect` draws, in a list
    // view `viewWidth` wide.
    static QRectF ItemRect(const QRect& itemRect, int viewWidth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QAbstractItemView* m_view;
    QPersistentModelIndex m_pressed;
};

} // namespace pivotra
