// The simulator's session switches and its simulated control unit, at the
// engine (without a link) and through the server for the byte-rate throttle.
#include "tools/devsim/commands.h"
#include "tools/devsim/live_signals.h"
#include "tools/devsim/options.h"
#include "tools/devsim/server.h"
#include "common/byte_order.h"
#include "common/device_packet.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <atomic>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace devsim;

namespace {

uint32_t U32(const QByteArray& a, int offset) { return velstra::GetU32BE(reinterpret_cast<const uint8_t*>(a.constData()) + offset); }

// A request block: up to three big-endian words, then zeros up to `size` bytes.
QByteArray Block(uint32_t w0, uint32_t w1, uint32_t w2, int size = 64)
{
    QByteArray b(std::max(size, 12), '\0');
    auto* p = reinterpret_cast<uint8_t*>(b.data());
    velstra::PutU32BE(p, w0);
    velstra::PutU32BE(p + 4, w1);
    velstra::PutU32BE(p + 8, w2);
    b.truncate(size);
    return b;
}

// A loopback connection to the simulator's port.
int Connect(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

bool SendRequest(int fd, uint16_t command, const QByteArray& data)
{
    QByteArray req(14, '\0');
    velstra::EncodePacketHeader(reinterpret_cast<uint8_t*>(req.data()), command, 0, 0, uint32_t(data.size()));
    req += data;
    return ::send(fd, req.constData(), static_cast<size_t>(req.size()), MSG_NOSIGNAL) == req.size();
}

// Reads until `size` bytes are in `got`, the peer closes, or `withinMs`
// have passed (20 s: the peer hangs or trickles; 0: only what is there now).
bool Receive(int fd, qsizetype size, QByteArray& got, int withinMs = 20000)
{
    const QDeadlineTimer deadline(withinMs);
    while (got.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) != 1)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, static_cast<size_t>(std::min<qsizetype>(qsizetype(sizeof buf), size - got.size())), 0);
        if (n <= 0)
            return false;
        got.append(buf, static_cast<qsizetype>(n));
    }
    return true;
}

// The simulator's commands in-process, one connection.
struct Device {
    explicit Device(Options o) : options(std::move(o))
    {
        options.settings["session.refresh-ms"] = "10";
        RegisterAllCommands(engine, options);
        session.options = &options;
        session.device = &state;
    }
    QByteArray request(uint16_t command, const QByteArray& data = {})
    {
        Packet p;
        p.command = command;
        p.data = data;
        const auto r = engine.handle(p, session);
        return r.empty() ? QByteArray() : r[0].data;
    }
    Options options;
    Engine engine;
    DeviceState state;
    Session session;
};

} // namespace

TEST(DevsimSessionOptions, HoldAndRateSwitches)
{
    Options o;
    QString error;
    ASSERT_TRUE(ParseOptions({"--hold-init", "1500", "--hold-procedure", "0x100", "--rate", "9600"}, o, &error))
        << error.toStdString();
    EXPECT_EQ(o.holdInitMs, 1500);
    EXPECT_EQ(o.holdProcedureMs, 256);
    EXPECT_EQ(o.rateBytesPerS, 9600);
    for (const QStringList& bad : {QStringList{"--hold-init", "0"}, QStringList{"--hold-procedure", "x"},
                                   QStringList{"--rate", "10"}, QStringList{"--rate"}}) {
        Options b;
        EXPECT_FALSE(ParseOptions(bad, b, &error)) << bad.join(' ').toStdString();
    }
    for (const char* s : {"--hold-init", "--hold-procedure", "--rate", "--rate-cmd"})
        EXPECT_TRUE(UsageText().contains(QLatin1String(s))) << s;

    // --rate-cmd names the one command whose replies trickle.
    Options r;
    ASSERT_TRUE(ParseOptions({"--rate", "9600", "--rate-cmd", "0x7FF0"}, r, &error)) << error.toStdString();
    EXPECT_EQ(r.rateCommand, 0x7FF0);
    EXPECT_EQ(Options().rateCommand, -1);
    for (const QStringList& bad : {QStringList{"--rate", "9600", "--rate-cmd", "65536"},
                                   QStringList{"--rate", "9600", "--rate-cmd"}, QStringList{"--rate-cmd", "65"}}) {
        Options b;
        EXPECT_FALSE(ParseOptions(bad, b, &error)) << bad.join(' ').toStdString();
    }
}

