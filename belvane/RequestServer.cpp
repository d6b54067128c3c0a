/*
 * Accepts TCP connections and reads each one byte by byte through a small pass reader that
 * recognises two fixed four-byte requests and passes each to the handler. A connection whose first
 * bytes look like an HTTP method line is dropped. Connections beyond the limit evict the one heard
 * from longest ago, and each connection has a single-shot silence timer that drops it. A
 * per-connection count of reads, m_activity, orders connections by when they were last heard.
 * TStartGate separately tracks, with a steady millisecond clock, when each kind of request last
 * started a program.
 */
#include "belvane/RequestServer.h"
#include "common/Common_utils.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <memory>

namespace belvane {

using velstra::LOG_ERROR;
using velstra::LOG_INFO;
using velstra::LOG_WARNING;

// A byte that breaks a pass is consumed, not looked at again. For example, 10 10 02 10 01 yields
// nothing: the second 10 is not 02, so the reader goes back to waiting; 02 is skipped; 10 and then
// 01 end another broken pass.
std::optional<TBarRequest> TRequestReader::Feed(uint8_t byte)
{
    switch (m_state) {
    case 0:
        if (byte == 0x10)
            m_state = 1;
        return std::nullopt;
    case 1:
        m_state = byte == 0x02 ? 2 : 0;
        return std::nullopt;
    case 2:
        m_a = byte;
        m_state = 3;
        return std::nullopt;
    default:
        // After the fourth byte of a pass the reader is always back between passes, whether or not
        // a request matched.
        m_state = 0;
        if (m_a == 0x10 && byte == 0x01)
            return TBarRequest::StartPivella;
        if (m_a == 0x10 && byte == 0x02)
            return TBarRequest::StartZozer;
        return std::nullopt;
    }
}

THttpStart::Verdict THttpStart::Feed(uint8_t byte)
{
    // Once decided, the verdict never changes and later bytes are ignored.
    if (m_verdict != Undecided)
        return m_verdict;
    if (byte >= 'A' && byte <= 'Z') {
        // A 17th capital letter rules out a method. The first byte that is not a capital letter
        // decides: "GET " is Http at the space, while a first byte of 10 is NotHttp at once.
        if (++m_letters > 16)
            m_verdict = NotHttp;
    } else {
        m_verdict = byte == ' ' && m_letters >= 3 ? Http : NotHttp;
    }
    return m_verdict;
}

TStartGate::TStartGate(int startingMs, Clock clock)
    : m_startingMs(startingMs)
    , m_clock(clock ? std::move(clock) : Clock([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }))
{
}

bool TStartGate::MayStart(TBarRequest kind) const
{
    // Slot 0 is StartPivella and slot 1 the other kind. A kind never started may always start.
    // With 10000 ms and a start at 5000, the kind may start again at 15000 but not at 14999.
    const std::optional<qint64>& started = m_started[kind == TBarRequest::StartPivella ? 0 : 1];
    return !started || m_clock() - *started >= m_startingMs;
}

void TStartGate::Started(TBarRequest kind)
{
    m_started[kind == TBarRequest::StartPivella ? 0 : 1] = m_clock();
}

// One open connection: its passes, how it began, its silence timer and when
// it was last heard (in reads of the whole server).
struct TRequestServer::Connection {
    QTcpSocket* socket = nullptr;
    TRequestReader reader;
    THttpStart start;
    // The timer is a child of the socket, so it is deleted with the socket.
    QTimer* idle = nullptr;
    qint64 lastHeard = 0;
};

TRequestServer::TRequestServer(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

TRequestServer::~TRequestServer()
{
    Stop();
}

QHostAddress TRequestServer::AddressFromSetting(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QHostAddress(QHostAddress::LocalHost);
    if (t == QLatin1String("0.0.0.0"))
        return QHostAddress(QHostAddress::AnyIPv4);
    if (t == QLatin1String("::"))
        return QHostAddress(QHostAddress::Any);
    QHostAddress a;
    if (!a.setAddress(t)) {
        VLOG(LOG_WARNING, QStringLiteral("SERVER"), "TForm1::tcpServer",
             QStringLiteral("RequestServerAddress is not an address, listening on 127.0.0.1: ") + t);
        return QHostAddress(QHostAddress::LocalHost);
    }
    return a;
}

bool TRequestServer::Start(const Options& options)
{
    Stop();
    m_options = options;
    m_server = new QTcpServer(this);
    // The pending queue holds one connection more than the open limit.
    m_server->setMaxPendingConnections(options.maxConnections + 1);
    if (!m_server->listen(options.address, options.port)) {
        VLOG(LOG_WARNING, QStringLiteral("SERVER"), "TForm1::tcpServer",
             QStringLiteral("Request server not started on %1 port %2: %3")
                 .arg(options.address.toString())
                 .arg(options.port)
                 .arg(m_server->errorString()));
        // On failure no server is kept, so IsListening, Address and Port report nothing.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &TRequestServer::AcceptPending);
    VLOG(LOG_INFO, QStringLiteral("SERVER"), "TForm1::tcpServer",
         QStringLiteral("Request server listening on %1 port %2").arg(Address().toString()).arg(Port()));
    return true;
}

void TRequestServer::Stop()
{
    if (!m_server)
        return;
    m_server->close();
    for (const auto& c : m_open) {
        // The signals are cut before abort, so a disconnected signal cannot call Drop while this
        // loop walks m_open.
        c->socket->disconnect(this);
        c->socket->abort();
    }
    m_open.clear();
    // The connections are the server's children and go with it.
    delete m_server;
    m_server = nullptr;
}

bool TRequestServer::IsListening() const
{
    return m_server && m_server->isListening();
}

QHostAddress TRequestServer::Address() const
{
    return m_server ? m_server->serverAddress() : QHostAddress();
}

quint16 TRequestServer::Port() const
{
    return m_server ? m_server->serverPort() : 0;
}

TRequestServer::Connection* TRequestServer::Find(QTcpSocket* socket)
{
    for (const auto& c : m_open)
        if (c->socket == socket)
            return c.get();
    return nullptr;
}

void TRequestServer::Drop(QTcpSocket* socket)
{
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if ((*it)->socket != socket)
            continue;
        // Erasing the entry destroys the Connection but not the socket. The socket is deleted
        // later, because Drop runs from the socket's own signals and from inside Serve.
        m_open.erase(it);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
}

void TRequestServer::AcceptPending()
{
    // The server is checked on each turn because a handler called from Serve may have stopped it.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        if (int(m_open.size()) >= m_options.maxConnections) {
            // The place of the peer silent longest; a real request comes
            // with its connection and is read at once.
            auto oldest = m_open.begin();
            for (auto it = m_open.begin(); it != m_open.end(); ++it)
                if ((*it)->lastHeard < (*oldest)->lastHeard)
                    oldest = it;
            // This happens only when no connection is open, that is, when the limit is zero or
            // less; the newcomer is then refused.
            if (oldest == m_open.end()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            VLOG(LOG_WARNING, QStringLiteral("SERVER"), "TForm1::tcpServerExecute",
                 QStringLiteral("Too many connections, closed the one silent longest from ")
                     + (*oldest)->socket->peerAddress().toString());
            Drop((*oldest)->socket);
        }
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        // The counter only grows, so a larger lastHeard means heard more recently and no two
        // connections tie.
        c->lastHeard = ++m_activity;
        c->idle = new QTimer(socket);
        c->idle->setSingleShot(true);
        c->idle->setInterval(m_options.idleTimeoutMs);
        connect(c->idle, &QTimer::timeout, this, [this, socket] {
            VLOG(LOG_INFO, QStringLiteral("SERVER"), "TForm1::tcpServerExecute",
                 QStringLiteral("Closed a silent connection from ") + socket->peerAddress().toString());
            Drop(socket);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (Connection* c = Find(socket))
                Serve(*c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        c->idle->start();
        // The reference stays valid after the move, since the Connection object itself does not
        // move.
        Connection& added = *c;
        m_open.push_back(std::move(c));
        // Bytes that came with the connection.
        if (socket->bytesAvailable() > 0)
            Serve(added);
    }
}

void TRequestServer::Serve(Connection& c)
{
    QTcpSocket* socket = c.socket;
    // Every read restarts the silence timer and marks the connection as heard from most recently.
    c.idle->start();
    c.lastHeard = ++m_activity;
    char buf[256];
    for (;;) {
        // Reads until the socket has nothing buffered, so one readyRead drains all pending bytes.
        const qint64 n = socket->read(buf, sizeof buf);
        if (n <= 0)
            return;
        m_bytesServed += n;
        for (qint64 i = 0; i < n; ++i) {
            const uint8_t byte = static_cast<uint8_t>(buf[i]);
            // Until the start is told, every byte is a capital letter, so
            // none of them can have begun a request.
            if (c.start.Current() == THttpStart::Undecided && c.start.Feed(byte) == THttpStart::Http) {
                VLOG(LOG_WARNING, QStringLiteral("SERVER"), "TForm1::tcpServerExecute",
                     QStringLiteral("Closed a connection that began like an HTTP request from ")
                         + socket->peerAddress().toString());
                Drop(socket);
                return;
            }
            // A handler that drops this connection leaves c dangling, which is why the socket is
            // looked up again below.
            const std::optional<TBarRequest> request = c.reader.Feed(byte);
            if (!request)
                continue;
            VLOG(LOG_INFO, QStringLiteral("SERVER"), "TForm1::tcpServerExecute",
                 *request == TBarRequest::StartPivella ? QStringLiteral("Request: start Pivella")
                                                       : QStringLiteral("Request: start Zozer"));
            if (m_handler)
                m_handler(*request);
            // The handler may have stopped the server.
            if (!Find(socket))
                return;
        }
    }
}

} // namespace belvane
