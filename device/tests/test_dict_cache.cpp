// The dictionary cache both starters share: the fixed scrambler and name
// transform (changing either orphans every cache on disk), the file codec,
// the structure check of dictionary data and the file access.
#include "device/dict_cache.h"

#include "common/byte_order.h"
#include "device/tests/dict_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace dc = velstra::dict_cache;

// Scramble is its own inverse: a second pass over the same buffer restores the input, so one call
// serves both writing and reading. The expected bytes and names are fixed strings, so any change
// to the scrambler or the name transform fails here.
TEST(DictCache, ScramblerAndNamesAreTheFixedChoice)
{
    uint8_t key[8] = {};
    dc::Scramble(key, sizeof key);
    const uint8_t expected[8] = {0xC2, 0xE1, 0x70, 0xB8, 0xDC, 0xEE, 0x77, 0x3B};
    EXPECT_EQ(0, std::memcmp(key, expected, sizeof key));
    dc::Scramble(key, sizeof key);   // the same pass restores
    const uint8_t zero[8] = {};
    EXPECT_EQ(0, std::memcmp(key, zero, sizeof key));

    // These inputs mix upper and lower case, digits, underscore and hyphen, so each kind of
    // character the transform maps is checked against a fixed result.
    EXPECT_EQ(dc::FileName("main"), "1usO");
    EXPECT_EQ(dc::FileName("module"), "1bhmfk");
    EXPECT_EQ(dc::FileName("ALD_ENG-2"), "d6r8en0SG");
    EXPECT_EQ(dc::FileName("a.b"), "u.v");   // characters outside the alphabet stay
    EXPECT_EQ(dc::FolderName(), "Dics");
    // FilePath joins the folder and the transformed name with exactly one separator, whether or
    // not the folder already ends in a slash.
    EXPECT_EQ(dc::FilePath("/x/Dics", "main"), "/x/Dics/1usO");
    EXPECT_EQ(dc::FilePath("/x/Dics/", "main"), "/x/Dics/1usO");
}

TEST(DictCache, SafeNames)
{
    // Accepted names here use only letters, digits, underscore and hyphen.
    for (const char* ok : {"main", "module", "ALD_ENG-2", "x"})
        EXPECT_TRUE(dc::IsSafeName(QString::fromLatin1(ok))) << ok;
    // The refused names cover empty, parent references, both slash kinds, a drive colon, space,
    // dot, tab and a non-ASCII letter given as UTF-8. "a.b" is refused here although FileName maps
    // it, so the transform by itself does not filter names.
    for (const char* bad : {"", "../x", "..", "a/b", "a\\b", "c:x", "a b", "a.b", "a\tb", "\xc3\xa9"})
        EXPECT_FALSE(dc::IsSafeName(QString::fromUtf8(bad))) << bad;
}

