#include "platform/thread.h"
#include <pthread.h>

namespace platform {

TThread::TThread(bool createSuspended)
{
    m_suspended = createSuspended;
    m_createSuspended = createSuspended;
    // The thread itself starts in AfterConstruction() or Start(): Execute()
    // is virtual and must not run before the subclass is fully constructed.
}

void TThread::AfterConstruction()
{
    if (!m_createSuspended)
        Start();
}

TThread::~TThread()
{
    // Subclasses join in their destructors; this is the last safety net.
    if (m_thread.joinable()) {
        Terminate();
        m_thread.join();
    }
}

void TThread::Start()
{
    std::lock_guard<std::mutex> lock(m_joinMutex);
    if (m_started.exchange(true))
        return;
    m_suspended = false;
    m_thread = std::thread([this] { Run(); });
}

void TThread::Terminate()
{
    m_terminated = true;
}

void TThread::WaitFor()
{
    std::lock_guard<std::mutex> lock(m_joinMutex);
    if (!m_started.load()) {
        // Never started: nothing ran and nothing will.
        m_finished = true;
        return;
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void TThread::Run()
{
    Execute();
    m_finished = true;
}

void TThread::NameThreadForDebugging(const char* name)
{
    // Linux limits thread names to 15 characters.
    std::string n(name ? name : "");
    if (n.size() > 15)
        n.resize(15);
    pthread_setname_np(pthread_self(), n.c_str());
}

} // namespace platform
