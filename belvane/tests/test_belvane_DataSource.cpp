// ctest-labels: tsan
// The module update exchange against devsim's module server (in-process, on
// a free loopback port): session, padding, files, lists, headers, cancel.
#include "belvane/DataSource.h"
#include "belvane/CABLib.h"
#include "belvane/Lang.h"
#include "belvane/ModuleHeader.h"
#include "testsupport/testsupport.h"
#include "tools/devsim/commands.h"
#include "tools/devsim/content.h"
#include "tools/devsim/server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>

using namespace belvane;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_belvane_DataSource"));

// The folder inside devsim's default content that the update server serves its files from. The
// tests read their expected bytes here.
QString UpdateFilesDir()
{
    return QDir(devsim::DefaultContentDir()).filePath(QStringLiteral("update/files"));
}

// The modules the device's content lists, as the settings dialog keeps them
// (kind 1, without the first).
QStringList DeviceModules()
{
    // The expected names come from devsim's own content set, so the check follows that content.
    // Entries of kind 2 are skipped and the first remaining name is dropped.
    devsim::ContentSet set;
    QString error;
    EXPECT_TRUE(devsim::LoadContentSet(devsim::DefaultContentDir(), set, &error)) << error.toStdString();
    QStringList names;
    for (const devsim::ModuleContent& m : set.modules)
        if (m.kind != 2)
            names << m.name;
    // QList::removeFirst requires a non-empty list, hence the guard.
    if (!names.isEmpty())
        names.removeFirst();
    return names;
}

// One module server and one source on it.
class ModuleServerTest : public ::testing::Test {
protected:
    // The expected labels and error texts are compared as literal strings, so each test selects
    // the same language first.
    void SetUp() override { LangSelect(2); }

    // Starts the server with these update switches.
    void StartServer(const std::function<void(devsim::UpdateOptions&)>& tune = {})
    {
        devsim::Options options;
        options.update.enabled = true;
        // The tune edits the server's update switches before the server is built. An empty
        // function keeps the defaults.
        if (tune)
            tune(options.update);
        server = std::make_unique<devsim::Server>(devsim::UpdateServerOptions(options), &devsim::RegisterUpdateCommands);
        // Port 0 lets the system choose a free port. The source is then pointed at the port
        // actually bound.
        ASSERT_TRUE(server->start(0)) << server->errorText().toStdString();
        MakeSource(QString::number(server->port()));
    }

    void MakeSource(const QString& port)
    {
        TModuleServer s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        // The connect and disconnect waits are set to 20 ms each.
        s.connectWaitMs = 20;
        s.disconnectWaitMs = 20;
        // Progress values collect in bar and status texts in labels, both in the order they
        // arrive.
        source = std::make_unique<DataSourceInet>(
            s, [this](int p) { bar.push_back(p); }, [this](const QString& t) { labels << t; });
    }

    // Runs one operation to its completion.
    int Run(const std::function<void(DataSource::Done)>& op, int timeoutMs = 90000)
    {
        // The completion is awaited by pumping the event loop. If it does not come within the
        // timeout, the test fails and -100 is returned.
        std::optional<int> result;
        op([&](int r) { result = r; });
        EXPECT_TRUE(testsupport::PumpUntil([&] { return result.has_value(); }, timeoutMs));
        return result.value_or(-100);
    }

    int Open(const QByteArray& identity = {})
    {
        return Run([&](DataSource::Done d) { source->OpenSession(identity, d); });
    }

    qsizetype Fetch(const QByteArray& name, QByteArray* out)
    {
        std::optional<qsizetype> length;
        // kListReplyRoom is given as the room for the reply. If the length callback never comes,
        // the result is -1.
        source->FetchFile(name, kListReplyRoom, out, [&](qsizetype n) { length = n; });
        EXPECT_TRUE(testsupport::PumpUntil([&] { return length.has_value(); }, 90000));
        return length.value_or(-1);
    }

