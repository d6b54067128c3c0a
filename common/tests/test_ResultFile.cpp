// The fault protocol: units and their numbering, append and overwrite, what
// device texts can and cannot do to the file, the save dialog's defaults,
// VIN detection and the proposed names. Files are read back with the small
// reader of result_reader.h, never with the writer's own INI class.
#include "common/ResultFile.h"
#include "common/tests/result_reader.h"
#include "platform/safefile.h"
#include "testsupport/testsupport.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <cerrno>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace velstra;

namespace {

class ResultFileTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QString folder = home.path() + QStringLiteral("/Data");
    QString file = folder + QStringLiteral("/Skoda_Octavia_01-02-2026.err");

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder)); }

    static ResultUnit Unit(const QString& car = QStringLiteral("Octavia II"))
    {
        ResultUnit u;
        u.Serial = QStringLiteral("ZV02-00123");
        u.Started = QDateTime(QDate(2026, 2, 1), QTime(14, 5, 9));
        u.Comment = QStringLiteral("Customer Novák");
        u.VIN = QStringLiteral("TMBJJ7NE8E0123456");
        u.Plate = QStringLiteral("1AB 2345");
        u.Module = ResultSelection{QStringLiteral("Škoda"), 0x1A, car, 0x2B3C, QStringLiteral("Engine"), 0xABCDEF,
                                   QStringLiteral("1.9 TDI"), 0xFFFE, -2};
        u.IdentLines = {QStringLiteral("Part no.\t\t\t03G906016"), QStringLiteral("Coding\t\t\t00072")};
        u.Params = QStringList{QStringLiteral("Engine speed\t\t\t820 rpm"), QStringLiteral("Coolant")};
        u.ParamDetails = true;
        u.ProcedureName = QStringLiteral("Measured values");
        u.DisplayFlags = 12;
        u.ParamTypes = {0x4000001, 0x400001E};
        return u;
    }

    resultreader::Ini Read() const { return resultreader::Parse(testsupport::ReadFileBytes(file)); }
};

TEST_F(ResultFileTest, FirstUnitHasNoSuffixAndItsKeysInOrder)
{
    QString error;
    ASSERT_TRUE(WriteResultFile(file, Unit(), false, &error)) << error.toStdString();
    const resultreader::Ini ini = Read();
    EXPECT_TRUE(ini.crlf);
    EXPECT_TRUE(ini.stray.isEmpty());
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS"}));
    EXPECT_EQ(ini.find("INFO")->keyNames(), QStringList({"Serial", "Time", "Date", "Version", "Name", "VIN", "SPZ"}));
    EXPECT_EQ(ini.value("INFO", "Serial"), "ZV02-00123");
    EXPECT_EQ(ini.value("INFO", "Version"), "1.0");
    EXPECT_EQ(ini.value("INFO", "Name"), QString::fromUtf8("Customer Novák"));
    EXPECT_EQ(ini.value("INFO", "SPZ"), "1AB 2345");
    EXPECT_FALSE(ini.value("INFO", "Time").isEmpty());
    EXPECT_FALSE(ini.value("INFO", "Date").isEmpty());

    const resultreader::Section* m = ini.find("MODULE");
    EXPECT_EQ(m->keyNames(),
              QStringList({"Manuf", "Manuf123", "Car", "Car123", "ECU", "ECU123", "Type", "Type123", "Mserial"}));
    EXPECT_EQ(m->value("Manuf"), QString::fromUtf8("Škoda"));   // Windows-1250 on disk
    EXPECT_EQ(m->value("Manuf123"), "0x1A");
    EXPECT_EQ(m->value("Car123"), "0x2B3C");
    EXPECT_EQ(m->value("ECU123"), "0xABCDEF");
    EXPECT_EQ(m->value("Type123"), "65534");   // unsigned
    EXPECT_EQ(m->value("Mserial"), "-2");      // signed

    const resultreader::Section* id = ini.find("IDENTIFICATION");
    EXPECT_EQ(id->keyNames(), QStringList({"count", "idn1", "idn2"}));
    EXPECT_EQ(id->value("count"), "2");
    EXPECT_EQ(id->value("idn1"), "Part no.\t\t\t03G906016");

    const resultreader::Section* p = ini.find("PARAMETERS");
    EXPECT_EQ(p->keyNames(), QStringList({"count", "name", "flags", "par1", "type1", "par2", "type2"}));
    EXPECT_EQ(p->value("count"), "2");
    EXPECT_EQ(p->value("name"), "Measured values");
    EXPECT_EQ(p->value("flags"), "12");
    EXPECT_EQ(p->value("par1"), "Engine speed\t\t\t820 rpm");
    EXPECT_EQ(p->value("par2"), "Coolant");
    EXPECT_EQ(p->value("type1"), "67108865");
    EXPECT_EQ(p->value("type2"), "67108894");
}

