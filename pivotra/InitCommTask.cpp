/*
 * Starts a module on the device from a worker task and reports every step to the window through
 * posted messages. Run opens the link with retries, greets the device, takes its byte order,
 * checks the language against the hardware descriptor and builds the module record from the
 * configuration. It then starts the module, loads dictionaries and runs the init exchange loop,
 * which shows status screens and waits for the user's key in the mailbox. A result of -13 means
 * the device has replaced the module record, so the module is started again with that record, up
 * to four starts in all. Invoke wraps Run so that an exception still ends in a fault report, and
 * ties Cancel and detach to any running exchange.
 */
#include "pivotra/InitCommTask.h"
#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "pivotra/Lang.h"
#include "common/comm_layer.h"
#include "common/handshake.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_HWDesc.h"
#include <QThread>
#include <cstring>
#include <exception>
#include <memory>
#include <pthread.h>
#include <thread>
#include <vector>

namespace pivotra {

using velstra::GetU16;
using velstra::GetU32;
using velstra::PutU16;
using velstra::PutU32;
using velstra::TSendObject;

namespace {

const QString kInitCommTaskCategory = QStringLiteral("InitCommTask");
constexpr const char* kInvoke = "TInitCommTask::Invoke";
constexpr const char* kInitComm = "TInitCommTask::Incializace_komunikace";
constexpr const char* kInitOvira = "TInitCommTask::Init_OVIRA";

// The link is opened with commBegin, tried at most six times in all.
constexpr int kOpenAttempts = 6;       // one try and five retries
// A fifth start is never made; the loop posts a fault instead.
constexpr int kModuleStartAttempts = 4;

} // namespace

// The identity fields come straight from the configuration, except TypeIndex, which is the high
// byte of type123 (0x0305 gives 3). Encode writes the header in the device's byte order.
std::array<uint8_t, MODULE_RECORD_SIZE> BuildModuleRecord(uint32_t manuf123, uint32_t car123, uint32_t ecu123,
                                                          uint16_t type123, uint16_t mserial, bool littleEndian)
{
    velstra::menu_header_t h;   // the texts stay empty (zero bytes)
    h.ManufKey = manuf123;
    h.CarKey = car123;
    h.EcuKey = ecu123;
    h.TypeIndex = static_cast<uint16_t>(type123 >> 8);
    h.ModuleSerial = mserial;
    h.Value136 = 0;
    h.Value138 = littleEndian ? 0x0100 : 0x0001;   // the bytes 00 01 in either byte order
    std::array<uint8_t, MODULE_RECORD_SIZE> r{};
    h.Encode(littleEndian, r.data());
    return r;
}

void TInitCommTask::Setup(velstra::TDCommunication* comm, velstra::TDConfiguration* config)
{
    m_comm = comm;
    m_config = config;
}

// The link is ended, when there is one, before the fault is posted, so the window receives the
// report after the device session is over.
void TInitCommTask::PostFault(int code, const QString& text)
{
    if (m_comm)
        m_comm->commEnd();
    TAbortableTask::PostFault(TInitCommTask_initCommTaskFault, code, text, INITCOMM_FAULT_REFUSED);
}

// Shows one init status screen. Wait, after-OK and quitting statuses return 0 at once. Any other
// status waits for a key: OK re-posts the screen as after-OK and returns 0. Anything else returns
// -1, including Back, a detached window, a closed bus or an entry of the wrong type.
int TInitCommTask::ShowInitStatus(int screen, int status)
{
    // Stale entries are dropped first so that a key pressed for an earlier screen cannot answer
    // this one.
    velstra::ThreadMessaging::DropAll(MailboxOwner());
    Post(TInitCommTask_displayInitKomunikace, init_status_t{screen, status});
    if (status == STATUS_WAIT || status == STATUS_AFTER_OK || status == STATUS_QUITTING)
        return 0;
    // No time limit and no abort check: Cancel does not end the wait, the
    // user still answers. A window that goes away (detach) or a closed bus
    // releases it, which counts as Back.
    std::unique_ptr<velstra::TObject> obj;
    const bool got = velstra::ThreadMessaging::WaitAndTake(MailboxOwner(), TInitCommTask_sendKeyb.Name(), &obj,
                                                           [this] { return Detached.load(); });
    // A failed wait leaves KEY_BACK in place, so the screen is declined.
    int key = KEY_BACK;
    if (got) {
        if (auto* k = velstra::ObjectAs<TSendObject<int>>(obj.get()))
            key = k->Value;
    }
    obj.reset();
    if (key == KEY_OK) {
        Post(TInitCommTask_displayInitKomunikace, init_status_t{screen, STATUS_AFTER_OK});
        return 0;
    }
    return -1;
}

// Runs one init exchange. The payload holds a zero word, the step, the current value and bytes
// 128..131 of the module record, copied raw so they keep the record's byte order. During the
// exchange, ping is off and both timeouts are one second; ping is switched back on at every exit
// after the request. The function returns -1 on a failed exchange or a short reply, and otherwise
// the reply's result word.
int TInitCommTask::Init_OVIRA(uint32_t step, uint32_t& value, tOVIRA_main& record)
{
    velstra::TCommLayer* link = m_comm->Link();
    if (link) {
        link->SetPing(false);
        link->SetSendTimeout(1000);
        link->SetRecvTimeout(1000);
    }
    // The words are packed big-endian unless the device reported little-endian.
    const bool be = !m_littleEndian;
    std::array<uint8_t, OVIRA_INIT_BLOCK_SIZE> payload{};
    PutU32(payload.data() + 0, 0, be);
    PutU32(payload.data() + 4, step, be);
    PutU32(payload.data() + 8, value, be);
    std::memcpy(payload.data() + 12, m_moduleRecord.data() + 128, 4);   // the control-unit number as it stands
    std::vector<uint8_t> reply(OVIRA_INIT_REPLY_CAPACITY, 0);

    velstra::packet_desc_t req = velstra::MakeRequest(c_zvpOVIRA_INIT, payload.data(), OVIRA_INIT_BLOCK_SIZE);
    velstra::packet_desc_t rep = velstra::MakeReply(reply.data(), static_cast<uint32_t>(reply.size()));

    auto pingOn = [link] {
        if (link)
            link->SetPing(true);
    };
    if (m_comm->commRequest(&req, &rep) != 0) {
        VLOG(velstra::LOG_ERROR, kInitCommTaskCategory, kInitOvira, QStringLiteral("Chyba Init_OVIRA"));
        pingOn();
        return -1;
    }
    // The reported length is capped at the buffer, so the checks below never trust more bytes than
    // were received.
    const size_t len = std::min<size_t>(rep.Datalen, reply.size());
    // The result and value words must be there; a result that brings a record
    // must bring all of it. A shorter reply is a failed exchange.
    if (len < 12) {
        VLOG(velstra::LOG_ERROR, kInitCommTaskCategory, kInitOvira, QStringLiteral("Chyba Init_OVIRA, chyba delky"));
        pingOn();
        return -1;
    }
    const int32_t result = static_cast<int32_t>(GetU32(reply.data(), be));
    const uint32_t newValue = GetU32(reply.data() + 8, be);
    // For example, result 1 with fewer than OVIRA_INIT_RECORD_OFFSET + OVIRA_MAIN_SIZE bytes is
    // counted as a failed exchange, not as a finished init.
    if ((result == 1 && len < OVIRA_INIT_RECORD_OFFSET + OVIRA_MAIN_SIZE) ||
        (result == -13 && len < OVIRA_INIT_RECORD_OFFSET + MODULE_RECORD_SIZE)) {
        VLOG(velstra::LOG_ERROR, kInitCommTaskCategory, kInitOvira, QStringLiteral("Chyba Init_OVIRA, chyba delky"));
        pingOn();
        return -1;
    }
    if (result == 1)
        record = tOVIRA_main::FromBytes(reply.data() + OVIRA_INIT_RECORD_OFFSET, OVIRA_MAIN_SIZE);
    else if (result == -13)
        std::memcpy(m_moduleRecord.data(), reply.data() + OVIRA_INIT_RECORD_OFFSET, MODULE_RECORD_SIZE);
    pingOn();
    // The value is written only after all checks pass, so a failure leaves the caller's value
    // unchanged.
    value = newValue;
    return result;
}

// Runs step 1 once, then repeats step 4 until the device finishes. It returns 1 when the init is
// done, -13 when the module record has changed, -5 when the user refused or the run was aborted,
// and 44 after the failure screen. A -1 from step 1 is passed through as it stands.
int TInitCommTask::Incializace_komunikace(tOVIRA_main& record)
{
    VLOG(velstra::LOG_INFO, kInitCommTaskCategory, kInitComm, QStringLiteral("INIT Comm,Ovira - Start;"));
    uint32_t value = 0;
    int r = Init_OVIRA(1, value, record);
    VLOG(velstra::LOG_DEBUG, kInitCommTaskCategory, kInitComm, QStringLiteral("     r=") + QString::number(r));
    // Any other step-1 result enters the loop, and its value becomes the first status.
    if (r == 1 || r == -13 || r == -5 || r == -1)
        return r;
    // The last status shown is remembered, so a value that repeats is shown and asked for once.
    // For example, 7, 7, 9 gives two screens.
    uint32_t shown = 0;
    for (;;) {
        VLOG(velstra::LOG_INFO, kInitCommTaskCategory, kInitComm, QStringLiteral("INIT Comm - do init;"));
        // A status word of 0 means nothing to show (and none to wait for).
        if (value != 0 && value != shown) {
            if (ShowInitStatus(1, static_cast<int>(value)) == -1)
                return -5;
            shown = value;
        }
        // Cancel or a closed window ends the init between two requests (the
        // device would otherwise be asked again for as long as it answers).
        if (Aborted.load() || Detached.load()) {
            VLOG(velstra::LOG_INFO, kInitCommTaskCategory, kInitComm, QStringLiteral("INIT Comm - aborted;"));
            return -5;
        }
        // Results other than -13, -1 and 1 keep the loop going with the new value.
        r = Init_OVIRA(4, value, record);
        if (r == -13)
            return -13;
        if (r == -1) {
            // An exchange cut short by Cancel or detach counts as a refusal, so no failure screen
            // appears.
            if (Aborted.load() || Detached.load())
                return -5;
            // The user's answer to the failure screen is not used; 44 is returned either way.
            ShowInitStatus(0, STATUS_FAILED);
            return 44;
        }
        if (r == 1)
            return 1;
    }
}

void TInitCommTask::Invoke()
{
    // A Cancel from an earlier run would otherwise end this one at once.
    ClearAborted();
    pthread_setname_np(pthread_self(), "TInitCommTask");
    // Cancel or a closed window ends a running exchange at once.
    velstra::TDCommunication::AbortScope abortScope(m_comm, [this] { return Aborted.load() || Detached.load(); });
    // Every run ends with a report, also when something unforeseen happens.
    try {
        // The abort scope stays in force through the catch handlers, until Invoke returns.
        Run();
    } catch (const std::exception& e) {
        VLOG(velstra::LOG_ERROR, kInitCommTaskCategory, kInvoke, QStringLiteral("Module start failed: ") + QString::fromLocal8Bit(e.what()));
        PostFault(INITCOMM_FAULT_MODULE_START, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        VLOG(velstra::LOG_ERROR, kInitCommTaskCategory, kInvoke, QStringLiteral("Module start failed: unknown exception"));
        PostFault(INITCOMM_FAULT_MODULE_START);
    }
}

void TInitCommTask::Run()
{
    VLOG(velstra::LOG_INFO, kInitCommTaskCategory, kInvoke, QStringLiteral("Module Start;"));
    // No link has been opened yet, so the fault is posted without commEnd.
    if (!m_comm || !m_config) {
        Post(TInitCommTask_initCommTaskFault, TInitCommTaskFault(INITCOMM_FAULT_NO_LINK, QString()));
        return;
    }
    // Each helper posts its own fault before returning false.
    if (!OpenLink() || !IdentifyDevice())
        return;

    // The module record, built afresh for this run.
    m_moduleRecord = BuildModuleRecord(static_cast<uint32_t>(m_config->Manuf123), static_cast<uint32_t>(m_config->Car123),
                                       static_cast<uint32_t>(m_config->ECU123), m_config->Type123, m_config->Mserial,
                                       m_littleEndian);
    // The descriptor is cleared so that nothing from an earlier run is left behind.
    m_moduleDescriptor.fill(0);

    // Module starts: a device that hands back a changed module record (-13)
    // is greeted again and the module started anew with that record.
    std::vector<uint8_t> work(MODULE_START_BUFFER, 0);
    tOVIRA_main record;
    int r = -1;
    int started = 0;
    for (;;) {
        VLOG(velstra::LOG_INFO, kInitCommTaskCategory, kInvoke, QStringLiteral("Module Start, run + ME;"));
        // The count is checked before each start, so a fourth -13 result ends in a fault.
        if (started >= kModuleStartAttempts) {
            PostFault(INITCOMM_FAULT_MODULE_START);
            return;
        }
        ++started;
        // Main dictionaries are loaded only on the first start; module dictionaries are loaded on
        // every start.
        if (!StartModule(started == 1, work))
            return;
        VLOG(velstra::LOG_INFO, kInitCommTaskCategory, kInvoke, QStringLiteral("Module Start - INIT Comm;"));
        Post(TInitCommTask_initComm);

        r = Incializace_komunikace(record);
        if (r != -13)
            break;
        // The device is greeted again before the module is restarted with the replaced record.
        m_comm->cmdHello();
    }
    Finish(r, record);
}

bool TInitCommTask::OpenLink()
{
    // One try and five retries.
    int attempts = 0;
    // Every failed commBegin is followed by commEnd. The pause comes between tries, never after
    // the last one, and a delay of 0 or less means no pause.
    while (m_comm->commBegin() != 0) {
        m_comm->commEnd();
        if (++attempts >= kOpenAttempts) {
            PostFault(INITCOMM_FAULT_NO_LINK);
            return false;
        }
        if (OpenRetryDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(OpenRetryDelayMs));
    }
    Post(TInitCommTask_commWorking);
    return true;
}

bool TInitCommTask::IdentifyDevice()
{
    // Hello and the byte order (results not looked at).
    m_comm->cmdHello();
    m_comm->testLittleEndian();
    // The byte order is read from the configuration once here; all later packing and reading use
    // it.
    m_littleEndian = m_config->littleEndian;

    // Hardware descriptor and language.
    if (m_comm->identifyHardware({kInitCommTaskCategory, __FILE__, kInvoke}) == velstra::TDCommunication::STEP_DONE) {
        const velstra::CZV_HWDesc* hw = m_config->HWDesc.get();
        if (hw) {
            const uint32_t bit = static_cast<uint32_t>(LangCurrentBit());
            // A Languages value of 0 sets no restriction. Otherwise the current language's bit
            // must be set: Languages 0b0101 with bit 0b0010 is refused.
            if (hw->Languages != 0 && (hw->Languages & bit) == 0) {
                PostFault(INITCOMM_FAULT_LANGUAGE);
                return false;
            }
        }
    }
    // This is posted whether the language check passed or was skipped.
    Post(TInitCommTask_langOrColorChanged);

    // Device handshake; never stops the task.
    m_comm->handshake({kInitCommTaskCategory, __FILE__, kInvoke});
    return true;
}

// Sends the module record with long timeouts, keeps the start of the reply as the module
// descriptor, posts its serial (bytes 6..9) and checks its version word (bytes 0..1). It then sets
// shorter timeouts for the dictionary loads.
bool TInitCommTask::StartModule(bool first, std::vector<uint8_t>& work)
{
    Post(TInitCommTask_startingModule);
    velstra::TCommLayer* link = m_comm->Link();
    if (link) {
        link->SetSendTimeout(5000);
        link->SetRecvTimeout(10000);
    }
    std::fill(work.begin(), work.end(), 0);   // bytes past a short reply read as zero
    velstra::packet_desc_t req = velstra::MakeRequest(c_zvpMODULE_START, m_moduleRecord.data(), MODULE_RECORD_SIZE);
    velstra::packet_desc_t rep = velstra::MakeReply(work.data(), static_cast<uint32_t>(work.size()));
    if (m_comm->commRequest(&req, &rep) != 0) {
        PostFault(INITCOMM_FAULT_MODULE_START);
        return false;
    }
    const size_t len = std::min<size_t>(rep.Datalen, work.size());
    // At least 11 bytes are required, which covers the version word and the serial read below.
    if (len <= 10) {
        PostFault(INITCOMM_FAULT_MODULE_START, QLatin1String(kFaultInvalidME));
        return false;
    }
    std::memcpy(m_moduleDescriptor.data(), work.data(), MODULE_DESCRIPTOR_SIZE);
    const uint32_t serial = GetU32(m_moduleDescriptor.data() + 6, !m_littleEndian);
    Post(TInitCommTask_setModuleSerial, serial);
    VLOG(velstra::LOG_DEBUG, kInitCommTaskCategory, kInvoke, QStringLiteral("Module Start - MS:") + QString::number(serial));
    const uint16_t version = GetU16(m_moduleDescriptor.data(), !m_littleEndian);
    // Only descriptor versions 2 and 3 are accepted.
    if (version != 2 && version != 3) {
        PostFault(INITCOMM_FAULT_MODULE_START, QLatin1String(kFaultModuleVersion));
        return false;
    }
    if (link) {
        link->SetSendTimeout(200);
        link->SetRecvTimeout(500);
    }
    // The loader receives only as many descriptor bytes as the device actually sent.
    return LoadDictionaries(first, std::min(len, MODULE_DESCRIPTOR_SIZE));
}

// A missing dictionary object is reported like a loader error. A DictError gives its own text; any
// other exception gives its what() text.
bool TInitCommTask::LoadDictionaries(bool first, size_t descriptorLength)
{
    VLOG(velstra::LOG_INFO, kInitCommTaskCategory, kInvoke, QStringLiteral("Module Start - Load Dict;"));
    Post(TInitCommTask_loadingDict);
    velstra::CZV_Dict* dict = m_config->Dict.get();
    try {
        if (!dict)
            throw velstra::DictError(QStringLiteral("Dictionaries not available"));
        if (first)
            dict->LoadMainDicts(m_comm);
        // The loader reads each name within its field (and no further than
        // the reply) and refuses a name that is not a bare dictionary name.
        dict->LoadModuleDicts(m_moduleDescriptor.data(), descriptorLength, m_comm);
    } catch (const velstra::DictError& e) {
        PostFault(INITCOMM_FAULT_DICTIONARY, e.text());
        return false;
    } catch (const std::exception& e) {
        PostFault(INITCOMM_FAULT_DICTIONARY, QString::fromLocal8Bit(e.what()));
        return false;
    }
    VLOG(velstra::LOG_DEBUG, kInitCommTaskCategory, kInvoke, QStringLiteral("     loadedDicts = ") + QString::number(dict->LoadedCount.load()));
    return true;
}

// Maps the init result to the window's report: -5 to a refusal, 44 to an init failure, 1 to done
// or no-procedure, and any other result, such as a -1 from the first step, to a module-start
// fault.
void TInitCommTask::Finish(int r, const tOVIRA_main& record)
{
    switch (r) {
    case -5:
        PostFault(INITCOMM_FAULT_REFUSED);
        return;
    case 44:
        PostFault(INITCOMM_FAULT_INIT_FAILED);
        return;
    case 1:
        VLOG(velstra::LOG_DEBUG, kInitCommTaskCategory, kInvoke, QStringLiteral("Module Start - Tester Present;"));
        if (record.OffersProcedure()) {
            Post(TInitCommTask_initCommTaskDone, record);
            return;
        }
        // No automatic procedure (as after an automatic detection).
        m_comm->cmdHello();
        if (m_config->Dict)
            m_config->Dict->FreeModuleDicts();
        m_comm->readMenuDataUpdate();
        Post(TInitCommTask_menuDataUpdate);
        PostFault(INITCOMM_FAULT_NO_PROCEDURE);
        return;
    default:
        PostFault(INITCOMM_FAULT_MODULE_START);
        return;
    }
}

} // namespace pivotra
