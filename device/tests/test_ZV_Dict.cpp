/*
 * Tests CZV_Dict, which loads numbered text dictionaries from a device link or from a scrambled
 * cache file and resolves text IDs per owner. The device is a FakeDictLink that logs each request;
 * a dictionary served from the cache logs only "68 name", and one downloaded from the device adds
 * "69 name". The DictTest fixture puts the cache in a temporary directory and serves two
 * dictionaries, main and module. The tests cover the cache's scrambler and file names, choosing
 * between device and cache, falling back through extensions, refusing unsafe names and damaged
 * files, checking image structure, special IDs, and module dictionaries listed in a binary table.
 */
#include "device/ZV_Dict.h"

#include "common/byte_order.h"
#include "device/tests/dict_fixture.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velstra;
using dictfixture::Attr;
using dictfixture::FakeDictLink;
using dictfixture::MakeDictImage;

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The cache file as the older starter writes it: the attribute block and the
// image, each scrambled with a keystream that starts afresh.
QByteArray ExpectedCacheFile(QByteArray attr, QByteArray image)
{
    // Each part is scrambled on its own, so the keystream starts again at the image, as in the
    // expected layout.
    CZV_Dict::ScrambleCache(reinterpret_cast<uint8_t*>(attr.data()), attr.size());
    CZV_Dict::ScrambleCache(reinterpret_cast<uint8_t*>(image.data()), image.size());
    return attr + image;
}

QStringList AllFiles(const QString& root)
{
    QStringList files;
    // Hidden files are listed too, so a leftover temporary file whose name starts with a dot is
    // still counted.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The list is sorted so that two listings of the same tree compare equal, whatever order the
    // iterator gives.
    files.sort();
    return files;
}

class DictTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash matters because CacheOf appends the file name straight to CacheDir.
        dict.CacheDir = root.filePath(QStringLiteral("Dics")) + QLatin1Char('/');
        dict.RetryDelayMs = 0;
        // Entry 6 has an empty text. The byte 0x9A in entry 10001 must come back as "š" when the
        // text is read.
        mainImage = MakeDictImage({{5, "Motor"}, {6, QByteArray()}, {10001, "Sedan \x9A"}});
        moduleImage = MakeDictImage({{7, "Modul"}});
        // The attribute blocks differ by their letter. Other tests change that letter to make the
        // cache out of date.
        link.dicts["main.dcz"] = {Attr('m'), mainImage};
        link.dicts["module.dcz"] = {Attr('o'), moduleImage};
    }
    // The cache file takes the mapped name from CacheFileName, not the dictionary's own name.
    QString CacheOf(const QString& name) const { return dict.CacheDir + CZV_Dict::CacheFileName(name); }

    // QTemporaryDir removes its directory when the fixture is destroyed, so no cache outlives a
    // test.
    QTemporaryDir root;
    CZV_Dict dict;
    FakeDictLink link;
    QByteArray mainImage, moduleImage;
};

} // namespace

TEST(DictCacheFormat, ScramblerAndNamesAreFixed)
{
    // Both starters share the cache: the keystream and the name mapping never change.
    uint8_t zeros[8] = {};
    // Scrambling zeros leaves the keystream itself. A second pass gives back the zeros, so one
    // call both scrambles and unscrambles.
    CZV_Dict::ScrambleCache(zeros, sizeof zeros);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(zeros), 8).toHex(), QByteArray("c2e170b8dcee773b"));
    CZV_Dict::ScrambleCache(zeros, sizeof zeros);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(zeros), 8), QByteArray(8, '\0'));
    EXPECT_EQ(CZV_Dict::CacheFileName(QStringLiteral("main")), QStringLiteral("1usO"));
    EXPECT_EQ(CZV_Dict::CacheFileName(QStringLiteral("module")), QStringLiteral("1bhmfk"));
    // The mapping works character by character: a dot is kept, and a letter at the end of the
    // range wraps around.
    EXPECT_EQ(CZV_Dict::CacheFileName(QStringLiteral("R")), QStringLiteral("P"));   // the last one wraps
    EXPECT_EQ(CZV_Dict::CacheFileName(QStringLiteral("a.b")), QStringLiteral("u.v"));
}

