/*
 * Runs the suite's version reads on a thread of its own. The window thread calls Refresh, which
 * sets the texts to "..." and raises the request flag. Execute notices the flag and makes one
 * pass: it fills Belvane's text from the compiled-in version, reads the five program files through
 * the reader, and reports a copy before each read and once at the end. It then clears the flag,
 * which hands the texts back to Refresh.
 */
#include "belvane/VersionThread.h"
#include "belvane/Lang.h"
#include "belvane/Launcher.h"
#include "common/Common_utils.h"
#include "platform/version_stamp.h"
#include <chrono>

namespace belvane {

namespace {

// A copy that shares nothing with the original, for handing to another thread.
QString OwnCopy(const QString& s)
{
    // Building from the raw characters and size gives the copy a buffer of its own, so no
    // implicitly shared data crosses threads.
    return QString(s.constData(), s.size());
}

} // namespace

TVersionThread::TVersionThread(Callback callback, const QString& barDir, Reader reader)
    : platform::TThread(false)
    , m_callback(std::move(callback))
    , m_barDir(barDir)
    , m_reader(std::move(reader))
{
    // With no reader given, the default reads through ReadInstalledVersion and captures its own
    // copy of the bar's folder.
    if (!m_reader) {
        const QString dir = m_barDir;
        m_reader = [dir](const QString& path) { return ReadInstalledVersion(dir, path); };
    }
    AfterConstruction();
}

TVersionThread::~TVersionThread()
{
    Terminate();
    // After Terminate, this wakes a waiting loop through SetEvent. The notify also ends a Pause
    // early, because Pause's predicate sees the termination.
    Refresh();
    SetEvent();   // a pass in progress looks at the termination before its next read
    WaitFor();
}

const std::array<const char*, kVersionTextCount>& TVersionThread::ProgramPaths()
{
    static const std::array<const char*, kVersionTextCount> paths = {
        "", kProgramPivella, kProgramPivotra, kProgramTomvera, kProgramZozer, kProgramTarnesk,
    };
    return paths;
}

TVersionRead TVersionThread::ReadInstalledVersion(const QString& barDir, const QString& path)
{
    try {
        const QString file = TLauncher(barDir).ResolvePath(path);
        platform::TVersionStamp stamp;
        switch (platform::ReadVersionStamp(file, &stamp)) {
        case platform::StampRead::Found:
            // For example, major 2 and minor 5 give "v2.05".
            return QString::asprintf("v%d.%.2d", stamp.major, stamp.minor);
        case platform::StampRead::Missing: {
            TVersionRead missing(GetLangText(37));
            missing.notInstalled = true;
            return missing;
        }
        default:
            return QStringLiteral("???");
        }
    } catch (...) {
        return QStringLiteral("???");
    }
}

QString TVersionThread::ReadVersion(const QString& barDir, const QString& path)
{
    return ReadInstalledVersion(barDir, path).text;
}

void TVersionThread::Refresh()
{
    // While a pass runs, the texts belong to the version thread. The release store below publishes
    // these writes to that thread's acquire load.
    if (m_request.load(std::memory_order_acquire))
        return;
    for (QString& t : m_texts)
        t = QStringLiteral("...");
    m_notInstalled.fill(false);
    m_request.store(true, std::memory_order_release);
    SetEvent();
}

void TVersionThread::SetEvent()
{
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_event = true;
    }
    m_eventCv.notify_all();
}

void TVersionThread::WaitForEvent(int ms)
{
    std::unique_lock<std::mutex> lock(m_eventMutex);
    m_eventCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_event; });
    // Clearing the event after waiting makes it auto-reset. The one-second limit also lets Execute
    // check Terminated again.
    m_event = false;
}

void TVersionThread::Pause(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_eventMutex);
    m_eventCv.wait_until(lock, until, [this] { return Terminated(); });
}

void TVersionThread::Report()
{
    TVersionTexts copy;
    copy.source = this;
    for (int i = 0; i < kVersionTextCount; ++i)
        copy.texts[static_cast<size_t>(i)] = OwnCopy(m_texts[static_cast<size_t>(i)]);
    copy.notInstalled = m_notInstalled;
    if (m_callback)
        m_callback(copy);
}

void TVersionThread::Execute()
{
    NameThreadForDebugging("versions");
    while (!Terminated()) {
        if (!m_request.load(std::memory_order_acquire)) {
            WaitForEvent(1000);
            continue;
        }
        // A pass: the flag is raised, the texts are this thread's.
        Pause(100);
        Report();
        // Index 0 has an empty path, so the read loop starts at VerPivella. With the report before
        // each of the five reads and the one at the end, a pass makes seven callback calls.
        m_texts[VerBelvane] = QStringLiteral("v") + velstra::GetProgramVersion();
        for (int i = VerPivella; i < kVersionTextCount; ++i) {
            if (Terminated())
                return;
            Report();
            TVersionRead read = m_reader(QString::fromLatin1(ProgramPaths()[static_cast<size_t>(i)]));
            m_texts[static_cast<size_t>(i)] = std::move(read.text);
            m_notInstalled[static_cast<size_t>(i)] = read.notInstalled;
        }
        if (Terminated())
            return;
        Report();
        // This release store hands the texts back to Refresh and allows the next pass.
        m_request.store(false, std::memory_order_release);
    }
}

} // namespace belvane
