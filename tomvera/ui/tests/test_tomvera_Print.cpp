// Printing in the archive: the print preview window driven through its
// buttons and keys, record pages laid out to PDF with their margins and
// company header, car lists to PDF and against a recording canvas, the
// archive window's print commands, and screenshots of the preview.
#include "common/ui/PrintDialog.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/Formatter.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/CZV_Print.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/PrintPreview.h"
#include <QStatusBar>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTableView>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Print"));

using testsupport::Find;
using testsupport::WriteFileBytes;
using tomvera::TfrmPrint;

constexpr double kMmPerPoint = 25.4 / 72.0;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// True when the build runs under the address or thread sanitizer. GCC's macros are checked first,
// then clang's __has_feature. The 1500-page test reads this to cancel its long PDF write.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A PDF printer on A4 whose unprintable edges are 10 mm all round.
std::unique_ptr<QPrinter> PdfPrinter(const QString& path, const QPageSize& size = QPageSize(QPageSize::A4))
{
    // The printer is made on the heap so a test can hand the raw pointer to the print code and
    // still own it.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(size);
    // These 10 mm edges are the printer's unprintable edge as the record tests see it. With no
    // paper keys, body text starts 10 mm from the left sheet edge.
    printer->setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    return printer;
}

// Starts the tool, allows 20 s to start and 120 s to finish, then returns whatever it wrote to
// stdout as UTF-8. If the tool cannot start, a non-fatal failure is recorded and an empty string
// comes back, so PdfPages then yields 0 and word lists come out empty.
QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(20000)) {
        ADD_FAILURE() << program.toStdString() << " is missing: scripts/install-deps.sh installs poppler-utils";
        return QString();
    }
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfInfo(const QString& pdf, const QString& field)
{
    const QString out = Run(QStringLiteral("pdfinfo"), {pdf});
    // The pattern is anchored per line through MultilineOption, so "Pages:          3" gives "3".
    // A field that is absent gives an empty string, which PdfPages turns into 0 through toInt.
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(field), QRegularExpression::MultilineOption);
    const auto m = re.match(out);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

int PdfPages(const QString& pdf)
{
    return PdfInfo(pdf, QStringLiteral("Pages")).toInt();
}

// The text of one page (from 1).
QString PdfPageText(const QString& pdf, int page)
{
    // -f and -l set to the same number restrict the output to one page. -layout keeps columns side
    // by side, and "-" sends the text to stdout instead of a file.
    return Run(QStringLiteral("pdftotext"),
               {"-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-"});
}

struct Word {
    int page;
    double xMm, yMm;  // top-left corner, millimetres from the sheet's edges
    QString text;
    double heightMm;
};

std::vector<Word> PdfWords(const QString& pdf)
{
    std::vector<Word> words;
    // With -bbox the output is XHTML with one word element per line, nested in page elements.
    const QString out = Run(QStringLiteral("pdftotext"), {"-bbox", pdf, "-"});
    const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    // The counter goes up at each page element, so words on the first sheet get page 1. A word
    // seen before any page element would stay at 0.
    int page = 0;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("<page ")))
            ++page;
        const auto m = re.match(line);
        if (m.hasMatch())
            words.push_back({page, m.captured(1).toDouble() * kMmPerPoint, m.captured(2).toDouble() * kMmPerPoint,
                             m.captured(4), (m.captured(3).toDouble() - m.captured(2).toDouble()) * kMmPerPoint});
    }
    return words;
}

// Fills own pages, each with its frame and its number (a long job: the
// first and the last three only, which keeps it quick), so a page can be
// told apart.
void FillOwnPages(TfrmPrint& preview, QPrinter* printer, int count)
{
    // The tests pass false when they draw pages through Canvas(), and true when they hand finished
    // pictures in with AddPage.
    preview.StartPages(printer, false);
    for (int i = 0; i < count; ++i) {
        // StartPages already provides the first page, so only the second and later pages need
        // OpenPage.
        if (i > 0)
            preview.OpenPage();
        QPainter* c = preview.Canvas();
        // Up to 100 pages, every page gets its label. For 1500 pages only pages 1, 1498, 1499 and
        // 1500 do, yet every page still gets the frame below.
        if (count <= 100 || i == 0 || i >= count - 3) {
            c->setFont(QFont(QStringLiteral("Times New Roman"), 40));
            c->drawText(QPointF(preview.PageWidth() / 10.0, preview.PageHeight() / 5.0),
                        QStringLiteral("Page-%1").arg(i + 1));
        }
        // Width minus one and height minus one keep the right and bottom sides of the frame on the
        // page.
        c->drawRect(0, 0, preview.PageWidth() - 1, preview.PageHeight() - 1);
    }
    preview.FinishPages();
}

class PrintTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    // Holds out.pdf, the settings file and any records; it is removed with the fixture, so tests
    // never share files.
    QTemporaryDir dir;
    QString pdf() const { return dir.filePath(QStringLiteral("out.pdf")); }
    // The trailing slash lets callers append file names directly, e.g. suite() + "Belvane.ini".
    QString suite() const { return dir.path() + "/"; }
    // 2 is the value the screenshot test pairs with "en", and every expected string in these tests
    // is English. TearDown goes back to 1 so later tests start in the other language.
    void SetUp() override { tomvera::LangSelect(2); }
    void TearDown() override { tomvera::LangSelect(1); }

    // Reads the "Page n of m" label that the navigation tests compare.
    static QString Label(TfrmPrint& w) { return Find<QLabel>(&w, "lblPage")->text(); }
    static bool Enabled(TfrmPrint& w, const char* name) { return Find<QWidget>(&w, name)->isEnabled(); }
};

// ---------------------------------------------------------------- preview

TEST_F(PrintTest, OnePageDisablesEveryNavigationButton)
{
    auto printer = PdfPrinter(pdf());
    TfrmPrint preview;
    FillOwnPages(preview, printer.get(), 1);
    preview.open();
    // QDialog::open returns at once, so the event loop has to run until the window is really
    // shown.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
    EXPECT_EQ(preview.windowTitle(), "Print preview");
    // With a single page both First/Prev and Next/Last are at a limit, so all four stay off while
    // Print stays on.
    EXPECT_EQ(Label(preview), "Page 1 of 1");
    for (const char* b : {"btnFirst", "btnPrev", "btnNext", "btnLast"})
        EXPECT_FALSE(Enabled(preview, b)) << b;
    EXPECT_TRUE(Enabled(preview, "btnPrint"));
    EXPECT_EQ(Find<QToolButton>(&preview, "btnNext")->toolTip(), "Next page");
    // Closed here so no dialog is left open for the next test.
    preview.reject();
}

