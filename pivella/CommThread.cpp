/*
 * Runs one device session on its own thread. It connects, identifies the hardware, starts the
 * module and loads its dictionaries, and builds the main menu; it then alternates idle polls with
 * the procedures the user picks until the closing item or a failure ends the session. The thread
 * reaches the window only by posting named messages and by waiting in its mailbox for keys, box
 * closes and screen answers; chosenItem, runningItem and pollPhase in TSessionData are shared
 * atomics that the loop reads on each turn. m_terminate stops everything. AskEnd sets m_endAsked
 * and gives up an unfinished start through m_startStop and m_cancelLoad, and from BuildMainMenu on
 * requests are cancelled by m_terminate alone.
 */
#include "pivella/CommThread.h"
#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "common/SharedSettings.h"
#include "common/handshake.h"
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/MenuDownload.h"
#include "pivella/ScreenExchange.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pivella {

namespace {

const QString kSessionCategory = QStringLiteral("SESSION");

constexpr uint32_t kCmdHello = 1;
// Link time-outs in units of 10 ms.
constexpr int32_t kSendPlain = 200, kRecvPlain = 500;
// In those units, the module start may take 50 s to send and 100 s to answer.
constexpr int32_t kSendModule = 5000, kRecvModule = 10000;
constexpr int32_t kSendInit = 1000, kRecvInit = 1000;

constexpr const char* kErrModuleVersion = "#1001 error module version ";

} // namespace

// A status line of the session in the system's debug output, naming the
// place that wrote it.
#define SESSION_DEBUG(text) VLOG_HERE(velstra::LOG_DEBUG, kSessionCategory, (text))

TCommThread::TCommThread(TSessionSetup setup, TSessionData& data) : m_setup(std::move(setup)), m_data(data)
{
    // Execute runs each chosen item through RunItem, which is ExchangeItem by default and can be
    // replaced.
    RunItem = [this](int item) { return ExchangeItem(item); };
}

TCommThread::~TCommThread()
{
    // Terminate comes before Join so that every wait and pause wakes and Execute can return; the
    // mailbox is emptied only once the thread has stopped.
    Terminate();
    Join();
    velstra::ThreadMessaging::DropAll(MailboxOwner());
}

void TCommThread::Start()
{
    m_thread = std::thread([this] { Execute(); });
}

void TCommThread::Terminate()
{
    // All three flags are set because the connect, the dictionary load and the requests each look
    // at a different one.
    m_terminate = true;
    m_startStop = true;
    m_cancelLoad = true;
    velstra::ThreadMessaging::WakeWaiters();
}

void TCommThread::AskEnd()
{
    // The time is stored before the flag, so EndOverdue never sees the flag set with an old time.
    m_endAskedMs = velstra::classic::SteadyMs();
    m_endAsked = true;
    // A start not yet done is given up: its requests, its dictionary load
    // and its waits end at their next look.
    m_startStop = true;
    m_cancelLoad = true;
    velstra::ThreadMessaging::WakeWaiters();
}

bool TCommThread::EndOverdue(int records) const
{
    // Both limits must be reached: with closingRecords 3 and closingLimitMs 5000, the end is
    // overdue only from the third reply taken after the request and at least 5 s after it.
    return m_endAsked.load() && records >= m_setup.closingRecords &&
           velstra::classic::SteadyMs() - m_endAskedMs.load() >= m_setup.closingLimitMs;
}

void TCommThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// ---- what the window shows ----

void TCommThread::Panel1(TPanel1Change change)
{
    // The visibility of Back and OK is mirrored here so that ShowCommState and Execute can decide
    // without asking the window.
    if (change.back)
        m_backVisible = *change.back;
    if (change.ok)
        m_okVisible = *change.ok;
    velstra::Post(TCommThread_panel1, std::move(change));
}

void TCommThread::Spin()
{
    velstra::Post(TCommThread_spin);
}

bool TCommThread::WaitForKey()
{
    std::unique_ptr<velstra::TObject> o;
    // An end request answers the key itself: nobody is asked to press one.
    if (!velstra::ThreadMessaging::WaitAndTake(MailboxOwner(), TCommThread_key.Name(), &o,
                                               [this] { return Leaving(); }))
        return false;
    // An answer of the wrong type is logged and treated as no key.
    const auto* key = velstra::ObjectAs<velstra::TSendObject<int>>(o.get());
    if (!key) {
        velstra::detail::LogWrongObject(QStringLiteral("Answer"), TCommThread_key.Name(), o != nullptr);
        return false;
    }
    m_keyState = key->Value;
    return true;
}

