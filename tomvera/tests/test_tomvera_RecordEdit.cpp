// A record's values and settings file, the oscilloscope log's description,
// renaming with the side file and erasing with the graph settings.
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport.h"
#include "common/ResultFile.h"
#include "tomvera/EOBDFile.h"
#include "tomvera/FileList.h"
#include "tomvera/Lang.h"
#include "tomvera/RecordEdit.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <map>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The lists of the archive folder and of the ZOZER folder.
const std::vector<int> kArchiveViews{tomvera::ViewDiag, tomvera::ViewEobd};
// The rows pass one of these lists to the rename and name checks. With the ZOZER list an '.obd'
// name is refused, while the archive list accepts it.
const std::vector<int> kZozerViews{tomvera::ViewZozer};

// Each test gets a fresh temporary folder, which Qt removes with the fixture. The helpers take
// names relative to that folder.
class Records : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/"; }
    // An ASSERT inside a void helper returns only from the helper. A failed write is marked fatal,
    // but the test's later lines still run.
    void Put(const QString& name, const QByteArray& text) { ASSERT_TRUE(WriteFileBytes(folder() + name, text)); }
    bool Exists(const QString& name) const { return QFileInfo::exists(folder() + name); }
    QByteArray Read(const QString& name) const { return ReadFileBytes(folder() + name); }
};

// An oscilloscope log header: magic, one record, the description field.
QByteArray SdfHeader(const QByteArray& description, int size)
{
    // The buffer is zero-filled to its full size first. Bytes past the description therefore read
    // as zero, and the description ends there unless it fills its field.
    QByteArray b(size, '\0');
    // The explicit length 8 keeps the embedded zero bytes, where a C-string constructor would stop
    // at the first one.
    const QByteArray head = QByteArray("OSC4\x01\x00\x00\x00", 8) + description;
    // At most size bytes are copied, so a head longer than the requested header is cut off instead
    // of overrunning the buffer.
    std::memcpy(b.data(), head.constData(), static_cast<size_t>(std::min<qsizetype>(head.size(), size)));
    return b;
}

// Records ending in '.err' or '.obd', in any case, keep their settings in themselves. Every other
// name, including one without an extension, gets '.ini' appended. Only the file name's extension
// counts, so a folder called 'a.err' changes nothing.
TEST_F(Records, SettingsFileIsTheRecordItselfOrItsSideFile)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/a/x.err", "/a/x.err"}, {"/a/X.ERR", "/a/X.ERR"}, {"/a/x.obd", "/a/x.obd"},
        {"/a/x.csv", "/a/x.csv.ini"}, {"/a/x.sdf", "/a/x.sdf.ini"}, {"/a/x.png", "/a/x.png.ini"},
        {"/a/x", "/a/x.ini"}, {"/a.err/x", "/a.err/x.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tomvera::RecordSettingsFile(c.path), c.expected) << c.path;
}

// The rows expect an empty description for an empty file, a file holding only the magic, a missing
// path or a folder. Otherwise the description is whatever follows the 8-byte head, cut at the
// first zero byte and at most 256 characters.
TEST_F(Records, LogDescriptionIsTheHeaderFieldUpToItsFirstZero)
{
    // 300 bytes is longer than the field, so this row shows that reading stops at the field's
    // 256-byte limit.
    const QByteArray full(300, 'd');
    const struct {
        const char* name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"empty.sdf", QByteArray(), ""},
        {"magic.sdf", "OSC4", ""},
        {"short.sdf", QByteArray("OSC4\x01\x00\x00\x00Zkr", 11), "Zkr"},          // whatever lies there
        {"noframes.sdf", SdfHeader("M\xEC\xF8" "en\xED v\xFD" "fuku", 920), QString::fromUtf8("Měření výfuku")},
        {"long.sdf", SdfHeader(full, 1200), QString(256, 'd')},                     // the field's 256 bytes only
        {"zero.sdf", SdfHeader(QByteArray("a\0b", 3), 1032), "a"},
    };
    // Each row writes its own file before reading it, so the files are independent.
    for (const auto& c : cases) {
        Put(c.name, c.bytes);
        EXPECT_EQ(tomvera::SdfDescription(folder() + c.name), c.expected) << c.name;
    }
    EXPECT_EQ(tomvera::SdfDescription(folder() + "missing.sdf"), "");
    // A folder under a log's name must give an empty description, not an error.
    ASSERT_TRUE(QDir().mkpath(folder() + "folder.sdf"));
    EXPECT_EQ(tomvera::SdfDescription(folder() + "folder.sdf"), "");
}

