#pragma once
// Sources of device-module update data: the module headers, the group and
// version lists, the modules this device may have, file availability and
// file contents. Each operation reports progress (0..100) and step texts
// through the owner's callbacks and ends with a small result code handed to
// its completion callback; LastError keeps the reason of the last failure as
// plain text.
//
// Operations never block and never pump messages: each is a chain of timer
// steps on the caller's (window) thread, and the completion callback always
// runs later from the event loop, never inside the call that started it.
// Only one operation runs at a time; the arguments it fills (descriptor
// array, list, entries) must stay alive until its completion runs, or until
// the source is destroyed (a destroyed source calls nothing more).
//
// DataSourceInet talks to the module update server over the classic TCP/IP
// link: device packets with the commands 0x4000..0x4005, payloads under
// AES-128-CBC with the key the server hands out when the session opens. The
// key travels in clear, so this keeps the server's format, not a secret.
#include "belvane/ModuleHeader.h"
#include "common/classic/comm_layer.h"
#include "common/device_packet.h"
#include "platform/inifile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velstra {
class TSharedSettings;
}

namespace belvane {

// Result codes of the operations.
enum DataSourceResult : int {
    dsOk = 0,
    dsFileMissing = 1,
    dsInvalidFile = 2,
    dsNoConnection = 3,
    dsNegativeReply = 4,
    dsAccessDenied = 5,
    dsCancelled = 8,
};

// The module server's commands.
inline constexpr uint16_t c_zvpWIZARD_OPEN_SESSION = 0x4000;
inline constexpr uint16_t c_zvpWIZARD_GET_HEADERS = 0x4001;
inline constexpr uint16_t c_zvpWIZARD_LIST_MY_MODULES = 0x4002;
inline constexpr uint16_t c_zvpWIZARD_GET_MODULE_FILE = 0x4003;
inline constexpr uint16_t c_zvpWIZARD_GET_FILE = 0x4004;
inline constexpr uint16_t c_zvpWIZARD_CHECK_FILES = 0x4005;
// Status of a refusal; its data are a zero-terminated text.
inline constexpr uint16_t c_ModuleServerRefusal = 18;

inline constexpr int kSessionKeySize = 16;
inline constexpr int kIdentityBlockBytes = 128;
inline constexpr uint32_t kSessionReplyRoom = 64;
inline constexpr uint32_t kListReplyRoom = 1048576;
inline constexpr uint32_t kFileReplyRoom = 10485760;

using ModuleIV = std::array<uint8_t, 16>;
// The initialisation vector the module server works with, unless
// Belvane.ini says otherwise.
inline constexpr const char* DefaultModuleIVText = "5e0c27f19b46d830c7a2e95b14f6083d";
// 32 hex digits into the vector; false (vector unchanged) for anything else.
bool ParseModuleIV(const QString& text, ModuleIV* iv);
ModuleIV DefaultModuleIV();

// Where and how the module server is reached.
struct TModuleServer {
    QString host;                    // empty: no server
    QString port = QStringLiteral("8080");
    ModuleIV iv = DefaultModuleIV();
    uint16_t cabConstant = 0x5A3C;
    int connectWaitMs = 500;         // one wait for the link to come up
    int disconnectWaitMs = 500;      // one wait for a previous connection to go down
};
// The server of Belvane.ini ([Belvane] ModuleServer, ModuleIV, CabConstant);
// a vector or constant that is not valid is logged and the default used.
TModuleServer ModuleServerFromSettings(const velstra::TSharedSettings& settings);

class DataSource;

// One file a caller wants checked or fetched.
struct tWin_Fdesc {
    QByteArray Name;                 // 8-bit, the name inside its server folder
    uint32_t Class = 0;              // selects the server folder
    DataSource* Owner = nullptr;     // the source that serves this entry
    uint32_t Size = 0;               // the downloaded length
    bool Available = false;          // set by CheckFiles
    QByteArray FileData;             // set by DownloadFile (kept in memory only)
    bool Loaded = false;
};

// The server folder of a file class ("Slovnik\", "Moduly\", ...; empty for
// an unknown class) and the entry's server path (folder and name). Server
// paths keep "\": they are the server's names, not local paths.
QByteArray ServerFolder(uint32_t fileClass);
QByteArray ServerPath(const tWin_Fdesc& entry);

// The command that fetches a file: 0x4003 for names whose extension (from
// the last "." after the last "\" or ":") is exactly ".bin" and that do not
// begin with "Static", else 0x4004.
uint16_t FetchCommand(const QByteArray& name);

// The module list as the server sends it (8-bit, up to its first zero byte):
// every "ZV02/" (any letter case) removed, split at each LF (a CR stays in
// its entry; a final LF gives an empty last entry).
QStringList SplitModuleList(const QByteArray& reply);

// Payload protection of one message (a fresh chain from `iv` each time).
// Pads `data` with zeros to a multiple of 16 and encrypts it in place; the
// pad count (0..15) is returned for the request's ModuleSerial. Empty data
// stay empty (0).
int EncryptPayload(QByteArray& data, const uint8_t key[16], const ModuleIV& iv);
// A reply whose length is a multiple of 16 is decrypted in place and cut by
// `padCount`: true. Another length leaves it as received: true. A pad count
// above 15 or above the length: false, the data unchanged.
bool DecryptPayload(QByteArray& data, uint32_t padCount, const uint8_t key[16], const ModuleIV& iv);

class DataSource {
public:
    using Done = std::function<void(int result)>;
    using ProgressFn = std::function<void(int position)>;
    using LabelFn = std::function<void(const QString& text)>;
    using IniPtr = std::unique_ptr<platform::TIniFile>;

