// The found-devices dialog offscreen against devsim's UDP responder and a
// USB library stand-in: rows while the search runs, the keys, the warning
// for an unreachable device, the choice handed to the settings dialog, the
// address broadcast and the PC's addresses, and screenshots.
#include "belvane/Lang.h"
#include "belvane/tests/search_fixtures.h"
#include "belvane/ui/DeviceSearch_GUI.h"
#include "belvane/ui/SettingsForm.h"
#include "common/Common_utils.h"
#include "testsupport/testsupport_ui.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace belvane;
using namespace searchtest;
using testsupport::Click;
using testsupport::Find;
using testsupport::PumpUntil;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_DeviceSearch_GUI"));

// Finds a message box by object name, so a test knows which of the dialog's boxes came up; the
// tests treat a null result as no box within the time.
QMessageBox* WaitForBox(const QString& name, int timeoutMs = 10000)
{
    return testsupport::WaitForWindow<QMessageBox>([&](QMessageBox* b) { return b->objectName() == name; },
                                                   timeoutMs);
}

// Ends every visible box with Ok and waits until none is left, so a box left by a failed step
// cannot block the next test.
void CloseBoxes()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            b->done(QMessageBox::Ok);
    testsupport::WaitUntilNoWindow<QMessageBox>();
}

// The list opened by the settings dialog is found by object name; dynamic_cast gives null if that
// window is not a TfrmDeviceList.
TfrmDeviceList* WaitForList()
{
    QDialog* d = testsupport::WaitForWindow<QDialog>(
        [](QDialog* w) { return w->objectName() == QLatin1String("frmDeviceList"); });
    return dynamic_cast<TfrmDeviceList*>(d);
}

// A cell with no item gives an empty string, so a comparison polled during the search just fails
// until the row exists.
QString CellText(TfrmDeviceList& list, int row, int column)
{
    const QTableWidgetItem* item = list.sgResults->item(row, column);
    return item ? item->text() : QString();
}

// Pumps events for up to two minutes until the list reports that its search has ended.
bool SearchDone(TfrmDeviceList& list)
{
    return PumpUntil([&] { return !list.Searching(); }, 120000);
}

void Key(QWidget* w, Qt::Key key)
{
    QTest::keyClick(w, key);
}

// Each test starts in language 2 with an isolated home and a temporary suite folder.
class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LangSelect(2);
        velstra::SetSuiteDir(suite.path());
    }
    void TearDown() override
    {
        CloseBoxes();
        list.reset();
        settings.reset();
        // The freed windows may leave their searches running, so this waits up to two minutes
        // until all have detached before the language is reset; no search outlives its test.
        EXPECT_TRUE(TDeviceSearch::WaitForDetached(120000));
        LangSelect(1);
    }
    // open() shows the list window-modal without a nested loop, so the test goes on at once.
    TfrmDeviceList& ShowList(TDeviceSearchOptions options)
    {
        list = std::make_unique<TfrmDeviceList>(std::move(options));
        list->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        return *list;
    }
    TfrmSettings& ShowSettings(TDeviceSearchOptions options)
    {
        TSettingsOptions o;
        // The suite folder doubles as the settings dialog's bar folder.
        o.barDir = suite.path();
        o.search = std::move(options);
        settings = std::make_unique<TfrmSettings>(o);
        settings->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(settings.get()));
        return *settings;
    }

    testsupport::IsolatedHome home;
    QTemporaryDir suite;
    std::unique_ptr<TfrmDeviceList> list;
    std::unique_ptr<TfrmSettings> settings;
};

} // namespace