TEST_F(ResultFileTest, AppendedUnitsAreNumberedAndKeepTheHeader)
{
    ASSERT_TRUE(WriteResultFile(file, Unit(QStringLiteral("first")), false));
    ResultUnit second = Unit(QStringLiteral("second"));
    second.Comment.clear();
    second.VIN.clear();
    second.Plate.clear();
    second.Serial = QStringLiteral("other serial");
    ASSERT_TRUE(WriteResultFile(file, second, true));
    ResultUnit third = Unit(QStringLiteral("third"));
    third.Comment = QStringLiteral("new comment");
    ASSERT_TRUE(WriteResultFile(file, third, true));

    const resultreader::Ini ini = Read();
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS", "MODULE_01",
                                        "IDENTIFICATION_01", "PARAMETERS_01", "MODULE_02", "IDENTIFICATION_02",
                                        "PARAMETERS_02"}));
    EXPECT_EQ(ini.value("MODULE", "Car"), "first");
    EXPECT_EQ(ini.value("MODULE_01", "Car"), "second");
    EXPECT_EQ(ini.value("MODULE_02", "Car"), "third");
    // An append never starts the header again; empty fields keep their values,
    // a new comment replaces the old one in its place.
    EXPECT_EQ(ini.find("INFO")->keyNames(), QStringList({"Serial", "Time", "Date", "Version", "Name", "VIN", "SPZ"}));
    EXPECT_EQ(ini.value("INFO", "Serial"), "ZV02-00123");
    EXPECT_EQ(ini.value("INFO", "Name"), "new comment");
    EXPECT_EQ(ini.value("INFO", "VIN"), "TMBJJ7NE8E0123456");
}

TEST_F(ResultFileTest, OverwriteStartsTheFileAgain)
{
    // Someone else's lines and an earlier unit: all of it goes.
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "; kept by nobody\r\n[INFO]\r\nName=old\r\nVIN=OLDVIN\r\n"
                                                  "[MODULE]\r\nCar=old\r\n[MODULE_01]\r\nCar=older\r\n"
                                                  "[ERRORS_01]\r\ncount=0\r\n"));
    ResultUnit u = Unit(QStringLiteral("fresh"));
    u.VIN.clear();
    ASSERT_TRUE(WriteResultFile(file, u, false));
    const resultreader::Ini ini = Read();
    EXPECT_TRUE(ini.stray.isEmpty());
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS"}));
    EXPECT_EQ(ini.value("MODULE", "Car"), "fresh");
    EXPECT_FALSE(ini.find("INFO")->has("VIN"));
}

TEST_F(ResultFileTest, ErrorSectionsOfTheOtherStarterTakePartInTheNumbering)
{
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "[INFO]\r\nVersion=1.0\r\n\r\n[MODULE]\r\nCar=a\r\n\r\n"
                                                  "[ERRORS_01]\r\ncount=0\r\n"));
    ASSERT_TRUE(WriteResultFile(file, Unit(), true));
    const resultreader::Ini ini = Read();
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "ERRORS_01", "MODULE_02", "IDENTIFICATION_02",
                                        "PARAMETERS_02"}));
}

