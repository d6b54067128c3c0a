#pragma once
// Starts another program of the suite on a thread of its own, so that the
// window asking for it never waits: the starters hand a saved result to the
// archive program for printing this way. The program gets an argument list
// (no shell, so a quote or a blank in a file name is never a switch) and
// runs in its own folder. The thread frees itself when the start is done;
// a failed start is only logged.
#include <QString>
#include <QStringList>
#include <functional>

namespace velstra {

class TRunEXEThread {
public:
    // `file`: the program's full path; `parameters`: its arguments.
    TRunEXEThread(QString file, QStringList parameters);
    TRunEXEThread(const TRunEXEThread&) = delete;
    TRunEXEThread& operator=(const TRunEXEThread&) = delete;

    // Called on the thread when the start is done (whether it started).
    std::function<void(bool)> OnDone;

    // Runs the start on a new thread and frees the object afterwards; the
    // caller keeps no reference. Made with new.
    void Start();

    const QString& File() const { return m_file; }
    const QStringList& Parameters() const { return m_parameters; }

private:
    ~TRunEXEThread() = default;
    void Execute();

    QString m_file;
    QStringList m_parameters;
};

// The archive program beside a starter: "../Archive/Tomvera" from the
// starter's own folder.
QString ArchiveProgramPath(const QString& programDir);
// The archive's print command line for a result file.
QStringList ArchivePrintArguments(const QString& file, bool fast);

} // namespace velstra