TEST_F(PrintTest, ButtonsAndKeysPageThroughTheJob)
{
    auto printer = PdfPrinter(pdf());
    TfrmPrint preview;
    FillOwnPages(preview, printer.get(), 5);
    preview.open();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
    EXPECT_EQ(Label(preview), "Page 1 of 5");
    EXPECT_FALSE(Enabled(preview, "btnFirst"));
    EXPECT_FALSE(Enabled(preview, "btnPrev"));
    EXPECT_TRUE(Enabled(preview, "btnNext"));

    const struct {
        const char* button;
        const char* label;
    } clicks[] = {{"btnNext", "Page 2 of 5"}, {"btnLast", "Page 5 of 5"}, {"btnPrev", "Page 4 of 5"},
                  {"btnFirst", "Page 1 of 5"}};
    for (const auto& c : clicks) {
        ASSERT_TRUE(testsupport::Click(&preview, c.button)) << c.button;
        EXPECT_EQ(Label(preview), c.label) << c.button;
    }
    ASSERT_TRUE(testsupport::Click(&preview, "btnLast"));
    // At the last page the forward buttons switch off and the backward ones on, the mirror of the
    // first page.
    EXPECT_FALSE(Enabled(preview, "btnNext"));
    EXPECT_FALSE(Enabled(preview, "btnLast"));
    EXPECT_TRUE(Enabled(preview, "btnFirst"));

    // Keys act when they are let go, not when pressed.
    ASSERT_TRUE(testsupport::Click(&preview, "btnFirst"));
    // Only the press is sent, and the label must stay on page 1.
    QTest::keyPress(&preview, Qt::Key_PageDown);
    EXPECT_EQ(Label(preview), "Page 1 of 5");
    const struct {
        Qt::Key key;
        const char* label;
    } keys[] = {{Qt::Key_PageDown, "Page 2 of 5"}, {Qt::Key_End, "Page 5 of 5"}, {Qt::Key_PageDown, "Page 5 of 5"},
                {Qt::Key_PageUp, "Page 4 of 5"}, {Qt::Key_Home, "Page 1 of 5"}, {Qt::Key_PageUp, "Page 1 of 5"},
                {Qt::Key_A, "Page 1 of 5"}};
    for (const auto& k : keys) {
        QTest::keyRelease(&preview, k.key);
        EXPECT_EQ(Label(preview), k.label) << k.key;
    }
    preview.reject();
}

// Printing from the window: up to 20 pages at once, more only after the
// question; Cancel in the question keeps the window on the same page.
TEST_F(PrintTest, PrintingMoreThanTwentyPagesAsksFirst)
{
    // 20 is the largest job printed without a question; 21 is the first that asks.
    for (const int count : {20, 21}) {
        SCOPED_TRACE(count);
        // The old file is removed so any PDF found later was written in this round.
        QFile::remove(pdf());
        auto printer = PdfPrinter(pdf());
        TfrmPrint preview;
        FillOwnPages(preview, printer.get(), count);
        preview.SetTitle(QStringLiteral("Job %1").arg(count));
        preview.open();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
        // Two Next clicks move to page 3, so the check after Cancel can show that the page was
        // kept.
        ASSERT_TRUE(testsupport::Click(&preview, "btnNext"));
        ASSERT_TRUE(testsupport::Click(&preview, "btnNext"));
        ASSERT_TRUE(testsupport::Click(&preview, "btnPrint"));
        if (count == 21) {
            auto* box = testsupport::WaitForWindow<QMessageBox>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Print preview");
            EXPECT_EQ(box->text(), "You are about to print 21 pages!\nAre you sure you want this?");
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            box->button(QMessageBox::Cancel)->click();
            ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
            // The predicate never holds, so this simply runs the event loop for 200 ms. Any
            // deferred print start gets its chance before the check that no PDF exists.
            testsupport::PumpUntil([] { return false; }, 200);
            EXPECT_TRUE(preview.isVisible());
            EXPECT_EQ(Label(preview), "Page 3 of 21");
            EXPECT_FALSE(QFile::exists(pdf()));
            EXPECT_TRUE(Find<QLabel>(&preview, "imgPreview")->isVisible());

            // The second attempt is answered with Ok, and the job is then written in full.
            ASSERT_TRUE(testsupport::Click(&preview, "btnPrint"));
            box = testsupport::WaitForWindow<QMessageBox>();
            ASSERT_NE(box, nullptr);
            box->button(QMessageBox::Ok)->click();
        } else {
            // Waits 300 ms for a box that must not come.
            EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>({}, 300), nullptr);
        }
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !preview.isVisible(); }));
        // A finished print closes the window as accepted, which separates it from Cancel.
        EXPECT_EQ(preview.result(), QDialog::Accepted);
        EXPECT_EQ(PdfPages(pdf()), count);
        EXPECT_EQ(PdfInfo(pdf(), "Title"), QStringLiteral("Job %1").arg(count));
        // The own pages are freed with the window.
        EXPECT_EQ(preview.PageCount(), 0);
    }
}

TEST_F(PrintTest, PrintingShowsTheMarksFirstAndAFailedPrinterKeepsTheWindow)
{
    // The folder does not exist, so the PDF output file cannot be opened and printing fails.
    auto printer = PdfPrinter(dir.filePath("no/such/folder/out.pdf"));
    TfrmPrint preview;
    FillOwnPages(preview, printer.get(), 2);
    preview.open();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
    // The slot is called directly instead of by click, so the checks below run before the event
    // loop starts the job.
    preview.btnPrintClick();
    // The job starts from the event loop, after the marks have painted.
    EXPECT_TRUE(Find<QLabel>(&preview, "imgPrinting")->isVisible());
    EXPECT_TRUE(Find<QLabel>(&preview, "lblPrinting")->isVisible());
    EXPECT_EQ(Find<QLabel>(&preview, "lblPrinting")->text(), "Printing...");
    EXPECT_FALSE(Find<QLabel>(&preview, "imgPreview")->isVisible());
    EXPECT_FALSE(Find<QWidget>(&preview, "pnlShadow")->isVisible());

    auto* error = testsupport::WaitForWindow<QMessageBox>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->icon(), QMessageBox::Critical);
    // After the error box closes, the window is back in its viewing state: preview shown, printing
    // marks hidden, same page, Print enabled.
    error->close();
    EXPECT_TRUE(preview.isVisible());
    EXPECT_TRUE(Find<QLabel>(&preview, "imgPreview")->isVisible());
    EXPECT_FALSE(Find<QLabel>(&preview, "imgPrinting")->isVisible());
    EXPECT_EQ(Label(preview), "Page 1 of 2");
    EXPECT_TRUE(Enabled(preview, "btnPrint"));
    preview.reject();
}

TEST_F(PrintTest, AJobWithoutPagesShowsAnEmptyPageAndCannotPrint)
{
    auto printer = PdfPrinter(pdf());
    TfrmPrint preview;
    // true and no AddPage leaves a job of zero pages.
    preview.StartPages(printer.get(), true);
    preview.FinishPages();
    preview.open();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
    // With no pages, every navigation button and Print are off; only Cancel still works.
    for (const char* b : {"btnFirst", "btnPrev", "btnNext", "btnLast", "btnPrint"})
        EXPECT_FALSE(Enabled(preview, b)) << b;
    EXPECT_TRUE(Enabled(preview, "btnCancel"));
    EXPECT_TRUE(Label(preview).isEmpty());
    // The empty sheet: white inside its black outline.
    const QImage shown = preview.ShownPicture().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::white));
    // A navigation key on an empty job must leave the label blank.
    QTest::keyRelease(&preview, Qt::Key_End);
    EXPECT_TRUE(Label(preview).isEmpty());
    ASSERT_TRUE(testsupport::Click(&preview, "btnCancel"));
    EXPECT_EQ(preview.result(), QDialog::Rejected);
}

