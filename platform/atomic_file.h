#pragma once
// A file that is written in several steps (with seeks back to patch a field)
// and only takes its name when it is complete: the data goes to a hidden,
// locked temporary file beside the target (platform/temp_files.h), which
// Commit flushes and renames over the target.
// Until then an existing file of that name stays whole; Discard, a failed
// Commit and the destructor of an uncommitted file remove the temporary.
#include <QFile>
#include <QString>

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
    void Discard();
    // "<target>: <the system's reason>" of the last failure.
    const QString& ErrorText() const { return m_error; }

private:
    bool Fail(int err);

    QFile m_file;
    QString m_target;
    QString m_temp;
    QString m_error;
    unsigned m_mode = 0644;
};

} // namespace platform
