#pragma once
// The parameter log (".csv") as both starters write it: the head (LogHead)
// over a placeholder of spaces reserved at the start, then a header line and
// one row per value pass, every cell ending with ";" and every line with
// CR LF, 8-bit Windows-1250 text.
//
// The log grows in place under its own name, so that a crash keeps every
// row written up to then: the file is created exclusively (never through a
// link planted under its name, never over a file another program creates
// at the same moment), or, where the user has chosen to replace a file,
// created under a hidden temporary name beside it and renamed over it
// before the first row, only while the name still names the file the user
// agreed to replace, unchanged. The whole head is written at the start (with the
// row count of a running log, LogHead::kInitialRowCount, and the unit of
// the time cells), then the header line; each row goes out with one write
// as it comes. The stop writes the final head over the first one, in the
// size reserved at the start, so [GENERAL] HeadSize always names where the
// header line begins. A reader of a log that was never stopped loads it up
// to its last whole row.
//
// The window hands the log plain snapshots of its rows (ParamLogColumn when
// it starts, ParamLogValue per row); the log never reads a widget.
#include "common/LogHead.h"
#include "common/ResultFile.h"
#include "platform/agreed_name.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace velstra {

// Value kinds of a parameter row: decided from its second value.
enum ParamValueKind { PARAM_TEXT = 0, PARAM_INTEGER = 1, PARAM_DECIMAL = 2 };

// The head's column type (LogHead::SetColumnType) of a value kind:
// integer 0, decimal 1, anything else 2 (STATE).
int LogColumnType(int valueKind);

// What the log takes of one logged row when it starts.
struct ParamLogColumn {
    QString Name;      // the head's column name
    QString Caption;   // the header cell's text (may differ from the name)
    QString Unit;
    int Kind = PARAM_TEXT;
    std::optional<double> Min, Max;
};

// What the log takes of one logged row for each data row.
struct ParamLogValue {
    QString Text;
    int Kind = PARAM_TEXT;
};

// How the header line and the rows look; the starters differ.
struct ParamLogFormat {
    QString TimeCaption;            // the header's first cell
    int TimeStepMs = 10;            // the time cell counts these (rounded down); the head names it
    bool UnitInHeader = true;       // "<caption> [<unit>];" rather than "<caption>;"
    bool ReplaceSeparators = true;  // ";" -> "," in header and number cells, '"' -> "'" in text cells
};

// Cells of the header line and the rows (device texts kept on one line:
// CR dropped, LF as ", ").
QString LogHeaderCell(const ParamLogColumn& column, const ParamLogFormat& format);
QString LogTimeCell(qint64 elapsedMs, const ParamLogFormat& format);
QString LogValueCell(const ParamLogValue& value, const ParamLogFormat& format);
QByteArray LogHeaderLine(const std::vector<ParamLogColumn>& columns, const ParamLogFormat& format);
QByteArray LogRowLine(qint64 elapsedMs, const std::vector<ParamLogValue>& values, const ParamLogFormat& format);

// The head of a new log: date and time, the selection, the device serial,
// the identification lines and the columns, in the order readers expect.
std::unique_ptr<LogHead> MakeLogHead(const std::vector<ParamLogColumn>& columns, const ResultSelection& module,
                                     const QString& serial, const QStringList& identLines, const QDateTime& start);

class TParamLog {
public:
    enum class Create {
        Exclusive,   // the file must not exist yet
        Replace,     // what stands under the name now is replaced (through a temporary name)
    };

    TParamLog() = default;
    ~TParamLog();   // an open log is stopped (its head written)
    TParamLog(const TParamLog&) = delete;
    TParamLog& operator=(const TParamLog&) = delete;

    // Creates the file, writes the head (in the space the final head will
    // take) and the header line. False with *error set (nothing left
    // behind) when it fails.
    bool Start(const QString& path, Create mode, std::unique_ptr<LogHead> head, const ParamLogFormat& format,
               const std::vector<ParamLogColumn>& columns, QString* error);
    // The same for a name the user chose before: the file takes it only as
    // agreed then (platform/agreed_name.h: with `replace` none, only while
    // the name is free; else only over that file, unchanged). *err: the
    // errno of a failure, EEXIST when another file stands under the name
    // now (nothing was made; the caller asks again).
    bool Start(const QString& path, const std::optional<platform::FileStamp>& replace, std::unique_ptr<LogHead> head,
               const ParamLogFormat& format, const std::vector<ParamLogColumn>& columns, QString* error,
               int* err = nullptr);
    // Appends one row; the values in the order of the columns. *error: the
    // path and the reason (for the log), *err: the errno.
    bool WriteRow(qint64 elapsedMs, const std::vector<ParamLogValue>& values, QString* error = nullptr,
                  int* err = nullptr);
    // Writes the head (row count, reserved size) over the placeholder and
    // closes the file. False when the head could not be written.
    bool Stop(QString* error = nullptr, int* err = nullptr);

    bool IsOpen() const { return m_fd >= 0; }
    int Rows() const { return m_rows; }
    int ReservedSize() const { return m_reserved; }
    const QString& Path() const { return m_path; }
    const LogHead* Head() const { return m_head.get(); }

private:
    int m_fd = -1;
    int m_rows = 0;
    int m_reserved = 0;
    qint64 m_size = 0;   // the bytes of the head, the header line and the whole rows
    QString m_path;
    ParamLogFormat m_format;
    std::unique_ptr<LogHead> m_head;
};

} // namespace velstra
