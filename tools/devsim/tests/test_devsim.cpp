// ctest-labels: tsan
// The simulator's engine, options and server faults, in-process.
#include "tools/devsim/commands.h"
#include "tools/devsim/options.h"
#include "tools/devsim/server.h"
#include "common/byte_order.h"
#include "common/device_packet.h"
#include "common/handshake.h"
#include "testsupport/testsupport.h"
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>
#include <sys/wait.h>
#include "device/ZV_Menu.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace devsim;

namespace {

// A blocking client socket for the tests.
class Client {
public:
    // Connects once to the loopback address at construction and never retries; ok() reports
    // whether that connect succeeded, so each test asserts it before sending.
    explicit Client(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // The socket is closed even when the connect failed, because the constructor always opens one.
    ~Client() { ::close(m_fd); }
    bool ok() const { return m_ok; }
    // Frames the payload the way the device does: a 14-byte header from EncodePacketHeader
    // carrying the command and the payload length, then the payload. The second and fourth header
    // fields are left at zero.
    void send(uint16_t command, const QByteArray& data = {})
    {
        uint8_t h[14];
        velstra::EncodePacketHeader(h, command, 0, 0, static_cast<uint32_t>(data.size()));
        QByteArray p(reinterpret_cast<const char*>(h), 14);
        p += data;
        // MSG_NOSIGNAL turns a write to a closed peer into an error result instead of a SIGPIPE
        // that would end the test process. An ASSERT here returns from this helper only, and the
        // calling test goes on.
        ASSERT_EQ(::send(m_fd, p.constData(), p.size(), MSG_NOSIGNAL), p.size());
    }
    // Up to n bytes; fewer when the server closes or is silent for timeoutMs.
    QByteArray read(int n, int timeoutMs = 30000)
    {
        QByteArray out;
        // Each poll waits up to timeoutMs, so a reply that trickles in chunks can take longer than
        // timeoutMs in total. A poll timeout stops the loop but does not mark the connection
        // closed.
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1)
                break;
            char buf[65536];
            // Asks for no more than the bytes still wanted, so bytes of a following reply stay in
            // the socket for the next read. For example, read(14) after a 270-byte reply leaves
            // 256 bytes unread.
            const ssize_t r = ::recv(m_fd, buf, std::min<int>(sizeof buf, n - static_cast<int>(out.size())), 0);
            // recv returns 0 on an orderly close and below 0 on an error; either one counts as
            // closed, which is how the drop tests tell a closed connection from a silent one.
            if (r <= 0) {
                m_closed = true;
                break;
            }
            out.append(buf, static_cast<int>(r));
        }
        return out;
    }
    bool closed() const { return m_closed; }

private:
    int m_fd = -1;
    bool m_ok = false;
    bool m_closed = false;
};

// Builds the exact 14 header bytes a test expects, with the same zero field as send() uses, so
// whole replies can be compared byte for byte.
QByteArray Header(uint16_t command, uint16_t status, uint32_t datalen)
{
    uint8_t h[14];
    velstra::EncodePacketHeader(h, command, 0, status, datalen);
    return QByteArray(reinterpret_cast<const char*>(h), 14);
}

Options TestOptions()
{
    Options o;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
    // chosen port is read back with port().
    o.port = 0;
    return o;
}

} // namespace

TEST(DevsimEngine, UnknownCommandGetsAFlaggedReplyWithNonZeroStatus)
{
    Engine engine;
    Options options;
    RegisterAllCommands(engine, options);
    Session session;
    session.options = &options;
    Packet req;
    req.command = 0x1234;
    // A command with no registered handler still gets exactly one reply: its command with the
    // 0x8000 reply bit set (0x1234 becomes 0x9234) and a non-zero status.
    const auto replies = engine.handle(req, session);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].command, 0x9234);
    EXPECT_NE(replies[0].status, 0);

    // Handlers can be replaced and keep state per session.
    engine.registerCommand(0x1234, [](const Packet& r, Session& s) {
        Packet p = ReplyTo(r);
        AppendU32(p.data, static_cast<uint32_t>(++s.value<int>("calls")), s.bigEndian);
        return std::vector<Packet>{p};
    });
    // With bigEndian false, AppendU32 writes 2 as 02 00 00 00, which is what the assertion below
    // compares against.
    session.bigEndian = false;
    engine.handle(req, session);
    const auto second = engine.handle(req, session);
    EXPECT_EQ(second[0].status, 0);
    EXPECT_EQ(second[0].data, QByteArray("\x02\x00\x00\x00", 4));
}

