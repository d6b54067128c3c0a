/*
 * Tests ReadModuleHeader, which reads one module file's header from a stream and appends a
 * tWin_Mdesc, and BuildModuleFile, which writes such a file. A module starts with a 4-byte prefix
 * word and a 4-byte offset to the header, both in the file's byte order. The header starts with a
 * 16-bit kind and the "ZV2P" signature, and its later fields depend on the kind. The reader
 * returns 1 when it appended a descriptor and 0 otherwise; its stream can be a memory buffer, a
 * container record or a file. Flags and the file-name parts come from the type field, the name
 * passed in and the local flag.
 */
#include "belvane/CABLib.h"
#include "belvane/Lang.h"
#include "belvane/ModuleHeader.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

using namespace belvane;

namespace {

// Module files laid out here byte by byte from the format's tables.
struct Bytes {
    // The bytes written so far; big picks the byte order that Put16 and Put32 use.
    QByteArray b;
    bool big;
    // Grows the buffer first. 0xBEEF is stored as BE EF when big-endian and EF BE when
    // little-endian.
    void Put16(qsizetype at, uint16_t v)
    {
        Grow(at + 2);
        b[at + (big ? 0 : 1)] = char(v >> 8);
        b[at + (big ? 1 : 0)] = char(v);
    }
    // Byte i of the value, counted from the low end, goes to at + i when little-endian or at + 3 -
    // i when big-endian.
    void Put32(qsizetype at, uint32_t v)
    {
        Grow(at + 4);
        for (int i = 0; i < 4; ++i)
            b[at + (big ? 3 - i : i)] = char(v >> (8 * i));
    }
    void PutText(qsizetype at, const QByteArray& t)
    {
        Grow(at + t.size());
        b.replace(at, t.size(), t);
    }
    // Pads with zero bytes, so any field never written reads as zero.
    void Grow(qsizetype n)
    {
        if (b.size() < n)
            b.append(QByteArray(n - b.size(), '\0'));
    }
};

// Prefix and the common part of the header at `offset`.
Bytes Module(bool big, uint32_t offsetField, uint32_t headerAt, uint16_t kind, uint32_t number,
             const QByteArray& name, uint16_t type)
{
    // The header has the kind at +0, the signature at +2, the number at +6, a 108-byte name at +10
    // and the type at +118, 802 bytes in all. The offset field at 4 may differ from headerAt, so
    // tests can check how that field is read.
    Bytes m{QByteArray(), big};
    m.Put32(0, 0x25A44A52);
    m.Put32(4, offsetField);
    m.Put16(headerAt, kind);
    m.PutText(headerAt + 2, "ZV2P");
    m.Put32(headerAt + 6, number);
    m.PutText(headerAt + 10, name);
    m.Put16(headerAt + 118, type);
    m.Grow(headerAt + 802);
    return m;
}

// Kind 3 puts Value16 at +124 and Value32 at +126, then 32 file entries of 20 bytes each (a 4-byte
// class and a 16-byte name) from +130, then two 16-byte texts at +770 and +786. An offsetField of
// 0 means the same as at.
Bytes Kind3(bool big, uint32_t at = 8, uint32_t offsetField = 0)
{
    Bytes m = Module(big, offsetField ? offsetField : at, at, 3, 7, "Motor ECU \xE8", 1);
    m.Put16(at + 124, 0xBEEF);
    m.Put32(at + 126, 0x01020304);
    m.Put32(at + 130, 16);
    m.PutText(at + 134, "dict.d");
    m.Put32(at + 150, 0xFF0001);
    m.PutText(at + 154, "static.bin");
    // Entry 31 is the last one: it starts at 130 + 20 × 31 = 750 and ends at 770, where the texts
    // begin.
    m.Put32(at + 130 + 20 * 31, 48);
    m.PutText(at + 134 + 20 * 31, "last.menu");
    m.PutText(at + 770, "first text");
    m.PutText(at + 786, "second");
    return m;
}

// Reads from a memory stream. Message boxes are collected into boxes when it is given and are
// dropped otherwise.
int Read(tWin_MdescArray& out, const QByteArray& bytes, const QString& name = QStringLiteral("Moduly\\P0007.bin"),
         bool local = false, QStringList* boxes = nullptr)
{
    TMemoryStream s(bytes);
    return ReadModuleHeader(out, &s, name, local, [boxes](const QString& caption, const QString& text) {
        if (boxes)
            *boxes << caption + QLatin1Char('|') + text;
    });
}

} // namespace

