/*
 * A label that paints a stored picture itself. SetImage keeps the image and asks for a repaint.
 * paintEvent draws the label and then the image, scaled into the contents rectangle with its
 * proportions kept and centred.
 */
#include "tomvera/ui/FitImage.h"
#include <QPainter>

namespace tomvera {

TFitImage::TFitImage(QWidget* parent)
    : QLabel(parent)
{
    setMinimumSize(1, 1);
    setAlignment(Qt::AlignCenter);
}

void TFitImage::SetImage(const QImage& image)
{
    m_image = image;
    update();
}

void TFitImage::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (m_image.isNull())
        return;
    const QSize fitted = m_image.size().scaled(contentsRect().size(), Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return;
    // With contents 200×100 and an image 400×100, the fitted size is 200×50. The centre is
    // (99,49), so the target is x = 99−100+1 = 0 and y = 49−25+1 = 25.
    const QRect target(contentsRect().center().x() - fitted.width() / 2 + 1,
                       contentsRect().center().y() - fitted.height() / 2 + 1, fitted.width(), fitted.height());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_image);
}

} // namespace tomvera
