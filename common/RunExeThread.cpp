/*
 * Starts another program with an argument list on a detached thread, logs a start that fails and
 * reports the outcome through OnDone on that thread. Start hands the object to the thread, which
 * deletes it. Two helpers build the archive program's path and its print arguments.
 */
#include "common/RunExeThread.h"
#include "common/Common_utils.h"
#include "platform/process.h"
#include <QFileInfo>
#include <thread>

namespace velstra {

TRunEXEThread::TRunEXEThread(QString file, QStringList parameters)
    : m_file(std::move(file)), m_parameters(std::move(parameters))
{
}

void TRunEXEThread::Start()
{
    // The thread deletes the object once Execute returns, so the object must come from new and
    // must not be touched after Start returns.
    std::thread([this] {
        Execute();
        delete this;
    }).detach();
}

void TRunEXEThread::Execute()
{
    // The working folder is the program's own; a name without a folder runs
    // in the current folder.
    const QString folder = m_file.contains(QLatin1Char('/')) ? QFileInfo(m_file).absolutePath() : QString();
    const bool started = platform::StartProgram(m_file, m_parameters, folder);
    if (!started)
        WriteLog(LOG_ERROR, QStringLiteral("RUNEXE"), "RunExeThread", "TRunEXEThread::Execute", __LINE__,
                 QStringLiteral("Unable to start ") + m_file);
    if (OnDone)
        OnDone(started);
}

QString ArchiveProgramPath(const QString& programDir)
{
    return platform::MapSuiteProgramPath(QStringLiteral("..\\Archive\\Tomvera.exe"), programDir);
}

QStringList ArchivePrintArguments(const QString& file, bool fast)
{
    return {fast ? QStringLiteral("-fastprint") : QStringLiteral("-print"), file};
}

} // namespace velstra
