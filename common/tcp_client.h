#pragma once
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

struct addrinfo;

namespace velstra {

// A small blocking TCP client over POSIX sockets, used by one thread (the
// link thread). Every wait is bounded: the connect by the connect time-out,
// each wait for incoming bytes by the read time-out and each send by the
// send time-out (SO_SNDTIMEO). Reads and writes move data in chunks and call
// the work handler after each chunk with the bytes moved so far in the
// running operation; the handler may call disconnect(), which makes the
// operation fail at once. Writes never raise SIGPIPE.
class TcpClient {
public:
    // A piece of memory to read into or write from.
    struct Span {
        void* data;
        size_t size;
    };
    using WorkHandler = std::function<void(int64_t count)>;

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    void setHost(const QString& host) { m_host = host; }
    QString host() const { return m_host; }
    void setPort(uint16_t port) { m_port = port; }
    uint16_t port() const { return m_port; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int connectTimeout() const { return m_connectTimeoutMs; }
    void setReadTimeout(int ms) { m_readTimeoutMs = ms; }
    int readTimeout() const { return m_readTimeoutMs; }
    void setWorkHandler(WorkHandler handler) { m_work = std::move(handler); }
    // Asked at least every 50 ms while the client waits for a connection or
    // for incoming bytes; true ends the wait at once as a failure.
    void setStopCheck(std::function<bool()> check) { m_stop = std::move(check); }

    // Connects to host:port within the connect time-out; closes an open
    // connection first. False with errorText() on failure.
    bool connect();
    // Closes the connection; safe when not connected and from the work handler.
    void disconnect();
    // True while the socket is open and the peer has not closed it.
    bool connected() const;
    // Sets the send time-out of the open socket (SO_SNDTIMEO); false on failure.
    bool setSendTimeout(int ms);

    // Reads exactly the sum of the spans' sizes, filling them in order.
    // False on time-out, closed connection or error (errorText()).
    bool read(const Span* spans, size_t count);
    bool readExact(void* buffer, size_t n)
    {
        const Span s{buffer, n};
        return read(&s, 1);
    }
    // Writes the spans in order as one stream. False on time-out or error.
    bool write(const Span* spans, size_t count);

    QString errorText() const { return m_error; }
    int socketHandle() const { return m_fd; }

    // Resolves host and port within timeoutMs: a numeric address at once,
    // a name through the system's resolver. 0 with *out set (to be freed
    // with freeaddrinfo), else a getaddrinfo error code (EAI_AGAIN when the
    // time ran out).
    static int Resolve(const QByteArray& host, uint16_t port, int timeoutMs, ::addrinfo** out);

private:
    bool fail(const QString& text);

    QString m_host = QStringLiteral("127.0.0.1");
    uint16_t m_port = 0;
    int m_connectTimeoutMs = 4000;
    int m_readTimeoutMs = 1000;
    int m_fd = -1;
    WorkHandler m_work;
    std::function<bool()> m_stop;
    QString m_error;
};

} // namespace velstra
