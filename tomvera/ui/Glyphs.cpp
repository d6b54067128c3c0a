/*
 * The window's pictures are drawn with QPainter at run time: button icons on a transparent
 * 64-pixel canvas, a double-width download glyph, 16-pixel readiness marks and text logos as wide
 * as their name needs. GlyphIcon chooses a drawing by its Glyph value. Shared helpers supply the
 * blank canvas, the folded sheet outline and centred bold text. Each function opens its own
 * painter and ends it before handing back a new QIcon or QImage.
 */
#include "tomvera/ui/Glyphs.h"
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tomvera {

QColor WinColour(uint32_t bgr)
{
    // The low byte is red and the top byte is ignored; 0x00FF8000 gives red 0, green 128, blue
    // 255.
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

namespace {

constexpr int kSize = 64;   // drawn large, scaled down by the icon

QPixmap Canvas()
{
    QPixmap pm(kSize, kSize);
    // The canvas starts transparent, so only the drawn strokes show over the button's background.
    pm.fill(Qt::transparent);
    return pm;
}

void DrawText(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, int pixelSize)
{
    // The bold font and pen set here stay on the painter, so later drawing with it inherits them.
    QFont f = p.font();
    f.setPixelSize(pixelSize);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, text);
}

void Sheet(QPainter& p, const QColor& edge)
{
    p.setPen(QPen(edge, 3));
    p.setBrush(Qt::white);
    QPainterPath sheet;
    // The sheet's top-right corner is cut from (40,6) to (52,18), giving a folded page. The brush
    // is left white afterwards.
    sheet.moveTo(14, 6);
    sheet.lineTo(40, 6);
    sheet.lineTo(52, 18);
    sheet.lineTo(52, 58);
    sheet.lineTo(14, 58);
    sheet.closeSubpath();
    p.drawPath(sheet);
}

} // namespace

QIcon GlyphIcon(Glyph glyph)
{
    QPixmap pm = Canvas();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dark(40, 60, 90);
    // Every Glyph enumerator has a case; a value with no case would return an empty transparent
    // icon.
    switch (glyph) {
    case Glyph::Diag:
        Sheet(p, dark);
        p.setPen(QPen(QColor(200, 30, 30), 4));
        p.drawLine(22, 24, 44, 24);
        p.drawLine(22, 34, 44, 34);
        p.drawLine(22, 44, 36, 44);
        break;
    case Glyph::Zozer:
        p.setPen(QPen(dark, 3));
        p.setBrush(QColor(20, 40, 30));
        p.drawRoundedRect(6, 10, 52, 44, 6, 6);
        p.setPen(QPen(QColor(80, 240, 120), 3));
        p.drawPolyline(QPolygon({QPoint(10, 40), QPoint(20, 40), QPoint(24, 20), QPoint(30, 46), QPoint(36, 26),
                                 QPoint(42, 34), QPoint(54, 34)}));
        break;
    case Glyph::Users:
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawEllipse(QPointF(32, 20), 11, 11);
        // drawPie angles are in sixteenths of a degree, so 180 * 16 draws the upper half of an
        // ellipse centred at (32,56), forming shoulders under the head.
        p.drawPie(QRectF(12, 34, 40, 44), 0, 180 * 16);
        break;
    case Glyph::Eobd:
        p.setPen(QPen(dark, 3));
        p.setBrush(QColor(255, 200, 40));
        p.drawRoundedRect(6, 16, 52, 32, 6, 6);
        DrawText(p, QRectF(6, 16, 52, 32), QStringLiteral("OBD"), dark, 16);
        break;
    case Glyph::New:
        Sheet(p, dark);
        p.setPen(QPen(QColor(30, 150, 50), 6));
        p.drawLine(33, 24, 33, 48);
        p.drawLine(21, 36, 45, 36);
        break;
    case Glyph::Edit:
        Sheet(p, dark);
        p.setPen(QPen(QColor(200, 120, 20), 7, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(24, 50, 48, 22);
        break;
    case Glyph::Print:
        p.setPen(QPen(dark, 3));
        p.setBrush(Qt::white);
        p.drawRect(18, 6, 28, 20);
        p.setBrush(QColor(150, 160, 175));
        p.drawRoundedRect(6, 24, 52, 24, 4, 4);
        p.setBrush(Qt::white);
        p.drawRect(18, 40, 28, 18);
        break;
    case Glyph::PrintNow:
        // The printer with a flash: printing without questions.
        p.setPen(QPen(dark, 3));
        p.setBrush(Qt::white);
        // This printer is narrower and further left than Print's, which leaves x 40 to 61 for the
        // bolt.
        p.drawRect(14, 6, 26, 20);
        p.setBrush(QColor(150, 160, 175));
        p.drawRoundedRect(4, 24, 46, 24, 4, 4);
        p.setBrush(Qt::white);
        p.drawRect(14, 40, 26, 18);
        p.setPen(QPen(QColor(150, 90, 0), 2));
        p.setBrush(QColor(255, 200, 0));
        p.drawPolygon(QPolygon({QPoint(50, 4), QPoint(40, 30), QPoint(49, 30), QPoint(43, 58), QPoint(61, 24),
                                QPoint(52, 24), QPoint(60, 4)}));
        break;
    case Glyph::Erase:
        p.setPen(QPen(dark, 3));
        p.setBrush(QColor(220, 225, 230));
        p.drawRect(16, 18, 32, 40);
        p.drawLine(10, 14, 54, 14);
        p.drawLine(26, 8, 38, 8);
        p.setPen(QPen(QColor(200, 30, 30), 4));
        p.drawLine(24, 26, 40, 50);
        p.drawLine(40, 26, 24, 50);
        break;
    case Glyph::Layout:
        p.setPen(QPen(dark, 3));
        p.setBrush(Qt::white);
        p.drawRect(8, 8, 48, 48);
        p.setBrush(QColor(120, 170, 230));
        p.drawRect(8, 8, 48, 18);
        p.drawLine(8, 36, 56, 36);
        break;
    case Glyph::Setup: {
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        // The painter is moved to the centre, and each tooth is drawn before a 45 degree turn.
        // After 8 turns it is back at its starting angle. The teeth run from radius 14 to 28, so
        // the radius 19 disc covers their inner ends.
        p.translate(32, 32);
        for (int i = 0; i < 8; ++i) {
            p.drawRect(-5, -28, 10, 14);
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 19, 19);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(0, 0), 8, 8);
        break;
    }
    case Glyph::Exit:
        p.setPen(QPen(dark, 3));
        p.setBrush(QColor(160, 110, 60));
        p.drawRect(14, 6, 30, 52);
        p.setPen(QPen(QColor(200, 30, 30), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(30, 32, 58, 32);
        p.drawLine(48, 22, 58, 32);
        p.drawLine(48, 42, 58, 32);
        break;
    case Glyph::ZoomIn:
    // Both zoom glyphs share the lens and the horizontal bar; only ZoomIn adds the vertical stroke
    // that makes a plus.
    case Glyph::ZoomOut:
        p.setPen(QPen(dark, 5));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(26, 26), 18, 18);
        p.drawLine(39, 39, 58, 58);
        p.drawLine(17, 26, 35, 26);
        if (glyph == Glyph::ZoomIn)
            p.drawLine(26, 17, 26, 35);
        break;
    case Glyph::Graph:
        p.setPen(QPen(dark, 3));
        p.drawLine(8, 8, 8, 56);
        p.drawLine(8, 56, 58, 56);
        p.setPen(QPen(QColor(30, 120, 220), 4));
        p.drawPolyline(QPolygon({QPoint(10, 46), QPoint(22, 30), QPoint(34, 38), QPoint(48, 14), QPoint(58, 20)}));
        break;
    }
    p.end();
    return QIcon(pm);
}

QIcon WideGlyph(int index)
{
    // The canvas is twice as wide as it is tall (128 by 64): the device sits left, the arrow in
    // the middle and the sheet right.
    QPixmap pm(2 * kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The edition's arrow is amber, to stand out on its dark red window.
    const QColor colour = index == 0 ? QColor(255, 196, 40) : QColor(30, 90, 170);
    // A device and an arrow from it to a sheet.
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(QColor(70, 75, 85));
    p.drawRoundedRect(6, 10, 40, 44, 6, 6);
    p.setBrush(QColor(150, 210, 240));
    p.drawRect(12, 16, 28, 18);
    // Each arrow stroke is drawn twice, first with a 12-pixel dark pen and then with a 7-pixel
    // coloured pen on top, leaving a 2.5-pixel dark outline.
    for (const QPen& pen : {QPen(QColor(30, 30, 30), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
                            QPen(colour, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)}) {
        p.setPen(pen);
        p.drawLine(54, 32, 84, 32);
        p.drawLine(72, 20, 84, 32);
        p.drawLine(72, 44, 84, 32);
    }
    p.setPen(QPen(QColor(40, 60, 90), 3));
    p.setBrush(Qt::white);
    p.drawRect(94, 8, 28, 48);
    p.end();
    return QIcon(pm);
}

QImage ReadinessImage(Readiness which)
{
    // ARGB32 keeps the corners outside the circle transparent.
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Ok and OkBw draw a tick, and Err and ErrBw a cross. Colour variants fill green or red; the
    // black-and-white ones fill white for OkBw and black for ErrBw.
    const bool ok = which == Readiness::Ok || which == Readiness::OkBw;
    const bool colour = which == Readiness::Ok || which == Readiness::Err;
    const QColor fill = colour ? (ok ? QColor(40, 170, 60) : QColor(210, 40, 40)) : (ok ? Qt::white : Qt::black);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    // The mark is white on the green, red and black fills; only OkBw's white fill gets a black
    // mark.
    p.setPen(QPen(colour || !ok ? Qt::white : Qt::black, 2));
    if (ok) {
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 11), QPointF(11.5, 5)}));
    } else {
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    }
    p.end();
    return img;
}

namespace {

QImage Logo(const QString& name, const QColor& colour)
{
    QFont f;
    f.setPixelSize(28);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    // The picture is as wide as the name needs.
    const int textWidth = QFontMetrics(f).horizontalAdvance(name) + 8;
    QImage img(54 + textWidth, 56, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(2, 6, 44, 44), 8, 8);
    // Only the name's first letter goes inside the square, in white at 30 pixels.
    DrawText(p, QRectF(2, 6, 44, 44), name.left(1), Qt::white, 30);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRectF(54, 0, textWidth, 56), Qt::AlignVCenter | Qt::AlignLeft, name);
    p.end();
    return img;
}

} // namespace

QImage MakerLogo()
{
    return Logo(QStringLiteral("MORVEK"), QColor(30, 90, 170));
}

QImage EditionLogo()
{
    return Logo(QStringLiteral("BRENLOW"), QColor(0xBD, 0, 0));
}

} // namespace tomvera