TEST(DevsimOptions, ParsesSwitchesAndRefusesBadOnes)
{
    Options o;
    QString error;
    // One call covers every switch that takes a value and every flag, so a switch that swallows
    // its neighbour's value breaks several of the expectations below.
    ASSERT_TRUE(ParseOptions({"--port", "0", "--little-endian", "--log-requests", "--delay-ms", "20", "--stray", "3",
                              "--mismatch-first", "--cut-reply", "7", "--oversize", "--drop-after", "2",
                              "--drop-mid-reply", "--fault-cmd", "0x41", "--fault-times", "1", "--set", "a=b=c",
                              "--content", "/tmp/x", "--bad-end-sync", "--no-reply-flag", "--silent-ping", "--edition"},
                             o, &error))
        << error.toStdString();
    EXPECT_EQ(o.port, 0);
    EXPECT_FALSE(o.bigEndian);
    EXPECT_TRUE(o.logRequests);
    EXPECT_EQ(o.faults.delayMs, 20);
    EXPECT_EQ(o.faults.stray, 3);
    EXPECT_TRUE(o.faults.mismatchFirst);
    EXPECT_EQ(o.faults.cutReply, 7);
    EXPECT_TRUE(o.faults.oversize);
    EXPECT_EQ(o.faults.dropAfter, 2);
    EXPECT_TRUE(o.faults.dropMidReply);
    EXPECT_EQ(o.faults.faultCmd, 0x41);
    EXPECT_EQ(o.faults.faultTimes, 1);
    // --set splits at the first '=' only, so "a=b=c" stores key a with value "b=c".
    EXPECT_EQ(o.value("a"), "b=c");
    EXPECT_EQ(o.contentDir, QStringLiteral("/tmp/x"));
    EXPECT_TRUE(o.faults.badEndSync && o.faults.noReplyFlag && o.faults.silentPing);
    EXPECT_TRUE(o.edition);
    EXPECT_FALSE(Options{}.edition) << "the maker's standard device unless asked";
    EXPECT_FALSE(o.logRequestData);
    Options withData;
    // --log-request-data on its own also turns on logRequests.
    ASSERT_TRUE(ParseOptions({"--log-request-data"}, withData, &error)) << error.toStdString();
    EXPECT_TRUE(withData.logRequests && withData.logRequestData) << "the data come on the request lines";

    // These cases are refused: a port above 65535, a switch with no value, a non-numeric count, an
    // unknown switch, --set without '=', and a negative command. Each refusal must leave error
    // text.
    for (const QStringList& bad : {QStringList{"--port", "70000"}, QStringList{"--port"}, QStringList{"--stray", "x"},
                                   QStringList{"--bogus"}, QStringList{"--set", "novalue"},
                                   QStringList{"--fault-cmd", "-1"}}) {
        Options b;
        EXPECT_FALSE(ParseOptions(bad, b, &error)) << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    Options d;
    bool help = false;
    // --help parses successfully and raises the help flag. The content folder still gets its
    // default, so it is never left empty.
    ASSERT_TRUE(ParseOptions({"--help"}, d, &error, &help));
    EXPECT_TRUE(help);
    EXPECT_FALSE(d.contentDir.isEmpty());
    for (const char* documented : {"--drop-mid-reply", "--edition", "session.script=", "classic_params"})
        EXPECT_TRUE(UsageText().contains(QLatin1String(documented))) << documented;
}

TEST(DevsimOptions, NumberSettingsAndCutOrPad)
{
    Options o;
    // The keys cover decimal, hex with surrounding spaces, the 32-bit maximum, one past it
    // (4294967296), text, a negative value, empty text, and a value above a byte.
    o.settings = {{"dec", "42"}, {"hex", " 0x1F "}, {"big", "0xFFFFFFFF"}, {"over", "4294967296"},
                  {"word", "abc"}, {"neg", "-1"}, {"empty", ""}, {"byte", "0x100"}};
    struct Case {
        const char* key;
        uint32_t max;
        std::optional<uint32_t> value;
    };
    // number() returns nullopt for a missing, empty, non-numeric or negative value, and for
    // anything above max. Max is inclusive: "dec" (42) passes with max 42 and fails with max 41,
    // and 0x100 fails with max 0xFF.
    const Case cases[] = {
        {"dec", 0xFFFFFFFFu, 42u},       {"hex", 0xFFFFFFFFu, 0x1Fu}, {"big", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"over", 0xFFFFFFFFu, std::nullopt}, {"word", 0xFFFFFFFFu, std::nullopt},
        {"neg", 0xFFFFFFFFu, std::nullopt},  {"empty", 0xFFFFFFFFu, std::nullopt},
        {"missing", 0xFFFFFFFFu, std::nullopt}, {"byte", 0xFF, std::nullopt}, {"dec", 42, 42u},
        {"dec", 41, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(o.number(c.key, c.max), c.value) << c.key << " up to " << c.max;

    QByteArray d("abc");
    // CutOrPad fills with zero bytes when growing and truncates when shrinking. A length of 0
    // empties the array.
    CutOrPad(d, 5);
    EXPECT_EQ(d, QByteArray("abc\0\0", 5));
    CutOrPad(d, 2);
    EXPECT_EQ(d, QByteArray("ab"));
    CutOrPad(d, 0);
    EXPECT_TRUE(d.isEmpty());
}

TEST(DevsimServer, AnswersPingHelloAndLogsRequests)
{
    Server server(TestOptions());
    ASSERT_TRUE(server.start(0)) << server.errorText().toStdString();
    ASSERT_NE(server.port(), 0);
    Client c(server.port());
    ASSERT_TRUE(c.ok());
    c.send(0);
    EXPECT_EQ(c.read(14), Header(0x8000, 0, 0));
    c.send(1);
    EXPECT_EQ(c.read(14), Header(0x8001, 0, 0));
    // The default options are big-endian, so the four request bytes 00 00 01 00 ask for 256 bytes
    // back. The last of them, at offset 255, is expected to be 255.
    c.send(kCmdTestTransfer, QByteArray("\x00\x00\x01\x00", 4));
    const QByteArray reply = c.read(14 + 256);
    ASSERT_EQ(reply.size(), 14 + 256);
    EXPECT_EQ(reply.left(14), Header(0xFFF0, 0, 256));
    EXPECT_EQ(static_cast<uint8_t>(reply[14 + 255]), 255);

    // The log is filled on the connection's own thread, so the test waits for three entries
    // instead of reading the log at once. The ms check then shows entries keep arrival order.
    ASSERT_TRUE(server.requestLog().waitForCount(3, 30000));
    const auto log = server.requestLog().entries();
    EXPECT_EQ(log[0].command, 0);
    EXPECT_EQ(log[1].command, 1);
    EXPECT_EQ(log[2].command, kCmdTestTransfer);
    EXPECT_EQ(log[2].length, 4u);
    EXPECT_LE(log[0].ms, log[2].ms);
    // After stop() the port reads 0 again, as the header documents.
    server.stop();
    EXPECT_EQ(server.port(), 0);
}

// The program keeps no request log (it would grow for as long as the device
// runs); each connection still tells its starter by what it sent: the
// classic starter's descriptor read after 64 KiB requests carries generation
// 11, the current starter's 12.
TEST(DevsimServer, WithoutItsLogTheServerStillTellsTheStartersApart)
{
    Options o = TestOptions();
    o.keepRequestLog = false;
    Server server(o);
    ASSERT_TRUE(server.start(0)) << server.errorText().toStdString();
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current ? "current" : "classic");
        Client c(server.port());
        ASSERT_TRUE(c.ok());
        if (current) {
            // Only the current starter sends the endian test first; its reply is 15 bytes, a
            // 14-byte header plus one data byte.
            c.send(kCmdEndianTest);
            EXPECT_EQ(c.read(15).size(), 15);
        }
        for (int i = 0; i < 3; ++i) {
            // A payload of all zeros has a zero length field in its first four bytes, so each
            // request is answered by a bare header with no data.
            c.send(kCmdTestTransfer, QByteArray(64 * 1024, '\0'));   // asks for 0 bytes back
            EXPECT_EQ(c.read(14), Header(kCmdTestTransfer | 0x8000, 0, 0));
        }
        c.send(kCmdHwInfo);
        const QByteArray reply = c.read(14 + 156);
        ASSERT_EQ(reply.size(), 14 + 156);
        // The generation is the big-endian 32-bit word 76 bytes into the hardware-info data. It
        // must differ per connection even with no log kept, which shows the distinction is tracked
        // per connection.
        EXPECT_EQ(velstra::GetU32BE(reinterpret_cast<const uint8_t*>(reply.constData()) + 14 + 76), current ? 12u : 11u);
    }
    // With keepRequestLog false, nothing reaches the log, even after two connections.
    EXPECT_EQ(server.requestLog().size(), 0u);
    server.stop();
}

TEST(DevsimServer, FaultsApplyToTheChosenCommandOnly)
{
    struct Case {
        const char* name;
        Faults faults;
        QByteArray expected;   // what command 1 gets (ping 0 always gets its plain reply)
        bool closes;
    };
    const QByteArray hello = Header(0x8001, 0, 0);
    // The mismatch fault sends an unrelated ping-reply header with 4 data bytes (01 02 03 04)
    // before the real hello reply.
    QByteArray mismatched = Header(0x8000, 0, 4) + QByteArray("\x01\x02\x03\x04", 4);
    Faults stray;
    stray.stray = 3;
    Faults mismatch;
    mismatch.mismatchFirst = true;
    Faults cut;
    cut.cutReply = 5;
    Faults oversize;
    oversize.oversize = true;
    Faults drop;
    // A dropAfter of 0 closes the connection before the faulted command gets any reply.
    drop.dropAfter = 0;
    Faults dropMid;
    dropMid.dropMidReply = true;
    Faults badEnd;
    badEnd.badEndSync = true;
    QByteArray badHeader = hello;
    // Byte 13 is the last header byte; the bad-end-sync fault alters it in the first reply only,
    // and the hello that follows is correct.
    badHeader[13] = '\x04';
    Faults noFlag;
    noFlag.noReplyFlag = true;
    // The oversize case claims 0xA00001 data bytes but sends only 64 bytes of 0xAA and then stays
    // silent. The cut case sends the first 5 header bytes and keeps the connection open.
    const std::vector<Case> cases = {
        {"stray", stray, QByteArray(3, '\x55') + hello, false},
        {"mismatch first", mismatch, mismatched + hello, false},
        {"cut", cut, hello.left(5), false},
        {"oversize", oversize, Header(0x8001, 0, 0xA00001) + QByteArray(64, '\xAA'), false},
        {"drop", drop, QByteArray(), true},
        {"drop mid reply", dropMid, hello.left(7), true},
        {"bad end sync first", badEnd, badHeader + hello, false},
        {"no reply flag", noFlag, Header(0x0001, 0, 0), false},
    };
    // Each case is copied so faultCmd can be set on it. Each case also gets a fresh server, so no
    // fault count or connection state carries over to the next case.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Aiming every fault at command 1 lets the ping just before it prove that other commands
        // are untouched.
        c.faults.faultCmd = 1;
        Server server(TestOptions());
        server.setFaults(c.faults);
        ASSERT_TRUE(server.start(0));
        Client client(server.port());
        client.send(0);
        EXPECT_EQ(client.read(14), Header(0x8000, 0, 0));
        client.send(1);
        EXPECT_EQ(client.read(c.expected.size()), c.expected);
        // Nothing more: the connection ends, or stays silent for a while.
        EXPECT_EQ(client.read(1, c.closes ? 30000 : 300), QByteArray());
        if (c.closes) {
            EXPECT_TRUE(client.closed());
        }
    }
}

