// The archive window's commands: the file views, header clicks, choosing a
// record, the data folders for this run, the load-age items, the detail
// size, the print drop-down and the settings dialog; with screenshots of the
// drop-down and of the dialog.
#include "common/ui/DialogSeam.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/FileList.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/SettingsForm.h"
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Commands"));

using testsupport::Find;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using tomvera::TForm1;

// Records are written with fixed ages in days: Octavia 2, emise.obd 4, Fabia 5, Superb 40. Other/
// holds one .mwf and one .err for the tests that switch folders for this run.
class Commands : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    QString suite() const { return dir.path() + "/"; }
    QString archive() const { return suite() + "Data/Archive/"; }
    QString zozer() const { return suite() + "Data/Zozer/"; }
    QString tomveraIni() const { return suite() + "Archive/Tomvera.ini"; }

    void SetUp() override
    {
        for (const QString& d : {archive(), zozer(), suite() + "Data/Users/", suite() + "Archive/", suite() + "Other/"})
            ASSERT_TRUE(QDir().mkpath(d));
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=2\r\n[DataPath]\r\nFolder=" + archive()
                                                        + "\r\nZozer=" + zozer() + "\r\nUsers=" + suite()
                                                        + "Data/Users/\r\n")));
        Put(archive() + "Octavia_motor.err", "[INFO]\r\nSerial=ZV-04711\r\n[MODULE]\r\nManuf=Skoda\r\nCar=Octavia\r\n", 2);
        Put(archive() + "Fabia_ABS.err", "[INFO]\r\nSerial=ZV-04712\r\n[MODULE]\r\nCar=Fabia\r\n", 5);
        Put(archive() + "Superb_klima.err", "[INFO]\r\nSerial=ZV-04713\r\n", 40);
        Put(archive() + "emise.obd", "[INFO]\r\n", 4);
        Put(zozer() + "zapalovani.mwf", QByteArray(300, 'z'), 1);
        Put(suite() + "Other/vstrik.mwf", QByteArray(100, 'v'), 1);
        Put(suite() + "Other/jiny.err", "[INFO]\r\n", 2);
    }
    void TearDown() override
    {
        form.reset();
        tomvera::LangSelect(1);
    }
    // Writes the file, then sets its modification time to 10:00 on the day daysBack before today.
    // The date order of the grid and the load-age filters depend on this: with 30 days, Superb at
    // 40 drops out.
    void Put(const QString& path, const QByteArray& content, int daysBack)
    {
        ASSERT_TRUE(WriteFileBytes(path, content));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate::currentDate().addDays(-daysBack), QTime(10, 0)),
                                  QFileDevice::FileModificationTime));
    }
    // Settings writing is turned off, and Open waits until the grid holds its first record.
    void Open()
    {
        form = std::make_unique<TForm1>(tomvera::TForm1Options{suite(), suite() + "Archive/"});
        form->SetWriteSettingsOnClose(false);
        form->show();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->DiagModel()->RowAt(0) != nullptr; }));
    }
    // The names in the file grid, in its order, joined by blanks.
    std::string Listed() const
    {
        // RowAt gives null for rows that name no record, such as the empty row or the cap row, so
        // those rows are left out.
        QStringList names;
        for (int r = 0; r < form->DiagModel()->rowCount(); ++r)
            if (const tomvera::RowData* row = form->DiagModel()->RowAt(r))
                names << row->FileName;
        return names.join(' ').toStdString();
    }
    void Choose(const QString& name)
    {
        // Clicks column 1 of each row whose record has this name, then asserts that the window
        // took it as its current file.
        auto* grid = Find<QTableView>(form.get(), "sgDiag");
        for (int r = 0; r < form->DiagModel()->rowCount(); ++r)
            if (const tomvera::RowData* row = form->DiagModel()->RowAt(r); row && row->FileName == name) {
                const QRect cell = grid->visualRect(form->DiagModel()->index(r, 1));
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            }
        ASSERT_TRUE(form->CurrentFile.endsWith(name)) << form->CurrentFile.toStdString();
    }
    void PressHeader(int column)
    {
        QHeaderView* header = Find<QTableView>(form.get(), "sgDiag")->horizontalHeader();
        // The centre of the section in viewport coordinates. The press and release are sent
        // separately, as a click on the header would send them.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    // Null when the window has no action of that name.
    QAction* Action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    bool Visible(const char* name) { return Find<QWidget>(form.get(), QString::fromLatin1(name))->isVisible(); }
    QString Html() { return Find<QTextBrowser>(form.get(), "htmlDiag")->toHtml(); }

    std::unique_ptr<TForm1> form;
};

