/*
 * Keeps widgets only for the shown rows in or near the view and places every shown row under the
 * one before, at a height that is measured or, until then, estimated. Every entry point (new rows,
 * Clear, Refresh, RowsChanged, font, resize, move, viewport resize) ends in Relayout. Relayout
 * shields itself against calls made during a layout and runs LayoutOnce again while such calls ask
 * for it. LayoutOnce places the rows, gives up the widgets that left the band, takes widgets for
 * rows that came in, and measures them. Widgets it gives up go to a pool of at most 48; any beyond
 * that are deleted.
 */
#include "pivotra/ui/ParamRowList.h"
#include "pivotra/ui/OviraParam.h"
#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace pivotra {

namespace {

// Spare widgets kept for rows that come into view later.
constexpr size_t kSpareWidgets = 48;

} // namespace

// The viewport is watched as well as this widget, because the band of rows that get widgets
// depends on the viewport's height. A resize of the viewport alone would otherwise leave rows
// without widgets.
TParamRowList::TParamRowList(QScrollArea* box) : QWidget(box), m_box(box), m_viewport(box->viewport())
{
    setObjectName(QStringLiteral("sc_paramListRows"));
    box->setWidget(this);
    m_viewport->installEventFilter(this);
}

// The bound widgets are released before the vectors are cleared, since Release reads m_widget.
// m_total becomes -1, which no computed total equals, so the next layout always sets the minimum
// height again.
void TParamRowList::Forget()
{
    for (size_t i = 0; i < m_widget.size(); ++i)
        Release(i);
    m_rows.clear();
    m_height.clear();
    m_top.clear();
    m_widget.clear();
    m_total = -1;
}

void TParamRowList::Clear()
{
    Forget();
    Relayout();
}

// Every height and top starts at -1 (not known). The scroll bar goes to 0 before the layout, so
// the band that gets widgets is the top of the new list.
void TParamRowList::SetRows(const TParamRows& rows)
{
    Forget();
    m_rows = rows;
    m_height.assign(rows.size(), -1);
    m_top.assign(rows.size(), -1);
    m_widget.assign(rows.size(), nullptr);
    m_box->verticalScrollBar()->setValue(0);
    Relayout();
}

// Only rows that have widgets are synced. The Relayout after it measures them again, so a value
// that now wraps onto another line moves the rows below it.
void TParamRowList::Refresh()
{
    for (TOviraParam* w : m_widget)
        if (w)
            w->Sync();
    Relayout();
}

void TParamRowList::RowsChanged()
{
    Relayout();
}

// Pooled widgets get the size too, so a widget taken later matches the others. Every measured
// height and estimate was taken at the old font, so all of them are dropped.
void TParamRowList::SetFontSize(int size)
{
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    for (TOviraParam* w : m_widget)
        if (w)
            w->SetFontSize(size);
    for (TOviraParam* w : m_spare)
        w->SetFontSize(size);
    std::fill(m_height.begin(), m_height.end(), -1);
    m_estimate.clear();
    Relayout();
}

TOviraParam* TParamRowList::BoundWidget(int index) const
{
    return index >= 0 && index < static_cast<int>(m_widget.size()) ? m_widget[static_cast<size_t>(index)] : nullptr;
}

// The first Relayout brings the tops up to date. The list scrolls only when the row is not wholly
// in view, and then puts its top at the view's top: with a view of 0..600 and a row at 900 that is
// 40 high, 940 > 600, so the bar goes to 900. The second Relayout binds a widget to the row at its
// new place.
TOviraParam* TParamRowList::RowWidget(int index)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()) || !m_rows[static_cast<size_t>(index)]->Shown)
        return nullptr;
    Relayout();
    const size_t i = static_cast<size_t>(index);
    QScrollBar* bar = m_box->verticalScrollBar();
    const int viewH = m_viewport ? m_viewport->height() : 0;
    if (m_top[i] < bar->value() || m_top[i] + Height(i) > bar->value() + viewH)
        bar->setValue(m_top[i]);
    Relayout();
    return m_widget[i];
}

int TParamRowList::WidgetCount() const
{
    int n = static_cast<int>(m_spare.size());
    for (TOviraParam* w : m_widget)
        n += w ? 1 : 0;
    return n;
}

int TParamRowList::RowTop(int index) const
{
    return index >= 0 && index < static_cast<int>(m_top.size()) ? m_top[static_cast<size_t>(index)] : -1;
}

// Only a change of width drops the measured heights and estimates, because wrapped values take
// another height at another width. A change of height alone, such as LayoutOnce's own resize,
// keeps them.
void TParamRowList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != m_width) {
        m_width = event->size().width();
        std::fill(m_height.begin(), m_height.end(), -1);
        m_estimate.clear();
    }
    Relayout();
}

// The scroll area scrolls by moving this widget, so each move changes which rows fall in the band.
void TParamRowList::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    Relayout();
}

bool TParamRowList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_viewport && event->type() == QEvent::Resize)
        Relayout();
    return QWidget::eventFilter(watched, event);
}

// The shape of a row as far as its height goes, beside its kind.
int TParamRowList::ShapeOf(const TParamRow& row) const
{
    // Packs the parts that set a row's height into one key: bit 0 graph open, bit 1 value below,
    // bit 2 second label, and the base height from bit 3 up. For example, an open graph with a
    // second label and a base height of 24 gives 1 | 4 | 192 = 197.
    const TOviraParamModel& m = row.Model;
    return (row.GraphOpen ? 1 : 0) | (m.ValueBelow ? 2 : 0) | (m.SecondLabelVisible ? 4 : 0) | (m.BaseHeight << 3);
}

