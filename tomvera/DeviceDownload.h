#pragma once
// The device file download without windows: listing a device folder and
// copying the checked files into the archive's folders, on the classic link.
//
// It never waits: the dialog calls Tick() every 50 ms while Busy(), and each
// tick looks at the link once. A connection is given up after 102 ticks, a
// request after 500, or once as much time as that many ticks take has
// passed (a busy window's timer comes late; the wait does not grow with it). Whatever needs the user (an error box, the information box, the
// file-exists question) goes to the view; the machine then rests until the
// dialog answers with Continue() or AnswerOverwrite(), and the dialog pauses
// its timer meanwhile. The link's end is a state too: the link thread is
// asked to end and the ticks look until it has.
//
// Files are written to a temporary name in the target folder and take the
// final name only when complete; a stop removes the temporary file, so an
// existing file of that name stays whole. The name is looked at before the
// transfer (the file-exists dialog asks when a file stands there), and the
// finished file takes it only as the user agreed then
// (platform/agreed_name.h): a free name only while it is still free, a file
// the user agreed to replace only while it is that same file, unchanged.
// A record another archive put under the name during the transfer (or the
// agreed file changed meanwhile) is left as it is: the file-exists dialog
// asks again, with its choices, while the finished file waits beside the
// name; a cancel there drops it. No file is stored under a
// name the record name rule refuses (RecordNameRefusal: not one plain file
// name, or one no list of the target folder would show): a name typed into
// the file-exists dialog so is refused with the rule's text and the dialog
// asked again. A failure that concerns one file alone (the device has no
// such file, it is too large, its own name is refused by that rule, it
// cannot be made or written here) is shown and the batch goes on with the
// next file; a failed exchange with the device stops the batch. The summary
// counts the files stored under their names.
#include "tomvera/DeviceFiles.h"
#include "common/device_packet.h"
#include "platform/agreed_name.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velstra::classic {
class TCommLayer;
}
namespace platform {
class TAtomicFile;
}

namespace tomvera {

// What the machine asks of its dialog.
class IDownloadView {
public:
    virtual ~IDownloadView() = default;
    virtual void SetStatus(const QString& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // A box: error (true) or information icon. The machine rests until Continue().
    virtual void ShowBox(const QString& text, const QString& caption, bool error) = 0;
    // The file-exists dialog for `name` (file time `when`); the machine rests
    // until AnswerOverwrite().
    virtual void AskOverwrite(const QDateTime& when, const QString& name) = 0;
    // The list operation has begun: the list is emptied and disabled.
    virtual void ListCleared() = 0;
    // The list reply has arrived (files may be empty).
    virtual void ListReceived(std::vector<DeviceFileEntry> files) = 0;
    // The operation has ended; the dialog's controls come back, or the
    // dialog closes (the download's folder does not exist).
    virtual void OperationEnded(bool closeDialog) = 0;
};

struct DownloadSetup {
    // Belvane.ini's folder, with its trailing "/".
    QString suiteFolder;
    // The device's port ("10000"); tests may reach a simulator elsewhere.
    QString port = QStringLiteral("10000");
    // Whether the USB library loads; none: the classic USB link's own check.
    std::function<bool()> usbDriverPresent;
    // Makes the link (suspended); none: the classic TCP/IP or USB link.
    std::function<std::unique_ptr<velstra::classic::TCommLayer>(bool usb)> makeLink;
    // Texts by number (the archive's table); none: GetLangText.
    std::function<QString(int)> text;
    // A steady clock in milliseconds; none: the system's.
    std::function<int64_t()> clock;
};

class TDeviceDownload {
public:
    static constexpr int kTickMs = 50;
    static constexpr int kConnectPolls = 102;
    static constexpr int kRequestPolls = 500;
    static constexpr uint32_t kListReplySize = 10000;
    static constexpr uint32_t kOpenReplySize = 10000;
    static constexpr uint32_t kBlockSize = 0x200000;
    static constexpr uint32_t kDeleteReplySize = 100;
    // The link's time-outs in its 10 ms units, and its ping period in ms.
    static constexpr int kLinkTimeout = 1000;
    static constexpr uint32_t kPingPeriodMs = 1000;

    TDeviceDownload(IDownloadView& view, DownloadSetup setup);
    ~TDeviceDownload();
    TDeviceDownload(const TDeviceDownload&) = delete;
    TDeviceDownload& operator=(const TDeviceDownload&) = delete;

    // Belvane.ini's folder (read at each connection).
    void SetSuiteFolder(const QString& folder) { m_setup.suiteFolder = folder; }

