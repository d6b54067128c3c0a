#pragma once
// Blocking calls from a worker thread onto the thread that created the
// caller object (the window thread): the call is queued on that thread's
// event loop and the worker waits until it has run. Close() ends every wait
// at once and turns later calls away, so a worker that is being stopped
// never waits for a window that is closing.
#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace zozer {

class TOwnerCalls {
public:
    // Made on the owner's thread: calls run there.
    TOwnerCalls();
    // Ends the waits (as Close) before the queue's context goes.
    ~TOwnerCalls();
    TOwnerCalls(const TOwnerCalls&) = delete;
    TOwnerCalls& operator=(const TOwnerCalls&) = delete;

    // Runs fn on the owner's thread and waits for it. True when fn ran;
    // false at once after Close(), or when Close() ended the wait (fn then
    // runs no more). Called on the owner's own thread, fn runs directly.
    bool Call(std::function<void()> fn);

    // Ends the current waits and refuses later calls. Any thread.
    void Close();
    bool Closed() const;
    // Test seam: the calls queued that have not begun to run (their workers
    // wait in Call).
    size_t QueuedForTests() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context;   // lives on the owner's thread
};

} // namespace zozer
