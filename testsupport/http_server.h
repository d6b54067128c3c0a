#pragma once
// A small HTTP/1.1 server for tests, in the test's own thread: it listens
// on 127.0.0.1 at a free port and serves the files of a folder the test
// fills (GET and HEAD; one request per connection). Per path a test can
// switch how it is answered: another status, no Content-Length (chunked
// body), a redirect, a slow body, or a connection dropped in the middle of
// the body. With TLS on it speaks https with the fixture certificate of
// testsupport/fixtures (self-signed, so a client that verifies refuses it).
//
// Every request is logged as "GET /DATA/update.ini".
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

struct HttpSwitch {
    int status = 0;           // answer with this status and an empty body (0: the file)
    bool chunked = false;     // the body without Content-Length, chunked
    QString redirect;         // answer 302 with this Location
    int slowChunkMs = 0;      // send the body in pieces of 1 KB, one per this many ms
    bool dropMidBody = false; // send half the body, then close the connection
};

class TestHttpServer : public QObject {
public:
    explicit TestHttpServer(const QString& root, bool tls = false);
    ~TestHttpServer() override;

    bool listening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" (https with TLS).
    QString base() const;
    const QString& root() const { return m_root; }

    void setSwitch(const QString& path, const HttpSwitch& sw) { m_switches.insert(path, sw); }
    void clearSwitches() { m_switches.clear(); }

    QStringList log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    // How many requests named this path (any method).
    int count(const QString& path) const;

    // Path of the fixture certificate and key.
    static QString fixtureCertificate();
    static QString fixtureKey();

private:
    void takeConnections();
    void onReadable(QTcpSocket* s);
    void answer(QTcpSocket* s, const QByteArray& method, const QString& path);

    QString m_root;
    bool m_tls = false;
    std::unique_ptr<QTcpServer> m_server;
    QHash<QString, HttpSwitch> m_switches;
    QStringList m_log;
};

} // namespace testsupport
