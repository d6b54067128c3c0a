/*
 * Provides test helpers. IsolatedHome objects stack: each points HOME, the XDG variables and Qt's
 * user settings paths into its own temporary tree, and when the last one goes, the program's own
 * variables come back. LogCapture collects debug log lines under a mutex. Devsim runs the
 * simulator as a child process, with a reader thread gathering its output; its constructor parses
 * the announced ports from that output. The pump functions run the event loop until a condition
 * holds, with waits stretched by WaitMs. Small file, INI, shell, port and directory helpers
 * follow.
 */
#include "testsupport/testsupport.h"
#include "platform/codepage.h"
#include "platform/debuglog.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The four variables an IsolatedHome replaces and later restores, in this order.
const char* const kHomeVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};

// The homes alive, oldest first, and the program's own variables from
// before the first of them.
std::vector<const IsolatedHome*> g_homes;
// Filled only when the first home of a stack is made. A null value records a variable that was
// unset, so it is unset again rather than set to an empty string.
std::vector<std::pair<QByteArray, QByteArray>> g_programVars;

// Qt reads where the user's settings go once, at the first QSettings, and
// keeps it: without this a file dialog of a later test writes its
// QtProject.conf into the first test's home, made again after it was
// removed.
void PointQtSettingsAt(const QString& configDir)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configDir);
}

// Points all four variables at subdirectories of base, which the IsolatedHome constructor creates
// beforehand, and moves Qt's user settings with them.
void UseHome(const QString& base)
{
    qputenv("HOME", QFile::encodeName(base + "/home"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + "/data"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + "/run"));
    PointQtSettingsAt(base + "/config");
}

void UseProgramVars()
{
    for (const auto& [name, value] : g_programVars) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    // Read after the variables are restored, so the location follows the program's own
    // XDG_CONFIG_HOME or HOME, not a removed home.
    PointQtSettingsAt(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

} // namespace

IsolatedHome::IsolatedHome()
{
    // Only the first of nested homes records the program's variables; a later one would record
    // another home's paths instead.
    if (g_homes.empty()) {
        g_programVars.clear();
        for (const char* v : kHomeVars)
            g_programVars.emplace_back(v, qgetenv(v));
    }
    const QString base = m_dir.path();
    QDir().mkpath(base + "/home");
    QDir().mkpath(base + "/config");
    QDir().mkpath(base + "/data");
    QDir().mkpath(base + "/run");
    // Owner-only access, as the XDG runtime directory requires.
    QFile::setPermissions(base + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    g_homes.push_back(this);
    UseHome(base);
}

IsolatedHome::~IsolatedHome()
{
    // Removed by identity, not popped, so homes may end in any order. With A, B and C alive, B
    // ending first leaves C in effect; when C ends, A's paths return.
    g_homes.erase(std::remove(g_homes.begin(), g_homes.end(), this), g_homes.end());
    if (g_homes.empty())
        UseProgramVars();
    else
        UseHome(g_homes.back()->path());
}

// The trailing slash lets callers append a file name directly.
QString IsolatedHome::configDir() const { return m_dir.path() + "/config/"; }
QString IsolatedHome::dataDir() const { return m_dir.path() + "/data/"; }

LogCapture::LogCapture()
{
    // The sink runs on whichever thread logs, hence the mutex. It captures this, so the destructor
    // must replace it before the object goes.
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
    // Returns a copy made under the lock, so callers can iterate while other threads keep logging.
    return m_lines;
}

bool LogCapture::contains(const QString& fragment) const
{
    return count(fragment) > 0;
}

// Counts lines, not occurrences: a line holding the fragment twice adds one.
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
    // A sanitizer run may name an uninstrumented simulator: the simulator is
    // the tests' fixture, and an instrumented one answers several times slower.
    const QString chosen = qEnvironmentVariable("VELSTRA_DEVSIM");
    // A non-empty VELSTRA_DEVSIM overrides the built simulator.
    if (!chosen.isEmpty())
        return chosen;
    return BinaryDir() + QStringLiteral("/suite/Tools/devsim");
}

// Runs work in a forked child and kills the child with SIGKILL as soon as work calls ready.
// Returns true only when ready was called and that SIGKILL ended the child. If work returns
// without calling ready, the child exits with 1, the read sees end of file and the result is
// false.
bool KillChildWhenReady(const std::function<void(const std::function<void()>& ready)>& work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // ready writes one byte; the parent kills the child at once, so code in work after ready
        // may never run.
        work([fd = fds[1]] { (void)!::write(fd, "r", 1); });
        ::_exit(1);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return false;
    }
    char c = 0;
    ssize_t n;
    do
        n = ::read(fds[0], &c, 1);
    while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    if (n == 1)
        ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child, retrying on EINTR, so no zombie outlives the call.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return n == 1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Returns the id of a child that has exited and been reaped, so no process holds that id until the
// system reuses it; returns -1 if fork fails.
int EndedProcessId()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return static_cast<int>(pid);
}

