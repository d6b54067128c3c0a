// The archive window's graph view driven through its controls: the
// settings dialog, the information panel, the load with its progress panel,
// zoom, scrolling, the mouse cursor, storing the choice, printing the graph
// page, and screenshots.
#include "common/ui/DialogSeam.h"
#include "common/ui/PrintDialog.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/GraphSettings.h"
#include "tomvera/Lang.h"
#include "tomvera/SimpleGraph.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/GraphImage.h"
#include "tomvera/ui/GraphSettings_GUI.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <QTableView>
#include <QTextDocument>
#include <cmath>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_GraphView"));

using namespace tomvera;
using testsupport::Find;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A graph file with a head of `columns` number columns (the first with a
// predefined range 0..200, the second with MIN only) and one state column,
// one row per tenth of a second.
QByteArray GraphFile(int columns, int rows, const QByteArray& info = "Date=01.02.2026\r\nTime=10:00:00\r\nSerial=123\r\n",
                     const QByteArray& extra = "", int minor = 1)
{
    // The head is INI text with CRLF line ends. ColCount counts the state column as well, so
    // GraphFile(2, …) writes ColCount=3. `minor` goes into VersionMinor, so a caller can make a
    // version 1.2 head; the information panel case expects such a head to hide the panel.
    QByteArray head = "[GENERAL]\r\nHeadSize=2048\r\nType=GRAPH\r\nVersionMajor=1\r\nVersionMinor=" +
                      QByteArray::number(minor) + "\r\n[GRAPH]\r\nColCount=" + QByteArray::number(columns + 1) + "\r\n";
    // Column sections are numbered from 1, as the head names them. Column 1 gets both Min and Max.
    // Column 2 gets Min only, which the dialog cases expect to open as a predefined range whose
    // high end is automatic.
    for (int c = 1; c <= columns; ++c) {
        head += "[COLUMN" + QByteArray::number(c) + "]\r\nName=P" + QByteArray::number(c) + "\r\nUnit=u" +
                QByteArray::number(c) + "\r\nType=FLOAT\r\n";
        if (c == 1)
            head += "Min=0\r\nMax=200\r\n";
        if (c == 2)
            head += "Min=-20\r\n";
    }
    // The state column always comes last, numbered columns+1, after every number column.
    head += "[COLUMN" + QByteArray::number(columns + 1) + "]\r\nName=Gear\r\nUnit=-\r\nType=STATE\r\n";
    // `info` and `extra` are added as they are, and nothing follows them in the head. So `extra`
    // can carry whole further sections such as [IDENTIFICATION], and `info` decides which of Date,
    // Time, Serial and Name exist.
    head += "[INFO]\r\n" + info + extra;
    // PaddedBlock brings the head to the 2048 bytes that HeadSize names, so the row text starts at
    // byte 2048. HeadedFileStoresInItsHeadAndKeepsItsRows compares the file from that offset.
    QByteArray out = CSVGraph::PaddedBlock(head, 2048) + "T;";
    // One header name per column including the state column, after the time column "T". Two number
    // columns give "T;C1;C2;C3;".
    for (int c = 1; c <= columns + 1; ++c)
        out += "C" + QByteArray::number(c) + ";";
    out += "\r\n";
    // Each row holds the time index, then a sine per number column. Each column has its own period
    // and phase and the values stay within 10..190, inside column 1's 0..200. The state column
    // flips every 200 rows: row 250 gives (250/200)%2 = 1, so "ON".
    for (int i = 0; i < rows; ++i) {
        out += QByteArray::number(i);
        for (int c = 0; c < columns; ++c)
            out += ";" + QByteArray::number(100 + 90 * std::sin(i / (30.0 + 17 * c) + c), 'f', 1);
        out += (i / 200) % 2 ? ";\"ON\";\r\n" : ";\"OFF\";\r\n";
    }
    return out;
}

// A file with no head. Units sit in brackets in the names. Column B runs from -3 to 37, which the
// first dialog test expects as an automatic range of -20..40.
const QByteArray kPlain = "Time;A[V];B[km/h];C[-];\r\n0:0:1.0;1.5;-3;7;\r\n0:0:2.0;4;37;8;\r\n0:0:3.0;2;20;9;\r\n";

// Each test gets an isolated home, its own temporary suite folder with Data/Archive inside, and a
// responder that answers message boxes. The form itself is built only when a test calls MakeForm,
// after any Belvane or Put it needs.
class GraphViewTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    // The message boxes the responder answered, in the order they were raised; tests check their
    // text and caption.
    std::vector<velstra::TDialogRequest> boxes;
    std::unique_ptr<velstra::TScopedDialogResponder> responder;

    QString suite() const { return dir.path() + "/"; }
    QString archive() const { return suite() + "Data/Archive/"; }

    // The graph settings live in global state behind the GraphSet… and GraphGet… calls, so each
    // test starts from a reset state. TearDown resets it again.
    void SetUp() override
    {
        GraphResetState();
        // A fixed default locale, so numbers typed into and read from the dialog's fields parse
        // the same way on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(QDir().mkpath(archive()));
        ASSERT_TRUE(QDir().mkpath(suite() + "Archive"));
        // Language 2 gives the English texts the expectations compare with, such as "Graph setup"
        // and "Saving of the preferences failed!".
        Belvane(2);
        // Message boxes are recorded and answered; dialogs are shown.
        responder = std::make_unique<velstra::TScopedDialogResponder>(
            [this](const velstra::TDialogRequest& r) -> std::optional<int> {
                // Real dialogs (r.dialog set) get no answer, so they are shown and the test drives
                // them. Every plain message box is recorded and answered with Ok, so no test ever
                // waits on one.
                if (r.dialog)
                    return std::nullopt;
                boxes.push_back(r);
                return QMessageBox::Ok;
            });
    }
    void TearDown() override
    {
        // The form goes before the responder, so a box raised while it closes is still answered.
        // Then the global graph state, the language and the default locale are put back for the
        // next test.
        form.reset();
        responder.reset();
        GraphResetState();
        LangSelect(1);
        QLocale::setDefault(QLocale::c());
    }
    // The suite's ini is read when the form is built. So a change of language or print_in takes
    // effect only for a form made after this call, which is why Screenshots calls it before each
    // MakeForm.
    void Belvane(int language, const QByteArray& printIn = "gray")
    {
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=" + QString::number(language)
                                                        + "\r\n[DataPath]\r\nFolder=" + archive()
                                                        + "\r\n[Firma]\r\nprint_in=" + QString::fromLatin1(printIn)
                                                        + "\r\n")));
    }
    void MakeForm()
    {
        // The form's settings are not written back on close, so the ini each test writes stays as
        // written.
        form = std::make_unique<TForm1>(TForm1Options{suite(), suite() + "Archive/", {}});
        form->SetWriteSettingsOnClose(false);
        form->show();
        // Waiting until the window is exposed gives the widgets and the graph picture real sizes
        // before any click or pixel count.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        testsupport::FillScreen(form.get());
    }
    // Files go into the folder that Belvane names as the data path. The full path is returned for
    // ShowRecord.
    QString Put(const QString& name, const QByteArray& content)
    {
        const QString path = archive() + name;
        EXPECT_TRUE(WriteFileBytes(path, content));
        return path;
    }
    // Looks up a child of the form by object name. A missing widget is reported under its name,
    // but the test goes on with a null pointer.
    template <class T = QWidget>
    T* W(const char* name)
    {
        T* w = Find<T>(form.get(), QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Shows the record and clicks its graph panel; returns the settings
    // dialog that opens after the load.
    TfrmGraphSet* Load(const QString& path)
    {
        // ShowRecord makes the click panel offer this file; the click on it starts the load.
        form->ShowRecord(path);
        if (!testsupport::Click(form.get(), "pnlClickToGraph"))
            return nullptr;
        // The load runs in the background, so this pumps events for up to 30 s. Its result is
        // ignored: the return value is null when no dialog appeared, for example after an invalid
        // file or a cancelled load, and callers check for that.
        testsupport::PumpUntil([&] { return form->GraphSettingsDialog() && form->GraphSettingsDialog()->isVisible(); },
                               30000);
        return form->GraphSettingsDialog();
    }
    void Close(TfrmGraphSet* dlg, const char* button)
    {
        // The form drops its dialog pointer once the dialog has closed and its choice is handled.
        // Waiting for null lets checks of the channels and the picture see the applied settings.
        ASSERT_TRUE(testsupport::Click(dlg, button));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->GraphSettingsDialog() == nullptr; }));
    }
    // Reads the global channel settings by zero-based index, so Channel(0) is the dialog's CH1.
    static graph_chanel_t Channel(int n)
    {
        graph_chanel_t ch;
        GraphGetChannel(n, ch);
        return ch;
    }
    // Counts the pixels of the form's graph picture whose RGB matches, ignoring the alpha byte.
    // Channel colours are stored as BGR, so channel colour 255 shows as qRgb(255, 0, 0).
    int CountColour(QRgb colour) const
    {
        const QImage& img = form->GraphPicture();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }
};

