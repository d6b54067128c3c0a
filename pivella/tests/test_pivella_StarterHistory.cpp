// The last-used list in Belvane.ini: one entry per control unit, moved to
// the top; at most ten; gaps; other keys and sections kept; names with line
// breaks; deleting the list.
#include "pivella/StarterHistory.h"
#include "platform/inifile.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pivella;

namespace {

class PivellaHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own empty folder, so the ini file starts absent and no test sees
        // another's writes.
        ASSERT_TRUE(tmp.isValid());
        file = tmp.filePath(QStringLiteral("Belvane.ini"));
    }
    // Builds an entry whose names, ecuId and moduleSerial all follow from the unit number while
    // the other ids stay fixed, so a list can be checked by ecuId alone; Entry(102) gives
    // moduleSerial 2.
    static THistoryEntry Entry(int ecu)
    {
        THistoryEntry e;
        e.manufacturer = QStringLiteral("Kelvora");
        e.manufacturerId = 0x0C000000;
        e.car = QStringLiteral("Arvo %1").arg(ecu);
        e.carId = 0x0C000100;
        e.type = QStringLiteral("Engine");
        e.typeNumber = 0x0100;
        e.ecu = QStringLiteral("Unit %1").arg(ecu);
        e.ecuId = ecu;
        // The remainder keeps the serial small, so it differs from ecuId for units of 100 and up.
        e.moduleSerial = ecu % 100;
        return e;
    }
    // Returns the ecuIds in the order ReadHistory yields them, top of the list first.
    std::vector<int> Units() const
    {
        std::vector<int> out;
        for (const THistoryEntry& e : ReadHistory(file))
            out.push_back(e.ecuId);
        return out;
    }
    QString Raw(const QString& key) const
    {
        // The "(none)" default tells an absent key apart from one holding an empty value.
        return platform::TIniFile(file).ReadString(QStringLiteral("StarterHistory"), key, QStringLiteral("(none)"));
    }

    // Declared before tmp, so it is constructed first and destroyed last.
    testsupport::IsolatedHome home;
    QTemporaryDir tmp;
    QString file;
};

} // namespace

TEST_F(PivellaHistory, SameUnitTwiceKeepsOneEntryAtTheTop)
{
    // Unit 102 comes back as the fourth add; it must not become a fourth entry.
    for (int ecu : {101, 102, 103, 102})
        ASSERT_TRUE(AddToHistory(file, Entry(ecu)));
    EXPECT_EQ(Units(), (std::vector<int>{102, 103, 101}));
    THistoryEntry top;
    ASSERT_TRUE(ReadHistoryEntry(file, 0, top));
    // RowText joins manufacturer, car, type and ecu with " - ", as the expected text shows.
    EXPECT_EQ(top.RowText(), QStringLiteral("Kelvora - Arvo 102 - Engine - Unit 102"));
    EXPECT_EQ(top.manufacturerId, 0x0C000000);
    EXPECT_EQ(top.typeNumber, 0x0100);
    EXPECT_EQ(top.moduleSerial, 2);
    // With three distinct units only indexes 0 to 2 exist, so no ECU123 key is written at index 3.
    EXPECT_EQ(Raw(QStringLiteral("ECU123_3")), QStringLiteral("(none)"));
}

