// The archive window's customers view: the customers grid with its sort,
// the customer's files grid, the customer dialog (new and edit), erasing a
// customer, and both against another archive sharing the users folder; with
// screenshots of the view, the dialog and its box.
#include "archive_fixture.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "tomvera/UserList.h"
#include "tomvera/ui/CustomersView.h"
#include "tomvera/ui/UserForm.h"
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextBrowser>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Customers"));

using archivetest::BoxAnswers;
using testsupport::Find;
using tomvera::TFormUser;
using tomvera::UserList;

// The boxes of a save, an erase or an opening refused, as "caption|text"
// without the file, in Czech (1) and English (2).
struct RefusalTexts {
    const char* caption;
    const char* changedSave;
    const char* changedErase;
    const char* gone;
    const char* busy;
};
const std::map<int, RefusalTexts> kRefusal = {
    {1,
     {"Chyba",
      "Tohoto zákazníka mezitím změnil jiný program (třeba archiv na jiném počítači). Vaše změny nebyly uloženy; "
      "seznam ukazuje, co soubor zákazníka obsahuje nyní.",
      "Tohoto zákazníka mezitím změnil jiný program (třeba archiv na jiném počítači). Zákazník nebyl smazán; "
      "seznam ukazuje, co soubor zákazníka obsahuje nyní.",
      "Tento zákazník už neexistuje: jiný program ho mezitím smazal (třeba archiv na jiném počítači).",
      "Soubor tohoto zákazníka právě mění jiný program (třeba archiv na jiném počítači). Nic nebylo uloženo ani "
      "smazáno; zkuste to prosím znovu."}},
    {2,
     {"Error",
      "This customer was changed by another program meanwhile (perhaps the archive on another computer). Your "
      "changes were not saved; the list shows what the customer's file holds now.",
      "This customer was changed by another program meanwhile (perhaps the archive on another computer). It was "
      "not erased; the list shows what the customer's file holds now.",
      "This customer is no longer there: another program has erased it meanwhile (perhaps the archive on another "
      "computer).",
      "Another program is changing this customer's file at this moment (perhaps the archive on another computer). "
      "Nothing was saved or erased; please try again."}},
};

class Customers : public archivetest::ArchiveWindow {
protected:
    TFormUser* WaitForDialog() { return testsupport::WaitForWindow<TFormUser>(); }
    QLineEdit* Edit(QWidget* dialog, int n) { return Find<QLineEdit>(dialog, QStringLiteral("LabeledEdit%1").arg(n)); }
};

TEST_F(Customers, GridListsTheRegisterAndEveryHeaderClickFlipsTheDirection)
{
    Customer("U10", "Adam Dvorak", "Fabia", "Praha");
    Customer("U2", "Zdena Mala", "Superb", "Brno");
    Customer("U1", "Bohus Cerny", "Octavia", "Cheb");
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    EXPECT_TRUE(Visible("pnUser"));
    EXPECT_FALSE(Visible("pnMereni"));
    EXPECT_TRUE(Visible("btnNew"));
    for (const char* hidden : {"btnEdit", "btnErase", "btnPrint"})
        EXPECT_FALSE(Visible(hidden)) << hidden;
    EXPECT_EQ(form->ViewMode, tomvera::ViewCustomers);
    EXPECT_EQ(Grid("sgUsers")->model()->headerData(2, Qt::Horizontal).toString(), "Name");
    // The stored default 1: by id, U2 before U10.
    EXPECT_EQ(Column("sgUsers"), "U1 U2 U10");
    EXPECT_EQ(Column("sgUsers", 0), "1 2 3");
    EXPECT_EQ(Column("sgUsers", 3), "Octavia Superb Fabia");

    const struct {
        int column;
        uint32_t state;
        const char* ids;
    } clicks[] = {
        {2, 0x80000002u, "U2 U1 U10"},   // name, descending (bit 31 was clear)
        {2, 2u, "U10 U1 U2"},            // the same column again: ascending
        {3, 0x80000003u, "U2 U1 U10"},   // another column: the direction flips too
        {5, 5u, "U2 U1 U10"},            // address ascending: Brno, Cheb, Praha
        {0, 5u, "U2 U1 U10"},            // column 0 changes nothing
    };
    for (const auto& c : clicks) {
        PressHeader("sgUsers", c.column);
        EXPECT_EQ(static_cast<uint32_t>(form->SortUsers), c.state) << c.column;
        EXPECT_EQ(Column("sgUsers"), c.ids) << c.column;
    }
}

