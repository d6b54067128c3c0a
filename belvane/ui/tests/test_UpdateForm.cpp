// The suite update offscreen against a local HTTP server: the settings
// dialog's check, the update dialog's release list, size probe, local
// checks, signed downloads and both installations, the updater launcher's
// confirmations, freshness, download and start; and screenshots.
#include "belvane/Lang.h"
#include "belvane/ProcessLayer.h"
#include "belvane/tests/endless_server.h"
#include "belvane/tests/update_fixture.h"
#include "belvane/ui/Form1.h"
#include "belvane/ui/SettingsForm.h"
#include "belvane/ui/UpdateForm.h"
#include "belvane/ui/WizardForm.h"
#include "common/Common_utils.h"
#include "common/ui/DialogSeam.h"
#include "testsupport/http_server.h"
#include "testsupport/testsupport.h"
#include "testsupport/testsupport_ui.h"
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace belvane;
using namespace updatefixture;
using testsupport::Click;
using testsupport::Find;
using testsupport::HttpSwitch;
using testsupport::PumpUntil;
using testsupport::TestHttpServer;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_UpdateForm"));

// Started holds one start request captured by the process layer instead of a real launch.
struct Started {
    QString program;
    QStringList args;
    QString dir;
};

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // served is the HTTP root, suite holds Belvane.ini, and barFolder holds the bar's program
        // files.
        ASSERT_TRUE(served.isValid() && suite.isValid() && barFolder.isValid());
        velstra::SetSuiteDir(suite.path());
        LangSelect(2);
        // The C locale keeps numbers such as "2.50MB" the same on any host.
        QLocale::setDefault(QLocale::c());
        root = served.path();
        f = barFolder.path() + "/";
        server = std::make_unique<TestHttpServer>(root);
        ASSERT_TRUE(server->listening());
        // Each test gets a fresh key pair. Its public hex goes into Belvane.ini, and PutSigned
        // signs served files with the same key.
        key = KeyPair::Make();
        WriteBelvaneIni(suite.path() + "/", server->base(), key.PublicHex());
        // Each local program file starts as "old " plus its name. This is the content
        // ExpectNothingReplaced compares against.
        for (const auto& p : kSuitePrograms)
            ASSERT_TRUE(WriteBytes(f + p.local, QByteArray("old ") + p.local));
        // Requests that carry a dialog get nullopt, so the real dialog is shown. Every other
        // request is a message box: its text and caption are recorded at the same index, and it is
        // answered Ok without blocking.
        responder = std::make_unique<velstra::TScopedDialogResponder>(
            [this](const velstra::TDialogRequest& r) -> std::optional<int> {
                if (r.dialog)
                    return std::nullopt;   // dialogs are shown
                boxes << r.spec.text;
                captions << r.spec.caption;
                return QMessageBox::Ok;
            });
        // start only records the request and reports success, and exit only records the code. So
        // no program runs and the test process is never ended.
        TProcessLayer layer;
        layer.start = [this](const QString& program, const QStringList& args, const QString& dir) {
            starts.push_back({program, args, dir});
            return true;
        };
        layer.exit = [this](int code) { exits << code; };
        processes = std::make_unique<TScopedProcessLayer>(layer);
    }

    void TearDown() override
    {
        // The dialogs are destroyed here, update first, before the fixture's other members. The
        // language is then set back to 1.
        update.reset();
        wizard.reset();
        settings.reset();
        LangSelect(1);
    }

    // The texts of the bar's six files, to see that nothing was replaced.
    void ExpectNothingReplaced()
    {
        for (const auto& p : kSuitePrograms)
            EXPECT_EQ(ReadBytes(f + p.local), QByteArray("old ") + p.local) << p.local;
        // BelvaneUpdated and VelstraSetup4 are the files a successful fast or full update writes.
        // Empty starts and exits mean nothing was launched and nothing asked to quit.
        EXPECT_FALSE(QFile::exists(f + "BelvaneUpdated"));
        EXPECT_FALSE(QFile::exists(f + "VelstraSetup4"));
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(exits.isEmpty());
    }

    // The count includes every box since boxes was last cleared, with a 60-second limit.
    bool WaitForBoxes(int n) { return PumpUntil([&] { return boxes.size() >= n; }, 60000); }

    // ---- the update dialog ----
    TfrmUpdate& ShowUpdate(const QString& current, const QString& sections, const QString& base = QString())
    {
        // The input is built the way a check would pass it. The ini is evaluated for the current
        // build and its texts, the base defaults to the server's /DATA/, and the fixture key is
        // the release key.
        const QByteArray ini = UpdateIni(current, sections);
        const TUpdateCheck check = EvaluateUpdateIni(ini);
        TUpdateInput input;
        input.ini = std::make_shared<const TUpdateIni>(ini);
        input.current = check.current;
        input.currentText = check.currentText;
        input.base = base.isEmpty() ? server->base() + "/DATA/" : base;
        input.barDir = f;
        input.releaseKey = key.PublicHex();
        update = std::make_unique<TfrmUpdate>();
        // The callback stores the dialog's result, so tests can wait until updateResult has a
        // value.
        update->ShowUpdate(input, [this](int result) { updateResult = result; });
        // The dialog is ready once Update is enabled and the size probe has written lblState.
        EXPECT_TRUE(PumpUntil([&] { return update->btnUpdate->isEnabled() && !update->lblState->text().isEmpty(); },
                              60000));
        return *update;
    }

    void PutFastUpdate(const QByteArray& zip = MakeFastUpdateZip()) { PutSigned(root, "/DATA/VelstraUpdate.zip", zip, key); }

    // The server logs request lines of the form "GET path", so a plain substring test is enough.
    bool GetRequested(const QString& path) const { return server->log().contains("GET " + path); }

    // ---- the settings dialog's check ----
    QString RunCheck()
    {
        // The settings dialog is created once and reused by later calls, so CheckVerdicts runs
        // every case through the same window.
        if (!settings) {
            TSettingsOptions o;
            o.barDir = barFolder.path();
            settings = std::make_unique<TfrmSettings>(o);
            settings->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(settings.get()));
        }
        EXPECT_TRUE(Click(settings.get(), "btnUpdate"));
        // The wait ends when the label no longer shows text 103, that is, once the check has put
        // its verdict there.
        EXPECT_TRUE(PumpUntil([&] { return settings->Updates().lblUpdate->text() != GetLangText(103); }, 60000));
        return settings->Updates().lblUpdate->text();
    }

    // ---- the updater launcher ----
    TfrmWizard& ShowWizard(bool edition, const QString& address)
    {
        TWizardOptions o;
        o.barDir = barFolder.path();
        o.suiteDir = suite.path();
        // Assigning a new launcher destroys the previous one, so each call starts from a fresh
        // window.
        wizard = std::make_unique<TfrmWizard>(o);
        wizard->ShowWizard(edition, address);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
        return *wizard;
    }
    void TickAll()
    {
        // All five confirmations are ticked directly, skipping the mouse clicks that
        // UpdaterNeedsAllFiveConfirmations tests.
        for (const char* name : {"chkAllowedUpdate", "chkPower", "chkDownload", "chkEmail", "chkConfig"})
            Find<QCheckBox>(wizard.get(), name)->setChecked(true);
    }
    void SetAge(const QString& path, qint64 seconds)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The modification time is set that many seconds in the past; a negative age puts it in
        // the future.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    }

    testsupport::IsolatedHome home;
    QTemporaryDir served, suite, barFolder;
    QString root, f;
    std::unique_ptr<TestHttpServer> server;
    KeyPair key;
    std::unique_ptr<velstra::TScopedDialogResponder> responder;
    std::unique_ptr<TScopedProcessLayer> processes;
    QStringList boxes, captions;
    std::vector<Started> starts;
    QList<int> exits;
    std::unique_ptr<TfrmUpdate> update;
    std::optional<int> updateResult;
    std::unique_ptr<TfrmWizard> wizard;
    std::unique_ptr<TfrmSettings> settings;
};

} // namespace

