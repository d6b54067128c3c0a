/*
 * Checks how the archive lists its files: ScanFolder picks a view's files from a folder, applies a
 * day limit and a row cap and, when given a UserList, fills each row's customer from the record or
 * from its .ini side file. SortRows orders the rows by a state whose low byte names the column and
 * whose bit 31 sets the direction, and FileTableModel shows them, adding a notice row when the
 * list is capped or when only older files exist. RecordNameRefusal and ViewsOfFolder are checked
 * against ScanFolder itself, so the name rule cannot accept a name that no list shows. The
 * ArchiveFolder fixture creates Archive and Users folders in a temporary directory, selects
 * language 2 before each test and language 1 after it, and sets every file's modification time
 * explicitly.
 */
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/temp_files.h"
#include "tomvera/RecordEdit.h"
#include "testsupport/testsupport.h"
#include "platform/safefile.h"
#include "tomvera/FileList.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/UserList.h"
#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tomvera::RowData;

// A fault protocol as the starters write it (Windows-1250, CRLF), with the
// customer id the archive's record edit adds.
QByteArray FaultProtocol(const QByteArray& idName)
{
    // A fault protocol in single-byte text with CRLF line ends.
    QByteArray text = "[INFO]\r\nSerial=ZV-04711\r\nTime=14:22:05\r\nDate=13.12.2026\r\nVersion=1.0\r\n"
                      "Name=Kontrola p\xF8" "ed STK\r\nVIN=TMBJJ7NE8F0123456\r\nSPZ=1AB 2345\r\n";
    // Checks isNull rather than isEmpty: FaultProtocol(QByteArray()) writes no IDName key at all,
    // while an empty non-null id would still write "IDName=".
    if (!idName.isNull())
        text += "IDName=" + idName + "\r\n";
    text += "[MODULE]\r\nManuf=\x8Akoda\r\nCar=Octavia III\r\nECU=Motor\r\nType=1.6 TDI\r\nManuf123=12\r\n"
            "[IDENTIFICATION]\r\ncount=1\r\nidn1=S/N\t\t\t03L906023\r\n"
            "[PARAMETERS]\r\ncount=2\r\nname=Z\xE1kladn\xED hodnoty\r\nflags=0\r\n"
            "par1=Ot\xE1\xE8ky motoru\t\t\t820 1/min\r\ntype1=1\r\npar2=Teplota chladiva\t\t\t88 \xB0" "C\r\ntype2=1\r\n";
    return text;
}

class ArchiveFolder : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    QDate today = QDate::currentDate();

    // Both folder paths end in "/", so file names are appended directly.
    QString archive() const { return dir.path() + "/Archive/"; }
    QString users() const { return dir.path() + "/Users/"; }
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(archive()));
        ASSERT_TRUE(QDir().mkpath(users()));
        tomvera::LangSelect(2);
    }
    void TearDown() override { tomvera::LangSelect(1); }

    // Writes the content, then sets the modification time, which is what the day limit and the
    // date column read.
    void Put(const QString& path, const QByteArray& content, const QDateTime& when)
    {
        ASSERT_TRUE(testsupport::WriteFileBytes(path, content)) << path.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // A file in the archive dated daysBack days before today at the given time; the default of one
    // day back keeps default files inside a 30-day limit.
    void Record(const QString& name, const QByteArray& content = "x", int daysBack = 1, QTime at = QTime(15, 30, 12))
    {
        Put(archive() + name, content, QDateTime(today.addDays(-daysBack), at));
    }
    void Customer(const QString& file, const QByteArray& id, const QByteArray& name)
    {
        // A customer file with IDName and FullName in [MAIN] and a [CAR] section holding the
        // plate.
        Put(users() + file, "[MAIN]\r\nIDName=" + id + "\r\nFullName=" + name + "\r\nAddress=Dlouh\xE1 5, Brno\r\n"
                                "[CAR]\r\nFullName=Octavia\r\nSPZ=1AB 2345\r\n",
            QDateTime::currentDateTime());
    }
    // The rows' file names, sorted, so lists can be compared whatever order the scan returns.
    static QStringList Names(const std::vector<RowData>& rows)
    {
        QStringList names;
        for (const RowData& r : rows)
            names << r.FileName;
        names.sort();
        return names;
    }
};

