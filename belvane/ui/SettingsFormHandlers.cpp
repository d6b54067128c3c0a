// The settings dialog's small handlers: connection and workshop choices, the
// folder and file pickers, the defaults, the print colour pictures, the wait
// panel's cancel and the language list with its flags; and the handlers of
// the pages with state of their own, which forward to them. None of them
// writes Belvane.ini; Save does.
#include "belvane/Lang.h"
#include "belvane/ui/SettingsForm.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "common/ui/DialogSeam.h"
#include "platform/paths.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>

namespace belvane {

namespace {

// The desktop this suite runs on is never the old one that the second
// starter does not support, so its warnings never show.
constexpr bool kUnsupportedDesktopForStarter5 = false;

// Flag size in logical pixels. LanguageFlag paints at this size, and ConnectHandlers gives
// cbLanguage the same icon size, so the icons are never scaled.
constexpr int kFlagWidth = 20;
constexpr int kFlagHeight = 14;
// Minimum row height for the language popup. sizeHint uses the larger of this and the font height
// plus 2, so a 14 px flag drawn 1 px down always fits.
constexpr int kLanguageItemHeight = 18;

// Draws the flag of a language (index in LangList) into `r`.
void PaintFlag(QPainter& p, const QRectF& r, int index)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // Splits the rect into stripes in proportion to `parts`, or into equal stripes when `parts` is
    // empty. Spanish {1, 2, 1} gives a total of 4, so the stripes are 0.25, 0.5 and 0.25 of the
    // height: 3.5, 7 and 3.5 px of a 14 px flag. The extra 0.5 px on each stripe covers its
    // fractional edge, and the next stripe paints over the overlap.
    auto bands = [&](std::initializer_list<QColor> colours, bool vertical, std::initializer_list<double> parts = {}) {
        const int n = static_cast<int>(colours.size());
        std::vector<double> weights(parts.begin(), parts.end());
        if (weights.empty())
            weights.assign(static_cast<size_t>(n), 1.0);
        double total = 0;
        for (double v : weights)
            total += v;
        double at = 0;
        int i = 0;
        for (const QColor& c : colours) {
            // The weights are read in step with the colours, so when `parts` is given it needs one
            // weight for each colour.
            const double size = weights[static_cast<size_t>(i++)] / total;
            const QRectF band = vertical ? QRectF(x + at * w, y, size * w + 0.5, h) : QRectF(x, y + at * h, w, size * h + 0.5);
            p.fillRect(band, c);
            at += size;
        }
    };
    // The clip keeps the English flag's thick antialiased diagonals inside the flag. restore()
    // also drops the render hint and pen set inside the switch.
    p.save();
    p.setClipRect(r);
    switch (index) {
    case 0: {   // Czech: white over red, a blue wedge from the hoist
        bands({Qt::white, QColor(215, 20, 26)}, false);
        QPainterPath wedge;
        wedge.moveTo(x, y);
        // The wedge's tip is at the centre of the flag, halfway across and halfway down.
        wedge.lineTo(x + w / 2, y + h / 2);
        wedge.lineTo(x, y + h);
        wedge.closeSubpath();
        p.fillPath(wedge, QColor(17, 69, 126));
        break;
    }
    case 1: {   // English: blue field, white and red saltire and cross
        p.fillRect(r, QColor(1, 33, 105));
        // Antialiasing is on only for the diagonals. It is switched off before the straight cross,
        // so those fills keep hard pixel edges.
        p.setRenderHint(QPainter::Antialiasing);
        // Pen widths scale with the height: on a 14 px flag the white diagonals are about 3.1 px
        // wide and the red ones about 1.1 px.
        p.setPen(QPen(Qt::white, h * 0.22));
        p.drawLine(QPointF(x, y), QPointF(x + w, y + h));
        p.drawLine(QPointF(x, y + h), QPointF(x + w, y));
        p.setPen(QPen(QColor(200, 16, 46), h * 0.08));
        p.drawLine(QPointF(x, y), QPointF(x + w, y + h));
        p.drawLine(QPointF(x, y + h), QPointF(x + w, y));
        p.setRenderHint(QPainter::Antialiasing, false);
        // The white cross is 20% of the width by 30% of the height. The narrower red cross (12%
        // and 20%) is painted over it, which leaves the white rim.
        p.fillRect(QRectF(x + w * 0.4, y, w * 0.2, h), Qt::white);
        p.fillRect(QRectF(x, y + h * 0.35, w, h * 0.3), Qt::white);
        p.fillRect(QRectF(x + w * 0.44, y, w * 0.12, h), QColor(200, 16, 46));
        p.fillRect(QRectF(x, y + h * 0.4, w, h * 0.2), QColor(200, 16, 46));
        break;
    }
    case 2:   // Italian
        bands({QColor(0, 146, 70), Qt::white, QColor(206, 43, 55)}, true);
        break;
    case 3:   // German
        bands({Qt::black, QColor(221, 0, 0), QColor(255, 206, 0)}, false);
        break;
    case 4:   // Polish
        bands({Qt::white, QColor(220, 20, 60)}, false);
        break;
    case 5:   // Hungarian
        bands({QColor(205, 42, 62), Qt::white, QColor(67, 111, 77)}, false);
        break;
    case 6:   // French
        bands({QColor(0, 85, 164), Qt::white, QColor(239, 65, 53)}, true);
        break;
    case 7:   // Spanish
        bands({QColor(170, 21, 27), QColor(241, 191, 0), QColor(170, 21, 27)}, false, {1, 2, 1});
        break;
    // An index outside 0–7 leaves the image as it was filled, so only the border below appears.
    default:
        break;
    }
    p.restore();
    // The border is drawn after restore(), so it is never clipped and every index gets it.
    // adjusted(0, 0, -1, -1) keeps its right and bottom edges inside the image.
    p.setPen(QColor(96, 96, 96));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// Greys a picture out: light grey shades of its brightness.
QImage Greyed(const QImage& in)
{
    // The conversion guarantees 32-bit pixels, so the scan line can be read as QRgb values.
    QImage out = in.convertToFormat(QImage::Format_ARGB32);
    for (int yy = 0; yy < out.height(); ++yy) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(yy));
        for (int xx = 0; xx < out.width(); ++xx) {
            // Brightness is halved and lifted: 0 becomes 128 and 255 becomes 255, so even black
            // turns mid-grey. Alpha is kept, so transparent corners stay transparent.
            const int g = 128 + qGray(line[xx]) / 2;
            line[xx] = qRgba(g, g, g, qAlpha(line[xx]));
        }
    }
    return out;
}

