/*
 * Draws the bar's pictures as vector shapes in a fixed 40 x 30 design box and paints them, scaled
 * to fit and centred, in one of three states. PaintBarPicture takes the smaller of the two scale
 * ratios. For the up state it draws straight onto the given painter. For the pressed and disabled
 * states it renders the shape into an off-screen image at the device's pixel ratio and then
 * recolours the image's pixels. TPictureButton is a flat button of fixed size: it works out its
 * state from being enabled or pressed, draws a bevel when hovered, focused or pressed, and hands
 * its inner rectangle to PaintBarPicture. Hover is tracked by its own flag, which the enter and
 * leave events set.
 */
#include "belvane/ui/PictureButton.h"
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QtMath>

namespace belvane {

namespace {

// Every picture is drawn in a 40 x 30 design box.
constexpr qreal kDesignW = 40;
// The 40:30 ratio is kept at any size. For example, a 43 x 31 rect gives scale min(1.075, 1.033) =
// 1.033, so the box is 41.3 x 31 and sits centred across the width.
constexpr qreal kDesignH = 30;

// Coordinates are design units inside the 40 x 30 box. The body outline closes back along its
// bottom edge at y 21, and the wheels at x 10.5 and 29.5 are drawn over it afterwards.
void Car(QPainter& p)
{
    QPainterPath body;
    body.moveTo(2, 21);
    body.lineTo(2, 16);
    body.quadTo(3, 14, 9, 13.5);
    body.lineTo(13, 7.5);
    body.quadTo(14, 6.5, 16, 6.5);
    body.lineTo(26, 6.5);
    body.quadTo(28, 6.5, 29, 7.5);
    body.lineTo(33, 13.5);
    body.quadTo(38, 14, 38, 16.5);
    body.lineTo(38, 21);
    body.closeSubpath();
    p.setPen(QPen(QColor(20, 45, 100), 1));
    p.setBrush(QColor(40, 95, 185));
    p.drawPath(body);
    p.setBrush(QColor(190, 225, 250));
    p.setPen(Qt::NoPen);
    QPolygonF w1({QPointF(11, 13.5), QPointF(14.5, 8.5), QPointF(19.5, 8.5), QPointF(19.5, 13.5)});
    QPolygonF w2({QPointF(21.5, 13.5), QPointF(21.5, 8.5), QPointF(27, 8.5), QPointF(30.5, 13.5)});
    p.drawPolygon(w1);
    p.drawPolygon(w2);
    p.setBrush(QColor(255, 210, 60));
    p.drawRect(QRectF(34.5, 15.5, 2.5, 2));
    // Each wheel is a dark tyre with a lighter hub on top. The brush is set again on each pass
    // because the hub colour replaced it.
    for (qreal x : {10.5, 29.5}) {
        p.setBrush(QColor(30, 30, 30));
        p.drawEllipse(QPointF(x, 21.5), 4.5, 4.5);
        p.setBrush(QColor(180, 180, 180));
        p.drawEllipse(QPointF(x, 21.5), 2, 2);
    }
}

void Scope(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(90, 95, 100));
    p.drawRoundedRect(QRectF(2, 2, 36, 26), 3, 3);
    p.setBrush(QColor(15, 35, 25));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(5, 5, 24, 20));
    p.setPen(QPen(QColor(40, 90, 60), 0.6));
    // Three vertical lines at x 11, 17 and 23 and three horizontal lines at y 10, 15 and 20 split
    // the 24 x 20 screen into four columns and four rows.
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(5 + i * 6, 5), QPointF(5 + i * 6, 25));
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(5, 5 + i * 5), QPointF(29, 5 + i * 5));
    QPolygonF wave;
    // 49 points half a unit apart run from x 5 to x 29, the screen's width. The sine repeats every
    // 24 steps, so the line shows two full waves of amplitude 6.5 about y 15; the minus sign makes
    // the wave rise first, since y grows downward.
    for (int i = 0; i <= 48; ++i) {
        const qreal x = 5 + i * 0.5;
        wave << QPointF(x, 15 - 6.5 * qSin(i * 2 * M_PI / 24));
    }
    p.setPen(QPen(QColor(90, 255, 120), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(wave);
    p.setPen(QPen(QColor(40, 40, 40), 0.8));
    p.setBrush(QColor(210, 210, 210));
    p.drawEllipse(QPointF(33.5, 9), 2.2, 2.2);
    p.drawEllipse(QPointF(33.5, 16), 2.2, 2.2);
    p.setBrush(QColor(220, 60, 50));
    p.drawEllipse(QPointF(33.5, 23), 1.6, 1.6);
}

void Archive(QPainter& p)
{
    p.setPen(QPen(QColor(130, 90, 20), 1));
    p.setBrush(QColor(215, 160, 50));
    QPainterPath back;
    back.moveTo(4, 26);
    back.lineTo(4, 5);
    back.lineTo(14, 5);
    back.lineTo(16, 8);
    back.lineTo(36, 8);
    back.lineTo(36, 26);
    back.closeSubpath();
    p.drawPath(back);
    p.setPen(QPen(QColor(150, 150, 150), 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 10, 22, 12));
    p.drawRect(QRectF(11, 7.5, 22, 12));
    p.setPen(QPen(QColor(80, 120, 200), 0.8));
    // Three ruled lines at y 10.5, 13 and 15.5, on the upper sheet only.
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(14, 10.5 + i * 2.5), QPointF(30, 10.5 + i * 2.5));
    p.setPen(QPen(QColor(130, 90, 20), 1));
    p.setBrush(QColor(245, 200, 80));
    // The front flap is drawn after the sheets so that it covers their lower part below y 14.
    QPolygonF front({QPointF(2, 14), QPointF(38, 14), QPointF(36, 26), QPointF(4, 26)});
    p.drawPolygon(front);
    p.setBrush(QColor(130, 90, 20));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(16, 18, 8, 2.2), 1, 1);
}

