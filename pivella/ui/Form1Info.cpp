// Pivella's main window: what it shows of the chosen car and control unit
// (photographs, connector, class drawings with the connector mark, cable,
// descriptions, the debug page), the car list it hands to the archive for
// printing, the about box and the device content dialog.
#include "pivella/ui/Form1.h"

#include "common/RunExeThread.h"
#include "device/classic/ZV_Dict.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/CarInfo.h"
#include "pivella/CarList.h"
#include "pivella/Lang.h"
#include "pivella/ui/AboutBox.h"
#include "pivella/ui/DeviceContent_GUI.h"
#include "pivella/ui/FitLabel.h"
#include "platform/codepage.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace pivella {

namespace {

QImage ReadImage(const QString& path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    return reader.read();
}

// Loads the picture into the label; false (and an empty label) when the file
// is missing or is no picture.
bool LoadPicture(QLabel* label, const QString& path)
{
    const QImage image = ReadImage(path);
    if (image.isNull()) {
        label->clear();
        return false;
    }
    label->setPixmap(QPixmap::fromImage(image));
    return true;
}

// A description page: the 8-bit code page unless the page declares UTF-8.
QString ReadDescription(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.read(4 * 1024 * 1024);
    const QByteArray head = bytes.left(1024).toLower();
    if (head.contains("charset=utf-8") || head.contains("charset=\"utf-8\"") || bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    return platform::FromCp1250(bytes);
}

void ShowDescription(QTextBrowser* view, const QString& path)
{
    if (path.isEmpty()) {
        view->clear();
        return;
    }
    // Pictures of the page are found beside it.
    const QString folder = QFileInfo(path).absolutePath();
    view->setSearchPaths({folder});
    view->document()->setBaseUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    view->setHtml(ReadDescription(path));
}

// A picture label that fills its page: the drawings are stretched, photos
// keep their proportions.
QLabel* PictureLabel(QWidget* page, const char* name, bool stretch)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    QLabel* label = stretch ? new QLabel(page) : new TFitLabel(page);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(1, 1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    label->setScaledContents(stretch);
    layout->addWidget(label);
    return label;
}

QLabel* DebugValue(QGroupBox* box, QGridLayout* grid, int row, const QString& caption, const char* name)
{
    auto* title = new QLabel(caption, box);
    auto* value = new QLabel(box);
    value->setObjectName(QLatin1String(name));
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(title, row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

} // namespace

void TForm1::BuildInfoPages()
{
    AdvPicture3 = PictureLabel(Tab_Foto_Con, "AdvPicture3", false);
    Image1 = PictureLabel(Tab_Vertical, "Image1", true);
    Image2 = PictureLabel(Tab_Horizontal, "Image2", true);
    AdvPicture6 = PictureLabel(Tab_FotoECU, "AdvPicture6", false);

    auto* v = new QVBoxLayout(Tab_Debug);
    gbDebugCar = new QGroupBox(QStringLiteral("Car"), Tab_Debug);
    gbDebugCar->setObjectName(QStringLiteral("gbDebugCar"));
    auto* carGrid = new QGridLayout(gbDebugCar);
    lblDebugCar_Car123 = DebugValue(gbDebugCar, carGrid, 0, QStringLiteral("Car:"), "lblDebugCar_Car123");
    lblDebugCar_Type = DebugValue(gbDebugCar, carGrid, 1, QStringLiteral("Class:"), "lblDebugCar_Type");
    carGrid->setColumnStretch(1, 1);
    gbDebugECU = new QGroupBox(QStringLiteral("ECU"), Tab_Debug);
    gbDebugECU->setObjectName(QStringLiteral("gbDebugECU"));
    auto* ecuGrid = new QGridLayout(gbDebugECU);
    lblDebugECU_ECU123 = DebugValue(gbDebugECU, ecuGrid, 0, QStringLiteral("ECU:"), "lblDebugECU_ECU123");
    lblDebugECU_ModuleNr = DebugValue(gbDebugECU, ecuGrid, 1, QStringLiteral("Module:"), "lblDebugECU_ModuleNr");
    ecuGrid->setColumnStretch(1, 1);
    v->addWidget(gbDebugCar);
    v->addWidget(gbDebugECU);
    v->addStretch(1);
    gbDebugCar->hide();
    gbDebugECU->hide();
}

// ---- what is shown of the choice ----

void TForm1::ShowCar(int32_t car)
{
    if (m_rebuilding || car == 0)
        return;
    // What the menu and the folders hold for the car; no control unit's
    // photograph yet.
    const TStarterFolders folders = StarterFolders(m_programDir, m_branding.suffix);
    const TCarInfo info = CarInfoFor(*m_menu, car, folders, m_branding);
    AdvPageControl2->setTabVisible(AdvPageControl2->indexOf(Tab_FotoECU), false);

    // The car's photograph.
    AdvPicture2->setVisible(LoadPicture(AdvPicture2, info.photo));

    // The connector.
    if (LoadPicture(AdvPicture3, info.connector)) {
        AdvPageControl2->setTabVisible(AdvPageControl2->indexOf(Tab_Foto_Con), true);
        if (AdvPageControl2->currentWidget() != Tab_Debug)
            AdvPageControl2->setCurrentIndex(0);
    } else {
        AdvPageControl2->setTabVisible(AdvPageControl2->indexOf(Tab_Foto_Con), false);
    }

    // The class drawings and the connector mark.
    {
        const QSize target = DrawingTarget(m_image1Drawing.size());
        QImage top(target, QImage::Format_RGB32);
        top.fill(Qt::white);
        QPainter p(&top);
        const QImage drawing = ReadImage(info.topDrawing);
        if (!drawing.isNull())
            p.drawImage(QRect(QPoint(0, 0), target), drawing);
        p.setPen(QPen(Qt::red, kMarkPen));
        p.setBrush(Qt::NoBrush);
        p.drawRect(MarkRect(ConnectorMark(QRect(QPoint(0, 0), target), info.markX, info.markTop), target));
        p.end();
        m_image1Drawing = top;
    }
    {
        const QSize target = DrawingTarget(m_image2Drawing.size());
        QImage side(target, QImage::Format_RGB32);
        side.fill(Qt::white);
        QPainter p(&side);
        const QImage drawing = ReadImage(info.sideDrawing);
        const QRect fitted = FitSideDrawing(target, drawing.isNull() ? QSize() : drawing.size());
        if (!drawing.isNull())
            p.drawImage(fitted, drawing);
        p.setPen(QPen(Qt::red, kMarkPen));
        p.setBrush(Qt::NoBrush);
        p.drawRect(MarkRect(ConnectorMark(fitted, info.markX, info.markSide), target));
        p.end();
        m_image2Drawing = side;
    }
    Image1->setPixmap(QPixmap::fromImage(m_image1Drawing));
    Image2->setPixmap(QPixmap::fromImage(m_image2Drawing));
    Image1->show();
    Image2->show();

    // The cable of the branding's folder.
    AdvPicture_Kabely->setVisible(LoadPicture(AdvPicture_Kabely, info.cable));

    // The description (the car's own, else the branding's default).
    ShowDescription(htmlInfo, info.description);
    AdvPageControl3->setTabVisible(AdvPageControl3->indexOf(Tab_Info), false);

    // The car's autodetection entry, from the menu's own records: a car's
    // detection records hold no automatic-detection type.
    m_sel.autodetect = {};
    m_menu->SetSecondImage(nullptr);
    m_sel.autodetect = FindAutodetectEntry(*m_menu, static_cast<uint32_t>(car), m_dict.get());
    UseDetectionFor(car);
    btnDetectECUs->setEnabled(m_sel.autodetect.ecu != 0);

    // The debug page.
    gbDebugECU->hide();
    gbDebugCar->show();
    lblDebugCar_Car123->setText(HexText(static_cast<uint32_t>(car), 8));
    lblDebugCar_Type->setText(QString::number(info.vehicleClass));

    // The control unit's photograph and information tab stay hidden.
    ClearInfo(3);
}

void TForm1::ShowECU(int32_t ecu, int32_t)
{
    if (m_rebuilding || ecu == 0)
        return;
    const TStarterFolders folders = StarterFolders(m_programDir, m_branding.suffix);
    const TEcuInfo info = EcuInfoFor(*m_menu, ecu, folders);
    // The control unit's photograph.
    const bool photo = LoadPicture(AdvPicture6, info.photo);
    AdvPageControl2->setTabVisible(AdvPageControl2->indexOf(Tab_FotoECU), photo);
    // Its description, when the unit has one.
    if (!info.description.isEmpty())
        ShowDescription(htmlInfo, info.description);
    // The debug page.
    gbDebugECU->show();
    gbDebugCar->hide();
    lblDebugECU_ECU123->setText(HexText(static_cast<uint32_t>(ecu), 8));
    lblDebugECU_ModuleNr->setText(HexText(info.moduleNumber, 4));
}

void TForm1::ClearInfo(int level)
{
    AdvPageControl2->setTabVisible(AdvPageControl2->indexOf(Tab_FotoECU), false);
    AdvPageControl3->setTabVisible(AdvPageControl3->indexOf(Tab_Info), false);
    if (level <= 2) {
        AdvPicture2->hide();
        AdvPicture2->clear();
        AdvPageControl2->setTabVisible(AdvPageControl2->indexOf(Tab_Foto_Con), false);
        AdvPicture_Kabely->hide();
        AdvPicture_Kabely->clear();
        Image1->hide();
        Image2->hide();
        htmlInfo->clear();
    }
}

// ---- the car list ----

void TForm1::PrintCarDatabase1Click()
{
    const QString preparing = GetLangText(47);
    // The status bar's texts show when the window next paints.
    SetStatusText(preparing);

    TCarListInput in;
    in.menu = m_menu.get();
    in.dict = m_dict.get();
    in.deviceName = m_branding.deviceName;
    in.date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    in.logoFolder = StarterFolders(m_programDir, m_branding.suffix).l1;
    in.progress = [this, &preparing](int percent) {
        SetStatusText(preparing + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%'));
    };
    // The whole menu: no detection marks, no hidden units.
    m_menu->SetSecondImage(nullptr);
    const TCarListResult result = WriteCarList(in);
    UseDetectionFor(m_sel.car > 0 ? m_sel.car : 0);

    if (result.status != TCarListResult::Written) {
        OpenBox(TBoxKind::Error, m_branding.firmName, GetLangText(162), false, {});
        SetStatusText(QString());
        return;
    }
    const QString archive = velstra::ArchiveProgramPath(m_programDir);
    const QFileInfo program(archive);
    if (program.isFile() && program.isExecutable()) {
        // An argument list: the file's name is one argument whatever it holds.
        auto* run = new velstra::TRunEXEThread(archive, {QStringLiteral("-print"), QStringLiteral("-deleteafter"),
                                                          result.file});
        run->Start();
    } else {
        OpenBox(TBoxKind::Error, QStringLiteral("Error"), GetLangText(114), false, {});
    }
    SetStatusText(preparing + QStringLiteral(" OK"));
}

// ---- about box and device content ----

void TForm1::Morvek1Click()
{
    if (!m_aboutBox)
        m_aboutBox = new TAboutBox(this);
    m_aboutBox->SetFirmName(m_branding.firmName);
    m_aboutBox->open();
}

void TForm1::ShowDevContentClick()
{
    if (!m_contentForm)
        m_contentForm = new TfrmContent(this);
    m_contentForm->SetMenu(m_menu.get());
    m_contentForm->open();
}

} // namespace pivella
