#pragma once
// The simulator's packet engine: the packet a handler sees, the state of one
// connection, the request log and the table of command handlers.
//
// A command file adds its handlers through one registrar (see commands.h):
//
//     void RegisterMyCommands(Engine& engine, const Options& options)
//     {
//         engine.registerCommand(9, [](const Packet& req, Session& s) {
//             Packet reply = ReplyTo(req);
//             AppendU32(reply.data, 156, s.bigEndian);
//             return std::vector<Packet>{reply};
//         });
//     }
//
// Handlers run on the connection's own thread; several connections may run
// at once, so state shared between connections goes into DeviceState under
// its mutex, and state of one connection into Session::values.
#include "common/device_protocol.h"
#include <QByteArray>
#include <QString>
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

// Reply flag of the device packet.
constexpr uint16_t kReplyFlag = velstra::c_zvpREPLY;
// Status of the reply to a command the simulator does not know.
constexpr uint16_t kStatusUnknownCommand = 0x0001;
// Largest payload of one packet.
constexpr uint32_t kMaxData = velstra::c_zvpMAX_DATA;

// One packet as a handler receives or returns it (header numbers in host
// order; data as they travel).
struct Packet {
    uint16_t command = 0;
    uint16_t moduleSerial = 0;
    uint16_t status = 0;
    QByteArray data;
};

// A reply packet for a request: command | 0x8000, status 0, no data.
inline Packet ReplyTo(const Packet& request, uint16_t status = 0)
{
    Packet p;
    p.command = static_cast<uint16_t>(request.command | kReplyFlag);
    p.status = status;
    return p;
}

// Cuts data to n bytes, or pads them with zero bytes to n.
void CutOrPad(QByteArray& data, uint32_t n);

// Appends numbers in the device's data byte order.
void AppendU16(QByteArray& out, uint16_t v, bool bigEndian);
void AppendU32(QByteArray& out, uint32_t v, bool bigEndian);

// Fault switches: how the simulator misbehaves on purpose.
struct Faults {
    int delayMs = 0;             // --delay-ms N: wait before each reply
    int stray = 0;               // --stray N: N bytes 0x55 before each reply
    bool mismatchFirst = false;  // --mismatch-first: a reply of another command first
    int cutReply = -1;           // --cut-reply N: only the first N bytes of the reply, then silence
    bool oversize = false;       // --oversize: the header announces 0xA00000 + 1 data bytes
    int dropAfter = -1;          // --drop-after N: close the connection at the request after N answered ones
    bool dropMidReply = false;   // --drop-mid-reply: header and half the data, then close
    int faultCmd = -1;           // --fault-cmd N: faults apply to this command only (-1: every command)
    int faultTimes = 0;          // --fault-times N: faults apply to the first N matching requests (0: always)
    bool badEndSync = false;     // --bad-end-sync: a header with a wrong end sync before the reply
    bool noReplyFlag = false;    // --no-reply-flag: the reply's command lacks 0x8000
    bool silentPing = false;     // --silent-ping: pings (command 0) get no answer

    bool any() const
    {
        return delayMs > 0 || stray > 0 || mismatchFirst || cutReply >= 0 || oversize || dropAfter >= 0 ||
               dropMidReply || badEndSync || noReplyFlag || silentPing;
    }
};

// Program and server options (see main.cpp --help).
// The UDP responder (device search): off unless --udp.
struct UdpOptions {
    bool enabled = false;            // --udp
    int port = 10000;                // --udp-port N: the "BRDC" frames (0: a free port)
    int modulePort = 30718;          // --udp-module-port N: the network-module query (0: a free port)
    bool answerModule = true;        // --udp-answer module|brdc|both
    bool answerBroadcast = true;
    QString serial;                  // --udp-serial TEXT (default: the menu's device text)
    QString mac = QStringLiteral("02:11:22:33:44:55");  // --udp-mac
    QString address;                 // --udp-address: what "BRDR" answers carry (default: --listen)
    bool shortModule = false;        // --udp-short-module: 29-byte module answers
    bool shortBroadcast = false;     // --udp-short-brdr: 27-byte "BRDR" answers
    bool serial8E = false;           // --udp-serial-8e: the serial's fifth byte is 0x8E
    bool serial15 = false;           // --udp-serial-15: the serial fills all 15 bytes of its field
    int repeat = 1;                  // --udp-repeat N: each answer goes out N times
    bool noTcp = false;              // --no-tcp: answers, but no TCP listener
};

// The module update server (a second listener): off unless --update or
// --update-port. Its switches make it refuse or misbehave on purpose.
struct UpdateOptions {
    bool enabled = false;            // --update
    int port = 8080;                 // --update-port N (0: a free port)
    QString contentDir;              // --update-content DIR (default: the content folder's "update")
    bool hasModules = false;         // --update-modules TEXT: the module list ("\n" for LF)
    QString modules;
    bool ipflood = false;            // --update-ipflood: refuse the session with "IPFLOOD <address>"
    bool hasRefusal = false;         // --update-refuse TEXT: refuse the session with this text
    QString refusal;
    bool refuseEmpty = false;        // --update-refuse-empty: a refusal without data
    int keyLength = 16;              // --update-key-length N: the session key's length
    bool reply33 = false;            // --update-reply-33: files come as their first 33 bytes in clear
    int padCount = -1;               // --update-pad N: encrypted replies carry this pad count
    bool shortCheck = false;         // --update-short-check: the check reply lacks its last byte
    bool badContainer = false;       // --update-bad-container: a container header that is refused
    int delayMs = 0;                 // --update-delay-ms N: the headers request waits N ms
    bool drop = false;               // --update-drop: the connection closes at the headers request
    QString iv;                      // --update-iv HEX: 32 hex digits (default: the suite's)
    int cabConstant = 0x5A3C;        // --update-cab-constant N
};