TEST(DevsimSession, HeldInitRepeatsItsLastStatusUntilTheTimeIsUp)
{
    Options o;
    o.contentDir = DefaultContentDir();
    o.holdInitMs = 400;
    Device d(o);
    ASSERT_EQ(d.request(66, QByteArray(148, '\0')).size(), 802);   // an unknown unit: the default module
    QElapsedTimer t;
    t.start();
    QByteArray r = d.request(96, Block(0, 1, 0));
    std::vector<uint32_t> statuses;
    while (static_cast<int32_t>(U32(r, 0)) == 0 && t.elapsed() < 20000) {
        statuses.push_back(U32(r, 8));
        r = d.request(96, Block(0, 4, U32(r, 8)));
    }
    EXPECT_EQ(U32(r, 0), 1u);
    // The device's clock and this timer round to milliseconds apart: allow one.
    EXPECT_GE(t.elapsed(), 399);
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], 10u);
    EXPECT_EQ(statuses.back(), 22u);   // the script's last status, repeated
}

// A stop of the server ends a screen's refresh pause at once: the held init,
// paced at ten minutes a screen, answers at once on a server that stops.
TEST(DevsimSession, AStopEndsTheRefreshPause)
{
    Options o;
    o.contentDir = DefaultContentDir();
    o.holdInitMs = 3600000;
    o.settings["session.refresh-ms"] = "600000";
    Engine engine;
    RegisterAllCommands(engine, o);
    DeviceState state;
    const std::atomic<bool> stopping{true};
    Session session;
    session.options = &o;
    session.device = &state;
    session.stopping = &stopping;
    const auto ask = [&](uint16_t command, const QByteArray& data) {
        Packet p;
        p.command = command;
        p.data = data;
        const auto r = engine.handle(p, session);
        return r.empty() ? QByteArray() : r[0].data;
    };
    ASSERT_EQ(ask(66, QByteArray(148, '\0')).size(), 802);
    // Through the script's statuses to the held ones, each paced.
    QByteArray r = ask(96, Block(0, 1, 0));
    int held = 0;
    for (uint32_t last = ~0u; r.size() >= 12 && U32(r, 0) == 0 && held < 3;) {
        if (U32(r, 8) == last)
            ++held;
        last = U32(r, 8);
        r = ask(96, Block(0, 4, last));
    }
    EXPECT_EQ(held, 3);
}

TEST(DevsimSession, HeldProcedureKeepsItsScreenThenGoesOn)
{
    Options o;
    o.contentDir = DefaultContentDir();
    o.holdProcedureMs = 300;
    Device d(o);
    d.request(66, QByteArray(148, '\0'));
    ASSERT_EQ(d.request(98, Block(2, 0, 0, 4)).size(), 0);   // clear faults: a question first
    QByteArray rec = d.request(100);
    ASSERT_GE(rec.size(), 64);
    EXPECT_EQ(U32(rec, 12), 0x01000003u);
    QElapsedTimer t;
    t.start();
    int held = 0;
    // Confirmed every time: the question stays while the hold lasts.
    while (t.elapsed() < 20000) {
        QByteArray answer = rec;
        velstra::PutU32BE(reinterpret_cast<uint8_t*>(answer.data()), 1);
        velstra::PutU32BE(reinterpret_cast<uint8_t*>(answer.data()) + 8, 0x10000);
        rec = d.request(100, answer);
        if (rec.size() < 64 || U32(rec, 12) != 0x01000003u)
            break;
        ++held;
    }
    EXPECT_GE(held, 2);
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_EQ(U32(rec, 12), 0x01000002u);   // then the next screen
}

