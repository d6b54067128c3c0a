/*
 * Holds one parameter row's shown texts and its statistics. Each setter that changes what the
 * frame draws bumps revision, so a reader can compare revisions to know when to redraw.
 * UpdateStatistics counts its calls. The second call classifies the value and, with statistics on,
 * reads the range. From then on, each call with statistics on and a numeric value widens the
 * tracked bounds, moves the average and writes the 32-value ring that ChartPoints reads.
 */
#include "pivella/ParamRow.h"
#include "device/classic/Dictparam.h"
#include "platform/codepage.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace pivella {

namespace {

struct TKnownUnitSource {
    const char* pattern;   // UTF-8
    float minimum, maximum;
};
const TKnownUnitSource kKnownUnits[] = {
    {"^V$", 0, 5},           {"km ?/ ?h", 0, 100},   {"1 ?/ ?min", 0, 3000},
    {"ot ?/ ?min", 0, 3000}, {"rpm", 0, 3000},       {"\xC2\xB0" "C", 0, 100},
    {"mA$", 0, 100},         {"MPa$", 0, 100},       {"Nm$", 0, 100},
};

struct TKnownUnit {
    QRegularExpression pattern;
    float minimum, maximum;
};

// Built once, on first use, and kept for the program's life.
const std::vector<TKnownUnit>& KnownUnits()
{
    // The lambda runs on the first call only, and C++ runs a static local's initialisation once
    // even under concurrent first calls, so each pattern is compiled once.
    static const std::vector<TKnownUnit> table = [] {
        std::vector<TKnownUnit> t;
        for (const TKnownUnitSource& s : kKnownUnits)
            t.push_back({QRegularExpression(QString::fromUtf8(s.pattern)), s.minimum, s.maximum});
        return t;
    }();
    return table;
}

// Truncates toward zero (2.9 gives 2, -2.9 gives -2). NaN gives 0, and values beyond int's range
// give its limit, because casting such a double straight to int is undefined.
int TruncatedInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

TParamRow::TParamRow(int i) : index(i), stripe(i % 2) {}

void TParamRow::SetName(const QString& text)
{
    nameText = text.trimmed();
    ++revision;
}

void TParamRow::SetUnit(const QString& text)
{
    attributesText = text;
    // The unit is the trimmed text before the first '~' ("km/h ~abc" gives "km/h"). The whole text
    // stays in attributesText for ReadRange.
    const qsizetype tilde = text.indexOf(QLatin1Char('~'));
    unitText = (tilde < 0 ? text : text.left(tilde)).trimmed();
    ++revision;
}

void TParamRow::SetValue(const QString& text)
{
    const QString v = text.trimmed();
    // Revision moves only on a real change, so a repeated value causes no redraw. SetNoValue
    // always bumps it.
    if (v != valueText) {
        valueText = v;
        ++revision;
    }
}

void TParamRow::SetNoValue()
{
    valueText.clear();
    ++revision;
}

void TParamRow::MarkChanged(bool on)
{
    if (marked != on) {
        marked = on;
        ++revision;
    }
}

void TParamRow::SetLongText()
{
    longText = 16;
    baseHeight = kLongTextHeight;
    ++revision;
}

QString TParamRow::ResultText() const
{
    QString t = valueText.isEmpty() ? QStringLiteral("---") : valueText;
    if (marked)
        t += QStringLiteral(" *");
    return t;
}

void TParamRow::Classify(const QString& text, int& kind, int& digitsAfterPoint)
{
    // "-3,50" has a sign, digits and a point, so it is KindReal with 2 decimals. "+-5" is text
    // because the second sign counts as other. "-" alone is text because it has no digit.
    bool digit = false, sign = false, point = false, other = false;
    digitsAfterPoint = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            break;
        if (u >= '0' && u <= '9') {
            digit = true;
            if (point)
                ++digitsAfterPoint;
        } else if ((u == '+' || u == '-') && !sign) {
            sign = true;
        } else if (u == '.' || u == ',') {
            point = true;
        } else {
            other = true;
        }
    }
    if (other)
        kind = KindText;
    else if (point && digit)
        kind = KindReal;
    else if (digit)
        kind = KindInteger;
    else
        kind = KindText;
}