TEST_F(DictTest, LoadFromDeviceWritesTheCacheAndResolvesTexts)
{
    dict.LoadMainDicts(&link);
    // The dictionaries are loaded in order, main first. Each is downloaded because no cache exists
    // yet.
    EXPECT_EQ(link.log, (QStringList{"68 main.dcz", "69 main.dcz", "68 module.dcz", "69 module.dcz"}));
    EXPECT_EQ(dict.LoadedCount, 2);
    EXPECT_EQ(dict.TotalToLoad, 2);
    EXPECT_EQ(dict.Slots[0].InUse, 1u);
    EXPECT_EQ(dict.Slots[1].InUse, 2u);
    EXPECT_EQ(dict.Slots[0].Name, QByteArray("main.dcz"));
    EXPECT_EQ(ReadFileBytes(CacheOf("main")), ExpectedCacheFile(Attr('m'), mainImage));
    EXPECT_EQ(ReadFileBytes(CacheOf("module")), ExpectedCacheFile(Attr('o'), moduleImage));
    // Only the two cache files may remain.
    EXPECT_EQ(AllFiles(root.path()).size(), 2);   // no temporary files left

    QString t;
    EXPECT_EQ(dict.GetText(1, 10001, t), 1);
    EXPECT_EQ(t, QString::fromUtf8("Sedan š"));
    // Owner 1 finds texts in the module dictionary as well as in main.
    EXPECT_EQ(dict.GetText(1, 7, t), 1);   // the module dictionary is a main one too
    EXPECT_EQ(t, QStringLiteral("Modul"));
}

TEST_F(DictTest, EqualAttributeBlocksUseTheCache)
{
    dict.LoadMainDicts(&link);
    // The device changes its image but not its attributes: the cache wins.
    link.dicts["main.dcz"].image = MakeDictImage({{5, "Changed"}});
    link.log.clear();
    const QByteArray before = ReadFileBytes(CacheOf("main"));
    // A new CZV_Dict holds nothing in memory, so only the cache and the device decide what it
    // loads.
    CZV_Dict again;
    again.CacheDir = dict.CacheDir;
    again.LoadMainDicts(&link);
    EXPECT_EQ(link.log, (QStringList{"68 main.dcz", "68 module.dcz"}));
    QString t;
    again.GetText(1, 5, t);
    EXPECT_EQ(t, QStringLiteral("Motor"));
    EXPECT_EQ(ReadFileBytes(CacheOf("main")), before);

    // New attributes: downloaded again, and the cache follows.
    link.dicts["main.dcz"].attr = Attr('n');
    link.log.clear();
    again.LoadMainDicts(&link);
    // Only the first two entries are checked; the module dictionary's requests follow them in the
    // log.
    EXPECT_EQ(link.log.first(2), (QStringList{"68 main.dcz", "69 main.dcz"}));
    again.GetText(1, 5, t);
    EXPECT_EQ(t, QStringLiteral("Changed"));
    // The cache now holds the new attribute block and the new image, scrambled as before.
    EXPECT_EQ(ReadFileBytes(CacheOf("main")), ExpectedCacheFile(Attr('n'), link.dicts["main.dcz"].image));
}

