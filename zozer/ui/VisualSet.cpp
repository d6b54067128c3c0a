/*
 * Builds two modal dialogs on top of a small clickable colour field. The colour dialog copies the
 * live and log sets' colours into TColourField widgets each time it is shown, lets the user change
 * them through one shared QColorDialog, a ready-made scheme or the defaults, and writes them back
 * to the sets only on OK, then asks the GUI control to apply them. The log header dialog does the
 * same for a set's description and eight channel captions. SetParams must come before the dialog
 * is shown, since both dialogs read the sets when they are shown.
 */
#include "zozer/ui/VisualSet.h"
#include "zozer/ui/Colours.h"
#include "zozer/ui/DialogTexts.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/StoredText.h"
#include "zozer/Lang.h"
#include "zozer/ui/GuiControl.h"
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace zozer {

namespace {

// The colour dialog's sixteen custom colours (0x00BBGGRR).
constexpr std::array<TColor, 16> kCustomColours = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000, 0xFF00FF, 0x008080,
                                                   0x00FF00, 0xFFFF00, 0xC0DCC0, 0xF0CAA6, 0, 0, 0, 0, 0, 0};
// The live channel colours that btnDefaultClick puts back, one per channel, in the same 0x00BBGGRR
// form as the custom colours.
constexpr std::array<TColor, ChannelMax> kLiveDefaults = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000,
                                                          0xFF00FF, 0x008080, 0x00FF00, 0xFFFF00};
// The log channels' defaults: each live default with its zero bytes raised to 0x80 and its 0x80
// bytes to 0xC0, so log traces come out lighter than live ones.
constexpr std::array<TColor, ChannelMax> kLogDefaults = {0x8080FF, 0x80FFFF, 0x80C080, 0xFF8080,
                                                         0xFF80FF, 0x80C0C0, 0x80FF80, 0xFFFF80};

// Auto-default is turned off so that Enter does not press whichever button has focus; only a
// button given setDefault(true), such as OK, answers Enter.
QPushButton* DialogButton(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setMinimumWidth(80);
    return b;
}

// A label with an object name, so the dialogs can find their widgets by name later.
QLabel* Label(QWidget* parent, const QString& name, const QString& text = QString())
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

// Packs the colour into 0x00BBGGRR with a zero top byte, e.g. red 0x12, green 0x34, blue 0x56
// gives 0x563412.
TColor FromQColor(const QColor& c)
{
    return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
}

// --- colour field -------------------------------------------------------------

TColourField::TColourField(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    setAutoFillBackground(true);
    // Fixed size, so the grids never stretch a field; a new field shows colour 0 until it is given
    // one.
    setFixedSize(22, 16);
    setCursor(Qt::PointingHandCursor);
    SetColour(0);
}

void TColourField::SetColour(TColor c)
{
    // Kept as given, also a value with its top byte set, so that a colour
    // nobody picked is stored back as it was read; it shows as its colour.
    m_colour = c;
    QPalette pal = palette();
    // Only the low three bytes are shown; the top byte stays in m_colour but has no effect on the
    // palette.
    pal.setColor(QPalette::Window, ToQColor(m_colour & 0xFFFFFF));
    setPalette(pal);
    update();
}

void TColourField::mouseReleaseEvent(QMouseEvent* event)
{
    // Counts as a click only when the left button is released inside the frame, so a press dragged
    // off the field does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QFrame::mouseReleaseEvent(event);
}

// --- colour scheme dialog -----------------------------------------------------