TEST_F(Customers, AChosenCustomerListsItsFilesFromTheLastFileView)
{
    Customer("U2", "Zdena Mala");
    Customer("U3", "Petr Novy");
    Put(archive() + "motor.err", "[INFO]\r\nIDName=U2\r\n[MODULE]\r\nCar=Fabia\r\n");
    Put(archive() + "jizda.csv", "GRAPH");
    Put(archive() + "jizda.csv.ini", "[INFO]\r\nIDName=u2\r\n");
    Put(archive() + "cizi.err", "[INFO]\r\nIDName=U3\r\n");
    Put(zozer() + "zapalovani.sdf", QByteArray(920, '\0'));
    Put(zozer() + "zapalovani.sdf.ini", "[INFO]\r\nIDName=U2\r\n");
    Put(archive() + "zapalovani.sdf", "[INFO]\r\nName=stejne jmeno v archivu\r\n");
    Open();

    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    EXPECT_EQ(Column("sgUserData"), "");
    ClickRow("sgUsers", "U2");
    EXPECT_EQ(form->CustomersView().SelectedCustomerId, "U2");
    EXPECT_EQ(form->ActiveList, 2);
    EXPECT_TRUE(Visible("btnErase"));
    EXPECT_TRUE(Visible("btnEdit"));
    EXPECT_FALSE(Visible("btnPrint"));
    // The DIAG view was built last; ids match without regard to case.
    EXPECT_EQ(SortedColumn("sgUserData"), "jizda.csv motor.err");
    ClickRow("sgUserData", "motor.err");
    EXPECT_EQ(form->ActiveList, 3);
    EXPECT_EQ(form->CurrentFile, archive() + "motor.err");
    EXPECT_TRUE(Visible("btnPrint"));

    // After the ZOZER view the customer's files are ZOZER files, and a click
    // shows the ZOZER file, not the same-named one of the archive folder.
    ASSERT_TRUE(testsupport::Click(form.get(), "sbZozer"));
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    ClickRow("sgUsers", "U2");
    EXPECT_EQ(Column("sgUserData"), "zapalovani.sdf");
    ClickRow("sgUserData", "zapalovani.sdf");
    EXPECT_EQ(form->CurrentFile, zozer() + "zapalovani.sdf");
    EXPECT_TRUE(Find<QTextBrowser>(form.get(), "htmlDiag")->toPlainText().contains("Zozer only"));

    // A header click stores its own state; the rows keep the file list's order.
    const int32_t before = form->SortUserData;
    PressHeader("sgUserData", 1);
    EXPECT_EQ(form->SortUserData, tomvera::ClickedSortState(before, 1));
    EXPECT_EQ(Column("sgUserData"), "zapalovani.sdf");
}

TEST_F(Customers, NewCustomerGetsTheNextIdAndMayHaveOnlyAnId)
{
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    EXPECT_EQ(Column("sgUsers"), "");   // an empty register: one empty row
    ASSERT_TRUE(testsupport::Click(form.get(), "btnNew"));
    TFormUser* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Customer detail");
    QLineEdit* id = Edit(dialog, 1);
    EXPECT_EQ(id->text(), "U0");
    EXPECT_TRUE(id->isReadOnly());
    id->setFocus();
    QTest::keyClicks(id, "X9");
    EXPECT_EQ(id->text(), "U0");
    // The VIN edit takes 18 characters.
    QTest::keyClicks(Edit(dialog, 8), "TMBJJ7NE8F01234567890");
    EXPECT_EQ(Edit(dialog, 8)->text(), "TMBJJ7NE8F01234567");
    Edit(dialog, 8)->clear();
    ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
    const platform::TIniFile saved(users() + "U0.ini");
    EXPECT_EQ(saved.ReadString("MAIN", "IDName"), "U0");
    for (const auto& [section, key] : {std::pair{"MAIN", "FullName"}, std::pair{"MAIN", "Address"},
                                       std::pair{"MAIN", "Contacts"}, std::pair{"CAR", "FullName"},
                                       std::pair{"CAR", "SPZ"}, std::pair{"CAR", "YEAR"}, std::pair{"CAR", "VIN"}})
        EXPECT_EQ(saved.ReadString(section, key, "missing"), "") << section << key;
    EXPECT_EQ(Column("sgUsers"), "U0");

    // The next one counts on.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnNew"));
    dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Edit(dialog, 1)->text(), "U1");
    EXPECT_EQ(Edit(dialog, 2)->text(), "");
    Edit(dialog, 2)->insert(QString::fromUtf8("Jiří Černý"));
    QTest::keyClicks(Edit(dialog, 5), "Octavia 1.6");
    ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
    EXPECT_EQ(Column("sgUsers"), "U0 U1");
    EXPECT_EQ(Column("sgUsers", 2), "Jiří Černý");
    EXPECT_EQ(platform::TIniFile(users() + "U1.ini").ReadString("CAR", "FullName"), "Octavia 1.6");
    EXPECT_EQ(platform::TIniFile(tomveraIni()).ReadInteger("setup", "UserFileCounter", -1), 1);

    // Cancel stores nothing.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnNew"));
    dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(Edit(dialog, 2), "Nikdo");
    ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
    EXPECT_FALSE(QFileInfo::exists(users() + "U2.ini"));
}

// The customer counter at its largest number, or an id taken while the
// dialog was open: the new customer gets a file of its own and every
// customer before it stays as it was.
TEST_F(Customers, ANewCustomerNeverTakesAnExistingCustomersFile)
{
    Put(tomveraIni(), "[setup]\r\nUserFileCounter=2147483647\r\n");
    Customer("U2147483647", "Jan Stary");
    const QByteArray stary = testsupport::ReadFileBytes(users() + "U2147483647.ini");
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    ASSERT_TRUE(testsupport::Click(form.get(), "btnNew"));
    TFormUser* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Edit(dialog, 1)->text(), "U0");
    // Meanwhile a customer file of that name comes (a copy put back).
    Customer("U0", "Petr Mezitim");
    const QByteArray mezitim = testsupport::ReadFileBytes(users() + "U0.ini");
    QTest::keyClicks(Edit(dialog, 2), "Eva Nova");
    ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
    EXPECT_EQ(testsupport::ReadFileBytes(users() + "U2147483647.ini"), stary);
    EXPECT_EQ(testsupport::ReadFileBytes(users() + "U0.ini"), mezitim);
    EXPECT_EQ(platform::TIniFile(users() + "U1.ini").ReadString("MAIN", "FullName"), "Eva Nova");
    EXPECT_EQ(SortedColumn("sgUsers", 2), "Eva Jan Mezitim Nova Petr Stary");
}

