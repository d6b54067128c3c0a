#pragma once
// A log file that grows while the device delivers samples. It is written
// under its own name from the start: the header first, then each block in
// one write as it comes, nothing held back in the program, so that a log
// cut short by a crash or a kill keeps everything written up to then (the
// reader stops at the last whole frame). Only closing syncs it to disk.
//
// The name was chosen before the log starts: the file takes it only as the
// user agreed then (platform/agreed_name.h): created exclusively on a free
// name, never over a file another program made there meanwhile; over an
// existing file only when the user agreed to replace it, through a
// temporary file beside it that replaces that very file, unchanged, once it
// holds its head.
//
// It is a write-only, unbuffered QIODevice over the file's descriptor, so
// that the frame writer takes it like any stream; a failed write keeps the
// system's own reason ("<file>: No space left on device").
#include "platform/agreed_name.h"
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

namespace zozer {

class TGrowingLog : public QIODevice {
public:
    TGrowingLog() = default;
    ~TGrowingLog() override;
    TGrowingLog(const TGrowingLog&) = delete;
    TGrowingLog& operator=(const TGrowingLog&) = delete;

    // Creates the file with its `head` under the agreement `replace` (none:
    // only while the name is free). A link or special file the user agreed
    // to replace is refused. False with errorString() set; ErrorCode() is
    // EEXIST when another file stands under the name now (nothing was made
    // or changed: the caller asks again).
    bool Create(const QString& path, const std::optional<platform::FileStamp>& replace, const QByteArray& head);
    // The errno of the last failure (0: none, or one without an errno).
    int ErrorCode() const { return m_errno; }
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
    int m_errno = 0;
    qint64 m_written = 0;
};

} // namespace zozer