// The page fits the panel with its proportions; the shadow lies 5 pixels
// right of and below it; the page is drawn inside a black outline.
TEST_F(PrintTest, ThePageFitsThePanelWithItsShadowAndOutline)
{
    // A strip far wider than the panel, and a tall sheet.
    const QPageSize wide(QSizeF(400, 100), QPageSize::Millimeter);
    for (const bool isWide : {true, false}) {
        auto printer = PdfPrinter(pdf(), isWide ? wide : QPageSize(QPageSize::A4));
        TfrmPrint preview;
        preview.StartPages(printer.get(), false);
        // The whole page is filled black, so the middle pixel of the shown sheet tells page
        // content apart from the white around it.
        preview.Canvas()->fillRect(0, 0, preview.PageWidth(), preview.PageHeight(), Qt::black);
        preview.FinishPages();
        preview.open();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
        auto* panel = Find<QWidget>(&preview, "pnlPreview");
        auto* img = Find<QLabel>(&preview, "imgPreview");
        auto* shadow = Find<QWidget>(&preview, "pnlShadow");
        const QRect pic = img->geometry();
        EXPECT_EQ(shadow->geometry(), pic.translated(5, 5));
        if (isWide) {
            // The picture spans the panel minus the 5-pixel shadow in its limiting direction and
            // is centred in the other. The tolerance of 1 absorbs the integer rounding of the
            // centring.
            EXPECT_EQ(pic.width(), panel->width() - 5);
            EXPECT_EQ(pic.left(), 0);
            EXPECT_NEAR(pic.top(), (panel->height() - 5 - pic.height()) / 2, 1);
        } else {
            EXPECT_EQ(pic.height(), panel->height() - 5);
            EXPECT_EQ(pic.top(), 0);
            EXPECT_NEAR(pic.left(), (panel->width() - 5 - pic.width()) / 2, 1);
        }
        const QImage shown = preview.ShownPicture().toImage();
        // The outline is at (0,0). The all-black page does not reach (1,1), so a white border lies
        // between the outline and the page content.
        EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::black));      // outline
        EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::white));      // white fill
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::black));  // the page
        // Growing the window lays the page out again.
        preview.resize(preview.width() + 200, preview.height() + 100);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return img->geometry() != pic; }));
        EXPECT_EQ(shadow->geometry(), img->geometry().translated(5, 5));
        preview.reject();
    }
}

TEST_F(PrintTest, ExternalPagesOutliveTheWindowAndStayTheOwners)
{
    auto printer = PdfPrinter(pdf());
    // The test owns the pictures through unique_ptr, and the window only borrows them.
    std::vector<std::unique_ptr<QPicture>> owned;
    for (int i = 0; i < 3; ++i) {
        owned.push_back(std::make_unique<QPicture>());
        // The painter ends at the close of each loop pass, and a QPicture is only complete once
        // its painting has ended. The pictures are finished before they are handed in.
        QPainter p(owned.back().get());
        p.drawText(10, 10, QStringLiteral("external %1").arg(i));
    }
    {
        TfrmPrint preview;
        preview.StartPages(printer.get(), true);
        for (auto& page : owned)
            preview.AddPage(page.get());
        preview.FinishPages();
        EXPECT_EQ(preview.PageCount(), 3);
        preview.open();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
        ASSERT_TRUE(testsupport::Click(&preview, "btnCancel"));
        // The window lets go of them on closing.
        EXPECT_EQ(preview.PageCount(), 0);
    }
    // Still whole after the window is gone; the owner frees them.
    for (auto& page : owned) {
        // Drawing each picture after the window is gone shows they are still whole. Under a
        // sanitizer, a picture freed by the window would be reported here.
        QImage img(50, 50, QImage::Format_RGB32);
        QPainter p(&img);
        p.drawPicture(0, 0, *page);
    }
    // Releasing the pictures here is their only release.
    owned.clear();
}

// No page limit: the 1024th page and every one after it are kept.
TEST_F(PrintTest, AJobOf1500PagesShowsAndPrintsWhole)
{
    auto printer = PdfPrinter(pdf());
    TfrmPrint preview;
    FillOwnPages(preview, printer.get(), 1500);
    ASSERT_EQ(preview.PageCount(), 1500);
    // Pages are counted from 0, so 1023 is the 1024th page; its entry must be a page of its own,
    // distinct from the one before. The last index, 1499, must also hold a page.
    EXPECT_NE(preview.Pages().Page(1023), preview.Pages().Page(1022));
    EXPECT_NE(preview.Pages().Page(1499), nullptr);
    preview.open();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
    EXPECT_EQ(Label(preview), "Page 1 of 1500");
    // End jumps straight to the last page of the long job.
    QTest::keyRelease(&preview, Qt::Key_End);
    EXPECT_EQ(Label(preview), "Page 1500 of 1500");
    ASSERT_TRUE(testsupport::Click(&preview, "btnPrint"));
    auto* box = testsupport::WaitForWindow<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "You are about to print 1500 pages!\nAre you sure you want this?");
    // Under a sanitizer the question is answered with Cancel and the preview closed, skipping the
    // long write.
    if (kSanitized) {
        // The platform's PDF writer takes about a tenth of a second a page
        // under the sanitizers; the printing road itself is covered by the
        // shorter jobs above.
        box->button(QMessageBox::Cancel)->click();
        preview.reject();
        return;
    }
    box->button(QMessageBox::Ok)->click();
    // Writing 1500 pages can take long, so up to 120 s are allowed.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !preview.isVisible(); }, 120000));
    EXPECT_EQ(PdfPages(pdf()), 1500);
    // FillOwnPages labels the last three pages, so page 1500 carries "Page-1500" and shows that
    // nothing at the end was lost.
    const QString last = PdfPageText(pdf(), 1500);
    EXPECT_TRUE(last.contains("Page-1500")) << last.toStdString();
}

// ---------------------------------------------------------------- record pages

class RecordPrint : public PrintTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so the language is set before settings are loaded.
        PrintTest::SetUp();
        // Both folders point at the temporary directory, so every setting comes from files the
        // test writes there. LoadSettings runs before a test changes fields such as PrintFontSize.
        renderer.SuiteFolder = suite();
        renderer.SettingsFolder = suite();
        renderer.LoadSettings();
    }
    void Firma(const QByteArray& keys)
    {
        // The given keys are appended raw after the section line, with CRLF line ends like the
        // other test files.
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini", "[Firma]\r\n" + keys));
    }
    // A fault protocol with `faults` numbered faults; the last reads
    // "P9999 Last fault of the record".
    QString FaultProtocol(int faults)
    {
        // Sections INFO, MODULE and ERRORS, where count gives the number of err keys. Entry i
        // reads "P0<100+i> Fault number i~signal implausible", e.g. err1=P0101. With faults = 1
        // the loop is skipped and only the last entry is written.
        QByteArray text = "[INFO]\r\nDate=10.12.2026\r\nTime=14:22:05\r\nSerial=ZV-04711\r\nVersion=1.0\r\n"
                          "[MODULE]\r\nManuf=Skoda\r\nCar=Octavia\r\nECU=Motor\r\n[ERRORS]\r\ncount="
            + QByteArray::number(faults) + "\r\n";
        for (int i = 1; i < faults; ++i)
            text += "err" + QByteArray::number(i) + "=P0" + QByteArray::number(100 + i) + " Fault number "
                + QByteArray::number(i) + "~signal implausible\r\n";
        text += "err" + QByteArray::number(faults) + "=P9999 Last fault of the record\r\n";
        const QString path = suite() + "record.err";
        EXPECT_TRUE(WriteFileBytes(path, text));
        return path;
    }
    // A page printed at once into pdf() through the viewer and the record
    // printing.
    void PrintToPdf(const QString& page)
    {
        tomvera::THtmlView view;
        view.SetPage(page);
        // The old PDF is removed so a failed print cannot pass on a file left from a previous
        // round.
        QFile::remove(pdf());
        auto printer = PdfPrinter(pdf());
        TfrmPrint preview;
        tomvera::CZV_Print print(preview, renderer);
        print.SuiteFolder = suite();
        // PrintHtml lays the viewer's document out into preview pages, and PrintPages then sends
        // them to the PDF printer without showing the window.
        print.PrintHtml(*view.document(), printer.get());
        preview.PrintPages();
    }
    tomvera::Formatter renderer;
};

