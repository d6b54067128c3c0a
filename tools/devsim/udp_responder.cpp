#include "tools/devsim/udp_responder.h"
#include "tools/devsim/content.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace devsim {

namespace {

int BindUdp(const QString& address, int port, uint16_t* bound, QString* error)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1) {
        *error = QStringLiteral("devsim: udp: not an IPv4 address: %1").arg(address);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QStringLiteral("devsim: udp: no socket");
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        *error = QStringLiteral("devsim: udp: cannot bind %1:%2: %3").arg(address).arg(port).arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *bound = ntohs(sa.sin_port);
    return fd;
}

QString Hex(const QByteArray& d)
{
    return QString::fromLatin1(d.toHex(' ')).toUpper();
}

} // namespace

QByteArray UdpSerial(const Options& options)
{
    if (!options.udp.serial.isEmpty())
        return options.udp.serial.toLatin1();
    const std::string deviceText = options.value("device-text");
    if (!deviceText.empty())
        return QByteArray::fromStdString(deviceText);
    ContentSet set;
    QString error;
    if (LoadContentSet(options.contentDir.isEmpty() ? DefaultContentDir() : options.contentDir, set, &error))
        return set.deviceText.toLatin1();
    return QByteArray("ZV02-0000001");
}

UdpResponder::UdpResponder(const UdpOptions& options, const QString& listen, const QByteArray& serial)
    : m_options(options)
    , m_listen(listen)
    , m_serial(serial)
{
    if (m_options.serial8E) {
        while (m_serial.size() < 5)
            m_serial.append('0');
        m_serial[4] = char(0x8E);
    }
    if (m_options.serial15) {
        for (int i = 0; m_serial.size() < 15; ++i)
            m_serial.append(char('0' + i % 10));
    }
    m_serial.truncate(15);
    const QStringList parts = m_options.mac.split(QLatin1Char(':'));
    for (int i = 0; i < 6 && i < parts.size(); ++i)
        m_mac[size_t(i)] = uint8_t(parts[i].toUInt(nullptr, 16));
    m_address = m_options.address.isEmpty() ? listen : m_options.address;
}

UdpResponder::~UdpResponder()
{
    stop();
}

QString UdpResponder::address() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_address;
}

std::vector<UdpResponder::Frame> UdpResponder::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

bool UdpResponder::start(QString* error)
{
    QString err;
    m_fd = BindUdp(m_listen, m_options.port, &m_port, &err);
    if (m_fd >= 0)
        m_moduleFd = BindUdp(m_listen, m_options.modulePort, &m_modulePort, &err);
    if (m_fd < 0 || m_moduleFd < 0) {
        if (error)
            *error = err;
        stop();
        return false;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
    return true;
}

void UdpResponder::stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    for (int* fd : {&m_fd, &m_moduleFd, &m_wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QByteArray UdpResponder::moduleAnswer() const
{
    QByteArray a(30, '\0');
    a[3] = char(0xF7);
    for (int i = 0; i < 6; ++i)
        a[24 + i] = char(m_mac[size_t(i)]);
    if (m_options.shortModule)
        a.truncate(29);
    return a;
}

QByteArray UdpResponder::broadcastAnswer() const
{
    QByteArray a;
    a.append(char(0x10));
    a.append(char(0x02));
    a.append("BRDR");
    QByteArray field(15, '\0');
    for (int i = 0; i < m_serial.size() && i < 15; ++i)
        field[i] = m_serial[i];
    a.append(field);
    a.append("FF");
    in_addr ip{};
    ::inet_pton(AF_INET, address().toLatin1().constData(), &ip);
    a.append(reinterpret_cast<const char*>(&ip), 4);   // network order: first part first
    a.append(char(0x10));
    a.append(char(0x03));
    if (m_options.shortBroadcast)
        a.truncate(27);
    return a;
}

void UdpResponder::log(const QString& line)
{
    if (m_sink)
        m_sink(line);
}

void UdpResponder::run()
{
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}, {m_moduleFd, POLLIN, 0}};
    std::vector<char> buffer(65536);
    for (;;) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        for (int i = 1; i < 3; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            const QString fromText = QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(ntohs(from.sin_port));
            handle(fds[i].fd, i == 2, QByteArray(buffer.data(), qsizetype(n)), &from, len, fromText);
        }
    }
}

void UdpResponder::handle(int fd, bool moduleSocket, const QByteArray& data, const void* from, unsigned fromLen,
                          const QString& fromText)
{
    const uint16_t toPort = moduleSocket ? m_modulePort : m_port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({fromText, toPort, data});
    }
    log(QStringLiteral("UDP %1 -> %2: %3").arg(fromText).arg(toPort).arg(Hex(data)));

    QByteArray answer;
    if (moduleSocket) {
        if (m_options.answerModule && data.size() >= 4 && data.startsWith(QByteArray("\x00\x00\x00\xF6", 4)))
            answer = moduleAnswer();
    } else if (data.size() >= 23 && data.startsWith("\x10\x02" "BRDC")) {
        const QByteArray sub = data.mid(21, 2);
        if (sub == "FF" && m_options.answerBroadcast) {
            answer = broadcastAnswer();
        } else if (sub == "IP" && data.size() >= 27) {
            QByteArray target = data.mid(6, 15);
            const int zero = int(target.indexOf('\0'));
            if (zero >= 0)
                target.truncate(zero);
            if (target == m_serial) {
                const QString next = QStringLiteral("%1.%2.%3.%4")
                                         .arg(uint8_t(data[23]))
                                         .arg(uint8_t(data[24]))
                                         .arg(uint8_t(data[25]))
                                         .arg(uint8_t(data[26]));
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_address = next;
                }
                log(QStringLiteral("UDP address now %1").arg(next));
            }
        }
    }
    if (answer.isEmpty())
        return;
    for (int i = 0; i < m_options.repeat; ++i)
        ::sendto(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL, static_cast<const sockaddr*>(from),
                 socklen_t(fromLen));
}

} // namespace devsim
