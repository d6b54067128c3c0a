/*
 * Paints two logos in memory and hands them, with Zozer's texts, to the suite's about box. Each
 * logo is a rounded coloured mark with a white trace across it and a bold name beside it.
 * MakerLogo and EditionLogo differ only in their colours and name, and both build a new image
 * through Logo on every call.
 */
#include "zozer/ui/AboutBox.h"
#include <QFont>
#include <QImage>
#include <QPainter>

namespace zozer {

namespace {

QImage Logo(const QColor& mark, const QColor& ink, const QString& name)
{
    // The image is premultiplied ARGB filled with transparency, so only the mark and the name are
    // opaque and the logo sits on any dialog background.
    QImage img(220, 56, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawRoundedRect(QRectF(2, 4, 48, 48), 10, 10);
    // A trace across the mark.
    QPen trace(Qt::white, 3);
    p.setPen(trace);
    // Seven points inside the 48-pixel mark that start and end on its middle line, y 28, with a
    // peak at 14 and a trough at 42.
    const QPointF wave[] = {{8, 28}, {16, 28}, {20, 14}, {28, 42}, {34, 22}, {38, 28}, {46, 28}};
    p.drawPolyline(wave, int(std::size(wave)));
    QFont f;
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink);
    // The name gets the 162 pixels to the right of the mark (58 + 162 = 220, the image's width),
    // centred in the full 56-pixel height.
    p.drawText(QRectF(58, 0, 162, 56), Qt::AlignVCenter | Qt::AlignLeft, name);
    return img;
}

} // namespace

QImage MakerLogo()
{
    return Logo(QColor(0x1F, 0x5F, 0xA8), QColor(0x1F, 0x3F, 0x6F), QStringLiteral("MORVEK"));
}

QImage EditionLogo()
{
    return Logo(QColor(0xC0, 0x30, 0x20), QColor(0x6F, 0x1F, 0x1F), QStringLiteral("BRENLOW"));
}

TAboutBox::TAboutBox(QWidget* parent)
    : velstra::TAboutBox(velstra::SettingsReader::Zozer,
                         {QStringLiteral("Velstra - Zozer"), QStringLiteral("Zozer"),
                          QStringLiteral("Comments:  Zozer Diagnostic software"), QStringLiteral("&OK")},
                         MakerLogo(), EditionLogo(), parent)
{
}

} // namespace zozer
