// The bar's request server: the passes over the bytes of a connection, the
// listening address, the connection limit and the idle time-out.
#include "belvane/RequestServer.h"
#include "common/SharedSettings.h"
#include "testsupport/testsupport.h"
#include <QTcpServer>
#include <QTcpSocket>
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

TEST(RequestReader, PassesOverAConnectionsBytes)
{
    for (const SequenceCase& c : kSequences) {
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
    RequestServerTest()
        : server([this](TBarRequest r) { got.push_back(r); })
    {
    }

    bool Start(int idleMs = TRequestServer::kIdleTimeoutMs, int maxConnections = TRequestServer::kMaxConnections)
    {
        TRequestServer::Options o;
        o.port = 0;
        o.idleTimeoutMs = idleMs;
        o.maxConnections = maxConnections;
        return server.Start(o);
    }

    std::unique_ptr<QTcpSocket> Connect(bool waitConnected = true)
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, server.Port());
        if (waitConnected)
            EXPECT_TRUE(PumpUntil([&] { return s->state() == QAbstractSocket::ConnectedState; }));
        return s;
    }

    static void Send(QTcpSocket& s, const std::vector<uint8_t>& bytes)
    {
        s.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        s.flush();
    }

    Requests got;
    TRequestServer server;
};

TEST_F(RequestServerTest, SequencesOnOneConnectionStartProgramsInOrder)
{
    ASSERT_TRUE(Start());
    for (const SequenceCase& c : kSequences) {
        got.clear();
        auto s = Connect();
        Send(*s, c.bytes);
        // A closing request after the case's bytes tells when all were read.
        Send(*s, {0x10, 0x02, 0x10, 0x02, 0x10, 0x02, 0x10, 0x02});
        Requests expected = c.expected;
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
    for (uint8_t b : {0x00, 0x10, 0x02, 0x10, 0x01}) {
        Send(*s, {b});
        PumpUntil([] { return false; }, 20);
    }
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got, Requests{P});
    EXPECT_EQ(server.ConnectionCount(), 2);
    // The peer closes in the middle of a request: nothing starts, the
    // connection ends.
    Send(*s, {0x10, 0x02, 0x10});
    s->disconnectFromHost();
    ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == 1; }));
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(silent->state(), QAbstractSocket::ConnectedState);
}

TEST_F(RequestServerTest, AtMostSixteenConnections)
{
    ASSERT_TRUE(Start());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < TRequestServer::kMaxConnections; ++i)
        clients.push_back(Connect());
    ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == TRequestServer::kMaxConnections; }));
    // One more is closed at once; its request starts nothing.
    // (It may be closed before the client has seen it connected.)
    auto extra = Connect(false);
    Send(*extra, {0x10, 0x02, 0x10, 0x01});
    ASSERT_TRUE(PumpUntil([&] { return extra->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(got.empty());
    for (auto& c : clients)
        EXPECT_EQ(c->state(), QAbstractSocket::ConnectedState);
    // A freed place takes a new connection.
    clients.front()->disconnectFromHost();
    ASSERT_TRUE(PumpUntil([&] { return server.ConnectionCount() == TRequestServer::kMaxConnections - 1; }));
    auto next = Connect();
    Send(*next, {0x10, 0x02, 0x10, 0x02});
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got, Requests{Z});
}

TEST_F(RequestServerTest, ASilentConnectionIsClosedAfterTheTimeOut)
{
    ASSERT_TRUE(Start(300));
    auto silent = Connect();
    auto talking = Connect();
    // Traffic keeps a connection open past the time-out.
    for (int i = 0; i < 6; ++i) {
        Send(*talking, {0x00});
        PumpUntil([] { return false; }, 100);
    }
    ASSERT_TRUE(PumpUntil([&] { return silent->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(talking->state(), QAbstractSocket::ConnectedState);
    ASSERT_TRUE(PumpUntil([&] { return talking->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(RequestServerTest, ATakenPortLeavesTheServerOff)
{
    QTcpServer other;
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
    ASSERT_TRUE(server.Start(o));
    EXPECT_EQ(server.Address(), QHostAddress(QHostAddress::LocalHost));
}

} // namespace
