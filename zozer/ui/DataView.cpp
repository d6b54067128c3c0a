#include "zozer/ui/DataView.h"
#include "zozer/ui/Colours.h"
#include <QCloseEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <algorithm>
#include <mutex>

namespace zozer {

namespace {

// The title bar's icon: a trace on a dark screen.
QIcon TraceIcon()
{
    QPixmap pm(16, 16);
    pm.fill(QColor(0x20, 0x20, 0x20));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0x00), 1.5));
    const QPointF wave[] = {{1, 8}, {4, 8}, {6, 3}, {9, 13}, {11, 8}, {15, 8}};
    p.drawPolyline(wave, 6);
    return QIcon(pm);
}

// Points read from one ring: at most this many across the view.
constexpr uint32_t kTracePoints = 400;

} // namespace

// The drawing surface inside the child window.
class TDataViewPlot : public QWidget {
public:
    explicit TDataViewPlot(TfrmDataView* view)
        : QWidget(view)
        , m_view(view)
    {
        setObjectName(QStringLiteral("pbPlot"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(60, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, ToQColor(m_view->m_back));
        // Ten divisions across, eight down; the half-grid mode halves the
        // vertical scale around the middle line.
        QPen grid(ToQColor(m_view->m_grid));
        grid.setStyle(Qt::DotLine);
        p.setPen(grid);
        for (int i = 1; i < 10; ++i)
            p.drawLine(r.left() + r.width() * i / 10, r.top(), r.left() + r.width() * i / 10, r.bottom());
        const int rows = m_view->HGrid ? 8 : 4;
        for (int i = 1; i < rows; ++i)
            p.drawLine(r.left(), r.top() + r.height() * i / rows, r.right(), r.top() + r.height() * i / rows);
        p.setRenderHint(QPainter::Antialiasing, true);
        const double half = r.height() / 2.0;
        const double gain = m_view->HGrid ? 1.0 : 2.0;
        for (const auto& t : m_view->m_traces) {
            QPolygonF line;
            line.reserve(int(t.points.size()));
            for (const QPointF& pt : t.points)
                line << QPointF(r.left() + pt.x() * r.width(),
                                r.top() + half - std::clamp(pt.y() * gain, -1.0, 1.0) * half);
            p.setPen(QPen(ToQColor(t.colour), 1.2));
            p.drawPolyline(line);
        }
    }

private:
    TfrmDataView* m_view;
};

TfrmDataView::TfrmDataView(int tag, TZozerParam* live, TZozerParam* log, QWidget* parent)
    : QMdiSubWindow(parent)
    , m_tag(tag)
    , m_live(live)
    , m_log(log)
{
    setObjectName(tag == 100 ? QStringLiteral("frmMainView") : QStringLiteral("frmDataView%1").arg(tag));
    setWidget(new TDataViewPlot(this));
    setWindowIcon(TraceIcon());
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (m_live) {
        m_back = m_live->ColBack;
        m_grid = m_live->ColGrid;
    }
}

void TfrmDataView::Redraw()
{
    ++m_redraws;
    if (m_live) {
        m_back = m_live->ColBack;
        m_grid = m_live->ColGrid;
    }
    m_traces.clear();
    auto read = [&](TZozerParam* set, const TViewAssignment& assign) {
        if (!set)
            return;
        for (int c = 0; c < ChannelMax; ++c) {
            if (assign[size_t(c)] != ViewNumber || !set->Ch[size_t(c)].On)
                continue;
            const TSampleRec& s = set->Samples[size_t(c)];
            const uint32_t n = std::min(s.RingLen, s.Capacity);
            if (n < 2 || !s.Values)
                continue;
            Trace t;
            t.colour = set->Gui[size_t(c)].Color;
            const uint32_t points = std::min(n, kTracePoints);
            t.points.reserve(points);
            for (uint32_t i = 0; i < points; ++i) {
                const uint32_t at = uint32_t(uint64_t(i) * (n - 1) / (points - 1));
                const uint32_t pos = s.OldestPos ? (s.OldestPos + at) % n : at;
                // Values run from -512 to 511 around the middle: four divisions each way.
                t.points.emplace_back(double(i) / (points - 1), double(s.Values[pos]) / 512.0);
            }
            m_traces.push_back(std::move(t));
        }
    };
    {
        // The acquisition thread refills the live rings: read them under the lock.
        std::lock_guard<std::mutex> lock(SPmutex);
        read(m_live, LiveAssign);
    }
    // The log set changes only on this thread.
    read(m_log, LogAssign);
    Requests &= ~ViewRedrawRequest;
    if (widget())
        widget()->update();
}

void TfrmDataView::ChooseChannels(uint32_t liveMask, uint32_t logMask)
{
    ChoiceMade = true;
    for (int c = 0; c < ChannelMax; ++c) {
        if (liveMask & (1u << c))
            LiveAssign[size_t(c)] = ViewNumber;
        if (logMask & (1u << c))
            LogAssign[size_t(c)] = ViewNumber;
    }
    SelectionChanged = true;
    if (liveMask == 0 && logMask == 0)
        Requests |= ViewCloseRequest;
}

void TfrmDataView::closeEvent(QCloseEvent* event)
{
    // The refresh thread frees the view and gives its channels back.
    event->ignore();
    Requests |= ViewCloseRequest;
}

void TfrmDataView::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    Requests |= ViewRedrawRequest;
}

} // namespace zozer
