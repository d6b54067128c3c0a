/*
 * Turns the session's selection and its displayed result rows into the velstra result and
 * parameter-log types. ResultSelectionOf fills the module selection by both names and numbers, and
 * PivellaResultUnit and PivellaLogHead wrap that selection with the device serial and the
 * identification lines. TLoggedRows fixes the logged columns at Start, then gives each sample's
 * values in that same order. Rows are matched by their object, so a row that has gone yields an
 * empty value of its kind instead of shifting the later columns.
 */
#include "pivella/SessionResults.h"
#include "device/classic/Dictparam.h"
#include "pivella/Lang.h"
#include "platform/codepage.h"

#include <QTime>

namespace pivella {

velstra::ResultSelection ResultSelectionOf(const TResultSource& source, const QString& vehicle,
                                           uint32_t moduleSerial)
{
    velstra::ResultSelection s;
    s.Manuf = source.manufacturerName;
    s.Manuf123 = source.manufacturer;
    s.Car = vehicle;
    s.Car123 = source.car;
    s.ECU = source.ecuName;
    s.ECU123 = source.ecu;
    s.Type = source.typeText;
    s.Type123 = source.typeNumber;
    // The unsigned serial is stored in a signed field.
    s.Mserial = static_cast<int32_t>(moduleSerial);
    return s;
}

velstra::ResultUnit PivellaResultUnit(const TResultSource& source, uint32_t moduleSerial,
                                      const QStringList& identLines, std::optional<QStringList> faultLines,
                                      std::optional<QStringList> paramLines, const QDateTime& started)
{
    velstra::ResultUnit u;
    u.Serial = source.deviceSerial;
    u.Started = started;
    // This uses the moduleSerial argument, whereas PivellaLogHead takes source.moduleSerial.
    u.Module = ResultSelectionOf(source, source.carName, moduleSerial);
    u.IdentLines = identLines;
    // The optional fault and parameter lists are moved in as they are; a list that is absent stays
    // absent.
    u.Errors = std::move(faultLines);
    u.Params = std::move(paramLines);
    u.ParamDetails = false;
    return u;
}

velstra::ParamLogFormat PivellaLogFormat()
{
    velstra::ParamLogFormat f;
    f.TimeCaption = GetLangText(49);
    // Samples are timed at a 1000 ms step.
    f.TimeStepMs = 1000;
    f.UnitInHeader = false;
    f.ReplaceSeparators = false;
    return f;
}

TLogRange LogRangeOf(const QString& attributes)
{
    TLogRange r;
    // The attribute text is converted to code page 1250 and parsed. Every key is looked up with an
    // empty section name.
    const velstra::classic::DictParam p(platform::ToCp1250(attributes));
    if (!p.HasParams())
        return r;
    // A positive STATES gives the range 0..STATES and ignores MIN and MAX. For example, STATES=3
    // gives 0..3.
    const int states = p.GetInt(QByteArray(), "STATES", 0);
    if (states > 0) {
        r.min = 0;
        r.max = states;
        return r;
    }
    // Only the keys that are present overwrite TLogRange's defaults.
    if (p.HasKey(QByteArray(), "MIN"))
        r.min = p.GetFloat(QByteArray(), "MIN", 0.0f);
    if (p.HasKey(QByteArray(), "MAX"))
        r.max = p.GetFloat(QByteArray(), "MAX", 0.0f);
    return r;
}

velstra::ParamLogColumn PivellaLogColumn(const TResultRow& row)
{
    velstra::ParamLogColumn c;
    c.Name = row.name;
    c.Caption = row.name;
    c.Unit = row.unit;
    c.Kind = row.valueKind;
    const TLogRange range = LogRangeOf(row.attributes);
    c.Min = range.min;
    c.Max = range.max;
    return c;
}

velstra::ParamLogValue PivellaLogValue(const TResultRow& row)
{
    return velstra::ParamLogValue{row.value, row.valueKind};
}

std::unique_ptr<velstra::LogHead> PivellaLogHead(const std::vector<velstra::ParamLogColumn>& columns,
                                                 const TResultSource& source, const QStringList& identLines,
                                                 const QDateTime& start)
{
    return velstra::MakeLogHead(columns, ResultSelectionOf(source, source.carName, source.moduleSerial),
                                source.deviceSerial, identLines, start);
}

std::vector<velstra::ParamLogColumn> TLoggedRows::Start(const std::vector<TResultRow>& rows)
{
    m_rows.clear();
    std::vector<velstra::ParamLogColumn> columns;
    for (const TResultRow& r : rows) {
        // Hidden rows get neither a column nor a logged entry, so m_rows and the returned columns
        // stay parallel.
        if (!r.visible)
            continue;
        m_rows.push_back(Logged{r.row, r.valueKind});
        columns.push_back(PivellaLogColumn(r));
    }
    return columns;
}

std::vector<velstra::ParamLogValue> TLoggedRows::Values(const std::vector<TResultRow>& rows) const
{
    QHash<const QObject*, const TResultRow*> now;
    now.reserve(static_cast<qsizetype>(rows.size()));
    // Only rows that have an object enter the lookup.
    for (const TResultRow& r : rows)
        if (r.row)
            now.insert(r.row.data(), &r);
    std::vector<velstra::ParamLogValue> values;
    values.reserve(m_rows.size());
    for (const Logged& l : m_rows) {
        // A logged row whose object is gone, or is no longer among rows, gets an empty value of
        // its recorded kind. This keeps the value count equal to the column count from Start.
        const TResultRow* r = l.row ? now.value(l.row.data(), nullptr) : nullptr;
        values.push_back(r ? PivellaLogValue(*r) : velstra::ParamLogValue{QString(), l.kind});
    }
    return values;
}

QString LogTimeText(qint64 elapsedMs)
{
    // Negative times become 0, and the text wraps every 24 hours. For example, 90061000 ms leaves
    // 3661000 ms, which reads "1:01:01".
    return QTime(0, 0).addMSecs(static_cast<int>(elapsedMs < 0 ? 0 : elapsedMs % 86400000))
        .toString(QStringLiteral("H:mm:ss"));
}

} // namespace pivella
