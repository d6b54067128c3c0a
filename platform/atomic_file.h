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
// user agreed (platform/agreed_name.h); when the name has been taken in the
// meantime, the finished file stays beside it for another try.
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
    // Flushes the data to disk and gives the file the name `target` (in the
    // same folder as the target it was opened for) under the agreement
    // `replace` (none: only while the name is free). 0; EEXIST when
    // another file stands under the name: the file stays open and beside
    // it, complete, for another CommitTo; else the errno, with ErrorText()
    // set and the temporary file gone.
    int CommitTo(const QString& target, const std::optional<FileStamp>& replace);
    void Discard();
    // "<target>: <the system's reason>" of the last failure (the C
    // library's words, for the log), and its errno (0 when the failure had
    // none): a box shows the reason through platform::SystemReason.
    const QString& ErrorText() const { return m_error; }
    int ErrorCode() const { return m_errno; }

private:
    bool Fail(int err);

    QFile m_file;
    QString m_target;
    QString m_temp;
    QString m_error;
    int m_errno = 0;
    unsigned m_mode = 0644;
};

} // namespace platform
