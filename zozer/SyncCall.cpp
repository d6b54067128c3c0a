#include "zozer/SyncCall.h"
#include <QMetaObject>
#include <QThread>

namespace zozer {

namespace {

// Orders the queuing of a call before its run, for race checkers: Qt's
// event queue hands the call over with locks they do not see.
std::mutex& HandoverMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

struct TOwnerCalls::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;      // guarded by mutex
};

TOwnerCalls::TOwnerCalls()
    : m_shared(std::make_shared<Shared>())
    , m_context(std::make_unique<QObject>())
{
}

TOwnerCalls::~TOwnerCalls()
{
    Close();
    // Queued calls that have not run are dropped with their context.
    m_context.reset();
}

void TOwnerCalls::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->closed = true;
    }
    m_shared->cv.notify_all();
}

bool TOwnerCalls::Closed() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->closed;
}

bool TOwnerCalls::Call(std::function<void()> fn)
{
    if (QThread::currentThread() == m_context->thread()) {
        if (Closed())
            return false;
        fn();
        return true;
    }
    std::shared_ptr<Shared> shared = m_shared;
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (shared->closed)
        return false;
    // Each call carries its own state: a call that the close left waiting in
    // the queue finds itself abandoned and does not run; one that has begun
    // is waited for to its end (fn may use the caller's locals).
    enum State { Queued, Running, Ran, Abandoned };
    auto state = std::make_shared<State>(Queued);   // guarded by shared->mutex
    std::unique_lock<std::mutex> queued(HandoverMutex());
    QMetaObject::invokeMethod(
        m_context.get(),
        [shared, state, fn = std::move(fn)] {
            { std::lock_guard<std::mutex> handover(HandoverMutex()); }
            {
                std::lock_guard<std::mutex> l(shared->mutex);
                if (*state == Abandoned)
                    return;
                *state = Running;
            }
            fn();
            {
                std::lock_guard<std::mutex> l(shared->mutex);
                *state = Ran;
            }
            shared->cv.notify_all();
        },
        Qt::QueuedConnection);
    queued.unlock();
    shared->cv.wait(lock, [&] { return *state == Ran || (shared->closed && *state == Queued); });
    if (*state != Ran)
        *state = Abandoned;
    return *state == Ran;
}

} // namespace zozer
