/*
 * A settings dialog for the graph's channels, screen background and grid. FormCreate builds one
 * group box per channel plus the screen and button rows. FormShow fills them from
 * ReadGraphSettings on the graph, remembering those start values. Colour buttons keep their colour
 * as a widget property, shown through a style sheet, and are edited through the replaceable
 * ChooseColor callable. Accepting runs FormClose once, which gathers every widget's state into
 * Result and hands it to StoreGraphSettings together with the start values.
 */
#include "tomvera/ui/GraphSettings_GUI.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Glyphs.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tomvera {

namespace {

// Object names are the prefix plus the one-based channel number; for example, Name("txtLowCH", 2)
// gives "txtLowCH2".
QString Name(const char* prefix, int n)
{
    return QString::fromLatin1(prefix) + QString::number(n);
}

} // namespace

TfrmGraphSet::TfrmGraphSet(QWidget* owner, CSVGraph* graph) : QDialog(owner), m_graph(graph)
{
    setObjectName(QStringLiteral("frmGraphSet"));
    // The default chooser opens a QColorDialog that deletes itself on close and calls done only on
    // colorSelected, so a cancelled dialog never calls it. Because open() returns at once, the
    // caller's callback may run after pnlColorCHxClick has returned.
    ChooseColor = [](QWidget* over, const QColor& current, std::function<void(const QColor&)> done) {
        auto* dlg = new QColorDialog(current, over);
        dlg->setObjectName(QStringLiteral("dlgColor"));
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dlg, &QColorDialog::colorSelected, dlg, [done](const QColor& c) { done(c); });
        dlg->open();
    };
    // FormShow fills the widgets FormCreate makes, so this order is required.
    FormCreate();
    FormShow();
}