TEST_F(ArchiveFolder, EachViewListsItsExtensionsAndNothingHiddenOrSpecial)
{
    for (const char* name : {"a.OBD", "b.obd", "c.INI", "d.err", "e.csv", "f.png", "g", ".hidden.err", "h.err.ini"})
        Record(name);
    // A folder, a FIFO and a symlink, all with a listed extension and none of them listed: the
    // last two because they are special or hidden.
    ASSERT_TRUE(QDir().mkpath(archive() + "sub.err"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(archive() + "pipe.err").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(archive() + "d.err", archive() + ".link.err"));
    // The empty placeholder a killed move leaves on a file system without a
    // no-replace rename is no record; an empty file of the user's is one.
    Put(archive() + "i.err", "", QDateTime::fromSecsSinceEpoch(platform::kNamePlaceholderTime, Qt::UTC));
    ASSERT_TRUE(platform::IsNamePlaceholder(archive() + "i.err"));
    Record("j.err", "");

    const auto diag = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 0, today, nullptr);
    // The Diag view lists .err, .csv, .png and extensionless files, but not .obd, not .ini, not
    // hidden names, and not h.err.ini, whose last extension is ini.
    EXPECT_EQ(Names(diag.rows), (QStringList{"d.err", "e.csv", "f.png", "g", "j.err"}));
    // Every file is one day old, so a 30-day limit skips nothing.
    EXPECT_FALSE(tomvera::ScanFolder(archive(), tomvera::ViewDiag, 30, today, nullptr).olderFilesSkipped);
    EXPECT_TRUE(QFileInfo::exists(archive() + "i.err"));   // kept where it is
    EXPECT_FALSE(diag.listCapped);
    EXPECT_FALSE(diag.olderFilesSkipped);
    // The Zozer view lists the same set.
    const auto zozer = tomvera::ScanFolder(archive(), tomvera::ViewZozer, 0, today, nullptr);
    EXPECT_EQ(Names(zozer.rows), Names(diag.rows));
    // The extension match ignores case, so a.OBD is listed along with b.obd.
    const auto eobd = tomvera::ScanFolder(archive(), tomvera::ViewEobd, 0, today, nullptr);
    EXPECT_EQ(Names(eobd.rows), (QStringList{"a.OBD", "b.obd"}));
    // A folder that is not there lists nothing.
    const auto none = tomvera::ScanFolder(dir.path() + "/missing/", tomvera::ViewDiag, 30, today, nullptr);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_FALSE(none.listCapped || none.olderFilesSkipped);
}