    std::vector<devsim::RequestRecord> Requests(uint16_t command)
    {
        std::vector<devsim::RequestRecord> out;
        // The server's log keeps requests in arrival order, and filtering keeps that order, so
        // index 0 is the first request of that command.
        for (const auto& r : server->requestLog().entries())
            if (r.command == command)
                out.push_back(r);
        return out;
    }

    std::unique_ptr<devsim::Server> server;
    std::unique_ptr<DataSourceInet> source;
    std::vector<int> bar;
    QStringList labels;
};

// ---- pure helpers ----

TEST(DataSourceHelpers, FetchCommandAndServerPaths)
{
    // The module-file command is used only when the name's last extension is exactly ".bin". A
    // name starting with "Static" takes the plain file command even with ".bin". "C:.bin" shows
    // that a colon is no separator.
    const struct {
        const char* name;
        uint16_t command;
    } cases[] = {
        {"Moduly\\P0012.bin", c_zvpWIZARD_GET_MODULE_FILE},
        {"x.bin", c_zvpWIZARD_GET_MODULE_FILE},
        {"Static\\x.bin", c_zvpWIZARD_GET_FILE},
        {"Staticky.bin", c_zvpWIZARD_GET_FILE},
        {"Groups2.ini", c_zvpWIZARD_GET_FILE},
        {"Moduly\\P0012.BIN", c_zvpWIZARD_GET_FILE},   // case-sensitive
        {"Moduly\\a.bin.old", c_zvpWIZARD_GET_FILE},
        {"dir.bin\\name", c_zvpWIZARD_GET_FILE},       // the dot before the last "\" is no extension
        {"C:.bin", c_zvpWIZARD_GET_MODULE_FILE},
        {"", c_zvpWIZARD_GET_FILE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FetchCommand(c.name), c.command) << c.name;

    const struct {
        uint32_t fileClass;
        const char* path;
    } paths[] = {{16, "Slovnik\\f"}, {32, "Ovira\\f"}, {48, "Menu\\f"}, {0xFF0000, "Moduly\\f"},
                 {0xFF0001, "Static\\f"}, {0xFF0002, "Static\\f"}, {0, "f"}, {17, "f"}};
    for (const auto& p : paths) {
        tWin_Fdesc e;
        e.Name = "f";
        e.Class = p.fileClass;
        EXPECT_EQ(ServerPath(e), QByteArray(p.path)) << p.fileClass;
    }
}

TEST(DataSourceHelpers, ModuleListText)
{
    const struct {
        QByteArray reply;
        QStringList entries;
    } cases[] = {
        {"ALL", {"ALL"}},
        {"ALL\n", {"ALL", ""}},
        {"ZV02/P0001\nzv02/P0002\nZv02/P0003", {"P0001", "P0002", "P0003"}},
        {"P00ZV02/01\r\nxzV02/ZV02/y", {"P0001\r", "xy"}},   // anywhere, repeatedly; CR stays
        {QByteArray("ALL\0junk", 8), {"ALL"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitModuleList(c.reply), c.entries) << c.reply.toStdString();
}

TEST(DataSourceHelpers, PaddingAndItsFaults)
{
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const ModuleIV iv = DefaultModuleIV();
    const struct {
        int length;
        int encrypted;
        int pad;
    } cases[] = {{0, 0, 0}, {1, 16, 15}, {16, 16, 0}, {17, 32, 15}, {31, 32, 1}, {32, 32, 0}};
    for (const auto& c : cases) {
        QByteArray clear(c.length, '\0');
        for (int i = 0; i < c.length; ++i)
            clear[i] = char(i * 7 + 3);
        QByteArray data = clear;
        EXPECT_EQ(EncryptPayload(data, key, iv), c.pad) << c.length;
        EXPECT_EQ(data.size(), c.encrypted);
        // Only from 16 bytes on is there a whole clear block to compare with the encrypted one.
        if (c.length >= 16)
            EXPECT_NE(data.left(16), clear.left(16));
        // Decrypting with the same pad count must give back exactly the original bytes.
        ASSERT_TRUE(DecryptPayload(data, uint32_t(c.pad), key, iv));
        EXPECT_EQ(data, clear) << c.length;
    }
    // A length that is no whole number of blocks stays as received.
    QByteArray odd(33, 'a');
    EXPECT_TRUE(DecryptPayload(odd, 3, key, iv));
    EXPECT_EQ(odd, QByteArray(33, 'a'));
    // A pad count above 15, or above the length, fails and changes nothing.
    QByteArray block(16, 'b');
    EXPECT_FALSE(DecryptPayload(block, 200, key, iv));
    EXPECT_FALSE(DecryptPayload(block, 16, key, iv));
    EXPECT_EQ(block, QByteArray(16, 'b'));
    QByteArray empty;
    EXPECT_FALSE(DecryptPayload(empty, 3, key, iv));

    ModuleIV parsed{};
    // Exactly 32 hex digits parse into 16 bytes in order, equal to the default IV.
    EXPECT_TRUE(ParseModuleIV(QStringLiteral("5E0C27F19B46D830C7A2E95B14F6083D"), &parsed));
    EXPECT_EQ(parsed, iv);
    EXPECT_EQ(iv[0], 0x5E);
    EXPECT_EQ(iv[15], 0x3D);
    // These are rejected: empty, too short, 34 digits, a non-hex letter, and a leading sign even
    // at the right length.
    for (const char* bad : {"", "5e0c", "5e0c27f19b46d830c7a2e95b14f6083dff", "5e0c27f19b46d830c7a2e95b14f6083g",
                            "+e0c27f19b46d830c7a2e95b14f6083d"})
        EXPECT_FALSE(ParseModuleIV(QString::fromLatin1(bad), &parsed)) << bad;
}

TEST(DataSourceHelpers, BaseBehaviours)
{
    // Plain fills in only the operations the base leaves abstract, so the calls below run the base
    // class's own code.
    struct Plain final : DataSource {
        Plain() : DataSource({}, {}) {}
        void LoadHeaders(tWin_MdescArray*, Done) override {}
        void LoadGroups(IniPtr*, Done) override {}
        void LoadVersions(IniPtr*, Done) override {}
        void CheckFiles(tWin_Fdesc*, int, Done) override {}
        void DownloadFile(tWin_Fdesc*, Done) override {}
    } plain;
    plain.LastError = QStringLiteral("old");
    QStringList list{QStringLiteral("x")};
    std::optional<int> r;
    // The base module list replaces any old list with the single entry "ALL", clears LastError and
    // reports 0.
    plain.LoadModuleList(&list, [&](int v) { r = v; });
    EXPECT_FALSE(r.has_value()) << "completion runs later, from the event loop";
    ASSERT_TRUE(testsupport::PumpUntil([&] { return r.has_value(); }));
    EXPECT_EQ(*r, 0);
    EXPECT_EQ(list, QStringList{QStringLiteral("ALL")});
    EXPECT_TRUE(plain.LastError.isEmpty());
    r.reset();
    // The base session open also completes with 0 through the event loop, while closing returns 0
    // directly.
    plain.OpenSession(QByteArray(), [&](int v) { r = v; });
    ASSERT_TRUE(testsupport::PumpUntil([&] { return r.has_value(); }));
    EXPECT_EQ(*r, 0);
    EXPECT_EQ(plain.CloseSession(), 0);
}

// ---- session ----

TEST_F(ModuleServerTest, SessionWithAndWithoutIdentity)
{
    StartServer();
    // The first status text is the connecting message, and progress ends at 100.
    EXPECT_EQ(Open(), dsOk);
    EXPECT_TRUE(source->SessionOpen());
    EXPECT_TRUE(source->LastError.isEmpty());
    EXPECT_EQ(labels.value(0), QStringLiteral("Connecting to server..."));
    EXPECT_EQ(bar.back(), 100);

    QByteArray identity(128, '\0');
    for (int i = 0; i < 128; ++i)
        identity[i] = char(0x80 + i);
    EXPECT_EQ(Open(identity), dsOk);
    // Both opens are logged in order. The first carries no payload, the second the 128 bytes as
    // given. Its moduleSerial is 0, as for the unpadded requests further down.
    const auto opens = Requests(c_zvpWIZARD_OPEN_SESSION);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].length, 0u);
    EXPECT_EQ(opens[1].length, 128u);
    EXPECT_EQ(opens[1].data, identity) << "the identity travels in clear";
    EXPECT_EQ(opens[1].moduleSerial, 0);
}

TEST_F(ModuleServerTest, SessionKeyOfTheWrongLengthFails)
{
    // A session key one byte short or long fails the open with the DSI02 text. Both objects are
    // released each round so that the next round starts afresh.
    for (int length : {15, 17}) {
        StartServer([length](devsim::UpdateOptions& u) { u.keyLength = length; });
        EXPECT_EQ(Open(), dsNegativeReply) << length;
        EXPECT_FALSE(source->SessionOpen());
        EXPECT_TRUE(source->LastError.startsWith(QStringLiteral("DSI02: Unable to open session on server\n")))
            << source->LastError.toStdString();
        // The source is released before the server it is connected to.
        source.reset();
        server.reset();
    }
}

TEST_F(ModuleServerTest, RefusalsGiveTheirTexts)
{
    const QString flood = GetLangText(221);
    // The flood switch adds the host address to text 221, while a named IPFLOOD refusal gives the
    // text alone. An empty refusal and MAINTENANCE both give text 223 under DSI13. All four cases
    // deny access.
    const struct {
        std::function<void(devsim::UpdateOptions&)> tune;
        QString error;
    } cases[] = {
        {[](devsim::UpdateOptions& u) { u.ipflood = true; }, QStringLiteral("DSI11: ") + flood + "127.0.0.1"},
        {[](devsim::UpdateOptions& u) { u.hasRefusal = true, u.refusal = QStringLiteral("IPFLOOD"); },
         QStringLiteral("DSI11: ") + flood},
        {[](devsim::UpdateOptions& u) { u.refuseEmpty = true; }, QStringLiteral("DSI13: ") + GetLangText(223)},
        {[](devsim::UpdateOptions& u) { u.hasRefusal = true, u.refusal = QStringLiteral("MAINTENANCE"); },
         QStringLiteral("DSI13: ") + GetLangText(223)},
    };
    for (const auto& c : cases) {
        StartServer(c.tune);
        EXPECT_EQ(Open(), dsAccessDenied);
        EXPECT_EQ(source->LastError, c.error);
        source.reset();
        server.reset();
    }
}

TEST_F(ModuleServerTest, NoServerAndCancelWhileConnecting)
{
    // A refused connection gives dsNoConnection and leaves LastError empty.
    const QString port = QString::number(testsupport::RefusedPort());   // nothing listens there
    MakeSource(port);
    EXPECT_EQ(Open(), dsNoConnection);
    EXPECT_TRUE(source->LastError.isEmpty());

    MakeSource(port);
    // A timer cancels 60 ms in, while the open is still under way. The result is dsCancelled, and
    // Cancelled() still reports true afterwards.
    QTimer::singleShot(60, [this] { source->Cancel(); });
    EXPECT_EQ(Open(), dsCancelled);
    EXPECT_TRUE(source->Cancelled());
}

TEST_F(ModuleServerTest, CancelDuringTheHeaderRequest)
{
    // The 20 s server delay holds back the header reply, so the cancel at 100 ms lands
    // mid-request. It is reported as a negative reply with the DSI03 text, not as dsCancelled.
    StartServer([](devsim::UpdateOptions& u) { u.delayMs = 20000; });
    ASSERT_EQ(Open(), dsOk);
    tWin_MdescArray headers;
    QTimer::singleShot(100, [this] { source->Cancel(); });
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadHeaders(&headers, d); }), dsNegativeReply);
    EXPECT_TRUE(source->LastError.startsWith(QStringLiteral("DSI03: Unable to download headers from server\n")));
    EXPECT_TRUE(headers.empty());
    // The link has ended: later requests fail at once.
    QStringList list;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadModuleList(&list, d); }), dsNegativeReply);
}