Devsim::Devsim(const QStringList& extraArgs)
{
    // Port 0 lets devsim choose a free port, which is then read back from its output.
    std::vector<std::string> args{DevsimPath().toStdString(), "--port", "0"};
    for (const QString& a : extraArgs)
        args.push_back(a.toStdString());
    // argv points into the strings in args and is built before fork, so the child only calls dup2,
    // execv and _exit.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
        ::close(fds[0]);
        return;
    }
    // The reader thread drains the pipe all along, so devsim never blocks writing to a full pipe.
    m_fd = fds[0];
    m_reader = std::thread([this] { readLoop(); });
    // devsim announces "devsim: listening on <address>:<port>" once it
    // accepts (or "devsim: no TCP listener" with --no-tcp); the UDP
    // responder's ports come before that line.
    static const QRegularExpression re(QStringLiteral("listening on [0-9.]+:(\\d+)"));
    static const QRegularExpression udpRe(QStringLiteral("devsim: udp on [0-9.]+ ports (\\d+)/(\\d+)"));
    static const QRegularExpression updateRe(QStringLiteral("devsim: update server on [0-9.]+:(\\d+)"));
    // A loaded machine running sanitizer builds may take long to start it.
    QDeadlineTimer deadline(WaitMs(120000));
    while (!deadline.hasExpired()) {
        const QString out = output();
        const auto m = re.match(out);
        const bool udpOnly = out.contains(QStringLiteral("devsim: no TCP listener"));
        // A port whose line is absent stays 0; with --no-tcp, m_port stays 0. If the deadline
        // passes with neither line, every port stays 0 but m_pid stays set.
        if (m.hasMatch() || udpOnly) {
            if (m.hasMatch())
                m_port = static_cast<quint16>(m.captured(1).toUInt());
            const auto u = udpRe.match(out);
            if (u.hasMatch()) {
                m_udpPort = static_cast<quint16>(u.captured(1).toUInt());
                m_udpModulePort = static_cast<quint16>(u.captured(2).toUInt());
            }
            const auto up = updateRe.match(out);
            if (up.hasMatch())
                m_updatePort = static_cast<quint16>(up.captured(1).toUInt());
            return;
        }
        // The child ended before announcing anything, for example after exec failed with 127.
        // Setting m_pid to -1 keeps stop from signalling a reused id.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Devsim::~Devsim()
{
    // stop comes before join: the reader returns only at end of file, which needs the child gone.
    stop();
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void Devsim::readLoop()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof(buf));
        if (n > 0) {
            std::lock_guard<std::mutex> lock(m_outMutex);
            m_out.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;   // end of file: the child and every copy of the pipe have gone
    }
}

void Devsim::stop()
{
    // Sends SIGTERM, then polls up to 300 times 10 ms apart, about 3 s, before sending SIGKILL and
    // waiting.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                gone = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!gone) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    // Ports are zeroed even when no child ran, so callers after stop see 0.
    m_port = 0;
    m_udpPort = 0;
    m_updatePort = 0;
    m_udpModulePort = 0;
}

QString Devsim::output()
{
    std::lock_guard<std::mutex> lock(m_outMutex);
    // Decodes the whole buffer on each call; a character split across reads only spoils the tail
    // until the rest arrives.
    return QString::fromUtf8(m_out);
}