// ---- the check ----

// The settings dialog shows itself in the language of Belvane.ini, so the
// labels are compared by their text numbers.
TEST_F(UpdateTest, CheckVerdicts)
{
    // Status 0 serves the file itself. The verdicts are: text 107 for the same build or a value
    // that is not a number; 105 for an empty answer or no current entry; 104 for a missing file;
    // 106 plus the version for a newer build.
    struct Case {
        const char* name;
        QByteArray ini;
        int status;       // the server's status instead of the file (0: the file)
        int text;
        bool dialog;
    } cases[] = {
        {"same build", UpdateIni("20190703"), 0, 107, false},
        {"not a number", UpdateIni("abc"), 0, 107, false},
        {"empty answer", "", 0, 105, false},
        {"no current", "[GENERAL]\r\nother=1\r\n", 0, 105, false},
        {"not found", "", 404, 104, false},
        {"newer", UpdateIni("20190704", "[20190704]\r\ndescription_en=next\r\n[20190705]\r\n"), 0, 106, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(root + "/DATA/update.ini", c.ini);
        HttpSwitch sw;
        sw.status = c.status;
        server->setSwitch("/DATA/update.ini", sw);
        const QString label = RunCheck();
        // Only a newer build appends the version, written yyyy/mm.dd: 20190704 becomes
        // "2019/07.04".
        EXPECT_EQ(label, GetLangText(c.text) + (c.dialog ? "2019/07.04" : ""));
        TfrmUpdate* dialog = settings->findChild<TfrmUpdate*>("frmUpdate");
        EXPECT_EQ(dialog && dialog->isVisible(), c.dialog);
        if (c.dialog) {
            EXPECT_EQ(dialog->lblNewVer->text(), "2019/07.04");
            // The current build shown is 2019/07.03, the one that "same build" matches. Section
            // 20190705 lies above the offered 20190704, so it is left out of the notes.
            EXPECT_EQ(dialog->lblCurVer->text(), "2019/07.03");
            EXPECT_TRUE(dialog->txtDescription->toPlainText().contains("[2019/07.04]"));
            EXPECT_FALSE(dialog->txtDescription->toPlainText().contains("2019/07.05"));
            // The update dialog is closed, so the next case's findChild does not see it still
            // visible.
            dialog->btnCancelClick();
        }
    }
}

TEST_F(UpdateTest, FarFutureCurrentListsItsSectionsAtOnce)
{
    WriteBytes(root + "/DATA/update.ini", UpdateIni("99999999", "[20200101]\r\n[20210101]\r\nmajor=1\r\n"));
    const QString label = RunCheck();
    // 99999999 is split mechanically into "9999/99.99" with no check that it forms a date.
    EXPECT_EQ(label, GetLangText(106) + "9999/99.99");
    TfrmUpdate* dialog = settings->findChild<TfrmUpdate*>("frmUpdate");
    ASSERT_NE(dialog, nullptr);
    const QString text = dialog->txtDescription->toPlainText();
    // Sections are listed newest first, and text 121 appears once for each of the two listed
    // sections.
    EXPECT_LT(text.indexOf("[2021/01.01]"), text.indexOf("[2020/01.01]"));
    EXPECT_EQ(text.count(GetLangText(121)), 2);
    dialog->btnCancelClick();
}

TEST_F(UpdateTest, CheckWithoutAUsableServerMakesNoTrustedRequest)
{
    // LogCapture collects log lines, so each refusal can be matched by its message.
    testsupport::LogCapture log;
    // No server set: no request at all.
    WriteBelvaneIni(suite.path() + "/", "", key.PublicHex());
    {
        const QString label = RunCheck();
        EXPECT_EQ(label, GetLangText(104));
    }
    // With no server set, the check writes text 104, sends no request and logs the reason.
    EXPECT_TRUE(server->log().isEmpty());
    EXPECT_TRUE(log.contains("no update server is set"));

    // A server that is down.
    server.reset();
    WriteBelvaneIni(suite.path() + "/", "http://127.0.0.1:" + QString::number(testsupport::RefusedPort()), key.PublicHex());
    {
        const QString label = RunCheck();
        EXPECT_EQ(label, GetLangText(104));
    }

    // A redirect to another scheme, and a certificate nobody vouches for.
    server = std::make_unique<TestHttpServer>(root);
    HttpSwitch sw;
    // The plain-HTTP server redirects to https on its own port. The redirect is refused because
    // the scheme changes.
    sw.redirect = "https://127.0.0.1:" + QString::number(server->port()) + "/DATA/update.ini";
    server->setSwitch("/DATA/update.ini", sw);
    WriteBytes(root + "/DATA/update.ini", UpdateIni("20200101"));
    WriteBelvaneIni(suite.path() + "/", server->base(), key.PublicHex());
    log.clear();
    {
        const QString label = RunCheck();
        EXPECT_EQ(label, GetLangText(104));
    }
    EXPECT_TRUE(log.contains("another scheme"));

    // A TLS server whose certificate is not accepted. No request line reaches its log, since the
    // connection ends before any request is read.
    TestHttpServer tls(root, true);
    WriteBelvaneIni(suite.path() + "/", tls.base(), key.PublicHex());
    log.clear();
    {
        const QString label = RunCheck();
        EXPECT_EQ(label, GetLangText(104));
    }
    EXPECT_TRUE(log.contains("certificate"));
    EXPECT_TRUE(tls.log().isEmpty());
}

// ---- the release list and the probe ----

TEST_F(UpdateTest, ReleaseListKindsAndNotes)
{
    // Current 20190705 lists sections 20190705 and 20190704. '~' and "<br>" become line breaks,
    // while "<BR>" in capitals stays literal. A section without a description shows "---".
    TfrmUpdate& d = ShowUpdate("20190705", "[20190705]\r\ndescription_en=a~b<br>c<BR>d\r\n[20190704]\r\n");
    EXPECT_TRUE(d.rbFast->isEnabled());
    EXPECT_TRUE(d.rbFast->isChecked());
    EXPECT_FALSE(d.MajorFlag());
    const QString text = d.txtDescription->toPlainText();
    EXPECT_TRUE(text.contains("Description: \na\nb\nc<BR>d")) << text.toStdString();
    EXPECT_TRUE(text.contains("Description: \n---"));
    QTextCursor minor = d.txtDescription->document()->find("Minor change");
    ASSERT_FALSE(minor.isNull());
    // The "Minor change" label is green (0x008000) and the section date is bold.
    EXPECT_EQ(minor.charFormat().foreground().color(), QColor(0, 0x80, 0));
    QTextCursor date = d.txtDescription->document()->find("[2019/07.05]");
    EXPECT_EQ(date.charFormat().fontWeight(), QFont::Bold);
    d.btnCancelClick();

    // major=1 in any listed section, here 20190705 below current 20190706, disables the fast
    // update and selects the full one.
    TfrmUpdate& m = ShowUpdate("20190706", "[20190706]\r\n[20190705]\r\nmajor=1\r\n[20190704]\r\n");
    EXPECT_FALSE(m.rbFast->isEnabled());
    EXPECT_TRUE(m.rbFull->isChecked());
    QTextCursor major = m.txtDescription->document()->find("Major change");
    ASSERT_FALSE(major.isNull());
    EXPECT_EQ(major.charFormat().foreground().color(), QColor(0x80, 0, 0));
    m.btnCancelClick();
}

TEST_F(UpdateTest, CzechNotesFallBackToEnglish)
{
    LangSelect(1);
    // The Czech interface uses description_cz where a section has one and falls back to
    // description_en otherwise.
    TfrmUpdate& d = ShowUpdate("20190705", "[20190705]\r\ndescription_en=english only\r\n"
                                           "[20190704]\r\ndescription_cz=cesky\r\ndescription_en=english\r\n");
    const QString text = d.txtDescription->toPlainText();
    EXPECT_TRUE(text.contains("english only"));
    EXPECT_TRUE(text.contains("cesky"));
    EXPECT_FALSE(text.contains("\nenglish\n"));
    d.btnCancelClick();
}

TEST_F(UpdateTest, SizeProbe)
{
    // 2621440 bytes are 2.5 × 1048576, so the HEAD probe's length shows as "2.50MB".
    WriteBytes(root + "/DATA/VelstraUpdate.zip", QByteArray(2621440, 'z'));
    TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\n");
    EXPECT_EQ(d.lblState->text(), "Approximately 2.50MB will be downloaded.");
    EXPECT_TRUE(server->log().contains("HEAD /DATA/VelstraUpdate.zip"));
    // The installer is not there: unknown size.
    QTest::mouseClick(d.rbFull, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return d.lblState->text() == "Unable to determine download size!"; }, 60000));
    HttpSwitch chunked;
    chunked.chunked = true;
    server->setSwitch("/DATA/VelstraUpdate.zip", chunked);
    QTest::mouseClick(d.rbFast, Qt::LeftButton);
    // The label is cleared first, so the wait below sees the new probe's answer and not the
    // earlier text.
    d.lblState->clear();
    EXPECT_TRUE(PumpUntil([&] { return !d.lblState->text().isEmpty(); }, 60000));
    // A chunked reply carries no Content-Length, so the size is again unknown.
    EXPECT_EQ(d.lblState->text(), "Unable to determine download size!");
    d.btnCancelClick();
}

