/*
 * Handles IPv4 UDP sockets for the device search. It binds a socket to one local address and port,
 * reads and sends single datagrams without blocking, sends a broadcast once from each local
 * address, and runs a server that listens on several bound sockets at once. TNetworkView supplies
 * the addresses, either from its localAddresses function or from the system's interface list.
 * TUdpQueryServer owns its sockets, an eventfd that wakes its thread, and the handler. Activate
 * starts the thread only after the sockets and the eventfd exist; Deactivate signals the eventfd,
 * joins the thread, and only then closes the descriptors.
 */
#include "belvane/NetworkView.h"
#include "platform/system_reason.h"
#include <QHostAddress>
#include <QNetworkInterface>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace belvane {

namespace {

bool ToSockAddr(const QString& address, uint16_t port, sockaddr_in& out)
{
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // inet_pton returns 1 only for valid dotted IPv4 text, so host names and IPv6 addresses give
    // false.
    return ::inet_pton(AF_INET, address.toLatin1().constData(), &out.sin_addr) == 1;
}

} // namespace

int BindUdpSocket(const QString& address, uint16_t port, uint16_t* bound, QString* error)
{
    sockaddr_in sa;
    if (!ToSockAddr(address, port, sa)) {
        if (error)
            *error = QStringLiteral("not an IPv4 address: %1").arg(address);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("no socket");
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // On a failed bind the socket is closed before returning, so a result of -1 leaves no
    // descriptor open.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        if (error)
            *error = QStringLiteral("cannot bind %1:%2: %3")
                         .arg(address)
                         .arg(port)
                         .arg(platform::SystemReasonForLog(errno));
        ::close(fd);
        return -1;
    }
    if (bound) {
        // getsockname reports the actual port, which matters when port 0 asked for a free one.
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        *bound = ntohs(sa.sin_port);
    }
    return fd;
}

bool ReadDatagram(int fd, std::vector<char>& buffer, TDatagram& out)
{
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // With MSG_DONTWAIT the call returns at once, and false, when nothing is waiting. A datagram
    // longer than the buffer is cut to the buffer's size.
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                 &fromLen);
    if (n < 0)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    out.data = QByteArray(buffer.data(), qsizetype(n));
    out.fromAddress = QString::fromLatin1(text);
    out.fromPort = ntohs(from.sin_port);
    return true;
}

bool SendDatagram(int fd, const QString& address, uint16_t port, const QByteArray& data)
{
    sockaddr_in to;
    if (!ToSockAddr(address, port, to))
        return false;
    const ssize_t n = ::sendto(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A short send counts as a failure, and a negative n never equals the size.
    return n == data.size();
}

QStringList TNetworkView::LocalAddresses() const
{
    // An injected function wins; otherwise the system's list is read afresh on each call.
    return localAddresses ? localAddresses() : SystemAddresses();
}

QStringList TNetworkView::SystemAddresses()
{
    QStringList out;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& itf : interfaces) {
        const auto flags = itf.flags();
        // Interfaces that are down and loopback interfaces are skipped, and loopback addresses are
        // also dropped from the remaining interfaces.
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = itf.addressEntries();
        for (const QNetworkAddressEntry& e : entries) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                out << a.toString();
        }
    }
    return out;
}

int BroadcastFromEachAddress(const TNetworkView& view, uint16_t port, const QByteArray& frame)
{
    int sent = 0;
    const QStringList addresses = view.LocalAddresses();
    for (const QString& address : addresses) {
        // Each send uses a fresh socket bound to that address and port, closed right afterwards.
        // If something else already holds that address and port, the bind can fail and the address
        // is skipped.
        const int fd = BindUdpSocket(address, port);
        if (fd < 0)
            continue;
        if (SendDatagram(fd, view.broadcastTarget, port, frame))
            ++sent;
        ::close(fd);
    }
    return sent;
}

TUdpQueryServer::~TUdpQueryServer()
{
    Deactivate();
}

int TUdpQueryServer::Activate(const QStringList& addresses, uint16_t port, Handler handler)
{
    // Any earlier thread is stopped and its sockets closed before new sockets are bound.
    Deactivate();
    for (const QString& address : addresses) {
        const int fd = BindUdpSocket(address, port);
        if (fd >= 0)
            m_fds.push_back(fd);
    }
    if (m_fds.empty())
        return 0;
    // The eventfd is made only after at least one binding succeeds. If it cannot be made, the
    // sockets are closed again and 0 is returned.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        Deactivate();
        return 0;
    }
    m_handler = std::move(handler);
    // The thread starts last, after the sockets, the eventfd and m_handler are all set.
    m_thread = std::thread([this] { Listen(); });
    return int(m_fds.size());
}

int TUdpQueryServer::SendFromAll(const QString& target, uint16_t port, const QByteArray& data)
{
    int sent = 0;
    for (int fd : m_fds)
        if (SendDatagram(fd, target, port, data))
            ++sent;
    return sent;
}

void TUdpQueryServer::Deactivate()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // Writing 1 to the eventfd makes the poll in Listen return; the write's result is ignored.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // The sockets are closed only after the join, so the thread never polls a closed descriptor.
    for (int fd : m_fds)
        ::close(fd);
    m_fds.clear();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
    m_handler = nullptr;
}

void TUdpQueryServer::Listen()
{
    std::vector<pollfd> fds;
    // The eventfd is at index 0, and Listen checks it before reading any socket.
    fds.push_back({m_wakeFd, POLLIN, 0});
    for (int fd : m_fds)
        fds.push_back({fd, POLLIN, 0});
    std::vector<char> buffer(65536);
    TDatagram datagram;
    for (;;) {
        // The wait has no timeout. EINTR restarts it, and any other poll error ends the thread.
        const int r = ::poll(fds.data(), nfds_t(fds.size()), -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the eventfd ends the thread, even when datagrams are waiting.
        if (fds[0].revents)
            return;
        for (size_t i = 1; i < fds.size(); ++i) {
            // Each round reads at most one datagram per ready socket; further waiting ones are
            // read after the next poll. The handler runs on this thread.
            if (!(fds[i].revents & POLLIN) || !ReadDatagram(fds[i].fd, buffer, datagram))
                continue;
            if (m_handler)
                m_handler(datagram.data, datagram.fromAddress);
        }
    }
}

} // namespace belvane
