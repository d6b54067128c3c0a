// The update downloads against a local HTTP server: complete answers only,
// redirects within the scheme, verified certificates, cancel, and the
// signature check before anything is handed on.
#include "belvane/UpdateClient.h"
#include "belvane/tests/endless_server.h"
#include "belvane/tests/update_fixture.h"
#include "platform/debuglog.h"
#include "testsupport/http_server.h"
#include "testsupport/testsupport.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace belvane;
using namespace updatefixture;
using testsupport::HttpSwitch;
using testsupport::PumpUntil;
using testsupport::TestHttpServer;

namespace {

class UpdateClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Made before the server and clients, which are Qt objects that need an application
        // instance.
        testsupport::EnsureCoreApplication("test_belvane_UpdateClient");
        root = dir.path();
        server = std::make_unique<TestHttpServer>(root);
        ASSERT_TRUE(server->listening());
        // 5000 'p' bytes plus "end", 5003 in all; every served file that should succeed carries
        // exactly this.
        body = QByteArray(5000, 'p') + "end";
        WriteBytes(root + "/DATA/file.bin", body);
    }

    // Uses the passed client or a fresh local one, then pumps events for up to 60000 ms until the
    // callback fires. On timeout the EXPECT fails and a default-constructed result comes back, so
    // the caller's checks fail instead of reading an empty optional.
    TTransferResult Get(const QString& path, bool complete, TUpdateClient* client = nullptr)
    {
        TUpdateClient own;
        TUpdateClient& c = client ? *client : own;
        std::optional<TTransferResult> result;
        c.Get(server->base() + path, complete, [&](const TTransferResult& r) { result = r; });
        EXPECT_TRUE(PumpUntil([&] { return result.has_value(); }, 60000));
        return result.value_or(TTransferResult{});
    }

    QTemporaryDir dir;
    QString root;
    QByteArray body;
    std::unique_ptr<TestHttpServer> server;
};

} // namespace

// Each row states whether the whole body arrives. A chunked answer has no length, so it fails only
// when `complete` asks for the file whole. A 404 fails either way.
TEST_F(UpdateClientTest, CompleteDownloadsOnly)
{
    HttpSwitch chunked;
    chunked.chunked = true;
    HttpSwitch missing;
    missing.status = 404;
    HttpSwitch dropped;
    dropped.dropMidBody = true;
    HttpSwitch sameScheme;
    // A redirect within the same scheme and server, to the plain file, which is followed.
    sameScheme.redirect = server->base() + "/DATA/file.bin";
    server->setSwitch("/DATA/chunked.bin", chunked);
    server->setSwitch("/DATA/missing.bin", missing);
    server->setSwitch("/DATA/dropped.bin", dropped);
    server->setSwitch("/DATA/moved.bin", sameScheme);
    // The switched paths get real files too, so only the switch can make them fail.
    WriteBytes(root + "/DATA/chunked.bin", body);
    WriteBytes(root + "/DATA/dropped.bin", body);

    struct Case {
        const char* path;
        bool complete;
        bool ok;
    } cases[] = {
        {"/DATA/file.bin", true, true},     {"/DATA/chunked.bin", true, false}, {"/DATA/chunked.bin", false, true},
        {"/DATA/missing.bin", true, false}, {"/DATA/missing.bin", false, false}, {"/DATA/dropped.bin", true, false},
        {"/DATA/moved.bin", true, true},    {"/DATA/nothere.bin", true, false},
    };
    for (const Case& c : cases) {
        const TTransferResult r = Get(c.path, c.complete);
        EXPECT_EQ(r.ok, c.ok) << c.path << " " << r.reason.toStdString();
        // The invariants checked: `reason` is empty exactly when ok, and `data` is the whole body
        // on success and empty on failure.
        EXPECT_EQ(r.reason.isEmpty(), c.ok) << c.path;
        EXPECT_EQ(r.data, c.ok ? body : QByteArray()) << c.path;
    }
}