void TCommThread::Box(const QString& caption, const QString& text)
{
    // Closes left from an earlier box are drained so that the wait below ends only for this one.
    while (velstra::ThreadMessaging::Take(MailboxOwner(), TCommThread_boxClosed.Name())) {
    }
    if (!velstra::Post(TCommThread_box, TSessionBox{caption, text, true}))
        return;   // no window to show it
    velstra::ThreadMessaging::WaitAndTake(MailboxOwner(), TCommThread_boxClosed.Name(), nullptr,
                                          [this] { return Leaving(); });
}

QString TCommThread::DeviceText(int number) const
{
    QString out;
    // Without a dictionary the number's placeholder text from NoDictText is used.
    if (m_setup.dict)
        m_setup.dict->GetText(1, static_cast<uint32_t>(number), out);
    else
        out = velstra::classic::CZV_Dict::NoDictText(static_cast<uint32_t>(number));
    return out;
}

QString TCommThread::TextOf(const TTextPart& part) const
{
    switch (part.source) {
    case TTextSource::Device: return DeviceText(part.number);
    case TTextSource::Program: return GetLangText(part.number);
    case TTextSource::None: break;
    }
    return QString();
}

void TCommThread::CommEnd()
{
    if (!m_setup.link)
        return;
    // Reconnecting is switched off first, so the disconnect is not undone by the link.
    m_setup.link->SetReconnect(false);
    m_setup.link->Disconnect();
}

// ---- requests ----

int TCommThread::Request(uint32_t command, uint8_t* data, uint32_t length, uint8_t* reply, uint32_t capacity,
                         uint32_t* replyLength, uint32_t* status)
{
    // A short reply must never leave an earlier reply's bytes behind.
    if (reply && capacity)
        std::memset(reply, 0, capacity);
    // The outputs start at zero, so a failed request leaves zero length and status.
    if (replyLength)
        *replyLength = 0;
    if (status)
        *status = 0;
    packet_desc_t req = velstra::MakeRequest(command, data, length);
    packet_desc_t rep = velstra::MakeReply(reply, capacity);
    // A request already cancelled is not sent at all.
    if (m_requestCancel->load())
        return -1;
    const int r = SleepingRequest(m_setup.link, &req, &rep, m_setup.timing, m_requestCancel);
    if (r != 0)
        return -1;
    // The reported length is clamped to the buffer, so callers never read past it.
    if (replyLength)
        *replyLength = std::min(rep.Datalen, capacity);
    if (status)
        *status = rep.Status;
    return 0;
}

int TCommThread::InitStep(uint32_t step, uint32_t& state)
{
    IStarterLink* link = m_setup.link;
    if (link) {
        // The ping is off for the step and is switched on again only after a usable reply.
        link->SetPing(false);
        link->SetSendTimeout(kSendInit);
        link->SetRecvTimeout(kRecvInit);
    }
    uint8_t* block = m_data.screenRecord.data();
    // The step block is built in the screen record, using the 32-bit big-endian word at offset 128
    // of the module record.
    PutStepBlock(block, step, state, velstra::GetU32BE(m_data.moduleRecord.data() + 128));
    std::vector<uint8_t> reply(kScreenRecordSize, 0);
    uint32_t length = 0;
    TStepReply head;
    if (Request(kCmdInitStep, block, kStepBlockSize, reply.data(), kScreenRecordSize, &length) != 0 ||
        !ReadStepReply(reply.data(), length, head))
        return -1;   // the ping stays off
    // The reply's head becomes the next request's block, with bytes 4..7 and 12..19 cleared before
    // it is sent again.
    std::memcpy(block, reply.data(), kStepBlockSize);
    std::memset(block + 4, 0, 4);
    std::memset(block + 12, 0, 8);
    // Which record the reply carries depends on the result: the main record while communicating, a
    // new module record on a restart.
    if (head.result == kInitCommunicating)
        std::memcpy(m_data.mainRecord.data(), reply.data() + kStepRecordOffset, kMainRecordSize);
    else if (head.result == kInitRestartModule)
        std::memcpy(m_data.moduleRecord.data(), reply.data() + kStepRecordOffset, kModuleRecordSize);
    if (link)
        link->SetPing(true);
    state = head.state;
    return head.result;
}

