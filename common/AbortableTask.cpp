#include "common/AbortableTask.h"
#include "common/Common_utils.h"
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <exception>

namespace velstra {

namespace {

// The pool of the background tasks: threads are made as needed so that every
// queued run has a thread of its own at once (a task may wait long for the
// user in the mailbox and must not hold up another), and a thread that has
// been idle for 30 s ends. The pool lives for the whole process.
class TaskPool {
public:
    void Submit(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_jobs.size() > m_idle) {
            ++m_idle;
            std::thread([this] { Loop(); }).detach();
        } else {
            m_jobReady.notify_one();
        }
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!m_jobReady.wait_for(lock, std::chrono::seconds(30), [this] { return !m_jobs.empty(); })) {
                --m_idle;
                return;
            }
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            --m_idle;
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            ++m_idle;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_jobReady;
    std::deque<std::function<void()>> m_jobs;
    size_t m_idle = 0; // threads waiting for a job or about to take one
};

TaskPool& Pool()
{
    static TaskPool* pool = new TaskPool; // never destroyed: idle threads may outlive main()
    return *pool;
}

} // namespace

bool TTaskHandle::Finished() const
{
    if (!m_run)
        return true;
    std::lock_guard<std::mutex> lock(m_run->mutex);
    return m_run->done;
}

void TTaskHandle::Wait() const
{
    if (!m_run)
        return;
    std::unique_lock<std::mutex> lock(m_run->mutex);
    m_run->finished.wait(lock, [this] { return m_run->done; });
}

bool TTaskHandle::WaitFor(int ms) const
{
    if (!m_run)
        return true;
    std::unique_lock<std::mutex> lock(m_run->mutex);
    return m_run->finished.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                                    [this] { return m_run->done; });
}

bool TTaskHandle::Failed() const
{
    if (!m_run)
        return false;
    std::lock_guard<std::mutex> lock(m_run->mutex);
    return m_run->failed;
}

QString TTaskHandle::ErrorText() const
{
    if (!m_run)
        return QString();
    std::lock_guard<std::mutex> lock(m_run->mutex);
    return m_run->error;
}

void TAbortableTask::Abort()
{
    Aborted.store(true);
    ThreadMessaging::WakeWaiters();
}

void TAbortableTask::Detach()
{
    Detached.store(true);
    ThreadMessaging::WakeWaiters();
}

bool TAbortableTask::Post(const QString& name, TObject* object)
{
    if (Detached.load()) {
        delete object;
        return false;
    }
    return ThreadMessaging::PostMessage(name, object);
}

bool TAbortableTask::WaitForMail(const QString& key, std::unique_ptr<TObject>* out)
{
    return ThreadMessaging::WaitAndTake(MailboxOwner(), key, out,
                                        [this] { return Aborted.load() || Detached.load(); });
}

bool TAbortableTask::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    return m_current.Valid() && !m_current.Finished();
}

TTaskHandle TAbortableTask::Start(const std::shared_ptr<TAbortableTask>& task)
{
    TTaskHandle handle;
    handle.m_run = std::make_shared<TTaskHandle::Run>();
    if (!task) {
        handle.m_run->done = true;
        return handle;
    }
    {
        std::lock_guard<std::mutex> lock(task->m_runMutex);
        if (task->m_current.Valid() && !task->m_current.Finished()) {
            VLOG(LOG_WARNING, "TASK", "TAbortableTask::Start", QStringLiteral("Task still running; not started again"));
            return task->m_current;
        }
        task->m_current = handle;
    }
    std::shared_ptr<TTaskHandle::Run> run = handle.m_run;
    std::shared_ptr<TAbortableTask> keep = task;
    Pool().Submit([keep, run]() mutable {
        bool failed = false;
        QString error;
        // Whatever the window put for an earlier run is no answer for this one.
        ThreadMessaging::DropAll(keep->MailboxOwner());
        try {
            keep->Invoke();
        } catch (const std::exception& e) {
            failed = true;
            error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failed = true;
            error = QStringLiteral("unknown exception");
        }
        if (failed)
            VLOG(LOG_ERROR, "TASK", "TAbortableTask::Start", "Task ended with an exception: " + error);
        // An answer put after the body stopped looking stays for nobody.
        ThreadMessaging::DropAll(keep->MailboxOwner());
        // The pool's reference goes before the run counts as finished, so
        // that a window that waits and then drops its own reference frees
        // the task on its own thread.
        keep.reset();
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->done = true;
            run->failed = failed;
            run->error = error;
        }
        run->finished.notify_all();
    });
    return handle;
}

void TAbortableTask::PostFault(const QString& name, int code, const QString& text, int abortedCode)
{
    if (Aborted.load())
        Post(name, new TTaskFault(abortedCode, QString()));
    else
        Post(name, new TTaskFault(code, text));
}

} // namespace velstra