// A row not measured yet takes the height last measured for its kind and shape. If there is none,
// it takes the model's base height.
int TParamRowList::Height(size_t i) const
{
    if (m_height[i] >= 0)
        return m_height[i];
    const TParamRow& row = *m_rows[i];
    const auto it = m_estimate.find({TOviraParam::KindKey(row), ShapeOf(row)});
    return it != m_estimate.end() ? it->second : row.Model.BaseHeight;
}

// A pooled widget of the same kind is bound to the row. Otherwise a new one is made at the list's
// current font. Its height hook marks only that row as unmeasured, checking the index first, and
// then lays the list out again.
TOviraParam* TParamRowList::Take(TParamRow* row)
{
    const uint64_t kind = TOviraParam::KindKey(*row);
    for (auto it = m_spare.begin(); it != m_spare.end(); ++it) {
        if ((*it)->Kind() != kind)
            continue;
        TOviraParam* w = *it;
        m_spare.erase(it);
        w->Bind(row);
        return w;
    }
    auto* w = new TOviraParam(this, row);
    w->SetFontSize(m_fontSize);
    w->OnHeightChanged = [this](TOviraParam* changed) {
        if (TParamRow* r = changed->Row(); r && r->Index() >= 0 && r->Index() < static_cast<int>(m_height.size()))
            m_height[static_cast<size_t>(r->Index())] = -1;
        Relayout();
    };
    return w;
}

// Focus is taken off a widget that is leaving, so a hidden widget, later bound to another row,
// does not keep the keyboard. deleteLater puts the deletion off until control is back in the event
// loop, so Unbind can still be called on it afterwards.
void TParamRowList::Release(size_t i)
{
    TOviraParam* w = m_widget[i];
    if (!w)
        return;
    m_widget[i] = nullptr;
    if (QWidget* focused = w->focusWidget(); focused && w->isAncestorOf(focused))
        focused->clearFocus();
    w->hide();
    if (m_spare.size() < kSpareWidgets) {
        m_spare.push_back(w);
    } else {
        w->deleteLater();
    }
    w->Unbind();
}

// A call made during a layout only sets m_again. The outer call then runs LayoutOnce again, at
// most four rounds in all, after which it stops even if it was asked again.
void TParamRowList::Relayout()
{
    if (m_inLayout) {
        m_again = true;
        return;
    }
    m_inLayout = true;
    for (int round = 0; round < 4; ++round) {
        m_again = false;
        LayoutOnce();
        if (!m_again)
            break;
    }
    m_inLayout = false;
}

// The scroll area moves this widget up, so -y() is the part scrolled past. The band reaches half a
// view above and below it: with viewTop 1000 and a view height of 600, rows from 700 to 1900 get
// widgets.
void TParamRowList::LayoutOnce()
{
    const int width = this->width();
    const int viewTop = std::max(0, -y());
    const int viewH = m_viewport ? m_viewport->height() : 0;
    const int lo = viewTop - viewH / 2;
    const int hi = viewTop + viewH + viewH / 2;
    const size_t n = m_rows.size();
    std::vector<size_t> wanted;
    int total = 0;
    // Heights measured on the widgets may move the rows below: place, give
    // the rows in view their widgets and measure, until nothing moves.
    for (int pass = 0; pass < 4; ++pass) {
        // Hidden rows get -1 and take no room. The tops use the heights known at this pass.
        total = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!m_rows[i]->Shown) {
                m_top[i] = -1;
                continue;
            }
            m_top[i] = total;
            total += Height(i);
        }
        // wanted fills in ascending index order, which binary_search below needs. Tops grow with
        // the index, so the first top at or below hi ends the search.
        wanted.clear();
        for (size_t i = 0; i < n; ++i) {
            if (m_top[i] < 0)
                continue;
            if (m_top[i] >= hi)
                break;
            if (m_top[i] + Height(i) > lo)
                wanted.push_back(i);
        }
        // Widgets are released before any are taken, so the ones just freed are in the pool for
        // the rows coming in.
        bool moved = false;
        for (size_t i = 0; i < n; ++i)
            if (m_widget[i] && !std::binary_search(wanted.begin(), wanted.end(), i))
                Release(i);
        for (size_t i : wanted) {
            if (!m_widget[i])
                m_widget[i] = Take(m_rows[i]);
            // moved is set only when the measured height differs from the height the tops were
            // placed with. For example, an estimate of 40 and a measured 56 push every row below
            // down by 16, and there is another pass. The measure also becomes the estimate for
            // that kind and shape.
            const int h = m_widget[i]->HeightFor(width);
            if (h != m_height[i]) {
                moved = moved || h != Height(i);
                m_height[i] = h;
                m_estimate[{TOviraParam::KindKey(*m_rows[i]), ShapeOf(*m_rows[i])}] = h;
            }
        }
        if (!moved)
            break;
    }
    // Shades alternate over the shown rows.
    int shade = 0;
    size_t next = 0;
    for (size_t i = 0; i < n && next < wanted.size(); ++i) {
        if (!m_rows[i]->Shown)
            continue;
        if (i == wanted[next]) {
            TOviraParam* w = m_widget[i];
            w->SetAlternate(shade);
            w->setGeometry(0, m_top[i], width, m_height[i]);
            w->show();
            ++next;
        }
        shade ^= 1;
    }
    // When the list is shorter than the view it is stretched to the view's height. The minimum
    // height keeps the scroll range at the true total.
    if (total != m_total) {
        m_total = total;
        setMinimumHeight(total);
        // The scroll box learns the new height at once (a row asked for
        // next may stand below the old end).
        const int h = std::max(total, viewH);
        if (h != height())
            resize(width, h);
    }
}

} // namespace pivotra
