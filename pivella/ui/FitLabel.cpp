/*
 * A label that scales its picture as large as it fits while keeping its proportions, centred in
 * its contents rectangle. The Ignored size policy keeps the picture's size from driving the
 * layout.
 */
#include "pivella/ui/FitLabel.h"

#include <QPainter>

namespace pivella {

TFitLabel::TFitLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TFitLabel::paintEvent(QPaintEvent* event)
{
    const QPixmap pm = pixmap();
    if (pm.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect area = contentsRect();
    // Uses the logical size, so a high-density pixmap is not drawn oversized. For example, a 400
    // by 300 picture in a 200 by 200 area becomes 200 by 150, placed 25 from the top.
    QSize size = pm.deviceIndependentSize().toSize();
    size.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
                       size.width(), size.height());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, pm);
}

} // namespace pivella