TEST_F(UpdateClientTest, RedirectsStayInTheirSchemeAndEndAfterFive)
{
    HttpSwitch toHttps;
    // An https URL on this plain-HTTP server's own port. The client must refuse the scheme change
    // itself, before any request, hence the "another scheme" reason.
    toHttps.redirect = "https://127.0.0.1:" + QString::number(server->port()) + "/DATA/file.bin";
    server->setSwitch("/DATA/other.bin", toHttps);
    HttpSwitch toFile;
    toFile.redirect = "file:///etc/passwd";
    server->setSwitch("/DATA/file-scheme.bin", toFile);
    // Builds a chain hop0 → hop1 → … → hop7, longer than the five redirects the client follows.
    for (int i = 0; i < 7; ++i) {
        HttpSwitch next;
        next.redirect = server->base() + "/DATA/hop" + QString::number(i + 1);
        server->setSwitch("/DATA/hop" + QString::number(i), next);
    }
    const TTransferResult https = Get("/DATA/other.bin", true);
    EXPECT_FALSE(https.ok);
    EXPECT_TRUE(https.reason.contains("another scheme")) << https.reason.toStdString();
    const TTransferResult file = Get("/DATA/file-scheme.bin", true);   // Qt itself refuses this one
    EXPECT_FALSE(file.ok);
    EXPECT_FALSE(file.reason.isEmpty());
    // Neither refused redirect reached its target.
    EXPECT_EQ(server->count("/DATA/file.bin"), 0);
    // Cleared so the log holds only the hop chain's requests.
    server->clearLog();
    const TTransferResult loop = Get("/DATA/hop0", true);
    EXPECT_FALSE(loop.ok);
    EXPECT_TRUE(loop.reason.contains("more than 5 redirects")) << loop.reason.toStdString();
    // hop0 to hop5 are requested (the first request plus five followed redirects). hop5's redirect
    // to hop6 would be the sixth, so it is refused unfetched.
    EXPECT_EQ(server->log().size(), 6) << server->log().join(", ").toStdString();   // hop0 and five more
}

TEST_F(UpdateClientTest, SelfSignedHttpsIsRefused)
{
    // The second argument makes this server serve TLS. Its certificate must fail verification, so
    // the handshake ends before any HTTP request is logged, as the zero count checks.
    TestHttpServer tls(root, true);
    ASSERT_TRUE(tls.listening());
    TUpdateClient client;
    std::optional<TTransferResult> result;
    client.Get(tls.base() + "/DATA/file.bin", true, [&](const TTransferResult& r) { result = r; });
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 60000));
    EXPECT_FALSE(result->ok);
    EXPECT_TRUE(result->reason.contains("certificate")) << result->reason.toStdString();
    EXPECT_EQ(tls.count("/DATA/file.bin"), 0);
}

TEST_F(UpdateClientTest, HeadGivesTheSize)
{
    TUpdateClient client;
    HttpSwitch chunked;
    chunked.chunked = true;
    server->setSwitch("/DATA/chunked.bin", chunked);
    WriteBytes(root + "/DATA/chunked.bin", body);
    struct Case {
        const char* path;
        bool ok;
        qint64 length;
    } cases[] = {{"/DATA/file.bin", true, body.size()}, {"/DATA/chunked.bin", false, -1}, {"/DATA/none", false, 0}};
    for (const Case& c : cases) {
        std::optional<TTransferResult> result;
        client.Head(server->base() + c.path, [&](const TTransferResult& r) { result = r; });
        ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 60000));
        EXPECT_EQ(result->ok, c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(result->length, c.length);
        }
    }
    // The first logged request is a HEAD, not a GET.
    EXPECT_EQ(server->log().first(), "HEAD /DATA/file.bin");
}

TEST_F(UpdateClientTest, ProgressAndCancelOfASlowBody)
{
    HttpSwitch slow;
    // Each chunk is delayed 5 ms, so the count callback fires several times. The maximum callback
    // gets the total (5003), and the last count equals it.
    slow.slowChunkMs = 5;
    server->setSwitch("/DATA/file.bin", slow);
    TUpdateClient client;
    qint64 maximum = -1, lastCount = 0;
    int works = 0;
    std::optional<TTransferResult> result;
    client.Get(
        server->base() + "/DATA/file.bin", true, [&](const TTransferResult& r) { result = r; },
        [&](qint64 m) { maximum = m; }, [&](qint64 c) { lastCount = c; ++works; });
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 60000));
    EXPECT_TRUE(result->ok) << result->reason.toStdString();
    EXPECT_EQ(maximum, body.size());
    EXPECT_EQ(lastCount, body.size());
    EXPECT_GT(works, 1);

    // At 200 ms per chunk the transfer is still running when the first count callback calls Abort.
    // The result is then cancelled, not ok, and carries no data.
    slow.slowChunkMs = 200;
    server->setSwitch("/DATA/file.bin", slow);
    result.reset();
    client.Get(
        server->base() + "/DATA/file.bin", true, [&](const TTransferResult& r) { result = r; }, {},
        [&](qint64) { client.Abort(); });
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 60000));
    EXPECT_FALSE(result->ok);
    EXPECT_TRUE(result->cancelled);
    EXPECT_TRUE(result->data.isEmpty());
}

// ---- signed downloads ----

