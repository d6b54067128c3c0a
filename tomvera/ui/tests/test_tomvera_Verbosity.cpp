// The display flags dialog and the record pages in the archive window's
// detail pane.
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Formatter.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/Verbosity.h"
#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Verbosity"));

using testsupport::Click;
using testsupport::Find;
using testsupport::WriteFileBytes;
using tomvera::TfrmVerbosity;

// Each test gets an isolated home and a temporary settings folder; TearDown selects language 1
// again so a language chosen during a test does not carry over.
class VerbosityTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/"; }
    QString ini() const { return folder() + "Tomvera.ini"; }
    void TearDown() override { tomvera::LangSelect(1); }

    // Uses EXPECT, not ASSERT: a missing name is recorded with that name and the null pointer is
    // handed back to the caller.
    static QCheckBox* Box(QWidget* form, const char* name)
    {
        auto* b = Find<QCheckBox>(form, name);
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    static void Toggle(QWidget* form, const char* name)
    {
        QCheckBox* b = Box(form, name);
        ASSERT_TRUE(b->isEnabled()) << name;
        // The click lands 6 px from the left edge at mid-height, on the check indicator, as a
        // user's click would; a disabled box would ignore it, hence the assertion first.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
    // Reads the stored value from Tomvera.ini's verbosity section; -1 marks a key that was not
    // written.
    int Stored(const char* key) const { return platform::TIniFile(ini()).ReadInteger("verbosity", key, -1); }
};

TEST_F(VerbosityTest, GroupingForcesUnitHideAndNoRepeatWhichStayCheckedAfterwards)
{
    TfrmVerbosity form;
    // The folder must be set before show, since showing the dialog is when its checks are read
    // from that folder's file.
    form.SetSettingsFolder(folder());
    form.show();
    ASSERT_FALSE(Box(&form, "cbGroupFaults")->isChecked());
    EXPECT_FALSE(Box(&form, "cbUnitHide")->isChecked());
    EXPECT_TRUE(Box(&form, "cbVehicleRepeat")->isEnabled());

    // Checking grouping must check and lock both unit hide and vehicle no-repeat.
    Toggle(&form, "cbGroupFaults");
    for (const char* n : {"cbUnitHide", "cbVehicleRepeat"}) {
        EXPECT_TRUE(Box(&form, n)->isChecked()) << n;
        EXPECT_FALSE(Box(&form, n)->isEnabled()) << n;
    }
    // The unit detail boxes are greyed through the unit hide box, not by grouping directly.
    EXPECT_FALSE(Box(&form, "cbUnitShowType")->isEnabled());   // through the unit hide box
    EXPECT_FALSE(Box(&form, "cbUnitShowIdent")->isEnabled());

    // Unchecking grouping frees the two boxes again but leaves them checked, and OK stores them as
    // 1.
    Toggle(&form, "cbGroupFaults");
    for (const char* n : {"cbUnitHide", "cbVehicleRepeat"}) {
        EXPECT_TRUE(Box(&form, n)->isChecked()) << n;
        EXPECT_TRUE(Box(&form, n)->isEnabled()) << n;
    }
    Click(&form, "btnOK");
    EXPECT_EQ(form.result(), 1);
    // Keys and box names differ: cbVehicleRepeat is stored under VehicleNoRepeat.
    EXPECT_EQ(Stored("UnitHide"), 1);
    EXPECT_EQ(Stored("VehicleNoRepeat"), 1);
    EXPECT_EQ(Stored("GroupFaults"), 0);
}

// OK writes a flag whose box the user (or a rule the user set off) changed,
// and a missing one; a flag as it was read keeps its key's text, also one
// hand-written as "2", "-1" or a word.
TEST_F(VerbosityTest, AFlagTheUserDidNotChangeKeepsItsText)
{
    const struct {
        const char* key;
        const char* stored;
        const char* toggle;   // another box the user changes
        const char* other;    // its key
    } cases[] = {
        {"FileShowFilename", "2", "cbShowParams", "ShowParams"},
        {"FileShow", "-1", "cbShowParams", "ShowParams"},
        {"CustomerHide", "yes", "cbShowParams", "ShowParams"},   // no number: the default (0) is shown
        {"ShowParams", " 0x1 ", "cbFileShowNotes", "FileShowNotes"},
        {"HideNoFaults", "00", "cbShowParams", "ShowParams"},
    };
    // Each case starts from a file holding only its own key, written with the exact text under
    // test.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        ASSERT_TRUE(WriteFileBytes(ini(), QByteArray("[verbosity]\r\n") + c.key + "=" + c.stored + "\r\n"));
        // Only c.key is in the file, so c.other is absent and this reads the fallback 1, making
        // the expected stored value 0 after the toggle.
        const bool before = platform::TIniFile(ini()).ReadInteger("verbosity", c.other, 1) != 0;
        TfrmVerbosity form;
        form.SetSettingsFolder(folder());
        form.show();
        Toggle(&form, c.toggle);
        Click(&form, "btnOK");
        const platform::TIniFile back(ini());
        // INI values are read trimmed.
        EXPECT_EQ(back.ReadString("verbosity", c.key), QString(c.stored).trimmed());
        // The toggled box must store the opposite of what it started as, proving OK did write
        // changed flags while keeping c.key's text.
        EXPECT_EQ(Stored(c.other), before ? 0 : 1);
        // Every other flag is written.
        for (const auto& f : tomvera::kDisplayFlags)
            EXPECT_TRUE(back.ValueExists("verbosity", f.key)) << f.key;
    }
}

