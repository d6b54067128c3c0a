// The starters' print requests, run in-process: one table of command lines
// through the archive window's first showing, every box and dialog answered
// through the dialog seams and the printer through the print-dialog seam.
#include "common/PrintCopy.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/PrintDialog.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/PrintPreview.h"
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ctime>
#include <optional>
#include <sys/stat.h>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_CommandLine"));

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Counts the pages of a PDF by running pdfinfo and reading its "Pages:" line. It returns -1 when
// the tool cannot start and 0 when no such line is found, so a test that expects 1 page fails
// either way instead of crashing.
int PdfPages(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    // If pdfinfo cannot be started within 20 s, it is taken to be missing and reported as a test
    // failure with the package that installs it.
    if (!p.waitForStarted(20000)) {
        ADD_FAILURE() << "pdfinfo is missing: scripts/install-deps.sh installs poppler-utils";
        return -1;
    }
    // The return value of waitForFinished is not checked, so the output is parsed whether or not
    // pdfinfo ended within 60 s.
    p.waitForFinished(60000);
    // MultilineOption lets ^ match at the start of every line, so the "Pages:" line is found
    // anywhere in the report; \s* takes any padding before the digits, as in "Pages:          1".
    const auto m = QRegularExpression(QStringLiteral("^Pages:\\s*(\\d+)"), QRegularExpression::MultilineOption)
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// How the seams answer one dialog. Accept and Reject close it with that result; Show and None let
// it appear for real. For the printer, Reject cancels, Show aims the PDF at a folder that does not
// exist, and both Accept and None print to out.pdf.
enum class Answer { None, Accept, Reject, Show };

// What one run asked and how it ended.
struct Trace {
    QStringList asked;   // "flags", "printer", "preview", "box:<icon>:<caption>:<text>"
    // Stays empty when the window started normally and never called OnCommandLineExit during the
    // wait.
    std::optional<int> exitCode;
};

// Gives each test its own home and a temporary suite folder. Belvane.ini names Data/Archive/ as
// the archive; Tomvera.ini is compared byte for byte after the runs to show that command-line runs
// store no settings; one archive record must survive every run.
class CommandLine : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    QString suite() const { return dir.path() + "/"; }
    QString archive() const { return suite() + "Data/Archive/"; }
    QString tomveraIni() const { return suite() + "Archive/Tomvera.ini"; }
    // The file the PDF printer writes. Run removes it first, so its presence afterwards shows that
    // this run printed.
    QString pdf() const { return suite() + "out.pdf"; }

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(archive()));
        ASSERT_TRUE(QDir().mkpath(suite() + "Archive"));
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=2\r\n[DataPath]\r\nFolder=" + archive()
                                                        + "\r\n[Firma]\r\nname1=Autoservis Novak\r\n")));
        ASSERT_TRUE(WriteFileBytes(tomveraIni(), "[setup]\r\nLoadLastDays=30\r\nFontView=110\r\n[sorting]\r\ndata=3\r\n"
                                                 "[verbosity]\r\nFileHide=0\r\n"));
        // A record that no case names. Even -deleteafter runs must leave it, because they may
        // delete only the file given on the command line.
        ASSERT_TRUE(WriteFileBytes(archive() + "kept.err", "[INFO]\r\nSerial=ZV-1\r\n"));
    }
    void TearDown() override { tomvera::LangSelect(1); }

    // Writes a record with one fault into the suite folder, outside the archive, and returns its
    // path. The case loop writes it again before every run because some cases delete it.
    QString Err(const QString& name)
    {
        const QString path = suite() + name;
        EXPECT_TRUE(WriteFileBytes(path, "[INFO]\r\nDate=10.12.2026\r\nSerial=ZV-04711\r\n[MODULE]\r\nManuf=Skoda\r\n"
                                         "Car=Octavia\r\n[ERRORS]\r\ncount=1\r\nerr1=P0101 Air mass~implausible\r\n"));
        return path;
    }
    // Writes a car list with one manufacturer and two ECUs into the suite folder and returns its
    // path.
    QString Cars(const QString& name)
    {
        const QString path = suite() + name;
        EXPECT_TRUE(WriteFileBytes(path, "[INFO]\r\nNAME=Seznam\r\nDATE=13.12.2026\r\n[MANUF0]\r\nNAME=Volvo\r\n"
                                         "ECU0=V40\r\nECU1=V60\r\n"));
        return path;
    }

    // Shows the window with the command line; the preview and the flags
    // dialog get the answers given, boxes are confirmed. Waits for the exit
    // code, or (for a normal start) for the file list.
    Trace Run(const QStringList& args, Answer flags, Answer printer, Answer preview,
              const std::function<void(tomvera::TForm1&)>& whilePreviewShown = {})
    {
        // The trace is captured by reference. The responder and the form are locals of Run,
        // destroyed before the trace is returned, so no callback outlives it.
        Trace t;
        QFile::remove(pdf());
        // A request without a dialog object is a message box: it is recorded with its icon number,
        // caption and text and confirmed with Ok. Dialogs are recorded by name, with frmVerbosity
        // as "flags" and frmPrint as "preview".
        velstra::TScopedDialogResponder responder([&](const velstra::TDialogRequest& r) -> std::optional<int> {
            if (!r.dialog) {
                t.asked << QStringLiteral("box:%1:%2:%3").arg(int(r.spec.icon)).arg(r.spec.caption, r.spec.text);
                return QMessageBox::Ok;
            }
            const bool isFlags = r.spec.objectName == "frmVerbosity";
            t.asked << (isFlags ? "flags" : r.spec.objectName == "frmPrint" ? "preview" : r.spec.objectName);
            // Every dialog other than the flags dialog gets the preview answer.
            const Answer a = isFlags ? flags : preview;
            // nullopt leaves the dialog on screen for real, for whilePreviewShown or the window
            // itself to act on.
            if (a == Answer::Show || a == Answer::None)
                return std::nullopt;
            return a == Answer::Accept ? QDialog::Accepted : QDialog::Rejected;
        });
        // The arguments go straight into the options; the window acts on them when it is first
        // shown.
        tomvera::TForm1 form({suite(), suite() + "Archive/", args});
        form.OnCommandLineExit = [&](int code) { t.exitCode = code; };
        // Stands in for the printer dialog and records "printer". Reject calls done(false) at
        // once; otherwise PdfPrintDialog sets up the printer for a PDF file and calls done itself.
        form.PrintDialog = [&](QWidget* parent, QPrinter& p, std::function<void(bool)> done) {
            t.asked << "printer";
            if (printer == Answer::Reject) {
                done(false);
                return;
            }
            velstra::PdfPrintDialog(printer == Answer::Show ? suite() + "no/such/folder/out.pdf" : pdf())(parent, p,
                                                                                                       std::move(done));
        };
        form.show();
        // Pumps until an exit code arrives or a normal start has listed its first row. While the
        // preview is visible, whilePreviewShown runs on every pass and the wait goes on, so the
        // callback must guard any one-time action itself.
        testsupport::PumpUntil([&] {
            if (whilePreviewShown && form.PrintPreview()->isVisible()) {
                whilePreviewShown(form);
                return false;
            }
            return t.exitCode.has_value() || form.DiagModel()->RowAt(0) != nullptr;
        });
        // A further 50 ms of events, so that work queued after the exit code, such as deleting the
        // file or finishing the PDF, has run before the checks.
        testsupport::PumpUntil([] { return false; }, 50);
        return t;
    }
};