// The language list: each language's flag and name, grey when the device
// does not support it.
class TLanguageDelegate : public QStyledItemDelegate {
public:
    // The dialog is the parent, so the delegate is deleted with it. The pointer is kept so each
    // paint reads the current DeviceLanguages.
    explicit TLanguageDelegate(TfrmSettings* dialog) : QStyledItemDelegate(dialog), m_dialog(dialog) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int i = index.row();
        // The row number doubles as the LangList index, so the combo's items must be in LangList
        // order. Rows past LangList paint nothing.
        if (i < 0 || i >= static_cast<int>(LangList.size()))
            return;
        const QRect r = option.rect;
        painter->save();
        painter->fillRect(r, Qt::white);
        // Every row gets a white background. Selected or hovered rows get a highlight at alpha 60
        // over it, so the text stays readable.
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
            QColor hl = option.palette.color(QPalette::Highlight);
            hl.setAlpha(60);
            painter->fillRect(r, hl);
        }
        const bool supported = LanguageSupported(i, m_dialog->DeviceLanguages);
        QFont f = option.font;
        f.setPointSize(10);
        f.setBold(true);
        painter->setFont(f);
        painter->setPen(supported ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
        // The text starts 22 px in, leaving the 20 px flag and a 2 px gap. The font is the same
        // 10-point bold that sizeHint measures, so the widths agree.
        painter->drawText(QRect(r.left() + 22, r.top(), r.width() - 22, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          LangList[static_cast<size_t>(i)].Name());
        painter->drawPixmap(r.left(), r.top() + 1, LanguageFlag(i, !supported));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QFont f = option.font;
        f.setPointSize(10);
        f.setBold(true);
        const QFontMetrics fm(f);
        // The width is the flag slot (22) plus the name plus an 8 px margin.
        const int w = 22 + fm.horizontalAdvance(index.data().toString()) + 8;
        return QSize(w, std::max(kLanguageItemHeight, fm.height() + 2));
    }

private:
    TfrmSettings* m_dialog;
};

} // namespace

