/*
 * Tests the archive main window TForm1 and its page viewer THtmlView against a throwaway suite
 * folder. Each ArchiveSuite test writes Belvane.ini, and sometimes archive files with chosen
 * modification times, then builds the form from the suite folder and the settings folder. The
 * tests check what the form reads at start, its texts in both languages, branding, layout, the
 * detail pane, the picture lookup and what closing writes to Tomvera.ini. Most tests call
 * SetWriteSettingsOnClose(false) so the window leaves Tomvera.ini alone; the two closing tests
 * keep writing on and read the file back. The free HtmlView tests feed THtmlView pages that
 * Formatter makes from a protocol written to disk.
 */
#include "common/Common_utils.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/Settings.h"
#include "tomvera/ui/AboutBox.h"
#include "tomvera/Formatter.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/RowBands.h"
#include <gtest/gtest.h>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>
#include <QTextBlock>
#include <QToolButton>
#include <map>
#include <stdexcept>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Form1"));

using testsupport::Find;
using testsupport::WriteFileBytes;
using tomvera::TForm1;

// A suite with Belvane.ini naming a small archive: fault protocols,
// pictures, a parameter log with its side file, an EOBD record, customers.
class ArchiveSuite : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    // Holds the whole suite tree for one test; QTemporaryDir deletes it when the fixture is
    // destroyed, so tests never see each other's files.
    QTemporaryDir dir;
    // Keeps a trailing slash so the paths below can be made by plain concatenation.
    QString suite() const { return dir.path() + "/"; }
    QString archive() const { return suite() + "Data/Archive/"; }
    QString users() const { return suite() + "Data/Users/"; }
    // Every test passes suite() + "Archive/" as the form's settings folder, so this is the file
    // the form reads at start and writes on close.
    QString tomveraIni() const { return suite() + "Archive/Tomvera.ini"; }

    // The folders are made before Belvane.ini, which names the archive and users folders. The
    // default is language 2 (English texts) and device 261, the maker's branding.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(archive()));
        ASSERT_TRUE(QDir().mkpath(users()));
        ASSERT_TRUE(QDir().mkpath(suite() + "Data/Zozer/UserCharts"));
        ASSERT_TRUE(QDir().mkpath(suite() + "Archive"));
        Belvane(2, 261);
    }
    // Each test ends with the language selection reset to 1, so a test that switched language
    // leaves nothing behind for the next one.
    void TearDown() override { tomvera::LangSelect(1); }

    // Rewrites Belvane.ini with CRLF lines. `extra` is appended as it stands, so a caller can add
    // whole sections, such as the [Firma] paper picture in the picture test.
    void Belvane(int language, int device, const QString& extra = QString())
    {
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=" + QString::number(language) + "\r\ndevice="
                                                        + QString::number(device) + "\r\n[DataPath]\r\nFolder="
                                                        + archive() + "\r\nUsers=" + users() + "\r\n" + extra)));
    }
    // The modification time drives the day filter of the list. Qt sets a file time only on an open
    // file, hence the ReadWrite open. For example, daysBack 5 with QTime(0, 0) gives midnight five
    // days ago, which is the date the first test expects in the Fabia row.
    void Put(const QString& path, const QByteArray& content, int daysBack, QTime at = QTime(14, 22, 5))
    {
        ASSERT_TRUE(WriteFileBytes(path, content));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate::currentDate().addDays(-daysBack), at),
                                  QFileDevice::FileModificationTime));
    }
    // Encodes in memory so Put can write the bytes. The 320x200 default is the size that later
    // checks on the shown bitmap and ImageRequest compare against.
    static QByteArray Png(const QColor& colour, int w = 320, int h = 200)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        QPainter p(&img);
        p.setPen(QPen(Qt::white, 8));
        p.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return bytes;
    }
    // The IDName in the records matches the user files, so the customer column can show the full
    // name. Ages run from 0 to 40 days so that a 7-day limit drops only Superb_klima.err. The
    // 5000-byte CSV gives the size cell: 5000 / 1024 = 4.88, shown as "4 kB". emise.obd is an EOBD
    // record and never joins the DIAG list.
    void FillArchive()
    {
        Put(users() + "U1.ini", "[MAIN]\r\nIDName=U1\r\nFullName=Jan Nov\xE1k\r\n", 0);
        Put(users() + "U2.ini", "[MAIN]\r\nIDName=U2\r\nFullName=Autoservis \x8Akoda Brno\r\n", 0);
        Put(archive() + "Octavia_motor.err",
            "[INFO]\r\nSerial=ZV-04711\r\nDate=10.12.2026\r\nVersion=1.0\r\nIDName=U1\r\n[MODULE]\r\nManuf=\x8Akoda\r\n", 2);
        Put(archive() + "Fabia_ABS.err", "[INFO]\r\nSerial=ZV-04711\r\nIDName=U2\r\n[MODULE]\r\nManuf=\x8Akoda\r\n", 5,
            QTime(0, 0));
        Put(archive() + "Superb_klima.err", "[INFO]\r\nSerial=ZV-04711\r\n", 40);
        Put(archive() + "parametry_motoru.csv", QByteArray(5000, 'x'), 1);
        Put(archive() + "parametry_motoru.csv.ini", "[INFO]\r\nIDName=U1\r\n", 1);
        Put(archive() + "foto_stitek.png", Png(QColor(30, 90, 170)), 3);
        Put(archive() + "emise.obd", "[INFO]\r\nIDName=U2\r\n", 4);
    }
    // The list is filled only after the window is shown. This pumps events until the first row
    // carries data and returns false if that never happens, so callers can ASSERT on it.
    static bool ListBuilt(TForm1& form)
    {
        return testsupport::PumpUntil([&] { return form.DiagModel()->RowAt(0) != nullptr; });
    }
    // Rows without RowData are skipped, so only real files are named, in shown order.
    static QStringList ListedNames(TForm1& form)
    {
        QStringList names;
        for (int r = 0; r < form.DiagModel()->rowCount(); ++r)
            if (const tomvera::RowData* row = form.DiagModel()->RowAt(r))
                names << row->FileName;
        return names;
    }
};

