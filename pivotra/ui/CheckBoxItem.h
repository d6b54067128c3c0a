#pragma once
// The check box item of the parameter selection list: the parameter's name
// at the left and a small check box at the right end of the item; a click in
// the box column toggles it and tells the owner. TCheckBoxItem is the
// drawable (state, hit test, painting); TCheckBoxItemView shows one in a
// list item (QListWidget::setItemWidget) and passes the mouse to it. The
// session window reads Checked and Tag (the index of the parameter row) in
// its OnCheckChange handler.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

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

// A widget showing one TCheckBoxItem, named "ParamSelect".
class TCheckBoxItemView : public QWidget {
public:
    TCheckBoxItemView(QWidget* parent, int tag, const QString& caption, bool checked);

    TCheckBoxItem& Item() { return m_item; }
    const TCheckBoxItem& Item() const { return m_item; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TCheckBoxItem m_item;
    bool m_pressed = false;
};

} // namespace pivotra
