#pragma once
// The value side of a plain parameter row, without widgets: how a value text
// is classified (text, whole number, decimal), the range the row's mini graph
// starts from (the unit's "~" attributes, else a table of known units), the
// running MIN/MAX/AVG statistics with their text, the ring of the last 32
// values and the bars of the 30-bar mini graph.
//
// One TParamStatistics lives in each row's model (pivotra/OviraParamModel);
// the row widget paints the bars that MiniGraph() computes. The session
// window, the graph and the parameter log read the public fields directly.
#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace pivotra {

// A unit that the mini graph knows a starting range for: `pattern` is a
// case-sensitive regular expression searched anywhere in the unit text.
struct known_unit_t {
    const char* pattern;
    double min;
    double max;
};
inline constexpr int KNOWN_UNIT_COUNT = 9;
extern const std::array<known_unit_t, KNOWN_UNIT_COUNT> known_units_t;

// The first row of known_units_t whose pattern matches `unit`; -1 for none.
int MatchKnownUnit(const QString& unit);

// What a value text holds: 0 not a number, 1 a whole number, 2 a decimal
// number ("." or "," as separator; `decimals` digits after it).
// "+5" and "5+" are whole numbers, "+-5" and "5 V" are not numbers.
struct ValueClass {
    int numberKind = 0;
    int decimals = 0;
};
ValueClass ClassifyValueText(const QString& text);

// The leading number of a value text, read with "." as the decimal point
// whatever the locale ("12,5" reads as 12, "5+" as 5); 0 when it has none.
double ValueTextToDouble(const QString& text);

// Number kinds.
inline constexpr int NUMBER_NONE = 0;
inline constexpr int NUMBER_INTEGER = 1;
inline constexpr int NUMBER_DECIMAL = 2;

// Range modes of a row as the graph uses them (RangeFromDictionary).
inline constexpr int RANGE_AUTOMATIC = 0;
inline constexpr int RANGE_PREDEFINED = 1;
inline constexpr int RANGE_CUSTOM = 2;

// Colours of the mini graph's bars (ARGB).
inline constexpr uint32_t kBarPositiveOutline = 0xFF00008B;
inline constexpr uint32_t kBarPositiveFill = 0xFFADD8E6;
inline constexpr uint32_t kBarNegativeOutline = 0xFF8B0000;
inline constexpr uint32_t kBarNegativeFill = 0xFFF08080;
inline constexpr uint32_t kBarMixedOutline = 0xFF000000;
inline constexpr uint32_t kBarMixedFill = 0xFFD3D3D3;

// One bar of the mini graph: the quadrilateral (x, base), (x, base - ha),
// (x + b, base - hc), (x + b, base) and its colours.
struct MiniGraphBar {
    std::array<QPointF, 4> corners;
    uint32_t outline = 0;
    uint32_t fill = 0;
};

// The whole mini graph for a canvas of width x height pixels: 30 bars from
// the oldest value on, and the zero line at y `base` across the canvas.
struct MiniGraphPicture {
    std::vector<MiniGraphBar> bars;
    double base = 0;
    double width = 0;
};

inline constexpr int kSampleRing = 32;
inline constexpr int kGraphBars = 30;

class TParamStatistics {
public:
    // ---- read by the session window, the graph and the parameter log ----
    double Minimum = 0;          // lower end of the range; the mini graph's bottom
    double Maximum = 0;          // upper end of the range; the mini graph's top
    double DictMin = 0;          // MIN of the unit's attributes (0 when absent; 0 for STATES)
    double DictMax = 0;          // MAX of the unit's attributes (0 when absent; the count for STATES)
    bool HasDictMin = false;     // the unit's attributes give a lower end (MIN, or STATES from 0)
    bool HasDictMax = false;     // the unit's attributes give an upper end (MAX, or STATES)
    double Average = 0;          // running average: Average * 0.9 + v * 0.1
    std::array<double, kSampleRing> Samples{};
    bool AutoMin = false;        // Minimum follows the data
    bool AutoMax = false;        // Maximum follows the data
    bool Analysed = false;       // NumberKind is valid
    int RangeFromDictionary = RANGE_AUTOMATIC;   // 1: the range comes from the unit's attributes
    int NextSample = 0;          // ring slot of the next value (taken modulo 32)
    int NumberKind = NUMBER_NONE;
    int Decimals = 0;
    QString StatsText;           // "MIN: .., MAX: .., AVG: .."; empty after Reset

    // Forgets the classification, the average, the samples and the text;
    // Minimum, Maximum and NextSample stay.
    void Reset();

    // A new value. `count` is the number of new values the row took since
    // its last reset, not counting this one: the third value (count 2)
    // classifies the text and, with `graphEnabled`, sets the range from
    // `unitAttributes` (the unit text with its "~" part) or `unit`. With
    // `graphEnabled` and a numeric text the range follows the data, the
    // average, the text and the ring take the value. Returns true when the
    // statistics took the value (the mini graph is due).
    bool Update(const QString& valueText, uint32_t count, bool graphEnabled, const QString& unit,
                const QString& unitAttributes);

    // Before each drawing: a range without width becomes Minimum..Minimum + 1.
    void WidenRange();

    // The bars for a canvas of `width` x `height` pixels (the range as it
    // stands; call WidenRange first). No bars for a canvas narrower than 30
    // pixels or a range that is not a finite positive width.
    MiniGraphPicture MiniGraph(int width, int height) const;

private:
    void SetRange(const QString& unit, const QString& unitAttributes);
};

} // namespace pivotra