// The expected points follow x = left + (width − 16) / 2 − 2 and y = top + (height − 16) / 2 with
// integer division. For (10,30,28,21): 10 + 6 − 2 = 14 and 30 + 2 = 32.
TEST(DeviceListLayout, TypeIconIsCentredTwoPixelsLeft)
{
    struct Case {
        QRect cell;
        QPoint at;
    };
    const Case cases[] = {
        {QRect(0, 0, 24, 24), QPoint(2, 4)},
        {QRect(10, 30, 28, 21), QPoint(14, 32)},
        {QRect(0, 0, 15, 15), QPoint(-2, 0)},   // (15 - 16) / 2 truncates towards zero, not down
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypeIconPosition(c.cell), c.at) << c.cell.x() << "," << c.cell.width();
    // Types 0 to 2 have a 16×16 icon; type 3 has none.
    for (int type : {0, 1, 2})
        EXPECT_EQ(TypeIcon(type).deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_TRUE(TypeIcon(3).isNull());
}

TEST(DeviceListLayout, RowTextsHideTheCodesBehindSpaces)
{
    // The expected texts are literal, so language 2 is set here and language 1 restored at the
    // end.
    LangSelect(2);
    // An empty name shows as "<unknown>"; the first and fourth columns carry 12 and 41 leading
    // spaces before "0" and "NO".
    const QStringList row = DeviceRowTexts({QString(), {"10.0.0.7", "02:11:22:33:44:55", 0, 2}});
    EXPECT_EQ(row, (QStringList{QString(12, ' ') + "0", "<unknown>", "10.0.0.7", QString(41, ' ') + "NO",
                                "02:11:22:33:44:55"}));
    // By these cases the last field selects the fourth column: 1 gives YES, 2 gives NO and 0 gives
    // NA. A third field of 7 shows -1 in the first column.
    EXPECT_EQ(DeviceRowTexts({"ZV02-1", {"USB", "", 2, 1}})[3].trimmed(), QStringLiteral("YES"));
    EXPECT_EQ(DeviceRowTexts({"ZV02-1", {"USB", "", 7, 0}})[0].trimmed(), QStringLiteral("-1"));
    EXPECT_EQ(DeviceRowTexts({"ZV02-1", {"USB", "", 2, 0}})[3].trimmed(), QStringLiteral("NA"));
    LangSelect(1);
}

// devsim answers the module request at once but holds the naming request until the release file
// exists, so the list can be checked in mid-search.
TEST_F(DeviceListTest, RowsFillWhileSearchingAndKeysWaitForTheEnd)
{
    QTemporaryDir dir;
    const QString release = dir.filePath(QStringLiteral("release"));
    auto sim = StartDevsim({"--udp-answer", "module", "--log-requests", "--set", "menu-hold-file=" + release,
                            "--set", "device-text=ZV02-HELD01"});
    ASSERT_TRUE(sim->running());
    TfrmDeviceList& l = ShowList(SearchOptions(*sim));
    EXPECT_EQ(l.windowTitle(), GetLangText(179));
    EXPECT_FALSE(l.btnOK->isEnabled());
    EXPECT_FALSE(l.btnSearch->isEnabled());
    // The module answer shows while the naming request is held: the search
    // goes on until the test lets the device answer.
    ASSERT_TRUE(PumpUntil([&] { return sim->output().contains(QStringLiteral("cmd=0x0041")); }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return CellText(l, 0, 2) == QLatin1String("127.0.0.2"); }, 60000));
    EXPECT_EQ(CellText(l, 0, 1), GetLangText(187));
    EXPECT_EQ(CellText(l, 0, 4), QStringLiteral("02:11:22:33:44:55"));
    // Return, Enter and Escape are all ignored while the search runs: the dialog stays open and
    // searching.
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        Key(l.sgResults, k);
    // Queued events are delivered first, so a close triggered by the keys would already show.
    ASSERT_TRUE(testsupport::DeliverQueued());
    EXPECT_TRUE(l.isVisible());
    EXPECT_TRUE(l.Searching());

    // Creating the empty release file lets devsim answer the naming request, and the search ends.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(SearchDone(l));
    EXPECT_TRUE(l.btnOK->isEnabled() && l.btnSearch->isEnabled());
    // The device's name replaces the text shown for the row during the search.
    EXPECT_EQ(CellText(l, 0, 1), QStringLiteral("ZV02-HELD01"));
    EXPECT_EQ(CellText(l, 0, 3).trimmed(), QStringLiteral("YES"));
    // After the search, Return accepts with the current row.
    Key(l.sgResults, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return !l.isVisible(); }));
    EXPECT_EQ(l.result(), QDialog::Accepted);
    EXPECT_EQ(l.ChosenAddress(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(l.ChosenSerial(), QStringLiteral("ZV02-HELD01"));
}

// Once the search is done, Escape accepts as well instead of rejecting; a USB device's address is
// "USB".
TEST_F(DeviceListTest, EscapeChoosesTooOnceTheSearchIsDone)
{
    TfrmDeviceList& l = ShowList(UsbOnlyOptions(FakeUsb({{0xE250, "ZV02-U1"}})));
    ASSERT_TRUE(SearchDone(l));
    Key(l.sgResults, Qt::Key_Escape);
    ASSERT_TRUE(PumpUntil([&] { return !l.isVisible(); }));
    EXPECT_EQ(l.result(), QDialog::Accepted);
    EXPECT_EQ(l.ChosenAddress(), QStringLiteral("USB"));
}

// A device that answers the broadcast but has no TCP listener is marked NO. Choosing it raises
// NotReachableBox over the still-open list, and the list accepts only after OK.
TEST_F(DeviceListTest, UnreachableDeviceWarnsAndIsStillChosen)
{
    auto sim = StartDevsim({"--udp-answer", "brdc", "--udp-serial", "ZV02-FAR", "--no-tcp"});
    ASSERT_TRUE(sim->running());
    TfrmDeviceList& l = ShowList(SearchOptions(*sim));
    ASSERT_TRUE(SearchDone(l));
    ASSERT_EQ(CellText(l, 0, 3).trimmed(), QStringLiteral("NO"));
    ASSERT_TRUE(Click(&l, "btnOK"));
    QMessageBox* box = WaitForBox(QStringLiteral("NotReachableBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(191));
    EXPECT_EQ(box->windowTitle(), GetLangText(179));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(l.isVisible());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !l.isVisible(); }));
    EXPECT_EQ(l.result(), QDialog::Accepted);
    EXPECT_EQ(l.ChosenAddress(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(l.ChosenSerial(), QStringLiteral("ZV02-FAR"));
}

TEST_F(DeviceListTest, DoubleClickChoosesTheRowLikeSelect)
{
    TfrmDeviceList& l = ShowList(UsbOnlyOptions(FakeUsb({{0xE250, "ZV02-U1"}, {0xE253, "ZV02-U2"}})));
    ASSERT_TRUE(SearchDone(l));
    ASSERT_EQ(l.sgResults->rowCount(), 2);
    QWidget* viewport = l.sgResults->viewport();
    const QRect cell = l.sgResults->visualRect(l.sgResults->model()->index(1, 1));
    // The single click selects row 1, and the double click then accepts it as Select would.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(PumpUntil([&] { return !l.isVisible(); }));
    EXPECT_EQ(l.ChosenSerial(), QStringLiteral("ZV02-U2"));
    EXPECT_EQ(l.ChosenAddress(), QStringLiteral("USB"));
}

// With nothing found the table still has one empty row, and OK accepts with an empty address.
TEST_F(DeviceListTest, NothingFoundLeavesOneEmptyRowAndAnEmptyChoice)
{
    TfrmDeviceList& l = ShowList(UsbOnlyOptions(NoUsb()));
    ASSERT_TRUE(SearchDone(l));
    EXPECT_EQ(l.sgResults->rowCount(), 1);
    ASSERT_TRUE(Click(&l, "btnOK"));
    ASSERT_TRUE(PumpUntil([&] { return !l.isVisible(); }));
    EXPECT_TRUE(l.ChosenAddress().isEmpty());
}

TEST_F(DeviceListTest, ClosingDuringTheSearchNeverWaitsForIt)
{
    // A USB device whose serial-number read hangs until the test lets it
    // go: a call no stop request ends, so the search is certainly alive
    // when the window closes, and a close that waited for it would not
    // return before the gate opens.
    auto gate = std::make_shared<UsbGate>();
    // Opens the gate when the test leaves, even after a failed assertion, so the held read can
    // finish before TearDown waits for the search.
    struct OpenAtEnd {
        std::shared_ptr<UsbGate> gate;
        ~OpenAtEnd() { gate->Open(); }
    } openAtEnd{gate};
    TfrmDeviceList& l = ShowList(UsbOnlyOptions(FakeUsb({{0xE250, "ZV02-U1"}}, true, gate)));
    // Reached means the search is now inside the held read.
    ASSERT_TRUE(PumpUntil([&] { return gate->Reached(); }, 60000));
    EXPECT_TRUE(l.Searching());
    QElapsedTimer t;
    t.start();
    l.close();
    list.reset();
    EXPECT_LT(t.elapsed(), 1000);   // the held read goes on without the window
    // The search outlives its freed window; Living counts such searches until they detach.
    EXPECT_GE(TDeviceSearch::Living(), 1);
    gate->Open();
    EXPECT_TRUE(TDeviceSearch::WaitForDetached(120000));
    EXPECT_EQ(TDeviceSearch::Living(), 0);
}

// The settings dialog is in USB mode with another address. Choosing a network device switches it
// to TCP, enables the address field and fills in the device's address.
TEST_F(DeviceListTest, SettingsTakeTheChosenNetworkDevice)
{
    // Unnamed (no TCP listener): the name shown is the serial handed back.
    auto sim = StartDevsim({"--udp-answer", "module", "--no-tcp"});
    ASSERT_TRUE(sim->running());
    TfrmSettings& s = ShowSettings(SearchOptions(*sim));
    s.rbUSB->setChecked(true);
    // setChecked emits no clicked signal, so the click handler is called directly.
    s.rbUSBClick();
    s.Edit1->setText(QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(Click(&s, "btnDeviceSearch"));
    TfrmDeviceList* l = WaitForList();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(SearchDone(*l));
    ASSERT_TRUE(Click(l, "btnOK"));
    QMessageBox* box = WaitForBox(QStringLiteral("NotReachableBox"));
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return s.Edit1->text() == QLatin1String("127.0.0.2"); }));
    EXPECT_TRUE(s.rbTCP->isChecked());
    EXPECT_TRUE(s.Edit1->isEnabled());
    // The serial field takes the text shown for the unnamed device.
    EXPECT_EQ(s.Discovery().eSearchSN->text(), GetLangText(187));
}

