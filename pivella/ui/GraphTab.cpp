/*
 * Drives the graph tab. TGraphView shows the canvas image and forwards mouse and resize events
 * through its callbacks. TGraphTab maps shown rows to channels, keeps samples in a TParamGraph
 * store, and pushes channel limits, colours, cursor and zoom into the graph module through the
 * GraphSet functions. atsGraphShow must run first: it builds the channel map, starts the store and
 * marks the module ready, after which GraphUpdate adds samples and repaints. Every paint goes
 * through Repaint, which resizes the canvas and makes it the module's form. The settings dialog is
 * shared, shown non-modally, and its result is applied in a handler connected to finished.
 */
#include "pivella/ui/GraphTab.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/SurfaceColours.h"
#include "pivella/Lang.h"
#include "pivella/ui/GraphSetForm.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

namespace pivella {

namespace {

// Each legend line is 18 px high, and the panel holds three lines plus 4 px.
constexpr int kLegendLine = 18;

uint32_t SteadyTicks()
{
    using namespace std::chrono;
    // Milliseconds of the steady clock, cut to 32 bits, so the value wraps after about 49.7 days.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

float Ceil(double v)
{
    // Ceil and Floor round a row's maximum up and its minimum down so the limits enclose the
    // values. For example, 3.2 becomes 4 and -1.5 becomes -2.
    return float(std::ceil(v));
}

float Floor(double v)
{
    return float(std::floor(v));
}

} // namespace

QRect GraphLegendRect(int i, int panelWidth, int lineHeight)
{
    // Example: panel width 300 and line height 18, with i = 4, gives third 100 and a box at (100,
    // 18) that is 95 wide. A panel narrower than 15 gives labels of zero width.
    const int third = panelWidth / 3;
    return QRect(third * (i % 3), (i / 3) * lineHeight, std::max(third - 5, 0), lineHeight);
}

// ---- the picture ----

TGraphView::TGraphView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imgGraph"));
    // paintEvent fills the whole widget black before drawing, so Qt need not clear it. The image
    // is drawn unscaled at the top left, and any leftover area stays black.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(240, 140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TGraphView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_image && !m_image->isNull())
        p.drawImage(0, 0, *m_image);
}

void TGraphView::mousePressEvent(QMouseEvent* e)
{
    if (OnMouseDown)
        OnMouseDown(int(e->position().x()), e->button());
}

void TGraphView::mouseMoveEvent(QMouseEvent* e)
{
    if (OnMouseMove)
        OnMouseMove(int(e->position().x()));
}

void TGraphView::mouseReleaseEvent(QMouseEvent*)
{
    if (OnMouseUp)
        OnMouseUp();
}

// Leaving the view counts as a release, so a drag ends when the pointer goes outside.
void TGraphView::leaveEvent(QEvent*)
{
    if (OnMouseUp)
        OnMouseUp();
}

void TGraphView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The callback is atsGraphResize, which lays out the legend and repaints at the new size.
    if (OnResize)
        OnResize();
}

// ---- the tab ----