TEST_F(UpdateClientTest, SignedDownloadNeedsTheReleaseKeysSignature)
{
    const KeyPair key = KeyPair::Make();
    const KeyPair other = KeyPair::Make();
    PutSigned(root, "/DATA/good.zip", body, key);
    PutSigned(root, "/DATA/foreign.zip", body, other);
    WriteBytes(root + "/DATA/unsigned.zip", body);
    WriteBytes(root + "/DATA/short.zip", body);
    // A signature cut to 40 bytes, so the length check fails rather than the verification.
    WriteBytes(root + "/DATA/short.zip.sig", key.Sign(body).left(40));
    HttpSwitch chunked;
    chunked.chunked = true;
    PutSigned(root, "/DATA/chunked.zip", body, key);
    server->setSwitch("/DATA/chunked.zip", chunked);

    struct Case {
        const char* path;
        QString key;
        bool ok;
        const char* reason;
        // Requests: 2 is the file and its .sig. 0 means the key is refused before anything is
        // fetched. 1 means the chunked file is refused for having no length before the .sig is
        // asked for.
        int requests;
    } cases[] = {
        {"/DATA/good.zip", key.PublicHex(), true, "", 2},
        {"/DATA/good.zip", "", false, "no release key is set", 0},
        {"/DATA/good.zip", "1234", false, "not 64 hex digits", 0},
        {"/DATA/foreign.zip", key.PublicHex(), false, "does not match", 2},
        {"/DATA/unsigned.zip", key.PublicHex(), false, "missing", 2},
        {"/DATA/short.zip", key.PublicHex(), false, "not 64 bytes", 2},
        {"/DATA/chunked.zip", key.PublicHex(), false, "no length", 1},
    };
    for (const Case& c : cases) {
        // Cleared per case so `requests` counts this case alone.
        server->clearLog();
        TVerifiedDownload d;
        std::optional<TVerifiedDownload::Result> result;
        d.Start(server->base() + c.path, c.key, [&](const TVerifiedDownload::Result& r) { result = r; });
        ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 60000)) << c.path;
        EXPECT_EQ(result->ok, c.ok) << c.path;
        EXPECT_TRUE(result->reason.contains(c.reason)) << c.path << ": " << result->reason.toStdString();
        EXPECT_EQ(result->data, c.ok ? body : QByteArray()) << c.path;
        EXPECT_EQ(server->log().size(), c.requests) << c.path;
    }
}

// ---- answers that never end ----

// A body of no length that never ends, plain or chunked: what the client
// buffers stays bounded by its limit as the bytes arrive, also while the
// window thread is busy elsewhere and takes nothing (the server's writes
// then stall instead of filling the client's memory), and the transfer is
// refused at the limit, or at once when the file must come whole.
TEST(EndlessBody, BufferedBytesStayBoundedByTheLimit)
{
    testsupport::EnsureCoreApplication("test_belvane_UpdateClient");
    // 4 MiB, passed as the client's byte limit; progress counts must never exceed it.
    constexpr qint64 kLimit = 4 * 1024 * 1024;
    // Past the limit: what the sockets' buffers and the reply's own buffer
    // may hold on top of it.
    constexpr qint64 kSlack = 24 * 1024 * 1024;
    for (const bool chunked : {false, true}) {
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(testing::Message() << (chunked ? "chunked" : "plain") << (complete ? ", complete" : ""));
            EndlessServer server(chunked);
            ASSERT_TRUE(server.Listening());
            TUpdateClient client;
            std::optional<TTransferResult> result;
            qint64 largest = 0;
            client.Get(
                server.Url(), complete, [&](const TTransferResult& r) { result = r; }, {},
                [&](qint64 count) { largest = std::max(largest, count); }, kLimit);
            // Waits for the server to start sending, or for an early result.
            ASSERT_TRUE(PumpUntil([&] { return server.Sent() > 0 || result.has_value(); }, 60000));
            // The window thread stops taking bytes for a while.
            const qint64 meanwhile = server.WaitUntilSentOrStalled(kLimit + 4 * kSlack, 500);
            EXPECT_LT(meanwhile, kLimit + kSlack);
            ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 60000));
            EXPECT_FALSE(result->ok);
            EXPECT_FALSE(result->cancelled);
            EXPECT_TRUE(result->data.isEmpty());
            // A file that must come whole is refused at its head already.
            EXPECT_TRUE(result->reason.contains(complete ? "no length" : "larger than allowed"))
                << result->reason.toStdString();
            EXPECT_LE(largest, kLimit);
            // The client has closed the connection, and the total sent stays under 28 MiB (kLimit
            // + kSlack).
            EXPECT_TRUE(PumpUntil([&] { return server.PeerGone(); }, 60000));
            EXPECT_LT(server.Sent(), kLimit + kSlack);
        }
    }
}
