/*
 * Creates the print copy files, recognizes their names and removes stale ones. CreatePrintCopy
 * builds a name from the program, the "-print-" mark, the process id and six placeholder
 * characters before ".err", and lets mkostemps create the file. IsPrintCopyName and
 * RemoveStalePrintCopies both read names back through CopyWriterPid, so the name format written
 * here and the one parsed there must stay in step. The removal hands the pid parser, the grace
 * time and the log text to platform::RemoveLeftovers, which makes the checks.
 */
#include "common/PrintCopy.h"
#include "platform/paths.h"
#include "platform/system_reason.h"
#include "platform/temp_files.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velstra {

namespace {

const QLatin1String kCopyMark("-print-");
const QLatin1String kCopyExtension(".err");
constexpr int kCopyRandom = 6;

// The starter's process id in the name of one of its print copies; 0 for
// any other name.
pid_t CopyWriterPid(const QByteArray& program, const QByteArray& name)
{
    qsizetype head = 0;
    const pid_t pid = platform::WriterPidInName(name, QByteArray(kCopyMark.data(), kCopyMark.size()),
                                                QByteArray(kCopyExtension.data(), kCopyExtension.size()), &head);
    // head, set by WriterPidInName, must equal the program's length and the name must start with
    // the program, so a copy whose name only begins the same way, such as "PivellaX-print-…", is
    // not taken for one of "Pivella".
    return pid != 0 && !program.isEmpty() && head == program.size() && name.startsWith(program) ? pid : 0;
}

QString TemporaryFolder(const QString& folder)
{
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

} // namespace

QString CreatePrintCopy(const QString& program, QString* error)
{
    const QString folder = QDir::tempPath();
    // An empty or missing temporary folder fails before any file is made.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // The folder the user named (TMPDIR) when it is not there.
        if (error)
            *error = QStringLiteral("%1: %2")
                         .arg(folder.isEmpty() ? qEnvironmentVariable("TMPDIR") : folder, platform::SystemReason(ENOENT));
        return QString();
    }
    // mkostemps replaces the six X's in place, so path must be a writable byte array; for
    // "Pivella" in process 4242 the template is "<tmp>/Pivella-print-4242-XXXXXX.err".
    QByteArray path = QFile::encodeName(platform::WithTrailingSlash(folder) + program + kCopyMark +
                                        QString::number(::getpid()) + QLatin1Char('-') +
                                        QString(kCopyRandom, QLatin1Char('X')) + kCopyExtension);
    // Made with mode 0600 under a name nobody can take first.
    const int fd = ::mkostemps(path.data(), static_cast<int>(kCopyExtension.size()), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(folder, platform::SystemReason(errno));
        return QString();
    }
    ::close(fd);
    return QFile::decodeName(path);
}

bool IsPrintCopyName(const QString& program, const QString& fileName, qint64* pid)
{
    const qint64 writer = CopyWriterPid(QFile::encodeName(program), QFile::encodeName(fileName));
    if (writer == 0)
        return false;
    if (pid)
        *pid = writer;
    return true;
}

int RemoveStalePrintCopies(const QString& program, const QString& folder, int64_t nowSeconds)
{
    platform::LeftoverKind kind;
    const QByteArray head = QFile::encodeName(program);
    kind.writerPid = [head](const QByteArray& name) { return CopyWriterPid(head, name); };
    kind.graceSeconds = kPrintCopyGraceSeconds;
    // Readable by this user only, as the copy was made.
    kind.privateOnly = true;
    kind.logLine = [program](const QString& path) {
        return QStringLiteral("INFO: FILE: removed the print copy %1 of an ended %2").arg(path, program);
    };
    // An empty folder falls back to QDir::tempPath().
    return platform::RemoveLeftovers(TemporaryFolder(folder), kind, nowSeconds);
}

} // namespace velstra