int TCommThread::TesterPresent(uint32_t phase, uint32_t& state)
{
    if (m_setup.link) {
        m_setup.link->SetSendTimeout(kSendPlain);
        m_setup.link->SetRecvTimeout(kRecvPlain);
    }
    uint8_t* block = m_data.screenRecord.data();
    PutStepBlock(block, phase, state, 0);
    std::vector<uint8_t> reply(kScreenRecordSize, 0);
    uint32_t length = 0;
    TStepReply head;
    if (Request(kCmdTesterPresent, block, kStepBlockSize, reply.data(), kScreenRecordSize, &length) != 0 ||
        !ReadStepReply(reply.data(), length, head))
        return -1;
    std::memcpy(block, reply.data(), kStepBlockSize);
    std::memset(block + 4, 0, 4);
    std::memset(block + 12, 0, 8);
    state = head.state;
    return head.result;
}

int TCommThread::CloseModule()
{
    Request(kCmdHello, nullptr, 0, nullptr, 0);
    // The result of the dictionary reload is returned; without a dictionary it is 0.
    return m_setup.dict ? m_setup.dict->LoadMainDicts(2) : 0;
}

void TCommThread::RequestMenuUpdate()
{
    uint8_t token[4];
    // The token is copied out first, because Request clears the reply buffer, which is the token's
    // own buffer, before sending.
    std::memcpy(token, m_data.menuUpdateReply.data() + kMenuUpdateTokenOffset, 4);
    // A failed request leaves the buffer cleared: all zero.
    Request(kCmdMenuUpdate, token, 4, m_data.menuUpdateReply.data(), static_cast<uint32_t>(kMenuUpdateSize));
}

// ---- the status screen ----

int TCommThread::ShowCommState(int titleSelector, int code)
{
    const TCommStateLook look = CommStateLook(code);
    TPanel1Change c;
    c.spin = true;
    c.showPanel = true;
    c.title = DeviceText(CommStateTitleText(titleSelector));
    // The key state is reset and stale keys are drained so that only a key pressed for this state
    // is taken.
    m_keyState = kKeyNone;
    while (velstra::ThreadMessaging::Take(MailboxOwner(), TCommThread_key.Name())) {
    }
    if (look.known) {
        c.text = TextOf(look.text) + TextOf(look.suffix);
        c.back = look.back;
        c.ok = look.ok;
        // Asked to end: the state shows, but no key is asked for.
        if (m_endAsked.load())
            c.back = c.ok = false;
    } else if (!m_backVisible && !m_okVisible && !m_endAsked.load()) {
        // A state the table does not know, with no button to answer it: Back,
        // so that the session can always be left.
        c.back = true;
    }
    Panel1(std::move(c));
    // A known state that does not wait returns at once; waiting states and unknown ones wait for a
    // key.
    if (look.known && !look.waits)
        return 0;
    if (!WaitForKey())
        return -1;
    // Only OK goes on, and it replaces the text and hides both buttons; Back, a wrong answer or
    // leaving gives -1.
    if (m_keyState == kKeyOk) {
        TPanel1Change after;
        after.text = GetLangText(124);
        after.back = false;
        after.ok = false;
        Panel1(std::move(after));
        return 0;
    }
    return -1;
}

// ---- the session start ----

int TCommThread::StartSession()
{
    // Without a chosen control unit there is nothing to start.
    if (m_data.selection.ecuId == 0)
        return -1;
    m_data.screenShowing = false;
    m_data.testerState = 0;
    m_keyState = kKeyNone;
    {
        TPanel1Change c;
        c.showPanel = true;
        c.slowPanel = false;
        c.title = GetLangText(128);
        c.text = QString();
        Panel1(std::move(c));
    }
    bool connected = false;
    // The attempts end early when the start is given up.
    for (int attempt = 0; attempt < m_setup.connectAttempts && !m_startStop.load(); ++attempt) {
        if (SleepingConnect(m_setup.link, m_setup.host, m_setup.port, m_setup.timing, &m_startStop) == 0) {
            connected = true;
            break;
        }
    }
    if (!connected) {
        // A start given up ends quietly, without a message or a Back button.
        if (Leaving())
            return -1;
        TPanel1Change c;
        c.title = GetLangText(129);
        c.back = true;
        Panel1(std::move(c));
        return -1;
    }
    // The hello's reply is not looked at.
    Request(kCmdHello, nullptr, 0, nullptr, 0);
    if (HardwareAndHandshake() < 0)
        return -1;
    FillModuleRecord(m_data.moduleRecord, m_data.selection);
    if (StartModuleRounds() < 0)
        return -1;
    return BuildMainMenu();
}

