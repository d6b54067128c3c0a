// The archive window's graph view: the information panel of a graph
// record, the load on the loader's thread with its progress panel, the
// settings dialog's choice applied to the painter, zoom, scrolling, the
// mouse cursor and the printed page.
#include "tomvera/CSVGraph.h"
#include "tomvera/GraphSettings.h"
#include "tomvera/Lang.h"
#include "tomvera/Settings.h"
#include "tomvera/SimpleGraph.h"
#include "tomvera/ui/CZV_Print.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/GraphImage.h"
#include "tomvera/ui/GraphSettings_GUI.h"
#include "common/LogHead.h"
#include "common/ResultFile.h"
#include "common/ui/DialogSeam.h"
#include "platform/inifile.h"
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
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

// The picture's mouse events to the window's handlers.
class TGraphMouse : public QObject {
public:
    TGraphMouse(TForm1* form, QObject* parent) : QObject(parent), m_form(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            m_form->Guarded([&] { m_form->imgGraphMouseDown(e->button(), int(e->position().x())); });
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            m_form->Guarded([&] { m_form->imgGraphMouseMove(int(e->position().x())); });
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::Leave:
            m_form->imgGraphMouseUp();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1* m_form;
};

// An identification line as the panel shows it: the name and the value
// that the starters keep apart with tabs, as "name: value".
QString IdentificationText(const QString& line)
{
    QString name, value;
    velstra::ResultFileReader::SplitEntry(line, &name, &value);
    name = name.trimmed();
    value = value.trimmed();
    if (!value.isEmpty()) {
        while (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        name = name.isEmpty() ? value : name + QStringLiteral(": ") + value;
    }
    name.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return name;
}

} // namespace

void TForm1::BuildGraphView()
{
    // The information panel stands above the click panel in the detail box.
    auto* detail = static_cast<QBoxLayout*>(gbMereni->layout());
    gbGraphInfo->setParent(gbMereni);
    gbGraphInfo->hide();
    detail->insertWidget(detail->indexOf(pnlClickToGraph), gbGraphInfo);
    // The click panel takes the rest of the detail box, as the graph does.
    pnlClickToGraph->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    detail->setStretchFactor(pnlClickToGraph, 1);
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
    scrTimebase->setPageStep(32);
    bar->addWidget(scrTimebase, 1);
    for (QToolButton* b : {btnZoomMinus, btnZoomPlus, btnGraphSetup}) {
        b->setParent(pnlGraph);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIconSize(QSize(20, 20));
        b->setEnabled(false);
        b->show();
        bar->addWidget(b);
    }
    graph->addLayout(bar);
    imgGraph->setMouseTracking(true);
    imgGraph->installEventFilter(new TGraphMouse(this, imgGraph));
    // The picture is drawn again at its size whenever the layout gives it
    // another (the panel is shown before the layout has sized it).
    imgGraph->installEventFilter(this);

    tmrLoadGraph = new QTimer(this);
    tmrLoadGraph->setObjectName(QStringLiteral("tmrLoadGraph"));
    tmrLoadGraph->setInterval(100);
    connect(tmrLoadGraph, &QTimer::timeout, this, [this] { Guarded([this] { tmrLoadGraphTimer(); }); });
    connect(pnlClickToGraph, &QPushButton::clicked, this, [this] { Guarded([this] { pnlClickToGraphClick(); }); });
    connect(btnGraphCancel, &QPushButton::clicked, this, [this] { btnGraphCancelClick(); });
    connect(btnZoomPlus, &QToolButton::clicked, this, [this] { Guarded([this] { btnZoomPlusClick(); }); });
    connect(btnZoomMinus, &QToolButton::clicked, this, [this] { Guarded([this] { btnZoomMinusClick(); }); });
    connect(btnGraphSetup, &QToolButton::clicked, this, [this] { Guarded([this] { btnGraphSetupClick(); }); });
    connect(scrTimebase, &QScrollBar::valueChanged, this, [this] { Guarded([this] { scrTimebaseChange(); }); });
    ShowGraph = [this](const QString& path) { OpenGraphRecord(path); };
}

TfrmGraphSet* TForm1::GraphSettingsDialog() const
{
    return m_graphSet.data();
}

void TForm1::OpenGraphRecord(const QString& fileName)
{
    graph_chanel_t off;
    for (int c = 0; c < kGraphChannels; ++c)
        GraphSetChannel(c, off);
    GraphSetReady(0);
    tmrLoadGraph->stop();
    SetGraphFile(nullptr);
    SetGraphFile(std::make_unique<CSVGraph>(fileName));
    CSVGraph* g = m_graph.get();
    const QString na = QStringLiteral("N/A");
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
        lblGraphID->setText(!lines.isEmpty() ? lines.join(QLatin1Char('\n')) : na);
        gbGraphInfo->show();
    } else {
        for (QLabel* l : {lblGraphDate, lblGraphTime, lblGraphSN, lblGraphID})
            l->setText(na);
        gbGraphInfo->hide();
    }
    pnlClickToGraph->show();
}