// The record name rule and the lists cannot disagree: of names that can be
// file names here, the rule refuses for a folder exactly those that no list
// built from that folder shows, and says why in the program's words.
TEST_F(ArchiveFolder, TheRecordNameRuleRefusesExactlyTheNamesNoListShows)
{
    const char* names[] = {
        "rec_none.ini", "rec_none.INI", "x.csv.ini", "x.Ini", ".ini", "x.obd.ini", ".hidden.err", ".a.csv.velstra-tmp-4242-aB3xYz",
        "a.obd", "a.OBD", "a.err", "a.csv", "J. Novak..err", "Novak..csv", "g", "x.ini.err", "x.ini ", "12:30.err", "ini",
    };
    for (const char* name : names)
        Record(QString::fromUtf8(name));
    // Each case lists the one folder with every view it gives and joins the lists; passing only
    // ViewZozer makes the same folder stand for the ZOZER folder.
    const struct {
        const char* folder;
        std::vector<int> views;
    } folders[] = {
        {"archive", {tomvera::ViewDiag, tomvera::ViewEobd}},
        {"ZOZER", {tomvera::ViewZozer}},
        {"archive and ZOZER at once", {tomvera::ViewDiag, tomvera::ViewZozer, tomvera::ViewEobd}},
    };
    for (const auto& f : folders) {
        QStringList listed;
        for (const int view : f.views)
            listed += Names(tomvera::ScanFolder(archive(), view, 0, today, nullptr).rows);
        for (const char* n : names) {
            const QString name = QString::fromUtf8(n);
            const int refusal = tomvera::RecordNameRefusal(name, f.views);
            // A name is refused (non-zero) exactly when none of the folder's lists contains it.
            EXPECT_EQ(refusal == 0, listed.contains(name)) << f.folder << ": " << n;
            // The expected reason, taking the first rule that matches: a leading dot, then .ini in
            // any case, then .obd in the ZOZER folder, the only case here with a single view.
            int expected = 0;
            if (name.startsWith('.'))
                expected = tomvera::kTextHiddenName;
            else if (name.toLower().endsWith(".ini"))
                expected = tomvera::kTextSettingsName;
            else if (name.toLower().endsWith(".obd") && f.views.size() == 1)
                expected = tomvera::kTextObdInZozerFolder;
            EXPECT_EQ(refusal, expected) << f.folder << ": " << n;
        }
    }
    // What cannot be a file name here at all.
    for (const char* bad : {"", ".", "..", "x/.y.err", "a/b.err", "../x.err", "a\\b.err", "tab\tname.err", "del\x7f.err"})
        EXPECT_EQ(tomvera::RecordNameRefusal(QString::fromUtf8(bad), {tomvera::ViewDiag, tomvera::ViewEobd}),
                  tomvera::kTextInvalidName)
            << bad;
    // A name starting with a zero character is invalid too; it is built with QChar(0) because a C
    // string would end there.
    EXPECT_EQ(tomvera::RecordNameRefusal(QString(QChar(0)) + "x.err", {tomvera::ViewDiag}), tomvera::kTextInvalidName);
    // Longer than a file system takes a name (255 bytes): 200 Czech letters
    // are 400; a name that gets ".ini" appended keeps 4 of them.
    const struct {
        QString name;
        int reserve;
        int expected;
    } lengths[] = {
        {QString(200, QChar(0x159)) + ".err", 0, tomvera::kTextNameTooLong},
        {QString(124, QChar(0x159)) + "abcd.err", 0, tomvera::kTextNameTooLong},   // 256 bytes
        {QString(124, QChar(0x159)) + "abc.err", 0, 0},                            // 255 bytes
        {QString(124, QChar(0x159)) + "abc.err", 4, tomvera::kTextNameTooLong},
        {QString(251 - 4, 'x') + ".csv", 4, 0},
        {QString(300, 'x') + ".ini", 0, tomvera::kTextNameTooLong},   // too long before anything else
    };
    for (const auto& l : lengths)
        EXPECT_EQ(tomvera::RecordNameRefusal(l.name, {tomvera::ViewDiag}, l.reserve), l.expected)
            << tomvera::FileNameBytes(l.name) << " bytes, " << l.reserve;
}

// The views whose lists a folder gives, however the folder is written.
TEST_F(ArchiveFolder, AFolderIsListedByTheViewsBuiltFromIt)
{
    const QString a = archive();
    const QString z = dir.path() + "/Zozer/";
    ASSERT_TRUE(QDir().mkpath(z));
    ASSERT_TRUE(QFile::link(dir.path() + "/Zozer", dir.path() + "/ZozerLink"));
    const std::vector<int> archiveViews{tomvera::ViewDiag, tomvera::ViewEobd};
    const std::vector<int> zozerViews{tomvera::ViewZozer};
    const std::vector<int> both{tomvera::ViewDiag, tomvera::ViewZozer, tomvera::ViewEobd};
    // A missing trailing slash, a ".." step and a symlink all resolve to the Zozer folder; one
    // folder named by both settings gives all three views; the Users folder, which matches neither
    // setting, gives the archive views. A missing folder that equals the zozer setting still
    // matches.
    const struct {
        QString folder, archiveFolder, zozerFolder;
        std::vector<int> views;
    } cases[] = {
        {a, a, z, archiveViews},
        {z, a, z, zozerViews},
        {dir.path() + "/Zozer", a, z, zozerViews},               // without the trailing "/"
        {dir.path() + "/Archive/../Zozer/", a, z, zozerViews},
        {dir.path() + "/ZozerLink/", a, z, zozerViews},          // a link to it
        {a, a, a, both},                                         // both settings name one folder
        {dir.path() + "/Users/", a, z, archiveViews},            // another folder
        {dir.path() + "/missing/", a, dir.path() + "/missing", zozerViews},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tomvera::ViewsOfFolder(c.folder, c.archiveFolder, c.zozerFolder), c.views) << c.folder.toStdString();
}

