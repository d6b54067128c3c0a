#include "common/LiveGraph.h"
#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace velstra {

LiveGraph::LiveGraph(int channels, int capacity)
{
    if (channels <= 0)
        throw LiveGraphExeption{2};
    try {
        m_stateTexts.resize(size_t(channels));
        m_stateFlags.assign(size_t(channels), false);
    } catch (const std::bad_alloc&) {
        throw LiveGraphExeption{1};
    } catch (const std::length_error&) {
        throw LiveGraphExeption{1};
    }
    m_channels = channels;
    SetLength(capacity);
}

void LiveGraph::SetLength(int capacity)
{
    if (capacity <= 0)
        throw LiveGraphExeption{2};
    // Whatever happens below, the store is empty afterwards.
    m_current = -1;
    m_oldest = 0;
    m_visibleCount = 0;
    if (size_t(capacity) > std::numeric_limits<size_t>::max() / sizeof(float) / size_t(m_channels))
        throw LiveGraphExeption{1};
    try {
        std::vector<float> samples(size_t(capacity) * size_t(m_channels), 0.0f);
        std::vector<int32_t> times(size_t(capacity), 0);
        std::vector<int> visible(size_t(capacity), 0);
        m_samples.swap(samples);
        m_times.swap(times);
        m_visible.swap(visible);
    } catch (const std::bad_alloc&) {
        throw LiveGraphExeption{1};
    } catch (const std::length_error&) {
        throw LiveGraphExeption{1};
    }
    m_capacity = capacity;
}

void LiveGraph::AddRow(int32_t t)
{
    if (m_current >= 0 && m_times[size_t(m_current)] >= t)
        return;
    int n = 0;
    if (m_current < 0) {
        m_current = 0;
        m_oldest = 0;
    } else {
        // The row filled so far becomes visible.
        n = m_visibleCount + 1;
        m_current = (m_current + 1) % m_capacity;
        // A full ring: the new row takes the oldest kept slot, which must
        // leave the visible rows first (it would show the new row's time out
        // of order and samples of two different moments).
        if (n >= m_capacity) {
            m_oldest = (m_oldest + 1) % m_capacity;
            n = m_capacity - 1;
        }
    }
    const int64_t limit = int64_t(t) - m_capacity;
    while (n > 2 && int64_t(m_times[size_t(m_oldest)]) < limit) {
        m_oldest = (m_oldest + 1) % m_capacity;
        --n;
    }
    for (int i = 0; i < n; ++i)
        m_visible[size_t(i)] = (m_oldest + i) % m_capacity;
    m_times[size_t(m_current)] = t;
    m_visibleCount = n;
}

void LiveGraph::SetValue(int channel, float value)
{
    if (channel < 0 || channel >= m_channels || m_current < 0)
        return;
    m_samples[size_t(m_current) * size_t(m_channels) + size_t(channel)] = value;
}

void LiveGraph::SetState(int channel, const QString& text)
{
    if (channel < 0 || channel >= m_channels || m_current < 0)
        return;
    m_stateFlags[size_t(channel)] = true;
    auto& texts = m_stateTexts[size_t(channel)];
    int i = 0;
    while (i < kStateTexts && !texts[size_t(i)].isEmpty() && texts[size_t(i)] != text)
        ++i;
    if (i < kStateTexts && texts[size_t(i)] != text)
        texts[size_t(i)] = text;
    m_samples[size_t(m_current) * size_t(m_channels) + size_t(channel)] = float(i);
}

bool LiveGraph::IsStateChannel(int channel) const
{
    return channel >= 0 && channel < m_channels && m_stateFlags[size_t(channel)];
}

int LiveGraph::FindRow(int32_t t) const
{
    if (m_visibleCount == 0 || t <= GetTime(0))
        return 0;
    const int last = m_visibleCount - 1;
    if (t >= GetTime(last))
        return last;
    // The last row at or before t; the first row is at or before it already.
    int lo = 0, hi = last;
    while (hi - lo > 1) {
        const int m = lo + (hi - lo) / 2;
        if (GetTime(m) <= t)
            lo = m;
        else
            hi = m;
    }
    return lo;
}

QString LiveGraph::GetText(int channel, int index) const
{
    if (channel < 0 || channel >= m_channels || index < 0 || index >= m_visibleCount)
        return QString();
    const float v = GetValue(channel, index);
    if (m_stateFlags[size_t(channel)]) {
        const int i = int(v);
        if (i < 0 || i >= kStateTexts)
            return QString();
        return m_stateTexts[size_t(channel)][size_t(i)];
    }
    return QString::asprintf("%.5g", double(v));
}

namespace {

// Walks the rows from the one covering start to the one covering
// start + span and hands each row index to take(row); then the extra entry.
template <class Take>
int Walk(const LiveGraph& store, int32_t start, int32_t span, Take take)
{
    if (store.GetRowCount() == 0 || span < 0)
        return 0;
    const int64_t endTime = std::min<int64_t>(int64_t(start) + span, std::numeric_limits<int32_t>::max());
    const int first = store.FindRow(start);
    const int last = store.FindRow(int32_t(endTime));
    const int cap = span + 2;
    int taken = 0;
    for (int r = first; r <= last; ++r) {
        if (taken == cap)
            return taken;
        take(taken++, r);
    }
    if (taken < cap) {
        // The next row, or the last one again, so the trace reaches the edge.
        const int next = last + 1 < store.GetRowCount() ? last + 1 : last;
        take(taken++, next);
    }
    return taken;
}

} // namespace

int GraphWalkTimes(const LiveGraph* store, int32_t start, int32_t span, int32_t* out)
{
    if (!store)
        return 0;
    return Walk(*store, start, span, [&](int i, int r) { out[i] = store->GetTime(r); });
}

int GraphWalkValues(const LiveGraph* store, int channel, int32_t start, int32_t span, float* out)
{
    if (!store || channel < 0 || channel >= store->GetChannelCount())
        return 0;
    return Walk(*store, start, span, [&](int i, int r) { out[i] = store->GetValue(channel, r); });
}

QString GraphStateText(const LiveGraph* store, int channel, int32_t t)
{
    if (!store || store->GetRowCount() == 0)
        return QString();
    return store->GetText(channel, store->FindRow(t));
}

} // namespace velstra
