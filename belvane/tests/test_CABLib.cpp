/*
 * Tests CCABLib, the reader of the record container, on containers laid out by hand with Fixture
 * and on BuildCab's output. A container holds a 256-byte header, then a table of 256-byte records,
 * then a data area that starts at the header's data base. Each record in the table is XORed with
 * the header's scramble word and the table constant. Each record's data is XORed with its own
 * 4-byte key, indexed by the byte's position within the record. Open parses the header and table
 * and returns the table's size; FindNext then walks the records by name pattern, SelectRecord
 * picks one, and Read, Seek and GetSize treat that record as a stream.
 */
#include "belvane/CABLib.h"
#include "belvane/Lang.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <vector>

using namespace belvane;

namespace {

// The constant passed to every CCABLib here and to BuildCab. A reader given a different constant
// decodes the table into other bytes.
constexpr uint16_t kConstant = DefaultCabTableConstant;

// Fixtures are laid out here byte by byte from the format's tables, apart
// from the library's writer, so that a shared mistake would show.
void Put32(QByteArray& b, qsizetype at, uint32_t v)
{
    // Writes little-endian: byte i gets bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// One table entry: a name of up to 232 bytes, the data size, the offset from the data base, and
// the 4-byte key for its data.
struct FixtureRecord {
    QByteArray name;
    uint32_t size;
    uint32_t offset;
    uint8_t key[4];
};

// The header has the name at 0, the count at 232, the data base at 236 and the scramble word at
// 248. Each record has its name at 0, size at 232, offset at 236 and key at 248. A count of -1
// stands for the number of records passed. The data comes last, so a data base of 256 + 256 ×
// records points just past the table.
QByteArray Fixture(const QByteArray& cabName, const std::vector<FixtureRecord>& records, uint32_t dataBase,
                   uint32_t scramble, const QByteArray& data, int32_t count = -1, uint16_t constant = kConstant)
{
    if (count < 0)
        count = int32_t(records.size());
    QByteArray b(256, '\0');
    b.replace(0, cabName.size(), cabName);
    Put32(b, 232, uint32_t(count));
    Put32(b, 236, dataBase);
    Put32(b, 240, 0xDEADBEEF);  // not read
    Put32(b, 248, scramble);
    Put32(b, 252, 0xCAFEF00D);  // not read
    for (const FixtureRecord& r : records) {
        QByteArray rec(256, '\0');
        rec.replace(0, r.name.size(), r.name);
        Put32(rec, 232, r.size);
        Put32(rec, 236, r.offset);
        for (int i = 0; i < 4; ++i)
            rec[248 + i] = char(r.key[i]);
        // scramble: every little-endian word with the scramble word and the constant
        const uint32_t x = scramble ^ constant;
        // With scramble 0x01020304 and constant K, x = 0x01020304 ^ K. Bytes 0 to 3 of every word
        // are XORed with x, low byte first, in the same order Put32 uses.
        for (int w = 0; w < 256; w += 4)
            for (int i = 0; i < 4; ++i)
                rec[w + i] = char(uint8_t(rec[w + i]) ^ uint8_t(x >> (8 * i)));
        b += rec;
    }
    b += data;
    return b;
}

// Byte p is XORed with key[p % 4], with p counted from the start of the given bytes, so the input
// must be a whole record starting at its own byte 0.
QByteArray Scrambled(const QByteArray& plain, const uint8_t key[4])
{
    QByteArray out = plain;
    for (qsizetype p = 0; p < out.size(); ++p)
        out[p] = char(uint8_t(out[p]) ^ key[p % 4]);
    return out;
}

// Holds the reader and every message its callback reported; result is what Open returned.
struct Opened {
    std::unique_ptr<CCABLib> cab;
    QStringList boxes;  // "caption|text"
    int32_t result = 0;
};

std::unique_ptr<Opened> OpenCab(const QByteArray& bytes, uint16_t constant = kConstant)
{
    auto o = std::make_unique<Opened>();
    // The lambda keeps a raw pointer so it can reach boxes. The Opened object lives on the heap,
    // so the pointer stays valid after the unique_ptr is returned.
    Opened* raw = o.get();
    o->cab = std::make_unique<CCABLib>(constant, [raw](const QString& caption, const QString& text) {
        raw->boxes << caption + QLatin1Char('|') + text;
    });
    o->result = o->cab->Open(std::make_unique<TMemoryStream>(bytes));
    return o;
}

QByteArray ReadAll(CCABLib& cab)
{
    QByteArray out;
    // Reads in seven-byte chunks, which is not a multiple of the 4-byte key, so consecutive reads
    // start at different key positions.
    char buf[7];
    int32_t n;
    while ((n = cab.Read(buf, sizeof buf)) > 0)
        out.append(buf, n);
    return out;
}

// Every byte of this key differs, so a read that uses the wrong key index changes the output.
const uint8_t kKey[4] = {0x11, 0x22, 0x44, 0x88};

} // namespace

TEST(CABLib, TenThousandRecordsOpenTenThousandAndOneAreRefused)
{
    LangSelect(2);  // English
    // All records are named "r" except the last, so the search for "last" must reach index 9999.
    std::vector<FixtureRecord> recs(10000, FixtureRecord{"r", 0, 0, {1, 2, 3, 4}});
    recs.back().name = "last";
    auto ok = OpenCab(Fixture("big", recs, 256 + 10000 * 256, 0x01020304, {}));
    // Open returns the table's size, 10000 × 256 bytes.
    EXPECT_EQ(ok->result, 10000 * 256);
    EXPECT_EQ(ok->cab->RecordCount(), 10000);
    EXPECT_TRUE(ok->boxes.isEmpty());
    int index = 0;
    const CabRecord* r = ok->cab->FindNext(index, QByteArray("last"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(index, 9999);

    // Each pass appends one more record, so the table holds more than ten thousand. Open refuses
    // with -1, shows one message box and writes the same text to the log.
    for (int32_t count : {10001, -1, int32_t(0x80000000)}) {
        SCOPED_TRACE(count);
        testsupport::LogCapture log;
        recs.emplace_back(FixtureRecord{"more", 0, 0, {0, 0, 0, 0}});
        auto bad = OpenCab(Fixture("big", recs, 0, 0, {}, count));
        EXPECT_EQ(bad->result, -1);
        EXPECT_EQ(bad->cab->RecordCount(), -1);
        EXPECT_EQ(bad->boxes, QStringList{QStringLiteral("Wizard|Invalid CAB, too many Recs!")});
        EXPECT_TRUE(log.contains(QStringLiteral("Invalid CAB, too many Recs!")));
        int i = 0;
        // A refused Open leaves no records, so FindNext fails and leaves index untouched.
        EXPECT_EQ(bad->cab->FindNext(i, QByteArray("*")), nullptr);
        EXPECT_EQ(i, 0);
    }
}

TEST(CABLib, EmptyContainerOpensAndFindsNothing)
{
    // An empty table gives 0. Name is read from the header's name field up to its zero byte.
    auto o = OpenCab(Fixture("Package name", {}, 256, 0x55AA55AA, {}));
    EXPECT_EQ(o->result, 0);
    EXPECT_EQ(o->cab->RecordCount(), 0);
    EXPECT_EQ(o->cab->Name(), QStringLiteral("Package name"));
    int index = 0;
    EXPECT_EQ(o->cab->FindNext(index, QByteArray("*")), nullptr);
    EXPECT_EQ(index, 0);

    // never opened: no records, no stream
    CCABLib fresh(kConstant);
    EXPECT_EQ(fresh.RecordCount(), -1);
    EXPECT_EQ(fresh.FindNext(index, QByteArray("*")), nullptr);
    CabRecord rec;
    // SelectRecord refuses with -1 both on an unopened reader and when given a null record on an
    // opened one.
    EXPECT_EQ(fresh.SelectRecord(&rec), -1);
    EXPECT_EQ(o->cab->SelectRecord(nullptr), -1);
    char buf[4];
    // With no record selected, Read returns 0 bytes and the size is 0.
    EXPECT_EQ(fresh.Read(buf, 4), 0);
    EXPECT_EQ(fresh.GetSize(), 0);
}

TEST(CABLib, HeaderOrTableCutShortIsRefusedAndLogged)
{
    std::vector<FixtureRecord> recs = {{"a", 1, 0, {0, 0, 0, 0}}, {"b", 1, 1, {0, 0, 0, 0}}};
    // The whole container is 256 + 512 + 2 bytes long. The cuts below end inside the header (0,
    // 100, 255) or one byte short of the table (767).
    const QByteArray whole = Fixture("cut", recs, 256 + 512, 7, "xy");
    for (qsizetype length : {qsizetype(0), qsizetype(100), qsizetype(255), qsizetype(256 + 511)}) {
        SCOPED_TRACE(length);
        testsupport::LogCapture log;
        auto o = OpenCab(whole.left(length));
        EXPECT_EQ(o->result, -1);
        EXPECT_EQ(o->cab->RecordCount(), -1);
        // A container cut short is only logged, not shown in a box, unlike the too-many-records
        // case.
        EXPECT_TRUE(o->boxes.isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("cut short")));
        int i = 0;
        EXPECT_EQ(o->cab->FindNext(i, QByteArray("*")), nullptr);
    }
    auto o = OpenCab(whole.left(256 + 512));  // table whole, data missing
    // Open does not check the data bytes; only the header and the table must be complete.
    EXPECT_EQ(o->result, 512);
    CCABLib none(kConstant);
    // A null stream is refused.
    EXPECT_EQ(none.Open(nullptr), -1);
}

TEST(CABLib, PatternsMatchNamesCaseSensitively)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The cases show these rules. '*' matches any run of bytes, including none, and '?' matches
    // exactly one byte. Every other byte matches only an equal byte, with no case folding, and
    // backslash is an ordinary byte. The whole name must be used up: for "*ab", "abab" matches
    // with '*' taking "ab", but "abba" fails because it does not end in "ab".
    const Case cases[] = {
        {"Moduly\\*.bin", "Moduly\\a.bin", true},
        {"Moduly\\*.bin", "Moduly\\.bin", true},
        {"Moduly\\*.bin", "Moduly\\P0012.bin", true},
        {"Moduly\\*.bin", "Moduly\\x.bin.bin", true},
        {"Moduly\\*.bin", "moduly\\a.bin", false},
        {"Moduly\\*.bin", "Moduly\\a.bin2", false},
        {"Moduly\\*.bin", "Moduly\\a.bi", false},
        {"Moduly\\*.bin", "Other\\a.bin", false},
        {"Moduly\\*", "Moduly\\", true},
        {"Moduly\\*", "Moduly\\anything.at.all", true},
        {"Moduly\\*", "Moduly", false},
        {"*", "", true},
        {"**", "x", true},
        {"a**", "a", true},
        {"", "", true},
        {"", "a", false},
        {"P00??.bin", "P0012.bin", true},
        {"P00??.bin", "P001.bin", false},
        {"P00??.bin", "P00123.bin", false},
        {"?", "", false},
        {"*?", "", false},
        {"*?", "a", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYc d", false},
        {"*ab", "aab", true},
        {"*ab", "abab", true},
        {"*ab", "abba", false},
        {"x?z", "x\xE8z", true},   // an 8-bit character is one character
        {"\xE8*", "\xC8x", false},  // no case folding of 8-bit letters either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(CabNameMatches(QByteArray(c.pattern), QByteArray(c.name)), c.match);
    }
}

TEST(CABLib, FindNextWalksAllMatches)
{
    // Records 0, 2 and 4 match. Record 1 has another name, and record 3 differs only in case.
    std::vector<FixtureRecord> recs = {
        {"Moduly\\P0001.bin", 0, 0, {}}, {"Info.txt", 0, 0, {}}, {"Moduly\\P0002.bin", 0, 0, {}},
        {"moduly\\P0003.bin", 0, 0, {}}, {"Moduly\\P0004.bin", 0, 0, {}},
    };
    auto o = OpenCab(Fixture("walk", recs, 256 + 5 * 256, 0x9E3779B9, {}));
    ASSERT_EQ(o->result, 5 * 256);
    std::vector<int> found;
    QStringList names;
    int index = 0;
    // FindNext starts searching at index and sets it to the matching entry, and the caller steps
    // index past each match.
    while (const CabRecord* r = o->cab->FindNext(index, QStringLiteral("Moduly\\*.bin"))) {
        found.push_back(index);
        names << r->NameText();
        ++index;
    }
    EXPECT_EQ(found, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(names.first(), QStringLiteral("Moduly\\P0001.bin"));
    // The last match is at 4, the increment gives 5, and the failed search leaves index there.
    EXPECT_EQ(index, 5);

    // the same container read with another table constant yields other names
    auto wrong = OpenCab(Fixture("walk", recs, 256 + 5 * 256, 0x9E3779B9, {}), kConstant ^ 0x0101);
    index = 0;
    // Decoding with a constant that differs in two bits gives names that no longer match the
    // pattern.
    EXPECT_EQ(wrong->cab->FindNext(index, QByteArray("Moduly\\*.bin")), nullptr);
}

TEST(CABLib, RecordReadsInThreesUseKeyByteOfTheRecordPosition)
{
    const QByteArray plain = "0123456789";
    const QByteArray other = "abcdef";
    const uint8_t otherKey[4] = {0xF0, 0x0F, 0x55, 0xAA};
    // "ten" lies at data offset 6, after the six bytes of "six" at offset 0, and each record is
    // scrambled with its own key.
    std::vector<FixtureRecord> recs = {{"ten", 10, 6, {kKey[0], kKey[1], kKey[2], kKey[3]}},
                                       {"six", 6, 0, {0xF0, 0x0F, 0x55, 0xAA}}};
    QByteArray d2 = Scrambled(other, otherKey) + Scrambled(plain, kKey);
    auto o = OpenCab(Fixture("read", recs, 256 + 2 * 256, 0x12345678, d2));
    ASSERT_EQ(o->result, 512);
    int index = 0;
    const CabRecord* r = o->cab->FindNext(index, QByteArray("ten"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(o->cab->SelectRecord(r), 0);
    EXPECT_EQ(o->cab->GetSize(), 10);
    std::vector<int32_t> counts;
    QByteArray got;
    // Reading ten bytes three at a time gives 3, 3 and 3, then the 1 byte left, then 0 at the end.
    for (int i = 0; i < 5; ++i) {
        char buf[3];
        const int32_t n = o->cab->Read(buf, 3);
        counts.push_back(n);
        got.append(buf, std::max(n, 0));
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{3, 3, 3, 1, 0}));
    EXPECT_EQ(got, plain);

    // any split gives the same bytes
    for (int step : {1, 2, 4, 5, 7, 10, 64}) {
        SCOPED_TRACE(step);
        // Each pass seeks back to 0 first. The key index must follow the position in the record
        // and not restart with each Read.
        o->cab->Seek(0, TStream::soBeginning);
        QByteArray all;
        std::vector<char> buf(static_cast<size_t>(step));
        int32_t n;
        while ((n = o->cab->Read(buf.data(), step)) > 0)
            all.append(buf.data(), n);
        EXPECT_EQ(all, plain);
    }
    // a read from the middle
    EXPECT_EQ(o->cab->Seek(5, TStream::soBeginning), 5);
    char mid[2];
    ASSERT_EQ(o->cab->Read(mid, 2), 2);
    EXPECT_EQ(QByteArray(mid, 2), QByteArray("56"));
    // From 7, after reading bytes 5 and 6, a seek of -3 gives 4. From the end at 10, a seek of -1
    // gives 9, so only one byte remains for the 2-byte read.
    EXPECT_EQ(o->cab->Seek(-3, TStream::soCurrent), 4);
    EXPECT_EQ(o->cab->Seek(-1, TStream::soEnd), 9);
    ASSERT_EQ(o->cab->Read(mid, 2), 1);
    EXPECT_EQ(mid[0], '9');

    // the other record reads with its own key
    index = 0;
    const CabRecord* s = o->cab->FindNext(index, QByteArray("s?x"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(o->cab->SelectRecord(s), 0);
    // Selecting a record resets the position to 0.
    EXPECT_EQ(o->cab->Position(), 0);
    EXPECT_EQ(ReadAll(*o->cab), other);
}

TEST(CABLib, SeekToEndAndNegativePositionsReadNothing)
{
    QByteArray d = Scrambled("0123456789", kKey);
    auto o = OpenCab(Fixture("seek", {{"ten", 10, 0, {kKey[0], kKey[1], kKey[2], kKey[3]}}}, 512, 0, d));
    int index = 0;
    ASSERT_EQ(o->cab->SelectRecord(o->cab->FindNext(index, QByteArray("ten"))), 0);
    char buf[16] = {};
    // Seek returns the new position.
    EXPECT_EQ(o->cab->Seek(0, TStream::soEnd), 10);
    EXPECT_EQ(o->cab->Read(buf, 16), 0);
    EXPECT_EQ(o->cab->Seek(5, TStream::soEnd), 15);  // not clipped
    EXPECT_EQ(o->cab->Read(buf, 16), 0);
    // Negative positions are kept as given, but reading from them returns nothing.
    for (int64_t pos : {int64_t(-1), int64_t(-4), int64_t(-1000), int64_t(INT32_MIN)}) {
        SCOPED_TRACE(pos);
        EXPECT_EQ(o->cab->Seek(pos, TStream::soBeginning), pos);
        EXPECT_EQ(o->cab->Read(buf, 16), 0);
        EXPECT_EQ(o->cab->Position(), pos);
    }
    // no wrap-around of the position
    o->cab->Seek(INT64_MAX, TStream::soBeginning);
    // INT64_MAX plus INT64_MAX stays at INT64_MAX instead of wrapping to a negative number.
    EXPECT_EQ(o->cab->Seek(INT64_MAX, TStream::soCurrent), INT64_MAX);
    EXPECT_EQ(o->cab->Read(buf, 16), 0);
    // Zero and negative counts read nothing.
    EXPECT_EQ(o->cab->Read(buf, 0), 0);
    EXPECT_EQ(o->cab->Read(buf, -5), 0);
}

TEST(CABLib, RecordBeyondTheContainerDeliversOnlyBytesThatExist)
{
    // data base + offset overflow 32 bits; a record partly past the end; one wholly past it
    QByteArray d = Scrambled("ABCDEF", kKey);
    std::vector<FixtureRecord> recs = {
        {"wrap", 100, 0xFFFFFF00u, {kKey[0], kKey[1], kKey[2], kKey[3]}},
        {"part", 100, 2, {kKey[0], kKey[1], kKey[2], kKey[3]}},
        {"past", 8, 1000, {kKey[0], kKey[1], kKey[2], kKey[3]}},
        {"huge", 0xFFFFFFFFu, 0, {kKey[0], kKey[1], kKey[2], kKey[3]}},
    };
    // The data starts after the header and four records, at 1280.
    const uint32_t base = 256 + 4 * 256;
    auto o = OpenCab(Fixture("beyond", recs, base, 0x0BADF00D, d));
    ASSERT_EQ(o->result, 4 * 256);
    int index = 0;
    char buf[256];

    ASSERT_EQ(o->cab->SelectRecord(o->cab->FindNext(index, QByteArray("wrap"))), 0);
    // 1280 + 0xFFFFFF00 does not fit in 32 bits. The read returns nothing instead of landing at a
    // small wrapped offset.
    EXPECT_EQ(o->cab->Read(buf, 100), 0);

    index = 0;
    ASSERT_EQ(o->cab->SelectRecord(o->cab->FindNext(index, QByteArray("part"))), 0);
    EXPECT_EQ(o->cab->GetSize(), 100);
    const int32_t n = o->cab->Read(buf, 100);
    // Only container data bytes 2 to 5 exist, so 4 of the 100 requested bytes are delivered.
    ASSERT_EQ(n, 4);
    // key bytes by the record's position: byte 0 of the record is container data byte 2
    QByteArray expect = "CDEF";
    // The bytes were scrambled at data positions 2 to 5 but are unscrambled with key[0] to key[3],
    // so the result is d[2..5] ^ key[0..3] and not "CDEF". The starting text is overwritten.
    for (int i = 0; i < 4; ++i)
        expect[i] = char(uint8_t(d[2 + i]) ^ kKey[i]);
    EXPECT_EQ(QByteArray(buf, n), expect);
    EXPECT_EQ(o->cab->Read(buf, 100), 0);

    index = 0;
    ASSERT_EQ(o->cab->SelectRecord(o->cab->FindNext(index, QByteArray("past"))), 0);
    // Offset 1000 lies past the six data bytes, so nothing is read.
    EXPECT_EQ(o->cab->Read(buf, 8), 0);

    index = 0;
    ASSERT_EQ(o->cab->SelectRecord(o->cab->FindNext(index, QByteArray("huge"))), 0);
    // 0xFFFFFFFF is reported as a positive 64-bit size, not as -1.
    EXPECT_EQ(o->cab->GetSize(), int64_t(0xFFFFFFFFu));
    // Only the six existing bytes come back. Their key positions match the ones used to scramble
    // them.
    EXPECT_EQ(ReadAll(*o->cab), QByteArray("ABCDEF"));
}

TEST(CABLib, NamesWithoutTheirZeroByteStayInTheirField)
{
    // 232 bytes fill the name field up to the count at 232, leaving no zero byte, so the name must
    // stop at the end of its field.
    const QByteArray longName(232, 'N');
    FixtureRecord r{QByteArray(232, 'R'), 0, 0, {}};
    auto o = OpenCab(Fixture(longName, {r}, 512, 0x31415926, {}));
    ASSERT_EQ(o->result, 256);
    EXPECT_EQ(o->cab->Name(), QString(232, QLatin1Char('N')));
    ASSERT_EQ(o->cab->Records().size(), 1u);
    EXPECT_EQ(o->cab->Records()[0].Name, QByteArray(232, 'R'));
}

TEST(CABLib, WriterOutputReadsBackAndMatchesTheLayout)
{
    CabBuild b;
    b.Name = "Package \xE8";  // 8-bit name
    b.TableScramble = 0xA5A5F00F;
    b.Records.push_back({"Moduly\\P0012.bin", QByteArray("module twelve"), {1, 2, 3, 4}});
    b.Records.push_back({"Moduly\\P0013.bin", QByteArray(), {5, 6, 7, 8}});
    b.Records.push_back({"Info\\readme", QByteArray(1000, 'z'), {9, 10, 11, 12}});
    // BuildCab keeps the records in order and lays their data end to end. An empty record gets the
    // offset where the next one starts.
    const QByteArray bytes = BuildCab(b, kConstant);

    // the same container laid out by hand
    QByteArray data = Scrambled("module twelve", b.Records[0].Key.data()) +
                      Scrambled(QByteArray(1000, 'z'), b.Records[2].Key.data());
    std::vector<FixtureRecord> recs = {{"Moduly\\P0012.bin", 13, 0, {1, 2, 3, 4}},
                                       {"Moduly\\P0013.bin", 0, 13, {5, 6, 7, 8}},
                                       {"Info\\readme", 1000, 13, {9, 10, 11, 12}}};
    QByteArray manual = Fixture(b.Name, recs, 256 + 3 * 256, b.TableScramble, data);
    // The writer stores zeros in the two header words that Fixture fills but the reader never
    // uses.
    Put32(manual, 240, 0);
    Put32(manual, 252, 0);
    EXPECT_EQ(bytes, manual);

    auto o = OpenCab(bytes);
    ASSERT_EQ(o->result, 3 * 256);
    // The name's 8-bit byte 0xE8 reads back as č.
    EXPECT_EQ(o->cab->Name(), QString::fromUtf8("Package č"));
    int index = 0;
    std::vector<QByteArray> contents;
    // "*" matches every name, so all three records are read in table order.
    while (const CabRecord* r = o->cab->FindNext(index, QByteArray("*"))) {
        o->cab->SelectRecord(r);
        contents.push_back(ReadAll(*o->cab));
        ++index;
    }
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_EQ(contents[0], QByteArray("module twelve"));
    EXPECT_EQ(contents[1], QByteArray());
    EXPECT_EQ(contents[2], QByteArray(1000, 'z'));
}
