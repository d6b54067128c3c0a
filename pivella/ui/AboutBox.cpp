#include "pivella/ui/AboutBox.h"

#include "common/Common_utils.h"
#include "pivella/Branding.h"

#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainter>

namespace pivella {

namespace {

// A firm's logo: a rounded mark with a plug outline and the firm's name.
QImage Logo(const QColor& mark, const QString& name)
{
    QImage img(230, 56, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawRoundedRect(QRectF(2, 4, 48, 48), 10, 10);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(12, 18, 28, 18), 4, 4);
    for (int i = 0; i < 4; ++i)
        p.drawPoint(QPointF(18 + i * 5.5, 27));
    QFont f;
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    p.setPen(mark.darker(130));
    p.drawText(QRectF(58, 0, 172, 56), Qt::AlignVCenter | Qt::AlignLeft, name);
    return img;
}

} // namespace

QString FirmLine(const QString& firmName)
{
    return QStringLiteral("Copyright \u00A9 ") + firmName + QStringLiteral(" 2026");
}

TAboutBox::TAboutBox(QWidget* parent)
    : velstra::TAboutBox(velstra::SettingsReader::Pivella,
                         {QStringLiteral("Velstra - Starter"), QStringLiteral("Starter"),
                          QStringLiteral("Comments: Starter Diagnostic software"), QStringLiteral("OK")},
                         Logo(QColor(30, 90, 170), QStringLiteral("MORVEK")),
                         Logo(QColor(0xBD, 0, 0), QStringLiteral("BRENLOW")), parent)
{
    setModal(true);
}

void TAboutBox::FormShow()
{
    velstra::TAboutBox::FormShow();
    Copyright->setText(FirmLine(m_firmName));
    const bool edition = ShowsEditionLogo(m_firmName);
    imgBrenlow->setVisible(edition);
    imgMorvek->setVisible(!edition);
}

} // namespace pivella
