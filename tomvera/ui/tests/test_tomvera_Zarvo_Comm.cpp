// The device file download dialog opened from the archive window, against
// the simulator's file store: the folder preset, the list, select all, a
// download with the controls held while it runs, and screenshots of a
// listed folder and of a running download.
#include "archive_fixture.h"
#include "tomvera/ui/Overwrite_GUI.h"
#include "tomvera/ui/Zarvo_Comm.h"
#include "tools/devsim/server.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Zarvo_Comm"));

using archivetest::BoxAnswers;
using testsupport::Find;
using tomvera::TForm3;

// A device simulator serving a temporary folder with DIAG, ZOZER and EOBD subfolders, on top of
// the archive window from ArchiveWindow.
class Download : public archivetest::ArchiveWindow {
protected:
    QTemporaryDir files;

    // rate goes to the simulator as bytes per second, 0 as passed; oddList turns on the
    // simulator's file-list-odd setting; port 0 with start(0) lets the system choose the port,
    // read back in OpenDialog.
    void StartDevice(int rate = 0, bool oddList = false)
    {
        for (const char* f : {"DIAG", "ZOZER", "EOBD"})
            QDir(files.path()).mkpath(f);
        devsim::Options o;
        o.port = 0;
        o.rateBytesPerS = rate;
        o.settings["files-dir"] = files.path().toStdString();
        if (oddList)
            o.settings["file-list-odd"] = "1";
        server = std::make_unique<devsim::Server>(o);
        ASSERT_TRUE(server->start(0));
    }
    // The archive window, with the simulator's address in Belvane.ini.
    void OpenArchive()
    {
        Open();
        QByteArray ini = testsupport::ReadFileBytes(suite() + "Belvane.ini");
        // The simulator's address and TCP/IP are inserted right after the [Zarvo] header, so a
        // Belvane.ini without that header is left as it was.
        ini.replace("[Zarvo]\r\n", "[Zarvo]\r\nip=127.0.0.1\r\nconnection=TCPIP\r\n");
        Put(suite() + "Belvane.ini", ini);
    }
    void DeviceFile(const QString& rel, const QByteArray& bytes) { testsupport::WriteFileBytes(files.path() + "/" + rel, bytes); }
    void TearDown() override
    {
        // The window is destroyed first, then the simulator is stopped, then the base teardown
        // runs.
        form.reset();
        if (server)
            server->stop();
        archivetest::ArchiveWindow::TearDown();
    }
    TForm3* OpenDialog()
    {
        // The port is known only after the server has started, so it is set on the window just
        // before the button opens the dialog.
        form->DownloadPort = QString::number(server->port());
        EXPECT_TRUE(testsupport::Click(form.get(), "btnDownload"));
        // Waits for a visible TForm3; the tests keep widget pointers across a reopen, which relies
        // on the same dialog object being shown again.
        return testsupport::WaitForWindow<TForm3>([](TForm3* d) { return d->isVisible(); });
    }
    void ListFolder(TForm3* dlg, int rows)
    {
        // The check button lists the folder; the listing is over once Busy is false.
        ASSERT_TRUE(testsupport::Click(dlg, "BitBtn1_Check"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !dlg->Busy(); }));
        EXPECT_EQ(dlg->Model()->rowCount(), rows) << "status: " << Status(dlg).toStdString();
    }
    // Whether the select-all button's glyph is a ticked box (its green tick).
    static bool ShowsTick(QPushButton* button)
    {
        // Looks for a mostly opaque, clearly green pixel in the 16x16 glyph: green must exceed
        // both red and blue by more than 40, so (40,200,40,255) counts and (120,140,120,255) does
        // not.
        const QImage glyph = button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x) {
                const QColor c = glyph.pixelColor(x, y);
                if (c.alpha() > 128 && c.green() > c.red() + 40 && c.green() > c.blue() + 40)
                    return true;
            }
        return false;
    }
    QString Status(TForm3* dlg) { return Find<QStatusBar>(dlg, "StatusBar1")->currentMessage(); }
    bool Enabled(TForm3* dlg, const char* name) { return Find<QWidget>(dlg, QString::fromLatin1(name))->isEnabled(); }

    std::unique_ptr<devsim::Server> server;
};

