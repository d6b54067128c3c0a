#pragma once
// Stub programs for the bar's tests: small shell scripts that append one
// line per start to a record file: their own name, their working folder,
// their argument count and their arguments, separated by "|".
#include "testsupport/testsupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <sys/stat.h>

namespace belvane_test {

struct StubStart {
    QString program;   // the name the stub was started under
    QString workDir;
    int argc = -1;
    QString args;
};

class StubPrograms {
public:
    explicit StubPrograms(const QString& recordFile) : m_record(recordFile) {}

    // Writes an executable stub at `path` (folders made as needed).
    bool Add(const QString& path) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray script = "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$0\" \"$(pwd)\" \"$#\" \"$*\" >> " +
                                  QFile::encodeName(testsupport::ShellQuoted(m_record)) + "\n";
        if (!testsupport::WriteFileBytes(path, script))
            return false;
        return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
    }

    std::vector<StubStart> Starts() const
    {
        std::vector<StubStart> out;
        const QString text = QString::fromLocal8Bit(testsupport::ReadFileBytes(m_record));
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('|');
            if (f.size() < 4)
                continue;
            out.push_back({f[0], f[1], f[2].toInt(), f.mid(3).join('|')});
        }
        return out;
    }

    // Waits (running the events) until `n` starts are recorded.
    bool WaitForStarts(size_t n, int timeoutMs = 30000) const
    {
        return testsupport::PumpUntil([&] { return Starts().size() >= n; }, timeoutMs);
    }

private:
    QString m_record;
};

} // namespace belvane_test