// Checks settings read at construction, then the list built after show().
TEST_F(ArchiveSuite, StartsWithTheSettingsAndListsTheDiagFilesAfterShowing)
{
    FillArchive();
    // As a 32-bit pattern, -2147483645 is 0x80000003: bit 31 set plus column 3. The check on
    // SortData below compares it as unsigned.
    ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nLoadLastDays=7\r\n[sorting]\r\ndata=-2147483645\r\n"));
    TForm1 form({suite(), suite() + "Archive/"});
    // LoadLastDays 7 is not the month setting, so the "all" menu item is the checked one.
    EXPECT_TRUE(form.windowTitle().startsWith("Archive v"));
    EXPECT_EQ(form.LoadLastDays, 7);
    EXPECT_TRUE(form.findChild<QAction*>("mDataAll1")->isChecked());
    EXPECT_FALSE(form.findChild<QAction*>("mDatamonth")->isChecked());
    EXPECT_EQ(static_cast<uint32_t>(form.SortData), 0x80000003u);
    EXPECT_EQ(form.SortUsers, 1);
    EXPECT_EQ(form.SettingsFolder, suite() + "Archive/");
    EXPECT_EQ(form.ArchiveFolder, archive());
    // Before show() the header still reads "File"; it changes to "DIAG files" once the list is
    // built.
    EXPECT_EQ(form.DiagModel()->HeaderText(1), "File");
    // The record commands are hidden until a record is chosen.
    EXPECT_FALSE(Find<QToolButton>(&form, "btnErase")->isVisibleTo(&form));
    EXPECT_TRUE(Find<QWidget>(&form, "pnMereni")->isVisibleTo(&form));
    EXPECT_FALSE(Find<QWidget>(&form, "pnUser")->isVisibleTo(&form));

    form.show();
    ASSERT_TRUE(ListBuilt(form));
    EXPECT_EQ(form.ViewMode, tomvera::ViewDiag);
    EXPECT_EQ(form.DiagModel()->HeaderText(1), "DIAG files");
    EXPECT_EQ(form.UserDataModel()->HeaderText(1), "DIAG files");
    // Seven days: newest first (bit 31 set on the date column); the old
    // record and the EOBD record are not there.
    EXPECT_EQ(ListedNames(form), (QStringList{"parametry_motoru.csv", "Octavia_motor.err", "foto_stitek.png",
                                              "Fabia_ABS.err"}));
    const QStringList first = form.DiagModel()->RowCells(1);
    // Row 1 is Octavia_motor.err with IDName U1. The customer cell takes the full name from
    // U1.ini, whose non-ASCII byte must come out as this UTF-8 text.
    EXPECT_EQ(first[4], QString::fromUtf8("Jan Novák"));
    EXPECT_EQ(form.DiagModel()->RowCells(3)[3], QDate::currentDate().addDays(-5).toString("dd.MM.yyyy"));
    // Row 0 is the 5000-byte CSV: 5000 / 1024 = 4.88, shown as 4 kB.
    EXPECT_EQ(form.DiagModel()->RowCells(0)[2], "4 kB");
    EXPECT_TRUE(Find<QTableView>(&form, "sgDiag")->isEnabled());
    form.SetWriteSettingsOnClose(false);
}

// With no [DataPath] and no Data folder, the constructor must create the default folders under the
// suite.
TEST_F(ArchiveSuite, AFreshSuiteGetsItsDataFoldersAtStart)
{
    // Nothing names the folders and none exists: the defaults beside the
    // program's folder are made, so the first list and every save find them.
    ASSERT_TRUE(QDir(suite() + "Data").removeRecursively());
    ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini", "[Zarvo]\r\nlanguage=2\r\n"));
    TForm1 form({suite(), suite() + "Archive/"});
    for (const char* folder : {"Data/Archive", "Data/Zozer/UserCharts", "Data/Users"})
        EXPECT_TRUE(QFileInfo(suite() + folder).isDir()) << folder;
    // cleanPath makes the comparison ignore a trailing slash or a doubled separator.
    EXPECT_EQ(QDir::cleanPath(form.ArchiveFolder), QDir::cleanPath(archive()));
    form.SetWriteSettingsOnClose(false);
}

