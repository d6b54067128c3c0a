/*
 * Implements the owner's half of a link thread. The address and last-error texts sit under
 * m_textMutex and cross threads only as deep copies. A task is handed over through atomics, with
 * TaskPending written last. LoopSleep and WakeLoop pair a flag with a condition variable, so a
 * wake-up raised while the loop is busy still cuts its next pause short. The class is explicitly
 * instantiated for uint32_t and int32_t words.
 */
#include "common/link_owner.h"
#include "common/link_parts.h"
#include <chrono>

namespace velstra {

namespace {

// Texts cross between the owner and the link thread as deep copies, so that
// no text buffer is shared between the two threads.
QString DeepCopy(const QString& text)
{
    // A plain QString copy shares its buffer through implicit sharing. Building from the raw
    // characters gives each side a buffer of its own.
    return QString(text.constData(), text.size());
}

} // namespace

template <class Word>
int TLinkOwnerSide<Word>::StartTask(packet_desc_t* request, packet_desc_t* reply)
{
    if (TaskState.load() == kTaskBusy) {
        SetLastError(QStringLiteral("COMM01: Task still busy"));
        return -1;
    }
    // The counters and pointers are set before TaskPending, so the link thread finds them ready
    // when it sees the flag.
    Progress = 0;
    Transferred = 0;
    TaskState = kTaskBusy;
    TaskRequest = request;
    TaskReply = reply;
    TaskPending = true;   // last: the link thread takes the task from here on
    WakeLoop();
    return 0;
}

template <class Word>
QString TLinkOwnerSide<Word>::LastError() const
{
    std::lock_guard<std::mutex> lock(m_textMutex);
    return DeepCopy(m_lastError);
}

template <class Word>
QString TLinkOwnerSide<Word>::GetHost() const
{
    std::lock_guard<std::mutex> lock(m_textMutex);
    return DeepCopy(m_host);
}

template <class Word>
QString TLinkOwnerSide<Word>::GetPort() const
{
    std::lock_guard<std::mutex> lock(m_textMutex);
    return DeepCopy(m_port);
}

template <class Word>
void TLinkOwnerSide<Word>::SetLastError(const QString& text)
{
    // The copy is made before locking, so the allocation happens outside the critical section.
    QString copy = DeepCopy(text);
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_lastError = std::move(copy);
}

template <class Word>
void TLinkOwnerSide<Word>::StoreRemoteHost(const QString& host, const QString& port)
{
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        m_host = DeepCopy(host);
        m_port = DeepCopy(port);
    }
    // The flag is raised only after the texts are stored and the lock is released, so a link
    // thread that sees it reads the new address.
    HostChanged = true;
    WakeLoop();
}

template <class Word>
bool TLinkOwnerSide<Word>::IsReplyOf(const packet_desc_t* request, const packet_desc_t* reply)
{
    if (!request || !reply)
        return false;
    // The reply must carry exactly the request's command with the reply bit OR-ed in. A null
    // descriptor on either side gives false.
    return reply->Command == (request->Command | c_zvpREPLY);
}

template <class Word>
int TLinkOwnerSide<Word>::SendTimeoutMs() const
{
    return TenMsToMs(SendTimeout.load());
}

template <class Word>
int TLinkOwnerSide<Word>::RecvTimeoutMs() const
{
    return TenMsToMs(RecvTimeout.load());
}

template <class Word>
void TLinkOwnerSide<Word>::LoopSleep(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // The predicate returns at once if a wake-up is already pending. The flag is cleared after
    // either a wake or the time-out, so one wake-up ends one pause.
    m_wakeCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_wakePending; });
    m_wakePending = false;
}

template <class Word>
void TLinkOwnerSide<Word>::WakeLoop()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakePending = true;
    }
    // Notifying after the lock is dropped keeps the woken thread from blocking straight away on
    // the mutex.
    m_wakeCv.notify_one();
}

// These instantiations match the extern template declarations in the header.
template class TLinkOwnerSide<uint32_t>;
template class TLinkOwnerSide<int32_t>;

} // namespace velstra