TGraphTab::TGraphTab(QWidget* page, TfrmGraphSet* dialog) : QObject(page), m_dialog(dialog)
{
    // A steady clock by default; the session window can replace Now, for example with its own tick
    // source.
    Now = SteadyTicks;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(4);

    auto* bar = new QHBoxLayout;
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, page);
        b->setObjectName(QLatin1String(name));
        b->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(b);
        return b;
    };
    btnZoomPlus = button("btnZoomPlus", QStringLiteral("+"));
    btnZoomMinus = button("btnZoomMinus", QStringLiteral("\u2212"));
    for (QPushButton* b : {btnZoomPlus, btnZoomMinus})
        b->setFixedWidth(std::max(b->sizeHint().height(), 32));
    btnGraphSetup = button("btnGraphSetup", QString());
    // SetLangTexts uses all three buttons and the dialog, so it can only run once they exist.
    SetLangTexts();
    bar->addStretch(1);
    col->addLayout(bar);

    imgGraph = new TGraphView(page);
    // The view keeps a pointer to the canvas member's image, which lives as long as this tab;
    // SetSize changes that object in place.
    imgGraph->SetImage(&m_canvas.Image());
    col->addWidget(imgGraph, 1);

    pnlLegend = new QWidget(page);
    pnlLegend->setObjectName(QStringLiteral("pnlLegend"));
    pnlLegend->setAutoFillBackground(true);
    QPalette pal = pnlLegend->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pnlLegend->setPalette(pal);
    pnlLegend->setFixedHeight(3 * kLegendLine + 4);
    for (int i = 0; i < kGraphChannels; ++i) {
        auto* l = new QLabel(pnlLegend);
        l->setObjectName(QStringLiteral("lblLegend%1").arg(i));
        l->setTextFormat(Qt::PlainText);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        lblLegend[size_t(i)] = l;
    }
    col->addWidget(pnlLegend);
    // This filter lets the legend labels follow the panel's width.
    pnlLegend->installEventFilter(this);

    connect(btnZoomPlus, &QPushButton::clicked, this, [this] { btnZoomPlusClick(); });
    connect(btnZoomMinus, &QPushButton::clicked, this, [this] { btnZoomMinusClick(); });
    connect(btnGraphSetup, &QPushButton::clicked, this, [this] { btnGraphSetupClick(); });
    imgGraph->OnMouseDown = [this](int x, Qt::MouseButton b) { imgGraphMouseDown(x, b); };
    imgGraph->OnMouseMove = [this](int x) { imgGraphMouseMove(x); };
    imgGraph->OnMouseUp = [this] { imgGraphMouseUp(); };
    imgGraph->OnResize = [this] { atsGraphResize(); };
    for (int i = 0; i < kGraphChannels; ++i)
        SetLegend(i, kDefaultGraphColors[size_t(i)], QStringLiteral("---"));
}

TGraphTab::~TGraphTab()
{
    // The module's form is cleared only if it still points to this canvas, so the module is left
    // holding no pointer to a destroyed canvas.
    if (GraphModule().Form() == &m_canvas)
        GraphSetForm(nullptr);
    // The store's box has no owner to take it along.
    delete m_box.data();
}

void TGraphTab::SetLangTexts()
{
    btnZoomPlus->setToolTip(GetLangText(83));
    btnZoomMinus->setToolTip(GetLangText(84));
    btnGraphSetup->setText(GetLangText(72) + QStringLiteral("\u2026"));
    btnGraphSetup->setToolTip(GetLangText(85));
    // The dialog's texts follow the same language switch.
    m_dialog->FormCreate();
}

void TGraphTab::SetLegend(int i, uint32_t color, const QString& text)
{
    QLabel* l = lblLegend[size_t(i)];
    QPalette pal = l->palette();
    // The trace's colour, lightened where it would not read on the black
    // legend (blue, dark green).
    pal.setColor(QPalette::WindowText, velstra::ReadableShadeOn(GraphColour(color), Qt::black));
    l->setPalette(pal);
    l->setText(text);
    // A tip that looks like markup would be shown as rich text: the name goes
    // in as plain text, so it reads as the label does and loads nothing.
    l->setToolTip(Qt::convertFromPlainText(text));
}

void TGraphTab::Repaint()
{
    // Repaint order: the canvas and the module take the view's size, then the module draws into
    // the canvas from m_data, then the view is scheduled to show the result.
    const QSize s = imgGraph->size();
    m_canvas.SetSize(s.width(), s.height());
    GraphSetWidth(s.width());
    GraphSetHeight(s.height());
    GraphSetForm(&m_canvas);
    m_canvas.SetSource(&m_data);
    m_canvas.Paint(GraphModule());
    imgGraph->update();
}

void TGraphTab::atsGraphResize()
{
    const int w = pnlLegend->width();
    for (int i = 0; i < kGraphChannels; ++i)
        lblLegend[size_t(i)]->setGeometry(GraphLegendRect(i, w, kLegendLine).translated(4, 2));
    Repaint();
}

bool TGraphTab::eventFilter(QObject* watched, QEvent* event)
{
    // The legend follows its panel's width.
    if (watched == pnlLegend && event->type() == QEvent::Resize)
        atsGraphResize();
    return QObject::eventFilter(watched, event);
}

void TGraphTab::FreeGraph()
{
    m_data.Stop();
    // Its settings would act on a page that has gone.
    CloseSetup();
}