// deviceLanguages is a bit mask, and 0 counts as every language supported. A language is supported
// when its key shares any bit with the mask. An index outside LangList is never supported.
bool LanguageSupported(int index, uint32_t deviceLanguages)
{
    if (index < 0 || index >= static_cast<int>(LangList.size()))
        return false;
    return deviceLanguages == 0 || (deviceLanguages & static_cast<uint32_t>(LangList[static_cast<size_t>(index)].key));
}

QPixmap LanguageFlag(int index, bool greyed)
{
    // The image is allocated in device pixels. At a ratio of 2.0 it is 40×28, while PaintFlag
    // still paints in 20×14 logical units. Without a QApplication the ratio is 1.0.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage img(QSize(kFlagWidth, kFlagHeight) * dpr, QImage::Format_ARGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        PaintFlag(p, QRectF(0, 0, kFlagWidth, kFlagHeight), index);
    }
    QPixmap pm = QPixmap::fromImage(greyed ? Greyed(img) : img);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

// item follows cbPrintColor's indices: 0 is colour, 1 grey and 2 black and white. Any other value
// leaves the colour picture.
QPixmap TfrmSettings::PrintSample(int item)
{
    // A small printed page: a coloured heading, text lines and a chart.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    const QSize size(72, 96);
    QImage img(size * dpr, QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(6, 6, 60, 12), QColor(30, 90, 170));
        p.fillRect(QRectF(8, 9, 30, 6), QColor(250, 210, 60));
        for (int i = 0; i < 5; ++i)
            p.fillRect(QRectF(8, 24 + i * 6, i % 2 ? 44 : 56, 2), QColor(60, 60, 60));
        const QRectF chart(8, 58, 56, 30);
        p.fillRect(chart, QColor(235, 245, 255));
        p.setPen(QPen(QColor(200, 30, 30), 1.5));
        QPainterPath wave;
        wave.moveTo(chart.left(), chart.center().y());
        // The wave is sampled every 2 px across the 56 px chart, swinging 10 px around its centre
        // line.
        for (int xx = 0; xx <= 56; xx += 2)
            wave.lineTo(chart.left() + xx, chart.center().y() - 10 * std::sin(xx / 6.0));
        p.drawPath(wave);
        p.setPen(QPen(QColor(30, 140, 60), 1.5));
        p.drawLine(QPointF(chart.left(), chart.bottom() - 4), QPointF(chart.right(), chart.top() + 6));
    }
    if (item == 1) {
        // The round trip through Grayscale8 greys the picture but leaves it in RGB32, the format
        // the threshold branch also uses.
        img = img.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    } else if (item == 2) {
        for (int yy = 0; yy < img.height(); ++yy) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(yy));
            for (int xx = 0; xx < img.width(); ++xx)
                line[xx] = qGray(line[xx]) < 200 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    // The ratio is set again on the converted image and on the pixmap, so the picture keeps its
    // logical 72×96 size.
    img.setDevicePixelRatio(dpr);
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