TEST_F(CommandLine, PrintRequestsOfTheStarters)
{
    // The settings file before all the cases; each run must leave it byte for byte as it was.
    const QByteArray ini = ReadFileBytes(tomveraIni());
    // The names hold quotes and blanks, so each argument must be taken whole.
    const QString quoted = Err(QStringLiteral("Octavia \"motor\" 1.err"));
    const QString plain = Err(QStringLiteral("record 2.err"));
    const QString obd = suite() + "emise 3.OBD";
    ASSERT_TRUE(WriteFileBytes(obd, "[INFO]\r\n"));
    const QString cars = Cars(QStringLiteral("seznam \"aut\".cars"));
    // Never written, so the last case finds no file.
    const QString missing = suite() + "gone \"x\" 4.err";

    // One command line per row. fileKept is checked only for runs that ended with a code, against
    // the last argument. pdfPrinted means out.pdf must exist and hold one page.
    const struct {
        const char* what;
        QStringList args;
        Answer flags, printer, preview;
        std::optional<int> exitCode;   // nothing: a normal start
        QStringList asked;
        bool fileKept;
        bool pdfPrinted;
    } cases[] = {
        {"file alone", {quoted}, Answer::None, Answer::None, Answer::None, std::nullopt, {}, true, false},
        {"deleteafter without print", {"-deleteafter", quoted}, Answer::None, Answer::None, Answer::None,
         std::nullopt, {}, true, false},
        {"a longer word", {"-printx", quoted}, Answer::None, Answer::None, Answer::None, std::nullopt, {}, true, false},
        {"/PRINT", {"/PRINT", quoted}, Answer::Accept, Answer::Accept, Answer::Reject, 0,
         {"flags", "printer", "preview"}, true, false},
        {"fastprint", {"-fastprint", plain}, Answer::None, Answer::Accept, Answer::None, 0, {"printer"}, true, true},
        {"fastprint deleteafter", {"-deleteafter", "-FASTPRINT", plain}, Answer::None, Answer::Accept, Answer::None,
         0, {"printer"}, false, true},
        {"print obd", {"-print", obd}, Answer::None, Answer::Accept, Answer::Accept, 0, {"printer", "preview"}, true,
         false},
        {"fastprint cars", {"-fastprint", cars}, Answer::None, Answer::Accept, Answer::Reject, 0,
         {"printer", "preview"}, true, false},
        {"print deleteafter, flags cancelled", {"-print", "-deleteafter", quoted}, Answer::Reject, Answer::None,
         Answer::None, 1, {"flags"}, false, false},
        {"cars, printer cancelled", {"-print", "/deleteafter", cars}, Answer::None, Answer::Reject, Answer::None, 1,
         {"printer"}, false, false},
        {"print cancelled in the printer dialog", {"-print", plain}, Answer::Accept, Answer::Reject, Answer::None, 0,
         {"flags", "printer"}, true, false},
        {"missing file", {"-print", "-deleteafter", missing}, Answer::None, Answer::None, Answer::None, 1,
         {QStringLiteral("box:%1:Error:File %2 does not exist!").arg(int(QMessageBox::Warning)).arg(missing)}, false,
         false},
    };
    // The cases share the suite folder, so each begins by rewriting the files that earlier cases
    // may have deleted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The files the cases delete come back.
        Err(QStringLiteral("Octavia \"motor\" 1.err"));
        Err(QStringLiteral("record 2.err"));
        Cars(QStringLiteral("seznam \"aut\".cars"));
        const Trace t = Run(c.args, c.flags, c.printer, c.preview);
        EXPECT_EQ(t.exitCode, c.exitCode);
        EXPECT_EQ(t.asked, c.asked) << t.asked.join(" | ").toStdString();
        // A normal start gives no verdict on the file, so its existence is checked only for runs
        // that returned a code.
        if (c.exitCode)
            EXPECT_EQ(QFile::exists(c.args.back()), c.fileKept);
        EXPECT_EQ(QFile::exists(pdf()), c.pdfPrinted);
        if (c.pdfPrinted)
            EXPECT_EQ(PdfPages(pdf()), 1);
        // No command-line run, printed or cancelled, may change the stored settings.
        EXPECT_EQ(ReadFileBytes(tomveraIni()), ini);
        EXPECT_TRUE(QFile::exists(archive() + "kept.err"));
    }
}

