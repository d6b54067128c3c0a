/*
 * Writes a parameter log: free functions turn column and value snapshots into Windows-1250 header
 * and row lines and fill a LogHead from the selection, and TParamLog carries one log through
 * Start, WriteRow and Stop. Start creates and locks the file, writes the whole head in the size
 * GetHeadSize gives, then the header line, and when replacing renames the temporary file over the
 * agreed name. WriteRow appends one line per call and keeps m_size so a failed row can be cut off.
 * Stop saves the head again at offset 0, in that same reserved size, with the final row count,
 * then closes.
 */
#include "common/ParamLog.h"
#include "platform/codepage.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "platform/temp_files.h"
#include "platform/agreed_name.h"
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velstra {

namespace {

// The file and the system's reason in the program's language.
QString SystemError(const QString& path)
{
    // Reads errno when called, so it must come right after the failing system call, before
    // anything else can change errno.
    return QStringLiteral("%1: %2").arg(path, platform::SystemReason(errno));
}

// Writes every byte at `offset` without moving the file position. An interrupted call is retried
// and a short write continues where it stopped. Any other error returns false with errno left set;
// an empty array returns true at once.
bool WriteAllAt(int fd, const QByteArray& bytes, off_t offset)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(left), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write of 60 out of 100 bytes leads to a second pwrite of the remaining 40 bytes
        // at offset + 60.
        p += n;
        left -= n;
        offset += n;
    }
    return true;
}

QString Replaced(QString text, QChar from, QChar to)
{
    return text.replace(from, to);
}

} // namespace

// Numbers match LogHead::SetColumnType, so PARAM_TEXT and any unknown kind both become STATE.
int LogColumnType(int valueKind)
{
    switch (valueKind) {
    case PARAM_INTEGER:
        return 0;
    case PARAM_DECIMAL:
        return 1;
    default:
        return 2;
    }
}

QString LogHeaderCell(const ParamLogColumn& column, const ParamLogFormat& format)
{
    QString caption = OneLine(column.Caption);
    if (format.ReplaceSeparators)
        caption = Replaced(caption, QLatin1Char(';'), QLatin1Char(','));
    // Caption "Speed" with unit "km/h" gives "Speed [km/h];" when the unit goes into the header,
    // and "Speed;" when it does not.
    if (!format.UnitInHeader)
        return caption + QLatin1Char(';');
    QString unit = OneLine(column.Unit);
    if (format.ReplaceSeparators)
        unit = Replaced(unit, QLatin1Char(';'), QLatin1Char(','));
    return caption + QStringLiteral(" [") + unit + QStringLiteral("];");
}

QString LogTimeCell(qint64 elapsedMs, const ParamLogFormat& format)
{
    // A step of zero or less counts milliseconds, which avoids dividing by zero; a negative
    // elapsed time is written as 0. For example, 1234 ms with a step of 10 gives "123;".
    const int step = format.TimeStepMs > 0 ? format.TimeStepMs : 1;
    return QString::number(elapsedMs < 0 ? 0 : elapsedMs / step) + QLatin1Char(';');
}

QString LogValueCell(const ParamLogValue& value, const ParamLogFormat& format)
{
    QString text = OneLine(value.Text);
    // Number cells go out bare, everything else is quoted. Inside quoted text '"' becomes '\'', so
    // ab"c is written as "ab'c";.
    if (value.Kind == PARAM_INTEGER || value.Kind == PARAM_DECIMAL) {
        if (format.ReplaceSeparators)
            text = Replaced(text, QLatin1Char(';'), QLatin1Char(','));
        return text + QLatin1Char(';');
    }
    if (format.ReplaceSeparators)
        text = Replaced(text, QLatin1Char('"'), QLatin1Char('\''));
    return QLatin1Char('"') + text + QStringLiteral("\";");
}

