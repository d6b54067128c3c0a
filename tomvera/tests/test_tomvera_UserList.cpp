// The customer register: loading, lookups, saving with the id counter, new
// ids, saves and erases over files other archives change, the name list and
// the stable sort.
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "testsupport/testsupport.h"
#include "tomvera/UserList.h"
#include "tomvera/UserTableModel.h"
#include "tomvera/Lang.h"
#include <QAbstractItemModelTester>
#include <climits>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// INI files written here take their lock files in a home of the program's own.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testsupport::HomeEnvironment);

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using tomvera::UserList;

class Register : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString users() const { return dir.path() + "/Users/"; }
    QString settings() const { return dir.path() + "/Archive/"; }
    QString tomveraIni() const { return settings() + "Tomvera.ini"; }
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(users()));
        ASSERT_TRUE(QDir().mkpath(settings()));
    }
    void File(const QString& name, const QByteArray& text) { ASSERT_TRUE(WriteFileBytes(users() + name, text)); }
    void Customer(const QString& file, const QByteArray& id, const QByteArray& fullName)
    {
        File(file, "[MAIN]\r\nIDName=" + id + "\r\nFullName=" + fullName + "\r\n");
    }
    void Counter(int n)
    {
        ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nUserFileCounter=" + QByteArray::number(n) + "\r\n"));
    }
    int StoredCounter() const
    {
        return platform::TIniFile(tomveraIni()).ReadInteger("setup", "UserFileCounter", -1);
    }
    static UserList::user_t User(const QString& id, const QString& name, const QString& car = {},
                                 const QString& spz = {}, const QString& address = {})
    {
        UserList::user_t u;
        u.IDName = id;
        u.FullName = name;
        u.CarName = car;
        u.SPZ = spz;
        u.Address = address;
        return u;
    }
    static std::string Ids(const UserList& list)
    {
        QStringList ids;
        for (const auto& u : list.Users())
            ids << u.IDName;
        return ids.join(' ').toStdString();
    }
};

TEST_F(Register, ACustomerIsFoundByItsIdAndSavedIntoTheFileItCameFrom)
{
    const QByteArray abc = "; zapsal servis\r\n[MAIN]\r\nIDName=U7\r\nFullName=Eva Mal\xE1\r\nAddress=Brno\r\n"
                           "[CAR]\r\nVIN=TMBJJ7NE8F0123456\r\n[POZNAMKY]\r\nx=1\r\n";
    File("abc.ini", abc);
    Counter(2);
    UserList list(users(), settings());
    ASSERT_EQ(list.Count(), 1);
    UserList::user_t u = list.FindUser("U7");
    EXPECT_EQ(u.FullName, QString::fromUtf8("Eva Malá"));
    EXPECT_EQ(u.VIN, "TMBJJ7NE8F0123456");
    EXPECT_EQ(u.FileName, "abc.ini");

    u.SPZ = "2BC 3456";
    ASSERT_TRUE(list.SetUser(u));
    // The file it came from takes the values; its other lines stay, and no
    // file of the id's name is made beside it.
    const QByteArray saved = ReadFileBytes(users() + "abc.ini");
    EXPECT_TRUE(saved.startsWith("; zapsal servis\r\n[MAIN]\r\nIDName=U7\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[POZNAMKY]\r\nx=1\r\n"));
    const platform::TIniFile ini(users() + "abc.ini");
    EXPECT_EQ(ini.ReadString("MAIN", "FullName"), QString::fromUtf8("Eva Malá"));
    EXPECT_EQ(ini.ReadString("CAR", "SPZ"), "2BC 3456");
    EXPECT_EQ(ini.ReadString("CAR", "VIN"), "TMBJJ7NE8F0123456");
    EXPECT_EQ(QDir(users()).entryList(QDir::Files | QDir::Hidden), QStringList{"abc.ini"});
    EXPECT_EQ(list.Count(), 1);   // replaced in the list, not appended
    EXPECT_EQ(StoredCounter(), 7);
}

// A customer's file and Tomvera.ini saved by a text editor in UTF-8 with
// the byte-order mark: read whole, letters kept; a save writes the customer
// back in UTF-8 with the mark, its other lines as they stand and a changed
// value with letters Windows-1250 lacks, as the archive reads it again.
TEST_F(Register, FilesSavedInUtf8WithTheMarkAreReadWholeAndSavedSo)
{
    File("U7.ini", "\xEF\xBB\xBF[MAIN]\r\nIDName=U7\r\nFullName=Eva Mal\xC3\xA1\r\n[CAR]\r\nVIN=TMBJJ7NE8F0123456\r\n"
                   "[POZN\xC3\x81MKY]\r\nx=\xC5\xA1\r\n");
    ASSERT_TRUE(WriteFileBytes(tomveraIni(), "\xEF\xBB\xBF[setup]\r\nUserFileCounter=9\r\n; \xCE\xBB\r\n"));
    UserList list(users(), settings());
    ASSERT_EQ(list.Count(), 1);
    UserList::user_t u = list.FindUser("U7");
    EXPECT_EQ(u.FullName, QString::fromUtf8("Eva Malá"));
    EXPECT_EQ(u.VIN, "TMBJJ7NE8F0123456");
    EXPECT_EQ(list.NewName(), "U9");   // the counter was read

    u.SPZ = "2BC 3456";
    u.Address = QString::fromUtf8("Größe 😀 λ");
    ASSERT_TRUE(list.SetUser(u));
    const QByteArray saved = ReadFileBytes(users() + "U7.ini");
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF[MAIN]\r\nIDName=U7\r\nFullName=Eva Mal\xC3\xA1\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\r\nAddress=Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80 \xCE\xBB\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\r\nSPZ=2BC 3456\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.endsWith("[POZN\xC3\x81MKY]\r\nx=\xC5\xA1\r\n")) << saved.toStdString();
    const UserList again(users(), settings());
    EXPECT_EQ(again.FindUser("U7").FullName, QString::fromUtf8("Eva Malá"));
    EXPECT_EQ(again.FindUser("U7").Address, QString::fromUtf8("Größe 😀 λ"));
    // A new customer raises the counter in Tomvera.ini, which keeps its form.
    ASSERT_TRUE(list.SetUser(User("U12", "Jan")));
    EXPECT_EQ(ReadFileBytes(tomveraIni()), "\xEF\xBB\xBF[setup]\r\nUserFileCounter=12\r\n; \xCE\xBB\r\n");
}