void TfrmGraphSet::FormCreate()
{
    setWindowTitle(GetLangText(161));
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < kGraphSetChannels; ++i) {
        const int n = i + 1;
        Channel& c = m_ch[size_t(i)];
        c.gbCH = new QGroupBox(GetLangText(162) + QLatin1Char(' ') + QString::number(n), this);
        c.gbCH->setObjectName(Name("gbCH", n));
        auto* g = new QGridLayout(c.gbCH);
        g->setContentsMargins(6, 4, 6, 4);
        g->setVerticalSpacing(2);
        c.chkActiveCH = new QCheckBox(GetLangText(159), c.gbCH);
        c.chkActiveCH->setObjectName(Name("chkActiveCH", n));
        c.chkActiveCH->setToolTip(GetLangText(117));
        c.cbNameCH = new QComboBox(c.gbCH);
        c.cbNameCH->setObjectName(Name("cbNameCH", n));
        c.cbNameCH->setToolTip(GetLangText(118));
        c.cbNameCH->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c.cbNameCH->setMinimumContentsLength(10);
        c.pnlColorCH = new QPushButton(c.gbCH);
        c.pnlColorCH->setObjectName(Name("pnlColorCH", n));
        c.pnlColorCH->setToolTip(GetLangText(119));
        c.pnlColorCH->setFixedSize(36, 22);
        auto* ranges = new QButtonGroup(c.gbCH);
        c.rbPredefCH = new QRadioButton(GetLangText(168), c.gbCH);
        c.rbPredefCH->setObjectName(Name("rbPredefCH", n));
        c.rbPredefCH->setToolTip(GetLangText(120));
        c.rbAutoCH = new QRadioButton(GetLangText(169), c.gbCH);
        c.rbAutoCH->setObjectName(Name("rbAutoCH", n));
        c.rbAutoCH->setToolTip(GetLangText(121));
        c.rbCustomCH = new QRadioButton(GetLangText(170), c.gbCH);
        c.rbCustomCH->setObjectName(Name("rbCustomCH", n));
        c.rbCustomCH->setToolTip(GetLangText(122));
        // Every channel's three radios call rbCHxClick, which re-checks all channels. It runs for
        // the button turned off as well as the one turned on.
        for (QRadioButton* rb : {c.rbPredefCH, c.rbAutoCH, c.rbCustomCH}) {
            ranges->addButton(rb);
            connect(rb, &QRadioButton::toggled, this, [this] { rbCHxClick(); });
        }
        c.txtLowCH = new QLineEdit(QStringLiteral("0.0"), c.gbCH);
        c.txtLowCH->setObjectName(Name("txtLowCH", n));
        c.lblDashCH = new QLabel(QStringLiteral("-"), c.gbCH);
        c.lblDashCH->setObjectName(Name("lblDashCH", n));
        c.lblDashCH->setAlignment(Qt::AlignCenter);
        c.lblDashCH->setMinimumWidth(12);
        c.txtHighCH = new QLineEdit(QStringLiteral("1.0"), c.gbCH);
        c.txtHighCH->setObjectName(Name("txtHighCH", n));
        for (QLineEdit* e : {c.txtLowCH, c.txtHighCH})
            e->setMaximumWidth(80);
        g->addWidget(c.chkActiveCH, 0, 0);
        g->addWidget(c.cbNameCH, 0, 1, 1, 3);
        g->addWidget(c.pnlColorCH, 0, 4);
        auto* radios = new QHBoxLayout;
        radios->addWidget(c.rbPredefCH);
        radios->addWidget(c.rbAutoCH);
        radios->addWidget(c.rbCustomCH);
        radios->addStretch(1);
        g->addLayout(radios, 1, 0, 1, 5);
        auto* edits = new QHBoxLayout;
        edits->addStretch(1);
        edits->addWidget(c.txtLowCH);
        edits->addWidget(c.lblDashCH);
        edits->addWidget(c.txtHighCH);
        g->addLayout(edits, 2, 0, 1, 5);
        g->setColumnStretch(1, 1);
        // The channel index is captured zero-based, matching m_ch and the Result arrays.
        connect(c.cbNameCH, &QComboBox::currentIndexChanged, this, [this, i] { cbNameCHxChange(i); });
        // The button itself is captured, so pnlColorCHxClick serves channel panels and the screen
        // panels alike.
        connect(c.pnlColorCH, &QPushButton::clicked, this, [this, p = c.pnlColorCH] { pnlColorCHxClick(p); });
        // Channels fill four rows, then move to the next column: i = 5 lands in row 1, column 1.
        grid->addWidget(c.gbCH, i % 4, i / 4);
    }
    outer->addLayout(grid);

    gbScreen = new QGroupBox(GetLangText(171), this);
    gbScreen->setObjectName(QStringLiteral("gbScreen"));
    auto* screen = new QHBoxLayout(gbScreen);
    lblBackground = new QLabel(GetLangText(172), gbScreen);
    lblBackground->setObjectName(QStringLiteral("lblBackground"));
    pnlBackground = new QPushButton(gbScreen);
    pnlBackground->setObjectName(QStringLiteral("pnlBackground"));
    lblGrid = new QLabel(GetLangText(173), gbScreen);
    lblGrid->setObjectName(QStringLiteral("lblGrid"));
    pnlGrid = new QPushButton(gbScreen);
    pnlGrid->setObjectName(QStringLiteral("pnlGrid"));
    for (QPushButton* p : {pnlBackground, pnlGrid}) {
        p->setFixedSize(36, 22);
        connect(p, &QPushButton::clicked, this, [this, p] { pnlColorCHxClick(p); });
    }
    chkGridOn = new QCheckBox(GetLangText(174), gbScreen);
    chkGridOn->setObjectName(QStringLiteral("chkGridOn"));
    screen->addWidget(lblBackground);
    screen->addWidget(pnlBackground);
    screen->addSpacing(24);
    screen->addWidget(lblGrid);
    screen->addWidget(pnlGrid);
    screen->addSpacing(24);
    screen->addWidget(chkGridOn);
    screen->addStretch(1);
    outer->addWidget(gbScreen);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(GetLangText(144), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(580, 434);
}

void TfrmGraphSet::SetPanelColour(QPushButton* panel, uint32_t colour)
{
    // The colour is kept as an unsigned "colour" property for PanelColour to read back. The style
    // sheet only displays it.
    panel->setProperty("colour", uint(colour));
    panel->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid palette(mid); }")
                             .arg(WinColour(colour).name()));
}

uint32_t TfrmGraphSet::PanelColour(const QPushButton* panel)
{
    // A panel never given a colour has no property, and toUInt() then returns 0.
    return panel->property("colour").toUInt();
}