void Book(QPainter& p)
{
    p.setPen(QPen(QColor(20, 40, 85), 1));
    p.setBrush(QColor(35, 70, 135));
    QPainterPath cover;
    cover.moveTo(2, 7);
    cover.lineTo(20, 9);
    cover.lineTo(38, 7);
    cover.lineTo(38, 27);
    cover.lineTo(20, 28.5);
    cover.lineTo(2, 27);
    cover.closeSubpath();
    p.drawPath(cover);
    p.setPen(QPen(QColor(160, 160, 160), 0.8));
    p.setBrush(QColor(252, 250, 240));
    QPainterPath left;
    left.moveTo(4, 4);
    left.quadTo(12, 3, 20, 6);
    left.lineTo(20, 26.5);
    left.quadTo(12, 23.5, 4, 24.5);
    left.closeSubpath();
    QPainterPath right;
    right.moveTo(36, 4);
    right.quadTo(28, 3, 20, 6);
    right.lineTo(20, 26.5);
    right.quadTo(28, 23.5, 36, 24.5);
    right.closeSubpath();
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(QPen(QColor(90, 110, 160), 0.8));
    // Five ruled lines per page from y 9 to y 21, each sloping 0.6 units toward the spine.
    for (int i = 0; i < 5; ++i) {
        const qreal y = 9 + i * 3;
        p.drawLine(QPointF(7, y), QPointF(17, y + 0.6));
        p.drawLine(QPointF(23, y + 0.6), QPointF(33, y));
    }
}

void Connector(QPainter& p)
{
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(QColor(55, 55, 60));
    QPolygonF shell({QPointF(2, 2), QPointF(38, 2), QPointF(34, 28), QPointF(6, 28)});
    p.drawPolygon(shell);
    QFont f;
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255));
    // The font size is in design units, so the label scales with the rest of the picture.
    p.drawText(QRectF(2, 2.5, 36, 9), Qt::AlignCenter, QStringLiteral("EOBD"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 190, 60));
    // Two rows of eight contacts. The lower row's pitch of 3.1 is closer than the upper row's
    // 3.55, so it ends near x 31.8 instead of x 33.35 and stays inside the narrower bottom of the
    // shell.
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(6.6 + i * 3.55, 13, 1.9, 4.5));
        p.drawRect(QRectF(8.2 + i * 3.1, 20.5, 1.9, 4.5));
    }
}

