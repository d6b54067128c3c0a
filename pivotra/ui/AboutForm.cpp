/*
 * Builds two dialogs: an about box and a list of the device's content. The about box stacks a
 * white frame at the bottom, a centred column of captioned lines, a maker logo pinned to the
 * bottom-right corner, and an unseen widget on top whose event filter turns any mouse press into
 * closing the box. Setup fills the texts and draws the logo, and resizeEvent keeps the layers
 * sized to the dialog. The content dialog takes its rows from DeviceContentItems, which greys
 * names beginning with '('. Fill sets texts and colour, and Copy puts every row on the clipboard.
 */
#include "pivotra/ui/AboutForm.h"
#include "common/Common_utils.h"
#include "common/ui/WindowMarks.h"
#include "device/ZV_Menu.h"
#include "pivotra/Lang.h"
#include "pivotra/ui/FormParts.h"
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace pivotra {

namespace {

// Logical size of the logo. The label is fixed to it, and resizeEvent uses it to pin the label to
// the bottom-right corner.
constexpr QSize kLogoSize(304, 200);

// The maker's logo: a badge with the maker's name.
QPixmap MakerLogo(const QString& maker, qreal dpr)
{
    // The pixmap is made in device pixels and tagged with the ratio, so it lays out at 304x200 but
    // stays sharp: a ratio of 2 gives 608x400 device pixels.
    QPixmap pm(kLogoSize * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The 256x120 badge sits centred in the 304x200 logo, with 24 + 256 + 24 across and 40 + 120 +
    // 40 down.
    const QRectF badge(24, 40, 256, 120);
    QLinearGradient g(badge.topLeft(), badge.bottomRight());
    g.setColorAt(0, QColor(0x1F, 0x4E, 0x8C));
    g.setColorAt(1, QColor(0x4A, 0x90, 0xD0));
    QPainterPath path;
    path.addRoundedRect(badge, 18, 18);
    p.fillPath(path, g);
    p.setPen(QPen(QColor(255, 255, 255, 200), 3));
    // The rule runs 30 px above the badge's bottom, inset 24 px at each end.
    p.drawLine(QPointF(badge.left() + 24, badge.bottom() - 30), QPointF(badge.right() - 24, badge.bottom() - 30));
    QFont f;
    f.setPixelSize(40);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text area stops 34 px above the badge's bottom, so the upper-cased name stays clear of
    // the rule drawn at 30 px.
    p.drawText(badge.adjusted(0, 0, 0, -34), Qt::AlignCenter, maker.toUpper());
    return pm;
}

// Small pictures of the dialog's buttons.
QIcon CopyIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 4, 16, 19), 2, 2);
    // The second sheet is offset by 8,6 and drawn after the first with a white brush, so it covers
    // the overlap and the two read as stacked pages.
    p.drawRoundedRect(QRectF(12, 10, 16, 19), 2, 2);
    return QIcon(pm);
}

QIcon CheckIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1E, 0x8E, 0x3E), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF pts[] = {{6, 17}, {13, 24}, {26, 8}};
    p.drawPolyline(pts, 3);
    return QIcon(pm);
}

} // namespace

// ---------------------------------------------------------------- about

