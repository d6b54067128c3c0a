// The bar's request server: the passes over the bytes of a connection,
// connections that begin like HTTP, the listening address, the connection
// limit with the place of the peer silent longest, the idle time-out, and
// one start per kind while one is starting.
#include "belvane/RequestServer.h"
#include "common/SharedSettings.h"
#include "testsupport/testsupport.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace belvane;
using testsupport::PumpUntil;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_belvane_RequestServer"));

using Requests = std::vector<TBarRequest>;
constexpr TBarRequest P = TBarRequest::StartPivella;
constexpr TBarRequest Z = TBarRequest::StartZozer;

struct SequenceCase {
    const char* what;
    std::vector<uint8_t> bytes;
    Requests expected;
};

const SequenceCase kSequences[] = {
    {"Pivella then Zozer", {0x10, 0x02, 0x10, 0x01, 0x10, 0x02, 0x10, 0x02}, {P, Z}},
    {"unknown request", {0x10, 0x02, 0x10, 0x03}, {}},
    {"unknown request, then the next four bytes are a new one", {0x10, 0x02, 0x10, 0x03, 0x10, 0x02, 0x10, 0x02}, {Z}},
    {"a byte in front is skipped", {0x00, 0x10, 0x02, 0x10, 0x01}, {P}},
    {"10 10 02 10 01 starts nothing", {0x10, 0x10, 0x02, 0x10, 0x01}, {}},
    {"10 not followed by 02 ends the pass with both bytes", {0x10, 0x03, 0x10, 0x02, 0x10, 0x01}, {P}},
    {"a partial request", {0x10, 0x02, 0x10}, {}},
    {"the pair decides, not what follows", {0x10, 0x02, 0x00, 0x01, 0x10, 0x02, 0x10, 0x02}, {Z}},
};

// The same table drives this byte-by-byte reader check and the socket test below, so both layers
// must agree. Traced from the labels: 10 02 10 01 yields P and 10 02 10 02 yields Z. 10 02 10 03
// yields nothing, but it uses up its four bytes, so the next four are read afresh. In 10 10 02 10
// 01 the first 10 is not followed by 02, so the pass ends having used 10 10, and 02 10 01 has no
// 10 02 pair left.
TEST(RequestReader, PassesOverAConnectionsBytes)
{
    for (const SequenceCase& c : kSequences) {
        // Each case gets a fresh reader, so no half-read request carries into the next case. Feed
        // is called once per byte and gives a request only on the byte that completes one.
        TRequestReader reader;
        Requests got;
        for (uint8_t b : c.bytes)
            if (auto r = reader.Feed(b))
                got.push_back(*r);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

class RequestServerTest : public ::testing::Test {
protected:
    // Every request the server starts is appended to got, so a test reads the order of starts
    // straight from that vector.
    RequestServerTest()
        : server([this](TBarRequest r) { got.push_back(r); })
    {
    }

    // Port 0 lets the system pick a free port, which Connect reads back through Port(). The
    // defaults are the server's own limits, so a test passes a value only to change it.
    bool Start(int idleMs = TRequestServer::kIdleTimeoutMs, int maxConnections = TRequestServer::kMaxConnections)
    {
        TRequestServer::Options o;
        o.port = 0;
        o.idleTimeoutMs = idleMs;
        o.maxConnections = maxConnections;
        return server.Start(o);
    }

    // With waitConnected the event loop is pumped until the socket is connected, so the server has
    // accepted before any byte is sent. EXPECT_TRUE is used here because gtest's ASSERT macros
    // need a function that returns void.
    std::unique_ptr<QTcpSocket> Connect(bool waitConnected = true)
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, server.Port());
        if (waitConnected) {
            EXPECT_TRUE(PumpUntil([&] { return s->state() == QAbstractSocket::ConnectedState; }));
        }
        return s;
    }

    static void Send(QTcpSocket& s, const std::vector<uint8_t>& bytes)
    {
        s.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        s.flush();
    }

    // got is declared before server, so it is destroyed after it. The callback, which captures
    // this, therefore always has a live vector to append to.
    Requests got;
    TRequestServer server;
};

TEST_F(RequestServerTest, SequencesOnOneConnectionStartProgramsInOrder)
{
    ASSERT_TRUE(Start());
    for (const SequenceCase& c : kSequences) {
        got.clear();
        // Each case uses its own connection, so a partial request left by one case cannot run into
        // the next.
        auto s = Connect();
        Send(*s, c.bytes);
        // A closing request after the case's bytes tells when all were read.
        Send(*s, {0x10, 0x02, 0x10, 0x02, 0x10, 0x02, 0x10, 0x02});
        Requests expected = c.expected;
        // Waiting for one request more than the case expects means the marker's Z has arrived, so
        // every byte of the case was read. The marker holds two requests because a partial case
        // can swallow the start of the first one. The >= test allows for the extra starts that
        // some cases add before the marker.
        ASSERT_TRUE(PumpUntil([&] { return got.size() >= expected.size() + 1; })) << c.what;
        // The case's own requests come first (a partial one eats the start of the marker).
        got.resize(expected.size());
        EXPECT_EQ(got, expected) << c.what;
    }
}

