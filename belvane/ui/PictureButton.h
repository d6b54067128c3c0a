#pragma once
// The bar's picture buttons: 51 x 37 pixels, a picture of our own in three
// states (up, down, disabled), a raised frame while the mouse is over the
// button, and the hint as tool tip and status-bar text.
#include "belvane/BarLayout.h"
#include <QAbstractButton>

namespace belvane {

enum class PictureState { Up, Down, Disabled };

// Paints the picture of a bar button into `rect` (any size; the drawing
// keeps its proportions) in one of its three states.
void PaintBarPicture(QPainter* painter, const QRectF& rect, BarButton picture, PictureState state);

class TPictureButton : public QAbstractButton {
    Q_OBJECT
public:
    TPictureButton(BarButton picture, QWidget* parent = nullptr);

    BarButton Picture() const { return m_picture; }
    // The state its picture is drawn in now.
    PictureState State() const;
    // Sets the hint shown as tool tip and in the bar's status bar.
    void SetHint(const QString& hint);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    BarButton m_picture;
    bool m_hover = false;
};

} // namespace belvane