// Answers the folder dialog with `folder` (Cancel when empty) and records
// what was asked.
struct FolderAnswer {
    QString folder;
    QStringList asked;
    // Answers only file dialogs; every other request gets nullopt and is shown. Each answer
    // records the object name, the caption and the folder the dialog opened in.
    velstra::TScopedDialogResponder responder{[this](const velstra::TDialogRequest& r) -> std::optional<int> {
        auto* files = qobject_cast<QFileDialog*>(r.dialog);
        if (!files)
            return std::nullopt;
        asked << files->objectName() + "|" + r.spec.caption + "|" + files->directory().absolutePath();
        if (folder.isEmpty())
            return QDialog::Rejected;
        // The chosen folder is set as the dialog's directory before Accepted, so the window reads
        // it from there.
        files->setDirectory(folder);
        return QDialog::Accepted;
    }};
};

// Each view button lists its own folder under its own header in both grids, and clears the chosen
// record.
TEST_F(Commands, ViewButtonsListTheirFolderUnderTheirHeader)
{
    Open();
    Choose("Fabia_ABS.err");
    ASSERT_TRUE(Visible("btnPrint"));
    const struct {
        const char* button;
        int view;
        const char* header;
        const char* names;
    } cases[] = {
        {"sbZozer", tomvera::ViewZozer, "ZOZER files", "zapalovani.mwf"},
        {"sbEOBD", tomvera::ViewEobd, "STK files", "emise.obd"},
        {"sbDiag", tomvera::ViewDiag, "DIAG files", "Superb_klima.err Fabia_ABS.err Octavia_motor.err"},
    };
    // The record chosen before the loop is dropped by each button, so the record commands must be
    // hidden after every click.
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::Click(form.get(), c.button));
        EXPECT_EQ(form->ViewMode, c.view) << c.button;
        EXPECT_EQ(form->ActiveList, 1) << c.button;
        EXPECT_EQ(form->DiagModel()->HeaderText(1), c.header) << c.button;
        EXPECT_EQ(form->UserDataModel()->HeaderText(1), c.header) << c.button;
        EXPECT_EQ(Listed(), c.names) << c.button;
        // No record chosen: the detail pane is empty, the record commands hidden.
        EXPECT_TRUE(form->CurrentFile.isEmpty()) << c.button;
        for (const char* hidden : {"btnPrint", "btnPrintDropDown", "btnEdit", "btnErase", "htmlDiag", "btnNew"})
            EXPECT_FALSE(Visible(hidden)) << c.button << " " << hidden;
        EXPECT_TRUE(Visible("pnMereni"));
    }
}

