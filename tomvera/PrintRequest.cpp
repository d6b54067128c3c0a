/*
 * Reads a print request from the command-line arguments and holds a shared lock on its file.
 * ParsePrintRequest checks every argument for the three switches and takes the last argument as
 * the file. PrintFileHold opens the file and keeps its descriptor only while the lock is granted;
 * Release and the destructor close it.
 */
#include "tomvera/PrintRequest.h"
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tomvera {

namespace {

bool IsSwitch(const QString& argument, QLatin1String word)
{
    // "--print" and "-print:" fail on length alone: exactly one lead character must come before
    // the word.
    if (argument.size() != word.size() + 1)
        return false;
    const QChar lead = argument.front();
    if (lead != QLatin1Char('-') && lead != QLatin1Char('/'))
        return false;
    return QStringView(argument).mid(1).compare(word, Qt::CaseInsensitive) == 0;
}

QString LowerExtension(const QString& path)
{
    // Only the file name's last dot counts, so dots in folder names are ignored. The dot is kept:
    // "A.CARS" gives ".cars".
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

} // namespace

bool PrintRequest::IsCarsList() const
{
    return LowerExtension(file) == QLatin1String(".cars");
}

bool PrintRequest::AsksDisplayFlags() const
{
    if (fastPrint)
        return false;
    const QString ext = LowerExtension(file);
    return ext != QLatin1String(".obd") && ext != QLatin1String(".cars");
}

PrintRequest ParsePrintRequest(const QStringList& arguments)
{
    PrintRequest r;
    if (arguments.size() < 2)
        return r;
    // The last argument is tested too, so "-print" written last counts both as a switch and as the
    // file.
    for (const QString& a : arguments) {
        r.print = r.print || IsSwitch(a, QLatin1String("print"));
        r.fastPrint = r.fastPrint || IsSwitch(a, QLatin1String("fastprint"));
        r.deleteAfter = r.deleteAfter || IsSwitch(a, QLatin1String("deleteafter"));
    }
    r.file = arguments.back();
    return r;
}

PrintFileHold::PrintFileHold(const QString& file)
{
    if (file.isEmpty())
        return;
    m_fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // LOCK_NB means an exclusive lock held elsewhere is not waited for. The descriptor is closed,
    // and Held() returns false.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_SH | LOCK_NB) != 0)
        Release();
}

PrintFileHold::~PrintFileHold()
{
    Release();
}

void PrintFileHold::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace tomvera