    DataSource(ProgressFn progress, LabelFn label);
    virtual ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // `identity`: the device's 128-byte identity block, or empty. Base: 0.
    virtual void OpenSession(const QByteArray& identity, Done done);
    // Appends one descriptor per module header.
    virtual void LoadHeaders(tWin_MdescArray* descriptors, Done done) = 0;
    // A new INI held in memory, owned by the caller.
    virtual void LoadGroups(IniPtr* ini, Done done) = 0;
    virtual void LoadVersions(IniPtr* ini, Done done) = 0;
    // Base: the single entry "ALL" (every module is allowed), 0.
    virtual void LoadModuleList(QStringList* list, Done done);
    // Sets Available of the entries this source owns.
    virtual void CheckFiles(tWin_Fdesc* entries, int count, Done done) = 0;
    // Fetches an available entry of this source into its FileData.
    virtual void DownloadFile(tWin_Fdesc* entry, Done done) = 0;
    // Base: 0.
    virtual int CloseSession();
    // Base: nothing.
    virtual void Cancel();

    QString LastError;
    // Boxes of the readers (a container with too many records, an unknown
    // header kind); empty: logged.
    MessageSink Notice;

protected:
    void SetBar(int position);
    void SetLabel(const QString& text);
    // Runs `done` with `result` from the event loop (unless the source is gone).
    void Finish(const Done& done, int result);
    // Runs `step` after `ms` milliseconds from the event loop.
    void After(int ms, std::function<void()> step);
    QObject* Context() const { return m_context.get(); }

private:
    ProgressFn m_progress;
    LabelFn m_label;
    std::unique_ptr<QObject> m_context;   // owns the pending timer steps
};

class DataSourceInet : public DataSource {
public:
    DataSourceInet(const TModuleServer& server, ProgressFn progress, LabelFn label);
    ~DataSourceInet() override;

    void OpenSession(const QByteArray& identity, Done done) override;
    void LoadHeaders(tWin_MdescArray* descriptors, Done done) override;
    void LoadGroups(IniPtr* ini, Done done) override;
    void LoadVersions(IniPtr* ini, Done done) override;
    void LoadModuleList(QStringList* list, Done done) override;
    void CheckFiles(tWin_Fdesc* entries, int count, Done done) override;
    void DownloadFile(tWin_Fdesc* entry, Done done) override;
    int CloseSession() override;
    void Cancel() override;

    // ---- the exchange's own steps (public for tests) ----
    struct Reply {
        int rc = 0;               // RunTask's code: 0, -1, -2, -5 or -6
        uint32_t status = 0;
        uint32_t moduleSerial = 0;
        QByteArray data;          // the received bytes (at most the room)
    };
    using ReplyDone = std::function<void(const Reply& reply)>;
    // One request on the link, polled every 10 ms: -1 without a link, -2
    // when the link refuses the task, -5 when it failed (or still runs after
    // a cancel), -6 for a reply with a non-zero Status, else 0. The request
    // data go out as given (EncryptRequest is the caller's).
    void RunTask(uint16_t command, uint16_t moduleSerial, const QByteArray& data, uint32_t room, ReplyDone done);
    // Fetches a file by server path into `*out`: the length received (after
    // decryption for 0x4004), or 0 for a failure or an empty reply.
    void FetchFile(const QByteArray& name, uint32_t room, QByteArray* out, std::function<void(qsizetype length)> done);
    // Pads and encrypts request data while the session is open; returns the
    // ModuleSerial the request carries.
    uint16_t EncryptRequest(QByteArray& data) const;
    // Decrypts a reply while the session is open; false when its pad count
    // does not fit (the data stay as received).
    bool DecryptReply(Reply& reply) const;

    bool SessionOpen() const { return m_sessionOpen; }
    bool Cancelled() const { return m_cancelled; }
    int32_t LastSpeed() const { return m_lastSpeed; }
    velstra::classic::TCommLayer* Link() const { return m_link.get(); }
    const TModuleServer& Server() const { return m_server; }

private:
    struct Task {
        velstra::packet_desc_t request{};
        velstra::packet_desc_t reply{};
        QByteArray requestData;
        std::vector<uint8_t> replyData;
    };

    QString LinkError() const;
    // Fails a step: LastError, the link asked to disconnect, `result`.
    void Fail(const Done& done, const QString& error, int result = dsNegativeReply);
    // The decrypted reply of a step that must bring data; otherwise the step
    // fails with its DSI text and the reason, and false comes back.
    bool TakeReply(const Reply& received, const QString& error, const Done& done, Reply& reply);
    void PollTask(std::shared_ptr<Task> task, ReplyDone done);
    void WaitDisconnected(int waits, std::function<void()> next, Done done);
    void ConnectAttempt(int attempt, std::function<void()> next, Done done);
    void ConnectWait(int attempt, int wait, std::function<void()> next, Done done);
    void SendOpen(const QByteArray& identity, Done done);
    void LoadIni(int labelText, const char* file, const char* errorText, IniPtr* ini, Done done);

    TModuleServer m_server;
    std::unique_ptr<velstra::classic::TCommLayer> m_link;
    uint8_t m_sessionKey[kSessionKeySize] = {};
    bool m_sessionOpen = false;
    bool m_cancelled = false;
    int32_t m_lastSpeed = -1;
    // Buffers of tasks the link may still touch (a cancel while busy): kept
    // until the link has stopped.
    std::vector<std::shared_ptr<Task>> m_parked;
};

} // namespace belvane