TEST_F(Commands, EveryHeaderClickInvertsTheDirection)
{
    Open();
    // Oldest first at start (column 3 with bit 31 clear: the stored default).
    ASSERT_EQ(form->SortData, 3);
    const std::string oldestFirst = Listed();
    ASSERT_EQ(oldestFirst, "Superb_klima.err Fabia_ABS.err Octavia_motor.err");

    // Column 0 and any cell below the header change nothing.
    PressHeader(0);
    // A click on a cell below the header must neither sort nor change the state.
    auto* grid = Find<QTableView>(form.get(), "sgDiag");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(form->DiagModel()->index(0, 3)).center());
    EXPECT_EQ(form->SortData, 3);
    EXPECT_EQ(Listed(), oldestFirst);

    // A header click flips bit 31 of the state and puts the clicked column in the low part. From
    // 3, column 3 gives 0x80000003 and then 3 again; column 1 gives 0x80000001; column 2 from
    // there gives 2, with the shortest file first.
    const struct {
        int column;
        int32_t state;
        const char* names;
    } clicks[] = {
        // The same header: newest first; twice: back to the first direction.
        {3, int32_t(0x80000003u), "Octavia_motor.err Fabia_ABS.err Superb_klima.err"},
        {3, 3, "Superb_klima.err Fabia_ABS.err Octavia_motor.err"},
        // Another column: inverted all the same (A to Z), and again (smallest first).
        {1, int32_t(0x80000001u), "Fabia_ABS.err Octavia_motor.err Superb_klima.err"},
        {2, 2, "Superb_klima.err Fabia_ABS.err Octavia_motor.err"},
        {2, int32_t(0x80000002u), "Octavia_motor.err Fabia_ABS.err Superb_klima.err"},
        {4, 4, nullptr},
    };
    // The clicks build on each other, so their order in the table matters.
    for (const auto& c : clicks) {
        PressHeader(c.column);
        EXPECT_EQ(form->SortData, c.state) << c.column;
        if (c.names)
            EXPECT_EQ(Listed(), c.names) << c.column;
    }
}

TEST_F(Commands, AClickOnAnEmptyRowKeepsTheDetailAndTheCommands)
{
    Open();
    Choose("Octavia_motor.err");
    const QString html = Html();
    const QString chosen = form->CurrentFile;
    ASSERT_TRUE(html.contains("Octavia"));
    // The folder empties meanwhile: the grid shows its one empty row.
    form->ArchiveFolder = suite() + "Data/Users/";
    form->LoadFileList(0);
    auto* grid = Find<QTableView>(form.get(), "sgDiag");
    ASSERT_EQ(form->DiagModel()->rowCount(), 1);
    // A click on the empty row must keep the previous record, its detail and its commands.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(form->DiagModel()->index(0, 1)).center());
    EXPECT_EQ(form->CurrentFile, chosen);
    EXPECT_EQ(Html(), html);
    EXPECT_TRUE(Visible("htmlDiag"));
    EXPECT_TRUE(Visible("btnPrint"));
    EXPECT_TRUE(Visible("btnErase"));
}

// The row below a full list says that the cap was reached; it names no
// record: a click on it shows no file and leaves the record commands hidden.
TEST_F(Commands, TheCapRowIsNoRecord)
{
    // With the three fault protocols of the fixture exactly 2000 listable
    // files: every one is listed, then the cap row.
    for (int i = 0; i < 1997; ++i)
        ASSERT_TRUE(WriteFileBytes(archive() + QStringLiteral("r%1.err").arg(i, 4, 10, QLatin1Char('0')), "[INFO]\r\n"));
    // 1997 new records plus the three fault protocols give 2000, so row 2000, the 2001st, is the
    // cap row.
    Open();
    auto* model = form->DiagModel();
    ASSERT_EQ(model->rowCount(), 2001);
    const QModelIndex cap = model->index(2000, 1);
    ASSERT_EQ(cap.data().toString(), "Maximal record count reached!");
    Choose("Octavia_motor.err");
    ASSERT_TRUE(Visible("btnEdit"));

    auto* grid = Find<QTableView>(form.get(), "sgDiag");
    grid->scrollTo(cap);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cap).center());
    // The cap row does become current, but it chooses no file.
    EXPECT_EQ(grid->currentIndex().row(), 2000);
    EXPECT_EQ(form->CurrentFile, "");
    for (const char* hidden : {"btnEdit", "btnErase", "btnPrint", "btnPrintDropDown", "htmlDiag"})
        EXPECT_FALSE(Visible(hidden)) << hidden;
    // The status bar also stays empty for the cap row.
    EXPECT_EQ(Find<QStatusBar>(form.get(), "StatusBar1")->currentMessage(), "");

    // A record again, then the key down from the last record onto the cap row.
    Choose("r1996.err");
    ASSERT_TRUE(Visible("btnErase"));
    // Row 1999 is the last record; Key_Down moves from it onto the cap row.
    grid->setCurrentIndex(model->index(1999, 1));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 2000);
    EXPECT_EQ(form->CurrentFile, "");
    EXPECT_FALSE(Visible("btnErase"));
}

