// The live parameter page of the session window: panel 4's controls, the
// screen routine of the parameter kinds and the page's handlers.
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/ScreenExchange.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Params.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

namespace pivella {

namespace {

QPushButton* PageButton(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Plain-text format means any text set on the label is shown literally and never parsed as rich
// text.
QLabel* PageLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Digits only, at most four.
QLineEdit* NumberEdit(const QString& name, QWidget* parent)
{
    // Together, the validator and the length limit accept an empty field or up to four digits.
    // "123" is accepted, while "12a" and "12345" are refused.
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(4);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), e));
    e->setMaximumWidth(70);
    return e;
}

void SetTabShown(QTabWidget* tabs, QWidget* page, bool shown)
{
    // indexOf gives -1 for a page that is not in the tabs, and that case is ignored. The
    // visibility is set only when it differs from the current one.
    const int i = tabs->indexOf(page);
    if (i >= 0 && tabs->isTabVisible(i) != shown)
        tabs->setTabVisible(i, shown);
}

// Keeps the nine panels in their 3 x 3 grid when the page changes size.
class TPanelGrid : public QObject {
public:
    TPanelGrid(QObject* parent, TParamPage* page) : QObject(parent), m_page(page) {}
    // On each resize the area is split into thirds, less 5 px. A 605 x 305 area gives 200 x 100
    // cells, and panel k goes to column k % 3, row k / 3, so k = 4 lands at (200, 100). Nothing
    // happens while the panels are not built. Returning false lets the widget still get the event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            const QWidget* area = static_cast<QWidget*>(watched);
            const int w = (area->width() - 5) / 3, h = (area->height() - 5) / 3;
            for (size_t k = 0; k < m_page->panels.size(); ++k)
                m_page->panels[k]->setGeometry(int(k % 3) * w, int(k / 3) * h, w, h);
        }
        return false;
    }

private:
    TParamPage* m_page;
};

// Keeps the rows as wide as the list's visible width.
class TWidthFollower : public QObject {
public:
    TWidthFollower(QObject* parent, TParamPage* page) : QObject(parent), m_page(page) {}
    // The scroll area is not widget-resizable, so on each viewport resize this sets the content
    // and every frame to the viewport's width and keeps their heights.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            const int w = static_cast<QWidget*>(watched)->width();
            m_page->ScrollContent->resize(w, m_page->ScrollContent->height());
            for (TFr_Ovira_Param1* f : m_page->frames)
                f->resize(w, f->height());
        }
        return false;
    }

private:
    TParamPage* m_page;
};

} // namespace

