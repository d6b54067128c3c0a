#pragma once
// The worker of Pivella's session window: it starts the session (connects,
// greets the device, reads its descriptor, answers its handshake, starts the
// control unit's module, loads the module's dictionaries, brings up the
// communication with the control unit and builds the main menu), keeps the
// device polled while no item runs, and ends the session.
//
// The worker carries every request and every wait itself (it sleeps between
// its polls and never pumps a window's events). The window gets only the
// control changes, as thread-message bus messages; where the worker needs an
// answer (the key of a status screen, the end of a box) it waits on its
// mailbox. A terminate request ends every wait and every request at its next
// poll, so the window never has to wait for the worker: it frees the worker
// when the worker's last message (TCommThread_finished) has arrived.
//
// An end request (the user closed the window) is not a terminate request:
// the worker ends the session the way the closing item does, answers its own
// status screens, and asks the window to close when the device has been
// told. A reply under way is waited for under the session's own limits, as
// without the request. A start not yet done is given up at once: its request
// under way is dropped (the link lets go of it at once) and the device is
// told nothing more.
#include "common/RunExeThread.h"
#include "common/TypedMessages.h"
#include "pivella/ScreenExchange.h"
#include "pivella/SessionRecords.h"
#include "pivella/StarterLink.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace velstra::classic {
class CZV_Dict;
}

namespace pivella {

// The program starter of the session window: a program with an argument
// list (no shell) in its own folder, on a thread of its own.
using TRunEXEThread = velstra::TRunEXEThread;

// ---- what the worker shows ----

// A change of panel 1 (each part only when set).
struct TPanel1Change {
    bool showPanel = false;                // ShowPanel(1)
    bool spin = false;                     // StepSpinner
    std::optional<QString> title;          // StaticText1
    std::optional<QString> text;           // StaticText2
    std::optional<bool> back;              // BitBtn11
    std::optional<bool> ok;                // BitBtn12
    std::optional<bool> slowPanel;         // pnlSlowConn
    std::optional<int> bar;                // AdvProgressBar1, 0..100
};

// One main-menu item.
struct TMenuEntry {
    QString caption;   // plain text
    int tag = 0;       // 0..14, or 99 for the closing item
};
using TMenuEntries = std::vector<TMenuEntry>;

// A box the window opens; the worker waits for its end (TCommThread_boxClosed).
struct TSessionBox {
    QString caption;
    QString text;
    bool error = true;
};

inline constexpr velstra::TMessage<TPanel1Change> TCommThread_panel1{"TCommThread_panel1"};
inline constexpr velstra::TMessage<> TCommThread_spin{"TCommThread_spin"};
// The main menu's items (an empty list clears it).
inline constexpr velstra::TMessage<TMenuEntries> TCommThread_menuItems{"TCommThread_menuItems"};
// The main menu is ready: panel 2.
inline constexpr velstra::TMessage<> TCommThread_showMenu{"TCommThread_showMenu"};
inline constexpr velstra::TMessage<TSessionBox> TCommThread_box{"TCommThread_box"};
// tmrLoad runs (true) or stops (false).
inline constexpr velstra::TMessage<bool> TCommThread_loadTimer{"TCommThread_loadTimer"};
inline constexpr velstra::TMessage<> TCommThread_beep{"TCommThread_beep"};
// The device type may have changed: texts and colours again.
inline constexpr velstra::TMessage<> TCommThread_relook{"TCommThread_relook"};
// The worker asks the window to close.
inline constexpr velstra::TMessage<> TCommThread_close{"TCommThread_close"};
// The worker's last message: it has ended and may be freed.
inline constexpr velstra::TMessage<> TCommThread_finished{"TCommThread_finished"};
// A screen record is in screenRecord (header in host order): the window runs
// DispatchScreen and answers TCommThread_screenDone when the record holds
// its answer.
inline constexpr velstra::TMessage<> TCommThread_screen{"TCommThread_screen"};
// The first idle poll after a procedure: a parameter log still open is
// completed now.
inline constexpr velstra::TMessage<> TCommThread_procedureEnded{"TCommThread_procedureEnded"};

// The window's answers.
inline constexpr velstra::TMailKey<int> TCommThread_key{"TCommThread_key"};
inline constexpr velstra::TMailKey<int> TCommThread_boxClosed{"TCommThread_boxClosed"};
inline constexpr velstra::TMailKey<int> TCommThread_screenDone{"TCommThread_screenDone"};

// What the main window gives the session besides the selection.
struct TSessionSetup {
    IStarterLink* link = nullptr;                  // the main window's link
    velstra::classic::CZV_Dict* dict = nullptr;    // its dictionaries
    QString suiteDir;                              // Belvane.ini's folder
    QString host;
    QString port = QString::fromLatin1(kDevicePort);
    TPollTiming timing;
    int startDelayMs = 500;        // before the session start
    int pollPeriodMs = 50;         // between idle polls
    int autodetectPauseMs = 2000;  // after "Autodetekce dokončena!"
    int connectAttempts = 6;
    int moduleRounds = 4;
    int answerPauseMs = 200;       // before the first look at an answer's task
    int answerPolls = 501;         // looks at an answer's task (a poll period after each busy one)
    int closingLimitMs = 10000;    // the closing item waits this long for the module's end
    // A way out pressed on a screen (Back, On/Off of a running test), and an
    // end request, change nothing in the wait for the reply under way: it is
    // waited for under the limits above (answerPauseMs, then answerPolls
    // looks) and the link's receive time-out, as any reply is, and the key
    // goes to the device with the answer to the next record. A procedure that
    // goes on after an end request (the window presses the way out of each
    // screen) is given up only once the request has waited closingLimitMs and
    // the device has sent closingRecords records since: a device that takes
    // its time with each record still sees the way out and answers it.
    int closingRecords = 4;
    QString firmName;              // caption of the language box
};

// The session's state that outlives one worker (one window, many sessions).
struct TSessionData {
    TSessionSelection selection;
    TModuleRecord moduleRecord{};
    std::array<uint8_t, kDescriptorSize> moduleDescriptor{};
    uint32_t moduleSerial = 0;
    TMainRecord mainRecord{};
    uint32_t testerState = 0;
    std::vector<uint8_t> screenRecord = std::vector<uint8_t>(kScreenRecordSize, 0);
    std::vector<uint8_t> menuUpdateReply = std::vector<uint8_t>(kMenuUpdateSize, 0);
    std::atomic<int> runningItem{-1};
    std::atomic<int> chosenItem{-1};
    std::atomic<int> pollPhase{kPhaseIdle};
    std::atomic<bool> sessionStarted{false};
    std::atomic<bool> screenShowing{false};
    // The screen exchange: the running item's kind word, the records
    // dispatched in it, and how many bytes the device sent of the record
    // the window holds now.
    std::atomic<uint32_t> itemKind{0};
    std::atomic<int> screenCount{0};
    std::atomic<uint32_t> screenLength{0};
};

class TCommThread {
public:
    TCommThread(TSessionSetup setup, TSessionData& data);
    // Asks the thread to end and joins it (bounded by the polls).
    ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    // Starts the session loop on its thread.
    void Start();
    // Asks the loop to end: every wait and request ends at its next look.
    void Terminate();
    bool Terminated() const { return m_terminate.load(); }
    // Asks for the end of the session: the running procedure is left (the
    // window presses its way out), then the session ends as with the
    // closing item, without waiting for a key; a start not yet done is given
    // up. The worker asks the window to close when it is done.
    void AskEnd();
    bool EndAsked() const { return m_endAsked.load(); }
    // Whether the loop has ended (its last message is posted).
    bool Finished() const { return m_finished.load(); }
    // Joins the ended thread (returns at once when it runs no more).
    void Join();

