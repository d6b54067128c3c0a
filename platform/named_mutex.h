#pragma once
#include <QString>

namespace platform {

// Stand-in for a named mutex ("Morvek Starter", "Morvek Archive"): an
// exclusive flock on a lock file named after the mutex in RuntimeDir(). The
// lock belongs to this object's open file; it is released when the object
// ends or the process ends in any way (a crash included), and programs this
// process starts do not inherit it.
class TNamedMutex {
public:
    enum class State {
        Owned,      // this object holds the mutex
        Taken,      // another holder (another process, or another object) has it
        Failed,     // the lock file could not be opened or locked; see Error()
        Released,   // this object held the mutex and let it go
    };

    explicit TNamedMutex(const QString& name);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    State state() const { return m_state; }
    bool Owned() const { return m_state == State::Owned; }
    // True only when someone else holds the mutex (the "already running" case);
    // a lock file that cannot be made is no reason to refuse a start.
    bool AlreadyExists() const { return m_state == State::Taken; }
    // Why it failed, in the C library's English: for the log.
    const QString& Error() const { return m_error; }
    const QString& LockFilePath() const { return m_path; }

    // Releases the mutex early (the destructor does it otherwise).
    void Release();

private:
    int m_fd = -1;
    State m_state = State::Failed;
    QString m_path;
    QString m_error;
};

// The lock file that stands for the named mutex: "<name>.lock" in
// $XDG_RUNTIME_DIR; in the shared temporary folder, where other users write
// too, "<name>.<uid>.lock". Characters that cannot be in a file name become "_".
QString NamedMutexPath(const QString& name);

} // namespace platform