int TCommThread::HardwareAndHandshake()
{
    std::vector<uint8_t> hw(kHwDescSize, 0);
    uint32_t length = 0, status = 0;
    int deviceType = 0;
    // There are three outcomes. No answer leaves the type at 0 and reconnects. A short reply or a
    // non-zero status gives the old-hardware type. A full reply is decoded, and its language mask
    // is checked.
    if (Request(kCmdHwInfo, nullptr, 0, hw.data(), static_cast<uint32_t>(kHwDescSize), &length, &status) != 0) {
        SESSION_DEBUG(QStringLiteral("--- HWINFO: Old hardware ---"));
        deviceType = 0;
        // A device that did not answer left the link down (a start given up
        // leaves it down).
        if (!Leaving() && m_setup.link && !m_setup.link->IsConnected())
            SleepingConnect(m_setup.link, m_setup.host, m_setup.port, m_setup.timing, &m_startStop);
    } else if (length != kHwDescSize || status != 0) {
        SESSION_DEBUG(QStringLiteral("--- HWINFO: Wrong size (old hardware?) ---"));
        deviceType = velstra::c_DeviceTypeOldHardware;
    } else {
        THwInfo info;
        DecodeHwInfo(hw.data(), hw.size(), info);
        deviceType = info.deviceType;
        SESSION_DEBUG(QString::asprintf("--- HWINFO: Name: %s, Type: %.4X ---", info.name.toUtf8().constData(),
                                        info.deviceType));
        if (!LanguageAvailable(info.languageMask, LangCode())) {
            CommEnd();
            Box(m_setup.firmName, GetLangText(44));
            return -1;
        }
    }
    // Type 0 (no answer) is not stored, so a known type from earlier stays.
    if (deviceType != 0) {
        velstra::TSharedSettings settings(velstra::SettingsReader::Pivella, m_setup.suiteDir);
        if (!settings.WriteInteger(velstra::BelvaneIni::Device, deviceType))
            VLOG_HERE(velstra::LOG_WARNING, kSessionCategory,
                      QStringLiteral("Unable to store the device type in ") + settings.FileName());
    }
    velstra::Post(TCommThread_relook);

    // The handshake: a challenge, then the answer.
    std::vector<uint8_t> work(kWorkBufferSize, 0);
    // The handshake is skipped when there is no answer or the challenge is short; in every case
    // the start goes on and 0 is returned.
    if (Request(kCmdHandshake, nullptr, 0, work.data(), kWorkBufferSize, &length, &status) != 0) {
        SESSION_DEBUG(QStringLiteral("--- SEED: Old hardware ---"));
        if (!Leaving() && m_setup.link && !m_setup.link->IsConnected())
            SleepingConnect(m_setup.link, m_setup.host, m_setup.port, m_setup.timing, &m_startStop);
    } else if (status != 0 || length < velstra::kHandshakeChallengeSize) {
        SESSION_DEBUG(QStringLiteral("--- SEED: Status error (old hardware?) ---"));
    } else {
        velstra::TSharedSettings settings(velstra::SettingsReader::Pivella, m_setup.suiteDir);
        const QByteArray key = velstra::LoadHandshakeKey(settings.FileName());
        std::vector<uint8_t> answer(velstra::kHandshakeAnswerSize, 0);
        velstra::ComputeHandshakeAnswer(key, work.data(), answer.data());
        Request(kCmdHandshake, answer.data(), static_cast<uint32_t>(answer.size()), nullptr, 0);
    }
    return 0;
}

