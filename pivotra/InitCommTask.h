#pragma once
// The module-start task: opens the link, greets the device, starts the
// diagnostic module of the chosen control unit (request 66), loads the main
// and the module's dictionaries and brings up the communication with the
// control unit (request 96). Its result is the session's main record, posted
// to the session window, or a fault object with a code. It reports only
// through the thread-message bus and takes the user's keys from the mailbox.
#include "common/AbortableTask.h"
#include "common/ThreadMessaging.h"
#include "pivotra/Ovira.h"
#include <QString>
#include <array>
#include <cstdint>

namespace velstra {
class TDCommunication;
class TDConfiguration;
}

namespace pivotra {

// Messages posted by the task.
inline constexpr const char* TInitCommTask_commWorking = "TInitCommTask_commWorking";
inline constexpr const char* TInitCommTask_langOrColorChanged = "TInitCommTask_langOrColorChanged";
inline constexpr const char* TInitCommTask_startingModule = "TInitCommTask_startingModule";
inline constexpr const char* TInitCommTask_setModuleSerial = "TInitCommTask_setModuleSerial";  // TSendObject<unsigned int>
inline constexpr const char* TInitCommTask_loadingDict = "TInitCommTask_loadingDict";
inline constexpr const char* TInitCommTask_initComm = "TInitCommTask_initComm";
inline constexpr const char* TInitCommTask_displayInitKomunikace =
    "TInitCommTask_displayInitKomunikace";  // TSendDoubleObject<int,int>: screen, status
inline constexpr const char* TInitCommTask_menuDataUpdate = "TInitCommTask_menuDataUpdate";
inline constexpr const char* TInitCommTask_initCommTaskFault = "TInitCommTask_initCommTaskFault";  // TInitCommTaskFault
inline constexpr const char* TInitCommTask_initCommTaskDone = "TInitCommTask_initCommTaskDone";  // TSendObject<tOVIRA_main>
// Mailbox key (owner: the task's MailboxOwner()): TSendObject<int>, 4 OK, 128 Back.
inline constexpr const char* TInitCommTask_sendKeyb = "TInitCommTask_sendKeyb";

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

using TInitCommTaskFault = velstra::TTaskFault;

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
    void Run();

    velstra::TDCommunication* m_comm = nullptr;
    velstra::TDConfiguration* m_config = nullptr;
    bool m_littleEndian = false;
    std::array<uint8_t, MODULE_RECORD_SIZE> m_moduleRecord{};
    std::array<uint8_t, MODULE_DESCRIPTOR_SIZE> m_moduleDescriptor{};
};

} // namespace pivotra
