/*
 * Gives the program Bluetooth access on Linux through BlueZ. PairedDevices asks the BlueZ service
 * on the system D-Bus for paired device addresses, and Services reads a device's SDP records into
 * service UUIDs with their RFCOMM channels. CreateClientSocket turns a device and a service into a
 * non-blocking RFCOMM socket that is not yet connected. The caller must call Connect before Send
 * or Receive. Every socket wait uses poll with a timeout, and errors are returned as text through
 * the error out-parameters rather than thrown.
 */
#include "common/bt_backend.h"
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velstra {

// Prints the 16 bytes in the order given, as uppercase hex in 8-4-4-4-12 groups inside braces, 38
// characters plus the terminator, so 40 bytes is enough; bytes 00 through 0F give
// {00010203-0405-0607-0809-0A0B0C0D0E0F}.
std::string BtUuidText(const uint8_t u[16])
{
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return text;
}

namespace {

// The connect wait bounds the poll in Connect, the D-Bus timeout bounds GetManagedObjects, and the
// receive step is the size of the stack buffer Receive reads into.
constexpr int kConnectTimeoutMs = 20000;   // covers paging a device that is switched on
constexpr int kDbusTimeoutMs = 5000;
constexpr size_t kReceiveStep = 4096;

std::string ErrnoText(int err) { return std::strerror(err); }

// Each field takes one or two hex digits; the trailing %c catches any leftover character, so
// "01:02:03:04:05:06x" converts 7 items and is rejected, and only exactly six fields pass.
bool ParseAddress(const std::string& text, bdaddr_t& out)
{
    unsigned v[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    // bdaddr_t holds the address in reverse byte order.
    for (int i = 0; i < 6; ++i)
        out.b[5 - i] = static_cast<uint8_t>(v[i]);
    return true;
}

// Owns the descriptor handed over by CreateClientSocket and closes it in the destructor;
// m_connected is set by Connect and cleared by Close or by a failed send or receive.
class RfcommSocket final : public IBtSocket {
public:
    RfcommSocket(int fd, const bdaddr_t& address, int channel) : m_fd(fd), m_address(address), m_channel(channel) {}
    ~RfcommSocket() override { Close(); }

    // The socket is non-blocking, so connect normally fails with EINPROGRESS, and the real result
    // is read from SO_ERROR once poll reports the socket writable. socketError is set only when
    // the kernel reports a connect error, not on a timeout or a poll failure.
    bool Connect(std::string& error, bool& socketError) override
    {
        socketError = false;
        if (m_fd < 0) {
            error = "Socket closed";
            return false;
        }
        sockaddr_rc addr{};
        addr.rc_family = AF_BLUETOOTH;
        addr.rc_bdaddr = m_address;
        addr.rc_channel = static_cast<uint8_t>(m_channel);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (errno != EINPROGRESS) {
                error = ErrnoText(errno);
                socketError = true;
                return false;
            }
            pollfd p{m_fd, POLLOUT, 0};
            int r;
            // A poll interrupted by a signal is retried with the full 20 s timeout again.
            do {
                r = ::poll(&p, 1, kConnectTimeoutMs);
            } while (r < 0 && errno == EINTR);
            if (r <= 0) {
                error = r == 0 ? ErrnoText(ETIMEDOUT) : ErrnoText(errno);
                return false;
            }
            int soErr = 0;
            socklen_t len = sizeof soErr;
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 || soErr != 0) {
                error = ErrnoText(soErr ? soErr : errno);
                socketError = true;
                return false;
            }
        }
        m_connected = true;
        return true;
    }

    bool Connected() const override { return m_connected; }

    // Loops until every byte is written. MSG_NOSIGNAL keeps a dropped link from raising SIGPIPE.
    // Each EAGAIN waits up to timeoutMs for room, so a long buffer can take several such waits in
    // total.
    bool Send(const uint8_t* data, size_t length, int timeoutMs, std::string& error) override
    {
        if (m_fd < 0) {
            error = "Socket closed";
            return false;
        }
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::send(m_fd, data + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{m_fd, POLLOUT, 0};
                const int r = ::poll(&p, 1, timeoutMs);
                if (r == 0) {
                    error = ErrnoText(ETIMEDOUT);
                    return false;
                }
                if (r < 0 && errno != EINTR) {
                    error = ErrnoText(errno);
                    return false;
                }
                continue;
            }
            // A send that returns 0 is reported as EPIPE, and any failure here marks the socket
            // disconnected.
            error = ErrnoText(n < 0 ? errno : EPIPE);
            m_connected = false;
            return false;
        }
        return true;
    }

    // Success does not mean data arrived: a timeout returns true with out empty. After data is
    // ready, reads continue in 4096-byte steps while each step comes back full; a short step ends
    // the read.
    bool Receive(std::vector<uint8_t>& out, int timeoutMs, std::string& error) override
    {
        out.clear();
        if (m_fd < 0) {
            error = "Socket closed";
            return false;
        }
        if (m_peerClosed) {
            error = "Connection closed by the device";
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            error = ErrnoText(errno);
            return false;
        }
        if (r == 0)
            return true;   // nothing arrived in time
        // Everything that has arrived, in steps, while whole steps come.
        for (;;) {
            uint8_t step[kReceiveStep];
            const ssize_t n = ::recv(m_fd, step, sizeof step, MSG_DONTWAIT);
            if (n > 0) {
                out.insert(out.end(), step, step + n);
                if (size_t(n) < sizeof step)
                    break;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // End of stream or a hard error ends the connection. If bytes were already read, they
            // are returned as success; m_peerClosed then makes the next call fail at once.
            m_connected = false;
            if (n == 0)
                m_peerClosed = true;
            // Bytes that came before the end are handed over; the end shows next time.
            if (!out.empty())
                break;
            error = n == 0 ? std::string("Connection closed by the device") : ErrnoText(errno);
            return false;
        }
        return true;
    }

    // Safe to call twice, because m_fd is set to -1 after the first close; shutdown first ends
    // both directions of the link before the descriptor is released.
    void Close() override
    {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
            ::close(m_fd);
            m_fd = -1;
        }
        m_connected = false;
    }

private:
    int m_fd;
    bdaddr_t m_address;
    int m_channel;
    bool m_connected = false;
    bool m_peerClosed = false;
};

