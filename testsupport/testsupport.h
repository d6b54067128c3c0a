#pragma once
// Helpers shared by the unit tests: an isolated home for settings and data,
// a captured debug log, the device simulator run as a child process, an
// application object with its event pump, and whole-file reads and writes.
#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QCoreApplication;

namespace testsupport {

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR (mode
// 0700) at a fresh temporary folder for the life of the object, and Qt's
// own settings (QSettings of the user, such as the file dialog's
// QtProject.conf) at its config folder. Homes may overlap and end in any
// order (a fixture that makes its next home before the last has gone): the
// newest home alive is the one in force, and when none is, the variables
// and Qt's settings are the program's own again. The folder goes with the
// object.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;
    QString path() const { return m_dir.path(); }
    QString configDir() const;   // with trailing "/"
    QString dataDir() const;     // with trailing "/"

private:
    QTemporaryDir m_dir;
};

// A global test environment holding an IsolatedHome from before the first
// test to after the last, so that what a test program writes outside a
// test's own home (Qt's settings, the INI class's lock files in the runtime
// folder) lands in a folder that goes with the program, never in the
// user's home or in TMPDIR:
//   ::testing::AddGlobalTestEnvironment(new testsupport::HomeEnvironment);
// CoreApplicationEnvironment and the window tests' ApplicationEnvironment
// hold one of their own. A test program started by a test (a second
// instance, a child that is killed on purpose) makes none: it lives in the
// home its parent was in (named in VELSTRA_TEST_PROGRAM_HOME), shares its
// runtime folder, and the parent removes what it left.
class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<IsolatedHome> m_home;
};

// Captures every debug-log line while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& fragment) const;
    int count(const QString& fragment) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Runs `work` in a forked child and kills the child (SIGKILL) once it has
// called the `ready` it is given, as a crash would end a writer in the
// middle of its work. True when the child was killed there; false when it
// ended by itself before (it should never return from `work`).
bool KillChildWhenReady(const std::function<void(const std::function<void()>& ready)>& work);

// The id of a process that has ended: a child that exited at once and was
// waited for (no process has the id again for a long while, as ids are
// handed out in turn).
int EndedProcessId();

// A loopback TCP port where every connect is refused. The port is bound by
// this test program and never listened on, for as long as the program runs,
// so no other test's server can be given it. (The port of a server that a
// test has just stopped is free again: the next server anywhere on the
// machine that asks for a free port may get it, and the "dead" device would
// answer.)
quint16 RefusedPort();

// The device simulator as a child process on a free loopback port. Started
// with a plain fork and exec (ThreadSanitizer follows that, unlike the
// shared-memory child start that QProcess uses); a reader thread keeps the
// child's output so a chatty simulator never blocks on a full pipe.
class Devsim {
public:
    // Extra arguments are passed as they stand (fault switches, content...).
    explicit Devsim(const QStringList& extraArgs = {});
    ~Devsim();
    bool running() const { return m_port != 0 || m_udpPort != 0; }
    quint16 port() const { return m_port; }
    // The UDP responder's ports (--udp): the "BRDC" frames and the module
    // query; 0 without it.
    quint16 udpPort() const { return m_udpPort; }
    quint16 udpModulePort() const { return m_udpModulePort; }
    // The module update server's port (--update, --update-port); 0 without it.
    quint16 updatePort() const { return m_updatePort; }
    QString portText() const { return QString::number(m_port); }
    void stop();
    // Everything the simulator wrote to standard output and error so far.
    QString output();

    // Waits until the output holds the fragment (or WaitMs(timeoutMs) are up).
    bool waitForOutput(const QString& fragment, int timeoutMs = 30000);

private:
    void readLoop();

    int m_pid = -1;
    int m_fd = -1;
    quint16 m_port = 0;
    quint16 m_udpPort = 0, m_udpModulePort = 0;
    quint16 m_updatePort = 0;
    std::mutex m_outMutex;
    QByteArray m_out;
    std::thread m_reader;
};

// Path of the devsim program of this build.
QString DevsimPath();
// Folders of this checkout and its build, for fixtures and pictures. They are
// compiled into one small unit of their own, so that the test programs carry
// no absolute path and another checkout of the same sources shares their
// compiled objects.
QString SourceDir();
QString BinaryDir();