void TfrmGraphSet::FormShow()
{
    // Without a graph the combos stay empty and the default-constructed start values are shown.
    const int columns = m_graph ? m_graph->GetColCount() : 0;
    GraphSettingsStart start;
    if (m_graph)
        start = ReadGraphSettings(*m_graph);
    // The start values are kept so FormClose can pass them to StoreGraphSettings.
    m_start = start;
    for (int i = 0; i < kGraphSetChannels; ++i) {
        Channel& c = m_ch[size_t(i)];
        const GraphChannelStart& s = start.channels[size_t(i)];
        // With the combo's signals blocked, filling it does not run cbNameCHxChange. The
        // predefined radio's state therefore comes from s.predefEnabled, and auto is not forced.
        const QSignalBlocker block(c.cbNameCH);
        c.cbNameCH->clear();
        for (int k = 0; k < columns; ++k)
            c.cbNameCH->addItem(m_graph->GetColName(k));
        c.cbNameCH->setCurrentIndex(s.selected);
        c.chkActiveCH->setChecked(s.active);
        c.rbPredefCH->setEnabled(s.predefEnabled);
        (s.mode == RangePredefined ? c.rbPredefCH : s.mode == RangeCustom ? c.rbCustomCH : c.rbAutoCH)->setChecked(true);
        c.txtLowCH->setText(s.low);
        c.txtHighCH->setText(s.high);
        SetPanelColour(c.pnlColorCH, s.color);
    }
    SetPanelColour(pnlBackground, start.background);
    SetPanelColour(pnlGrid, start.grid);
    chkGridOn->setChecked(start.gridOn);
    // The radios' own toggled calls only fire when a check changes. This call sets the edits'
    // enabled state even when nothing toggled.
    rbCHxClick();
}

void TfrmGraphSet::rbCHxClick()
{
    for (Channel& c : m_ch) {
        const bool custom = c.rbCustomCH->isChecked();
        for (QWidget* w : std::initializer_list<QWidget*>{c.txtLowCH, c.txtHighCH, c.lblDashCH})
            w->setEnabled(custom);
    }
}

void TfrmGraphSet::cbNameCHxChange(int channel)
{
    Channel& c = m_ch[size_t(channel)];
    // currentIndex() is -1 for an empty combo, and HasPredefinedRange receives it unchanged.
    if (m_graph && HasPredefinedRange(*m_graph, c.cbNameCH->currentIndex())) {
        c.rbPredefCH->setEnabled(true);
        return;
    }
    c.rbPredefCH->setEnabled(false);
    // Checking auto toggles the radios, which runs rbCHxClick and disables the low and high edits.
    c.rbAutoCH->setChecked(true);
}

void TfrmGraphSet::pnlColorCHxClick(QPushButton* panel)
{
    // The panel may be destroyed before the chooser's callback runs; QPointer becomes null then,
    // and the callback does nothing.
    QPointer<QPushButton> target(panel);
    ChooseColor(this, WinColour(PanelColour(panel)), [target](const QColor& chosen) {
        if (target && chosen.isValid())
            SetPanelColour(target, uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 | uint32_t(chosen.blue()) << 16);
    });
}

void TfrmGraphSet::FormClose()
{
    // This makes collection run once, even if done() is reached more than once.
    if (m_collected)
        return;
    m_collected = true;
    GraphChoice& r = Result;
    for (int i = 0; i < kGraphSetChannels; ++i) {
        const Channel& c = m_ch[size_t(i)];
        const size_t k = size_t(i);
        r.active[k] = c.chkActiveCH->isChecked();
        r.selected[k] = c.cbNameCH->currentIndex();
        // An inactive channel gets column -1, while its selected index is still recorded
        // separately.
        r.columns[k] = r.active[k] ? r.selected[k] : -1;
        r.colors[k] = PanelColour(c.pnlColorCH);
        r.lowTexts[k] = c.txtLowCH->text();
        r.highTexts[k] = c.txtHighCH->text();
        if (c.rbCustomCH->isChecked()) {
            r.modes[k] = RangeCustom;
            // Bounds are parsed only in custom mode; in other modes lows and highs keep whatever
            // Result already held.
            r.lows[k] = ParseRangeEnd(c.txtLowCH->text());
            r.highs[k] = ParseRangeEnd(c.txtHighCH->text());
        } else {
            r.modes[k] = c.rbPredefCH->isChecked() ? RangePredefined : RangeAuto;
        }
    }
    r.background = PanelColour(pnlBackground);
    r.grid = PanelColour(pnlGrid);
    r.gridOn = chkGridOn->isChecked();
    // What the user did not change stays as the store has it.
    r.saved = m_graph && StoreGraphSettings(*m_graph, r, &m_start);
}

void TfrmGraphSet::done(int result)
{
    // Only acceptance collects, so a rejected dialog leaves Result as it was.
    if (result == QDialog::Accepted)
        FormClose();
    QDialog::done(result);
}

} // namespace tomvera
