#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// A thread object in the manner of the old run-time library: created running
// or suspended, runs Execute() once, is asked to stop through Terminate()
// and polled through Terminated(). A subclass must call WaitFor() in its own
// destructor (before its members go) whenever the thread may still run.
//
// Execute() is virtual, so the thread cannot begin inside this constructor:
// a thread created running begins when the most derived constructor calls
// AfterConstruction() as its last statement (or at the first Start()).
class TThread {
public:
    explicit TThread(bool createSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();                 // resumes a suspended thread; no-op otherwise
    void Terminate();             // asks Execute() to end
    bool Terminated() const { return m_terminated.load(); }
    bool Suspended() const { return m_suspended.load(); }
    bool Finished() const { return m_finished.load(); }
    void WaitFor();               // joins the thread; safe to call more than once

protected:
    virtual void Execute() = 0;
    static void NameThreadForDebugging(const char* name);
    // Starts a thread that was created running; the last statement of the
    // most derived constructor. A thread created suspended waits for Start().
    void AfterConstruction();

private:
    void Run();

    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_started{false};
    bool m_createSuspended = false;
    std::mutex m_joinMutex;
    std::thread m_thread;
};

} // namespace platform