TfrmVisualSet::TfrmVisualSet(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmVisualSet"));
    // Each field's click is passed on together with the field itself, so one handler serves every
    // colour field in the dialog.
    auto field = [this](QWidget* parent, const QString& name) {
        auto* f = new TColourField(parent);
        f->setObjectName(name);
        connect(f, &TColourField::clicked, this, [this, f] { pnlColCHxClick(f); });
        return f;
    };
    // The channels: four to a row, each number beside its field.
    auto channels = [&](QGroupBox* box, std::array<TColourField*, ChannelMax>& fields,
                        std::array<QLabel*, ChannelMax>& labels, const QString& fieldName, const QString& labelName) {
        // Two rows of four: channel c goes to row c / 4, its number in column 2 * (c % 4) and its
        // field just right of it; channel 6 (c = 5) lands in row 1, columns 2 and 3.
        auto* g = new QGridLayout(box);
        g->setContentsMargins(6, 4, 6, 4);
        g->setHorizontalSpacing(4);
        for (int c = 0; c < ChannelMax; ++c) {
            labels[size_t(c)] = Label(box, labelName + QString::number(c + 1), QString::number(c + 1));
            fields[size_t(c)] = field(box, fieldName + QString::number(c + 1));
            g->addWidget(labels[size_t(c)], c / 4, 2 * (c % 4), Qt::AlignRight);
            g->addWidget(fields[size_t(c)], c / 4, 2 * (c % 4) + 1);
        }
    };
    boxColor1 = new QGroupBox(this);
    boxColor1->setObjectName(QStringLiteral("boxColor1"));
    channels(boxColor1, pnlColCH, lblCH, QStringLiteral("pnlColCH"), QStringLiteral("lblCH"));
    boxColor2 = new QGroupBox(this);
    boxColor2->setObjectName(QStringLiteral("boxColor2"));
    channels(boxColor2, pnlColCHr, lblCHr, QStringLiteral("pnlColCHr"), QStringLiteral("lblCHr"));

    // Two label/field rows; column 0 takes the spare width, which pushes the fields to the right
    // edge.
    auto pair = [&](QGroupBox* box, QLabel* a, TColourField* fa, QLabel* b, TColourField* fb) {
        auto* g = new QGridLayout(box);
        g->setContentsMargins(6, 4, 6, 4);
        g->setHorizontalSpacing(4);
        g->addWidget(a, 0, 0);
        g->addWidget(fa, 0, 1);
        g->addWidget(b, 1, 0);
        g->addWidget(fb, 1, 1);
        g->setColumnStretch(0, 1);
    };
    boxColorM = new QGroupBox(this);
    boxColorM->setObjectName(QStringLiteral("boxColorM"));
    lblMark1 = Label(boxColorM, QStringLiteral("lblMark1"), QStringLiteral("M1"));
    lblMark2 = Label(boxColorM, QStringLiteral("lblMark2"), QStringLiteral("M2"));
    pnlColMark1 = field(boxColorM, QStringLiteral("pnlColMark1"));
    pnlColMark2 = field(boxColorM, QStringLiteral("pnlColMark2"));
    pair(boxColorM, lblMark1, pnlColMark1, lblMark2, pnlColMark2);
    boxColorC = new QGroupBox(this);
    boxColorC->setObjectName(QStringLiteral("boxColorC"));
    Label1 = Label(boxColorC, QStringLiteral("Label1"));
    Label2 = Label(boxColorC, QStringLiteral("Label2"));
    pnlColCurH = field(boxColorC, QStringLiteral("pnlColCurH"));
    pnlColCurV = field(boxColorC, QStringLiteral("pnlColCurV"));
    pair(boxColorC, Label1, pnlColCurH, Label2, pnlColCurV);
    boxColorB = new QGroupBox(this);
    boxColorB->setObjectName(QStringLiteral("boxColorB"));
    Label3 = Label(boxColorB, QStringLiteral("Label3"));
    Label4 = Label(boxColorB, QStringLiteral("Label4"));
    pnlColBackgrnd = field(boxColorB, QStringLiteral("pnlColBackgrnd"));
    pnlColGrid = field(boxColorB, QStringLiteral("pnlColGrid"));
    pair(boxColorB, Label3, pnlColBackgrnd, Label4, pnlColGrid);

    Label5 = Label(this, QStringLiteral("Label5"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    btnOK = DialogButton(this, "btnOK");
    btnOK->setText(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = DialogButton(this, "btnCancel");
    btnDefault = DialogButton(this, "btnDefault");

    // One colour dialog is made here and reused for every field; pnlColCHxClick records which
    // field it is serving.
    dlgColor = new QColorDialog(this);
    dlgColor->setObjectName(QStringLiteral("dlgColor"));
    dlgColor->setOption(QColorDialog::DontUseNativeDialog, true);
    // setCustomColor is static in Qt, so these sixteen entries go to every colour dialog in the
    // application, not just this one.
    for (int i = 0; i < int(kCustomColours.size()); ++i)
        QColorDialog::setCustomColor(i, ToQColor(kCustomColours[size_t(i)]));

    auto* left = new QVBoxLayout;
    left->addWidget(boxColor1);
    left->addWidget(boxColor2);
    auto* scheme = new QHBoxLayout;
    scheme->addWidget(Label5);
    scheme->addWidget(ComboBox1, 1);
    left->addLayout(scheme);
    auto* right = new QVBoxLayout;
    right->addWidget(boxColorM);
    right->addWidget(boxColorC);
    right->addWidget(boxColorB);
    right->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefault);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);

    connect(ComboBox1, &QComboBox::activated, this, &TfrmVisualSet::ComboBox1Change);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmVisualSet::btnDefaultClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmVisualSet::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmVisualSet::btnCancelClick);
}

// Only the pointers are kept; the sets and the control are read and written the next time the
// dialog is shown and when OK is pressed.
void TfrmVisualSet::SetParams(TZozerParam* live, TZozerParam* log, TGUI_Control* control)
{
    m_live = live;
    m_log = log;
    m_control = control;
}