// The settings file's INFO values win. The oscilloscope header fills Name only when the log has no
// side file, which is why t.sdf, whose side file holds only VIN, keeps Name empty. g.csv.ini shows
// that sections and keys match in any letter case.
TEST_F(Records, ValuesComeFromTheSettingsFileWithTheLogHeaderAsDefault)
{
    Put("p.err", "[INFO]\r\nName=Kontrola\r\nVIN=TMB123\r\nSPZ=1AB 2345\r\nIDName=U3\r\n[MODULE]\r\nCar=Fabia\r\n");
    Put("g.csv", "GRAPH");
    Put("g.csv.ini", "[info]\r\nname=Jizda\r\nidname=U4\r\n");
    Put("s.sdf", SdfHeader("Z hlavicky", 920));
    Put("t.sdf", SdfHeader("Z hlavicky", 920));
    Put("t.sdf.ini", "[INFO]\r\nVIN=TMB9\r\n");
    Put("u.sdf", SdfHeader("Z hlavicky", 920));
    Put("u.sdf.ini", "[INFO]\r\nName=Z boku\r\n");
    // RecordValues is filled in the order Name, VIN, SPZ, IDName, the same order the checks below
    // compare.
    const struct {
        const char* name;
        tomvera::RecordValues expected;
    } cases[] = {
        {"p.err", {"Kontrola", "TMB123", "1AB 2345", "U3"}},
        {"g.csv", {"Jizda", "", "", "U4"}},
        {"s.sdf", {"Z hlavicky", "", "", ""}},
        {"t.sdf", {"", "TMB9", "", ""}},   // a side file without Name: no header default
        {"u.sdf", {"Z boku", "", "", ""}},
        {"none.png", {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        const tomvera::RecordValues v = tomvera::ReadRecordValues(folder() + c.name);
        EXPECT_EQ(v.Name, c.expected.Name) << c.name;
        EXPECT_EQ(v.VIN, c.expected.VIN) << c.name;
        EXPECT_EQ(v.SPZ, c.expected.SPZ) << c.name;
        EXPECT_EQ(v.IDName, c.expected.IDName) << c.name;
    }
}

// The change kind decides which keys are written. ChangeNothing leaves the file byte for byte.
// ChangeValues writes Name, VIN and SPZ but not IDName. ChangeCustomer writes IDName alone, even
// when it is empty.
TEST_F(Records, StoringWritesOnlyWhatTheChangeNames)
{
    const QByteArray err = "[INFO]\r\nDate=12.05.2014\r\nName=Stary\r\nIDName=U1\r\n[ERRORS]\r\ncount=1\r\nerr1=P0100\r\n";
    Put("p.err", err);
    const tomvera::RecordValues v{"Novy popis", "TMBJJ7NE8F0123456", "2BC 3456", "U7"};
    using tomvera::RecordResult;

    // A fresh look is taken before each store, so the state compared is the file as the earlier
    // writes left it.
    EXPECT_EQ(tomvera::StoreRecordValues(folder() + "p.err", tomvera::LookAtRecord(folder() + "p.err"), v,
                                         tomvera::ChangeNothing),
              RecordResult::Done);
    // The whole bytes are compared, so any rewrite at all, even one with the same values, would
    // fail here.
    EXPECT_EQ(Read("p.err"), err);

    EXPECT_EQ(tomvera::StoreRecordValues(folder() + "p.err", tomvera::LookAtRecord(folder() + "p.err"), v,
                                         tomvera::ChangeValues),
              RecordResult::Done);
    platform::TIniFile a(folder() + "p.err");
    EXPECT_EQ(a.ReadString("INFO", "Name"), "Novy popis");
    EXPECT_EQ(a.ReadString("INFO", "VIN"), "TMBJJ7NE8F0123456");
    EXPECT_EQ(a.ReadString("INFO", "SPZ"), "2BC 3456");
    // IDName stays U1 although v carries U7, because ChangeValues leaves the customer key alone.
    // Date and the ERRORS section also survive the rewrite.
    EXPECT_EQ(a.ReadString("INFO", "IDName"), "U1");
    EXPECT_EQ(a.ReadString("INFO", "Date"), "12.05.2014");
    EXPECT_EQ(a.ReadString("ERRORS", "err1"), "P0100");

    EXPECT_EQ(tomvera::StoreRecordValues(folder() + "p.err", tomvera::LookAtRecord(folder() + "p.err"),
                                         {"x", "y", "z", ""}, tomvera::ChangeCustomer),
              RecordResult::Done);
    a.Reload();
    // ValueExists shows that the empty customer id is written as an entry, not removed.
    EXPECT_EQ(a.ReadString("INFO", "IDName"), "");
    EXPECT_TRUE(a.ValueExists("INFO", "IDName"));
    EXPECT_EQ(a.ReadString("INFO", "Name"), "Novy popis");

    // A side file comes into being with the first write.
    Put("g.csv", "GRAPH");
    // Storing on a graph writes only its '.ini' side file, which is created here. The graph's own
    // bytes stay as they were.
    EXPECT_EQ(tomvera::StoreRecordValues(folder() + "g.csv", tomvera::LookAtRecord(folder() + "g.csv"), v,
                                         tomvera::ChangeCustomer),
              RecordResult::Done);
    EXPECT_EQ(platform::TIniFile(folder() + "g.csv.ini").ReadString("INFO", "IDName"), "U7");
    EXPECT_EQ(Read("g.csv"), "GRAPH");

    // A folder in the side file's place: the file and the reason.
    Put("h.csv", "GRAPH");
    // A folder named like the side file makes the write fail. The error must start with the side
    // file's path and carry a non-empty system reason after the colon.
    ASSERT_TRUE(QDir().mkpath(folder() + "h.csv.ini"));
    QString error;
    EXPECT_EQ(tomvera::StoreRecordValues(folder() + "h.csv", tomvera::LookAtRecord(folder() + "h.csv"), v,
                                         tomvera::ChangeValues, &error),
              RecordResult::Failed);
    EXPECT_TRUE(error.startsWith(folder() + "h.csv.ini: ")) << error.toStdString();
    EXPECT_GT(error.size(), (folder() + "h.csv.ini: ").size());
}

// Another archive acts on the record between the look (what the user was
// shown) and the action: the action does nothing, makes nothing again and
// says why; untouched, it is done. Side files included.
TEST_F(Records, AnActionOnARecordChangedSinceItWasShownDoesNothing)
{
    using tomvera::RecordResult;
    // The four actions tried on a record: storing values, storing the customer id, renaming and
    // erasing.
    enum class Do { Values, Customer, Rename, Erase };
    const tomvera::RecordValues typed{"Novy", "TMB2", "2BC 3456", "U7"};
    // Each row sets up a record and an optional side file. It runs 'meanwhile' after the look and
    // before the action, can hook 'atChange' into the action itself, and states the result
    // expected.
    const struct {
        const char* why;
        const char* record;
        QByteArray side;   // null: no side file
        // This runs between LookAtRecord and the action and changes the folder as another program
        // would. An empty lambda means nothing happens in between.
        std::function<void(const QString& f)> meanwhile;
        Do action;
        RecordResult expected;
        // Another program that does not hold the record, acting once the
        // record was compared, as the change is about to take a file from
        // its name (the new settings file takes the name; the record is
        // erased; the record, then its side file, is renamed): at the
        // moment of the file `atName`, or of the first.
        std::function<void(const QString& f)> atChange = {};
        // atChange fires only as a file of this name is about to be taken. When null, it fires at
        // the first such moment.
        const char* atName = nullptr;
    } cases[] = {
        {"nothing, a side file is made", "a.csv", QByteArray(), [](const QString&) {}, Do::Customer, RecordResult::Done},
        {"nothing, a log gets its side file", "s.sdf", QByteArray(), [](const QString&) {},
         Do::Values, RecordResult::Done},
        {"a side file made meanwhile", "a.csv", QByteArray(),
         [](const QString& f) { ASSERT_TRUE(WriteFileBytes(f + "a.csv.ini", "[INFO]\r\nIDName=U9\r\n")); },
         Do::Customer, RecordResult::Changed},
        {"the side file changed", "a.csv", "[INFO]\r\nSPZ=1AB 1111\r\n",
         [](const QString& f) { ASSERT_TRUE(WriteFileBytes(f + "a.csv.ini", "[INFO]\r\nSPZ=9ZZ 9999\r\n")); },
         Do::Values, RecordResult::Changed},
        {"renamed away", "a.csv", "[INFO]\r\nSPZ=1AB 1111\r\n",
         [](const QString& f) {
             // Both files move, so the record's path no longer exists when the action runs, and
             // Gone is expected.
             ASSERT_TRUE(QFile::rename(f + "a.csv", f + "b.csv"));
             ASSERT_TRUE(QFile::rename(f + "a.csv.ini", f + "b.csv.ini"));
         },
         Do::Values, RecordResult::Gone},
        {"the record rewritten", "p.err", QByteArray(),
         [](const QString& f) { ASSERT_TRUE(WriteFileBytes(f + "p.err", "[INFO]\r\nName=Popis\r\n[X]\r\n")); },
         Do::Rename, RecordResult::Changed},
        {"the record rewritten", "p.err", QByteArray(),
         [](const QString& f) { ASSERT_TRUE(WriteFileBytes(f + "p.err", "[INFO]\r\nName=Popis\r\n[X]\r\n")); },
         Do::Erase, RecordResult::Changed},
        {"erased", "p.err", QByteArray(), [](const QString& f) { ASSERT_TRUE(QFile::remove(f + "p.err")); }, Do::Erase,
         RecordResult::Gone},
        {"erased", "p.err", QByteArray(), [](const QString& f) { ASSERT_TRUE(QFile::remove(f + "p.err")); }, Do::Rename,
         RecordResult::Gone},
        {"held for the whole wait", "p.err", QByteArray(), [](const QString&) {}, Do::Values, RecordResult::Busy},
        {"another record moved onto the name as it is stored", "p.err", QByteArray(), [](const QString&) {},
         Do::Values, RecordResult::Changed,
         [](const QString& f) {
             // The foreign record is renamed onto p.err just as the store is about to replace it.
             // The store must report Changed and leave the foreign content in place.
             ASSERT_TRUE(WriteFileBytes(f + "other.err", "[INFO]\r\nName=Cizi zaznam\r\n"));
             ASSERT_EQ(::rename(qPrintable(f + "other.err"), qPrintable(f + "p.err")), 0);
         }},
        {"moved away as it is stored", "p.err", QByteArray(), [](const QString&) {}, Do::Customer, RecordResult::Gone,
         [](const QString& f) { ASSERT_EQ(::rename(qPrintable(f + "p.err"), qPrintable(f + "b.err")), 0); }},
        {"erased as it is stored", "p.err", QByteArray(), [](const QString&) {}, Do::Values, RecordResult::Gone,
         [](const QString& f) { ASSERT_TRUE(QFile::remove(f + "p.err")); }},
        {"another side file moved onto the name as it is stored", "a.csv", "[INFO]\r\nSPZ=1AB 1111\r\n",
         [](const QString&) {}, Do::Values, RecordResult::Changed,
         [](const QString& f) {
             // A different side file lands on a.csv.ini just before it is replaced. The store must
             // find it differs from the look and leave it alone.
             ASSERT_TRUE(WriteFileBytes(f + "x.ini", "[INFO]\r\nSPZ=9ZZ 9999\r\n"));
             ASSERT_EQ(::rename(qPrintable(f + "x.ini"), qPrintable(f + "a.csv.ini")), 0);
         }},
        {"the record and its side file moved away as it is stored", "a.csv", "[INFO]\r\nSPZ=1AB 1111\r\n",
         [](const QString&) {}, Do::Customer, RecordResult::Gone,
         [](const QString& f) {
             // Both names are empty when the store would write, so Gone is expected and the moved
             // b.csv files remain untouched.
             ASSERT_EQ(::rename(qPrintable(f + "a.csv"), qPrintable(f + "b.csv")), 0);
             ASSERT_EQ(::rename(qPrintable(f + "a.csv.ini"), qPrintable(f + "b.csv.ini")), 0);
         }},
        {"another record moved onto the name as it is erased", "p.err", QByteArray(), [](const QString&) {},
         Do::Erase, RecordResult::Changed,
         [](const QString& f) {
             // As the erase is about to remove p.err, a foreign record takes its name. The erase
             // must keep that record and report Changed.
             ASSERT_TRUE(WriteFileBytes(f + "other.err", "[INFO]\r\nName=Cizi zaznam\r\n"));
             ASSERT_EQ(::rename(qPrintable(f + "other.err"), qPrintable(f + "p.err")), 0);
         }},
        {"moved away as it is erased", "p.err", QByteArray(), [](const QString&) {}, Do::Erase, RecordResult::Gone,
         [](const QString& f) { ASSERT_EQ(::rename(qPrintable(f + "p.err"), qPrintable(f + "b.err")), 0); }},
        {"another record moved onto the name as it is renamed", "p.err", QByteArray(), [](const QString&) {},
         Do::Rename, RecordResult::Changed,
         [](const QString& f) {
             // As the rename is about to move p.err, a foreign record takes its name. The rename
             // must leave it and report Changed.
             ASSERT_TRUE(WriteFileBytes(f + "other.err", "[INFO]\r\nName=Cizi zaznam\r\n"));
             ASSERT_EQ(::rename(qPrintable(f + "other.err"), qPrintable(f + "p.err")), 0);
         }},
        {"moved away as it is renamed", "p.err", QByteArray(), [](const QString&) {}, Do::Rename,
         RecordResult::Gone,
         [](const QString& f) { ASSERT_EQ(::rename(qPrintable(f + "p.err"), qPrintable(f + "b.err")), 0); }},
        {"another side file moved onto the side file's name as it follows the renamed record", "a.csv",
         "[INFO]\r\nSPZ=1AB 1111\r\n", [](const QString&) {}, Do::Rename, RecordResult::Changed,
         [](const QString& f) {
             // This fires only as the side file is about to follow the record, so by then the
             // record may already carry its new name.
             ASSERT_TRUE(WriteFileBytes(f + "x.ini", "[INFO]\r\nSPZ=9ZZ 9999\r\n"));
             ASSERT_EQ(::rename(qPrintable(f + "x.ini"), qPrintable(f + "a.csv.ini")), 0);
         },
         "a.csv.ini"},
        {"the side file moved away as it follows the renamed record", "a.csv", "[INFO]\r\nSPZ=1AB 1111\r\n",
         [](const QString&) {}, Do::Rename, RecordResult::Changed,
         [](const QString& f) { ASSERT_EQ(::rename(qPrintable(f + "a.csv.ini"), qPrintable(f + "b.csv.ini")), 0); },
         "a.csv.ini"},
    };
    // The files of a folder and what they hold, without the writers'
    // temporary files.
    const auto filesOf = [](const QString& f) {
        // Hidden files are listed too. Names with the writers' temporary marker are skipped here
        // and checked separately after the action.
        std::map<QString, QByteArray> files;
        for (const QString& name : QDir(f).entryList(QDir::Files | QDir::Hidden))
            if (!name.contains(".velstra-tmp-"))
                files[name] = ReadFileBytes(f + name);
        return files;
    };
    // Each row runs in its own temporary folder, so one row's leftovers cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.record) + ", " + c.why);
        QTemporaryDir d;
        const QString f = d.path() + "/";
        const QString path = f + c.record;
        // Oscilloscope logs get a binary header and anything else a small INFO section, so every
        // row starts from a readable record.
        ASSERT_TRUE(WriteFileBytes(path, QString(c.record).endsWith(".sdf") ? SdfHeader("Z hlavicky", 1100)
                                                                             : QByteArray("[INFO]\r\nName=Popis\r\n")));
        if (!c.side.isNull()) {
            ASSERT_TRUE(WriteFileBytes(path + ".ini", c.side));
        }
        // The look stands for what the user was shown. Every action below is judged against this
        // snapshot.
        const tomvera::RecordShown shown = tomvera::LookAtRecord(path);
        c.meanwhile(f);
        platform::HeldFile other;
        if (c.expected == RecordResult::Busy) {
            // Another holder keeps the record for the whole action, which is how the Busy row is
            // produced.
            ASSERT_EQ(other.Hold(path, 0), platform::HeldFile::Held);
        }
        // For any result but Done, the folder afterwards must equal this snapshot, adjusted only
        // for what atChange did.
        std::map<QString, QByteArray> before = filesOf(f);
        bool acted = false;
        // This runs the other program's step at most once. It then patches 'before' with every
        // file the step removed, added or changed, so the final comparison allows those changes
        // and nothing else.
        const auto atChange = [&](const QString& name) {
            if (acted || (c.atName && name != f + c.atName))
                return;
            acted = true;
            // What the other program does, on the folder as it was before
            // the action (the rename may have moved the record already).
            const std::map<QString, QByteArray> ahead = filesOf(f);
            c.atChange(f);
            const std::map<QString, QByteArray> behind = filesOf(f);
            for (const auto& [name, content] : ahead)
                if (!behind.count(name))
                    before.erase(name);
            for (const auto& [name, content] : behind)
                if (!ahead.count(name) || ahead.at(name) != content)
                    before[name] = content;
        };
        if (c.atChange) {
            // The same step is hooked into both the replacement of a written file and the taking
            // away of a file's name. Storing, renaming and erasing reach a name through different
            // paths. For a take-away, only the Before moment counts.
            platform::SetBeforeReplaceForTest(atChange);
            platform::SetTakeAwayHookForTest([&](platform::TakeAwayMoment moment, const QString& name) {
                if (moment == platform::TakeAwayMoment::Before)
                    atChange(name);
            });
        }
        QString said;
        RecordResult result = RecordResult::Failed;
        switch (c.action) {
        case Do::Values:
            result = tomvera::StoreRecordValues(path, shown, typed, tomvera::ChangeValues, &said);
            break;
        case Do::Customer:
            result = tomvera::StoreRecordValues(path, shown, typed, tomvera::ChangeCustomer, &said);
            break;
        case Do::Rename:
            result = tomvera::RenameShownRecord(f, c.record, "r.err", shown.record, kArchiveViews, &said);
            break;
        case Do::Erase:
            result = tomvera::EraseShownRecord(path, shown.record, &said);
            break;
        }
        // The hooks are process-wide, so they are cleared right after the action, before any later
        // row or test can run with them.
        platform::SetBeforeReplaceForTest({});
        platform::SetTakeAwayHookForTest({});
        // This proves the concurrent step really ran whenever a row asks for one, so no row passes
        // just because its moment never came.
        EXPECT_EQ(acted, bool(c.atChange));
        EXPECT_EQ(result, c.expected) << said.toStdString();
        const std::map<QString, QByteArray> after = filesOf(f);
        // Whatever the result, no temporary file may be left behind.
        EXPECT_EQ(QDir(f).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-"), QStringList());
        // A Done action must have stored the typed values: the Customer action the IDName, the
        // values action Name and SPZ.
        if (c.expected == RecordResult::Done) {
            const tomvera::RecordValues now = tomvera::ReadRecordValues(path);
            if (c.action == Do::Customer) {
                EXPECT_EQ(now.IDName, "U7");
            } else {
                EXPECT_EQ(now.SPZ, "2BC 3456");
                EXPECT_EQ(now.Name, "Novy");
            }
            continue;
        }
        // Otherwise nothing but the concurrent step may have changed the folder's files or their
        // content.
        EXPECT_EQ(after, before);
        // Changed, Gone and Busy each pick their own text. The message puts the record's path on a
        // line after it.
        const int text = c.expected == RecordResult::Changed ? 265 : c.expected == RecordResult::Gone ? 266 : 267;
        EXPECT_EQ(said, tomvera::GetLangText(text) + "\n" + path);
    }
}

// Values saved by a text editor in UTF-8 with the byte-order mark, in a
// fault protocol, an EOBD record (its text ends at the terminator, which
// its checksum follows) and a graph's side file: read whole, as the
// archive's pages read them; a stored change writes the file back in UTF-8
// with the mark, its other lines as they stand, a new description and
// customer with letters Windows-1250 lacks included. Such values turn a
// record in Windows-1250 UTF-8 with the mark too.
TEST_F(Records, ValuesSavedInUtf8WithTheMarkAreReadWholeAndStoredSo)
{
    // The UTF-8 byte-order mark. The stored files must begin with it.
    const QByteArray mark = "\xEF\xBB\xBF";
    const QByteArray info = "[INFO]\r\nName=Kontrola brzd\xC4\x9B \xCE\xBB\r\nVIN=TMB123\r\nIDName=U3\r\n";
    const QByteArray rest = "[ERRORS]\r\ncount=1\r\nerr1=P0100 \xC4\x8Cidlo\r\n";
    const QByteArray changed = "[INFO]\r\nName=Sonda \xCE\xBB \xF0\x9F\x98\x80\r\nVIN=TMB123\r\nIDName=Gr\xC3\xB6\xC3\x9F" "e\r\n"
                               "SPZ=1AB 2345\r\n";
    // The explicit length keeps the leading zero byte. These bytes follow the text in the EOBD
    // rows and must come back unchanged.
    const QByteArray trailer("\0\x12\xC3\x28\xFF", 5);   // a terminator and a checksum that is no UTF-8
    // The same in Windows-1250: the new values turn the text UTF-8 with
    // its mark, its other lines as the same characters.
    const QByteArray info1250 = "[INFO]\r\nName=Kontrola brzd\xEC\r\nVIN=TMB123\r\nIDName=U3\r\n";
    const QByteArray rest1250 = "[ERRORS]\r\ncount=1\r\nerr1=P0100 \xC8idlo\r\n";
    // name defaults to the UTF-8 reading. The Windows-1250 rows set their own, because their text
    // lacks the last word.
    struct Case {
        const char* what;
        const char* record;
        const char* settings;
        QByteArray content, stored;
        const char* name = "Kontrola brzdě λ";   // as read
    };
    const Case cases[] = {
        {"a fault protocol", "m.err", "m.err", mark + info + rest, mark + changed + rest},
        {"an EOBD record", "e.obd", "e.obd", mark + info + rest + trailer, mark + changed + rest + trailer},
        {"a graph's side file", "g.csv", "g.csv.ini", mark + info + rest, mark + changed + rest},
        {"a fault protocol in Windows-1250", "w.err", "w.err", info1250 + rest1250, mark + changed + rest,
         "Kontrola brzdě"},
        {"an EOBD record in Windows-1250", "w.obd", "w.obd", info1250 + rest1250 + trailer,
         mark + changed + rest + trailer, "Kontrola brzdě"},
        {"a graph's side file in Windows-1250", "w.csv", "w.csv.ini", info1250 + rest1250, mark + changed + rest,
         "Kontrola brzdě"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder() + c.record;
        // A graph needs the record to exist beside its side file. For '.err' and '.obd' the record
        // itself is the settings file.
        if (QLatin1String(c.record) != QLatin1String(c.settings))
            Put(c.record, "Time;Speed;\r\n0;1;\r\n");
        Put(c.settings, c.content);
        const tomvera::RecordValues v = tomvera::ReadRecordValues(path);
        EXPECT_EQ(v.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(v.VIN, "TMB123");
        EXPECT_EQ(v.IDName, "U3");
        // RecordCustomerId must read the same customer as ReadRecordValues.
        EXPECT_EQ(tomvera::RecordCustomerId(path), "U3");
        QString error;
        tomvera::RecordShown shown = tomvera::LookAtRecord(path);
        ASSERT_EQ(tomvera::StoreRecordValues(path, shown, {QString::fromUtf8("Sonda λ 😀"), v.VIN, "1AB 2345", v.IDName},
                                             tomvera::ChangeValues, &error),
                  tomvera::RecordResult::Done)
            << error.toStdString();
        // A new look is needed, since the first store changed the file.
        shown = tomvera::LookAtRecord(path);
        ASSERT_EQ(tomvera::StoreRecordValues(path, shown, {{}, {}, {}, QString::fromUtf8("Größe")},
                                             tomvera::ChangeCustomer, &error),
                  tomvera::RecordResult::Done)
            << error.toStdString();
        // Together the two stores must give exactly these bytes: the mark, the changed INFO lines,
        // then the rest of the file as it stood, trailer included.
        EXPECT_EQ(Read(c.settings), c.stored);
        const tomvera::RecordValues now = tomvera::ReadRecordValues(path);
        EXPECT_EQ(now.Name, QString::fromUtf8("Sonda λ 😀"));
        EXPECT_EQ(now.SPZ, "1AB 2345");
        EXPECT_EQ(now.IDName, QString::fromUtf8("Größe"));
        EXPECT_EQ(tomvera::RecordCustomerId(path), QString::fromUtf8("Größe"));
    }
    // As the archive's pages and the starters' save dialog read them.
    EXPECT_EQ(velstra::ResultFileReader(folder() + "m.err").Info(velstra::resultfile::Name), QString::fromUtf8("Sonda λ 😀"));
    EXPECT_EQ(velstra::ReadResultDefaults(folder() + "m.err", QString()).Comment, QString::fromUtf8("Sonda λ 😀"));
    EXPECT_EQ(tomvera::EOBDFile(folder() + "e.obd").Name, QString::fromUtf8("Sonda λ 😀"));
    EXPECT_EQ(velstra::ResultFileReader(folder() + "w.err").Info(velstra::resultfile::Name), QString::fromUtf8("Sonda λ 😀"));
    EXPECT_EQ(tomvera::EOBDFile(folder() + "w.obd").Name, QString::fromUtf8("Sonda λ 😀"));
}

// The side file follows the record, and a record without one moves alone. A symbolic link in the
// side file's place moves as the link it is.
TEST_F(Records, RenameMovesTheSideFileAfterTheRecord)
{
    Put("a.csv", "GRAPH-A");
    Put("a.csv.ini", "[INFO]\r\nIDName=U1\r\n");
    Put("p.err", "[INFO]\r\n");
    QString error;
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "a.csv", "b.csv", kArchiveViews, &error)) << error.toStdString();
    EXPECT_FALSE(Exists("a.csv"));
    EXPECT_FALSE(Exists("a.csv.ini"));
    EXPECT_EQ(Read("b.csv"), "GRAPH-A");
    EXPECT_EQ(Read("b.csv.ini"), "[INFO]\r\nIDName=U1\r\n");
    // Without a side file only the record moves.
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "p.err", "q.err", kArchiveViews));
    EXPECT_TRUE(Exists("q.err"));
    EXPECT_FALSE(Exists("q.err.ini"));
    // A link in the side file's place goes along as the link it is.
    Put("l.csv", "GRAPH-L");
    // The link's target does not exist, so the rename has to move the link itself rather than
    // follow it.
    ASSERT_EQ(::symlink("elsewhere.ini", qPrintable(folder() + "l.csv.ini")), 0);
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "l.csv", "m.csv", kArchiveViews, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(folder() + "m.csv.ini").symLinkTarget(), folder() + "elsewhere.ini");
    EXPECT_FALSE(QFileInfo(folder() + "l.csv.ini").isSymLink());
    EXPECT_EQ(Read("m.csv"), "GRAPH-L");
    // The same name is no change.
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "q.err", "q.err", kArchiveViews));
    EXPECT_TRUE(Exists("q.err"));
    // Two dots inside a name, a colon, an ".obd" name where the EOBD view
    // lists it: names a list shows.
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "q.err", "J. Novak..err", kArchiveViews, &error)) << error.toStdString();
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "b.csv", "Novak..csv", kArchiveViews, &error)) << error.toStdString();
    EXPECT_EQ(Read("Novak..csv.ini"), "[INFO]\r\nIDName=U1\r\n");
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "J. Novak..err", "12:30.err", kArchiveViews, &error)) << error.toStdString();
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "12:30.err", "x.obd", kArchiveViews, &error)) << error.toStdString();
    EXPECT_EQ(Read("x.obd"), "[INFO]\r\n");
    // The longest names a file system takes: 255 bytes, 251 with a side file.
    const QString longest = QString(124, QChar(0x159)) + "abc.err";   // 248 + 7 bytes
    ASSERT_EQ(tomvera::FileNameBytes(longest), 255);
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "x.obd", longest, kArchiveViews, &error)) << error.toStdString();
    EXPECT_EQ(Read(longest), "[INFO]\r\n");
    // One more byte and the name is refused before any move.
    EXPECT_EQ(tomvera::RecordNameRefusal("a" + longest, kArchiveViews), tomvera::kTextNameTooLong);
    // 247 letters plus '.csv' make 251 bytes, so the side file's '.ini' brings it to exactly 255.
    const QString sided = QString(247, 'n') + ".csv";
    ASSERT_TRUE(tomvera::RenameRecord(folder(), "Novak..csv", sided, kArchiveViews, &error)) << error.toStdString();
    EXPECT_EQ(Read(sided + ".ini"), "[INFO]\r\nIDName=U1\r\n");
}