// Names a user, a copy tool or the device gives files, however much they
// look like temporary files, stay the user's: renamed to them with an old
// date (in the archive, or outside it for the hidden ones, which the
// archive does not give), they survive the cleanup of crash leftovers hours
// later and are listed unless hidden. Only what a writer of the suite left
// behind when it was killed goes.
TEST_F(ArchiveFolder, OnlyAKilledWritersFileIsALeftoverEveryOtherNameStaysAndIsListed)
{
    const struct {
        const char* name;
        bool listed;
    } names[] = {
        {"Octavia.err.202412", true},
        {"report.csv.copy01", true},
        {"Zaloha.err.kopie2", true},
        {"Fabia.err.2024Q4", true},
        {"Novak.err.Kopie1", true},
        {"invoice.pdf.ver002", true},
        {"car.notes.Q4v2x1", true},
        {"x.err.Ab12Cd", true},                 // a device file with its own date
        {"Skoda.err.verze2", true},
        {"result.err.8aWVyC", true},            // earlier versions' temporary forms
        {".Belvane.ini.aB3xYz.tmp", false},
        {".notes.backup.tmp", false},
        {".hidden.err", false},
    };
    // A date far older than any limit; every rename must keep it, as the check in the loop
    // confirms.
    const QDateTime old(QDate(2018, 3, 5), QTime(14, 6, 8));
    int i = 0;
    for (const auto& n : names) {
        const QString source = QStringLiteral("record%1.err").arg(i++);
        Put(archive() + source, FaultProtocol(QByteArray()), old);
        QString error;
        // Names meant to be listed go through RenameRecord; the hidden ones, which the archive
        // does not give, are renamed directly on disk.
        if (n.listed)
            ASSERT_TRUE(tomvera::RenameRecord(archive(), source, n.name, {tomvera::ViewDiag, tomvera::ViewEobd}, &error)) << n.name << ": " << error.toStdString();
        else
            ASSERT_TRUE(QFile::rename(archive() + source, archive() + n.name)) << n.name;
        EXPECT_EQ(QFileInfo(archive() + n.name).lastModified(), old) << n.name;
    }
    // A result file whose writer was killed in the middle.
    ASSERT_TRUE(testsupport::KillChildWhenReady([&](const std::function<void()>& ready) {
        platform::TAtomicFile file;
        if (!file.Open(archive() + "Kodiaq.err"))
            return;
        file.Device().write("[INFO]\r\nSerial=");
        file.Device().flush();
        ready();
        for (;;)
            ::pause();
    }));
    // Exactly one hidden file starting with ".Kodiaq.err" remains, and its name has the writer's
    // temporary form.
    QStringList leftover = QDir(archive()).entryList({".Kodiaq.err*"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(leftover.size(), 1);
    ASSERT_TRUE(platform::IsWriterTempName(leftover[0])) << leftover[0].toStdString();

    QStringList expectedListed;
    QStringList kept;
    for (const auto& n : names) {
        kept << n.name;
        if (n.listed)
            expectedListed << n.name;
    }
    expectedListed.sort();
    kept.sort();
    // At the program's first look the leftover is still young and stays
    // hidden; two hours on it goes, and nothing else does.
    EXPECT_EQ(Names(tomvera::ScanFolder(archive(), tomvera::ViewDiag, 0, today, nullptr).rows), expectedListed);
    // Run as if two hours later, the cleanup removes exactly one file, the leftover; every name
    // from the table stays on disk, look-alikes included.
    EXPECT_EQ(platform::RemoveStaleTemporaries(archive(), std::time(nullptr) + 2 * 3600), 1);
    QStringList onDisk = QDir(archive()).entryList(QDir::Files | QDir::Hidden);
    onDisk.sort();
    EXPECT_EQ(onDisk, kept);
    EXPECT_EQ(Names(tomvera::ScanFolder(archive(), tomvera::ViewDiag, 0, today, nullptr).rows), expectedListed);
}

TEST_F(ArchiveFolder, ExactlyTheCapIsTakenAndMarked)
{
    // Exactly kMaxFileRows files, named with four digits (r0000.csv and up) so that name order
    // matches creation order.
    for (int i = 0; i < tomvera::kMaxFileRows; ++i)
        ASSERT_TRUE(testsupport::WriteFileBytes(archive() + QStringLiteral("r%1.csv").arg(i, 4, 10, QChar('0')), "1"));
    auto scan = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 0, today, nullptr);
    EXPECT_EQ(scan.rows.size(), 2000u);
    // listCapped is set as soon as the row count reaches the cap, not only when files were left
    // out.
    EXPECT_TRUE(scan.listCapped);   // although nothing was left out

    tomvera::FileTableModel model;
    // 0x80000001 is the name column with bit 31 set, which gives A-to-Z order (see
    // SortStatesGiveTheirOrders).
    tomvera::SortRows(scan.rows, static_cast<int32_t>(0x80000001u));
    model.SetFileList(scan.rows, scan.listCapped, scan.olderFilesSkipped);
    // The model adds one notice row after the 2000 file rows; it carries a row number and the
    // notice text, and RowAt gives null because no file is behind it.
    ASSERT_EQ(model.rowCount(), 2001);
    // The date cell is compared with itself, since it depends on when the file was written.
    EXPECT_EQ(model.RowCells(0), (QStringList{"1", "r0000.csv", "1 B", model.RowCells(0)[3], ""}));
    EXPECT_EQ(model.RowCells(2000), (QStringList{"2001", "Maximal record count reached!", "", "", ""}));
    EXPECT_EQ(model.RowAt(2000), nullptr);
    EXPECT_TRUE(model.GridEnabled());

    // One more file: still 2000 rows.
    ASSERT_TRUE(testsupport::WriteFileBytes(archive() + "extra.csv", "1"));
    scan = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 0, today, nullptr);
    EXPECT_EQ(scan.rows.size(), 2000u);
    EXPECT_TRUE(scan.listCapped);
}