TEST_F(Download, FolderPresetListAndSelectAllAcrossShows)
{
    StartDevice();
    DeviceFile("ZOZER/a.sdf", "OSC4");
    DeviceFile("ZOZER/b.sdf", "OSC4");
    OpenArchive();
    testsupport::Click(form.get(), "sbZozer");
    TForm3* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    // Index 1 because sbZozer was clicked in the window before opening: the window's folder choice
    // presets the dialog's type.
    EXPECT_EQ(Find<QComboBox>(dlg, "cbType")->currentIndex(), 1);
    EXPECT_EQ(dlg->windowTitle(), "Files in device");
    // The download and select-all buttons stay disabled until a list is loaded and a line is
    // checked.
    EXPECT_FALSE(Enabled(dlg, "BitBtn2_Up"));
    EXPECT_FALSE(Enabled(dlg, "BitBtn1_SelAll"));

    ListFolder(dlg, 2);
    EXPECT_EQ(Status(dlg), "File list of Archive loaded.");
    EXPECT_TRUE(Enabled(dlg, "BitBtn1_SelAll"));
    EXPECT_FALSE(Enabled(dlg, "BitBtn2_Up"));
    auto* selAll = Find<QPushButton>(dlg, "BitBtn1_SelAll");
    // The glyph shows the state of the lines: nothing selected, no tick.
    EXPECT_EQ(selAll->text(), "Select &all");
    // The imageIndex property is 0 for the select state and 1 for the deselect state.
    EXPECT_EQ(selAll->property("imageIndex").toInt(), 0);
    EXPECT_FALSE(ShowsTick(selAll));
    selAll->click();
    EXPECT_EQ(dlg->Model()->CheckedCount(), 2);
    EXPECT_EQ(selAll->text(), "Deselect &all");
    EXPECT_EQ(selAll->property("imageIndex").toInt(), 1);
    EXPECT_TRUE(ShowsTick(selAll));
    EXPECT_TRUE(Enabled(dlg, "BitBtn2_Up"));

    // Shown again: the toggle is back in its select state.
    testsupport::Click(dlg, "BitBtn3_Close");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !dlg->isVisible(); }));
    dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(selAll->text(), "Select &all");
    EXPECT_FALSE(ShowsTick(selAll));
    EXPECT_EQ(dlg->Model()->rowCount(), 0);
    ListFolder(dlg, 2);
    selAll->click();
    EXPECT_EQ(dlg->Model()->CheckedCount(), 2);
    selAll->click();
    EXPECT_EQ(dlg->Model()->CheckedCount(), 0);
    EXPECT_FALSE(ShowsTick(selAll));
    EXPECT_FALSE(Enabled(dlg, "BitBtn2_Up"));
    testsupport::Click(dlg, "BitBtn3_Close");
}

// Whenever the list is filled anew (checked again, after a download,
// another folder), nothing is checked in it and the toggle's first click
// checks every line.
TEST_F(Download, SelectAllStartsAgainWheneverTheListIsFilledAnew)
{
    // Two DIAG files for the first folder and one ZOZER file for the other.
    StartDevice();
    DeviceFile("DIAG/a.err", "[INFO]\r\n");
    DeviceFile("DIAG/b.err", "[INFO]\r\n");
    DeviceFile("ZOZER/c.sdf", "OSC4");
    OpenArchive();
    // Collects the message boxes shown, as name|caption|text, for Take to return.
    BoxAnswers boxes;
    TForm3* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    auto* selAll = Find<QPushButton>(dlg, "BitBtn1_SelAll");
    auto firstClickChecksAll = [&](const char* after, int rows) {
        SCOPED_TRACE(after);
        EXPECT_EQ(dlg->Model()->CheckedCount(), 0);
        EXPECT_EQ(selAll->text(), "Select &all");
        EXPECT_EQ(selAll->property("imageIndex").toInt(), 0);
        EXPECT_FALSE(ShowsTick(selAll));
        selAll->click();
        EXPECT_EQ(dlg->Model()->CheckedCount(), rows);
        EXPECT_EQ(selAll->text(), "Deselect &all");
        EXPECT_TRUE(ShowsTick(selAll));
        EXPECT_TRUE(Enabled(dlg, "BitBtn2_Up"));
    };
    ListFolder(dlg, 2);
    firstClickChecksAll("the first list", 2);

    ListFolder(dlg, 2);
    firstClickChecksAll("checked again", 2);

    // Another folder: the list is emptied, then filled from that folder.
    auto* type = Find<QComboBox>(dlg, "cbType");
    type->setFocus();
    // Down in the focused combo moves to index 1, the ZOZER folder, and the list is emptied at
    // once, before any check.
    QTest::keyClick(type, Qt::Key_Down);
    ASSERT_EQ(type->currentIndex(), 1);
    EXPECT_EQ(dlg->Model()->rowCount(), 0);
    EXPECT_EQ(selAll->text(), "Select &all");
    ListFolder(dlg, 1);
    firstClickChecksAll("another folder", 1);

    // After a download the folder is listed again.
    ASSERT_TRUE(testsupport::Click(dlg, "BitBtn2_Up"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !dlg->Busy(); }, 60000));
    EXPECT_EQ(boxes.Take(), QStringList({"boxDownload|Archive|Transfer completed - transfered 1 files!"}));
    // The ZOZER file is still listed after the download, since deleting from the device was not
    // asked.
    EXPECT_EQ(dlg->Model()->rowCount(), 1);
    firstClickChecksAll("a download", 1);
    testsupport::Click(dlg, "BitBtn3_Close");
}

