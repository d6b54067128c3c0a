/*
 * Finishes the fast self-update: the running file copies itself over the bar's file in the same
 * folder, and a normal start removes a leftover update file. Each copy goes to a temporary file
 * beside the target, carries the source's permission bits, is flushed and is then renamed over the
 * target. The target therefore holds either the old or the new contents, and a failed attempt
 * removes its temporary file. FinishFastUpdate repeats the copy a fixed number of times with a
 * pause after each failure and reports the last error.
 */
#include "belvane/SelfUpdate.h"
#include "common/Common_utils.h"
#include "platform/paths.h"
#include "platform/temp_files.h"
#include "platform/system_reason.h"
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace belvane {

using velstra::LOG_ERROR;
using velstra::LOG_INFO;
using velstra::LOG_WARNING;

bool IsUpdatedName(const QString& fileName)
{
    // The name is upper-cased with the system locale before comparing, so "belvaneUpdated" matches
    // but a name with any suffix does not.
    return QLocale::system().toUpper(fileName) == QLatin1String("BELVANEUPDATED");
}

namespace {

QString ErrnoText(const char* what, const QString& path)
{
    // errno is read when this runs, so it must be called right after the failing call.
    return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, platform::SystemReasonForLog(errno));
}

bool WriteAll(int fd, const char* data, size_t n)
{
    // Partial writes continue from where they stopped, and EINTR retries. Any other error returns
    // false.
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

} // namespace

bool CopyProgramFile(const QString& from, const QString& to, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QByteArray src = QFile::encodeName(from);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(ErrnoText("cannot read", from));
    struct stat st{};
    // Only a regular file is copied; a folder or a device is refused.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return fail(QStringLiteral("not a regular file: ") + from);
    }
    const QFileInfo target(to);
    // The suite's hidden, locked temporary beside the target: a crash's
    // leftover is cleared like every writer's.
    QByteArray tmpl;
    // The call returns the open descriptor and fills tmpl with the temporary file's path, which
    // the rename and the cleanup both use.
    const int out = platform::CreateTempBeside(to, &tmpl);
    if (out < 0) {
        ::close(in);
        return fail(ErrnoText("cannot create a file beside", to));
    }
    bool ok = true;
    QString why;
    char buf[65536];
    for (;;) {
        // A read of 0 is the end of the file, and EINTR retries.
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            why = ErrnoText("cannot read", from);
            break;
        }
        if (!WriteAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            why = ErrnoText("cannot write", QFile::decodeName(tmpl));
            break;
        }
    }
    ::close(in);
    // Mode bits 07777 keep the execute, set-id and sticky bits. fsync makes the data durable
    // before the rename can expose it.
    if (ok && (::fchmod(out, st.st_mode & 07777) != 0 || ::fsync(out) != 0)) {
        ok = false;
        why = ErrnoText("cannot finish", QFile::decodeName(tmpl));
    }
    // A failing close counts only when nothing failed earlier, so the first reason is the one
    // reported.
    if (::close(out) != 0 && ok) {
        ok = false;
        why = ErrnoText("cannot finish", QFile::decodeName(tmpl));
    }
    // Because the temporary file is in the target's own folder, the rename replaces the target in
    // one step.
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(to).constData()) != 0) {
        ok = false;
        why = ErrnoText("cannot replace", to);
    }
    if (!ok) {
        ::unlink(tmpl.constData());
        return fail(why);
    }
    // The rename reaches the disk with the folder.
    const int dir = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing the folder is best effort, and its failure does not fail the copy.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

TUpdateFinish FinishFastUpdate(const QString& ownPath, const std::function<void(int ms)>& sleepMs)
{
    TUpdateFinish r;
    const QFileInfo own(ownPath);
    r.target = platform::WithTrailingSlash(own.absolutePath()) + QString::fromLatin1(kBarFileName);
    // With 10 attempts and 500 ms after each failure, the last one included, a copy that never
    // succeeds sleeps about 5 s in all. A given sleepMs replaces the real sleep.
    for (int i = 0; i < kUpdateCopyAttempts; ++i) {
        ++r.attempts;
        if (CopyProgramFile(own.absoluteFilePath(), r.target, &r.error)) {
            r.copied = true;
            // A success clears the error text left by earlier failed attempts.
            r.error.clear();
            VLOG(LOG_INFO, QStringLiteral("UPDATE"), "TForm1::TForm1",
                 QStringLiteral("Updated bar copied over ") + r.target);
            return r;
        }
        VLOG(LOG_WARNING, QStringLiteral("UPDATE"), "TForm1::TForm1",
             QStringLiteral("Copy attempt %1 failed: %2").arg(r.attempts).arg(r.error));
        if (sleepMs)
            sleepMs(kUpdateRetryDelayMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kUpdateRetryDelayMs));
    }
    return r;
}

bool RemoveLeftoverUpdate(const QString& barDir)
{
    const QString path = platform::WithTrailingSlash(barDir) + QString::fromLatin1(kUpdatedFileName);
    const QFileInfo fi(path);
    // The symlink check lets a dangling link count as a leftover even though exists() is false for
    // it.
    if (!fi.exists() && !fi.isSymLink())
        return false;
    // A real folder of that name is left alone, but a symlink to a folder is removed.
    if (fi.isDir() && !fi.isSymLink())
        return false;
    const bool removed = QFile::remove(path);
    if (removed)
        VLOG(LOG_INFO, QStringLiteral("UPDATE"), "TForm1::TForm1", QStringLiteral("Removed leftover ") + path);
    return removed;
}

} // namespace belvane
