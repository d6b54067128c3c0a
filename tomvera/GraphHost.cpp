/*
 * Serves time stamps, channel values and value texts of the loaded graph for a window of time.
 * Loaded gates the calls, accepting only a loaded or old-format graph that has rows. ColumnOf maps
 * a channel through ColumnMap to a valid column. Walk picks the rows of a window, one per distinct
 * stamp, and both GraphGetTimes and GraphGetValues fill the caller's array through it, so their
 * entries line up by index.
 */
#include "tomvera/GraphHost.h"
#include "tomvera/CSVGraph.h"
#include <algorithm>
#include <climits>

namespace tomvera {

const CSVGraph* TGraphDataHost::Loaded() const
{
    if (!m_graph)
        return nullptr;
    const int32_t status = m_graph->GetStatus();
    // Any other status, or a graph without rows, counts as not loaded.
    return (status == CSVGraph::StatusLoaded || status == CSVGraph::StatusOldFormat) && m_graph->GetRowCount() > 0
               ? m_graph
               : nullptr;
}

int TGraphDataHost::ColumnOf(int channel) const
{
    const CSVGraph* g = Loaded();
    if (!g || channel < 0 || channel >= kGraphChannels)
        return -1;
    const int32_t column = ColumnMap[size_t(channel)];
    // A mapped column that is negative or past the graph's columns gives -1, like an unmapped
    // channel.
    return column >= 0 && column < g->GetColCount() ? column : -1;
}

// Calls emit(k, row) for each entry k; returns the count.
template <typename Emit>
int TGraphDataHost::Walk(int32_t start, int32_t span, Emit emit) const
{
    const CSVGraph* g = Loaded();
    if (!g || span < 0)
        return 0;
    const int rows = g->GetRowCount();
    const int32_t* t = g->TimeData();
    const int first = g->FindSample(start);
    const int last = g->FindSample(int32_t(std::min<int64_t>(int64_t(start) + span, INT32_MAX)));
    // At most span + 2 entries are written, so for span 10 the caller's array needs 12 slots.
    const int64_t limit = int64_t(span) + 2;
    int count = 0;
    bool havePrevious = false;
    int32_t previous = 0;
    int r = first;
    for (; r <= last; ++r) {
        // Rows repeating the previous stamp are skipped, so each entry is the first row of its
        // stamp.
        if (!havePrevious || t[r] != previous) {
            emit(count++, r);
            if (count == limit)
                return count;
        }
        previous = t[r];
        havePrevious = true;
    }
    // Past the end of the window: rows still on the last stamp are skipped;
    // the next stamp (or the last row read) is the one entry more.
    int read = last;
    while (r < rows && t[r] == previous)
        read = r++;
    emit(count++, r < rows ? r : read);
    return count;
}

int TGraphDataHost::GraphGetTimes(int32_t start, int32_t span, int32_t* out)
{
    const int32_t* t = Loaded() ? Loaded()->TimeData() : nullptr;
    // t is null when no graph is loaded, but Walk then returns 0 before emit runs.
    return Walk(start, span, [&](int k, int row) { out[k] = t[row]; });
}

int TGraphDataHost::GraphGetValues(int channel, int32_t start, int32_t span, float* out)
{
    const int column = ColumnOf(channel);
    if (column < 0)
        return 0;
    const float* v = Loaded()->ColumnData(column);
    return Walk(start, span, [&](int k, int row) { out[k] = v[row]; });
}

QString TGraphDataHost::GraphGetValueText(int channel, int32_t time)
{
    const int column = ColumnOf(channel);
    if (column < 0)
        return QString();
    // The row is the one FindSample gives for the time, and the text is cut to 16 characters.
    return Loaded()->GetValueText(column, Loaded()->FindSample(time)).left(16);
}

} // namespace tomvera