// Like W, but searches under any root. The settings dialog is its own window and is not found
// under the form.
template <class T>
T* In(QWidget* root, const QString& name)
{
    T* w = Find<T>(root, name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

TEST_F(GraphViewTest, DialogOnAThreeColumnGraphOpenedTheFirstTime)
{
    MakeForm();
    TfrmGraphSet* dlg = Load(Put("a.csv", kPlain));
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "Graph setup");
    // The default colour of channels 1 to 8 as the dialog's buttons hold them, in the stored BGR
    // order: 255 draws as red.
    const uint32_t colours[8] = {255, 32768, 16711680, 65535, 16776960, 16711935, 65280, 8421504};
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        // Only as many channels start active as the file has columns, here three.
        EXPECT_EQ(In<QCheckBox>(dlg, QStringLiteral("chkActiveCH%1").arg(n))->isChecked(), n <= 3);
        auto* combo = In<QComboBox>(dlg, QStringLiteral("cbNameCH%1").arg(n));
        EXPECT_EQ(combo->count(), 3);
        // Channels 1 to 3 take columns 0 to 2 in order; channels beyond the columns show no
        // selection (-1).
        EXPECT_EQ(combo->currentIndex(), n <= 3 ? n - 1 : -1);
        EXPECT_EQ(In<QPushButton>(dlg, QStringLiteral("pnlColorCH%1").arg(n))->property("colour").toUInt(), colours[n - 1]);
        EXPECT_TRUE(In<QRadioButton>(dlg, QStringLiteral("rbAutoCH%1").arg(n))->isChecked());
        // A file without a head has no Min or Max, so the predefined choice is off for every
        // channel and the automatic range keeps the fields disabled.
        EXPECT_FALSE(In<QRadioButton>(dlg, QStringLiteral("rbPredefCH%1").arg(n))->isEnabled());
        EXPECT_FALSE(In<QLineEdit>(dlg, QStringLiteral("txtLowCH%1").arg(n))->isEnabled());
    }
    EXPECT_EQ(In<QPushButton>(dlg, "pnlBackground")->property("colour").toUInt(), 0u);
    EXPECT_EQ(In<QPushButton>(dlg, "pnlGrid")->property("colour").toUInt(), 0xFEFEFEu);
    EXPECT_TRUE(In<QCheckBox>(dlg, "chkGridOn")->isChecked());
    EXPECT_EQ(In<QGroupBox>(dlg, "gbCH3")->title(), "Channels 3");
    Close(dlg, "btnOK");
    // A file without a head keeps its choice in a side ini named after the csv.
    EXPECT_TRUE(QFile::exists(archive() + "a.ini"));
    EXPECT_EQ(Channel(0).active, 1);
    EXPECT_EQ(Channel(3).active, 0);
    // ColumnMap gives each channel's column, with -1 for a channel that is not drawn.
    EXPECT_EQ(form->GraphHost()->ColumnMap, (std::array<int32_t, 8>{0, 1, 2, -1, -1, -1, -1, -1}));
    // B: -3 .. 37 automatic, rounded.
    EXPECT_EQ(Channel(1).rangeLow, -20);
    EXPECT_EQ(Channel(1).rangeHigh, 40);
    // Channel 1's default colour is drawn, so more than 20 red pixels show.
    EXPECT_GT(CountColour(qRgb(255, 0, 0)), 20);
}