// A copy of a customer's file under another name (the same id): each row
// opens, saves and erases its own file, never the other one.
TEST_F(Customers, EachRowOpensSavesAndErasesItsOwnFileWhenTwoFilesShareAnId)
{
    Customer("U1", "Jan Novak", "Octavia", "Brno, Dlouha 5");
    Put(users() + "U1_old.ini", "[MAIN]\r\nIDName=U1\r\nFullName=Jan Novak\r\nAddress=Praha, Stara 1\r\n"
                                "[CAR]\r\nFullName=Felicia\r\n");
    Open();
    BoxAnswers boxes;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    EXPECT_EQ(Column("sgUsers"), "U1 U1");
    const struct {
        const char* address;
        const char* file;
        const char* other;
        const char* car;
    } rows[] = {{"Brno, Dlouha 5", "U1.ini", "U1_old.ini", "Octavia"},
                {"Praha, Stara 1", "U1_old.ini", "U1.ini", "Felicia"}};
    for (const auto& row : rows) {
        const QByteArray other = testsupport::ReadFileBytes(users() + row.other);
        ClickRow("sgUsers", row.address, true, 5);
        TFormUser* dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr) << row.file;
        EXPECT_EQ(Edit(dialog, 3)->text(), row.address) << row.file;
        EXPECT_EQ(Edit(dialog, 5)->text(), row.car) << row.file;
        QTest::keyClicks(Edit(dialog, 4), "777 123 456");
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
        const platform::TIniFile saved(users() + row.file);
        EXPECT_EQ(saved.ReadString("MAIN", "Contacts"), "777 123 456") << row.file;
        EXPECT_EQ(saved.ReadString("MAIN", "Address"), row.address) << row.file;
        EXPECT_EQ(saved.ReadString("CAR", "FullName"), row.car) << row.file;
        EXPECT_EQ(testsupport::ReadFileBytes(users() + row.other), other) << row.file;
    }
    EXPECT_EQ(QDir(users()).entryList(QDir::Files), (QStringList{"U1.ini", "U1_old.ini"}));

    // Erasing the copy's row deletes the copy.
    ClickRow("sgUsers", "Praha, Stara 1", false, 5);
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !QFileInfo::exists(users() + "U1_old.ini"); }));
    EXPECT_EQ(boxes.Take(), QStringList{"EraseQuestion|Confirm deletion|Do you really want to dele this file?\n"
                                        + users() + "U1_old.ini"});
    EXPECT_EQ(platform::TIniFile(users() + "U1.ini").ReadString("MAIN", "Address"), "Brno, Dlouha 5");
    EXPECT_EQ(Column("sgUsers", 5), "Brno, Dlouha 5");
}