TEST_F(ArchiveFolder, DayLimitCountsWholeDaysFromTheStartOfToday)
{
    Record("31-afternoon.err", "x", 31, QTime(15, 0));
    // Both files dated 31 days back are kept under a 30-day limit, and the one from 32 days back
    // is not.
    Record("31-morning.err", "x", 31, QTime(0, 0, 1));   // 31 days minus a second: 30 whole days
    Record("32-afternoon.err", "x", 32, QTime(15, 0));
    Record("today.err", "x", 0, QTime(8, 0));
    Put(archive() + "tomorrow.err", "x", QDateTime(today.addDays(1), QTime(12, 0)));
    Put(archive() + "in-32-days.err", "x", QDateTime(today.addDays(32), QTime(0, 0)));

    // With a limit of 30, today's file and tomorrow's are kept, the file 32 days back is skipped,
    // and so is the file dated 32 days ahead.
    auto scan = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 30, today, nullptr);
    EXPECT_EQ(Names(scan.rows), (QStringList{"31-afternoon.err", "31-morning.err", "today.err", "tomorrow.err"}));
    EXPECT_TRUE(scan.olderFilesSkipped);
    scan = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 0, today, nullptr);
    // With limit 0 all six files are listed and nothing is flagged as skipped.
    EXPECT_EQ(scan.rows.size(), 6u);
    EXPECT_FALSE(scan.olderFilesSkipped);
    // A limit of 7 (not one the menu offers) still applies.
    scan = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 7, today, nullptr);
    EXPECT_EQ(Names(scan.rows), (QStringList{"today.err", "tomorrow.err"}));
}

TEST_F(ArchiveFolder, OnlyOlderFilesShowTheNoticeAndADisabledGrid)
{
    // Sixty days back lies beyond the 30-day limit, so the list is empty but flagged.
    Record("old.err", "x", 60);
    const auto scan = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 30, today, nullptr);
    EXPECT_TRUE(scan.rows.empty());
    EXPECT_TRUE(scan.olderFilesSkipped);
    tomvera::FileTableModel model;
    model.SetFileList(scan.rows, scan.listCapped, scan.olderFilesSkipped);
    // The single row is the notice, and both the grid and its cells are disabled.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.RowCells(0), (QStringList{"1", "List is currently empty, but older files exists.", "", "", ""}));
    EXPECT_FALSE(model.GridEnabled());
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEnabled);
    // An empty folder without a limit: one empty row, the grid enabled.
    model.SetFileList({}, false, false);
    ASSERT_EQ(model.rowCount(), 1);
    // An empty list with no limit gives one row of five empty cells.
    EXPECT_EQ(model.RowCells(0), QStringList(5, QString()));
    EXPECT_TRUE(model.GridEnabled());
}

