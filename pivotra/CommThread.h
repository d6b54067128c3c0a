#pragma once
// The session worker: the thread that serves one started module. While idle
// it keeps the module alive with tester presents; when the window asks, it
// runs an automatic procedure (start request, then display records in both
// directions); on quit or failure it ends the module, waits for the user's
// key and fetches the menu state update. It never touches a window: records
// and states go out through the bus, answers come in through the mailbox.
#include "common/ThreadMessaging.h"
#include "common/TypedMessages.h"
#include "common/device_packet.h"
#include "pivotra/Ovira.h"
#include "platform/thread.h"
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velstra {
class TDCommunication;
class TDConfiguration;
}

namespace pivotra {

// Messages posted by the worker, each with the type of what it carries.
inline constexpr velstra::TMessage<init_status_t> TCommThread_displayInitKomunikace{
    "TCommThread_displayInitKomunikace"};   // screen 2
inline constexpr velstra::TMessage<te_TA> TCommThread_oviraAutomatDisplay{"TCommThread_oviraAutomatDisplay"};
inline constexpr velstra::TMessage<> TCommThread_oviraAutomatEnd{"TCommThread_oviraAutomatEnd"};
inline constexpr velstra::TMessage<> TCommThread_menuDataUpdate{"TCommThread_menuDataUpdate"};
inline constexpr velstra::TMessage<> TCommThread_oviraDone{"TCommThread_oviraDone"};
// Declared for the window's handler; the worker never posts it.
inline constexpr velstra::TMessage<> TCommThread_oviraFault{"TCommThread_oviraFault"};

// Mailbox keys the worker takes (owner: TCommThread::MailboxOwner()).
inline constexpr velstra::TMailKey<int> TCommThread_requestRunOviraAutomat{
    "TCommThread_requestRunOviraAutomat"};   // procedure number
inline constexpr velstra::TMailKey<te_TA> TCommThread_sendOviraProcessingResult{
    "TCommThread_sendOviraProcessingResult"};   // the answer
inline constexpr velstra::TMailKey<int> TCommThread_sendKeyb{"TCommThread_sendKeyb"};   // any key

// Tester present block (64 bytes) and the reply capacity of every request.
constexpr size_t TESTER_PRESENT_SIZE = 64;
constexpr size_t SESSION_REPLY_CAPACITY = 65536;

// The answer the worker gives by itself to a screen when its window has gone:
// as after Back (a menu is left with -5, a question or continue screen is
// declined, every other screen is confirmed as left).
void AnswerAsBack(te_TA& record);

class TCommThread final : public platform::TThread {
public:
    // Starts running at once. The destructor asks the thread to end and waits
    // for it. A worker asked to end (Terminate) always ends the session on
    // the device and posts TCommThread_oviraDone last: an idle one at once, a
    // running procedure once the device has brought it to its end (see
    // Run_Automat).
    TCommThread(velstra::TDCommunication* comm, velstra::TDConfiguration* config);
    ~TCommThread() override;

    // The identity under which the window puts the worker's mailbox entries.
    velstra::TMailboxOwner MailboxOwner() const { return this; }

    // One tester-present exchange: the reply's result word, or -1; on
    // success `value` becomes the reply's value word.
    int32_t TesterPresent(uint32_t state, uint32_t& value);
    // The idle tester present: -1 when it failed, else 0.
    int32_t KeepAlive();
    // Runs one automatic procedure: the device's final result word, 99 after
    // the quit procedure, -1 on failure. After a terminate request the
    // worker answers the screens itself (AnswerAsBack) until the device ends
    // the procedure.
    int32_t Run_Automat(int32_t n);
    // Ends the module on the device and waits for the user's key.
    void EndSession(bool failed);

protected:
    void Execute() override;

private:
    bool Request(uint32_t command, const uint8_t* data, uint32_t length, velstra::packet_desc_t& reply);
    void Log(int level, const char* function, int line, const QString& text);
    // The session loop of Execute.
    void Serve();
    // Ends the session after an unforeseen failure: status -1 and the last message.
    void Fail();

    velstra::TDCommunication* Comm = nullptr;
    velstra::TDConfiguration* Config = nullptr;
    bool LittleEndian = false;
    int32_t TesterState = 1;

    // Work storage of a procedure: the record, the reply buffer and the
    // device-order image of the answer (64 KB each, kept off the stack).
    std::unique_ptr<te_TA> m_record;
    std::vector<uint8_t> m_reply;
    std::vector<uint8_t> m_answer;
    std::array<uint8_t, TESTER_PRESENT_SIZE> m_requestData{};
    velstra::packet_desc_t m_request, m_replyDesc, m_sendRequest, m_sendReply;
};

} // namespace pivotra