TEST_F(ModuleServerTest, DroppedConnectionFailsTheStep)
{
    // With the drop switch the server ends the connection. The header step then fails with DSI03,
    // and the link reports itself disconnected.
    StartServer([](devsim::UpdateOptions& u) { u.drop = true; });
    ASSERT_EQ(Open(), dsOk);
    tWin_MdescArray headers;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadHeaders(&headers, d); }), dsNegativeReply);
    EXPECT_TRUE(source->LastError.startsWith(QStringLiteral("DSI03: ")));
    EXPECT_FALSE(source->Link()->IsConnected());
}

// ---- padding and files ----

TEST_F(ModuleServerTest, RequestPaddingAsTheServerSeesIt)
{
    StartServer();
    ASSERT_EQ(Open(), dsOk);
    QByteArray out;
    Fetch("Static\\abcd.txt", &out);    // 15 characters and the zero byte
    Fetch("Static\\abcde.txt", &out);   // 16 and the zero byte
    tWin_MdescArray headers;
    Run([&](DataSource::Done d) { source->LoadHeaders(&headers, d); });
    // Only the two file fetches are plain file requests. 16 bytes need no pad, so moduleSerial is
    // 0. 17 bytes grow to 32 with 15 pad bytes, so moduleSerial is 15: it carries the pad count.
    // The header request has no payload.
    const auto files = Requests(c_zvpWIZARD_GET_FILE);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].length, 16u);
    EXPECT_EQ(files[0].moduleSerial, 0);
    EXPECT_NE(files[0].data, QByteArray("Static\\abcd.txt\0", 16)) << "encrypted";
    EXPECT_EQ(files[1].length, 32u);
    EXPECT_EQ(files[1].moduleSerial, 15);
    const auto heads = Requests(c_zvpWIZARD_GET_HEADERS);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].length, 0u);
    EXPECT_EQ(heads[0].moduleSerial, 0);
}