TEST(DevsimServer, SilentPingLeavesPingsUnansweredOnly)
{
    Options o = TestOptions();
    o.faults.silentPing = true;
    Server server(o);
    ASSERT_TRUE(server.start(0));
    Client client(server.port());
    client.send(0);
    // The silent-ping fault leaves the ping unanswered but still logged, and the connection stays
    // usable for the hello after it.
    EXPECT_EQ(client.read(14, 300), QByteArray());
    client.send(1);
    EXPECT_EQ(client.read(14), Header(0x8001, 0, 0));
    EXPECT_EQ(server.requestLog().count(0), 1u);   // logged all the same
}

TEST(DevsimServer, FaultTimesLimitsTheFaultAndStopEndsOpenConnections)
{
    Options o = TestOptions();
    o.faults.dropAfter = 0;
    // With faultTimes 1, the drop applies to one request in total, not one per connection. So the
    // second connection is answered normally.
    o.faults.faultTimes = 1;
    Server server(o);
    ASSERT_TRUE(server.start(0));
    {
        Client first(server.port());
        first.send(0);
        EXPECT_EQ(first.read(14), QByteArray());
        EXPECT_TRUE(first.closed());
    }
    Client second(server.port());
    second.send(0);
    EXPECT_EQ(second.read(14), Header(0x8000, 0, 0));
    EXPECT_EQ(server.acceptedConnections(), 2u);
    EXPECT_EQ(server.faultUses(), 1) << "the request it was applied to";
    // Set again: counted afresh, as the delayed request arrives.
    Faults held;
    // Setting faults again resets faultUses to 0. A 600000 ms delay holds the reply far longer
    // than the test runs, yet the request is counted as soon as it arrives.
    held.delayMs = 600000;
    held.faultTimes = 1;
    server.setFaults(held);
    EXPECT_EQ(server.faultUses(), 0);
    second.send(0);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return server.faultUses() == 1; }, 30000));
    // stop() has to cut the pending delay short; otherwise it would wait out the delay before
    // closing the second connection.
    server.stop();   // with the second connection still open
    EXPECT_EQ(second.read(1), QByteArray());
    EXPECT_TRUE(second.closed());
}