double TParamRow::ReadNumber(const QString& text)
{
    // Blanks first, a sign, digits, one '.', digits: the longest prefix of
    // that shape is the number.
    QByteArray number;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        number += char(text[i++].unicode());
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= '0' && u <= '9') {
            number += char(u);
            digits = true;
        } else if (u == '.' && !point) {
            number += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    bool ok = false;
    const double v = number.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

bool TParamRow::KnownUnitRange(const QString& unit, double& min, double& max)
{
    // Table order decides: the first pattern matching anywhere in the unit wins, so "1/min" takes
    // 0 to 3000.
    for (const TKnownUnit& k : KnownUnits()) {
        if (k.pattern.match(unit).hasMatch()) {
            min = k.minimum;
            max = k.maximum;
            return true;
        }
    }
    return false;
}

void TParamRow::ReadRange()
{
    rangeMode = RangePredefined;
    const QByteArray attributes = platform::ToCp1250(attributesText);
    const velstra::classic::DictParam dp(attributes);
    // A positive STATES count fixes the range at 0 to that count. Otherwise a MIN or MAX key fixes
    // that bound, and a missing one is tracked starting from the fallback 0; with neither key the
    // mode is automatic. Without parameters, both bounds are tracked, seeded from a known unit or
    // left at 0.
    if (dp.HasParams()) {
        const int states = dp.GetInt(QByteArray(), "STATES", 0);
        if (states > 0) {
            minimum = 0;
            maximum = states;
            trackMinimum = trackMaximum = false;
            return;
        }
        const bool hasMin = dp.HasKey(QByteArray(), "MIN");
        const bool hasMax = dp.HasKey(QByteArray(), "MAX");
        trackMinimum = !hasMin;
        trackMaximum = !hasMax;
        minimum = dp.GetFloat(QByteArray(), "MIN", 0);
        maximum = dp.GetFloat(QByteArray(), "MAX", 0);
        if (!hasMin && !hasMax)
            rangeMode = RangeAuto;
        return;
    }
    rangeMode = RangeAuto;
    minimum = maximum = 0;
    trackMinimum = trackMaximum = true;
    KnownUnitRange(unitText, minimum, maximum);
}

void TParamRow::UpdateStatistics()
{
    ++updateCount;
    const bool wasShown = StatisticsShown();
    // Classification happens once, on the second update, so the row keeps the kind of its second
    // value. ReadRange runs only if statistics are already on at that update.
    if (updateCount == 2) {
        Classify(valueText, valueKind, decimals);
        ++revision;
    }
    if (statisticsOn) {
        if (updateCount == 2)
            ReadRange();
        if (valueKind != KindText) {
            const double v = ReadNumber(valueText);
            if (trackMaximum && v > maximum)
                maximum = v;
            if (trackMinimum && v < minimum)
                minimum = v;
            // The average starts at 0 with weight 0.1: values 50 and 50 give 5, then 9.5.
            average = average * 0.9 + v * 0.1;
            if (valueKind == KindReal)
                m_minMax = QString::asprintf("MIN:%10.*f, MAX:%10.*f, AVG:%10.*f", decimals, minimum, decimals, maximum,
                                             decimals, average);
            else
                m_minMax = QString::asprintf("MIN:%d, MAX:%d, AVG:%d", TruncatedInt(minimum), TruncatedInt(maximum),
                                             TruncatedInt(average));
            // The slot is written before the index advances, so sampleIndex always names the
            // oldest slot, which is the next one to be overwritten.
            samples[size_t(sampleIndex % kSamples)] = v;
            sampleIndex = (sampleIndex + 1) % kSamples;
            ++revision;
        }
    }
    // A flip of StatisticsShown changes the frame's layout, so it gets its own bump.
    if (wasShown != StatisticsShown())
        ++revision;
}

std::vector<double> TParamRow::ChartPoints() const
{
    std::vector<double> points;
    points.reserve(kChartPoints);
    // Reading starts at the oldest slot and takes 31 of the 32 slots, so the newest is left out.
    // With sampleIndex 5 it reads slots 5 to 31 and 0 to 3, skipping slot 4.
    for (int k = 0; k < kChartPoints; ++k)
        points.push_back(samples[size_t((sampleIndex + k) % kSamples)]);
    return points;
}

} // namespace pivella
