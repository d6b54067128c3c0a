#pragma once
// The start-up task: connects to the device, identifies it, answers the
// device handshake, brings the device menu into memory (from the menu cache
// file "Pivella.mnu" while the cached copy is current, else by download),
// parses it into the configuration's menu model, loads the main dictionaries
// and reports every step to the main window through the thread-message bus.
// When the device cannot be reached and the owner allows it, the menu and the
// main dictionary come from their caches instead (the offline road).
//
// The configuration is the task's whole output: hardware descriptor, device
// type, byte order, menu header, menu model and dictionaries.
#include "common/AbortableTask.h"
#include "common/ThreadMessaging.h"
#include "common/TypedMessages.h"
#include "common/device_protocol.h"
#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

namespace velstra {
class TDCommunication;
class TDConfiguration;
}

namespace pivotra {

using TLoadMainMenuTaskFault = velstra::TTaskFault;

// Messages posted by the task, each with the type of what it carries.
inline constexpr velstra::TMessage<> TLoadMainMenuTask_statusLoadingInfo{"TLoadMainMenuTask_statusLoadingInfo"};
inline constexpr velstra::TMessage<QString> TLoadMainMenuTask_setMainFormCaption{
    "TLoadMainMenuTask_setMainFormCaption"};   // the caption
inline constexpr velstra::TMessage<unsigned int> TLoadMainMenuTask_warnUnsupportedOvira{
    "TLoadMainMenuTask_warnUnsupportedOvira"}; // the descriptor's OviraVer
inline constexpr velstra::TMessage<> TLoadMainMenuTask_langOrColorChanged{"TLoadMainMenuTask_langOrColorChanged"};
inline constexpr velstra::TMessage<> TLoadMainMenuTask_statusLoadingMenu{"TLoadMainMenuTask_statusLoadingMenu"};
inline constexpr velstra::TMessage<> TLoadMainMenuTask_resetLoadIndicator{"TLoadMainMenuTask_resetLoadIndicator"};
inline constexpr velstra::TMessage<> TLoadMainMenuTask_statusProcessingMenu{"TLoadMainMenuTask_statusProcessingMenu"};
inline constexpr velstra::TMessage<> TLoadMainMenuTask_statusLoadingDict{"TLoadMainMenuTask_statusLoadingDict"};
inline constexpr velstra::TMessage<> TLoadMainMenuTask_loadMainMenuDone{"TLoadMainMenuTask_loadMainMenuDone"};
inline constexpr velstra::TMessage<TLoadMainMenuTaskFault> TLoadMainMenuTask_loadMainMenuTaskFault{
    "TLoadMainMenuTask_loadMainMenuTaskFault"};

// The ten message names in the order a successful online run can post them.
inline constexpr const char* const TLoadMainMenuTask_messages[] = {
    TLoadMainMenuTask_statusLoadingInfo.name,    TLoadMainMenuTask_setMainFormCaption.name,
    TLoadMainMenuTask_warnUnsupportedOvira.name, TLoadMainMenuTask_langOrColorChanged.name,
    TLoadMainMenuTask_statusLoadingMenu.name,    TLoadMainMenuTask_resetLoadIndicator.name,
    TLoadMainMenuTask_statusProcessingMenu.name, TLoadMainMenuTask_statusLoadingDict.name,
    TLoadMainMenuTask_loadMainMenuDone.name,     TLoadMainMenuTask_loadMainMenuTaskFault.name,
};

// Fault codes of TLoadMainMenuTaskFault.
enum LoadMainMenuFaultCode : int {
    LOADMENU_FAULT_MENU = 1,         // menu header or menu download failed (text says which)
    LOADMENU_FAULT_OFFLINE = 2,      // device unreachable and the offline road closed
    LOADMENU_FAULT_PARSE = 3,        // the menu image did not parse
    LOADMENU_FAULT_INTERRUPTED = 4,  // aborted by the user
    LOADMENU_FAULT_UNKNOWN = 5,      // an unforeseen error (text: its description)
};

// Texts of fault code 1.
inline constexpr const char* kLoadMenuErrReadME = "#001 Error read ME";
inline constexpr const char* kLoadMenuErrMELength = "#002 Error ME, lenght";
inline constexpr const char* kLoadMenuErrMESize = "#003 ME.Menu_real_size > 10MBytes";
inline constexpr const char* kLoadMenuErrMenu = "#004 error Menu";

class TLoadMainMenuTask : public velstra::TAbortableTask {
public:
    // Size of the run's work buffer (handshake challenge and answer, menu header reply).
    static constexpr uint32_t WorkBufferSize = 10000;
    // Room the menu download has beyond the announced image size.
    static constexpr uint32_t MenuSlack = 20000;
    // Length of a valid menu header reply.
    static constexpr uint32_t MenuHeaderSize = velstra::c_zvpME_BLOCK_SIZE;
    // The version of the automatic-procedure interface this program is built for.
    static constexpr uint32_t SupportedOviraVer = 12;

    // Both objects belong to the main window and outlive every run.
    TLoadMainMenuTask(velstra::TDCommunication* comm, velstra::TDConfiguration* config);
    ~TLoadMainMenuTask() override = default;

    // One run (see the unit's comment). Posts exactly one of
    // TLoadMainMenuTask_loadMainMenuDone and
    // TLoadMainMenuTask_loadMainMenuTaskFault, or nothing once detached.
    void Invoke() override;

    // Whether the offline road may be taken; written by the owner before each
    // start, read once by the run.
    std::atomic<bool> AllowOffline{false};

    // Ends the run in failure: closes the link, then (unless detached) posts
    // the fault; an aborted run reports code 4 with an empty text.
    void PostFault(int code, const QString& text);
    void PostFault(int code) { PostFault(code, QString()); }

    // The caption posted for a descriptor: "Starter v<version>   <name> <vendor> "
    // followed by the text "connected" of the text tables.
    // After a run: its menu came from the cache file while the device was
    // connected (false after a download, and on the offline road).
    bool MenuWasCached() const { return m_menuFromCache; }

    static QString BuildCaption(const QString& programVersion, const QString& name, const QString& vendor,
                                const QString& connectedText);

private:
    void Run(bool allowOffline);
    // Online road from the handshake to the parse; false when the run ended
    // with a fault.
    bool ReadHardware();
    bool Handshake(std::vector<uint8_t>& work);
    bool ReadMenu(std::vector<uint8_t>& work, std::vector<uint8_t>& image);
    // Command 65 into `image`; false (fault posted) when it failed or came short.
    bool DownloadMenu(std::vector<uint8_t>& image, uint32_t realSize);
    // Reads the cached image into `image` when the cache file's two words equal
    // the header's; the number of bytes taken (0: not usable).
    uint32_t ReadCachedMenu(uint32_t realSize, uint32_t stamp, std::vector<uint8_t>& image);
    void SaveMenuCache(const std::vector<uint8_t>& image, uint32_t realSize, uint32_t stamp);
    // The offline road: menu from the cache file; false when the run ended with a fault.
    bool ReadOfflineMenu(bool allowOffline, std::vector<uint8_t>& image);
    // Both roads: parse, dictionaries, done.
    void ParseAndFinish(std::vector<uint8_t>& image);

    velstra::TDCommunication* m_comm = nullptr;
    velstra::TDConfiguration* m_config = nullptr;
    // The run's image came from the cache file while the device is connected.
    bool m_menuFromCache = false;
};

} // namespace pivotra