TEST(DictCache, FileCodecAndItsLimits)
{
    // Each byte gets a different value, i * 7, so a shifted, truncated or swapped block would not
    // compare equal.
    uint8_t attr[dc::AttrSize];
    for (size_t i = 0; i < sizeof attr; ++i)
        attr[i] = static_cast<uint8_t>(i * 7);
    const QByteArray data = dictfixture::MakeDictImage({{1, "One"}});
    const QByteArray file = dc::Encode(attr, reinterpret_cast<const uint8_t*>(data.constData()), data.size());
    // The file is exactly the attribute block followed by the data, with no extra header or
    // padding.
    ASSERT_EQ(file.size(), static_cast<qsizetype>(dc::AttrSize) + data.size());
    EXPECT_NE(file.mid(dc::AttrSize), data);   // stored scrambled

    uint8_t back[dc::AttrSize];
    QByteArray out;
    ASSERT_TRUE(dc::Decode(file, back, out));
    EXPECT_EQ(0, std::memcmp(back, attr, sizeof attr));
    EXPECT_EQ(out, data);
    // The data part is scrambled from the seed, not after the block.
    QByteArray alone = data;
    dc::Scramble(reinterpret_cast<uint8_t*>(alone.data()), alone.size());
    EXPECT_EQ(file.mid(dc::AttrSize), alone);

    // 31 bytes are refused and 32 decode to empty data, so 32 is the shortest file accepted. The
    // longest accepted file carries 0x300000 bytes after those 32; one byte more is refused.
    EXPECT_FALSE(dc::Decode(QByteArray(31, 'x'), back, out));
    EXPECT_TRUE(dc::Decode(QByteArray(32, 'x'), back, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(dc::Decode(QByteArray(32 + 0x300000, 'x'), back, out));
    EXPECT_FALSE(dc::Decode(QByteArray(32 + 0x300000 + 1, 'x'), back, out));
}

TEST(DictCache, DataStructureCheck)
{
    // Three entries, the middle one with empty text, which must still pass the check.
    const QByteArray good = dictfixture::MakeDictImage({{1, "One"}, {2, QByteArray()}, {3, "Three"}});
    // b is taken by value, so each case patches its own copy, writing a big-endian 32-bit word at
    // off, and good stays intact for the other cases.
    auto at = [](QByteArray b, size_t off, uint32_t v) {
        velstra::PutU32BE(reinterpret_cast<uint8_t*>(b.data()) + off, v);
        return b;
    };
    struct Case { const char* what; QByteArray data; bool ok; };
    // The offset cases patch the word at 12 + 8. An offset equal to the image size passes, while
    // one past the end or one pointing back into the table fails.
    const Case cases[] = {
        {"good, one entry without text", good, true},
        {"empty", QByteArray(), false},
        {"header only", good.left(12), false},
        {"no end entry", dictfixture::MakeDictImage({{1, "One"}}, false), false},
        {"end entry cut short", good.left(4 * 12 + 6), false},
        {"offset past the end", at(good, 12 + 8, static_cast<uint32_t>(good.size() + 1)), false},
        {"offset into the table", at(good, 12 + 8, 8), false},
        {"offset at the end", at(good, 12 + 8, static_cast<uint32_t>(good.size())), true},
        {"header and end entry only", dictfixture::MakeDictImage({}), true},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(dc::CheckData(reinterpret_cast<const uint8_t*>(c.data.constData()), c.data.size(), &why), c.ok)
            << c.what;
        // CheckData must fill why exactly when it fails and leave it empty when it passes.
        EXPECT_EQ(why.isEmpty(), c.ok) << c.what;
    }
}

TEST(DictCache, FilesAreWrittenWholeAndReadWithinTheirLimit)
{
    QTemporaryDir tmp;
    // The Starter/Dics folders do not exist yet, and both reads must report Absent rather than an
    // error.
    const QString path = dc::FilePath(tmp.path() + "/Starter/Dics", "main");
    uint8_t attr[dc::AttrSize] = {1, 2, 3};
    const QByteArray data = dictfixture::MakeDictImage({{1, "One"}});

    uint8_t block[dc::AttrSize];
    QByteArray out;
    EXPECT_EQ(dc::ReadBlock(path, block), dc::ReadStatus::Absent);
    EXPECT_EQ(dc::ReadFile(path, block, out), dc::ReadStatus::Absent);

    ASSERT_TRUE(dc::Write(path, attr, data));   // the folders are created
    EXPECT_EQ(dc::ReadBlock(path, block), dc::ReadStatus::Ok);
    EXPECT_EQ(0, std::memcmp(block, attr, sizeof attr));
    ASSERT_EQ(dc::ReadFile(path, block, out), dc::ReadStatus::Ok);
    EXPECT_EQ(out, data);
    // After Write, the folder holds only the final cache name and no other file.
    EXPECT_EQ(QDir(tmp.path() + "/Starter/Dics").entryList(QDir::Files), QStringList{"1usO"});

    {
        QFile f(path);
        // QFile::resize works on the file by name without opening it. The braces close each handle
        // before the next read.
        ASSERT_TRUE(f.resize(32 + 0x300000 + 1));
    }
    // Past the size limit, both calls report TooLarge.
    EXPECT_EQ(dc::ReadBlock(path, block), dc::ReadStatus::TooLarge);
    EXPECT_EQ(dc::ReadFile(path, block, out), dc::ReadStatus::TooLarge);
    {
        QFile f(path);
        ASSERT_TRUE(f.resize(10));
    }
    // A 10-byte file is shorter than the attribute block, and both calls report ReadError rather
    // than Absent.
    EXPECT_EQ(dc::ReadBlock(path, block), dc::ReadStatus::ReadError);
    EXPECT_EQ(dc::ReadFile(path, block, out), dc::ReadStatus::ReadError);

    // A link planted under a cache name is neither followed nor replaced.
    const QString target = tmp.path() + "/elsewhere";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString linkPath = dc::FilePath(tmp.path() + "/Starter/Dics", "module");
    // The link sits under a real cache name and points outside the cache folder. Reading the
    // target back afterwards shows that Write left it untouched.
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), linkPath.toLocal8Bit().constData()), 0);
    EXPECT_EQ(dc::ReadBlock(linkPath, block), dc::ReadStatus::Absent);
    EXPECT_FALSE(dc::Write(linkPath, attr, data));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
}