// The dialog's cases on a graph file with a head; each row edits the
// stored keys, opens the dialog, acts and checks what it shows and stores.
TEST_F(GraphViewTest, DialogCases)
{
    MakeForm();
    const QString path = Put("h.csv", GraphFile(2, 400));
    // Each case may edit the stored keys before the load (stored), act in the open dialog (act),
    // check what it shows (shown) and check what ended up stored and applied (stores).
    struct Case {
        const char* name;
        std::function<void(platform::TIniFile&)> stored;
        std::function<void(TfrmGraphSet*)> act;   // then OK, unless it closes the dialog
        std::function<void(TfrmGraphSet*)> shown;
        std::function<void(CSVGraph&)> stores;
    };
    // Builds names such as rbAutoCH1, rbPredefCH2 or rbCustomCH1 from the kind and the one-based
    // channel.
    auto rb = [](TfrmGraphSet* d, const char* kind, int n) {
        return In<QRadioButton>(d, QStringLiteral("rb%1CH%2").arg(QLatin1String(kind)).arg(n));
    };
    // A headed file keeps its choice in its appended head: a section per setting, such as RANGES
    // or SELECTED, with keys CH1 to CH8.
    auto key = [](CSVGraph& g, const char* section, int n) {
        return g.GetAppendedHead()->ReadString(QString::fromLatin1(section), QStringLiteral("CH%1").arg(n));
    };
    const Case cases[] = {
        {"MIN only: predefined, MIN and the automatic high", {}, {},
         [&](TfrmGraphSet* d) {
             // Column 2 has Min only, yet the predefined choice is taken and enabled. Low is the
             // head's -20, high is the column's maximum rounded up, and the fields stay disabled
             // because the range is not custom.
             EXPECT_TRUE(rb(d, "Predef", 2)->isChecked());
             EXPECT_TRUE(rb(d, "Predef", 2)->isEnabled());
             EXPECT_EQ(In<QLineEdit>(d, "txtLowCH2")->text(), "-20");
             // GetColMax takes a zero-based column, so 1 is the head's column 2.
             EXPECT_EQ(In<QLineEdit>(d, "txtHighCH2")->text(), QString::number(int(std::ceil(form->GraphFile()->GetColMax(1)))));
             EXPECT_FALSE(In<QLineEdit>(d, "txtLowCH2")->isEnabled());
         },
         [&](CSVGraph& g) { EXPECT_EQ(key(g, "RANGES", 2), "PREDEF"); }},
        {"stored 10;20 opens custom", [](platform::TIniFile& i) { i.WriteString("RANGES", "CH1", "10;20"); }, {},
         [&](TfrmGraphSet* d) {
             // A stored pair that parses opens as a custom range, with both fields editable.
             EXPECT_TRUE(rb(d, "Custom", 1)->isChecked());
             EXPECT_EQ(In<QLineEdit>(d, "txtLowCH1")->text(), "10");
             EXPECT_EQ(In<QLineEdit>(d, "txtHighCH1")->text(), "20");
             EXPECT_TRUE(In<QLineEdit>(d, "txtLowCH1")->isEnabled());
         },
         [&](CSVGraph& g) {
             EXPECT_EQ(key(g, "RANGES", 1), "10;20");
             EXPECT_EQ(Channel(0).rangeLow, 10);
             EXPECT_EQ(Channel(0).rangeHigh, 20);
             // The mode the channel gets for a custom range, as the test expects it.
             EXPECT_EQ(Channel(0).rangeMode, 2);
         }},
        // Not changed by the user, the stored text stays.
        {"stored abc opens automatic", [](platform::TIniFile& i) { i.WriteString("RANGES", "CH1", "abc"); }, {},
         [&](TfrmGraphSet* d) { EXPECT_TRUE(rb(d, "Auto", 1)->isChecked()); },
         [&](CSVGraph& g) { EXPECT_EQ(key(g, "RANGES", 1), "abc"); }},
        {"stored abc, then predefined chosen", [](platform::TIniFile& i) { i.WriteString("RANGES", "CH1", "abc"); },
         [&](TfrmGraphSet* d) { rb(d, "Predef", 1)->click(); }, {},
         [&](CSVGraph& g) { EXPECT_EQ(key(g, "RANGES", 1), "PREDEF"); }},
        {"custom 0.4 and 99.6 store 0;100", {},
         [&](TfrmGraphSet* d) {
             // Stored ranges are whole numbers: 0.4 and 99.6 are stored as 0;100.
             rb(d, "Custom", 1)->click();
             In<QLineEdit>(d, "txtLowCH1")->setText("0.4");
             In<QLineEdit>(d, "txtHighCH1")->setText("99.6");
         },
         {}, [&](CSVGraph& g) { EXPECT_EQ(key(g, "RANGES", 1), "0;100"); }},
        {"custom 5..5 draws as 5..6", {},
         [&](TfrmGraphSet* d) {
             // Equal ends would give an empty range, so the drawn range gets one more at the top:
             // 5..5 becomes 5..6.
             rb(d, "Custom", 1)->click();
             In<QLineEdit>(d, "txtLowCH1")->setText("5");
             In<QLineEdit>(d, "txtHighCH1")->setText("5");
         },
         {},
         [&](CSVGraph&) {
             EXPECT_EQ(Channel(0).rangeLow, 5);
             EXPECT_EQ(Channel(0).rangeHigh, 6);
         }},
        {"a column without predefined range for a custom channel: automatic",
         [](platform::TIniFile& i) { i.WriteString("RANGES", "CH1", "1;2"); },
         [&](TfrmGraphSet* d) { In<QComboBox>(d, "cbNameCH1")->setCurrentIndex(2); },
         [&](TfrmGraphSet* d) {
             // Choosing column index 2, the state column without a predefined range, turns a
             // channel with a stored custom range to automatic, and the predefined choice stays
             // off.
             EXPECT_TRUE(rb(d, "Auto", 1)->isChecked());
             EXPECT_FALSE(rb(d, "Predef", 1)->isEnabled());
         },
         [&](CSVGraph& g) {
             EXPECT_EQ(key(g, "RANGES", 1), "AUTO");
             // SELECTED stores the zero-based column index the combo chose.
             EXPECT_EQ(key(g, "SELECTED", 1), "2");
         }},
        {"an inactive channel still stores SELECTED", {},
         [&](TfrmGraphSet* d) {
             // Channel 2 is switched off, yet its newly chosen column is still stored; it is only
             // left out of ColumnMap.
             In<QCheckBox>(d, "chkActiveCH2")->setChecked(false);
             In<QComboBox>(d, "cbNameCH2")->setCurrentIndex(0);
         },
         {},
         [&](CSVGraph& g) {
             EXPECT_EQ(key(g, "ACTIVE", 2), "0");
             EXPECT_EQ(key(g, "SELECTED", 2), "0");
             EXPECT_EQ(form->GraphHost()->ColumnMap[1], -1);
             EXPECT_EQ(Channel(1).active, 0);
         }},
        {"Cancel stores nothing", {},
         [&](TfrmGraphSet* d) {
             In<QCheckBox>(d, "chkActiveCH1")->setChecked(false);
             // Cancel is pressed inside act. The loop then finds the dialog gone and does not
             // press OK.
             ASSERT_TRUE(testsupport::Click(d, "btnCancel"));
         },
         {},
         [&](CSVGraph& g) {
             // Nothing was appended to the head, and channel 1 is not active, so nothing is drawn.
             EXPECT_FALSE(g.GetAppendedHead()->SectionExists("ACTIVE"));
             EXPECT_EQ(g.GetAppendedHeadSize(), 0);
             EXPECT_EQ(Channel(0).active, 0);
         }},
    };
    // Every case starts from the unchanged file, since OK appends the choice to it.
    const QByteArray original = ReadFileBytes(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(path, original));
        form->ShowRecord(path);
        if (c.stored)
            c.stored(*form->GraphFile()->GetAppendedHead());
        ASSERT_TRUE(testsupport::Click(form.get(), "pnlClickToGraph"));
        // Waits only for the dialog to exist, not to be visible, because the Cancel case closes it
        // inside act.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->GraphSettingsDialog() != nullptr; }, 30000));
        TfrmGraphSet* d = form->GraphSettingsDialog();
        if (c.act)
            c.act(d);
        if (c.shown)
            c.shown(d);
        // OK is pressed only when act left the dialog open.
        if (form->GraphSettingsDialog() && form->GraphSettingsDialog()->isVisible())
            Close(d, "btnOK");
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->GraphSettingsDialog() == nullptr; }));
        c.stores(*form->GraphFile());
    }
    // A headed file never gets a side ini, whatever the case stored.
    EXPECT_FALSE(QFile::exists(archive() + "h.ini"));
}