void Updater(QPainter& p)
{
    p.setPen(QPen(QColor(50, 50, 50), 1));
    p.setBrush(QColor(70, 75, 85));
    p.drawRoundedRect(QRectF(7, 13, 26, 15), 2.5, 2.5);
    p.setBrush(QColor(120, 200, 240));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(10, 16, 14, 9));
    p.setBrush(QColor(200, 200, 200));
    p.drawEllipse(QPointF(28.5, 20.5), 2, 2);
    // The arrow points down, and its tip at (20, 17) reaches below the top of the case at y 13.
    QPolygonF arrow({QPointF(17, 1.5), QPointF(23, 1.5), QPointF(23, 9), QPointF(27.5, 9), QPointF(20, 17),
                     QPointF(12.5, 9), QPointF(17, 9)});
    p.setPen(QPen(QColor(20, 110, 30), 1));
    p.setBrush(QColor(60, 190, 70));
    p.drawPolygon(arrow);
}

void Gear(QPainter& p)
{
    const QPointF c(20, 15);
    QPainterPath gear;
    const int teeth = 8;
    // 32 points, four per tooth: the first two of every four lie on radius 13 (the tooth's top),
    // the next two on radius 10 (the gap). The -0.5 step offset centres the first tooth on angle
    // 0.
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal a = (i - 0.5) * 2 * M_PI / (teeth * 4);
        const qreal r = (i % 4 == 0 || i % 4 == 1) ? 13 : 10;
        const QPointF pt(c.x() + r * qCos(a), c.y() + r * qSin(a));
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    // The hub circle is added to the same path, and odd-even filling leaves it as a hole instead
    // of filling it.
    gear.addEllipse(c, 4.5, 4.5);
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(QPen(QColor(50, 60, 75), 1));
    p.setBrush(QColor(120, 135, 155));
    p.drawPath(gear);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(170, 185, 200), 1));
    p.drawEllipse(c, 7.5, 7.5);
}