void TGraphTab::CloseSetup()
{
    // reject makes finished report Rejected, so btnGraphSetupClick's handler returns without
    // applying anything.
    if (m_dialog->isVisible())
        m_dialog->reject();
    if (m_box)
        m_box->done(QMessageBox::Ok);
}

void TGraphTab::ShowStoreError(int code)
{
    if (m_box)
        m_box->deleteLater();
    // Without owner, as the session's other boxes: a box modal over the
    // session window would keep the window manager's close from it.
    m_box = new QMessageBox(QMessageBox::Critical, GetLangText(46), GetLangText(code == 1 ? 67 : 82), QMessageBox::Ok);
    m_box->setObjectName(QStringLiteral("boxGraphStore"));
    m_box->setTextFormat(Qt::PlainText);
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    velstra::FitWholeTitle(m_box);
    m_box->open();
}

void TGraphTab::atsGraphShow()
{
    // The old store is stopped before the map is rebuilt, so no samples go to stale channels.
    m_data.Stop();
    const std::vector<TGraphRow> rows = Rows ? Rows() : std::vector<TGraphRow>{};
    m_map = GraphChannelMap(rows);
    // With no parameter to plot, the buttons are disabled and the module is painted as not ready.
    if (m_map.empty()) {
        for (QPushButton* b : {btnZoomPlus, btnZoomMinus, btnGraphSetup})
            b->setEnabled(false);
        GraphSetReady(0);
        atsGraphResize();
        return;
    }
    for (QPushButton* b : {btnZoomPlus, btnZoomMinus, btnGraphSetup})
        b->setEnabled(true);
    try {
        // The store is sized to the number of mapped channels and started at the current tick. A
        // failure throws with a code, and the tab then shows an empty graph.
        m_data.Start(int(m_map.size()), Now());
    } catch (const velstra::LiveGraph::LiveGraphExeption& e) {
        m_data.Stop();
        ShowStoreError(e.code);
        GraphSetReady(0);
        atsGraphResize();
        return;
    }
    // The colours are reread from the settings file each time the tab is shown.
    m_dialog->LoadColors(SettingsFile);
    for (int j = 0; j < kGraphChannels; ++j) {
        const uint32_t color = m_dialog->PanelColor(j);
        // Channel j shows row m_map[j]. For example, a map of {2, 5} puts row 2 on channel 0 and
        // row 5 on channel 1, and the remaining channels get empty records with "---".
        if (j < int(m_map.size())) {
            const TGraphRow& row = rows[size_t(m_map[size_t(j)])];
            m_dialog->SetRangeMode(j, row.rangeMode);
            m_dialog->SetChannelHasRow(j, true);
            GraphSetChannel(j, GraphChannelRecord(row, color));
            SetLegend(j, color, row.name);
        } else {
            graph_chanel_t none;
            GraphSetChannel(j, none);
            SetLegend(j, color, QStringLiteral("---"));
            m_dialog->SetChannelHasRow(j, false);
        }
    }
    GraphSetColors(graph_screen_t{});
    // A fresh showing starts with 100 samples on screen, no offset, and the module ready.
    GraphSetSampleCount(100);
    GraphSetOffset(0);
    GraphSetReady(1);
    atsGraphResize();
}

void TGraphTab::GraphUpdate()
{
    // The store is stopped, whether by FreeGraph or by a failed start or resize, so only the
    // not-ready picture is painted.
    if (!m_data.Running()) {
        GraphSetReady(0);
        Repaint();
        return;
    }
    const std::vector<TGraphRow> rows = Rows ? Rows() : std::vector<TGraphRow>{};
    std::vector<const TGraphRow*> plotted;
    // The list may have shrunk since atsGraphShow. A mapped row that no longer exists becomes
    // null: it gets no limits here, and the null is passed on to AddSamples.
    for (int r : m_map)
        plotted.push_back(r < int(rows.size()) ? &rows[size_t(r)] : nullptr);
    m_data.AddSamples(Now(), plotted);
    for (size_t j = 0; j < plotted.size(); ++j) {
        if (!plotted[j])
            continue;
        GraphSetChannelMax(int(j), Ceil(plotted[j]->maximum));
        GraphSetChannelMin(int(j), Floor(plotted[j]->minimum));
    }
    const velstra::LiveGraph* s = m_data.Store();
    // The offset is the time of the oldest sample in the store, or 0 when the store is empty.
    GraphSetOffset(s->GetRowCount() > 0 ? s->GetTime(0) : 0);
    Repaint();
}