// Every refusal must leave all four files unchanged. Each must give the same message RenameRefusal
// predicts before the move, except a missing record, which only shows during the move.
TEST_F(Records, AFailedRenameMovesNothingAndSaysWhy)
{
    // The English texts, as the table below pairs them, are selected while the rows run. Language
    // 1 is set back at the end for the tests that follow.
    tomvera::LangSelect(2);
    const struct {
        const char* why;
        const char* from;
        QString to;
        int text;   // the reason's text; 263: the system's reason follows
        // The archive views are the default; only the ZOZER row passes another list.
        const std::vector<int>& views = kArchiveViews;
    } cases[] = {
        {"record name taken", "a.csv", "b.csv", 262},
        {"side file name taken", "a.csv", "c.csv", 262},
        {"empty", "a.csv", "", 261},
        {"a folder in it", "a.csv", "sub/x.csv", 261},
        {"a folder in it, hidden after it", "a.csv", "x/.y.err", 261},
        {"itself", "a.csv", ".", 261},
        {"parent", "a.csv", "..", 261},
        {"a backslash", "a.csv", "a\\b.csv", 261},
        {"a control character", "a.csv", "a\tb.csv", 261},
        {"missing record", "nothing.csv", "n.csv", 263},
        // The cleanup of crash leftovers would take it for one.
        {"the writers' temporary form", "a.csv", ".a.csv.velstra-tmp-" + QString::number(::getpid()) + "-aB3xYz", 254},
        // A name no list shows: the record would vanish.
        {"hidden", "a.csv", ".skryty.csv", 254},
        {"hidden, a dot only before the extension", "a.csv", ".csv", 254},
        {"the side files' extension", "a.csv", "rec_none.ini", 260},
        {"the side files' extension in capitals", "a.csv", "rec_none.INI", 260},
        {"a side file's name", "a.csv", "x.csv.ini", 260},
        {"an .obd name in the ZOZER folder", "a.csv", "a.obd", 264, kZozerViews},
        // Longer than a file name may be: 200 Czech letters are 400 bytes;
        // the side file needs 4 bytes more than the record.
        {"too long", "a.csv", QString(200, QChar(0x159)) + ".csv", 269},
        {"too long for the side file", "a.csv", QString(248, 'x') + ".csv", 269},
    };
    for (const auto& c : cases) {
        QTemporaryDir d;
        const QString f = d.path() + "/";
        // The 'sub' folder exists, so a name with a folder part would have somewhere to land if it
        // were not refused.
        ASSERT_TRUE(QDir().mkpath(f + "sub"));
        ASSERT_TRUE(WriteFileBytes(f + "a.csv", "A"));
        ASSERT_TRUE(WriteFileBytes(f + "a.csv.ini", "[INFO]\r\nIDName=U1\r\n"));
        ASSERT_TRUE(WriteFileBytes(f + "b.csv", "B"));
        ASSERT_TRUE(WriteFileBytes(f + "c.csv.ini", "[INFO]\r\nIDName=U9\r\n"));
        // The prediction is taken before the move, so it can be compared with the message the move
        // then gives.
        const QString refusal = tomvera::RenameRefusal(f, c.from, c.to, c.views);
        QString error;
        EXPECT_FALSE(tomvera::RenameRecord(f, c.from, c.to, c.views, &error)) << c.why;
        // A missing record gives its text, then the path and a non-empty system reason after a
        // colon.
        if (c.text == 263) {
            EXPECT_TRUE(refusal.isEmpty()) << c.why;   // nothing to see before the move
            EXPECT_TRUE(error.startsWith(tomvera::GetLangText(263) + "\n" + f + c.from + ": ")) << error.toStdString();
            EXPECT_GT(error.size(), (tomvera::GetLangText(263) + "\n" + f + c.from + ": ").size());
        } else if (c.to == "c.csv") {
            EXPECT_EQ(error, f + "c.csv.ini\n" + tomvera::GetLangText(c.text)) << c.why;
            EXPECT_EQ(refusal, error) << c.why;
        } else {
            EXPECT_EQ(error, tomvera::GetLangText(c.text)) << c.why;
            EXPECT_EQ(refusal, error) << c.why;
        }
        EXPECT_EQ(ReadFileBytes(f + "a.csv"), "A") << c.why;
        EXPECT_EQ(ReadFileBytes(f + "a.csv.ini"), "[INFO]\r\nIDName=U1\r\n") << c.why;
        EXPECT_EQ(ReadFileBytes(f + "b.csv"), "B") << c.why;
        EXPECT_EQ(ReadFileBytes(f + "c.csv.ini"), "[INFO]\r\nIDName=U9\r\n") << c.why;
        EXPECT_FALSE(QFileInfo::exists(f + "c.csv")) << c.why;
        EXPECT_FALSE(QFileInfo::exists(f + "sub/x.csv")) << c.why;
        // Only a.csv, a.csv.ini, b.csv and c.csv.ini may exist, so no file was added anywhere.
        EXPECT_EQ(QDir(f).entryList(QDir::Files | QDir::Hidden).size(), 4) << c.why;
    }
    // Each refusal in the program's words, in either language.
    Put("a.csv", "A");
    Put("b.csv", "B");
    const struct {
        QString to;
        const std::vector<int>& views;
        const char* czech;
        const char* english;
    } words[] = {
        {".skryty.csv", kArchiveViews, "Jméno souboru nesmí začínat tečkou: takový soubor by byl skrytý",
         "A file name must not begin with a dot: such a file would be hidden"},
        {"rec_none.ini", kArchiveViews, "Jméno souboru nesmí končit příponou \".ini\"", "A file name must not end in \".ini\""},
        {"x/.y.err", kArchiveViews, "Neplatné jméno souboru", "Invalid file name"},
        {"..", kArchiveViews, "Neplatné jméno souboru", "Invalid file name"},
        {"b.csv", kArchiveViews, "Soubor s tímto jménem již existuje.", "A file of this name already exists."},
        {"a.obd", kZozerViews, "Ve složce ZOZER souborů nesmí jméno souboru končit příponou \".obd\"",
         "In the folder of ZOZER files a file name must not end in \".obd\""},
    };
    for (const auto& w : words) {
        // Each refusal is checked in both languages. Only the start of the message is compared, so
        // more may follow it.
        for (const auto& [language, reason] : {std::pair{1, w.czech}, std::pair{2, w.english}}) {
            tomvera::LangSelect(language);
            QString error;
            EXPECT_FALSE(tomvera::RenameRecord(folder(), "a.csv", w.to, w.views, &error));
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(reason))) << error.toStdString();
            EXPECT_EQ(Read("a.csv"), "A");
        }
    }
    // Language 1 is restored for the tests that follow.
    tomvera::LangSelect(1);
}