TfrmAbout::TfrmAbout(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(640, 480);

    // The frame is not in any layout; resizeEvent gives it the dialog's whole rectangle.
    bg = Frame("bg", this);
    bg->setStyleSheet(QStringLiteral("#bg { background-color: white; }"));
    // The white ground under the whole box.
    velstra::MarkLiesOver(bg);

    logo = PlainLabel("imgLogo", this);
    logo->setFixedSize(kLogoSize);
    // Hidden until Setup gives it a pixmap, so no empty label takes space before then.
    logo->hide();

    auto* mainLayout = new QWidget(this);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    auto* col = new QVBoxLayout(mainLayout);
    col->setSpacing(10);
    QLabel* header = PlainLabel("lblHeader", mainLayout);
    QFont hf = header->font();
    hf.setPointSize(20);
    header->setFont(hf);
    header->setAlignment(Qt::AlignCenter);
    header->setText(QStringLiteral("Velstra - Starter"));
    col->addWidget(header);
    col->addSpacing(10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // Puts the caption right-aligned in column 0 and the value in column 1 of the given row, and
    // tags the caption with a "line" property of the given name.
    auto line = [&](int row, const char* lineName, QLabel* caption, QLabel* value) {
        caption->setProperty("line", QLatin1String(lineName));
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
    };
    QLabel* lblVersion = PlainLabel("lblVersion", mainLayout);
    lblVersion->setText(QStringLiteral("Version:"));
    txtVersion = PlainLabel("txtVersion", mainLayout);
    line(0, "line1", lblVersion, txtVersion);
    lblMaker = PlainLabel("lblMaker", mainLayout);
    lblMaker->setText(QStringLiteral("Maker:"));
    txtMaker = PlainLabel("txtMaker", mainLayout);
    line(1, "line2", lblMaker, txtMaker);
    QLabel* lblComments = PlainLabel("lblComments", mainLayout);
    lblComments->setText(QStringLiteral("Comments:"));
    txtComments = PlainLabel("txtComments", mainLayout);
    line(2, "line3", lblComments, txtComments);
    col->addLayout(grid);
    mainLayout->setStyleSheet(QStringLiteral("QLabel { color: black; }"));
    mainLayout->adjustSize();

    auto* outer = new QVBoxLayout(this);
    // The stretches of 1 and 2 share the free height, so the column sits about a third of the way
    // down.
    outer->addStretch(1);
    outer->addWidget(mainLayout, 0, Qt::AlignHCenter);
    outer->addStretch(2);

    // Takes every click on the box.
    clickHandler = new QWidget(this);
    clickHandler->setObjectName(QStringLiteral("clickHandler"));
    // Unseen, over the whole box.
    velstra::MarkLiesOver(clickHandler);
    // Without a system background the widget paints nothing of its own, and the content beneath
    // stays visible.
    clickHandler->setAttribute(Qt::WA_NoSystemBackground);
    clickHandler->installEventFilter(this);
    // The frame goes to the bottom and the click catcher to the top, so the catcher lies over
    // every other child and gets every press.
    bg->lower();
    clickHandler->raise();
}

void TfrmAbout::Setup(const QString& makerName)
{
    txtVersion->setText(QStringLiteral("Starter v") + velstra::GetProgramVersion());
    // The maker line is the given name, a space, then kReleaseYear.
    txtMaker->setText(makerName + QLatin1Char(' ') + QString::number(kReleaseYear));
    logo->setPixmap(MakerLogo(makerName, devicePixelRatioF()));
    logo->show();
    txtComments->setText(QStringLiteral("Starter Diagnostic software"));
    // Raised again after the logo is shown, so the catcher stays topmost and a press on the logo
    // also closes the box.
    clickHandler->raise();
}

void TfrmAbout::clickHandlerClick()
{
    close();
}

void TfrmAbout::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    bg->setGeometry(rect());
    clickHandler->setGeometry(rect());
    // Pins the logo to the bottom-right corner; at 640x480 it lands at (336, 280).
    logo->move(width() - logo->width(), height() - logo->height());
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Only a press on the catcher closes the box, and returning true keeps the press from going
    // further. All other events go to QDialog.
    if (watched == clickHandler && event->type() == QEvent::MouseButtonPress) {
        clickHandlerClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- device content

std::vector<DeviceContentItem> DeviceContentItems(const velstra::CZV_Menu* menu)
{
    std::vector<DeviceContentItem> items;
    // A null menu gives an empty list, and Fill then shows its placeholder row.
    if (!menu)
        return items;
    // The case-sensitive prefix test on the device name sets the flag passed to MENU_Get_Content.
    const bool testDevice = menu->DeviceName.startsWith(QLatin1String("ZV02-TEST"), Qt::CaseSensitive);
    QStringList names;
    menu->MENU_Get_Content(names, testDevice);
    for (const QString& n : names)
        items.push_back({n, n.startsWith(QLatin1Char('('))});
    return items;
}

TfrmDeviceContent::TfrmDeviceContent(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmDeviceContent"));
    setWindowTitle(QStringLiteral("Device content"));
    resize(350, 350);
    setMinimumSize(300, 260);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bg = Frame("bg", this);
    outer->addWidget(bg);
    auto* mainLayout = new QVBoxLayout(bg);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setContentsMargins(20, 20, 20, 20);
    mainLayout->setSpacing(8);
    lblList = PlainLabel("lblList", bg);
    mainLayout->addWidget(lblList);
    lbContent = new QListWidget(bg);
    lbContent->setObjectName(QStringLiteral("lbContent"));
    lbContent->setSelectionMode(QAbstractItemView::SingleSelection);
    mainLayout->addWidget(lbContent, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("buttonsLayout"));
    btnCopy = new QPushButton(CopyIcon(), QString(), bg);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnOK = new QPushButton(CheckIcon(), QString(), bg);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    for (QPushButton* b : {btnCopy, btnOK}) {
        b->setIconSize(QSize(20, 20));
        b->setMinimumSize(100, 32);
    }
    buttons->addWidget(btnCopy);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    mainLayout->addLayout(buttons);
    connect(btnCopy, &QPushButton::clicked, this, &TfrmDeviceContent::btnCopyClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmDeviceContent::btnOKClick);
}

void TfrmDeviceContent::Fill(const velstra::CZV_Menu* menu, uint32_t color)
{
    setWindowTitle(GetLangText(134));
    lblList->setText(GetLangText(133));
    btnOK->setText(GetLangText(169));
    btnCopy->setText(GetLangText(181));
    // The colour is taken as ARGB, and the stylesheet gets it in #AARRGGBB form, so its alpha is
    // kept.
    const QColor c = QColor::fromRgba(color);
    bg->setStyleSheet(QStringLiteral("#bg { background-color: %1; } #lblList { color: black; }").arg(c.name(QColor::HexArgb)));

    // Repainting is paused while the list is cleared and refilled, so it is drawn once instead of
    // once per row.
    lbContent->setUpdatesEnabled(false);
    lbContent->clear();
    for (const DeviceContentItem& it : DeviceContentItems(menu)) {
        auto* item = new QListWidgetItem(it.text, lbContent);
        item->setForeground(QColor::fromRgba(it.grey ? 0xFF808080u : 0xFF000000u));
    }
    // When there are no rows, a single placeholder row is added; ContentText then copies that
    // placeholder.
    if (lbContent->count() == 0)
        new QListWidgetItem(GetLangText(135), lbContent);
    lbContent->setUpdatesEnabled(true);
}

QString TfrmDeviceContent::ContentText() const
{
    QString text;
    for (int i = 0; i < lbContent->count(); ++i)
        text += lbContent->item(i)->text() + QStringLiteral("\r\n");
    return text;
}

void TfrmDeviceContent::btnCopyClick()
{
    // The clipboard is used only when the application returns one.
    if (QClipboard* cb = QGuiApplication::clipboard())
        cb->setText(ContentText());
}

void TfrmDeviceContent::btnOKClick()
{
    close();
}

} // namespace pivotra
