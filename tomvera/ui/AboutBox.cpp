#include "tomvera/ui/AboutBox.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "tomvera/Settings.h"
#include "tomvera/ui/Glyphs.h"
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tomvera {

namespace {

const char* const kVersionLabel = "Version:       ";

} // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);

    ProductName = new QLabel(QStringLiteral("Velstra - Archive"), this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    ProductName->setFont(big);
    Version = new QLabel(this);
    Version->setObjectName(QStringLiteral("Version"));
    Copyright = new QLabel(this);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Comments = new QLabel(QStringLiteral("Comments:  Archive software"), this);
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

    OKButton = new QPushButton(QStringLiteral("OK"), this);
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
    FormShow();
    QDialog::showEvent(event);
}

void TAboutBox::FormShow()
{
    // Built from the fixed label text on every showing.
    Version->setText(QString::fromLatin1(kVersionLabel) + QStringLiteral("Archive v") + velstra::GetProgramVersion());
    int device = velstra::BelvaneIni::kDefaultDevice;
    if (!m_suiteFolder.isEmpty()) {
        const velstra::TSharedSettings s(velstra::SettingsReader::Tomvera, m_suiteFolder);
        device = s.ReadInteger(velstra::BelvaneIni::Device);
    }
    const Branding b = BrandingFor(device);
    Copyright->setText(b.rightsLine);
    imgBrenlow->setVisible(b.edition);
    imgMorvek->setVisible(!b.edition);
}

} // namespace tomvera
