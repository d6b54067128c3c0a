// The classic dictionaries against the device simulator through a test
// requester on the classic link (the main window's request helpers in small), and
// against scripted replies for the damaged-data cases.
// ctest-labels: tsan
#include "device/classic/ZV_Dict.h"

#include "common/byte_order.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "device/ZV_Dict.h"
#include "device/tests/dict_fixture.h"
#include "pivella/Lang.h"
#include "testsupport/testsupport.h"
#include "tools/devsim/server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace classic = velstra::classic;
using velstra::packet_desc_t;

namespace {

// Polls the condition every 5 ms until it holds, and gives up once the steady clock passes the
// deadline. The condition is checked first, so one that is already true returns at once without
// sleeping.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The main window's request helpers in small: hand the task to the link and
// poll its state up to a number of polls.
class LinkRequester : public classic::IDictRequester {
public:
    // The link is borrowed, not owned; the fixture keeps it alive and releases it only in
    // TearDown.
    explicit LinkRequester(classic::TCommLayer* link) : m_link(link) {}
    bool online = true;   // the tests take the link away by clearing this
    int longRequests = 0;

    // All three must hold, so clearing online takes the device away from the dictionaries even
    // while the TCP link stays connected.
    bool IsOnline() override { return online && m_link && m_link->IsConnected(); }
    bool Request(packet_desc_t& request, packet_desc_t& reply) override { return Run(request, reply, 500); }
    // Counts its calls before running, and allows ten times the polls of Request.
    bool LongRequest(packet_desc_t& request, packet_desc_t& reply) override
    {
        ++longRequests;
        return Run(request, reply, 5000);
    }

private:
    // A failed StartTask returns false without polling. After that each poll waits 50 ms, so 500
    // polls bound a request at about 25 s and 5000 polls at about 250 s. Any state other than busy
    // or done, or running out of polls, is a failure.
    bool Run(packet_desc_t& request, packet_desc_t& reply, int polls)
    {
        if (m_link->StartTask(&request, &reply) != 0)
            return false;
        for (int i = 0; i < polls; ++i) {
            const uint32_t state = m_link->GetTaskState();
            if (state == classic::TASK_DONE)
                return true;
            if (state != classic::TASK_BUSY)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    classic::TCommLayer* m_link;
};

class ClassicDictDevsim : public ::testing::Test {
protected:
    // Starts the simulator on the shown content and connects a TCP link to it. It waits up to 15 s
    // for the connection, then wires the dictionaries to a requester over that link.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        devsim::Options o;
        o.contentDir = testsupport::SourceDir() + QStringLiteral("/tools/devsim/content");
        sim = std::make_unique<devsim::Server>(o);
        // Port 0 lets the server take a free port, which the link reads back through port().
        ASSERT_TRUE(sim->start(0)) << sim->errorText().toStdString();

        link = std::make_unique<classic::TCommLayerTCPIP>(true);
        link->SetRemoteHost(QStringLiteral("127.0.0.1"), QString::number(sim->port()));
        link->SetSendTimeout(200);
        link->SetRecvTimeout(500);
        link->SetPingPeriod(60000);
        link->Start();
        link->Connect();
        ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
        requester = std::make_unique<LinkRequester>(link.get());

        // Selects text table 2; the captions and texts the tests expect from Message come from
        // that table.
        pivella::LangSelect(2);
        // The trailing slash is part of the folder, and CacheDir() is built from it.
        dict.BaseFolder = tmp.path() + QLatin1Char('/');
        dict.Requester = requester.get();
        // With no wait between the attempts of the retry chain, failing loads return quickly.
        dict.RetryDelayMs = 0;
        dict.LangText = pivella::GetLangText;
        // Caption and text are joined into one "caption | text" string, so a test compares both at
        // once.
        dict.Message = [this](const QString& caption, const QString& text) { messages << caption + " | " + text; };
    }
    void TearDown() override
    {
        // The link is shut down and released before the server it is connected to is destroyed.
        if (link)
            link->Shutdown();
        link.reset();
        sim.reset();
    }

    // Counts logged requests with the given command. With a name, only requests whose data is the
    // name followed by its zero byte count, so "main.dcz" does not match "main.den".
    int Requests(uint16_t command, const QByteArray& name = {})
    {
        int n = 0;
        for (const auto& r : sim->requestLog().entries())
            if (r.command == command && (name.isEmpty() || r.data == name + '\0'))
                ++n;
        return n;
    }

    // The cache path the dictionaries themselves use, built from the shared file-name rule.
    QString CacheFile(const QString& name) const { return dict.CacheDir() + velstra::CZV_Dict::CacheFileName(name); }

    // Returns whatever text GetText leaves, regardless of its result, so error texts can be
    // compared as well.
    QString Text(int32_t owner, uint32_t id) const
    {
        QString t;
        dict.GetText(owner, id, t);
        return t;
    }

    QTemporaryDir tmp;
    std::unique_ptr<devsim::Server> sim;
    std::unique_ptr<classic::TCommLayerTCPIP> link;
    std::unique_ptr<LinkRequester> requester;
    classic::CZV_Dict dict;
    QStringList messages;
};

// Builds an 802-byte zeroed descriptor with the version as a big-endian u16 at offset 0 and the
// owner as a big-endian u32 at offset 6.
QByteArray Descriptor(uint16_t version, uint32_t owner)
{
    QByteArray d(802, '\0');
    auto* p = reinterpret_cast<uint8_t*>(d.data());
    velstra::PutU16BE(p, version);
    velstra::PutU32BE(p + 6, owner);
    return d;
}

// Version-3 entries are 20 bytes each from offset 130: a big-endian u32 kind, then up to 16 name
// bytes, so entry 4 starts at 130 + 80 = 210. Longer names are cut at 16 bytes, and shorter ones
// keep the zeros after them.
void PutV3Entry(QByteArray& d, int entry, uint32_t kind, const QByteArray& name)
{
    auto* p = reinterpret_cast<uint8_t*>(d.data()) + 130 + 20 * entry;
    velstra::PutU32BE(p, kind);
    std::memcpy(p + 4, name.constData(), static_cast<size_t>(std::min<qsizetype>(name.size(), 16)));
}

} // namespace

// One mode-1 load fills slot 0 with main (InUse 1, owner 1) and slot 1 with module (InUse 2). It
// writes both cache files and fetches main's data once, with command 69.
TEST_F(ClassicDictDevsim, MainDictionariesLoadAndAreCachedOnce)
{
    EXPECT_EQ(dict.LoadMainDicts(1), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_EQ(dict.Slots[0].InUse, 1);
    EXPECT_EQ(dict.Slots[1].InUse, 2);
    EXPECT_EQ(dict.Slots[0].Name, QByteArray("main.dcz"));
    EXPECT_EQ(dict.Slots[0].Owner, 1);
    EXPECT_EQ(Text(1, 1), QString::fromUtf8("Ano"));
    EXPECT_TRUE(dict.CacheFileExists(QStringLiteral("main")));
    EXPECT_TRUE(dict.CacheFileExists(QStringLiteral("module")));
    EXPECT_EQ(Requests(69, "main.dcz"), 1);

    // Online with a cache whose block equals the device's: no data request,
    // and the cache file is written again with the same bytes.
    QFile f(CacheFile(QStringLiteral("main")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    ASSERT_TRUE(QFile::remove(CacheFile(QStringLiteral("main"))) || true);
    {
        QFile w(CacheFile(QStringLiteral("main")));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(before);
    }
    // Records the cache file's time before the reload; the 20 ms sleep lets a rewrite show an
    // equal or later time.
    const QDateTime written = QFileInfo(CacheFile(QStringLiteral("main"))).lastModified();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Command 68 is sent again (two in all), but because the cache's block matches, no second
    // command 69 follows, and the rewritten file keeps its bytes.
    EXPECT_EQ(dict.Load(QStringLiteral("main"), 0, false), 1);
    EXPECT_EQ(Requests(69, "main.dcz"), 1);
    EXPECT_EQ(Requests(68, "main.dcz"), 2);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_GE(QFileInfo(CacheFile(QStringLiteral("main"))).lastModified(), written);
}

TEST_F(ClassicDictDevsim, OfflineOnlyTheMainDictionaryComesFromTheCache)
{
    ASSERT_EQ(dict.LoadMainDicts(0), 0);
    // Clearing online makes IsOnline false while the link stays up, so the next loads can only
    // read the cache.
    requester->online = false;
    dict.LoadMainDicts(0);   // frees and loads again, now from the cache
    EXPECT_EQ(dict.Slots[0].InUse, 1);
    EXPECT_EQ(Text(1, 1), QString::fromUtf8("Ano"));
    // Main loads from its cache file, while module returns 0 here without a message, even though
    // its cache file was written.
    EXPECT_EQ(dict.Load(QStringLiteral("main"), 0, false), 1);
    EXPECT_EQ(dict.Load(QStringLiteral("module"), 1, false), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    // Both command-68 requests came from the first, online LoadMainDicts, one for each dictionary.
    EXPECT_EQ(Requests(68), 2);   // only the first, online load asked the device

    // Offline in mode 1 the missing module dictionary is reported.
    dict.LoadMainDicts(1);
    EXPECT_EQ(messages, QStringList{"Communication error | Fatal error occurred during communication with "
                                    "device:\nUnable to load dictionary MODULE"});
}

TEST_F(ClassicDictDevsim, RetryChainTriesBothExtensionsAndRestoresTheFirst)
{
    // A dictionary the device does not have in any extension.
    dict.Ext = QStringLiteral("den");
    dict.Ext2 = QStringLiteral("dxx");
    EXPECT_EQ(dict.Load(QStringLiteral("nothere"), 2, false), 0);
    EXPECT_EQ(dict.Ext, "den");
    EXPECT_EQ(Requests(68, "nothere.den"), 1);
    EXPECT_EQ(Requests(68, "nothere.dxx"), 1);
    EXPECT_EQ(Requests(68, "nothere.dcz"), 1);
    EXPECT_EQ(Requests(69), 0);
    // The whole chain fails with a single message, and slot 2 stays free.
    EXPECT_EQ(messages, QStringList{"Communication error | Fatal error occurred during communication with "
                                    "device:\nDictionary read error"});
    EXPECT_EQ(dict.Slots[2].InUse, 0);

    // The first extension missing, the second one there.
    messages.clear();
    dict.Ext = QStringLiteral("dxx");
    dict.Ext2 = QStringLiteral("den");
    // Load alone does not set the owner here, so slot 0 is given owner 1 for GetText(1, ...) to
    // reach it.
    dict.Slots[0].Owner = 1;
    EXPECT_EQ(dict.Load(QStringLiteral("main"), 0, false), 1);
    EXPECT_EQ(dict.Ext, "dxx");
    EXPECT_EQ(dict.Slots[0].Name, QByteArray("main.den"));
    // main.den holds a different text for id 1 than main.dcz, so "Yes" shows that the second
    // extension was loaded.
    EXPECT_EQ(Text(1, 1), "Yes");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ClassicDictDevsim, LookupsByOwnerAndTheMainRange)
{
    // Before any load, a lookup gives _NODICT_ with the id in eight hex digits: 5 becomes
    // 0x00000005.
    EXPECT_EQ(Text(1, 5), "_NODICT_ (0x00000005)");
    ASSERT_EQ(dict.LoadMainDicts(0), 0);

    // A version-3 descriptor for owner 0x0101 whose only kind-16 entry is entry 4, naming module.
    QByteArray desc = Descriptor(3, 0x0101);
    PutV3Entry(desc, 4, 16, "module");
    EXPECT_EQ(dict.CountModuleDicts(reinterpret_cast<const uint8_t*>(desc.constData()), desc.size()), 1);
    EXPECT_EQ(dict.Named.load(), 1);
    dict.LoadModuleDicts(reinterpret_cast<const uint8_t*>(desc.constData()), desc.size());
    EXPECT_EQ(dict.Attempted.load(), 1);
    // The module dictionary takes the first free slot, slot 2, whose InUse is 3 and whose owner is
    // the descriptor's.
    EXPECT_EQ(dict.Slots[2].InUse, 3);
    EXPECT_EQ(dict.Slots[2].Owner, 0x0101);

    QString t;
    EXPECT_EQ(dict.GetText(0x0101, 13, t), 1);
    EXPECT_EQ(t, QString::fromUtf8("Otáčky motoru"));
    // 0x8xxxxxxx: the low 28 bits in the main dictionaries.
    EXPECT_EQ(dict.GetText(0x0101, 0x80000001u, t), 1);
    EXPECT_EQ(t, QString::fromUtf8("Ano"));
    // An owner with no slot gives -1 and an ERR_ text with the id in hex and the owner in decimal:
    // 42 becomes 0x0000002A.
    EXPECT_EQ(dict.GetText(5, 42, t), -1);
    EXPECT_EQ(t, "ERR_0x0000002A (5)");
    // 0x8FFFFFFF keeps 0x0FFFFFFF, which main does not hold; the error text shows the full id.
    EXPECT_EQ(dict.GetText(1, 0x8FFFFFFFu, t), -1);
    EXPECT_EQ(t, "ERR_0x8FFFFFFF (1)");

    // The session end frees the module's dictionaries only.
    dict.LoadMainDicts(2);
    EXPECT_EQ(dict.Slots[2].InUse, 0);
    EXPECT_EQ(dict.Slots[0].InUse, 1);
    EXPECT_EQ(dict.GetText(0x0101, 13, t), -1);
}

TEST_F(ClassicDictDevsim, ModuleDescriptors)
{
    ASSERT_EQ(dict.LoadMainDicts(0), 0);
    const int before = Requests(68);

    // Version 3 with entries of another kind only: nothing happens.
    QByteArray other = Descriptor(3, 7);
    // Kind 15 and kind 0x10000000 are not kind 16, so neither is counted or loaded, and no request
    // goes out.
    PutV3Entry(other, 0, 15, "module");
    PutV3Entry(other, 1, 0x10000000, "module");
    dict.LoadModuleDicts(reinterpret_cast<const uint8_t*>(other.constData()), other.size());
    EXPECT_EQ(dict.Attempted.load(), 0);
    EXPECT_EQ(dict.CountModuleDicts(reinterpret_cast<const uint8_t*>(other.constData()), other.size()), 0);
    for (int i = 2; i < classic::CZV_Dict::SlotCount; ++i)
        EXPECT_EQ(dict.Slots[i].InUse, 0);
    EXPECT_EQ(Requests(68), before);

    // Version 3 naming more dictionaries than the four free slots: the
    // loading stops when they are full.
    QByteArray many = Descriptor(3, 7);
    // Six kind-16 entries compete for slots 2 to 5: Named counts all six, Attempted stops at four,
    // and each slot is owned by 7.
    for (int e = 0; e < 6; ++e)
        PutV3Entry(many, e, 16, "module");
    EXPECT_EQ(dict.CountModuleDicts(reinterpret_cast<const uint8_t*>(many.constData()), many.size()), 6);
    dict.LoadModuleDicts(reinterpret_cast<const uint8_t*>(many.constData()), many.size());
    EXPECT_EQ(dict.Attempted.load(), 4);
    for (int i = 2; i < classic::CZV_Dict::SlotCount; ++i)
        EXPECT_EQ(dict.Slots[i].Owner, 7);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();

    // Version 2: a name at 120 that fills its ten bytes is read within them;
    // the second name comes from 130.
    QByteArray v2 = Descriptor(2, 9);
    std::memcpy(v2.data() + 120, "modulemodu", 10);   // no terminator within the field
    std::memcpy(v2.data() + 130, "module", 6);
    EXPECT_EQ(dict.CountModuleDicts(reinterpret_cast<const uint8_t*>(v2.constData()), v2.size()), 2);
    dict.LoadModuleDicts(reinterpret_cast<const uint8_t*>(v2.constData()), v2.size());
    EXPECT_EQ(dict.Attempted.load(), 2);
    // The failing name is asked for three times, once per step of the retry chain.
    EXPECT_EQ(Requests(68, "modulemodu.dcz"), 3);   // the extension and both fall-backs
    // The failed first name leaves slot 2 free, so module, the second name, lands in it.
    EXPECT_EQ(dict.Slots[2].InUse, 3);   // the first failed, so the second took its slot
    EXPECT_EQ(dict.Slots[2].Name, QByteArray("module.dcz"));

    // A name that is not a plain name: refused, nothing written or asked.
    QByteArray bad = Descriptor(3, 9);
    // A name containing a path is refused before any request, and loading it directly returns 0.
    // No file appears beside the base folder or in the cache directory.
    PutV3Entry(bad, 0, 16, "../x");
    messages.clear();
    const int asked = Requests(68);
    dict.LoadModuleDicts(reinterpret_cast<const uint8_t*>(bad.constData()), bad.size());
    EXPECT_EQ(Requests(68), asked);
    EXPECT_EQ(dict.Load(QStringLiteral("../x"), 3, false), 0);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/x"));
    EXPECT_FALSE(QFileInfo::exists(dict.CacheDir() + "../x"));
    EXPECT_FALSE(dict.CacheFileExists(QStringLiteral("../x")));
    // Only the main and module cache files exist in the cache directory.
    EXPECT_EQ(QDir(dict.CacheDir()).entryList(QDir::Files).size(), 2);   // main and module only

    // Another version names nothing.
    QByteArray v4 = Descriptor(4, 9);
    // A version-4 descriptor names nothing, even with a kind-16 entry in the version-3 place.
    PutV3Entry(v4, 0, 16, "module");
    EXPECT_EQ(dict.CountModuleDicts(reinterpret_cast<const uint8_t*>(v4.constData()), v4.size()), 0);
}

TEST_F(ClassicDictDevsim, CacheFilesAreSharedWithTheCurrentStarter)
{
    // Written here, read by the current dictionaries offline.
    ASSERT_EQ(dict.LoadMainDicts(0), 0);
    // The current dictionaries, pointed at this cache directory and offline through the fake link,
    // read the file this class wrote.
    velstra::CZV_Dict current;
    current.CacheDir = dict.CacheDir();
    current.RetryDelayMs = 0;
    dictfixture::FakeDictLink offline;
    offline.connected = false;
    current.Load(QStringLiteral("main"), 0, false, &offline);
    QString t;
    EXPECT_EQ(current.GetText(1, 1, t), 1);
    EXPECT_EQ(t, QString::fromUtf8("Ano"));

    // Written by the current dictionaries, read here offline.
    QTemporaryDir other;
    velstra::CZV_Dict writer;
    // The classic reader below finds this file from its BaseFolder, so its cache directory must
    // resolve to this Dics folder.
    writer.CacheDir = other.path() + "/Dics/";
    writer.RetryDelayMs = 0;
    dictfixture::FakeDictLink device;
    // The text is given as single-byte characters and comes back from the classic reader as the
    // matching Unicode text.
    device.dicts["main.dcz"] = {dictfixture::Attr('A'), dictfixture::MakeDictImage({{77, "Sedmdes\xe1t sedm"}})};
    writer.Load(QStringLiteral("main"), 0, false, &device);
    classic::CZV_Dict reader;
    reader.BaseFolder = other.path();
    reader.RetryDelayMs = 0;
    // Owner 1 is set by hand, since Load does not assign it here.
    reader.Slots[0].Owner = 1;
    EXPECT_EQ(reader.Load(QStringLiteral("main"), 0, false), 1);
    EXPECT_EQ(reader.GetText(1, 77, t), 1);
    EXPECT_EQ(t, QString::fromUtf8("Sedmdesát sedm"));
}

namespace {

// Scripted replies for the damaged-data cases.
class ScriptRequester : public classic::IDictRequester {
public:
    bool online = true;
    QByteArray attr = QByteArray(32, 'A');
    QByteArray data;
    bool IsOnline() override { return online; }
    bool Request(packet_desc_t& req, packet_desc_t& reply) override { return Answer(attr, reply); }
    bool LongRequest(packet_desc_t& req, packet_desc_t& reply) override { return Answer(data, reply); }

private:
    static bool Answer(const QByteArray& src, packet_desc_t& reply)
    {
        // The reply is cut to the buffer's capacity.
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(src.size()), reply.Capacity);
        std::memcpy(reply.Data, src.constData(), n);
        reply.Datalen = n;
        return true;
    }
};

} // namespace

TEST(ClassicDictData, DamagedDataIsAFailedLoad)
{
    QTemporaryDir tmp;
    classic::CZV_Dict dict;
    ScriptRequester device;
    QStringList messages;
    dict.BaseFolder = tmp.path();
    dict.Requester = &device;
    dict.RetryDelayMs = 0;
    dict.Slots[0].Owner = 1;
    dict.Message = [&](const QString&, const QString& text) { messages << text; };

    // A two-text image, and one built without its end entry.
    const QByteArray good = dictfixture::MakeDictImage({{1, "One"}, {2, "Two"}});
    QByteArray noEnd = dictfixture::MakeDictImage({{1, "One"}}, false);
    QByteArray outside = good;
    // The first entry's u32 at byte 8, after the 12-byte header, is taken as its text offset: one
    // byte past the data points outside it, and 4 points into the header.
    velstra::PutU32BE(reinterpret_cast<uint8_t*>(outside.data()) + 12 + 8, static_cast<uint32_t>(good.size() + 1));
    QByteArray intoTable = good;
    velstra::PutU32BE(reinterpret_cast<uint8_t*>(intoTable.data()) + 12 + 8, 4);
    struct Case { const char* what; QByteArray data; int result; };
    // "header only" keeps 12 bytes; "end entry cut" keeps the header, the two entries and 6 bytes
    // of the end entry (3 × 12 + 6 = 42).
    const Case cases[] = {
        {"good", good, 1},
        {"no end entry", noEnd, 0},
        {"text offset outside", outside, 0},
        {"text offset into the table", intoTable, 0},
        {"header only", good.left(12), 0},
        {"end entry cut", good.left(3 * 12 + 6), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // Each case removes the cache first, so a good case's file cannot answer for a damaged
        // one.
        QFile::remove(dict.CacheDir() + velstra::CZV_Dict::CacheFileName("main"));
        device.data = c.data;
        EXPECT_EQ(dict.Load(QStringLiteral("main"), 0, false), c.result);
        // InUse follows the result: 1 when slot 0 loaded, 0 for a failed load, which writes no
        // cache and gives exactly one message.
        EXPECT_EQ(dict.Slots[0].InUse, c.result);
        EXPECT_EQ(dict.CacheFileExists(QStringLiteral("main")), c.result == 1);
        EXPECT_EQ(messages.size(), c.result == 0 ? 1 : 0);
    }

    // A text without its zero byte at the very end of the data is read up to the end.
    QByteArray open = dictfixture::MakeDictImage({{9, "Nine"}});
    // Chopping the last byte removes the zero that ends the last text.
    open.chop(1);
    device.data = open;
    // Slot 0 still has owner 1, so GetText(1, 9) reaches it.
    ASSERT_EQ(dict.Load(QStringLiteral("open"), 0, false), 1);
    QString t;
    EXPECT_EQ(dict.GetText(1, 9, t), 1);
    EXPECT_EQ(t, "Nine");
}

TEST(ClassicDictData, OversizedCacheFileIsAFailedLoad)
{
    QTemporaryDir tmp;
    classic::CZV_Dict dict;
    dict.BaseFolder = tmp.path();
    dict.RetryDelayMs = 0;
    QStringList messages;
    dict.Message = [&](const QString&, const QString& text) { messages << text; };
    ASSERT_TRUE(QDir().mkpath(dict.CacheDir()));
    const QString path = dict.CacheDir() + velstra::CZV_Dict::CacheFileName("main");

    const QByteArray image = dictfixture::MakeDictImage({{1, "One"}});
    uint8_t attr[32] = {};
    // Encodes zero attributes and a one-text image in the shared cache format.
    QByteArray file = velstra::CZV_Dict::EncodeCacheFile(attr, reinterpret_cast<const uint8_t*>(image.constData()),
                                                         image.size());
    // The padding brings the file to 0x300000 + 32 + 1 bytes, one byte over what the test expects
    // the loader to accept.
    file.append(QByteArray(0x300000 + 32 - file.size() + 1, '\0'));   // one byte too many
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    // No Requester is set, so the load reads the cache alone.
    EXPECT_EQ(dict.Load(QStringLiteral("main"), 0, false), 0);   // offline: the cache alone
    EXPECT_EQ(dict.Slots[0].InUse, 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].endsWith("Dictionary cached file read error"));

    // Without the extra byte the same file loads.
    file.chop(1);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    EXPECT_EQ(dict.Load(QStringLiteral("main"), 0, false), 1);
}

TEST(ClassicDictData, SlotAndNameChecks)
{
    classic::CZV_Dict dict;
    QStringList messages;
    dict.Message = [&](const QString&, const QString& text) { messages << text; };
    // An empty name returns 0 without any message.
    EXPECT_EQ(dict.Load(QString(), 0, false), 0);
    EXPECT_TRUE(messages.isEmpty());
    // Slot 6 lies past SlotCount and is refused with the "ERR"-prefixed message.
    EXPECT_EQ(dict.Load(QStringLiteral("main"), 6, false), 0);
    EXPECT_EQ(messages, QStringList{"ERRMaximal dictionary count exceeded"});
}
