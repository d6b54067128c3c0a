#pragma once
// The installed versions of the suite's programs, read in the background.
//
// TVersionThread waits for Refresh() and then makes one pass: it reads the
// version record of each program file (ReadVersion) and, before each read and
// once at the end, hands a copy of all six texts to its callback, so that the
// dialog's labels fill in one after the other: seven calls per pass.
//
// The six texts change hands under the request flag: Refresh (the window
// thread) writes them only while the flag is clear, the thread only while it
// is raised, and the flag is an atomic that publishes the writes of the side
// that changes it. The callback runs on the version thread with a copy of its
// own and must not wait for the window thread (the window's destructor waits
// for this thread); the window posts the copy on to itself.
#include "platform/thread.h"
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace belvane {

// The components in the order of the texts.
enum VersionComponent { VerBelvane = 0, VerPivella, VerPivotra, VerTomvera, VerZozer, VerTarnesk };
inline constexpr int kVersionTextCount = 6;

struct TVersionTexts {
    std::array<QString, kVersionTextCount> texts;
    // The components whose program file is not there: their text is text 37
    // of the language current at the read, which a window shows in its own
    // current language instead.
    std::array<bool, kVersionTextCount> notInstalled{};
    const void* source = nullptr;   // the thread that made the copy
};

// What one read gives: the version text, or that the program file is not
// there. A reader may return just a text.
struct TVersionRead {
    QString text;
    bool notInstalled = false;
    TVersionRead(QString t = QString()) : text(std::move(t)) {}
};

class TVersionThread : public platform::TThread {
public:
    // Called on the version thread with a copy of the texts; must not block.
    using Callback = std::function<void(const TVersionTexts&)>;
    // Reads one version (the path relative to the bar's folder); tests replace it.
    using Reader = std::function<TVersionRead(const QString& path)>;

    // Starts running at once. `barDir`: the bar's folder the program paths
    // count from (empty: the running program's folder).
    explicit TVersionThread(Callback callback, const QString& barDir = QString(), Reader reader = Reader());
    // Terminates, wakes, waits for the thread.
    ~TVersionThread() override;

    // Asks for a pass; ignored while one runs. Sets the six texts to "...".
    void Refresh();
    // Whether a pass has been asked for and is not over yet.
    bool PassRunning() const { return m_request.load(std::memory_order_acquire); }

    // The program paths of the pass, relative to the bar (Belvane's own
    // version is its compiled-in one).
    static const std::array<const char*, kVersionTextCount>& ProgramPaths();

    // "v" and "%d.%.2d" of the program's version record; text 37 of the
    // current language when the file does not exist; "???" when it has no
    // readable record.
    static QString ReadVersion(const QString& barDir, const QString& path);
    // The same, telling a missing file apart.
    static TVersionRead ReadInstalledVersion(const QString& barDir, const QString& path);

protected:
    void Execute() override;

private:
    // The auto-reset wake event: waits up to `ms` for it, then clears it.
    void WaitForEvent(int ms);
    void SetEvent();
    // Sleeps `ms`, cut short when the thread is asked to end.
    void Pause(int ms);
    void Report();

    Callback m_callback;
    QString m_barDir;
    Reader m_reader;
    std::atomic<bool> m_request{false};
    std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    bool m_event = false;
    std::array<QString, kVersionTextCount> m_texts;
    std::array<bool, kVersionTextCount> m_notInstalled{};
};

} // namespace belvane