// A stop ends a reply held for a file (menu-hold-file, up to a minute) at
// once, the reply unsent: the program, which stops its server on TERM, ends
// at once instead of outliving whoever ended it by that minute.
TEST(DevsimServer, StopEndsAHeldReplyAtOnce)
{
    // The test never creates the file named by menu-hold-file, so the menu reply stays held until
    // the stop ends it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Options o = TestOptions();
    o.settings["menu-hold-file"] = (dir.path() + QStringLiteral("/never")).toStdString();
    Server server(o);
    ASSERT_TRUE(server.start(0));
    Client c(server.port());
    ASSERT_TRUE(c.ok());
    c.send(kCmdMenuData, QByteArray(8, '\0'));
    // Waiting for the log entry ensures the request has been taken and its reply is being held
    // before stop() runs.
    ASSERT_TRUE(server.requestLog().waitForCount(1, 30000));   // taken, its reply held
    std::atomic<bool> stopped{false};
    // Stopping on another thread lets the test give up after its timeout instead of blocking on a
    // stop that waits out the hold.
    std::thread stopper([&] {
        server.stop();
        stopped = true;
    });
    // Well under the hold's minute (the hold does not stretch under the sanitizers).
    EXPECT_TRUE(testsupport::PumpUntilUnstretched([&] { return stopped.load(); }, 30000))
        << "the stop waited for the held reply";
    stopper.join();
    // The held reply is never sent; the client sees only the close.
    EXPECT_EQ(c.read(1), QByteArray());
    EXPECT_TRUE(c.closed());
}