QByteArray LogHeaderLine(const std::vector<ParamLogColumn>& columns, const ParamLogFormat& format)
{
    QString line = OneLine(format.TimeCaption) + QLatin1Char(';');
    for (const ParamLogColumn& c : columns)
        line += LogHeaderCell(c, format);
    line += QStringLiteral("\r\n");
    return platform::ToCp1250(line);
}

QByteArray LogRowLine(qint64 elapsedMs, const std::vector<ParamLogValue>& values, const ParamLogFormat& format)
{
    // The values are taken in the order given; their count is not checked against the columns.
    QString line = LogTimeCell(elapsedMs, format);
    for (const ParamLogValue& v : values)
        line += LogValueCell(v, format);
    line += QStringLiteral("\r\n");
    return platform::ToCp1250(line);
}

std::unique_ptr<LogHead> MakeLogHead(const std::vector<ParamLogColumn>& columns, const ResultSelection& module,
                                     const QString& serial, const QStringList& identLines, const QDateTime& start)
{
    auto head = std::make_unique<LogHead>(static_cast<int>(columns.size()));
    head->SetDateTime(start);
    head->SetManuf(module.Manuf);
    head->SetManuf123(module.Manuf123);
    head->SetCar(module.Car);
    head->SetCar123(module.Car123);
    head->SetType(module.Type);
    head->SetType123(module.Type123);
    head->SetECU(module.ECU);
    head->SetECU123(module.ECU123);
    head->SetMserial(module.Mserial);
    head->SetSerial(serial);
    for (const QString& line : identLines)
        head->AddIdentification(line);
    for (size_t i = 0; i < columns.size(); ++i) {
        const int c = static_cast<int>(i);
        const ParamLogColumn& col = columns[i];
        head->SetColumnName(c, col.Name);
        head->SetColumnUnit(c, col.Unit);
        head->SetColumnType(c, LogColumnType(col.Kind));
        // A missing bound leaves its key unwritten. A present one is narrowed to float before the
        // head writes its floor or ceiling.
        if (col.Min)
            head->SetColumnMin(c, static_cast<float>(*col.Min));
        if (col.Max)
            head->SetColumnMax(c, static_cast<float>(*col.Max));
    }
    return head;
}

TParamLog::~TParamLog()
{
    // Any failure of the final head write is dropped here, since the destructor has no way to
    // report it.
    if (IsOpen())
        Stop();
}

bool TParamLog::Start(const QString& path, Create mode, std::unique_ptr<LogHead> head, const ParamLogFormat& format,
                      const std::vector<ParamLogColumn>& columns, QString* error)
{
    // Replace stamps the file standing under the name now; Exclusive passes nullopt, so only a
    // free name is taken.
    return Start(path, mode == Create::Replace ? platform::AgreeToReplace(path) : std::nullopt, std::move(head),
                 format, columns, error);
}