void Power(QPainter& p)
{
    const QPointF c(20, 15.5);
    // A light disc behind, so that the sign shows on either bar colour.
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(c, 14.5, 14.5);
    // The same arc and line are stroked twice, first dark and wide, then bright and narrower, so
    // the sign gets an outline. Angles are in sixteenths of a degree: the arc starts at 58 degrees
    // and runs 296 degrees clockwise, leaving a 64 degree gap centred on the top.
    p.setPen(QPen(QColor(120, 20, 20), 4.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The ring open at the top (angles count anticlockwise from 3 o'clock).
    const QRectF ring(c.x() - 8.5, c.y() - 8.5, 17, 17);
    p.drawArc(ring, 58 * 16, -296 * 16);
    p.drawLine(QPointF(20, 4.5), QPointF(20, 14));
    p.setPen(QPen(QColor(225, 50, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(ring, 58 * 16, -296 * 16);
    p.drawLine(QPointF(20, 4.5), QPointF(20, 14));
}

// Any BarButton not listed draws nothing, which leaves the box empty or transparent.
void DrawDesign(QPainter& p, BarButton picture)
{
    switch (picture) {
    case BarStarter: Car(p); break;
    case BarZozer: Scope(p); break;
    case BarArchive: Archive(p); break;
    case BarWorkshop: Book(p); break;
    case BarEOBD: Connector(p); break;
    case BarUpdate: Updater(p); break;
    case BarSettings: Gear(p); break;
    case BarExit: Power(p); break;
    default: break;
    }
}

} // namespace

// A null painter or an empty rect paints nothing.
void PaintBarPicture(QPainter* painter, const QRectF& rect, BarButton picture, PictureState state)
{
    if (!painter || rect.isEmpty())
        return;
    const qreal scale = qMin(rect.width() / kDesignW, rect.height() / kDesignH);
    const QRectF box(rect.center().x() - kDesignW * scale / 2, rect.center().y() - kDesignH * scale / 2,
                     kDesignW * scale, kDesignH * scale);
    // The up state is drawn directly through a translate and scale; save and restore return the
    // caller's painter to its earlier state.
    if (state == PictureState::Up) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->translate(box.topLeft());
        painter->scale(scale, scale);
        DrawDesign(*painter, picture);
        painter->restore();
        return;
    }
    // Pressed (a shade darker) and disabled (light grey): the picture is
    // drawn into an image at the device's pixel ratio, so that it stays sharp
    // at any scale, and its own pixels are changed.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The image is the box's size in device pixels, plus one spare pixel each way for rounding. It
    // starts fully transparent so that only the picture's pixels are changed.
    QImage img((box.size() * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.setRenderHint(QPainter::TextAntialiasing);
        // There is no translate here, because the image's origin already is the box's top-left
        // corner.
        ip.scale(scale * dpr, scale * dpr);
        DrawDesign(ip, picture);
    }
    // Converting to non-premultiplied ARGB lets the colour channels and alpha be changed
    // independently of each other.
    QImage grey = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb px = line[x];
            if (state == PictureState::Down) {
                // Pressed: each channel is scaled by 4/5 (for example 200 becomes 160) and alpha
                // is kept.
                line[x] = qRgba(qRed(px) * 4 / 5, qGreen(px) * 4 / 5, qBlue(px) * 4 / 5, qAlpha(px));
            } else {
                // Disabled: grey is 120 plus half the pixel's grey, so it ranges from 120 to 247.
                // Alpha is scaled by 3/5 (255 becomes 153), which fades the picture.
                const int g = 120 + qGray(px) / 2;
                line[x] = qRgba(g, g, g, qAlpha(px) * 3 / 5);
            }
        }
    }
    // With the ratio set, drawImage uses the image's logical size, so it covers the same box the
    // up state uses.
    grey.setDevicePixelRatio(dpr);
    painter->drawImage(box.topLeft(), grey);
}

// The size comes from the bar's constants. Focus comes only from Tab, not from clicks, and
// WA_Hover makes hover changes trigger repaints.
TPictureButton::TPictureButton(BarButton picture, QWidget* parent)
    : QAbstractButton(parent)
    , m_picture(picture)
{
    setFixedSize(kBarButtonWidth, kBarButtonHeight);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

// Disabled takes precedence over pressed.
PictureState TPictureButton::State() const
{
    if (!isEnabled())
        return PictureState::Disabled;
    if (isDown())
        return PictureState::Down;
    return PictureState::Up;
}

// One text serves as tool tip, status tip and accessible name.
void TPictureButton::SetHint(const QString& hint)
{
    setToolTip(hint);
    setStatusTip(hint);
    setAccessibleName(hint);
}

QSize TPictureButton::sizeHint() const
{
    return QSize(kBarButtonWidth, kBarButtonHeight);
}

void TPictureButton::enterEvent(QEnterEvent* event)
{
    // The flag selects the raised frame in paintEvent; update() asks for that repaint.
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TPictureButton::leaveEvent(QEvent* event)
{
    // Clearing the flag removes the raised frame at the next paint unless the button has focus.
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TPictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The half-pixel inset places the one-pixel lines on pixel centres so they are not blurred
    // across two pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const PictureState state = State();
    // A flat button on the bar: a raised frame under the mouse or with the
    // keyboard focus, a sunken one while pressed.
    if (state == PictureState::Down || ((m_hover || hasFocus()) && state == PictureState::Up)) {
        const bool sunken = state == PictureState::Down;
        p.setPen(Qt::NoPen);
        // The sunken frame has a fainter fill and swaps the edge colours: dark top and left, light
        // bottom and right.
        p.setBrush(QColor(255, 255, 255, sunken ? 40 : 70));
        p.drawRect(r);
        p.setPen(QPen(sunken ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 220), 1));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(QPen(sunken ? QColor(255, 255, 255, 220) : QColor(0, 0, 0, 140), 1));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    // The picture is inset 4 by 3; a 51 x 37 button gives a 43 x 31 area. While pressed it moves
    // one pixel right and down, together with the sunken frame.
    QRectF pic = QRectF(rect()).adjusted(4, 3, -4, -3);
    if (state == PictureState::Down)
        pic.translate(1, 1);
    PaintBarPicture(&p, pic, m_picture, state);
}

} // namespace belvane