// Builds panel 4's parameter page into p. The page object is owned by m_paramPage, and its clock
// is started here as the base of Now() for pause timing.
void TForm2::BuildParamPanel(QFrame* p)
{
    m_paramPage = std::make_unique<TParamPage>();
    TParamPage& pg = *m_paramPage;
    pg.clock.start();

    QLabel* title = PageLabel("StaticText4", p);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);

    pg.AdvPageControl4 = new QTabWidget(p);
    pg.AdvPageControl4->setObjectName(QStringLiteral("AdvPageControl4"));
    pg.AdvTabSheet41 = new QWidget;
    pg.AdvTabSheet41->setObjectName(QStringLiteral("AdvTabSheet41"));
    pg.AdvTabSheet42 = new QWidget;
    pg.AdvTabSheet42->setObjectName(QStringLiteral("AdvTabSheet42"));
    pg.AdvTabSheet43 = new QWidget;
    pg.AdvTabSheet43->setObjectName(QStringLiteral("AdvTabSheet43"));
    pg.atsGraph = new QWidget;
    pg.atsGraph->setObjectName(QStringLiteral("atsGraph"));
    // The tabs are added in the order list, selection, panels, graph, so the list is index 0,
    // which RebuildParamRows selects.
    for (QWidget* w : {pg.AdvTabSheet41, pg.AdvTabSheet42, pg.AdvTabSheet43, pg.atsGraph})
        pg.AdvPageControl4->addTab(w, QString());

    // The list.
    pg.ScrollParam = new QScrollArea(pg.AdvTabSheet41);
    pg.ScrollParam->setObjectName(QStringLiteral("ScrollParam"));
    // The content is sized by hand: the width comes from TWidthFollower, the height from the
    // frames' layout.
    pg.ScrollParam->setWidgetResizable(false);
    pg.ScrollParam->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pg.ScrollParam->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pg.ScrollContent = new QWidget;
    pg.ScrollContent->setObjectName(QStringLiteral("ScrollParamContent"));
    pg.ScrollContent->setAutoFillBackground(true);
    // The content is white with black text in both active and inactive states.
    QPalette white = pg.ScrollContent->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    white.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    pg.ScrollContent->setPalette(white);
    pg.ScrollContent->resize(600, 10);
    pg.ScrollParam->setWidget(pg.ScrollContent);
    pg.ScrollParam->viewport()->installEventFilter(new TWidthFollower(pg.ScrollParam, &pg));
    auto* l41 = new QVBoxLayout(pg.AdvTabSheet41);
    l41->setContentsMargins(2, 2, 2, 2);
    l41->addWidget(pg.ScrollParam);

    // The selection.
    {
        QWidget* select = pg.AdvTabSheet42;
        QLabel* find = PageLabel("lblFind", select);
        pg.txtFind = new QLineEdit(select);
        pg.txtFind->setObjectName(QStringLiteral("txtFind"));
        pg.asgSelectParam44 = new QTableWidget(0, 2, select);
        pg.asgSelectParam44->setObjectName(QStringLiteral("asgSelectParam44"));
        pg.asgSelectParam44->verticalHeader()->hide();
        // The header row names the columns ("On", "Parameter name").
        pg.asgSelectParam44->horizontalHeader()->setStretchLastSection(true);
        pg.asgSelectParam44->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pg.asgSelectParam44->horizontalHeader()->setSectionsClickable(false);
        // Column 0 holds the check boxes and column 1 the row's grid text, which stretches to fill
        // the rest.
        pg.asgSelectParam44->setColumnWidth(0, 35);
        pg.asgSelectParam44->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Cells are selected for the copy button; the check boxes stay clickable.
        pg.asgSelectParam44->setSelectionMode(QAbstractItemView::ExtendedSelection);
        pg.asgSelectParam44->setSelectionBehavior(QAbstractItemView::SelectItems);
        auto* note = new QLabel(select);
        note->setObjectName(QStringLiteral("hLabel421"));
        note->setTextFormat(Qt::RichText);
        pg.BitBtn4A = PageButton("BitBtn4A", select);
        pg.BitBtn4A->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
        pg.lblParSelected = PageLabel("lblParSelected", select);
        pg.lblParShown = PageLabel("lblParShown", select);
        pg.lblParCount = PageLabel("lblParCount", select);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(find);
        row->addWidget(pg.txtFind, 1);
        row->addWidget(pg.BitBtn4A);
        auto* counts = new QHBoxLayout;
        counts->setSpacing(20);
        counts->addWidget(pg.lblParSelected);
        counts->addWidget(pg.lblParShown);
        counts->addWidget(pg.lblParCount);
        counts->addStretch(1);
        auto* l = new QVBoxLayout(select);
        l->addLayout(row);
        l->addWidget(pg.asgSelectParam44, 1);
        l->addLayout(counts);
        l->addWidget(note);
        // Only changes in the check column recount the selection. RebuildParamRows and
        // BitBtn4AClick block the grid's signals while they set check states.
        connect(pg.asgSelectParam44, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
            if (item->column() == 0)
                asgSelectParam44CheckBoxChange();
        });
        connect(pg.txtFind, &QLineEdit::textChanged, this, [this] { txtFindChange(); });
        connect(pg.BitBtn4A, &QPushButton::clicked, this, [this] { BitBtn4AClick(); });
    }

    // The panels.
    pg.PanelParam = new QWidget(pg.AdvTabSheet43);
    pg.PanelParam->setObjectName(QStringLiteral("PanelParam"));
    pg.PanelParam->installEventFilter(new TPanelGrid(pg.PanelParam, &pg));
    auto* l43 = new QVBoxLayout(pg.AdvTabSheet43);
    l43->setContentsMargins(2, 2, 2, 2);
    l43->addWidget(pg.PanelParam);

    // The side column.
    auto* side = new QWidget(p);
    side->setObjectName(QStringLiteral("ParamSide"));
    auto* sl = new QVBoxLayout(side);
    sl->setContentsMargins(0, 0, 0, 0);

    pg.GroupBox4_VW = new QGroupBox(side);
    pg.GroupBox4_VW->setObjectName(QStringLiteral("GroupBox4_VW"));
    {
        auto* g = new QGridLayout(pg.GroupBox4_VW);
        for (int n = 0; n < 4; ++n) {
            auto* cb = new QCheckBox(QString::number(n + 1), pg.GroupBox4_VW);
            cb->setObjectName(QStringLiteral("CB_GR%1").arg(n + 1));
            // The tags are 100, 200, 300 and 400, and CB_GR1Click maps each tag back to its index.
            const int tag = (n + 1) * 100;
            cb->setProperty("tag", tag);
            QLineEdit* e = NumberEdit(QStringLiteral("Edit_GR%1").arg(n + 1), pg.GroupBox4_VW);
            // Each group's edit stays disabled until its check box is ticked.
            e->setEnabled(false);
            pg.CB_GR[size_t(n)] = cb;
            pg.Edit_GR[size_t(n)] = e;
            g->addWidget(cb, n, 0);
            g->addWidget(e, n, 1);
            connect(cb, &QCheckBox::clicked, this, [this, tag] { CB_GR1Click(tag); });
            connect(e, &QLineEdit::textChanged, this, [this, e] { Edit_GR1Change(e); });
        }
    }
    pg.GroupBox4_VW->hide();

    pg.GroupBox42_ADP = new QGroupBox(side);
    pg.GroupBox42_ADP->setObjectName(QStringLiteral("GroupBox42_ADP"));
    {
        pg.Edit_ADP = NumberEdit(QStringLiteral("Edit_ADP"), pg.GroupBox42_ADP);
        // The adaptation edit shares the same clamping handler as the group edits.
        connect(pg.Edit_ADP, &QLineEdit::textChanged, this, [this] { Edit_GR1Change(m_paramPage->Edit_ADP); });
        pg.BitBtn44 = PageButton("BitBtn44", pg.GroupBox42_ADP);
        pg.BitBtn45 = PageButton("BitBtn45", pg.GroupBox42_ADP);
        pg.BitBtn48 = PageButton("BitBtn48", pg.GroupBox42_ADP);
        // Buttons 45 and 48 start disabled, and BitBtn44Click enables 45. Button 48 is enabled
        // from the screen's Adaptation result.
        pg.BitBtn45->setEnabled(false);
        pg.BitBtn48->setEnabled(false);
        auto* g = new QVBoxLayout(pg.GroupBox42_ADP);
        g->addWidget(pg.Edit_ADP);
        g->addWidget(pg.BitBtn44);
        g->addWidget(pg.BitBtn45);
        g->addWidget(pg.BitBtn48);
        connect(pg.BitBtn44, &QPushButton::clicked, this, [this] { BitBtn44Click(); });
        connect(pg.BitBtn45, &QPushButton::clicked, this, [this] { BitBtn45Click(); });
        connect(pg.BitBtn48, &QPushButton::clicked, this, [this] { BitBtn48Click(); });
    }
    pg.GroupBox42_ADP->hide();

    pg.GroupBox43_Change = new QGroupBox(side);
    pg.GroupBox43_Change->setObjectName(QStringLiteral("GroupBox43_Change"));
    {
        pg.BitBtn46 = PageButton("BitBtn46", pg.GroupBox43_Change);
        auto* g = new QVBoxLayout(pg.GroupBox43_Change);
        g->addWidget(pg.BitBtn46);
        connect(pg.BitBtn46, &QPushButton::clicked, this, [this] { BitBtn46Click(); });
    }
    pg.GroupBox43_Change->hide();

    pg.BitBtn47 = PageButton("BitBtn47", side);
    // A checkable pause button. It stays disabled until a screen offers its extras in
    // ShowParameters.
    pg.BitBtn47->setCheckable(true);
    pg.BitBtn47->setEnabled(false);
    connect(pg.BitBtn47, &QPushButton::clicked, this, [this] { BitBtn47Click(); });
    // However it goes up (the button, a rebuild, Back, a log), the time
    // spent paused is counted.
    connect(pg.BitBtn47, &QPushButton::toggled, this, [this](bool down) { PauseToggled(down); });
    pg.BitBtn41 = PageButton("BitBtn41", side);
    pg.BitBtn42 = PageButton("BitBtn42", side);
    pg.BitBtn43_log = PageButton("BitBtn43_log", side);
    // "Tisk" prints in the mode chosen last; the arrow beside it chooses.
    pg.btnParamPrintDropDown = PageButton("btnParamPrintDropDown", side);
    pg.btnParamPrintDropDown->setText(QStringLiteral("\u25BE"));
    pg.btnParamPrintDropDown->setFixedWidth(26);
    pg.pmParamPrint = new QMenu(this);
    pg.pmParamPrint->setObjectName(QStringLiteral("pmParamPrint"));
    QAction* withOptions = pg.pmParamPrint->addAction(QString());
    withOptions->setObjectName(QStringLiteral("mnuParamPrint"));
    QAction* fast = pg.pmParamPrint->addAction(QString());
    fast->setObjectName(QStringLiteral("mnuParamPrintFast"));
    // Print, save and the log come with the results work.
    for (QPushButton* b : {pg.BitBtn41, pg.btnParamPrintDropDown, pg.BitBtn42, pg.BitBtn43_log})
        b->setEnabled(false);
    connect(pg.BitBtn41, &QPushButton::clicked, this, [this] { BitBtn41Click(); });
    connect(pg.btnParamPrintDropDown, &QPushButton::clicked, this, [this] { btnParamPrintDropDownClick(); });
    connect(withOptions, &QAction::triggered, this, [this] { mnuParamPrintClick(); });
    connect(fast, &QAction::triggered, this, [this] { mnuParamPrintFastClick(); });
    connect(pg.BitBtn42, &QPushButton::clicked, this, [this] { BitBtn42Click(); });
    pg.lblLog = PageLabel("lblLog", side);
    pg.lblLog->setText(QStringLiteral("Log:"));
    pg.lblLog->hide();
    pg.StaticText41_logtime = PageLabel("StaticText41_logtime", side);
    pg.StaticText41_logtime->hide();
    QPushButton* copy = pg.btnCopyParams = PageButton("btnCopyParams", side);
    QPushButton* bigger = pg.btnTextBigger = PageButton("btnTextBigger", side);
    QPushButton* smaller = pg.btnTextSmaller = PageButton("btnTextSmaller", side);
    bigger->setText(QStringLiteral("A+"));
    smaller->setText(QStringLiteral("A\u2212"));
    connect(copy, &QPushButton::clicked, this, [this] { btnCopyParamsClick(); });
    connect(bigger, &QPushButton::clicked, this, [this] { btnTextBiggerClick(); });
    connect(smaller, &QPushButton::clicked, this, [this] { btnTextSmallerClick(); });
    pg.BitBtn4 = PageButton("BitBtn4", side);
    pg.BitBtn4->setText(QStringLiteral("<<"));
    connect(pg.BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

    sl->addWidget(pg.GroupBox4_VW);
    sl->addWidget(pg.GroupBox42_ADP);
    sl->addWidget(pg.GroupBox43_Change);
    sl->addWidget(pg.BitBtn47);
    auto* printRow = new QHBoxLayout;
    printRow->setSpacing(0);
    printRow->addWidget(pg.BitBtn41, 1);
    printRow->addWidget(pg.btnParamPrintDropDown);
    sl->addLayout(printRow);
    sl->addWidget(pg.BitBtn42);
    sl->addWidget(pg.BitBtn43_log);
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(pg.lblLog);
    logRow->addWidget(pg.StaticText41_logtime, 1);
    sl->addLayout(logRow);
    sl->addWidget(copy);
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(bigger);
    sizes->addWidget(smaller);
    sl->addLayout(sizes);
    sl->addStretch(1);
    sl->addWidget(pg.BitBtn4);
    // The side column is held at 170 px, and the tabs take the rest of the row.
    side->setFixedWidth(170);

    auto* row = new QHBoxLayout;
    row->addWidget(pg.AdvPageControl4, 1);
    row->addWidget(side);
    auto* l = new QVBoxLayout(p);
    l->addWidget(title);
    l->addLayout(row, 1);

    // The selection, panels and graph tabs stay hidden until ShowParameters shows them.
    for (QWidget* w : {pg.AdvTabSheet42, pg.AdvTabSheet43, pg.atsGraph})
        SetTabShown(pg.AdvPageControl4, w, false);
    // The graph tab is built after atsGraph exists, since it is placed on that page.
    BuildGraphTab();
    // Connected last, so tab changes made while building call no handler.
    connect(pg.AdvPageControl4, &QTabWidget::currentChanged, this, [this](int i) { ParamTabChanged(i); });
}