TEST_F(VerbosityTest, HiddenVehicleKeepsNoRepeatDisabledWhenGroupingEnds)
{
    TfrmVerbosity form;
    form.SetSettingsFolder(folder());
    form.show();
    // Vehicle hide greys no-repeat and every vehicle detail box.
    Toggle(&form, "cbVehicleHide");
    for (const char* n : {"cbVehicleRepeat", "cbVehicleShowBrand", "cbVehicleShowType", "cbVehicleShowVIN", "cbVehicleShowReg"})
        EXPECT_FALSE(Box(&form, n)->isEnabled()) << n;
    // Grouping on then off: ending grouping frees unit hide but not no-repeat, which vehicle hide
    // still holds.
    Toggle(&form, "cbGroupFaults");
    Toggle(&form, "cbGroupFaults");
    EXPECT_FALSE(Box(&form, "cbVehicleRepeat")->isEnabled());
    EXPECT_TRUE(Box(&form, "cbUnitHide")->isEnabled());
    // Only clearing vehicle hide frees no-repeat again.
    Toggle(&form, "cbVehicleHide");
    EXPECT_TRUE(Box(&form, "cbVehicleRepeat")->isEnabled());
    form.reject();
}

TEST_F(VerbosityTest, HideBoxesGreyTheirSectionAndKeepTheChecks)
{
    // Three hide flags are set in the file before the dialog opens, so any greying seen next comes
    // from loading, not from clicks.
    ASSERT_TRUE(WriteFileBytes(ini(), "[verbosity]\r\nHideNoFaults=1\r\nFileHide=1\r\nCustomerHide=1\r\n"));
    TfrmVerbosity form;
    form.SetSettingsFolder(folder());
    form.show();
    // Loading applied the rules.
    for (const char* n : {"cbFileShowFilename", "cbFileShowDateTime", "cbFileShowNotes", "cbFileShowVIN", "cbFileShowReg",
                          "cbCustomerShowID", "cbCustomerShowName", "cbCustomerShowAddress", "cbCustomerShowCar"})
        EXPECT_FALSE(Box(&form, n)->isEnabled()) << n;
    // Clearing the two hide boxes frees their sections' detail boxes.
    Toggle(&form, "cbFileHide");
    Toggle(&form, "cbCustomerHide");
    for (const char* n : {"cbFileShowFilename", "cbFileShowReg", "cbCustomerShowID", "cbCustomerShowCar"})
        EXPECT_TRUE(Box(&form, n)->isEnabled()) << n;

    // Unchecking ShowFaults greys HideNoFaults but keeps its check, and OK stores it as 1 all the
    // same.
    Toggle(&form, "cbShowFaults");
    EXPECT_FALSE(Box(&form, "cbHideNoFaults")->isEnabled());
    EXPECT_TRUE(Box(&form, "cbHideNoFaults")->isChecked());
    Click(&form, "btnOK");
    EXPECT_EQ(Stored("ShowFaults"), 0);
    EXPECT_EQ(Stored("HideNoFaults"), 1);
    EXPECT_EQ(Stored("FileHide"), 0);
}