TEST_F(ArchiveFolder, CustomersComeFromTheRecordOrItsSideFile)
{
    Customer("U1.ini", "U1", "Jan Nov\xE1k");
    Customer("abc.ini", "U7", "Eva Mal\xE1");
    Customer("evil.ini", "../U1", "Podvodn\xEDk");
    Customer("evil2.ini", "a\\b", "X");
    Customer("nameless.ini", "", "Nikdo");
    Put(users() + "notes.txt", "[MAIN]\r\nIDName=U5\r\n", QDateTime::currentDateTime());
    Put(users() + "UPPER.INI", "[main]\r\nidname=U8\r\nFullName=Petr\r\n", QDateTime::currentDateTime());

    const tomvera::UserList list(users());
    // Five customers: the .txt file and the file with an empty id are left out, while UPPER.INI,
    // whose section and key names are lowercase, is counted.
    EXPECT_EQ(list.Count(), 5);
    EXPECT_GE(list.IndexOf("U1"), 0);
    EXPECT_GE(list.IndexOf("U7"), 0);
    EXPECT_GE(list.IndexOf("U8"), 0);
    EXPECT_EQ(list.IndexOf("u1"), -1);      // case counts
    // An id that is no plain file name is a customer in its own file.
    EXPECT_EQ(list.FindUser("../U1").FileName, "evil.ini");
    EXPECT_EQ(list.FindUser("a\\b").FileName, "evil2.ini");
    EXPECT_EQ(list.FindUser("U7").FullName, QString::fromUtf8("Eva Malá"));
    EXPECT_EQ(list.FindUser("U7").Address, QString::fromUtf8("Dlouhá 5, Brno"));
    EXPECT_EQ(list.FindUser("U7").SPZ, "1AB 2345");
    // An unknown id gives an empty user.
    EXPECT_EQ(list.FindUser("U9").IDName, "");

    Record("r1.err", FaultProtocol("U1"));
    Record("r2.err", FaultProtocol("u1"));
    Record("r3.csv", "GRAPH");
    // r3.csv gets its id from its side file r3.csv.ini, whose section and key names are lowercase.
    Put(archive() + "r3.csv.ini", "[info]\r\nidname=U7\r\n", QDateTime::currentDateTime());
    Record("r4.png", "not a picture");
    Record("r5.err", FaultProtocol("U9"));
    Record("r6.obd", "[Info]\r\nversion=256\r\nIDName=U7\r\n");
    Record("r7.err", FaultProtocol(QByteArray()));

    // Six rows, since r6.obd belongs to the EOBD view. A customer name appears only when the id
    // matches exactly, so "u1" and the unknown "U9" keep their ids without a name, and r4.png and
    // r7.err have no id.
    auto diag = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 0, today, &list);
    tomvera::SortRows(diag.rows, static_cast<int32_t>(0x80000001u));
    ASSERT_EQ(diag.rows.size(), 6u);
    struct Expect {
        const char* name;
        const char* id;
        const char* customer;
    };
    const Expect expected[] = {{"r1.err", "U1", "Jan Novák"}, {"r2.err", "u1", ""}, {"r3.csv", "U7", "Eva Malá"},
                               {"r4.png", "", ""},            {"r5.err", "U9", ""}, {"r7.err", "", ""}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(diag.rows[i].FileName, expected[i].name);
        EXPECT_EQ(diag.rows[i].CustomerId, QString::fromUtf8(expected[i].id)) << expected[i].name;
        EXPECT_EQ(diag.rows[i].CustomerName, QString::fromUtf8(expected[i].customer)) << expected[i].name;
    }
    // The .obd record's IDName in its [Info] section finds U7.
    const auto eobd = tomvera::ScanFolder(archive(), tomvera::ViewEobd, 0, today, &list);
    ASSERT_EQ(eobd.rows.size(), 1u);
    EXPECT_EQ(eobd.rows[0].CustomerName, QString::fromUtf8("Eva Malá"));

    // The customer's files: ids match without regard to the case of a-z.
    tomvera::FileTableModel files;
    // Ids are matched without regard to case, so "U1" selects both r1.err and r2.err, numbered
    // from 1.
    files.SetCustomerFiles(diag.rows, "U1");
    ASSERT_EQ(files.rowCount(), 2);
    EXPECT_EQ(files.RowCells(0)[0], "1");
    EXPECT_EQ(files.RowCells(0)[1], "r1.err");
    EXPECT_EQ(files.RowCells(1)[0], "2");
    EXPECT_EQ(files.RowCells(1)[1], "r2.err");
    EXPECT_EQ(files.RowCells(1)[4], "");   // listed, but its customer column stays empty
    ASSERT_NE(files.RowAt(1), nullptr);
    EXPECT_EQ(files.RowAt(1)->FileName, "r2.err");
    // An empty id gives one row with no file behind it.
    files.SetCustomerFiles(diag.rows, "");
    EXPECT_EQ(files.rowCount(), 1);
    EXPECT_EQ(files.RowAt(0), nullptr);
}