TEST(ResultUnitSuffix, LowestFreeNumberOnceAnUnsuffixedUnitExists)
{
    QStringList hundred = {"INFO", "MODULE"};
    for (int n = 1; n < 100; ++n)
        hundred << QStringLiteral("PARAMETERS_%1").arg(n, 2, 10, QLatin1Char('0'));
    const struct {
        QStringList sections;
        QString suffix;
    } cases[] = {
        {{}, ""},
        {{"INFO"}, ""},
        {{"INFO", "MODULE_01"}, ""},   // the search starts only from an unsuffixed unit
        {{"MODULE"}, "_01"},
        {{"errors"}, "_01"},           // names compare without case
        {{"MODULE", "MODULE_01", "PARAMETERS_02"}, "_03"},
        {{"IDENTIFICATION", "MODULE_02"}, "_01"},
        {hundred, "_100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextUnitSuffix(c.sections), c.suffix) << c.sections.join(',').toStdString();
}

TEST_F(ResultFileTest, DeviceTextsCannotAddKeysOrSections)
{
    ResultUnit u = Unit(QStringLiteral("car\r\n[INFO]\r\nVIN=forged"));
    u.Comment = QStringLiteral("line one\r\nline two\n[MODULE_09]");
    u.IdentLines = {QStringLiteral("Name\t\t\tvalue\nsecond=1")};
    u.Params = QStringList{QStringLiteral("Row\t\t\t1\r\n2")};
    u.ParamTypes = {1};
    ASSERT_TRUE(WriteResultFile(file, u, false));
    const resultreader::Ini ini = Read();
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS"}));
    EXPECT_EQ(ini.value("INFO", "Name"), "line one, line two, [MODULE_09]");
    EXPECT_EQ(ini.value("INFO", "VIN"), "TMBJJ7NE8E0123456");
    EXPECT_EQ(ini.value("MODULE", "Car"), "car, [INFO], VIN=forged");
    EXPECT_EQ(ini.value("IDENTIFICATION", "idn1"), "Name\t\t\tvalue, second=1");
    EXPECT_EQ(ini.value("PARAMETERS", "par1"), "Row\t\t\t1, 2");
}

TEST_F(ResultFileTest, TheOtherStartersSectionsAsOptions)
{
    ResultUnit u = Unit();
    u.ParamDetails = false;
    u.Params.reset();
    u.IdentLines.clear();
    u.Errors = QStringList{QStringLiteral("P0301 Misfire")};
    ASSERT_TRUE(WriteResultFile(file, u, false));
    ResultUnit p = Unit();
    p.ParamDetails = false;
    ASSERT_TRUE(WriteResultFile(file, p, true));
    const resultreader::Ini ini = Read();
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS", "MODULE_01",
                                        "IDENTIFICATION_01", "PARAMETERS_01"}));
    EXPECT_EQ(ini.value("IDENTIFICATION", "count"), "0");
    EXPECT_EQ(ini.find("ERRORS")->keyNames(), QStringList({"count", "err1"}));
    EXPECT_EQ(ini.find("PARAMETERS_01")->keyNames(), QStringList({"count", "par1", "par2"}));
}