// pg.lastTab remembers the tab being left. Leaving the selection tab applies its ticks, and
// entering it recounts.
void TForm2::ParamTabChanged(int index)
{
    TParamPage& pg = *m_paramPage;
    const int select = pg.AdvPageControl4->indexOf(pg.AdvTabSheet42);
    const int before = pg.lastTab;
    pg.lastTab = index;
    if (before == select && index != select)
        AdvTabSheet42Exit();
    if (index == select)
        AdvTabSheet42Show();
    if (index == pg.AdvPageControl4->indexOf(pg.AdvTabSheet43))
        ShowPanels();
    // index >= 0 keeps a -1 from currentChanged (no current tab) from matching indexOf's -1 for a
    // missing graph page.
    if (index >= 0 && index == pg.AdvPageControl4->indexOf(pg.atsGraph))
        atsGraphShow();
}

// ---- the screen routine ----

void TForm2::ParamPrologue()
{
    // Returns the group and adaptation controls to their start state and hides the extra tabs and
    // the log time.
    TParamPage& pg = *m_paramPage;
    for (QCheckBox* cb : pg.CB_GR)
        cb->setChecked(false);
    for (QLineEdit* e : pg.Edit_GR)
        e->setEnabled(false);
    pg.BitBtn44->setEnabled(true);
    pg.Edit_ADP->setEnabled(true);
    pg.BitBtn45->setEnabled(false);
    pg.BitBtn48->setEnabled(false);
    pg.BitBtn43_log->setEnabled(false);
    for (QWidget* w : {pg.AdvTabSheet42, pg.AdvTabSheet43, pg.atsGraph})
        SetTabShown(pg.AdvPageControl4, w, false);
    pg.StaticText41_logtime->hide();
}