TEST(DevsimServer, RefusesAnAddressItCannotUse)
{
    Options o = TestOptions();
    o.listen = QStringLiteral("not-an-address");
    Server server(o);
    EXPECT_FALSE(server.start(0));
    EXPECT_FALSE(server.errorText().isEmpty());
}

// A device that rejected the handshake answer keeps its menu and dictionaries
// back (status error) until an answer on the connection is accepted; the
// other commands still answer.
TEST(DevsimEngine, RejectedHandshakeWithholdsMenuAndDictionaries)
{
    Engine engine;
    Options options;
    options.contentDir = DefaultContentDir();
    RegisterAllCommands(engine, options);
    Session session;
    session.options = &options;
    DeviceState device;
    session.device = &device;
    // Each command is expected to give exactly one reply. When none comes, ask returns an empty
    // Packet so the later checks fail instead of indexing an empty vector.
    auto ask = [&](uint16_t command, const QByteArray& data = {}) {
        Packet req;
        req.command = command;
        req.data = data;
        const auto replies = engine.handle(req, session);
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Packet{} : replies[0];
    };
    auto answer = [&](const QByteArray& key) {
        // Command 8 without data returns a 4-byte challenge. The answer computed from that
        // challenge and a key is sent back on command 8, and the reply status reports whether it
        // was accepted.
        const Packet challenge = ask(8);
        EXPECT_EQ(challenge.data.size(), 4);
        QByteArray a(static_cast<qsizetype>(velstra::kHandshakeAnswerSize), '\0');
        velstra::ComputeHandshakeAnswer(key, reinterpret_cast<const uint8_t*>(challenge.data.constData()),
                                        reinterpret_cast<uint8_t*>(a.data()));
        return ask(8, a).status;
    };
    // The dictionary name is sent with its terminating zero byte, 9 bytes in all.
    const QByteArray dictName("main.dcz\0", 9);
    struct Case { const char* name; uint16_t command; QByteArray data; };
    const Case withheld[] = {
        {"menu header", 64, {}}, {"menu image", 65, {}}, {"dictionary attributes", 68, dictName},
        {"dictionary image", 69, dictName},
    };

    // An answer from a key the simulated device does not accept yields status 3. It withholds the
    // menu and dictionary commands, which return a non-zero status and no data.
    EXPECT_EQ(answer(velstra::HandshakeKeyFromHex(QStringLiteral("00112233445566778899aabbccddeeff"))), 3);
    for (const Case& c : withheld) {
        SCOPED_TRACE(c.name);
        const Packet r = ask(c.command, c.data);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.data.isEmpty());
    }
    EXPECT_EQ(ask(1).status, 0);   // hello still answers

    // The right answer opens them again.
    EXPECT_EQ(answer(velstra::DefaultHandshakeKey()), 0);
    for (const Case& c : withheld) {
        SCOPED_TRACE(c.name);
        const Packet r = ask(c.command, c.data);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.data.isEmpty());
    }
}