TEST_F(GraphViewTest, HeadedFileStoresInItsHeadAndKeepsItsRows)
{
    MakeForm();
    const QString path = Put("h.csv", GraphFile(2, 300));
    const QByteArray before = ReadFileBytes(path);
    TfrmGraphSet* dlg = Load(path);
    ASSERT_NE(dlg, nullptr);
    Close(dlg, "btnOK");
    const QByteArray after = ReadFileBytes(path);
    // Beyond the 2048-byte head, the old bytes stay as they were, and the new sections follow the
    // old end of the file.
    EXPECT_EQ(after.left(before.size()).mid(2048), before.mid(2048));
    EXPECT_TRUE(after.mid(before.size()).contains("[ACTIVE]"));
    EXPECT_FALSE(QFile::exists(archive() + "h.ini"));
    EXPECT_NE(W<QStatusBar>("StatusBar1")->currentMessage(), GetLangText(160));
}

TEST_F(GraphViewTest, AFailedStoreStillAppliesAndSaysSoInBold)
{
    MakeForm();
    const QString plain = Put("a.csv", kPlain);
    // A folder named a.ini makes writing the plain file's side ini fail.
    ASSERT_TRUE(QDir(archive()).mkdir("a.ini"));
    // A head that has no room left for the AppendedHead key.
    QByteArray head = "[GENERAL]\r\nHeadSize=512\r\nType=GRAPH\r\nVersionMajor=1\r\nVersionMinor=1\r\n"
                      "[GRAPH]\r\nColCount=1\r\n[COLUMN1]\r\nName=A\r\nUnit=V\r\nType=FLOAT\r\n[X]\r\ny=";
    // The filler makes the head exactly 511 bytes: head.size() + (511 - head.size() - 2) + 2 =
    // 511. That leaves one byte of the 512-byte block, too little for the AppendedHead key.
    head += QByteArray(511 - head.size() - 2, 'y') + "\r\n";
    const QByteArray full = CSVGraph::PaddedBlock(head, 512) + "T;A;\r\n0;1;\r\n1;2;\r\n";
    const QString headed = Put("full.csv", full);
    for (const QString& path : {plain, headed}) {
        SCOPED_TRACE(path.toStdString());
        // The channel is cleared before each load, so an active channel afterwards shows that the
        // choice was applied although storing it failed.
        GraphSetChannel(0, graph_chanel_t{});
        TfrmGraphSet* dlg = Load(path);
        ASSERT_NE(dlg, nullptr);
        Close(dlg, "btnOK");
        auto* status = W<QStatusBar>("StatusBar1");
        EXPECT_EQ(status->currentMessage(), "Saving of the preferences failed!");
        EXPECT_TRUE(status->font().bold());
        EXPECT_EQ(Channel(0).active, 1);
        EXPECT_GT(CountColour(qRgb(255, 0, 0)), 5);
    }
    // The failed store leaves the headed file byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(headed), full);
    // Whatever the status bar says next is in plain type: another record.
    form->ShowRecord(headed);
    EXPECT_EQ(W<QStatusBar>("StatusBar1")->currentMessage(), headed);
    EXPECT_FALSE(W<QStatusBar>("StatusBar1")->font().bold());
    // The failure again, then the next click on a graph.
    GraphSetChannel(0, graph_chanel_t{});
    TfrmGraphSet* again = Load(plain);
    ASSERT_NE(again, nullptr);
    Close(again, "btnOK");
    // The failure is shown in bold again before the next click.
    ASSERT_TRUE(W<QStatusBar>("StatusBar1")->font().bold());
    form->ShowRecord(plain);
    ASSERT_TRUE(testsupport::Click(form.get(), "pnlClickToGraph"));
    // The bold goes as soon as the click starts the next load, before its dialog opens.
    EXPECT_FALSE(W<QStatusBar>("StatusBar1")->font().bold());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->GraphSettingsDialog() != nullptr; }, 30000));
    Close(form->GraphSettingsDialog(), "btnCancel");
}