// Each picker opens its dialog with open() and returns at once. The dialog deletes itself when
// closed. A cancelled dialog, or an empty path, never calls the continuation.
TSettingsPickers TSettingsPickers::Standard()
{
    // Shown without waiting; a chosen path goes to the continuation.
    auto open = [](QFileDialog* d, const char* name, Chosen chosen) {
        d->setObjectName(QString::fromLatin1(name));
        d->setAttribute(Qt::WA_DeleteOnClose);
        // The dialog is the connection's context, so the lambda, and the continuation moved into
        // it, go away with the dialog.
        QObject::connect(d, &QFileDialog::fileSelected, d, [chosen = std::move(chosen)](const QString& path) {
            if (chosen && !path.isEmpty())
                chosen(path);
        });
        velstra::FitFileDialog(d);
        d->open();
    };
    TSettingsPickers p;
    // Both pickers capture `open` by value, so the returned struct works after Standard() returns.
    p.folder = [open](QWidget* owner, const QString& title, const QString& start, Chosen chosen) {
        auto* d = new QFileDialog(owner, title, start);
        d->setFileMode(QFileDialog::Directory);
        d->setOption(QFileDialog::ShowDirsOnly, true);
        open(d, "FolderPicker", std::move(chosen));
    };
    p.file = [open](QWidget* owner, const QString& title, const QString& startDir, const QString& filter,
                    Chosen chosen) {
        auto* d = new QFileDialog(owner, title, startDir, filter);
        d->setFileMode(QFileDialog::ExistingFile);
        // ReadOnly stops the dialog itself from renaming or deleting files.
        d->setOption(QFileDialog::ReadOnly, true);
        open(d, "FilePicker", std::move(chosen));
    };
    return p;
}