// ---- the installation ----

TEST_F(UpdateTest, LocalChecksStopBeforeTheDownload)
{
    PutFastUpdate();
    TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\n");

    // A file of this name in the bar folder stops the update with text 122 followed by the folder
    // path.
    WriteBytes(f + "0000000.000", "");
    ASSERT_TRUE(Click(&d, "btnUpdate"));
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes.last(), GetLangText(122) + f);
    QFile::remove(f + "0000000.000");

    // Write permission is removed from Zozer/Zozer. The box names it "Zozer.exe", and the
    // permission is restored afterwards so the next step can pass.
    ASSERT_EQ(::chmod(QFile::encodeName(f + "Zozer/Zozer").constData(), 0444), 0);
    ASSERT_TRUE(Click(&d, "btnUpdate"));
    ASSERT_TRUE(WaitForBoxes(2));
    EXPECT_EQ(boxes.last(), "Following files are read-only:\n\nZozer.exe\n\nRemove write protection and repeat the action.");
    EXPECT_EQ(captions.last(), "Chyba");
    ::chmod(QFile::encodeName(f + "Zozer/Zozer").constData(), 0644);

    ASSERT_TRUE(QFile::remove(f + "Starter/Pivella"));
    // A copy of sleep under the Pivella name lets a real process hold that file while the check
    // runs.
    ASSERT_TRUE(QFile::copy("/bin/sleep", f + "Starter/Pivella"));
    const QByteArray program = QFile::encodeName(f + "Starter/Pivella");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(program.constData(), "Pivella", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waiting until the file reads as in use keeps Update from being clicked before the child has
    // started.
    EXPECT_TRUE(PumpUntil([&] { return IsFileInUse(f + "Starter/Pivella"); }, 30000));
    ASSERT_TRUE(Click(&d, "btnUpdate"));
    ASSERT_TRUE(WaitForBoxes(3));
    EXPECT_EQ(boxes.last(), "Following programs are running:\n\nStarter 4 (Pivella.exe)\n\nExit the programs and repeat the action.");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    EXPECT_TRUE(d.isVisible());
    // All three refusals come before any download: the archive was never requested.
    EXPECT_FALSE(GetRequested("/DATA/VelstraUpdate.zip"));
    EXPECT_FALSE(QFile::exists(f + "BelvaneUpdated"));
    d.btnCancelClick();
}

