#include "pivotra/SessionResults.h"
#include "pivotra/Lang.h"
#include "pivotra/ParamScreen.h"

namespace pivotra {

velstra::ResultUnit PivotraResultUnit(const QString& serial, const velstra::ResultSelection& module,
                                      const QStringList& identLines, std::optional<TResultParams> params,
                                      const QDateTime& started)
{
    velstra::ResultUnit u;
    u.Serial = serial;
    u.Started = started;
    u.Module = module;
    u.IdentLines = identLines;
    if (params) {
        u.Params = params->lines;
        u.ParamTypes = std::move(params->types);
        u.ParamDetails = true;
        u.ProcedureName = params->procedureName;
        u.DisplayFlags = params->displayFlags;
    }
    return u;
}

velstra::ParamLogFormat PivotraLogFormat()
{
    return velstra::ParamLogFormat{GetLangText(52), 10, true, true};
}

bool ResultRowShown(const TParamRow& row)
{
    return row.IsShown();
}

namespace {

// Decided by the row from its values (text until it has classified them).
int RowValueKind(const TParamRow& row)
{
    return row.Analysed() ? row.NumberKind() : velstra::PARAM_TEXT;
}

} // namespace

QString ResultRowLine(const TParamRow& row)
{
    QString line = row.GetTitle(0x2);
    const QString value = row.GetValueWithUnit();
    if (!value.isEmpty() && value != QLatin1String(" "))
        line += QStringLiteral("\t\t\t") + value;
    return velstra::OneLine(line);
}

velstra::ParamLogColumn LogColumnOfRow(const TParamRow& row)
{
    velstra::ParamLogColumn c;
    c.Name = row.Caption();
    c.Caption = row.GetTitle(0x2);
    c.Unit = row.GetUnit();
    c.Kind = RowValueKind(row);
    // A range from the unit's own limits goes into the head, each end only
    // where the unit gives it (a reader takes a missing end from the data).
    const TParamStatistics& stats = row.Statistics();
    if (stats.RangeFromDictionary == RANGE_PREDEFINED) {
        if (stats.HasDictMin)
            c.Min = stats.DictMin;
        if (stats.HasDictMax)
            c.Max = stats.DictMax;
    }
    return c;
}

velstra::ParamLogValue LogValueOfRow(const TParamRow& row)
{
    return velstra::ParamLogValue{row.GetValue(), RowValueKind(row)};
}

} // namespace pivotra