// Another archive shares the users folder (a second workshop computer) and
// changes, erases and replaces customers after this window read its list:
// the dialog opens what the file holds now, and saves only while the file
// still holds what the dialog showed; otherwise a box says so and the row
// shows the file as it is.
TEST_F(Customers, TheDialogOpensWhatTheFileHoldsNowAndSavesOnlyWhileItStillDoes)
{
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang);
        const RefusalTexts& said = kRefusal.at(lang);
        language = lang;
        ASSERT_TRUE(QDir(users()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(users()));
        Customer("U2", "Jan Novak", "Octavia", "Brno, Dlouha 5");
        Customer("U9", "Eva Stara", "Fabia", "Cheb");
        Open();
        BoxAnswers boxes;
        ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
        EXPECT_EQ(Column("sgUsers", 2), "Jan Novak Eva Stara");
        QTemporaryDir otherSettings;
        Put(otherSettings.path() + "/Tomvera.ini", "[setup]\r\nUserFileCounter=9\r\n");
        UserList other(users(), otherSettings.path() + "/");

        // The other archive stores a new address; this window's list is older.
        UserList::user_t u2 = other.FindUser("U2");
        u2.Address = "Olomouc, Nova 7";
        ASSERT_TRUE(other.SetUser(u2));
        ClickRow("sgUsers", "U2", true);
        TFormUser* dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Edit(dialog, 3)->text(), "Olomouc, Nova 7");
        Edit(dialog, 2)->clear();
        QTest::keyClicks(Edit(dialog, 2), "Jan Novak ml.");
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
        platform::TIniFile file(users() + "U2.ini");
        EXPECT_EQ(file.ReadString("MAIN", "FullName"), "Jan Novak ml.");
        EXPECT_EQ(file.ReadString("MAIN", "Address"), "Olomouc, Nova 7");
        EXPECT_EQ(boxes.Take(), QStringList{});

        // It stores the customer again while the dialog is open.
        ClickRow("sgUsers", "U2", true);
        dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        other.Load();
        u2 = other.FindUser("U2");
        u2.FullName = "Jan Novak st.";
        ASSERT_TRUE(other.SetUser(u2));
        QByteArray theirs = testsupport::ReadFileBytes(users() + "U2.ini");
        QTest::keyClicks(Edit(dialog, 4), "777 123 456");
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
        EXPECT_EQ(boxes.Take(), QStringList{QStringLiteral("UserSaveRefused|%1|%2\n%3")
                                                .arg(QString::fromUtf8(said.caption), QString::fromUtf8(said.changedSave),
                                                     users() + "U2.ini")});
        EXPECT_EQ(testsupport::ReadFileBytes(users() + "U2.ini"), theirs);
        EXPECT_EQ(Column("sgUsers", 2), "Jan Novak st. Eva Stara");

        // It erases U9 and adds a new customer, who gets U9, while this
        // window's dialog shows the erased one.
        ClickRow("sgUsers", "U9", true);
        dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Edit(dialog, 2)->text(), "Eva Stara");
        ASSERT_TRUE(QFile::remove(users() + "U9.ini"));
        other.Load();
        UserList::user_t fresh;
        fresh.IDName = other.NewName();
        fresh.FullName = "Petr Novy";
        ASSERT_TRUE(other.AddNewUser(fresh));
        ASSERT_EQ(fresh.IDName, "U9");
        theirs = testsupport::ReadFileBytes(users() + "U9.ini");
        QTest::keyClicks(Edit(dialog, 6), "1AB 2345");
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
        EXPECT_EQ(boxes.Take(), QStringList{QStringLiteral("UserSaveRefused|%1|%2\n%3")
                                                .arg(QString::fromUtf8(said.caption), QString::fromUtf8(said.changedSave),
                                                     users() + "U9.ini")});
        EXPECT_EQ(testsupport::ReadFileBytes(users() + "U9.ini"), theirs);
        EXPECT_EQ(Column("sgUsers", 2), "Jan Novak st. Petr Novy");

        // A row whose file has gone opens nothing, says so and goes.
        ASSERT_TRUE(QFile::remove(users() + "U9.ini"));
        ClickRow("sgUsers", "U9", true);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
        EXPECT_EQ(boxes.Take(), QStringList{QStringLiteral("UserOpenRefused|%1|%2\n%3")
                                                .arg(QString::fromUtf8(said.caption), QString::fromUtf8(said.gone),
                                                     users() + "U9.ini")});
        EXPECT_FALSE(Find<TFormUser>(form.get(), "FormUser")->isVisible());
        EXPECT_EQ(Column("sgUsers"), "U2");
        EXPECT_EQ(QDir(users()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"U2.ini"});

        // The other archive holds the file for the whole wait: the dialog
        // stays open with what was typed, and a later Save stores it.
        ClickRow("sgUsers", "U2", true);
        dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(Edit(dialog, 7), "2011");
        auto held = std::make_unique<platform::HeldFile>();
        ASSERT_EQ(held->Hold(users() + "U2.ini", 0), platform::HeldFile::Held);
        const archivetest::HeldFileWait noWait(0);
        theirs = testsupport::ReadFileBytes(users() + "U2.ini");
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
        EXPECT_EQ(boxes.Take(), QStringList{QStringLiteral("UserSaveRefused|%1|%2\n%3")
                                                .arg(QString::fromUtf8(said.caption), QString::fromUtf8(said.busy),
                                                     users() + "U2.ini")});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Edit(dialog, 7)->text(), "2011");
        EXPECT_EQ(testsupport::ReadFileBytes(users() + "U2.ini"), theirs);
        held.reset();
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
        EXPECT_EQ(platform::TIniFile(users() + "U2.ini").ReadString("CAR", "YEAR"), "2011");
        EXPECT_EQ(boxes.Take(), QStringList{});
        form.reset();
    }
}

// While another archive holds a customer's file, the window thread does not
// wait for it: a box says that the program waits and keeps the window from
// a second action; the save or the erase goes on once the file is let go,
// the box's Cancel ends the wait with nothing done (the dialog stays with
// what was typed), and a file held for the whole wait is said to be busy.
TEST_F(Customers, AFileAnotherArchiveHoldsIsWaitedForWithoutStoppingTheWindow)
{
    enum class End { LetGo, Cancel, WholeWait };
    const char* endNames[] = {"let go", "cancel", "whole wait"};
    for (const bool erase : {false, true}) {
        for (const End end : {End::LetGo, End::Cancel, End::WholeWait}) {
            SCOPED_TRACE(std::string(erase ? "erase, " : "save, ") + endNames[int(end)]);
            ASSERT_TRUE(QDir(users()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(users()));
            Customer("U2", "Jan Novak");
            const QByteArray content = testsupport::ReadFileBytes(users() + "U2.ini");
            Open();
            BoxAnswers boxes;
            boxes.shown.insert("WaitForFile");
            std::optional<archivetest::HeldFileWait> wait;
            if (end == End::WholeWait)
                wait.emplace(300);
            ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
            TFormUser* dialog = nullptr;
            if (erase) {
                ClickRow("sgUsers", "U2");
            } else {
                ClickRow("sgUsers", "U2", true);
                dialog = WaitForDialog();
                ASSERT_NE(dialog, nullptr);
                QTest::keyClicks(Edit(dialog, 7), "2011");
            }
            auto held = std::make_unique<platform::HeldFile>();
            ASSERT_EQ(held->Hold(users() + "U2.ini", 0), platform::HeldFile::Held);
            ASSERT_TRUE(testsupport::Click(erase ? static_cast<QWidget*>(form.get()) : dialog,
                                           erase ? "btnErase" : "btnSave"));
            // The shortened whole wait may be over before a look at its box:
            // that the box came is in what was asked (checked below).
            QMessageBox* waiting = nullptr;
            if (end == End::WholeWait) {
                ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.filter("WaitForFile|").isEmpty(); }));
            } else {
                waiting = testsupport::WaitForBox("WaitForFile");
                ASSERT_NE(waiting, nullptr);
                EXPECT_EQ(QApplication::activeModalWidget(), waiting);
            }
            auto waitEnded = [&] { return form->findChildren<QObject*>("HeldFileWait").isEmpty(); };
            switch (end) {
            case End::LetGo:
                held.reset();
                ASSERT_TRUE(testsupport::PumpUntil(waitEnded));
                ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
                if (erase)
                    EXPECT_FALSE(QFileInfo::exists(users() + "U2.ini"));
                else
                    EXPECT_EQ(platform::TIniFile(users() + "U2.ini").ReadString("CAR", "YEAR"), "2011");
                break;
            case End::Cancel:
                waiting->button(QMessageBox::Cancel)->click();
                ASSERT_TRUE(testsupport::PumpUntil(waitEnded));
                held.reset();
                EXPECT_EQ(testsupport::ReadFileBytes(users() + "U2.ini"), content);
                break;
            case End::WholeWait:
                ASSERT_TRUE(testsupport::PumpUntil(waitEnded));
                held.reset();
                EXPECT_EQ(testsupport::ReadFileBytes(users() + "U2.ini"), content);
                break;
            }
            if (dialog && end != End::LetGo) {
                // Still open with what was typed.
                EXPECT_TRUE(dialog->isVisible());
                EXPECT_EQ(Edit(dialog, 7)->text(), "2011");
                ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));
            }
            ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
            ASSERT_TRUE(boxes.Settled());
            QStringList asked = boxes.Take();
            if (erase)
                asked.removeFirst();   // the question
            QStringList expected{"WaitForFile|Archive|" + tomvera::GetLangText(268)};
            if (end == End::WholeWait)
                expected << QStringLiteral("%1|Error|%2\n%3")
                                .arg(erase ? "UserEraseRefused" : "UserSaveRefused", tomvera::GetLangText(259),
                                     users() + "U2.ini");
            EXPECT_EQ(asked, expected);
            form.reset();
        }
    }
}