TEST_F(UpdateTest, UntrustedDownloadsWriteNothing)
{
    // The cases build on one another. "malformed" and "wrong signature" reuse the archive from "no
    // signature", and "dropped" keeps the good signature written by "no key". Each round clears
    // the switches and rewrites the ini with the key before arranging.
    const QByteArray zip = MakeFastUpdateZip();
    const KeyPair other = KeyPair::Make();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    } cases[] = {
        {"chunked", [&] { PutFastUpdate(zip); HttpSwitch s; s.chunked = true; server->setSwitch("/DATA/VelstraUpdate.zip", s); },
         "no length"},
        {"no signature", [&] { WriteBytes(root + "/DATA/VelstraUpdate.zip", zip); QFile::remove(root + "/DATA/VelstraUpdate.zip.sig"); },
         "missing"},
        {"malformed signature", [&] { WriteBytes(root + "/DATA/VelstraUpdate.zip.sig", "short"); }, "not 64 bytes"},
        {"wrong signature", [&] { WriteBytes(root + "/DATA/VelstraUpdate.zip.sig", other.Sign(zip)); }, "does not match"},
        {"no key", [&] { PutFastUpdate(zip); WriteBelvaneIni(suite.path() + "/", server->base(), ""); }, "no release key is set"},
        {"dropped", [&] { HttpSwitch s; s.dropMidBody = true; server->setSwitch("/DATA/VelstraUpdate.zip", s); }, "download of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearSwitches();
        WriteBelvaneIni(suite.path() + "/", server->base(), key.PublicHex());
        c.arrange();
        testsupport::LogCapture log;
        boxes.clear();
        TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\n");
        // The key is read by the check; here it comes with the input.
        if (std::string(c.name) == "no key") {
            d.btnCancelClick();
            TUpdateInput input;
            const QByteArray ini = UpdateIni("20190704", "[20190704]\r\n");
            input.ini = std::make_shared<const TUpdateIni>(ini);
            input.current = 20190704;
            input.currentText = "20190704";
            input.base = server->base() + "/DATA/";
            input.barDir = f;
            d.ShowUpdate(input);
            ASSERT_TRUE(PumpUntil([&] { return d.btnUpdate->isEnabled(); }, 60000));
        }
        server->clearLog();
        ASSERT_TRUE(Click(&d, "btnUpdate"));
        ASSERT_TRUE(WaitForBoxes(1));
        // Every case ends with the same single box, and the dialog then closes.
        EXPECT_EQ(boxes, QStringList{"Unable to download update file, please repeat the action later."});
        EXPECT_TRUE(PumpUntil([&] { return !d.isVisible(); }, 10000));
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().join("\n").toStdString();
        ExpectNothingReplaced();
        if (std::string(c.name) == "no key") {
            // Without a key, not even the archive's GET is sent.
            EXPECT_TRUE(server->log().filter("GET ").isEmpty()) << server->log().join(", ").toStdString();
        }
    }
}