bool TParamLog::Start(const QString& path, const std::optional<platform::FileStamp>& replace,
                      std::unique_ptr<LogHead> head, const ParamLogFormat& format,
                      const std::vector<ParamLogColumn>& columns, QString* error, int* errOut)
{
    auto failWith = [&](int err, const QString& text) {
        if (error)
            *error = text;
        if (errOut)
            *errOut = err;
        return false;
    };
    if (IsOpen())
        return failWith(EBUSY, QStringLiteral("%1: a log is already open").arg(m_path));
    if (!head)
        return failWith(EINVAL, QStringLiteral("%1: no log head").arg(path));

    QByteArray created;   // the name the file was made under
    // `created` receives the name the file was really made under (the temporary one when
    // replacing); undo unlinks it and the rename starts from it.
    const int fd = platform::CreateGrowingFile(path, replace, &created);
    if (fd < 0) {
        const int err = errno;
        return failWith(err, SystemError(path));
    }
    // Closing and unlinking here means a failed start leaves no file behind.
    auto undo = [&](int err, const QString& text) {
        ::close(fd);
        ::unlink(created.constData());
        return failWith(err, text);
    };
    // Other writers are kept out while the log runs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return undo(err, SystemError(path));
    }

    // The head goes in whole at once, with the row count of a log still
    // running, so that a log cut short by a crash still reads with its
    // columns; the stop writes the final head over it in the same space.
    head->SetTimeUnitMs(format.TimeStepMs > 0 ? format.TimeStepMs : 1);
    // The size is taken while the row count is still kInitialRowCount, so Stop's final head fits
    // in it. For example, text of 3000 bytes gives ((3000 + 2048) div 1024) * 1024 + 1024 = 5120.
    const int reserved = head->GetHeadSize();
    const QByteArray headBytes = head->Saved(reserved);
    // Saved returns an empty array when the text does not fit, so the size check catches that
    // case.
    if (headBytes.size() != reserved)
        return undo(EINVAL, QStringLiteral("%1: the log head does not fit its space").arg(path));
    const QByteArray headerLine = LogHeaderLine(columns, format);
    const QByteArray opening = headBytes + headerLine;
    // The head and header line are forced to disk before the file takes the agreed name.
    if (!platform::WriteAllToFd(fd, opening.constData(), opening.size()) || ::fdatasync(fd) != 0) {
        const int err = errno;
        return undo(err, SystemError(path));
    }
    if (replace) {
        // A nonzero result is an errno, for example EEXIST when another file now stands under the
        // name.
        if (const int err = platform::MoveToAgreedName(QFile::decodeName(created), path, replace))
            return undo(err, QStringLiteral("%1: %2").arg(path, platform::SystemReason(err)));
    }

    // Members are set only after every step has succeeded, so a failed Start leaves the object
    // closed.
    m_fd = fd;
    m_rows = 0;
    m_reserved = reserved;
    // This is the offset where the first row begins; WriteRow truncates back to it when a row
    // fails.
    m_size = reserved + headerLine.size();
    m_path = path;
    m_format = format;
    m_head = std::move(head);
    return true;
}

bool TParamLog::WriteRow(qint64 elapsedMs, const std::vector<ParamLogValue>& values, QString* error, int* err)
{
    if (!IsOpen())
        return false;
    // One write per row, so that every row leaves the program whole as it
    // comes; a row that could not be written whole is taken back, so the
    // file ends with the last whole row.
    const QByteArray line = LogRowLine(elapsedMs, values, m_format);
    if (!platform::WriteAllToFd(m_fd, line.constData(), line.size())) {
        if (err)
            *err = errno;
        if (error)
            *error = SystemError(m_path);
        // Cutting the file back to the last whole row and seeking there makes the next row start
        // cleanly. If ftruncate fails, the position is left as it is.
        if (::ftruncate(m_fd, static_cast<off_t>(m_size)) == 0)
            ::lseek(m_fd, static_cast<off_t>(m_size), SEEK_SET);
        return false;
    }
    m_size += line.size();
    ++m_rows;
    return true;
}

bool TParamLog::Stop(QString* error, int* err)
{
    if (!IsOpen())
        return false;
    // The head is saved in m_reserved bytes, not in GetHeadSize, so HeadSize still names where the
    // header line begins.
    m_head->SetRowCount(m_rows);
    const QByteArray bytes = m_head->Saved(m_reserved);
    bool ok = true;
    int code = 0;
    QString failure;
    if (bytes.size() != m_reserved) {
        ok = false;
        code = EOVERFLOW;
        failure = QStringLiteral("%1: the log head does not fit its reserved space").arg(m_path);
    } else if (!WriteAllAt(m_fd, bytes, 0) || ::fsync(m_fd) != 0) {
        ok = false;
        code = errno;
        failure = SystemError(m_path);
    }
    // close runs even after a failure, but its error is reported only when nothing failed before
    // it.
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        code = errno;
        failure = SystemError(m_path);
    }
    // The log counts as closed whether or not Stop succeeded; Rows, ReservedSize and Path keep
    // their values.
    m_fd = -1;
    m_head.reset();
    if (!ok && error)
        *error = failure;
    if (!ok && err)
        *err = code;
    return ok;
}

} // namespace velstra