// A QCoreApplication named `name` for the life of the object; none is made
// when the program already has one.
class CoreApplication {
public:
    explicit CoreApplication(const char* name);
    ~CoreApplication();
    CoreApplication(const CoreApplication&) = delete;
    CoreApplication& operator=(const CoreApplication&) = delete;

private:
    int m_argc = 1;
    QByteArray m_name;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

// A global test environment holding a CoreApplication, in an IsolatedHome of
// the program's own, from before the first test to after the last (for
// programs whose tests all need the event loop):
//   ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment("name"));
class CoreApplicationEnvironment : public ::testing::Environment {
public:
    explicit CoreApplicationEnvironment(const char* name) : m_name(name) {}
    void SetUp() override;
    void TearDown() override;

private:
    const char* m_name;
    HomeEnvironment m_home;
    std::unique_ptr<CoreApplication> m_app;
};

// The program's QCoreApplication; when there is none, one named `name` is
// made that stays until the program exits.
QCoreApplication* EnsureCoreApplication(const char* name);

// A test's own deadline for an event, stretched for a slow run: `ms` times
// the whole factor in VELSTRA_TEST_WAIT_SCALE (default 1; test.sh sets it for
// the sanitizer stages, whose code runs several times slower). A wait that
// ends because its event came ends as soon; only a test that would fail
// anyway waits longer. Below a second `ms` stays as it is: such short pumps
// are a fixed settle time or a window in which something must not happen,
// measured against the product's own time-outs, which never stretch. A
// longer bound that must stay under such a time-out is no deadline for an
// event: it takes PumpUntilUnstretched.
int WaitMs(int ms);

// Runs the calling thread's event loop until `done` holds (true) or
// WaitMs(`timeoutMs`) have passed (false); events already queued are
// delivered at least once before it gives up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000);

// As PumpUntil, but `limitMs` never stretches: for a bound a test checks
// against one of the product's own time-outs ("the link's thread ends before
// its receive time-out would end it"). Those time-outs do not stretch under
// the sanitizers, so a stretched bound could pass a product that only waited
// its time-out out. Take the bound from the time-out, less a margin for the
// time the product really needs.
bool PumpUntilUnstretched(const std::function<bool()>& done, int limitMs);

// Runs the calling thread's event loop until everything queued for it so far
// (posted events and queued calls, singleShot(0) too) has been delivered: the
// state after which what the program queued in reply to a click or a
// message has run, not a time. False only when that takes over a minute.
bool DeliverQueued();

// The whole file; empty when it cannot be read.
QByteArray ReadFileBytes(const QString& path);
// Replaces the file's content; true when all of `bytes` were written.
bool WriteFileBytes(const QString& path, const QByteArray& bytes);
// A settings file's text (Belvane.ini, Zozer.ini ...) as the suite's programs
// read it (platform/codepage.h): Windows-1250, as the suite writes it, when
// every character fits; else UTF-8 behind the byte-order mark. A fixture
// writes a text holding paths (a TMPDIR's letters) through it, never as
// UTF-8 without the mark, which the programs would read as Windows-1250.
QByteArray IniText(const QString& text);
// A path as one word of a shell script or command: in single quotes, an
// apostrophe in it closed, escaped and opened again (a temporary folder or
// a checkout may hold a space, an apostrophe, a $ or parentheses).
QString ShellQuoted(QString path);
// The line of a key in a section of an INI text, as the file holds it (its
// line end left off; empty when there is none). Section and key are matched
// as the INI reader matches them: trimmed, in any case, after the UTF-8 mark
// of a text that starts with one.
QByteArray IniKeyLine(const QByteArray& text, const QByteArray& section, const QByteArray& key);

// The system's reason "no such file or folder" as a user of the language
// (a language bit: 1 Czech, 2 English, 4 Italian, 8 German, 16 Polish,
// 32 Hungarian, 64 French, 128 Spanish) reads it in a box; the words a
// program's boxes must show when it shows that language.
QString NoSuchFileIn(int languageBit);

// A new temporary folder on another file system than the one `than` is on
// (a rename between them fails with EXDEV): in /dev/shm, /run/shm, /var/tmp
// or /tmp, the first of them that is another file system and can be
// written. None when the machine has no such second file system.
std::unique_ptr<QTemporaryDir> TempDirOnAnotherFileSystem(const QString& than);

} // namespace testsupport