TEST_F(RequestServerTest, BytesOneAtATimeAndASilentNeighbour)
{
    ASSERT_TRUE(Start());
    auto silent = Connect();
    auto s = Connect();
    // Each byte read on its own before the next is sent.
    for (uint8_t b : {0x00, 0x10, 0x02, 0x10, 0x01}) {
        const qint64 served = server.BytesServedForTests();
        Send(*s, {b});
        // Waiting for the served count to grow by exactly one before the next send is what forces
        // separate reads. The request must then be assembled from reader state kept between reads.
        ASSERT_TRUE(PumpUntil([&] { return server.BytesServedForTests() == served + 1; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got, Requests{P});
    EXPECT_EQ(server.ConnectionCount(), 2);
    // The peer closes in the middle of a request: nothing starts, the
    // connection ends.
    Send(*s, {0x10, 0x02, 0x10});
    s->disconnectFromHost();
    // The count falling back to one is how the test knows the server has handled the close.
    ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 1; }));
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(silent->state(), QAbstractSocket::ConnectedState);
}

TEST_F(RequestServerTest, SilentPeersCannotLockARequestOut)
{
    ASSERT_TRUE(Start());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < TRequestServer::kMaxConnections; ++i) {
        clients.push_back(Connect());
        // Each connection is awaited before the next one opens, so the server sees them in this
        // order and clients[0] is the one silent longest.
        ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == i + 1; }));
    }
    // A request on one more connection is carried out at once; the peer
    // silent longest (the first) gives up its place.
    auto real = Connect();
    Send(*real, {0x10, 0x02, 0x10, 0x01});
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got, Requests{P});
    // The first client's socket closing shows that the server dropped it to make room; the count
    // stays at the limit with the new connection in its place.
    ASSERT_TRUE(PumpUntil([&] { return clients[0]->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.ConnectionCount(), TRequestServer::kMaxConnections);
    // A peer that spoke lately keeps its place over one silent longer.
    Send(*clients[1], {0x10, 0x02, 0x10, 0x02});
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
    // Now real and clients[1] have both spoken, so this connection over the limit must displace
    // clients[2]. Its last activity, its own connect, is the oldest left.
    auto next = Connect();
    Send(*next, {0x10, 0x02, 0x10, 0x01});
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (Requests{P, Z, P}));
    ASSERT_TRUE(PumpUntil([&] { return clients[2]->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(clients[1]->state(), QAbstractSocket::ConnectedState);
    for (size_t i = 3; i < clients.size(); ++i)
        EXPECT_EQ(clients[i]->state(), QAbstractSocket::ConnectedState) << i;
    EXPECT_EQ(real->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.ConnectionCount(), TRequestServer::kMaxConnections);
}

TEST(HttpStart, ConnectionsThatBeginLikeHttp)
{
    struct Case {
        QByteArray bytes;
        THttpStart::Verdict verdict;
    };
    // The verdicts pin down the bounds of a method: upper-case letters only, at most sixteen, then
    // a space. Two letters, lower case, a missing space or a leading space all give NotHttp. A
    // prefix that could still become a method stays Undecided.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n", THttpStart::Http},
        {"POST /x HTTP/1.1\r\n", THttpStart::Http},
        {"OPTIONS * HTTP/1.1\r\n", THttpStart::Http},
        {"PRI * HTTP/2.0\r\n", THttpStart::Http},
        {"ABCDEFGHIJKLMNOP /", THttpStart::Http},       // sixteen letters
        {"ABCDEFGHIJKLMNOPQ /", THttpStart::NotHttp},   // seventeen
        {"GE", THttpStart::Undecided},
        {"get / HTTP/1.1", THttpStart::NotHttp},
        {"AB /", THttpStart::NotHttp},
        {"GET/", THttpStart::NotHttp},
        {" GET /", THttpStart::NotHttp},
        {QByteArray::fromHex("10021001"), THttpStart::NotHttp},
    };
    for (const Case& c : cases) {
        THttpStart start;
        for (char b : c.bytes)
            start.Feed(uint8_t(b));
        EXPECT_EQ(start.Current(), c.verdict) << c.bytes.constData();
    }
}

TEST_F(RequestServerTest, AConnectionThatBeginsLikeHttpIsClosedUnread)
{
    ASSERT_TRUE(Start());
    // A web page posting the request bytes to the port, in one piece and
    // byte by byte.
    const QByteArray post = "POST / HTTP/1.1\r\nHost: 127.0.0.1:10010\r\nContent-Type: text/plain\r\n"
                            "Content-Length: 8\r\n\r\n"
                            + QByteArray::fromHex("1002100210021001");
    for (const bool byByte : {false, true}) {
        auto s = Connect();
        if (byByte) {
            // Each byte read on its own, until the server closes the connection.
            for (char b : post.left(20)) {
                const qint64 served = server.BytesServedForTests();
                Send(*s, {uint8_t(b)});
                // Either condition ends the wait: the byte was counted, or the connection was
                // closed on it and no count will follow.
                ASSERT_TRUE(PumpUntil([&] {
                    return server.BytesServedForTests() > served || s->state() == QAbstractSocket::UnconnectedState;
                }));
                if (s->state() == QAbstractSocket::UnconnectedState)
                    break;
            }
        } else {
            s->write(post);
        }
        ASSERT_TRUE(PumpUntil([&] { return s->state() == QAbstractSocket::UnconnectedState; })) << byByte;
        EXPECT_TRUE(got.empty());
    }
    EXPECT_EQ(server.ConnectionCount(), 0);
    // Letters that are not a method are skipped as any other bytes are.
    auto s = Connect();
    // HELLO is five upper-case letters with no space after them, so the start is judged not HTTP,
    // and the bytes that follow still start Z.
    s->write("HELLO" + QByteArray::fromHex("10021002"));
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got, Requests{Z});
    EXPECT_EQ(s->state(), QAbstractSocket::ConnectedState);
}

TEST(StartGate, OneStartPerKindWhileItIsStarting)
{
    qint64 now = 1000;
    // The clock is a lambda over now, so time moves only when the test changes it.
    TStartGate gate(TStartGate::kStartingMs, [&] { return now; });
    EXPECT_EQ(TStartGate::kStartingMs, 10000);
    EXPECT_TRUE(gate.MayStart(Z));
    gate.Started(Z);
    EXPECT_FALSE(gate.MayStart(Z));
    EXPECT_TRUE(gate.MayStart(P));
    // Traced: Z started at 1000 and is still blocked at 10999. At 11000, exactly kStartingMs
    // later, it may start again, so the window is 10000 ms with its end excluded. P, started at
    // 10999, is blocked at 11000, because each kind is timed on its own.
    now += 9999;
    EXPECT_FALSE(gate.MayStart(Z));
    gate.Started(P);
    now += 1;
    EXPECT_TRUE(gate.MayStart(Z));
    EXPECT_FALSE(gate.MayStart(P));
}

TEST_F(RequestServerTest, ASilentConnectionIsClosedAfterTheTimeOut)
{
    ASSERT_TRUE(Start(1000));
    auto silent = Connect();
    auto talking = Connect();
    // Traffic keeps a connection open past the time-out: a byte every 50 ms
    // (a twentieth of the time-out, so that a busy machine's stalls do not
    // close it) until the silent one is closed.
    QDeadlineTimer deadline(60000);
    // Zero bytes are skipped by the reader, so they keep the connection busy without starting
    // anything. The sixty-second deadline bounds the loop if the silent peer is never closed.
    while (silent->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        Send(*talking, {0x00});
        PumpUntil([&] { return silent->state() == QAbstractSocket::UnconnectedState; }, 50);
    }
    ASSERT_EQ(silent->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(talking->state(), QAbstractSocket::ConnectedState);
    // Once the talking peer stops, it too is closed after the time-out, leaving the server with no
    // connection.
    ASSERT_TRUE(PumpUntil([&] { return talking->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(RequestServerTest, ATakenPortLeavesTheServerOff)
{
    QTcpServer other;
    // The other listener holds the port first, so the server's bind to the same port fails.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    TRequestServer::Options o;
    o.port = other.serverPort();
    testsupport::LogCapture log;
    EXPECT_FALSE(server.Start(o));
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.Port(), 0);
    EXPECT_TRUE(log.contains("Request server not started"));
}

TEST(RequestServerAddress, LoopbackUnlessTheSettingsSayOtherwise)
{
    TRequestServer::Options defaults;
    EXPECT_EQ(defaults.address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(defaults.port, 10010);
    EXPECT_EQ(QString(velstra::BelvaneIni::RequestServerAddress.def), "127.0.0.1");
    struct Case { const char* text; QHostAddress expected; };
    // AddressFromSetting trims spaces and maps the wildcard forms. Any text that does not parse as
    // one address, including empty text or an address with more after it, falls back to loopback.
    const Case cases[] = {
        {"", QHostAddress(QHostAddress::LocalHost)},
        {"127.0.0.1", QHostAddress(QHostAddress::LocalHost)},
        {"0.0.0.0", QHostAddress(QHostAddress::AnyIPv4)},
        {"::", QHostAddress(QHostAddress::Any)},
        {" 192.168.1.20 ", QHostAddress("192.168.1.20")},
        {"not an address", QHostAddress(QHostAddress::LocalHost)},
        {"127.0.0.1; rm -rf", QHostAddress(QHostAddress::LocalHost)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRequestServer::AddressFromSetting(c.text), c.expected) << c.text;

    Requests got;
    TRequestServer server([&](TBarRequest r) { got.push_back(r); });
    TRequestServer::Options o;
    o.port = 0;
    // Starting with default options, apart from the port, listens on loopback.
    ASSERT_TRUE(server.Start(o));
    EXPECT_EQ(server.Address(), QHostAddress(QHostAddress::LocalHost));
}

} // namespace