class BlueZBackend final : public IBtBackend {
public:
    // GetManagedObjects answers with object path, then interface name, then properties. Any
    // Adapter1 with Powered true counts as an adapter that is on. Each Device1 with Paired true
    // and a non-empty address is listed. Without a powered adapter the list is cleared and the
    // call fails, even if paired devices were found.
    bool PairedDevices(std::vector<BtDevice>& out, std::string& error) override
    {
        out.clear();
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            error = "No system bus";
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
                                                           QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                           QStringLiteral("GetManagedObjects"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, kDbusTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            // A D-Bus error text is passed on when there is one, otherwise a generic message is
            // used.
            error = reply.errorMessage().toStdString();
            if (error.empty())
                error = "Bluetooth service not available";
            return false;
        }
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        // The signature is checked before the walk, so the nested begin and end calls below match
        // the data's shape.
        if (arg.currentSignature() != QLatin1String("a{oa{sa{sv}}}")) {
            error = "Unexpected answer of the Bluetooth service";
            return false;
        }
        bool powered = false;
        arg.beginMap();
        while (!arg.atEnd()) {
            arg.beginMapEntry();
            QDBusObjectPath path;
            arg >> path;
            arg.beginMap();
            while (!arg.atEnd()) {
                arg.beginMapEntry();
                QString iface;
                QVariantMap props;
                arg >> iface >> props;
                arg.endMapEntry();
                if (iface == QLatin1String("org.bluez.Adapter1")) {
                    powered = powered || props.value(QStringLiteral("Powered")).toBool();
                } else if (iface == QLatin1String("org.bluez.Device1")) {
                    BtDevice d;
                    d.address = props.value(QStringLiteral("Address")).toString().toStdString();
                    d.paired = props.value(QStringLiteral("Paired")).toBool();
                    if (d.paired && !d.address.empty())
                        out.push_back(std::move(d));
                }
            }
            arg.endMap();
            arg.endMapEntry();
        }
        arg.endMap();
        if (!powered) {
            out.clear();
            error = "No Bluetooth adapter is switched on";
            return false;
        }
        return true;
    }