TEST_F(PivellaHistory, EleventhUnitPushesOutTheOldest)
{
    for (int ecu = 1; ecu <= 11; ++ecu)
        ASSERT_TRUE(AddToHistory(file, Entry(ecu)));
    EXPECT_EQ(Units(), (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    const QStringList keys = platform::TIniFile(file).ReadSection(QStringLiteral("StarterHistory"));
    // Ten entries of nine keys each give 90 keys, and every key's suffix after the last underscore
    // must be at most 9, so nothing from unit 1 survives at index 10.
    EXPECT_EQ(keys.size(), 90);
    for (const QString& k : keys)
        EXPECT_LE(k.section(QLatin1Char('_'), -1).toInt(), 9) << k.toStdString();
    // A unit found at the bottom moves up without loss.
    ASSERT_TRUE(AddToHistory(file, Entry(2)));
    // Unit 2 was at index 9; it rises to the top and the count stays at ten.
    EXPECT_EQ(Units(), (std::vector<int>{2, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
}

TEST_F(PivellaHistory, GapEndsTheListButLaterEntriesAreShiftedAndKept)
{
    // Index 0 holds unit 6 and index 5 holds unit 1.
    for (int ecu = 1; ecu <= 6; ++ecu)
        ASSERT_TRUE(AddToHistory(file, Entry(ecu)));   // 6 5 4 3 2 1
    {
        platform::TIniFile ini(file);
        // Removing index 3's ECU123 key, which holds unit 3, leaves a hole in the middle of the
        // list.
        ini.DeleteKey(QStringLiteral("StarterHistory"), QStringLiteral("ECU123_3"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    // Reading stops at the first index without an ECU123 key, so units 2 and 1 become invisible
    // though still stored.
    EXPECT_EQ(Units(), (std::vector<int>{6, 5, 4}));
    ASSERT_TRUE(AddToHistory(file, Entry(7)));
    // Entry 3 (missing) moved nothing into 4, which keeps unit 2; 4 and 5
    // moved down; 2 filled the gap.
    EXPECT_EQ(Units(), (std::vector<int>{7, 6, 5, 4, 2, 2, 1}));
    EXPECT_EQ(Raw(QStringLiteral("ECU123_3")), QStringLiteral("4"));
    EXPECT_EQ(Raw(QStringLiteral("ECU123_4")), QStringLiteral("2")) << "entry 4 stays as it was";
    EXPECT_EQ(Raw(QStringLiteral("ECU123_5")), QStringLiteral("2"));
    EXPECT_EQ(Raw(QStringLiteral("ECU123_6")), QStringLiteral("1"));
    // Index 6 is a new slot, filled with unit 1 moved down from index 5.
    EXPECT_EQ(Raw(QStringLiteral("ECU_6")), QStringLiteral("Unit 1"));
}

TEST_F(PivellaHistory, OtherKeysAndLineBreaksInNames)
{
    {
        platform::TIniFile ini(file);
        ini.WriteString(QStringLiteral("Zarvo"), QStringLiteral("IP"), QStringLiteral("10.0.0.5"));
        ini.WriteString(QStringLiteral("StarterHistory"), QStringLiteral("Note"), QStringLiteral("kept"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    THistoryEntry e = Entry(5);
    // Both names carry line breaks followed by text shaped like a section header or a key line.
    e.car = QStringLiteral("A\n[Zarvo]\nIP=1.2.3.4");
    e.ecu = QStringLiteral("B\r\nIP=9.9.9.9");
    ASSERT_TRUE(AddToHistory(file, e));
    const platform::TIniFile ini(file);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("IP")), QStringLiteral("10.0.0.5"));
    // The file keeps its two sections in their old order; no Zarvo section appears a second time.
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Zarvo"), QStringLiteral("StarterHistory")}));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("StarterHistory"), QStringLiteral("IP")));
    EXPECT_EQ(Raw(QStringLiteral("Note")), QStringLiteral("kept"));
    EXPECT_EQ(Units(), (std::vector<int>{5}));

    ASSERT_TRUE(DeleteHistory(file));
    EXPECT_TRUE(Units().empty());
    // Deleting the list leaves the unrelated Note key in its section.
    EXPECT_EQ(platform::TIniFile(file).ReadSection(QStringLiteral("StarterHistory")), QStringList{QStringLiteral("Note")});
    EXPECT_EQ(platform::TIniFile(file).ReadString(QStringLiteral("Zarvo"), QStringLiteral("IP")), QStringLiteral("10.0.0.5"));
}

// The folders and texts other programs stored with letters Windows-1250
// lacks (a Belvane.ini in UTF-8 with its mark) keep every letter and the
// mark through the list's writes; a file in Windows-1250 stays so, its
// other lines byte for byte.
TEST_F(PivellaHistory, TheSettingsOfOtherProgramsKeepTheirLettersAndForm)
{
    // This content starts with the UTF-8 byte-order mark; the next one has no mark.
    const QByteArray marked = "\xEF\xBB\xBF[DataPath]\r\nFolder=/srv/citt\xC3\xA0/Ma\xC3\xB1" "ana\r\n"
                              "[Firma]\r\nname1=Sonda \xCE\xBB\r\n";
    const QByteArray czech = "[DataPath]\r\nFolder=/srv/Plze\xF2\r\n[Firma]\r\nname1=D\xEDlna\r\n";
    for (const QByteArray& before : {marked, czech}) {
        // The label is chosen by the first byte, which only the marked content starts with.
        SCOPED_TRACE(before.startsWith("\xEF") ? "UTF-8" : "Windows-1250");
        ASSERT_TRUE(testsupport::WriteFileBytes(file, before));
        THistoryEntry e = Entry(7);
        e.manufacturer = QString::fromUtf8("Škoda");
        ASSERT_TRUE(AddToHistory(file, e));
        ASSERT_TRUE(AddToHistory(file, Entry(8)));
        const QByteArray after = testsupport::ReadFileBytes(file);
        // The old bytes stay at the front unchanged, so the history is written after them.
        EXPECT_TRUE(after.startsWith(before)) << after.toStdString();
        // Unit 8 was added last and is at index 0, so the Škoda entry is at index 1.
        EXPECT_EQ(ReadHistory(file).at(1).manufacturer, QString::fromUtf8("Škoda"));
        ASSERT_TRUE(DeleteHistory(file));
        EXPECT_TRUE(testsupport::ReadFileBytes(file).startsWith(before));
    }
}

TEST_F(PivellaHistory, FileThatCannotBeWrittenKeepsItsList)
{
    ASSERT_TRUE(AddToHistory(file, Entry(1)));
    const QString dirFile = tmp.filePath(QStringLiteral("dir.ini"));
    // A folder at the ini path makes every write to it fail.
    ASSERT_TRUE(QDir().mkpath(dirFile));   // a folder where the file should be
    EXPECT_FALSE(AddToHistory(dirFile, Entry(2)));
    EXPECT_FALSE(DeleteHistory(dirFile));
    // The failed calls leave the real file's list as it was.
    EXPECT_EQ(Units(), (std::vector<int>{1}));
}
