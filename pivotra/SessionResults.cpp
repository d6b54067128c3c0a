#include "pivotra/SessionResults.h"
#include "pivotra/Lang.h"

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

} // namespace pivotra
