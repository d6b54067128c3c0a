#pragma once
// What the device search and the address broadcast see of the network: the
// PC's local IPv4 addresses, where broadcasts go, the two UDP ports and the
// device's TCP port. The defaults are the real network's; tests put loopback
// addresses and free ports in their place.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace belvane {

struct TNetworkView {
    // The PC's IPv4 addresses in dotted form, read afresh on every call
    // (none: the system's list, SystemAddresses()).
    std::function<QStringList()> localAddresses;
    QString broadcastTarget = QStringLiteral("255.255.255.255");
    uint16_t modulePort = 30718;      // the network-module query
    uint16_t broadcastPort = 10000;   // the "BRDC" frames
    uint16_t devicePort = 10000;      // the device's TCP port

    QStringList LocalAddresses() const;
    // The IPv4 addresses of the PC's interfaces that are up, loopback left
    // out, in the order the system lists them.
    static QStringList SystemAddresses();
};

// A broadcast-enabled UDP socket bound to address:port (port 0: a free
// one); -1 when it cannot be, with the reason in `error` when given.
// `bound` gets the port it is bound to.
int BindUdpSocket(const QString& address, uint16_t port, uint16_t* bound = nullptr, QString* error = nullptr);

// One datagram as a UDP socket received it.
struct TDatagram {
    QByteArray data;
    QString fromAddress;   // the sender, dotted
    uint16_t fromPort = 0;
};
// Reads one waiting datagram from `fd` without blocking; `buffer` is its
// room (64 KiB takes any). False when none could be read.
bool ReadDatagram(int fd, std::vector<char>& buffer, TDatagram& out);
// Sends `data` from the socket to address:port; whether all of it went out.
bool SendDatagram(int fd, const QString& address, uint16_t port, const QByteArray& data);

// Sends `frame` to the view's broadcast target at `port` once from each
// local address, each time from a socket bound to that address and `port`;
// an address that cannot be bound or a send that fails is skipped. The
// number of addresses the frame left from.
int BroadcastFromEachAddress(const TNetworkView& view, uint16_t port, const QByteArray& frame);

// A UDP "server" of the device search: one socket per local address, all on
// one port, with a listening thread that hands every datagram that arrives
// to the handler (on that thread). Activate again re-binds it.
class TUdpQueryServer {
public:
    using Handler = std::function<void(const QByteArray& datagram, const QString& senderAddress)>;

    TUdpQueryServer() = default;
    ~TUdpQueryServer();
    TUdpQueryServer(const TUdpQueryServer&) = delete;
    TUdpQueryServer& operator=(const TUdpQueryServer&) = delete;

    // Stops listening (the handler has returned for good once this returns),
    // then binds one socket per address at `port` and starts listening. An
    // address that cannot be bound is left out. The number of bindings.
    int Activate(const QStringList& addresses, uint16_t port, Handler handler);
    // Sends the data from every binding to target:port; the number of sends
    // that went out.
    int SendFromAll(const QString& target, uint16_t port, const QByteArray& data);
    // Stops the listening thread and closes the sockets.
    void Deactivate();
    int Bindings() const { return int(m_fds.size()); }

private:
    void Listen();

    std::vector<int> m_fds;
    int m_wakeFd = -1;
    Handler m_handler;
    std::thread m_thread;
};

} // namespace belvane