void TfrmVisualSet::showEvent(QShowEvent* event)
{
    // The texts and colours are filled in before the base class shows the dialog, so its first
    // paint already has them.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmVisualSet::FormShow()
{
    setWindowTitle(GetLangText(60));
    Label5->setText(GetLangText(71));
    boxColor1->setTitle(GetLangText(61));
    boxColor2->setTitle(GetLangText(62));
    boxColorM->setTitle(GetLangText(63));
    boxColorC->setTitle(GetLangText(64));
    boxColorB->setTitle(GetLangText(67));
    Label1->setText(GetLangText(65));
    Label2->setText(GetLangText(66));
    Label3->setText(GetLangText(68));
    Label4->setText(GetLangText(69));
    btnCancel->setText(GetLangText(29));
    btnDefault->setText(GetLangText(39));
    // The scheme list is rebuilt each time and set back to entry 0, which ComboBox1Change leaves
    // alone, so showing the dialog never changes a colour.
    ComboBox1->clear();
    for (int t : {72, 73, 74, 75})
        ComboBox1->addItem(GetLangText(t));
    ComboBox1->setCurrentIndex(0);
    // Without a live set the texts are still set, but the fields keep whatever colours they last
    // held.
    if (!m_live)
        return;
    for (int c = 0; c < ChannelMax; ++c) {
        pnlColCH[size_t(c)]->SetColour(m_live->Gui[size_t(c)].Color);
        // With no log set the log fields show the live colours, so OK has nothing wrong to write
        // back.
        pnlColCHr[size_t(c)]->SetColour(m_log ? m_log->Gui[size_t(c)].Color : m_live->Gui[size_t(c)].Color);
    }
    // Marker, cursor, grid and background colours are read from the live set only; btnOKClick
    // writes them to both sets.
    pnlColMark1->SetColour(m_live->ColMark0);
    pnlColMark2->SetColour(m_live->ColMark1);
    pnlColCurH->SetColour(m_live->ColCursH);
    pnlColCurV->SetColour(m_live->ColCursV);
    pnlColGrid->SetColour(m_live->ColGrid);
    pnlColBackgrnd->SetColour(m_live->ColBack);
}

void TfrmVisualSet::pnlColCHxClick(TColourField* field)
{
    if (!field)
        return;
    // m_picking is a QPointer: if the field is destroyed while the colour dialog is open, it
    // becomes null and the result is dropped.
    m_picking = field;
    dlgColor->setCurrentColor(ToQColor(field->Colour()));
    // Non-blocking show; the result arrives in the callback, and the field changes only when the
    // user accepts. m_picking is cleared either way.
    velstra::ShowDialog(dlgColor, [this](int result) {
        if (result == QDialog::Accepted && m_picking)
            m_picking->SetColour(FromQColor(dlgColor->currentColor()));
        m_picking = nullptr;
    }, this);
}

void TfrmVisualSet::ComboBox1Change(int index)
{
    // Connected to activated, so it runs only when the user picks an entry, never on the
    // setCurrentIndex in FormShow. Entries 1 to 3 change only the grid and background; entry 0 and
    // any other index change nothing.
    switch (index) {
    case 1:
        pnlColGrid->SetColour(kSilver);
        pnlColBackgrnd->SetColour(kBlack);
        break;
    case 2:
        pnlColGrid->SetColour(kSilver);
        pnlColBackgrnd->SetColour(kWhite);
        break;
    case 3:
        pnlColGrid->SetColour(kBlack);
        pnlColBackgrnd->SetColour(kSilver);
        break;
    default:
        break;
    }
}

// Only the fields change; the sets receive these colours on OK, and Cancel discards them.
void TfrmVisualSet::btnDefaultClick()
{
    for (int c = 0; c < ChannelMax; ++c) {
        pnlColCH[size_t(c)]->SetColour(kLiveDefaults[size_t(c)]);
        pnlColCHr[size_t(c)]->SetColour(kLogDefaults[size_t(c)]);
    }
    pnlColMark1->SetColour(kMoneyGreen);
    pnlColCurH->SetColour(kMoneyGreen);
    pnlColMark2->SetColour(kSkyBlue);
    pnlColCurV->SetColour(kSkyBlue);
    pnlColGrid->SetColour(kSilver);
    pnlColBackgrnd->SetColour(kBlack);
}

void TfrmVisualSet::btnOKClick()
{
    // Without a live set nothing is stored, but the dialog still closes as accepted.
    if (m_live) {
        for (int c = 0; c < ChannelMax; ++c) {
            m_live->Gui[size_t(c)].Color = pnlColCH[size_t(c)]->Colour();
            if (m_log)
                m_log->Gui[size_t(c)].Color = pnlColCHr[size_t(c)]->Colour();
        }
        // The shared colours are written to each set that exists, so both end up with the same
        // marker, cursor, grid and background colours.
        for (TZozerParam* p : {m_live, m_log}) {
            if (!p)
                continue;
            p->ColMark0 = pnlColMark1->Colour();
            p->ColMark1 = pnlColMark2->Colour();
            p->ColCursH = pnlColCurH->Colour();
            p->ColCursV = pnlColCurV->Colour();
            p->ColGrid = pnlColGrid->Colour();
            p->ColBack = pnlColBackgrnd->Colour();
        }
        // Called only after every colour has been written, so whatever the control does with the
        // request sees the complete new scheme.
        if (m_control)
            m_control->RequestColourChange();
    }
    done(QDialog::Accepted);
}

void TfrmVisualSet::btnCancelClick()
{
    done(QDialog::Rejected);
}

// --- log header dialog ----------------------------------------------------------

TfrmLogMeta::TfrmLogMeta(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogMeta"));
    lblPopisMereni = Label(this, QStringLiteral("lblPopisMereni"));
    edtPopisMereni = new QLineEdit(this);
    edtPopisMereni->setObjectName(QStringLiteral("edtPopisMereni"));
    boxNames = new QGroupBox(this);
    boxNames->setObjectName(QStringLiteral("boxNames"));
    auto* g = new QGridLayout(boxNames);
    g->setContentsMargins(6, 4, 6, 4);
    g->setHorizontalSpacing(6);
    // Channels 1 to 4 on the left, 5 to 8 on the right.
    for (int c = 0; c < ChannelMax; ++c) {
        QLabel* l = Label(boxNames, QStringLiteral("lblPopisCh%1").arg(c + 1));
        auto* e = new QLineEdit(boxNames);
        e->setObjectName(QStringLiteral("edtPopisCh%1").arg(c + 1));
        e->setMinimumWidth(120);
        const int row = c % 4;
        const int col = c / 4 * 2;
        g->addWidget(l, row, col);
        g->addWidget(e, row, col + 1);
    }
    // Only the edit columns grow; the label columns stay as wide as their text.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    btnOK = DialogButton(this, "btnOK");
    btnOK->setText(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = DialogButton(this, "btnCancel");

    auto* description = new QHBoxLayout;
    description->addWidget(lblPopisMereni);
    description->addWidget(edtPopisMereni, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(description);
    all->addWidget(boxNames);
    all->addLayout(buttons);
    setMinimumWidth(412);

    connect(btnOK, &QPushButton::clicked, this, &TfrmLogMeta::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmLogMeta::btnCancelClick);
}

void TfrmLogMeta::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmLogMeta::FormShow()
{
    // Captions are set at each show, so each display of the dialog uses the texts GetLangText
    // returns at that moment.
    setWindowTitle(GetLangText(79));
    boxNames->setTitle(GetLangText(70));
    lblPopisMereni->setText(GetLangText(61));
    btnCancel->setText(GetLangText(29));
    for (int i = 1; i <= ChannelMax; ++i) {
        // Found by name, as the captions of channel i belong to edit i.
        if (auto* l = findChild<QLabel*>(QStringLiteral("lblPopisCh%1").arg(i)))
            l->setText(NoAmp(GetLangText(42)) + QLatin1Char(' ') + QString::number(i));
    }
    // Without a set the edits keep their earlier contents, and btnOKClick then writes nothing.
    if (!m_params)
        return;
    // Shown whole, and written back as they were unless edited.
    velstra::SetStoredText(edtPopisMereni, m_params->Description);
    for (int i = 1; i <= ChannelMax; ++i)
        if (auto* e = findChild<QLineEdit*>(QStringLiteral("edtPopisCh%1").arg(i)))
            velstra::SetStoredText(e, m_params->Gui[size_t(i - 1)].Caption);
}

// Only OK writes to the set; Cancel closes without touching it. A channel edit that cannot be
// found by name leaves that caption unchanged.
void TfrmLogMeta::btnOKClick()
{
    if (m_params) {
        // The description is read back through TextToStore, the counterpart of the SetStoredText
        // used when the dialog was shown.
        m_params->Description = velstra::TextToStore(edtPopisMereni);
        for (int i = 1; i <= ChannelMax; ++i)
            if (auto* e = findChild<QLineEdit*>(QStringLiteral("edtPopisCh%1").arg(i)))
                m_params->Gui[size_t(i - 1)].Caption = velstra::TextToStore(e);
    }
    done(QDialog::Accepted);
}

void TfrmLogMeta::btnCancelClick()
{
    done(QDialog::Rejected);
}

} // namespace zozer
