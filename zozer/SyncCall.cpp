#include "zozer/SyncCall.h"
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zozer {

// The calls wait in a queue of their own under a standard lock; the worker
// wakes the owner's event loop through an eventfd, so no Qt structure is
// touched by two threads (race checkers see every hand-over).
struct TOwnerCalls::Shared {
    enum State { Queued, Running, Ran };
    struct Item {
        std::function<void()> fn;
        State* state;
    };
    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;          // guarded by mutex
    std::deque<Item> queue;       // guarded by mutex
    int wakeFd = -1;
};

TOwnerCalls::TOwnerCalls()
    : m_shared(std::make_shared<Shared>())
    , m_context(std::make_unique<QObject>())
{
    m_shared->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_shared->wakeFd < 0)
        return;
    auto* notifier = new QSocketNotifier(m_shared->wakeFd, QSocketNotifier::Read, m_context.get());
    std::shared_ptr<Shared> shared = m_shared;
    QObject::connect(notifier, &QSocketNotifier::activated, m_context.get(), [shared] {
        uint64_t count = 0;
        while (::read(shared->wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        for (;;) {
            Shared::Item item;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->queue.empty())
                    return;
                item = std::move(shared->queue.front());
                shared->queue.pop_front();
                *item.state = Shared::Running;
            }
            item.fn();
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                *item.state = Shared::Ran;
            }
            shared->cv.notify_all();
        }
    });
}

TOwnerCalls::~TOwnerCalls()
{
    Close();
    m_context.reset();
    if (m_shared->wakeFd >= 0)
        ::close(m_shared->wakeFd);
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

size_t TOwnerCalls::QueuedForTests() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->queue.size();
}

bool TOwnerCalls::Call(std::function<void()> fn)
{
    if (QThread::currentThread() == m_context->thread()) {
        if (Closed())
            return false;
        fn();
        return true;
    }
    Shared& shared = *m_shared;
    std::unique_lock<std::mutex> lock(shared.mutex);
    if (shared.closed || shared.wakeFd < 0)
        return false;
    // The state lives on this stack: the owner touches it only under the
    // lock, and this call does not return while the owner may still run fn.
    Shared::State state = Shared::Queued;
    shared.queue.push_back(Shared::Item{std::move(fn), &state});
    const uint64_t one = 1;
    while (::write(shared.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    shared.cv.wait(lock, [&] { return state == Shared::Ran || (shared.closed && state == Shared::Queued); });
    if (state == Shared::Ran)
        return true;
    // Closed before it ran: take it out of the queue so nothing points here.
    for (auto it = shared.queue.begin(); it != shared.queue.end(); ++it)
        if (it->state == &state) {
            shared.queue.erase(it);
            break;
        }
    return false;
}

} // namespace zozer