// A save writes back every value the user did not edit exactly as it was
// read: the edits' limits stop typing only, a value longer than a line edit
// can hold at all is kept whole, and a file a text editor saved in UTF-8
// with the byte-order mark keeps its form and its letters.
TEST_F(Customers, AValueTheUserDidNotEditIsSavedAsItWasRead)
{
    const struct {
        const char* section;
        const char* key;
        int edit;   // LabeledEdit<n>
        QString stored;
        QByteArray onDisk;   // when set, the value's bytes in the file (`stored` unused)
        bool marked = false; // the file is UTF-8 behind the byte-order mark
    } fields[] = {
        {"MAIN", "FullName", 2, QString::fromUtf8("Jiří ") + QString(300, QChar(0x158)), {}},   // Ř
        {"MAIN", "Address", 3, QString(40000, 'a'), {}},   // beyond any line edit's limit
        {"MAIN", "Contacts", 4, "603 123 456; jan@example.com = domov", {}},
        {"CAR", "FullName", 5, QString::fromUtf8("Škoda Octavia ~ 1.9 TDI \"RS\""), {}},
        {"CAR", "SPZ", 6, "1AB 2345 / 2CD 6789", {}},
        {"CAR", "YEAR", 7, "2011-2013", {}},
        {"CAR", "VIN", 8, "TMBJJ7NE8F0123456789ABCDEF", {}},   // more than the edit's 18
        {"CAR", "VIN", 8, "TMBJJ7NE8F012345X", {}},            // within them
        // A file a text editor saved in UTF-8 without the mark: shown as
        // Windows-1250 reads it, saved byte for byte.
        {"MAIN", "FullName", 2, {}, "\xC5\x98" "eho\xC5\x99 Ku\xC5\x88\xC3\xA1k \xC3\x81" "d\xC3\xA1m"},   // Řehoř Kuňák Ádám
        {"MAIN", "Address", 3, {}, "Dlouh\xC3\xA1 5, Plze\xC5\x88"},                                      // Dlouhá 5, Plzeň
        // The bytes Windows-1250 has no letter for, a no-break space at the end.
        {"CAR", "FullName", 5, {}, "\x81\x83\x88\x90\x98 Fabia\xA0"},
        // A file a text editor saved in UTF-8 with the mark.
        {"MAIN", "FullName", 2, QString::fromUtf8("Größe 😀"), {}, true},
        {"CAR", "FullName", 5, QString::fromUtf8("λ-sonda à Plzeň"), {}, true},
    };
    for (const auto& f : fields) {
        const QString stored = f.onDisk.isEmpty() ? f.stored : platform::FromCp1250(f.onDisk);
        SCOPED_TRACE(std::string(f.section) + " " + f.key + " " + std::to_string(stored.size()));
        ASSERT_TRUE(QDir(users()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(users()));
        const QByteArray mark = f.marked ? "\xEF\xBB\xBF" : "";
        platform::TIniFile file = platform::TIniFile::FromText(mark);
        file.WriteString("MAIN", "IDName", "U5");
        file.WriteString("MAIN", "FullName", "Jan Novak");
        file.WriteString(f.section, f.key, f.onDisk.isEmpty() ? f.stored : QStringLiteral("@@"));
        QByteArray text = file.Text();
        ASSERT_TRUE(text.startsWith(mark + "[MAIN]"));
        const QByteArray value = f.marked ? f.stored.toUtf8() : platform::ToCp1250(f.stored);
        const QByteArray line = QByteArray(f.key) + "=" + (f.onDisk.isEmpty() ? value : f.onDisk);
        if (!f.onDisk.isEmpty())
            text.replace(QByteArray(f.key) + "=@@", line);
        Put(users() + "U5.ini", text);
        Open();
        BoxAnswers boxes;
        ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
        ClickRow("sgUsers", "U5", true);
        TFormUser* dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        // The value shows whole; typing cannot make a limited one longer.
        EXPECT_EQ(Edit(dialog, f.edit)->text(), stored.left(32767));
        if (f.edit == 8) {
            Edit(dialog, 8)->end(false);
            QTest::keyClicks(Edit(dialog, 8), "Z");
            EXPECT_EQ(Edit(dialog, 8)->text().size(), std::max<qsizetype>(stored.size(), 18));
            Edit(dialog, 8)->setText(stored);   // as it was
        }
        // Another field is changed.
        const int other = f.edit == 4 ? 7 : 4;
        Edit(dialog, other)->clear();
        QTest::keyClicks(Edit(dialog, other), "777");
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
        const platform::TIniFile saved(users() + "U5.ini");
        EXPECT_EQ(saved.ReadString(f.section, f.key), stored);
        const QByteArray bytes = testsupport::ReadFileBytes(users() + "U5.ini");
        EXPECT_TRUE(bytes.contains("\r\n" + line + "\r\n"));
        EXPECT_TRUE(bytes.startsWith(mark + "[MAIN]\r\n"));
        EXPECT_EQ(saved.ReadString(other == 4 ? "MAIN" : "CAR", other == 4 ? "Contacts" : "YEAR"), "777");
        EXPECT_EQ(boxes.Take(), QStringList{});
        form.reset();
    }
}

// Erase acts only while the row's file holds what the row showed (all the
// customer's values, also those the grid does not show).
TEST_F(Customers, EraseActsOnlyWhileTheFileHoldsWhatTheRowShowed)
{
    struct Case {
        const char* why;
        std::function<void()> meanwhile;   // the other archive
        bool erased;
        bool refusedAsChanged;             // else refused as gone (when not erased)
        const char* nameAfter;             // the row's name afterwards; nullptr: no row
        // A program that does not hold the file, acting once the erase
        // compared it, as the file is about to be taken from its name.
        std::function<void()> atErase = {};
    };
    const std::vector<Case> cases = {
        {"a value the grid does not show changed",
         [&] { Put(users() + "U3.ini", "[MAIN]\r\nIDName=U3\r\nFullName=Eva\r\nContacts=603 1\r\n"); }, false, true,
         "Eva"},
        {"erased", [&] { ASSERT_TRUE(QFile::remove(users() + "U3.ini")); }, false, false, nullptr},
        {"replaced by another customer with the same id",
         [&] { Put(users() + "U3.ini", "[MAIN]\r\nIDName=U3\r\nFullName=Karel Jiny\r\n"); }, false, true,
         "Karel Jiny"},
        {"rewritten with the same values",
         [&] { Put(users() + "U3.ini", "[MAIN]\nFullName=Eva\nIDName=U3\n[Poznamky]\nx=1\n"); }, true, false,
         nullptr},
        {"untouched", [] {}, true, false, nullptr},
        {"another customer's file moved onto the name without holding it, as it is erased", [] {}, false, true,
         "Karel Jiny",
         [&] {
             Put(users() + "U9.ini", "[MAIN]\r\nIDName=U3\r\nFullName=Karel Jiny\r\n");
             ASSERT_EQ(::rename(QFile::encodeName(users() + "U9.ini").constData(),
                                QFile::encodeName(users() + "U3.ini").constData()),
                       0);
         }},
        {"moved away without holding it, as it is erased", [] {}, false, false, nullptr,
         [&] {
             ASSERT_EQ(::rename(QFile::encodeName(users() + "U3.ini").constData(),
                                QFile::encodeName(suite() + "moved-U3.ini").constData()),
                       0);
         }},
    };
    for (const int lang : {1, 2}) {
        const RefusalTexts& said = kRefusal.at(lang);
        language = lang;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(lang) + " " + c.why);
            ASSERT_TRUE(QDir(users()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(users()));
            Put(users() + "U3.ini", "[MAIN]\r\nIDName=U3\r\nFullName=Eva\r\n");
            Customer("U1", "Jan");
            Open();
            BoxAnswers boxes;
            ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
            ClickRow("sgUsers", "U3");
            c.meanwhile();
            QByteArray before = testsupport::ReadFileBytes(users() + "U3.ini");
            int acted = 0;
            if (c.atErase) {
                platform::SetTakeAwayHookForTest([&](platform::TakeAwayMoment moment, const QString& name) {
                    if (moment != platform::TakeAwayMoment::Before || acted++)
                        return;
                    EXPECT_EQ(name, users() + "U3.ini");
                    c.atErase();
                    before = testsupport::ReadFileBytes(users() + "U3.ini");
                });
            }
            const auto unhook = qScopeGuard([] { platform::SetTakeAwayHookForTest({}); });
            ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
            ASSERT_TRUE(testsupport::PumpUntil([&] { return boxes.asked.size() >= (c.erased ? 1 : 2); }));
            ASSERT_TRUE(boxes.Settled());
            EXPECT_EQ(acted, c.atErase ? 1 : 0);
            const QStringList asked = boxes.Take();
            ASSERT_EQ(asked.size(), c.erased ? 1 : 2);
            EXPECT_TRUE(asked[0].startsWith("EraseQuestion|")) << asked[0].toStdString();
            if (!c.erased)
                EXPECT_EQ(asked[1], QStringLiteral("UserEraseRefused|%1|%2\n%3")
                                        .arg(QString::fromUtf8(said.caption),
                                             QString::fromUtf8(c.refusedAsChanged ? said.changedErase : said.gone),
                                             users() + "U3.ini"));
            const bool fileStays = !c.erased && c.nameAfter;
            EXPECT_EQ(QFileInfo::exists(users() + "U3.ini"), fileStays);
            if (fileStays)
                EXPECT_EQ(testsupport::ReadFileBytes(users() + "U3.ini"), before);
            EXPECT_EQ(Column("sgUsers"), c.nameAfter ? "U1 U3" : "U1");
            if (c.nameAfter)
                EXPECT_EQ(Column("sgUsers", 2), std::string("Jan ") + c.nameAfter);
            EXPECT_TRUE(QFileInfo::exists(users() + "U1.ini"));
            form.reset();
        }
    }
}