TEST_F(Commands, AFolderForThisRunShowsItsViewAndIsStoredNowhere)
{
    // Belvane.ini must be unchanged after folder changes for this run only.
    const QByteArray belvane = ReadFileBytes(suite() + "Belvane.ini");
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), "sbEOBD"));
    {
        // Cancelled: nothing changes.
        FolderAnswer answer;
        Action("mChangeZOZERDir")->trigger();
        // A cancelled dialog changes nothing there is to wait for, so events are pumped for a
        // fixed 100 ms.
        testsupport::PumpUntil([] { return false; }, 100);
        ASSERT_EQ(answer.asked.size(), 1);
        // The dialog opens in the current ZOZER folder, given as an absolute path.
        EXPECT_EQ(answer.asked.front(), "dlgZozerFolder|Temporarily change ZOZER files path|" + QDir(zozer()).absolutePath());
        EXPECT_EQ(form->ViewMode, tomvera::ViewEobd);
        EXPECT_EQ(form->ZozerFolder, zozer());
    }
    {
        // Chosen without a trailing slash; the window stores the folder with one.
        FolderAnswer answer{suite() + "Other"};
        Action("mChangeZOZERDir")->trigger();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->ViewMode == tomvera::ViewZozer; }));
        EXPECT_EQ(form->ZozerFolder, suite() + "Other/");
        EXPECT_TRUE(Find<QToolButton>(form.get(), "sbZozer")->isChecked());
        EXPECT_EQ(Listed(), "jiny.err vstrik.mwf");
        EXPECT_EQ(form->DiagModel()->HeaderText(1), "ZOZER files");
    }
    {
        // Given with a trailing slash, it is stored unchanged, so both forms end up with exactly
        // one "/".
        FolderAnswer answer{suite() + "Other/"};
        Action("mChangeDIAGDir")->trigger();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->ViewMode == tomvera::ViewDiag; }));
        EXPECT_EQ(answer.asked.front().section('|', 0, 1), "dlgDiagFolder|Temporarily change DIAG files path");
        EXPECT_EQ(form->ArchiveFolder, suite() + "Other/");
        // The same two files of Other/ are listed in the DIAG view as in the ZOZER view.
        EXPECT_EQ(Listed(), "jiny.err vstrik.mwf");
    }
    form->close();
    EXPECT_EQ(ReadFileBytes(suite() + "Belvane.ini"), belvane);
    // The next start takes Belvane.ini's folders again.
    Open();
    EXPECT_EQ(form->ArchiveFolder, archive());
    EXPECT_EQ(form->ZozerFolder, zozer());
}

// The load-age items set the number of days, 0 meaning all, and behave as one exclusive group.
// They switch the EOBD view to DIAG but leave the ZOZER view as it is.
TEST_F(Commands, ALoadAgeShowsTheDiagViewUnlessTheZozerViewIsShown)
{
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), "sbEOBD"));
    Action("mDatamonth")->trigger();
    EXPECT_EQ(form->LoadLastDays, 30);
    EXPECT_TRUE(Action("mDatamonth")->isChecked());
    EXPECT_EQ(form->ViewMode, tomvera::ViewDiag);
    EXPECT_TRUE(Find<QToolButton>(form.get(), "sbDiag")->isChecked());
    EXPECT_EQ(form->DiagModel()->HeaderText(1), "DIAG files");
    EXPECT_EQ(Listed(), "Fabia_ABS.err Octavia_motor.err");

    ASSERT_TRUE(testsupport::Click(form.get(), "sbZozer"));
    Action("mDataAll1")->trigger();
    EXPECT_EQ(form->LoadLastDays, 0);
    EXPECT_EQ(form->ViewMode, tomvera::ViewZozer);
    Action("mDatayear1")->trigger();
    EXPECT_EQ(form->LoadLastDays, 365);
    Action("mDatahalfyear")->trigger();
    EXPECT_EQ(form->LoadLastDays, 180);
    EXPECT_FALSE(Action("mDatayear1")->isChecked());
}