int TCommThread::StartModuleRounds()
{
    IStarterLink* link = m_setup.link;
    velstra::classic::CZV_Dict* dict = m_setup.dict;
    std::vector<uint8_t> reply(kModuleReplySize, 0);
    // A module that asks for a restart gets another round, up to moduleRounds; the panel after the
    // loop reports rounds used up.
    for (int round = 1; round <= m_setup.moduleRounds; ++round) {
        if (Leaving())
            return -1;
        {
            TPanel1Change c;
            c.title = GetLangText(130);
            Panel1(std::move(c));
        }
        if (link) {
            link->SetSendTimeout(kSendModule);
            link->SetRecvTimeout(kRecvModule);
        }
        uint32_t length = 0;
        // A reply of 10 bytes or fewer counts as a failed start.
        if (Request(kCmdModuleStart, m_data.moduleRecord.data(), kModuleRecordSize, reply.data(),
                    kModuleReplySize, &length) != 0 ||
            length <= 10) {
            if (Leaving())
                return -1;
            TPanel1Change c;
            c.title = GetLangText(131);
            c.back = true;
            Panel1(std::move(c));
            return -1;
        }
        // The raw descriptor is kept for the dictionary calls below.
        std::memcpy(m_data.moduleDescriptor.data(), reply.data(), kDescriptorSize);
        TModuleDescriptor desc;
        ReadModuleDescriptor(reply.data(), length, desc);
        if (!ModuleVersionAccepted(desc.version)) {
            Box(GetLangText(51), GetLangText(52) + QLatin1String(kErrModuleVersion));
            TPanel1Change c;
            c.back = true;
            Panel1(std::move(c));
            return -1;
        }
        m_data.moduleSerial = desc.serial;
        if (link) {
            link->SetSendTimeout(kSendPlain);
            link->SetRecvTimeout(kRecvPlain);
        }
        {
            TPanel1Change c;
            c.title = GetLangText(160);
            Panel1(std::move(c));
        }
        if (dict) {
            // The dictionary's requester and message handler are swapped for this load and put
            // back afterwards, so the load can be cancelled through m_cancelLoad and its messages
            // appear as session boxes.
            TSleepingDictRequester requester(link, &m_cancelLoad, m_setup.timing);
            velstra::classic::IDictRequester* requesterBefore = dict->Requester;
            auto messageBefore = dict->Message;
            dict->Requester = &requester;
            dict->Message = [this](const QString& caption, const QString& text) { Box(caption, text); };
            // The main dictionaries are loaded in the first round only; the module dictionaries
            // are loaded in every round.
            if (round == 1)
                dict->LoadMainDicts(1);
            dict->Attempted = 0;
            dict->CountModuleDicts(m_data.moduleDescriptor.data(), kDescriptorSize);
            // The two loadTimer posts bracket the module load for the window.
            velstra::Post(TCommThread_loadTimer, true);
            dict->LoadModuleDicts(m_data.moduleDescriptor.data(), kDescriptorSize);
            velstra::Post(TCommThread_loadTimer, false);
            dict->Requester = requesterBefore;
            dict->Message = messageBefore;
            TPanel1Change c;
            c.slowPanel = false;
            Panel1(std::move(c));
        }
        if (m_cancelLoad.load())
            return -1;
        {
            TPanel1Change c;
            c.title = GetLangText(133);
            Panel1(std::move(c));
        }
        const int r = InitCommunication();
        // A restart sends a hello and begins the next round with the module record that the step
        // reply filled in.
        if (r == kInitRestartModule) {
            Request(kCmdHello, nullptr, 0, nullptr, 0);
            continue;
        }
        return r == kInitCommunicating ? 0 : -1;
    }
    TPanel1Change c;
    c.title = GetLangText(131);
    c.back = true;
    Panel1(std::move(c));
    return -1;
}

int TCommThread::InitCommunication()
{
    uint32_t s = 0, t = 0;
    {
        TPanel1Change c;
        c.bar = 0;
        Panel1(std::move(c));
    }
    // Step 1 opens the communication; every later step is 4.
    int r = InitStep(1, s);
    if (r == kInitBack || r == kInitFailed || r == kInitRestartModule)
        return r;
    int bar = 0;
    while (r != kInitCommunicating) {
        if (Leaving())
            return kInitFailed;
        // The bar counts 1..95 and then starts again at 0; from 95 the next value 96 is over 95,
        // so it becomes 0.
        bar = bar + 1 > 95 ? 0 : bar + 1;
        {
            TPanel1Change c;
            c.bar = bar;
            Panel1(std::move(c));
        }
        // Each change of the reported state is shown once; refusing it with Back ends with
        // kInitBack.
        if (s != t) {
            if (ShowCommState(1, static_cast<int32_t>(s)) == -1)
                return kInitBack;
            t = s;
        }
        r = InitStep(4, s);
        if (r == kInitRestartModule)
            return r;
        if (r == kInitFailed) {
            // A failure is shown unless the session is being left.
            if (!Leaving())
                ShowCommState(0, 44);
            return kInitFailed;
        }
        Spin();
    }
    TPanel1Change c;
    c.bar = 100;
    Panel1(std::move(c));
    return kInitCommunicating;
}