TEST_F(RecordPrint, AFaultProtocolPrintsEveryPageWithTheCompanyHeader)
{
    Firma("name1=Autoservis Novak\r\nname2=Novak a syn\r\ncity=Brno\r\n");
    tomvera::THtmlView view;
    // 150 faults make the protocol run to at least three pages, so headers and page breaks are
    // both covered.
    view.SetPage(renderer.FormatDiag(FaultProtocol(150), true));
    auto printer = PdfPrinter(pdf());
    TfrmPrint preview;
    {
        // The print object sits in its own scope; the pages it made stay in the preview and are
        // still counted after the scope ends.
        tomvera::CZV_Print print(preview, renderer);
        print.SuiteFolder = suite();
        print.PrintHtml(*view.document(), printer.get());
        ASSERT_GE(preview.PageCount(), 3);
        EXPECT_EQ(print.HtmlPageCount(), preview.PageCount());
        // The window title keeps a trailing blank, which pdfinfo does not show.
        EXPECT_EQ(preview.Title(), "Archive ");
        preview.PrintPages();
    }
    const int pages = PdfPages(pdf());
    EXPECT_EQ(pages, preview.PageCount());
    EXPECT_EQ(PdfInfo(pdf(), "Title"), "Archive");  // the tool trims the blank
    for (int page = 1; page <= pages; ++page) {
        const QString text = PdfPageText(pdf(), page).trimmed();
        // The first text line of every page must hold the company name from the [Firma] keys.
        EXPECT_TRUE(text.section(QLatin1Char('\n'), 0, 0).contains("Autoservis Novak")) << page;
        // The marker fault is last in the record, so it appears only on the last page.
        EXPECT_EQ(text.contains("P9999 Last fault of the record"), page == pages) << page;
    }
    // Nothing lost between pages.
    QString all;
    for (int page = 1; page <= pages; ++page)
        all += PdfPageText(pdf(), page);
    // The first, a middle and the second-to-last fault are sought in the text of all pages joined,
    // across the page breaks.
    for (const int n : {1, 75, 149})
        EXPECT_TRUE(all.contains(QStringLiteral("Fault number %1").arg(n))) << n;
}

// The print font size of the settings takes effect on paper, in the
// engine's tables and in the long ones the viewer draws; the printed title
// is twice the text's size.
TEST_F(RecordPrint, ThePrintFontSizeScalesThePrintedText)
{
    // A short record and a long one, so both kinds of table named above are measured.
    for (const int faults : {5, 100}) {
        SCOPED_TRACE(faults);
        const QString record = FaultProtocol(faults);
        // For each print size, the height of each word's first occurrence on page 1.
        std::map<int, std::map<QString, double>> heights;   // size -> word -> height
        for (const int size : {100, 150}) {
            renderer.PrintFontSize = size;
            PrintToPdf(renderer.FormatDiag(record, true));
            for (const Word& w : PdfWords(pdf()))
                if (w.page == 1 && !heights[size].count(w.text))
                    heights[size][w.text] = w.heightMm;
        }
        for (const char* word : {"Diagnostic", "File", "implausible"}) {
            ASSERT_TRUE(heights[100].count(word) && heights[150].count(word)) << word;
            // 150 over 100 should give 1.5, within 0.12 for font hinting and box rounding.
            EXPECT_NEAR(heights[150][word] / heights[100][word], 1.5, 0.12) << word;
        }
        // "Diagnostic" stands for the title and "File" for body text; at size 100 their heights
        // should differ by a factor of about 2.
        EXPECT_NEAR(heights[100]["Diagnostic"] / heights[100]["File"], 2.0, 0.2);
    }
}

// A printed page as a picture, at `dpi`.
QImage RenderedPage(const QString& pdf, int page, int dpi)
{
    // -singlefile writes the image as the stem plus ".png" with no page suffix, e.g.
    // out.pdf.page.png. If the tool fails, the QImage stays null and the callers assert on that.
    const QString stem = pdf + QStringLiteral(".page");
    Run(QStringLiteral("pdftoppm"), {"-r", QString::number(dpi), "-f", QString::number(page), "-l",
                                     QString::number(page), "-singlefile", "-png", pdf, stem});
    return QImage(stem + QStringLiteral(".png"));
}

// Pixels that are not paper-white from column `x` on.
int InkFrom(const QImage& page, int x)
{
    int ink = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int c = std::max(0, x); c < page.width(); ++c)
            ink += qGray(page.pixel(c, y)) < 240;
    return ink;
}

// The readiness table of a diesel record prints its headers whole (no
// "Sup/por/ted"), and inside the margins, also at a larger print size.
TEST_F(RecordPrint, TheReadinessTableKeepsItsHeadersWholeAndInsideThePage)
{
    // A diesel record from the test data folder.
    const QString record = testsupport::SourceDir() + "/tomvera/tests/data/diesel.obd";
    for (const int size : {100, 150}) {
        SCOPED_TRACE(size);
        renderer.PrintFontSize = size;
        PrintToPdf(renderer.FormatEOBD(record, true));
        QStringList words;
        for (const Word& w : PdfWords(pdf()))
            words << w.text;
        // A header split over lines would show up as fragments, so the whole words must appear
        // among the extracted words.
        for (const char* whole : {"Supported", "Passed", "Boost", "Comp", "Misf"})
            EXPECT_TRUE(words.contains(whole)) << whole << ": " << words.join(' ').toStdString();
        const int dpi = 30;
        const QImage page = RenderedPage(pdf(), 1, dpi);
        ASSERT_FALSE(page.isNull());
        // A4 is 210 mm wide, so the right edge of printable space lies at 200 mm; at 30 dpi that
        // is 200 / 25.4 × 30 ≈ 236.2. Checking from column 237 on, any ink there lies beyond the
        // margin.
        EXPECT_EQ(InkFrom(page, int((210.0 - 10.0) / 25.4 * dpi) + 1), 0);
    }
}