TEST_F(DictTest, OfflineUsesTheCacheAndKeepsItValid)
{
    dict.LoadMainDicts(&link);
    const QByteArray cached = ReadFileBytes(CacheOf("main"));
    link.connected = false;
    link.log.clear();
    CZV_Dict offline;
    offline.CacheDir = dict.CacheDir;
    offline.RetryDelayMs = 0;
    // Offline, main is read from its cache into slot 0 without any request to the device.
    offline.Load(QStringLiteral("main"), 0, false, &link);
    EXPECT_TRUE(link.log.isEmpty());
    QString t;
    EXPECT_EQ(offline.GetText(1, 5, t), 1);
    // The offline load rewrites the cache with its own attribute block, so the
    // next connected start still finds it current.
    EXPECT_EQ(ReadFileBytes(CacheOf("main")), cached);
    try {
        // The module's cache file exists too, yet loading it into slot 1 offline must raise "Not
        // connected".
        offline.Load(QStringLiteral("module"), 1, false, &link);
        FAIL();
    } catch (const DictError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Not connected"));
    }
    // Without a command layer at all, the same.
    EXPECT_THROW(offline.Load(QStringLiteral("module"), 1, false, static_cast<DictLink*>(nullptr)), DictError);
    // CacheFileExists takes the directory and the separator as separate arguments.
    EXPECT_TRUE(CZV_Dict::CacheFileExists(QStringLiteral("main"), root.filePath("Dics"), QStringLiteral("/")));
    EXPECT_FALSE(CZV_Dict::CacheFileExists(QStringLiteral("other"), root.filePath("Dics"), QStringLiteral("/")));
}

TEST_F(DictTest, ExtensionFallbackChainRestoresTheExtension)
{
    // Lookup tries LangExt, then FallbackExt, then dcz.
    dict.LangExt = QStringLiteral("den");
    dict.FallbackExt = QStringLiteral("dde");
    dict.Load(QStringLiteral("main"), 0, false, &link);
    // Only the last extension answered. Afterwards LangExt holds its old value again.
    EXPECT_EQ(link.log, (QStringList{"68 main.den", "68 main.dde", "68 main.dcz", "69 main.dcz"}));
    EXPECT_EQ(dict.LangExt, QStringLiteral("den"));
    EXPECT_EQ(dict.Slots[0].Name, QByteArray("main.dcz"));

    // The fall-back extension has it.
    link.log.clear();
    link.dicts["main.dde"] = {Attr('e'), MakeDictImage({{5, "Engine"}})};
    dict.Load(QStringLiteral("main"), 0, false, &link);
    EXPECT_EQ(link.log, (QStringList{"68 main.den", "68 main.dde", "69 main.dde"}));
    EXPECT_EQ(dict.LangExt, QStringLiteral("den"));

    // Nowhere: the last failure, and the extension unchanged.
    link.log.clear();
    try {
        // When every extension fails, the error names the dictionary, and the slot stays empty.
        dict.Load(QStringLiteral("absent"), 2, false, &link);
        FAIL();
    } catch (const DictError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Unable to load dictionary: absent"));
    }
    EXPECT_EQ(link.log, (QStringList{"68 absent.den", "68 absent.dde", "68 absent.dcz"}));
    EXPECT_EQ(dict.LangExt, QStringLiteral("den"));
    EXPECT_EQ(dict.Slots[2].InUse, 0u);
}

TEST_F(DictTest, DeviceWithoutTheDictionaryIgnoresTheCache)
{
    dict.LoadMainDicts(&link);
    link.dicts.erase("main.dcz");
    link.log.clear();
    // With the third argument true and the device no longer having main, the load fails after one
    // request, although a cache file exists.
    EXPECT_THROW(dict.Load(QStringLiteral("main"), 0, true, &link), DictError);
    EXPECT_EQ(link.log, (QStringList{"68 main.dcz"}));
}