TEST_F(VerbosityTest, OkOnAFreshInstallationWritesEveryKeyAndCancelNothing)
{
    TfrmVerbosity form;
    form.SetSettingsFolder(folder());
    form.show();
    Toggle(&form, "cbUnitShowType");
    // Cancel leaves result 2, not QDialog::Rejected (0), and creates no settings file on a fresh
    // install.
    Click(&form, "btnCancel");
    EXPECT_EQ(form.result(), 2);
    EXPECT_FALSE(QFileInfo::exists(ini()));
    // Showing again reloads from the file, so the toggle made before Cancel is gone.
    form.show();   // the checks come from the file again
    EXPECT_FALSE(Box(&form, "cbUnitShowType")->isChecked());
    // Escape gives the same result 2 and also writes nothing.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(form.result(), 2);
    EXPECT_FALSE(QFileInfo::exists(ini()));

    form.show();
    Click(&form, "btnOK");
    const platform::TIniFile back(ini());
    // FileShow's default is stored as the text 1.
    EXPECT_EQ(back.ReadString("verbosity", "FileShow"), "1");
    // After the first OK the section holds exactly 24 entries, and reading them back gives the
    // defaults, so OK on untouched boxes stores the default flags.
    EXPECT_EQ(back.ReadSection("verbosity").size(), 24);
    EXPECT_EQ(tomvera::ReadDisplayFlags(folder()), tomvera::DefaultDisplayFlags());
}

// ---- the detail pane ----

