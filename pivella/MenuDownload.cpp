/*
 * Drives one connection run of the starter. A single-shot retry timer opens the link, and a chain
 * of asynchronous requests follows: greeting, hardware descriptor, handshake, menu header and menu
 * image. Each request continues in the next After... callback. The image comes from the device, or
 * from the cache file when size and stamp match, or from the cache alone after enough failed
 * attempts. Parse builds the model and tiles, a worker thread loads the dictionaries and posts
 * back, and Finish closes the link. m_running stops overlapping runs; m_stopped silences late
 * callbacks.
 */
#include "pivella/MenuDownload.h"

#include "common/Common_utils.h"
#include "common/TypedMessages.h"
#include "common/byte_order.h"
#include "common/program_options.h"
#include "common/handshake.h"
#include "device/ZV_Menu.h"
#include "device/classic/ZV_Dict.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/CarInfo.h"
#include "pivella/Lang.h"
#include "platform/codepage.h"
#include "platform/paths.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

namespace pivella {

namespace {

const QString kDownloadCategory = QStringLiteral("Starter");

// The dictionary worker's messages to the window.
inline constexpr velstra::TMessage<> TMenuDownload_dictsLoaded{"TMenuDownload_dictsLoaded"};
inline constexpr velstra::TMessage<QStringList> TMenuDownload_dictMessage{"TMenuDownload_dictMessage"};

// A status line of the menu download in the system's debug output, naming
// the place that wrote it.
#define DOWNLOAD_DEBUG(text) VLOG_HERE(velstra::LOG_DEBUG, kDownloadCategory, (text))

// A zero-terminated text within [off, off + max) of the descriptor.
QString DescText(const uint8_t* d, size_t off, size_t max)
{
    // The scan stops at the first zero or after max bytes, so a field filling its whole width
    // still ends inside the descriptor.
    size_t n = 0;
    while (n < max && d[off + n] != 0)
        ++n;
    return platform::FromCp1250(reinterpret_cast<const char*>(d + off), static_cast<qsizetype>(n));
}

} // namespace

QString ManufacturerPicture(const QString& logoFolder, const QString& pictureName)
{
    return ExistingFile(logoFolder, pictureName, QStringLiteral(".jpg"));
}

bool DecodeHwInfo(const uint8_t* data, size_t length, THwInfo& out)
{
    // Any length other than exactly kHwDescSize is refused, so every read below stays within the
    // descriptor.
    if (!data || length != kHwDescSize)
        return false;
    out.deviceType = velstra::GetU16BE(data + 2);
    out.languageMask = velstra::GetU32BE(data + 8);
    out.name = DescText(data, 12, 31);         // byte 43 counts as zero
    out.secondText = DescText(data, 44, 31);   // byte 75 counts as zero
    out.generation = velstra::GetU32BE(data + 76);
    return true;
}

bool LanguageAvailable(uint32_t languageMask, int langCode)
{
    // A mask of 0 accepts every language. Otherwise the kept code's bit must be set: mask 0x12
    // passes code 16 but fails code 1.
    return languageMask == 0 || (languageMask & static_cast<uint32_t>(langCode)) != 0;
}

TMenuDownload::TMenuDownload(IStarterView* view, TStarterComm* comm, velstra::TSharedSettings settings,
                             QString starterFolder, velstra::classic::CZV_Menu* menu,
                             velstra::classic::CZV_Dict* dict, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_comm(comm)
    , m_settings(std::move(settings))
    , m_starterFolder(std::move(starterFolder))
    , m_menu(menu)
    , m_dict(dict)
    , m_timer1(new QTimer(this))
    , m_dictTicker(new QTimer(this))
    , m_work(kWorkBufferSize, 0)
    , m_answer(velstra::kHandshakeAnswerSize, 0)
{
    ProgramVersion = velstra::GetProgramVersion();
    LogoFolder = StarterFolders(platform::ProgramDir(), QString()).l1;
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    // Single shot, so each expiry starts at most one run; Arm and AfterBegin start it again.
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(500);
    QObject::connect(m_timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    m_dictTicker->setInterval(50);
    // The ticker only mirrors the link's progress while the dictionaries load, and does nothing
    // without a link.
    QObject::connect(m_dictTicker, &QTimer::timeout, this, [this] {
        if (m_comm->Link())
            m_view->SetLoadProgress(m_comm->Link()->GetProgress());
    });
    // A dictionary failure on the worker reaches the window as a message.
    m_dict->Message = [](const QString& caption, const QString& text) {
        velstra::Post(TMenuDownload_dictMessage, QStringList{caption, text});
    };
    velstra::Subscribe(this, TMenuDownload_dictsLoaded, &TMenuDownload::msg_dictsLoaded);
    velstra::Subscribe(this, TMenuDownload_dictMessage, &TMenuDownload::msg_dictMessage);
}

TMenuDownload::~TMenuDownload()
{
    // Stop raises m_workerCancel, the flag handed to the worker's requester, before the join waits
    // for the worker.
    Stop();
    JoinWorker();
}

void TMenuDownload::Arm()
{
    // Clearing m_stopped lets timer expiries and pending callbacks act again after a Stop.
    m_stopped = false;
    m_timer1->setInterval(RetryMs);
    m_timer1->start();
}

void TMenuDownload::Stop()
{
    m_stopped = true;
    m_timer1->stop();
    m_dictTicker->stop();
    // Both the link's cancel and the worker's cancel are raised. Clearing m_running lets a later
    // Arm start a fresh run.
    m_comm->Abort();
    m_comm->Cancel = true;
    m_workerCancel = true;
    m_running = false;
}

void TMenuDownload::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TMenuDownload::Progress(int text)
{
    m_view->ShowProgressText(GetLangText(text), GetLangText(text));
}

void TMenuDownload::EndRun()
{
    m_running = false;
}

void TMenuDownload::Exit(int code)
{
    Stop();
    m_view->ExitProgram(code);
}

void TMenuDownload::FatalBox(const QString& code)
{
    // The run ends here with no retry armed; the box shows text 52 followed by the short error
    // code.
    m_comm->commEnd();
    EndRun();
    m_view->ShowBox(TBoxKind::Error, false, GetLangText(51), GetLangText(52) + code, {});
}

packet_desc_t& TMenuDownload::Request(uint32_t command, uint8_t* data, uint32_t length)
{
    // The descriptor lives in a member, so the pointer given to commRequest outlives this call.
    // Each new Request overwrites the last, so only one request may be in flight.
    m_request = velstra::MakeRequest(command, data, length);
    return m_request;
}

packet_desc_t& TMenuDownload::Reply(uint8_t* buffer, uint32_t capacity)
{
    m_reply = velstra::MakeReply(buffer, capacity);
    return m_reply;
}

// ---- the run ----

void TMenuDownload::Timer1Timer()
{
    // A tick that arrives during a run or after Stop does nothing.
    if (m_running || m_stopped)
        return;
    // The device address and the link text.
    m_address = velstra::RunDeviceAddress(AddressOverride, m_settings);
    const QString connection = m_settings.ReadText(velstra::BelvaneIni::Connection);
    // A command-line port puts address:port in the link text; otherwise the Connection setting
    // chooses between USB and IP.
    if (!CommandLinePort.isEmpty())
        m_linkText = QStringLiteral("IP ") + m_address + QLatin1Char(':') + CommandLinePort;
    else
        m_linkText = connection == QLatin1String("USB") ? QStringLiteral("USB") : QStringLiteral("IP ") + m_address;
    // A run starts: the retry timer rests, the progress panel names the
    // link and the attempt is counted.
    m_timer1->stop();
    m_running = true;
    m_offline = false;
    m_view->ShowProgressText(GetLangText(0), GetLangText(0) + QStringLiteral(" (") + m_linkText + QLatin1Char(')'));
    // m_attempts only grows here; TryOffline compares it with kOfflineFromAttempt.
    ++m_attempts;
    // The link opens; the run goes on in AfterBegin.
    m_comm->commBegin(m_address, [this](int r) { AfterBegin(r); });
}

void TMenuDownload::AfterBegin(int result)
{
    // A result of 0 means the link opened.
    if (result == 0) {
        Online();
        return;
    }
    m_comm->commEnd();
    // When the cache cannot stand in, the run ends and the timer retries after RetryMs unless a
    // Stop came in between. When it can, the run goes on in Parse with m_offline set.
    if (!TryOffline()) {
        EndRun();
        if (!m_stopped)
            m_timer1->start(RetryMs);
    }
}

void TMenuDownload::ConnectAgainThen(std::function<void()> next)
{
    // A failed request may leave the link closed, so it is reopened before going on. The reopen's
    // result is ignored, and next runs anyway unless stopped. With no link, or a connected one,
    // next runs at once within this call.
    IStarterLink* link = m_comm->Link();
    if (!link || link->IsConnected()) {
        next();
        return;
    }
    m_comm->commBegin(m_address, [this, next = std::move(next)](int) {
        if (!m_stopped)
            next();
    });
}

bool TMenuDownload::TryOffline()
{
    // Offline is tried only from attempt kOfflineFromAttempt on, and only when the dictionary
    // cache holds "main".
    if (m_attempts < kOfflineFromAttempt || !m_dict->CacheFileExists(QStringLiteral("main")))
        return false;
    velstra::MenuCacheFile cache;
    // A damaged cache (size word above 10 MiB or past the file's end) counts as absent.
    if (velstra::MenuCacheFile::Read(MenuCacheFile(), cache) != velstra::MenuCacheFile::Ok)
        return false;
    m_menuRealSize = cache.Menu_real_size;
    m_menuStamp = cache.Menu_stamp;
    // The buffer is kMenuSlack zeroed bytes longer than the image, matching the buffer the
    // download path sizes.
    m_menuBuffer.assign(size_t(m_menuRealSize) + kMenuSlack, 0);
    std::memcpy(m_menuBuffer.data(), cache.Image.constData(), m_menuRealSize);
    m_offline = true;
    Parse();
    return true;
}

void TMenuDownload::Online()
{
    // The first progress step and the greeting.
    Progress(1);
    // The greeting's result is not checked; the descriptor request follows it in every case.
    m_comm->commRequest(&Request(kCmdGreeting), &Reply(nullptr, 0), [this](int) {
        // The hardware descriptor.
        m_comm->commRequest(&Request(kCmdHwInfo), &Reply(m_work.data(), kHwDescSize),
                            [this](int r) { AfterHwInfo(r); });
    });
}

void TMenuDownload::AfterHwInfo(int result)
{
    // A failed request counts as old hardware and reopens the link first. A reply of the wrong
    // size or status sets type 0, which is then not stored.
    if (result != 0) {
        DOWNLOAD_DEBUG(QStringLiteral("--- HWINFO: Old hardware ---"));
        m_deviceType = velstra::c_DeviceTypeOldHardware;
        ConnectAgainThen([this] { AfterDeviceChecks(); });
        return;
    }
    const size_t length = std::min<size_t>(m_reply.Datalen, kHwDescSize);
    if (m_reply.Datalen != kHwDescSize || m_reply.Status != 0 || !DecodeHwInfo(m_work.data(), length, m_hw)) {
        DOWNLOAD_DEBUG(QStringLiteral("--- HWINFO: Wrong size (old hardware?) ---"));
        m_deviceType = 0;
        AfterDeviceChecks();
        return;
    }
    m_deviceType = m_hw.deviceType;
    DOWNLOAD_DEBUG(
        QString::asprintf("--- HWINFO: Name: %s, Type: %.4X ---", m_hw.name.toUtf8().constData(), m_hw.deviceType));
    m_view->SetWindowCaption(QStringLiteral("Starter v") + ProgramVersion + QStringLiteral("   ") + m_hw.name +
                             QLatin1Char(' ') + m_hw.secondText + QLatin1Char(' ') + GetLangText(55));
    // A device without the selected language ends the program with code 1 once the box closes.
    if (!LanguageAvailable(m_hw.languageMask, LangCode())) {
        m_comm->commEnd();
        EndRun();
        m_view->ShowBox(TBoxKind::Error, true, m_view->FirmName(), GetLangText(44), [this] { Exit(1); });
        return;
    }
    // Above generation 11 a warning is shown, and the run continues only after it closes and only
    // if no Stop came in between.
    if (m_hw.generation > 11) {
        m_view->ShowBox(TBoxKind::Warning, true, m_view->FirmName(), GetLangText(56), [this] {
            if (!m_stopped)
                AfterDeviceChecks();
        });
        return;
    }
    AfterDeviceChecks();
}

void TMenuDownload::AfterDeviceChecks()
{
    // A known device type is stored in Belvane.ini for the other programs.
    if (m_deviceType != 0) {
        // A type of 0 is never written, so the value stored by an earlier run stays.
        if (!m_settings.WriteInteger(velstra::BelvaneIni::Device, m_deviceType))
            VLOG_HERE(velstra::LOG_WARNING, kDownloadCategory,
                      QStringLiteral("Unable to store the device type in ") + m_settings.FileName());
    }
    m_view->DeviceTypeChanged();
    Handshake();
}

void TMenuDownload::Handshake()
{
    // The challenge, then the answer.
    m_comm->commRequest(&Request(kCmdHandshake), &Reply(m_work.data(), kWorkBufferSize),
                        [this](int r) { AfterSeed(r); });
}

void TMenuDownload::AfterSeed(int result)
{
    if (result != 0) {
        DOWNLOAD_DEBUG(QStringLiteral("--- SEED: Old hardware ---"));
        ConnectAgainThen([this] { ReadHeader(); });
        return;
    }
    // A bad status or a challenge shorter than kHandshakeChallengeSize skips the answer and goes
    // straight to the header. A failed request reopens the link first.
    if (m_reply.Status != 0 || m_reply.Datalen < velstra::kHandshakeChallengeSize) {
        DOWNLOAD_DEBUG(QStringLiteral("--- SEED: Status error (old hardware?) ---"));
        ReadHeader();
        return;
    }
    const QByteArray key = velstra::LoadHandshakeKey(m_settings.FileName());
    // The answer is computed from the challenge in m_work into m_answer. The result of sending it
    // is ignored, and the header request follows in every case.
    velstra::ComputeHandshakeAnswer(key, m_work.data(), m_answer.data());
    m_comm->commRequest(&Request(kCmdHandshake, m_answer.data(), static_cast<uint32_t>(m_answer.size())),
                        &Reply(nullptr, 0), [this](int) { ReadHeader(); });
}

void TMenuDownload::ReadHeader()
{
    // The menu header: the size and stamp of the device's menu image.
    m_comm->commRequest(&Request(kCmdMenuHeader), &Reply(m_work.data(), kWorkBufferSize),
                        [this](int r) { AfterHeader(r); });
}

void TMenuDownload::AfterHeader(int result)
{
    if (result != 0) {
        FatalBox(QString::fromLatin1(kErrReadME));
        return;
    }
    if (m_reply.Datalen < kMenuHeaderSize) {
        FatalBox(QString::fromLatin1(kErrMELength));
        return;
    }
    std::memcpy(m_menuHeader.data(), m_work.data(), kMenuHeaderSize);
    // Size at byte 140 and stamp at byte 144 of the header, both big-endian.
    m_menuRealSize = velstra::GetU32BE(m_menuHeader.data() + 140);
    m_menuStamp = velstra::GetU32BE(m_menuHeader.data() + 144);
    // The second progress step; an image above the size limit is refused.
    Progress(2);
    // This check comes before the buffer below is sized from the number, so a refused size never
    // allocates.
    if (m_menuRealSize > kMaxMenuSize) {
        FatalBox(QString::fromLatin1(kErrMESize));
        return;
    }
    // The cached copy while it is current.
    m_menuBuffer.assign(size_t(m_menuRealSize) + kMenuSlack, 0);
    velstra::MenuCacheFile cache;
    // Only a cache with the same size and the same stamp replaces the download; either one
    // differing downloads again.
    if (velstra::MenuCacheFile::Read(MenuCacheFile(), cache) == velstra::MenuCacheFile::Ok &&
        cache.Menu_real_size == m_menuRealSize && cache.Menu_stamp == m_menuStamp) {
        std::memcpy(m_menuBuffer.data(), cache.Image.constData(), m_menuRealSize);
        Parse();
        return;
    }
    // The download.
    m_view->ShowLoadPanel(true);
    TProgressSink sink;
    sink.setBar = [this](int p) { m_view->SetLoadProgress(p); };
    sink.showSlowPanel = [this](bool v) { m_view->ShowSlowPanel(v); };
    // The reply capacity includes the slack, so the device may send up to m_menuRealSize +
    // kMenuSlack bytes.
    m_comm->commRequestProgress(&Request(kCmdMenuData),
                                &Reply(m_menuBuffer.data(), static_cast<uint32_t>(m_menuBuffer.size())),
                                std::move(sink), [this](int r) { AfterMenu(r); });
}

void TMenuDownload::AfterMenu(int result)
{
    // A reply shorter than the header announced is no menu either.
    if (result != 0 || m_reply.Status != 0 || m_reply.Datalen < m_menuRealSize) {
        m_comm->commEnd();
        EndRun();
        // Cancel, set by Stop, picks text 6 instead of text 52 followed by the code.
        const bool cancelled = m_comm->Cancel.load();
        m_view->ShowLoadPanel(false);
        m_view->HideManufacturerPanel();
        m_view->ShowBox(TBoxKind::Error, false, GetLangText(51),
                        cancelled ? GetLangText(6) : GetLangText(52) + QString::fromLatin1(kErrMenu), {});
        return;
    }
    m_view->ShowLoadPanel(false);
    QString error;
    // A failed cache write is only logged; the downloaded image is still parsed.
    if (!velstra::MenuCacheFile::Write(MenuCacheFile(), m_menuStamp, m_menuBuffer.data(), m_menuRealSize, &error))
        VLOG_HERE(velstra::LOG_WARNING, kDownloadCategory,
                  QStringLiteral("Unable to write the menu cache: ") + error);
    Parse();
}

void TMenuDownload::Parse()
{
    // The third progress step: the image is parsed into the menu model and
    // then freed.
    Progress(3);
    // A negative result marks a damaged image. The buffer is released before the check on both
    // paths.
    const int parsed = m_menu->ParseFile(m_menuBuffer.data(), static_cast<int>(m_menuRealSize));
    m_menuBuffer.clear();
    m_menuBuffer.shrink_to_fit();
    if (parsed < 0) {
        m_comm->commEnd();
        EndRun();
        m_view->ShowBox(TBoxKind::Error, true, GetLangText(3),
                        QStringLiteral("The device menu is damaged and cannot be used.\n"
                                       "Menu zařízení je poškozené a nelze je použít."),
                        [this] { Exit(1); });
        return;
    }
    // 256 entries are handed to MENU_Find_Manufact, and a negative count becomes 0, which gives no
    // tiles.
    std::vector<velstra::classic::menu_item_t> list(256);
    const int count = std::max(0, m_menu->MENU_Find_Manufact(list));
    Progress(7);
    // The manufacturers' tiles.
    std::vector<TManufacturerTile> tiles;
    tiles.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const velstra::classic::menu_item_t& item = list[static_cast<size_t>(i)];
        TManufacturerTile tile;
        tile.caption = item.Text;
        tile.id = item.Key;
        // An Index outside the Image table leaves the tile without a picture.
        if (item.Index >= 0 && static_cast<size_t>(item.Index) < m_menu->Image.size()) {
            // A picture name that is not one plain name component shows no picture.
            tile.picture = ManufacturerPicture(LogoFolder, m_menu->Image[static_cast<size_t>(item.Index)].ManufIcon());
        }
        tiles.push_back(tile);
    }
    m_view->ShowTiles(tiles);
    // The status line asks for a manufacturer (and says when the menu came
    // from the cache).
    m_view->SetStatusText(GetLangText(8) + QLatin1Char(' ') + (m_offline ? GetLangText(9) : QString()));
    // The dictionaries load on a worker; Finish follows.
    LoadDictionaries();
}

void TMenuDownload::LoadDictionaries()
{
    // A previous worker is joined first, because assigning to a joinable std::thread terminates
    // the program.
    JoinWorker();
    m_workerCancel = false;
    IStarterLink* link = m_comm->Link();
    if (!m_offline && link) {
        m_view->SetLoadProgress(0);
        m_view->ShowLoadPanel(true);
        m_dictTicker->start();
    }
    velstra::classic::CZV_Dict* dict = m_dict;
    // The worker gets copies of these values, not this. The dictionary and the cancel flag must
    // outlive it, which the destructor's join ensures.
    const std::atomic<bool>* cancel = &m_workerCancel;
    const bool offline = m_offline;
    const TPollTiming timing = WorkerTiming;
    m_worker = std::thread([dict, link, cancel, offline, timing] {
        // Offline the dictionaries see no link and take "main" from the cache.
        TSleepingDictRequester requester(offline ? nullptr : link, cancel, timing);
        // The requester lives on the worker's stack, so it is swapped in only for the load and the
        // previous one is put back before the thread ends.
        velstra::classic::IDictRequester* before = dict->Requester;
        dict->Requester = &requester;
        dict->LoadMainDicts(0);
        dict->Requester = before;
        velstra::Post(TMenuDownload_dictsLoaded);
    });
}

void TMenuDownload::msg_dictsLoaded()
{
    // The post is the worker's last step, so this join only waits for the thread to return.
    JoinWorker();
    m_dictTicker->stop();
    // After a Stop the worker is joined and the ticker stopped, but Finish is not reached.
    if (m_stopped)
        return;
    m_view->ShowLoadPanel(false);
    Finish();
}

void TMenuDownload::msg_dictMessage(const QStringList& captionAndText)
{
    // A message arriving after Stop, or one without exactly caption and text, is dropped.
    if (m_stopped || captionAndText.size() != 2)
        return;
    m_view->ShowBox(TBoxKind::Error, false, captionAndText[0], captionAndText[1], {});
}

void TMenuDownload::Finish()
{
    // Menu and dictionaries are in: the link closes and the window takes over.
    m_done = true;
    // The view is told whether the menu came from the cache.
    m_comm->commEnd();
    EndRun();
    m_view->DownloadDone(m_offline);
}

} // namespace pivella