TEST_F(ModuleServerTest, FetchFileByKind)
{
    StartServer();
    QByteArray out;
    EXPECT_EQ(Fetch("Groups2.ini", &out), 0) << "not connected: nothing is asked";
    EXPECT_TRUE(Requests(c_zvpWIZARD_GET_FILE).empty());
    ASSERT_EQ(Open(), dsOk);

    const QString files = UpdateFilesDir();
    // Each plain file comes back byte for byte, with its length as the result.
    EXPECT_EQ(Fetch("Groups2.ini", &out), testsupport::ReadFileBytes(files + "/Groups2.ini").size());
    EXPECT_EQ(out, testsupport::ReadFileBytes(files + "/Groups2.ini"));
    EXPECT_EQ(Fetch("Static\\logo.txt", &out), testsupport::ReadFileBytes(files + "/Static/logo.txt").size());
    EXPECT_EQ(out, testsupport::ReadFileBytes(files + "/Static/logo.txt"));
    EXPECT_EQ(Requests(c_zvpWIZARD_GET_FILE).size(), 2u);

    // A module file comes as the server keeps it: a readable module header.
    const qsizetype n = Fetch("Moduly\\P0258.bin", &out);
    ASSERT_GT(n, 0);
    ASSERT_EQ(Requests(c_zvpWIZARD_GET_MODULE_FILE).size(), 1u);
    tWin_MdescArray d;
    TMemoryStream stream(out);
    // The fetched bytes give one module descriptor, numbered 258 as in the file name.
    ASSERT_EQ(ReadModuleHeader(d, &stream, QStringLiteral("Moduly\\P0258.bin"), false), 1);
    EXPECT_EQ(d[0].Number, 258u);

    // A missing file and a name climbing out with "..\" both give length 0.
    EXPECT_EQ(Fetch("Static\\missing.txt", &out), 0);
    EXPECT_EQ(Fetch("..\\Groups2.ini", &out), 0);
}