TEST(DevsimSession, RateThrottleSlowsRepliesAndKeepsThemWhole)
{
    Options o;
    o.port = 0;
    o.rateBytesPerS = 20000;
    Server server(o);
    ASSERT_TRUE(server.start(0)) << server.errorText().toStdString();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    QByteArray req(14, '\0');
    velstra::EncodePacketHeader(reinterpret_cast<uint8_t*>(req.data()), kCmdTestTransfer, 0, 0, 4);
    req += Block(6000, 0, 0, 4);
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(::send(fd, req.constData(), static_cast<size_t>(req.size()), MSG_NOSIGNAL), req.size());
    QByteArray got;
    while (got.size() < 14 + 6000 && t.elapsed() < 20000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<qsizetype>(n));
    }
    ::close(fd);
    server.stop();
    ASSERT_EQ(got.size(), 14 + 6000);
    EXPECT_GE(t.elapsed(), 250);   // 6014 bytes at 20000 bytes/s: at least 0.3 s
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ(static_cast<uint8_t>(got[14 + i]), static_cast<uint8_t>(i & 0xFF)) << i;
}

// --rate-cmd: the named command's replies trickle, every other reply goes
// out at once. A 20,000-byte reply at 1,000 bytes a second takes 20 s, and
// a megabyte 17 minutes: what arrives whole meanwhile was not throttled.
TEST(DevsimSession, RateForOneCommandLeavesTheOthersAtFullSpeed)
{
    Options o;
    o.port = 0;
    o.rateBytesPerS = 1000;
    o.rateCommand = kCmdTestTransfer;
    Server server(o);
    ASSERT_TRUE(server.start(0)) << server.errorText().toStdString();
    const int slow = Connect(server.port());
    const int fast = Connect(server.port());
    ASSERT_TRUE(SendRequest(slow, kCmdTestTransfer, Block(20000, 0, 0, 4)));
    // The slow reply has begun...
    QByteArray trickled;
    ASSERT_TRUE(Receive(slow, 14, trickled));
    // ...and the other commands answer at once, many times over, meanwhile.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(SendRequest(fast, kCmdHello, {}));
        QByteArray hello;
        ASSERT_TRUE(Receive(fast, 14, hello));
        EXPECT_EQ(velstra::GetU16BE(reinterpret_cast<const uint8_t*>(hello.constData()) + 2), kCmdHello | 0x8000);
    }
    QByteArray more;
    Receive(slow, 14 + 20000, more, 0);   // whatever is there now
    EXPECT_LT(trickled.size() + more.size(), 14 + 20000);
    ::close(slow);
    ::close(fast);
    server.stop();

    // The transfer test itself at full speed when another command is named.
    o.rateCommand = 65;
    Server other(o);
    ASSERT_TRUE(other.start(0)) << other.errorText().toStdString();
    const int fd = Connect(other.port());
    ASSERT_TRUE(SendRequest(fd, kCmdTestTransfer, Block(1 << 20, 0, 0, 4)));
    QByteArray whole;
    EXPECT_TRUE(Receive(fd, 14 + (1 << 20), whole));
    ::close(fd);
    other.stop();
}

// The throttle set while the server runs: the next reply of the named
// command trickles (20,000 bytes at 1,000 a second: 20 s), the others and
// the replies before it went out at once.
TEST(DevsimSession, RateSetWhileRunningSlowsTheNextReply)
{
    Options o;
    o.port = 0;
    Server server(o);
    ASSERT_TRUE(server.start(0)) << server.errorText().toStdString();
    const int slow = Connect(server.port());
    const int fast = Connect(server.port());
    QByteArray whole;
    ASSERT_TRUE(SendRequest(slow, kCmdTestTransfer, Block(1 << 20, 0, 0, 4)));
    EXPECT_TRUE(Receive(slow, 14 + (1 << 20), whole)) << "no throttle yet";
    EXPECT_EQ(server.throttledReplies(), 0u);
    server.setRate(1000, kCmdTestTransfer);
    ASSERT_TRUE(SendRequest(slow, kCmdTestTransfer, Block(20000, 0, 0, 4)));
    QByteArray trickled;
    ASSERT_TRUE(Receive(slow, 14, trickled));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(SendRequest(fast, kCmdHello, {}));
        QByteArray hello;
        ASSERT_TRUE(Receive(fast, 14, hello));
    }
    QByteArray more;
    Receive(slow, 14 + 20000, more, 0);
    EXPECT_LT(trickled.size() + more.size(), 14 + 20000);
    EXPECT_EQ(server.throttledReplies(), 1u) << "the hellos went out at once";
    ::close(slow);
    ::close(fast);
    server.stop();
}

