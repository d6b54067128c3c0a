// The archive window's customers view: the customers grid with its sort,
// the customer's files grid, the customer dialog (new and edit), erasing a
// customer; with screenshots of the view and the dialog.
#include "archive_fixture.h"
#include "platform/inifile.h"
#include "tomvera/UserList.h"
#include "tomvera/ui/CustomersView.h"
#include "tomvera/ui/UserForm.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Customers"));

using archivetest::BoxAnswers;
using testsupport::Find;
using tomvera::TFormUser;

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
    ASSERT_TRUE(testsupport::Click(form.get(), "btnNew"));
    QTest::qWait(50);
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
    QTest::qWait(20);
    EXPECT_TRUE(QFileInfo::exists(users() + "U1.ini"));
    EXPECT_EQ(Column("sgUsers"), "U1");
}

TEST_F(Customers, Screenshots)
{
    Customer("U1", "Jiří Černý", "Škoda Octavia 1.6 TDI", "Dlouhá 5, Brno 602 00");
    Customer("U2", "Eva Malá", "Škoda Fabia 1.2", "Nádražní 12, Olomouc");
    Customer("U10", "Petr Dvořák", "VW Golf 2.0", "Praha 4, Na Pankráci 1");
    Put(archive() + "20140512_103307.err", "[INFO]\r\nIDName=U1\r\nDate=12.05.2014\r\n[MODULE]\r\nCar=Octavia\r\n");
    Put(archive() + "20140513_081500.csv", "GRAPH");
    Put(archive() + "20140513_081500.csv.ini", "[INFO]\r\nIDName=U1\r\n");
    for (const auto& [lang, code] : {std::pair{"cs", 1}, std::pair{"en", 2}}) {
        language = code;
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
        form.reset();
    }
}

} // namespace