TEST_F(GraphViewTest, InformationPanelFollowsTheHead)
{
    MakeForm();
    // For each head: whether the information box shows, then the date, identification and note
    // texts the labels are expected to read.
    struct Case {
        const char* name;
        QByteArray content;
        bool shown;
        QString date, id, note;
    } cases[] = {
        {"1.1 with identification", GraphFile(1, 10, "Date=01.02.2026\r\nTime=10:00:00\r\nSerial=77\r\nName=<b>x</b>\r\n",
                                               "[IDENTIFICATION]\r\nCount=5\r\nIdn1=a\r\nIdn2=b\r\nIdn3=c\r\nIdn4=d\r\nIdn5=e\r\n"),
         true, "01.02.2026", "a\nb\nc", "<b>x</b>"},
        {"count 0", GraphFile(1, 10, "Date=02.02.2026\r\n", "[IDENTIFICATION]\r\nCount=0\r\nIdn1=a\r\n"), true,
         "02.02.2026", "N/A", ""},
        {"Czech texts in the logs' code page",
         GraphFile(1, 10, platform::ToCp1250(QStringLiteral("Date=04.02.2026\r\nName=Kontrola po opravě\r\n")),
                   platform::ToCp1250(QStringLiteral("[IDENTIFICATION]\r\nCount=2\r\nIdn1=Škoda Octavia\r\nIdn2=Řízení motoru\r\n"))),
         true, "04.02.2026", "Škoda Octavia\nŘízení motoru", "Kontrola po opravě"},
        {"name and value apart by tabs", GraphFile(1, 10, "Date=05.02.2026\r\n",
                                                    "[IDENTIFICATION]\r\nCount=3\r\nIdn1=Engine code\t\t\tAXR\r\n"
                                                    "Idn2=VIN:\t\t\tTMB123\r\nIdn3=a\tb\r\n"),
         true, "05.02.2026", "Engine code: AXR\nVIN: TMB123\na b", ""},
        {"version 1.2", GraphFile(1, 10, "Date=03.02.2026\r\n", "", 2), false, "N/A", "N/A", ""},
        {"plain", kPlain, false, "N/A", "N/A", ""},
        {"unreadable head", "[GENERAL]\r\nHeadSize=99999999\r\nType=GRAPH\r\n", false, "N/A", "N/A", ""},
    };
    // k gives each case a file of its own; only the first case has a Serial, which is why the
    // serial label expects 77 only for k == 1.
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->ShowRecord(Put(QStringLiteral("i%1.csv").arg(++k), c.content));
        // The first case shows the first three identification lines of its five. Runs of tabs
        // between a name and a value read as ": " with no second colon after "VIN:", and a single
        // tab reads as a space.
        EXPECT_EQ(W("gbGraphInfo")->isVisible(), c.shown);
        EXPECT_TRUE(W("pnlClickToGraph")->isVisible());
        EXPECT_EQ(W<QLabel>("lblGraphDate")->text(), c.date);
        EXPECT_EQ(W<QLabel>("lblGraphID")->text(), c.id);
        if (c.shown) {
            EXPECT_EQ(W<QLabel>("lblGraphName")->text(), c.note);
            // Plain text, so the note "<b>x</b>" is shown as written and not as markup.
            EXPECT_EQ(W<QLabel>("lblGraphName")->textFormat(), Qt::PlainText);
            EXPECT_EQ(W<QLabel>("lblGraphSN")->text(), k == 1 ? "77" : "N/A");
            // The information box sits above the click panel, and the two do not overlap.
            EXPECT_LT(W("gbGraphInfo")->geometry().bottom(), W("pnlClickToGraph")->geometry().top());
        }
    }
    // The unreadable head still offers the click; the load ends as an
    // invalid file.
    ASSERT_TRUE(testsupport::Click(form.get(), "pnlClickToGraph"));
    // The last record shown is the unreadable head. Its load ends with exactly one error box, and
    // the status the test expects for it is 6.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.empty(); }, 30000));
    EXPECT_EQ(boxes[0].spec.text, "File format invalid.");
    EXPECT_EQ(boxes[0].spec.caption, "Error");
    EXPECT_EQ(form->GraphFile()->GetStatus(), 6);
    EXPECT_TRUE(W("pnlGraph")->isVisible());
    // With no data the setup button stays off, while the file list remains usable.
    EXPECT_FALSE(W("btnGraphSetup")->isEnabled());
    EXPECT_TRUE(W("sbDiag")->isEnabled());
    EXPECT_EQ(form->GraphSettingsDialog(), nullptr);
}

// The load can be cancelled from its panel while the window's other
// commands are off; the record then has to be chosen again.
TEST_F(GraphViewTest, CancellingTheLoadLeavesNoDataAndTheButtonsOff)
{
    MakeForm();
    const QString path = Put("big.csv", GraphFile(2, 3000));
    form->ShowRecord(path);
    std::atomic<bool> release{false};
    // The hook blocks the load's thread at the start of each pass until release is set, so the
    // loading state lasts while the test checks it.
    form->GraphFile()->OnPassStart = [&](int) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    ASSERT_TRUE(testsupport::Click(form.get(), "pnlClickToGraph"));
    EXPECT_TRUE(W("pnlGraphLoad")->isVisible());
    // While loading, the measurement panel and the file grid are disabled.
    EXPECT_FALSE(W("pnMereni")->isEnabled());
    EXPECT_FALSE(W("sbDiag")->isEnabled());
    EXPECT_FALSE(W("gbGraphInfo")->isVisible());
    EXPECT_EQ(W<QStatusBar>("StatusBar1")->currentMessage(), path);
    ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphCancel"));   // usable while loading
    // The cancel was given while the loader was held; releasing it lets the loader stop. The load
    // then ends with status 3 and no error box.
    release = true;
    ASSERT_TRUE(testsupport::PumpUntil([&] { return W("pnlGraph")->isVisible(); }, 30000));
    EXPECT_EQ(form->GraphFile()->GetStatus(), 3);
    EXPECT_FALSE(W("pnlGraphLoad")->isVisible());
    EXPECT_TRUE(W("sbDiag")->isEnabled());
    for (const char* b : {"btnZoomPlus", "btnZoomMinus", "btnGraphSetup"})
        EXPECT_FALSE(W(b)->isEnabled()) << b;
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->GraphSettingsDialog(), nullptr);
    EXPECT_EQ(CountColour(qRgb(255, 0, 0)), 0);
    // The no-data text is drawn in the 0xFEFEFE grey, the same value the dialog shows as the
    // default grid colour.
    EXPECT_GT(CountColour(qRgb(0xFE, 0xFE, 0xFE)), 10);   // the no-data text
    // The picture fills its place, as the graph would, not the strip it had
    // before the layout sized it.
    auto* picture = W<QLabel>("imgGraph");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->GraphPicture().size() == picture->size(); }));
    // The picture takes more than two thirds of the detail box's height.
    EXPECT_GT(picture->height(), W("gbMereni")->height() * 2 / 3);
    // Offered again, the click panel takes the rest of the detail box.
    form->ShowRecord(path);
    // The click panel reaches to within 12 px of the detail box's bottom.
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        return W("pnlClickToGraph")->geometry().bottom() >= W("gbMereni")->height() - 12;
    }));
    EXPECT_GT(W("pnlClickToGraph")->height(), 100);
}