TEST_F(UpdateTest, DamagedArchiveWithAGoodSignatureReplacesNothing)
{
    // The first 300 bytes of a valid archive plus 100 junk bytes, properly signed. The signature
    // passes and extraction fails.
    PutFastUpdate(MakeFastUpdateZip().left(300) + QByteArray(100, 'j'));
    TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\n");
    ASSERT_TRUE(Click(&d, "btnUpdate"));
    ASSERT_TRUE(WaitForBoxes(2));
    EXPECT_EQ(boxes, QStringList({"Update file is corrupted, unable to perform update.",
                                  "Update failed.\n\nRepeat the action or use Full update instead."}));
    EXPECT_TRUE(PumpUntil([&] { return updateResult.has_value(); }, 10000));
    EXPECT_EQ(updateResult, QDialog::Rejected);
    ExpectNothingReplaced();
}

TEST_F(UpdateTest, GoodFastUpdateRestartsTheBar)
{
    PutFastUpdate();
    TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\n");
    ASSERT_TRUE(Click(&d, "btnUpdate"));
    ASSERT_TRUE(PumpUntil([&] { return !exits.isEmpty(); }, 60000));
    EXPECT_EQ(boxes, QStringList{"Update was successful.\n\nBelvane will be restarted."});
    EXPECT_EQ(captions, QStringList{"Update successful"});
    // The running Belvane file is left alone. The new build is written as BelvaneUpdated, and
    // every other program gets its entry's content.
    EXPECT_EQ(ReadBytes(f + "Belvane"), "old Belvane");
    EXPECT_EQ(ReadBytes(f + "BelvaneUpdated"), EntryContent("Belvane.exe"));
    for (const auto& p : kSuitePrograms)
        EXPECT_EQ(ReadBytes(f + p.target), EntryContent(p.entry)) << p.target;
    ASSERT_EQ(starts.size(), 1u);
    // BelvaneUpdated is started with no arguments from the bar folder, and the bar then asks to
    // exit with code 0.
    EXPECT_EQ(starts[0].program, f + "BelvaneUpdated");
    EXPECT_TRUE(starts[0].args.isEmpty());
    EXPECT_EQ(starts[0].dir, f);
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(UpdateTest, GoodFullUpdateStartsTheInstaller)
{
    // An 11-byte prefix plus 4085 bytes make 4096 bytes, which shows as "4.00kB".
    const QByteArray installer = "#!installer" + QByteArray(4096 - 11, 'i');
    PutSigned(root, "/DATA/VelstraSetup4.exe", installer, key);
    TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\nmajor=1\r\n");
    EXPECT_EQ(d.lblState->text(), "Approximately 4.00kB will be downloaded.");
    ASSERT_TRUE(Click(&d, "btnUpdate"));
    ASSERT_TRUE(PumpUntil([&] { return !exits.isEmpty(); }, 60000));
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.value(0).startsWith("Update file is ready"));
    EXPECT_EQ(ReadBytes(f + "VelstraSetup4"), installer);
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(f + "VelstraSetup4").constData(), &st), 0);
    // The installer is saved with mode 0755 before it is started.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, f + "VelstraSetup4");
    EXPECT_EQ(starts[0].dir, f);
    EXPECT_EQ(exits, QList<int>{0});
    // A full update replaces no program files itself.
    EXPECT_EQ(ReadBytes(f + "Zozer/Zozer"), "old Zozer/Zozer");
}

