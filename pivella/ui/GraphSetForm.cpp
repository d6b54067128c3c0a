/*
 * Builds and runs the graph settings dialog. Each channel gets a box with a colour panel, three
 * range radio buttons and two limit edits. The graph tab fills those controls before showing the
 * dialog and reads them after OK, while the colours are loaded from and saved to the settings file
 * through ReadGraphColors and WriteGraphColors. The enabled state of each lblRangeCH label is the
 * shared flag for "this channel has a parameter": FormShow, OK checking and ChannelHasRow all read
 * it. The colour chooser and the error box are non-modal children whose results come back through
 * their finished signals.
 */
#include "pivella/ui/GraphSetForm.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/OwnerModality.h"
#include "pivella/Lang.h"
#include "pivella/ui/Form1.h"
#include <QColorDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pivella {

namespace {

// Makes object names such as "gbCH3" or "txtLowCH0", so each control has a unique name per
// channel.
QString Name(const char* base, int i)
{
    return QLatin1String(base) + QString::number(i);
}

// A custom limit as the dialog takes it: a whole decimal number, blanks
// around it allowed.
bool ReadLimit(const QString& text, int* out)
{
    // toInt rejects empty text, fractions such as "4.5" and values out of int range. " 42 " gives
    // 42, and on failure *out is left unchanged.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

QString NotAnInteger()
{
    // Codes 1 and 16 get their own wording and any other code gets the English text.
    switch (LangCode()) {
    case 1:
        return QStringLiteral("není celé číslo");
    case 16:
        return QStringLiteral("nie jest liczbą całkowitą");
    default:
        return QStringLiteral("is not a whole number");
    }
}

uint32_t ToWinColour(const QColor& c)
{
    // Red goes in the low byte, green in the next and blue in the third, leaving the top byte
    // zero. For example, RGB (0x12, 0x34, 0x56) gives 0x563412.
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

} // namespace

TfrmGraphSet::TfrmGraphSet(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmGraphSet"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    velstra::KeepOwnerFromInput(this);
    resize(549, 420);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(8);
    gbChannels = new QGroupBox(this);
    gbChannels->setObjectName(QStringLiteral("gbChannels"));
    auto* grid = new QGridLayout(gbChannels);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(6);
    // The channel boxes fill a three-column grid: channel i goes to row i / 3, column i % 3, so
    // channel 4 sits at row 1, column 1.
    for (int i = 0; i < kGraphChannels; ++i) {
        auto* box = new QGroupBox(gbChannels);
        box->setObjectName(Name("gbCH", i));
        gbCH[size_t(i)] = box;
        auto* g = new QGridLayout(box);
        g->setContentsMargins(6, 4, 6, 6);
        g->setHorizontalSpacing(4);
        g->setVerticalSpacing(2);

        auto* range = new QLabel(box);
        range->setObjectName(Name("lblRangeCH", i));
        lblRangeCH[size_t(i)] = range;
        auto* color = new QLabel(box);
        color->setObjectName(Name("pnlColorCH", i));
        color->setFixedSize(36, 18);
        color->setFrameShape(QFrame::Box);
        color->setAutoFillBackground(true);
        color->setCursor(Qt::PointingHandCursor);
        // The panel is a plain label with no click signal, so this dialog's eventFilter turns a
        // left-button release on it into a colour choice.
        color->installEventFilter(this);
        pnlColorCH[size_t(i)] = color;
        auto* head = new QHBoxLayout;
        head->addWidget(range);
        head->addStretch(1);
        head->addWidget(color);
        g->addLayout(head, 0, 0, 1, 3);

        auto radio = [&](const char* base) {
            auto* r = new QRadioButton(box);
            r->setObjectName(Name(base, i));
            return r;
        };
        rbPredefCH[size_t(i)] = radio("rbPredefCH");
        rbAutoCH[size_t(i)] = radio("rbAutoCH");
        rbCustomCH[size_t(i)] = radio("rbCustomCH");
        // Automatic is the starting choice until SetRangeMode sets another one.
        rbAutoCH[size_t(i)]->setChecked(true);
        g->addWidget(rbPredefCH[size_t(i)], 1, 0, 1, 3);
        g->addWidget(rbAutoCH[size_t(i)], 2, 0, 1, 3);
        g->addWidget(rbCustomCH[size_t(i)], 3, 0, 1, 3);

        auto edit = [&](const char* base, const char* text) {
            auto* e = new QLineEdit(QLatin1String(text), box);
            e->setObjectName(Name(base, i));
            e->setMinimumWidth(50);
            return e;
        };
        txtLowCH[size_t(i)] = edit("txtLowCH", "0.0");
        txtHighCH[size_t(i)] = edit("txtHighCH", "1.0");
        auto* dash = new QLabel(QStringLiteral("-"), box);
        dash->setObjectName(Name("lblDashCH", i));
        dash->setAlignment(Qt::AlignCenter);
        lblDashCH[size_t(i)] = dash;
        g->addWidget(txtLowCH[size_t(i)], 4, 0);
        g->addWidget(dash, 4, 1);
        g->addWidget(txtHighCH[size_t(i)], 4, 2);
        g->setColumnStretch(0, 1);
        g->setColumnStretch(2, 1);
        grid->addWidget(box, i / 3, i % 3);
    }
    col->addWidget(gbChannels, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnOK, btnCancel}) {
        b->setMinimumWidth(90);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    dlgColor = new QColorDialog(this);
    dlgColor->setObjectName(QStringLiteral("dlgColor"));
    dlgColor->setOption(QColorDialog::DontUseNativeDialog);
    velstra::KeepOwnerFromInput(dlgColor);
    // The channel is taken and reset before the colour is used. A chooser that finishes with no
    // new panel click, or one that done() cancels after setting -1, therefore changes nothing.
    connect(dlgColor, &QColorDialog::finished, this, [this](int result) {
        const int i = m_colorChannel;
        m_colorChannel = -1;
        if (result == QDialog::Accepted && i >= 0 && i < kGraphChannels)
            SetPanelColor(i, ToWinColour(dlgColor->selectedColor()));
    });

    for (int i = 0; i < kGraphChannels; ++i)
        for (QRadioButton* r : {rbPredefCH[size_t(i)], rbAutoCH[size_t(i)], rbCustomCH[size_t(i)]})
            connect(r, &QRadioButton::toggled, this, [this] { rbCHxClick(); });
    // The texts are set and the default colours painted before any settings file is loaded.
    FormCreate();
    for (int i = 0; i < kGraphChannels; ++i)
        ShowPanelColor(i);
}

void TfrmGraphSet::FormCreate()
{
    gbChannels->setTitle(GetLangText(73));
    for (int i = 0; i < kGraphChannels; ++i) {
        const size_t k = size_t(i);
        gbCH[k]->setTitle(GetLangText(74).trimmed() + QLatin1Char(' ') + QString::number(i + 1));
        rbPredefCH[k]->setText(GetLangText(78));
        rbPredefCH[k]->setToolTip(GetLangText(87));
        rbAutoCH[k]->setText(GetLangText(79));
        rbAutoCH[k]->setToolTip(GetLangText(88));
        rbCustomCH[k]->setText(GetLangText(80));
        rbCustomCH[k]->setToolTip(GetLangText(89));
        lblRangeCH[k]->setText(GetLangText(81));
        pnlColorCH[k]->setToolTip(GetLangText(86));
    }
    setWindowTitle(GetLangText(72));
    btnCancel->setText(GetLangText(58));
}

void TfrmGraphSet::LoadColors(const QString& path)
{
    // The path is kept so that FormClose writes the colours back to the same file after OK.
    m_path = path;
    m_colors = ReadGraphColors(path);
    for (int i = 0; i < kGraphChannels; ++i)
        ShowPanelColor(i);
}

void TfrmGraphSet::SetPanelColor(int i, uint32_t color)
{
    // Out-of-range channels are ignored. ShowPanelColor has no such check, so only in-range
    // indices reach it.
    if (i < 0 || i >= kGraphChannels)
        return;
    m_colors[size_t(i)] = color;
    ShowPanelColor(i);
}

void TfrmGraphSet::ShowPanelColor(int i)
{
    QLabel* p = pnlColorCH[size_t(i)];
    QPalette pal = p->palette();
    // The stored value is a Windows colour, so it is turned back into RGB before it is shown.
    pal.setColor(QPalette::Window, QColor::fromRgb(WinColourToRgb(m_colors[size_t(i)])));
    p->setPalette(pal);
}

void TfrmGraphSet::SetChannelHasRow(int i, bool has)
{
    // Only the label's enabled state records whether the channel has a parameter; FormShow then
    // spreads it to the channel's other controls.
    if (i >= 0 && i < kGraphChannels)
        lblRangeCH[size_t(i)]->setEnabled(has);
}

bool TfrmGraphSet::ChannelHasRow(int i) const
{
    return i >= 0 && i < kGraphChannels && lblRangeCH[size_t(i)]->isEnabled();
}

void TfrmGraphSet::SetRangeMode(int i, int mode)
{
    if (i < 0 || i >= kGraphChannels)
        return;
    const size_t k = size_t(i);
    // Predefined can only be offered, and stays enabled, for mode 1. Mode 2 ticks custom, any
    // other mode ticks automatic, and both disable predefined.
    if (mode == 1) {
        rbPredefCH[k]->setChecked(true);
        rbPredefCH[k]->setEnabled(true);
    } else {
        (mode == 2 ? rbCustomCH[k] : rbAutoCH[k])->setChecked(true);
        rbPredefCH[k]->setEnabled(false);
    }
}

void TfrmGraphSet::SetLimits(int i, int low, int high)
{
    if (i < 0 || i >= kGraphChannels)
        return;
    txtLowCH[size_t(i)]->setText(QString::number(low));
    txtHighCH[size_t(i)]->setText(QString::number(high));
}

TGraphRange TfrmGraphSet::RangeChoice(int i) const
{
    // Custom is checked first, then automatic; predefined is the fallback when neither is ticked.
    if (rbCustomCH[size_t(i)]->isChecked())
        return TGraphRange::Custom;
    if (rbAutoCH[size_t(i)]->isChecked())
        return TGraphRange::Auto;
    return TGraphRange::Predefined;
}

int TfrmGraphSet::CustomLow(int i) const
{
    // A limit that does not read as an integer gives 0 here; btnOKClick rejects such text before
    // OK can succeed.
    int v = 0;
    ReadLimit(txtLowCH[size_t(i)]->text(), &v);
    return v;
}

int TfrmGraphSet::CustomHigh(int i) const
{
    int v = 0;
    ReadLimit(txtHighCH[size_t(i)]->text(), &v);
    return v;
}

void TfrmGraphSet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on its owner's window at each showing (not when it comes back
    // from minimised).
    if (!event->spontaneous() && parentWidget()) {
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->window()->frameGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
}

// The chooser is rejected with the channel already cleared, so its finished handler applies no
// colour. The box is closed as well, and it deletes itself.
void TfrmGraphSet::done(int result)
{
    if (dlgColor->isVisible()) {
        m_colorChannel = -1;
        dlgColor->reject();
    }
    if (m_limitBox)
        m_limitBox->done(QMessageBox::Ok);
    QDialog::done(result);
}

void TfrmGraphSet::FormShow()
{
    for (int i = 0; i < kGraphChannels; ++i) {
        const size_t k = size_t(i);
        // Predefined is only ever switched off here, never switched back on, so a channel that
        // SetRangeMode denied predefined keeps it disabled.
        const bool e = lblRangeCH[k]->isEnabled();
        if (rbPredefCH[k]->isEnabled())
            rbPredefCH[k]->setEnabled(e);
        for (QWidget* w : std::initializer_list<QWidget*>{rbAutoCH[k], rbCustomCH[k], txtLowCH[k], txtHighCH[k], lblDashCH[k]})
            w->setEnabled(e);
    }
    // Among the edits of a channel, only those whose custom button is ticked end up enabled.
    rbCHxClick();
}

void TfrmGraphSet::rbCHxClick()
{
    // Every channel is refreshed, because the toggled signal does not say which channel's button
    // changed.
    for (int i = 0; i < kGraphChannels; ++i) {
        const size_t k = size_t(i);
        const bool custom = rbCustomCH[k]->isChecked();
        txtLowCH[k]->setEnabled(custom);
        txtHighCH[k]->setEnabled(custom);
        lblDashCH[k]->setEnabled(custom);
    }
}

bool TfrmGraphSet::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the release, so the panel label itself never sees it.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        for (int i = 0; i < kGraphChannels; ++i)
            if (watched == pnlColorCH[size_t(i)]) {
                pnlColorCHxClick(i);
                return true;
            }
    return QDialog::eventFilter(watched, event);
}

void TfrmGraphSet::pnlColorCHxClick(int i)
{
    // A second click while the chooser is open is ignored, so the channel being edited cannot
    // change under it.
    if (i < 0 || i >= kGraphChannels || dlgColor->isVisible())
        return;
    m_colorChannel = i;
    dlgColor->setCurrentColor(QColor::fromRgb(WinColourToRgb(m_colors[size_t(i)])));
    // The chooser is non-modal, and its result arrives later through finished.
    dlgColor->show();
}

void TfrmGraphSet::btnOKClick()
{
    // Every custom limit of a channel with a parameter must be an integer;
    // otherwise nothing is taken and the dialog stays open on that edit.
    for (int i = 0; i < kGraphChannels; ++i) {
        const size_t k = size_t(i);
        if (!lblRangeCH[k]->isEnabled() || !rbCustomCH[k]->isChecked())
            continue;
        for (QLineEdit* e : {txtLowCH[k], txtHighCH[k]}) {
            int v = 0;
            if (ReadLimit(e->text(), &v))
                continue;
            // Any earlier box is replaced, so at most one error box is shown.
            if (m_limitBox)
                m_limitBox->deleteLater();
            m_limitBox = new QMessageBox(QMessageBox::Warning, GetLangText(72),
                                         gbCH[k]->title() + QStringLiteral(": \"") + e->text() + QStringLiteral("\" ") +
                                             NotAnInteger() + QLatin1Char('.'),
                                         QMessageBox::Ok, this);
            m_limitBox->setObjectName(QStringLiteral("boxGraphLimit"));
            // Plain text, so whatever the user typed is shown literally and not read as markup.
            m_limitBox->setTextFormat(Qt::PlainText);
            m_limitBox->setAttribute(Qt::WA_DeleteOnClose);
            velstra::FitWholeTitle(m_limitBox);
            velstra::KeepOwnerFromInput(m_limitBox);
            // When the box closes, focus returns to the edit that failed with its text selected,
            // ready to retype. Only the first bad edit is reported per press.
            connect(m_limitBox, &QMessageBox::finished, this, [e] {
                e->setFocus();
                e->selectAll();
            });
            m_limitBox->show();
            return;
        }
    }
    // The colours are written only on OK; Cancel and every other way of closing leave the file
    // untouched.
    FormClose();
    done(QDialog::Accepted);
}

void TfrmGraphSet::btnCancelClick()
{
    done(QDialog::Rejected);
}

void TfrmGraphSet::FormClose()
{
    // With no path loaded, nothing is written.
    if (!m_path.isEmpty())
        WriteGraphColors(m_path, m_colors);
}

} // namespace pivella