void TfrmSettings::ConnectHandlers()
{
    // Wraps a member-function pointer as a clicked slot. The button's checked argument is dropped,
    // because every handler takes no arguments.
    auto on = [this](QAbstractButton* b, void (TfrmSettings::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on(rbTCP, &TfrmSettings::rbTCPClick);
    on(rbUSB, &TfrmSettings::rbUSBClick);
    on(rbVivid, &TfrmSettings::rbVividClick);
    on(rbAutodata, &TfrmSettings::rbAutodataClick);
    on(rbUserWorkshop, &TfrmSettings::rbUserWorkshopClick);
    on(btnArchivePath, &TfrmSettings::btnArchivePathClick);
    on(btnZozerPath, &TfrmSettings::btnZozerPathClick);
    on(btnUsersPath, &TfrmSettings::btnUsersPathClick);
    on(btnSelMainINI, &TfrmSettings::btnSelMainINIClick);
    on(btnDefMainINI, &TfrmSettings::btnDefMainINIClick);
    on(BT_DefaultPath, &TfrmSettings::BT_DefaultPathClick);
    on(btnDekraDefault, &TfrmSettings::btnDekraDefaultClick);
    on(btnOwnEXE, &TfrmSettings::btnOwnEXEClick);
    on(fnePaperButton, &TfrmSettings::fnePaperClick);
    on(btnSlowWaitCancel, &TfrmSettings::btnSlowWaitCancelClick);
    on(chkUseStarterV4, &TfrmSettings::chkUseStarterV4Click);
    connect(BT_Save, &QAbstractButton::clicked, this, [this] { BT_SaveClick(); });
    on(BT_Exit, &TfrmSettings::BT_ExitClick);
    on(m_device->Button1, &TfrmSettings::Button1Click);
    on(m_device->Button2, &TfrmSettings::Button2Click);
    on(m_discovery->btnDeviceSearch, &TfrmSettings::btnDeviceSearchClick);
    on(m_device->btRead_IP_TCPIP, &TfrmSettings::btRead_IP_TCPIPClick);
    on(m_device->btWrite_IP_TCPIP, &TfrmSettings::btWrite_IP_TCPIPClick);
    on(m_discovery->btSearch_UDP, &TfrmSettings::btSearch_UDPClick);
    on(m_device->btReadTime, &TfrmSettings::btReadTimeClick);
    on(m_device->btSetTime, &TfrmSettings::btSetTimeClick);
    on(m_device->btService, &TfrmSettings::btServiceClick);
    on(m_device->btnRefreshContent, &TfrmSettings::btnRefreshContentClick);
    on(m_updates->btnUpdate, &TfrmSettings::btnUpdateClick);
    on(m_updates->btnUpdateDevice, &TfrmSettings::btnUpdateDeviceClick);
    // currentIndexChanged also fires when code sets the index, so the sample pictures follow every
    // selection, not just the user's.
    connect(cbPrintColor, &QComboBox::currentIndexChanged, this, [this](int) { cbPrintColorClick(); });
    // A choice of the user; the program's own selection does not count.
    connect(cbLanguage, &QComboBox::activated, this, [this](int index) { cbLanguageChange(index); });

    // The delegate draws only the popup list. The closed combo shows the item icons from
    // UpdateLanguageIcons, in the same 10-point bold font the delegate uses.
    cbLanguage->setItemDelegate(new TLanguageDelegate(this));
    cbLanguage->setIconSize(QSize(kFlagWidth, kFlagHeight));
    QFont lf = cbLanguage->font();
    lf.setPointSize(10);
    lf.setBold(true);
    cbLanguage->setFont(lf);
}

void TfrmSettings::UpdateLanguageIcons()
{
    // The loop is bounded by both the combo's item count and LangList, so a short combo or list is
    // never overrun.
    for (int i = 0; i < cbLanguage->count() && i < static_cast<int>(LangList.size()); ++i) {
        const bool supported = LanguageSupported(i, DeviceLanguages);
        cbLanguage->setItemIcon(i, QIcon(LanguageFlag(i, !supported)));
        // ForegroundRole greys the text of the closed combo. The delegate works out its own colour
        // on every paint.
        cbLanguage->setItemData(i, supported ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80), Qt::ForegroundRole);
    }
    // The viewport repaint makes the open popup's delegate pick up a new DeviceLanguages at once.
    cbLanguage->view()->viewport()->update();
    cbLanguage->update();
}

// ---- radio groups ----

void TfrmSettings::rbTCPClick()
{
    // setChecked makes the radio state right when this runs from code rather than a click. TCP
    // enables the address label, the edit and Button2; USB disables the same three.
    rbTCP->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Edit1, m_device->Button2})
        w->setEnabled(true);
}

void TfrmSettings::rbUSBClick()
{
    rbUSB->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Edit1, m_device->Button2})
        w->setEnabled(false);
}

void TfrmSettings::SetWorkshopOwnEnabled(bool enabled)
{
    // The own-workshop panel and its fields are usable only while rbUserWorkshop is chosen.
    for (QWidget* w : std::initializer_list<QWidget*>{pnlOwnWorkshop, rbOwnWeb, rbOwnEXE, txtOwnWeb, txtOwnEXE, btnOwnEXE})
        w->setEnabled(enabled);
}

void TfrmSettings::rbVividClick()
{
    rbVivid->setChecked(true);
    SetWorkshopOwnEnabled(false);
}

void TfrmSettings::rbAutodataClick()
{
    rbAutodata->setChecked(true);
    SetWorkshopOwnEnabled(false);
}

void TfrmSettings::rbUserWorkshopClick()
{
    rbUserWorkshop->setChecked(true);
    SetWorkshopOwnEnabled(true);
}

// ---- folders ----

void TfrmSettings::PickFolderInto(QLineEdit* field, int titleText)
{
    // The picker answers later, so the field may be gone by then. The QPointer skips setText in
    // that case. The picker starts in the field's current text.
    QPointer<QLineEdit> target(field);
    m_pickers.folder(this, GetLangText(titleText), field->text(), [target](const QString& path) {
        if (target)
            target->setText(path);
    });
}

