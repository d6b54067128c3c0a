// The version record of the suite's programs: found in ELF files of either
// class and byte order, through the segment or the section table; files
// without it, damaged headers and missing files.
#include "platform/version_stamp.h"
#include "testsupport/elf_stub.h"
#include "testsupport/testsupport.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::ElfNote;
using testsupport::ElfStubOptions;
using testsupport::MakeElfStub;
using testsupport::VersionDesc;

namespace {

TEST(VersionStamp, FoundInEveryClassAndByteOrder)
{
    struct Case {
        bool is64, big, sectionOnly;
    };
    const Case cases[] = {
        {true, false, false}, {true, true, false}, {false, false, false}, {false, true, false},
        {true, false, true},  {false, true, true},
    };
    for (const Case& c : cases) {
        ElfStubOptions o;
        o.is64 = c.is64;
        o.bigEndian = c.big;
        o.notesInSectionOnly = c.sectionOnly;
        // A foreign note first, with an owner length that needs padding.
        const QByteArray image = MakeElfStub(
            {{"GNU", 3, QByteArray(20, '\x22')}, {"Velstra", 1, VersionDesc(4, 7, c.big, 2, 300)}}, o);
        const auto s = FindVersionStamp(image);
        ASSERT_TRUE(s.has_value()) << c.is64 << c.big << c.sectionOnly;
        EXPECT_EQ(s->major, 4);
        EXPECT_EQ(s->minor, 7);
        EXPECT_EQ(s->release, 2);
        EXPECT_EQ(s->build, 300);
    }
}

TEST(VersionStamp, FilesWithoutTheRecord)
{
    struct Case {
        const char* what;
        QByteArray image;
    };
    QByteArray truncatedNote = MakeElfStub({{"Velstra", 1, VersionDesc(1, 2)}});
    truncatedNote.chop(6);   // the description runs past the end of the file
    QByteArray hugeOwner = MakeElfStub({{"Velstra", 1, VersionDesc(1, 2)}});
    hugeOwner[64 + 56 + 0] = char(0xFF);   // owner size 0x...FF: beyond the note area
    hugeOwner[64 + 56 + 3] = char(0x7F);
    QByteArray headersOutside = MakeElfStub({{"Velstra", 1, VersionDesc(1, 2)}});
    headersOutside[32] = char(0xF0);   // e_phoff far beyond the file
    headersOutside[36] = char(0x01);
    const Case cases[] = {
        {"empty", QByteArray()},
        {"a script", QByteArray("#!/bin/sh\necho Velstra\n")},
        {"no notes", MakeElfStub({})},
        {"another owner", MakeElfStub({{"Velstrb", 1, VersionDesc(1, 2)}})},
        {"another type", MakeElfStub({{"Velstra", 2, VersionDesc(1, 2)}})},
        {"short description", MakeElfStub({{"Velstra", 1, QByteArray(4, '\1')}})},
        {"truncated note", truncatedNote},
        {"owner size too large", hugeOwner},
        {"program headers outside", headersOutside},
        {"header cut short", MakeElfStub({{"Velstra", 1, VersionDesc(1, 2)}}).left(40)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(FindVersionStamp(c.image).has_value()) << c.what;
}

TEST(VersionStamp, ReadFromAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TVersionStamp s;
    EXPECT_EQ(ReadVersionStamp(dir.filePath("none"), &s), StampRead::Missing);
    EXPECT_EQ(ReadVersionStamp(dir.path(), &s), StampRead::NoStamp);   // a folder

    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("stamped"), testsupport::StampedElf(12, 3)));
    ASSERT_EQ(ReadVersionStamp(dir.filePath("stamped"), &s), StampRead::Found);
    EXPECT_EQ(s.major, 12);
    EXPECT_EQ(s.minor, 3);

    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("plain"), QByteArray(4096, 'x')));
    EXPECT_EQ(ReadVersionStamp(dir.filePath("plain"), &s), StampRead::NoStamp);
}

} // namespace
