#pragma once
// The module-start task: opens the link, greets the device, starts the
// diagnostic module of the chosen control unit (request 66), loads the main
// and the module's dictionaries and brings up the communication with the
// control unit (request 96). Its result is the session's main record, posted
// to the session window, or a fault object with a code. It reports only
// through the thread-message bus and takes the user's keys from the mailbox.
#include "common/AbortableTask.h"
#include "common/ThreadMessaging.h"
#include "common/TypedMessages.h"
#include "pivotra/Ovira.h"
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace velstra {
class TDCommunication;
class TDConfiguration;
}

namespace pivotra {

using TInitCommTaskFault = velstra::TTaskFault;

// Messages posted by the task, each with the type of what it carries.
inline constexpr velstra::TMessage<> TInitCommTask_commWorking{"TInitCommTask_commWorking"};
inline constexpr velstra::TMessage<> TInitCommTask_langOrColorChanged{"TInitCommTask_langOrColorChanged"};
inline constexpr velstra::TMessage<> TInitCommTask_startingModule{"TInitCommTask_startingModule"};
inline constexpr velstra::TMessage<unsigned int> TInitCommTask_setModuleSerial{"TInitCommTask_setModuleSerial"};
inline constexpr velstra::TMessage<> TInitCommTask_loadingDict{"TInitCommTask_loadingDict"};
inline constexpr velstra::TMessage<> TInitCommTask_initComm{"TInitCommTask_initComm"};
inline constexpr velstra::TMessage<init_status_t> TInitCommTask_displayInitKomunikace{
    "TInitCommTask_displayInitKomunikace"};
inline constexpr velstra::TMessage<> TInitCommTask_menuDataUpdate{"TInitCommTask_menuDataUpdate"};
inline constexpr velstra::TMessage<TInitCommTaskFault> TInitCommTask_initCommTaskFault{
    "TInitCommTask_initCommTaskFault"};
inline constexpr velstra::TMessage<tOVIRA_main> TInitCommTask_initCommTaskDone{"TInitCommTask_initCommTaskDone"};
// Mailbox key (owner: the task's MailboxOwner()): the user's key, 4 OK, 128 Back.
inline constexpr velstra::TMailKey<int> TInitCommTask_sendKeyb{"TInitCommTask_sendKeyb"};

// Fault codes of TInitCommTaskFault.
enum InitCommFaultCode : int {
    INITCOMM_FAULT_REFUSED = 1,       // user refused a status, the device refused, or aborted
    INITCOMM_FAULT_NO_LINK = 2,       // the link did not open in six attempts
    INITCOMM_FAULT_LANGUAGE = 3,      // the device lacks the selected language
    INITCOMM_FAULT_MODULE_START = 4,  // module start failed
    INITCOMM_FAULT_DICTIONARY = 5,    // a dictionary could not be loaded
    INITCOMM_FAULT_NO_PROCEDURE = 6,  // the module offers no automatic procedure
    INITCOMM_FAULT_INIT_FAILED = 7,   // a request 96 failed after the initialisation had begun
};

// The fault texts of code 4.
inline constexpr const char* kFaultInvalidME = "#1002 invalid ME";
inline constexpr const char* kFaultModuleVersion = "#1001 error module version";

// Sizes of the records of the module start.
constexpr size_t MODULE_RECORD_SIZE = velstra::c_zvpME_BLOCK_SIZE;
constexpr size_t MODULE_DESCRIPTOR_SIZE = 802;
constexpr size_t MODULE_START_BUFFER = 10000;
constexpr size_t OVIRA_INIT_BLOCK_SIZE = 64;
constexpr size_t OVIRA_INIT_REPLY_CAPACITY = 0x10000;
constexpr size_t OVIRA_INIT_RECORD_OFFSET = 64;

// The 148-byte module record of request 66 for a selection, in the device's
// byte order (the layout of the menu header).
std::array<uint8_t, MODULE_RECORD_SIZE> BuildModuleRecord(uint32_t manuf123, uint32_t car123, uint32_t ecu123,
                                                          uint16_t type123, uint16_t mserial, bool littleEndian);

class TInitCommTask : public velstra::TAbortableTask {
public:
    TInitCommTask() = default;

    void Setup(velstra::TDCommunication* comm, velstra::TDConfiguration* config);

    // The task body.
    void Invoke() override;

    // The communication init; 1, -13, -5, -1 or 44. `record` receives the main record.
    int Incializace_komunikace(tOVIRA_main& record);
    // One request 96: the reply's result or -1; `value` in and out.
    int Init_OVIRA(uint32_t step, uint32_t& value, tOVIRA_main& record);
    // Posts a status screen and waits for the user where the status asks;
    // 0 to go on, -1 when the user refused.
    int ShowInitStatus(int screen, int status);
    // Ends the run with a fault message (the link is ended first).
    void PostFault(int code, const QString& text = QString());

    // The module record as the next request 66 sends it.
    const std::array<uint8_t, MODULE_RECORD_SIZE>& ModuleRecord() const { return m_moduleRecord; }

    // Pause between failed link-open attempts, ms (0 by default).
    int OpenRetryDelayMs = 0;

private:
    // The run's named steps; each returns false when it ended the run with a fault.
    void Run();
    bool OpenLink();
    bool IdentifyDevice();
    // One module start (request 66) with the module's dictionaries (and the
    // main dictionaries on the first start).
    bool StartModule(bool first, std::vector<uint8_t>& work);
    bool LoadDictionaries(bool first, size_t descriptorLength);
    // Reports the result of the communication init.
    void Finish(int r, const tOVIRA_main& record);

    velstra::TDCommunication* m_comm = nullptr;
    velstra::TDConfiguration* m_config = nullptr;
    bool m_littleEndian = false;
    std::array<uint8_t, MODULE_RECORD_SIZE> m_moduleRecord{};
    std::array<uint8_t, MODULE_DESCRIPTOR_SIZE> m_moduleDescriptor{};
};

} // namespace pivotra