// Checks at least once even with a zero timeout, and once more after the deadline.
bool Devsim::waitForOutput(const QString& fragment, int timeoutMs)
{
    QDeadlineTimer deadline(WaitMs(timeoutMs));
    do {
        if (output().contains(fragment))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!deadline.hasExpired());
    return output().contains(fragment);
}

CoreApplication::CoreApplication(const char* name)
    : m_name(name)
{
    // QCoreApplication keeps references to argc and argv, so both are members that live as long as
    // m_app.
    m_argv[0] = m_name.data();
    // Creates an application only when none exists; otherwise m_app stays null and the existing
    // one is left alone.
    if (!QCoreApplication::instance())
        m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
}

CoreApplication::~CoreApplication() = default;

void CoreApplicationEnvironment::SetUp()
{
    // The home comes first, so the application's settings paths already point into it.
    m_home.SetUp();
    m_app = std::make_unique<CoreApplication>(m_name);
}

// The application goes while main() still runs, not among the statics, and
// the home after it.
void CoreApplicationEnvironment::TearDown()
{
    m_app.reset();
    m_home.TearDown();
}

namespace {

const char kProgramHomeVar[] = "VELSTRA_TEST_PROGRAM_HOME";

} // namespace

// The outermost setup sets the variable. A nested environment, or a child process inheriting it,
// makes no home of its own, and its TearDown then returns early.
void HomeEnvironment::SetUp()
{
    if (qEnvironmentVariableIsSet(kProgramHomeVar))
        return;
    m_home = std::make_unique<IsolatedHome>();
    qputenv(kProgramHomeVar, QFile::encodeName(m_home->path()));
}

void HomeEnvironment::TearDown()
{
    if (!m_home)
        return;
    m_home.reset();
    qunsetenv(kProgramHomeVar);
}

QCoreApplication* EnsureCoreApplication(const char* name)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return app;
    // Created only on the first call made without an instance, and never deleted.
    static CoreApplication* holder = new CoreApplication(name);   // stays until exit
    (void)holder;
    return QCoreApplication::instance();
}

// Stretches waits of 1000 ms or more by VELSTRA_TEST_WAIT_SCALE, read once and accepted only from
// 2 to 100 (otherwise 1). With a scale of 10, 5000 becomes 50000 while 500 stays 500; a product
// above INT_MAX is clamped.
int WaitMs(int ms)
{
    static const int scale = [] {
        bool ok = false;
        const int f = qEnvironmentVariableIntValue("VELSTRA_TEST_WAIT_SCALE", &ok);
        return ok && f > 1 && f <= 100 ? f : 1;
    }();
    if (ms < 1000 || scale == 1)
        return ms;
    const long long scaled = static_cast<long long>(ms) * scale;
    return scaled > INT_MAX ? INT_MAX : static_cast<int>(scaled);
}

namespace {

bool PumpUntilDeadline(const std::function<bool()>& done, const QDeadlineTimer& deadline)
{
    // The wait sleeps until an event comes. What other threads or processes
    // do posts no event here, so a short tick wakes it to look again; the
    // waiting test then costs next to no processor time.
    const bool loop = QThread::currentThread()->eventDispatcher() != nullptr;
    QTimer tick;
    if (loop) {
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(5);
    }
    // The events already queued are delivered at least once, however late
    // this thread got to run: a short pump that delivers what is queued
    // must not find its time spent before its first pass.
    for (bool first = true; !done(); first = false) {
        if (!first && deadline.hasExpired())
            return false;
        if (loop) {
            // Blocks until an event arrives, the 5 ms tick at the latest, then delivers posted
            // events.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents();
        } else {
            QThread::msleep(5);
        }
    }
    return true;
}

} // namespace

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return PumpUntilDeadline(done, QDeadlineTimer(WaitMs(timeoutMs)));
}

bool PumpUntilUnstretched(const std::function<bool()>& done, int limitMs)
{
    // A negative limit becomes 0, which still gives one pass through the queued events.
    return PumpUntilDeadline(done, QDeadlineTimer(std::max(limitMs, 0)));
}