TEST_F(ResultFileTest, AFailedSaveLeavesTheEarlierFileWhole)
{
    ASSERT_TRUE(WriteResultFile(file, Unit(), false));
    const QByteArray before = testsupport::ReadFileBytes(file);

    // A link planted under the chosen name is never written through.
    const QString victim = home.path() + QStringLiteral("/victim.txt");
    ASSERT_TRUE(testsupport::WriteFileBytes(victim, "precious"));
    const QString link = folder + QStringLiteral("/link.err");
    ASSERT_TRUE(QFile::link(victim, link));
    QString error;
    EXPECT_FALSE(WriteResultFile(link, Unit(), false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "precious");

    // A folder that is not there: nothing written, the reason told.
    error.clear();
    EXPECT_FALSE(WriteResultFile(folder + QStringLiteral("/missing/x.err"), Unit(), false, &error));
    EXPECT_FALSE(error.isEmpty());

    // A file too large to be a protocol is never replaced.
    const QString big = folder + QStringLiteral("/big.err");
    ASSERT_TRUE(testsupport::WriteFileBytes(big, QByteArray(17 * 1024 * 1024, 'x')));
    EXPECT_FALSE(WriteResultFile(big, Unit(), true, &error));
    EXPECT_EQ(QFileInfo(big).size(), 17 * 1024 * 1024);

    EXPECT_EQ(testsupport::ReadFileBytes(file), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);   // no temporary files left
}

// A save that starts a file anew takes its name only as agreed when the
// name was looked at: the same file as WriteResultFile writes, never over a
// file that appeared meanwhile or one that changed since the user agreed
// to replace it; the errno of a failure for the program's own words.
TEST_F(ResultFileTest, ANewFileIsWrittenOnlyAsTheUserAgreed)
{
    ASSERT_TRUE(WriteResultFile(file, Unit(), false));
    const QByteArray expected = testsupport::ReadFileBytes(file);
    ASSERT_TRUE(QFile::remove(file));

    QString error;
    int err = -1;
    EXPECT_EQ(WriteNewResultFile(file, Unit(), std::nullopt, &error, &err), platform::NewFile::Created);
    EXPECT_EQ(testsupport::ReadFileBytes(file), expected);

    // The name was free when looked at; now a file stands there.
    EXPECT_EQ(WriteNewResultFile(file, Unit(QStringLiteral("other")), std::nullopt, &error, &err),
              platform::NewFile::Taken);
    EXPECT_EQ(err, EEXIST);
    EXPECT_EQ(testsupport::ReadFileBytes(file), expected);

    // The user agreed to replace it; it was written to since.
    const auto agreed = platform::AgreeToReplace(file);
    ASSERT_TRUE(testsupport::WriteFileBytes(file, expected + "[NOTE]\r\n"));
    EXPECT_EQ(WriteNewResultFile(file, Unit(QStringLiteral("other")), agreed), platform::NewFile::Taken);
    EXPECT_EQ(testsupport::ReadFileBytes(file), expected + "[NOTE]\r\n");
    EXPECT_EQ(WriteNewResultFile(file, Unit(QStringLiteral("other")), platform::AgreeToReplace(file)),
              platform::NewFile::Created);
    EXPECT_EQ(resultreader::Parse(testsupport::ReadFileBytes(file)).value("MODULE", "Car"), "other");

    // A folder that is not there, and one that cannot be written: the
    // system's reason as a number, nothing made.
    EXPECT_EQ(WriteNewResultFile(folder + QStringLiteral("/abc/.err"), Unit(), std::nullopt, &error, &err),
              platform::NewFile::Failed);
    EXPECT_EQ(err, ENOENT);
    EXPECT_TRUE(error.startsWith(folder + QStringLiteral("/abc/.err: "))) << error.toStdString();
    EXPECT_FALSE(WriteResultFile(folder + QStringLiteral("/abc/x.err"), Unit(), true, &error, &err));
    EXPECT_EQ(err, ENOENT);
    const QString locked = folder + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    if (::access(QFile::encodeName(locked).constData(), W_OK) != 0) {   // not when the tests run as root
        EXPECT_EQ(WriteNewResultFile(locked + QStringLiteral("/x.err"), Unit(), std::nullopt, &error, &err),
                  platform::NewFile::Failed);
        EXPECT_EQ(err, EACCES);
        EXPECT_FALSE(WriteResultFile(locked + QStringLiteral("/x.err"), Unit(), true, &error, &err));
        EXPECT_EQ(err, EACCES);
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);   // no temporary files left
}

// An append adds its unit only to the file the user agreed to add to, as
// it stood when asked, and only while the name still names it unchanged:
// a file another program moved under the name, the agreed file written to
// or held by another program, a folder or a link in its place, all stay as
// they are and the caller hears Changed; a file that has gone leaves
// nothing to add to (Gone, nothing made); a link agreed on is never
// followed (Refused). The same at the very moment the merged file takes
// the name, and at the replace itself. The untouched agreed file gets its unit as before.
TEST_F(ResultFileTest, AUnitIsAddedOnlyToTheFileAgreedOn)
{
    const QByteArray theirs("[INFO]\r\nName=THIRD PROGRAM FILE\r\n");
    const QString victim = home.path() + QStringLiteral("/victim.err");
    ASSERT_TRUE(testsupport::WriteFileBytes(victim, theirs));
    // Before: while the question is open; AtTheStore: as the merged file is
    // about to take the name; AtTheReplace: after the last look, at the very
    // moment it replaces the file (a program that takes no lock).
    enum When { Before, AtTheStore, AtTheReplace };
    struct Case {
        const char* what;
        When when;
        std::function<void()> change;   // what another program does to the name
        platform::Rewrite result;
        std::function<QByteArray(const QByteArray& ours)> after;   // the name's bytes afterwards; empty: nothing there
    };
    auto moveTheirsIn = [&] {
        ASSERT_TRUE(testsupport::WriteFileBytes(file + ".x", theirs));
        ASSERT_EQ(::rename(QFile::encodeName(file + ".x").constData(), QFile::encodeName(file).constData()), 0);
    };
    auto writeToIt = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write("[NOTE]\r\n"), 8);
    };
    std::unique_ptr<platform::HeldFile> holder;
    const Case cases[] = {
        {"untouched", Before, [] {}, platform::Rewrite::Stored, {}},
        {"another program's file moved under the name", Before, moveTheirsIn, platform::Rewrite::Changed,
         [&](const QByteArray&) { return theirs; }},
        {"the agreed file written to", Before, writeToIt, platform::Rewrite::Changed,
         [](const QByteArray& ours) { return ours + "[NOTE]\r\n"; }},
        {"the agreed file removed", Before, [&] { ASSERT_TRUE(QFile::remove(file)); }, platform::Rewrite::Gone,
         [](const QByteArray&) { return QByteArray(); }},
        {"a folder in its place", Before,
         [&] {
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QDir().mkpath(file));
         },
         platform::Rewrite::Changed, [](const QByteArray&) { return QByteArray(); }},
        {"a link in its place", Before,
         [&] {
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QFile::link(victim, file));
         },
         platform::Rewrite::Changed, [&](const QByteArray&) { return theirs; }},
        {"the agreed file held by another program", Before,
         [&] {
             holder = std::make_unique<platform::HeldFile>();
             ASSERT_EQ(holder->Hold(file, 0), platform::HeldFile::Held);
         },
         platform::Rewrite::Changed, [](const QByteArray& ours) { return ours; }},
        {"another program's file moved under the name at the store", AtTheStore, moveTheirsIn,
         platform::Rewrite::Changed, [&](const QByteArray&) { return theirs; }},
        {"the agreed file written to at the store", AtTheStore, writeToIt, platform::Rewrite::Changed,
         [](const QByteArray& ours) { return ours + "[NOTE]\r\n"; }},
        {"another program's file moved under the name at the replace", AtTheReplace, moveTheirsIn,
         platform::Rewrite::Changed, [&](const QByteArray&) { return theirs; }},
        {"the agreed file removed at the replace", AtTheReplace, [&] { ASSERT_TRUE(QFile::remove(file)); },
         platform::Rewrite::Gone, [](const QByteArray&) { return QByteArray(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(file).removeRecursively();
        QFile::remove(file);
        ASSERT_TRUE(WriteResultFile(file, Unit(QStringLiteral("first")), false));
        const QByteArray ours = testsupport::ReadFileBytes(file);
        const auto agreed = platform::AgreeToReplace(file);   // the question is asked
        if (c.when == Before)
            c.change();
        else if (c.when == AtTheStore)
            platform::SetBeforeNameTakenForTest([&](const QString&) {
                platform::SetBeforeNameTakenForTest({});
                c.change();
            });
        else
            platform::SetBeforeReplaceForTest([&](const QString&) {
                platform::SetBeforeReplaceForTest({});
                c.change();
            });
        QString error;
        int err = -1;
        EXPECT_EQ(AppendResultFile(file, Unit(QStringLiteral("second")), agreed, &error, &err), c.result);
        platform::SetBeforeNameTakenForTest({});
        platform::SetBeforeReplaceForTest({});
        holder.reset();
        if (c.result == platform::Rewrite::Stored) {
            const resultreader::Ini ini = Read();
            EXPECT_EQ(ini.value("MODULE", "Car"), "first");
            EXPECT_EQ(ini.value("MODULE_01", "Car"), "second");
            EXPECT_EQ(ini.value("INFO", "Name"), QString::fromUtf8("Customer Novák"));
        } else {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(testsupport::ReadFileBytes(file), c.after(ours));
            if (c.result == platform::Rewrite::Gone)
                EXPECT_FALSE(QFileInfo::exists(file) || QFileInfo(file).isSymLink());
        }
        EXPECT_EQ(testsupport::ReadFileBytes(victim), theirs);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".velstra-tmp-"),
                  QStringList());
    }

    // A link agreed on is not followed into the file it points to.
    QDir(file).removeRecursively();
    QFile::remove(file);
    ASSERT_TRUE(QFile::link(victim, file));
    EXPECT_EQ(AppendResultFile(file, Unit(), platform::AgreeToReplace(file)), platform::Rewrite::Refused);
    EXPECT_EQ(testsupport::ReadFileBytes(victim), theirs);
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    // Nothing agreed (the name was free when looked at): nothing is added
    // to what stands there now, nor made.
    QFile::remove(file);
    ASSERT_TRUE(testsupport::WriteFileBytes(file, theirs));
    EXPECT_EQ(AppendResultFile(file, Unit(), std::nullopt), platform::Rewrite::Changed);
    EXPECT_EQ(testsupport::ReadFileBytes(file), theirs);
    QFile::remove(file);
    EXPECT_EQ(AppendResultFile(file, Unit(), std::nullopt), platform::Rewrite::Gone);
    EXPECT_FALSE(QFileInfo::exists(file));
    // A file too large to be a protocol is never rewritten; the reason is
    // the system's.
    const QString big = folder + QStringLiteral("/big.err");
    ASSERT_TRUE(testsupport::WriteFileBytes(big, QByteArray(17 * 1024 * 1024, 'x')));
    int err = 0;
    EXPECT_EQ(AppendResultFile(big, Unit(), platform::AgreeToReplace(big), nullptr, &err), platform::Rewrite::Failed);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(QFileInfo(big).size(), 17 * 1024 * 1024);
}

