#include "zozer/ui/AboutBox.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace zozer {

namespace {

const char* const kVersionLabel = "Version:       ";
constexpr int kBrenlowDevice = 263;

QImage Logo(const QColor& mark, const QColor& ink, const QString& name)
{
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
    const QPointF wave[] = {{8, 28}, {16, 28}, {20, 14}, {28, 42}, {34, 22}, {38, 28}, {46, 28}};
    p.drawPolyline(wave, int(std::size(wave)));
    QFont f;
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink);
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
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));

    ProductName = new QLabel(QStringLiteral("Velstra - Zozer"), this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    ProductName->setFont(big);
    // The design text followed by the version.
    Version = new QLabel(QString::fromLatin1(kVersionLabel) + QStringLiteral("Zozer v") +
                             velstra::GetProgramVersion(),
                         this);
    Version->setObjectName(QStringLiteral("Version"));
    Copyright = new QLabel(this);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Comments = new QLabel(QStringLiteral("Comments:  Zozer Diagnostic software"), this);
    Comments->setObjectName(QStringLiteral("Comments"));
    for (QLabel* l : {ProductName, Version, Copyright, Comments})
        l->setTextFormat(Qt::PlainText);

    imgMorvek = new QLabel(this);
    imgMorvek->setObjectName(QStringLiteral("imgMorvek"));
    imgMorvek->setPixmap(QPixmap::fromImage(MakerLogo()));
    imgBrenlow = new QLabel(this);
    imgBrenlow->setObjectName(QStringLiteral("imgBrenlow"));
    imgBrenlow->setPixmap(QPixmap::fromImage(EditionLogo()));
    imgBrenlow->hide();

    OKButton = new QPushButton(QStringLiteral("&OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(18, 18, 18, 12);
    box->setSpacing(8);
    box->addWidget(imgMorvek, 0, Qt::AlignLeft);
    box->addWidget(imgBrenlow, 0, Qt::AlignLeft);
    box->addSpacing(6);
    box->addWidget(ProductName);
    box->addWidget(Version);
    box->addWidget(Copyright);
    box->addWidget(Comments);
    box->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();
    box->addLayout(buttons);
    box->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    int device = velstra::BelvaneIni::kDefaultDevice;
    if (!m_suiteFolder.isEmpty()) {
        const velstra::TSharedSettings s(velstra::SettingsReader::Zozer, m_suiteFolder);
        device = s.ReadInteger(velstra::BelvaneIni::Device);
    }
    const bool edition = device == kBrenlowDevice;
    Copyright->setText(edition ? QStringLiteral("Copyright \u00A9 2026 Brenlow Diagnostics a.s.")
                               : QStringLiteral("Copyright \u00A9 2003-2026 Morvek s.r.o."));
    imgBrenlow->setVisible(edition);
    imgMorvek->setVisible(!edition);
    QDialog::showEvent(event);
}

} // namespace zozer
