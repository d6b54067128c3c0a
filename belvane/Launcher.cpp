/*
 * Resolves program paths against the bar's folder and starts those programs, and checks addresses
 * before handing them to the desktop opener. Each outcome is returned as a result and logged,
 * never shown here. Every start goes through m_starter, which is platform::StartProgram unless
 * replaced. The opener is m_opener when set, otherwise xdg-open found on PATH. OpenWebPage relies
 * on OpenerArgument to refuse anything but an http(s) address with a host or a local document that
 * is not executable and not a .desktop file.
 */
#include "belvane/Launcher.h"
#include "common/Common_utils.h"
#include "platform/paths.h"
#include "platform/process.h"
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace belvane {

using velstra::LOG_ERROR;
using velstra::LOG_INFO;
using velstra::LOG_WARNING;

// An empty barDir falls back to the running program's folder. The trailing slash lets ResolvePath
// join paths by plain concatenation.
TLauncher::TLauncher(const QString& barDir)
    : m_barDir(platform::WithTrailingSlash(barDir.isEmpty() ? platform::ProgramDir() : QDir::cleanPath(barDir)))
    , m_starter([](const QString& program, const QStringList& args, const QString& workingDir) {
        return platform::StartProgram(program, args, workingDir);
    })
{
}

QString TLauncher::ResolvePath(const QString& path) const
{
    if (path.isEmpty())
        return path;
    QString p = path;
    // Only paths that start with '.' get backslashes turned into slashes, so ".\Starter\Pivella"
    // becomes "./Starter/Pivella"; other paths keep theirs.
    if (p.startsWith(QLatin1Char('.')))
        p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isRelativePath(p))
        return QDir::cleanPath(m_barDir + p);
    return p;
}

TRunResult TLauncher::RunProgram(const QString& path) const
{
    TRunResult r;
    r.path = ResolvePath(path);
    const QFileInfo fi(r.path);
    // An empty path, a missing file and a folder all count as Missing. The resolved path stays in
    // the result for the error box.
    if (r.path.isEmpty() || !fi.exists() || fi.isDir()) {
        r.status = TRunResult::Missing;
        VLOG(LOG_WARNING, QStringLiteral("BAR"), "TForm1::RunProgram",
             QStringLiteral("Program not found: ") + r.path);
        return r;
    }
    // A file that exists but is not an executable regular file counts as NotStarted, not Missing.
    // The program gets no arguments and its own folder as working folder.
    if (!fi.isFile() || !fi.isExecutable() || !m_starter(fi.absoluteFilePath(), QStringList(), fi.absolutePath())) {
        r.status = TRunResult::NotStarted;
        VLOG(LOG_ERROR, QStringLiteral("BAR"), "TForm1::RunProgram",
             QStringLiteral("Program could not be started: ") + r.path);
        return r;
    }
    r.status = TRunResult::Started;
    VLOG(LOG_INFO, QStringLiteral("BAR"), "TForm1::RunProgram", QStringLiteral("Started ") + r.path);
    return r;
}

QString TLauncher::OpenerArgument(const QString& address)
{
    const QString a = address.trimmed();
    if (a.isEmpty())
        return QString();
    // A local document: an absolute path or a file: address of an existing
    // regular file that is neither a program nor a desktop launcher (opening
    // either would run something).
    auto localDocument = [](const QString& path) -> QString {
        const QFileInfo fi(path);
        if (!fi.isAbsolute() || !fi.isFile() || fi.isExecutable()
            || fi.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
            return QString();
        return fi.absoluteFilePath();
    };
    // A leading '/' is treated as a local path before any URL parsing.
    if (a.startsWith(QLatin1Char('/')))
        return localDocument(a);
    const QUrl url(a, QUrl::TolerantMode);
    if (!url.isValid())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return QString();
        // The encoded form of the parsed URL is what the opener receives, as its single argument.
        return QString::fromLatin1(url.toEncoded());
    }
    if (scheme == QLatin1String("file") && url.isLocalFile())
        return localDocument(url.toLocalFile());
    return QString();
}

QString TLauncher::Opener() const
{
    if (!m_opener.isEmpty())
        return m_opener;
    // The search runs on every call. It is empty when xdg-open is not on PATH, and OpenWebPage
    // reports that as Failed.
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

TOpenResult TLauncher::OpenWebPage(const QString& address) const
{
    const QString arg = OpenerArgument(address);
    if (arg.isEmpty()) {
        VLOG(LOG_WARNING, QStringLiteral("BAR"), "TForm1::OpenWebPage",
             QStringLiteral("Refused to open: ") + address);
        return TOpenResult::Refused;
    }
    const QString opener = Opener();
    if (opener.isEmpty() || !m_starter(opener, QStringList{arg}, QString())) {
        VLOG(LOG_ERROR, QStringLiteral("BAR"), "TForm1::OpenWebPage",
             QStringLiteral("The desktop's opener (xdg-open) could not be started for ") + arg);
        return TOpenResult::Failed;
    }
    return TOpenResult::Opened;
}

} // namespace belvane
