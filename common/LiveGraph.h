#pragma once
// The live sample store behind the starters' parameter graphs: a ring
// of rows, each with one time stamp and one sample per channel. A channel
// holds numbers, or states (short texts such as ON and OFF) stored as the
// index of the text among the channel's eight. The ring spans as many time
// units as it has rows; older rows drop out, but two rows always stay.
//
// The window adds a row on each parameter update and fills its samples; the
// row being filled becomes visible with the next AddRow. The painter's
// callbacks read the visible rows back by time (GraphWalkTimes and
// GraphWalkValues below). Main thread only.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace velstra {

class LiveGraph {
public:
    // Thrown by the constructor and SetLength: code 1 when memory ran out,
    // 2 when the channel count or the capacity is 0 (or the capacity below).
    struct LiveGraphExeption {
        int code;
    };

    static constexpr int kStateTexts = 8;

    LiveGraph(int channels, int capacity);

    // Replaces the ring by an empty one of that many rows (the time span kept);
    // the channels' state texts stay.
    void SetLength(int capacity);

    // Starts a new row at time t; nothing when the current row is at t or
    // later (a second update within one time unit fills the same row).
    void AddRow(int32_t t);
    // Samples of the current row; ignored for a channel out of range or
    // before the first AddRow.
    void SetValue(int channel, float value);
    void SetState(int channel, const QString& text);

    // The visible index of the last row at or before t (0 when none is).
    int FindRow(int32_t t) const;
    // Visible index and channel must be in range.
    int32_t GetTime(int index) const { return m_times[size_t(m_visible[size_t(index)])]; }
    float GetValue(int channel, int index) const
    {
        return m_samples[size_t(m_visible[size_t(index)]) * size_t(m_channels) + size_t(channel)];
    }
    // The sample as text: the state text, or the number with five
    // significant digits; empty out of range.
    QString GetText(int channel, int index) const;

    int GetChannelCount() const { return m_channels; }
    int GetRowCount() const { return m_visibleCount; }
    int Capacity() const { return m_capacity; }
    bool IsStateChannel(int channel) const;

private:
    std::vector<float> m_samples;
    std::vector<std::array<QString, kStateTexts>> m_stateTexts;
    std::vector<bool> m_stateFlags;
    std::vector<int32_t> m_times;
    std::vector<int> m_visible;
    int m_current = -1;
    int m_oldest = 0;
    int m_channels = 0;
    int m_visibleCount = 0;
    int m_capacity = 0;
};

// The painter's data rule over a store. From the row covering `start` to the
// row covering start + span, one entry per row (times strictly grow), then
// one more: the next row's, or the last one again when no row follows. At
// most span + 2 entries are written; the result is their number. 0 without
// a store or rows, or for a channel out of range.
int GraphWalkTimes(const LiveGraph* store, int32_t start, int32_t span, int32_t* out);
int GraphWalkValues(const LiveGraph* store, int channel, int32_t start, int32_t span, float* out);
// The text of a channel at the row covering t; empty without a store or rows.
QString GraphStateText(const LiveGraph* store, int channel, int32_t t);

} // namespace velstra
