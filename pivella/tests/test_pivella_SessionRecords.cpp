// The session's records at their offsets, the status screen's table, the
// session window's pixel arithmetic and the program starter of the window.
// ctest-labels: tsan
#include "pivella/CommThread.h"
#include "pivella/SessionRecords.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace pivella;

TEST(PivellaSessionRecords, ModuleRecordCarriesTheSelectionBigEndian)
{
    TModuleRecord r;
    r.fill(0xEE);   // what a device's earlier record left
    TSessionSelection sel;
    sel.manufacturer = 0x01020304;
    sel.car = 0x0A0B0C0D;
    sel.typeNumber = 0x0700;   // type 7
    sel.moduleSerial = 0x0201;
    sel.ecuId = 0x01002005;
    // FillModuleRecord writes the selection's numbers big-endian at fixed offsets. It zeroes only
    // the first byte of each text at 0, 44 and 88, so the bytes after those keep whatever the 0xEE
    // fill put there.
    FillModuleRecord(r, sel);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[44], 0);
    EXPECT_EQ(r[88], 0);
    EXPECT_EQ(r[1], 0xEE) << "the rest of a text is not significant and stays";
    // typeNumber 0x0700 is stored at 132 as 00 07, the type 7 held in its high byte, while
    // moduleSerial 0x0201 goes to 134 unchanged. Offset 136 holds 0, 138 holds 1, and the eight
    // bytes from 140 are cleared; none of these three comes from the selection.
    const std::vector<std::pair<int, std::vector<uint8_t>>> fields = {
        {40, {0x01, 0x02, 0x03, 0x04}}, {84, {0x0A, 0x0B, 0x0C, 0x0D}}, {128, {0x01, 0x00, 0x20, 0x05}},
        {132, {0x00, 0x07}},            {134, {0x02, 0x01}},            {136, {0x00, 0x00}},
        {138, {0x00, 0x01}},            {140, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [offset, bytes] : fields)
        for (size_t k = 0; k < bytes.size(); ++k)
            EXPECT_EQ(r[size_t(offset) + k], bytes[k]) << "offset " << offset + int(k);
}

TEST(PivellaSessionRecords, DescriptorAndStepReplies)
{
    // The version is the big-endian 16-bit word at offset 0 and the serial is the one at offset 8,
    // so a descriptor needs at least 10 bytes and a 9-byte one is refused.
    uint8_t d[16] = {0x00, 0x03, 0, 0, 0, 0, 0x00, 0x00, 0x52, 0x01};
    TModuleDescriptor desc;
    ASSERT_TRUE(ReadModuleDescriptor(d, sizeof d, desc));
    EXPECT_EQ(desc.version, 3);
    EXPECT_EQ(desc.serial, 0x5201u);
    EXPECT_FALSE(ReadModuleDescriptor(d, 9, desc)) << "too short to hold the serial";
    // Of the versions tried, only 2 and 3 pass; 0x0200 is 2 in the other byte order and is
    // refused.
    for (uint16_t v : {0, 1, 4, 0x0200})
        EXPECT_FALSE(ModuleVersionAccepted(v)) << v;
    EXPECT_TRUE(ModuleVersionAccepted(2));
    EXPECT_TRUE(ModuleVersionAccepted(3));

    uint8_t block[kStepBlockSize];
    std::memset(block, 0xAB, sizeof block);
    // The 0xAB fill shows that the whole block is overwritten: big-endian words 0, 4, 22,
    // 0x01001002 and 0 at offsets 0 to 16, then zeros up to kStepBlockSize.
    PutStepBlock(block, 4, 22, 0x01001002);
    const uint8_t head[20] = {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 22, 0x01, 0x00, 0x10, 0x02, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(block, head, sizeof head));
    for (size_t k = 20; k < kStepBlockSize; ++k)
        ASSERT_EQ(block[k], 0) << k;

    // A reply of only its result word: the state reads from the cleared buffer.
    std::vector<uint8_t> buf(kStepBlockSize, 0);
    // 0xFFFFFFF3 read as a signed big-endian word is -13. With only 4 bytes received, the state
    // comes from the zeroed bytes that follow.
    buf[0] = 0xFF, buf[1] = 0xFF, buf[2] = 0xFF, buf[3] = 0xF3;
    TStepReply rep;
    ASSERT_TRUE(ReadStepReply(buf.data(), 4, rep));
    EXPECT_EQ(rep.result, -13);
    EXPECT_EQ(rep.state, 0u);
    EXPECT_FALSE(ReadStepReply(buf.data(), 0, rep)) << "an empty reply is a failed request";
}

