/*
 * Implements TDCommunication, which runs one request/reply exchange at a time over a TCommLayer
 * link and wraps each device command in such an exchange. commBegin configures the link, connects
 * it and polls its link state. commRequest and commExchange hand a descriptor pair to the link
 * with StartTask, and pollTask then polls the task state until it is idle, fails, is aborted or
 * runs out of polls. On any failure, giveUpTask disconnects and waits for the link to drop the
 * task, so the caller's buffers can be freed. The command methods fill the shared Request and
 * Reply members through simpleRequest. pollTask also tracks runs of slow requests, to post the
 * slow-communication message.
 */
#include "device/Communication.h"
#include "common/Common_utils.h"
#include "common/ThreadMessaging.h"
#include "common/byte_order.h"
#include "common/comm_layer_TCPIP.h"
#include "common/handshake.h"
#include "device/DConfiguration.h"
#include "device/ZV_HWDesc.h"
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace velstra {

// The command layer logs with an empty category.
static const QString kCat;

namespace {

// The real clock for pollTask: milliseconds from steady_clock, which never goes backwards, and an
// actual sleep for each wait.
TDCommunication::PollClock SteadyPollClock()
{
    return {[] {
                return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
            },
            [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

} // namespace

TDCommunication::TDCommunication(TDConfiguration* config)
    : m_config(config), m_clock(SteadyPollClock())
{
    // Because UpdateBuffer starts zeroed, the first readMenuDataUpdate sends four zero bytes as
    // its token.
    UpdateBuffer.fill(0);
}

TDCommunication::~TDCommunication()
{
    // The link's destructor stops its thread and waits for it.
    m_link.reset();
}

void TDCommunication::createTCPIP() { setLink(std::make_unique<TCommLayerTCPIP>(true)); }
// createUSB, createBT and createLink are in LinkSetup.cpp (velstra_device_links).

void TDCommunication::setLink(std::unique_ptr<TCommLayer> link)
{
    m_link.reset();   // the old link's thread ends before the new one is kept
    m_link = std::move(link);
}

int TDCommunication::commBegin()
{
    if (!m_link) {
        VLOG(LOG_ERROR, kCat, "TDCommunication::commBegin", QStringLiteral("#010 Error Creating TCP!!"));
        return -1;
    }
    if (m_config && m_config->connection == QLatin1String("BT"))
        m_link->SetRemoteHost(m_config->BTaddr, QString());
    else
        m_link->SetRemoteHost(m_config ? m_config->IP : QStringLiteral("127.0.0.1"), m_tcpPort);
    m_link->SetSendTimeout(200);
    m_link->SetRecvTimeout(400);
    m_link->SetPingPeriod(1000);
    m_link->SetReconnect(true);
    // A link is created suspended, so its thread is started only when it is not yet running.
    if (m_link->Suspended())
        m_link->Start();
    m_link->Connect();
    // A new connection ends any run of slow requests, so slow polls from before it never count
    // toward the next message.
    m_slowRun = SlowRun();

    // Each pass checks the state before sleeping. State 2 returns at once, state 1 goes on waiting
    // and any other value is a failed connect. At the default 50 ms, 202 sleeps bound the wait to
    // about 10.1 s plus the checks.
    for (int sleeps = 0;;) {
        // Set on every pass, so LastPollCount reports the sleeps whichever way the loop ends.
        m_lastPolls = sleeps;
        const int state = m_link->GetLinkState();
        if (state == 2)
            return 0;
        if (state != 1) {
            VLOG(LOG_ERROR, kCat, "TDCommunication::commBegin",
                 QStringLiteral("Unable to connect: ") + m_link->LastError());
            return -1;
        }
        if (AbortRequested()) {
            VLOG(LOG_WARNING, kCat, "TDCommunication::commBegin", QStringLiteral("Connecting aborted"));
            commEnd();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(m_pollMs));
        if (++sleeps >= ConnectPollLimit) {
            m_lastPolls = sleeps;
            VLOG(LOG_ERROR, kCat, "TDCommunication::commBegin",
                 QStringLiteral("Unable to connect (timeout): ") + m_link->LastError());
            return -1;
        }
    }
}

int TDCommunication::commEnd()
{
    if (!m_link)
        return -1;
    m_link->Disconnect();
    return 0;
}

bool TDCommunication::isConnected()
{
    return m_link && m_link->GetLinkState() == 2;
}

void TDCommunication::SetPollClockForTests(PollClock clock)
{
    // A clock missing either function is replaced by the real one, so pollTask can always call
    // both.
    m_clock = clock.nowMs && clock.wait ? std::move(clock) : SteadyPollClock();
}

void TDCommunication::SetAbortCheck(std::function<bool()> abort)
{
    m_abort = std::move(abort);
}

// The state is checked before each wait, so a task already finished costs no wait, and a pollLimit
// of 0 still gives the task one look.
int TDCommunication::pollTask(int firstWaitMs, int pollLimit, bool slowNotice)
{
    // Taken before firstWaitMs, so the SlowExchangeMs test in finish counts that first wait as
    // well.
    const int64_t started = m_clock.nowMs();
    bool slowPosted = false;
    if (firstWaitMs > 0)
        m_clock.wait(firstWaitMs);
    int polls = 0;
    auto finish = [&](int result) {
        m_lastPolls = polls;
        if (!slowNotice)
            return result;
        // A request that was waited for long and moved little continues the
        // run of slow requests; any other outcome ends it.
        const uint64_t bytes = m_link->GetTransferredBytes();
        // The polls > 0 test keeps the division defined. Example: 20 polls moving 8000 bytes over
        // 1.2 s give 400 bytes per poll, under 1000, in at least 500 ms, so the request joins the
        // run. The same request moving 30000 bytes gives 1500 per poll and resets the run.
        const bool slow = result == 0 && polls > 0 && bytes / static_cast<uint64_t>(polls) < SlowBytesPerPoll &&
                          m_clock.nowMs() - started >= SlowExchangeMs;
        if (slow) {
            // The run's poll sum is capped at RequestPollLimit × 1000 (2,000,000), so a long run
            // of slow requests cannot overflow int.
            m_slowRun.polls = std::min(m_slowRun.polls + polls, RequestPollLimit * 1000);
            m_slowRun.bytes += bytes;
            // Once posted, the flag stays set for the rest of the run, so the run posts its
            // message only once.
            m_slowRun.posted = m_slowRun.posted || slowPosted;
        } else {
            m_slowRun = SlowRun();
        }
        return result;
    };
    for (;;) {
        const uint32_t state = m_link->GetTaskState();
        if (state == TASK_IDLE)
            return finish(0);
        if (state == TASK_SEND_FAILED || state == TASK_RECV_FAILED)
            return finish(-2);
        if (AbortRequested())
            return finish(-3);
        if (polls >= pollLimit)
            return finish(-4);
        m_clock.wait(m_pollMs);
        ++polls;
        // Without slow notice, or once this request has posted, bytes are not checked again.
        if (!slowNotice || slowPosted)
            continue;
        const uint64_t bytes = m_link->GetTransferredBytes();
        // This request on its own, or together with the slow ones just before it.
        const bool slowRequest = polls > SlowAfterPolls && bytes / static_cast<uint64_t>(polls) < SlowBytesPerPoll;
        // Example: earlier slow requests totalling 80 polls and 30000 bytes, plus 25 polls of this
        // request with 5000 bytes, give 105 polls and 35000 bytes. That is 333 bytes per poll,
        // over SlowAfterPolls and under SlowBytesPerPoll, so the message goes out although this
        // request alone has only 25 polls.
        const int runPolls = m_slowRun.polls + polls;
        const bool slowRun = !m_slowRun.posted && m_slowRun.polls > 0 && runPolls > SlowAfterPolls &&
                             (m_slowRun.bytes + bytes) / static_cast<uint64_t>(runPolls) < SlowBytesPerPoll;
        if (slowRequest || slowRun) {
            Post(TDCommunication_slowCommunication);
            slowPosted = true;
        }
    }
}

void TDCommunication::giveUpTask()
{
    // The link still carries the task and would go on writing into the
    // caller's reply buffer, which the caller frees once it has our result.
    // End the connection and wait until the link has let go of the task: a
    // transfer ends at the disconnection, a wait for the device within 50 ms.
    commEnd();
    // Called only after StartTask succeeded, so m_link is set. The loop also ends once the link's
    // thread has finished, and each sleep lasts at most 10 ms.
    while (m_link->GetTaskState() == TASK_BUSY && !m_link->Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(m_pollMs, 10)));
}

int TDCommunication::commRequest(packet_desc_t* request, packet_desc_t* reply)
{
    m_lastPolls = 0;
    if (!m_link || !request || !reply)
        return -1;
    // A refused task returns -1 before any polling, and giveUpTask is not run, so the connection
    // stays.
    if (m_link->StartTask(request, reply) != 0)
        return -1;
    const int r = pollTask(0, RequestPollLimit, true);
    if (r == 0)
        return 0;
    if (r == -3)
        VLOG(LOG_WARNING, kCat, "TDCommunication::commRequest", QStringLiteral("Request aborted"));
    else if (r == -4)
        VLOG(LOG_ERROR, kCat, "TDCommunication::commRequest",
             QStringLiteral("No answer within %1 polls").arg(RequestPollLimit));
    // Every non-zero poll result ends here, including a send or receive failure (-2), which is not
    // logged in this method.
    giveUpTask();
    return -1;
}

int TDCommunication::commExchange(packet_desc_t* request, packet_desc_t* reply, int firstWaitMs, int pollLimit)
{
    m_lastPolls = 0;
    if (!m_link || !request || !reply)
        return -1;
    if (m_link->StartTask(request, reply) != 0)
        return -1;
    // Every pollTask failure becomes -2 here, so callers can tell it from a refused task (-1).
    if (pollTask(firstWaitMs, pollLimit, false) == 0)
        return 0;
    giveUpTask();
    return -2;
}

int TDCommunication::simpleRequest(uint32_t command, uint8_t* requestData, uint32_t requestLen, uint8_t* replyData,
                                   uint32_t capacity)
{
    // Request and Reply are members, so the descriptors outlive this call for the link thread, and
    // callers can read Reply.Status and Reply.Datalen afterwards.
    Request = MakeRequest(command, requestData, requestLen);
    Reply = MakeReply(replyData, capacity);
    return commRequest(&Request, &Reply);
}

bool TDCommunication::dataLittleEndian() const
{
    // With no configuration, data is taken as not little endian.
    return m_config && m_config->littleEndian;
}

int TDCommunication::cmdNull()
{
    return simpleRequest(c_zvpPING, nullptr, 0, nullptr, 0);
}

int TDCommunication::cmdHello()
{
    return simpleRequest(c_zvpHELLO, nullptr, 0, nullptr, 0);
}

int TDCommunication::readSeed(uint8_t challenge[HandshakeChallengeSize])
{
    return simpleRequest(c_zvpHANDSHAKE, nullptr, 0, challenge, HandshakeChallengeSize);
}

int TDCommunication::sendKey(const uint8_t answer[HandshakeAnswerSize])
{
    // The answer travels from a buffer of our own (the caller's stays const);
    // it is wiped once the exchange has ended.
    std::memcpy(m_key.data(), answer, HandshakeAnswerSize);
    std::array<uint8_t, 4> sink{};
    const int r = simpleRequest(c_zvpHANDSHAKE, m_key.data(), HandshakeAnswerSize, sink.data(), 4);
    m_key.fill(0);
    // Reply.Data pointed at the local sink, which goes out of scope on return, so it is cleared.
    Reply.Data = nullptr;
    return r;
}

int TDCommunication::readHWDesc()
{
    // Zeroed first, so bytes beyond a short reply read as zeros, not as an earlier descriptor.
    m_hwdesc.fill(0);
    if (simpleRequest(c_zvpHWINFO, nullptr, 0, m_hwdesc.data(), HWDescSize) != 0)
        return -1;
    // -2 also covers a configuration without a descriptor object: the exchange worked, but there
    // is nothing to parse into.
    if (!m_config || !m_config->HWDesc)
        return -2;
    // Capped at HWDescSize, so Parse is never told of more bytes than m_hwdesc holds.
    const uint32_t len = std::min(Reply.Datalen, HWDescSize);
    if (m_config->HWDesc->Parse(m_hwdesc.data(), static_cast<int>(len), m_config->littleEndian) != 0)
        return -2;
    return 0;
}

int TDCommunication::testLittleEndian()
{
    // Reset first, so a byte left over from an earlier test cannot read as little endian.
    m_endianByte = 0;
    const int r = simpleRequest(c_zvpENDIAN_TEST, nullptr, 0, &m_endianByte, 1);
    bool little = false;
    if (r != 0 || Reply.Status != 0 || Reply.Datalen < 1) {
        // An old main answers with an error status; a reply without its
        // byte is taken the same way.
        VLOG(LOG_WARNING, kCat, "TDCommunication::testLittleEndian",
             QStringLiteral("Endian: Old main, default to Big Endian"));
    } else if (m_endianByte != 0) {
        VLOG(LOG_INFO, kCat, "TDCommunication::testLittleEndian", QStringLiteral("Endian: Device is Little Endian"));
        little = true;
    } else {
        VLOG(LOG_INFO, kCat, "TDCommunication::testLittleEndian", QStringLiteral("Endian: Device is Big Endian"));
    }
    Reply.Data = nullptr;
    if (m_config) {
        // Only an answer of the device teaches the byte order; a failed
        // exchange leaves the stored one as it is.
        if (r == 0)
            m_config->StoreLittleEndian(little);
        else
            m_config->SetLittleEndian(little);
    }
    return 0;
}

int TDCommunication::readMenuHeader(uint8_t* buffer, uint32_t bufferSize)
{
    if (!buffer)
        return -1;
    // Example: a 4096-byte buffer gives a capacity of 4096, and a 50000-byte buffer gives
    // MenuHeaderCapacity, 10000.
    return simpleRequest(c_zvpMENU_HEADER, nullptr, 0, buffer, std::min(bufferSize, MenuHeaderCapacity));
}

int TDCommunication::readMenu(uint8_t* buffer, uint32_t bufferSize)
{
    if (!buffer || !m_config)
        return -1;
    // The size is taken from m_config->MenuHeader as it stands at the call. The sum is done in 64
    // bits so it cannot wrap before the min. Example: Menu_real_size 30000 gives 50000, cut to
    // bufferSize when that is smaller.
    const uint64_t wanted = static_cast<uint64_t>(m_config->MenuHeader.Menu_real_size) + MenuSlack;
    const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(wanted, bufferSize));
    return simpleRequest(c_zvpMENU_DATA, nullptr, 0, buffer, capacity);
}

int TDCommunication::readMenuDataUpdate()
{
    // The token is copied out first because the reply is received into the same UpdateBuffer it is
    // taken from.
    std::memcpy(m_updateToken.data(), UpdateBuffer.data() + 14, m_updateToken.size());
    const int r = simpleRequest(c_zvpMENU_DATA_UPDATE, m_updateToken.data(), 4, UpdateBuffer.data(), UpdateBufferSize);
    Request.Data = nullptr;
    if (r != 0) {
        // Zeroing also makes the next update send a zero token, as on the first call.
        UpdateBuffer.fill(0);
        m_updateReceived = 0;
        return -1;
    }
    // Capped at the buffer size, so record counts derived from it never exceed what UpdateBuffer
    // holds.
    m_updateReceived = std::min(Reply.Datalen, UpdateBufferSize);
    return 0;
}

uint32_t TDCommunication::UpdateClaimedCount() const
{
    return GetU32(UpdateBuffer.data() + 6, !dataLittleEndian());
}

uint32_t TDCommunication::UpdateRecordCount() const
{
    // With fewer bytes than the head there are no records, and the check also keeps the unsigned
    // subtraction below from wrapping.
    if (m_updateReceived < UpdateHeadSize)
        return 0;
    // Example: 34 + 3 × 128 + 50 = 468 bytes give 3 whole records. A head claiming 10 still yields
    // 3, and any count above 640 is cut to 640.
    const uint32_t carried = (m_updateReceived - UpdateHeadSize) / UpdateRecordSize;
    return std::min({UpdateClaimedCount(), carried, UpdateMaxRecords});
}

uint32_t TDCommunication::UpdateVehicleKey() const
{
    return GetU32(UpdateBuffer.data() + 10, !dataLittleEndian());
}

QByteArray TDCommunication::HandshakeKey() const
{
    return LoadHandshakeKey(m_config ? m_config->IniFile : QString());
}

TDCommunication::StepResult TDCommunication::identifyHardware(const LogPlace& log, const std::atomic<bool>* aborted)
{
    // Category, source and function are the calling task's, while the logged line number is the
    // one in this file.
    auto write = [&](const QString& text) {
        WriteLog(LOG_DEBUG, log.category, log.source, log.function, __LINE__, text);
    };
    if (readHWDesc() != 0) {
        if (aborted && aborted->load())
            return STEP_ABORTED;
        write(QStringLiteral("--- HWINFO: Old hardware ---"));
        if (m_config)
            m_config->device = static_cast<int32_t>(c_DeviceTypeOldHardware);
        return STEP_OLD_HARDWARE;
    }
    if (m_config && m_config->HWDesc) {
        const CZV_HWDesc& hw = *m_config->HWDesc;
        // The type is shown as four upper-case hex digits, zero-padded.
        write(QStringLiteral("--- HWINFO: Name: %1, Type: %2 ---")
                  .arg(hw.Name)
                  .arg(QString::asprintf("%.4X", static_cast<unsigned>(hw.Type))));
    }
    return STEP_DONE;
}

TDCommunication::StepResult TDCommunication::handshake(const LogPlace& log, const std::atomic<bool>* aborted)
{
    auto write = [&](const QString& text) {
        WriteLog(LOG_DEBUG, log.category, log.source, log.function, __LINE__, text);
    };
    uint8_t challenge[HandshakeChallengeSize] = {};
    if (readSeed(challenge) != 0) {
        if (aborted && aborted->load())
            return STEP_ABORTED;
        write(QStringLiteral("--- SEED: Old hardware ---"));
        return STEP_OLD_HARDWARE;
    }
    // The exchange can complete while the device reports a non-zero status. That case is taken as
    // old hardware too, whatever the abort flag says.
    if (!isReplyOk()) {
        write(QStringLiteral("--- SEED: Status error (old hardware?) ---"));
        return STEP_OLD_HARDWARE;
    }
    uint8_t answer[HandshakeAnswerSize] = {};
    ComputeHandshakeAnswer(HandshakeKey(), challenge, answer);
    write(QStringLiteral("--- SEED: Status OK ---"));
    sendKey(answer);
    return STEP_DONE;
}

} // namespace velstra
