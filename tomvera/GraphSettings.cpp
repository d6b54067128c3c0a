/*
 * Reads and writes the graph view's per-channel choice and screen settings, and works out the
 * value range the painter draws a channel with. ReadGraphSettings and StoreGraphSettings both use
 * the graph's appended head when it has one, else a settings file named by GraphSettingsFileName,
 * so a choice read from one store is written back to the same one. A range comes from the column's
 * minimum and maximum, from the head's MIN and MAX texts read through ReadHeadNumber, or from the
 * dialog's custom ends. Trunc keeps every derived end inside 32 bits, and Whole writes it as a
 * whole-number text.
 */
#include "tomvera/GraphSettings.h"
#include "common/LogHead.h"
#include "tomvera/CSVGraph.h"
#include "platform/inifile.h"
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <limits>
#include <memory>

namespace tomvera {

namespace {

const QString kActive = QStringLiteral("ACTIVE");
const QString kSelected = QStringLiteral("SELECTED");
const QString kColor = QStringLiteral("COLOR");
const QString kRanges = QStringLiteral("RANGES");
const QString kScreen = QStringLiteral("GRAPH_SCREEN");

// Channels count from 0 here but the keys count from 1: channel 0 is CH1 and channel 7 is CH8.
QString Key(int channel) { return QStringLiteral("CH%1").arg(channel + 1); }

// Toward zero, held within 32 bits; not a number gives 0.
int32_t Trunc(double v)
{
    // Infinities clamp to the matching end; NaN compares false both ways and falls through to 0.
    if (!std::isfinite(v))
        return v > 0 ? INT32_MAX : (v < 0 ? INT32_MIN : 0);
    // Out-of-range values clamp before the cast, because converting an out-of-range double to
    // int32_t is undefined; e.g. 3e9 gives INT32_MAX and -2.7 gives -2.
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    if (v <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(v);
}

// Fixed notation without decimals, rounded.
QString Whole(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("0");
    // Rounding is half away from zero, so 2.5 gives "3" and -2.5 gives "-3"; -0.4 rounds to -0,
    // which the next step turns into plain 0.
    double r = std::round(v);
    if (r == 0)
        r = 0;   // no "-0"
    return QString::number(r, 'f', 0);
}

// A MIN or MAX text of the head: "." and "," both count as the user's
// decimal separator; with one it is a fraction, without an integer.
struct HeadNumber {
    bool fraction = false;
    bool ok = false;
    double value = 0;
};

HeadNumber ReadHeadNumber(QString text)
{
    const QLocale locale;
    const QString point = locale.decimalPoint();
    // Both separators become the locale's own, so with a "," locale "1.5" and "1,5" both read as
    // 1.5; a text with any separator counts as a fraction.
    text.replace(QLatin1Char('.'), point).replace(QLatin1Char(','), point);
    HeadNumber n;
    if (text.contains(point)) {
        n.fraction = true;
        n.value = locale.toDouble(text.trimmed(), &n.ok);
    } else {
        int v = 0;
        // Without a separator the text goes to the INI reader's integer parser, and the integer is
        // kept as a double.
        n.ok = platform::TIniFile::ParseInteger(text.trimmed(), &v);
        n.value = v;
    }
    return n;
}

bool ValidColumn(CSVGraph& graph, int column)
{
    return column >= 0 && column < graph.GetColCount();
}

} // namespace

QString GraphSettingsFileName(const QString& graphFile)
{
    const QFileInfo info(graphFile);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a name that only starts with a dot whole, so ".csv" becomes ".csv.ini", while
    // "a.b.csv" becomes "a.b.ini".
    const QString base = dot > 0 ? name.left(dot) : name;
    // The folder is cut from the path as given, so its separators stay as written.
    const QString folder = graphFile.left(graphFile.size() - name.size());
    return folder + base + QStringLiteral(".ini");
}

bool HasPredefinedRange(CSVGraph& graph, int column)
{
    platform::TIniFile* head = graph.GetHead();
    // A negative column is the dialog's "none" and never has a head section.
    if (!head || column < 0)
        return false;
    const QString section = velstra::loghead::ColumnSection(column);
    return head->ValueExists(section, velstra::loghead::Min) || head->ValueExists(section, velstra::loghead::Max);
}

float ParseRangeEnd(const QString& text)
{
    bool ok = false;
    const float v = QLocale().toFloat(text.trimmed(), &ok);
    // A text the locale cannot read, or one that reads as infinity or NaN, counts as 0.
    return ok && std::isfinite(v) ? v : 0.0f;
}

GraphSettingsStart ReadGraphSettings(CSVGraph& graph)
{
    GraphSettingsStart start;
    // The settings file is owned here only when the graph has no appended head; the appended head
    // stays the graph's.
    std::unique_ptr<platform::TIniFile> file;
    platform::TIniFile* store = graph.GetAppendedHead();
    if (!store) {
        file = std::make_unique<platform::TIniFile>(GraphSettingsFileName(graph.FileName()));
        store = file.get();
    }
    platform::TIniFile* head = graph.GetHead();
    const int columns = graph.GetColCount();
    for (int n = 0; n < kGraphSetChannels; ++n) {
        GraphChannelStart& ch = start.channels[size_t(n)];
        // A missing SELECTED key defaults to the channel's own index, so channel n shows column n;
        // a stored index outside the columns becomes -1.
        ch.selected = store->ReadInteger(kSelected, Key(n), n);
        if (ch.selected < 0 || ch.selected >= columns)
            ch.selected = -1;
        // By default a channel is active only when its default column exists; e.g. with three
        // columns, only CH1 to CH3 start active.
        ch.active = store->ReadBool(kActive, Key(n), n < columns);
        const int c = ch.selected;
        ch.predefEnabled = HasPredefinedRange(graph, c);
        // The default range is PREDEF where the head gives MIN or MAX for the selected column,
        // else AUTO.
        const QString range =
            store->ReadString(kRanges, Key(n), ch.predefEnabled ? QStringLiteral("PREDEF") : QStringLiteral("AUTO"));
        // Automatic ends floor the column minimum and ceil its maximum, e.g. -3.2 and 36.7 give
        // "-4" and "37"; without a valid column both ends are 0.
        const double autoLow = ValidColumn(graph, c) ? std::floor(double(graph.GetColMin(c))) : 0.0;
        const double autoHigh = ValidColumn(graph, c) ? std::ceil(double(graph.GetColMax(c))) : 0.0;
        auto automatic = [&] {
            ch.mode = RangeAuto;
            ch.low = Whole(autoLow);
            ch.high = Whole(autoHigh);
        };
        if (range == QLatin1String("AUTO")) {
            automatic();
        } else if (range == QLatin1String("PREDEF")) {
            if (head) {
                // A head text with a separator is shown rounded ("12.6" as "13"), and one without
                // is shown as its integer; an unreadable text falls back to the automatic end,
                // shown in the same way.
                auto shown = [&](const QString& key, double fallback) {
                    const HeadNumber v = ReadHeadNumber(head->ReadString(velstra::loghead::ColumnSection(c), key));
                    if (v.fraction)
                        return Whole(v.ok ? v.value : fallback);
                    return QString::number(v.ok ? int64_t(v.value) : int64_t(Trunc(fallback)));
                };
                ch.mode = RangePredefined;
                ch.low = shown(velstra::loghead::Min, autoLow);
                ch.high = shown(velstra::loghead::Max, autoHigh);
            } else {
                automatic();
            }
        } else if (const int semi = range.indexOf(QLatin1Char(';')); semi >= 0) {
            ch.mode = RangeCustom;
            ch.low = range.left(semi);
            ch.high = range.mid(semi + 1, 255);
        } else {
            // Any other stored range text opens as automatic.
            automatic();
        }
        // Colours are stored as signed decimals, so a stored -1 casts back to the same 32 bits.
        ch.color = uint32_t(store->ReadInteger(kColor, Key(n), int(kGraphDefaultColors[size_t(n)])));
    }
    start.background = uint32_t(store->ReadInteger(kScreen, QStringLiteral("BACKGROUND_COLOR"), 0));
    start.grid = uint32_t(store->ReadInteger(kScreen, QStringLiteral("GRID_COLOR"), 16711422));
    start.gridOn = store->ReadBool(kScreen, QStringLiteral("GRID_ON"), true);
    return start;
}

bool StoreGraphSettings(CSVGraph& graph, const GraphChoice& choice, const GraphSettingsStart* shown)
{
    std::unique_ptr<platform::TIniFile> file;
    platform::TIniFile* store = graph.GetAppendedHead();
    if (!store) {
        file = std::make_unique<platform::TIniFile>(GraphSettingsFileName(graph.FileName()));
        store = file.get();
    }
    bool ok = true;
    // A key is written unless its value is as shown and the store holds it.
    const auto put = [&](const QString& section, const QString& key, const QString& value, bool asShown) {
        if (asShown && store->ValueExists(section, key))
            return;
        // Failures accumulate into ok, so every key is still attempted, and a single failed write
        // makes the whole store fail.
        ok &= store->WriteString(section, key, value);
    };
    // Colours are written as signed 32-bit decimals, e.g. 0xFFFFFFFF as "-1", which is the form
    // ReadGraphSettings reads back.
    const auto colour = [](uint32_t c) { return QString::number(static_cast<int32_t>(c)); };
    for (int n = 0; n < kGraphSetChannels; ++n) {
        const size_t i = size_t(n);
        const GraphChannelStart* was = shown ? &shown->channels[i] : nullptr;
        put(kActive, Key(n), choice.active[i] ? QStringLiteral("1") : QStringLiteral("0"),
            was && was->active == choice.active[i]);
        put(kSelected, Key(n), QString::number(choice.selected[i]), was && was->selected == choice.selected[i]);
        put(kColor, Key(n), colour(choice.colors[i]), was && was->color == choice.colors[i]);
        QString range;
        // Custom ends are written rounded, e.g. 2.6 and 99.4 become "3;99".
        if (choice.modes[i] == RangeCustom)
            range = Whole(choice.lows[i]) + QLatin1Char(';') + Whole(choice.highs[i]);
        else if (choice.modes[i] == RangeAuto)
            range = QStringLiteral("AUTO");
        else
            range = QStringLiteral("PREDEF");
        // A custom range counts as unchanged only when both edit texts still equal the texts it
        // opened with, so an untouched stored "1.5;9" is not rewritten as "2;9".
        const bool rangeAsShown = was && was->mode == choice.modes[i] &&
                                  (choice.modes[i] != RangeCustom ||
                                   (was->low == choice.lowTexts[i] && was->high == choice.highTexts[i]));
        put(kRanges, Key(n), range, rangeAsShown);
    }
    put(kScreen, QStringLiteral("BACKGROUND_COLOR"), colour(choice.background),
        shown && shown->background == choice.background);
    put(kScreen, QStringLiteral("GRID_COLOR"), colour(choice.grid), shown && shown->grid == choice.grid);
    put(kScreen, QStringLiteral("GRID_ON"), choice.gridOn ? QStringLiteral("1") : QStringLiteral("0"),
        shown && shown->gridOn == choice.gridOn);
    // After a failed write the store is not written back to the file at all.
    if (!ok)
        return false;
    // An appended head is saved through the graph, which reports success as 1; a separate settings
    // file writes itself.
    if (!file)
        return graph.SaveAppendedHead() == 1;
    return file->UpdateFile();
}

void RoundAutoRange(int32_t& low, int32_t& high)
{
    const int64_t L = low, H = high;
    // The 64-bit difference cannot overflow, even for the widest 32-bit ends.
    if (std::llabs(L - H) > 10) {
        // p gives the power of ten at or below a value's magnitude: 37 gives 10, -3 gives 1 and 0
        // gives 0.
        auto p = [](int64_t v) { return v == 0 ? 0.0 : std::pow(10.0, std::floor(std::log10(std::fabs(double(v))))); };
        float h = float(std::max(p(L), p(H)));
        if (h == 0)
            h = 1;
        // The ends snap outward to multiples of twice the larger power: for (0, 37), h is 10 and
        // the step is 20, so low is 20 * floor(0) = 0 and high is 20 * ceil(1.85) = 40.
        const double step = 2.0 * double(h);
        low = Trunc(step * std::floor(double(L) / h / 2));
        high = Trunc(step * std::ceil(double(H) / h / 2));
        // Ends given with high below low can meet, e.g. (30, 15) gives 20 and 20; high then moves
        // one step up, to 40.
        if (low == high)
            high = Trunc(step * (std::ceil(double(H) / h / 2) + 1));
    } else if (L == H) {
        // An empty range gets one unit, except at INT32_MAX, where it stays empty.
        high = low == INT32_MAX ? INT32_MAX : low + 1;
    }
}

void ChannelRange(CSVGraph& graph, int column, int32_t mode, float customLow, float customHigh, int32_t& low,
                  int32_t& high)
{
    // The floored minimum and ceiled maximum are the starting ends in every mode, and they stay
    // the result for a predefined mode on a file without a head.
    const float colMin = graph.GetColMin(column), colMax = graph.GetColMax(column);
    low = Trunc(std::floor(double(colMin)));
    high = Trunc(std::ceil(double(colMax)));
    auto separate = [&] {
        if (low == high)
            high = high == INT32_MAX ? INT32_MAX : high + 1;
    };
    if (mode == RangeCustom) {
        // Custom ends are truncated toward zero, so -2.7 and 9.9 give -2 and 9.
        low = Trunc(customLow);
        high = Trunc(customHigh);
        separate();
    } else if (mode == RangeAuto) {
        RoundAutoRange(low, high);
    } else if (platform::TIniFile* head = graph.GetHead()) {
        // Head texts are truncated toward zero with or without a separator; an unreadable one
        // falls back to the column's own minimum or maximum, also truncated, so a minimum of -3.2
        // gives -3 rather than the floored -4.
        auto end = [&](const QString& key, float sample) {
            const HeadNumber v = ReadHeadNumber(head->ReadString(velstra::loghead::ColumnSection(column), key));
            if (v.fraction)
                return Trunc(v.ok ? v.value : double(sample));
            return v.ok ? Trunc(v.value) : Trunc(double(sample));
        };
        low = end(velstra::loghead::Min, colMin);
        high = end(velstra::loghead::Max, colMax);
        separate();
    }
}

} // namespace tomvera