void TForm1::pnlClickToGraphClick()
{
    // The shown record, whichever list it was chosen in: a list's current
    // row may name another file by now.
    const QString path = CurrentFile;
    if (path.isEmpty())
        return;
    ShowStatus(path);
    for (QWidget* w : std::initializer_list<QWidget*>{htmlDiag, imgBitmap, pnlGraph, pnlClickToGraph})
        w->hide();
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return;
    if (!m_graph || m_graph->FileName() != path)
        SetGraphFile(std::make_unique<CSVGraph>(path));
    EnableCommands(false);
    // The detail box holds the progress panel: its cancel button stays
    // usable (the box's other parts are hidden while loading).
    gbMereni->setEnabled(true);
    for (QToolButton* b : {btnZoomPlus, btnZoomMinus, btnGraphSetup})
        b->setEnabled(false);
    pbGraphLoad->setValue(0);
    gbGraphInfo->hide();
    pnlGraphLoad->show();
    FormResize();
    if (m_graph->GetStatus() == CSVGraph::StatusCreated)
        m_graph->Start();
    tmrLoadGraph->start();
}

void TForm1::btnGraphCancelClick()
{
    if (m_graph)
        m_graph->Cancel();
}

void TForm1::tmrLoadGraphTimer()
{
    if (!m_graph) {
        tmrLoadGraph->stop();
        return;
    }
    const int32_t status = m_graph->GetStatus();
    if (status == CSVGraph::StatusLoading || status == CSVGraph::StatusCreated) {
        pbGraphLoad->setValue(m_graph->GetProgress());
        return;
    }
    tmrLoadGraph->stop();
    EnableCommands(true);
    pnlGraph->show();
    pnlGraphLoad->hide();
    FormResize();
    GraphRepaint();
    auto box = [this](int caption, int text, QMessageBox::Icon icon, std::function<void()> after) {
        velstra::TMessageBoxSpec spec;
        spec.caption = GetLangText(caption);
        spec.text = GetLangText(text);
        spec.icon = icon;
        spec.objectName = QStringLiteral("GraphLoadBox");
        velstra::AnswerHandler handler;
        if (after)
            handler = [this, after = std::move(after)](int) { Guarded(after); };
        velstra::ShowMessageBox(this, spec, std::move(handler), this);
    };
    auto loaded = [this] {
        for (QToolButton* b : {btnZoomPlus, btnZoomMinus, btnGraphSetup})
            b->setEnabled(true);
        btnGraphSetupClick([this] {
            scrTimebase->setValue(0);
            scrTimebaseChange();
        });
    };
    switch (status) {
    case CSVGraph::StatusCancelled: break;
    case CSVGraph::StatusReadError: box(0, 155, QMessageBox::Critical, {}); break;
    case CSVGraph::StatusNoMemory: box(0, 156, QMessageBox::Critical, {}); break;
    case CSVGraph::StatusBadFormat: box(0, 157, QMessageBox::Critical, {}); break;
    case CSVGraph::StatusOldFormat: box(15, 164, QMessageBox::Warning, loaded); break;
    case CSVGraph::StatusLoaded: loaded(); break;
    default: break;
    }
}