    // Lists a device folder (DeviceFolder).
    void StartList(int folder);
    // Downloads the given files of `folder` into `localFolder` (ending in
    // "/"), whose lists are those of `localViews` (ViewsOfFolder), deleting
    // each in the device afterwards when `deleteAfter`; the folder is listed
    // again at the end.
    void StartDownload(int folder, const QString& localFolder, std::vector<int> localViews,
                       std::vector<DeviceFileEntry> files, bool deleteAfter);

    // One step; call every kTickMs while Busy() and not WaitingForUser().
    void Tick();
    bool Busy() const { return m_busy; }
    bool WaitingForUser() const { return m_waitUser; }
    // The box the view showed has closed.
    void Continue();
    // The file-exists dialog closed: accepted with the name it holds, or cancelled.
    void AnswerOverwrite(bool accepted, const QString& name);

    // The last operation's result: the files written (summary count), and
    // whether it ran to its end.
    int Transferred() const { return m_transferred; }
    bool Completed() const { return m_completed; }
    // Whether a link exists (an operation holds one).
    bool HasLink() const { return static_cast<bool>(m_link); }

private:
    using Next = std::function<void(bool ok)>;
    enum class Wait { None, Connect, Request, LinkEnd, User };

    QString Text(int n) const;
    // The failure to store under `path` (errno `err`), saying what stands
    // there when it is a link, a folder or another file that is no file.
    QString NoFileFailure(const QString& path, int err) const;
    // Whether a folder or a special file stands under `path` (not a link):
    // nothing the file-exists question could let a download replace.
    static bool NoFileToAskAbout(const QString& path);
    void Begin();
    void Box(const QString& text, const QString& caption, bool error, std::function<void()> then);
    void Finish(bool completed, bool closeDialog = false);
    void Resume(bool ok);

    // The link routines: each ends by calling `then` from a later tick (or at once).
    void Connect(Next then);
    void Request(uint32_t command, const QByteArray& payload, uint32_t replyCapacity, Next then);
    void Disconnect(std::function<void()> then);

    // The list operation.
    void ListStep(int folder, std::function<void()> after);
    // The download, one file at a time.
    void DownloadNext();
    void OpenFile();
    void AfterOpen();
    // What the user chose for a name: the path, and the file there the
    // user agreed to replace (none: only a free name).
    using Chosen = std::function<void(const QString& path, std::optional<platform::FileStamp> replace)>;
    // Asks about `name` in the local folder when a file stands under it (a
    // link too: again and again for every other name typed that is taken
    // too); a cancel skips the file. A folder or a special file under the
    // name, which no answer lets a download replace, is said at once and
    // the file skipped; typed as another name, it is said and the question
    // about `name` comes again.
    void ChooseLocalName(const QString& name, Chosen then);
    void CreateAndRead(const QString& localPath, std::optional<platform::FileStamp> replace);
    void ReadBlock(bool first);
    void FileDone();
    // The finished file takes its name as agreed, or the user is asked again.
    void Store();
    void DeleteInDevice();
    void Stop(int text, const QString& suffix = QString());
    // A failure of this one file (no such file in the device, too large,
    // or the file cannot be made or written here): its box, then the next
    // file.
    void SkipFile(int text, QString detail);   // by value: it may name the file that goes

    IDownloadView& m_view;
    DownloadSetup m_setup;

    bool m_busy = false;
    bool m_completed = false;
    int m_transferred = 0;

    // The waiting state and what comes after it.
    Wait m_wait = Wait::None;
    bool m_waitUser = false;
    int m_polls = 0;
    int64_t m_waitStart = 0;
    int64_t Now() const;
    Next m_next;
    std::function<void()> m_afterBox;
    std::function<void(bool, QString)> m_afterOverwrite;

    std::unique_ptr<velstra::classic::TCommLayer> m_link;
    velstra::packet_desc_t m_request{};
    velstra::packet_desc_t m_reply{};
    QByteArray m_requestData;
    std::vector<uint8_t> m_replyBuffer;

    // The download.
    int m_folder = 0;
    QString m_localFolder;
    std::vector<int> m_localViews;
    std::vector<DeviceFileEntry> m_files;
    size_t m_index = 0;
    bool m_deleteAfter = false;
    QDateTime m_fileTime;
    int64_t m_remaining = 0;
    int m_block = 0;
    QString m_localPath;
    std::optional<platform::FileStamp> m_replace;
    std::unique_ptr<platform::TAtomicFile> m_out;
};

} // namespace tomvera
