#include "tomvera/DeviceDownload.h"
#include "tomvera/EOBDFile.h"
#include "tomvera/Lang.h"
#include "tomvera/RecordEdit.h"
#include "common/SharedSettings.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "common/classic/comm_layer_USB.h"
#include "platform/atomic_file.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <exception>

namespace tomvera {

namespace {

const QString kCaption = QStringLiteral("Archive");
const QString kDriverCaption = QStringLiteral("Driver not found");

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
    ChooseLocalName(m_files[m_index].name);
}

void TDeviceDownload::ChooseLocalName(const QString& name)
{
    const QString path = m_localFolder + name;
    m_view.SetStatus(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        CreateAndRead(path);
        return;
    }
    m_wait = Wait::User;
    m_waitUser = true;
    m_afterOverwrite = [this, name](bool accepted, const QString& chosen) {
        if (!accepted) {
            ++m_index;   // this file is skipped
            DownloadNext();
        } else if (chosen == name) {
            CreateAndRead(m_localFolder + name);
        } else if (const int refusal = RecordNameRefusal(chosen, m_localViews)) {
            // Said why, then asked again.
            Box(Text(refusal) + QLatin1Char('\n') + chosen, kCaption, true, [this, name] { ChooseLocalName(name); });
        } else {
            ChooseLocalName(chosen);
        }
    };
    m_view.AskOverwrite(m_fileTime, name);
}

void TDeviceDownload::CreateAndRead(const QString& localPath)
{
    m_localPath = localPath;
    m_out = std::make_unique<platform::TAtomicFile>();
    if (!m_out->Open(localPath)) {
        SkipFile(76, m_out->ErrorText());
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
        if (m_out->Device().write(reinterpret_cast<const char*>(m_replyBuffer.data()), take) != take) {
            // The device is left in the middle of the file: the next file's
            // first read starts afresh.
            SkipFile(77, m_localPath + QStringLiteral(": ") + m_out->Device().errorString());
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
    if (!m_out->Commit()) {
        SkipFile(77, m_out->ErrorText());
        return;
    }
    m_out.reset();
    if (m_folder == DevFolderEobd) {
        // The record is read and written again, which stamps its checksum.
        try {
            EOBDFile record(m_localPath);
            record.Save(m_localPath);
        } catch (const std::exception& e) {
            SkipFile(77, QString::fromLocal8Bit(e.what()));
            return;
        }
    }
    // Written: the summary counts it.
    ++m_transferred;
    {
        // The device's date of the file (a failure to set it is of no matter).
        QFile f(m_localPath);
        if (f.open(QIODevice::ReadWrite))
            f.setFileTime(m_fileTime, QFileDevice::FileModificationTime);
    }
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