TEST_F(ArchiveSuite, TextsOfTheWindowInBothLanguages)
{
    // One row per widget: its object name, then the expected English and Czech text.
    struct Text {
        const char* name;
        const char* english;
        const char* czech;
    };
    const Text actions[] = {
        {"mChangeDIAGDir", "Temporarily change &DIAG files path", "Dočasně změnit umístění &DIAG souborů"},
        {"mQuit1", "&Exit", "&Konec"},
        {"mDatamonth", "Load last &month only", "Načíst jen poslední &měsíc"},
        {"mDataAll1", "Load &all", "Načíst &vše"},
        {"mAbout2", "About &application", "O &aplikaci"},
        {"mSetupVerbosity", "Setup &verbosity...", "Nastavení &podrobnosti výpisu..."},
        {"mnuPrintNow", "Print fast (without printer settings or preview)",
         "Tisknout rychle (bez nastavení tiskárny a náhledu)"},
    };
    const Text hints[] = {
        {"sbDiag", "Open tab with error and parameters files", "Otevřít záložku se soubory závad a parametrů"},
        {"sbEOBD", "Open tab with STK", "Otevřít záložku se soubory EOBD"},
        {"btnErase", "Delete file", "Smazat soubor"},
        {"btnDownload", "Show dialog for loading from device", "Zobrazit okno pro načtení ze zařízení"},
        {"btnExit", "Exit application", "Ukončit aplikaci"},
        {"btnGraphSetup", "Graph setup", "Nastavení grafu"},
    };
    // Language 2 gives the English texts and language 1 the Czech ones, as `cz` below shows. Each
    // pass builds a new form after rewriting Belvane.ini.
    for (const int language : {2, 1}) {
        Belvane(language, 261);
        TForm1 form({suite(), suite() + "Archive/"});
        form.SetWriteSettingsOnClose(false);
        const bool cz = language == 1;
        for (const Text& t : actions) {
            QAction* a = form.findChild<QAction*>(t.name);
            ASSERT_NE(a, nullptr) << t.name;
            EXPECT_EQ(a->text(), QString::fromUtf8(cz ? t.czech : t.english)) << t.name;
        }
        for (const Text& t : hints)
            EXPECT_EQ(Find<QWidget>(&form, t.name)->toolTip(), QString::fromUtf8(cz ? t.czech : t.english)) << t.name;
        EXPECT_EQ(form.findChild<QMenu*>("mFile")->title(), cz ? "&Soubor" : "&File");
        EXPECT_EQ(form.findChild<QAction*>("mSetupVerbosity")->toolTip(),
                  QString::fromUtf8(cz ? "Změnit podrobnost výpisu" : "Change verbosity of listing"));
        // These two texts are the same in both languages.
        EXPECT_EQ(Find<QGroupBox>(&form, "gbMereni")->title(), "Detail");
        EXPECT_EQ(Find<QToolButton>(&form, "btnExit")->text(), cz ? "&Konec" : "&Exit");
        EXPECT_EQ(Find<QLabel>(&form, "lblGraphLoad")->text(), QString::fromUtf8(cz ? "Načítání grafu..." : "Loading graph..."));
        EXPECT_EQ(Find<QLabel>(&form, "lblGraphSNL")->text(), "S/N:");
        EXPECT_EQ(form.DiagModel()->HeaderText(4), QString::fromUtf8(cz ? "Zákazník" : "Customer"));
    }
}

// Device 263 has its own branding; device 261 is checked later with a second form.
TEST_F(ArchiveSuite, EditionBrandingAndTheAboutBox)
{
    Belvane(2, 263);
    TForm1 form({suite(), suite() + "Archive/"});
    form.SetWriteSettingsOnClose(false);
    tomvera::TAboutBox about(&form);
    form.SetAboutBox(&about);
    EXPECT_EQ(form.property("windowColour").toUInt(), 0x0000BDu);
    EXPECT_EQ(Find<QToolButton>(&form, "btnDownload")->property("imageIndex").toInt(), 0);
    EXPECT_EQ(form.WebAddress, tomvera::BrandingFor(263).webAddress);
    // ToGrey on a fixed input must give this grey value.
    EXPECT_EQ(tomvera::ToGrey(0x0000FF), 0x4C4C4Cu);
    form.show();
    // The dark glyphs stand on light tiles on the dark red: the button's
    // own ground beside its glyph is light, and so under each glyph.
    const auto ground = [](TForm1& f, const char* name) {
        QWidget* button = Find<QToolButton>(&f, name);
        const QImage img = f.grab(QRect(button->mapTo(&f, QPoint(0, 0)), button->size())).toImage();
        return qGray(img.pixel(3, img.height() / 2));
    };
    for (const char* name : {"sbUsers", "btnSetup", "btnExit"})
        EXPECT_GT(ground(form, name), 200) << name;

    QString firstVersion;
    // The box is opened twice so a second showing is checked to give the same version line as the
    // first.
    for (int showing = 0; showing < 2; ++showing) {
        form.findChild<QAction*>("mAbout2")->trigger();
        // mAbout2 opens the box given to SetAboutBox; WaitForWindow returns it once it is on
        // screen, or null.
        auto* box = testsupport::WaitForWindow<tomvera::TAboutBox>();
        ASSERT_NE(box, nullptr);
        const QString version = Find<QLabel>(box, "Version")->text();
        EXPECT_EQ(version, "Version:       Archive v" + velstra::GetProgramVersion());
        if (showing == 0)
            firstVersion = version;
        EXPECT_EQ(version, firstVersion);
        EXPECT_EQ(Find<QLabel>(box, "Copyright")->text(), tomvera::BrandingFor(263).rightsLine);
        EXPECT_TRUE(Find<QLabel>(box, "imgBrenlow")->isVisible());
        EXPECT_FALSE(Find<QLabel>(box, "imgMorvek")->isVisible());
        EXPECT_EQ(Find<QLabel>(box, "ProductName")->text(), "Velstra - Archive");
        ASSERT_TRUE(testsupport::Click(box, "OKButton"));
        EXPECT_TRUE(testsupport::WaitUntilNoWindow<tomvera::TAboutBox>());
    }
    // The maker's branding.
    Belvane(2, 261);
    // Belvane.ini now names device 261, so a new form takes the maker's colour and the other
    // download image.
    TForm1 maker({suite(), suite() + "Archive/"});
    maker.SetWriteSettingsOnClose(false);
    EXPECT_EQ(maker.property("windowColour").toUInt(), 0xF0CAA6u);
    EXPECT_EQ(Find<QToolButton>(&maker, "btnDownload")->property("imageIndex").toInt(), 1);
    EXPECT_TRUE(Find<QWidget>(&maker, "pnTop")->styleSheet().isEmpty());   // on the light blue as they are
    // The same box, shown after the suite file was rewritten, now gives the rights line and image
    // of device 261.
    about.SetSuiteFolder(suite());
    about.show();
    EXPECT_EQ(Find<QLabel>(&about, "Copyright")->text(), tomvera::BrandingFor(261).rightsLine);
    EXPECT_TRUE(Find<QLabel>(&about, "imgMorvek")->isVisible());
    about.close();
}

