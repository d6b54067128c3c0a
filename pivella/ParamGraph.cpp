/*
 * Bridges the parameter page's rows to the live graph. Colours live in the ini's GraphColor
 * section as CH1, CH2 and on, and each missing key keeps its default. Visible short rows become
 * channels in row order, each with a record and a range drawn from the row's attribute text.
 * TParamGraph's store exists from Start on and times samples in 100 ms ticks since Start, less
 * paused time; AddSamples, AddPauseBetween and Resize do nothing before it.
 */
#include "pivella/ParamGraph.h"
#include "device/classic/Dictparam.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace pivella {

namespace {

const QString kGraphColourSection = QStringLiteral("GraphColor");

QString Key(int i)
{
    return QStringLiteral("CH%1").arg(i + 1);
}

// NaN gives 0; other values are cut toward zero and held in int32 range, so 3.9 gives 3 and 1e12
// gives INT32_MAX.
int32_t TruncRange(double v)
{
    if (std::isnan(v))
        return 0;
    return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

TGraphColors ReadGraphColors(const QString& iniFile)
{
    TGraphColors colors = kDefaultGraphColors;
    const platform::TIniFile ini(iniFile);
    for (int i = 0; i < kGraphChannels; ++i)
        colors[size_t(i)] = uint32_t(ini.ReadInteger(kGraphColourSection, Key(i), int(kDefaultGraphColors[size_t(i)])));
    return colors;
}

bool WriteGraphColors(const QString& iniFile, const TGraphColors& colors)
{
    platform::TIniFile ini(iniFile);
    return ini.Update([&](platform::TIniFile& f) {
        for (int i = 0; i < kGraphChannels; ++i)
            f.WriteInteger(kGraphColourSection, Key(i), int(colors[size_t(i)]));
    });
}

TGraphRow GraphRowOf(const TParamRow& row)
{
    TGraphRow g;
    g.name = row.nameText;
    g.visible = row.visible;
    g.longText = row.IsLongText();
    g.valueKind = row.valueKind;
    g.attributes = platform::ToCp1250(row.attributesText);
    g.minimum = row.minimum;
    g.maximum = row.maximum;
    g.rangeMode = row.rangeMode;
    // The slot written last; all zero before the first value.
    const int newest = ((row.sampleIndex - 1) % TParamRow::kSamples + TParamRow::kSamples) % TParamRow::kSamples;
    g.sample = float(row.samples[size_t(newest)]);
    g.valueText = row.valueText;
    return g;
}

void ApplyGraphRange(TParamRow& row, const TRowRange& range)
{
    row.minimum = range.minimum;
    row.maximum = range.maximum;
    row.trackMinimum = range.trackMinimum;
    row.trackMaximum = range.trackMaximum;
    // Only Custom and Auto set modeChanged, so a predefined range keeps the row's mode; revision
    // rises on every applied range.
    if (range.modeChanged)
        row.rangeMode = range.rangeMode;
    ++row.revision;
}

// The position is the channel and the value the row index: rows 1 and 2 shown with row 0 hidden
// gives {1, 2}; there are at most kGraphChannels entries.
std::vector<int> GraphChannelMap(const std::vector<TGraphRow>& rows)
{
    std::vector<int> map;
    for (size_t i = 0; i < rows.size() && map.size() < size_t(kGraphChannels); ++i)
        if (rows[i].visible && !rows[i].longText)
            map.push_back(int(i));
    return map;
}

graph_chanel_t GraphChannelRecord(const TGraphRow& row, uint32_t color)
{
    const velstra::classic::DictParam attrs(row.attributes);
    graph_chanel_t c;
    c.shown = 1;
    c.min = TruncRange(row.minimum);
    c.max = TruncRange(row.maximum);
    c.color = color;
    // Style is 1 for a value kind other than 0 without a STATES key, else 0; the label takes the
    // attributes' text, at most kGraphLabelSize bytes.
    c.style = row.valueKind != 0 && !attrs.HasKey(QByteArray(), "STATES") ? 1 : 0;
    const QByteArray unit = attrs.GetText().left(kGraphLabelSize);
    std::memcpy(c.label, unit.constData(), size_t(unit.size()));
    return c;
}

TRowRange GraphRowRange(TGraphRange choice, const TGraphRow& row, int customLow, int customHigh)
{
    TRowRange r;
    r.minimum = row.minimum;
    r.maximum = row.maximum;
    r.rangeMode = row.rangeMode;
    switch (choice) {
    case TGraphRange::Custom:
        r.minimum = customLow;
        r.maximum = customHigh;
        r.rangeMode = 2;
        r.modeChanged = true;
        break;
    case TGraphRange::Auto:
        // The range widens from where it is.
        r.trackMinimum = r.trackMaximum = true;
        r.rangeMode = 0;
        r.modeChanged = true;
        break;
    case TGraphRange::Predefined: {
        const velstra::classic::DictParam attrs(row.attributes);
        // A missing MIN or MAX bound reads as 0 and is marked for tracking.
        r.trackMinimum = !attrs.HasKey(QByteArray(), "MIN");
        r.trackMaximum = !attrs.HasKey(QByteArray(), "MAX");
        r.minimum = attrs.GetFloat(QByteArray(), "MIN", 0);
        r.maximum = attrs.GetFloat(QByteArray(), "MAX", 0);
        break;
    }
    }
    return r;
}

void TParamGraph::Start(int channels, uint32_t nowMs)
{
    m_store.reset();
    m_store = std::make_unique<velstra::LiveGraph>(channels, 100);
    m_startMs = nowMs;
    m_pausedMs = 0;
}

int32_t TParamGraph::SampleTime(uint32_t nowMs) const
{
    // Unsigned subtraction survives tick wrap: start 1000, now 3550 and paused 500 give 2050 ms,
    // which is tick 20.
    return int32_t(uint32_t(nowMs - m_startMs - m_pausedMs) / 100u);
}

void TParamGraph::AddSamples(uint32_t nowMs, const std::vector<const TGraphRow*>& channelRows)
{
    if (!m_store)
        return;
    m_store->AddRow(SampleTime(nowMs));
    // Channels beyond either count are skipped, a null row leaves its channel unset, and value
    // kind 0 stores the value text as a state.
    const int n = std::min<int>(int(channelRows.size()), m_store->GetChannelCount());
    for (int c = 0; c < n; ++c) {
        const TGraphRow* row = channelRows[size_t(c)];
        if (!row)
            continue;
        if (row->valueKind == 0)
            m_store->SetState(c, row->valueText);
        else
            m_store->SetValue(c, row->sample);
    }
}

void TParamGraph::AddPauseBetween(uint32_t fromMs, uint32_t toMs)
{
    if (!m_store)
        return;
    // Differences of the wrapping tick count, read as signed.
    if (int32_t(fromMs - m_startMs) < 0)
        fromMs = m_startMs;
    if (int32_t(toMs - fromMs) > 0)
        m_pausedMs += toMs - fromMs;
}

void TParamGraph::Resize(int32_t span)
{
    if (m_store)
        m_store->SetLength(span);
}

int TParamGraph::GetTimes(int32_t first, int32_t span, int32_t* out) const
{
    return velstra::GraphWalkTimes(m_store.get(), first, span, out);
}

int TParamGraph::GetValues(int channel, int32_t first, int32_t span, float* out) const
{
    return velstra::GraphWalkValues(m_store.get(), channel, first, span, out);
}

void TParamGraph::GetStateText(int channel, int32_t time, char* out16) const
{
    // The buffer is zero-filled first so a shorter text is followed by zeros; the text is
    // converted to code page 1250 and cut at kGraphLabelSize bytes.
    std::memset(out16, 0, kGraphLabelSize);
    const QByteArray text = platform::ToCp1250(velstra::GraphStateText(m_store.get(), channel, time)).left(kGraphLabelSize);
    std::memcpy(out16, text.constData(), size_t(text.size()));
}

} // namespace pivella
