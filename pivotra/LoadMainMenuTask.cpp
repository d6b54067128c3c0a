/*
 * The start-up run connects to the device, loads its menu and main dictionaries, and leaves all
 * results in the configuration. Invoke wraps everything in an abort scope and a catch for
 * std::exception. Run then takes one of two roads. On the online road the device is greeted,
 * identified and handshaken, and the menu header is read. The image comes from the cache file when
 * its size and stamp equal the header's, otherwise by download, which is then cached. The offline
 * road takes both from the cache files. Both roads meet in ParseAndFinish, and every failing step
 * posts its fault through PostFault and returns false so the caller stops.
 */
#include "pivotra/LoadMainMenuTask.h"
#include "common/Common_utils.h"
#include "pivotra/Lang.h"
#include "common/byte_order.h"
#include "common/handshake.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_HWDesc.h"
#include "device/ZV_Menu.h"
#include <QFile>
#include "platform/safefile.h"
#include <cstring>
#include <algorithm>
#include <exception>
#include <new>
#include <pthread.h>

namespace pivotra {


namespace {

const QString kLoadMenuCategory = QStringLiteral("LoadMainMenuTask");
constexpr const char* kSource = "Threads/LoadMainMenuTask";
constexpr const char* kFunction = "TLoadMainMenuTask::Invoke";

// Size of the cache file's head: u32 image size and u32 stamp, little-endian.
// Text 58 of the text tables: "connected".
constexpr int kTextConnected = 58;

// Every line of the run carries the task's category, source and function.
#define TASK_LOG(text) velstra::WriteLog(velstra::LOG_DEBUG, kLoadMenuCategory, kSource, kFunction, __LINE__, (text))
#define TASK_LOG_ERROR(text) velstra::WriteLog(velstra::LOG_ERROR, kLoadMenuCategory, kSource, kFunction, __LINE__, (text))

} // namespace

TLoadMainMenuTask::TLoadMainMenuTask(velstra::TDCommunication* comm, velstra::TDConfiguration* config)
    : m_comm(comm), m_config(config)
{
}

QString TLoadMainMenuTask::BuildCaption(const QString& programVersion, const QString& name, const QString& vendor,
                                        const QString& connectedText)
{
    // For version "1.2", name "A", vendor "B" and text "connected" the caption is "Starter v1.2
    // A B connected", with three spaces after the version and one between the other parts.
    return QStringLiteral("Starter v") + programVersion + QStringLiteral("   ") + name + QLatin1Char(' ') + vendor +
           QLatin1Char(' ') + connectedText;
}

void TLoadMainMenuTask::PostFault(int code, const QString& text)
{
    // Guarded because Run also faults when the communication object is missing. The link is closed
    // before the window learns of the fault.
    if (m_comm)
        m_comm->commEnd();
    // Code 4 is handed to the base class as the code it reports instead of `code` when the run was
    // aborted.
    TAbortableTask::PostFault(TLoadMainMenuTask_loadMainMenuTaskFault, code, text, LOADMENU_FAULT_INTERRUPTED);
}

void TLoadMainMenuTask::Invoke()
{
    // The name is kept within 15 characters because the platform limits thread names to 16 bytes,
    // terminator included.
    pthread_setname_np(pthread_self(), "TLoadMainMenuTa");   // 15 characters at most
    // Clears a cancel left from an earlier run, so the flag only ends this run.
    ClearAborted();
    TASK_LOG(QStringLiteral("TLoadMainMenuTask::Invoke"));
    // Read once, so a change by the owner during the run cannot switch roads half-way.
    const bool allowOffline = AllowOffline.load();
    // Cancel ends a running exchange at once. (A detached run still does its
    // work: the menu and its cache are wanted by the next window.)
    velstra::TDCommunication::AbortScope abortScope(m_comm, [this] { return Aborted.load(); });
    // Every run ends with a report: anything unforeseen (memory for the menu
    // image, say) ends it with the window's "unknown error" code.
    try {
        Run(allowOffline);
    } catch (const std::exception& e) {
        TASK_LOG_ERROR(QStringLiteral("Start-up task failed: ") + QString::fromLocal8Bit(e.what()));
        PostFault(LOADMENU_FAULT_UNKNOWN, QString::fromLocal8Bit(e.what()));
    }
}

void TLoadMainMenuTask::Run(bool allowOffline)
{
    // Without both objects neither road can be taken, so the run ends with the offline code.
    if (!m_comm || !m_config) {
        PostFault(LOADMENU_FAULT_OFFLINE);
        return;
    }

    std::vector<uint8_t> image;
    // Reset on every run, so MenuWasCached describes only this run. The offline road leaves it
    // false.
    m_menuFromCache = false;
    // A non-zero result means the device is unreachable. ReadOfflineMenu posts its own fault when
    // it refuses, so Run only returns.
    if (m_comm->commBegin() != 0) {
        // The device cannot be reached: the offline road, when it is open.
        if (ReadOfflineMenu(allowOffline, image))
            ParseAndFinish(image);
        return;
    }

    Post(TLoadMainMenuTask_statusLoadingInfo);
    m_comm->cmdHello();
    m_comm->testLittleEndian();
    if (!ReadHardware())
        return;
    Post(TLoadMainMenuTask_langOrColorChanged);

    // One zero-filled buffer of WorkBufferSize bytes is shared by the handshake and the menu
    // header reply.
    std::vector<uint8_t> work(WorkBufferSize, 0);
    if (!Handshake(work))
        return;
    if (!ReadMenu(work, image))
        return;
    ParseAndFinish(image);
}

bool TLoadMainMenuTask::ReadHardware()
{
    // For STEP_OLD_HARDWARE the run goes on without a caption or a version warning. Only STEP_DONE
    // reaches the descriptor below.
    switch (m_comm->identifyHardware({kLoadMenuCategory, kSource, kFunction}, &Aborted)) {
    case velstra::TDCommunication::STEP_ABORTED:
        PostFault(LOADMENU_FAULT_INTERRUPTED);
        return false;
    case velstra::TDCommunication::STEP_OLD_HARDWARE:
        return true;
    case velstra::TDCommunication::STEP_DONE:
        break;
    }
    const velstra::CZV_HWDesc& hw = *m_config->HWDesc;
    const QString caption = BuildCaption(velstra::GetProgramVersion(), hw.Name, hw.Vendor, GetLangText(kTextConnected));
    Post(TLoadMainMenuTask_setMainFormCaption, caption);
    // A differing OviraVer only warns the window; the run continues.
    if (hw.OviraVer != SupportedOviraVer)
        Post(TLoadMainMenuTask_warnUnsupportedOvira, hw.OviraVer);
    return true;
}

bool TLoadMainMenuTask::Handshake(std::vector<uint8_t>& work)
{
    (void)work;
    // Only an abort stops the run here. Any other handshake result lets the menu be read.
    if (m_comm->handshake({kLoadMenuCategory, kSource, kFunction}, &Aborted) == velstra::TDCommunication::STEP_ABORTED) {
        PostFault(LOADMENU_FAULT_INTERRUPTED);
        return false;
    }
    return true;
}

bool TLoadMainMenuTask::ReadMenu(std::vector<uint8_t>& work, std::vector<uint8_t>& image)
{
    if (m_comm->readMenuHeader(work.data(), static_cast<uint32_t>(work.size())) != 0) {
        TASK_LOG(QString::fromLatin1(kLoadMenuErrReadME));
        PostFault(LOADMENU_FAULT_MENU, QString::fromLatin1(kLoadMenuErrReadME));
        return false;
    }
    // Datalen is clamped to the buffer size, so SetMenuHeader never reads past `work`. A reply
    // shorter than one header block is fault #002.
    const uint32_t headerLen = std::min<uint32_t>(m_comm->Reply.Datalen, WorkBufferSize);
    if (headerLen < MenuHeaderSize) {
        m_comm->commEnd();
        TASK_LOG(QStringLiteral("#001 Error read ME, lenght"));
        PostFault(LOADMENU_FAULT_MENU, QString::fromLatin1(kLoadMenuErrMELength));
        return false;
    }
    m_config->SetMenuHeader(work.data(), headerLen);
    TASK_LOG(QStringLiteral("Ask for Menu"));
    Post(TLoadMainMenuTask_statusLoadingMenu);

    const uint32_t realSize = m_config->MenuHeader.Menu_real_size;
    const uint32_t stamp = m_config->MenuHeader.Menu_stamp;
    // The announced size is checked before any allocation. A larger value ends the run with fault
    // #003.
    if (realSize > velstra::c_MenuMaxSize) {
        PostFault(LOADMENU_FAULT_MENU, QString::fromLatin1(kLoadMenuErrMESize));
        return false;
    }

    // The buffer is zero-filled and holds the image plus MenuSlack bytes of room for the download.
    // For example, a real size of 100000 gives a buffer of 120000 bytes.
    image.assign(static_cast<size_t>(realSize) + MenuSlack, 0);
    TASK_LOG(QStringLiteral("... loaded bytes:") + QString::number(realSize));

    // ReadCachedMenu returns either realSize or 0, so a non-zero value means the whole image was
    // taken from the cache.
    const uint32_t cached = ReadCachedMenu(realSize, stamp, image);
    TASK_LOG(QStringLiteral("Menu checked cache"));

    m_menuFromCache = cached != 0;
    if (cached == 0 && !DownloadMenu(image, realSize))
        return false;

    TASK_LOG(QStringLiteral("Menu loaded"));
    // Marks the model as loaded from a connected device. The offline road sets this to false.
    m_config->MenuModel->Online = true;
    Post(TLoadMainMenuTask_resetLoadIndicator);
    // The cache is written only after a download, never after the image was read from it.
    if (cached == 0)
        SaveMenuCache(image, realSize, stamp);
    TASK_LOG(QStringLiteral("Menu Done."));
    return true;
}

bool TLoadMainMenuTask::DownloadMenu(std::vector<uint8_t>& image, uint32_t realSize)
{
    if (m_comm->readMenu(image.data(), static_cast<uint32_t>(image.size())) != 0) {
        m_comm->commEnd();
        // The abort flag tells a user's cancel (code 4, no text) apart from a device error (code
        // 1, text #004).
        if (Aborted.load()) {
            TASK_LOG(QStringLiteral("Menu interupt by user"));
            PostFault(LOADMENU_FAULT_INTERRUPTED);
        } else {
            TASK_LOG(QString::fromLatin1(kLoadMenuErrMenu));
            PostFault(LOADMENU_FAULT_MENU, QString::fromLatin1(kLoadMenuErrMenu));
        }
        return false;
    }
    // A reply shorter than the announced image is a failed download: the
    // missing part is never parsed, nor cached under the header's stamp.
    const uint32_t received = m_comm->Reply.Datalen;
    // Anything from realSize up is accepted; extra bytes land in the slack and are not parsed.
    if (received < realSize) {
        m_comm->commEnd();
        TASK_LOG_ERROR(QStringLiteral("Menu reply too short: %1 of %2 bytes").arg(received).arg(realSize));
        TASK_LOG(QString::fromLatin1(kLoadMenuErrMenu));
        PostFault(LOADMENU_FAULT_MENU, QString::fromLatin1(kLoadMenuErrMenu));
        return false;
    }
    return true;
}

uint32_t TLoadMainMenuTask::ReadCachedMenu(uint32_t realSize, uint32_t stamp, std::vector<uint8_t>& image)
{
    // Used for a cache that exists but cannot be read, which is logged. A missing file returns 0
    // silently.
    auto unusable = [] {
        TASK_LOG_ERROR(QStringLiteral("Unable to read Menu file"));
        return 0u;
    };
    // The head first: a cache of another menu is not read at all. The image
    // must be whole: a file that holds fewer bytes than its size word (a torn
    // copy) is not used.
    velstra::MenuCacheFile cache;
    switch (velstra::MenuCacheFile::ReadHead(m_config->MenuCacheFile, cache)) {
    case velstra::MenuCacheFile::Ok:
        break;
    case velstra::MenuCacheFile::Absent:
        return 0;
    default:
        return unusable();
    }
    // When the words differ the cache belongs to another menu. It returns 0 without a log, so the
    // menu is downloaded and then replaces the cache.
    if (cache.Menu_real_size != realSize || cache.Menu_stamp != stamp)
        return 0;
    // The full read checks both words again, so a file changed since its head was read is not
    // used.
    if (image.size() < realSize || velstra::MenuCacheFile::Read(m_config->MenuCacheFile, cache) != velstra::MenuCacheFile::Ok ||
        cache.Menu_real_size != realSize || cache.Menu_stamp != stamp)
        return unusable();
    std::memcpy(image.data(), cache.Image.constData(), realSize);
    return realSize;
}

void TLoadMainMenuTask::SaveMenuCache(const std::vector<uint8_t>& image, uint32_t realSize, uint32_t stamp)
{
    // Written to a temporary file beside the cache and renamed into place, so
    // that a failed or interrupted write leaves the previous cache whole.
    QString error;
    // A failed save is only logged. The image is already in memory and the run goes on.
    if (!velstra::MenuCacheFile::Write(m_config->MenuCacheFile, stamp, image.data(), realSize, &error)) {
        TASK_LOG_ERROR(QStringLiteral("Unable to save Menu file"));
        TASK_LOG(QStringLiteral("Menu file: ") + error);
    }
}

bool TLoadMainMenuTask::ReadOfflineMenu(bool allowOffline, std::vector<uint8_t>& image)
{
    // The offline road needs three things: the main dictionary cache, the menu cache file and the
    // owner's permission. Lacking any of them, the run ends with code 2.
    if (!velstra::CZV_Dict::CacheFileExists(QStringLiteral("main"), m_config->DictCacheDir,
                                            m_config->GetPathDelimiter())) {
        PostFault(LOADMENU_FAULT_OFFLINE);
        return false;
    }
    if (!platform::RegularFileExists(m_config->MenuCacheFile) || !allowOffline) {
        PostFault(LOADMENU_FAULT_OFFLINE);
        return false;
    }
    // The size word is checked against the largest image and the file's
    // length before anything is allocated or read.
    velstra::MenuCacheFile cache;
    if (velstra::MenuCacheFile::Read(m_config->MenuCacheFile, cache) != velstra::MenuCacheFile::Ok) {
        TASK_LOG_ERROR(QStringLiteral("Unable to read Menu file (give up)"));
        PostFault(LOADMENU_FAULT_OFFLINE);
        return false;
    }
    // A failed allocation is reported as the offline code rather than reaching Invoke's catch as
    // an unknown error.
    try {
        image.assign(static_cast<size_t>(cache.Menu_real_size) + MenuSlack, 0);
    } catch (const std::bad_alloc&) {
        TASK_LOG_ERROR(QStringLiteral("Unable to read Menu file (give up)"));
        PostFault(LOADMENU_FAULT_OFFLINE);
        return false;
    }
    std::copy_n(reinterpret_cast<const uint8_t*>(cache.Image.constData()), cache.Menu_real_size, image.begin());
    // The header takes the cached words, so ParseAndFinish reads the size from the same place on
    // both roads.
    m_config->MenuHeader.Menu_real_size = cache.Menu_real_size;
    m_config->MenuHeader.Menu_stamp = cache.Menu_stamp;
    m_config->MenuModel->Online = false;
    return true;
}

void TLoadMainMenuTask::ParseAndFinish(std::vector<uint8_t>& image)
{
    // Checked before parsing: an aborted run frees the image and reports code 4.
    if (Aborted.load()) {
        std::vector<uint8_t>().swap(image);
        PostFault(LOADMENU_FAULT_INTERRUPTED);
        return;
    }
    Post(TLoadMainMenuTask_statusProcessingMenu);
    const uint32_t realSize = m_config->MenuHeader.Menu_real_size;
    // A negative result means the image did not parse.
    int parsed = m_config->MenuModel->ParseFile(image.data(), static_cast<int>(realSize), m_config->littleEndian);
    if (parsed < 0 && m_menuFromCache) {
        // A cached image whose words match but whose body is damaged would
        // fail every start: it is dropped and the device's copy taken once.
        m_menuFromCache = false;
        TASK_LOG_ERROR(QStringLiteral("Cached menu does not parse; it is removed and downloaded again"));
        // The damaged file is removed before the download, so it is not used again even if this
        // download fails.
        QFile::remove(m_config->MenuCacheFile);
        std::fill(image.begin(), image.end(), uint8_t{0});
        // DownloadMenu has already posted its fault, so only the image is freed here.
        if (!DownloadMenu(image, realSize)) {
            std::vector<uint8_t>().swap(image);
            return;
        }
        // The fresh copy is cached before it is parsed, under the header's stamp.
        SaveMenuCache(image, realSize, m_config->MenuHeader.Menu_stamp);
        if (Aborted.load()) {
            std::vector<uint8_t>().swap(image);
            PostFault(LOADMENU_FAULT_INTERRUPTED);
            return;
        }
        parsed = m_config->MenuModel->ParseFile(image.data(), static_cast<int>(realSize), m_config->littleEndian);
    }
    // The image is freed before the dictionaries load, on success and failure alike.
    std::vector<uint8_t>().swap(image);
    if (parsed < 0) {
        TASK_LOG(QStringLiteral("Menu Parse ERROR."));
        PostFault(LOADMENU_FAULT_PARSE);
        return;
    }
    TASK_LOG(QStringLiteral("Menu Parsed."));
    Post(TLoadMainMenuTask_statusLoadingDict);
    // A dictionary failure is only logged, and the run still ends with the done message.
    try {
        m_config->Dict->LoadMainDicts(m_comm);
    } catch (const velstra::DictError& e) {
        TASK_LOG_ERROR(QStringLiteral("Dictionary load failed: ") + e.text());
    } catch (const std::exception& e) {
        TASK_LOG_ERROR(QStringLiteral("Dictionary load failed: ") + QString::fromLocal8Bit(e.what()));
    }
    TASK_LOG(QStringLiteral("Dictionary loaded."));
    // On success the link is closed here, before done is posted.
    m_comm->commEnd();
    Post(TLoadMainMenuTask_loadMainMenuDone);
}

} // namespace pivotra
