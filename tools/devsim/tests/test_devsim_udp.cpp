// The simulator's UDP responder in-process on loopback: the module answer
// and the "BRDR" answer byte for byte, their switches, the address set by
// serial number, the frame log, and the options that drive it.
#include "tools/devsim/options.h"
#include "tools/devsim/udp_responder.h"
#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

using namespace devsim;

namespace {

// A client socket on 127.0.0.1 that sends to the responder and collects answers.
class Client {
public:
    Client()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    ~Client() { ::close(m_fd); }
    void Send(uint16_t port, const QByteArray& data)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.2", &to.sin_addr);
        ::sendto(m_fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Every answer that arrives within `ms`.
    std::vector<QByteArray> Answers(int ms = 500)
    {
        // The loop always runs until the deadline, even after an answer arrives, so repeated
        // answers are all collected. Each call therefore costs the full ms.
        std::vector<QByteArray> out;
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            // The timeout is at least 1 ms, so a remaining time of 0 cannot turn the loop into a
            // busy spin just before expiry.
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buf[2048];
            // Datagrams longer than 2048 bytes would be cut to the buffer size.
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n >= 0)
                out.emplace_back(buf, qsizetype(n));
        }
        return out;
    }

private:
    int m_fd = -1;
};

// Ports 0 make the system choose free ports; tests read the real ones back through port() and
// modulePort().
UdpOptions Free(UdpOptions o = UdpOptions())
{
    o.enabled = true;
    o.port = 0;
    o.modulePort = 0;
    return o;
}

// The length is given explicitly because the leading zero bytes would otherwise end the literal.
const QByteArray kModuleQuery("\x00\x00\x00\xF6", 4);

QByteArray BrdcQuery()
{
    // The layout is 2 framing bytes, "BRDC", the 6-byte serial pattern padded with 9 zeros to a
    // 15-byte field, the "FF" sub-command and 2 closing bytes: 25 bytes in all, with the serial
    // field at offset 6.
    return QByteArray("\x10\x02" "BRDC" "ZV02-*", 12) + QByteArray(9, '\0') + "FF" + QByteArray("\x10\x03", 2);
}

QByteArray SetAddress(const QByteArray& serial, std::array<uint8_t, 4> ip)
{
    // leftJustified with truncation pads the serial with zeros or cuts it to exactly 15 bytes.
    // "IP" and the four address bytes follow in the given order.
    QByteArray f = QByteArray("\x10\x02" "BRDC", 6) + serial.leftJustified(15, '\0', true) + "IP";
    for (uint8_t b : ip)
        f.append(char(b));
    return f + QByteArray("\x10\x03", 2);
}

} // namespace

TEST(DevsimUdp, AnswersBothQueriesByteForByteAndLogsEveryFrame)
{
    UdpResponder r(Free(), QStringLiteral("127.0.0.2"), "ZV02-0001234");
    QStringList lines;
    std::mutex m;
    // The sink runs on the responder's thread, so the list is guarded by the mutex.
    r.setLogSink([&](const QString& l) {
        std::lock_guard<std::mutex> lock(m);
        lines << l;
    });
    QString error;
    ASSERT_TRUE(r.start(&error)) << error.toStdString();
    Client c;
    c.Send(r.modulePort(), kModuleQuery);
    auto answers = c.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].size(), 30);
    EXPECT_EQ(answers[0].left(4).toHex(), "000000f7");
    // With the default options the MAC field at 24..29 reads 02 11 22 33 44 55.
    EXPECT_EQ(answers[0].mid(24, 6).toHex(), "021122334455");

    c.Send(r.port(), BrdcQuery());
    answers = c.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].toHex(' '), (QByteArray("\x10\x02" "BRDR" "ZV02-0001234", 18) + QByteArray(3, '\0') + "FF" +
                                      QByteArray("\x7F\x00\x00\x02\x10\x03", 6))
                                         .toHex(' '));

    // Queries on the wrong port, and strangers, get no answer.
    c.Send(r.port(), kModuleQuery);
    c.Send(r.modulePort(), BrdcQuery());
    c.Send(r.port(), "junk");
    EXPECT_TRUE(c.Answers(300).empty());

    // stop joins the thread before the lines are read, so no log call can still be running. The
    // five lines are the five datagrams sent, with no address-change lines.
    r.stop();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("UDP 127.0.0.1:"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": 00 00 00 F6"))) << lines[0].toStdString();
    EXPECT_EQ(r.frames().size(), 5u);
}

