#include "testsupport/testsupport.h"
#include "platform/debuglog.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

namespace testsupport {

static const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};

IsolatedHome::IsolatedHome()
{
    for (const char* v : kVars)
        m_saved.emplace_back(v, qgetenv(v));
    const QString base = m_dir.path();
    QDir().mkpath(base + "/home");
    QDir().mkpath(base + "/config");
    QDir().mkpath(base + "/data");
    QDir().mkpath(base + "/run");
    qputenv("HOME", (base + "/home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (base + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (base + "/data").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (base + "/run").toLocal8Bit());
}

IsolatedHome::~IsolatedHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

QString IsolatedHome::configDir() const { return m_dir.path() + "/config/"; }
QString IsolatedHome::dataDir() const { return m_dir.path() + "/data/"; }

LogCapture::LogCapture()
{
    platform::SetDebugLogSink([this](const QString& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    platform::SetDebugLogSink({});
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const QString& fragment) const
{
    return count(fragment) > 0;
}

int LogCapture::count(const QString& fragment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const QString& l : m_lines)
        if (l.contains(fragment))
            ++n;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

QString DevsimPath()
{
#ifdef VELSTRA_DEVSIM_PATH
    return QString::fromUtf8(VELSTRA_DEVSIM_PATH);
#else
    return QStringLiteral("devsim");
#endif
}

Devsim::Devsim(const QStringList& extraArgs)
{
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("--port"), QStringLiteral("0")};
    args += extraArgs;
    m_proc->start(DevsimPath(), args);
    if (!m_proc->waitForStarted(5000))
        return;
    // devsim announces "devsim: listening on 127.0.0.1:<port>" once it accepts.
    static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        m_proc->waitForReadyRead(100);
        m_out += m_proc->readAll();
        const auto m = re.match(QString::fromUtf8(m_out));
        if (m.hasMatch()) {
            m_port = static_cast<quint16>(m.captured(1).toUInt());
            return;
        }
        if (m_proc->state() == QProcess::NotRunning)
            return;
    }
}

Devsim::~Devsim()
{
    stop();
}

void Devsim::stop()
{
    if (m_proc && m_proc->state() != QProcess::NotRunning) {
        m_proc->terminate();
        if (!m_proc->waitForFinished(3000)) {
            m_proc->kill();
            m_proc->waitForFinished(3000);
        }
    }
    m_port = 0;
}

QString Devsim::output()
{
    if (m_proc) {
        m_proc->waitForReadyRead(0);
        m_out += m_proc->readAll();
    }
    return QString::fromUtf8(m_out);
}

} // namespace testsupport