// The text starts at the printer's unprintable edge plus the paper keys,
// 3.1 cm lower at the top for the header band.
TEST_F(RecordPrint, MarginsFollowThePrinterEdgesAndThePaperKeys)
{
    // With no keys, left is the 10 mm printer edge and top is 10 + 31 = 41 mm. paper_left=15 gives
    // 10 + 15 = 25 mm; paper_top=5 gives 41 + 5 = 46 mm.
    const struct {
        const char* keys;
        double left, top;
    } cases[] = {
        {"", 10.0, 41.0},
        {"paper_left=15\r\n", 25.0, 41.0},
        {"paper_top=5\r\npaper_left=0\r\n", 10.0, 46.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Firma(c.keys);
        QTextDocument doc;
        doc.setHtml(QStringLiteral("<p>Bodystart of the record</p><p>second line</p>"));
        QFile::remove(pdf());
        auto printer = PdfPrinter(pdf());
        TfrmPrint preview;
        tomvera::CZV_Print print(preview, renderer);
        print.SuiteFolder = suite();
        print.PrintHtml(doc, printer.get());
        ASSERT_EQ(preview.PageCount(), 1);
        preview.PrintPages();
        bool found = false;
        // Every occurrence of the first body word on any page is checked within 1 mm of the
        // expected corner.
        for (const Word& w : PdfWords(pdf())) {
            if (w.text != "Bodystart")
                continue;
            found = true;
            EXPECT_NEAR(w.xMm, c.left, 1.0);
            EXPECT_NEAR(w.yMm, c.top, 1.0);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(RecordPrint, MarginsThatLeaveNoRoomAreAnError)
{
    // 150 mm plus 100 mm of paper margins is more than the 210 mm width of A4, leaving no room for
    // text.
    Firma("paper_left=150\r\npaper_right=100\r\n");
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("text"));
    auto printer = PdfPrinter(pdf());
    TfrmPrint preview;
    tomvera::CZV_Print print(preview, renderer);
    print.SuiteFolder = suite();
    // The layout reports this by throwing std::runtime_error instead of making pages.
    EXPECT_THROW(print.PrintHtml(doc, printer.get()), std::runtime_error);
}

// ---------------------------------------------------------------- car lists

QByteArray CarsFile(const QByteArray& manufacturers)
{
    // The INFO section gives the list's name and date for the cover; the manufacturer sections
    // follow as given.
    return "[INFO]\r\nNAME=Seznam\r\nDATE=13.12.2026\r\n" + manufacturers;
}

TEST_F(PrintTest, ACarListPrintsACoverAndAPagePerManufacturer)
{
    const QString cars = dir.filePath("list.cars");
    // Entry fields are split by three tabs: car, type and unit. The second manufacturer's entries
    // have only the first field.
    ASSERT_TRUE(WriteFileBytes(cars, CarsFile("[MANUF0]\r\nNAME=\x8Akoda\r\nECU0=Fabia\t\t\t1.2 TSI\t\t\tABS\r\n"
                                              "ECU1=Octavia\t\t\t2.0 TDI\t\t\tMotor\r\nECU2=Superb\t\t\t1.4\t\t\tAirbag\r\n"
                                              "[MANUF1]\r\nNAME=Volvo\r\nECU0=V40\r\nECU1=V60\r\nECU2=XC90\r\n")));
    tomvera::Formatter renderer;
    auto printer = PdfPrinter(pdf());
    TfrmPrint preview;
    tomvera::CZV_Print print(preview, renderer);
    print.SuiteFolder = suite();
    print.WebText = QStringLiteral("www.velstra.example");
    print.PrintCarsList(cars, printer.get());
    // A cover plus one page for each of the two manufacturers.
    ASSERT_EQ(preview.PageCount(), 3);
    preview.PrintPages();
    ASSERT_EQ(PdfPages(pdf()), 3);
    EXPECT_EQ(PdfInfo(pdf(), "Title"), "Seznam List of supported ECUs");
    const QString cover = PdfPageText(pdf(), 1);
    EXPECT_TRUE(cover.contains("Seznam"));
    EXPECT_TRUE(cover.contains("13.12.2026"));
    // The text tool may close up the blanks of "- 2 -".
    const auto number = [](int n) { return QRegularExpression(QStringLiteral("-\\s*%1\\s*-").arg(n)); };
    // The cover has no page number.
    EXPECT_FALSE(cover.contains(number(1)));
    const QString second = PdfPageText(pdf(), 2);
    EXPECT_TRUE(second.contains(number(2))) << second.toStdString();
    EXPECT_TRUE(second.contains(QString::fromUtf8("Škoda")));
    EXPECT_TRUE(second.contains("2.0 TDI"));
    EXPECT_TRUE(second.contains("www.velstra.example"));
    EXPECT_TRUE(second.contains("Seznam List of supported ECUs"));
    const QString third = PdfPageText(pdf(), 3);
    EXPECT_TRUE(third.contains(number(3)));
    EXPECT_TRUE(third.contains("XC90"));
    // Each manufacturer begins a new page, so page 3 holds none of the first manufacturer's
    // entries.
    EXPECT_FALSE(third.contains("Octavia"));
}

// A page target and canvas that record what is drawn.
class RecordingTarget : public velstra::TPageTarget, public velstra::TPageCanvas {
public:
    // Each drawing call becomes an Op tagged with the current page and the pen and font then in
    // effect. The tests can then look up where and how each text or line was drawn.
    enum Kind { KText, KLine, KPicture };
    struct Op {
        int page;
        Kind kind;
        QRect rect;  // text: its position; line: both ends; picture: its rectangle
        QString text;
        QColor pen;
        int penWidth;
        int fontSize;
    };
    // A fixed page of 2000 × 3000 units. With TextWidth at 10 units per character, positions come
    // out exact, e.g. "Seznam" is 60 wide, so it is centred at (2000 − 60) / 2 = 970.
    int W = 2000, H = 3000;
    int pages = 0;
    bool started = false, finished = false;
    QString title;
    std::vector<Op> ops;

    // The comma operator sets both fields: StartPages counts as page 1, and each OpenPage adds
    // one. Ops therefore carry page 1 for the cover.
    void StartPages() override { started = true, pages = 1; }
    void OpenPage() override { ++pages; }
    void FinishPages() override { finished = true; }
    int PageWidth() const override { return W; }
    int PageHeight() const override { return H; }
    void SetTitle(const QString& t) override { title = t; }
    TPageCanvas& Canvas() override { return *this; }

    void SetFont(const QString& family, int size, const QColor&) override
    {
        // Every font the list code chooses must use this family; the size is kept for TextHeight
        // and the ops.
        EXPECT_EQ(family, "Times New Roman");
        m_fontSize = size;
    }
    void SetPen(const QColor& c) override { m_pen = c; }
    void SetPenWidth(int w) override { m_penWidth = w; }
    int TextWidth(const QString& t) override { return 10 * static_cast<int>(t.size()); }
    // Twice the font size, e.g. 16 for the default size 8.
    int TextHeight(const QString&) override { return 2 * m_fontSize; }
    void TextOut(int x, int y, const QString& t) override
    {
        ops.push_back({pages, KText, QRect(x, y, 0, 0), t, m_pen, m_penWidth, m_fontSize});
    }
    void Line(int x1, int y1, int x2, int y2) override
    {
        ops.push_back({pages, KLine, QRect(QPoint(x1, y1), QPoint(x2, y2)), {}, m_pen, m_penWidth, m_fontSize});
    }
    void StretchDraw(const QRect& r, const QImage&) override
    {
        ops.push_back({pages, KPicture, r, {}, m_pen, m_penWidth, m_fontSize});
    }

    // Returns the first text op with this exact text, or nullptr if none was drawn.
    const Op* FindText(const QString& t) const
    {
        for (const Op& op : ops)
            if (op.kind == KText && op.text == t)
                return &op;
        return nullptr;
    }
    int Count(Kind kind, const QColor& pen = QColor()) const
    {
        // An invalid default colour means any pen; a valid colour counts only ops drawn with that
        // pen.
        int n = 0;
        for (const Op& op : ops)
            n += op.kind == kind && (!pen.isValid() || op.pen == pen);
        return n;
    }

private:
    // These defaults hold until the code under test first sets font, pen or width.
    int m_fontSize = 8;
    QColor m_pen = Qt::black;
    int m_penWidth = 1;
};

class CarsCanvas : public PrintTest {
protected:
    // Draws the list; the program folder is <dir>/Archive/, so logos lie in
    // <dir>/Data/Starter/Pictures/L1/.
    void DrawList(const QByteArray& manufacturers)
    {
        ASSERT_TRUE(WriteFileBytes(dir.filePath("list.cars"), CarsFile(manufacturers)));
        // DrawFile draws straight onto the recording target; the preview passed to CZV_Print is
        // not given pages here.
        DrawFile(dir.filePath("list.cars"));
    }
    void DrawFile(const QString& file)
    {
        tomvera::CZV_Print print(preview, renderer);
        print.SuiteFolder = suite();
        // Per the comment above, logos are sought relative to this program folder.
        print.ProgramFolder = suite() + "Archive/";
        print.WebText = QStringLiteral("www.velstra.example");
        print.DrawCarsList(file, target);
    }
    void Logo(const QString& relative)
    {
        // A 40 × 40 red JPEG, written under Data/Starter/Pictures with its folders made first.
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString path = suite() + "Data/Starter/Pictures/" + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(img.save(path, "JPG"));
    }
    tomvera::Formatter renderer;
    TfrmPrint preview;
    RecordingTarget target;
    // The pen colour the tests expect for the rule under an entry.
    const QColor silver{0xC0, 0xC0, 0xC0};
};

TEST_F(CarsCanvas, CoverHeadersAndColumnsSitWhereTheyBelong)
{
    DrawList("[MANUF0]\r\nNAME=Volvo\r\nECU0=a\t\t\tb\r\nECU1=Car\t\t\tType\t\t\tUnit\r\n");
    ASSERT_TRUE(target.finished);
    EXPECT_EQ(target.pages, 2);
    EXPECT_EQ(target.title, "Seznam List of supported ECUs");
    // x0 is the left edge of the text columns.
    const int W = target.W, H = target.H, x0 = 20;
    // Cover: the name centred at 30 % of the height, the date at 45 % / 60 %.
    const auto* name = target.FindText("Seznam");
    ASSERT_NE(name, nullptr);
    // "Seznam" is 60 units wide, so its corner is ((2000 − 60) / 2, 3000 × 0.3) = (970, 900). The
    // date goes to (900, 1800).
    EXPECT_EQ(name->rect.topLeft(), QPoint((W - 60) / 2, static_cast<int>(H * 0.3)));
    EXPECT_EQ(name->fontSize, 100);
    const auto* date = target.FindText("13.12.2026");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->rect.topLeft(), QPoint(static_cast<int>(W * 0.45), static_cast<int>(H * 0.6)));
    EXPECT_EQ(date->page, 1);
    // Page header: title, web text at the right, the page number centred.
    const auto* title = target.FindText(target.title);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->rect.topLeft(), QPoint(x0, 30));
    EXPECT_EQ(title->page, 2);
    // The web text has 19 characters, so it is 190 wide and ends 10 units from the right: 2000 −
    // 10 − 190 = 1800. "- 2 -" is 50 wide, so it starts at 975.
    EXPECT_EQ(target.FindText("www.velstra.example")->rect.topLeft(), QPoint(W - 10 - 190, 30));
    EXPECT_EQ(target.FindText("- 2 -")->rect.topLeft(), QPoint((W - 50) / 2, 30));
    // The manufacturer name sits at int(2000 × 0.07 + 35) = 175, and at 30 + 16 + 10 = 56
    // vertically.
    EXPECT_EQ(target.FindText("Volvo")->rect.topLeft(), QPoint(static_cast<int>(W * 0.07 + 35), 30 + 16 + 10));
    EXPECT_EQ(target.FindText("Volvo")->fontSize, 20);
    // "a", separator, "b": both letters kept, in columns 1 and 2.
    const auto* a = target.FindText("a");
    const auto* b = target.FindText("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->rect.left(), x0);
    // Columns start at x0, 0.28 × 2000 = 560 and 0.62 × 2000 = 1240.
    EXPECT_EQ(b->rect.left(), static_cast<int>(W * 0.28));
    EXPECT_EQ(a->rect.top(), b->rect.top());
    EXPECT_EQ(target.FindText("Unit")->rect.left(), static_cast<int>(W * 0.62));
    // The header rules are black and 2 wide; so is every later line.
    for (const auto& op : target.ops) {
        if (op.kind == RecordingTarget::KLine) {
            EXPECT_EQ(op.penWidth, 2);
            EXPECT_EQ(op.rect.left(), x0);
            EXPECT_EQ(op.rect.right(), x0 + W);
        }
    }
}

TEST_F(CarsCanvas, AnEntryWithAnEmptyFirstColumnGetsNoSilverLine)
{
    // Three entries; the second has an empty first column.
    DrawList("[MANUF0]\r\nNAME=Volvo\r\nECU0=V40\t\t\tT1\t\t\tABS\r\nECU1=\t\t\tT2\t\t\tMotor\r\nECU2=V60\r\n");
    // Only the two entries with a first column get a silver rule.
    EXPECT_EQ(target.Count(RecordingTarget::KLine, silver), 2);
    const int yT2 = target.FindText("T2")->rect.top();
    for (const auto& op : target.ops)
        if (op.kind == RecordingTarget::KLine && op.pen == silver) {
            EXPECT_NE(op.rect.top(), yT2 + 16);
        }
    // The next entry follows straight below the one without a line.
    EXPECT_EQ(target.FindText("V60")->rect.top(), yT2 + 16);
}

// 200 entries for one manufacturer overflow its first page. A manufacturer with no entries
// follows, then one with a single entry.
TEST_F(CarsCanvas, AManufacturerThatFillsThePageGoesOnOnANewPageWithItsHeaders)
{
    QByteArray m = "[MANUF0]\r\nNAME=Volvo\r\n";
    for (int e = 0; e < 200; ++e)
        m += "ECU" + QByteArray::number(e) + "=Car" + QByteArray::number(e) + "\r\n";
    m += "[MANUF1]\r\nNAME=Empty\r\n[MANUF2]\r\nNAME=Tatra\r\nECU0=T815\r\n";
    DrawList(m);
    // Cover, two Volvo pages, none for the manufacturer without entries, Tatra.
    EXPECT_EQ(target.pages, 4);
    EXPECT_EQ(target.FindText("Empty"), nullptr);
    std::map<int, int> lastEntryY;
    int firstOnThird = -1;
    for (const auto& op : target.ops) {
        if (op.kind != RecordingTarget::KText || !op.text.startsWith("Car"))
            continue;
        // No entry may start below 95 % of the height plus one row: 3000 × 0.95 + 16 = 2866.
        EXPECT_LE(op.rect.top(), target.H * 0.95 + 16) << op.text.toStdString();
        // Keeps the last entry's top per page, so the map ends up with one key per page that held
        // entries.
        lastEntryY[op.page] = op.rect.top();
        if (op.page == 3 && firstOnThird < 0)
            firstOnThird = op.text.mid(3).toInt();
    }
    ASSERT_EQ(lastEntryY.size(), 2u);
    // Page 2 holds more than 100 entries before the break, so page 3 starts past Car100.
    EXPECT_GT(firstOnThird, 100);
    // Page 3 repeats the page header and the manufacturer header.
    int headersOnThird = 0;
    // Page 3 must repeat exactly four header texts: title, page number, manufacturer and web text.
    for (const auto& op : target.ops)
        if (op.page == 3 && op.kind == RecordingTarget::KText
            && (op.text == target.title || op.text == "- 3 -" || op.text == "Volvo" || op.text == "www.velstra.example"))
            ++headersOnThird;
    EXPECT_EQ(headersOnThird, 4);
    EXPECT_NE(target.FindText("- 4 -"), nullptr);
    EXPECT_EQ(target.FindText("- 4 -")->page, 4);
    // Every entry printed once.
    for (int e : {0, firstOnThird - 1, firstOnThird, 199})
        EXPECT_NE(target.FindText(QStringLiteral("Car%1").arg(e)), nullptr) << e;
}

TEST_F(CarsCanvas, OnlyAPlainLogoNameInTheLogoFolderDrawsAPicture)
{
    // Creates the program folder that logo paths are resolved from.
    ASSERT_TRUE(QDir().mkpath(suite() + "Archive"));
    Logo("L1/good.jpg");
    // Lies one level above the logo folder, to see whether a path stepping out with either slash
    // is refused.
    Logo("x.jpg");  // reachable as "../x.jpg" from the logo folder
    ASSERT_TRUE(WriteFileBytes(suite() + "Data/Starter/Pictures/L1/broken.jpg", "not a picture"));
    const struct {
        const char* logo;
        bool drawn;
    } cases[] = {{"good.jpg", true}, {"../x.jpg", false}, {"..\\x.jpg", false}, {"missing.jpg", false},
                 {"broken.jpg", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logo);
        // A fresh target for each case, since ops from the previous round would otherwise add up.
        target = RecordingTarget();
        DrawList(QByteArray("[MANUF0]\r\nNAME=Volvo\r\nLOGO=") + c.logo + "\r\nECU0=V40\r\n");
        EXPECT_EQ(target.Count(RecordingTarget::KPicture), c.drawn ? 1 : 0);
        if (c.drawn) {
            QRect r;
            for (const auto& op : target.ops)
                if (op.kind == RecordingTarget::KPicture)
                    r = op.rect;
            // left 10, top y + 5; right int(W * 0.07 + 10), bottom int(y + 5 + W * 0.07)
            EXPECT_EQ(r, QRect(QPoint(10, 30 + 16 + 5), QPoint(150 - 1, 30 + 16 + 5 + 140 - 1)));
        }
    }
}

TEST_F(CarsCanvas, AMissingListMakesNoPage)
{
    // A file that does not exist, and then an empty path, must not even start pages.
    DrawFile(dir.filePath("none.cars"));
    EXPECT_FALSE(target.started);
    EXPECT_TRUE(target.ops.empty());
    DrawFile(QString());
    EXPECT_FALSE(target.started);
    // Through the preview too: the job keeps no page.
    auto printer = PdfPrinter(pdf());
    tomvera::CZV_Print print(preview, renderer);
    // The same missing list through the preview leaves it with no pages.
    print.PrintCarsList(dir.filePath("none.cars"), printer.get());
    EXPECT_EQ(preview.PageCount(), 0);
}

// ---------------------------------------------------------------- archive window

class WindowPrint : public RecordPrint {
protected:
    void SetUp() override
    {
        RecordPrint::SetUp();
        // The data folder for archive records and the program folder the window is given.
        ASSERT_TRUE(QDir().mkpath(suite() + "Data/Archive"));
        ASSERT_TRUE(QDir().mkpath(suite() + "Archive"));
        // Language 2, a data path pointing at the archive folder, and a company name for the
        // header check.
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=2\r\n[DataPath]\r\nFolder=" + suite()
                                                        + "Data/Archive/\r\n[Firma]\r\nname1=Autoservis Novak\r\n")));
        form = std::make_unique<tomvera::TForm1>(tomvera::TForm1Options{suite(), suite() + "Archive/"});
        form->SetWriteSettingsOnClose(false);
        // The print dialog is replaced by a lambda that counts each call. With answer false it
        // reports a cancel through done(false); otherwise it passes the printer on to
        // velstra::PdfPrintDialog aimed at pdf().
        form->PrintDialog = [this](QWidget* parent, QPrinter& printer, std::function<void(bool)> done) {
            ++dialogs;
            if (!answer) {
                done(false);
                return;
            }
            velstra::PdfPrintDialog(pdf())(parent, printer, std::move(done));
        };
        record = suite() + "Data/Archive/record.err";
        // FaultProtocol writes record.err into the suite folder; moving it into the archive folder
        // makes it a listed record of 60 faults, which the tests expect to fill at least two
        // pages.
        ASSERT_TRUE(QFile::rename(FaultProtocol(60), record));
    }
    // Shows the window and waits for its file list, which it builds once
    // shown, before a record is chosen.
    void ShowForm()
    {
        form->show();
        // The file list is built only after the window shows, so this waits for its first row
        // before a record is chosen.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->DiagModel()->RowAt(0) != nullptr; }));
    }
    // Chooses the record in the file grid, as a click does.
    void ChooseRecord(const QString& name)
    {
        auto* grid = Find<QTableView>(form.get(), "sgDiag");
        // Selects the row whose file name matches, in column 1. If none matches, the selection is
        // unchanged and the check on CurrentFile fails.
        for (int r = 0; r < form->DiagModel()->rowCount(); ++r)
            if (const tomvera::RowData* row = form->DiagModel()->RowAt(r); row && row->FileName == name)
                grid->setCurrentIndex(form->DiagModel()->index(r, 1));
        form->sgDiagClick();
        ASSERT_TRUE(form->CurrentFile.endsWith(name));
    }
    void TearDown() override
    {
        // The window goes before the base TearDown resets the language.
        form.reset();
        RecordPrint::TearDown();
    }
    std::unique_ptr<tomvera::TForm1> form;
    QString record;
    int dialogs = 0;
    bool answer = true;
};

