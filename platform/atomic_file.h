#pragma once
// A file that is written in several steps (with seeks back to patch a field)
// and only takes its name when it is complete: the data goes to a hidden,
// locked temporary file beside the target (platform/temp_files.h), which
// Commit flushes and renames over the target.
// Until then an existing file of that name stays whole; Discard, a failed
// Commit and the destructor of an uncommitted file remove the temporary.
//
// A file that takes long to write (a download, an export screen after
// screen) takes a name the user chose before through CommitTo: only as the
// user agreed (platform/agreed_name.h). Once it is finished, a name it
// cannot take (taken in the meantime, in a folder that has gone, one that
// cannot be written) leaves it finished for the next name; a name in
// another folder gets it from there, copied beside it where a rename cannot
// reach it (another file system).
#include "platform/agreed_name.h"
#include <QFile>
#include <QString>
#include <optional>

namespace platform {

class TAtomicFile {
public:
    TAtomicFile() = default;
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Creates the temporary file beside `target`. A link or a special file
    // under the target's name is refused. False with ErrorText() set.
    bool Open(const QString& target);
    bool IsOpen() const { return m_file.isOpen(); }
    // The temporary file, open for writing and seeking.
    QFile& Device() { return m_file; }
    const QString& Target() const { return m_target; }
    const QString& TempPath() const { return m_temp; }

    // Flushes the data to disk and renames the temporary file over the
    // target. False with ErrorText() set; the temporary file is gone then.
    bool Commit();
    // Flushes the data to disk: the file is finished. False with
    // ErrorText() set when not all of it could be written; the temporary
    // file is gone then.
    bool Finish();
    // Gives the file the name `target` under the agreement `replace` (none:
    // only while the name is free), finishing it first (Finish) when it is
    // not yet. A name in another folder than the file's is taken from there
    // where a rename reaches it (the same file system, and the file's own
    // name still its own); else the file is first copied into a temporary
    // file beside the target (its times kept), which takes the name and
    // from then on is the file. 0: done, the file is closed. EEXIST:
    // another file stands under the name. Any other errno: ErrorText()
    // names `target` and the system's reason. A finished file stays open,
    // complete and locked after either, for another CommitTo; only a file
    // that could not be finished is gone (IsOpen() tells).
    int CommitTo(const QString& target, const std::optional<FileStamp>& replace);
    void Discard();
    // "<target>: <the system's reason>" of the last failure (the C
    // library's words, for the log), and its errno (0 when the failure had
    // none): a box shows the reason through platform::SystemReason.
    const QString& ErrorText() const { return m_error; }
    int ErrorCode() const { return m_errno; }

private:
    bool Fail(int err);
    // Brings the finished file where a rename reaches `target` (see
    // CommitTo): 0, or the errno of this try (the file as it was).
    int BringBeside(const QString& target);
    int CopyBeside(const QString& target);

    QFile m_file;
    QString m_target;
    QString m_temp;
    QString m_error;
    int m_errno = 0;
    unsigned m_mode = 0644;
    bool m_finished = false;
};

} // namespace platform
