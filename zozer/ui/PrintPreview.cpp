/*
 * Builds Zozer's print preview on the shared velstra preview. PrintJobTitle picks the job title
 * from the device number in Belvane.ini. PrinterPicture draws the printer icon on a 20-unit grid,
 * scaled to any size and pixel ratio. TfrmPrint installs that icon and takes its captions and
 * hints from the language table. Each time it is shown, it centres itself on its owner before the
 * base class shows it.
 */
#include "zozer/ui/PrintPreview.h"
#include "common/SharedSettings.h"
#include "zozer/Lang.h"
#include <QPainter>
#include <QPainterPath>

namespace zozer {

QString PrintJobTitle(const QString& suiteFolder)
{
    const velstra::TSharedSettings settings(velstra::SettingsReader::Zozer, suiteFolder);
    // Only the device number equal to kEditionDevice gives the Brenlow title; any other value, or
    // a missing one, gives Morvek.
    return settings.ReadInteger(velstra::BelvaneIni::Device) == velstra::BelvaneIni::kEditionDevice
               ? QStringLiteral("Zozer Brenlow")
               : QStringLiteral("Zozer Morvek");
}

QPixmap PrinterPicture(int size, qreal devicePixelRatio)
{
    QPixmap pm(QSize(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio)));
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Every shape below uses 20x20 logical units; size 48 scales them by 2.4, and at ratio 1.5 the
    // pixmap is 72x72 device pixels.
    p.scale(size / 20.0, size / 20.0);
    const QColor ink(0x30, 0x30, 0x30);
    p.setPen(QPen(ink, 1.2));
    // Paper going in, the body, the printed sheet coming out.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 2.5, 9, 6));
    p.setBrush(QColor(0x90, 0x90, 0x98));
    p.drawRoundedRect(QRectF(2.5, 7.5, 15, 7), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 12.5, 9, 5));
    p.drawLine(QPointF(7, 14.5), QPointF(13, 14.5));
    p.drawLine(QPointF(7, 16), QPointF(11, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0xC0, 0x20));
    // A small green dot on the printer body.
    p.drawEllipse(QPointF(15, 10), 0.9, 0.9);
    return pm;
}

TfrmPrint::TfrmPrint(QWidget* owner) : velstra::TPrintPreview(owner)
{
    // The page is drawn from (2, 2) to (width - 4, height - 4).
    FarInset = 4;
    // The icon is built once, at the pixel ratio the window has when it is constructed.
    SetPrintingPicture(PrinterPicture(48, devicePixelRatioF()));
}

velstra::PreviewTexts TfrmPrint::Texts() const
{
    velstra::PreviewTexts t;
    t.caption = GetLangText(81);
    t.print = GetLangText(40);
    t.cancel = GetLangText(29);
    t.hintFirst = GetLangText(148);
    t.hintPrev = GetLangText(149);
    t.hintNext = GetLangText(150);
    t.hintLast = GetLangText(151);
    t.printing = GetLangText(83);
    t.pageOf = GetLangText(80);
    t.manyPages = GetLangText(82);
    return t;
}

void TfrmPrint::showEvent(QShowEvent* event)
{
    // Centred on the window that owns it.
    if (QWidget* owner = parentWidget()) {
        const QRect o = owner->frameGeometry();
        // A child owner's frame is in its parent's coordinates, so its centre is mapped to the
        // screen; a top-level owner's frame already is in screen coordinates.
        const QPoint centre = owner->parentWidget() ? owner->parentWidget()->mapToGlobal(o.center()) : o.center();
        const QRect f = frameGeometry();
        // For example, an owner centred at (800, 450) and a 400x300 frame give (600, 300).
        move(centre - QPoint(f.width() / 2, f.height() / 2));
    }
    velstra::TPrintPreview::showEvent(event);
}

} // namespace zozer