TEST(ModuleHeader, BothByteOrdersGiveEqualDescriptors)
{
    tWin_MdescArray out;
    // Both reads append to the same out, so the second descriptor lands at index 1.
    ASSERT_EQ(Read(out, Kind3(false).b), 1);
    ASSERT_EQ(Read(out, Kind3(true).b), 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], out[1]);
    const tWin_Mdesc& d = out[0];
    EXPECT_EQ(d.Kind, 3);
    EXPECT_EQ(d.Number, 7u);
    EXPECT_EQ(d.Name, QString::fromUtf8("Motor ECU č"));
    EXPECT_EQ(d.Type, 1);
    EXPECT_EQ(d.Flags, 0x2000u);
    EXPECT_EQ(d.FileName, QStringLiteral("P0007.bin"));
    // LocalFolder stays empty when the file was not read as local.
    EXPECT_EQ(d.LocalFolder, QString());
    EXPECT_EQ(d.Value16, 0xBEEF);
    EXPECT_EQ(d.Value32, 0x01020304u);
    EXPECT_EQ(d.Files[0], (tWin_Mfile{16, QStringLiteral("dict.d")}));
    EXPECT_EQ(d.Files[1], (tWin_Mfile{0xFF0001, QStringLiteral("static.bin")}));
    // Entry 2 was never written, so it reads as all zeros.
    EXPECT_EQ(d.Files[2], (tWin_Mfile{0, QString()}));
    EXPECT_EQ(d.Files[31], (tWin_Mfile{48, QStringLiteral("last.menu")}));
    EXPECT_EQ(d.Text1, QStringLiteral("first text"));
    EXPECT_EQ(d.Text2, QStringLiteral("second"));
    EXPECT_EQ(d.Reserved1, 0u);
    EXPECT_EQ(d.Reserved2, 0u);

    // the library's writer lays out the same bytes
    ModuleHeaderFields f;
    f.Kind = 3;
    f.Number = 7;
    f.Name = QString::fromUtf8("Motor ECU č");
    f.Type = 1;
    f.Value16 = 0xBEEF;
    f.Value32 = 0x01020304;
    f.Files[0] = {16, "dict.d"};
    f.Files[1] = {0xFF0001, "static.bin"};
    f.Files[31] = {48, "last.menu"};
    f.Text1 = "first text";
    f.Text2 = "second";
    // The writer's output equals Kind3's default layout, with the header at offset 8; entries that
    // were not set stay zero.
    EXPECT_EQ(BuildModuleFile(f, false), Kind3(false).b);
    EXPECT_EQ(BuildModuleFile(f, true), Kind3(true).b);
}

TEST(ModuleHeader, OffsetBit31IsIgnoredAndShortFilesReadToTheirEnd)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        tWin_MdescArray out;
        // The offset field here is 0x80000028. The high bit is dropped and the header is found at
        // 40.
        ASSERT_EQ(Read(out, Kind3(false, 40, 0x80000000u | 40).b), 1);
        // cut in the middle of the text fields: what is missing reads as zero
        Bytes m = Kind3(big, 40);
        // This cut leaves 5 bytes of Text1 at +770 and none of Text2.
        ASSERT_EQ(Read(out, m.b.left(40 + 775)), 1);
        EXPECT_EQ(out.back().Text1, QStringLiteral("first"));
        EXPECT_EQ(out.back().Text2, QString());
        EXPECT_EQ(out.back().Files[31].Name, QStringLiteral("last.menu"));
        // cut right after the signature: still a descriptor of zeros
        ASSERT_EQ(Read(out, m.b.left(40 + 6)), 1);
        EXPECT_EQ(out.back().Number, 0u);
        EXPECT_EQ(out.back().Kind, 3);
        // the signature beyond the end
        EXPECT_EQ(Read(out, m.b.left(40 + 4)), 0);
        EXPECT_EQ(Read(out, m.b.left(40)), 0);
        EXPECT_EQ(Read(out, m.b.left(8)), 0);
        EXPECT_EQ(Read(out, m.b.left(7)), 0);
        // Only the three reads above appended a descriptor.
        EXPECT_EQ(out.size(), 3u);
    }
}

