#include "tomvera/DeviceDownload.h"
#include "tomvera/EOBDFile.h"
#include "tomvera/Lang.h"
#include "tomvera/RecordEdit.h"
#include "common/SharedSettings.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "common/classic/comm_layer_USB.h"
#include "platform/atomic_file.h"
#include "platform/system_reason.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

namespace tomvera {

namespace {

const QString kCaption = QStringLiteral("Archive");
const QString kDriverCaption = QStringLiteral("Driver not found");

// The file and why it could not be stored, the reason in the program's
// language.
QString StoreFailure(const QString& path, int err)
{
    return err ? path + QStringLiteral(": ") + platform::SystemReason(err) : path;
}

} // namespace

TDeviceDownload::TDeviceDownload(IDownloadView& view, DownloadSetup setup) : m_view(view), m_setup(std::move(setup)) {}

TDeviceDownload::~TDeviceDownload()
{
    m_out.reset();
    if (m_link) {
        // Only when the dialog goes while an operation runs (the program ends).
        m_link->Disconnect();
        m_link->Shutdown();
        m_link->WaitFor();
        m_link.reset();
    }
}

int64_t TDeviceDownload::Now() const
{
    if (m_setup.clock)
        return m_setup.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString TDeviceDownload::Text(int n) const
{
    return m_setup.text ? m_setup.text(n) : GetLangText(n);
}

void TDeviceDownload::Begin()
{
    m_busy = true;
    m_completed = false;
    m_transferred = 0;
    m_wait = Wait::None;
    m_waitUser = false;
}

void TDeviceDownload::Finish(bool completed, bool closeDialog)
{
    m_out.reset();
    m_busy = false;
    m_wait = Wait::None;
    m_waitUser = false;
    m_completed = completed;
    m_view.OperationEnded(closeDialog);
}

void TDeviceDownload::Resume(bool ok)
{
    Next next = std::move(m_next);
    m_next = nullptr;
    m_wait = Wait::None;
    if (next)
        next(ok);
}

void TDeviceDownload::Box(const QString& text, const QString& caption, bool error, std::function<void()> then)
{
    m_wait = Wait::User;
    m_waitUser = true;
    m_afterBox = std::move(then);
    m_view.ShowBox(text, caption, error);
}

void TDeviceDownload::Continue()
{
    if (!m_waitUser || !m_afterBox)
        return;
    auto then = std::move(m_afterBox);
    m_afterBox = nullptr;
    m_waitUser = false;
    m_wait = Wait::None;
    then();
}

void TDeviceDownload::AnswerOverwrite(bool accepted, const QString& name)
{
    if (!m_waitUser || !m_afterOverwrite)
        return;
    auto then = std::move(m_afterOverwrite);
    m_afterOverwrite = nullptr;
    m_waitUser = false;
    m_wait = Wait::None;
    then(accepted, name);
}

void TDeviceDownload::Tick()
{
    switch (m_wait) {
    case Wait::Connect:
        if (m_link && m_link->IsConnected()) {
            Resume(true);
        } else if (++m_polls >= kConnectPolls || Now() - m_waitStart >= int64_t(kConnectPolls) * kTickMs) {
            Next next = std::move(m_next);
            m_next = nullptr;
            Box(Text(69), kCaption, true, [next] { next(false); });
        }
        break;
    case Wait::Request: {
        const int state = m_link ? m_link->GetTaskState() : velstra::classic::TASK_SEND_FAILED;
        if (state == velstra::classic::TASK_DONE) {
            Resume(true);
        } else if (state == velstra::classic::TASK_SEND_FAILED || state == velstra::classic::TASK_RECV_FAILED) {
            Next next = std::move(m_next);
            m_next = nullptr;
            Box(Text(70), kCaption, true, [next] { next(false); });
        } else if (++m_polls >= kRequestPolls || Now() - m_waitStart >= int64_t(kRequestPolls) * kTickMs) {
            Resume(false);   // still running: failed, without a box
        }
        break;
    }
    case Wait::LinkEnd:
        if (!m_link || m_link->Finished()) {
            if (m_link)
                m_link->WaitFor();
            m_link.reset();
            Resume(true);
        }
        break;
    case Wait::None:
    case Wait::User:
        break;
    }
}

// ---- the link ----

void TDeviceDownload::Connect(Next then)
{
    const velstra::TSharedSettings settings(velstra::SettingsReader::Tomvera, m_setup.suiteFolder);
    const QString ip = settings.ReadText(velstra::BelvaneIni::Ip);
    const QString connection = settings.ReadText(velstra::BelvaneIni::Connection);

    const bool usb = connection == QLatin1String("USB");
    QString address = ip;
    if (usb) {
        const bool present = m_setup.usbDriverPresent ? m_setup.usbDriverPresent()
                                                      : velstra::classic::TCommLayerUSB::IsUSBDriverPresent();
        if (!present) {
            Box(Text(177), kDriverCaption, true, [then] { then(false); });
            return;
        }
        address = QStringLiteral("USB");
    }
    if (m_setup.makeLink)
        m_link = m_setup.makeLink(usb);
    else if (usb)
        m_link = std::make_unique<velstra::classic::TCommLayerUSB>(true, velstra::classic::UsbProducts::All);
    else
        m_link = std::make_unique<velstra::classic::TCommLayerTCPIP>(true);
    if (!m_link) {
        Box(Text(68), kCaption, true, [then] { then(false); });
        return;
    }

    m_view.SetStatus(Text(151) + QStringLiteral(" (") + address + QLatin1Char(')'));
    m_link->SetRemoteHost(address, m_setup.port);
    m_link->SetSendTimeout(kLinkTimeout);
    m_link->SetRecvTimeout(kLinkTimeout);
    m_link->SetPingPeriod(kPingPeriodMs);
    m_link->Start();
    m_link->Connect();
    m_wait = Wait::Connect;
    m_polls = 0;
    m_waitStart = Now();
    m_next = std::move(then);
}

void TDeviceDownload::Request(uint32_t command, const QByteArray& payload, uint32_t replyCapacity, Next then)
{
    if (!m_link) {
        then(false);
        return;
    }
    m_requestData = payload;
    if (m_replyBuffer.size() != replyCapacity)
        m_replyBuffer.assign(replyCapacity, 0);
    m_request = velstra::MakeRequest(command, reinterpret_cast<uint8_t*>(m_requestData.data()),
                                     static_cast<uint32_t>(m_requestData.size()));
    m_reply = velstra::MakeReply(m_replyBuffer.data(), replyCapacity);
    if (m_link->StartTask(&m_request, &m_reply) != 0) {
        then(false);
        return;
    }
    m_wait = Wait::Request;
    m_polls = 0;
    m_waitStart = Now();
    m_next = std::move(then);
}

void TDeviceDownload::Disconnect(std::function<void()> then)
{
    if (!m_link) {
        then();
        return;
    }
    m_link->Disconnect();
    m_link->Shutdown();
    m_wait = Wait::LinkEnd;
    m_next = [then = std::move(then)](bool) { then(); };
}

// ---- list ----

void TDeviceDownload::StartList(int folder)
{
    if (m_busy)
        return;
    Begin();
    m_view.ListCleared();
    ListStep(folder, [this] { Finish(true); });
}

void TDeviceDownload::ListStep(int folder, std::function<void()> after)
{
    Connect([this, folder, after](bool ok) {
        if (!ok) {
            Disconnect(after);
            return;
        }
        m_view.SetStatus(Text(150));
        Request(velstra::c_zvpFILE_LIST, ListPayload(folder), kListReplySize, [this, after](bool done) {
            if (done) {
                m_view.SetStatus(Text(152));
                const uint32_t len = std::min<uint32_t>(m_reply.Datalen, kListReplySize);
                auto files = ParseFileList(
                    QByteArray(reinterpret_cast<const char*>(m_replyBuffer.data()), static_cast<qsizetype>(len)), len);
                m_view.SetStatus(Text(files.empty() ? 153 : 154));
                m_view.ListReceived(std::move(files));
            }
            Disconnect(after);
        });
    });
}

// ---- download ----

void TDeviceDownload::StartDownload(int folder, const QString& localFolder, std::vector<int> localViews,
                                    std::vector<DeviceFileEntry> files, bool deleteAfter)
{
    if (m_busy)
        return;
    Begin();
    m_folder = folder;
    m_localFolder = localFolder;
    m_localViews = std::move(localViews);
    if (!m_localFolder.isEmpty() && !m_localFolder.endsWith(QLatin1Char('/')))
        m_localFolder += QLatin1Char('/');
    m_files = std::move(files);
    m_index = 0;
    m_deleteAfter = deleteAfter;
    m_view.SetProgress(0);
    if (localFolder.isEmpty() || !QFileInfo(localFolder).isDir()) {
        Box(Text(71) + localFolder, kCaption, true, [this] { Finish(false, true); });
        return;
    }
    m_view.SetStatus(Text(149));
    m_view.SetProgress(5);
    Connect([this](bool ok) {
        if (!ok) {
            Disconnect([this] { Finish(false); });
            return;
        }
        m_view.SetStatus(Text(150));
        DownloadNext();
    });
}

void TDeviceDownload::Stop(int text, const QString& suffix)
{
    m_out.reset();   // the temporary file goes; a file of the final name stays as it was
    Disconnect([this, text, suffix] { Box(Text(text) + suffix, kCaption, true, [this] { Finish(false); }); });
}

void TDeviceDownload::SkipFile(int text, QString detail)
{
    // The file goes (its temporary file with it); the link and the rest of
    // the batch stay.
    m_out.reset();
    QString message = Text(text);
    if (!detail.isEmpty())
        message += QLatin1Char('\n') + detail;
    Box(message, kCaption, true, [this] {
        ++m_index;
        DownloadNext();
    });
}

void TDeviceDownload::DownloadNext()
{
    if (m_index >= m_files.size()) {
        Disconnect([this] {
            QString summary = Text(80);
            summary.replace(QStringLiteral("%d"), QString::number(m_transferred));
            Box(summary, kCaption, false, [this] {
                m_view.SetProgress(0);
                m_view.ListCleared();
                ListStep(m_folder, [this] { Finish(true); });
            });
        });
        return;
    }
    const DeviceFileEntry& e = m_files[m_index];
    m_view.SetProgress(10);
    m_fileTime = e.FileTime();
    if (!m_fileTime.isValid())
        m_fileTime = QDateTime::currentDateTime();
    m_view.SetStatus(e.name);
    // A name that cannot be a file name here, or under which the record
    // would be listed nowhere: the file is not fetched at all. (A name
    // chosen in the file-exists dialog is checked there.)
    if (const int refusal = RecordNameRefusal(e.name, m_localViews)) {
        SkipFile(refusal, e.name);
        return;
    }
    OpenFile();
}

void TDeviceDownload::OpenFile()
{
    const DeviceFileEntry& e = m_files[m_index];
    Request(velstra::c_zvpFILE_OPEN, PathPayload(m_folder, e.rawName), kOpenReplySize, [this](bool ok) {
        if (!ok) {
            Stop(72);
            return;
        }
        AfterOpen();
    });
}

void TDeviceDownload::AfterOpen()
{
    const uint32_t len = std::min<uint32_t>(m_reply.Datalen, kOpenReplySize);
    // An empty reply, or one too short to carry the size: no such file.
    const auto size = OpenReplySize(m_replyBuffer.data(), len);
    if (!size) {
        SkipFile(73, m_files[m_index].name);
        return;
    }
    m_view.SetProgress(20);
    if (static_cast<int64_t>(*size) > kMaxDeviceFileSize) {
        SkipFile(74, m_files[m_index].name);
        return;
    }
    m_remaining = static_cast<int64_t>(*size);
    m_view.SetProgress(30);
    ChooseLocalName(m_files[m_index].name, [this](const QString& path, std::optional<platform::FileStamp> replace) {
        CreateAndRead(path, std::move(replace));
    });
}

void TDeviceDownload::ChooseLocalName(const QString& name, Chosen then)
{
    const QString path = m_localFolder + name;
    m_view.SetStatus(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        then(path, std::nullopt);
        return;
    }
    if (NoFileToAskAbout(path)) {
        // No answer to the question could let the download replace it.
        SkipFile(76, NoFileFailure(path, EEXIST));
        return;
    }
    // What stands there now is what the user is asked about, and the only
    // file an answer to overwrite may replace.
    const std::optional<platform::FileStamp> asked = platform::AgreeToReplace(path);
    m_wait = Wait::User;
    m_waitUser = true;
    m_afterOverwrite = [this, name, asked, then](bool accepted, const QString& chosen) {
        if (!accepted) {
            ++m_index;   // this file is skipped (its finished copy goes)
            m_out.reset();
            DownloadNext();
        } else if (chosen == name) {
            then(m_localFolder + name, asked);
        } else if (const int refusal = RecordNameRefusal(chosen, m_localViews)) {
            // Said why, then asked again.
            Box(Text(refusal) + QLatin1Char('\n') + chosen, kCaption, true,
                [this, name, then] { ChooseLocalName(name, then); });
        } else if (NoFileToAskAbout(m_localFolder + chosen)) {
            // A folder typed as the name: said, then asked again.
            Box(Text(76) + QLatin1Char('\n') + NoFileFailure(m_localFolder + chosen, EEXIST), kCaption, true,
                [this, name, then] { ChooseLocalName(name, then); });
        } else {
            ChooseLocalName(chosen, then);
        }
    };
    m_view.AskOverwrite(m_fileTime, name);
}

bool TDeviceDownload::NoFileToAskAbout(const QString& path)
{
    const QFileInfo what(path);
    return !what.isSymLink() && what.exists() && !what.isFile();
}

QString TDeviceDownload::NoFileFailure(const QString& path, int err) const
{
    // What stands under the name, when it is no file a download replaces.
    const QFileInfo what(path);
    if (what.isSymLink())
        return path + QStringLiteral(": ") + Text(kTextLinkNotReplaced);
    if (what.isDir())
        return path + QStringLiteral(": ") + Text(kTextFolderNotReplaced);
    if (what.exists() && !what.isFile())
        return path + QStringLiteral(": ") + platform::SystemReason(platform::FileRule::NotRegularFile);
    return StoreFailure(path, err);
}

void TDeviceDownload::CreateAndRead(const QString& localPath, std::optional<platform::FileStamp> replace)
{
    m_localPath = localPath;
    m_replace = std::move(replace);
    m_out = std::make_unique<platform::TAtomicFile>();
    if (!m_out->Open(localPath)) {
        SkipFile(76, NoFileFailure(localPath, m_out->ErrorCode()));
        return;
    }
    m_block = 0;
    if (m_remaining == 0) {
        FileDone();   // an empty file has no block to read
        return;
    }
    ReadBlock(true);
}

void TDeviceDownload::ReadBlock(bool first)
{
    const DeviceFileEntry& e = m_files[m_index];
    const uint32_t command = first ? velstra::c_zvpFILE_READ : velstra::c_zvpFILE_READ_NEXT;
    const QByteArray payload = first ? PathPayload(m_folder, e.rawName) : QByteArray();
    Request(command, payload, kBlockSize, [this](bool ok) {
        const uint32_t len = std::min<uint32_t>(m_reply.Datalen, kBlockSize);
        if (!ok || len == 0) {
            Stop(78);
            return;
        }
        // More than announced: the file ends at the announced size.
        const int64_t take = std::min<int64_t>(len, m_remaining);
        errno = 0;
        if (m_out->Device().write(reinterpret_cast<const char*>(m_replyBuffer.data()), take) != take) {
            const int err = errno ? errno : EIO;
            // The device is left in the middle of the file: the next file's
            // first read starts afresh.
            SkipFile(77, StoreFailure(m_localPath, err));
            return;
        }
        ++m_block;
        m_view.SetProgress(30 + (m_block % 64));
        m_remaining -= take;
        if (m_remaining > 0)
            ReadBlock(false);
        else
            FileDone();
    });
}

void TDeviceDownload::FileDone()
{
    QFile& out = m_out->Device();
    if (m_folder == DevFolderEobd) {
        // The record is read and written again, which stamps its checksum;
        // before it takes its name, so that only the stamped record does.
        errno = 0;
        QByteArray old;
        if (!out.flush() || !out.seek(0) || (old = out.readAll()).size() != out.size()) {
            SkipFile(77, StoreFailure(m_localPath, errno ? errno : EIO));
            return;
        }
        QByteArray stamped;
        try {
            stamped = EOBDFile(m_out->TempPath()).SavedOver(old);
        } catch (const std::exception& e) {
            SkipFile(77, QString::fromLocal8Bit(e.what()));
            return;
        }
        errno = 0;
        if (!out.resize(0) || !out.seek(0) || out.write(stamped) != stamped.size() || !out.flush()) {
            SkipFile(77, StoreFailure(m_localPath, errno ? errno : EIO));
            return;
        }
    }
    // The device's date of the file (a failure to set it is of no matter);
    // a rename keeps it. Set once every byte has gone out, or a later
    // write would move it.
    out.flush();
    out.setFileTime(m_fileTime, QFileDevice::FileModificationTime);
    Store();
}

void TDeviceDownload::Store()
{
    const int err = m_out->CommitTo(m_localPath, m_replace);
    if (err == EEXIST) {
        // Another file stands under the name now (another archive's record,
        // or the one the user agreed to replace changed meanwhile): it stays,
        // and the user is asked again; the finished file waits beside it.
        ChooseLocalName(QFileInfo(m_localPath).fileName(),
                        [this](const QString& path, std::optional<platform::FileStamp> replace) {
                            if (!platform::RegularFileExists(path) &&
                                (QFileInfo::exists(path) || QFileInfo(path).isSymLink())) {
                                // Overwrite asked for what is no file (a link, or a
                                // folder put there while the question was open), which
                                // a download never replaces.
                                SkipFile(76, NoFileFailure(path, EEXIST));
                                return;
                            }
                            m_localPath = path;
                            m_replace = std::move(replace);
                            Store();
                        });
        return;
    }
    if (err != 0) {
        SkipFile(77, StoreFailure(m_localPath, err));
        return;
    }
    m_out.reset();
    // Stored under its name: the summary counts it.
    ++m_transferred;
    m_view.SetProgress(95);
    if (m_deleteAfter) {
        DeleteInDevice();
        return;
    }
    m_view.SetProgress(100);
    ++m_index;
    DownloadNext();
}

void TDeviceDownload::DeleteInDevice()
{
    const DeviceFileEntry& e = m_files[m_index];
    Request(velstra::c_zvpFILE_DELETE, PathPayload(m_folder, e.rawName), kDeleteReplySize, [this](bool ok) {
        if (!ok) {
            Stop(79);
            return;
        }
        if (m_reply.Status != 0) {
            Stop(79, QStringLiteral("(2)"));
            return;
        }
        m_view.SetProgress(100);
        ++m_index;
        DownloadNext();
    });
}

} // namespace tomvera