void TGraphTab::Zoom(bool in)
{
    const int32_t span = GraphGetSampleCount();
    // Zooming in halves the visible sample count and zooming out doubles it, so 100 becomes 50 or
    // 200.
    GraphSetSampleCount(in ? span / 2 : span * 2);
    try {
        m_data.Resize(GraphGetSampleCount());
    } catch (const velstra::LiveGraph::LiveGraphExeption& e) {
        m_data.Stop();
        ShowStoreError(e.code);
        GraphSetReady(0);
    }
    Repaint();
}

void TGraphTab::btnZoomPlusClick()
{
    Zoom(true);
}

void TGraphTab::btnZoomMinusClick()
{
    Zoom(false);
}

void TGraphTab::imgGraphMouseDown(int x, Qt::MouseButton button)
{
    m_held = true;
    m_button = button;
    // A right button sets cursor kind 2; any other button sets kind 1.
    GraphSetCursor(x, button == Qt::RightButton ? 2 : 1);
    Repaint();
}

void TGraphTab::imgGraphMouseMove(int x)
{
    if (!m_held)
        return;
    GraphSetCursor(x, m_button == Qt::RightButton ? 2 : 1);
    Repaint();
}

void TGraphTab::imgGraphMouseUp()
{
    m_held = false;
}

void TGraphTab::btnGraphSetupClick()
{
    // While the dialog is open, another press does nothing, so the pending handler stays as it is.
    if (m_dialog->isVisible())
        return;
    for (int i = 0; i < kGraphChannels; ++i) {
        graph_chanel_t c;
        GraphGetChannel(i, c);
        // The dialog's edits show the module's current limits for every channel.
        m_dialog->SetLimits(i, c.min, c.max);
    }
    // Any earlier handler is dropped, and the new one disconnects itself on its first finish, so
    // each showing is handled exactly once.
    disconnect(m_dialog, &QDialog::finished, this, nullptr);
    connect(m_dialog, &QDialog::finished, this, [this](int result) {
        disconnect(m_dialog, &QDialog::finished, this, nullptr);
        if (result != QDialog::Accepted)
            return;
        // The rows are read again now, because the list can change while the dialog is open.
        const std::vector<TGraphRow> rows = Rows ? Rows() : std::vector<TGraphRow>{};
        for (int i = 0; i < kGraphChannels; ++i) {
            graph_chanel_t c;
            GraphGetChannel(i, c);
            c.color = m_dialog->PanelColor(i);
            QLabel* legend = lblLegend[size_t(i)];
            // The colour applies to every channel, and the legend keeps its text.
            SetLegend(i, c.color, legend->text());
            // The range is skipped for channels without a parameter, or whose mapped row is no
            // longer in the list; those still get the new colour below.
            if (!m_dialog->ChannelHasRow(i) || i >= int(m_map.size()) || m_map[size_t(i)] >= int(rows.size()))
                continue;
            const int r = m_map[size_t(i)];
            const TRowRange range = GraphRowRange(m_dialog->RangeChoice(i), rows[size_t(r)], m_dialog->CustomLow(i),
                                                  m_dialog->CustomHigh(i));
            if (ApplyRange)
                ApplyRange(r, range);
            // The new limits show at once, also while the graph is paused.
            if (m_dialog->RangeChoice(i) != TGraphRange::Auto) {
                // The range is cut toward zero and clamped into int32. For example, 2.7 gives 2,
                // -2.7 gives -2 and 1e12 gives INT32_MAX. For automatic, GraphUpdate sets the
                // limits from the row instead.
                c.min = int32_t(std::clamp(std::trunc(range.minimum), double(INT32_MIN), double(INT32_MAX)));
                c.max = int32_t(std::clamp(std::trunc(range.maximum), double(INT32_MIN), double(INT32_MAX)));
            }
            GraphSetChannel(i, c);
        }
        Repaint();
    });
    // Modal over the session window in the dialog's own way (GraphSetForm.h).
    m_dialog->show();
}

} // namespace pivella