// The small detail must be under two thirds of the large height, and a second click restores the
// exact height.
TEST_F(Commands, ChangeSizeTogglesTheDetailHeight)
{
    Open();
    auto* detail = Find<QGroupBox>(form.get(), "gbMereni");
    const int large = detail->height();
    ASSERT_TRUE(testsupport::Click(form.get(), "btnChangeSize"));
    EXPECT_TRUE(form->DetailSmall);
    EXPECT_LT(detail->height(), large * 2 / 3);
    ASSERT_TRUE(testsupport::Click(form.get(), "btnChangeSize"));
    EXPECT_FALSE(form->DetailSmall);
    EXPECT_EQ(detail->height(), large);
}

// Each print-mode item sets the mode, the button image and the tooltip, and also starts a print;
// the stub printer counts those prints and cancels them.
TEST_F(Commands, TheDropDownOffersBothPrintModesBelowThePrintButton)
{
    Open();
    Choose("Octavia_motor.err");
    int printerAsked = 0;
    // Cancels every print at once, so choosing a mode prints nothing.
    form->PrintDialog = [&](QWidget*, QPrinter&, std::function<void(bool)> done) {
        ++printerAsked;
        done(false);
    };
    ASSERT_TRUE(testsupport::Click(form.get(), "btnPrintDropDown"));
    QMenu* menu = form->PrintMenu();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return menu->isVisible(); }));
    auto* print = Find<QToolButton>(form.get(), "btnPrint");
    // The menu opens at the bottom-left corner of the Print button, in global coordinates.
    EXPECT_EQ(menu->pos(), print->mapToGlobal(print->rect().bottomLeft()));
    menu->close();
    const struct {
        const char* item;
        bool now;
        int image;
        const char* hint;
    } modes[] = {{"mnuPrintNow", true, 1, "Print fast (without printer settings or preview)"},
                 {"mnuPrintWithPrev", false, 0, "Print (with printer settings and preview)"}};
    for (const auto& m : modes) {
        Action(m.item)->trigger();
        EXPECT_EQ(form->PrintNow, m.now) << m.item;
        EXPECT_EQ(print->property("imageIndex").toInt(), m.image) << m.item;
        EXPECT_EQ(print->toolTip(), m.hint) << m.item;
    }
    // Two items were chosen, so two prints were asked for.
    EXPECT_EQ(printerAsked, 2);
}

// ---------------------------------------------------------------- settings dialog

class SettingsDialog : public Commands {
protected:
    // Returns null when the window never appears, so callers assert on the result.
    tomvera::TfrmSettings* OpenDialog()
    {
        testsupport::Click(form.get(), "btnSetup");
        return testsupport::WaitForWindow<tomvera::TfrmSettings>();
    }
    // Clears the edit and types the text key by key, so the dialog gets it as user input.
    void Type(tomvera::TfrmSettings* dialog, const char* combo, const QString& text)
    {
        auto* box = Find<QComboBox>(dialog, QString::fromLatin1(combo));
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), text);
    }
};

