/*
 * Builds the starter's about box on top of the suite's about box. The constructor hands the base
 * the starter's texts and two drawn logos, then replaces the base's layout. The base's logo and
 * text labels move onto a sunken frame, stacked vertically, with OK centred below, at a fixed
 * designed size. FormShow runs the base's showing first, then writes the firm line from the name
 * given to SetFirmName and shows exactly one of the two logos. It also widens the fixed size if
 * the laid-out contents need more room.
 */
#include "pivella/ui/AboutBox.h"

#include "common/Common_utils.h"
#include "pivella/Branding.h"

#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pivella {

namespace {

// A firm's logo: a rounded mark with a plug outline and the firm's name.
QImage Logo(const QColor& mark, const QString& name)
{
    // A 230 by 56 image cleared to transparent, holding a 48-pixel rounded square in the mark
    // colour and a white outlined rounded rectangle with four dots across its middle. The name
    // follows in 24-pixel bold from x 58, in a darker shade of the mark.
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
    // With an empty name the lead text and the year are joined by two spaces.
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
    // The starter's own arrangement at its own size: the logo and the texts
    // on a sunken panel, OK centred below it.
    delete layout();
    // The base's layout was deleted just above because a widget holds only one layout; the new
    // layout at the bottom installs only once the old one is gone. Deleting a layout leaves its
    // widgets alive as children of the box.
    auto* panel = m_panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    // Reparenting moves the base's labels into the panel, and the same label pointers stay in use.
    for (QLabel* l : {imgMorvek, imgBrenlow, ProductName, Version, Copyright, Comments})
        l->setParent(panel);
    auto* texts = new QVBoxLayout(panel);
    texts->setContentsMargins(10, 6, 10, 6);
    texts->setSpacing(2);
    texts->addWidget(imgMorvek, 0, Qt::AlignLeft);
    texts->addWidget(imgBrenlow, 0, Qt::AlignLeft);
    texts->addSpacing(2);
    for (QLabel* l : {ProductName, Version, Copyright, Comments})
        texts->addWidget(l);
    texts->addStretch(1);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(8);
    box->addWidget(panel, 1);
    box->addWidget(OKButton, 0, Qt::AlignHCenter);
    OKButton->setMinimumWidth(75);
    setFixedSize(kDesignedSize);
}

void TAboutBox::FormShow()
{
    velstra::TAboutBox::FormShow();
    Copyright->setText(FirmLine(m_firmName));
    // Exactly one logo is visible: the second one passed to the base when ShowsEditionLogo accepts
    // the firm name, and the first otherwise.
    const bool edition = ShowsEditionLogo(m_firmName);
    imgBrenlow->setVisible(edition);
    imgMorvek->setVisible(!edition);
    // Its designed size, or larger where the desktop's font needs more.
    m_panel->layout()->activate();
    layout()->activate();
    // Both layouts are activated first so that the minimum size reflects the current texts and
    // font. expandedTo keeps each side at least 311 by 213, so a 300 by 240 minimum gives 311 by
    // 240.
    setFixedSize(kDesignedSize.expandedTo(layout()->totalMinimumSize()));
}

} // namespace pivella