// A customer saved as it was read writes every key back as the file had it,
// the keys the register does not know ([CAR] Color) and the customer's own
// alike: a file a text editor saved in UTF-8 with the byte-order mark (saved
// so, the mark kept), one whose Windows-1250 text begins with the mark (read
// as Windows-1250, saved without the mark), one a text editor saved in UTF-8
// without the mark, and bytes Windows-1250 has no letter for; a value typed
// with letters Windows-1250 lacks turns each UTF-8 with its mark.
TEST_F(Register, ACustomerSavedAsReadKeepsEveryByteOfItsFile)
{
    struct Case {
        const char* what;
        QByteArray mark;
        QByteArray body;
        const char* fullName;   // as shown (UTF-8)
        QByteArray savedMark;   // the mark kept at a save
    };
    const Case cases[] = {
        {"UTF-8 behind the mark", "\xEF\xBB\xBF",
         "[MAIN]\r\nIDName=U7\r\nFullName=Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80\r\nAddress= \xC3\xA0 Plze\xC5\x88\xC2\xA0\r\n"
         "Contacts=603 123 456\r\n[CAR]\r\nFullName=\xCE\xBB" "-sonda\r\nSPZ=2BC 3456\r\nYEAR=2011\r\n"
         "VIN=TMBJJ7NE8F0123456\r\nColor=St\xC5\x99\xC3\xAD" "brn\xC3\xA1 \xEF\xBB\xBF metal\xC3\xADza\r\n",
         "Größe 😀", "\xEF\xBB\xBF"},
        {"Windows-1250 behind the mark", "\xEF\xBB\xBF",
         "[MAIN]\r\nIDName=U7\r\nFullName=\xD8" "eho\xF8 Ku\xF2\xE1k \xC1" "d\xE1m\r\nAddress=Dlouh\xE1 5, Plze\xF2\r\n"
         "Contacts=603 123 456\r\n[CAR]\r\nFullName=\x8Akoda Octavia\r\nSPZ=2BC 3456\r\nYEAR=2011\r\n"
         "VIN=TMBJJ7NE8F0123456\r\nColor=St\xF8\xED" "brn\xE1 metal\xEDza\r\n",
         "Řehoř Kuňák Ádám"},
        {"UTF-8 without a mark", "",
         "[MAIN]\r\nIDName=U7\r\nFullName=\xC5\x98" "eho\xC5\x99 Ku\xC5\x88\xC3\xA1k \xC3\x81" "d\xC3\xA1m\r\n"
         "Address=Dlouh\xC3\xA1 5, Plze\xC5\x88\r\nContacts=603 123 456\r\n[CAR]\r\nFullName=\xC5\xA0koda Octavia\r\n"
         "SPZ=2BC 3456\r\nYEAR=2011\r\nVIN=TMBJJ7NE8F0123456\r\nColor=St\xC5\x99\xC3\xAD" "brn\xC3\xA1 metal\xC3\xADza\r\n",
         "\xC4\xB9\xC2\x98" "eho\xC4\xB9\xE2\x84\xA2 Ku\xC4\xB9\xC2\x88\xC4\x82\xCB\x87k \xC4\x82\xC2\x81" "d\xC4\x82\xCB\x87m"},
        {"bytes without a letter", "",
         "[MAIN]\r\nIDName=U7\r\nFullName=a\x81" "b\x83" "c\x88" "d\x90" "e\x98\r\nAddress=\x98\r\nContacts=\x81\r\n"
         "[CAR]\r\nFullName=x\xA0\r\nSPZ=\x83\r\nYEAR=\x88\r\nVIN=\x90\r\nColor=\x81\x83\x88\x90\x98\r\n",
         "a\xC2\x81" "b\xC2\x83" "c\xC2\x88" "d\xC2\x90" "e\xC2\x98"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File("U7.ini", c.mark + c.body);
        UserList list(users(), settings());
        ASSERT_EQ(list.Count(), 1);
        const UserList::user_t u = list.FindUser("U7");
        EXPECT_EQ(u.FullName, QString::fromUtf8(c.fullName));
        ASSERT_TRUE(list.SetUser(u));
        EXPECT_EQ(ReadFileBytes(users() + "U7.ini"), c.savedMark + c.body);
        // And once more with a value the user changed: the others stay.
        UserList again(users(), settings());
        UserList::user_t changed = again.FindUser("U7");
        changed.Contacts = "777";
        ASSERT_TRUE(again.SetUser(changed));
        QByteArray expected = c.body;
        const qsizetype contacts = expected.indexOf("Contacts=");
        expected.replace(contacts, expected.indexOf("\r\n", contacts) - contacts, "Contacts=777");
        EXPECT_EQ(ReadFileBytes(users() + "U7.ini"), c.savedMark + expected);
        // And a value typed with letters Windows-1250 lacks: the file is
        // UTF-8 with its mark, every other value as it read before.
        UserList third(users(), settings());
        UserList::user_t far = third.FindUser("U7");
        far.Address = QString::fromUtf8("Año 5, città λ");
        ASSERT_TRUE(third.SetUser(far));
        EXPECT_TRUE(ReadFileBytes(users() + "U7.ini").startsWith("\xEF\xBB\xBF[MAIN]\r\nIDName=U7\r\n"));
        const UserList::user_t back = UserList(users(), settings()).FindUser("U7");
        for (auto field : {&UserList::user_t::IDName, &UserList::user_t::FullName, &UserList::user_t::Address,
                           &UserList::user_t::Contacts, &UserList::user_t::CarName, &UserList::user_t::SPZ,
                           &UserList::user_t::YEAR, &UserList::user_t::VIN})
            EXPECT_EQ(back.*field, far.*field);
    }
}

TEST_F(Register, TwoFilesWithOneIdGiveTwoCustomersAndTheFirstIsUsed)
{
    Customer("a.ini", "U3", "Prvni");
    Customer("b.ini", "U3", "Druhy");
    UserList list(users(), settings());
    ASSERT_EQ(list.Count(), 2);
    const QString first = list.Users()[0].FullName;
    const QString second = list.Users()[1].FullName;
    const QString secondFile = list.Users()[1].FileName;
    const QByteArray secondBytes = ReadFileBytes(users() + secondFile);
    EXPECT_EQ(list.IndexOf("U3"), 0);
    EXPECT_EQ(list.FindUser("U3").FullName, first);

    // Known by its id only: the first, in its own file.
    ASSERT_TRUE(list.SetUser(User("U3", "Zmeneny")));
    EXPECT_EQ(list.Users()[0].FullName, "Zmeneny");
    EXPECT_EQ(list.Users()[1].FullName, second);
    EXPECT_EQ(platform::TIniFile(users() + list.Users()[0].FileName).ReadString("MAIN", "FullName"), "Zmeneny");
    EXPECT_EQ(ReadFileBytes(users() + secondFile), secondBytes);
    EXPECT_FALSE(QFileInfo::exists(users() + "U3.ini"));
}

// A copy of a customer's file under another name carries the same id: each
// of the two is saved into itself, and neither save touches the other file.
TEST_F(Register, EachOfTwoFilesWithOneIdIsSavedIntoItself)
{
    File("U1.ini", "[MAIN]\r\nIDName=U1\r\nFullName=Jan Novak\r\nAddress=Brno, Dlouha 5\r\n");
    File("U1_old.ini", "[MAIN]\r\nIDName=U1\r\nFullName=Jan Novak\r\nAddress=Praha, Stara 1\r\n");
    UserList list(users(), settings());
    ASSERT_EQ(list.Count(), 2);
    for (int row = 0; row < 2; ++row) {
        std::map<QString, QByteArray> before;
        for (const QString& f : QDir(users()).entryList(QDir::Files))
            before[f] = ReadFileBytes(users() + f);
        UserList::user_t u = list.Users()[static_cast<size_t>(row)];
        u.Contacts = QStringLiteral("777 00%1").arg(row);
        ASSERT_TRUE(list.SetUser(u)) << row;
        EXPECT_EQ(QDir(users()).entryList(QDir::Files), (QStringList{"U1.ini", "U1_old.ini"}));
        // The file of that address took the change; the other is as it was.
        for (const auto& [file, bytes] : before) {
            const platform::TIniFile ini(users() + file);
            if (ini.ReadString("MAIN", "Address") == u.Address)
                EXPECT_EQ(ini.ReadString("MAIN", "Contacts"), u.Contacts) << row << " " << file.toStdString();
            else
                EXPECT_EQ(ReadFileBytes(users() + file), bytes) << row << " " << file.toStdString();
        }
    }
    // Read again, each file still holds its own customer with its change.
    QStringList saved, read;
    for (const auto& c : list.Users())
        saved << c.Address + " " + c.Contacts;
    const UserList again(users(), settings());
    for (const auto& c : again.Users())
        read << c.Address + " " + c.Contacts;
    saved.sort();
    read.sort();
    EXPECT_EQ(read, saved);
    EXPECT_EQ(saved, (QStringList{"Brno, Dlouha 5 777 00" + QString::number(list.IndexOfFile("U1.ini")),
                                  "Praha, Stara 1 777 00" + QString::number(list.IndexOfFile("U1_old.ini"))}));
}

TEST_F(Register, SavingRaisesTheCounterToTheSavedNumberOnly)
{
    Counter(3);
    UserList list(users(), settings());
    struct Case {
        const char* id;
        int counterAfter;
    } const cases[] = {{"U10", 10}, {"U2", 10}, {"abc", 10}, {"U12", 12}, {"X15", 15}};
    for (const Case& c : cases) {
        ASSERT_TRUE(list.SetUser(User(c.id, "Jan"))) << c.id;
        EXPECT_EQ(StoredCounter(), c.counterAfter) << c.id;
        EXPECT_TRUE(QFileInfo::exists(users() + c.id + ".ini")) << c.id;
    }
    // Other keys of Tomvera.ini stay.
    ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nFontView=120\r\nUserFileCounter=1\r\n[sorting]\r\nusers=2\r\n"));
    ASSERT_TRUE(list.SetUser(User("U4", "Jan")));
    const platform::TIniFile ini(tomveraIni());
    EXPECT_EQ(ini.ReadInteger("setup", "FontView", 0), 120);
    EXPECT_EQ(ini.ReadInteger("sorting", "users", 0), 2);
    EXPECT_EQ(ini.ReadInteger("setup", "UserFileCounter", 0), 4);
}

TEST_F(Register, ASaveThatCannotBeStoredSaysWhyAndWritesNothingElse)
{
    Counter(1);
    Customer("U9.ini", "U9", "Jan");
    UserList list(users(), settings());
    ASSERT_EQ(list.Count(), 1);
    // A folder in the customer file's place fails for every user.
    ASSERT_TRUE(QFile::remove(users() + "U9.ini"));
    ASSERT_TRUE(QDir().mkpath(users() + "U9.ini"));
    QString error;
    EXPECT_FALSE(list.SetUser(list.Users()[0], &error));
    EXPECT_TRUE(error.startsWith(users() + "U9.ini\n")) << error.toStdString();
    EXPECT_EQ(StoredCounter(), 1);
    // A new customer in a users folder that is gone.
    UserList gone(users() + "gone/", settings());
    error.clear();
    EXPECT_FALSE(gone.SetUser(User("U12", "Jan"), &error));
    EXPECT_TRUE(error.startsWith(users() + "gone/U12.ini\n")) << error.toStdString();
    EXPECT_EQ(gone.Count(), 0);
    EXPECT_EQ(StoredCounter(), 1);
    // Ids become file names: one that is no plain name is refused.
    for (const char* id : {"", "../U1", "a/b", "U1\\x"}) {
        error.clear();
        EXPECT_FALSE(list.SaveUser(User(id, "Jan"), &error)) << id;
        EXPECT_FALSE(error.isEmpty()) << id;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/U1.ini"));
    EXPECT_EQ(StoredCounter(), 1);
}

TEST_F(Register, NewIdsStartAtTheCounterAndSkipTakenFiles)
{
    struct Case {
        int counter;            // -1: no Tomvera.ini
        QStringList files;      // existing customer files
        const char* expected;
        const char* elsewhere = nullptr;   // an id held by a customer file of another name
    } const cases[] = {
        {-1, {}, "U0"},
        {0, {"U0.ini", "U1.ini", "U3.ini"}, "U2"},
        {3, {"U3.ini", "U4.ini"}, "U5"},
        {3, {"U0.ini"}, "U3"},      // numbers below the counter are not reused
        {5, {"u5.ini"}, "U5"},      // file names count as written
        {3, {}, "U4", "U3"},        // a customer has the id in a file of another name
        // The counter at the largest number: never that customer's file.
        {INT_MAX, {}, "U2147483647"},
        {INT_MAX, {"U2147483647.ini"}, "U0"},
        {INT_MAX, {"U2147483647.ini", "U0.ini", "U1.ini", "U3.ini"}, "U2"},
        {INT_MAX, {"U0.ini"}, "U1", "U2147483647"},
    };
    for (const Case& c : cases) {
        QTemporaryDir d;
        const QString u = d.path() + "/Users/";
        const QString s = d.path() + "/Archive/";
        ASSERT_TRUE(QDir().mkpath(u));
        ASSERT_TRUE(QDir().mkpath(s));
        if (c.counter >= 0) {
            ASSERT_TRUE(WriteFileBytes(s + "Tomvera.ini", "[setup]\r\nUserFileCounter=" + QByteArray::number(c.counter) + "\r\n"));
        }
        for (const QString& f : c.files)
            ASSERT_TRUE(WriteFileBytes(u + f, "[MAIN]\r\n"));
        if (c.elsewhere)
            ASSERT_TRUE(WriteFileBytes(u + "Novak.ini", QByteArray("[MAIN]\r\nIDName=") + c.elsewhere + "\r\n"));
        const UserList list(u, s);
        EXPECT_EQ(list.NewName(), c.expected) << c.counter << " " << c.files.join(',').toStdString();
        // Asking changes nothing.
        EXPECT_EQ(list.NewName(), c.expected);
    }
}

TEST_F(Register, AnEmptyRegisterGivesU0AndThenCountsOn)
{
    UserList list(users(), settings());
    EXPECT_EQ(list.NewName(), "U0");
    ASSERT_TRUE(list.SetUser(User(list.NewName(), "Prvni")));
    EXPECT_EQ(list.NewName(), "U1");
    ASSERT_TRUE(list.SetUser(User(list.NewName(), "Druhy")));
    EXPECT_EQ(list.NewName(), "U2");
    EXPECT_EQ(list.NameList(), (QStringList{"Prvni, ", "Druhy, "}));
}

// A name taken by another archive between the proposal and the save: the
// new customer takes the next free id, the other keeps its file.
TEST_F(Register, ANewCustomerTakesTheNextIdWhenItsNameWasTakenMeanwhile)
{
    UserList here(users(), settings());
    UserList::user_t mine = User(here.NewName(), "Eva Nova");
    EXPECT_EQ(mine.IDName, "U0");
    QTemporaryDir otherSettings;
    UserList there(users(), otherSettings.path() + "/");
    ASSERT_TRUE(there.SetUser(User(there.NewName(), "Petr Jinde")));
    const QByteArray theirs = ReadFileBytes(users() + "U0.ini");

    QString error;
    ASSERT_TRUE(here.AddNewUser(mine, &error)) << error.toStdString();
    EXPECT_EQ(mine.IDName, "U1");
    EXPECT_EQ(mine.FileName, "U1.ini");
    EXPECT_EQ(ReadFileBytes(users() + "U0.ini"), theirs);
    const platform::TIniFile saved(users() + "U1.ini");
    EXPECT_EQ(saved.ReadString("MAIN", "IDName"), "U1");
    EXPECT_EQ(saved.ReadString("MAIN", "FullName"), "Eva Nova");
    EXPECT_EQ(here.Count(), 1);
    EXPECT_EQ(here.Users()[0].FileName, "U1.ini");
    EXPECT_EQ(StoredCounter(), 1);
}

// Two archives (each with its own settings, as on two computers) adding
// customers into one shared folder at the same time: every customer is
// there afterwards, each in a file of its own.
TEST_F(Register, TwoArchivesAddingCustomersAtOnceLoseNone)
{
    constexpr int kEach = 300;
    QTemporaryDir settingsA, settingsB;
    auto add = [this](const QString& settingsFolder, const QString& prefix) {
        UserList list(users(), settingsFolder + "/");
        int failed = 0;
        for (int i = 0; i < kEach; ++i)
            if (!list.SetUser(User(list.NewName(), prefix + QString::number(i))))
                ++failed;
        return failed;
    };
    auto a = std::async(std::launch::async, add, settingsA.path(), QStringLiteral("A"));
    auto b = std::async(std::launch::async, add, settingsB.path(), QStringLiteral("B"));
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);

    const UserList all(users(), settings());
    EXPECT_EQ(all.Count(), 2 * kEach);
    std::set<QString> names, ids;
    for (const auto& u : all.Users()) {
        names.insert(u.FullName);
        ids.insert(u.IDName);
        EXPECT_EQ(u.FileName, u.IDName + ".ini");
    }
    EXPECT_EQ(names.size(), size_t(2 * kEach));
    EXPECT_EQ(ids.size(), size_t(2 * kEach));
    for (int i = 0; i < kEach; ++i)
        for (const char* prefix : {"A", "B"})
            EXPECT_EQ(names.count(prefix + QString::number(i)), 1u) << prefix << i;
}

// Another archive (its own settings, as on a second computer) changes,
// erases or replaces a customer's file after this list has read it: a save
// of what this list showed writes nothing, and the list takes the file's
// present state. A file rewritten with the same values is saved over.
TEST_F(Register, ASaveFromAnOlderListNeverOverwritesWhatAnotherArchiveStored)
{
    struct Case {
        const char* why;
        std::function<void(UserList& other)> meanwhile;   // the other archive
        bool saved;
        const char* fileNameAfter;   // FullName the file holds afterwards; nullptr: no file
    };
    const std::vector<Case> cases = {
        {"untouched", [](UserList&) {}, true, "Jan Novak ml."},
        {"rewritten with the same values in another form",
         [this](UserList&) {
             File("U9.ini", "[CAR]\nFullName=Octavia\n[MAIN]\nFullName = Jan Novak\nIDName=U9\nAddress=Brno\n");
         },
         true, "Jan Novak ml."},
        {"the address changed",
         [](UserList& other) {
             UserList::user_t u = other.FindUser("U9");
             u.Address = "Olomouc";
             ASSERT_TRUE(other.SetUser(u));
         },
         false, "Jan Novak"},
        {"erased",
         [this](UserList&) { ASSERT_TRUE(QFile::remove(users() + "U9.ini")); }, false, nullptr},
        {"erased, and a new customer got its id",
         [this](UserList& other) {
             ASSERT_TRUE(QFile::remove(users() + "U9.ini"));
             other.Load();
             UserList::user_t fresh = User(other.NewName(), "Petr Novy");
             ASSERT_EQ(fresh.IDName, "U9");
             ASSERT_TRUE(other.SetUser(fresh));
         },
         false, "Petr Novy"},
    };
    for (const Case& c : cases) {
        File("U9.ini", "[MAIN]\r\nIDName=U9\r\nFullName=Jan Novak\r\nAddress=Brno\r\n[CAR]\r\nFullName=Octavia\r\n");
        QTemporaryDir otherSettings;
        ASSERT_TRUE(WriteFileBytes(otherSettings.path() + "/Tomvera.ini", "[setup]\r\nUserFileCounter=9\r\n"));
        UserList mine(users(), settings());
        UserList other(users(), otherSettings.path() + "/");
        ASSERT_EQ(mine.Count(), 1) << c.why;
        c.meanwhile(other);
        const QByteArray before = ReadFileBytes(users() + "U9.ini");

        UserList::user_t edited = mine.Users()[0];
        edited.FullName = "Jan Novak ml.";
        QString error;
        EXPECT_EQ(mine.SetUser(edited, &error), c.saved) << c.why;
        EXPECT_EQ(QDir(users()).entryList(QDir::Files | QDir::Hidden),
                  c.fileNameAfter ? QStringList{"U9.ini"} : QStringList{})
            << c.why;
        if (!c.fileNameAfter) {
            EXPECT_EQ(mine.Count(), 0) << c.why;
            continue;
        }
        const platform::TIniFile now(users() + "U9.ini");
        EXPECT_EQ(now.ReadString("MAIN", "FullName"), c.fileNameAfter) << c.why;
        if (c.saved) {
            EXPECT_EQ(now.ReadString("MAIN", "Address"), "Brno") << c.why;
            EXPECT_EQ(now.ReadString("CAR", "FullName"), "Octavia") << c.why;
            continue;
        }
        EXPECT_EQ(ReadFileBytes(users() + "U9.ini"), before) << c.why;
        EXPECT_TRUE(error.endsWith(users() + "U9.ini")) << c.why << ": " << error.toStdString();
        // The list shows the file as it is now.
        ASSERT_EQ(mine.Count(), 1) << c.why;
        EXPECT_EQ(mine.Users()[0].FullName, c.fileNameAfter) << c.why;
        EXPECT_EQ(mine.Users()[0].Address, UserList(users(), settings()).Users()[0].Address) << c.why;
    }
}

// A save or an erase from what a dialog or a row showed, against every
// state the file may have reached meanwhile.
TEST_F(Register, ASaveOrAnEraseActsOnlyWhileTheFileHoldsWhatWasShown)
{
    using R = UserList::Result;
    const QByteArray original = "[MAIN]\r\nIDName=U3\r\nFullName=Eva Mala\r\nContacts=777 1\r\n[POZNAMKY]\r\nx=1\r\n";
    struct Case {
        const char* why;
        const char* file;   // what U3.ini holds when the save or erase comes; nullptr: no file
        bool folder = false;
        R save;
        R erase;
        bool held = false;   // another archive holds the file all the while
    };
    const Case cases[] = {
        {"untouched", original.constData(), false, R::Done, R::Done},
        {"the same values, LF line ends and another order",
         "[POZNAMKY]\nx=2\n[MAIN]\nContacts=777 1\nFullName=Eva Mala\nIDName=U3\n", false, R::Done, R::Done},
        {"a value changed", "[MAIN]\r\nIDName=U3\r\nFullName=Eva Mala\r\nContacts=603 2\r\n", false, R::Changed,
         R::Changed},
        {"a value added", "[MAIN]\r\nIDName=U3\r\nFullName=Eva Mala\r\nContacts=777 1\r\n[CAR]\r\nVIN=X\r\n", false,
         R::Changed, R::Changed},
        {"another customer with the same id", "[MAIN]\r\nIDName=U3\r\nFullName=Petr Novy\r\n", false, R::Changed,
         R::Changed},
        {"another id", "[MAIN]\r\nIDName=U4\r\nFullName=Eva Mala\r\nContacts=777 1\r\n", false, R::Changed,
         R::Changed},
        {"no customer any more", "[POZNAMKY]\r\nx=1\r\n", false, R::Gone, R::Gone},
        {"erased", nullptr, false, R::Gone, R::Gone},
        {"a folder in its place", nullptr, true, R::Failed, R::Failed},
        {"held by another archive", original.constData(), false, R::Busy, R::Busy, true},
    };
    for (const Case& c : cases) {
        for (const bool erase : {false, true}) {
            const std::string what = std::string(c.why) + (erase ? " (erase)" : " (save)");
            ASSERT_TRUE(QDir(users()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(users()));
            File("U3.ini", original);
            UserList list(users(), settings());
            ASSERT_EQ(list.Count(), 1);
            const UserList::user_t shown = list.Users()[0];
            ASSERT_TRUE(QFile::remove(users() + "U3.ini"));
            if (c.file)
                File("U3.ini", c.file);
            if (c.folder)
                ASSERT_TRUE(QDir().mkpath(users() + "U3.ini"));
            const QByteArray before = c.file ? ReadFileBytes(users() + "U3.ini") : QByteArray();
            platform::HeldFile other;
            if (c.held) {
                ASSERT_EQ(other.Hold(users() + "U3.ini", 0), platform::HeldFile::Held);
                list.SetHoldWait(0);
            }

            // Stored trimmed, the line break as ", ": the list holds what the
            // file gives back.
            UserList::user_t edited = shown;
            edited.Address = " Brno\nDlouha 5 ";
            QString error;
            const R result = erase ? list.EraseUser(shown, &error) : list.SaveOver(shown, edited, &error);
            EXPECT_EQ(result, erase ? c.erase : c.save) << what;
            const QStringList left = QDir(users()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            EXPECT_EQ(left, (result == R::Done && erase) || (!c.file && !c.folder) ? QStringList{}
                                                                                   : QStringList{"U3.ini"})
                << what;
            if (result == R::Done) {
                EXPECT_TRUE(error.isEmpty()) << what << error.toStdString();
                if (!erase) {
                    const platform::TIniFile now(users() + "U3.ini");
                    EXPECT_EQ(now.ReadString("MAIN", "Address"), "Brno, Dlouha 5") << what;
                    EXPECT_EQ(now.ReadString("MAIN", "Contacts"), "777 1") << what;
                    EXPECT_TRUE(now.SectionExists("POZNAMKY")) << what;   // other keys stay
                    ASSERT_EQ(list.Count(), 1) << what;
                    EXPECT_TRUE(UserList::SameValues(list.Users()[0], UserList(users(), settings()).Users()[0]))
                        << what;
                    // So it saves over its own save.
                    UserList::user_t again = list.Users()[0];
                    again.YEAR = "2011";
                    EXPECT_TRUE(list.SetUser(again)) << what;
                } else {
                    EXPECT_EQ(list.Count(), 0) << what;
                }
                continue;
            }
            EXPECT_TRUE(error.contains(users() + "U3.ini")) << what << error.toStdString();
            // In the program's words: the text of what happened, then the file.
            const std::map<R, int> texts = {{R::Changed, erase ? 257 : 255}, {R::Gone, erase ? 258 : 256},
                                            {R::Busy, 259}};
            if (texts.count(result))
                EXPECT_EQ(error, tomvera::GetLangText(texts.at(result)) + "\n" + users() + "U3.ini") << what;
            if (c.file)
                EXPECT_EQ(ReadFileBytes(users() + "U3.ini"), before) << what;
            // The list follows the file: its present values, or no row.
            const UserList fresh(users(), settings());
            if (result != R::Failed) {
                ASSERT_EQ(list.Count(), fresh.Count()) << what;
                if (fresh.Count() == 1)
                    EXPECT_TRUE(UserList::SameValues(list.Users()[0], fresh.Users()[0])) << what;
            }
        }
    }
}

// A save or an erase against a program that does not hold the customer's
// file and acts on its name once the file was compared, as the new file is
// about to take its place or the file is about to be deleted: that
// program's file, or the file it moved away, stays as it left it; the save
// or the erase says what stands there now and the list follows it.
TEST_F(Register, ASaveOrAnEraseTakesAwayOnlyTheFileItCompared)
{
    using R = UserList::Result;
    const QByteArray eva = "[MAIN]\r\nIDName=U3\r\nFullName=Eva Mala\r\n";
    const QByteArray jan = "[MAIN]\r\nIDName=U2\r\nFullName=Jan Novak\r\n";
    const auto move = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    struct Case {
        const char* why;
        std::function<void(const QString& users)> act;
        R result;
        std::map<QString, QByteArray> after;   // the folder's files afterwards
        const char* listed;                    // the ids the list holds afterwards
    };
    const Case cases[] = {
        {"another customer's file moved onto the name",
         [&](const QString& u) { move(u + "U2.ini", u + "U3.ini"); }, R::Changed, {{"U3.ini", jan}}, "U2"},
        {"the file moved away", [&](const QString& u) { move(u + "U3.ini", u + "U3_old.ini"); }, R::Gone,
         {{"U2.ini", jan}, {"U3_old.ini", eva}}, ""},
        {"the file removed", [](const QString& u) { ASSERT_TRUE(QFile::remove(u + "U3.ini")); }, R::Gone,
         {{"U2.ini", jan}}, ""},
    };
    for (const Case& c : cases) {
        for (const bool erase : {false, true}) {
            const std::string what = std::string(c.why) + (erase ? " (erase)" : " (save)");
            ASSERT_TRUE(QDir(users()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(users()));
            File("U3.ini", eva);
            UserList list(users(), settings());
            ASSERT_EQ(list.Count(), 1);
            const UserList::user_t shown = list.Users()[0];
            File("U2.ini", jan);   // another archive's customer, not in this list
            UserList::user_t edited = shown;
            edited.Contacts = "603 222 111";
            int acted = 0;
            const auto act = [&](const QString& name) {
                EXPECT_EQ(name, users() + "U3.ini") << what;
                ++acted;
                c.act(users());
            };
            platform::SetBeforeReplaceForTest(act);
            platform::SetTakeAwayHookForTest([&](platform::TakeAwayMoment moment, const QString& name) {
                if (moment == platform::TakeAwayMoment::Before)
                    act(name);
            });
            QString error;
            const R result = erase ? list.EraseUser(shown, &error) : list.SaveOver(shown, edited, &error);
            platform::SetBeforeReplaceForTest({});
            platform::SetTakeAwayHookForTest({});
            EXPECT_EQ(acted, 1) << what;
            EXPECT_EQ(result, c.result) << what << ": " << error.toStdString();
            const int text = c.result == R::Changed ? (erase ? 257 : 255) : (erase ? 258 : 256);
            EXPECT_EQ(error, tomvera::GetLangText(text) + "\n" + users() + "U3.ini") << what;
            std::map<QString, QByteArray> after;
            for (const QString& name : QDir(users()).entryList(QDir::Files | QDir::Hidden))
                after[name] = ReadFileBytes(users() + name);
            EXPECT_EQ(after, c.after) << what;
            EXPECT_EQ(Ids(list), c.listed) << what;
        }
    }
}

// Archives saving one customer and erasing it (and making it anew) at the
// same time, as threads each with a list of its own on one folder: every
// save that reported success is in the file or was in the file an erase
// removed, and nothing else is left in the folder.
TEST_F(Register, ArchivesSavingAndErasingOneCustomerAtOnceLoseNoSave)
{
    constexpr int kSavers = 3;
    constexpr int kSavesEach = 120;
    constexpr int kErasesAtMost = 40;
    File("U0.ini", "[MAIN]\r\nIDName=U0\r\nFullName=Pocitadlo\r\nContacts=0\r\n");
    std::atomic<int> saversDone{0};
    auto saver = [this, &saversDone] {
        UserList list(users(), QString());
        int saved = 0;
        int gaps = 0;
        while (saved < kSavesEach) {
            list.Load();
            const int i = list.IndexOf("U0");
            if (i < 0) {
                ++gaps;   // erased and not made again yet
                std::this_thread::yield();
                continue;
            }
            const UserList::user_t shown = list.Users()[static_cast<size_t>(i)];
            UserList::user_t next = shown;
            next.Contacts = QString::number(shown.Contacts.toInt() + 1);
            const UserList::Result r = list.SaveOver(shown, next);
            EXPECT_NE(r, UserList::Result::Failed);
            if (r == UserList::Result::Done)
                ++saved;
        }
        ++saversDone;
        return saved;
    };
    // Erases the customer with the count it saw, and makes it anew at 0.
    auto eraser = [this, &saversDone] {
        UserList list(users(), QString());
        long long erasedCounts = 0;
        int erased = 0;
        while (saversDone.load() < kSavers && erased < kErasesAtMost) {
            list.Load();
            const int i = list.IndexOf("U0");
            if (i < 0)
                continue;
            const UserList::user_t shown = list.Users()[static_cast<size_t>(i)];
            const UserList::Result r = list.EraseUser(shown);
            EXPECT_NE(r, UserList::Result::Failed);
            if (r != UserList::Result::Done)
                continue;
            erasedCounts += shown.Contacts.toInt();
            ++erased;
            // Its id is free again, unless a save brought the erased file back.
            UserList::user_t fresh = User("U0", "Pocitadlo");
            fresh.Contacts = "0";
            EXPECT_TRUE(list.AddNewUser(fresh));
            std::this_thread::yield();
        }
        return std::pair{erasedCounts, erased};
    };
    std::vector<std::future<int>> savers;
    for (int s = 0; s < kSavers; ++s)
        savers.push_back(std::async(std::launch::async, saver));
    auto erasing = std::async(std::launch::async, eraser);
    int saved = 0;
    for (auto& f : savers)
        saved += f.get();
    const auto [erasedCounts, erased] = erasing.get();

    EXPECT_EQ(saved, kSavers * kSavesEach);
    EXPECT_EQ(QDir(users()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"U0.ini"});
    const UserList after(users(), settings());
    ASSERT_EQ(after.Count(), 1);
    EXPECT_EQ(after.Users()[0].Contacts.toInt() + erasedCounts, saved) << erased << " erases";
}

// Now that each customer keeps its own file, an id that is no plain file
// name is only a value: the customer is listed, saved into its own file and
// erased with it, and no path is made from the id.
TEST_F(Register, ACustomerWhoseIdIsNoPlainFileNameIsListedAndKeptInItsOwnFile)
{
    const char* const ids[] = {"Servis/Brno", "..", "../U1", "C:\\U1", "U1\\x", "a:b", "..U1", "U1/", "/U1"};
    int n = 0;
    for (const char* id : ids) {
        const QString file = QStringLiteral("zak%1.ini").arg(n++);
        File(file, QByteArray("[MAIN]\r\nIDName=") + id + "\r\nFullName=Jan " + id + "\r\n");
    }
    UserList list(users(), settings());
    ASSERT_EQ(list.Count(), n);
    QStringList listed;
    for (const auto& u : list.Users())
        listed << u.IDName;
    listed.sort();
    QStringList expected;
    for (const char* id : ids)
        expected << id;
    expected.sort();
    EXPECT_EQ(listed, expected);

    for (int row = 0; row < n; ++row) {
        UserList::user_t u = list.Users()[static_cast<size_t>(row)];
        const QString id = u.IDName;
        u.SPZ = "1AB 2345";
        QString error;
        ASSERT_TRUE(list.SetUser(u, &error)) << id.toStdString() << error.toStdString();
        const platform::TIniFile saved(users() + u.FileName);
        EXPECT_EQ(saved.ReadString("MAIN", "IDName"), id);
        EXPECT_EQ(saved.ReadString("CAR", "SPZ"), "1AB 2345") << id.toStdString();
        EXPECT_EQ(list.FindUser(id).FileName, u.FileName) << id.toStdString();
    }
    // Only the customers' own files, nothing beside or above them.
    EXPECT_EQ(QDir(users()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), n);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"Archive", "Users"}));
    EXPECT_EQ(QDir(settings()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Tomvera.ini"});
    while (list.Count() > 0) {
        const UserList::user_t u = list.Users()[0];
        EXPECT_EQ(list.EraseUser(u), UserList::Result::Done) << u.IDName.toStdString();
        EXPECT_FALSE(QFileInfo::exists(users() + u.FileName));
    }
    EXPECT_TRUE(QDir(users()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Register, SortOrdersStablyByEachColumn)
{
    struct Case {
        std::vector<UserList::user_t> added;   // in this order
        int column;
        bool descending;
        const char* ids;
    };
    const std::vector<Case> cases = {
        // Two ids "U" + number compare by their numbers.
        {{User("U10", "a"), User("U2", "b"), User("U1", "c"), User("U-3", "d")}, 1, false, "U-3 U1 U2 U10"},
        {{User("U10", "a"), User("U2", "b"), User("U1", "c")}, 1, true, "U10 U2 U1"},
        // Any other pair by full name, without regard to case.
        {{User("abc", "Zed"), User("K1", "adam"), User("X", "Bohus"), User("U", "cyril"), User("U1a", "Dana")},
         1, false, "K1 X U U1a abc"},
        {{User("U5", "adam"), User("K1", "Adam"), User("X", "ADAM")}, 1, false, "U5 K1 X"},
        {{User("U5", "adam"), User("K1", "Adam"), User("X", "ADAM")}, 1, true, "U5 K1 X"},
        // Unknown columns sort as column 1.
        {{User("U10", "a"), User("U2", "b")}, 0, false, "U2 U10"},
        {{User("U10", "a"), User("U2", "b")}, 9, false, "U2 U10"},
        // The text columns; equal texts keep their order.
        {{User("U1", "eva"), User("U2", "Adam"), User("U3", "Eva"), User("U4", "bohus")}, 2, false, "U2 U4 U1 U3"},
        {{User("U1", "eva"), User("U2", "Adam"), User("U3", "Eva"), User("U4", "bohus")}, 2, true, "U1 U3 U4 U2"},
        {{User("U1", "", "Octavia"), User("U2", "", "fabia"), User("U3", "", "octavia"), User("U4", "", "Superb")},
         3, false, "U2 U1 U3 U4"},
        {{User("U1", "", "", "3AB"), User("U2", "", "", "1ab"), User("U3", "", "", "1AB")}, 4, false, "U2 U3 U1"},
        {{User("U1", "", "", "", "Praha"), User("U2", "", "", "", "brno"), User("U3", "", "", "", "Cheb")}, 5, true,
         "U1 U3 U2"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        QTemporaryDir d;
        UserList list(d.path() + "/", QString());
        for (const auto& u : c.added)
            ASSERT_TRUE(list.SetUser(u));
        list.Sort(c.column, c.descending);
        EXPECT_EQ(Ids(list), c.ids) << "case " << i;
    }
}

TEST_F(Register, IdOrderWithMixedIdsEndsAndKeepsEveryCustomer)
{
    UserList list(users(), settings());
    // U2 < U10 by number, U10 < K by name, K < U2 by name: no consistent order.
    for (const auto& u : {User("U2", "Zed"), User("U10", "Adam"), User("K", "Mike"), User("U2x", "Bob")})
        ASSERT_TRUE(list.SetUser(u));
    list.Sort(1, false);
    EXPECT_EQ(list.Count(), 4);
    list.Sort(1, true);
    EXPECT_EQ(list.Count(), 4);
    QStringList ids;
    for (const auto& u : list.Users())
        ids << u.IDName;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"K", "U10", "U2", "U2x"}));
}

TEST_F(Register, GridModelShowsTheCustomersInListOrder)
{
    tomvera::LangSelect(2);
    UserList list(users(), settings());
    tomvera::UserTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 1);   // an empty register: one empty row
    EXPECT_EQ(model.IdAt(0), "");
    ASSERT_TRUE(list.SetUser(User("U1", "Jan", "Octavia", "1AB", "Praha")));
    ASSERT_TRUE(list.SetUser(User("U0", "Eva", "Fabia", "2AB", "Brno")));
    list.Sort(1, false);
    model.SetUsers(list.Users());
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.RowCells(0), (QStringList{"1", "U0", "Eva", "Fabia", "2AB", "Brno"}));
    EXPECT_EQ(model.RowCells(1), (QStringList{"2", "U1", "Jan", "Octavia", "1AB", "Praha"}));
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), "Reg.No.");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), "Address");
    model.SetUsers({});
    EXPECT_EQ(model.rowCount(), 1);
    tomvera::LangSelect(1);
}

} // namespace
