#pragma once
// The simulator's answers to the device search: the network-module query
// (00 00 00 F6 → a module answer 00 00 00 F7 with the MAC at 24..29) and the
// "BRDC" frames on the broadcast port ("FF" → a "BRDR" answer with the
// serial number and address; "IP" for our serial number → a new address
// that later answers carry). Every frame received is logged. Two UDP
// sockets on the --listen address, one thread.
#include "tools/devsim/engine.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace belvane {
struct TDatagram;
}

namespace devsim {

class UdpResponder {
public:
    // `serial`: the serial number "BRDR" answers carry (8-bit, before the
    // --udp-serial-* switches apply).
    UdpResponder(const UdpOptions& options, const QString& listen, const QByteArray& serial);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    // One line per frame received and per address change (on the responder's thread).
    void setLogSink(std::function<void(const QString&)> sink) { m_sink = std::move(sink); }

    bool start(QString* error);
    void stop();
    uint16_t port() const { return m_port; }
    uint16_t modulePort() const { return m_modulePort; }

    // The serial number as answers carry it, and the current address.
    QByteArray serial() const { return m_serial; }
    QString address() const;

    struct Frame {
        QString from;        // "addr:port"
        uint16_t toPort = 0;
        QByteArray data;
    };
    std::vector<Frame> frames() const;

    // The answers as built (tests and the log).
    QByteArray moduleAnswer() const;
    QByteArray broadcastAnswer() const;

private:
    void run();
    void handle(int fd, bool moduleSocket, const belvane::TDatagram& datagram);
    void log(const QString& line);

    UdpOptions m_options;
    QString m_listen;
    QByteArray m_serial;
    std::array<uint8_t, 6> m_mac{};
    int m_fd = -1, m_moduleFd = -1, m_wakeFd = -1;
    uint16_t m_port = 0, m_modulePort = 0;
    std::thread m_thread;
    std::function<void(const QString&)> m_sink;

    mutable std::mutex m_mutex;   // guards the two below
    QString m_address;
    std::vector<Frame> m_frames;
};

// The serial number the responder of these options announces: --udp-serial,
// else the menu's device text (--set device-text, else the content set's).
QByteArray UdpSerial(const Options& options);

} // namespace devsim
