#pragma once
// What the graph view shows of a loaded parameter log, and where that
// choice is kept: per channel whether it is shown, its column, colour and
// value range (predefined by the recording, automatic from the data, or
// custom), and the screen's background, grid colour and grid flag.
//
// A graph file with an INI head keeps the choice in its appended head (in
// the graph's memory until CSVGraph::SaveAppendedHead writes it back); a
// plain CSV file in a settings file beside it, named after it with ".ini"
// in place of its extension ("a.csv" -> "a.ini").
//
// Sections, each with the keys CH1 .. CH8: ACTIVE ("1"/"0"), SELECTED
// (column index, -1 none), COLOR (0x00BBGGRR, decimal), RANGES ("AUTO",
// "PREDEF" or "low;high"); GRAPH_SCREEN: BACKGROUND_COLOR, GRID_COLOR,
// GRID_ON.
//
// Numbers typed by the user are read with the user's locale (its decimal
// separator only); the head's MIN and MAX take "." and "," both as the
// locale's separator. Stored custom ends are whole numbers.
#include <QString>
#include <array>
#include <cstdint>

namespace tomvera {

class CSVGraph;

inline constexpr int kGraphSetChannels = 8;

// Range kinds as the painter's channel record keeps them.
enum GraphRangeMode : int32_t { RangePredefined = 0, RangeAuto = 1, RangeCustom = 2 };

// The colours of channels 1..8 before anything was stored (0x00BBGGRR).
inline constexpr std::array<uint32_t, kGraphSetChannels> kGraphDefaultColors{
    255, 32768, 16711680, 65535, 16776960, 16711935, 65280, 8421504};

// One channel as the settings dialog opens with it.
struct GraphChannelStart {
    int selected = -1;        // index into the column list; -1: none
    bool active = false;
    bool predefEnabled = false;
    int32_t mode = RangeAuto;
    QString low, high;        // the range edits' texts
    uint32_t color = 0;
};

struct GraphSettingsStart {
    std::array<GraphChannelStart, kGraphSetChannels> channels;
    uint32_t background = 0;
    uint32_t grid = 0xFEFEFE;
    bool gridOn = true;
};

// The dialog's result, read by the graph view after OK.
struct GraphChoice {
    std::array<int32_t, kGraphSetChannels> columns{};    // -1: the channel is not shown
    std::array<bool, kGraphSetChannels> active{};
    std::array<int32_t, kGraphSetChannels> selected{};   // the chosen column also when not shown
    std::array<uint32_t, kGraphSetChannels> colors{};
    std::array<int32_t, kGraphSetChannels> modes{};
    std::array<float, kGraphSetChannels> lows{}, highs{};   // custom ranges only
    std::array<QString, kGraphSetChannels> lowTexts, highTexts;   // the range edits' texts
    uint32_t background = 0;
    uint32_t grid = 0xFEFEFE;
    bool gridOn = true;
    bool saved = false;   // the choice reached the file
};

// "a.csv" -> "a.ini" (the last extension replaced; one added when none).
QString GraphSettingsFileName(const QString& graphFile);

// The column's section of the head holds MIN or MAX (never for a file
// without a head).
bool HasPredefinedRange(CSVGraph& graph, int column);

// The dialog's start from the stored keys (defaults where none).
GraphSettingsStart ReadGraphSettings(CSVGraph& graph);

// A range edit's text as a number in the user's locale; 0 when it is none.
float ParseRangeEnd(const QString& text);

// Stores the choice (its sections after any the store held); returns
// whether it reached the file. Colours are written as signed decimal
// numbers, as they are read. With `shown` (what the dialog opened with), a
// value the user did not change stays as the store has it (an index beyond
// the columns, a colour or flag in another spelling, a custom range with
// decimals); a missing key is always written.
bool StoreGraphSettings(CSVGraph& graph, const GraphChoice& choice, const GraphSettingsStart* shown = nullptr);

// Widens an automatic range to round numbers: (0, 37) -> (0, 40),
// (-3, 1234) -> (-2000, 2000); a range of ten or less stays, an empty one
// gets high = low + 1.
void RoundAutoRange(int32_t& low, int32_t& high);

// The range the painter draws a channel of `column` with in a mode; custom
// ends are the dialog's.
void ChannelRange(CSVGraph& graph, int column, int32_t mode, float customLow, float customHigh, int32_t& low,
                  int32_t& high);

} // namespace tomvera