// The sizes shown are clamped to 10..500: a stored 1000 shows 500 and a stored 3 shows 10. On OK,
// 5 is stored as 10 and 900 as 500, while text that is no number, or nothing, is stored as 100.
TEST_F(SettingsDialog, ShowsTheFoldersInForceAndStoresClampedSizes)
{
    ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nFontView=1000\r\nFontPrint=3\r\n"));
    Open();
    auto* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtArchivePath")->text(), archive());
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtZozerPath")->text(), zozer());
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtUsersPath")->text(), suite() + "Data/Users/");
    EXPECT_TRUE(Find<QLineEdit>(dialog, "txtArchivePath")->isReadOnly());
    EXPECT_EQ(Find<QComboBox>(dialog, "cbFontView")->currentText(), "500");
    EXPECT_EQ(Find<QComboBox>(dialog, "cbFontPrint")->currentText(), "10");
    // The view size list offers 11 fixed sizes.
    EXPECT_EQ(Find<QComboBox>(dialog, "cbFontView")->count(), 11);
    ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));

    const struct {
        const char* view;
        const char* print;
        int storedView, storedPrint;
    } cases[] = {{"5", "900", 10, 500}, {"abc", "150", 100, 150}, {"175", "", 175, 100}};
    for (const auto& c : cases) {
        dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        Type(dialog, "cbFontView", QString::fromLatin1(c.view));
        Type(dialog, "cbFontPrint", QString::fromLatin1(c.print));
        ASSERT_TRUE(testsupport::Click(dialog, "btnOK"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<tomvera::TfrmSettings>());
        platform::TIniFile ini(tomveraIni());
        EXPECT_EQ(ini.ReadInteger("setup", "FontView", 0), c.storedView) << c.view;
        EXPECT_EQ(ini.ReadInteger("setup", "FontPrint", 0), c.storedPrint) << c.print;
        // The window reads the sizes again.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->Fonts.view == c.storedView; })) << c.view;
        EXPECT_EQ(form->Renderer.ViewFontSize, c.storedView);
        EXPECT_EQ(form->Renderer.PrintFontSize, c.storedPrint);
    }
}

// Storing drops Folder, Zozer and Users from [setup] and keeps every other key and section;
// FontPrint, which was absent, is written as 100.
TEST_F(SettingsDialog, StoringRemovesTheOldFolderKeysAndKeepsTheRest)
{
    ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nFolder=C:\\Data\\\r\nZozer=C:\\Zozer\\\r\nUsers=C:\\Users\\\r\n"
                                             "UserFileCounter=7\r\nFontView=120\r\n[sorting]\r\ndata=3\r\n"
                                             "[verbosity]\r\nFileHide=1\r\n"));
    Open();
    auto* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::Click(dialog, "btnOK"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<tomvera::TfrmSettings>());
    platform::TIniFile ini(tomveraIni());
    for (const char* gone : {"Folder", "Zozer", "Users"})
        EXPECT_FALSE(ini.ValueExists("setup", gone)) << gone;
    EXPECT_EQ(ini.ReadInteger("setup", "UserFileCounter", 0), 7);
    EXPECT_EQ(ini.ReadInteger("setup", "FontView", 0), 120);
    EXPECT_EQ(ini.ReadInteger("setup", "FontPrint", 0), 100);
    EXPECT_EQ(ini.ReadInteger("sorting", "data", 0), 3);
    EXPECT_EQ(ini.ReadInteger("verbosity", "FileHide", 0), 1);
}