// Now that each customer keeps its own file, an id with "/", "..", ":" or
// "\" is only a value: the customer is listed, and edited and erased in its
// own file; no path is made from the id.
TEST_F(Customers, ACustomerWhoseIdIsNoPlainFileNameIsListedEditedAndErased)
{
    Put(users() + "novak.ini", "[MAIN]\r\nIDName=Servis/Brno\r\nFullName=Jan Novak\r\n");
    Put(users() + "dvorak.ini", "[MAIN]\r\nIDName=..\\U1:a\r\nFullName=Petr Dvorak\r\n");
    Customer("U1", "Eva Mala");
    Open();
    BoxAnswers boxes;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    EXPECT_EQ(SortedColumn("sgUsers"), "..\\U1:a Servis/Brno U1");
    for (const auto& [id, file] : {std::pair{"Servis/Brno", "novak.ini"}, std::pair{"..\\U1:a", "dvorak.ini"}}) {
        ClickRow("sgUsers", id, true);
        TFormUser* dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr) << id;
        EXPECT_EQ(Edit(dialog, 1)->text(), id);
        QTest::keyClicks(Edit(dialog, 4), "777 123 456");
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
        const platform::TIniFile saved(users() + file);
        EXPECT_EQ(saved.ReadString("MAIN", "IDName"), id);
        EXPECT_EQ(saved.ReadString("MAIN", "Contacts"), "777 123 456") << id;
    }
    EXPECT_EQ(boxes.Take(), QStringList{});
    EXPECT_EQ(QDir(users()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"dvorak.ini", "novak.ini", "U1.ini"}));
    EXPECT_EQ(QDir(suite() + "Data").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"Archive", "Users", "Zozer"}));

    ClickRow("sgUsers", "Servis/Brno");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !QFileInfo::exists(users() + "novak.ini"); }));
    EXPECT_EQ(boxes.Take(), QStringList{"EraseQuestion|Confirm deletion|Do you really want to dele this file?\n"
                                        + users() + "novak.ini"});
    EXPECT_EQ(SortedColumn("sgUsers"), "..\\U1:a U1");
    EXPECT_EQ(QDir(users()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"dvorak.ini", "U1.ini"}));
}