TEST_F(ModuleServerTest, OddReplyIsKeptAndBadPadFails)
{
    // With reply33 the answer is 33 bytes, not a whole number of blocks. It is kept as received:
    // the file's bytes cut or zero-filled to 33.
    StartServer([](devsim::UpdateOptions& u) { u.reply33 = true; });
    ASSERT_EQ(Open(), dsOk);
    QByteArray out;
    EXPECT_EQ(Fetch("Version2.ini", &out), 33);
    EXPECT_EQ(out, testsupport::ReadFileBytes(UpdateFilesDir() + "/Version2.ini").leftJustified(33, '\0', true));
    source.reset();
    server.reset();

    // A reply pad count of 200 fails decryption. LoadGroups reports DSI04 naming Groups2.ini and
    // leaves the ini null, and the header load after it fails too.
    StartServer([](devsim::UpdateOptions& u) { u.padCount = 200; });
    ASSERT_EQ(Open(), dsOk);
    DataSource::IniPtr ini;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadGroups(&ini, d); }), dsNegativeReply);
    EXPECT_TRUE(source->LastError.startsWith(QStringLiteral("DSI04: Unable to download file: Groups2.ini\n")));
    EXPECT_FALSE(ini);
    tWin_MdescArray headers;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadHeaders(&headers, d); }), dsNegativeReply);
    EXPECT_TRUE(headers.empty());
}