TEST_F(WindowPrint, PrintingAtOnceAsksForThePrinterOnlyTheFirstTime)
{
    ShowForm();
    ChooseRecord("record.err");
    auto* now = form->findChild<QAction*>("mnuPrintNow");
    ASSERT_NE(now, nullptr);
    // Two runs of print-at-once: the dialog count stays at 1, so the chosen printer is kept for
    // the second run.
    for (int run = 1; run <= 2; ++run) {
        QFile::remove(pdf());
        now->trigger();
        // The status message is set at once, before printing finishes; the loop then waits for the
        // done message.
        EXPECT_EQ(Find<QStatusBar>(form.get(), "StatusBar1")->currentMessage(), "Printing...");
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Find<QStatusBar>(form.get(), "StatusBar1")->currentMessage() == "Print done"; }));
        EXPECT_EQ(dialogs, 1) << run;
        EXPECT_GE(PdfPages(pdf()), 2);
        EXPECT_TRUE(PdfPageText(pdf(), 1).contains("Autoservis Novak"));
        EXPECT_FALSE(form->PrintPreview()->isVisible());
        // The detail pane shows the record for the screen again.
        EXPECT_TRUE(Find<QWidget>(form.get(), "htmlDiag")->isVisible());
        EXPECT_FALSE(Find<QWidget>(form.get(), "imgPrinting")->isVisible());
    }
    // The preview asks every time, also after printing at once.
    form->findChild<QAction*>("mnuPrintWithPrev")->trigger();
    EXPECT_EQ(dialogs, 2);
    auto* preview = testsupport::WaitForWindow<TfrmPrint>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(Label(*preview), QStringLiteral("Page 1 of %1").arg(preview->PageCount()));
    QFile::remove(pdf());
    ASSERT_TRUE(testsupport::Click(preview, "btnPrint"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TfrmPrint>());
    EXPECT_GE(PdfPages(pdf()), 2);
    // The button keeps the last mode.
    EXPECT_FALSE(form->PrintNow);
    ASSERT_TRUE(testsupport::Click(form.get(), "btnPrint"));
    EXPECT_EQ(dialogs, 3);
    ASSERT_NE(testsupport::WaitForWindow<TfrmPrint>(), nullptr);
    // Cancel closes the preview opened by the button.
    ASSERT_TRUE(testsupport::Click(form->PrintPreview(), "btnCancel"));
}

