#pragma once
// The thread-message bus: the only road between the windows on the main
// thread and the workers (tasks, session worker).
//
// - Workers post named messages that carry one object (or none). The bus
//   queues the call of the handler that a window registered under that name
//   onto the thread of the window (the main thread) and frees the object after
//   the handler returns. A message nobody handles has its object freed at once.
// - Windows answer workers through the mailbox: an object is put under
//   (owner, key); the worker that is the owner takes it, once or by waiting.
//
// Message names and mailbox keys compare without regard to letter case. A
// mailbox owner is identified by its address as a whole, so two owners never
// share entries. The handler list and the mailbox have a lock each; the two
// are never held together.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velstra {

// Base of every object that travels on the bus or through the mailbox; freed
// through its virtual destructor.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;
};

// One value, copied by the constructor.
template <class T>
class TSendObject : public TObject {
public:
    explicit TSendObject(const T& value) : Value(value) {}
    T Value;
};

// Two values, copied by the constructor.
template <class A, class B>
class TSendDoubleObject : public TObject {
public:
    TSendDoubleObject(const A& value1, const B& value2) : Value1(value1), Value2(value2) {}
    A Value1;
    B Value2;
};

// The object as the class a handler expects for its message; nullptr when
// there is no object or it is of another class.
template <class T>
T* ObjectAs(TObject* object)
{
    return dynamic_cast<T*>(object);
}

// A message handler: gets the message name and the object (may be none).
// The object belongs to the bus and is gone once the handler returns.
using TMessageHandler = std::function<void(const QString& name, TObject* object)>;

// Identity of a mailbox owner: the address of the worker object that takes
// the entries (a task passes TAbortableTask::MailboxOwner(), a thread `this`).
using TMailboxOwner = const void*;

class ThreadMessaging {
public:
    ThreadMessaging() = delete;

    // Opens the bus (it is also open before the first Init). Called by the
    // program entry before the windows run.
    static void Init();

    // Closes the bus after the main loop: forgets every handler, frees every
    // mailbox object and ends every WaitAndTake. Afterwards posted and put
    // objects are freed at once, Take finds nothing, until the next Init.
    static void Done();

    // Registers `handler` under `name` with `context` (the window; the call
    // runs on the context's thread, and never after the context is gone).
    // Replaces any handler of that name; an empty handler or no context only
    // removes it.
    static void RegisterHandler(const QString& name, QObject* context, TMessageHandler handler);

    // Same, for a window method such as TfrmMain::msg_loadMainMenuDone.
    template <class Window>
    static void RegisterHandler(const QString& name, Window* window,
                                void (Window::*method)(const QString&, TObject*))
    {
        static_assert(std::is_base_of_v<QObject, Window>, "a handler's window must be a QObject");
        if (!window || !method) {
            RegisterHandler(name, nullptr, TMessageHandler());
            return;
        }
        RegisterHandler(name, static_cast<QObject*>(window),
                        [window, method](const QString& n, TObject* o) { (window->*method)(n, o); });
    }

    // Removes the handler of `name` (same as registering none).
    static void RemoveHandler(const QString& name);

    // Whether a handler is registered under `name` (letter case ignored).
    static bool HasHandler(const QString& name);

    // Any thread. Queues the call of the name's handler; the object belongs to
    // the bus from now on. Returns whether a call was queued (false: nobody
    // handles the name, or the bus is closed; the object is already freed).
    static bool PostMessage(const QString& name, TObject* object = nullptr);
    static bool PostMessage(const QString& name, std::unique_ptr<TObject> object)
    {
        return PostMessage(name, object.release());
    }

    // Main thread. Appends an entry for `owner` under `key`; the object
    // belongs to the mailbox until it is taken. A closed bus frees it at once.
    static void Put(TMailboxOwner owner, const QString& key, TObject* object);
    static void Put(TMailboxOwner owner, const QString& key, std::unique_ptr<TObject> object)
    {
        Put(owner, key, object.release());
    }

    // Removes the oldest entry of (owner, key). With `out` its object is
    // handed over there, without it the object is freed. False when there is
    // none (then `out` is left untouched).
    static bool Take(TMailboxOwner owner, const QString& key, std::unique_ptr<TObject>* out = nullptr);

    // Takes like Take, waiting while there is nothing: it wakes at once on a
    // Put and looks at least every 100 ms. It ends without an entry (false)
    // when `stop` answers true or when the bus is closed; otherwise it
    // returns true with the entry.
    static bool WaitAndTake(TMailboxOwner owner, const QString& key, std::unique_ptr<TObject>* out,
                            const std::function<bool()>& stop = {});
    // Same, ended by an abort flag (a task's Aborted).
    static bool WaitAndTake(TMailboxOwner owner, const QString& key, std::unique_ptr<TObject>* out,
                            const std::atomic<bool>* abortFlag);

    // Removes and frees every entry of the owner.
    static void DropAll(TMailboxOwner owner);

    // Number of entries held for the owner (all keys).
    static int Count(TMailboxOwner owner);

    // Wakes every WaitAndTake to look at its stop condition again (called when
    // a stop flag is set, e.g. by TAbortableTask::Abort).
    static void WakeWaiters();
};

} // namespace velstra