void TfrmSettings::btnArchivePathClick()
{
    // The number is the GetLangText id of the picker's title, here and in the next two handlers.
    PickFolderInto(edPathArchive, 6);
}

void TfrmSettings::btnZozerPathClick()
{
    PickFolderInto(edPathZozer, 7);
}

void TfrmSettings::btnUsersPathClick()
{
    PickFolderInto(edPathUsers, 8);
}

QMessageBox* TfrmSettings::Question(const QString& caption, const QString& text, std::function<void()> yes)
{
    // Returns at once. `yes` runs only when the Yes button closed the box; No, Escape or closing
    // the window do nothing. The box deletes itself on close, so the returned pointer is good only
    // until then. PlainText stops translated text from being read as markup.
    auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("QuestionBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [box, yes = std::move(yes)](int) {
        if (box->clickedButton() == box->button(QMessageBox::Yes) && yes)
            yes();
    });
    box->open();
    return box;
}

void TfrmSettings::btnSelMainINIClick()
{
    // `self` guards both asynchronous steps, the picker and then the question. The path is
    // captured by value for the second step.
    QPointer<TfrmSettings> self(this);
    m_pickers.folder(this, GetLangText(176), txtMainINI->text(), [self](const QString& path) {
        if (!self)
            return;
        self->Question(QStringLiteral("Velstra"), GetLangText(177), [self, path] {
            if (self)
                self->txtMainINI->setText(path);
        });
    });
}

void TfrmSettings::btnDefMainINIClick()
{
    // Capturing raw `this` is enough here: the box's finished connection has the dialog as its
    // context, so it goes away with the dialog.
    Question(QStringLiteral("Velstra"), GetLangText(177), [this] { txtMainINI->setText(velstra::GetDefaultSuiteDir()); });
}

void TfrmSettings::BT_DefaultPathClick()
{
    Question(QStringLiteral("Belvane"), GetLangText(30), [this] {
        // The folders under the documents folder; no files are moved.
        const velstra::TSharedSettings s(velstra::SettingsReader::Belvane, FileDir(), m_barDir);
        edPathArchive->setText(s.DefaultText(velstra::BelvaneIni::ArchiveFolder));
        edPathZozer->setText(s.DefaultText(velstra::BelvaneIni::ZozerFolder));
        edPathUsers->setText(s.DefaultText(velstra::BelvaneIni::UsersFolder));
    });
}

void TfrmSettings::btnDekraDefaultClick()
{
    // Fills in fixed local defaults; the user can still edit them before saving.
    txtDekraIP->setText(QStringLiteral("127.0.0.1"));
    txtDekraPort->setText(QStringLiteral("3746"));
}

// ---- files ----

