#pragma once
// The bar's local request server: another program asks the bar, over TCP,
// to start Pivella or Zozer. A request is four bytes, 10 02 10 01 (Pivella,
// whatever the starter setting says) or 10 02 10 02 (Zozer); the server never
// answers. Each connection is read in passes of one, two or four bytes:
//   one byte, not 10: the pass ends;
//   one byte, not 02: the pass ends;
//   two bytes a b: 10 01 starts Pivella, 10 02 Zozer, anything else nothing.
// So bytes in front of a request are skipped one or two at a time, and a
// request can start only one of the two fixed programs.
//
// Listening: port 10010 on the loopback address unless the settings name
// another address; at most 16 connections at once; a connection silent for
// 60 s is closed. When all 16 places are taken, a new connection takes the
// place of the one that has been silent longest, so silent peers cannot
// lock real requests out. A connection that begins like an HTTP request (a
// web page in a browser posting to the port) is closed unread: a request of
// the bar never begins with a letter. Connections are served on the thread
// that owns the server (the bar's window thread), driven by the event loop,
// so one silent peer holds up nobody and the request handler may touch
// windows.
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace belvane {

enum class TBarRequest { StartPivella, StartZozer };

// The pass reader of one connection, fed one byte at a time.
class TRequestReader {
public:
    // The request completed by this byte, if any.
    std::optional<TBarRequest> Feed(uint8_t byte);
    // True between passes (no partial request held).
    bool Idle() const { return m_state == 0; }

private:
    int m_state = 0;
    uint8_t m_a = 0;
};

// Tells a connection that begins like an HTTP request: a method of three
// to sixteen capital letters, then a space ("GET /", "POST /", "PRI *").
// Fed the connection's first bytes one at a time until it decides.
class THttpStart {
public:
    enum Verdict { Undecided, Http, NotHttp };
    Verdict Feed(uint8_t byte);
    Verdict Current() const { return m_verdict; }

private:
    Verdict m_verdict = Undecided;
    int m_letters = 0;
};

// The programs the server has just started, by kind: a request for a kind
// whose program was started less than `startingMs` ago is not carried out,
// so a burst of requests (many on one connection, or on several) starts one
// program. The bar cannot see when a started program is up; the time stands
// for its start.
class TStartGate {
public:
    static constexpr int kStartingMs = 10 * 1000;
    using Clock = std::function<qint64()>;   // a steady clock in ms

    explicit TStartGate(int startingMs = kStartingMs, Clock clock = {});
    // True when no program of this kind is starting.
    bool MayStart(TBarRequest kind) const;
    // A program of this kind was started now.
    void Started(TBarRequest kind);

private:
    int m_startingMs;
    Clock m_clock;
    std::optional<qint64> m_started[2];
};

class TRequestServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 10010;
    static constexpr int kMaxConnections = 16;
    static constexpr int kIdleTimeoutMs = 60 * 1000;

    struct Options {
        QHostAddress address{QHostAddress::LocalHost};
        quint16 port = kDefaultPort;   // 0: any free port (tests)
        int maxConnections = kMaxConnections;
        int idleTimeoutMs = kIdleTimeoutMs;
    };

    using Handler = std::function<void(TBarRequest)>;

    explicit TRequestServer(Handler handler, QObject* parent = nullptr);
    ~TRequestServer() override;

    // The listening address from the setting's text: empty means loopback,
    // "0.0.0.0" every IPv4 address, "::" every address; a text that is not
    // an address is logged and loopback is used.
    static QHostAddress AddressFromSetting(const QString& text);

    // Starts listening; false (logged) when it cannot (the port taken, no
    // such address). A running server is stopped first.
    bool Start(const Options& options);
    void Stop();

    bool IsListening() const;
    QHostAddress Address() const;
    quint16 Port() const;
    int ConnectionCount() const { return int(m_open.size()); }
    // Test seam: the bytes read from every connection so far, each one
    // served (its request handled) by the time a caller on the server's
    // thread sees it counted.
    qint64 BytesServedForTests() const { return m_bytesServed; }

private:
    struct Connection;
    void AcceptPending();
    void Serve(Connection& c);
    void Drop(QTcpSocket* socket);
    Connection* Find(QTcpSocket* socket);

    Handler m_handler;
    Options m_options;
    QTcpServer* m_server = nullptr;
    std::list<std::unique_ptr<Connection>> m_open;
    qint64 m_activity = 0;   // counts reads, to find the longest silent peer
    qint64 m_bytesServed = 0;
};

} // namespace belvane