TEST_F(ArchiveFolder, SizesAndDatesAsTheGridShowsThem)
{
    Record("midnight.err", "x", 3, QTime(0, 0, 0));
    Record("second.err", "x", 3, QTime(0, 0, 1));
    QFile big(archive() + "big.csv");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing makes a sparse 3 GiB file; the test is skipped where the file system cannot grow a
    // file that far.
    if (!big.resize(3LL * 1024 * 1024 * 1024))
        GTEST_SKIP() << "no sparse 3 GB file here";
    big.close();
    const auto scan = tomvera::ScanFolder(archive(), tomvera::ViewDiag, 0, today, nullptr);
    ASSERT_EQ(scan.rows.size(), 3u);
    for (const RowData& r : scan.rows) {
        // Cell 2 is the size and cell 3 the date; a time of exactly midnight shows as the date
        // alone, and any other time adds hh:mm:ss.
        const QStringList cells = tomvera::FileRowCells(r, 1);
        const QString day = today.addDays(-3).toString("dd.MM.yyyy");
        if (r.FileName == "midnight.err") {
            EXPECT_EQ(cells[3], day);
        } else if (r.FileName == "second.err") {
            EXPECT_EQ(cells[3], day + " 00:00:01");
            EXPECT_EQ(cells[2], "1 B");
        } else {
            EXPECT_EQ(r.FileSize, 3LL * 1024 * 1024 * 1024);
            // 3 * 1024^3 bytes is shown as "3 GB".
            EXPECT_EQ(cells[2], "3 GB");
        }
    }
    EXPECT_EQ(tomvera::FormatFileDate(QDateTime(QDate(2026, 3, 9), QTime(7, 5, 3))), "09.03.2026 07:05:03");
}

TEST(TomveraSort, SortStatesGiveTheirOrders)
{
    const QDateTime base(QDate(2026, 5, 1), QTime(12, 0));
    // Four rows with different names, sizes, dates and customers, so each column gives its own
    // order.
    std::vector<RowData> rows = {
        {"beta.err", 300, base.addDays(2), "U2", "novak", {}},
        {"Alfa.err", 100, base.addDays(3), "U1", "Adamec", {}},
        {"gama.csv", 200, base, "U3", "Zeman", {}},
        {"_x.png", 400, base.addDays(1), "", "", {}},
    };
    struct Case {
        uint32_t state;
        QStringList order;
    };
    // The low byte picks the column (1 name, 2 size, 3 date, 4 customer), with 0 and 7 acting as
    // 1, and bit 31 picks the direction. Names compare without case, so "Alfa" comes before
    // "beta".
    const Case cases[] = {
        {0x80000001u, {"Alfa.err", "beta.err", "gama.csv", "_x.png"}},   // '_' sorts after the letters
        {0x00000001u, {"_x.png", "gama.csv", "beta.err", "Alfa.err"}},
        {0x80000002u, {"_x.png", "beta.err", "gama.csv", "Alfa.err"}},   // larger first
        {0x00000002u, {"Alfa.err", "gama.csv", "beta.err", "_x.png"}},
        {0x80000003u, {"Alfa.err", "beta.err", "_x.png", "gama.csv"}},   // newer first
        {0x00000003u, {"gama.csv", "_x.png", "beta.err", "Alfa.err"}},   // the default: oldest first
        {0x80000004u, {"_x.png", "Alfa.err", "beta.err", "gama.csv"}},   // "" first, then Adamec, novak, Zeman
        {0x00000004u, {"gama.csv", "beta.err", "Alfa.err", "_x.png"}},
        {0x00000000u, {"_x.png", "gama.csv", "beta.err", "Alfa.err"}},   // as column 1
        {0x00000007u, {"_x.png", "gama.csv", "beta.err", "Alfa.err"}},
        {0x80000007u, {"Alfa.err", "beta.err", "gama.csv", "_x.png"}},
        {0x80000101u, {"Alfa.err", "beta.err", "gama.csv", "_x.png"}},   // only the low byte is the column
    };
    for (const Case& c : cases) {
        tomvera::SortRows(rows, static_cast<int32_t>(c.state));
        QStringList got;
        for (const RowData& r : rows)
            got << r.FileName;
        EXPECT_EQ(got, c.order) << std::hex << c.state;
    }
}