TEST_F(ModuleServerTest, GroupAndVersionLists)
{
    StartServer();
    ASSERT_EQ(Open(), dsOk);
    DataSource::IniPtr groups, versions;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadGroups(&groups, d); }), dsOk);
    EXPECT_EQ(labels.back(), QStringLiteral("Downloading group list from server..."));
    ASSERT_TRUE(groups);
    // The group and version lists are parsed as ini data, and the values read are those in the
    // served content.
    EXPECT_EQ(groups->ReadString(QStringLiteral("Groups"), QStringLiteral("Group2")), QStringLiteral("Chassis"));
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadVersions(&versions, d); }), dsOk);
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->ReadString(QStringLiteral("Version"), QStringLiteral("Current")), QStringLiteral("20190703"));
}

// ---- module list ----

TEST_F(ModuleServerTest, ModuleListFromTheServer)
{
    const struct {
        QString text;
        QStringList entries;
    } cases[] = {
        {QStringLiteral("ZV02/ALL"), {"ALL"}},
        {QStringLiteral("ALL\n"), {"ALL", ""}},
        {QStringLiteral("zv02/P0258\nZv02/P0259\nP0260ZV02/"), {"P0258", "P0259", "P0260"}},
    };
    // The server's list text goes through the same splitting as SplitModuleList, and each time the
    // stale entry is replaced.
    for (const auto& c : cases) {
        StartServer([&](devsim::UpdateOptions& u) { u.hasModules = true, u.modules = c.text; });
        ASSERT_EQ(Open(), dsOk);
        QStringList list{QStringLiteral("stale")};
        EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadModuleList(&list, d); }), dsOk);
        EXPECT_EQ(list, c.entries) << c.text.toStdString();
        source.reset();
        server.reset();
    }
    StartServer([](devsim::UpdateOptions& u) { u.hasModules = true, u.modules = QString(); });
    ASSERT_EQ(Open(), dsOk);
    QStringList list;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadModuleList(&list, d); }), dsNegativeReply);
    // An empty module list fails, and the error names the command.
    EXPECT_EQ(source->LastError, QStringLiteral("DSI06: \n\nZero-length c_zvpWIZARD_LIST_MY_MODULES"));
}