// Closing a shown form with writing left on must write the changed values and keep unrelated keys.
TEST_F(ArchiveSuite, ClosingWritesTheDayLimitAndTheSortStates)
{
    // Font=1 is the older font key. The form replaces it at start with a view size of 83 and a
    // print size of 100.
    ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nUserFileCounter=4\r\nFont=1\r\n"));
    {
        TForm1 form({suite(), suite() + "Archive/"});
        // The older font key moved at start.
        EXPECT_EQ(form.Fonts.view, 83);
        EXPECT_EQ(form.Fonts.print, 100);
        form.LoadLastDays = 365;
        form.SortUsers = 2;
        // A value with bit 31 set is stored as a negative int; the read-back below casts it to
        // unsigned to compare.
        form.SortData = static_cast<int32_t>(0x80000001u);
        form.SortUserData = 4;
        form.show();
        form.close();
    }
    const platform::TIniFile ini(tomveraIni());
    EXPECT_EQ(ini.ReadInteger("setup", "LoadLastDays", -1), 365);
    EXPECT_EQ(ini.ReadInteger("sorting", "users", -1), 2);
    EXPECT_EQ(static_cast<uint32_t>(ini.ReadInteger("sorting", "data", -1)), 0x80000001u);
    EXPECT_EQ(ini.ReadInteger("sorting", "userdata", -1), 4);
    EXPECT_EQ(ini.ReadInteger("setup", "UserFileCounter", -1), 4);
    EXPECT_FALSE(ini.ValueExists("setup", "Font"));
    EXPECT_EQ(ini.ReadInteger("setup", "FontView", -1), 83);
    // Nothing is left beside the settings.
    EXPECT_EQ(QDir(suite() + "Archive").entryList(QDir::Files | QDir::Hidden), QStringList{"Tomvera.ini"});
}

