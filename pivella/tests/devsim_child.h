#pragma once
// The simulator program as the device of a test (testsupport::Devsim), with
// the requests it logged read back from its request lines. Run as a program
// of its own (in a sanitizer run the uninstrumented one, VELSTRA_DEVSIM) it
// answers at full speed whatever the test build: a simulator inside an
// instrumented test process is instrumented too, answers several times
// slower and, on a loaded machine, past the link's own time-outs (the
// connect ping and each answer have 4 s), which a test does not stretch.
#include "common/device_packet.h"
#include "testsupport/testsupport.h"
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace pivella_test {

class ChildDevsim {
public:
    // Content of the source tree, --set KEY=VALUE for each setting, then the
    // further switches given (such as --rate and --rate-cmd).
    explicit ChildDevsim(const std::map<std::string, std::string>& settings = {}, const QStringList& switches = {})
        : m_sim(Args(settings) + switches)
    {
    }
    bool running() const { return m_sim.running(); }
    quint16 port() const { return m_sim.port(); }
    QString output() { return m_sim.output(); }

    // The commands of the requests since the last clear(), oldest first, but
    // the pings (0). Every request answered before the call is there: the
    // simulator prints a request's line before it answers it, and a marker
    // request sent now comes after them all.
    std::vector<uint16_t> commands()
    {
        std::vector<uint16_t> out;
        const QString text = sync().mid(m_from);
        for (auto it = LineRe().globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const uint16_t command = static_cast<uint16_t>(m.captured(1).toUInt(nullptr, 16));
            if (command != 0 && command != kMarkerCommand)
                out.push_back(command);
        }
        return out;
    }
    size_t count(uint16_t command)
    {
        size_t n = 0;
        for (uint16_t c : commands())
            n += c == command;
        return n;
    }
    // The requests of that command since the last clear() whose lines have
    // come so far, without waiting for the rest: for a wait until one comes.
    size_t seen(uint16_t command)
    {
        size_t n = 0;
        const QString text = m_sim.output().mid(m_from);
        for (auto it = LineRe().globalMatch(text); it.hasNext();)
            n += it.next().captured(1).toUInt(nullptr, 16) == command;
        return n;
    }
    // Forgets the requests so far.
    void clear() { m_from = sync().size(); }

private:
    // A command no device knows: the simulator logs it and answers "unknown".
    static constexpr uint16_t kMarkerCommand = 0x7EEE;

    static QStringList Args(const std::map<std::string, std::string>& settings)
    {
        QStringList args{QStringLiteral("--content"), testsupport::SourceDir() + QStringLiteral("/tools/devsim/content"),
                         QStringLiteral("--log-request-data")};
        for (const auto& [key, value] : settings)
            args << QStringLiteral("--set") << QString::fromStdString(key + "=" + value);
        return args;
    }
    static const QRegularExpression& LineRe()
    {
        static const QRegularExpression re(QStringLiteral("^REQ \\d+ cmd=0x([0-9A-F]{4}) "),
                                           QRegularExpression::MultilineOption);
        return re;
    }

    // Sends a marker request on a connection of its own and waits for its
    // line; the output up to there (empty when the marker never showed).
    QString sync()
    {
        const uint32_t marker = ++m_marker;
        uint8_t packet[velstra::c_zvpHEADER_SIZE + 4];
        velstra::EncodePacketHeader(packet, kMarkerCommand, 0, 0, 4);
        for (int i = 0; i < 4; ++i)
            packet[velstra::c_zvpHEADER_SIZE + i] = static_cast<uint8_t>(marker >> (24 - 8 * i));
        // The command in capitals, the data in small letters, as devsim prints them.
        const QString line = QStringLiteral("cmd=0x%1 len=4 data=%2")
                                 .arg(QString::number(kMarkerCommand, 16).toUpper())
                                 .arg(marker, 8, 16, QLatin1Char('0'));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_sim.port());
        const int waitMs = testsupport::WaitMs(30000);
        if (socket.waitForConnected(waitMs)) {
            socket.write(reinterpret_cast<const char*>(packet), sizeof packet);
            socket.waitForBytesWritten(waitMs);
            QDeadlineTimer deadline(waitMs);
            do {
                const QString out = m_sim.output();
                const qsizetype at = out.indexOf(line);
                if (at >= 0)
                    return out.left(at);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } while (!deadline.hasExpired());
        }
        ADD_FAILURE() << "the simulator did not log the marker request: " << m_sim.output().toStdString();
        return {};
    }

    testsupport::Devsim m_sim;
    qsizetype m_from = 0;
    uint32_t m_marker = 0;
};

} // namespace pivella_test