TEST_F(WindowPrint, PrintingWithPreviewAsksEveryTimeAndTheScreenPageComesBack)
{
    ShowForm();
    ChooseRecord("record.err");
    auto* view = Find<QTextBrowser>(form.get(), "htmlDiag");
    // The screen HTML is kept so each round can check the detail pane was not replaced by the
    // print layout.
    const QString screen = view->toHtml();
    for (int run = 1; run <= 2; ++run) {
        form->findChild<QAction*>("mnuPrintWithPrev")->trigger();
        EXPECT_EQ(dialogs, run);
        auto* preview = testsupport::WaitForWindow<TfrmPrint>();
        ASSERT_NE(preview, nullptr);
        // While the preview is open, the pane still shows the screen page.
        EXPECT_EQ(view->toHtml(), screen) << run;
        EXPECT_TRUE(view->isVisible());
        QFile::remove(pdf());
        ASSERT_TRUE(testsupport::Click(preview, "btnPrint"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TfrmPrint>());
        EXPECT_GE(PdfPages(pdf()), 2);
    }
    // Print at once after the preview: the printer is known already.
    form->findChild<QAction*>("mnuPrintNow")->trigger();
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return Find<QStatusBar>(form.get(), "StatusBar1")->currentMessage() == "Print done"; }));
    // Print-at-once after two previews uses the printer already chosen and does not ask again.
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(view->toHtml(), screen);
}