// x.ini is erased with the record only when the record ends in '.csv', in any case, and only when
// x.ini's ACTIVE section sets CH1. The record's own side file always remains.
TEST_F(Records, EraseTakesTheGraphSettingsOfAPlainGraphFileOnly)
{
    const QByteArray active = "[ACTIVE]\r\nCH1=1\r\n";
    struct Case {
        const char* why;
        const char* record;
        QByteArray graphSettings;   // "x.ini"; null: none
        bool graphSettingsGone;
        // Another program that does not hold "x.ini", acting once it was
        // read, as it is about to be erased; what "x.ini" then holds.
        QByteArray putOnGraphSettings = {};
    } const cases[] = {
        {"graph file with its settings", "x.csv", active, true},
        {"capital extension", "x.CSV", active, true},
        {"x.ini without CH1", "x.csv", "[ACTIVE]\r\nCH2=1\r\n[GRAPH]\r\nCH1=1\r\n", false},
        {"a fault protocol of that name", "x.err", active, false},
        {"a picture of that name", "x.png", active, false},
        {"no x.ini", "x.csv", QByteArray(), false},
        {"another file moved onto x.ini as it is erased", "x.csv", active, false, "[ACTIVE]\r\nCH1=0\r\nCH2=1\r\n"},
    };
    for (const auto& c : cases) {
        QTemporaryDir d;
        const QString f = d.path() + "/";
        // In every row the record and its own '.ini' side file both exist.
        ASSERT_TRUE(WriteFileBytes(f + c.record, "data"));
        ASSERT_TRUE(WriteFileBytes(f + c.record + ".ini", "[INFO]\r\nIDName=U1\r\n"));
        if (!c.graphSettings.isNull()) {
            ASSERT_TRUE(WriteFileBytes(f + "x.ini", c.graphSettings));
        }
        int acted = 0;
        if (!c.putOnGraphSettings.isNull()) {
            // A different x.ini is swapped in just before x.ini would be removed. The erase must
            // leave it and still finish as Done.
            platform::SetTakeAwayHookForTest([&](platform::TakeAwayMoment moment, const QString& name) {
                if (moment != platform::TakeAwayMoment::Before || name != f + "x.ini")
                    return;
                ++acted;
                ASSERT_TRUE(WriteFileBytes(f + "other.ini", c.putOnGraphSettings));
                ASSERT_EQ(::rename(qPrintable(f + "other.ini"), qPrintable(f + "x.ini")), 0);
            });
        }
        QString error;
        const tomvera::RecordResult result =
            tomvera::EraseShownRecord(f + c.record, tomvera::StampOf(f + c.record), &error);
        platform::SetTakeAwayHookForTest({});
        ASSERT_EQ(result, tomvera::RecordResult::Done) << c.why << error.toStdString();
        // The hook must fire exactly once in the row that sets it, and never otherwise.
        EXPECT_EQ(acted, c.putOnGraphSettings.isNull() ? 0 : 1) << c.why;
        if (!c.putOnGraphSettings.isNull())
            EXPECT_EQ(ReadFileBytes(f + "x.ini"), c.putOnGraphSettings) << c.why;
        EXPECT_FALSE(QFileInfo::exists(f + c.record)) << c.why;
        EXPECT_TRUE(QFileInfo::exists(f + c.record + ".ini")) << c.why;   // the side file stays
        if (!c.graphSettings.isNull()) {
            EXPECT_EQ(!QFileInfo::exists(f + "x.ini"), c.graphSettingsGone) << c.why;
        }
    }
}

