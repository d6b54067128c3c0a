#pragma once
// A log file that grows while the device delivers samples. It is written
// under its own name from the start: the header first, then each block in
// one write as it comes, nothing held back in the program, so that a log
// cut short by a crash or a kill keeps everything written up to then (the
// reader stops at the last whole frame). Only closing syncs it to disk.
//
// It is a write-only, unbuffered QIODevice over the file's descriptor, so
// that the frame writer takes it like any stream; a failed write keeps the
// system's own reason ("<file>: No space left on device").
#include <QIODevice>
#include <QString>

namespace zozer {

class TGrowingLog : public QIODevice {
public:
    TGrowingLog() = default;
    ~TGrowingLog() override;
    TGrowingLog(const TGrowingLog&) = delete;
    TGrowingLog& operator=(const TGrowingLog&) = delete;

    // Creates the file, or empties an existing one (the caller asked the
    // user). A link or special file under the name is refused. False with
    // errorString() set.
    bool Create(const QString& path);
    const QString& Path() const { return m_path; }
    // Bytes written so far.
    qint64 Written() const { return m_written; }
    // "<file>: <the system's reason>" of the last failure; empty without one.
    const QString& Failure() const { return m_failure; }
    // Syncs the file to disk and closes it. False (with errorString())
    // when the sync or the close failed; the file is closed either way.
    bool Finish();

    bool isSequential() const override { return true; }
    void close() override;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    void Fail(int err);

    int m_fd = -1;
    QString m_path;
    QString m_failure;
    qint64 m_written = 0;
};

} // namespace zozer