TEST_F(DictTest, RequestFailuresRaiseTheirTexts)
{
    struct Case { bool failAttr, failData; const char* text; };
    // Each case fails one of the two requests and expects its own error text.
    for (const Case c : {Case{true, false, "Dictionary attributes read error"},
                         Case{false, true, "Dictionary data read error"}}) {
        link.failAttr = c.failAttr;
        link.failData = c.failData;
        try {
            dict.Load(QStringLiteral("module"), 1, false, &link);
            FAIL();
        } catch (const DictError& e) {
            EXPECT_EQ(e.text(), QString::fromLatin1(c.text));
        }
        EXPECT_EQ(dict.Slots[1].InUse, 0u);
    }
    // Slot 6 is refused; the module test below fills slots 0 to 5.
    EXPECT_THROW(dict.Load(QStringLiteral("main"), 6, false, &link), DictError);
    // An empty name returns without throwing and leaves the slot empty.
    dict.Load(QString(), 0, false, &link);   // an empty name does nothing
    EXPECT_EQ(dict.Slots[0].InUse, 0u);
}

TEST_F(DictTest, HostileNamesWriteNothingAndFail)
{
    const QStringList before = AllFiles(root.path());
    // The names hold separators, parent references, a dot, a drive prefix, a space or non-ASCII
    // letters.
    for (const char* name : {"../x", "a/b", "..", "a\\b", "x.y", "C:x", "a b", "\xc3\xa9t\xc3\xa9"}) {
        // The device does offer each name, so the failure must come from the name check, before
        // any request.
        link.dicts[QByteArray(name) + ".dcz"] = {Attr('h'), mainImage};
        link.log.clear();
        try {
            dict.Load(QString::fromUtf8(name), 2, false, &link);
            FAIL() << name;
        } catch (const DictError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Unable to load dictionary: ") + QString::fromUtf8(name));
        }
        EXPECT_TRUE(link.log.isEmpty()) << name;
        EXPECT_EQ(dict.Slots[2].InUse, 0u);
        EXPECT_FALSE(CZV_Dict::CacheFileExists(QString::fromUtf8(name), dict.CacheDir, QStringLiteral("/")));
    }
    // Nothing was written anywhere under the root, nor next to it through "../x".
    EXPECT_EQ(AllFiles(root.path()), before);
    EXPECT_FALSE(QFile::exists(root.filePath("x")));
}

TEST_F(DictTest, HostileCacheFiles)
{
    QDir().mkpath(dict.CacheDir);
    link.connected = false;
    struct Case { QByteArray bytes; const char* error; };
    // The attribute block is 32 bytes. A file that is shorter, holds no image, or is larger than
    // the buffer counts as no cache.
    const Case cases[] = {
        {QByteArray(10, 'x'), "Unable to load dictionary: main"},               // shorter than the block: absent
        {QByteArray(32, 'x'), "Unable to load dictionary: main"},               // block only, no image
        {QByteArray(32 + 0x300001, 'x'), "Unable to load dictionary: main"},    // larger than the buffer: absent
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(WriteFileBytes(CacheOf("main"), c.bytes));
        try {
            dict.Load(QStringLiteral("main"), 0, false, &link);
            FAIL();
        } catch (const DictError& e) {
            EXPECT_EQ(e.text(), QString::fromLatin1(c.error));
        }
        EXPECT_EQ(dict.Slots[0].InUse, 0u);
    }
    // Garbage of a sound size is no dictionary either.
    QByteArray junk(500, '\0');
    // A repeating byte pattern gives a file of plausible size that holds no valid image.
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i * 37 + 11);
    EXPECT_TRUE(WriteFileBytes(CacheOf("main"), junk));
    EXPECT_THROW(dict.Load(QStringLiteral("main"), 0, false, &link), DictError);
    EXPECT_EQ(dict.Slots[0].InUse, 0u);
}