void TForm2::RebuildParamRows()
{
    TParamPage& pg = *m_paramPage;
    uint8_t* rec = m_data.screenRecord.data();
    const int items = ScreenItems();

    // The old frames are deleted before the row set is rebuilt.
    for (TFr_Ovira_Param1* f : pg.frames)
        delete f;
    pg.frames.clear();
    {
        // The filter is cleared with its signals blocked so txtFindChange does not run against the
        // old grid.
        const QSignalBlocker block(pg.txtFind);
        pg.txtFind->clear();
    }
    pg.selectionOn = true;
    pg.selectionPending = false;
    pg.BitBtn4A->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ShowPanel(4);
    // Raising the pause button fires toggled, so any pause in progress is counted by PauseToggled.
    pg.BitBtn47->setChecked(false);
    pg.BitBtn47->setEnabled(false);
    pg.GroupBox43_Change->hide();
    {
        // Index 0 is set with signals blocked so ParamTabChanged does not apply selection ticks to
        // the old rows, and lastTab is set by hand instead.
        const QSignalBlocker block(pg.AdvPageControl4);
        pg.AdvPageControl4->setCurrentIndex(0);
        pg.lastTab = 0;
    }
    for (QWidget* w : {pg.AdvTabSheet42, pg.AdvTabSheet43, pg.atsGraph})
        SetTabShown(pg.AdvPageControl4, w, false);
    pg.BitBtn43_log->setEnabled(false);
    pg.lblLog->hide();

    pg.screen.Rebuild(rec, items);
    const uint32_t kind = ScreenWord(rec, kScreenKind);
    // For the parameter-group kind, the adaptation box shows in adaptation mode and the group box
    // otherwise. Other kinds show only the change box, and only when ChangeMode is set.
    if (kind == kScreenParameterGroups) {
        pg.GroupBox42_ADP->setVisible(pg.screen.Mode == kModeAdaptation);
        pg.GroupBox4_VW->setVisible(pg.screen.Mode != kModeAdaptation);
    } else {
        pg.GroupBox42_ADP->hide();
        pg.GroupBox4_VW->hide();
        pg.GroupBox43_Change->setVisible(pg.screen.ChangeMode);
    }

    // The frames, stacked from the top.
    const int width = pg.ScrollParam->viewport()->width();
    pg.ScrollContent->resize(width, pg.ScrollContent->height());
    QTableWidget* grid = pg.asgSelectParam44;
    // This blocker lasts to the end of the function, so filling the grid never fires itemChanged.
    const QSignalBlocker block(grid);
    grid->setUpdatesEnabled(false);
    // Setting the count to 0 first drops every old item before the new count is set.
    grid->setRowCount(0);
    grid->setRowCount(int(pg.screen.Rows.size()));
    pg.frames.reserve(pg.screen.Rows.size());
    // top grows only by visible frames' heights, so a hidden frame sits at the current top.
    // Heights 20, 20 (hidden) and 30 give tops 0, 20 and 20.
    int top = 0;
    for (size_t r = 0; r < pg.screen.Rows.size(); ++r) {
        TParamRow& row = pg.screen.Rows[r];
        auto* f = new TFr_Ovira_Param1(pg.ScrollContent, int(r), &row);
        f->setObjectName(QStringLiteral("AParam_%1").arg(r));
        f->Rows = &pg.frames;
        pg.frames.push_back(f);
        if (row.IsLongText())
            f->SetLongText();
        // Long-text rows are never made editable, even in change mode.
        if (pg.screen.ChangeMode && !row.IsLongText())
            f->EnableChange();
        f->setGeometry(0, top, width, f->height());
        if (row.visible)
            top += f->height();
        f->Sync(true);
        f->setVisible(row.visible);

        // Read-only cells that can be selected for the copy button.
        auto* check = new QTableWidgetItem;
        // Only rows with a check get a checkable cell. The recount counts every other row as
        // selected.
        if (row.hasCheck) {
            check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            check->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
        } else {
            check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        grid->setItem(int(r), 0, check);
        auto* text = new QTableWidgetItem(TParamScreen::GridText(row));
        text->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid->setItem(int(r), 1, text);
    }
    grid->setUpdatesEnabled(true);
    // With no rows the content goes back to 10 px high. Otherwise the first frame lays out the
    // stack from 0.
    if (!pg.frames.empty())
        pg.frames.front()->LayoutFrom(0);
    else
        pg.ScrollContent->resize(width, 10);
    ChangeTextSize(0);
}

// Runs for each screen record of the parameter kinds. kind is not used, because the record's own
// kind word is read in RebuildParamRows.
void TForm2::ShowParameters(uint32_t kind)
{
    (void)kind;
    TParamPage& pg = *m_paramPage;
    uint8_t* rec = m_data.screenRecord.data();
    const int items = ScreenItems();
    TParamScreen& screen = pg.screen;
    // The text lookup is installed once. It asks the dictionary with the module serial when there
    // is one, and otherwise falls back to CZV_Dict::NoDictText.
    if (!screen.Lookup) {
        screen.Lookup = [this](uint32_t id) {
            QString text;
            if (Setup.dict)
                Setup.dict->GetText(static_cast<int32_t>(m_data.moduleSerial), id, text);
            else
                text = velstra::classic::CZV_Dict::NoDictText(id);
            return text;
        };
    }

    // The prologue while the first screens arrive, and the groups' flags.
    if (m_data.screenCount.load() < 3)
        ParamPrologue();
    screen.CompareGroupFlags(rec, items);

    // A new row set rebuilds the rows.
    const bool newScreen = (ScreenWord(rec, kScreenFlags) & 1) != 0;
    bool change = false;
    // A rebuild also clears the key state, so no key from the old rows is answered.
    if (screen.WantsRebuild(rec)) {
        RebuildParamRows();
        m_keyState = 0;
        change = true;
    }

    // The rows take the record's flags.
    if (screen.SyncFlags(rec, items))
        change = true;

    // The values, unless the page is paused.
    const bool paused = pg.BitBtn47->isChecked();
    // While paused, the rows' flags still sync but no values are taken, so the frames keep their
    // last values.
    if (change && !paused) {
        screen.TakeValues(rec, items, newScreen);
        // The log button appears only when a log is ready, and the graph tab only when the graph
        // is ready.
        if (screen.ExtrasAvailable()) {
            if (pg.LogReady) {
                pg.BitBtn43_log->setEnabled(true);
                pg.lblLog->show();
            }
            SetTabShown(pg.AdvPageControl4, pg.AdvTabSheet42, true);
            SetTabShown(pg.AdvPageControl4, pg.AdvTabSheet43, true);
            if (pg.GraphReady)
                SetTabShown(pg.AdvPageControl4, pg.atsGraph, true);
            pg.BitBtn47->setEnabled(true);
        }
        screen.UpdateStatistics();
        if (pg.IsLogOpen() && pg.AppendLogRow)
            pg.AppendLogRow();
        screen.FirstPassDone = true;
    }
    // Hidden rows catch up when they are shown again.
    for (TFr_Ovira_Param1* f : pg.frames)
        if (!f->isHidden())
            f->Sync();

    // Panels and graph.
    QWidget* current = pg.AdvPageControl4->currentWidget();
    // Panels refresh whenever their tab is current. The graph updates only when its tab is current
    // and not paused.
    if (current == pg.AdvTabSheet43)
        ShowPanels();
    else if (current == pg.atsGraph && !paused && pg.GraphUpdate)
        pg.GraphUpdate();

    // While a log runs the selection stays as it is.
    const bool logOpen = pg.IsLogOpen();
    // The selection tab and grid are disabled while a log is open.
    pg.asgSelectParam44->setEnabled(!logOpen);
    pg.AdvTabSheet42->setEnabled(!logOpen);
    if (logOpen && pg.LogTimeText)
        pg.StaticText41_logtime->setText(pg.LogTimeText());

    // Identification.
    if (change && (m_data.itemKind.load() & 2)) {
        QStringList memo;
        screen.IdentLines(memo, m_identLines);
        Memo01->setPlainText(memo.join(QLatin1Char('\n')));
    }

    // Measuring groups.
    std::array<TGroupInput, 4> groups{};
    for (size_t n = 0; n < 4; ++n)
        groups[n] = TGroupInput{pg.Edit_GR[n]->isEnabled(), pg.Edit_GR[n]->text()};
    screen.WriteGroups(rec, items, groups);

    // Adaptation.
    if (screen.Mode == kModeAdaptation)
        pg.BitBtn48->setEnabled(screen.Adaptation(rec, items, m_keyState, pg.Edit_ADP->text()));

    // The answer.
    if (screen.Answer(rec, m_keyState) && pg.BitBtn47->isChecked()) {
        pg.BitBtn47->setChecked(false);
        BitBtn47Click();
    }
    AnswerWorker();
}

// The nine panels are built lazily, on the first show, in the same 3 x 3 layout as TPanelGrid,
// taking any text size already chosen (0 leaves the default).
void TForm2::ShowPanels()
{
    TParamPage& pg = *m_paramPage;
    if (!pg.panelsBuilt) {
        const int w = (pg.PanelParam->width() - 5) / 3;
        const int h = (pg.PanelParam->height() - 5) / 3;
        for (int k = 0; k < 9; ++k) {
            auto* panel = new TFr_Ovira_Param2(pg.PanelParam, k);
            panel->setObjectName(QStringLiteral("AParam2_%1").arg(k));
            panel->setGeometry((k % 3) * w, (k / 3) * h, w, h);
            if (pg.textSize != 0)
                panel->SetTextSize(pg.textSize);
            panel->show();
            pg.panels.push_back(panel);
        }
        pg.panelsBuilt = true;
    }
    size_t k = 0;
    // Visible rows that are not long text fill the panels in order, up to nine. With 12 such rows
    // the last 3 get no panel, and with 4 rows panels 4 to 8 are blanked below.
    for (const TParamRow& row : pg.screen.Rows) {
        if (k >= pg.panels.size())
            break;
        if (!row.visible || row.IsLongText())
            continue;
        TFr_Ovira_Param2* panel = pg.panels[k++];
        panel->SetName(row.nameText);
        panel->SetUnit(row.unitText);
        if (row.valueText.isEmpty())
            panel->SetNoValue();
        else
            panel->SetValue(row.valueText);
    }
    for (; k < pg.panels.size(); ++k) {
        pg.panels[k]->SetName(QString());
        pg.panels[k]->SetUnit(QString());
        pg.panels[k]->SetNoValue();
    }
}

// ---- the page's handlers ----

void TForm2::BitBtn4Click()
{
    // The graph is freed and an open log stopped before the back key is set and leaving is asked.
    TParamPage& pg = *m_paramPage;
    if (pg.FreeGraph)
        pg.FreeGraph();
    if (pg.IsLogOpen() && pg.StopLog)
        pg.StopLog();
    m_keyState = kParamKeyBack;
    AskLeave();
}

// The text is rewritten only when clamping changes it. The setText re-enters here through
// textChanged, finds the text unchanged and stops.
void TForm2::Edit_GR1Change(QLineEdit* edit)
{
    const QString clamped = TParamScreen::ClampGroupText(edit->text());
    if (clamped != edit->text())
        edit->setText(clamped);
}

void TForm2::CB_GR1Click(int tag)
{
    TParamPage& pg = *m_paramPage;
    // Maps the tag to its index: 200 gives 1, 300 gives 2, 400 gives 3, and 100 or any other tag
    // gives 0.
    const int n = tag == 200 ? 1 : tag == 300 ? 2 : tag == 400 ? 3 : 0;
    pg.Edit_GR[size_t(n)]->setEnabled(pg.CB_GR[size_t(n)]->isChecked());
}

// Start sets its key, locks the start button and the edit, and enables stop. BitBtn45Click
// reverses this.
void TForm2::BitBtn44Click()
{
    TParamPage& pg = *m_paramPage;
    m_keyState = kParamKeyStart;
    pg.BitBtn44->setEnabled(false);
    pg.Edit_ADP->setEnabled(false);
    pg.BitBtn45->setEnabled(true);
}

void TForm2::BitBtn45Click()
{
    TParamPage& pg = *m_paramPage;
    m_keyState = kParamKeyStop;
    pg.BitBtn44->setEnabled(true);
    pg.Edit_ADP->setEnabled(true);
    pg.BitBtn45->setEnabled(false);
}

void TForm2::BitBtn48Click() { m_keyState = kParamKeyNextStep; }

void TForm2::BitBtn46Click() { m_keyState = kParamKeySave; }

// A pause is refused while a log is open. Unchecking fires toggled, and PauseToggled then closes
// the pause.
void TForm2::BitBtn47Click()
{
    TParamPage& pg = *m_paramPage;
    // No pause while a log runs (going up counts the time, PauseToggled).
    if (pg.IsLogOpen())
        pg.BitBtn47->setChecked(false);
}

// pauseStart is -1 when not paused, and a second press down keeps the first start. Going up from a
// start of 5000 at 8000 adds 3000 to pausedTotal and passes 5000..8000 to the graph.
void TForm2::PauseToggled(bool down)
{
    TParamPage& pg = *m_paramPage;
    if (down) {
        if (pg.pauseStart < 0)
            pg.pauseStart = pg.Now();
        return;
    }
    if (pg.pauseStart < 0)
        return;
    const qint64 now = pg.Now();
    pg.pausedTotal += now - pg.pauseStart;
    GraphPauseEnded(pg.pauseStart, now);
    pg.pauseStart = -1;
}

void TForm2::AdvTabSheet42Show() { asgSelectParam44CheckBoxChange(); }

// Every row is unhidden, then txtFindChange runs with the filter text. Rows without a checkable
// cell count as selected, so 10 rows with 3 unticked checkable ones give 7. lblParShown is not set
// here.
void TForm2::asgSelectParam44CheckBoxChange()
{
    TParamPage& pg = *m_paramPage;
    QTableWidget* grid = pg.asgSelectParam44;
    const int rows = grid->rowCount();
    int selected = 0;
    for (int r = 0; r < rows; ++r) {
        grid->setRowHidden(r, false);
        QTableWidgetItem* check = grid->item(r, 0);
        if (!check || !(check->flags() & Qt::ItemIsUserCheckable) || check->checkState() == Qt::Checked)
            ++selected;
    }
    txtFindChange();
    pg.lblParSelected->setText(ParamCountText(108, selected));
    pg.lblParCount->setText(ParamCountText(110, rows));
}

// Flips the select-all state and applies it only to checkable rows not hidden by the filter.
// Signals are blocked so a single recount runs at the end.
void TForm2::BitBtn4AClick()
{
    TParamPage& pg = *m_paramPage;
    pg.selectionOn = !pg.selectionOn;
    pg.BitBtn4A->setIcon(style()->standardIcon(pg.selectionOn ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton));
    QTableWidget* grid = pg.asgSelectParam44;
    {
        const QSignalBlocker block(grid);
        for (int r = 0; r < grid->rowCount(); ++r) {
            QTableWidgetItem* check = grid->item(r, 0);
            if (!grid->isRowHidden(r) && check && (check->flags() & Qt::ItemIsUserCheckable))
                check->setCheckState(pg.selectionOn ? Qt::Checked : Qt::Unchecked);
        }
    }
    asgSelectParam44CheckBoxChange();
}

// Rows without a checkable cell keep their visibility. The loop stops at the shorter of the frames
// and the grid rows, and the stack is laid out again after.
void TForm2::AdvTabSheet42Exit()
{
    TParamPage& pg = *m_paramPage;
    // While a way out waits for the device the rows shown stay as the device
    // has them; the ticks apply once it has answered.
    if (m_waitingDevice) {
        pg.selectionPending = true;
        return;
    }
    pg.selectionPending = false;
    QTableWidget* grid = pg.asgSelectParam44;
    for (int r = 0; r < grid->rowCount(); ++r)
        grid->setRowHidden(r, false);
    for (size_t r = 0; r < pg.frames.size() && int(r) < grid->rowCount(); ++r) {
        QTableWidgetItem* check = grid->item(int(r), 0);
        if (!check || !(check->flags() & Qt::ItemIsUserCheckable))
            continue;
        TParamRow& row = pg.screen.Rows[r];
        row.visible = check->checkState() == Qt::Checked;
        row.checked = row.visible;
        pg.frames[r]->setVisible(row.visible);
        row.UpdateStatistics();
        pg.frames[r]->Sync();
    }
    if (!pg.frames.empty())
        pg.frames.front()->LayoutFrom(0);
}

// Applies ticks held back by AdvTabSheet42Exit, unless the selection tab is current, in which case
// leaving it applies them.
void TForm2::ApplyPendingSelection()
{
    TParamPage& pg = *m_paramPage;
    if (pg.selectionPending && pg.AdvPageControl4->currentWidget() != pg.AdvTabSheet42)
        AdvTabSheet42Exit();
}

// Print is skipped while a screen is showing or a log is open. It snapshots the lines, then calls
// SaveList(true). BitBtn42Click does the same with false.
void TForm2::BitBtn41Click()
{
    TParamPage& pg = *m_paramPage;
    if (m_data.screenShowing.load() || pg.IsLogOpen())
        return;
    m_paramLines = pg.screen.ParamLines();
    if (pg.SaveList)
        pg.SaveList(true);
}

void TForm2::BitBtn42Click()
{
    TParamPage& pg = *m_paramPage;
    if (m_data.screenShowing.load() || pg.IsLogOpen())
        return;
    m_paramLines = pg.screen.ParamLines();
    if (pg.SaveList)
        pg.SaveList(false);
}

// The size is stored even when 0, so panels built later take it. A size of 0 changes no widget.
void TForm2::ApplyParamTextSize(int size)
{
    TParamPage& pg = *m_paramPage;
    pg.textSize = size;
    if (size == 0)
        return;
    for (TFr_Ovira_Param1* f : pg.frames)
        f->SetTextSize(size);
    for (TFr_Ovira_Param2* p : pg.panels)
        p->SetTextSize(size);
}

} // namespace pivella
