/*
 * Builds a fixed-size dialog in the constructor: plain-text labels, two logos and a centred OK
 * button that accepts it. On each showing, showEvent calls the virtual FormShow. FormShow rewrites
 * the version line and reads the device type from Belvane.ini in the folder given to
 * SetSuiteFolder, using the reader passed at construction. Only the edition device swaps in the
 * edition logo and its rights line; any other device value keeps the maker's logo. SetSuiteFolder
 * must be called before the dialog is shown for the stored device to count.
 */
#include "common/ui/AboutBox.h"
#include "common/Common_utils.h"
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace velstra {

namespace {

// The trailing spaces belong to the label and sit between "Version:" and "<program> v<version>".
const char* const kVersionLabel = "Version:       ";

} // namespace

TAboutBox::TAboutBox(SettingsReader reader, const AboutTexts& texts, const QImage& makerLogo,
                     const QImage& editionLogo, QWidget* parent)
    : QDialog(parent), m_reader(reader), m_programName(texts.program)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));

    ProductName = new QLabel(texts.product, this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    ProductName->setFont(big);
    Version = new QLabel(this);
    Version->setObjectName(QStringLiteral("Version"));
    Copyright = new QLabel(this);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Comments = new QLabel(texts.comments, this);
    Comments->setObjectName(QStringLiteral("Comments"));
    // Plain text means a product name or comment holding characters such as '<' is shown as
    // written and not taken as markup.
    for (QLabel* l : {ProductName, Version, Copyright, Comments})
        l->setTextFormat(Qt::PlainText);

    imgMorvek = new QLabel(this);
    imgMorvek->setObjectName(QStringLiteral("imgMorvek"));
    imgMorvek->setPixmap(QPixmap::fromImage(makerLogo));
    imgBrenlow = new QLabel(this);
    imgBrenlow->setObjectName(QStringLiteral("imgBrenlow"));
    imgBrenlow->setPixmap(QPixmap::fromImage(editionLogo));
    // The edition logo starts hidden; FormShow settles which of the two logos is visible.
    imgBrenlow->hide();

    OKButton = new QPushButton(texts.ok, this);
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
    // The dialog takes exactly the layout's size and cannot be resized by the user.
    box->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // The labels are filled before the base class handles the event, so the dialog never appears
    // with stale or empty texts.
    FormShow();
    QDialog::showEvent(event);
}

void TAboutBox::FormShow()
{
    Version->setText(QString::fromLatin1(kVersionLabel) + m_programName + QStringLiteral(" v") + GetProgramVersion());
    int device = BelvaneIni::kDefaultDevice;
    // Without a suite folder no file is read and the default device decides the rights line and
    // the logo.
    if (!m_suiteFolder.isEmpty())
        device = TSharedSettings(m_reader, m_suiteFolder).ReadInteger(BelvaneIni::Device);
    // Only an exact match with the edition device switches the look; every other stored value,
    // including the default, keeps the maker's.
    const bool edition = device == BelvaneIni::kEditionDevice;
    Copyright->setText(RightsLine(edition));
    imgBrenlow->setVisible(edition);
    imgMorvek->setVisible(!edition);
}

} // namespace velstra