// The list and every action on a customer's file follow one rule on file
// names: a name other systems wrote with a colon is listed, opened, saved
// and erased; a name with a backslash or a control character is listed
// nowhere (it could not be acted on by its name).
TEST_F(Customers, ACustomerFileIsListedExactlyWhenItsNameCanBeActedOn)
{
    Put(users() + "U:8.ini", "[MAIN]\r\nIDName=U8\r\nFullName=Jan Novak\r\n");
    Put(users() + "a\\b.ini", "[MAIN]\r\nIDName=U9\r\nFullName=Petr Zpetny\r\n");
    Put(users() + "tab\t.ini", "[MAIN]\r\nIDName=U10\r\nFullName=Eva Tabova\r\n");
    Customer("U1", "Eva Mala");
    Open();
    BoxAnswers boxes;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    EXPECT_EQ(Column("sgUsers"), "U1 U8");
    ClickRow("sgUsers", "U8", true);
    TFormUser* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Edit(dialog, 2)->text(), "Jan Novak");
    QTest::keyClicks(Edit(dialog, 4), "777 123 456");
    ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
    EXPECT_EQ(platform::TIniFile(users() + "U:8.ini").ReadString("MAIN", "Contacts"), "777 123 456");
    ClickRow("sgUsers", "U8");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !QFileInfo::exists(users() + "U:8.ini"); }));
    ASSERT_TRUE(boxes.Settled());
    EXPECT_EQ(boxes.Take(), QStringList{"EraseQuestion|Confirm deletion|Do you really want to dele this file?\n" +
                                        users() + "U:8.ini"});
    EXPECT_EQ(Column("sgUsers"), "U1");
    EXPECT_TRUE(QFileInfo::exists(users() + "a\\b.ini"));
    EXPECT_TRUE(QFileInfo::exists(users() + "tab\t.ini"));
}