// Closing writes what this run changed, and a missing key; a value the run
// did not change stays as the file has it, also a hand-written one that
// reads as another number or as none.
TEST_F(ArchiveSuite, ClosingLeavesAValueTheRunDidNotChangeAsItWasRead)
{
    // Each stored value either fails to parse, parses to another number or overflows an int; the
    // file must still hold it as written.
    const struct {
        const char* section;
        const char* key;
        const char* stored;
    } keys[] = {
        {"setup", "LoadLastDays", "7 days"},
        {"setup", "LoadLastDays", "0x1E"},
        {"sorting", "users", "abc"},
        {"sorting", "users", "0x80000002"},
        {"sorting", "data", "+0003"},
        {"sorting", "userdata", "99999999999"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(std::string(k.section) + " " + k.key + "=" + k.stored);
        // Each pass starts from a fresh file with only UserFileCounter plus the one odd key.
        platform::TIniFile file = platform::TIniFile::FromText("[setup]\r\nUserFileCounter=4\r\n");
        file.WriteString(k.section, k.key, k.stored);
        ASSERT_TRUE(WriteFileBytes(tomveraIni(), file.Text()));
        {
            // Changing some other key makes sure the file really is written, so keeping the odd
            // value is tested and not just skipped.
            TForm1 form({suite(), suite() + "Archive/"});
            // Another value is changed this run.
            if (QString(k.key) == "users")
                form.SortData = 2;
            else
                form.SortUsers = 5;
            form.show();
            form.close();
        }
        const platform::TIniFile ini(tomveraIni());
        EXPECT_EQ(ini.ReadString(k.section, k.key), k.stored);
        // The key changed this run is written; which one depends on the odd key in the file.
        EXPECT_EQ(ini.ReadInteger("sorting", QString(k.key) == "users" ? "data" : "users", -1),
                  QString(k.key) == "users" ? 2 : 5);
        // The keys that were missing are written.
        for (const char* key : {"users", "data", "userdata"})
            EXPECT_TRUE(ini.ValueExists("sorting", key)) << key;
        EXPECT_TRUE(ini.ValueExists("setup", "LoadLastDays"));
    }
}

// Two window sizes, each with its own DetailSmall choice, must match the pure layout function
// exactly.
TEST_F(ArchiveSuite, LayoutFollowsTheWindowSize)
{
    TForm1 form({suite(), suite() + "Archive/"});
    form.SetWriteSettingsOnClose(false);
    form.show();
    for (const bool small : {false, true}) {
        form.DetailSmall = small;
        form.resize(small ? 1100 : 900, small ? 650 : 760);
        // Waits until the resize has reached the central widget. FormResize is then called
        // directly so the layout is set before the geometry is read.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form.centralWidget()->width() > 800; }));
        form.FormResize();
        QWidget* client = form.centralWidget();
        const int sbh = Find<QStatusBar>(&form, "StatusBar1")->height();
        const tomvera::WindowLayout l = tomvera::ComputeLayout(client->width(), client->height(), sbh, small);
        const QRect detail = Find<QWidget>(&form, "gbMereni")->geometry();
        EXPECT_EQ(detail, QRect(l.detail.left, l.detail.top, l.detail.width, l.detail.height)) << small;
        // QRect::bottom() is top + height - 1, so the + 1 gives the detail box's lower edge, and +
        // 5 leaves a 5 px gap above the status bar.
        EXPECT_EQ(detail.bottom() + 1 + 5, client->height() - sbh);
        const QRect list = Find<QWidget>(&form, "pnMereni")->geometry();
        // The list panel starts at (10, 55) and leaves 10 px at each side.
        EXPECT_EQ(list, QRect(10, 55, client->width() - 20, l.listPanel.height)) << small;
        auto* grid = Find<QTableView>(&form, "sgDiag");
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(grid->columnWidth(c), l.diagColumns[c]) << small << " column " << c;
        EXPECT_EQ(Find<QWidget>(&form, "sgUsers")->height(), l.usersHeight);
        EXPECT_EQ(Find<QWidget>(&form, "sgUserData")->height(), l.userDataHeight);
    }
}

// The form's page and graph hooks are swapped for recorders, so each ShowRecord call shows which
// handler the file type chose.
TEST_F(ArchiveSuite, DetailPaneShowsEachKindOfRecord)
{
    FillArchive();
    ASSERT_TRUE(WriteFileBytes(archive() + "broken.png", "not a picture"));
    TForm1 form({suite(), suite() + "Archive/"});
    form.SetWriteSettingsOnClose(false);
    QStringList pages;
    // A fault page made for printing is marked " print" in the log.
    form.FaultPage = [&](const QString& path, bool forPrint) {
        pages << "fault " + QFileInfo(path).fileName() + (forPrint ? " print" : "");
        return QStringLiteral("<p>protocol</p>");
    };
    form.EobdPage = [&](const QString& path, bool) {
        pages << "eobd " + QFileInfo(path).fileName();
        return QStringLiteral("<p>eobd</p>");
    };
    QStringList graphs;
    form.ShowGraph = [&](const QString& path) { graphs << QFileInfo(path).fileName(); };
    form.show();
    auto* html = Find<QWidget>(&form, "htmlDiag");
    auto* bitmap = Find<tomvera::TFitImage>(&form, "imgBitmap");
    auto* status = Find<QStatusBar>(&form, "StatusBar1");

    // A PNG goes to the bitmap pane, its path becomes the current file and the status text, and
    // "::BITMAP" returns the shown picture.
    form.ShowRecord(archive() + "foto_stitek.png");
    EXPECT_TRUE(bitmap->isVisible());
    EXPECT_FALSE(html->isVisible());
    EXPECT_EQ(bitmap->Image().size(), QSize(320, 200));
    EXPECT_EQ(form.CurrentFile, archive() + "foto_stitek.png");
    EXPECT_EQ(status->currentMessage(), archive() + "foto_stitek.png");
    EXPECT_EQ(form.ImageRequest("::BITMAP").value<QImage>().size(), QSize(320, 200));

    form.ShowRecord(archive() + "Octavia_motor.err");
    EXPECT_TRUE(html->isVisible());
    EXPECT_FALSE(bitmap->isVisible());
    EXPECT_TRUE(Find<tomvera::THtmlView>(&form, "htmlDiag")->toPlainText().contains("protocol"));
    // The second argument asks for the print form: FaultPage gets forPrint true and the HTML pane
    // is hidden.
    form.ShowRecord(archive() + "Octavia_motor.err", true);
    EXPECT_FALSE(html->isVisible());
    form.ShowRecord(archive() + "emise.obd");
    // A CSV goes to ShowGraph and hides the HTML pane.
    form.ShowRecord(archive() + "parametry_motoru.csv");
    EXPECT_FALSE(html->isVisible());
    // The log shows one fault page for screen, one for print, one EOBD page and nothing for the
    // PNG or the CSV.
    EXPECT_EQ(pages, (QStringList{"fault Octavia_motor.err", "fault Octavia_motor.err print", "eobd emise.obd"}));
    EXPECT_EQ(graphs, QStringList{"parametry_motoru.csv"});

    // An empty path hides both panes and clears the current file and the status text.
    form.ShowRecord(QString());
    EXPECT_FALSE(html->isVisible());
    EXPECT_FALSE(bitmap->isVisible());
    EXPECT_EQ(form.CurrentFile, "");
    EXPECT_EQ(status->currentMessage(), "");

    // A picture that cannot be loaded: an error box of the window, the pane stays shown and empty.
    form.ShowRecord(archive() + "broken.png");
    auto* box = testsupport::WaitForWindow<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &form);
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_TRUE(
        testsupport::TextAsRead(box->text()).startsWith("Unable to load the file.\n" + archive() + "broken.png"))
        << box->text().toStdString();
    EXPECT_TRUE(bitmap->isVisible());
    EXPECT_TRUE(bitmap->Image().isNull());
    box->accept();
    EXPECT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());

    // An exception of a handler ends in the window's error box.
    form.Guarded([] { throw std::runtime_error("disk on fire"); });
    box = testsupport::WaitForWindow<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "disk on fire");
    box->accept();
    EXPECT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
}