TEST(PivellaSessionRecords, MainRecordEntriesShareOffset68)
{
    TMainRecord m{};
    // Entry i's present word sits at 8 + 4·i and its text id at 68 + 4·i, so entry 15's present
    // word (8 + 60 = 68) is the same bytes as entry 0's text id.
    m[8 + 3] = 1;                        // entry 0 present
    m[68] = 0x00, m[71] = 0x2A;          // entry 15's present word = entry 0's text id
    m[68 + 4 * 2 + 3] = 7;               // entry 2's text id
    EXPECT_EQ(MainEntryPresent(m, 0), 1);
    EXPECT_EQ(MainEntryPresent(m, 1), 0);
    EXPECT_EQ(MainEntryPresent(m, 15), 0x2A);
    EXPECT_EQ(MainEntryTextId(m, 0), 0x2Au);
    EXPECT_EQ(MainEntryTextId(m, 2), 7u);
    // Indexes 16 and -1 both read 0.
    EXPECT_EQ(MainEntryPresent(m, 16), 0) << "outside the record";
    EXPECT_EQ(MainEntryTextId(m, -1), 0u);
}

TEST(PivellaSessionRecords, CommStateTable)
{
    struct Row {
        int code;
        TTextSource src;
        int text;
        int suffix;   // program text after it, 0: none
        bool back, ok, waits;
    };
    // Each row gives where the text comes from and its number, the program text appended after it,
    // and the expected back, ok and waits flags.
    const Row rows[] = {
        {10, TTextSource::Device, 5, 0, true, true, true},
        {11, TTextSource::Device, 18, 0, false, true, true},
        {22, TTextSource::Device, 5, 124, false, false, false},
        {33, TTextSource::Program, 124, 0, false, false, false},
        {44, TTextSource::Device, 17, 0, true, false, true},
        {55, TTextSource::Device, 62, 0, true, true, true},
        {66, TTextSource::Device, 22, 124, false, false, false},
        {77, TTextSource::Program, 125, 0, true, true, true},
        {-1, TTextSource::Device, 21, 0, true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        const TCommStateLook l = CommStateLook(r.code);
        EXPECT_TRUE(l.known);
        EXPECT_EQ(l.text.source, r.src);
        EXPECT_EQ(l.text.number, r.text);
        EXPECT_EQ(l.suffix.number, r.suffix);
        EXPECT_EQ(l.back, r.back);
        EXPECT_EQ(l.ok, r.ok);
        EXPECT_EQ(l.waits, r.waits);
    }
    // Codes lying between the listed ones, and negative codes other than -1, are not in the table.
    for (int code : {0, 1, 12, 99, -5, -13})
        EXPECT_FALSE(CommStateLook(code).known) << code;
    // The title text is 6 for argument 1 and 22 for argument 0.
    EXPECT_EQ(CommStateTitleText(1), 6);
    EXPECT_EQ(CommStateTitleText(0), 22);
}

TEST(PivellaSessionRecords, SpinnerAndParamFont)
{
    const QString frames = QStringLiteral("-\\|/-\\|/");
    // The frame is the character at n modulo 8 of the eight-frame string, so n = 9 shows the same
    // frame as n = 1.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(SpinnerChar(n), frames[n % 8]) << n;
    struct Row {
        int value, previous, index;
    };
    // The values -8, 12, 16 and -16 select 0, 1, 2 and 3 whatever came before, while 8, 0 and -12
    // return the previous index unchanged.
    for (const Row& r : {Row{-8, 3, 0}, Row{12, 0, 1}, Row{16, 0, 2}, Row{-16, 0, 3}, Row{8, 1, 1}, Row{0, 3, 3},
                         Row{-12, 2, 2}})
        EXPECT_EQ(ParamFontIndex(r.value, r.previous), r.index) << r.value;
}

TEST(PivellaSessionLayout, MenuItemsFillTwoColumnsOfEight)
{
    // Box 800 x 480: items 370 x 50, caption 14, rows 58 apart.
    struct Row {
        int index;
        QRect rect;
    };
    // Index modulo 8 gives the row and index / 8 gives the column. Index 9 is row 1 of the right
    // column at y = 8 + 58 = 66, and index 7 sits at y = 8 + 7·58 = 414.
    const Row rows[] = {
        {0, QRect(20, 8, 370, 50)},  {1, QRect(20, 66, 370, 50)},  {7, QRect(20, 414, 370, 50)},
        {8, QRect(410, 8, 370, 50)}, {9, QRect(410, 66, 370, 50)}, {15, QRect(410, 414, 370, 50)},
    };
    for (const Row& r : rows) {
        const TMenuItemPlace p = PlaceMenuItem(r.index, 800, 480);
        EXPECT_EQ(p.rect, r.rect) << r.index;
        EXPECT_EQ(p.captionSize, 14);
    }
    // The ninth item opens the right column at the top.
    EXPECT_EQ(PlaceMenuItem(8, 800, 480).rect.topLeft(), QPoint(410, 8));
    // Odd sizes drop the fractions: 641 x 333 -> width 290, height 31, caption 8.
    const TMenuItemPlace odd = PlaceMenuItem(10, 641, 333);
    // Index 10 is row 2 of the right column. Both boxes agree with an item width of half the box
    // less 30 and a row pitch of an eighth of the height less 2, fractions dropped: 641 / 2 = 320
    // gives 290, and 333 / 8 = 41 gives 39.
    EXPECT_EQ(odd.rect, QRect(330, 2 * 39 + 8, 290, 31));
    EXPECT_EQ(odd.captionSize, 8);
}

TEST(PivellaSessionLayout, WindowLayout)
{
    // With a 120-high page control the spinner box is 84 square (0.7 × 120), and the page control
    // gets 900 − 84 − 60 = 756. The panel starts at 15 + 120 + 15 = 150, with width 900 − 30 and
    // height 680 − 120 − 45 = 515.
    const TForm2Layout l = FormResizeLayout(900, 680, 120, QSize(600, 200), false);
    EXPECT_EQ(l.pageControl, QRect(15, 15, 900 - 84 - 60, 120));
    EXPECT_EQ(l.spinnerBox, QRect(15 + 756 + 15, 15, 84, 84));
    EXPECT_EQ(l.panel, QRect(15, 150, 870, 680 - 120 - 45));
    // Group box 1 keeps its given size and is centred in the panel, (870 − 600) / 2 = 135; group
    // box 5 is 577 × 291 and is centred the same way.
    EXPECT_EQ(l.groupBox1, QRect(135, 15, 600, 200));
    EXPECT_EQ(l.groupBox5, QRect((870 - 577) / 2, 30, 577, 291));
    const TForm2Layout large = FormResizeLayout(900, 680, 120, QSize(600, 200), true);
    // With the large flag, group box 5 fills the 870 × 515 panel less 15 on each side.
    EXPECT_EQ(large.groupBox5, QRect(15, 15, 870 - 30, 515 - 30));
    // 0.7 x 121 = 84.7: the fraction is dropped.
    EXPECT_EQ(FormResizeLayout(900, 680, 121, QSize(), false).spinnerBox.width(), 84);
}

namespace {

bool WaitForFile(const QString& path)
{
    // Processes events until the file exists or the limit of 60000 is reached, and returns whether
    // the file appeared.
    return testsupport::PumpUntil([&] { return QFile::exists(path); }, 60000);
}

} // namespace

TEST(PivellaRunExe, ProgramGetsItsArgumentsUnchangedInItsOwnFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.path() + QStringLiteral("/Archive dir");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/fake");
    // The script writes each argument followed by a NUL byte, then the working folder, and creates
    // done last, so the appearance of done means both other files are complete.
    const QByteArray script = "#!/bin/sh\n"
                              "out=\"$(dirname \"$0\")\"\n"
                              "printf '%s\\0' \"$@\" > \"$out/args\"\n"
                              "pwd > \"$out/cwd\"\n"
                              "touch \"$out/done\"\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(program, script));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The current folder is elsewhere: the program must run in its own.
    const QStringList args = {QStringLiteral("-print"), QStringLiteral("a \"quoted\" name.err"), QStringLiteral("$HOME;x")};
    auto* runner = new TRunEXEThread(program, args);
    runner->Start();
    ASSERT_TRUE(WaitForFile(folder + QStringLiteral("/done")));
    QStringList got;
    for (const QByteArray& a : testsupport::ReadFileBytes(folder + QStringLiteral("/args")).split('\0'))
        got << QString::fromUtf8(a);
    // Every argument is followed by a NUL, so the split leaves one empty string at the end, which
    // is dropped here.
    if (!got.isEmpty() && got.last().isEmpty())
        got.removeLast();
    EXPECT_EQ(got, args);
    // The folder name holds a space, and pwd must report that folder as the program's working
    // folder.
    EXPECT_EQ(QString::fromUtf8(testsupport::ReadFileBytes(folder + QStringLiteral("/cwd"))).trimmed(), folder);
}