// The program refuses to start without its content, saying why.
TEST(DevsimProgram, RefusesAContentFolderItCannotUse)
{
    // The program's standard error is merged into the output that popen reads, so its refusal
    // message can be checked. The loop reads until the program exits and closes the pipe.
    const std::string cmd = testsupport::ShellQuoted(testsupport::DevsimPath()).toStdString() +
                            " --port 0 --content /nonexistent 2>&1";
    FILE* f = ::popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    QByteArray out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, static_cast<qsizetype>(n));
    // pclose returns the wait status; the program must exit normally with code 2.
    const int status = ::pclose(f);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(out.contains("devsim: cannot use the content folder /nonexistent")) << out.toStdString();
    // No "listening" text shows the content folder is checked before the server starts.
    EXPECT_FALSE(out.contains("listening"));
}

TEST(DevsimContentVariants, DeviceTextSwitchAndVehicleYears)
{
    Options o = TestOptions();
    o.contentDir = testsupport::SourceDir() + QStringLiteral("/tools/devsim/content");
    // The device-text setting replaces the device name carried in the menu image.
    o.settings["device-text"] = "ZV02-TEST 01";
    Server sim(o);
    ASSERT_TRUE(sim.start(0)) << sim.errorText().toStdString();
    Client c(sim.port());
    ASSERT_TRUE(c.ok());
    // Command 65 returns the menu image. The header is read first so its Datalen says exactly how
    // many image bytes follow.
    c.send(65);
    const QByteArray head = c.read(14);
    ASSERT_EQ(head.size(), 14);
    velstra::packet_desc_t h;
    ASSERT_TRUE(velstra::DecodePacketHeader(reinterpret_cast<const uint8_t*>(head.constData()), h));
    ASSERT_EQ(h.Status, 0u);
    const QByteArray img = c.read(static_cast<int>(h.Datalen));
    ASSERT_EQ(img.size(), static_cast<int>(h.Datalen));

    velstra::CZV_Menu menu;
    // The test expects ParseFile to return 128 for the simulator's menu image.
    ASSERT_EQ(menu.ParseFile(reinterpret_cast<const uint8_t*>(img.constData()), static_cast<int>(img.size()), false),
              128);
    EXPECT_EQ(menu.DeviceName, "ZV02-TEST 01");
    velstra::menu_line_t rec;
    // The two car lines compare the content's year fields: the first has neither period set, and
    // the second has only its second period, "2003".
    ASSERT_GE(menu.MENU_Find_Line(velstra::MENU_CAR, 0x0A070000, 0, &rec), 0);
    EXPECT_EQ(rec.CarPeriod1(), "");
    EXPECT_EQ(rec.CarPeriod2(), "");
    ASSERT_GE(menu.MENU_Find_Line(velstra::MENU_CAR, 0x0A080000, 0, &rec), 0);
    EXPECT_EQ(rec.CarPeriod1(), "");
    EXPECT_EQ(rec.CarPeriod2(), "2003");
}
