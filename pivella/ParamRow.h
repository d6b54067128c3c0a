#pragma once
// One live parameter of the session's parameter screen, without its widgets:
// name, unit with its display attributes, value, change mark, and the
// statistics the row keeps once the screen runs (value kind, range, running
// average, the last 32 values for the small chart).
//
// The row frame (pivella/ui/ParamFrames) shows what this holds; the log and
// the graph read the value kind, range and range mode from here.
#include <QString>
#include <array>
#include <vector>

namespace pivella {

class TParamRow {
public:
    enum TValueKind { KindText = 0, KindInteger = 1, KindReal = 2 };
    enum TRangeMode { RangeAuto = 0, RangePredefined = 1, RangeCustom = 2 };
    static constexpr int kSamples = 32;
    static constexpr int kChartPoints = kSamples - 1;
    static constexpr int kNormalHeight = 35;
    static constexpr int kLongTextHeight = 75;

    explicit TParamRow(int index = 0);

    // The name, trimmed of blanks.
    void SetName(const QString& text);
    // The unit text as the dictionary has it: the part before the first '~'
    // is the unit, the whole text carries the display attributes.
    void SetUnit(const QString& text);
    // A value text (trimmed); NoValue shows "---" and empties the value.
    void SetValue(const QString& text);
    void SetNoValue();
    // The change mark " *" after the value.
    void MarkChanged(bool on);
    void SetLongText();
    // One statistics update (classification on the second one, range and
    // value statistics while statistics are on).
    void UpdateStatistics();

    // What the value label shows: the value ("---" when empty) and the mark.
    QString ResultText() const;
    // "MIN:..., MAX:..., AVG:..." of the last update (empty before).
    QString MinMaxText() const { return m_minMax; }
    // The chart's 31 points, oldest first (the newest value is left out).
    std::vector<double> ChartPoints() const;
    double AxisMin() const { return minimum - 0.1 * minimum; }
    double AxisMax() const { return maximum + 0.1 * maximum; }
    // Whether the fold-out box, the statistics text and the chart show.
    bool StatisticsShown() const { return statisticsOn && valueKind != KindText; }
    bool IsLongText() const { return longText != 0; }

    // The kind of a value text, and its digits after the decimal point.
    static void Classify(const QString& text, int& kind, int& decimals);
    // A value text read as a number: '.' is the decimal point whatever the
    // locale, reading stops at the first character that does not belong to
    // the number ("3,5" reads 3); nothing readable is 0.
    static double ReadNumber(const QString& text);
    // The range of the first known unit matching somewhere in `unit`.
    static bool KnownUnitRange(const QString& unit, double& min, double& max);

    // ---- state (read by the screen, the log and the graph) ----
    bool marked = false;
    int longText = 0;            // 16 for a long-text row
    int index = 0;
    int itemIndex = -1;
    int stripe = 0;
    int itemNumber = 0;
    int baseHeight = kNormalHeight;
    int statisticsOn = 0;
    int updateCount = 0;
    bool changePressed = false;
    bool visible = false;        // the row is shown in the list
    bool hasCheck = true;        // the selection grid gives it a check box
    bool checked = false;        // its check box in the selection grid
    QString valueText, nameText, unitText, attributesText;
    double minimum = 0, maximum = 0, average = 0;
    std::array<double, kSamples> samples{};
    bool trackMinimum = true, trackMaximum = true;
    int rangeMode = RangeAuto;
    int sampleIndex = 0;
    int valueKind = KindText;
    int decimals = 0;
    // Bumped by every change the frame has to show.
    unsigned revision = 0;

private:
    void ReadRange();
    QString m_minMax;
};

} // namespace pivella