struct Options {
    QString contentDir;          // --content DIR (default: DefaultContentDir())
    int port = 10000;            // --port N (0: a free port)
    QString listen = QStringLiteral("127.0.0.1");  // --listen ADDR
    bool bigEndian = true;       // --little-endian clears it
    bool edition = false;        // --edition: the descriptor names the edition's device type (263)
    bool logRequests = false;    // --log-requests: one "REQ ..." line per request on stdout
    bool logRequestData = false; // --log-request-data: the lines end with the request's data in hex
    // The server keeps every request in its request log (the tests read it);
    // the devsim program, which runs for as long as a user works, keeps none.
    bool keepRequestLog = true;
    Faults faults;
    int holdInitMs = 0;          // --hold-init MS: the communication init goes on this long before it ends
    int holdProcedureMs = 0;     // --hold-procedure MS: a procedure keeps its screen this long, whatever the answer
    int rateBytesPerS = 0;       // --rate BYTES_PER_S: replies trickle out at this rate (0: at once)
    int rateCommand = -1;        // --rate-cmd N: only the replies of command N trickle (-1: every reply)
    int scopeChannels = 8;       // --scope-channels 4|8: channels of the oscilloscope function
    bool scopeMainModule = false; // --scope-main-module: pings answer module serial 1 until the scope starts
    std::vector<std::string> scopeFaults;  // --scope-fault NAME: misbehaviour of the oscilloscope (scope.h)
    // --set KEY=VALUE: free settings for command files (read with value()).
    std::map<std::string, std::string> settings;
    UdpOptions udp;
    UpdateOptions update;

    std::string value(const std::string& key, const std::string& fallback = {}) const
    {
        auto it = settings.find(key);
        return it == settings.end() ? fallback : it->second;
    }
    // A number setting, decimal or 0x hex, up to maxValue; none when it is
    // not set, or (with a line on stderr) when it is no such number.
    std::optional<uint32_t> number(const std::string& key, uint32_t maxValue = 0xFFFFFFFFu) const;
};

// The content folder used when --content is not given: "content" beside the
// program when it exists, else the content folder of the source tree.
QString DefaultContentDir();

// The request log keeps at most this many data bytes of each request.
constexpr qsizetype kLoggedDataMax = 64 * 1024;
// The data bytes a request line shows (--log-request-data).
constexpr qsizetype kLoggedDataLineMax = 64;
// A connection keeps at most this many data bytes of the last request of
// each command (Session::lastRequest).
constexpr qsizetype kSessionDataMax = 512;

// One logged request.
struct RequestRecord {
    int64_t ms = 0;              // steady clock, ms
    uint16_t command = 0;
    uint32_t length = 0;
    QByteArray data;             // the request's data, at most kLoggedDataMax bytes of them
    uint64_t connection = 0;     // Session::id of the connection that sent it
    uint16_t moduleSerial = 0;   // the request's ModuleSerial
};

// The requests received so far (all connections of a server); thread-safe.
class RequestLog {
public:
    void add(RequestRecord record);
    std::vector<RequestRecord> entries() const;
    size_t size() const;
    size_t count(uint16_t command) const;
    void clear();
    // Waits until at least n requests are logged; false on time-out.
    bool waitForCount(size_t n, int timeoutMs) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<RequestRecord> m_entries;
};

// State that outlives a connection (one per server), guarded by its mutex.
struct DeviceState {
    std::mutex mutex;
    std::map<std::string, std::any> values;
};

// State of one connection, handed to every handler of that connection.
struct Session {
    uint64_t id = 0;                     // 1, 2, ... per server
    QString peer;                        // the peer's address as the server saw it
    bool bigEndian = true;               // the device's data byte order
    const Options* options = nullptr;    // never null inside a handler
    DeviceState* device = nullptr;       // never null inside a handler
    // The data of the last request of each command this connection sent (at
    // most kSessionDataMax bytes): which commands it has sent, and what. It
    // stays small however long the connection lives.
    std::map<uint16_t, QByteArray> lastRequest;
    std::map<std::string, std::any> values;  // free state of command files
    // Set while the server stops (null outside a server): a handler that
    // waits (a held reply, a paced screen) ends its wait at once, so that
    // the program ends on TERM at once.
    const std::atomic<bool>* stopping = nullptr;
    bool stopped() const { return stopping != nullptr && stopping->load(); }

    // The value under key, created from init when missing.
    template <class T>
    T& value(const std::string& key, T init = T{})
    {
        auto it = values.find(key);
        if (it == values.end() || !std::any_cast<T>(&it->second))
            it = values.insert_or_assign(key, std::any(std::move(init))).first;
        return *std::any_cast<T>(&it->second);
    }
};

// The table of command handlers.
class Engine {
public:
    // Returns the packets to send in answer, in order (usually one reply;
    // none sends nothing).
    using Handler = std::function<std::vector<Packet>(const Packet& request, Session& session)>;

    // A later registration of the same command replaces the earlier one.
    void registerCommand(uint16_t command, Handler handler);
    bool hasCommand(uint16_t command) const;
    std::vector<uint16_t> commands() const;

    // Runs the handler of the request's command; an unknown command gets a
    // reply with command | 0x8000 and kStatusUnknownCommand.
    std::vector<Packet> handle(const Packet& request, Session& session) const;

private:
    std::map<uint16_t, Handler> m_handlers;
};

} // namespace devsim