TEST_F(GraphViewTest, CancelledDialogLeavesNoDataUntilTheSetupButton)
{
    MakeForm();
    TfrmGraphSet* dlg = Load(Put("h.csv", GraphFile(2, 300)));
    ASSERT_NE(dlg, nullptr);
    Close(dlg, "btnCancel");
    EXPECT_EQ(CountColour(qRgb(255, 0, 0)), 0);
    EXPECT_TRUE(W("btnGraphSetup")->isEnabled());
    // The setup button opens the dialog at once, without loading the file again; OK then draws the
    // channels.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphSetup"));
    ASSERT_NE(form->GraphSettingsDialog(), nullptr);
    Close(form->GraphSettingsDialog(), "btnOK");
    EXPECT_GT(CountColour(qRgb(255, 0, 0)), 20);
}

TEST_F(GraphViewTest, ZoomScrollAndCursor)
{
    MakeForm();
    TfrmGraphSet* dlg = Load(Put("h.csv", GraphFile(2, 3000)));
    ASSERT_NE(dlg, nullptr);
    Close(dlg, "btnOK");
    auto* scroll = W<QScrollBar>("scrTimebase");
    // The scroll bar starts at the file's first time, and its page is the sample count, 128 by
    // default.
    EXPECT_EQ(scroll->minimum(), form->GraphFile()->GetMinTime());
    EXPECT_EQ(scroll->value(), scroll->minimum());
    EXPECT_EQ(scroll->pageStep(), 128);
    // Zoom in down to 8 and no further; the page follows.
    for (int expected : {64, 32, 16, 8, 8}) {
        ASSERT_TRUE(testsupport::Click(form.get(), "btnZoomPlus"));
        EXPECT_EQ(GraphGetSampleCount(), expected);
        EXPECT_EQ(scroll->pageStep(), expected);
    }
    GraphSetSampleCount(16384);
    // Each zoom out doubles the span, up to 65536.
    for (int expected : {32768, 65536, 65536}) {
        ASSERT_TRUE(testsupport::Click(form.get(), "btnZoomMinus"));
        EXPECT_EQ(GraphGetSampleCount(), expected);
        EXPECT_EQ(scroll->pageStep(), expected);   // a 32-bit step: the whole page
    }
    GraphSetSampleCount(1000);
    // A span of 1000 zoomed in becomes 500. So the largest offset is the last time minus 500 plus
    // 1, keeping a full span in view.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnZoomPlus"));
    scroll->setValue(scroll->minimum() + 700);
    EXPECT_EQ(GraphGetOffset(), scroll->minimum() + 700);
    EXPECT_EQ(scroll->maximum(), form->GraphFile()->GetMaxTime() - 500 + 1);

    // Right button: a pixel cursor; left: a time cursor; dragging moves it,
    // releasing keeps it.
    auto* picture = W<QLabel>("imgGraph");
    // The plot starts at pixel 106 of the picture. A right click at x 306 sets a pixel cursor at
    // 306 - 106 = 200.
    const int y = picture->height() / 2;
    QTest::mousePress(picture, Qt::RightButton, {}, QPoint(306, y));
    EXPECT_EQ(GraphGetCursorMode(), 2);
    EXPECT_EQ(GraphGetCursor(), 200);
    QTest::mouseRelease(picture, Qt::RightButton, {}, QPoint(306, y));
    // A left click at the plot's first pixel sets a time cursor equal to the offset, the first
    // sample drawn.
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(106, y));
    EXPECT_EQ(GraphGetCursorMode(), 1);
    EXPECT_EQ(GraphGetCursor(), GraphGetOffset());
    // A move with the left button held drags the time cursor to a later sample.
    QMouseEvent move(QEvent::MouseMove, QPointF(206, y), picture->mapToGlobal(QPointF(206, y)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(picture, &move);
    const int32_t dragged = GraphGetCursor();
    EXPECT_GT(dragged, GraphGetOffset());
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(206, y));
    // After the release, a move without a button leaves the cursor where the drag put it.
    QMouseEvent after(QEvent::MouseMove, QPointF(406, y), picture->mapToGlobal(QPointF(406, y)), Qt::NoButton,
                      Qt::NoButton, {});
    QApplication::sendEvent(picture, &after);
    EXPECT_EQ(GraphGetCursor(), dragged);
}

// The click loads the record the window shows, also when it was chosen in
// the customer's files grid and the file grid's row names another file.
TEST_F(GraphViewTest, TheClickLoadsTheShownRecordAndKeepsTheActiveList)
{
    // A second file in the archive gives the file grid a row of its own.
    Put("other.csv", kPlain);
    MakeForm();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->DiagModel()->RowAt(0) != nullptr; }));
    auto* grid = W<QTableView>("sgDiag");
    for (int r = 0; r < form->DiagModel()->rowCount(); ++r)
        if (const RowData* row = form->DiagModel()->RowAt(r); row && row->FileName == "other.csv")
            grid->setCurrentIndex(form->DiagModel()->index(r, 1));
    // This file lies outside the archive folder, so it is not one of the grid's rows.
    const QString mine = suite() + "Data/mine.csv";
    ASSERT_TRUE(WriteFileBytes(mine, GraphFile(1, 50)));
    // The click must keep the active list as it was.
    form->ActiveList = 3;
    form->ShowRecord(mine);
    ASSERT_TRUE(testsupport::Click(form.get(), "pnlClickToGraph"));
    EXPECT_EQ(form->CurrentFile, mine);
    EXPECT_EQ(form->ActiveList, 3);
    EXPECT_EQ(form->GraphFile()->FileName(), mine);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->GraphSettingsDialog() != nullptr; }, 30000));
    Close(form->GraphSettingsDialog(), "btnCancel");
}