int TCommThread::BuildMainMenu()
{
    // The device communicates with the control unit: from here on only a
    // terminate request ends a request, so that an end request still reaches
    // the device.
    m_requestCancel = &m_terminate;
    // The empty list is posted first so that the window drops any earlier entries before the new
    // ones arrive.
    velstra::Post(TCommThread_menuItems, TMenuEntries{});
    velstra::Post(TCommThread_beep);
    m_data.sessionStarted = true;
    uint32_t state = m_data.testerState;
    TesterPresent(kPhaseMenuShown, state);
    m_data.testerState = state;
    TMenuEntries items;
    for (int j = 0; j < kMainEntries; ++j) {
        // Absent entries are skipped, except the closing entry, which is always added; a single
        // item therefore means the closing entry alone.
        if (MainEntryPresent(m_data.mainRecord, j) == 0 && j != kClosingEntry)
            continue;
        TMenuEntry e;
        if (j == kClosingEntry) {
            e.tag = kClosingTag;
            e.caption = GetLangText(127);
        } else {
            e.tag = j;
            if (m_setup.dict)
                m_setup.dict->GetText(static_cast<int32_t>(m_data.moduleSerial), MainEntryTextId(m_data.mainRecord, j),
                                      e.caption);
        }
        items.push_back(std::move(e));
    }
    // With nothing but the closing entry, the module is closed at once and the session ends after
    // a pause.
    if (items.size() == 1) {
        CloseModule();
        RequestMenuUpdate();
        TPanel1Change c;
        c.title = GetLangText(161);
        Panel1(std::move(c));
        // The pause lets the user read it; a terminate or end request cuts it short.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_setup.autodetectPauseMs);
        while (!Leaving() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return -1;
    }
    velstra::Post(TCommThread_menuItems, std::move(items));
    // Both -1: nothing runs and nothing is chosen, so the loop polls until a choice appears.
    m_data.runningItem = -1;
    m_data.chosenItem = -1;
    velstra::Post(TCommThread_showMenu);
    return 0;
}

// ---- idle poll and end ----

int TCommThread::PollStatus()
{
    // The after-item phase is kept for this poll; any other phase becomes idle.
    if (m_data.pollPhase.load() != static_cast<int>(kPhaseAfterItem))
        m_data.pollPhase = static_cast<int>(kPhaseIdle);
    m_data.screenShowing = false;
    // A pending choice skips the poll so the item starts on the next turn.
    if (m_data.chosenItem.load() >= 0)
        return 0;
    Spin();
    // procedureEnded is posted once, on the first poll after an item, because the phase returns to
    // idle below.
    if (m_data.pollPhase.load() == static_cast<int>(kPhaseAfterItem))
        velstra::Post(TCommThread_procedureEnded);
    uint32_t state = m_data.testerState;
    const int r = TesterPresent(static_cast<uint32_t>(m_data.pollPhase.load()), state);
    m_data.testerState = state;
    m_data.pollPhase = static_cast<int>(kPhaseIdle);
    // Only -1 from the step is a failure; every other result keeps the session going.
    return r == -1 ? -1 : 0;
}

int TCommThread::EndSession(bool error)
{
    ShowCommState(0, error ? -1 : 11);
    velstra::Post(TCommThread_menuItems, TMenuEntries{});
    CloseModule();
    RequestMenuUpdate();
    return -1;
}


// ---- the screen exchange ----

bool TCommThread::Pause(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Only terminate cuts the pause short. A 0 ms pause does not sleep, and the result is false
    // once terminated.
    while (!m_terminate.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(ms, 1, 10)));
    return !m_terminate.load();
}

int TCommThread::ClosingItem()
{
    const auto start = std::chrono::steady_clock::now();
    // The chosen control unit is cleared as the closing begins.
    m_data.selection.ecuId = 0;
    ShowCommState(0, 66);
    uint32_t state = m_data.testerState;
    // Phase 3 is sent once, then phase 2 until it fails or the limit runs out.
    TesterPresent(3, state);
    // The module ends on its own time: phase 2 until it reports its end (or
    // the request fails), but never longer than the limit.
    while (!m_terminate.load()) {
        if (TesterPresent(2, state) != 0)
            break;
        // The limit is counted from the item's start, including the state screen and the first
        // request.
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(m_setup.closingLimitMs))
            break;
        Pause(m_setup.pollPeriodMs);
    }
    m_data.testerState = state;
    // kClosingTag is returned whatever the module answered, so the loop always ends the session
    // after it.
    return kClosingTag;
}