// A folder under the record's name cannot be removed as a file. The erase fails with the path and
// the system's EISDIR reason in the selected language, and x.ini stays.
TEST_F(Records, AnEraseThatFailsSaysWhyAndDeletesNothing)
{
    // A folder in the record's place cannot be deleted as a file, also by root.
    ASSERT_TRUE(QDir().mkpath(folder() + "x.csv"));
    Put("x.ini", "[ACTIVE]\r\nCH1=1\r\n");
    QString error;
    // The same error variable is reused, and the whole value is compared, so each failure must
    // overwrite it rather than add to it.
    for (const int language : {1, 2}) {
        tomvera::LangSelect(language);   // the system's reasons follow the language
        EXPECT_EQ(tomvera::EraseShownRecord(folder() + "x.csv", tomvera::StampOf(folder() + "x.csv"), &error),
                  tomvera::RecordResult::Failed);
        EXPECT_EQ(error, folder() + "x.csv: " + platform::SystemReason(EISDIR));
        // Only the first language's reason ends this way, which shows the system's reason follows
        // the selected language.
        EXPECT_EQ(error.endsWith("Je to složka"), language == 1) << error.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder() + "x.csv").isDir());
    EXPECT_TRUE(Exists("x.ini"));
    // Language 1 is restored for the tests that follow.
    tomvera::LangSelect(1);
}

