// The archive window's graph view (TGraphView): the information panel of a
// graph record, the load on the loader's thread with its progress panel, the
// settings dialog's choice applied to the painter, zoom, scrolling, the
// mouse cursor and the printed page.
#include "tomvera/ui/GraphView.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/GraphSettings.h"
#include "tomvera/Lang.h"
#include "tomvera/Settings.h"
#include "tomvera/SimpleGraph.h"
#include "tomvera/ui/CZV_Print.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/Form1Parts.h"
#include "tomvera/ui/Glyphs.h"
#include "tomvera/ui/GraphImage.h"
#include "tomvera/ui/GraphSettings_GUI.h"
#include "common/LogHead.h"
#include "common/ResultFile.h"
#include "common/ui/DialogSeam.h"
#include "platform/inifile.h"
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <array>

namespace tomvera {

namespace {

// The picture's mouse events to the view's handlers, guarded by the window.
class TGraphMouse : public QObject {
public:
    // The filter is parented to imgGraph (see Build), so it goes when the picture does; the view
    // is held by a QPointer and the window by a plain pointer.
    TGraphMouse(TGraphView* view, TForm1* form, QObject* parent) : QObject(parent), m_view(view), m_form(form) {}

protected:
    // Presses and moves are consumed (true), so the label itself never gets them; releases and
    // Leave only end the drag and then pass on, so leaving the picture with a button held stops
    // the cursor from following.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The view goes before the window's controls.
        if (!m_view)
            return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The position is cut to a whole pixel column before it reaches the view.
            m_form->Guarded([&] { m_view->imgGraphMouseDown(e->button(), int(e->position().x())); });
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            m_form->Guarded([&] { m_view->imgGraphMouseMove(int(e->position().x())); });
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::Leave:
            // Not guarded: imgGraphMouseUp only clears a flag.
            m_view->imgGraphMouseUp();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Becomes null once the view is destroyed, and the filter then passes every event on instead
    // of calling it.
    QPointer<TGraphView> m_view;
    TForm1* m_form;
};

// An identification line as the panel shows it: the name and the value
// that the starters keep apart with tabs, as "name: value".
QString IdentificationText(const QString& line)
{
    // For example a line split into "Line:" and " A2 " gives "Line: A2": both parts are trimmed
    // and trailing colons dropped from the name. With an empty value the name comes back as it is;
    // with an empty name the value alone.
    QString name, value;
    velstra::ResultFileReader::SplitEntry(line, &name, &value);
    name = name.trimmed();
    value = value.trimmed();
    if (!value.isEmpty()) {
        while (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        name = name.isEmpty() ? value : name + QStringLiteral(": ") + value;
    }
    // Any tab left inside the text becomes a space, so the panel's label shows one line per entry.
    name.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return name;
}

} // namespace

using namespace form1_parts;

// Builds nothing: the window calls MakeButtons, MakePanels, Build and SetTexts in that order.
TGraphView::TGraphView(TForm1& form)
    : m_form(form)
{
}

// Only a host that is still the painter's is cleared; if another host was set later it is left
// alone.
TGraphView::~TGraphView()
{
    // The painter must not call a host that is gone.
    if (m_graphHost && GraphGetForm() == m_graphHost.get())
        GraphSetForm(nullptr);
}

// ---- the controls ----

void TGraphView::MakeButtons(QWidget* topRow, QHBoxLayout* row)
{
    // Made in the window's top row and hidden there; Build reparents them under the picture.
    btnZoomPlus = ToolButton(topRow, "btnZoomPlus", GlyphIcon(Glyph::ZoomIn));
    btnZoomMinus = ToolButton(topRow, "btnZoomMinus", GlyphIcon(Glyph::ZoomOut));
    btnGraphSetup = ToolButton(topRow, "btnGraphSetup", GlyphIcon(Glyph::Graph));
    for (QToolButton* b : {btnZoomPlus, btnZoomMinus, btnGraphSetup}) {
        b->hide();   // shown by the graph view
        row->addWidget(b);
    }
}

// The layouts made here for pnlGraph and gbGraphInfo are replaced in Build; the widgets stay as
// children of their panels.
void TGraphView::MakePanels(QWidget* detailBox)
{
    pnlGraph = new QWidget(detailBox);
    pnlGraph->setObjectName(QStringLiteral("pnlGraph"));
    pnlGraph->hide();
    auto* graph = new QHBoxLayout(pnlGraph);
    graph->setContentsMargins(0, 0, 0, 0);
    imgGraph = new QLabel(pnlGraph);
    imgGraph->setObjectName(QStringLiteral("imgGraph"));
    // With Build's Ignored size policy this lets the layout shrink the picture below its last
    // pixmap's size.
    imgGraph->setMinimumSize(1, 1);
    graph->addWidget(imgGraph, 1);
    gbGraphInfo = new QGroupBox(pnlGraph);
    gbGraphInfo->setObjectName(QStringLiteral("gbGraphInfo"));
    gbGraphInfo->hide();
    auto* info = new QVBoxLayout(gbGraphInfo);
    lblGraphDateL = BoldLabel(gbGraphInfo, "lblGraphDateL");
    lblGraphTimeL = BoldLabel(gbGraphInfo, "lblGraphTimeL");
    lblGraphSNL = BoldLabel(gbGraphInfo, "lblGraphSNL");
    lblGraphIDL = BoldLabel(gbGraphInfo, "lblGraphIDL");
    lblGraphNameL = BoldLabel(gbGraphInfo, "lblGraphNameL");
    for (QLabel* l : {lblGraphDateL, lblGraphTimeL, lblGraphSNL, lblGraphIDL, lblGraphNameL})
        info->addWidget(l);
    info->addStretch(1);
    graph->addWidget(gbGraphInfo);

    pnlClickToGraph = new QPushButton(detailBox);
    pnlClickToGraph->setObjectName(QStringLiteral("pnlClickToGraph"));
    QFont clickFont = pnlClickToGraph->font();
    clickFont.setBold(true);
    clickFont.setPixelSize(13);
    pnlClickToGraph->setFont(clickFont);
    pnlClickToGraph->hide();

    // The load panel has no layout: Resize places its label, bar and button by hand.
    pnlGraphLoad = new QWidget(detailBox);
    pnlGraphLoad->setObjectName(QStringLiteral("pnlGraphLoad"));
    pnlGraphLoad->hide();
    lblGraphLoad = new QLabel(pnlGraphLoad);
    lblGraphLoad->setObjectName(QStringLiteral("lblGraphLoad"));
    pbGraphLoad = new QProgressBar(pnlGraphLoad);
    pbGraphLoad->setObjectName(QStringLiteral("pbGraphLoad"));
    pbGraphLoad->setRange(0, 100);
    btnGraphCancel = new QPushButton(pnlGraphLoad);
    btnGraphCancel->setObjectName(QStringLiteral("btnGraphCancel"));
}

// Needs the controls of MakeButtons and MakePanels; each number picks a text of the language
// table.
void TGraphView::SetTexts()
{
    btnZoomPlus->setToolTip(GetLangText(114));
    btnZoomMinus->setToolTip(GetLangText(115));
    btnGraphSetup->setToolTip(GetLangText(116));
    pnlClickToGraph->setText(GetLangText(165));
    lblGraphLoad->setText(GetLangText(166));
    btnGraphCancel->setText(GetLangText(144));
    lblGraphDateL->setText(GetLangText(16));
    lblGraphTimeL->setText(GetLangText(17));
    lblGraphSNL->setText(GetLangText(18));
    lblGraphIDL->setText(GetLangText(19));
    lblGraphNameL->setText(GetLangText(20));
}

// Preconditions: MakeButtons and MakePanels ran, and gbMereni's layout is a QBoxLayout that holds
// pnlClickToGraph.
void TGraphView::Build()
{
    // The graph picture is the painter's host for the program's life.
    m_graphHost = std::make_unique<TGraphImageHost>(&m_graphImage);
    // Ignored stops the shown pixmap's size from feeding back into the layout, which would keep
    // the picture from ever shrinking.
    imgGraph->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    GraphSetForm(m_graphHost.get());
    // The first span: 128 samples across the picture until zoom changes it.
    GraphSetSampleCount(128);

    // The information panel stands above the click panel in the detail box.
    QGroupBox* detailBox = m_form.gbMereni;
    // Unchecked cast: a layout of another kind would be undefined behaviour.
    auto* detail = static_cast<QBoxLayout*>(detailBox->layout());
    gbGraphInfo->setParent(detailBox);
    gbGraphInfo->hide();
    // indexOf gives -1 if the click panel is not in the layout, and insertWidget then appends the
    // box at the end.
    detail->insertWidget(detail->indexOf(pnlClickToGraph), gbGraphInfo);
    // The click panel takes the rest of the detail box, as the graph does.
    pnlClickToGraph->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    detail->setStretchFactor(pnlClickToGraph, 1);
    // Deleting a layout leaves its widgets alive; the labels are placed again in the grid below.
    delete gbGraphInfo->layout();
    auto* info = new QGridLayout(gbGraphInfo);
    info->setHorizontalSpacing(10);
    auto value = [this](const char* name) {
        auto* l = new QLabel(QStringLiteral("N/A"), gbGraphInfo);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);   // texts of the file
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lblGraphDate = value("lblGraphDate");
    lblGraphTime = value("lblGraphTime");
    lblGraphSN = value("lblGraphSN");
    lblGraphID = value("lblGraphID");
    lblGraphID->setWordWrap(true);
    lblGraphName = value("lblGraphName");
    lblGraphName->setWordWrap(true);
    // The name starts blank, not "N/A", as OpenGraphRecord sets it with no default.
    lblGraphName->setText(QString());
    const std::array<std::pair<QLabel*, QLabel*>, 5> rows{{{lblGraphDateL, lblGraphDate},
                                                           {lblGraphTimeL, lblGraphTime},
                                                           {lblGraphSNL, lblGraphSN},
                                                           {lblGraphIDL, lblGraphID},
                                                           {lblGraphNameL, lblGraphName}}};
    for (int r = 0; r < int(rows.size()); ++r) {
        info->addWidget(rows[size_t(r)].first, r, 0, Qt::AlignLeft | Qt::AlignTop);
        info->addWidget(rows[size_t(r)].second, r, 1, Qt::AlignTop);
    }
    info->setColumnStretch(1, 1);

    // The graph panel: the picture over the time scroll bar and the view's
    // buttons.
    delete pnlGraph->layout();
    auto* graph = new QVBoxLayout(pnlGraph);
    graph->setContentsMargins(0, 0, 0, 0);
    graph->setSpacing(2);
    graph->addWidget(imgGraph, 1);
    auto* bar = new QHBoxLayout;
    scrTimebase = new QScrollBar(Qt::Horizontal, pnlGraph);
    scrTimebase->setObjectName(QStringLiteral("scrTimebase"));
    // Only a start value: SetTimebaseRange sets the page to the sample count.
    scrTimebase->setPageStep(32);
    bar->addWidget(scrTimebase, 1);
    for (QToolButton* b : {btnZoomMinus, btnZoomPlus, btnGraphSetup}) {
        b->setParent(pnlGraph);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIconSize(QSize(20, 20));
        // Disabled until a load ends as Loaded or OldFormat (see tmrLoadGraphTimer).
        b->setEnabled(false);
        b->show();
        bar->addWidget(b);
    }
    graph->addLayout(bar);
    imgGraph->setMouseTracking(true);
    // Qt runs the filter installed last first, so the view's resize filter below sees each event
    // before the mouse filter.
    imgGraph->installEventFilter(new TGraphMouse(this, &m_form, imgGraph));
    // The picture is drawn again at its size whenever the layout gives it
    // another (the panel is shown before the layout has sized it).
    imgGraph->installEventFilter(this);

    // Parented to the window; it polls the loader every 100 ms while a load runs.
    tmrLoadGraph = new QTimer(&m_form);
    tmrLoadGraph->setObjectName(QStringLiteral("tmrLoadGraph"));
    tmrLoadGraph->setInterval(100);
    // Turns a member handler into a slot that runs it through the window's Guarded.
    auto guarded = [this](void (TGraphView::*handler)()) {
        return [this, handler] { m_form.Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(tmrLoadGraph, &QTimer::timeout, this, guarded(&TGraphView::tmrLoadGraphTimer));
    connect(pnlClickToGraph, &QPushButton::clicked, this, guarded(&TGraphView::pnlClickToGraphClick));
    // Not guarded: it only asks the loader to cancel.
    connect(btnGraphCancel, &QPushButton::clicked, this, [this] { btnGraphCancelClick(); });
    connect(btnZoomPlus, &QToolButton::clicked, this, guarded(&TGraphView::btnZoomPlusClick));
    connect(btnZoomMinus, &QToolButton::clicked, this, guarded(&TGraphView::btnZoomMinusClick));
    connect(btnGraphSetup, &QToolButton::clicked, this, [this] { m_form.Guarded([this] { btnGraphSetupClick(); }); });
    connect(scrTimebase, &QScrollBar::valueChanged, this, guarded(&TGraphView::scrTimebaseChange));
}

// Repaints only when the panel is visible and the size really changed; setPixmap at the same size
// then cannot start a loop.
bool TGraphView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgGraph && event->type() == QEvent::Resize && pnlGraph->isVisible()
        && m_graphImage.size() != imgGraph->size())
        GraphRepaint();
    return QObject::eventFilter(watched, event);
}

// ---- the picture ----

void TGraphView::SetGraphFile(std::unique_ptr<CSVGraph> graph)
{
    // The host gets the new pointer before the move assignment destroys the old graph, so it never
    // points at a freed one; passing null leaves it with none.
    m_graphHost->SetGraph(graph.get());
    m_graph = std::move(graph);
}

void TGraphView::GraphRepaint()
{
    if (!m_graphHost)
        return;
    const QSize size = imgGraph->size();
    m_graphHost->End();
    if (m_graphImage.size() != size)
        m_graphImage = QImage(size, QImage::Format_RGB32);
    GraphSetWidth(size.width());
    GraphSetHeight(size.height());
    GraphPaint();
    m_graphHost->End();
    // fromImage copies, so the label keeps the frame until the next repaint and ShownPicture reads
    // that copy.
    imgGraph->setPixmap(QPixmap::fromImage(m_graphImage));
}

QImage TGraphView::ShownPicture() const
{
    const QPixmap pm = imgGraph->pixmap();
    return pm.isNull() ? QImage() : pm.toImage();
}

// Leaves the graph file, the load panel and the timer as they are.
void TGraphView::Clear()
{
    m_graphImage = QImage();
    imgGraph->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{pnlGraph, pnlClickToGraph, gbGraphInfo})
        w->hide();
}

void TGraphView::Resize()
{
    // The load panel's parts centred; the bar in the middle.
    const QSize load = pnlGraphLoad->size();
    // The bar is 20 px narrower than the panel but at most 300 px: a 200 px panel gives 180, a 500
    // px one 300, under 20 px gives 0.
    const QSize bar(std::min(300, std::max(0, load.width() - 20)), pbGraphLoad->sizeHint().height());
    // The bar is centred vertically; the label sits 8 px above it and the cancel button 8 px
    // below.
    const int barTop = (load.height() - bar.height()) / 2;
    pbGraphLoad->setGeometry((load.width() - bar.width()) / 2, barTop, bar.width(), bar.height());
    const QSize label = lblGraphLoad->sizeHint();
    lblGraphLoad->setGeometry((load.width() - label.width()) / 2, barTop - 8 - label.height(), label.width(), label.height());
    const QSize cancel = btnGraphCancel->sizeHint();
    btnGraphCancel->setGeometry((load.width() - cancel.width()) / 2, barTop + bar.height() + 8, cancel.width(),
                                cancel.height());
    if (pnlGraph->isVisible())
        GraphRepaint();
}

// Null while no dialog is open, as the QPointer is cleared when the dialog goes.
TfrmGraphSet* TGraphView::GraphSettingsDialog() const
{
    return m_graphSet.data();
}

bool TGraphView::Offered() const
{
    return pnlClickToGraph->isVisible();
}

bool TGraphView::Shown() const
{
    return pnlGraph->isVisible();
}

// ---- handlers ----

void TGraphView::OpenGraphRecord(const QString& fileName)
{
    // A default channel is written to every channel and the painter set not ready before the old
    // graph is dropped.
    graph_chanel_t off;
    for (int c = 0; c < kGraphChannels; ++c)
        GraphSetChannel(c, off);
    GraphSetReady(0);
    tmrLoadGraph->stop();
    // Dropping the old graph first means it is destroyed, and the host cleared, before the new
    // file is opened.
    SetGraphFile(nullptr);
    SetGraphFile(std::make_unique<CSVGraph>(fileName));
    CSVGraph* g = m_graph.get();
    const QString na = QStringLiteral("N/A");
    // The head is read only for a file the constructor left in StatusCreated and that reports a
    // head; otherwise the values show "N/A" and the box is hidden.
    if (g->GetStatus() == CSVGraph::StatusCreated && g->HasHead() == 1 && g->GetHead()) {
        namespace lh = velstra::loghead;
        const velstra::LogHeadReader head(*g->GetHead());
        lblGraphDate->setText(head.Info(lh::Date, na));
        lblGraphTime->setText(head.Info(lh::Time, na));
        lblGraphSN->setText(head.Info(lh::Serial, na));
        lblGraphName->setText(head.Info(lh::Name));
        QStringList lines = head.IdentLines(3);
        for (QString& line : lines)
            line = IdentificationText(line);
        // The identification lines, each as IdentificationText makes it, one per line; none gives
        // "N/A".
        lblGraphID->setText(!lines.isEmpty() ? lines.join(QLatin1Char('\n')) : na);
        gbGraphInfo->show();
    } else {
        for (QLabel* l : {lblGraphDate, lblGraphTime, lblGraphSN, lblGraphID})
            l->setText(na);
        gbGraphInfo->hide();
    }
    // Shown either way, so a record without a head can still be loaded.
    pnlClickToGraph->show();
}

void TGraphView::pnlClickToGraphClick()
{
    // The shown record, whichever list it was chosen in: a list's current
    // row may name another file by now.
    const QString path = m_form.CurrentFile;
    if (path.isEmpty())
        return;
    m_form.ShowStatus(path);
    // The other detail views go first; a path that does not end in ".csv" (any case) then leaves
    // them all hidden.
    for (QWidget* w : std::initializer_list<QWidget*>{m_form.htmlDiag, m_form.imgBitmap, pnlGraph, pnlClickToGraph})
        w->hide();
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return;
    // The same file is not opened again: if it is past StatusCreated, Start is skipped and the
    // timer's first tick reports its end status.
    if (!m_graph || m_graph->FileName() != path)
        SetGraphFile(std::make_unique<CSVGraph>(path));
    // Turned back on by tmrLoadGraphTimer when the loader stops.
    m_form.EnableCommands(false);
    // The detail box holds the progress panel: its cancel button stays
    // usable (the box's other parts are hidden while loading).
    m_form.gbMereni->setEnabled(true);
    for (QToolButton* b : {btnZoomPlus, btnZoomMinus, btnGraphSetup})
        b->setEnabled(false);
    pbGraphLoad->setValue(0);
    gbGraphInfo->hide();
    pnlGraphLoad->show();
    // The window's resize places the load panel's parts over the now shown panel.
    m_form.FormResize();
    if (m_graph->GetStatus() == CSVGraph::StatusCreated)
        m_graph->Start();
    tmrLoadGraph->start();
}

void TGraphView::btnGraphCancelClick()
{
    if (m_graph)
        m_graph->Cancel();
}

void TGraphView::tmrLoadGraphTimer()
{
    if (!m_graph) {
        tmrLoadGraph->stop();
        return;
    }
    const int32_t status = m_graph->GetStatus();
    // A loader not started yet counts as still loading: only the bar is updated.
    if (status == CSVGraph::StatusLoading || status == CSVGraph::StatusCreated) {
        pbGraphLoad->setValue(m_graph->GetProgress());
        return;
    }
    tmrLoadGraph->stop();
    m_form.EnableCommands(true);
    pnlGraph->show();
    pnlGraphLoad->hide();
    m_form.FormResize();
    GraphRepaint();
    // caption and text are language numbers; `after` runs guarded once the box is answered, and no
    // handler is set without it.
    auto box = [this](int caption, int text, QMessageBox::Icon icon, std::function<void()> after) {
        velstra::TMessageBoxSpec spec;
        spec.caption = GetLangText(caption);
        spec.text = GetLangText(text);
        spec.icon = icon;
        spec.objectName = QStringLiteral("GraphLoadBox");
        velstra::AnswerHandler handler;
        if (after)
            handler = [this, after = std::move(after)](int) { m_form.Guarded(after); };
        velstra::ShowMessageBox(&m_form, spec, std::move(handler), &m_form);
    };
    // A usable graph enables the view's buttons and opens the settings dialog at once; after it
    // closes, either way, the view goes back to the start.
    auto loaded = [this] {
        for (QToolButton* b : {btnZoomPlus, btnZoomMinus, btnGraphSetup})
            b->setEnabled(true);
        btnGraphSetupClick([this] {
            scrTimebase->setValue(0);
            // Called as well because setValue(0) emits nothing when the bar already stands at 0.
            scrTimebaseChange();
        });
    };
    switch (status) {
    // A cancelled load shows the picture panel with no box.
    case CSVGraph::StatusCancelled: break;
    case CSVGraph::StatusReadError: box(0, 155, QMessageBox::Critical, {}); break;
    case CSVGraph::StatusNoMemory: box(0, 156, QMessageBox::Critical, {}); break;
    case CSVGraph::StatusBadFormat: box(0, 157, QMessageBox::Critical, {}); break;
    // An old-format file is shown after its warning is answered.
    case CSVGraph::StatusOldFormat: box(15, 164, QMessageBox::Warning, loaded); break;
    case CSVGraph::StatusLoaded: loaded(); break;
    default: break;
    }
}

void TGraphView::btnGraphSetupClick(std::function<void()> after)
{
    // Only one dialog at a time, and none without a graph.
    if (!m_graph || m_graphSet)
        return;
    auto* dlg = new TfrmGraphSet(&m_form, m_graph.get());
    // The closure below deletes the dialog after reading its Result, so closing must not delete it
    // first.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    m_graphSet = dlg;
    // Lets the closure tell whether the dialog was destroyed while it was open.
    QPointer<TfrmGraphSet> guard(dlg);
    velstra::ShowDialog(dlg, [this, guard, after = std::move(after)](int answer) {
        m_form.Guarded([&] {
            if (guard && answer == QDialog::Accepted) {
                // FormClose collects and stores the choice; Result is read only after it.
                guard->FormClose();
                ApplyGraphChoice(guard->Result);
            }
        });
        if (guard)
            guard->deleteLater();
        // Cleared so the next click can open another dialog.
        m_graphSet = nullptr;
        // Runs whether the dialog was accepted or not.
        if (after)
            m_form.Guarded(after);
    }, &m_form);
}

void TGraphView::ApplyGraphChoice(const GraphChoice& choice)
{
    CSVGraph* g = m_graph.get();
    if (!g)
        return;
    if (!choice.saved)
        m_form.ShowStatus(GetLangText(160), true);
    int active = 0;
    for (int n = 0; n < kGraphChannels; ++n) {
        const int c = choice.columns[size_t(n)];
        m_graphHost->ColumnMap[size_t(n)] = c;
        graph_chanel_t ch;
        // A column of -1 or one past GetColCount leaves the channel off and its map entry -1.
        if (c < 0 || c >= g->GetColCount()) {
            m_graphHost->ColumnMap[size_t(n)] = -1;
            GraphSetChannel(n, ch);
            continue;
        }
        ch.active = 1;
        ch.color = choice.colors[size_t(n)];
        // State columns get line style 0, all others 1.
        ch.lineStyle = g->IsStateCol(c) ? 0 : 1;
        // Names are cut to 63 characters and units to 15.
        SetChannelTexts(ch, g->GetColName(c).left(63), g->GetColUnit(c).left(15));
        // The range is worked out from the channel's mode and the dialog's low and high values.
        ChannelRange(*g, c, choice.modes[size_t(n)], choice.lows[size_t(n)], choice.highs[size_t(n)], ch.rangeLow,
                     ch.rangeHigh);
        ch.rangeMode = choice.modes[size_t(n)];
        GraphSetChannel(n, ch);
        ++active;
    }
    graph_screen_t screen;
    screen.background = choice.background;
    screen.grid = choice.grid;
    screen.gridOn = choice.gridOn ? 1 : 0;
    GraphSetColors(screen);
    // The time range is set before the painter is marked ready and painted.
    SetTimebaseRange();
    // Ready only when at least one channel got a valid column.
    GraphSetReady(active > 0 ? 1 : 0);
    GraphRepaint();
}

void TGraphView::SetTimebaseRange()
{
    // Qt's steps are 32-bit, so the large step is the page for every span;
    // the last position shows the graph's end at the right edge.
    const QSignalBlocker block(scrTimebase);
    const int32_t page = GraphGetSampleCount();
    const int32_t low = m_graph ? m_graph->GetMinTime() : 0;
    const int32_t high = m_graph ? m_graph->GetMaxTime() : 0;
    // For example times 0..1000 with a page of 128 give a last position of 873, which shows
    // 873..1000; a graph shorter than the page gives a last position equal to its first.
    scrTimebase->setRange(low, std::max<int64_t>(low, int64_t(high) - page + 1) > INT32_MAX
                                   ? INT32_MAX
                                   : int32_t(std::max<int64_t>(low, int64_t(high) - page + 1)));
    scrTimebase->setPageStep(page);
    // A sixteenth of the page, at least 1: 128 gives 8, 8 gives 1.
    scrTimebase->setSingleStep(std::max(1, page / 16));
    if (GraphGetOffset() != scrTimebase->value())
        GraphSetOffset(scrTimebase->value());
}

void TGraphView::btnZoomPlusClick()
{
    // Halves the span, so 128 becomes 64; the time range is then worked out again for the new
    // page.
    GraphSetSampleCount(GraphGetSampleCount() / 2);
    SetTimebaseRange();
    GraphRepaint();
}

void TGraphView::btnZoomMinusClick()
{
    // Doubles the span, capped at kGraphMaxSpan; the 64-bit product cannot overflow.
    GraphSetSampleCount(int32_t(std::min<int64_t>(int64_t(GraphGetSampleCount()) * 2, kGraphMaxSpan)));
    SetTimebaseRange();
    GraphRepaint();
}

void TGraphView::scrTimebaseChange()
{
    GraphSetOffset(scrTimebase->value());
    GraphRepaint();
}

void TGraphView::imgGraphMouseDown(Qt::MouseButton button, int x)
{
    m_graphMouse = true;
    m_graphButton = button;
    // The right button sets cursor 2, any other button cursor 1.
    GraphSetCursor(x, button == Qt::RightButton ? 2 : 1);
    GraphRepaint();
}

void TGraphView::imgGraphMouseMove(int x)
{
    // Moves with no button held since the press are ignored.
    if (!m_graphMouse)
        return;
    GraphSetCursor(x, m_graphButton == Qt::RightButton ? 2 : 1);
    GraphRepaint();
}

void TGraphView::imgGraphMouseUp()
{
    m_graphMouse = false;
}

// The painter's colours and channels are saved; the scope guard puts them back and repaints even
// if printing throws.
void TGraphView::PrintGraph(CZV_Print& job)
{
    graph_screen_t screen;
    GraphGetColors(screen);
    std::array<graph_chanel_t, kGraphChannels> channels;
    for (int c = 0; c < kGraphChannels; ++c)
        GraphGetChannel(c, channels[size_t(c)]);
    const auto restore = qScopeGuard([&] {
        GraphSetColors(screen);
        for (int c = 0; c < kGraphChannels; ++c)
            GraphSetChannel(c, channels[size_t(c)]);
        GraphRepaint();
    });
    // Any style other than "color" prints in greys.
    if (m_form.PrintStyle != QLatin1String("color")) {
        graph_screen_t grey = screen;
        grey.background = ToGrey(grey.background);
        grey.grid = ToGrey(grey.grid);
        GraphSetColors(grey);
        for (int c = 0; c < kGraphChannels; ++c) {
            graph_chanel_t ch = channels[size_t(c)];
            ch.color = ToGrey(ch.color);
            GraphSetChannel(c, ch);
        }
        // Repainted so the picture is already in greys before the page is made from it.
        GraphRepaint();
    }
    // The page is formatted into the window's HTML view and printed from its document with the
    // window's printer.
    m_form.htmlDiag->SetPage(m_form.Renderer.FormatGraph(m_graph.get(), true));
    job.PrintHtml(*m_form.htmlDiag->document(), &m_form.Printer());
}

} // namespace tomvera
