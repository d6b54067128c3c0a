/*
 * Serves files under a root folder over HTTP, or HTTPS with the fixture certificate, on a loopback
 * port the system picks, one request per connection. takeConnections adopts each new socket.
 * onReadable gathers its bytes until the blank line that ends the headers and logs the request
 * line. answer then writes the reply according to the path's switch and closes the connection.
 */
#include "testsupport/http_server.h"
#include "testsupport/testsupport.h"
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>


namespace testsupport {

namespace {

// Statuses other than these four, e.g. 403, go out as "HTTP/1.1 403 Status".
QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QString TestHttpServer::fixtureCertificate()
{
    return SourceDir() + QStringLiteral("/testsupport/fixtures/test_tls_cert.pem");
}

QString TestHttpServer::fixtureKey()
{
    return SourceDir() + QStringLiteral("/testsupport/fixtures/test_tls_key.pem");
}

TestHttpServer::TestHttpServer(const QString& root, bool tls) : m_root(root), m_tls(tls)
{
    // Trailing slashes are dropped because request paths start with '/': a root of "/tmp/x/" and
    // the path "/a.ini" join to "/tmp/x/a.ini".
    while (m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
    if (tls) {
        auto* ssl = new QSslServer;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        const auto certs = QSslCertificate::fromPath(fixtureCertificate());
        if (!certs.isEmpty())
            conf.setLocalCertificate(certs.first());
        conf.setPrivateKey(QSslKey(ReadAll(fixtureKey()), QSsl::Rsa));
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(conf);
        m_server.reset(ssl);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] { takeConnections(); });
    // Port 0 lets the system choose a free port. port() and base() read it back afterwards, and
    // listening() tells whether binding worked.
    m_server->listen(QHostAddress::LocalHost, 0);
}

TestHttpServer::~TestHttpServer()
{
    m_server->close();
}

bool TestHttpServer::listening() const
{
    return m_server->isListening();
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QString TestHttpServer::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

int TestHttpServer::count(const QString& path) const
{
    int n = 0;
    // section(' ', 1) keeps everything after the first space, so the log line "HEAD /a.ini" counts
    // for "/a.ini" whatever the method. The match is exact and case-sensitive.
    for (const QString& line : m_log)
        if (line.section(QLatin1Char(' '), 1) == path)
            ++n;
    return n;
}

void TestHttpServer::takeConnections()
{
    while (m_server->hasPendingConnections()) {
        QTcpSocket* s = m_server->nextPendingConnection();
        if (!s)
            break;
        s->setParent(this);
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected raise no further signal, so they are
        // handled here at once.
        if (s->bytesAvailable() > 0)
            onReadable(s);
    }
}

void TestHttpServer::onReadable(QTcpSocket* s)
{
    // A partial request is kept in the socket's "request" property between calls until the
    // header-ending blank line arrives. After the reply, further bytes are ignored, keeping one
    // reply per connection.
    QByteArray buf = s->property("request").toByteArray() + s->readAll();
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0) {
        s->setProperty("request", buf);
        return;
    }
    if (s->property("answered").toBool())
        return;
    s->setProperty("answered", true);
    const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
    const QByteArray method = first.value(0);
    // QUrl::path drops any query, so "GET /DATA/update.ini?x=1 HTTP/1.1" is logged as "GET
    // /DATA/update.ini". A missing field comes out empty.
    const QString path = QUrl(QString::fromLatin1(first.value(1))).path();
    m_log << QString::fromLatin1(method) + QLatin1Char(' ') + path;
    answer(s, method, path);
}

void TestHttpServer::answer(QTcpSocket* s, const QByteArray& method, const QString& path)
{
    // A path without a switch gets a default HttpSwitch, so its file is served. A redirect wins
    // over a set status, and a set status wins over the file checks, where any "..", a missing
    // file or a trailing '/' gives 404.
    const HttpSwitch sw = m_switches.value(path);
    const bool head = method == "HEAD";
    int status = 200;
    QByteArray body;
    QByteArray extra;
    if (!sw.redirect.isEmpty()) {
        status = 302;
        extra += "Location: " + sw.redirect.toUtf8() + "\r\n";
    } else if (sw.status != 0) {
        status = sw.status;
    } else if (path.contains(QLatin1String("..")) || !QFile::exists(m_root + path) || path.endsWith(QLatin1Char('/'))) {
        status = 404;
    } else {
        body = ReadAll(m_root + path);
    }
    QByteArray head_ = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n" +
                       "Connection: close\r\nContent-Type: application/octet-stream\r\n" + extra;
    // HEAD gets the same Content-Length as GET, since the file is read for both; only its body is
    // left out.
    if (sw.chunked && status == 200)
        head_ += "Transfer-Encoding: chunked\r\n";
    else
        head_ += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head_ += "\r\n";
    s->write(head_);
    if (head || body.isEmpty()) {
        if (sw.chunked && status == 200 && !head)
            s->write("0\r\n\r\n");
        s->disconnectFromHost();
        return;
    }
    if (sw.chunked) {
        // One chunk with its size in hex, then the final zero chunk: a 3000-byte body is sent as
        // "bb8" followed by its bytes.
        s->write(QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n");
        s->disconnectFromHost();
        return;
    }
    if (sw.dropMidBody) {
        // Content-Length still gives the full size, so a 3001-byte body stops after 1500 bytes.
        s->write(body.left(body.size() / 2));
        s->flush();
        s->disconnectFromHost();
        return;
    }
    if (sw.slowChunkMs > 0) {
        auto* timer = new QTimer(s);
        // The position lives in a shared_ptr because the lambda is not mutable. With 2500 bytes
        // the ticks send 1024, 1024 and 452 bytes, then close.
        auto pos = std::make_shared<qsizetype>(0);
        // The timer is the socket's child, and the QPointer stops a tick that comes after the
        // socket is gone.
        QPointer<QTcpSocket> sp(s);
        QObject::connect(timer, &QTimer::timeout, s, [sp, timer, pos, body] {
            if (!sp)
                return;
            sp->write(body.mid(*pos, 1024));
            *pos += 1024;
            if (*pos >= body.size()) {
                timer->stop();
                sp->disconnectFromHost();
            }
        });
        timer->start(sw.slowChunkMs);
        return;
    }
    s->write(body);
    s->disconnectFromHost();
}

} // namespace testsupport