// A trickling reply follows the throttle's changes: let go, its rest goes
// out at once (at the old rate it would take 200 s); a test holds a slow
// transfer that way for as long as it needs and then ends it.
TEST(DevsimSession, TricklingReplyLetGoSendsItsRestAtOnce)
{
    Options o;
    o.port = 0;
    Server server(o);
    ASSERT_TRUE(server.start(0)) << server.errorText().toStdString();
    const int fd = Connect(server.port());
    server.setRate(1000, kCmdTestTransfer);
    ASSERT_TRUE(SendRequest(fd, kCmdTestTransfer, Block(200000, 0, 0, 4)));
    QByteArray got;
    ASSERT_TRUE(Receive(fd, 14, got));
    EXPECT_EQ(server.throttledReplies(), 1u);
    server.setRate(1000, kCmdHello);   // the throttle no longer covers the transfer
    EXPECT_TRUE(Receive(fd, 14 + 200000, got, 100000)) << got.size() << " bytes";
    ::close(fd);
    server.stop();
}

// A reply that breaks off in the middle trickles its half under the
// throttle too: a test holds a download that will break off for as long as
// it needs; let go, the half goes out and the connection closes.
TEST(DevsimSession, TricklingReplyThatBreaksOffSendsItsHalfThenCloses)
{
    Options o;
    o.port = 0;
    o.faults.dropMidReply = true;
    o.faults.faultCmd = kCmdTestTransfer;
    Server server(o);
    ASSERT_TRUE(server.start(0)) << server.errorText().toStdString();
    const int fd = Connect(server.port());
    server.setRate(1000, kCmdTestTransfer);
    ASSERT_TRUE(SendRequest(fd, kCmdTestTransfer, Block(200000, 0, 0, 4)));
    QByteArray got;
    ASSERT_TRUE(Receive(fd, 14, got));
    EXPECT_EQ(server.throttledReplies(), 1u);
    server.setRate(0);
    EXPECT_TRUE(Receive(fd, 14 + 100000, got, 100000)) << got.size() << " bytes";
    EXPECT_FALSE(Receive(fd, 14 + 100000 + 1, got, 100000)) << "the connection closes";
    EXPECT_EQ(got.size(), 14 + 100000);
    ::close(fd);
    server.stop();
}

TEST(DevsimSession, EngineModelIdlesRevsAndWarmsUp)
{
    double rpm = 0, cold = 0, warm = 0, revved = 0;
    ASSERT_TRUE(LiveSignal(QStringLiteral("rpm"), 5.0, &rpm));
    EXPECT_GT(rpm, 900);    // a cold engine idles fast
    EXPECT_LT(rpm, 1200);
    ASSERT_TRUE(LiveSignal(QStringLiteral("rpm"), 18.0, &revved));
    EXPECT_GT(revved, 2800);   // revved up by the mechanic
    ASSERT_TRUE(LiveSignal(QStringLiteral("coolant"), 0.0, &cold));
    ASSERT_TRUE(LiveSignal(QStringLiteral("coolant"), 600.0, &warm));
    EXPECT_LT(cold, 25);
    EXPECT_GT(warm, 85);
    ASSERT_TRUE(LiveSignal(QStringLiteral("rpm"), 605.0, &rpm));
    EXPECT_LT(rpm, 850);    // warm idle
    EXPECT_FALSE(LiveSignal(QStringLiteral("nonsense"), 1.0, &rpm));
}
