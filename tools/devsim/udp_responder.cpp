/*
 * Runs the simulator's side of the device search over UDP. start binds two sockets on the listen
 * address, one for the "BRDC" port and one for the module port, plus an eventfd, and then starts
 * one thread in run that polls all three. Each datagram goes to handle, which records it in the
 * frame list, logs it, and then either answers or takes a new address. m_address and m_frames are
 * shared between that thread and callers, so m_mutex guards them. stop wakes the thread through
 * the eventfd, joins it and only then closes the descriptors. UdpSerial chooses the serial number
 * that is announced.
 */
#include "tools/devsim/udp_responder.h"
#include "tools/devsim/content.h"
#include "belvane/DeviceFrames.h"
#include "belvane/NetworkView.h"
#include "platform/codepage.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace devsim {

namespace {

// Port 0 lets the system choose; the port actually bound is written to *bound. The error pointer
// is written without a null check, so callers must pass one.
int BindUdp(const QString& address, int port, uint16_t* bound, QString* error)
{
    QString reason;
    const int fd = belvane::BindUdpSocket(address, uint16_t(port), bound, &reason);
    if (fd < 0)
        *error = QStringLiteral("devsim: udp: ") + reason;
    return fd;
}

QString Hex(const QByteArray& d)
{
    return QString::fromLatin1(d.toHex(' ')).toUpper();
}

} // namespace

// The first source that gives something wins: an explicit --udp-serial (converted to CP1250), then
// the device-text setting as raw bytes, then the content set's device text. If the content set
// fails to load, a fixed serial is used.
QByteArray UdpSerial(const Options& options)
{
    if (!options.udp.serial.isEmpty())
        return platform::ToCp1250(options.udp.serial);
    const std::string deviceText = options.value("device-text");
    if (!deviceText.empty())
        return QByteArray::fromStdString(deviceText);
    ContentSet set;
    QString error;
    if (LoadContentSet(options.contentDir.isEmpty() ? DefaultContentDir() : options.contentDir, set, &error))
        return platform::ToCp1250(set.deviceText);
    return QByteArray("ZV02-0000001");
}

UdpResponder::UdpResponder(const UdpOptions& options, const QString& listen, const QByteArray& serial)
    : m_options(options)
    , m_listen(listen)
    , m_serial(serial)
{
    // The serial is padded with '0' to at least five bytes so that index 4 exists. For example,
    // "ZV02-77" becomes "ZV02", 0x8E, "77".
    if (m_options.serial8E) {
        while (m_serial.size() < 5)
            m_serial.append('0');
        m_serial[4] = char(0x8E);
    }
    // Digits cycle 0..9 from the current end. "ZV02-77" gains "01234567" and becomes
    // "ZV02-7701234567".
    if (m_options.serial15) {
        for (int i = 0; m_serial.size() < 15; ++i)
            m_serial.append(char('0' + i % 10));
    }
    // The cut to 15 applies in every case, because the answer's serial field is 15 bytes.
    m_serial.truncate(15);
    // At most six colon-separated hex parts are read. Missing parts stay 0, and a part that does
    // not parse also gives 0.
    const QStringList parts = m_options.mac.split(QLatin1Char(':'));
    for (int i = 0; i < 6 && i < parts.size(); ++i)
        m_mac[size_t(i)] = uint8_t(parts[i].toUInt(nullptr, 16));
    // A non-empty --udp-address overrides the listen address; this is the address the answers
    // carry until an "IP" frame changes it.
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
    // The module socket is bound only after the first socket succeeds. On failure, stop closes
    // whatever did open, and because no thread is running yet, it skips the join.
    m_fd = BindUdp(m_listen, m_options.port, &m_port, &err);
    if (m_fd >= 0)
        m_moduleFd = BindUdp(m_listen, m_options.modulePort, &m_modulePort, &err);
    if (m_fd < 0 || m_moduleFd < 0) {
        if (error)
            *error = err;
        stop();
        return false;
    }
    // The eventfd is created only after both binds succeed, just before the thread that polls it
    // starts.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
    return true;
}

void UdpResponder::stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // The written count wakes the poll in run, which returns on any event on the eventfd.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // Each descriptor is reset to -1, so the second stop from the destructor closes nothing twice.
    for (int* fd : {&m_fd, &m_moduleFd, &m_wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QByteArray UdpResponder::moduleAnswer() const
{
    // The full frame is 30 bytes with the MAC at 24..29, so cutting it to 29 drops the MAC's last
    // byte.
    QByteArray a = belvane::ModuleAnswerFrame(m_mac);
    if (m_options.shortModule)
        a.truncate(29);
    return a;
}

QByteArray UdpResponder::broadcastAnswer() const
{
    in_addr ip{};
    ::inet_pton(AF_INET, address().toLatin1().constData(), &ip);
    belvane::ipv4_t parts{};
    std::memcpy(parts.data(), &ip, 4);   // network order: first part first
    QByteArray a = belvane::BroadcastAnswerFrame(m_serial, parts);
    // The full answer is 29 bytes; cutting it to 27 drops the two closing bytes.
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
    // Index 0 is the wake descriptor, index 1 the "BRDC" socket and index 2 the module socket;
    // handle relies on i == 2 meaning the module socket.
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_fd, POLLIN, 0}, {m_moduleFd, POLLIN, 0}};
    std::vector<char> buffer(65536);
    belvane::TDatagram datagram;
    for (;;) {
        // poll waits without a timeout. A signal interruption retries, and any other poll error
        // ends the thread.
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents)
            return;
        for (int i = 1; i < 3; ++i) {
            // Both sockets are served in one pass, and a datagram that ReadDatagram rejects is
            // skipped.
            if ((fds[i].revents & POLLIN) && belvane::ReadDatagram(fds[i].fd, buffer, datagram))
                handle(fds[i].fd, i == 2, datagram);
        }
    }
}

void UdpResponder::handle(int fd, bool moduleSocket, const belvane::TDatagram& datagram)
{
    const QByteArray& data = datagram.data;
    const QString fromText = QStringLiteral("%1:%2").arg(datagram.fromAddress).arg(datagram.fromPort);
    // toPort is the local port the datagram arrived on, as shown in the frame and the log line.
    const uint16_t toPort = moduleSocket ? m_modulePort : m_port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The frame is recorded before the answer is decided, so strangers and wrong-port queries
        // also appear in frames() and the log.
        m_frames.push_back({fromText, toPort, data});
    }
    log(QStringLiteral("UDP %1 -> %2: %3").arg(fromText).arg(toPort).arg(Hex(data)));

    QByteArray answer;
    if (moduleSocket) {
        if (m_options.answerModule && belvane::IsModuleQuery(data))
            answer = moduleAnswer();
    } else if (const auto command = belvane::DecodeBroadcastCommand(data)) {
        // "FF" is answered only while answerBroadcast is set. "IP" is acted on whatever the
        // options say, but only when the frame carries an address.
        if (command->sub == "FF" && m_options.answerBroadcast) {
            answer = broadcastAnswer();
        } else if (command->sub == "IP" && command->address) {
            // The comparison is against the serial after the --udp-serial-* switches have changed
            // it, and a frame for any other serial changes nothing.
            if (command->serial == m_serial) {
                const QString next = belvane::AddressText(*command->address);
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
    // The answer goes back to the sender through the socket it arrived on, repeat times. A frame
    // that produces no answer returns above and sends nothing.
    for (int i = 0; i < m_options.repeat; ++i)
        belvane::SendDatagram(fd, datagram.fromAddress, datagram.fromPort, answer);
}

} // namespace devsim