// OK stores a size the user did not change as the file has it while the
// file's text gives the size shown; one outside 10..500, or no number, is
// stored as the dialog showed it (clamped, or 100).
TEST_F(SettingsDialog, ASizeTheUserDidNotChangeStaysAsTheFileHasIt)
{
    const struct {
        const char* stored;   // FontView
        const char* after;    // FontView after an OK that changed FontPrint
    } cases[] = {
        {"0x78", "0x78"}, {"+150", "+150"}, {"120", "120"}, {"10", "10"},
        {"1000", "500"}, {"-20", "500"}, {"5", "10"}, {"abc", "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Only FontPrint is changed in the dialog, so FontView is the size the user did not touch.
        ASSERT_TRUE(WriteFileBytes(tomveraIni(), QByteArray("[setup]\r\nFontView=") + c.stored + "\r\nFontPrint=90\r\n"));
        Open();
        auto* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        Type(dialog, "cbFontPrint", "110");
        ASSERT_TRUE(testsupport::Click(dialog, "btnOK"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<tomvera::TfrmSettings>());
        const platform::TIniFile ini(tomveraIni());
        EXPECT_EQ(ini.ReadString("setup", "FontView"), c.after);
        EXPECT_EQ(ini.ReadString("setup", "FontPrint"), "110");
        // The window is dropped so that the next case opens a fresh one on a new file.
        form.reset();
    }
}

TEST_F(SettingsDialog, CancelAfterATemporaryFolderKeepsTheFolderAndWritesNothing)
{
    ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nFontView=120\r\n"));
    const QByteArray before = ReadFileBytes(tomveraIni());
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), "sbZozer"));
    auto* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    {
        FolderAnswer answer{suite() + "Other"};
        // Choosing a folder in the settings dialog takes effect in the window at once, before OK
        // or Cancel.
        ASSERT_TRUE(testsupport::Click(dialog, "btnSelectArchive"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->ArchiveFolder == suite() + "Other/"; }));
    }
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtArchivePath")->text(), suite() + "Other/");
    // An archive folder chosen there shows the DIAG view, even if the ZOZER view was shown.
    EXPECT_EQ(form->ViewMode, tomvera::ViewDiag);
    Type(dialog, "cbFontView", "300");
    ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<tomvera::TfrmSettings>());
    // Cancel writes nothing and drops the typed size, but the folder chosen earlier stays in
    // force.
    EXPECT_EQ(ReadFileBytes(tomveraIni()), before);
    EXPECT_EQ(form->ArchiveFolder, suite() + "Other/");
    EXPECT_EQ(Listed(), "jiny.err vstrik.mwf");
    EXPECT_EQ(form->Fonts.view, 120);
    // Shown again, the dialog shows the folder in force.
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtArchivePath")->text(), suite() + "Other/");
    // The size shown again is the stored one, not the 300 typed before Cancel.
    EXPECT_EQ(Find<QComboBox>(dialog, "cbFontView")->currentText(), "120");
    {
        FolderAnswer answer{suite() + "Data/Zozer"};
        ASSERT_TRUE(testsupport::Click(dialog, "btnSelectZozer"));
        // A ZOZER folder chosen there switches the window to the ZOZER view.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->ViewMode == tomvera::ViewZozer; }));
    }
    EXPECT_EQ(Find<QLineEdit>(dialog, "txtZozerPath")->text(), zozer());
    ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));
}

// ---------------------------------------------------------------- screenshots

// The window with the print drop-down open: the menu is a window of its own,
// drawn into the window's picture where it stands.
void SaveWithMenu(QWidget* window, QMenu* menu, const QString& lang)
{
    // grab draws only the window, because the open menu is a window of its own; its picture is
    // painted in at the menu's position mapped into window coordinates.
    QImage shot = window->grab().toImage();
    QPainter p(&shot);
    const QPoint at = window->mapFromGlobal(menu->pos()) + (window->geometry().topLeft() - window->frameGeometry().topLeft()) * 0;
    p.drawPixmap(at, menu->grab());
    p.end();
    // A scale factor other than 1 adds a suffix to the file name, so shots taken at different
    // scales do not overwrite each other.
    QString file = testsupport::ScreenshotDir() + "/tomvera_print_dropdown_" + lang;
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty() && scale != "1")
        file += "_x" + QString::fromLatin1(scale);
    EXPECT_TRUE(shot.save(file + ".png", "PNG"));
}

TEST_F(SettingsDialog, Screenshots)
{
    // Belvane.ini is written for each language before the window opens, with code 1 for the "cs"
    // shots and 2 for "en".
    for (const auto& [lang, code] : {std::pair{"cs", 1}, std::pair{"en", 2}}) {
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=" + QString::number(code)
                                                        + "\r\n[DataPath]\r\nFolder=" + archive() + "\r\nZozer="
                                                        + zozer() + "\r\nUsers=" + suite() + "Data/Users/\r\n")));
        Open();
        Choose("Octavia_motor.err");
        ASSERT_TRUE(testsupport::Click(form.get(), "btnPrintDropDown"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->PrintMenu()->isVisible(); }));
        SaveWithMenu(form.get(), form->PrintMenu(), lang);
        form->PrintMenu()->close();
        auto* dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        testsupport::SaveScreenshot(dialog, "tomvera_settings", lang);
        ASSERT_TRUE(testsupport::Click(dialog, "btnCancel"));
        // Dropped so that the next language opens a new window that reads the new Belvane.ini.
        form.reset();
    }
}

} // namespace
