#include "belvane/RequestServer.h"
#include "common/Common_utils.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace belvane {

using velstra::LOG_ERROR;
using velstra::LOG_INFO;
using velstra::LOG_WARNING;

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
        m_state = 0;
        if (m_a == 0x10 && byte == 0x01)
            return TBarRequest::StartPivella;
        if (m_a == 0x10 && byte == 0x02)
            return TBarRequest::StartZozer;
        return std::nullopt;
    }
}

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
    m_server->setMaxPendingConnections(options.maxConnections + 1);
    if (!m_server->listen(options.address, options.port)) {
        VLOG(LOG_WARNING, QStringLiteral("SERVER"), "TForm1::tcpServer",
             QStringLiteral("Request server not started on %1 port %2: %3")
                 .arg(options.address.toString())
                 .arg(options.port)
                 .arg(m_server->errorString()));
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
    // The connections are the server's children and go with it.
    const auto sockets = m_server->findChildren<QTcpSocket*>();
    for (QTcpSocket* s : sockets) {
        s->disconnect(this);
        s->abort();
    }
    delete m_server;
    m_server = nullptr;
    m_connections = 0;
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

void TRequestServer::AcceptPending()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        if (m_connections >= m_options.maxConnections) {
            VLOG(LOG_WARNING, QStringLiteral("SERVER"), "TForm1::tcpServerExecute",
                 QStringLiteral("Too many connections, closed one from ") + socket->peerAddress().toString());
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        // The reader lives as long as the socket's connections hold it.
        auto reader = std::make_shared<TRequestReader>();
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_options.idleTimeoutMs);
        connect(idle, &QTimer::timeout, socket, [socket] {
            VLOG(LOG_INFO, QStringLiteral("SERVER"), "TForm1::tcpServerExecute",
                 QStringLiteral("Closed a silent connection from ") + socket->peerAddress().toString());
            socket->abort();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, reader, idle] {
            idle->start();
            Serve(socket, reader.get());
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            socket->disconnect(this);
            --m_connections;
            socket->deleteLater();
        });
        idle->start();
        // Bytes that came with the connection.
        if (socket->bytesAvailable() > 0)
            Serve(socket, reader.get());
    }
}

void TRequestServer::Serve(QTcpSocket* socket, TRequestReader* reader)
{
    char buf[256];
    for (;;) {
        const qint64 n = socket->read(buf, sizeof buf);
        if (n <= 0)
            return;
        for (qint64 i = 0; i < n; ++i) {
            const std::optional<TBarRequest> request = reader->Feed(static_cast<uint8_t>(buf[i]));
            if (!request)
                continue;
            VLOG(LOG_INFO, QStringLiteral("SERVER"), "TForm1::tcpServerExecute",
                 *request == TBarRequest::StartPivella ? QStringLiteral("Request: start Pivella")
                                                       : QStringLiteral("Request: start Zozer"));
            if (m_handler)
                m_handler(*request);
        }
    }
}

} // namespace belvane