TEST_F(UpdateTest, CancelDuringTheDownload)
{
    // A large entry the update does not read keeps the transfer going.
    std::map<std::string, QByteArray> entries;
    for (const auto& p : kSuitePrograms)
        entries[p.entry] = EntryContent(p.entry);
    // 60000 random bytes barely compress, so the archive stays large. With 100 ms between chunks
    // the transfer lasts long enough to cancel.
    QByteArray noise(60000, '\0');
    for (char& c : noise)
        c = char(QRandomGenerator::global()->generate());
    entries["Data/readme.bin"] = noise;
    PutFastUpdate(MakeZip(entries));
    HttpSwitch slow;
    slow.slowChunkMs = 100;
    server->setSwitch("/DATA/VelstraUpdate.zip", slow);
    TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\n");
    ASSERT_TRUE(Click(&d, "btnUpdate"));
    // A positive ExpectedSize means the reply's length is known, so the download is under way when
    // Cancel is clicked.
    ASSERT_TRUE(PumpUntil([&] { return d.pbProgress->isVisible() && d.ExpectedSize() > 0; }, 60000));
    ASSERT_TRUE(Click(&d, "btnCancel"));
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes, QStringList{"Unable to download update file, please repeat the action later."});
    EXPECT_TRUE(PumpUntil([&] { return updateResult.has_value(); }, 10000));
    EXPECT_EQ(updateResult, QDialog::Rejected);
    ExpectNothingReplaced();
}

// A server that sends a large file as fast as the bar takes it, while the
// window thread is busy just as the user cancels or closes the dialog. The
// user's action waits in the window thread's queue like any input; what the
// product answers for is what happens once the thread takes it: the
// transfer ends there and then. So the case checks events: the download
// ends as cancelled (not complete, not failed otherwise), no progress
// reaches the dialog after the Cancel, the bar closes the connection, and
// nothing is replaced. How many bytes the network side of the HTTP client
// took while the window thread was held is not checked: it follows how fast
// the machine runs that side meanwhile (on two busy cores it has taken
// hundreds of MiB into memory, the reply's read limit notwithstanding).
TEST_F(UpdateTest, CancelAndCloseEndAFastDownloadAtOnce)
{
    // The endless server claims 400 MiB. Each round runs once with Cancel and once by closing the
    // window.
    constexpr qint64 kClaimed = qint64(400) * 1024 * 1024;
    // The window thread is held until the bar stops taking bytes, or at
    // most until this much more was taken (short of the whole file).
    constexpr qint64 kHoldAtMost = 384 * 1024 * 1024;
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "Cancel");
        boxes.clear();
        updateResult.reset();
        EndlessServer endless(false, kClaimed);
        ASSERT_TRUE(endless.Listening());
        testsupport::LogCapture log;
        TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\n", endless.Url("/DATA/"));
        // What the dialog showed when the user's action was taken.
        std::optional<std::pair<QString, int>> atCancel;
        // finished fires when the user's action is handled, so atCancel holds what the dialog
        // showed at that moment.
        QObject::connect(&d, &QDialog::finished, &d, [&] {
            atCancel = std::pair{d.lblProgress->text(), d.pbProgress->value()};
        });
        ASSERT_TRUE(Click(&d, "btnUpdate"));
        // More than 1 MiB sent means the transfer is flowing before the user acts.
        ASSERT_TRUE(PumpUntil([&] { return endless.Sent() > 1024 * 1024; }, 60000));
        // The user's action joins the window thread's queue like any input,
        // while the thread is busy and takes nothing.
        const qint64 atAsking = endless.Sent();
        if (closing)
            QCoreApplication::postEvent(&d, new QCloseEvent);
        else
            QMetaObject::invokeMethod(d.btnCancel, "click", Qt::QueuedConnection);
        // This blocks the window thread, so the queued action cannot run. It waits until 384 MiB
        // more were sent or the sending stalls for 500 ms.
        endless.WaitUntilSentOrStalled(atAsking + kHoldAtMost, 500);
        // Only here do events run again. The test waits for the result and for the bar to close
        // the connection.
        ASSERT_TRUE(PumpUntil([&] { return updateResult.has_value() && endless.PeerGone(); }, 60000));
        EXPECT_EQ(updateResult, QDialog::Rejected);
        ASSERT_TRUE(atCancel.has_value());
        EXPECT_TRUE(log.contains("download of VelstraUpdate.zip failed: cancelled"));
        // Nothing of the transfer reached the dialog after the user's action.
        EXPECT_EQ(d.lblProgress->text(), atCancel->first);
        EXPECT_EQ(d.pbProgress->value(), atCancel->second);
        EXPECT_FALSE(d.isVisible());
        ASSERT_TRUE(WaitForBoxes(1));
        EXPECT_EQ(boxes, QStringList{"Unable to download update file, please repeat the action later."});
        ExpectNothingReplaced();
        // The dialog is destroyed while this round's server still exists.
        update.reset();
    }
}

TEST_F(UpdateTest, RefusedHttpsAndSchemeChangeFailTheDownload)
{
    PutFastUpdate();
    TfrmUpdate& d = ShowUpdate("20190704", "[20190704]\r\n");
    HttpSwitch sw;
    // The download itself is redirected from http to https and fails the same way the check does.
    sw.redirect = "https://127.0.0.1:" + QString::number(server->port()) + "/DATA/VelstraUpdate.zip";
    server->setSwitch("/DATA/VelstraUpdate.zip", sw);
    testsupport::LogCapture log;
    ASSERT_TRUE(Click(&d, "btnUpdate"));
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes.last(), "Unable to download update file, please repeat the action later.");
    EXPECT_TRUE(log.contains("another scheme"));
    ExpectNothingReplaced();
}