// ---- printing ----

class GraphPrintTest : public GraphViewTest {
protected:
    // The page is written to this PDF file, which the tests then look for or render.
    QString pdf() const { return dir.filePath("out.pdf"); }
    void Arm()
    {
        // Printing goes to a PDF file at pdf(), so no printer or print dialog is needed.
        form->PrintDialog = velstra::PdfPrintDialog(pdf());
    }
};

TEST_F(GraphPrintTest, AGraphNotLoadedIsAnErrorAndPrintsNothing)
{
    MakeForm();
    Arm();
    form->ShowRecord(Put("h.csv", GraphFile(2, 100)));
    // Printing with no graph loaded raises one error box, with language texts 176 and 158.
    form->mnuPrintNowClick();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].spec.text, GetLangText(176));
    EXPECT_EQ(boxes[0].spec.caption, GetLangText(158));
    // Pumps events for a further 200 ms, so a file written late would still be seen.
    testsupport::PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(QFile::exists(pdf()));
}

TEST_F(GraphPrintTest, GreyPrintingGreysThePictureAndTheScreenKeepsItsColours)
{
    // print_in=gray asks for grey printing.
    Belvane(2, "gray");
    MakeForm();
    Arm();
    TfrmGraphSet* dlg = Load(Put("h.csv", GraphFile(4, 2000)));
    ASSERT_NE(dlg, nullptr);
    Close(dlg, "btnOK");
    const int red = CountColour(qRgb(255, 0, 0));
    ASSERT_GT(red, 20);
    form->mnuPrintNowClick();
    // The status bar shows language text 182 when printing has finished; the wait allows up to 60
    // s.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return W<QStatusBar>("StatusBar1")->currentMessage() == GetLangText(182); }, 60000));
    ASSERT_TRUE(QFile::exists(pdf()));
    // The printed page holds greys only; the graph's dark background shows.
    QProcess p;
    // pdftoppm renders the first page at 40 dpi as page-1.png in the temporary folder.
    p.start("pdftoppm", {"-r", "40", "-f", "1", "-l", "1", "-png", pdf(), dir.filePath("page")});
    ASSERT_TRUE(p.waitForFinished(120000));
    QImage page(dir.filePath("page-1.png"));
    ASSERT_FALSE(page.isNull());
    int off = 0, dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb q = page.pixel(x, y);
            // A pixel counts as coloured when its channels differ by more than 8; a dark pixel has
            // a grey value below 40.
            off += std::max({qRed(q), qGreen(q), qBlue(q)}) - std::min({qRed(q), qGreen(q), qBlue(q)}) > 8;
            dark += qGray(q) < 40;
        }
    EXPECT_EQ(off, 0);
    EXPECT_GT(dark, page.width() * page.height() / 20);
    // The screen shows the channel colours again.
    EXPECT_EQ(CountColour(qRgb(255, 0, 0)), red);
    EXPECT_EQ(Channel(0).color, 255u);
}

// The graph, as wide as the window shows it, is printed within the margins,
// its right end (the end time's label) included.
TEST_F(GraphPrintTest, APrintedGraphLiesInsideThePage)
{
    MakeForm();
    // A wide window makes the picture more than 1200 pixels wide, wider than a page's printable
    // part at the same scale.
    form->resize(1600, 900);
    Arm();
    TfrmGraphSet* dlg = Load(Put("h.csv", GraphFile(4, 2000)));
    ASSERT_NE(dlg, nullptr);
    Close(dlg, "btnOK");
    ASSERT_GT(form->GraphPicture().width(), 1200);
    form->mnuPrintNowClick();
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return W<QStatusBar>("StatusBar1")->currentMessage() == GetLangText(182); }, 60000));
    const int dpi = 40;
    QProcess p;
    p.start("pdftoppm", {"-r", QString::number(dpi), "-f", "1", "-l", "1", "-png", pdf(), dir.filePath("page")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QImage page(dir.filePath("page-1.png"));
    ASSERT_FALSE(page.isNull());
    const QPageLayout layout = form->Printer().pageLayout();
    const double widthMm = layout.fullRectPoints().width() * 25.4 / 72.0;
    // The first pixel column of the right margin at 40 dpi, with one pixel of slack. For a 210 mm
    // page with a 10 mm right margin, 200 / 25.4 * 40 = 314.96, which gives 314 + 1 = 315.
    const int right = int((widthMm - layout.margins(QPageLayout::Millimeter).right()) / 25.4 * dpi) + 1;
    // The graph's rows: mostly its dark background.
    int outside = 0, graphRows = 0, graphWidth = 0;
    for (int y = 0; y < page.height(); ++y) {
        int dark = 0, first = -1, last = -1;
        for (int x = 0; x < page.width(); ++x) {
            const int g = qGray(page.pixel(x, y));
            // Anything darker than near-white at or past the margin counts as printed outside.
            outside += x >= right && g < 240;
            if (g < 40) {
                ++dark;
                last = x;
                if (first < 0)
                    first = x;
            }
        }
        // A row more than a quarter dark is a graph row; its dark span gives the graph's printed
        // width.
        if (dark > page.width() / 4) {
            ++graphRows;
            graphWidth = std::max(graphWidth, last - first + 1);
        }
    }
    EXPECT_EQ(outside, 0);
    // The graph is there whole: its proportions are the picture's, not those
    // of a picture cut at the margin.
    ASSERT_GT(graphRows, 20);
    const double shown = double(form->GraphPicture().width()) / form->GraphPicture().height();
    // Printed width over height must be within 10% of the picture's own ratio, so the graph was
    // scaled, not cut.
    EXPECT_NEAR(double(graphWidth) / graphRows, shown, shown * 0.1);
}

// ---- screenshots ----

TEST_F(GraphViewTest, Screenshots)
{
    for (int language : {1, 2}) {
        const QString lang = language == 1 ? "cs" : "en";
        // The ini is read when the form is built, so it is written before each language's form.
        Belvane(language);
        MakeForm();
        // The head's texts in the logs' code page, as the starters write them.
        const QString path =
            Put("five.csv", GraphFile(4, 4000,
                                      platform::ToCp1250(QStringLiteral("Date=01.02.2026\r\nTime=10:00:00\r\nSerial=2040\r\n"
                                                                        "Name=Kontrola po opravě\r\n")),
                                      platform::ToCp1250(QStringLiteral("[IDENTIFICATION]\r\nCount=2\r\n"
                                                                        "Idn1=Škoda Octavia 1.9 TDI\r\nIdn2=Motor: AXR\r\n"))));
        form->ShowRecord(path);
        testsupport::SaveScreenshot(form.get(), "tomvera_graph_offered", lang);
        std::atomic<bool> release{false};
        // The loader is held so the screenshot catches the progress panel.
        form->GraphFile()->OnPassStart = [&](int) {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        ASSERT_TRUE(testsupport::Click(form.get(), "pnlClickToGraph"));
        testsupport::SaveScreenshot(form.get(), "tomvera_graph_loading", lang);
        release = true;
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->GraphSettingsDialog() != nullptr; }, 30000));
        TfrmGraphSet* dlg = form->GraphSettingsDialog();
        testsupport::SaveScreenshot(dlg, "tomvera_graph_settings", lang);
        Close(dlg, "btnOK");
        auto* picture = W<QLabel>("imgGraph");
        // A left click at mid-width sets a time cursor, so the view shows it with its values.
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(picture->width() / 2, 40));
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(picture->width() / 2, 40));
        testsupport::SaveScreenshot(form.get(), "tomvera_graph_view", lang);
        // A load cancelled: the graph panel with the no-data text.
        form->ShowRecord(path);
        // Held again so the cancel comes while loading, as in
        // CancellingTheLoadLeavesNoDataAndTheButtonsOff.
        std::atomic<bool> hold{true};
        form->GraphFile()->OnPassStart = [&](int) {
            while (hold.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        ASSERT_TRUE(testsupport::Click(form.get(), "pnlClickToGraph"));
        ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphCancel"));
        hold = false;
        ASSERT_TRUE(testsupport::PumpUntil([&] { return W("pnlGraph")->isVisible(); }, 30000));
        testsupport::SaveScreenshot(form.get(), "tomvera_graph_cancelled", lang);
        // The record chosen again offers its graph.
        form->ShowRecord(path);
        testsupport::SaveScreenshot(form.get(), "tomvera_graph_offered_again", lang);
        // The form goes before the next language's ini is written and its own form is built.
        form.reset();
    }
}

} // namespace