// Device files whose names hold two dots inside are listed and fetched;
// one under a name no list here would show, or that cannot be a file name
// here, is listed, not fetched, and its box says why in the program's words.
TEST_F(Download, DeviceNamesThatCannotBeRecordsHereAreListedAndRefusedWithTheReason)
{
    // Languages 2 then 1; each round starts its own simulator and window, and removes the
    // downloaded file at the end so the next round starts with an empty archive folder.
    for (const int lang : {2, 1}) {
        language = lang;
        // With oddList the listing also holds '../x.err' and 'a/b.err', which are not files in the
        // folder.
        StartDevice(0, true);
        DeviceFile("DIAG/J. Novak..err", "[INFO]\r\nName=Novak\r\n");
        DeviceFile("DIAG/rec.ini", "[INFO]\r\n");
        OpenArchive();
        BoxAnswers boxes;
        TForm3* dlg = OpenDialog();
        ASSERT_NE(dlg, nullptr);
        ListFolder(dlg, 4);
        QStringList lines;
        for (const auto& f : dlg->Model()->Files())
            lines << f.name;
        // Four lines in listed order: the two real files and the two odd names.
        EXPECT_EQ(lines, QStringList({"J. Novak..err", "rec.ini", "../x.err", "a/b.err"}));
        Find<QPushButton>(dlg, "BitBtn1_SelAll")->click();
        ASSERT_TRUE(testsupport::Click(dlg, "BitBtn2_Up"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !dlg->Busy(); }, 60000));
        const QString ini = lang == 1 ? QString::fromUtf8("Jméno souboru nesmí končit příponou \".ini\": takové soubory "
                                                          "jsou nastavení záznamů a žádný seznam je neukazuje.")
                                      : "A file name must not end in \".ini\": such files are the records' settings and "
                                        "no list shows them.";
        const QString invalid =
            lang == 1 ? QString::fromUtf8("Neplatné jméno souboru: nesmí být prázdné, \".\" ani \"..\" a nesmí "
                                          "obsahovat \"/\", \"\\\" ani řídicí znaky.")
                      : "Invalid file name: it must not be empty, \".\" or \"..\", nor hold \"/\", \"\\\" or control "
                        "characters.";
        const QString done = lang == 1 ? QString::fromUtf8("Přenos ukončen, přeneseno 1 souborů!")
                                       : "Transfer completed - transfered 1 files!";
        // One box per refused file, in list order, giving the reason and the name, then the
        // summary counting just the one file fetched.
        EXPECT_EQ(boxes.Take(), QStringList({"boxDownload|Archive|" + ini + "\nrec.ini",
                                             "boxDownload|Archive|" + invalid + "\n../x.err",
                                             "boxDownload|Archive|" + invalid + "\na/b.err", "boxDownload|Archive|" + done}));
        // Only the name with two dots lands in the archive folder; nothing, hidden files included,
        // is written for the refused names.
        EXPECT_EQ(QDir(archive()).entryList(QDir::Files | QDir::Hidden), QStringList({"J. Novak..err"}));
        testsupport::Click(dlg, "BitBtn3_Close");
        // Waits until the window's own list shows the new file after the dialog closes.
        ASSERT_TRUE(testsupport::PumpUntil([&] {
            for (const auto& row : form->FileList)
                if (row.FileName == "J. Novak..err")
                    return true;
            return false;
        }));
        // Cleanup inside the loop, since the fixture's TearDown runs once, after both rounds.
        ASSERT_TRUE(QFile::remove(archive() + "J. Novak..err"));
        form.reset();
        server->stop();
        server.reset();
    }
}