// Checks that a failed print from the preview of a car list ends with code 1, a critical box and
// the list file still there.
TEST_F(CommandLine, AFailureWhileDrawingACarListEndsWithThePrintError)
{
    const QByteArray ini = ReadFileBytes(tomveraIni());
    const QString cars = Cars(QStringLiteral("seznam.cars"));
    // The printer writes into a folder that does not exist: printing from the
    // preview fails.
    bool clicked = false;
    // Printer Show points the PDF at a folder that does not exist; preview Show keeps the preview
    // up so the callback can press its Print button.
    const Trace t = Run({"-print", "-deleteafter", cars}, Answer::None, Answer::Show, Answer::Show,
                        [&](tomvera::TForm1& form) {
                            // exchange returns the old flag, so only the first pass clicks Print
                            // even though the callback runs on every pump.
                            if (!std::exchange(clicked, true))
                                testsupport::Click(form.PrintPreview(), "btnPrint");
                        });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(t.exitCode, 1);
    ASSERT_EQ(t.asked.size(), 3) << t.asked.join(" | ").toStdString();
    EXPECT_EQ(t.asked[0], "printer");
    EXPECT_EQ(t.asked[1], "preview");
    // The text after "Print error:\n" comes from the failure itself, so only this prefix is fixed;
    // the next check requires that some text follows it.
    EXPECT_TRUE(t.asked[2].startsWith(QStringLiteral("box:%1:Error:Print error:\n").arg(int(QMessageBox::Critical))))
        << t.asked[2].toStdString();
    // The literal only supplies the length of the prefix: any one-digit icon number gives the same
    // length.
    EXPECT_GT(t.asked[2].size(), QStringLiteral("box:3:Error:Print error:\n").size());
    // A failed print keeps the list for another try.
    EXPECT_TRUE(QFile::exists(cars));
    EXPECT_EQ(ReadFileBytes(tomveraIni()), ini);
}