// The picture lookup serves named marks, the paper picture and files on disk.
TEST_F(ArchiveSuite, PicturesOfThePagesByTheNameThePageWrote)
{
    FillArchive();
    const QString paper = suite() + "Data/hlavicka.png";
    ASSERT_TRUE(WriteFileBytes(paper, Png(Qt::yellow, 40, 20)));
    // paper_pic in the [Firma] section becomes PaperPicture, which "::BKG" returns at its own
    // 40x20 size.
    Belvane(2, 261, "[Firma]\r\npaper_pic=" + paper + "\r\n");
    TForm1 form({suite(), suite() + "Archive/"});
    form.SetWriteSettingsOnClose(false);
    ASSERT_TRUE(form.PaperPicture.has_value());
    EXPECT_EQ(form.ImageRequest("::BKG").value<QImage>().size(), QSize(40, 20));
    // The four status marks are served at 16x16.
    for (const char* mark : {"::OK", "::ERR", "::OKBW", "::ERRBW"})
        EXPECT_EQ(form.ImageRequest(mark).value<QImage>().size(), QSize(16, 16)) << mark;
    EXPECT_TRUE(form.ImageRequest("::GRAPH").isNull());   // no graph shown
    // A mark spelled in other case gets nothing, as does a missing file or a folder.
    EXPECT_TRUE(form.ImageRequest("::ok").isNull());      // names are compared exactly
    EXPECT_TRUE(form.ImageRequest(archive() + "missing.png").isNull());
    EXPECT_TRUE(form.ImageRequest(archive()).isNull());   // a folder is no picture
    EXPECT_EQ(form.ImageRequest(archive() + "foto_stitek.png").value<QImage>().size(), QSize(320, 200));

    // The viewer asks with the names as the page wrote them.
    auto* view = Find<tomvera::THtmlView>(&form, "htmlDiag");
    QStringList asked;
    // Wraps the viewer's hook so every name it asks for is logged while the original lookup still
    // answers.
    const auto original = view->OnImageRequest;
    view->OnImageRequest = [&](const QString& name) {
        asked << name;
        return original(name);
    };
    const QString picture = archive() + "foto_stitek.png";
    form.FaultPage = [&](const QString&, bool) {
        return QStringLiteral("<img src=\"::OK\"><img src=\"::ERRBW\"><img src=\"::BKG\"><img src=\"%1\">").arg(picture);
    };
    form.show();
    form.ShowRecord(archive() + "Octavia_motor.err");
    // Laying out the document and grabbing the view make the engine load the page's images, so
    // their names are asked for before the check.
    view->document()->documentLayout()->documentSize();
    view->grab();
    // The names logged must be the ones in the page's src attributes, marks and plain file path
    // alike.
    for (const QString& name : {QStringLiteral("::OK"), QStringLiteral("::ERRBW"), QStringLiteral("::BKG"), picture})
        EXPECT_TRUE(asked.contains(name)) << name.toStdString() << " not in " << asked.join(", ").toStdString();
}

// EnableCommands switches every button, panel and menu at once.
TEST_F(ArchiveSuite, CommandsAreEnabledAndDisabledTogether)
{
    TForm1 form({suite(), suite() + "Archive/"});
    form.SetWriteSettingsOnClose(false);
    const char* names[] = {"btnSetup", "btnDownload", "btnErase", "btnEdit", "btnPrint", "btnPrintDropDown",
                           "btnChangeSize", "btnExit", "sbDiag", "sbZozer", "sbUsers", "sbEOBD", "pnMereni",
                           "pnUser", "gbMereni"};
    for (const bool on : {false, true}) {
        form.EnableCommands(on);
        for (const char* n : names)
            EXPECT_EQ(Find<QWidget>(&form, n)->isEnabled(), on) << n;
        for (const char* m : {"mFile", "mTools1", "mAbout1"})
            EXPECT_EQ(form.findChild<QMenu*>(m)->menuAction()->isEnabled(), on) << m;
    }
}

// The only file is 90 days old against a 30-day limit, so the list shows a notice row and the grid
// is disabled.
TEST_F(ArchiveSuite, OnlyOlderFilesGiveTheNoticeRowAndADisabledGrid)
{
    Put(archive() + "stary.err", "[INFO]\r\n", 90);
    ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nLoadLastDays=30\r\n"));
    TForm1 form({suite(), suite() + "Archive/"});
    form.SetWriteSettingsOnClose(false);
    // 30 days matches the month item, so that item is checked.
    EXPECT_TRUE(form.findChild<QAction*>("mDatamonth")->isChecked());
    form.show();
    // Waits on the header, which reads "DIAG files" once the list is built.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form.DiagModel()->HeaderText(1) == "DIAG files"; }));
    EXPECT_EQ(form.DiagModel()->RowCells(0)[1], "List is currently empty, but older files exists.");
    EXPECT_FALSE(Find<QTableView>(&form, "sgDiag")->isEnabled());
}