TEST_F(ResultFileTest, DefaultsComeFromTheEarlierProtocol)
{
    ResultDefaults d = ReadResultDefaults(file, QStringLiteral("Fabia"));
    EXPECT_EQ(d.Vehicle, "Fabia");
    EXPECT_TRUE(d.Comment.isEmpty() && d.VIN.isEmpty() && d.Plate.isEmpty());

    ASSERT_TRUE(WriteResultFile(file, Unit(QStringLiteral("Octavia RS")), false));
    d = ReadResultDefaults(file, QStringLiteral("Fabia"));
    EXPECT_EQ(d.Vehicle, "Octavia RS");
    EXPECT_EQ(d.Comment, QString::fromUtf8("Customer Novák"));
    EXPECT_EQ(d.VIN, "TMBJJ7NE8E0123456");
    EXPECT_EQ(d.Plate, "1AB 2345");

    ASSERT_TRUE(testsupport::WriteFileBytes(file, "[INFO]\r\nName=only a name\r\n"));
    d = ReadResultDefaults(file, QStringLiteral("Fabia"));
    EXPECT_EQ(d.Vehicle, "Fabia");
    EXPECT_EQ(d.Comment, "only a name");
}

// A protocol a text editor saved in UTF-8 with its byte-order mark: the
// archive's reader and the save dialog's defaults read it whole, Czech
// letters kept; a unit appended to it (either way a starter adds one)
// follows its first unit in UTF-8, the file keeping its mark and every
// line it held, so the archive reads the new unit's letters that
// Windows-1250 lacks.
TEST_F(ResultFileTest, AProtocolSavedInUtf8WithItsMarkIsReadWholeAndAppendedToInUtf8)
{
    const QByteArray marked = "\xEF\xBB\xBF[INFO]\r\nName=Z\xC3\xA1kazn\xC3\xADk Nov\xC3\xA1k\r\n"
                              "VIN=TMBJJ7NE8E0123456\r\n[MODULE]\r\nCar=\xC5\xA0koda Fabia\r\n"
                              "[IDENTIFICATION]\r\ncount=1\r\nidn1=D\xC3\xADl\t\t\t03G\r\n";
    for (const bool agreed : {false, true}) {
        SCOPED_TRACE(agreed ? "added to the agreed file" : "added to the file");
        ASSERT_TRUE(testsupport::WriteFileBytes(file, marked));
        const ResultFileReader reader(file);
        EXPECT_EQ(reader.Info(resultfile::Name), QString::fromUtf8("Zákazník Novák"));
        EXPECT_EQ(reader.Module(0, resultfile::Car), QString::fromUtf8("Škoda Fabia"));
        EXPECT_EQ(reader.IdentLine(0, 1), QString::fromUtf8("Díl\t\t\t03G"));
        const ResultDefaults d = ReadResultDefaults(file, QStringLiteral("Octavia"));
        EXPECT_EQ(d.Comment, QString::fromUtf8("Zákazník Novák"));
        EXPECT_EQ(d.Vehicle, QString::fromUtf8("Škoda Fabia"));

        ResultUnit unit = Unit(QString::fromUtf8("Octavia λ 😀"));
        unit.Comment.clear();
        unit.Plate.clear();
        unit.IdentLines = {QString::fromUtf8("Größe\t\t\tà")};
        if (agreed) {
            QString error;
            ASSERT_EQ(AppendResultFile(file, unit, platform::AgreeToReplace(file), &error), platform::Rewrite::Stored)
                << error.toStdString();
        } else {
            ASSERT_TRUE(WriteResultFile(file, unit, true));
        }
        const QByteArray bytes = testsupport::ReadFileBytes(file);
        EXPECT_TRUE(bytes.startsWith(marked)) << bytes.left(200).toStdString();
        EXPECT_TRUE(bytes.contains("\r\n[MODULE_01]\r\nManuf=\xC5\xA0koda\r\n")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains("\r\nCar=Octavia \xCE\xBB \xF0\x9F\x98\x80\r\n")) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains("\r\nidn1=Gr\xC3\xB6\xC3\x9F" "e\t\t\t\xC3\xA0\r\n")) << bytes.toStdString();
        const ResultFileReader back(file);
        EXPECT_EQ(back.Info(resultfile::Name), QString::fromUtf8("Zákazník Novák"));
        EXPECT_EQ(back.Module(0, resultfile::Car), QString::fromUtf8("Škoda Fabia"));
        EXPECT_EQ(back.Module(1, resultfile::Car), QString::fromUtf8("Octavia λ 😀"));
        EXPECT_EQ(back.IdentLine(1, 1), QString::fromUtf8("Größe\t\t\tà"));
        EXPECT_EQ(back.Info(resultfile::VIN), "TMBJJ7NE8E0123456");
    }
}