// ---- file checks and downloads ----

TEST_F(ModuleServerTest, CheckFilesOfThisSourceOnly)
{
    StartServer();
    ASSERT_EQ(Open(), dsOk);
    // This second source is never opened. Its entry belongs to it, not to the source under test.
    DataSourceInet other({}, {}, {});
    tWin_Fdesc entries[3];
    entries[0] = {"logo.txt", mfcStatic1, source.get()};
    entries[1] = {"Groups2.ini", 0, &other};
    entries[2] = {"none.dcz", mfcDictionary, source.get()};
    entries[2].Available = true;

    // When no entry belongs to this source, no check request is sent and the step still succeeds.
    EXPECT_EQ(Run([&](DataSource::Done d) { source->CheckFiles(entries + 1, 1, d); }), dsOk);
    EXPECT_TRUE(Requests(c_zvpWIZARD_CHECK_FILES).empty()) << "nothing of this source: nothing sent";

    // Only this source's entries are checked, each asked for by its class folder: Static for
    // mfcStatic1 and Slovnik for mfcDictionary. none.dcz, preset as available, is reset to
    // unavailable, and the other source's entry stays unavailable.
    EXPECT_EQ(Run([&](DataSource::Done d) { source->CheckFiles(entries, 3, d); }), dsOk);
    EXPECT_TRUE(entries[0].Available);
    EXPECT_FALSE(entries[1].Available);
    EXPECT_FALSE(entries[2].Available);
    const auto checks = Requests(c_zvpWIZARD_CHECK_FILES);
    ASSERT_EQ(checks.size(), 1u);
    // "Static\logo.txt" CR LF "Slovnik\none.dcz" and a zero byte: 34 bytes, padded to 48.
    EXPECT_EQ(checks[0].length, 48u);
    // The pad count is 48 - 34 = 14.
    EXPECT_EQ(checks[0].moduleSerial, 14);

    // Downloads: an available entry into memory, others untouched.
    EXPECT_EQ(Run([&](DataSource::Done d) { source->DownloadFile(&entries[0], d); }), dsOk);
    EXPECT_TRUE(entries[0].Loaded);
    EXPECT_EQ(entries[0].FileData, testsupport::ReadFileBytes(UpdateFilesDir() + "/Static/logo.txt"));
    // Size is set to the number of bytes loaded.
    EXPECT_EQ(entries[0].Size, uint32_t(entries[0].FileData.size()));
    EXPECT_TRUE(labels.contains(QStringLiteral("Loading file...")));
    // Downloading an unavailable entry succeeds without loading anything.
    EXPECT_EQ(Run([&](DataSource::Done d) { source->DownloadFile(&entries[2], d); }), dsOk);
    EXPECT_FALSE(entries[2].Loaded);

    // An entry the server lacks although marked available.
    entries[2].Available = true;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->DownloadFile(&entries[2], d); }), dsNegativeReply);
    // The error names the server path with its folder.
    EXPECT_TRUE(source->LastError.startsWith(QStringLiteral("DSI08: Unable to download file: Slovnik\\none.dcz\n")));
}

TEST_F(ModuleServerTest, ShortCheckReplyLeavesTheRestUnavailable)
{
    // With shortCheck the reply covers fewer entries than were asked for. The entries it leaves
    // out stay unavailable, and the step still succeeds.
    StartServer([](devsim::UpdateOptions& u) { u.shortCheck = true; });
    ASSERT_EQ(Open(), dsOk);
    tWin_Fdesc entries[2];
    entries[0] = {"logo.txt", mfcStatic2, source.get()};
    entries[1] = {"main.dcz", mfcDictionary, source.get()};
    EXPECT_EQ(Run([&](DataSource::Done d) { source->CheckFiles(entries, 2, d); }), dsOk);
    EXPECT_TRUE(entries[0].Available);
    EXPECT_FALSE(entries[1].Available);
}