    // Returns an empty list for a bad address, an unreachable device, or a failed search. Each
    // record yields one entry per service class UUID, and those entries share the record's name
    // and channel. For example, a record with two classes and RFCOMM channel 3 gives two entries,
    // both on channel 3.
    std::vector<BtService> Services(const BtDevice& device) override
    {
        std::vector<BtService> out;
        bdaddr_t target{};
        if (!ParseAddress(device.address, target))
            return out;
        bdaddr_t any{};
        sdp_session_t* session = sdp_connect(&any, &target, SDP_RETRY_IF_BUSY);
        if (!session)
            return out;
        // Every record with L2CAP in its protocol list: in practice all of them.
        uuid_t l2cap;
        sdp_uuid16_create(&l2cap, L2CAP_UUID);
        sdp_list_t* search = sdp_list_append(nullptr, &l2cap);
        // An SDP attribute range packs start and end into 32 bits, so this asks for attributes
        // 0x0000 through 0xffff, which is every attribute.
        uint32_t range = 0x0000ffff;
        sdp_list_t* attrs = sdp_list_append(nullptr, &range);
        sdp_list_t* records = nullptr;
        if (sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attrs, &records) == 0) {
            for (sdp_list_t* r = records; r; r = r->next) {
                auto* rec = static_cast<sdp_record_t*>(r->data);
                char name[256] = {};
                if (sdp_get_service_name(rec, name, sizeof name - 1) != 0)
                    name[0] = 0;
                int channel = 0;
                sdp_list_t* protos = nullptr;
                if (sdp_get_access_protos(rec, &protos) == 0) {
                    // Records without an RFCOMM entry give no positive port; channel 0 is stored
                    // for them below, and CreateClientSocket rejects it.
                    channel = sdp_get_proto_port(protos, RFCOMM_UUID);
                    // The access protocol list is a list of lists, so each inner list is freed
                    // before the outer one.
                    for (sdp_list_t* p = protos; p; p = p->next)
                        sdp_list_free(static_cast<sdp_list_t*>(p->data), nullptr);
                    sdp_list_free(protos, nullptr);
                }
                sdp_list_t* classes = nullptr;
                if (sdp_get_service_classes(rec, &classes) == 0) {
                    for (sdp_list_t* c = classes; c; c = c->next) {
                        // The converted UUID is a new allocation, released with bt_free once its
                        // text is built.
                        uuid_t* full = sdp_uuid_to_uuid128(static_cast<uuid_t*>(c->data));
                        if (!full)
                            continue;
                        BtService s;
                        s.name = name;
                        s.uuid = BtUuidText(reinterpret_cast<const uint8_t*>(&full->value.uuid128));
                        s.channel = channel > 0 ? channel : 0;
                        out.push_back(std::move(s));
                        bt_free(full);
                    }
                    sdp_list_free(classes, free);
                }
                sdp_record_free(rec);
            }
            sdp_list_free(records, nullptr);
        }
        sdp_list_free(search, nullptr);
        sdp_list_free(attrs, nullptr);
        sdp_close(session);
        return out;
    }

    // Checks the address and an RFCOMM channel in 1..30, then creates a close-on-exec,
    // non-blocking socket with security set; it does not connect.
    std::unique_ptr<IBtSocket> CreateClientSocket(const BtDevice& device, const BtService& service,
                                                  std::string& error) override
    {
        bdaddr_t target{};
        if (!ParseAddress(device.address, target)) {
            error = "Invalid device address";
            return nullptr;
        }
        if (service.channel < 1 || service.channel > 30) {
            error = "The service has no RFCOMM channel";
            return nullptr;
        }
        const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, BTPROTO_RFCOMM);
        if (fd < 0) {
            error = ErrnoText(errno);
            return nullptr;
        }
        // The device is paired: ask for an authenticated, encrypted link.
        bt_security sec{};
        sec.level = BT_SECURITY_MEDIUM;
        // If the BT_SECURITY option is refused, the older RFCOMM link-mode option requests
        // authentication and encryption instead. The socket is closed and an error returned only
        // when both are refused.
        if (::setsockopt(fd, SOL_BLUETOOTH, BT_SECURITY, &sec, sizeof sec) != 0) {
            int lm = RFCOMM_LM_AUTH | RFCOMM_LM_ENCRYPT;
            if (::setsockopt(fd, SOL_RFCOMM, RFCOMM_LM, &lm, sizeof lm) != 0) {
                error = ErrnoText(errno);
                ::close(fd);
                return nullptr;
            }
        }
        return std::make_unique<RfcommSocket>(fd, target, service.channel);
    }
};

} // namespace

// The only way out of this file to a backend; the caller owns the returned object.
std::unique_ptr<IBtBackend> CreateBlueZBackend() { return std::make_unique<BlueZBackend>(); }

} // namespace velstra