TEST(DevsimUdp, SwitchesShapeTheAnswers)
{
    // Each case holds an option switch, the size and count expected for the module answer and the
    // "BRDR" answer, and the 15-byte serial field at offset 6 of each "BRDR" answer.
    struct Case {
        const char* what;
        std::function<void(UdpOptions&)> set;
        int moduleSize, moduleCount, brdrSize, brdrCount;
        QByteArray serialField;
    };
    // "ZV02-77" is 7 bytes, and 8 zeros fill it to the 15-byte field.
    const QByteArray plain = QByteArray("ZV02-77", 7) + QByteArray(8, '\0');
    const Case cases[] = {
        {"short module", [](UdpOptions& o) { o.shortModule = true; }, 29, 1, 29, 1, plain},
        {"short brdr", [](UdpOptions& o) { o.shortBroadcast = true; }, 30, 1, 27, 1, plain},
        {"repeat", [](UdpOptions& o) { o.repeat = 3; }, 30, 3, 29, 3, plain},
        {"module only", [](UdpOptions& o) { o.answerBroadcast = false; }, 30, 1, 0, 0, plain},
        {"brdc only", [](UdpOptions& o) { o.answerModule = false; }, 0, 0, 29, 1, plain},
        {"0x8E", [](UdpOptions& o) { o.serial8E = true; }, 30, 1, 29, 1,
         QByteArray("ZV02\x8E" "77", 7) + QByteArray(8, '\0')},
        {"15 characters", [](UdpOptions& o) { o.serial15 = true; }, 30, 1, 29, 1, QByteArray("ZV02-7701234567")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UdpOptions o = Free();
        c.set(o);
        // A fresh responder per case keeps one case's options and address from leaking into the
        // next.
        UdpResponder r(o, QStringLiteral("127.0.0.2"), "ZV02-77");
        ASSERT_TRUE(r.start(nullptr));
        Client client;
        client.Send(r.modulePort(), kModuleQuery);
        // With answering switched off, the 300 ms window simply stays empty and the expected count
        // is 0.
        auto answers = client.Answers(300);
        ASSERT_EQ(int(answers.size()), c.moduleCount);
        for (const auto& a : answers)
            EXPECT_EQ(a.size(), c.moduleSize);
        client.Send(r.port(), BrdcQuery());
        answers = client.Answers(300);
        ASSERT_EQ(int(answers.size()), c.brdrCount);
        for (const auto& a : answers) {
            EXPECT_EQ(a.size(), c.brdrSize);
            // With repeat 3, every one of the three copies must carry the same serial field.
            EXPECT_EQ(a.mid(6, 15).toHex(), c.serialField.toHex());
        }
    }
}

TEST(DevsimUdp, AddressFrameForOurSerialChangesLaterAnswers)
{
    UdpResponder r(Free(), QStringLiteral("127.0.0.2"), "ZV02-0001234");
    ASSERT_TRUE(r.start(nullptr));
    Client c;
    // Neither frame matches the responder's serial exactly, so the address must stay unchanged.
    c.Send(r.port(), SetAddress("ZV02-0001235", {192, 168, 1, 50}));   // another device's
    c.Send(r.port(), SetAddress("ZV02-000123", {192, 168, 1, 51}));    // a prefix only
    // "IP" frames are never answered, so this empty wait also gives the thread time to handle both
    // frames.
    EXPECT_TRUE(c.Answers(300).empty());   // no answer is expected
    EXPECT_EQ(r.address(), QStringLiteral("127.0.0.2"));
    c.Send(r.port(), SetAddress("ZV02-0001234", {192, 168, 1, 50}));
    // The answers are discarded; the call only waits for the responder's thread to apply the frame
    // before the address is read.
    c.Answers(300);
    EXPECT_EQ(r.address(), QStringLiteral("192.168.1.50"));
    c.Send(r.port(), BrdcQuery());
    const auto answers = c.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].mid(23, 4).toHex(), "c0a80132");
}

TEST(DevsimUdp, OptionsParseTheSwitches)
{
    Options o;
    QString error;
    // "--udp-answer brdc" must leave only the "BRDC" answer on, while "--no-tcp" is expected to
    // land in the UDP options.
    ASSERT_TRUE(ParseOptions({"--udp", "--udp-port", "0", "--udp-module-port", "4000", "--udp-answer", "brdc",
                              "--udp-serial", "ZV02-1", "--udp-mac", "0A:0B:0C:0D:0E:0F", "--udp-address",
                              "127.0.0.9", "--udp-short-module", "--udp-short-brdr", "--udp-serial-8e",
                              "--udp-serial-15", "--udp-repeat", "2", "--no-tcp"},
                             o, &error))
        << error.toStdString();
    EXPECT_TRUE(o.udp.enabled);
    EXPECT_EQ(o.udp.port, 0);
    EXPECT_EQ(o.udp.modulePort, 4000);
    EXPECT_FALSE(o.udp.answerModule);
    EXPECT_TRUE(o.udp.answerBroadcast);
    EXPECT_EQ(o.udp.serial, QStringLiteral("ZV02-1"));
    EXPECT_EQ(o.udp.mac, QStringLiteral("0A:0B:0C:0D:0E:0F"));
    EXPECT_EQ(o.udp.address, QStringLiteral("127.0.0.9"));
    EXPECT_TRUE(o.udp.shortModule && o.udp.shortBroadcast && o.udp.serial8E && o.udp.serial15 && o.udp.noTcp);
    EXPECT_EQ(o.udp.repeat, 2);

    // Each list must be rejected: an unknown answer choice, a MAC with only two parts, a repeat of
    // 0, and a port above 65535.
    for (const QStringList& bad : {QStringList{"--udp-answer", "all"}, QStringList{"--udp-mac", "02:11"},
                                   QStringList{"--udp-repeat", "0"}, QStringList{"--udp-port", "70000"}}) {
        Options b;
        EXPECT_FALSE(ParseOptions(bad, b, &error)) << bad.join(' ').toStdString();
    }
    // The default serial is the menu's device text.
    Options d;
    // With no --udp-serial the device-text setting is used, and an explicit serial then takes
    // precedence over it.
    d.settings["device-text"] = "ZV02-TEXT";
    EXPECT_EQ(UdpSerial(d), QByteArray("ZV02-TEXT"));
    d.udp.serial = QStringLiteral("ZV02-OWN");
    EXPECT_EQ(UdpSerial(d), QByteArray("ZV02-OWN"));
}