// ---- the updater launcher ----

TEST_F(UpdateTest, UpdaterNeedsAllFiveConfirmations)
{
    // The warning panel shows first; the loading panel stays hidden until Update is clicked.
    TfrmWizard& w = ShowWizard(false, "192.168.1.252");
    EXPECT_TRUE(w.pnlWarning->isVisible());
    EXPECT_FALSE(w.pnlLoading->isVisible());
    const char* names[] = {"chkAllowedUpdate", "chkPower", "chkDownload", "chkEmail", "chkConfig"};
    for (const char* n : names) {
        EXPECT_FALSE(w.btnUpdate->isEnabled()) << n;
        // Update stays disabled until the last of the five boxes is ticked. Each click lands at
        // (5, 5) inside the box.
        QTest::mouseClick(Find<QCheckBox>(&w, n), Qt::LeftButton, {}, QPoint(5, 5));
    }
    EXPECT_TRUE(w.btnUpdate->isEnabled());
    // Unticking any one box disables Update again.
    QTest::mouseClick(w.chkEmail, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w.btnUpdate->isEnabled());
    w.btnCancelClick();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(UpdateTest, UpdaterFreshnessDecidesTheDownload)
{
    const QByteArray fresh = "#!fresh wizard";
    PutSigned(root, "/DATA/Wizard.exe", "#!served wizard", key);
    struct Case {
        qint64 ageSeconds;
        bool download;
    } cases[] = {{59 * 60, false}, {60 * 60, true}, {-61 * 60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageSeconds);
        starts.clear();
        server->clearLog();
        WriteBytes(f + "Wizard", fresh);
        SetAge(f + "Wizard", c.ageSeconds);
        TfrmWizard& w = ShowWizard(false, "192.168.1.252");
        TickAll();
        ASSERT_TRUE(Click(&w, "btnUpdate"));
        ASSERT_TRUE(PumpUntil([&] { return !starts.empty(); }, 60000));
        EXPECT_EQ(server->log().isEmpty(), !c.download);
        EXPECT_EQ(ReadBytes(f + "Wizard"), c.download ? QByteArray("#!served wizard") : fresh);
        EXPECT_EQ(starts[0].program, f + "Wizard");
        // The launcher gets the language and the address as arguments and starts in the bar
        // folder.
        EXPECT_EQ(starts[0].args, QStringList({"/lang=en", "/ip=192.168.1.252"}));
        EXPECT_EQ(starts[0].dir, f);
        EXPECT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 10000));
        // A started launcher closes the window with Accepted.
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
}

TEST_F(UpdateTest, EditionUpdaterOverUsbAndALeftoverWriteTest)
{
    LangSelect(1);
    PutSigned(root, "/DATAT/WizardT.exe", "#!edition wizard", key);
    // Unlike the update dialog, the launcher removes this leftover file silently; boxes stays
    // empty.
    WriteBytes(f + "0000000.000", "left over");
    // An edition launch fetches WizardT from /DATAT/. Language 1 passes "/lang=cz", and the
    // address is given as "USB".
    TfrmWizard& w = ShowWizard(true, "USB");
    TickAll();
    ASSERT_TRUE(Click(&w, "btnUpdate"));
    ASSERT_TRUE(PumpUntil([&] { return !starts.empty(); }, 60000));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
    EXPECT_TRUE(server->log().contains("GET /DATAT/WizardT.exe"));
    EXPECT_FALSE(QFile::exists(f + "0000000.000"));
    EXPECT_EQ(ReadBytes(f + "WizardT"), "#!edition wizard");
    EXPECT_EQ(starts[0].program, f + "WizardT");
    EXPECT_EQ(starts[0].args, QStringList({"/lang=cz", "/ip=USB"}));
}