bool TCommThread::DispatchOnWindow(uint32_t length)
{
    // Answers left from an earlier screen are drained so that the wait below belongs to this one.
    while (velstra::ThreadMessaging::Take(MailboxOwner(), TCommThread_screenDone.Name())) {
    }
    m_data.screenLength = length;
    m_data.screenShowing = true;
    bool answered = false;
    // When the post fails there is no window to answer, and the screen counts as unanswered.
    if (velstra::Post(TCommThread_screen))
        answered = velstra::WaitAndTake(MailboxOwner(), TCommThread_screenDone, &m_terminate).has_value();
    m_data.screenShowing = false;
    return answered;
}

int TCommThread::AnswerScreen(uint32_t length, uint32_t& replyLength)
{
    replyLength = 0;
    IStarterLink* link = m_setup.link;
    if (!link || m_terminate.load())
        return -1;
    // The buffer is cleared so that a short reply leaves no bytes from the previous screen.
    std::fill(m_screenReply.begin(), m_screenReply.end(), uint8_t(0));
    packet_desc_t req = velstra::MakeRequest(kCmdScreen, m_data.screenRecord.data(), length);
    packet_desc_t rep = velstra::MakeReply(m_screenReply.data(), static_cast<uint32_t>(m_screenReply.size()));
    // The request runs as a task of its own that is polled below, not as a blocking call.
    if (link->StartTask(&req, &rep) != 0)
        return -1;
    // A way out pressed on the screen, or an end request, changes nothing
    // here: the reply is waited for under the session's own limits, and a
    // healthy device's reply, however slow, is taken as it would be without
    // either.
    int32_t state = velstra::classic::TASK_BUSY;
    // A terminate during the first pause skips the polls; the state stays busy, and the link is
    // disconnected below.
    if (Pause(m_setup.answerPauseMs)) {
        // There are answerPolls looks with a pause between them and none after the last: with 3
        // looks there are 2 pauses.
        for (int look = 1; look <= m_setup.answerPolls; ++look) {
            state = link->GetTaskState();
            if (state != velstra::classic::TASK_BUSY)
                break;
            if (look < m_setup.answerPolls && !Pause(m_setup.timing.periodMs))
                break;
        }
    }
    if (state == velstra::classic::TASK_DONE) {
        // The reply length is clamped to the reply buffer.
        replyLength = std::min<uint32_t>(rep.Datalen, static_cast<uint32_t>(m_screenReply.size()));
        return 0;
    }
    // Failed, unanswered or asked to end: the link lets go of the record
    // and the reply buffer before either is touched again.
    DisconnectAndWaitForTask(*link, m_setup.timing.periodMs);
    return -1;
}

int TCommThread::FetchScreen(uint32_t command, uint8_t* data, uint32_t length, uint32_t& replyLength)
{
    return Request(command, data, length, m_screenReply.data(), static_cast<uint32_t>(m_screenReply.size()),
                   &replyLength);
}