// Windows-1250 text behind a byte-order mark, bytes Windows-1250 has no
// letter for, and a name a text editor saved in UTF-8 without the mark: the
// reader and the save dialog's defaults read them as Windows-1250 (a
// no-break space at an end is part of the value), and an appended unit
// leaves every line of the file as it was, only the mark left out.
TEST_F(ResultFileTest, AProtocolInWindows1250KeepsEveryByteWhenAppendedTo)
{
    struct Case {
        const char* what;
        QByteArray mark;
        QByteArray name;      // [INFO] Name on disk
        const char* shown;    // as read (UTF-8)
    };
    const Case cases[] = {
        {"Windows-1250 behind the mark", "\xEF\xBB\xBF", "Z\xE1kazn\xEDk \xD8" "eho\xF8", "Zákazník Řehoř"},
        {"bytes without a letter", "", "\x81\x83\x88\x90\x98\xA0", "\xC2\x81\xC2\x83\xC2\x88\xC2\x90\xC2\x98\xC2\xA0"},
        {"UTF-8 without a mark", "", "Pl\xC5\xA0", "Pl\xC4\xB9\xC2\xA0"},   // "PlŠ": its last byte reads as a no-break space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray info = "[INFO]\r\nName=" + c.name + "\r\nVIN=TMBJJ7NE8E0123456\r\n";
        const QByteArray module = "[MODULE]\r\nCar=\x8Akoda Fabia\r\n";
        ASSERT_TRUE(testsupport::WriteFileBytes(file, c.mark + info + module));
        const ResultFileReader reader(file);
        EXPECT_EQ(reader.Info(resultfile::Name), QString::fromUtf8(c.shown));
        EXPECT_EQ(reader.Module(0, resultfile::Car), QString::fromUtf8("Škoda Fabia"));
        EXPECT_EQ(ReadResultDefaults(file, QStringLiteral("Octavia")).Comment, QString::fromUtf8(c.shown));

        ResultUnit unit = Unit();
        unit.Comment.clear();
        ASSERT_TRUE(WriteResultFile(file, unit, true));
        const QByteArray bytes = testsupport::ReadFileBytes(file);
        EXPECT_TRUE(bytes.startsWith(info)) << bytes.left(80).toStdString();
        EXPECT_TRUE(bytes.contains("\r\n" + module)) << bytes.left(120).toStdString();
        const resultreader::Ini ini = Read();
        ASSERT_NE(ini.find("MODULE_01"), nullptr);
        EXPECT_EQ(ini.find("MODULE_01")->value("Car"), "Octavia II");
    }
}