TEST_F(Customers, DoubleClickAndEditButtonEditTheChosenCustomer)
{
    Customer("U4", "Eva Mala");
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    ClickRow("sgUsers", "U4", true);
    TFormUser* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Edit(dialog, 1)->text(), "U4");
    EXPECT_EQ(Edit(dialog, 2)->text(), "Eva Mala");
    EXPECT_EQ(Edit(dialog, 6)->text(), "1AB 2345");
    Edit(dialog, 2)->clear();
    QTest::keyClicks(Edit(dialog, 2), "Eva Velka");
    ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
    EXPECT_EQ(Column("sgUsers", 2), "Eva Velka");

    ClickRow("sgUsers", "U4");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnEdit"));
    dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Edit(dialog, 2)->text(), "Eva Velka");
    ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());
}

TEST_F(Customers, NewActsOnlyWhileTheCustomersGridIsActive)
{
    Customer("U1", "Jan");
    Put(archive() + "a.err", "[INFO]\r\nIDName=U1\r\n");
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    ClickRow("sgUsers", "U1");
    ClickRow("sgUserData", "a.err");
    ASSERT_EQ(form->ActiveList, 3);
    // The dialog would have been shown within the click.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnNew"));
    EXPECT_FALSE(Find<TFormUser>(form.get(), "FormUser")->isVisible());
    ClickRow("sgUsers", "U1");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnNew"));
    ASSERT_NE(WaitForDialog(), nullptr);
    ASSERT_TRUE(testsupport::Click(WaitForDialog(), "btnCancel"));
}

TEST_F(Customers, ASaveThatFailsKeepsTheDialogOpenWithTheReason)
{
    Open();
    ASSERT_TRUE(QDir().mkpath(users() + "U0.ini"));   // a folder where the file goes
    ASSERT_TRUE(QDir().mkpath(users() + "U1.ini"));
    BoxAnswers boxes;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    ASSERT_TRUE(testsupport::Click(form.get(), "btnNew"));
    TFormUser* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Edit(dialog, 1)->text(), "U2");   // taken names are skipped
    // The users folder is gone meanwhile, a file in its place.
    ASSERT_TRUE(QDir(users()).removeRecursively());
    ASSERT_TRUE(testsupport::WriteFileBytes(users().chopped(1), "not a folder"));
    QTest::keyClicks(Edit(dialog, 2), "Jan");
    ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    const QStringList asked = boxes.Take();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("UserSaveError|Error|" + users() + "U2.ini\n")) << asked[0].toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Edit(dialog, 2)->text(), "Jan");
    ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));
}

TEST_F(Customers, ErasingACustomerDeletesItsFileAndShowsTheListAgain)
{
    Customer("U1", "Jan");
    Customer("U2", "Eva");
    Put(archive() + "a.err", "[INFO]\r\nIDName=U2\r\n");
    Open();
    BoxAnswers boxes;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    ClickRow("sgUsers", "U2");
    ASSERT_EQ(Column("sgUserData"), "a.err");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !QFileInfo::exists(users() + "U2.ini"); }));
    EXPECT_EQ(boxes.Take(), QStringList{"EraseQuestion|Confirm deletion|Do you really want to dele this file?\n"
                                        + users() + "U2.ini"});
    EXPECT_EQ(Column("sgUsers"), "U1");
    EXPECT_EQ(Column("sgUserData"), "");
    EXPECT_TRUE(QFileInfo::exists(archive() + "a.err"));
    EXPECT_TRUE(Visible("pnUser"));

    // Cancel keeps it.
    boxes.answers["EraseQuestion"] = QMessageBox::Cancel;
    ClickRow("sgUsers", "U1");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    ASSERT_TRUE(boxes.Settled());
    EXPECT_EQ(boxes.Take().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(users() + "U1.ini"));
    EXPECT_EQ(Column("sgUsers"), "U1");
}

TEST_F(Customers, Screenshots)
{
    Customer("U1", "Jiří Černý", "Škoda Octavia 1.6 TDI", "Dlouhá 5, Brno 602 00");
    Customer("U10", "Petr Dvořák", "VW Golf 2.0", "Praha 4, Na Pankráci 1");
    Put(archive() + "20140512_103307.err", "[INFO]\r\nIDName=U1\r\nDate=12.05.2014\r\n[MODULE]\r\nCar=Octavia\r\n");
    Put(archive() + "20140513_081500.csv", "GRAPH");
    Put(archive() + "20140513_081500.csv.ini", "[INFO]\r\nIDName=U1\r\n");
    for (const auto& [lang, code] : {std::pair{"cs", 1}, std::pair{"en", 2}}) {
        language = code;
        Customer("U2", "Eva Malá", "Škoda Fabia 1.2", "Nádražní 12, Olomouc");
        Open();
        form->setMinimumSize(1000, 700);
        ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
        ClickRow("sgUsers", "U1");
        ClickRow("sgUserData", "20140512_103307.err");
        testsupport::SaveScreenshot(form.get(), "tomvera_customers", lang);
        ClickRow("sgUsers", "U1", true);
        TFormUser* dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        testsupport::SaveScreenshot(dialog, "tomvera_customer_dialog", lang);
        ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TFormUser>());

        // Another archive changes the customer while the dialog is open.
        ClickRow("sgUsers", "U2", true);
        dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        Customer("U2", "Eva Malá", "Škoda Fabia 1.4", "Nádražní 12, Olomouc");
        ASSERT_TRUE(testsupport::Click(dialog, "btnSave"));
        auto* box = testsupport::WaitForWindow<QMessageBox>(
            [](QMessageBox* b) { return b->objectName() == "UserSaveRefused"; });
        ASSERT_NE(box, nullptr);
        testsupport::SaveScreenshot(box, "tomvera_customer_changed", lang);
        box->accept();
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
        form.reset();
    }
}

} // namespace