// Every running number of a long list shows whole, 1,000 and above too;
// the columns still fit the panel side by side.
TEST_F(ArchiveSuite, LongListScreenshotsShowEveryRunningNumberWhole)
{
    // 1234 files, all dated now so the day limit keeps them, named with four digits so they sort
    // by number.
    for (int i = 0; i < 1234; ++i)
        ASSERT_TRUE(WriteFileBytes(archive() + QStringLiteral("zaznam_%1.csv").arg(i, 4, 10, QLatin1Char('0')), "1"));
    for (const int language : {1, 2}) {
        Belvane(language, 261);
        TForm1 form({suite(), suite() + "Archive/"});
        form.SetWriteSettingsOnClose(false);
        form.setMinimumSize(1000, 700);
        form.show();
        ASSERT_TRUE(ListBuilt(form));
        auto* grid = Find<QTableView>(&form, "sgDiag");
        ASSERT_EQ(grid->model()->rowCount(), 1234);
        grid->scrollToBottom();
        grid->selectRow(1233);
        // The cell's text is shortened when it is wider than the cell less
        // the style's margins on both sides.
        const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        // Column 0 shows row + 1. These rows give 9, 99, 999, 1000 and 1234: the last number
        // before each new digit count, the first one after it, and the last row.
        for (const int row : {8, 98, 998, 999, 1233}) {
            const QModelIndex index = grid->model()->index(row, 0);
            const QString number = index.data().toString();
            EXPECT_EQ(number, QString::number(row + 1));
            EXPECT_LE(grid->fontMetrics().horizontalAdvance(number) + margins, grid->visualRect(index).width())
                << number.toStdString();
        }
        // All columns together must fit in the viewport, so widening the number column does not
        // push the others out.
        int total = 0;
        for (int c = 0; c < tomvera::FileTableModel::kColumns; ++c)
            total += grid->columnWidth(c);
        EXPECT_LE(total, grid->viewport()->width());
        testsupport::SaveScreenshot(&form, "tomvera_main_long_list", language == 1 ? "cs" : "en");
    }
}

// Czech is shown with the maker's branding and English with device 263. Each pass saves the main
// window, with a row selected and a picture in the detail pane, and the About box.
TEST_F(ArchiveSuite, Screenshots)
{
    FillArchive();
    for (const int language : {1, 2}) {
        Belvane(language, language == 1 ? 261 : 263);
        TForm1 form({suite(), suite() + "Archive/"});
        form.SetWriteSettingsOnClose(false);
        tomvera::TAboutBox about(&form);
        form.SetAboutBox(&about);
        form.setMinimumSize(1000, 700);
        form.show();
        ASSERT_TRUE(ListBuilt(form));
        auto* grid = Find<QTableView>(&form, "sgDiag");
        grid->selectRow(2);
        form.ShowRecord(archive() + "foto_stitek.png");
        const QString lang = language == 1 ? "cs" : "en";
        testsupport::SaveScreenshot(&form, "tomvera_main", lang);
        form.findChild<QAction*>("mAbout2")->trigger();
        auto* box = testsupport::WaitForWindow<tomvera::TAboutBox>();
        ASSERT_NE(box, nullptr);
        testsupport::SaveScreenshot(box, "tomvera_about", lang);
        box->accept();
    }
}

// The viewer shows the pages as a browser would where the rich-text engine
// differs: a line break closing a block does not pull the next lines into
// that block's alignment, and a cell with a style of its own keeps the
// border the sheet gives every cell.
TEST(HtmlView, BreakClosingABlockAndStyledCellsAsABrowserShowsThem)
{
    tomvera::THtmlView view;
    view.SetPage("<html><style TYPE=\"text/css\">table, th, td {border: 1px solid black; border-collapse: collapse;}"
                 "</style><body><div style=\"text-align: center;\"><u>Title</u><br></div>"
                 "<b>File</b><br>line<br><table><tr><td>name</td><td style=\"text-align: right;\">value</td></tr>"
                 "</table>after</body></html>");
    QTextDocument* doc = view.document();
    bool sawTitle = false, sawFile = false, checkedCell = false;
    // Walks every block of the document: the title block must be centred and end before "File",
    // the "File" block must not be centred, and the "value" cell must keep the 1 px solid border
    // from the style sheet.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.text().startsWith("Title")) {
            sawTitle = true;
            EXPECT_TRUE(b.blockFormat().alignment() & Qt::AlignHCenter);
            EXPECT_FALSE(b.text().contains("File"));
        }
        if (b.text().startsWith("File")) {
            sawFile = true;
            EXPECT_FALSE(b.blockFormat().alignment() & Qt::AlignHCenter);
        }
        // QTextCursor(b).currentTable() is non-null only for blocks inside a table, so only the
        // cell whose text is "value" is checked.
        if (QTextTable* table = QTextCursor(b).currentTable(); table && b.text() == "value") {
            const QTextTableCellFormat f = table->cellAt(QTextCursor(b)).format().toTableCellFormat();
            EXPECT_EQ(f.leftBorder(), 1);
            EXPECT_EQ(f.rightBorder(), 1);
            EXPECT_EQ(f.bottomBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
            checkedCell = true;
        }
    }
    EXPECT_TRUE(sawTitle);
    EXPECT_TRUE(sawFile);
    EXPECT_TRUE(checkedCell);
}