TEST(TomveraSort, ComparatorsAndHeaderClicks)
{
    EXPECT_EQ(tomvera::CompareText("abc", "ABC"), 0);
    EXPECT_LT(tomvera::CompareText("ab", "abc"), 0);
    EXPECT_GT(tomvera::CompareText("b", "A"), 0);
    // Letters beyond a-z compare by their codes: "č" is not "Č".
    EXPECT_NE(tomvera::CompareText(QString::fromUtf8("č"), QString::fromUtf8("Č")), 0);
    EXPECT_TRUE(tomvera::SameCustomerId("u12", "U12"));
    EXPECT_FALSE(tomvera::SameCustomerId("U12", "U1"));

    const RowData a{"a", 5, QDateTime(QDate(2026, 1, 1), QTime(0, 0)), "", "x", {}};
    const RowData b{"B", 5, QDateTime(QDate(2026, 1, 1), QTime(0, 0)), "", "X", {}};
    // Ties compare as zero: same size, same date, and customers that differ only in case.
    EXPECT_EQ(tomvera::CompareSizeAsc(a, b), 0);
    EXPECT_EQ(tomvera::CompareDateDesc(a, b), 0);
    EXPECT_EQ(tomvera::CompareCustomerAsc(a, b), 0);
    EXPECT_LT(tomvera::CompareNameAsc(a, b), 0);
    EXPECT_GT(tomvera::CompareNameDesc(a, b), 0);

    // A click sets bit 31 when it was clear, and clears it otherwise, whatever the column.
    EXPECT_EQ(static_cast<uint32_t>(tomvera::ClickedSortState(3, 3)), 0x80000003u);
    EXPECT_EQ(tomvera::ClickedSortState(static_cast<int32_t>(0x80000003u), 3), 3);
    EXPECT_EQ(static_cast<uint32_t>(tomvera::ClickedSortState(1, 4)), 0x80000004u);
    EXPECT_EQ(tomvera::ClickedSortState(static_cast<int32_t>(0x80000001u), 2), 2);
}

TEST(TomveraFileModel, PassesTheModelTesterWhileFilledResetAndEmptied)
{
    tomvera::LangSelect(1);
    tomvera::FileTableModel model;
    // The tester checks the model's consistency on every reset and change, and Fatal makes any
    // violation stop the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QDateTime when(QDate(2026, 2, 3), QTime(4, 5, 6));
    std::vector<RowData> rows;
    for (int i = 0; i < 25; ++i)
        rows.push_back({QStringLiteral("f%1.err").arg(i), i * 1000, when, i % 2 ? "U1" : "", i % 2 ? "Jan" : "", {}});
    model.SetFileList(rows, false, false);
    EXPECT_EQ(model.rowCount(), 25);
    model.SetFileList(rows, true, false);
    EXPECT_EQ(model.rowCount(), 26);
    // In language 1 the cap notice is this Czech text, while the fixture's tests see the English
    // one.
    EXPECT_EQ(model.data(model.index(25, 1)).toString(), QString::fromUtf8("Překročen max. počet záznamů!"));
    model.SetFileList({}, false, true);
    EXPECT_EQ(model.rowCount(), 1);
    // Rows with an odd i carry "U1", so 12 of the 25 rows match "u1".
    model.SetCustomerFiles(rows, "u1");
    EXPECT_EQ(model.rowCount(), 12);
    model.SetFileList({}, false, false);
    EXPECT_EQ(model.rowCount(), 1);

    for (int c = 1; c <= 4; ++c)
        model.SetHeaderText(c, tomvera::GetLangText(c));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Soubor");
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), QString::fromUtf8("Zákazník"));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "");
    model.SetFileList(rows, false, false);
    EXPECT_EQ(model.data(model.index(3, 0)).toString(), "4");
    // Row 3 holds 3000 bytes, shown as "2 kB": 3000 / 1024 is 2.93, which is cut to 2 rather than
    // rounded.
    EXPECT_EQ(model.data(model.index(3, 2)).toString(), "2 kB");
    EXPECT_EQ(model.data(model.index(3, 3)).toString(), "03.02.2026 04:05:06");
    EXPECT_EQ(model.data(model.index(3, 4)).toString(), "Jan");
    // An index past the last row gives an invalid QVariant.
    EXPECT_FALSE(model.data(model.index(99, 0)).isValid());
}

} // namespace
