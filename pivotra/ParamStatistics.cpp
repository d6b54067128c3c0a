/*
 * Classifies value texts, keeps a row's running statistics and a ring of samples, and turns the
 * samples into mini graph bars. Update runs once per new value with its count. At count 2 it
 * classifies the text and, when graphing, picks the range from the unit's attributes or a known
 * unit. After that, each numeric value widens the automatic ends, moves the average and enters the
 * ring. MiniGraph reads the ring oldest first, scaled between Minimum and Maximum. Value texts are
 * parsed as their code-page bytes.
 */
#include "pivotra/ParamStatistics.h"
#include "device/Dictparam.h"
#include "platform/codepage.h"
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

namespace pivotra {

// Unit patterns with a default range for each; MatchKnownUnit returns the first match, so order
// decides when several match.
const std::array<known_unit_t, KNOWN_UNIT_COUNT> known_units_t = {{
    {"^V$", 0, 5},
    {"km ?/ ?h", 0, 100},
    {"1 ?/ ?min", 0, 3000},
    {"ot ?/ ?min", 0, 3000},
    {"rpm", 0, 3000},
    {"°C", 0, 100},
    {"mA$", 0, 100},
    {"MPa$", 0, 100},
    {"Nm$", 0, 100},
}};

namespace {

const std::array<QRegularExpression, KNOWN_UNIT_COUNT>& KnownUnitPatterns()
{
    // Compiled once, on first use, as a function-local static.
    static const std::array<QRegularExpression, KNOWN_UNIT_COUNT> patterns = [] {
        std::array<QRegularExpression, KNOWN_UNIT_COUNT> p;
        for (size_t i = 0; i < p.size(); ++i) {
            p[i] = QRegularExpression(QString::fromUtf8(known_units_t[i].pattern));
            p[i].optimize();
        }
        return p;
    }();
    return patterns;
}

bool IsCSpace(char c)
{
    // The same characters as isspace in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Right-aligned in 10 places, as "%10.*f" would write it, always with ".".
QString Fixed10(double v, int decimals)
{
    // For example, 3.14159 with 2 decimals gives "      3.14".
    return QString::number(v, 'f', decimals).rightJustified(10, QLatin1Char(' '));
}

long long Truncated(double v)
{
    // Only NaN fails v == v and gives 0; the clamp keeps the cast inside the long long range.
    if (!(v == v))
        return 0;
    constexpr double lim = 9.0e18;
    return static_cast<long long>(std::clamp(std::trunc(v), -lim, lim));
}

} // namespace

int MatchKnownUnit(const QString& unit)
{
    const auto& patterns = KnownUnitPatterns();
    for (size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].match(unit).hasMatch())
            return static_cast<int>(i);
    return -1;
}

ValueClass ClassifyValueText(const QString& text)
{
    // Walked as the 8-bit text the device sent: a character the code page
    // cannot hold (a typographic minus, say) is foreign.
    const QByteArray bytes = platform::ToCp1250(text);
    bool digit = false, sign = false, separator = false, foreign = false;
    int decimals = 0;
    for (const char ch : bytes) {
        // An embedded NUL ends the text.
        if (ch == '\0')
            break;
        if (ch >= '0' && ch <= '9') {
            digit = true;
            if (separator)
                ++decimals;
        } else if (ch == '+' || ch == '-') {
            // One sign is accepted anywhere, so "5-" still counts as an integer; a second sign
            // makes the text foreign.
            if (sign)
                foreign = true;
            sign = true;
        } else if (ch == '.' || ch == ',') {
            // Decimals counts every digit after the first separator: "12.50" is decimal with 2
            // decimals, "-7" is an integer and "1A" is foreign.
            separator = true;
        } else {
            foreign = true;
        }
    }
    ValueClass c;
    c.decimals = decimals;
    if (foreign)
        c.numberKind = NUMBER_NONE;
    else if (separator && digit)
        c.numberKind = NUMBER_DECIMAL;
    else if (digit)
        c.numberKind = NUMBER_INTEGER;
    return c;
}

double ValueTextToDouble(const QString& text)
{
    const QByteArray bytes = platform::ToCp1250(text);
    const char* p = bytes.constData();
    const char* e = p + bytes.size();
    // The number ends at the first NUL byte.
    if (const void* zero = std::memchr(p, 0, static_cast<size_t>(e - p)))
        e = static_cast<const char*>(zero);
    while (p < e && IsCSpace(*p))
        ++p;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // Only a plain decimal number: no second sign, no "inf" or "nan".
    if (p >= e || !((*p >= '0' && *p <= '9') || *p == '.'))
        return 0.0;
    double v = 0.0;
    // from_chars stops at the first character it cannot use, so "12.5 V" gives 12.5.
    const auto r = std::from_chars(p, e, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument)
        return 0.0;
    // A range error becomes the largest double, with the sign applied after.
    if (r.ec == std::errc::result_out_of_range)
        v = std::numeric_limits<double>::max();
    return negative ? -v : v;
}

void TParamStatistics::Reset()
{
    // The range, Decimals and NextSample stay as they were.
    Analysed = false;
    NumberKind = NUMBER_NONE;
    Average = 0;
    Samples.fill(0.0);
    StatsText.clear();
}

void TParamStatistics::SetRange(const QString& unit, const QString& unitAttributes)
{
    const velstra::DictParam attrs(platform::ToCp1250(unitAttributes));
    RangeFromDictionary = RANGE_PREDEFINED;
    if (attrs.HasParams()) {
        const int states = attrs.GetInt(QByteArray(), "STATES", 0);
        // A STATES count, say 4, fixes the range to 0..4 with both ends taken from the dictionary.
        if (states > 0) {
            // A row of states has both ends: 0 and the count.
            AutoMin = AutoMax = false;
            DictMin = Minimum = 0;
            DictMax = Maximum = states;
            HasDictMin = HasDictMax = true;
            return;
        }
        const bool hasMin = attrs.HasKey(QByteArray(), "MIN");
        const bool hasMax = attrs.HasKey(QByteArray(), "MAX");
        // A missing end stays automatic and starts at 0: with only MAX=50, Minimum is 0 and can
        // grow downward, while Maximum stays fixed at 50.
        AutoMin = !hasMin;
        AutoMax = !hasMax;
        HasDictMin = hasMin;
        HasDictMax = hasMax;
        DictMin = Minimum = attrs.GetFloat(QByteArray(), "MIN", 0);
        DictMax = Maximum = attrs.GetFloat(QByteArray(), "MAX", 0);
        if (!hasMin && !hasMax)
            RangeFromDictionary = RANGE_AUTOMATIC;
        return;
    }
    // Without attributes both ends are automatic, starting from a known unit's range ("km/h" gives
    // 0..100) or from 0..0.
    RangeFromDictionary = RANGE_AUTOMATIC;
    Minimum = Maximum = 0;
    DictMin = DictMax = 0;
    HasDictMin = HasDictMax = false;
    AutoMin = AutoMax = true;
    const int known = MatchKnownUnit(unit);
    if (known >= 0) {
        Minimum = known_units_t[static_cast<size_t>(known)].min;
        Maximum = known_units_t[static_cast<size_t>(known)].max;
    }
}

bool TParamStatistics::Update(const QString& valueText, uint32_t count, bool graphEnabled, const QString& unit,
                              const QString& unitAttributes)
{
    // Only the value counted as 2 is classified, and its kind holds until Reset.
    if (count == 2) {
        const ValueClass c = ClassifyValueText(valueText);
        NumberKind = c.numberKind;
        Decimals = c.decimals;
        Analysed = true;
    }
    // Without the graph, only the classification above takes place.
    if (!graphEnabled)
        return false;
    if (count == 2)
        SetRange(unit, unitAttributes);
    if (NumberKind == NUMBER_NONE)
        return false;
    const double v = ValueTextToDouble(valueText);
    // Automatic ends only ever move outward from where they started.
    if (AutoMax && v > Maximum)
        Maximum = v;
    if (AutoMin && v < Minimum)
        Minimum = v;
    // A running average weighted 0.1 and starting at 0: two values of 50 give 5, then 9.5.
    Average = Average * 0.9 + v * 0.1;
    if (NumberKind == NUMBER_DECIMAL) {
        StatsText = QStringLiteral("MIN:") + Fixed10(Minimum, Decimals) + QStringLiteral(", MAX:") +
                    Fixed10(Maximum, Decimals) + QStringLiteral(", AVG:") + Fixed10(Average, Decimals);
    } else {
        StatsText = QStringLiteral("MIN:%1, MAX:%2, AVG:%3")
                        .arg(Truncated(Minimum))
                        .arg(Truncated(Maximum))
                        .arg(Truncated(Average));
    }
    // The double modulo keeps the slot within 0..kSampleRing-1 even when NextSample is negative.
    const int slot = ((NextSample % kSampleRing) + kSampleRing) % kSampleRing;
    Samples[static_cast<size_t>(slot)] = v;
    NextSample = slot + 1;
    return true;
}

void TParamStatistics::WidenRange()
{
    // Min 5 and max 5 become 5..6.
    if (Maximum <= Minimum)
        Maximum = Minimum + 1;
}

MiniGraphPicture TParamStatistics::MiniGraph(int width, int height) const
{
    MiniGraphPicture pic;
    pic.width = width;
    const int barWidth = width / kGraphBars;
    const double r = Maximum - Minimum;
    // No bars when the width gives bars under a pixel, when the height is not positive, or when
    // the range is not a positive finite number.
    if (barWidth <= 0 || height <= 0 || !(r > 0) || !std::isfinite(r))
        return pic;
    const double b = barWidth;
    const double span = 0.8 * height;
    // z is zero's place in the range, clamped to its ends, so the base line sits at zero. With
    // -10..10 and height 100: z is 0.5, span 80, base 50.
    const double z = std::clamp((0.0 - Minimum) / r, 0.0, 1.0);
    const double base = 0.9 * height - z * span;
    pic.base = base;
    pic.bars.reserve(kGraphBars);
    double x = b / 2;
    // NextSample is the oldest slot, so bars run from oldest to newest; each bar joins one sample
    // to the next as a four-cornered shape.
    const int next = ((NextSample % kSampleRing) + kSampleRing) % kSampleRing;
    for (int j = 0; j < kGraphBars; ++j) {
        const double a = Samples[static_cast<size_t>((next + j) % kSampleRing)];
        const double c = Samples[static_cast<size_t>((next + j + 1) % kSampleRing)];
        // Heights are measured from the base, so values below zero draw downward.
        const double ha = ((a - Minimum) / r - z) * span;
        const double hc = ((c - Minimum) / r - z) * span;
        MiniGraphBar bar;
        bar.corners = {QPointF(x, base), QPointF(x, base - ha), QPointF(x + b, base - hc), QPointF(x + b, base)};
        // Both ends above zero are positive and both below are negative; any bar touching or
        // crossing zero is mixed.
        if (a > 0 && c > 0) {
            bar.outline = kBarPositiveOutline;
            bar.fill = kBarPositiveFill;
        } else if (a < 0 && c < 0) {
            bar.outline = kBarNegativeOutline;
            bar.fill = kBarNegativeFill;
        } else {
            bar.outline = kBarMixedOutline;
            bar.fill = kBarMixedFill;
        }
        pic.bars.push_back(bar);
        x += b;
    }
    return pic;
}

} // namespace pivotra