// ---- headers ----

TEST_F(ModuleServerTest, HeadersOfTheServersContainer)
{
    StartServer();
    ASSERT_EQ(Open(), dsOk);
    tWin_MdescArray headers;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadHeaders(&headers, d); }), dsOk);
    EXPECT_EQ(labels.back(), QStringLiteral("Parsing received data..."));
    QStringList names;
    for (const tWin_Mdesc& d : headers) {
        names << d.Name;
        // FileName is built from Number as "P" and four digits, so 258 gives P0258.bin. No entry
        // is marked local.
        EXPECT_EQ(d.FileName, QStringLiteral("P%1.bin").arg(d.Number, 4, 10, QLatin1Char('0')));
        EXPECT_FALSE(d.Flags & MdescLocal);
    }
    // One per module file; "Moduly\readme.bin" holds no module and gives none.
    QStringList device = DeviceModules();
    EXPECT_EQ(names.size(), device.size());
    // Both lists are sorted because the header order is not compared.
    names.sort();
    device.sort();
    EXPECT_EQ(names, device);
}

TEST_F(ModuleServerTest, HeadersAreEqualForBothByteOrders)
{
    QTemporaryDir dir;
    // The container lists each module once big-endian and once little-endian. The E.bin record and
    // F.bin outside Moduly give no header, which leaves four in file order.
    const QString content = QStringLiteral(
        "container name=\"test\" scramble=0x01020304\n"
        "module file=Moduly/A.bin number=77 kind=3 byteorder=big name=\"Engine\" type=4\n"
        "module file=Moduly/B.bin number=77 kind=3 byteorder=little name=\"Engine\" type=4\n"
        "module file=Moduly/C.bin number=78 kind=2 byteorder=big name=\"Body\"\n"
        "module file=Moduly/D.bin number=78 kind=2 byteorder=little name=\"Body\"\n"
        "record file=Moduly/E.bin text=\"no module\"\n"
        "module file=Other/F.bin number=79 kind=3 byteorder=big name=\"Elsewhere\"\n");
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("headers.txt"), content.toUtf8()));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("modules.txt"), "ALL"));
    StartServer([&](devsim::UpdateOptions& u) { u.contentDir = dir.path(); });
    ASSERT_EQ(Open(), dsOk);
    tWin_MdescArray headers;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadHeaders(&headers, d); }), dsOk);
    ASSERT_EQ(headers.size(), 4u);
    for (int pair = 0; pair < 2; ++pair) {
        // Each big-endian entry differs from its little-endian twin only in file name, so once the
        // name is copied over they must compare equal.
        tWin_Mdesc big = headers[pair * 2], little = headers[pair * 2 + 1];
        EXPECT_NE(big.FileName, little.FileName);
        little.FileName = big.FileName;
        EXPECT_EQ(big, little) << pair;
    }
    EXPECT_EQ(headers[0].Number, 77u);
    EXPECT_EQ(headers[2].Kind, 2);
}

TEST_F(ModuleServerTest, RefusedContainerGivesNoHeaders)
{
    // With badContainer, LoadHeaders still completes with dsOk. It gives no headers and raises
    // exactly one Notice.
    StartServer([](devsim::UpdateOptions& u) { u.badContainer = true; });
    ASSERT_EQ(Open(), dsOk);
    QStringList boxes;
    source->Notice = [&](const QString& caption, const QString& text) { boxes << caption + ": " + text; };
    tWin_MdescArray headers;
    EXPECT_EQ(Run([&](DataSource::Done d) { source->LoadHeaders(&headers, d); }), dsOk);
    EXPECT_TRUE(headers.empty());
    EXPECT_EQ(boxes.size(), 1);
}

} // namespace
