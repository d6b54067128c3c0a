#pragma once
// The archive window's data side of the graph painter: the stamps, values
// and value texts of the loaded graph file, through the window's channel
// column map. The drawing side (a picture, or a recording in tests) derives
// from this and adds the drawing callbacks.
#include "tomvera/SimpleGraph.h"
#include <array>

namespace tomvera {

class CSVGraph;

class TGraphDataHost : public IGraphHost {
public:
    // Channel n shows column ColumnMap[n] of the graph; -1: not shown.
    std::array<int32_t, kGraphChannels> ColumnMap{-1, -1, -1, -1, -1, -1, -1, -1};

    // The graph answered from; nullptr, or one that has not finished
    // loading, answers with nothing. The window owns it.
    void SetGraph(const CSVGraph* graph) { m_graph = graph; }
    const CSVGraph* Graph() const { return m_graph; }

    // One entry per distinct stamp from the row shown at start to the row
    // shown at start + span, then one more (the next stamp, or the last one
    // again at the end of the graph); never more than span + 2.
    int GraphGetTimes(int32_t start, int32_t span, int32_t* out) override;
    // The values of the first row of each of those stamps, entry for entry.
    int GraphGetValues(int channel, int32_t start, int32_t span, float* out) override;
    // The value text of the row shown at that time, at most 16 characters.
    QString GraphGetValueText(int channel, int32_t time) override;

private:
    // The graph when its rows are loaded.
    const CSVGraph* Loaded() const;
    // The column of a channel, or -1.
    int ColumnOf(int channel) const;
    template <typename Emit>
    int Walk(int32_t start, int32_t span, Emit emit) const;

    const CSVGraph* m_graph = nullptr;
};

} // namespace tomvera