class DetailPane : public VerbosityTest {
protected:
    // The suite folder holds Data/Archive for records, Data/Users for customer files, and Archive
    // as the program's own folder passed second to TForm1.
    QString suite() const { return folder(); }
    QString archive() const { return suite() + "Data/Archive/"; }
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(archive()));
        ASSERT_TRUE(QDir().mkpath(suite() + "Data/Users"));
        ASSERT_TRUE(QDir().mkpath(suite() + "Archive"));
    }
    // Belvane.ini sets the language and points the data and users paths at the temporary folders.
    void Belvane(int language)
    {
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=" + QString::number(language)
                                                        + "\r\n[DataPath]\r\nFolder=" + archive() + "\r\nUsers="
                                                        + suite() + "Data/Users/\r\n")));
    }
    void Record(const QString& name, const QString& text)
    {
        // Records are written in code page 1250, so the Czech letters reach the reader as bytes in
        // that encoding.
        ASSERT_TRUE(WriteFileBytes(archive() + name, platform::ToCp1250(text)));
    }
    static bool Listed(tomvera::TForm1& form)
    {
        // Pumps events until the list model has a first row, meaning the archive folder was read.
        return testsupport::PumpUntil([&] { return form.DiagModel()->RowAt(0) != nullptr; });
    }
    static int RowOf(tomvera::TForm1& form, const QString& name)
    {
        // Returns -1 when no row carries that file name.
        for (int r = 0; r < form.DiagModel()->rowCount(); ++r)
            if (const tomvera::RowData* row = form.DiagModel()->RowAt(r); row && row->FileName == name)
                return r;
        return -1;
    }
    static void ClickRow(tomvera::TForm1& form, int row)
    {
        auto* grid = Find<QTableView>(&form, "sgDiag");
        // Clicks the centre of the row's column 1 cell through the viewport, as a user would.
        const QRect cell = grid->visualRect(form.DiagModel()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void FaultProtocols()
    {
        // A protocol with a main module and two numbered ones, long fault texts with '~' parts, a
        // parameters section whose name holds '<motor>', and an IDName pointing at the user file
        // below.
        Record("Octavia_motor.err",
               "[INFO]\r\nDate=13.12.2026\r\nTime=10:15:00\r\nSerial=ZV-04711\r\nName=Motor škube za studena\r\n"
               "VIN=TMBJJ7NE1F0123456\r\nSPZ=1AB 2345\r\nIDName=U1\r\n"
               "[MODULE]\r\nManuf=Škoda\r\nCar=Octavia III (5E)\r\nECU=Řízení motoru\r\nType=1.6 TDI CR 77 kW\r\n"
               "[IDENTIFICATION]\r\ncount=4\r\nidn1=Číslo dílu\t\t\t04L906021DT\r\nidn2=Hardware\t\t\tH13\r\n"
               "idn3=Software\t\t\t3318\r\nidn4=Kódování\t\t\t\r\n"
               "[ERRORS]\r\ncount=3\r\n"
               "err1=P0101 Snímač hmotnosti vzduchu - signál mimo rozsah~sporadická závada, počet výskytů 12, "
               "naposledy při 2150 ot/min a teplotě chladicí kapaliny 18 °C\r\n"
               "err2=P0380 Žhavicí svíčky - obvod A přerušen\r\n"
               "err3=P2463 Filtr pevných částic - nadměrné zanesení sazemi, nutná regenerace jízdou nebo servisní "
               "regenerace diagnostickým přístrojem\r\n"
               "[PARAMETERS]\r\ncount=3\r\nname=Živá data <motor>\r\npar1=Otáčky motoru\t\t\t812 ot/min\r\ntype1=0\r\n"
               "par2=Teplota chladicí kapaliny\t\t\t88 °C\r\ntype2=0\r\npar3=Žhavicí svíčka 3\t\t\tvadná\r\n"
               "type3=67108894\r\n"
               "[MODULE_01]\r\nManuf=Škoda\r\nCar=Octavia III (5E)\r\nECU=ABS / ESP\r\nType=MK100\r\n"
               "[IDENTIFICATION_01]\r\ncount=1\r\nidn1=Číslo dílu\t\t\t5Q0907379\r\n"
               "[ERRORS_01]\r\ncount=0\r\n"
               "[MODULE_02]\r\nManuf=Škoda\r\nCar=Octavia III (5E)\r\nECU=Airbag\r\nType=VW10\r\n"
               "[ERRORS_02]\r\ncount=1\r\nerr1=B1001 Odpor zapalovače řidiče příliš vysoký\r\n");
        // The user file named by IDName=U1; its name and car appear on the page when the record is
        // shown.
        ASSERT_TRUE(WriteFileBytes(suite() + "Data/Users/U1.ini",
                                   platform::ToCp1250("[MAIN]\r\nIDName=U1\r\nFullName=Jan Novák\r\nAddress=Dlouhá 5, "
                                                      "602 00 Brno\r\nContacts=+420 600 100 200\r\n[CAR]\r\n"
                                                      "FullName=Škoda Octavia Combi\r\nSPZ=1AB 2345\r\nYEAR=2015\r\n"
                                                      "VIN=TMBJJ7NE1F0123456\r\n")));
    }
};

TEST_F(DetailPane, ChosenRecordShowsItsPageAndTheMenuReloadsTheFlags)
{
    Belvane(2);
    FaultProtocols();
    // This record carries image tags in its name and in a fault, one pointing at a real file in
    // the archive folder.
    Record("evil.err", "[INFO]\r\nName=<img src=\"" + archive() + "pic.png\">\r\n[ERRORS]\r\ncount=1\r\n"
                       "err1=<img src=\"::BKG\">\r\n");
    // The picture file exists, so a request for it could succeed if the viewer followed the tag;
    // its content is not a real image.
    ASSERT_TRUE(WriteFileBytes(archive() + "pic.png", QByteArray("not read")));
    // FontView=150 in the program's own ini must reach the renderer's ViewFontSize.
    ASSERT_TRUE(WriteFileBytes(suite() + "Archive/Tomvera.ini", "[setup]\r\nFontView=150\r\n"));
    tomvera::TForm1 form({suite(), suite() + "Archive/"});
    form.SetWriteSettingsOnClose(false);
    form.resize(1000, 720);
    form.show();
    ASSERT_TRUE(Listed(form));
    auto* view = Find<tomvera::THtmlView>(&form, "htmlDiag");
    QStringList asked;
    // Records every image name the viewer asks for; for the markup record the list must stay
    // empty.
    view->OnImageRequest = [&](const QString& name) {
        asked << name;
        return QVariant();
    };

    const int row = RowOf(form, "Octavia_motor.err");
    ASSERT_GE(row, 0);
    ClickRow(form, row);
    EXPECT_EQ(form.CurrentFile, archive() + "Octavia_motor.err");
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(Find<QWidget>(&form, "btnEdit")->isVisible());
    const QString text = view->toPlainText();
    EXPECT_TRUE(text.contains("Octavia III (5E)")) << text.toStdString();
    // The '<motor>' in the section name must come through as text, not be taken as a tag.
    EXPECT_TRUE(text.contains("Živá data <motor>"));
    EXPECT_TRUE(text.contains("Jan Novák"));
    EXPECT_EQ(form.Renderer.ViewFontSize, 150);

    // A record holding markup shows it as text and makes the viewer load nothing.
    ClickRow(form, RowOf(form, "evil.err"));
    // grab forces a paint, so any image the page referred to would have been requested by now.
    view->grab();
    EXPECT_TRUE(view->toPlainText().contains("<img src=\"::BKG\">"));
    EXPECT_TRUE(asked.isEmpty()) << asked.join(", ").toStdString();

    // The menu command: the dialog, then the page again with the new flags.
    ClickRow(form, row);
    // The vehicle section heading is on the page before the flags change.
    EXPECT_TRUE(view->toPlainText().contains("Vehicle"));
    form.findChild<QAction*>("mSetupVerbosity")->trigger();
    auto* dialog = testsupport::WaitForWindow<TfrmVerbosity>();
    ASSERT_NE(dialog, nullptr);
    Toggle(dialog, "cbVehicleHide");
    Click(dialog, "btnOK");
    // The page is rebuilt after OK without another click; pumping waits for the vehicle heading to
    // go.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !view->toPlainText().contains("Vehicle"); }));
    EXPECT_TRUE(form.Renderer.Flags[tomvera::VehicleHide]);
    // Only the vehicle part is dropped; the faults section stays.
    EXPECT_TRUE(view->toPlainText().contains("Faults"));
}

TEST_F(DetailPane, OversizedSectionShowsAWarningAndThePage)
{
    Belvane(2);
    // The count is checked even when the faults are not shown; the
    // renderer's own test shows the rows.
    Record("big.err", "[ERRORS]\r\ncount=70000\r\n");
    // Faults are hidden, so the warning shows the count is checked even for a section that is not
    // shown.
    ASSERT_TRUE(WriteFileBytes(suite() + "Archive/Tomvera.ini", "[verbosity]\r\nShowFaults=0\r\n"));
    tomvera::TForm1 form({suite(), suite() + "Archive/"});
    form.SetWriteSettingsOnClose(false);
    form.show();
    // ShowRecord is called directly, and the warning is found by its object name SectionWarning.
    form.ShowRecord(archive() + "big.err");
    auto* box = testsupport::WaitForWindow<QMessageBox>([](QMessageBox* b) { return b->objectName() == "SectionWarning"; });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_TRUE(box->text().contains("70000")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("65536"));
    box->accept();
    // After the warning is answered the page is still shown, with the file name in it.
    EXPECT_TRUE(Find<tomvera::THtmlView>(&form, "htmlDiag")->toPlainText().contains("big.err"));
}

TEST_F(DetailPane, Screenshots)
{
    FaultProtocols();
    // Both languages over the same records; only Belvane.ini is rewritten for each pass.
    for (const int language : {1, 2}) {
        Belvane(language);
        tomvera::TForm1 form({suite(), suite() + "Archive/"});
        form.SetWriteSettingsOnClose(false);
        form.setMinimumSize(1000, 700);
        form.show();
        ASSERT_TRUE(Listed(form));
        ClickRow(form, RowOf(form, "Octavia_motor.err"));
        const QString lang = language == 1 ? "cs" : "en";
        testsupport::SaveScreenshot(&form, "tomvera_fault_page", lang);
        // The whole page, and its printed forms, as the viewer lays them out:
        // pictures of a page taller than the screen, not of a window.
        tomvera::THtmlView whole;
        // A separate view lays the whole page out at 760x1400, away from the window; its image
        // requests go to the form so pictures resolve as in the pane.
        whole.OnImageRequest = [&form](const QString& name) { return form.ImageRequest(name); };
        whole.resize(760, 1400);
        const auto grabPage = [&](const QString& name) {
            whole.ensurePolished();
            const QImage picture = whole.grab().toImage();
            EXPECT_FALSE(picture.isNull()) << name.toStdString();
            EXPECT_TRUE(picture.save(testsupport::ScreenshotDir() + "/" + name + "_" + lang + ".png"))
                << name.toStdString();
        };
        // The second argument is false for the screen page here and true for the printed forms
        // below.
        whole.SetPage(form.Renderer.FormatDiag(form.CurrentFile, false));
        grabPage("tomvera_fault_page_whole");
        for (const char* style : {"color", "gray", "bw"}) {
            // PrintStyle is set before each FormatDiag call so each printed picture uses its own
            // style.
            form.Renderer.PrintStyle = style;
            whole.SetPage(form.Renderer.FormatDiag(form.CurrentFile, true));
            grabPage(QString("tomvera_fault_print_") + style);
        }
        form.findChild<QAction*>("mSetupVerbosity")->trigger();
        auto* dialog = testsupport::WaitForWindow<TfrmVerbosity>();
        ASSERT_NE(dialog, nullptr);
        testsupport::SaveScreenshot(dialog, "tomvera_verbosity", lang);
        // The grouped picture shows the dialog with unit hide and no-repeat locked by grouping.
        Toggle(dialog, "cbGroupFaults");
        testsupport::SaveScreenshot(dialog, "tomvera_verbosity_grouped", lang);
        dialog->reject();
    }
}

} // namespace
