#pragma once
// Base of the background tasks (start-up task, module-start task): a body run
// once per start on the task pool, an abort flag that the body tests between
// its steps, and a detached flag after which the task posts nothing.
#include "common/ThreadMessaging.h"
#include "common/TypedMessages.h"
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace velstra {

class TAbortableTask;

// Handle of one run of a task on the pool; copies share the run. The window
// keeps it to wait for the finished run. An empty handle counts as finished.
class TTaskHandle {
public:
    TTaskHandle() = default;

    bool Valid() const { return static_cast<bool>(m_run); }
    // Whether the body has returned (or ended with an exception).
    bool Finished() const;
    // Waits without limit for the body to return.
    void Wait() const;
    // Waits up to `ms` milliseconds; true when the body has returned.
    bool WaitFor(int ms) const;
    // Whether the body ended with an exception (logged when it happened),
    // and its text.
    bool Failed() const;
    QString ErrorText() const;

private:
    friend class TAbortableTask;
    struct Run {
        mutable std::mutex mutex;
        mutable std::condition_variable finished;
        bool done = false;
        bool failed = false;
        QString error;
    };
    std::shared_ptr<Run> m_run;
};

// The fault a task posts as its last message: a code and a text.
class TTaskFault : public TObject {
public:
    TTaskFault(int code, const QString& text) : m_code(code), m_text(text) {}
    int GetCode() const { return m_code; }
    QString GetText() const { return m_text; }

private:
    int m_code = 0;
    QString m_text;
};

class TAbortableTask {
public:
    TAbortableTask() = default;
    virtual ~TAbortableTask() = default;
    TAbortableTask(const TAbortableTask&) = delete;
    TAbortableTask& operator=(const TAbortableTask&) = delete;

    // Main thread, any time: asks the body to end at its next look at the
    // flag; also wakes a body that waits in the mailbox.
    void Abort();
    // Main thread (the window's destructor): from now on the task posts
    // nothing; a running WaitAndTake of the task ends as well.
    void Detach();

    bool IsAborted() const { return Aborted.load(); }
    bool IsDetached() const { return Detached.load(); }

    // The progress of the task: unknown, always -1.
    int GetProgress() const { return -1; }

    // The task's body, run on a pool thread.
    virtual void Invoke() = 0;

    // The identity under which the window puts the task's mailbox entries.
    TMailboxOwner MailboxOwner() const { return static_cast<const TAbortableTask*>(this); }

    // Runs Invoke once on the task pool and returns the handle of that run.
    // The task must be owned by a std::shared_ptr; the pool holds a reference
    // until the body has returned. The same object may be started again once
    // a run has finished; while one still runs, Start starts nothing and
    // returns the handle of the running one. The task's mailbox entries are
    // dropped before and after each run, so that an answer meant for an
    // earlier run is never taken as one for the next.
    static TTaskHandle Start(const std::shared_ptr<TAbortableTask>& task);
    // Whether a run of this task has been started and has not yet finished.
    bool IsRunning() const;

protected:
    // For the body: posts unless the task is detached (then the object is
    // freed at once). Returns whether the message was queued.
    bool Post(const QString& name, TObject* object = nullptr);
    bool Post(const QString& name, std::unique_ptr<TObject> object) { return Post(name, object.release()); }
    // The same with a typed message constant (TypedMessages.h) and its value.
    template <class T, class V>
    bool Post(const TMessage<T>& message, V&& value)
    {
        static_assert(!std::is_void_v<T>, "this message carries no value");
        return Post(message.Name(), detail::Wrap<T>(T(std::forward<V>(value))));
    }
    bool Post(const TMessage<void>& message) { return Post(message.Name()); }

    // For the body: takes the oldest entry under `key` for this task, waiting
    // while there is none; ends without an entry (false) once the task is
    // aborted or detached, or the bus is closed.
    bool WaitForMail(const QString& key, std::unique_ptr<TObject>* out);

    // For the body: posts the task's fault under `name`; once the task was
    // aborted the fault is `abortedCode` with no text, whatever went wrong.
    // The caller closes its link first.
    void PostFault(const QString& name, int code, const QString& text, int abortedCode);
    void PostFault(const TMessage<TTaskFault>& message, int code, const QString& text, int abortedCode)
    {
        PostFault(message.Name(), code, text, abortedCode);
    }

    // For the body: a task object that serves several runs clears the flag
    // at the start of each run.
    void ClearAborted() { Aborted.store(false); }

    std::atomic<bool> Aborted{false};
    std::atomic<bool> Detached{false};

private:
    mutable std::mutex m_runMutex;
    TTaskHandle m_current;   // the latest run
};

} // namespace velstra