TEST(ModuleHeader, OffsetBeyondTheFileWrongPrefixOrSignatureGiveNothing)
{
    tWin_MdescArray out;
    QStringList boxes;
    Bytes m = Kind3(false);
    Bytes far = m;
    // An offset past the end of the file, whether far beyond it or exactly at its size, finds no
    // header.
    far.Put32(4, 0x7FFFFFF0);
    EXPECT_EQ(Read(out, far.b, {}, false, &boxes), 0);
    far.Put32(4, uint32_t(m.b.size()));
    EXPECT_EQ(Read(out, far.b, {}, false, &boxes), 0);

    // Four altered first words, none equal to the prefix in either byte order. Each is refused
    // even though the rest of the file is valid.
    const QByteArray prefixes[] = {QByteArray("\x52\x4A\xA4\x26", 4), QByteArray("\x25\xA4\x52\x4A", 4),
                                   QByteArray("\x4A\x52\x25\xA4", 4), QByteArray(4, '\0')};
    for (const QByteArray& p : prefixes) {
        QByteArray b = m.b;
        b.replace(0, 4, p);
        EXPECT_EQ(Read(out, b, {}, false, &boxes), 0);
    }
    QByteArray sig = m.b;
    // Changes one byte of the signature.
    sig[8 + 5] = 'Q';
    EXPECT_EQ(Read(out, sig, {}, false, &boxes), 0);
    EXPECT_EQ(Read(out, QByteArray(), {}, false, &boxes), 0);
    // A null stream also gives 0.
    EXPECT_EQ(ReadModuleHeader(out, nullptr, QStringLiteral("x"), false), 0);
    EXPECT_TRUE(out.empty());
    // None of these refusals shows a message box.
    EXPECT_TRUE(boxes.isEmpty());
}

TEST(ModuleHeader, KindTwoListsNonEmptyNamesThenClassZero)
{
    struct Case {
        QByteArray dict1, dict2, proc, menu;
        std::vector<tWin_Mfile> files;
    };
    // Kind 2 holds two 10-byte dictionary names at +120 and +130 (class 16), a 15-byte procedure
    // at +140 (class 32) and a 15-byte menu at +155 (class 48). Only the non-empty names are
    // listed, in that order, followed by an entry {0, ""}.
    const Case cases[] = {
        {"", "second.d", "", "", {{16, "second.d"}, {0, ""}}},
        {"first.d", "second.d", "auto.proc", "main.menu",
         {{16, "first.d"}, {16, "second.d"}, {32, "auto.proc"}, {48, "main.menu"}, {0, ""}}},
        {"", "", "", "main.menu", {{48, "main.menu"}, {0, ""}}},
        {"", "", "", "", {{0, ""}}},
        // names filling their fields without a zero byte stay in their field
        {"ABCDEFGHIJ", "KLMNOPQRST", "123456789012345", "abcdefghijklmno",
         {{16, "ABCDEFGHIJ"}, {16, "KLMNOPQRST"}, {32, "123456789012345"}, {48, "abcdefghijklmno"}, {0, ""}}},
    };
    for (bool big : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.dict1.toStdString() + "/" + c.dict2.toStdString() + (big ? " big" : " little"));
            Bytes m = Module(big, 8, 8, 2, 12, "Brakes", 0);
            m.PutText(8 + 120, c.dict1);
            m.PutText(8 + 130, c.dict2);
            m.PutText(8 + 140, c.proc);
            m.PutText(8 + 155, c.menu);
            // Kind 2 keeps Value16 and Value32 at +170 and +172, not where kind 3 has them.
            m.Put16(8 + 170, 0x1234);
            m.Put32(8 + 172, 0xA0B0C0D0);
            tWin_MdescArray out;
            ASSERT_EQ(Read(out, m.b), 1);
            const tWin_Mdesc& d = out[0];
            EXPECT_EQ(d.Kind, 2);
            EXPECT_EQ(d.Value16, 0x1234);
            EXPECT_EQ(d.Value32, 0xA0B0C0D0u);
            for (size_t i = 0; i < c.files.size(); ++i)
                EXPECT_EQ(d.Files[i], c.files[i]) << i;
            // Kind 2 has no text fields.
            EXPECT_EQ(d.Text1, QString());

            ModuleHeaderFields f;
            f.Kind = 2;
            f.Number = 12;
            f.Name = "Brakes";
            f.Dictionary1 = QString::fromLatin1(c.dict1);
            f.Dictionary2 = QString::fromLatin1(c.dict2);
            f.AutoProcedure = QString::fromLatin1(c.proc);
            f.Menu = QString::fromLatin1(c.menu);
            f.Value16 = 0x1234;
            f.Value32 = 0xA0B0C0D0;
            if (c.dict1.size() < 10) {  // the writer keeps a terminator
                EXPECT_EQ(BuildModuleFile(f, big), m.b);
            }
        }
    }
}