namespace {

// Offers a file under startDir; the chosen file goes into the field as a
// clean absolute path (if the field still exists by then).
void PickFileInto(TSettingsPickers& pickers, QWidget* owner, QLineEdit* field, int titleText,
                  const QString& startDir, const QString& filter)
{
    QPointer<QLineEdit> target(field);
    pickers.file(owner, GetLangText(titleText), startDir, filter, [target](const QString& path) {
        if (target)
            target->setText(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    });
}

} // namespace

void TfrmSettings::btnOwnEXEClick()
{
    // Programs here have no extension: all files are offered beside the
    // usual program filter.
    PickFileInto(m_pickers, this, txtOwnEXE, 96, m_barDir, QStringLiteral("Spustitelné soubory (*.exe *.bat *.com);;*"));
}

void TfrmSettings::fnePaperClick()
{
    const QString current = fnePaper->text();
    // With an empty field the picker starts in the documents folder; otherwise it starts in the
    // folder of the current file.
    const QString start = current.isEmpty() ? platform::DocumentsDir() : QFileInfo(current).absolutePath();
    PickFileInto(m_pickers, this, fnePaper, 45, start, QStringLiteral("Podporované obrázky (*.jpg *.png *.gif)"));
}

// ---- print colour, wait panel, starter choice ----

void TfrmSettings::cbPrintColorClick()
{
    const int item = cbPrintColor->currentIndex();
    // Indices 0–2 show exactly one picture. Any other index, such as -1 for an empty combo, hides
    // all three.
    imgPrintInColor->setVisible(item == 0);
    imgPrintInGray->setVisible(item == 1);
    imgPrintInBW->setVisible(item == 2);
}

void TfrmSettings::btnSlowWaitCancelClick()
{
    // The running long request ends at its next step, and so does the
    // module check's running step.
    m_runner.Cancel();
    m_updates->Cancel();
}

void TfrmSettings::chkUseStarterV4Click()
{
    // The warning is for the user unticking the box. OwnChange keeps it away while code sets the
    // box.
    if (!chkUseStarterV4->isChecked() && kUnsupportedDesktopForStarter5 && !OwnChange) {
        auto* box = new QMessageBox(QMessageBox::Warning, GetLangText(131), GetLangText(232), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

// ---- language ----

void TfrmSettings::cbLanguageChange(int index)
{
    // activated can report -1 or a row past LangList, and both are ignored.
    if (index < 0 || index >= static_cast<int>(LangList.size()))
        return;
    const int key = LangList[static_cast<size_t>(index)].key;
    // The language is applied before the check, so GetLangText(26) is fetched after the switch.
    ApplyLanguage(key);
    // This is the same test as LanguageSupported, with the mask 0 meaning every language is
    // allowed.
    if (DeviceLanguages != 0 && !(DeviceLanguages & static_cast<uint32_t>(key))) {
        // The choice stays; the user is told.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Belvane"), GetLangText(26), QMessageBox::Ok);
        box->setObjectName(QStringLiteral("LanguageWarningBox"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

// ---- the pages' handlers ----

void TfrmSettings::Button1Click()
{
    // These handlers only forward. The state lives in m_device, m_discovery and m_updates, and
    // ConnectHandlers can wire these members by pointer.
    m_device->Button1Click();
}

void TfrmSettings::Button2Click()
{
    m_device->Button2Click();
}

void TfrmSettings::btnDeviceSearchClick()
{
    m_discovery->btnDeviceSearchClick();
}

void TfrmSettings::btRead_IP_TCPIPClick()
{
    m_device->btRead_IP_TCPIPClick();
}

void TfrmSettings::btWrite_IP_TCPIPClick()
{
    m_device->btWrite_IP_TCPIPClick();
}

void TfrmSettings::btSearch_UDPClick()
{
    m_discovery->btSearch_UDPClick();
}

void TfrmSettings::btReadTimeClick()
{
    m_device->btReadTimeClick();
}

void TfrmSettings::btSetTimeClick()
{
    m_device->btSetTimeClick();
}

void TfrmSettings::btServiceClick()
{
    m_device->btServiceClick();
}

void TfrmSettings::eServiceKeyDown(int key)
{
    m_device->eServiceKeyDown(key);
}

void TfrmSettings::btnRefreshContentClick()
{
    m_device->btnRefreshContentClick();
}

void TfrmSettings::lbContentDrawItem(QPainter* painter, int index, const QRect& rect)
{
    m_device->lbContentDrawItem(painter, index, rect);
}

void TfrmSettings::btnUpdateClick()
{
    m_updates->btnUpdateClick();
}

void TfrmSettings::btnUpdateDeviceClick()
{
    m_updates->btnUpdateDeviceClick();
}

void TfrmSettings::eTimer_IPcheckTimer()
{
    m_discovery->eTimer_IPcheckTimer();
}

void TfrmSettings::TestConnection(bool disconnectAfter, std::function<void(bool linkUp)> done)
{
    // `done` is passed on unchanged. It receives linkUp from the device page.
    m_device->TestConnection(disconnectAfter, std::move(done));
}

} // namespace belvane