TEST_F(Download, EmptyFolderShowsTheNoDataLine)
{
    StartDevice();
    OpenArchive();
    TForm3* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    ListFolder(dlg, 1);
    EXPECT_EQ(dlg->Model()->data(dlg->Model()->index(0)).toString(), "No data");
    EXPECT_EQ(Status(dlg), "File list of Archive is empty.");
    EXPECT_FALSE(Enabled(dlg, "CheckListBox1"));
    EXPECT_FALSE(Enabled(dlg, "BitBtn1_SelAll"));
    testsupport::Click(dlg, "BitBtn3_Close");
}

TEST_F(Download, DownloadHoldsTheControlsAndTheArchiveListsTheNewFiles)
{
    // 4 MiB/s against the 6 MiB file gives about 1.5 s of transfer, long enough to see the running
    // state.
    StartDevice(4 * 1024 * 1024);
    // Bytes that are no text: the simulator keeps and sends them as they are.
    // (Text it first reads through as a log, which under the sanitizers on a
    // crowded machine took longer than the link's receive time-out.)
    const QByteArray big(6 * 1024 * 1024, '\xA5');
    DeviceFile("DIAG/20180305_140608.err", "[INFO]\r\nName=device record\r\n");
    DeviceFile("DIAG/big.csv", big);
    OpenArchive();
    BoxAnswers boxes;
    TForm3* dlg = OpenDialog();
    ASSERT_NE(dlg, nullptr);
    ListFolder(dlg, 2);
    Find<QPushButton>(dlg, "BitBtn1_SelAll")->click();
    // Delete after download, so the device folder is empty afterwards and the relisting shows the
    // single no-data line.
    Find<QCheckBox>(dlg, "CheckBox1_Del")->setChecked(true);
    ASSERT_TRUE(testsupport::Click(dlg, "BitBtn2_Up"));
    auto* progress = Find<QProgressBar>(dlg, "ProgressBar1");
    // Waits for progress past 30 or for the end; the assertion after it requires that the download
    // is still running.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return progress->value() > 30 || !dlg->Busy(); }));
    ASSERT_TRUE(dlg->Busy());
    for (const char* name : {"BitBtn1_Check", "BitBtn2_Up", "BitBtn3_Close", "cbType", "CheckListBox1", "CheckBox1_Del"})
        EXPECT_FALSE(Enabled(dlg, name)) << name;
    dlg->reject();   // Escape does not close it while it runs
    EXPECT_TRUE(dlg->isVisible());
    testsupport::SaveScreenshot(dlg, "tomvera_download_running", "en");

    ASSERT_TRUE(testsupport::PumpUntil([&] { return !dlg->Busy(); }, 60000));
    EXPECT_EQ(boxes.Take(), QStringList({"boxDownload|Archive|Transfer completed - transfered 2 files!"}));
    // The 6 MiB of repeated bytes arrive unchanged.
    EXPECT_EQ(testsupport::ReadFileBytes(archive() + "big.csv"), big);
    EXPECT_EQ(dlg->Model()->rowCount(), 1);   // listed again: the device's folder is empty now
    // The progress bar is back at 0 once the download ends.
    EXPECT_EQ(progress->value(), 0);
    testsupport::Click(dlg, "BitBtn3_Close");
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        for (const auto& row : form->FileList)
            if (row.FileName == "20180305_140608.err")
                return true;
        return false;
    }));
}