TEST(ModuleHeader, NamesWithoutZeroByteStayInTheirField)
{
    Bytes m = Kind3(false);
    // 108 bytes fill the name field up to the type at +118, leaving no zero byte. The file name
    // and both texts also fill their fields, and each must stop at its field's end.
    m.PutText(8 + 10, QByteArray(108, 'M'));
    m.PutText(8 + 134, QByteArray(16, 'F'));
    m.PutText(8 + 770, QByteArray(16, 'T'));
    m.PutText(8 + 786, QByteArray(16, 'U'));
    tWin_MdescArray out;
    ASSERT_EQ(Read(out, m.b), 1);
    EXPECT_EQ(out[0].Name, QString(108, QLatin1Char('M')));
    EXPECT_EQ(out[0].Files[0].Name, QString(16, QLatin1Char('F')));
    EXPECT_EQ(out[0].Text1, QString(16, QLatin1Char('T')));
    EXPECT_EQ(out[0].Text2, QString(16, QLatin1Char('U')));
}

TEST(ModuleHeader, FlagsAndFileNameParts)
{
    struct Case {
        uint16_t type;
        bool local;
        QString name;
        uint32_t flags;
        QString fileName, folder;
    };
    // A local read gives 0x4000 whatever the type. Otherwise type 2 gives 0x8000, and types 0 and
    // 1 give 0x2000. FileName is the text after the last '\\' or '/'. LocalFolder, filled only for
    // a local read, is the text up to and including that separator.
    const Case cases[] = {
        {0, false, "Moduly\\P0007.bin", 0x2000, "P0007.bin", ""},
        {2, false, "Moduly\\P0007.bin", 0x8000, "P0007.bin", ""},
        {0, true, "C:\\Data\\Moduly\\P0007.bin", 0x4000, "P0007.bin", "C:\\Data\\Moduly\\"},
        {2, true, "/home/u/Moduly/P0007.bin", 0x4000, "P0007.bin", "/home/u/Moduly/"},
        {1, false, "P0007.bin", 0x2000, "P0007.bin", ""},
        {1, true, "P0007.bin", 0x4000, "P0007.bin", ""},
        {1, false, "a\\b\\", 0x2000, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Bytes m = Kind3(false);
        m.Put16(8 + 118, c.type);
        tWin_MdescArray out;
        ASSERT_EQ(Read(out, m.b, c.name, c.local), 1);
        EXPECT_EQ(out[0].Flags, c.flags);
        EXPECT_EQ(out[0].Type, c.type);
        EXPECT_EQ(out[0].FileName, c.fileName);
        EXPECT_EQ(out[0].LocalFolder, c.folder);
    }
}

TEST(ModuleHeader, UnknownKindShowsTextAndStillAppends)
{
    LangSelect(2);  // English
    for (bool big : {false, true}) {
        Bytes m = Module(big, 8, 8, 4, 12, "Future", 2);
        // Kind 4 does not read these kind-3 places, so the values checked below stay zero.
        m.Put16(8 + 124, 0x5555);  // would be a kind-3 value
        m.Put32(8 + 130, 16);
        m.PutText(8 + 170, "xx");
        tWin_MdescArray out;
        QStringList boxes;
        ASSERT_EQ(Read(out, m.b, QStringLiteral("Moduly\\P0012.bin"), false, &boxes), 1);
        // The message names the file without its extension, followed by the kind number.
        EXPECT_EQ(boxes, QStringList{QStringLiteral("Wizard|Unknown module version (P0012),v=4;")});
        ASSERT_EQ(out.size(), 1u);
        const tWin_Mdesc& d = out[0];
        EXPECT_EQ(d.Kind, 4);
        EXPECT_EQ(d.Number, 12u);
        EXPECT_EQ(d.Name, QStringLiteral("Future"));
        // A non-local type 2 gives 0x8000, as in the flags cases.
        EXPECT_EQ(d.Flags, 0x8000u);
        EXPECT_EQ(d.FileName, QStringLiteral("P0012.bin"));
        EXPECT_EQ(d.Files[0], (tWin_Mfile{0, QString()}));
        EXPECT_EQ(d.Value16, 0);
        EXPECT_EQ(d.Value32, 0u);
    }
}

TEST(ModuleHeader, ReadsFromAContainerRecordAndALocalFile)
{
    ModuleHeaderFields f;
    f.Kind = 3;
    f.Number = 42;
    f.Name = "Gearbox";
    f.Files[0] = {0xFF0000, "P0042.bin"};
    CabBuild b;
    b.Name = "headers";
    b.TableScramble = 0x13572468;
    // The two records are built in opposite byte orders, the first with further arguments to
    // BuildModuleFile. Both read back the same through the container.
    b.Records.push_back({"Moduly\\P0042.bin", BuildModuleFile(f, true, 100, QByteArray(50, 'x')), {7, 6, 5, 4}});
    b.Records.push_back({"Moduly\\P0043.bin", BuildModuleFile(f, false), {1, 1, 1, 1}});
    CCABLib cab(DefaultCabTableConstant);
    ASSERT_EQ(cab.Open(std::make_unique<TMemoryStream>(BuildCab(b, DefaultCabTableConstant))), 512);
    tWin_MdescArray out;
    int index = 0;
    while (const CabRecord* r = cab.FindNext(index, QByteArray("Moduly\\*.bin"))) {
        // After SelectRecord, the CCABLib acts as a stream over that record's bytes.
        ASSERT_EQ(cab.SelectRecord(r), 0);
        // FileName comes from the record's name, so "Moduly\\P0042.bin" gives "P0042.bin".
        EXPECT_EQ(ReadModuleHeader(out, &cab, r->NameText(), false), 1);
        ++index;
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].Number, 42u);
    EXPECT_EQ(out[0].FileName, QStringLiteral("P0042.bin"));
    EXPECT_EQ(out[1].FileName, QStringLiteral("P0043.bin"));
    EXPECT_EQ(out[0].Files[0], (tWin_Mfile{0xFF0000, QStringLiteral("P0042.bin")}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("P0042.bin"));
    ASSERT_TRUE(testsupport::WriteFileBytes(path, BuildModuleFile(f, false)));
    TFileStream file(path);
    ASSERT_TRUE(file.IsOpen());
    // Read as local, so Flags is 0x4000 and LocalFolder is the file's folder, ending in '/'.
    ASSERT_EQ(ReadModuleHeader(out, &file, path, true), 1);
    EXPECT_EQ(out[2].Flags, 0x4000u);
    EXPECT_EQ(out[2].LocalFolder, dir.path() + QLatin1Char('/'));
    EXPECT_EQ(out[2].Name, QStringLiteral("Gearbox"));
}