// Returns false if the marker's call is not reached within 60 s, stretched by WaitMs.
bool DeliverQueued()
{
    // A call queued now is delivered after everything queued before it.
    QObject marker;
    bool reached = false;
    QMetaObject::invokeMethod(&marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    return PumpUntil([&reached] { return reached; }, 60000);
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened, just as for an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // False on open failure or on a short write.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Uses CP1250 when the text survives a round trip through it, and otherwise UTF-8 with a
// byte-order mark. Czech text stays CP1250; text with a CJK character becomes UTF-8.
QByteArray IniText(const QString& text)
{
    const QByteArray cp1250 = platform::ToCp1250(text);
    if (platform::FromCp1250(cp1250) == text)
        return cp1250;
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString ShellQuoted(QString path)
{
    // Quotes for a POSIX shell: each ' becomes '\'', so it's gives 'it'\''s'.
    return QLatin1Char('\'') + path.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// Returns the first line whose key matches in the section, without its CR but not trimmed. Section
// and key compare case-insensitively. Keys before any header never match, and the result is empty
// if no line matches.
QByteArray IniKeyLine(const QByteArray& text, const QByteArray& section, const QByteArray& key)
{
    bool in = false;
    const QByteArray body = platform::HasUtf8Mark(text) ? text.mid(platform::Utf8MarkSize) : text;
    for (const QByteArray& line : body.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        const QByteArray t = l.trimmed();
        if (t.startsWith('[')) {
            in = t.mid(1, t.size() - 2).trimmed().toLower() == section.toLower();
            continue;
        }
        const qsizetype eq = t.indexOf('=');
        // eq > 0 skips lines that begin with '=', which have an empty key.
        if (in && eq > 0 && t.left(eq).trimmed().toLower() == key.toLower())
            return l;
    }
    return {};
}

quint16 RefusedPort()
{
    // Bound on every address without SO_REUSEADDR, so that no server can
    // share the port on any loopback address, and left open until the
    // program ends.
    static const quint16 port = [] {
        // Bound but never listening, so a TCP connection to this port is refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return quint16{0};
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(fd);
            return quint16{0};
        }
        // sin_port was 0, so the system chose the port and getsockname reports it.
        return static_cast<quint16>(ntohs(a.sin_port));
    }();
    EXPECT_NE(port, 0) << "no loopback port could be held";
    return port;
}

// Values other than those listed, 2 among them, give the English text.
QString NoSuchFileIn(int languageBit)
{
    switch (languageBit) {
    case 1: return QString::fromUtf8("Soubor nebo složka neexistuje");
    case 4: return QString::fromUtf8("Il file o la cartella non esiste");
    case 8: return QString::fromUtf8("Datei oder Ordner nicht gefunden");
    case 16: return QString::fromUtf8("Nie ma takiego pliku ani folderu");
    case 32: return QString::fromUtf8("Nincs ilyen fájl vagy mappa");
    case 64: return QString::fromUtf8("Fichier ou dossier introuvable");
    case 128: return QString::fromUtf8("No existe el archivo o la carpeta");
    default: return QStringLiteral("No such file or directory");
    }
}

// Tries the candidates in order, skipping any that is missing, not a directory or on the same
// device as than. Returns null if than cannot be examined or no candidate fits.
std::unique_ptr<QTemporaryDir> TempDirOnAnotherFileSystem(const QString& than)
{
    struct stat here {};
    if (::stat(QFile::encodeName(than).constData(), &here) != 0)
        return nullptr;
    for (const char* place : {"/dev/shm", "/run/shm", "/var/tmp", "/tmp"}) {
        struct stat there {};
        if (::stat(place, &there) != 0 || !S_ISDIR(there.st_mode) || there.st_dev == here.st_dev)
            continue;
        auto dir = std::make_unique<QTemporaryDir>(QString::fromLatin1(place) + QStringLiteral("/velstra-test-XXXXXX"));
        if (dir->isValid())
            return dir;
    }
    return nullptr;
}

} // namespace testsupport