// A unit with letters Windows-1250 lacks (a comment and a plate typed so,
// in the suite's other languages) is written in UTF-8 with its mark, each
// way a starter writes: a new protocol, and one in Windows-1250 that a unit
// is added to, whose other lines read as before. The archive reads every letter;
// a unit whose letters fit leaves the protocol Windows-1250.
TEST_F(ResultFileTest, AUnitWithLettersWindows1250LacksTurnsTheProtocolUtf8)
{
    const QString comment = QString::fromUtf8("Año, città λ 😀");
    const QString plate = QString::fromUtf8("modèles 1");
    const QByteArray czech = "[INFO]\r\nName=Z\xE1kazn\xEDk \xD8" "eho\xF8\r\n[MODULE]\r\nCar=\x8Akoda Fabia\r\n";
    enum Way { New, Written, Appended };
    for (const Way way : {New, Written, Appended}) {
        for (const bool fits : {false, true}) {
            SCOPED_TRACE(int(way) * 2 + fits);
            QFile::remove(file);
            if (way != New)
                ASSERT_TRUE(testsupport::WriteFileBytes(file, czech));
            ResultUnit unit = Unit();
            unit.Comment = fits ? QString::fromUtf8("Zákazník Šťastný") : comment;
            unit.Plate = fits ? QStringLiteral("1AB 2345") : plate;
            QString error;
            switch (way) {
            case New:
                ASSERT_EQ(WriteNewResultFile(file, unit, std::nullopt, &error), platform::NewFile::Created);
                break;
            case Written:
                ASSERT_TRUE(WriteResultFile(file, unit, true, &error)) << error.toStdString();
                break;
            case Appended:
                ASSERT_EQ(AppendResultFile(file, unit, platform::AgreeToReplace(file), &error),
                          platform::Rewrite::Stored);
                break;
            }
            const QByteArray bytes = testsupport::ReadFileBytes(file);
            EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), !fits);
            // The line kept, as the same characters in either form.
            if (way != New)
                EXPECT_TRUE(bytes.contains(fits ? QByteArray("\r\n[MODULE]\r\nCar=\x8Akoda Fabia\r\n")
                                                : QByteArray("\r\n[MODULE]\r\nCar=\xC5\xA0koda Fabia\r\n")))
                    << bytes.toStdString();
            const ResultFileReader back(file);
            const int added = way == New ? 0 : 1;
            if (way != New)
                EXPECT_EQ(back.Module(0, resultfile::Car), QString::fromUtf8("Škoda Fabia"));
            EXPECT_EQ(back.Info(resultfile::Name), unit.Comment);
            EXPECT_EQ(back.Info(resultfile::SPZ), unit.Plate);
            EXPECT_EQ(back.Module(added, resultfile::Manuf), QString::fromUtf8("Škoda"));
            EXPECT_EQ(back.Module(added, resultfile::Car), "Octavia II");
        }
    }
}