TEST_F(Download, Screenshots)
{
    for (int lang : {1, 2}) {
        language = lang;
        StartDevice();
        DeviceFile("DIAG/20180305_140608.err", "[INFO]\r\n");
        DeviceFile("DIAG/20180412_093015.err", "[INFO]\r\n");
        DeviceFile("DIAG/20180305_141210.csv", QByteArray(48211, 'x'));
        DeviceFile("DIAG/nodate.err", "[INFO]\r\n");
        // dates.txt gives each listed file a time, and none for nodate.err.
        testsupport::WriteFileBytes(files.path() + "/dates.txt", "DIAG/20180305_140608.err 2018-03-05 14:06:08\n"
                                                    "DIAG/20180412_093015.err 2018-04-12 09:30:16\n"
                                                    "DIAG/20180305_141210.csv 2018-03-05 14:13:40\n"
                                                    "DIAG/nodate.err none\n");
        OpenArchive();
        TForm3* dlg = OpenDialog();
        ASSERT_NE(dlg, nullptr);
        ListFolder(dlg, 4);
        // Rows 0 and 2 are checked only for the picture.
        dlg->Model()->SetChecked(0, true);
        dlg->Model()->SetChecked(2, true);
        testsupport::SaveScreenshot(dlg, "tomvera_download", lang == 1 ? "cs" : "en");
        // A device file whose name no list here would show: said why.
        auto files = dlg->Model()->Files();
        // A parsed device list line adds a '.ini' name at the top; only it is checked, so the
        // download gives the refusal box.
        files.insert(files.begin(), tomvera::ParseFileList("F x.csv.ini;5;13345;0\r\n", 100).front());
        dlg->Model()->SetFiles(files);
        dlg->Model()->SetChecked(0, true);
        ASSERT_TRUE(testsupport::Click(dlg, "BitBtn2_Up"));
        QMessageBox* refused = testsupport::WaitForBox("boxDownload");
        ASSERT_NE(refused, nullptr);
        testsupport::SaveScreenshot(refused, "tomvera_download_refused", lang == 1 ? "cs" : "en");
        // Boxes are closed on every pump, so none stays open while waiting for the dialog to go
        // idle.
        testsupport::CloseBoxes();
        ASSERT_TRUE(testsupport::PumpUntil([&] {
            testsupport::CloseBoxes();
            return !dlg->Busy();
        }, 60000));
        // A symbolic link stands under a downloaded file's name: overwrite
        // is asked, and the box says the link is not replaced. A folder
        // stands there: said at once, nothing asked.
        const QString name = archive() + "nodate.err";
        for (const bool link : {true, false}) {
            SCOPED_TRACE(link ? "a link" : "a folder");
            // A symbolic link under the downloaded file's name, pointing at another record's name,
            // or a real folder under that name.
            ASSERT_TRUE(link ? QFile::link(archive() + "20180412_093015.err", name) : QDir().mkdir(name));
            ListFolder(dlg, 4);
            for (int row = 0; row < dlg->Model()->rowCount(); ++row)
                dlg->Model()->SetChecked(row, dlg->Model()->Files()[size_t(row)].rawName == "nodate.err");
            ASSERT_TRUE(testsupport::Click(dlg, "BitBtn2_Up"));
            if (link) {
                auto* overwrite = testsupport::WaitForWindow<tomvera::TfrmOverwrite>(
                    [](tomvera::TfrmOverwrite* d) { return d->isVisible(); });
                ASSERT_NE(overwrite, nullptr);
                // btnSave answers the overwrite question with yes; the box that follows says the
                // link is not replaced.
                ASSERT_TRUE(testsupport::Click(overwrite, "btnSave"));
            }
            QMessageBox* box = testsupport::WaitForBox("boxDownload");
            ASSERT_NE(box, nullptr);
            // The box text ends with the full path and language text 271 for a link or 272 for a
            // folder.
            EXPECT_TRUE(testsupport::TextAsRead(box->text()).endsWith(name + ": " + tomvera::GetLangText(link ? 271 : 272)))
                << box->text().toStdString();
            for (auto* d : QApplication::topLevelWidgets())
                if (auto* o = qobject_cast<tomvera::TfrmOverwrite*>(d); o && !link)
                    EXPECT_FALSE(o->isVisible()) << "the file-exists question is not asked about a folder";
            testsupport::SaveScreenshot(box, link ? "tomvera_download_link" : "tomvera_download_folder",
                                        lang == 1 ? "cs" : "en");
            ASSERT_TRUE(testsupport::PumpUntil([&] {
                testsupport::CloseBoxes();
                return !dlg->Busy();
            }, 60000));
            // The link or folder is left in place by the download.
            EXPECT_TRUE(link ? QFileInfo(name).isSymLink() : QFileInfo(name).isDir());
            ASSERT_TRUE(link ? QFile::remove(name) : QDir(name).removeRecursively());
        }
        testsupport::Click(dlg, "BitBtn3_Close");
        testsupport::PumpUntil([&] { return !dlg->isVisible(); });
        // Each round ends with its own window and simulator, so the next language starts fresh.
        form.reset();
        server->stop();
        server.reset();
    }
}

} // namespace
