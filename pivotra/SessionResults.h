#pragma once
// What Pivotra's session window saves and logs, without windows: the fault
// protocol unit of a save or print (the shared writer with Pivotra's
// sections and keys) and the parameter log's header line and rows (the
// shared log in Pivotra's form). The window hands in plain snapshots of its
// selection and rows.
#include "common/ParamLog.h"
#include "common/ResultFile.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace pivotra {

class TParamRow;

// The shown rows of a parameter screen as a protocol keeps them.
struct TResultParams {
    QStringList lines;            // the "par" lines, in row order
    std::vector<int32_t> types;   // each row's item type
    QString procedureName;        // the caption of the menu button that started it
    uint32_t displayFlags = 0;
};

// One unit of Pivotra's fault protocol: [IDENTIFICATION] always, no
// [ERRORS], and [PARAMETERS] with name, flags and types unless the screen
// is an identification screen (params empty). The dialog's texts are
// filled in later.
velstra::ResultUnit PivotraResultUnit(const QString& serial, const velstra::ResultSelection& module,
                                      const QStringList& identLines, std::optional<TResultParams> params,
                                      const QDateTime& started);

// The header line and rows of Pivotra's log: text 52, then each column's
// caption and unit in brackets; hundredths of a second; ";" in names and
// numbers as ",", double quotes in texts as apostrophes.
velstra::ParamLogFormat PivotraLogFormat();

// ---- what a save and the log read of a parameter row ----

// The row is shown (selected for the screen, logged and saved).
bool ResultRowShown(const TParamRow& row);
// The "par" line of a saved protocol: caption, and three TABs and the shown
// value with its unit when there is one.
QString ResultRowLine(const TParamRow& row);
// The row as a log column: name, caption, unit, value kind and, when its
// range comes from the unit's own limits, each end the unit gives.
velstra::ParamLogColumn LogColumnOfRow(const TParamRow& row);
velstra::ParamLogValue LogValueOfRow(const TParamRow& row);

} // namespace pivotra
