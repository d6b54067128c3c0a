/*
 * Reads and writes the eight graph trace colours in the GraphColor section of an INI file, and
 * provides the dialog that edits them. Each channel gets a group box with three radio buttons,
 * low/high edits that are enabled only for the custom choice, and a clickable swatch that opens a
 * chooser through the replaceable ColorChooser callback. OK saves only after LoadColors has given
 * a path. btnOKClick validates the custom ranges, sets OKFlag and closes; done then runs
 * FormClose, which writes Colors when OKFlag is set. The range edits are only checked here; only
 * the colours are written.
 */
#include "pivotra/ui/GraphSetForm.h"
#include "pivotra/Lang.h"
#include "pivotra/ui/DialogHelper.h"
#include "platform/inifile.h"
#include <QButtonGroup>
#include <QColorDialog>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pivotra {

namespace {

const QString kSection = QStringLiteral("GraphColor");

// Channels are 1-based: Key(3) is "CH3".
QString Key(int n)
{
    return QStringLiteral("CH%1").arg(n);
}

// A swatch that reports clicks.
class ColorSwatch : public QLabel {
public:
    // onClick may be empty; a click then does nothing.
    ColorSwatch(QWidget* parent, std::function<void()> onClick) : QLabel(parent), m_onClick(std::move(onClick)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the left button opens the chooser.
        if (event->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

std::array<uint32_t, 8> ReadGraphColors(const QString& iniFile)
{
    std::array<uint32_t, 8> colors = kDefaultGraphColors;
    const platform::TIniFile ini(iniFile);
    for (int n = 1; n <= 8; ++n) {
        const int def = static_cast<int>(kDefaultGraphColors[size_t(n - 1)]);
        // The alpha is forced to 0xFF, so a stored value without alpha still draws opaque: stored
        // 16711680 (0xFF0000) reads as 0xFFFF0000. A missing key falls back to the built-in colour
        // for that channel.
        colors[size_t(n - 1)] = static_cast<uint32_t>(ini.ReadInteger(kSection, Key(n), def)) | 0xFF000000u;
    }
    return colors;
}

bool WriteGraphColors(const QString& iniFile, const std::array<uint32_t, 8>& colors)
{
    platform::TIniFile ini(iniFile);
    // Returns whatever Update reports. Values are written as signed 32-bit, so opaque 0xFF00FF00
    // is stored as -16711936; it reads back unchanged through the cast above.
    return ini.Update([&](platform::TIniFile& f) {
        for (int n = 1; n <= 8; ++n)
            f.WriteInteger(kSection, Key(n), static_cast<int32_t>(colors[size_t(n - 1)]));
    });
}

TfrmGraphSet::TfrmGraphSet(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmGraphSet"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(8);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // Two columns: channel i goes to row i/2, column i%2, so channels 1 and 2 share the first row.
    for (int i = 0; i < 8; ++i) {
        const int n = i + 1;
        auto* gb = new QGroupBox(this);
        gb->setObjectName(QStringLiteral("gbCH%1").arg(n));
        gbCH[size_t(i)] = gb;
        auto* row = new QHBoxLayout(gb);
        row->setContentsMargins(8, 4, 8, 6);
        row->setSpacing(8);

        auto* radios = new QVBoxLayout;
        radios->setSpacing(0);
        // One group per channel, so each channel's three choices exclude one another without
        // affecting the other channels.
        auto* group = new QButtonGroup(gb);
        group->setObjectName(QStringLiteral("CH%1").arg(n));
        auto makeRadio = [&](const char* prefix) {
            auto* rb = new QRadioButton(gb);
            rb->setObjectName(QStringLiteral("%1CH%2").arg(QLatin1String(prefix)).arg(n));
            group->addButton(rb);
            radios->addWidget(rb);
            return rb;
        };
        rbPredef[size_t(i)] = makeRadio("rbPredef");
        rbAuto[size_t(i)] = makeRadio("rbAuto");
        rbCustom[size_t(i)] = makeRadio("rbCustom");
        // Every channel starts on Auto, so its range edits start disabled.
        rbAuto[size_t(i)]->setChecked(true);
        row->addLayout(radios);
        row->addStretch(1);

        auto* limits = new QHBoxLayout;
        limits->setSpacing(4);
        auto makeEdit = [&](const char* prefix) {
            auto* e = new QLineEdit(gb);
            e->setObjectName(QStringLiteral("%1CH%2").arg(QLatin1String(prefix)).arg(n));
            e->setFixedWidth(64);
            e->setAlignment(Qt::AlignRight);
            return e;
        };
        txtLow[size_t(i)] = makeEdit("txtLow");
        lblDash[size_t(i)] = new QLabel(QStringLiteral("-"), gb);
        lblDash[size_t(i)]->setObjectName(QStringLiteral("lblDashCH%1").arg(n));
        txtHigh[size_t(i)] = makeEdit("txtHigh");
        limits->addWidget(txtLow[size_t(i)]);
        limits->addWidget(lblDash[size_t(i)]);
        limits->addWidget(txtHigh[size_t(i)]);
        row->addLayout(limits);

        auto* panel = new QFrame(gb);
        panel->setObjectName(QStringLiteral("pnlColorCH%1").arg(n));
        panel->setFrameShape(QFrame::Box);
        panel->setFixedSize(33, 41);
        auto* pl = new QVBoxLayout(panel);
        pl->setContentsMargins(2, 2, 2, 2);
        // Each swatch captures its own index, so a click opens the chooser for that channel only.
        auto* swatch = new ColorSwatch(panel, [this, i] { ChooseColor(i); });
        swatch->setObjectName(QStringLiteral("ImageColorCH%1").arg(n));
        swatch->setCursor(Qt::PointingHandCursor);
        pl->addWidget(swatch);
        imageColor[size_t(i)] = swatch;
        row->addWidget(panel);

        grid->addWidget(gb, i / 2, i % 2);
    }
    col->addLayout(grid);
    col->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setMinimumSize(89, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setMinimumSize(89, 25);
    buttons->addWidget(btnOK);
    buttons->addSpacing(47);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    col->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmGraphSet::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmGraphSet::btnCancelClick);

    // The default chooser opens a window-modal QColorDialog and returns at once. Any replacement
    // must call done exactly once: with the chosen colour, or with an invalid QColor on cancel.
    ColorChooser = [this](QColor initial, std::function<void(QColor)> done) {
        auto* dlg = new QColorDialog(initial, this);
        dlg->setObjectName(QStringLiteral("dlgGraphColor"));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        connect(dlg, &QColorDialog::colorSelected, this, [done](const QColor& c) { done(c); });
        connect(dlg, &QColorDialog::rejected, this, [done] { done(QColor()); });
        dlg->open();
    };

    // toggled fires for the button turning off as well as the one turning on, so rbCHxClick runs
    // twice per change. It recomputes every channel, so running it again is harmless.
    for (int i = 0; i < 8; ++i)
        for (QRadioButton* rb : {rbPredef[size_t(i)], rbAuto[size_t(i)], rbCustom[size_t(i)]})
            connect(rb, &QRadioButton::toggled, this, [this](bool) { rbCHxClick(); });
    // Texts go first, then the enabled state for the Auto start, then the swatches drawn from
    // whatever Colors currently holds.
    ApplyTexts();
    rbCHxClick();
    ShowColors();
    setMinimumSize(674, 404);
}

void TfrmGraphSet::ApplyTexts()
{
    setWindowTitle(GetLangText(95));
    for (int i = 0; i < 8; ++i) {
        gbCH[size_t(i)]->setTitle(GetLangText(96) + QLatin1Char(' ') + QString::number(i + 1));
        // The colour tooltip goes on the swatch's surrounding frame, not on the swatch itself.
        imageColor[size_t(i)]->parentWidget()->setToolTip(GetLangText(113));
        rbPredef[size_t(i)]->setToolTip(GetLangText(114));
        rbAuto[size_t(i)]->setToolTip(GetLangText(115));
        rbCustom[size_t(i)]->setToolTip(GetLangText(116));
        rbPredef[size_t(i)]->setText(GetLangText(101));
        rbAuto[size_t(i)]->setText(GetLangText(102));
        rbCustom[size_t(i)]->setText(GetLangText(103));
    }
    btnOK->setText(GetLangText(70));
    btnCancel->setText(GetLangText(66));
}

void TfrmGraphSet::LoadColors(const QString& path)
{
    // The path is kept so that FormClose writes back to the same file.
    m_path = path;
    Colors = ReadGraphColors(path);
    ShowColors();
}

void TfrmGraphSet::ShowColors()
{
    for (int i = 0; i < 8; ++i) {
        QLabel* img = imageColor[size_t(i)];
        // 29×37 fills the 33×41 panel once its 2-pixel margins are taken off each side.
        QPixmap pm(QSize(29, 37));
        pm.fill(QColor::fromRgba(Colors[size_t(i)]));
        img->setPixmap(pm);
    }
}

void TfrmGraphSet::ChooseColor(int index)
{
    if (index < 0 || index >= 8 || !ColorChooser)
        return;
    // The chooser starts from the colour without alpha.
    const QColor initial = QColor::fromRgb(Colors[size_t(index)] & 0x00FFFFFFu);
    ColorChooser(initial, [this, index](QColor chosen) {
        if (chosen.isValid()) {
            // Any alpha from the chooser is dropped, and the colour is stored opaque. ShowColors
            // below runs on cancel too, redrawing the unchanged swatch.
            Colors[size_t(index)] = (chosen.rgb() & 0x00FFFFFFu) | 0xFF000000u;
            update();
        }
        ShowColors();
    });
}

void TfrmGraphSet::rbCHxClick()
{
    for (int i = 0; i < 8; ++i) {
        const bool custom = rbCustom[size_t(i)]->isChecked();
        txtLow[size_t(i)]->setEnabled(custom);
        txtHigh[size_t(i)]->setEnabled(custom);
        lblDash[size_t(i)]->setEnabled(custom);
    }
}

bool TfrmGraphSet::ReadWholeNumber(const QString& text, int* out)
{
    bool ok = false;
    // Trimmed base-10 integer: "12 " and "-5" pass; "", "1.5" and values outside int fail.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok && out)
        *out = v;
    return ok;
}

bool TfrmGraphSet::ValidateRanges()
{
    for (int i = 0; i < 8; ++i) {
        // Only enabled channels set to Custom are checked. The others may hold any text.
        if (!gbCH[size_t(i)]->isEnabled() || !rbCustom[size_t(i)]->isChecked())
            continue;
        for (QLineEdit* e : {txtLow[size_t(i)], txtHigh[size_t(i)]}) {
            if (ReadWholeNumber(e->text(), nullptr))
                continue;
            e->setFocus();
            e->selectAll();
            // Only the first bad edit is reported; it keeps the focus with its text selected, and
            // its text replaces %s in the message. The dialog does not block, so the check returns
            // false at once.
            ShowMessageDialog(GetLangText(197).replace(QStringLiteral("%s"), e->text()), GetLangText(95), DIALOG_ERROR,
                              {}, this);
            return false;
        }
    }
    return true;
}

void TfrmGraphSet::showEvent(QShowEvent* event)
{
    // OKFlag is cleared on every show, so a reused dialog never carries over an earlier OK.
    OKFlag = false;
    QDialog::showEvent(event);
}

void TfrmGraphSet::btnOKClick()
{
    // The ranges are checked as a whole first, so that the window never
    // applies some channels and fails on a later one.
    if (!ValidateRanges())
        return;
    OKFlag = true;
    done(QDialog::Accepted);
}

void TfrmGraphSet::btnCancelClick()
{
    OKFlag = false;
    done(QDialog::Rejected);
}

void TfrmGraphSet::done(int result)
{
    // Every close other than Accepted, including Escape and the window's close button through
    // reject(), clears OKFlag. Only the OK path saves.
    if (result != QDialog::Accepted)
        OKFlag = false;
    // Colours are written before the base done emits finished, so callers reacting to the close
    // see the saved file.
    FormClose();
    QDialog::done(result);
}

void TfrmGraphSet::FormClose()
{
    // A settings file that cannot be written keeps its old colours; the
    // dialog reports nothing.
    if (OKFlag && !m_path.isEmpty())
        WriteGraphColors(m_path, Colors);
}

} // namespace pivotra