// A damaged cache file is never taken for the dictionary: online the device's
// copy is downloaded and rewrites it, offline the load fails.
TEST_F(DictTest, DamagedCacheIsDownloadedAgainOnlineAndRefusedOffline)
{
    const QByteArray good = ExpectedCacheFile(Attr('m'), mainImage);
    // withImageWord overwrites one big-endian word of one 12-byte entry. For example, entry 1,
    // word 2 sits at byte 1*12+2*4 = 20. Entry 0 is the header, and mainImage's end entry is entry
    // 4.
    auto withImageWord = [&](int entry, int word, uint32_t value) {
        QByteArray img = mainImage;
        PutU32BE(reinterpret_cast<uint8_t*>(img.data()) + entry * 12 + word * 4, value);
        return ExpectedCacheFile(Attr('m'), img);
    };
    QByteArray scrambled = good;
    // Only bytes from 32 on are changed, so the attribute block still matches the device's and
    // only the image check can catch the damage.
    for (qsizetype i = 32; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ static_cast<char>(0x5A + i));
    struct Case { const char* name; QByteArray file; };
    const Case cases[] = {
        {"image bytes scrambled after the attribute block", scrambled},
        {"shorter than the attribute block", good.left(20)},
        {"attribute block and a cut entry table", good.left(40)},
        {"end entry overwritten", withImageWord(4, 0, 0x12345678u)},
        {"text offset beyond the image", withImageWord(1, 2, 0x00100000u)},
        {"text offset inside the entry table", withImageWord(3, 2, 12u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(dict.CacheDir);
        // Online, with the device's attribute block in the file.
        ASSERT_TRUE(WriteFileBytes(CacheOf("main"), c.file));
        link.connected = true;
        link.log.clear();
        dict.Load(QStringLiteral("main"), 0, false, &link);
        // The attribute block matches the device's, yet the image is downloaded because the cached
        // one fails the check.
        EXPECT_EQ(link.log, (QStringList{"68 main.dcz", "69 main.dcz"}));
        EXPECT_EQ(dict.Slots[0].Image, mainImage);
        EXPECT_EQ(ReadFileBytes(CacheOf("main")), good);

        // Offline: no dictionary rather than a wrong one.
        ASSERT_TRUE(WriteFileBytes(CacheOf("main"), c.file));
        link.connected = false;
        CZV_Dict offline;
        offline.CacheDir = dict.CacheDir;
        offline.RetryDelayMs = 0;
        try {
            offline.Load(QStringLiteral("main"), 0, false, &link);
            ADD_FAILURE() << "loaded";
        } catch (const DictError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Unable to load dictionary: main"));
        }
        EXPECT_EQ(offline.Slots[0].InUse, 0u);
        // A failed offline load leaves the file as it was.
        EXPECT_EQ(ReadFileBytes(CacheOf("main")), c.file);   // left for the next online start
    }
}

TEST(DictImage, StructureCheck)
{
    const QByteArray good = MakeDictImage({{5, "Motor"}, {6, QByteArray()}});
    auto check = [](const QByteArray& img) {
        return CZV_Dict::CheckImage(reinterpret_cast<const uint8_t*>(img.constData()), img.size());
    };
    EXPECT_TRUE(check(good));
    // The smallest valid image is a header and an end entry.
    EXPECT_TRUE(check(MakeDictImage({})));                          // header and end entry only
    EXPECT_FALSE(check(MakeDictImage({{5, "Motor"}}, false)));     // no end entry
    // 23 bytes cannot hold two 12-byte entries.
    EXPECT_FALSE(check(good.left(23)));                             // no room for two entries
    EXPECT_FALSE(check(QByteArray()));
    QString why;
    QByteArray bad = good;
    // Entry 1's text offset, at byte 12+8, is set one past the image's end.
    PutU32BE(reinterpret_cast<uint8_t*>(bad.data()) + 12 + 8, static_cast<uint32_t>(bad.size() + 1));
    EXPECT_FALSE(CZV_Dict::CheckImage(reinterpret_cast<const uint8_t*>(bad.constData()), bad.size(), &why));
    EXPECT_EQ(why, QStringLiteral("entry 1 points outside the texts"));
}

TEST_F(DictTest, SpecialIdsAndMarkedTexts)
{
    QString t;
    // Before anything is loaded every lookup returns -1 and the text "_NODICT_" with the ID in
    // hex.
    EXPECT_EQ(dict.GetText(1, 5, t), -1);
    EXPECT_EQ(t, QStringLiteral("_NODICT_ (0x00000005)"));
    // An ID that later resolves without a dictionary still fails here, because the missing
    // dictionary is checked first.
    EXPECT_EQ(dict.GetText(1, 0x40000000u + 291, t), -1);   // no dictionary comes first

    dict.LoadMainDicts(&link);
    struct Case { uint32_t owner, id; int result; const char* text; };
    // IDs from 0x40000000 to 0x4FFFFFFF return their low bits in decimal for any owner: 0x4FFFFFFF
    // gives 268435455. With 0x80000000 set, the rest is looked up in the main dictionaries.
    // Failures give NULL_ for an empty text and ERR_ otherwise, with the ID in eight hex digits
    // and the owner in brackets.
    const Case cases[] = {
        {1, 5, 1, "Motor"},
        {1, 0x40000000u + 291, 1, "291"},
        {9, 0x4FFFFFFFu, 1, "268435455"},
        {7, 0x80000005u, 1, "Motor"},          // looked up as 5 in the main dictionaries
        {1, 6, -1, "NULL_0x00000006 (1)"},     // offset at the image's end
        {1, 99, -1, "ERR_0x00000063 (1)"},
        {7, 5, -1, "ERR_0x00000005 (7)"},      // another owner
        {7, 0x80000063u, -1, "ERR_0x80000063 (7)"},
        {1, 0xFFFFFFFFu, -1, "ERR_0xFFFFFFFF (1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dict.GetText(c.owner, c.id, t), c.result) << c.id;
        EXPECT_EQ(t, QString::fromLatin1(c.text)) << c.id;
    }
}

TEST(DictImage, LookupsStayInsideTheImage)
{
    // No end entry, and a last text without its zero byte.
    QByteArray img = MakeDictImage({{1, "One"}, {2, "Two"}}, false);
    img.chop(1);
    const auto entries = CZV_Dict::ResolveEntries(reinterpret_cast<const uint8_t*>(img.constData()), img.size());
    // Both text entries are still resolved without an end entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Word2, 0x01020304u);

    FakeDictLink link;
    link.dicts["main.dcz"] = {Attr('a'), img};
    link.dicts["module.dcz"] = {Attr('b'), MakeDictImage({})};
    CZV_Dict dict;
    dict.LoadMainDicts(&link);
    QString t;
    EXPECT_EQ(dict.GetText(1, 2, t), 1);
    // A text with no terminator stops at the end of the image.
    EXPECT_EQ(t, QStringLiteral("Two"));   // ends at the image end
    EXPECT_EQ(dict.GetText(1, 3, t), -1);
    // A partial entry at the end is not an entry.
    EXPECT_TRUE(CZV_Dict::ResolveEntries(reinterpret_cast<const uint8_t*>(img.constData()), 23).empty());
}

TEST_F(DictTest, ModuleDictionaries)
{
    dict.LoadMainDicts(&link);
    link.dicts["eng.dcz"] = {Attr('1'), MakeDictImage({{5, "Engine five"}})};
    link.dicts["abs.dcz"] = {Attr('2'), MakeDictImage({{5, "Abs five"}})};

    // Version 2 with a first name the device lacks: the second takes its slot.
    QByteArray v2(802, '\0');
    PutU16BE(reinterpret_cast<uint8_t*>(v2.data()), 2);
    PutU32BE(reinterpret_cast<uint8_t*>(v2.data()) + 6, 0x4321);
    std::memcpy(v2.data() + 120, "nothere", 7);
    std::memcpy(v2.data() + 130, "eng", 3);
    EXPECT_EQ(dict.CountModuleDicts(reinterpret_cast<const uint8_t*>(v2.constData()), v2.size()), 2);
    dict.LoadModuleDicts(reinterpret_cast<const uint8_t*>(v2.constData()), v2.size(), &link);
    EXPECT_EQ(dict.Slots[2].Name, QByteArray("eng.dcz"));
    EXPECT_EQ(dict.Slots[2].Owner, 0x4321u);
    EXPECT_EQ(dict.LoadedCount, 3);
    EXPECT_EQ(dict.TotalToLoad, 4);
    QString t;
    EXPECT_EQ(dict.GetText(0x4321, 5, t), 1);
    EXPECT_EQ(t, QStringLiteral("Engine five"));

    // Version 3, little-endian device, five dictionaries: four fit, the fifth fails.
    dict.LittleEndian = true;
    QByteArray v3(802, '\0');
    auto* d = reinterpret_cast<uint8_t*>(v3.data());
    PutU16LE(d, 3);
    PutU32LE(d + 6, 77);
    for (int e = 0; e < 5; ++e) {
        PutU32LE(d + 130 + 20 * e, 16);
        std::memcpy(d + 134 + 20 * e, e % 2 ? "abs" : "eng", 3);
    }
    PutU32BE(d + 130 + 20 * 6, 16);   // kind 16 in the other byte order does not count
    std::memcpy(d + 134 + 20 * 6, "abs", 3);
    // Five entries count. The big-endian one at index 6 does not.
    EXPECT_EQ(dict.CountModuleDicts(d, v3.size()), 5);
    try {
        // Slots 2 to 5 take four dictionaries. The fifth raises the error, and those already
        // loaded stay.
        dict.LoadModuleDicts(d, v3.size(), &link);
        FAIL();
    } catch (const DictError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Maximal dictionary count exceeded"));
    }
    EXPECT_EQ(dict.LoadedCount, 6);
    EXPECT_EQ(dict.Slots[5].Owner, 77u);
    EXPECT_EQ(dict.GetText(77, 5, t), 1);
    EXPECT_EQ(t, QStringLiteral("Engine five"));

    // Only the two main dictionaries remain, and the totals drop back to them.
    dict.FreeModuleDicts();
    EXPECT_EQ(dict.LoadedCount, 2);
    EXPECT_EQ(dict.TotalToLoad, 2);
    EXPECT_EQ(dict.Slots[2].InUse, 0u);
    EXPECT_EQ(dict.GetText(77, 5, t), -1);
    // 100 bytes end before the first entry at 130.
    EXPECT_EQ(dict.CountModuleDicts(d, 100), 0);    // too short for any entry
    EXPECT_EQ(dict.CountModuleDicts(nullptr, 0), 0);
}

TEST_F(DictTest, AVersion3EntryWithoutANameHidesNoLaterDictionary)
{
    dict.LoadMainDicts(&link);
    link.dicts["eng.dcz"] = {Attr('1'), MakeDictImage({{5, "Engine five"}})};
    QByteArray v3(802, '\0');
    auto* d = reinterpret_cast<uint8_t*>(v3.data());
    PutU16BE(d, 3);
    PutU32BE(d + 6, 77);
    // A nameless entry is not counted, and the scan goes on to the entry after it.
    PutU32BE(d + 130, 16);          // first entry: a dictionary kind, but no name
    PutU32BE(d + 130 + 20, 16);     // second entry: "eng"
    std::memcpy(d + 134 + 20, "eng", 3);
    EXPECT_EQ(dict.CountModuleDicts(d, v3.size()), 1);
    dict.LoadModuleDicts(d, v3.size(), &link);
    EXPECT_EQ(dict.Slots[2].Name, QByteArray("eng.dcz"));
    QString t;
    EXPECT_EQ(dict.GetText(77, 5, t), 1);
    EXPECT_EQ(t, QStringLiteral("Engine five"));
    EXPECT_EQ(dict.LoadedCount, 3);
    EXPECT_EQ(dict.TotalToLoad, 3);
}