// PathInFolder joins a plain file name to the folder. It returns empty for an empty name, '.',
// '..', or any name with a slash or backslash.
TEST_F(Records, PathsStayInTheirFolder)
{
    EXPECT_EQ(tomvera::PathInFolder("/d/", "x.err"), "/d/x.err");
    // Names the rename and the download may give are found again.
    EXPECT_EQ(tomvera::PathInFolder("/d/", "12:30.err"), "/d/12:30.err");
    EXPECT_EQ(tomvera::PathInFolder("/d/", "J. Novak..err"), "/d/J. Novak..err");
    // Each bad name must give an empty path and never one outside '/d/'.
    for (const char* bad : {"", ".", "..", "a/b", "../x.err", "a\\b"})
        EXPECT_EQ(tomvera::PathInFolder("/d/", bad), "") << bad;
}

// InsertFileDate drops any folder part and puts ' (yyyy-MM-dd hh.mm.ss)' before the last
// extension, or at the end of a name without one. A date already in the name is not recognised, so
// a second one is added.
TEST_F(Records, InsertedDateGoesBetweenNameAndExtension)
{
    const QDateTime when(QDate(2014, 5, 12), QTime(10, 33, 7));
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"protokol.err", "protokol (2014-05-12 10.33.07).err"},
        {"protokol (2014-05-12 10.33.07).err", "protokol (2014-05-12 10.33.07) (2014-05-12 10.33.07).err"},
        {"a.b.csv", "a.b (2014-05-12 10.33.07).csv"},
        {"dir/log.sdf", "log (2014-05-12 10.33.07).sdf"},
        {"", " (2014-05-12 10.33.07)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tomvera::InsertFileDate(c.text, when), c.expected) << c.text;
    // Single-digit month, day and time fields come zero-padded.
    EXPECT_EQ(tomvera::InsertFileDate("x.err", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
              "x (2026-01-02 03.04.05).err");
}

} // namespace