TEST_F(UpdateTest, UpdaterDownloadFailuresStartNothing)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool cancel;
    } cases[] = {
        {"cancel", [&] { PutSigned(root, "/DATA/Wizard.exe", QByteArray(40000, 'w'), key);
                         HttpSwitch s; s.slowChunkMs = 100; server->setSwitch("/DATA/Wizard.exe", s); }, true},
        {"no key", [&] { PutSigned(root, "/DATA/Wizard.exe", "#!w", key); WriteBelvaneIni(suite.path() + "/", server->base(), ""); }, false},
        {"wrong signature", [&] { WriteBytes(root + "/DATA/Wizard.exe.sig", KeyPair::Make().Sign("#!w")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearSwitches();
        WriteBelvaneIni(suite.path() + "/", server->base(), key.PublicHex());
        c.arrange();
        boxes.clear();
        TfrmWizard& w = ShowWizard(false, "192.168.1.252");
        TickAll();
        ASSERT_TRUE(Click(&w, "btnUpdate"));
        if (c.cancel) {
            // Cancel is clicked only after the progress bar has moved, so the download is under
            // way.
            ASSERT_TRUE(PumpUntil([&] { return w.pnlLoading->isVisible() && w.pbProgress->value() > 0; }, 60000));
            ASSERT_TRUE(Click(&w, "btnCancel"));
        }
        ASSERT_TRUE(WaitForBoxes(1));
        EXPECT_EQ(boxes, QStringList{"Unable to download update file, please repeat the action later."});
        EXPECT_TRUE(PumpUntil([&] { return !w.isVisible(); }, 10000));
        EXPECT_EQ(w.result(), QDialog::Rejected);
        // No case starts anything or leaves a launcher file behind.
        EXPECT_TRUE(starts.empty());
        EXPECT_FALSE(QFile::exists(f + "Wizard"));
    }
}

TEST_F(UpdateTest, UpdaterLocalChecks)
{
    WriteBytes(f + "Wizard", "old");
    // Two hours old, so the launcher would be downloaded again, but write protection stops it
    // first.
    SetAge(f + "Wizard", 2 * 3600);
    ASSERT_EQ(::chmod(QFile::encodeName(f + "Wizard").constData(), 0555), 0);
    TfrmWizard& w = ShowWizard(false, "192.168.1.252");
    TickAll();
    ASSERT_TRUE(Click(&w, "btnUpdate"));
    ASSERT_TRUE(WaitForBoxes(1));
    EXPECT_EQ(boxes.last(), "Following files are read-only:\n\nWizard.exe\n\nRemove write protection and repeat the action.");
    EXPECT_TRUE(w.isVisible());
    // The window stays on the warning panel and no request is sent.
    EXPECT_TRUE(w.pnlWarning->isVisible());
    EXPECT_TRUE(server->log().isEmpty());
    EXPECT_TRUE(starts.empty());
    w.btnCancelClick();
}

TEST_F(UpdateTest, BarButtonOpensTheLauncher)
{
    TBarOptions o;
    o.barDir = barFolder.path();
    // The bar is built without its request server.
    o.startRequestServer = false;
    TForm1 bar(o);
    TfrmWizard launcher(TWizardOptions{barFolder.path(), suite.path()}, &bar);
    // InstallUpdaterDialog ties the bar's update button to this launcher, which opens with Update
    // still disabled.
    InstallUpdaterDialog(bar, launcher);
    bar.btnUpdateClick();
    EXPECT_TRUE(PumpUntil([&] { return launcher.isVisible(); }, 10000));
    EXPECT_FALSE(launcher.btnUpdate->isEnabled());
    launcher.btnCancelClick();
}

// ---- screenshots ----

TEST_F(UpdateTest, Screenshots)
{
    // The screenshots are checked too: the notes in the chosen language, and a progress bar at
    // half.
    for (int lang : {1, 2}) {
        LangSelect(lang);
        const QString code = lang == 1 ? "cs" : "en";
        WriteBytes(root + "/DATA/VelstraUpdate.zip", QByteArray(2621440, 'z'));
        TfrmUpdate& minor = ShowUpdate("20190801", "[20190801]\r\ndescription_en=Faster start~Fixed printing<br>New vehicles\r\n"
                                                   "description_cz=Rychlejší start~Opravený tisk<br>Nová vozidla\r\n"
                                                   "[20190715]\r\ndescription_en=Small fixes\r\n");
        testsupport::SaveScreenshot(&minor, "update_minor", code);
        // What the picture shows: the new version's changes in the chosen
        // language, line by line, and the fast update offered.
        const QString changes = minor.txtDescription->toPlainText();
        EXPECT_TRUE(changes.contains(lang == 1 ? QString::fromUtf8("Rychlejší start") : QStringLiteral("Faster start")))
            << changes.toStdString();
        EXPECT_TRUE(changes.contains(lang == 1 ? QStringLiteral("Nová vozidla") : QStringLiteral("New vehicles")))
            << changes.toStdString();
        EXPECT_TRUE(minor.rbFast->isEnabled());
        EXPECT_TRUE(minor.rbFast->isChecked());
        minor.btnCancelClick();
        TfrmUpdate& major = ShowUpdate("20191001", "[20191001]\r\nmajor=1\r\ndescription_en=New archive~New oscilloscope\r\n"
                                                   "description_cz=Nový archiv~Nový osciloskop\r\n[20190801]\r\n");
        testsupport::SaveScreenshot(&major, "update_major", code);
        // A major version: only the full update.
        EXPECT_FALSE(major.rbFast->isEnabled());
        EXPECT_TRUE(major.rbFull->isChecked());
        major.btnCancelClick();

        TfrmWizard& w = ShowWizard(false, "192.168.1.252");
        testsupport::SaveScreenshot(&w, "wizard_warning", code);
        w.pnlWarning->hide();
        w.pnlLoading->show();
        // 1310720 of 2621440 bytes is exactly half, so the progress value doubled must equal the
        // maximum.
        w.IdHTTPWorkBegin(2621440);
        w.IdHTTPWork(1310720);
        testsupport::SaveScreenshot(&w, "wizard_loading", code);
        EXPECT_EQ(w.pbProgress->value() * 2, w.pbProgress->maximum()) << "half the download";
        w.pnlLoading->hide();
        w.pnlRunning->show();
        testsupport::SaveScreenshot(&w, "wizard_running", code);
        EXPECT_FALSE(w.lblRunning->text().isEmpty());
        w.btnCancelClick();
    }
}