void TForm1::btnGraphSetupClick(std::function<void()> after)
{
    if (!m_graph || m_graphSet)
        return;
    auto* dlg = new TfrmGraphSet(this, m_graph.get());
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    m_graphSet = dlg;
    QPointer<TfrmGraphSet> guard(dlg);
    velstra::ShowDialog(dlg, [this, guard, after = std::move(after)](int answer) {
        Guarded([&] {
            if (guard && answer == QDialog::Accepted) {
                guard->FormClose();
                ApplyGraphChoice(guard->Result);
            }
        });
        if (guard)
            guard->deleteLater();
        m_graphSet = nullptr;
        if (after)
            Guarded(after);
    }, this);
}

void TForm1::ApplyGraphChoice(const GraphChoice& choice)
{
    CSVGraph* g = m_graph.get();
    if (!g)
        return;
    if (!choice.saved)
        ShowStatus(GetLangText(160), true);
    int active = 0;
    for (int n = 0; n < kGraphChannels; ++n) {
        const int c = choice.columns[size_t(n)];
        m_graphHost->ColumnMap[size_t(n)] = c;
        graph_chanel_t ch;
        if (c < 0 || c >= g->GetColCount()) {
            m_graphHost->ColumnMap[size_t(n)] = -1;
            GraphSetChannel(n, ch);
            continue;
        }
        ch.active = 1;
        ch.color = choice.colors[size_t(n)];
        ch.lineStyle = g->IsStateCol(c) ? 0 : 1;
        SetChannelTexts(ch, g->GetColName(c).left(63), g->GetColUnit(c).left(15));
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
    SetTimebaseRange();
    GraphSetReady(active > 0 ? 1 : 0);
    GraphRepaint();
}

void TForm1::SetTimebaseRange()
{
    // Qt's steps are 32-bit, so the large step is the page for every span;
    // the last position shows the graph's end at the right edge.
    const QSignalBlocker block(scrTimebase);
    const int32_t page = GraphGetSampleCount();
    const int32_t low = m_graph ? m_graph->GetMinTime() : 0;
    const int32_t high = m_graph ? m_graph->GetMaxTime() : 0;
    scrTimebase->setRange(low, std::max<int64_t>(low, int64_t(high) - page + 1) > INT32_MAX
                                   ? INT32_MAX
                                   : int32_t(std::max<int64_t>(low, int64_t(high) - page + 1)));
    scrTimebase->setPageStep(page);
    scrTimebase->setSingleStep(std::max(1, page / 16));
    if (GraphGetOffset() != scrTimebase->value())
        GraphSetOffset(scrTimebase->value());
}

void TForm1::btnZoomPlusClick()
{
    GraphSetSampleCount(GraphGetSampleCount() / 2);
    SetTimebaseRange();
    GraphRepaint();
}

void TForm1::btnZoomMinusClick()
{
    GraphSetSampleCount(int32_t(std::min<int64_t>(int64_t(GraphGetSampleCount()) * 2, kGraphMaxSpan)));
    SetTimebaseRange();
    GraphRepaint();
}

void TForm1::scrTimebaseChange()
{
    GraphSetOffset(scrTimebase->value());
    GraphRepaint();
}

void TForm1::imgGraphMouseDown(Qt::MouseButton button, int x)
{
    m_graphMouse = true;
    m_graphButton = button;
    GraphSetCursor(x, button == Qt::RightButton ? 2 : 1);
    GraphRepaint();
}

void TForm1::imgGraphMouseMove(int x)
{
    if (!m_graphMouse)
        return;
    GraphSetCursor(x, m_graphButton == Qt::RightButton ? 2 : 1);
    GraphRepaint();
}

void TForm1::imgGraphMouseUp()
{
    m_graphMouse = false;
}

void TForm1::PrintGraph(CZV_Print& job)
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
    if (PrintStyle != QLatin1String("color")) {
        graph_screen_t grey = screen;
        grey.background = ToGrey(grey.background);
        grey.grid = ToGrey(grey.grid);
        GraphSetColors(grey);
        for (int c = 0; c < kGraphChannels; ++c) {
            graph_chanel_t ch = channels[size_t(c)];
            ch.color = ToGrey(ch.color);
            GraphSetChannel(c, ch);
        }
        GraphRepaint();
    }
    htmlDiag->SetPage(Renderer.FormatGraph(m_graph.get(), true));
    job.PrintHtml(*htmlDiag->document(), &Printer());
}

} // namespace tomvera
