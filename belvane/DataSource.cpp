/*
 * Supplies the update wizard with sessions, module headers, lists and files. The DataSource base
 * answers at once with defaults, while DataSourceInet gets them from the module server over a TCP
 * link. Every operation that takes a Done reports through a single-shot timer owned by m_context,
 * so the callback runs after the call has returned. DataSourceInet sends each request through
 * RunTask, which starts a task on the link and polls it until PollTask turns it into a Reply with
 * rc 0 or a negative code. OpenSession must come first: it reconnects with bounded retries and
 * stores the server's reply as the session key. From then on, request payloads and plain-file
 * replies are AES-CBC encrypted with that key and the configured IV, and the pad count travels in
 * the module serial field.
 */
#include "belvane/DataSource.h"
#include "belvane/Aes.h"
#include "belvane/CABLib.h"
#include "belvane/Lang.h"
#include "common/SharedSettings.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "platform/codepage.h"
#include "platform/debuglog.h"
#include "platform/tick.h"

#include <QTimer>
#include <algorithm>

namespace belvane {

// ---- settings and pure helpers ----

bool ParseModuleIV(const QString& text, ModuleIV* iv)
{
    // Exactly 32 hex digits after trimming. The characters are checked here because
    // QByteArray::fromHex skips invalid ones. On failure iv is left untouched.
    const QString t = text.trimmed();
    if (t.size() != 32)
        return false;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    const QByteArray bytes = QByteArray::fromHex(t.toLatin1());
    if (bytes.size() != 16)
        return false;
    std::copy(bytes.begin(), bytes.end(), iv->begin());
    return true;
}

ModuleIV DefaultModuleIV()
{
    ModuleIV iv{};
    ParseModuleIV(QString::fromLatin1(DefaultModuleIVText), &iv);
    return iv;
}

TModuleServer ModuleServerFromSettings(const velstra::TSharedSettings& settings)
{
    namespace BI = velstra::BelvaneIni;
    TModuleServer server;
    server.host = settings.ReadText(BI::ModuleServer).trimmed();
    const QString ivText = settings.ReadText(BI::ModuleIV);
    if (!ParseModuleIV(ivText, &server.iv)) {
        platform::DebugLog(QStringLiteral("Module server: ModuleIV is not 32 hex digits, the default is used"));
        server.iv = DefaultModuleIV();
    }
    // Values outside 0..0xFFFF, such as 70000 or -1, fall back to the default constant.
    const int constant = settings.ReadInteger(BI::CabConstant);
    if (constant < 0 || constant > 0xFFFF) {
        platform::DebugLog(QStringLiteral("Module server: CabConstant is not a 16-bit number, the default is used"));
        server.cabConstant = DefaultCabTableConstant;
    } else {
        server.cabConstant = static_cast<uint16_t>(constant);
    }
    return server;
}

QByteArray ServerFolder(uint32_t fileClass)
{
    // Maps a file class to its server folder, ending in a backslash; an unknown class gives an
    // empty prefix, so the path is the bare name.
    switch (fileClass) {
    case mfcDictionary: return QByteArrayLiteral("Slovnik\\");
    case mfcAutoProcedure: return QByteArrayLiteral("Ovira\\");
    case mfcMenu: return QByteArrayLiteral("Menu\\");
    case mfcModule: return QByteArrayLiteral("Moduly\\");
    case mfcStatic1:
    case mfcStatic2: return QByteArrayLiteral("Static\\");
    default: return QByteArray();
    }
}

QByteArray ServerPath(const tWin_Fdesc& entry)
{
    return ServerFolder(entry.Class) + entry.Name;
}

uint16_t FetchCommand(const QByteArray& name)
{
    // The extension counts only after the last backslash or colon. "Moduly\P0012.bin" gets the
    // module-file command, "Static\x.bin" the plain-file command; the ".bin" comparison is
    // case-sensitive.
    const qsizetype sep = std::max(name.lastIndexOf('\\'), name.lastIndexOf(':'));
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray ext = dot > sep ? name.mid(dot) : QByteArray();
    if (ext == ".bin" && !name.startsWith("Static"))
        return c_zvpWIZARD_GET_MODULE_FILE;
    return c_zvpWIZARD_GET_FILE;
}

QStringList SplitModuleList(const QByteArray& reply)
{
    QByteArray text = reply;
    // Everything from the first zero byte on is ignored.
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    // Every occurrence, wherever it stands, in any letter case.
    static const QByteArray prefix("zv02/");
    QByteArray lower = text.toLower();
    // toLower keeps the length of an 8-bit text, so positions in lower match those in text. The
    // search resumes at the same index because the removal shifts the following bytes there.
    // Example: "ZV02/a\nzv02/b" becomes "a\nb", giving two entries.
    for (qsizetype at = lower.indexOf(prefix); at >= 0; at = lower.indexOf(prefix, at)) {
        text.remove(at, prefix.size());
        lower.remove(at, prefix.size());
    }
    QStringList list;
    for (const QByteArray& line : text.split('\n'))
        list << platform::FromCp1250(line);
    // Splitting an empty text yields one empty entry, which is removed here.
    if (text.isEmpty())
        list.clear();   // an empty text has no entries
    return list;
}

int EncryptPayload(QByteArray& data, const uint8_t key[16], const ModuleIV& iv)
{
    if (data.isEmpty())
        return 0;
    // Zero padding up to a whole block: 20 bytes get 12 pad bytes (32 in all), and 32 bytes get
    // none. The count is returned so the receiver can remove it.
    const int pad = (16 - static_cast<int>(data.size() % 16)) % 16;
    data.append(QByteArray(pad, '\0'));
    AesContext ctx;
    // A fresh context per payload, so every payload starts its own CBC chain from the configured
    // IV.
    AesSetKey(&ctx, iv.data(), key, 16, true);
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    AesEncrypt(&ctx, p, p, static_cast<int>(data.size()));
    return pad;
}

bool DecryptPayload(QByteArray& data, uint32_t padCount, const uint8_t key[16], const ModuleIV& iv)
{
    if (data.size() % 16 != 0)
        return true;   // not an encrypted reply: kept as received
    // Checked before decrypting, so data is untouched when false is returned.
    if (padCount > 15 || padCount > static_cast<uint32_t>(data.size()))
        return false;
    if (data.isEmpty())
        return true;
    AesContext ctx;
    AesSetKey(&ctx, iv.data(), key, 16, true);
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    AesDecrypt(&ctx, p, p, static_cast<int>(data.size()));
    // Removes the zero padding the sender reported.
    data.chop(padCount);
    return true;
}

// ---- the base ----

DataSource::DataSource(ProgressFn progress, LabelFn label)
    : m_progress(std::move(progress))
    , m_label(std::move(label))
    , m_context(std::make_unique<QObject>())
{
}

DataSource::~DataSource() = default;

void DataSource::OpenSession(const QByteArray&, Done done)
{
    // The identity is ignored; the base has no session to open.
    LastError.clear();
    Finish(done, dsOk);
}

void DataSource::LoadModuleList(QStringList* list, Done done)
{
    LastError.clear();
    list->clear();
    // The base source offers the single entry "ALL".
    list->append(QStringLiteral("ALL"));
    Finish(done, dsOk);
}

int DataSource::CloseSession()
{
    LastError.clear();
    return dsOk;
}

void DataSource::Cancel() {}

void DataSource::SetBar(int position)
{
    if (m_progress)
        m_progress(position);
}

void DataSource::SetLabel(const QString& text)
{
    if (m_label)
        m_label(text);
}

void DataSource::Finish(const Done& done, int result)
{
    // The result is captured by value and delivered from the event loop, never inside the caller's
    // own call.
    After(0, [done, result] {
        if (done)
            done(result);
    });
}

void DataSource::After(int ms, std::function<void()> step)
{
    // With m_context as the timer's context object, steps still pending are dropped once the
    // DataSource that owns it is destroyed.
    QTimer::singleShot(ms, m_context.get(), std::move(step));
}

// ---- the module server ----

namespace {

// Interval between task-state polls.
constexpr int kPollMs = 10;
// Pause after asking the link to disconnect or connect.
constexpr int kSettleMs = 100;
// Most disconnect checks before OpenSession gives up.
constexpr int kDisconnectWaits = 12;
// Connection attempts, each with up to kConnectWaits checks.
constexpr int kConnectAttempts = 12;
constexpr int kConnectWaits = 10;

QString PadError(uint32_t padCount)
{
    return QStringLiteral("the reply's pad count %1 does not fit its length").arg(padCount);
}

} // namespace

DataSourceInet::DataSourceInet(const TModuleServer& server, ProgressFn progress, LabelFn label)
    : DataSource(std::move(progress), std::move(label))
    , m_server(server)
{
    auto link = std::make_unique<velstra::classic::TCommLayerTCPIP>(true);
    link->SetRemoteHost(server.host, server.port);
    link->SetPing(false);
    link->SetRecvTimeout(6000);
    // The link connects only when asked: a failed request leaves it down.
    link->SetReconnect(false);
    // The link runs from construction; OpenSession connects it.
    link->Start();
    m_link = std::move(link);
}

DataSourceInet::~DataSourceInet()
{
    // The link thread first: it may still hold a parked task's buffers.
    m_link.reset();
    m_parked.clear();
}

QString DataSourceInet::LinkError() const
{
    return m_link ? m_link->GetLastError() : QString();
}

void DataSourceInet::Fail(const Done& done, const QString& error, int result)
{
    // The link is dropped, so the next OpenSession starts from a fresh connection.
    LastError = error;
    if (m_link)
        m_link->Disconnect();
    Finish(done, result);
}

uint16_t DataSourceInet::EncryptRequest(QByteArray& data) const
{
    // Before a session opens, or with nothing to send, the payload goes plain with pad count 0.
    if (!m_sessionOpen || data.isEmpty())
        return 0;
    return static_cast<uint16_t>(EncryptPayload(data, m_sessionKey, m_server.iv));
}

bool DataSourceInet::DecryptReply(Reply& reply) const
{
    if (!m_sessionOpen)
        return true;
    // The reply's module serial carries the pad count.
    return DecryptPayload(reply.data, reply.moduleSerial, m_sessionKey, m_server.iv);
}

bool DataSourceInet::TakeReply(const Reply& received, const QString& error, const Done& done, Reply& reply)
{
    // A failed task or an empty reply adds the link's own error text; a bad pad count adds the pad
    // message. On success reply holds the decrypted copy.
    if (received.rc != 0 || received.data.isEmpty()) {
        Fail(done, error + LinkError());
        return false;
    }
    reply = received;
    if (!DecryptReply(reply)) {
        Fail(done, error + PadError(reply.moduleSerial));
        return false;
    }
    return true;
}

void DataSourceInet::RunTask(uint16_t command, uint16_t moduleSerial, const QByteArray& data, uint32_t room,
                             ReplyDone done)
{
    Reply failed;
    // Without a link the result is rc -1, and a task the link refuses to start gives -2; both are
    // reported from a timer like any reply.
    if (!m_link) {
        failed.rc = -1;
        After(0, [done, failed] { done(failed); });
        return;
    }
    // The task is shared because the link works through pointers into its request and reply
    // buffers, which must outlive this call. requestData is the copy that MakeRequest points into.
    auto task = std::make_shared<Task>();
    task->requestData = data;
    task->request = velstra::MakeRequest(command, reinterpret_cast<uint8_t*>(task->requestData.data()),
                                         static_cast<uint32_t>(task->requestData.size()));
    task->request.ModuleSerial = moduleSerial;
    task->replyData.assign(room, 0);
    // With no room, the reply gets no buffer at all.
    task->reply.Data = room ? task->replyData.data() : nullptr;
    task->reply.Capacity = room;
    if (m_link->StartTask(&task->request, &task->reply) != 0) {
        failed.rc = -2;
        After(0, [done, failed] { done(failed); });
        return;
    }
    After(kPollMs, [this, task, done] { PollTask(task, done); });
}

void DataSourceInet::PollTask(std::shared_ptr<Task> task, ReplyDone done)
{
    const int32_t state = m_link->GetTaskState();
    // Keeps polling while the task is busy and not cancelled; progress is shown only once bytes
    // have moved.
    if (state == velstra::classic::TASK_BUSY && !m_cancelled) {
        if (m_link->GetTransferredBytes() != 0)
            SetBar(m_link->GetProgress());
        After(kPollMs, [this, task, done] { PollTask(task, done); });
        return;
    }
    Reply reply;
    if (state == velstra::classic::TASK_BUSY)
        m_parked.push_back(task);   // the link may still write into it
    reply.status = task->reply.Status;
    reply.moduleSerial = task->reply.ModuleSerial;
    // -5 means the task did not finish. -6 means the server answered with a nonzero status; its
    // data is still copied, which SendOpen uses to read a refusal text.
    if (state != velstra::classic::TASK_DONE) {
        reply.rc = -5;
    } else {
        // Never more than the buffer the link was given.
        const uint32_t length = std::min<uint32_t>(task->reply.Datalen, task->reply.Capacity);
        reply.data = QByteArray(reinterpret_cast<const char*>(task->replyData.data()), length);
        reply.rc = task->reply.Status != 0 ? -6 : 0;
    }
    done(reply);
}

void DataSourceInet::FetchFile(const QByteArray& name, uint32_t room, QByteArray* out,
                               std::function<void(qsizetype length)> done)
{
    SetBar(0);
    out->clear();
    if (!m_link || !m_link->IsConnected()) {
        // A length of 0 always means nothing was fetched; an empty reply reports the same.
        After(0, [done] { done(0); });
        return;
    }
    const uint16_t command = FetchCommand(name);
    // The request is the name with a terminating zero byte, padded and encrypted once a session is
    // open.
    QByteArray data = name + QByteArray(1, '\0');
    const uint16_t serial = EncryptRequest(data);
    RunTask(command, serial, data, room, [this, command, out, done](const Reply& r) {
        if (r.rc != 0 || r.data.isEmpty()) {
            done(0);
            return;
        }
        Reply reply = r;
        // Only plain-file replies are decrypted here; module-file replies are passed on as
        // received.
        if (m_sessionOpen && command == c_zvpWIZARD_GET_FILE && !DecryptReply(reply)) {
            platform::DebugLog(QStringLiteral("Module server: ") + PadError(reply.moduleSerial));
            done(0);
            return;
        }
        *out = reply.data;
        done(out->size());
    });
}

// ---- OpenSession ----

void DataSourceInet::OpenSession(const QByteArray& identity, Done done)
{
    LastError.clear();
    m_lastSpeed = -1;
    SetLabel(GetLangText(211));
    SetBar(0);
    // Until a new key arrives, requests go plain and DecryptReply passes replies through
    // unchanged.
    m_sessionOpen = false;
    m_link->Disconnect();
    // Order: disconnect, settle, wait until the link is down, connect, settle, retry the
    // connection, then send the open request.
    After(kSettleMs, [this, identity, done] {
        WaitDisconnected(0,
                         [this, identity, done] {
                             m_link->Connect();
                             After(kSettleMs, [this, identity, done] {
                                 ConnectAttempt(1, [this, identity, done] { SendOpen(identity, done); }, done);
                             });
                         },
                         done);
    });
}

void DataSourceInet::WaitDisconnected(int waits, std::function<void()> next, Done done)
{
    // Checks up to kDisconnectWaits times, disconnectWaitMs apart; still connected after that
    // gives DSI19 and a negative reply.
    if (!m_link->IsConnected()) {
        next();
        return;
    }
    if (waits >= kDisconnectWaits) {
        LastError = QStringLiteral("DSI19: Unable to disconnect previous comm.");
        Finish(done, dsNegativeReply);
        return;
    }
    After(m_server.disconnectWaitMs, [this, waits, next, done] { WaitDisconnected(waits + 1, next, done); });
}

void DataSourceInet::ConnectAttempt(int attempt, std::function<void()> next, Done done)
{
    if (m_link->IsConnected()) {
        next();
        return;
    }
    if (attempt > kConnectAttempts) {
        // No connection: no text of our own, the caller reports code 3.
        Finish(done, dsNoConnection);
        return;
    }
    // Each attempt asks the link to connect again before waiting.
    m_link->Connect();
    ConnectWait(attempt, 0, next, done);
}

void DataSourceInet::ConnectWait(int attempt, int wait, std::function<void()> next, Done done)
{
    // Cancellation is checked before every wait.
    if (m_cancelled) {
        Finish(done, dsCancelled);
        return;
    }
    After(m_server.connectWaitMs, [this, attempt, wait, next, done] {
        // The attempt ends when the link is up or its kConnectWaits waits run out. Short of the
        // last attempt, ConnectAttempt then either runs next, if connected, or connects again.
        if (m_link->IsConnected() || wait + 1 >= kConnectWaits) {
            if (attempt >= kConnectAttempts) {
                Finish(done, dsNoConnection);
                return;
            }
            ConnectAttempt(attempt + 1, next, done);
            return;
        }
        ConnectWait(attempt, wait + 1, next, done);
    });
}

void DataSourceInet::SendOpen(const QByteArray& identity, Done done)
{
    SetBar(50);
    QByteArray data;
    if (!identity.isEmpty()) {
        // The identity is cut or zero-padded to exactly kIdentityBlockBytes; an empty identity
        // sends an empty request.
        data = identity.left(kIdentityBlockBytes);
        data.append(QByteArray(kIdentityBlockBytes - data.size(), '\0'));
    }
    // Never encrypted: no session is open yet.
    RunTask(c_zvpWIZARD_OPEN_SESSION, 0, data, kSessionReplyRoom, [this, done](const Reply& r) {
        // Only a successful reply of exactly the key's size opens the session.
        if (r.rc == 0 && r.data.size() == kSessionKeySize) {
            std::copy(r.data.begin(), r.data.end(), m_sessionKey);
            m_sessionOpen = true;
            SetBar(100);
            Finish(done, dsOk);
            return;
        }
        if (r.rc == -6 && r.status == c_ModuleServerRefusal) {
            // The last data byte is the text's terminator.
            QByteArray text = r.data.left(std::max<qsizetype>(0, r.data.size() - 1));
            const qsizetype zero = text.indexOf('\0');
            if (zero >= 0)
                text.truncate(zero);
            // After the flood marker, the text from byte 8 on (past the seven letters and one more
            // byte) follows text 221.
            if (text.startsWith("IPFLOOD"))
                Fail(done, QStringLiteral("DSI11: ") + GetLangText(221) + platform::FromCp1250(text.mid(8)),
                     dsAccessDenied);
            else
                Fail(done, QStringLiteral("DSI13: ") + GetLangText(223), dsAccessDenied);
            return;
        }
        // Every other failure, including a wrong-size key reply, ends with DSI02 and the link's
        // error text.
        Fail(done, QStringLiteral("DSI02: Unable to open session on server\n") + LinkError());
    });
}

// ---- headers, lists and files ----

void DataSourceInet::LoadHeaders(tWin_MdescArray* descriptors, Done done)
{
    LastError.clear();
    m_lastSpeed = -1;
    SetLabel(GetLangText(212));
    SetBar(0);
    RunTask(c_zvpWIZARD_GET_HEADERS, 0, QByteArray(), kListReplyRoom, [this, descriptors, done](const Reply& r) {
        static const QString error = QStringLiteral("DSI03: Unable to download headers from server\n");
        Reply reply;
        if (!TakeReply(r, error, done, reply))
            return;
        SetLabel(GetLangText(213));
        // Container messages go to Notice, or to the debug log when there is none.
        CCABLib cab(m_server.cabConstant, Notice ? Notice : MessageSink([](const QString& caption, const QString& text) {
            platform::DebugLog(caption + QStringLiteral(": ") + text);
        }));
        // Open's result is not checked: a refused container has no records, so nothing is read and
        // dsOk is still reported.
        cab.Open(std::make_unique<TMemoryStream>(reply.data));
        static const QByteArray pattern("Moduly\\*.bin");
        // The first pass counts matches so the second can show progress; with four matches the bar
        // shows 0, 25, 50 and 75.
        int count = 0;
        // FindNext returns the match's own index, so ++index steps past it.
        for (int index = 0; cab.FindNext(index, pattern); ++index)
            ++count;
        int k = 0;
        for (int index = 0;; ++index) {
            const CabRecord* record = cab.FindNext(index, pattern);
            if (!record)
                break;
            cab.SelectRecord(record);
            ReadModuleHeader(*descriptors, &cab, record->NameText(), false, Notice);
            if (count != 0)
                SetBar(k * 100 / count);
            ++k;
        }
        Finish(done, dsOk);
    });
}

void DataSourceInet::LoadIni(int labelText, const char* file, const char* errorText, IniPtr* ini, Done done)
{
    LastError.clear();
    m_lastSpeed = -1;
    SetLabel(GetLangText(labelText));
    // Shared so the buffer FetchFile writes through its raw pointer lives until the callback runs.
    auto bytes = std::make_shared<QByteArray>();
    const QString error = QString::fromLatin1(errorText);
    FetchFile(QByteArray(file), kListReplyRoom, bytes.get(), [this, bytes, error, ini, done](qsizetype length) {
        if (length == 0) {
            Fail(done, error + LinkError());
            return;
        }
        *ini = std::make_unique<platform::TIniFile>(platform::TIniFile::FromText(*bytes));
        Finish(done, dsOk);
    });
}

void DataSourceInet::LoadGroups(IniPtr* ini, Done done)
{
    LoadIni(214, "Groups2.ini", "DSI04: Unable to download file: Groups2.ini\n", ini, std::move(done));
}

void DataSourceInet::LoadVersions(IniPtr* ini, Done done)
{
    LoadIni(215, "Version2.ini", "DSI05: Unable to download file: Version2.ini\n", ini, std::move(done));
}

void DataSourceInet::LoadModuleList(QStringList* list, Done done)
{
    LastError.clear();
    m_lastSpeed = -1;
    SetBar(0);
    SetLabel(GetLangText(216));
    list->clear();
    RunTask(c_zvpWIZARD_LIST_MY_MODULES, 0, QByteArray(), kListReplyRoom, [this, list, done](const Reply& r) {
        if (r.rc != 0) {
            Fail(done, QStringLiteral("DSI15: Unable to download available modules list from server\n") + LinkError());
            return;
        }
        // A reply that succeeded but is empty gets its own error code.
        if (r.data.isEmpty()) {
            Fail(done, QStringLiteral("DSI06: ") + QStringLiteral("\n\nZero-length c_zvpWIZARD_LIST_MY_MODULES"));
            return;
        }
        Reply reply = r;
        if (!DecryptReply(reply)) {
            Fail(done, QStringLiteral("DSI15: Unable to download available modules list from server\n") +
                           PadError(reply.moduleSerial));
            return;
        }
        SetLabel(GetLangText(213));
        *list = SplitModuleList(reply.data);
        Finish(done, dsOk);
    });
}

void DataSourceInet::CheckFiles(tWin_Fdesc* entries, int count, Done done)
{
    LastError.clear();
    m_lastSpeed = -1;
    SetBar(0);
    SetLabel(GetLangText(217));
    QByteArray text;
    std::vector<tWin_Fdesc*> mine;
    for (int i = 0; i < count; ++i) {
        // Only entries this source owns are asked about; the order of mine matches the order of
        // the request lines.
        if (entries[i].Owner != this)
            continue;
        text += ServerPath(entries[i]) + "\r\n";
        mine.push_back(&entries[i]);
    }
    if (mine.empty()) {
        Finish(done, dsOk);
        return;
    }
    // Drops the last CRLF and adds a terminator. Example: two entries give
    // "Moduly\a.bin\r\nMenu\b" plus a zero byte.
    text.chop(2);
    text.append('\0');
    const uint16_t serial = EncryptRequest(text);
    // One status byte per listed file, plus 15, the most padding DecryptPayload accepts.
    const uint32_t room = static_cast<uint32_t>(mine.size()) + 15;
    RunTask(c_zvpWIZARD_CHECK_FILES, serial, text, room, [this, mine, done](const Reply& r) {
        static const QString error = QStringLiteral("DSI07: Unable to check file availability on server\n");
        Reply reply;
        if (!TakeReply(r, error, done, reply))
            return;
        SetLabel(GetLangText(213));
        // A reply shorter than the list leaves the rest not available.
        for (size_t i = 0; i < mine.size(); ++i)
            mine[i]->Available = static_cast<qsizetype>(i) < reply.data.size() && reply.data[i] == 1;
        Finish(done, dsOk);
    });
}

void DataSourceInet::DownloadFile(tWin_Fdesc* entry, Done done)
{
    LastError.clear();
    // Entries that are unavailable or belong to another source are skipped, yet still report dsOk.
    if (!entry->Available || entry->Owner != this) {
        Finish(done, dsOk);
        return;
    }
    // The label shows the speed measured by the previous download, or nothing before the first
    // one.
    SetLabel(GetLangText(210) + (m_lastSpeed == -1 ? QStringLiteral("...")
                                                   : QStringLiteral(" (%1kB/s)...").arg(m_lastSpeed)));
    const QByteArray path = ServerPath(*entry);
    auto bytes = std::make_shared<QByteArray>();
    const uint32_t start = platform::GetTickCount();
    FetchFile(path, kFileReplyRoom, bytes.get(), [this, entry, path, bytes, start, done](qsizetype length) {
        if (length == 0) {
            Fail(done, QStringLiteral("DSI08: Unable to download file: ") + platform::FromCp1250(path) +
                           QLatin1Char('\n') + LinkError());
            return;
        }
        // Unsigned subtraction still gives the right difference if the tick count wraps.
        const uint32_t elapsed = platform::GetTickCount() - start;
        if (elapsed != 0)
            m_lastSpeed = static_cast<int32_t>(static_cast<uint32_t>(length) / elapsed);
        // Kept in memory: nothing from the server is written to disk here.
        entry->FileData = *bytes;
        entry->Size = static_cast<uint32_t>(length);
        entry->Loaded = true;
        Finish(done, dsOk);
    });
}

int DataSourceInet::CloseSession()
{
    // Only the connection is dropped; no request is sent to the server.
    if (m_link)
        m_link->Disconnect();
    return dsOk;
}

void DataSourceInet::Cancel()
{
    // The flag stops PollTask and ConnectWait at their next step, and Shutdown stops the link
    // itself.
    m_cancelled = true;
    if (m_link)
        m_link->Shutdown();
}

} // namespace belvane