    velstra::TMailboxOwner MailboxOwner() const { return this; }
    // The cancel flag of the dictionary load (btnCancelLoad).
    std::atomic<bool>& CancelLoad() { return m_cancelLoad; }
    // The last result of the session routines.
    int Result() const { return m_result.load(); }

    // The exchange of a chosen main-menu item: ExchangeItem unless a test
    // puts its own; without one the closing item gives 99 and any other item 0.
    std::function<int(int item)> RunItem;

    // The screen exchange of an item (the closing item 99: the module's end):
    // the item's result, 99 after the closing item, -1 on any failure.
    int ExchangeItem(int item);

    // ---- the session routines (run on the worker) ----
    int StartSession();
    int PollStatus();
    int EndSession(bool error);
    int InitCommunication();
    int InitStep(uint32_t step, uint32_t& state);
    int TesterPresent(uint32_t phase, uint32_t& state);
    int CloseModule();
    void RequestMenuUpdate();
    int ShowCommState(int titleSelector, int code);
    // A plain request: 0 answered (reply length and status returned), -1 not.
    int Request(uint32_t command, uint8_t* data, uint32_t length, uint8_t* reply, uint32_t capacity,
                uint32_t* replyLength = nullptr, uint32_t* status = nullptr);

private:
    void Execute();
    int HardwareAndHandshake();
    int StartModuleRounds();
    int BuildMainMenu();
    void Panel1(TPanel1Change change);
    void Spin();
    // Waits for a key of the status screen; false when asked to end.
    bool WaitForKey();
    void Box(const QString& caption, const QString& text);
    QString DeviceText(int number) const;
    QString TextOf(const TTextPart& part) const;
    void CommEnd();
    int ClosingItem();
    // Hands the record to the window and waits for its answer; false when
    // there is no window or the worker is asked to end.
    bool DispatchOnWindow(uint32_t length);
    // Sends the answer (the first `length` bytes of screenRecord) and waits
    // for the next record: 0 with its length, -1 on any failure.
    int AnswerScreen(uint32_t length, uint32_t& replyLength);
    bool Pause(int ms);
    // Asked to end or to end the session: no new failure is shown.
    bool Leaving() const { return m_terminate.load() || m_endAsked.load(); }
    // An end request waited for the running procedure long enough:
    // closingLimitMs, and `records` records since (see TSessionSetup).
    bool EndOverdue(int records) const;

    TSessionSetup m_setup;
    TSessionData& m_data;
    std::thread m_thread;
    std::atomic<bool> m_terminate{false};
    // Set by a terminate or an end request: ends the requests and waits of the start.
    std::atomic<bool> m_startStop{false};
    // What ends a request (the worker's own): m_startStop until the session
    // has started, then m_terminate, so that the end's requests still go out.
    const std::atomic<bool>* m_requestCancel = &m_startStop;
    std::atomic<bool> m_endAsked{false};
    std::atomic<int64_t> m_endAskedMs{0};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancelLoad{false};
    std::atomic<int> m_result{0};
    int m_keyState = kKeyNone;   // the last key taken
    bool m_backVisible = false;
    bool m_okVisible = false;
    // A plain request of the screen exchange into its reply buffer (the
    // item's start, a screen fetched without an answer).
    int FetchScreen(uint32_t command, uint8_t* data, uint32_t length, uint32_t& replyLength);
    // The reply buffer of the screen exchange (one for the worker's life).
    std::vector<uint8_t> m_screenReply = std::vector<uint8_t>(kScreenRecordSize, 0);
};

} // namespace pivella