// Choosing a USB device only switches the connection; the typed address and the serial filter stay
// as they were.
TEST_F(DeviceListTest, SettingsTakeAUsbDeviceWithoutTouchingTheAddress)
{
    TfrmSettings& s = ShowSettings(UsbOnlyOptions(FakeUsb({{0xE250, "ZV02-U1"}})));
    s.rbTCP->setChecked(true);
    s.rbTCPClick();
    s.Edit1->setText(QStringLiteral("10.0.0.1"));
    s.Discovery().eSearchSN->setText(QStringLiteral("ZV02-"));
    ASSERT_TRUE(Click(&s, "btnDeviceSearch"));
    TfrmDeviceList* l = WaitForList();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(SearchDone(*l));
    ASSERT_TRUE(Click(l, "btnOK"));
    ASSERT_TRUE(PumpUntil([&] { return s.rbUSB->isChecked(); }));
    EXPECT_EQ(s.Edit1->text(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(s.Discovery().eSearchSN->text(), QStringLiteral("ZV02-"));
}

// Each malformed address gives the error box and sends nothing; a valid one is asked about first.
TEST_F(DeviceListTest, AddressBroadcastChecksTheAddressAndAsksFirst)
{
    auto sim = StartDevsim({"--udp-answer", "brdc", "--udp-serial", "ZV02-0001234"});
    ASSERT_TRUE(sim->running());
    TfrmSettings& s = ShowSettings(SearchOptions(*sim, {"127.0.0.1", "127.0.0.3"}));
    s.PageControl1->setCurrentWidget(s.tsHardware);
    s.Discovery().eSearchSN->setText(QStringLiteral("ZV02-0001234"));
    // An octet over 255, only three octets, and letters.
    for (const char* bad : {"192.168.1.300", "192.168.1", "a.b.c.d"}) {
        SCOPED_TRACE(bad);
        s.Discovery().eSearchIPset->setText(QString::fromLatin1(bad));
        ASSERT_TRUE(Click(&s, "btSearch_UDP"));
        QMessageBox* box = WaitForBox(QStringLiteral("ErrorBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(155));
        EXPECT_EQ(box->windowTitle(), GetLangText(131));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        CloseBoxes();
    }
    // "No" sends nothing; "Yes" sends from each local address.
    s.Discovery().eSearchIPset->setText(QStringLiteral("010.1.1.1"));
    ASSERT_TRUE(Click(&s, "btSearch_UDP"));
    QMessageBox* question = WaitForBox(QStringLiteral("QuestionBox"));
    ASSERT_NE(question, nullptr);
    QString expected = GetLangText(67);   // the dialog's language, from Belvane.ini
    // Each "%d" is replaced in turn, first with 10 and then with 1, 1 and 1, giving the text the
    // dialog builds.
    for (const char* part : {"10", "1", "1", "1"})
        expected.replace(expected.indexOf(QLatin1String("%d")), 2, QLatin1String(part));
    EXPECT_EQ(question->text(), expected + QStringLiteral("ZV02-0001234"));
    EXPECT_TRUE(question->text().contains(QStringLiteral(" 10.1.1.1 \n")));
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Belvane"));
    QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton);
    testsupport::WaitUntilNoWindow<QMessageBox>();
    // After Yes, devsim reports that it took the new address.
    s.Discovery().eSearchIPset->setText(QStringLiteral("127.0.0.7"));
    ASSERT_TRUE(Click(&s, "btSearch_UDP"));
    question = WaitForBox(QStringLiteral("QuestionBox"));
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
    // One frame from each local address; the simulator may log them in
    // either order, and the second after it has already taken the first.
    ASSERT_TRUE(sim->waitForOutput(QStringLiteral("UDP address now 127.0.0.7")));
    // Collects the complete lines of frames from loopback sources that carry the bytes "10 02 42
    // 52 44 43", sorted so the two sources compare in a fixed order.
    auto broadcastFrames = [&sim] {
        QStringList lines = sim->output().split('\n');
        lines.removeLast();   // a line still being written
        QStringList frames;
        for (const QString& line : lines)
            if (line.startsWith(QStringLiteral("UDP 127.")) && line.contains(QStringLiteral(": 10 02 42 52 44 43")))
                frames << line;
        frames.sort();
        return frames;
    };
    QDeadlineTimer deadline(30000);
    // Polls for up to 30 s, waiting 10 ms between checks, until frames from both addresses are
    // logged.
    while (broadcastFrames().size() < 2 && !deadline.hasExpired())
        QTest::qWait(10);
    const QStringList frames = broadcastFrames();
    ASSERT_EQ(frames.size(), 2) << sim->output().toStdString();
    EXPECT_TRUE(frames[0].startsWith(QStringLiteral("UDP 127.0.0.1:")));
    EXPECT_TRUE(frames[1].startsWith(QStringLiteral("UDP 127.0.0.3:")));
    for (const QString& frame : frames)
        EXPECT_TRUE(frame.endsWith(QStringLiteral("49 50 7F 00 00 07 10 03"))) << frame.toStdString();
}

// The options replace the PC's address lookup with a list the test changes. The settings timer
// polls it every 1000 ms and shows each address followed by "; ".
TEST_F(DeviceListTest, PcAddressesAreShownEverySecond)
{
    QStringList addresses{"127.0.0.1"};
    TDeviceSearchOptions o = UsbOnlyOptions(NoUsb());
    o.view.localAddresses = [&addresses] { return addresses; };
    TfrmSettings& s = ShowSettings(o);
    EXPECT_TRUE(s.Discovery().eTimer_IPcheck->isActive());
    EXPECT_EQ(s.Discovery().eTimer_IPcheck->interval(), 1000);
    ASSERT_TRUE(PumpUntil([&] { return s.Discovery().eSearchMyIP->text() == QLatin1String("127.0.0.1; "); }));
    // An address added later shows on a following tick without reopening the dialog.
    addresses << "127.0.0.3";
    ASSERT_TRUE(PumpUntil([&] { return s.Discovery().eSearchMyIP->text() == QLatin1String("127.0.0.1; 127.0.0.3; "); }));
}

TEST_F(DeviceListTest, Screenshots)
{
    // A named network device, one that does not answer on TCP, and one on USB.
    auto sim = StartDevsim({"--udp-serial", "ZV02-0031337", "--udp-address", "127.0.0.9", "--set",
                            "device-text=ZV02-0042108"});
    ASSERT_TRUE(sim->running());
    TDeviceSearchOptions o = SearchOptions(*sim);
    o.usbBackend = FakeUsb({{0xE250, "ZV02-0017734"}});
    // One shot per language, saved with the suffix cs for language 1 and en for language 2, with
    // row 1 current; the list is closed and freed before the next language.
    for (int lang : {1, 2}) {
        LangSelect(lang);
        TfrmDeviceList& l = ShowList(o);
        ASSERT_TRUE(SearchDone(l));
        ASSERT_EQ(l.sgResults->rowCount(), 3);
        l.sgResults->setCurrentCell(1, 0);
        testsupport::SaveScreenshot(&l, QStringLiteral("belvane_device_list"), lang == 1 ? "cs" : "en");
        l.close();
        list.reset();
    }
}