// A protocol whose fault section holds `written` faults of a count of
// `count`, as the renderer makes its page for the screen.
QString FaultPage(tomvera::Formatter& renderer, const QString& path, int count, int written)
{
    // Writes `written` fault lines under a header that claims `count` faults. Fault i gets code
    // P(1000 + i % 9000): i = 3 gives P1003, and i = 40001 gives 1000 + 4001 = P5001. The "~" in
    // each line becomes a line break in the row's text.
    QByteArray text = "[INFO]\r\nDate=12.05.2014\r\n[ERRORS]\r\ncount=" + QByteArray::number(count) + "\r\n";
    for (int i = 1; i <= written; ++i)
        text += "err" + QByteArray::number(i) + "=P" + QByteArray::number(1000 + i % 9000) + " fault " + QByteArray::number(i)
            + "~signal implausible\r\n";
    EXPECT_TRUE(WriteFileBytes(path, text));
    // Warnings from the renderer are dropped so they cannot interrupt the test.
    renderer.OnWarning = [](const QString&, const QString&) {};
    return renderer.FormatDiag(path, false);
}

// Pixels of a colour in a picture.
int Pixels(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// A page at the row limit: the viewer keeps the long table's rows and draws
// those in sight, wherever the page is scrolled to, in the rows' colours;
// a run of rows the record does not hold is as many rows.
TEST(HtmlView, ALongTableShowsEveryRowWhereverThePageIsScrolled)
{
    QTemporaryDir dir;
    tomvera::Formatter renderer;
    // The claimed count is 70000 in both passes. One pass writes faults up to the row limit, the
    // other writes only 3, so most rows have no data.
    for (const int written : {tomvera::kMaxSectionRows, 3}) {
        SCOPED_TRACE(written);
        tomvera::THtmlView view;
        view.resize(700, 500);
        view.show();
        view.SetPage(FaultPage(renderer, dir.filePath("big.err"), 70000, written));
        const tomvera::TRowBands* bands = view.Bands();
        ASSERT_EQ(bands->Tables().size(), 1u);
        // The table has kMaxSectionRows rows in both passes, whatever was written.
        EXPECT_EQ(bands->Tables()[0].rowCount, tomvera::kMaxSectionRows);
        // Row 40000 holds fault 40001 when enough rows were written; otherwise the row stands as
        // "---".
        EXPECT_EQ(bands->RowTexts(0, 40000), QStringList{written > 40000 ? "P5001 fault 40001\nsignal implausible" : "---"});
        EXPECT_EQ(bands->RowTexts(0, 2), QStringList{"P1003 fault 3\nsignal implausible"});
        // Every row takes its height on the page.
        const qreal height = view.document()->documentLayout()->documentSize().height();
        // Each row must take real height: at least 25 px for a written row and 12 px for a
        // placeholder, summed over every row.
        EXPECT_GT(height, tomvera::kMaxSectionRows * (written > 3 ? 25.0 : 12.0));
        QScrollBar* bar = view.verticalScrollBar();
        for (const double at : {0.0, 0.5, 1.0}) {
            // At the top, the middle and the bottom, both alternating row colours must fill more
            // than 1000 pixels of the view.
            bar->setValue(int(bar->maximum() * at));
            const QImage shown = view.viewport()->grab().toImage();
            EXPECT_GT(Pixels(shown, qRgb(0xF6, 0xE3, 0xCE)), 1000) << at;   // row0
            EXPECT_GT(Pixels(shown, qRgb(0xF7, 0xF3, 0xF3)), 1000) << at;   // row1
        }
    }
}

// The view font size of the settings takes effect on the screen, in the
// engine's own text and tables and in the long tables the viewer draws.
TEST(HtmlView, TheViewFontSizeScalesThePage)
{
    QTemporaryDir dir;
    tomvera::Formatter renderer;
    std::map<int, std::pair<qreal, qreal>> heights;   // size -> first line, long table
    // The same page at view sizes 100 and 150; heights are measured after a grab has laid the page
    // out.
    for (const int size : {100, 150}) {
        renderer.ViewFontSize = size;
        tomvera::THtmlView view;
        view.resize(700, 500);
        view.show();
        view.SetPage(FaultPage(renderer, dir.filePath("p.err"), 200, 200));
        view.viewport()->grab();
        QTextDocument* doc = view.document();
        qreal line = 0, table = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            // Takes the first line of the engine's own text and the height of the block holding an
            // object replacement character, the long table's block.
            if (line == 0 && b.layout()->lineCount() > 0)
                line = b.layout()->lineAt(0).height();
            if (b.text().startsWith(QChar::ObjectReplacementCharacter))
                table = doc->documentLayout()->blockBoundingRect(b).height();
        }
        heights[size] = {line, table};
    }
    // Both the text and the long table must grow by about 150 / 100 = 1.5, within 0.12.
    EXPECT_NEAR(heights[150].first / heights[100].first, 1.5, 0.12);
    EXPECT_NEAR(heights[150].second / heights[100].second, 1.5, 0.12);
}

} // namespace