namespace {

// OK stores what the user changed; a value the user did not change stays
// as the settings file has it: an index beyond the columns, a colour or
// flag in another spelling, a custom range with decimals (which the user's
// locale might not even read), a high end longer than the dialog shows.
TEST(GraphSettingsDialog, AValueTheUserDidNotChangeStaysAsStored)
{
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    const QString csv = dir.filePath("a.csv");
    const QString ini = dir.filePath("a.ini");
    ASSERT_TRUE(WriteFileBytes(csv, "Time;A[V];B[km/h];C[-];\r\n0:0:1.0;1.5;-3;7;\r\n0:0:2.0;4;1234;8;\r\n"));
    // Each key is written alone into a side ini, so every other key is missing and has to be
    // written by OK.
    const struct {
        const char* section;
        const char* key;
        QString stored;
    } keys[] = {
        {"ACTIVE", "CH1", "2"},
        {"SELECTED", "CH1", "7"},     // beyond the three columns: no column chosen
        {"SELECTED", "CH3", "abc"},   // no number: the default is shown
        {"COLOR", "CH1", "0x0000FF"},
        {"COLOR", "CH3", "-16777201"},
        {"RANGES", "CH1", "0.5;99.5"},
        {"RANGES", "CH3", "10;" + QString(300, '9')},   // the dialog shows 255 characters of the high end
        {"GRAPH_SCREEN", "BACKGROUND_COLOR", "-1"},
        {"GRAPH_SCREEN", "GRID_COLOR", "0xFEFEFE"},
    };
    // Both locales: the Czech one would not read "0.5;99.5" as numbers, yet the text must come
    // back unchanged.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Czech)}) {
        QLocale::setDefault(locale);
        for (const auto& k : keys) {
            SCOPED_TRACE(locale.name().toStdString() + " " + k.section + " " + k.key + "=" + k.stored.left(20).toStdString());
            // A fresh ini for each key, so one case cannot leave keys behind for the next.
            platform::TIniFile file = platform::TIniFile::FromText(QByteArray());
            file.WriteString(k.section, k.key, k.stored);
            ASSERT_TRUE(WriteFileBytes(ini, file.Text()));
            CSVGraph graph(csv);
            graph.Start();
            graph.WaitFor();
            ASSERT_EQ(graph.GetStatus(), 1);
            // The dialog works on the loaded graph alone, without the archive window.
            TfrmGraphSet dialog(nullptr, &graph);
            dialog.show();
            // The user changes another value: channel 2 is shown no more.
            Find<QCheckBox>(&dialog, "chkActiveCH2")->click();
            Find<QCheckBox>(&dialog, "chkGridOn")->click();
            ASSERT_TRUE(testsupport::Click(&dialog, "btnOK"));
            ASSERT_TRUE(dialog.Result.saved);
            const platform::TIniFile back(ini);
            EXPECT_EQ(back.ReadString(k.section, k.key), k.stored);
            EXPECT_EQ(back.ReadString("ACTIVE", "CH2"), "0");
            EXPECT_EQ(back.ReadString("GRAPH_SCREEN", "GRID_ON"), "0");
            // The keys that were missing are written.
            for (const char* section : {"ACTIVE", "SELECTED", "COLOR", "RANGES"})
                for (int n = 1; n <= 8; ++n)
                    EXPECT_TRUE(back.ValueExists(section, QStringLiteral("CH%1").arg(n))) << section << n;
        }
    }
    // Puts the default locale back, since no fixture does it for this test.
    QLocale::setDefault(QLocale::c());
}

} // namespace