int TCommThread::ExchangeItem(int item)
{
    IStarterLink* link = m_setup.link;
    if (link) {
        link->SetSendTimeout(kSendPlain);
        link->SetRecvTimeout(kRecvPlain);
    }
    m_data.runningItem = item;
    m_data.chosenItem = -1;
    m_data.screenCount = 0;
    if (item == kClosingTag)
        return ClosingItem();

    // The link's ping stays off from here on: the idle poll keeps the link busy.
    if (link)
        link->SetPing(false);
    // The item's kind is the 32-bit word at 128 + 4 * item in the main record, read only when it
    // lies inside it; a negative or too-large item gives 0.
    m_data.itemKind = (item >= 0 && 128 + 4 * static_cast<size_t>(item) + 4 <= kMainRecordSize)
                          ? velstra::GetU32BE(m_data.mainRecord.data() + 128 + 4 * static_cast<size_t>(item))
                          : 0u;
    uint8_t number[4];
    velstra::PutU32BE(number, static_cast<uint32_t>(item));
    uint32_t length = 0;
    // The reply to the start is not looked at.
    if (FetchScreen(kCmdItemStart, number, 4, length) != 0) {
        m_data.runningItem = -1;
        return -1;
    }
    // The first screen is fetched before the loop; each later one arrives as the reply to an
    // answer.
    if (FetchScreen(kCmdScreen, nullptr, 0, length) != 0) {
        m_data.runningItem = -1;
        return -1;
    }
    m_data.chosenItem = -1;
    bool emptyBefore = false;
    int sinceEnd = 0;   // replies taken since the end request
    for (;;) {
        if (m_terminate.load())
            return -1;
        // sinceEnd counts the replies taken since the end request, for EndOverdue.
        if (m_endAsked.load())
            ++sinceEnd;
        if (length != kItemEndLength && EndOverdue(sinceEnd)) {
            // Asked to end, and the procedure has not ended since, with time
            // and records enough to leave it: the session ends without it.
            SESSION_DEBUG(QStringLiteral("--- RunItem: the procedure did not end after the end request ---"));
            return -1;
        }
        // A reply of the end length carries the item's result as its first big-endian word, and
        // the menu is shown again.
        if (length == kItemEndLength) {
            velstra::Post(TCommThread_showMenu);
            return static_cast<int32_t>(velstra::GetU32BE(m_screenReply.data()));
        }
        if (length == 0) {
            // An empty reply is fetched once more, without an answer; two in
            // a row end the item (the window never gets a record the device
            // did not send).
            if (emptyBefore) {
                SESSION_DEBUG(QStringLiteral("--- RunItem: two empty replies ---"));
                return -1;
            }
            emptyBefore = true;
            if (FetchScreen(kCmdScreen, nullptr, 0, length) != 0) {
                m_data.runningItem = -1;
                return -1;
            }
            continue;
        }
        emptyBefore = false;
        uint8_t* record = m_data.screenRecord.data();
        // The window gets the header in host order; it is turned back to device order before the
        // record is sent as the answer.
        std::memcpy(record, m_screenReply.data(), length);
        ScreenHeaderToHost(record);
        const bool answered = DispatchOnWindow(length);
        // screenCount counts only the screens the window answered.
        if (answered)
            m_data.screenCount = m_data.screenCount.load() + 1;
        ScreenHeaderToDevice(record);
        if (!answered)
            return -1;
        uint32_t next = 0;
        if (AnswerScreen(length, next) != 0)
            return -1;
        // The answer's reply is the next screen, or the end, or empty.
        length = next;
    }
}

// ---- the loop ----

void TCommThread::Execute()
{
    auto pause = [this](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_terminate.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    };
    // The pause before the start: an end request gives the start up at once.
    const auto startAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_setup.startDelayMs);
    // The start delay is waited out in steps of at most 10 ms, and leaving ends it early.
    while (!Leaving() && std::chrono::steady_clock::now() < startAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(m_setup.startDelayMs, 1, 10)));
    int r = Leaving() ? -1 : StartSession();
    m_result = r;
    if (r < 0) {
        CommEnd();
        // With Back shown, the thread waits until Back is pressed or the wait ends, so the window
        // can show why the start failed.
        if (m_backVisible)
            while (m_keyState != kKeyBack && WaitForKey()) {
            }
        velstra::Post(TCommThread_close);
    } else {
        while (!m_terminate.load()) {
            // Asked to end: the closing item comes next, whatever was chosen.
            if (m_endAsked.load())
                m_data.chosenItem = kClosingTag;
            if (m_data.runningItem.load() < 0 && m_data.chosenItem.load() < 0) {
                r = PollStatus();
                pause(m_setup.pollPeriodMs);
            } else {
                // The choice is taken here, once: the menu shows again as an
                // item ends, and a choice made from then on waits for its turn.
                const int item = m_data.chosenItem.exchange(-1);
                m_data.runningItem = item;
                // Without RunItem the closing item still returns kClosingTag, and any other item
                // gives 0.
                r = RunItem ? RunItem(item) : (item == kClosingTag ? kClosingTag : 0);
                m_data.runningItem = -1;
                // The next poll sees the after-item phase and posts procedureEnded.
                m_data.pollPhase = static_cast<int>(kPhaseAfterItem);
                if (r == kClosingTag) {
                    EndSession(false);
                    CommEnd();
                    velstra::Post(TCommThread_close);
                    break;
                }
            }
            m_result = r;
            // A failure ends the session with the error state; a terminate leaves without it.
            if (r < 0 && !m_terminate.load()) {
                EndSession(true);
                CommEnd();
                velstra::Post(TCommThread_close);
                break;
            }
        }
    }
    // The flag is set before finished is posted, so a receiver of the post finds it set.
    m_finished = true;
    velstra::Post(TCommThread_finished);
}

} // namespace pivella