TEST(ResultVin, IdentificationLinesGiveAVinOnlyWhenItLooksLikeOne)
{
    const struct {
        const char* value;
        bool vin;
    } cases[] = {
        {"TMBJJ7NE8E0123456", true},    // letters and digits
        {"1M8GDM9AXKP042788", true},    // a letter among the first three is enough
        {"12345678901234567", false},   // all digits
        {"123ABCDEFGHJKLMN7", false},   // digits only in the first three places
        {"TMBJJ7NE8E012345", false},    // 16: too short
        {"TMBJJ7NE8E01234567", false},  // 18: too long
        {"ABCDEFGHJKLMNPRST", false},   // letters only
        {"TMBJJ7NE8E01234-6", false},   // not a letter or digit
        {"TMBJJ7NE8E01234Š6", false},   // letters of the alphabet only
    };
    for (const auto& c : cases) {
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(IsVin(value), c.vin) << c.value;
        EXPECT_EQ(FindVin({QStringLiteral("VIN\t\t\t") + value}), c.vin ? value : QString()) << c.value;
    }
    // The first line that gives one wins; lines without the three TABs never do.
    EXPECT_EQ(FindVin({QStringLiteral("TMBJJ7NE8E0000001"), QStringLiteral("VIN\t\t\t12345678901234567"),
                       QStringLiteral("VIN\t\t\tTMBJJ7NE8E0000002"), QStringLiteral("VIN\t\t\tTMBJJ7NE8E0000003")}),
              "TMBJJ7NE8E0000002");
    EXPECT_EQ(FindVin({}), "");
}

TEST_F(ResultFileTest, ProposedNamesAreNumberedAndSafe)
{
    const QDate day(2026, 3, 7);
    EXPECT_EQ(ProposedResultName(QStringLiteral("Mercedes/Benz"), QStringLiteral("Sprinter: 2.2 \"CDI\""), day),
              "Mercedes_Benz_Sprinter_ 2.2 _CDI__07-03-2026");
    EXPECT_EQ(ProposedResultName(QStringLiteral("A\\B"), QStringLiteral("C*?<>|\t"), day), "A_B_C_______07-03-2026");

    const QString name = ProposedResultName(QStringLiteral("Škoda"), QStringLiteral("Fabia"), day);
    const QString ext = QStringLiteral(".err");
    EXPECT_EQ(NumberedResultName(folder, name, ext), name);
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + "/" + name + ext, ""));
    EXPECT_EQ(NumberedResultName(folder, name, ext), name + "_(1)");
    EXPECT_EQ(NumberedResultName(folder + "/", name, ext), name + "_(1)");
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + "/" + name + "_(1)" + ext, ""));
    EXPECT_EQ(NumberedResultName(folder, name, ext), name + "_(2)");
}

TEST(ResultNames, ExtensionReplacedOrAdded)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/d/log", "/d/log.csv"},
        {"/d/log.txt", "/d/log.csv"},
        {"/d/log.CSV", "/d/log.csv"},
        {"/d/a.b/log", "/d/a.b/log.csv"},   // a dot in the folder is no extension
        {"/d/.hidden", "/d/.hidden.csv"},
        {"/d/log.tar.gz", "/d/log.tar.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithExtension(QString::fromUtf8(c.in), QStringLiteral(".csv")), QString::fromUtf8(c.out)) << c.in;
}

} // namespace
