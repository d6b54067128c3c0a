#pragma once
// The parameter page's graph without its widgets: which rows are plotted,
// the live sample store they feed, the painter's channel records, the
// sample times (tenths of a second since the graph started, less the time
// spent paused), the painter's data callbacks, and the channel colours of
// Belvane.ini [GraphColor].
#include "common/LiveGraph.h"
#include "pivella/GraphPainter.h"
#include "pivella/ParamRow.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pivella {

// ---- channel colours, [GraphColor] CH1..CH9 ----
using TGraphColors = std::array<uint32_t, kGraphChannels>;
// Red, green, blue, yellow, aqua, fuchsia, lime, grey, white (Windows
// colour values, red in the low byte).
inline constexpr TGraphColors kDefaultGraphColors = {255, 32768, 16711680, 65535, 16776960,
                                                     16711935, 65280, 8421504, 16777215};
// Each key as stored (a value written by another program is taken as it is;
// only its low 24 bits make the colour); the default where a key is missing.
TGraphColors ReadGraphColors(const QString& iniFile);
// Writes CH1..CH9 under the file's lock, atomically, other keys kept.
bool WriteGraphColors(const QString& iniFile, const TGraphColors& colors);

// ---- what the graph needs of one parameter row ----
struct TGraphRow {
    QString name;
    bool visible = false;
    bool longText = false;
    int valueKind = 0;          // 0 text, other numbers
    QByteArray attributes;      // the unit text with its display attributes (8-bit)
    double minimum = 0, maximum = 0;
    int rangeMode = 0;          // 0 automatic, 1 predefined, 2 custom
    float sample = 0;           // the newest value (0 before the first)
    QString valueText;          // the value as shown (states)
};

// What the graph reads of a parameter row: the newest value of its
// statistics ring as the sample, the attributes in the 8-bit code page.
TGraphRow GraphRowOf(const TParamRow& row);

// The rows to plot: visible rows that are not long text, in list order, at
// most nine.
std::vector<int> GraphChannelMap(const std::vector<TGraphRow>& rows);
// The painter's record of a plotted row: shown, the range truncated toward
// zero, the colour, steps for a text row or one whose attributes carry
// STATES, the unit (the attributes' display text) as label.
graph_chanel_t GraphChannelRecord(const TGraphRow& row, uint32_t color);

// The custom, automatic or predefined range chosen in the settings dialog,
// applied to a row.
enum class TGraphRange { Predefined, Auto, Custom };
struct TRowRange {
    double minimum = 0, maximum = 0;
    bool trackMinimum = false, trackMaximum = false;
    int rangeMode = 0;
    bool modeChanged = false;   // false: the row keeps its range mode
};
TRowRange GraphRowRange(TGraphRange choice, const TGraphRow& row, int customLow, int customHigh);
// A range chosen in the settings dialog, written back to the row (its range
// mode only when the choice sets one).
void ApplyGraphRange(TParamRow& row, const TRowRange& range);

class TParamGraph {
public:
    // Makes a store of `channels` channels and 100 rows; throws
    // velstra::LiveGraph::LiveGraphExeption when the store cannot be made.
    // The clock starts at `nowMs`.
    void Start(int channels, uint32_t nowMs);
    void Stop() { m_store.reset(); }
    const velstra::LiveGraph* Store() const { return m_store.get(); }
    bool Running() const { return m_store != nullptr; }

    // Time spent paused is left out of the sample times.
    void AddPause(uint32_t ms) { m_pausedMs += ms; }
    // A pause from `fromMs` to `toMs`, counted only from the graph's start
    // (a pause begun before it is cut there); nothing without a store.
    void AddPauseBetween(uint32_t fromMs, uint32_t toMs);
    uint32_t PausedMs() const { return m_pausedMs; }
    // (now - start - paused) div 100, as the unsigned clock wraps.
    int32_t SampleTime(uint32_t nowMs) const;
    // A new row at the sample time of `nowMs` (none when not newer than the
    // last), filled from the rows the channels plot: text rows as states,
    // others as numbers.
    void AddSamples(uint32_t nowMs, const std::vector<const TGraphRow*>& channelRows);
    // A zoom: the store takes the new span and is emptied.
    void Resize(int32_t span);

    // The painter's data callbacks.
    int GetTimes(int32_t first, int32_t span, int32_t* out) const;
    int GetValues(int channel, int32_t first, int32_t span, float* out) const;
    void GetStateText(int channel, int32_t time, char* out16) const;

private:
    std::unique_ptr<velstra::LiveGraph> m_store;
    uint32_t m_startMs = 0;
    uint32_t m_pausedMs = 0;
};

} // namespace pivella
