#pragma once
// What Pivella's session window saves, prints and logs, without windows:
// the fault protocol unit of a save or print (the shared writer with
// Pivella's sections and keys), and the parameter log's columns, cells and
// head (the shared log with Pivella's header line and rows).
//
// The window hands these functions plain snapshots: the main window's
// selection as it stood when the session started (TResultSource) and, for
// the log, its parameter rows (TResultRow). Nothing here reads a widget.
#include "common/ParamLog.h"
#include "common/ResultFile.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace pivella {

// The main window's part of a result: its selection, its data folder and
// the device's serial text from its menu model.
struct TResultSource {
    QString manufacturerName;
    int32_t manufacturer = 0;
    QString carName;
    int32_t car = 0;
    QString typeText;
    uint16_t typeNumber = 0;
    QString ecuName;
    int32_t ecu = 0;
    uint16_t moduleSerial = 0;   // the control unit's module serial (the history's Mserial)
    QString dataFolder;     // where results are saved (the documents folder when empty)
    QString deviceSerial;   // [INFO] Serial
};

// One parameter row of the live parameter screen as the results see it.
struct TResultRow {
    QPointer<QObject> row;   // the row itself: a log follows its rows by it
    QString name;            // the text of the row's name label
    QString unit;            // the unit (the unit text before its first '~')
    QString attributes;      // the whole unit text, with its "~KEY=value" attributes
    QString value;           // the value text
    int valueKind = velstra::PARAM_TEXT;   // 0 text, 1 integer, 2 real
    bool visible = false;
};

// [MODULE] of a unit or log head: the selection, the vehicle text (of the
// save dialog) and the module serial (written signed).
velstra::ResultSelection ResultSelectionOf(const TResultSource& source, const QString& vehicle,
                                           uint32_t moduleSerial);

// One unit of Pivella's fault protocol: [IDENTIFICATION] always, [ERRORS]
// exactly when fault lines are given, [PARAMETERS] exactly when parameter
// lines are given (without name, flags or types). The dialog's texts
// (comment, VIN, plate, vehicle) are filled in later.
velstra::ResultUnit PivellaResultUnit(const TResultSource& source, uint32_t moduleSerial,
                                      const QStringList& identLines, std::optional<QStringList> faultLines,
                                      std::optional<QStringList> paramLines, const QDateTime& started);

// The header line and rows of Pivella's log: text 49 and the names only,
// whole seconds, no character replaced.
velstra::ParamLogFormat PivellaLogFormat();

// A row's range for the log head, from its attributes: STATES above 0
// gives 0 and that number; else MIN and MAX, each when present. No
// attributes (no '~'): neither.
struct TLogRange {
    std::optional<double> min, max;
};
TLogRange LogRangeOf(const QString& attributes);

velstra::ParamLogColumn PivellaLogColumn(const TResultRow& row);
velstra::ParamLogValue PivellaLogValue(const TResultRow& row);

// The log's head for these columns: the selection (with its module serial
// as Mserial, not the started module's), the device serial, the
// identification lines, the start.
std::unique_ptr<velstra::LogHead> PivellaLogHead(const std::vector<velstra::ParamLogColumn>& columns,
                                                 const TResultSource& source, const QStringList& identLines,
                                                 const QDateTime& start);

// The logged rows: the rows visible when the log starts, in row order. Each
// later log row takes their values by row; a row that has gone since (the
// screen was built anew) gives an empty cell of its kind at the start, so
// every log row keeps the header's columns.
class TLoggedRows {
public:
    TLoggedRows() = default;
    // Takes the visible rows; returns their columns.
    std::vector<velstra::ParamLogColumn> Start(const std::vector<TResultRow>& rows);
    // The cells of one log row from the rows as they stand now.
    std::vector<velstra::ParamLogValue> Values(const std::vector<TResultRow>& rows) const;
    void Clear() { m_rows.clear(); }
    size_t Count() const { return m_rows.size(); }

private:
    struct Logged {
        QPointer<QObject> row;
        int kind = velstra::PARAM_TEXT;
    };
    std::vector<Logged> m_rows;
};

// The log time label: the time since the start as a time of day, "H:mm:ss".
QString LogTimeText(qint64 elapsedMs);

} // namespace pivella
