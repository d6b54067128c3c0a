#include "common/ThreadMessaging.h"
#include <QMetaObject>
#include <QSet>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace velstra {

namespace {

struct HandlerEntry {
    QString name;
    QObject* context = nullptr;
    TMessageHandler handler;
};

struct MailEntry {
    TMailboxOwner owner = nullptr;
    QString key;
    std::unique_ptr<TObject> object;
};

struct Bus {
    // Handler list, guarded by handlerMutex.
    std::mutex handlerMutex;
    std::vector<HandlerEntry> handlers;
    QSet<QObject*> watchedContexts;
    bool handlersOpen = true;

    // Mailbox, guarded by mailMutex. wakeCount changes on every Put and on
    // every wake-up call, so that a waiter can tell that something happened.
    std::mutex mailMutex;
    std::condition_variable mailChanged;
    std::deque<MailEntry> mailbox;
    uint64_t wakeCount = 0;
    bool mailOpen = true;
};

// The bus lives for the whole process (it is never destroyed), so that a
// worker that is still running at exit never meets a freed lock. Done only
// empties and closes it.
Bus& TheBus()
{
    static Bus* bus = new Bus;
    return *bus;
}

bool SameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

std::vector<HandlerEntry>::iterator FindHandler(Bus& bus, const QString& name)
{
    for (auto it = bus.handlers.begin(); it != bus.handlers.end(); ++it) {
        if (SameName(it->name, name))
            return it;
    }
    return bus.handlers.end();
}

// A context that goes away takes its handlers with it. Runs on the context's
// thread while ~QObject emits destroyed(), before its posted calls are dropped.
void ForgetContext(QObject* context)
{
    Bus& bus = TheBus();
    std::vector<HandlerEntry> removed;
    {
        std::lock_guard<std::mutex> lock(bus.handlerMutex);
        bus.watchedContexts.remove(context);
        for (auto it = bus.handlers.begin(); it != bus.handlers.end();) {
            if (it->context == context) {
                removed.push_back(std::move(*it));
                it = bus.handlers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The handlers (and what their functions captured) go outside the lock.
}

// Removes the oldest entry of (owner, key); the caller holds mailMutex.
bool TakeLocked(Bus& bus, TMailboxOwner owner, const QString& key, std::unique_ptr<TObject>& taken)
{
    for (auto it = bus.mailbox.begin(); it != bus.mailbox.end(); ++it) {
        if (it->owner == owner && SameName(it->key, key)) {
            taken = std::move(it->object);
            bus.mailbox.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

void ThreadMessaging::Init()
{
    Bus& bus = TheBus();
    {
        std::lock_guard<std::mutex> lock(bus.handlerMutex);
        bus.handlersOpen = true;
    }
    {
        std::lock_guard<std::mutex> lock(bus.mailMutex);
        bus.mailOpen = true;
    }
}

void ThreadMessaging::Done()
{
    Bus& bus = TheBus();
    std::vector<HandlerEntry> handlers;
    {
        std::lock_guard<std::mutex> lock(bus.handlerMutex);
        bus.handlersOpen = false;
        handlers.swap(bus.handlers);
    }
    std::deque<MailEntry> mail;
    {
        std::lock_guard<std::mutex> lock(bus.mailMutex);
        bus.mailOpen = false;
        mail.swap(bus.mailbox);
        ++bus.wakeCount;
    }
    bus.mailChanged.notify_all();
    // Handlers and mailbox objects are freed here, outside the locks.
}

void ThreadMessaging::RegisterHandler(const QString& name, QObject* context, TMessageHandler handler)
{
    Bus& bus = TheBus();
    HandlerEntry old;
    bool watch = false;
    {
        std::lock_guard<std::mutex> lock(bus.handlerMutex);
        auto it = FindHandler(bus, name);
        if (it != bus.handlers.end()) {
            old = std::move(*it);
            bus.handlers.erase(it);
        }
        if (handler && context) {
            bus.handlers.push_back(HandlerEntry{name, context, std::move(handler)});
            if (!bus.watchedContexts.contains(context)) {
                bus.watchedContexts.insert(context);
                watch = true;
            }
        }
    }
    if (watch)
        QObject::connect(context, &QObject::destroyed, [context]() { ForgetContext(context); });
}

void ThreadMessaging::RemoveHandler(const QString& name)
{
    RegisterHandler(name, nullptr, TMessageHandler());
}

bool ThreadMessaging::HasHandler(const QString& name)
{
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> lock(bus.handlerMutex);
    return FindHandler(bus, name) != bus.handlers.end();
}

bool ThreadMessaging::PostMessage(const QString& name, TObject* object)
{
    // Declared before the lock: an object nobody takes is freed after the
    // lock is released.
    std::unique_ptr<TObject> owned(object);
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> lock(bus.handlerMutex);
    if (!bus.handlersOpen)
        return false;
    auto it = FindHandler(bus, name);
    if (it == bus.handlers.end())
        return false;

    // The call is queued while the lock is held: a context that is being
    // destroyed waits in ForgetContext until the call is in its queue, and
    // ~QObject then drops the call unrun (its lambda, and with it the
    // object, is freed). So a handler never runs for a window that is gone.
    auto payload = std::make_shared<std::unique_ptr<TObject>>(std::move(owned));
    TMessageHandler handler = it->handler;
    QString nameCopy = name;
    QMetaObject::invokeMethod(
        it->context,
        [handler = std::move(handler), nameCopy = std::move(nameCopy), payload]() {
            // Qt's event queue hands the call over with locks that race
            // checkers do not see; taking the lock the poster held while it
            // queued makes the hand-over of this call's data visible to them.
            { std::lock_guard<std::mutex> handover(TheBus().handlerMutex); }
            std::unique_ptr<TObject> received = std::move(*payload);
            handler(nameCopy, received.get());
            // `received` is freed here, after the handler has returned.
        },
        Qt::QueuedConnection);
    return true;
}

void ThreadMessaging::Put(TMailboxOwner owner, const QString& key, TObject* object)
{
    std::unique_ptr<TObject> owned(object);
    Bus& bus = TheBus();
    {
        std::lock_guard<std::mutex> lock(bus.mailMutex);
        if (!bus.mailOpen)
            return; // freed after the lock is released
        bus.mailbox.push_back(MailEntry{owner, key, std::move(owned)});
        ++bus.wakeCount;
    }
    bus.mailChanged.notify_all();
}

bool ThreadMessaging::Take(TMailboxOwner owner, const QString& key, std::unique_ptr<TObject>* out)
{
    Bus& bus = TheBus();
    std::unique_ptr<TObject> taken;
    {
        std::lock_guard<std::mutex> lock(bus.mailMutex);
        if (!TakeLocked(bus, owner, key, taken))
            return false;
    }
    if (out)
        *out = std::move(taken);
    return true;
}

bool ThreadMessaging::WaitAndTake(TMailboxOwner owner, const QString& key, std::unique_ptr<TObject>* out,
                                  const std::function<bool()>& stop)
{
    using namespace std::chrono_literals;
    Bus& bus = TheBus();
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(bus.mailMutex);
            if (!bus.mailOpen)
                return false;
            seen = bus.wakeCount;
        }
        // The stop condition is asked without the lock (it is the caller's code).
        if (stop && stop())
            return false;
        std::unique_ptr<TObject> taken;
        {
            std::unique_lock<std::mutex> lock(bus.mailMutex);
            if (!bus.mailOpen)
                return false;
            if (!TakeLocked(bus, owner, key, taken)) {
                bus.mailChanged.wait_for(lock, 100ms, [&] { return bus.wakeCount != seen || !bus.mailOpen; });
                continue;
            }
        }
        if (out)
            *out = std::move(taken);
        return true;
    }
}

bool ThreadMessaging::WaitAndTake(TMailboxOwner owner, const QString& key, std::unique_ptr<TObject>* out,
                                  const std::atomic<bool>* abortFlag)
{
    if (!abortFlag)
        return WaitAndTake(owner, key, out, std::function<bool()>());
    return WaitAndTake(owner, key, out, std::function<bool()>([abortFlag] { return abortFlag->load(); }));
}

void ThreadMessaging::DropAll(TMailboxOwner owner)
{
    Bus& bus = TheBus();
    std::vector<std::unique_ptr<TObject>> dropped;
    {
        std::lock_guard<std::mutex> lock(bus.mailMutex);
        for (auto it = bus.mailbox.begin(); it != bus.mailbox.end();) {
            if (it->owner == owner) {
                dropped.push_back(std::move(it->object));
                it = bus.mailbox.erase(it);
            } else {
                ++it;
            }
        }
    }
}

int ThreadMessaging::Count(TMailboxOwner owner)
{
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> lock(bus.mailMutex);
    int n = 0;
    for (const auto& e : bus.mailbox) {
        if (e.owner == owner)
            ++n;
    }
    return n;
}

void ThreadMessaging::WakeWaiters()
{
    Bus& bus = TheBus();
    {
        std::lock_guard<std::mutex> lock(bus.mailMutex);
        ++bus.wakeCount;
    }
    bus.mailChanged.notify_all();
}

} // namespace velstra