// Checks that with -deleteafter the record lives on while the preview is open and is deleted only
// after the preview has printed.
TEST_F(CommandLine, ThePrintWithPreviewDeletesTheFileOnceThePreviewHasPrinted)
{
    const QString record = Err(QStringLiteral("record.err"));
    bool clicked = false;
    const Trace t = Run({"-print", "-deleteafter", record}, Answer::Accept, Answer::Accept, Answer::Show,
                        [&](tomvera::TForm1& form) {
                            // Runs on every pump while the preview is shown, and the record must
                            // still exist on each one.
                            EXPECT_TRUE(QFile::exists(record));
                            if (!std::exchange(clicked, true))
                                testsupport::Click(form.PrintPreview(), "btnPrint");
                        });
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(PdfPages(pdf()), 1);
}

// A starter's print copy (mode 0600, its starter's process in the name)
// stays while the archive prints it, though its starter has been killed:
// the starter's next start finds it held and keeps it.
TEST_F(CommandLine, AStartersPrintCopyStaysWhileTheArchivePrintsIt)
{
    // The copy's name carries the id of a process that has already ended, as a copy whose starter
    // was killed would.
    const QString copy = Err(QStringLiteral("Pivella-print-%1-Ab12Cd.err").arg(testsupport::EndedProcessId()));
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0600), 0);
    // One hour ahead, passed as the time RemoveStalePrintCopies judges by, so age alone does not
    // keep the copy.
    const std::time_t later = std::time(nullptr) + 3600;
    int removedWhilePrinting = -1;
    const Trace t = Run({"-print", copy}, Answer::Accept, Answer::Accept, Answer::Show, [&](tomvera::TForm1& form) {
        if (removedWhilePrinting < 0) {
            // Called once, while the archive is printing the copy: it must remove nothing.
            removedWhilePrinting = velstra::RemoveStalePrintCopies(QStringLiteral("Pivella"), suite(), later);
            testsupport::Click(form.PrintPreview(), "btnPrint");
        }
    });
    EXPECT_EQ(removedWhilePrinting, 0);
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_EQ(PdfPages(pdf()), 1);
    // Printed, it is held no longer.
    EXPECT_EQ(velstra::RemoveStalePrintCopies(QStringLiteral("Pivella"), suite(), later), 1);
    EXPECT_FALSE(QFile::exists(copy));
}

} // namespace
