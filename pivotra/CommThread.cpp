#include "pivotra/CommThread.h"
#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "common/comm_layer.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "platform/tick.h"
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace pivotra {

using velstra::GetU32;
using velstra::PutU32;
using velstra::TSendObject;
using velstra::ThreadMessaging;

namespace {

const QString kCommThreadCategory = QStringLiteral("CommThread");
constexpr const char* kSourcePath = "Threads/CommThread";
constexpr const char* kExecute = "TCommThread::Execute";
constexpr const char* kTesterPresent = "TCommThread::TesterPresent";
constexpr const char* kRunAutomat = "TCommThread::Run_Automat";

constexpr int kStartDelayMs = 500;
constexpr int kIdlePauseMs = 250;
constexpr int kAnswerPollMs = 50;
constexpr int kAnswerPollsPerPing = 41;
constexpr int kAnswerFirstWaitMs = 200;
constexpr int kAnswerPolls = 501;
constexpr int kKeyPollMs = 100;
constexpr int kKeyPollsPerKeepAlive = 10;
constexpr uint32_t kQuitLimitMs = 10000;
constexpr uint32_t kTimeout200 = 200;   // units of 10 ms
constexpr uint32_t kTimeout500 = 500;

// Records the worker answers by itself after a terminate request, before it
// gives up on a procedure that does not end.
constexpr int kClosingRecordLimit = 64;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Removes every entry of the owner under one key.
void DropKey(velstra::TMailboxOwner owner, const char* key)
{
    while (ThreadMessaging::Take(owner, QLatin1String(key))) {
    }
}

} // namespace

#define WLOG(level, function, text) Log((level), (function), __LINE__, (text))

void AnswerAsBack(te_TA& record)
{
    if (record.ScreenKind == SCREEN_AUTOMATIC_MENU) {
        record.Result = RESULT_MENU_LEFT;
        return;
    }
    record.Result = RESULT_ANSWERED;
    record.Answer = record.ScreenKind == SCREEN_QUESTION || record.ScreenKind == SCREEN_CONTINUE ? ANSWER_DECLINED
                                                                                               : ANSWER_CONFIRMED;
}

TCommThread::TCommThread(velstra::TDCommunication* comm, velstra::TDConfiguration* config)
    : platform::TThread(false), Comm(comm), Config(config),
      LittleEndian(config ? config->littleEndian : false), m_record(std::make_unique<te_TA>()),
      m_reply(SESSION_REPLY_CAPACITY, 0), m_answer(TA_SIZE, 0)
{
    // Entries left for this address by an earlier worker are no requests or
    // answers for this one (the window puts nothing before it has the worker).
    ThreadMessaging::DropAll(MailboxOwner());
    // Last statement: the class is final, so Execute may run from here on.
    Start();
}

TCommThread::~TCommThread()
{
    // A worker that still runs is asked to end first (an idle one at once; a
    // running procedure is brought to its end, see Run_Automat).
    Terminate();
    WaitFor();
}

void TCommThread::Log(int level, const char* function, int line, const QString& text)
{
    velstra::WriteLog(level, kCommThreadCategory, kSourcePath, function, line, text);
}

bool TCommThread::Request(uint32_t command, const uint8_t* data, uint32_t length, velstra::packet_desc_t& reply)
{
    // The descriptors are members: a request that times out stays with the
    // link, which may still use them until it ends the task.
    m_request = velstra::MakeRequest(command, m_requestData.data(), length);
    if (length)
        std::memcpy(m_requestData.data(), data, std::min<size_t>(length, m_requestData.size()));
    m_replyDesc = velstra::MakeReply(m_reply.data(), static_cast<uint32_t>(m_reply.size()));
    const bool ok = Comm->commRequest(&m_request, &m_replyDesc) == 0;
    reply = m_replyDesc;
    return ok;
}

int32_t TCommThread::TesterPresent(uint32_t state, uint32_t& value)
{
    if (velstra::TCommLayer* link = Comm->Link()) {
        if (link->GetSendTimeout() != kTimeout200)
            link->SetSendTimeout(kTimeout200);
        if (link->GetRecvTimeout() != kTimeout500)
            link->SetRecvTimeout(kTimeout500);
    }
    const bool be = !LittleEndian;
    uint8_t block[TESTER_PRESENT_SIZE] = {};
    PutU32(block + 0, 0, be);
    PutU32(block + 4, state, be);
    PutU32(block + 8, value, be);
    PutU32(block + 12, 0, be);
    PutU32(block + 16, 0, be);
    velstra::packet_desc_t reply;
    if (!Request(c_zvpTESTER_PRESENT, block, TESTER_PRESENT_SIZE, reply)) {
        WLOG(velstra::LOG_ERROR, kTesterPresent, QStringLiteral("Chyba1 Tester Present"));
        return -1;
    }
    // The result word at 0 and the value word at 8 must both be there.
    const size_t len = std::min<size_t>(reply.Datalen, m_reply.size());
    if (len < 12) {
        WLOG(velstra::LOG_ERROR, kTesterPresent, QStringLiteral("Chyba2 Tester Present"));
        return -1;
    }
    value = GetU32(m_reply.data() + 8, be);
    return static_cast<int32_t>(GetU32(m_reply.data(), be));
}

int32_t TCommThread::KeepAlive()
{
    if (TesterState != 1)
        TesterState = 4;
    uint32_t value = 0;
    const int32_t r = TesterPresent(static_cast<uint32_t>(TesterState), value);
    TesterState = 4;
    return r == -1 ? -1 : 0;
}

int32_t TCommThread::Run_Automat(int32_t n)
{
    velstra::TCommLayer* link = Comm->Link();
    if (link) {
        link->SetSendTimeout(kTimeout200);
        link->SetRecvTimeout(kTimeout500);
    }
    const bool be = !LittleEndian;

    if (n == PROC_QUIT) {
        const uint32_t start = platform::GetTickCount();
        velstra::Post(TCommThread_displayInitKomunikace, init_status_t{2, STATUS_QUITTING});
        uint32_t v = 0;
        TesterPresent(3, v);
        for (;;) {
            if (TesterPresent(2, v) != 0)
                break;
            if (platform::GetTickCount() - start >= kQuitLimitMs)
                break;
        }
        return PROC_QUIT;
    }

    WLOG(velstra::LOG_INFO, kRunAutomat, QStringLiteral("Run Ovira: ") + QString::number(n));
    if (link)
        link->SetPing(false);

    uint8_t number[4];
    PutU32(number, static_cast<uint32_t>(n), be);
    velstra::packet_desc_t reply;
    if (!Request(c_zvpOVIRA_RUN_START, number, sizeof(number), reply)) {
        WLOG(velstra::LOG_ERROR, kRunAutomat, QStringLiteral("Chyba c_zvpOVIRA_RUN_START"));
        return -1;
    }
    if (!Request(c_zvpOVIRA_RUN_DISPLAY, nullptr, 0, reply)) {
        WLOG(velstra::LOG_ERROR, kRunAutomat, QStringLiteral("Chyba c_zvpOVIRA_RUN_DISPLAY First"));
        return -1;
    }

    bool repeated = false;   // the last reply came from the repeat after an empty one
    int closingRecords = 0;  // records answered by the worker itself after a terminate request
    for (;;) {
        // Judge the last display reply by its length.
        const size_t len = std::min<size_t>(reply.Datalen, m_reply.size());
        if (len == 4) {
            velstra::Post(TCommThread_oviraAutomatEnd);
            WLOG(velstra::LOG_INFO, kRunAutomat, QStringLiteral("Ovira_automat END;"));
            return static_cast<int32_t>(GetU32(m_reply.data(), be));
        }
        if (len == 0) {
            // An empty reply is asked for once more; a second empty one in a
            // row is a failure, never a record.
            if (repeated) {
                WLOG(velstra::LOG_ERROR, kRunAutomat, QStringLiteral("Chyba c_zvpOVIRA_RUN_DISPLAY Repeat-zero lenght"));
                return -1;
            }
            if (!Request(c_zvpOVIRA_RUN_DISPLAY, nullptr, 0, reply)) {
                WLOG(velstra::LOG_ERROR, kRunAutomat, QStringLiteral("Chyba c_zvpOVIRA_RUN_DISPLAY Repeat-zero lenght"));
                return -1;
            }
            repeated = true;
            continue;
        }
        repeated = false;

        // A record: decoded afresh, so a short one keeps nothing of the last.
        te_TA_FromDevice(*m_record, m_reply.data(), len, LittleEndian);
        DropKey(MailboxOwner(), TCommThread_sendOviraProcessingResult);   // only an answer to this record counts
        velstra::Post(TCommThread_oviraAutomatDisplay, *m_record);

        // The window answers every record at once; while it has not, a ping
        // goes out about every 2 s. A window that closes asks the worker to
        // end: no answer will come any more, so the worker answers the screen
        // itself as after Back and lets the device bring the procedure to its
        // end (a bounded number of records), never leaving it midway.
        std::unique_ptr<velstra::TObject> obj;
        bool ownAnswer = false;
        int empty = 0;
        while (!ThreadMessaging::Take(MailboxOwner(), TCommThread_sendOviraProcessingResult.Name(), &obj)) {
            if (Terminated()) {
                ownAnswer = true;
                break;
            }
            SleepMs(kAnswerPollMs);
            if (++empty >= kAnswerPollsPerPing) {
                Comm->cmdNull();
                empty = 0;
            }
        }
        if (ownAnswer) {
            if (++closingRecords > kClosingRecordLimit) {
                WLOG(velstra::LOG_ERROR, kRunAutomat, QStringLiteral("Procedure does not end, worker ends"));
                return -1;
            }
            if (closingRecords == 1)
                WLOG(velstra::LOG_INFO, kRunAutomat, QStringLiteral("Window closed, the procedure is left as after Back"));
            AnswerAsBack(*m_record);
        } else if (auto* answer = velstra::ObjectAs<TSendObject<te_TA>>(obj.get())) {
            *m_record = answer->Value;
        }
        obj.reset();
        te_TA_ToDevice(*m_record, m_answer.data(), LittleEndian);

        // The answer goes out exactly as long as the record the device sent;
        // the reply is the next display reply. The command layer returns only
        // once the link has let go of the buffers.
        m_sendRequest = velstra::MakeRequest(c_zvpOVIRA_RUN_DISPLAY, m_answer.data(), static_cast<uint32_t>(len));
        m_sendReply = velstra::MakeReply(m_reply.data(), static_cast<uint32_t>(m_reply.size()));
        const int sent = Comm->commExchange(&m_sendRequest, &m_sendReply, kAnswerFirstWaitMs, kAnswerPolls - 1);
        if (sent == -1) {
            WLOG(velstra::LOG_ERROR, kRunAutomat, QStringLiteral("c_zvpOVIRA_RUN_DISPLAY send data failed"));
            return -1;
        }
        if (sent != 0) {
            WLOG(velstra::LOG_ERROR, kRunAutomat, QStringLiteral("Chyba c_zvpOVIRA_RUN_DISPLAY Repeat!!"));
            return -1;
        }
        reply = m_sendReply;
    }
}

void TCommThread::EndSession(bool failed)
{
    ThreadMessaging::DropAll(MailboxOwner());
    velstra::Post(TCommThread_displayInitKomunikace,
                  init_status_t{2, failed ? STATUS_SESSION_FAILED : STATUS_SESSION_ENDED});
    int sleeps = 0;
    for (;;) {
        if (ThreadMessaging::Take(MailboxOwner(), TCommThread_sendKeyb.Name()))
            break;   // only its presence counts; Take frees it
        if (Terminated())
            break;
        SleepMs(kKeyPollMs);
        if (++sleeps % kKeyPollsPerKeepAlive == 0)
            KeepAlive();
    }
    Comm->cmdHello();
    if (Config && Config->Dict)
        Config->Dict->FreeModuleDicts();
    Comm->readMenuDataUpdate();
    velstra::Post(TCommThread_menuDataUpdate);
}

void TCommThread::Execute()
{
    NameThreadForDebugging("TCommThread");
    try {
        Serve();
    } catch (const std::exception& e) {
        WLOG(velstra::LOG_ERROR, kExecute, QStringLiteral("Worker failed: ") + QString::fromLocal8Bit(e.what()));
        Fail();
    } catch (...) {
        WLOG(velstra::LOG_ERROR, kExecute, QStringLiteral("Worker failed: unknown exception"));
        Fail();
    }
    // No entry of this worker stays for a later one at the same address.
    ThreadMessaging::DropAll(MailboxOwner());
}

void TCommThread::Fail()
{
    velstra::Post(TCommThread_displayInitKomunikace, init_status_t{2, STATUS_SESSION_FAILED});
    if (Comm)
        Comm->commEnd();
    velstra::Post(TCommThread_oviraDone);
}

void TCommThread::Serve()
{
    SleepMs(kStartDelayMs);
    for (;;) {
        if (Terminated()) {
            // Stopped while idle (the window closed from its menu): the module
            // is ended as by the quit button, and the window gets the last
            // message it waits for before it frees the worker.
            WLOG(velstra::LOG_INFO, kExecute, QStringLiteral("Stopped while idle, the session is ended"));
            Run_Automat(PROC_QUIT);
            EndSession(false);
            Comm->commEnd();
            velstra::Post(TCommThread_oviraDone);
            WLOG(velstra::LOG_DEBUG, kExecute, QStringLiteral("CommThread exit"));
            return;
        }
        int32_t r = 0;
        std::unique_ptr<velstra::TObject> obj;
        if (ThreadMessaging::Take(MailboxOwner(), TCommThread_requestRunOviraAutomat.Name(), &obj)) {
            auto* request = velstra::ObjectAs<TSendObject<int>>(obj.get());
            const int32_t n = request ? request->Value : -1;
            obj.reset();
            r = n >= 0 ? Run_Automat(n) : 0;
            TesterState = 1;
            if (r >= 0 && r != PROC_QUIT && Terminated()) {
                // The window closed while the procedure ran: the module is
                // ended as by the quit button, so the device is not left in it.
                WLOG(velstra::LOG_INFO, kExecute, QStringLiteral("Window closed, the session is ended"));
                r = Run_Automat(PROC_QUIT);
            }
            if (r == PROC_QUIT) {
                EndSession(false);
                Comm->commEnd();
                velstra::Post(TCommThread_oviraDone);
                WLOG(velstra::LOG_DEBUG, kExecute, QStringLiteral("End requested, ret = ") + QString::number(r));
                return;
            }
        } else {
            r = KeepAlive();
            SleepMs(kIdlePauseMs);
        }
        if (r < 0) {
            WLOG(velstra::LOG_ERROR, kExecute, QStringLiteral("ModuleEnd, ret = ") + QString::number(r));
            EndSession(true);
            Comm->commEnd();
            velstra::Post(TCommThread_oviraDone);
            return;
        }
    }
}

} // namespace pivotra