TEST_F(WindowPrint, ACancelledPrintDialogPrintsNothing)
{
    ShowForm();
    ChooseRecord("record.err");
    // Every dialog call from here on reports a cancel.
    answer = false;
    form->findChild<QAction*>("mnuPrintNow")->trigger();
    form->findChild<QAction*>("mnuPrintWithPrev")->trigger();
    // The event loop runs 200 ms so any deferred print work would have started before the checks.
    testsupport::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(dialogs, 2);
    // A cancelled dialog leaves no printer chosen, no preview open and no PDF written.
    EXPECT_FALSE(form->PrinterChosen);
    EXPECT_FALSE(form->PrintPreview()->isVisible());
    EXPECT_FALSE(QFile::exists(pdf()));
}

TEST_F(WindowPrint, APictureRecordPrintsThePicture)
{
    // A dark blue label picture, taken as a record of its own.
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    ASSERT_TRUE(img.save(suite() + "Data/Archive/label.png", "PNG"));
    ShowForm();
    form->ShowRecord(suite() + "Data/Archive/label.png");
    form->findChild<QAction*>("mnuPrintWithPrev")->trigger();
    auto* preview = testsupport::WaitForWindow<TfrmPrint>();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->PageCount(), 1);
    // The picture is on the page: dark pixels in the shown sheet.
    const QImage shown = preview->ShownPicture().toImage();
    int dark = 0;
    // Every second pixel is sampled. Qt::darkBlue is (0, 0, 128), which passes blue > 100 and red
    // < 50, while white and black fail.
    for (int y = 0; y < shown.height(); y += 2)
        for (int x = 0; x < shown.width(); x += 2)
            dark += qBlue(shown.pixel(x, y)) > 100 && qRed(shown.pixel(x, y)) < 50;
    EXPECT_GT(dark, 100);
    ASSERT_TRUE(testsupport::Click(preview, "btnPrint"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TfrmPrint>());
    EXPECT_EQ(PdfPages(pdf()), 1);
    // After printing, the window shows the picture record again.
    EXPECT_TRUE(Find<QWidget>(form.get(), "imgBitmap")->isVisible());
}

// Everything printed lies inside the page: a picture wider than the text
// (or taller than a page) is printed smaller, whole, between the margins.
TEST_F(WindowPrint, PicturesLargerThanThePageArePrintedWholeInsideIt)
{
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{"wide.png", QSize(3000, 500)}, {"tall.png", QSize(400, 5000)}};
    ShowForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Blue, with a red band along the right and the bottom edge.
        QImage img(c.size, QImage::Format_RGB32);
        img.fill(Qt::darkBlue);
        // The last tenth of the width and of the height is red; e.g. for the wide picture, x ≥
        // 2700 or y ≥ 450.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (x >= img.width() * 9 / 10 || y >= img.height() * 9 / 10)
                    img.setPixel(x, y, qRgb(255, 0, 0));
        ASSERT_TRUE(img.save(suite() + "Data/Archive/" + c.name, "PNG"));
        form->ShowRecord(suite() + "Data/Archive/" + c.name);
        QFile::remove(pdf());
        form->mnuPrintNowClick();
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] { return Find<QStatusBar>(form.get(), "StatusBar1")->currentMessage() == "Print done"; }));
        ASSERT_EQ(PdfPages(pdf()), 1);
        const int dpi = 30;
        const QImage page = RenderedPage(pdf(), 1, dpi);
        ASSERT_FALSE(page.isNull());
        // The right edge is taken from the form's own printer layout: full width in points
        // converted to millimetres, minus the right margin, then to pixels at 30 dpi, plus one.
        const QMarginsF edges = form->Printer().pageLayout().margins(QPageLayout::Millimeter);
        const double widthMm = form->Printer().pageLayout().fullRectPoints().width() * kMmPerPoint;
        const int right = int((widthMm - edges.right()) / 25.4 * dpi) + 1;
        EXPECT_EQ(InkFrom(page, right), 0) << "right edge at " << right << " of " << page.width();
        int red = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                red += qRed(page.pixel(x, y)) > 200 && qBlue(page.pixel(x, y)) < 80;
        // Red pixels on the page show that the picture's far edges were printed and not cut off.
        EXPECT_GT(red, 20);   // the picture's far edges are on the page
    }
}

// ---------------------------------------------------------------- screenshots

// The window made larger, as a user would to read the page.
void SaveLarge(TfrmPrint& preview, const QString& name, const QString& lang)
{
    // Resizes the window and then waits up to 2 s for the panel to grow past 700 pixels before
    // grabbing.
    preview.resize(700, 900);
    testsupport::PumpUntil([&] { return Find<QWidget>(&preview, "pnlPreview")->height() > 700; }, 2000);
    // The name gains the language and, when QT_SCALE_FACTOR is set to anything but 1, a scale
    // suffix, e.g. tomvera_print_record_large_en_x2.png.
    QString file = testsupport::ScreenshotDir() + "/" + name + "_" + lang;
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty() && scale != "1")
        file += "_x" + QString::fromLatin1(scale);
    EXPECT_TRUE(preview.grab().save(file + ".png", "PNG"));
}

TEST_F(RecordPrint, PreviewScreenshots)
{
    // The company keys include non-ASCII bytes, so the header shows accented text in the
    // screenshots.
    Firma("name1=Autoservis Nov\xE1k\r\nname2=Nov\xE1k a syn\r\nstreet1=Poln\xED 3\r\ncity=Brno\r\n"
          "email=servis@novak.example\r\n");
    const QString record = FaultProtocol(12);
    const QString cars = dir.filePath("list.cars");
    ASSERT_TRUE(WriteFileBytes(cars, CarsFile("[MANUF0]\r\nNAME=\x8Akoda\r\nECU0=Fabia\t\t\t1.2 TSI\t\t\tABS\r\n"
                                              "ECU1=\t\t\t1.4 TDI\t\t\tMotor\r\nECU2=Octavia\t\t\t2.0 TDI\t\t\tAirbag\r\n")));
    // Each round selects the language value paired with its tag; TearDown restores 1 afterwards.
    for (const auto& [lang, bit] : {std::pair{"cs", 1}, std::pair{"en", 2}}) {
        tomvera::LangSelect(bit);
        // One printer serves both previews of a round; neither prints, so no PDF is written.
        auto printer = PdfPrinter(pdf());
        {
            tomvera::THtmlView view;
            view.SetPage(renderer.FormatDiag(record, true));
            TfrmPrint preview;
            tomvera::CZV_Print print(preview, renderer);
            print.SuiteFolder = suite();
            print.PrintHtml(*view.document(), printer.get());
            preview.open();
            ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
            testsupport::SaveScreenshot(&preview, "tomvera_print_record", lang);
            SaveLarge(preview, "tomvera_print_record_large", lang);
            preview.reject();
        }
        {
            TfrmPrint preview;
            tomvera::CZV_Print print(preview, renderer);
            print.SuiteFolder = suite();
            print.WebText = QStringLiteral("www.velstra.example");
            print.PrintCarsList(cars, printer.get());
            preview.open();
            ASSERT_TRUE(testsupport::PumpUntil([&] { return preview.isVisible(); }));
            // Page 1 of a car list is the cover, so Next moves to the first manufacturer's page
            // before the shot.
            ASSERT_TRUE(testsupport::Click(&preview, "btnNext"));
            testsupport::SaveScreenshot(&preview, "tomvera_print_cars", lang);
            SaveLarge(preview, "tomvera_print_cars_large", lang);
            preview.reject();
        }
    }
}

} // namespace
