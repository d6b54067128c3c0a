// EOBD records in the archive window: the EOBD view lists the records, the
// detail pane shows their pages with the readiness pictures, a record newer
// than the program shows its warning box, a record prints through the print
// road, and screenshots of a petrol, a diesel and a damaged record.
#include "common/ui/PrintDialog.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/HtmlImages.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Form1.h"
#include <gtest/gtest.h>
#include <QAction>
#include <QtMath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QScrollBar>
#include "tomvera/ui/HtmlViewFit.h"

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Eobd"));

using testsupport::Find;
using testsupport::WriteFileBytes;
using tomvera::TForm1;

// Builds the path of a checked-in record under the source tree's tomvera/tests/data folder; for
// "petrol.obd" it gives SourceDir() + "/tomvera/tests/data/petrol.obd".
QString Fixture(const char* name)
{
    return testsupport::SourceDir() + QStringLiteral("/tomvera/tests/data/") + QString::fromLatin1(name);
}

// Each test gets its own home and temporary suite folder, holding three EOBD records and one fault
// protocol in Data/Archive. Open must run before Choose, Listed, Pane or Pictures, since they all
// reach through form.
class EobdWindow : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    // Empty until Open builds it. It is reset in TearDown, and in Screenshots between languages,
    // so that each Open makes a fresh window.
    std::unique_ptr<TForm1> form;
    QString suite() const { return dir.path() + "/"; }
    // This folder goes into the ini's DataPath Folder key in Open, so the window lists its files
    // from here.
    QString archive() const { return suite() + "Data/Archive/"; }

    void SetUp() override
    {
        // The Czech default locale is set before any window exists. TearDown puts the system
        // locale back so later tests do not inherit it.
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
        ASSERT_TRUE(QDir().mkpath(archive()));
        ASSERT_TRUE(QDir().mkpath(suite() + "Archive"));
        // A fixture that fails to copy stops setup through ASSERT, so no test runs against a
        // partial archive.
        for (const char* name : {"petrol.obd", "diesel.obd", "badcrc.obd"})
            ASSERT_TRUE(QFile::copy(Fixture(name), archive() + name));
        // A fault protocol, which the EOBD view leaves out.
        ASSERT_TRUE(WriteFileBytes(archive() + "motor.err", "[INFO]\r\nSerial=ZV-04711\r\n"));
    }
    void TearDown() override
    {
        // The window is destroyed first, while its locale and language are still in force; then
        // the locale and language selection 1 are restored.
        form.reset();
        QLocale::setDefault(QLocale::system());
        tomvera::LangSelect(1);
    }
    // Writes Belvane.ini with the given language, the archive folder and a company name before the
    // window is built. It then shows the window and pumps events until the diagnostic model has a
    // first row, and finally switches the list to the EOBD view.
    void Open(int language)
    {
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=" + QString::number(language)
                                                        + "\r\n[DataPath]\r\nFolder=" + archive()
                                                        + QString::fromUtf8("\r\n[Firma]\r\nname1=Autoservis Novák\r\n"))));
        form = std::make_unique<TForm1>(tomvera::TForm1Options{suite(), suite() + "Archive/"});
        form->SetWriteSettingsOnClose(false);
        form->setMinimumSize(1000, 700);
        form->show();
        // PumpUntil runs the event loop until the condition holds; if row 0 never appears, the
        // ASSERT fails.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->DiagModel()->RowAt(0) != nullptr; }));
        // What the EOBD view button does: its header text and its list.
        form->DiagModel()->SetHeaderText(1, tomvera::GetLangText(13));
        form->LoadFileList(tomvera::ViewEobd);
    }
    QStringList Listed() const
    {
        // Only non-null rows count. Sorting makes the comparison independent of the grid's order.
        QStringList names;
        for (int r = 0; r < form->DiagModel()->rowCount(); ++r)
            if (const tomvera::RowData* row = form->DiagModel()->RowAt(r))
                names << row->FileName;
        names.sort();
        return names;
    }
    // Chooses the record in the file grid, as a click does.
    void Choose(const QString& name)
    {
        // If no row has the name, the current index stays where it was, and the ASSERT on
        // CurrentFile below fails.
        auto* grid = Find<QTableView>(form.get(), "sgDiag");
        for (int r = 0; r < form->DiagModel()->rowCount(); ++r)
            if (const tomvera::RowData* row = form->DiagModel()->RowAt(r); row && row->FileName == name)
                grid->setCurrentIndex(form->DiagModel()->index(r, 1));
        // The click handler is called directly inside Guarded after the index is set, not through
        // a mouse event.
        form->Guarded([this] { form->sgDiagClick(); });
        // CurrentFile holds the full path, for example archive() + "diesel.obd".
        ASSERT_EQ(form->CurrentFile, archive() + name);
    }
    tomvera::THtmlView* Pane() const { return Find<tomvera::THtmlView>(form.get(), "htmlDiag"); }
    // The pictures of the shown page by name, each with what the window
    // answered for it.
    std::vector<std::pair<QString, QImage>> Pictures() const
    {
        // Walks every fragment of every block and keeps only the image fragments. Each url is
        // mapped to a name through ImageNameFromUrl, and the image comes from the resource the
        // document holds for that url; a null QImage means none was supplied.
        std::vector<std::pair<QString, QImage>> out;
        QTextDocument* doc = Pane()->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (!f.isImageFormat())
                    continue;
                const QString url = f.toImageFormat().name();
                out.emplace_back(tomvera::ImageNameFromUrl(QUrl(url)),
                                 doc->resource(QTextDocument::ImageResource, QUrl(url)).value<QImage>());
            }
        return out;
    }
};

TEST_F(EobdWindow, TheViewListsTheRecordsAndShowsTheirPages)
{
    Open(2);
    // motor.err is missing from the list: only the three .obd files appear.
    EXPECT_EQ(Listed(), (QStringList{"badcrc.obd", "diesel.obd", "petrol.obd"}));

    struct Case {
        const char* name;
        int cells;          // monitor pictures on the page
        const char* title;
        bool notice;
    };
    // Petrol and the damaged record each carry 22 monitor pictures and diesel carries 32. Only
    // badcrc must show the CRC notice.
    const Case cases[] = {
        {"petrol.obd", 22, "(E)OBD measurement results", false},
        {"diesel.obd", 32, "Attachment to emission measurement", false},
        {"badcrc.obd", 22, "(E)OBD measurement results", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(c.name);
        ASSERT_TRUE(Pane()->isVisible());
        const QString text = Pane()->toPlainText();
        EXPECT_TRUE(text.contains(c.title)) << qPrintable(text);
        // The notice is compared both ways, so a sound record that shows it fails as well.
        EXPECT_EQ(text.contains("File damaged - invalid CRC code!"), c.notice);
        const auto pictures = Pictures();
        EXPECT_EQ(static_cast<int>(pictures.size()), c.cells);
        for (const auto& [name, image] : pictures) {
            // Every picture must be one of the two readiness images and must resolve to a real
            // image.
            EXPECT_TRUE(name == "::OK" || name == "::ERR") << qPrintable(name);
            EXPECT_FALSE(image.isNull()) << qPrintable(name);
        }
    }
    // The diesel record's two units and its codes.
    Choose("diesel.obd");
    // Diesel is chosen again so the pane holds its page for the checks on both units, the fault
    // codes and the counters.
    const QString text = Pane()->toPlainText();
    EXPECT_TRUE(text.contains("ECU nr.1"));
    EXPECT_TRUE(text.contains("ECU nr.2"));
    EXPECT_TRUE(text.contains("ECU address: 0x7E8"));
    EXPECT_TRUE(text.contains("P2002, P0401, P2463"));
    EXPECT_TRUE(text.contains("Total 3 faults."));
    EXPECT_TRUE(text.contains("Working time with active DTC: 95 minutes"));
}

TEST_F(EobdWindow, ANewerRecordShowsItsWarningAndStillItsPage)
{
    // Written into the archive before Open, so the window lists it with the fixtures; version=257
    // makes it newer than the program.
    ASSERT_TRUE(WriteFileBytes(archive() + "newer.obd", "[Info]\r\nversion=257\r\nVIN=TMB1\r\n[EOBD]\r\nMIL=1\r\n"));
    Open(2);
    Choose("newer.obd");
    // The box is looked up by its title after choosing the record, and it is expected to hold the
    // Czech warning text with a warning icon.
    auto* box = testsupport::WaitForWindow<QMessageBox>(
        [](QMessageBox* b) { return b->windowTitle() == QString::fromUtf8("Špatná verze souboru"); });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QString::fromUtf8("Verze souboru je vyšší než podporovaná! Nainstalujte novější verzi "
                                             "programu Archive. Pokud budete pokračovat mohou se vyskytnout chyby!"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    // After the box is accepted, the pane must still render the record's MIL line.
    box->accept();
    EXPECT_TRUE(Pane()->toPlainText().contains("MIL state: Lit"));
}

TEST_F(EobdWindow, ARecordPrintsThroughThePrintRoad)
{
    Open(2);
    const QString pdf = dir.filePath("out.pdf");
    // Printing goes to out.pdf, whose size and text are checked below.
    form->PrintDialog = velstra::PdfPrintDialog(pdf);
    Choose("diesel.obd");
    // The screen HTML is kept so that, after printing, the pane can be compared with it exactly.
    const QString screen = Pane()->toHtml();
    form->findChild<QAction*>("mnuPrintNow")->trigger();
    // Printing counts as finished only when the status bar shows "Print done".
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return Find<QStatusBar>(form.get(), "StatusBar1")->currentMessage() == "Print done"; }));
    ASSERT_TRUE(QFileInfo(pdf).size() > 0);
    QProcess p;
    // pdftotext -layout writes the PDF's text to standard output ("-"), and waitForFinished allows
    // it up to 60 seconds.
    p.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(60000)) << "pdftotext is missing: scripts/install-deps.sh installs poppler-utils";
    const QString printed = QString::fromUtf8(p.readAllStandardOutput());
    // Only the part of the company name before the accented letter is searched for.
    EXPECT_TRUE(printed.contains("Autoservis Nov")) << qPrintable(printed);
    EXPECT_TRUE(printed.contains("Attachment to emission measurement"));
    EXPECT_TRUE(printed.contains("P2002, P0401, P2463"));
    // The pane holds the screen page again.
    EXPECT_TRUE(Pane()->isVisible());
    EXPECT_EQ(Pane()->toHtml(), screen);
}

TEST_F(EobdWindow, Screenshots)
{
    // Language 1 saves as "cs" and 2 as "en". Each round opens a new window and resets it at the
    // end, so the next Open starts from scratch.
    for (const int language : {1, 2}) {
        Open(language);
        const QString lang = language == 1 ? "cs" : "en";
        for (const char* name : {"petrol", "diesel", "badcrc"}) {
            Choose(QString::fromLatin1(name) + ".obd");
            testsupport::SaveScreenshot(form.get(), QStringLiteral("tomvera_eobd_") + name, lang);
        }
        // The end of the diesel page: codes, counters and lamp of both units.
        Choose("diesel.obd");
        // Scrolling to the maximum brings the bottom of the diesel page into view for the extra
        // screenshot.
        Pane()->verticalScrollBar()->setValue(Pane()->verticalScrollBar()->maximum());
        testsupport::SaveScreenshot(form.get(), QStringLiteral("tomvera_eobd_diesel_end"), lang);
        form.reset();
    }
}

// ---- the viewer's fitting ----

TEST(HtmlViewFit, PixelWidthsOfCellStylesBecomeAttributes)
{
    struct Case {
        const char* html;
        const char* expected;
    };
    // A td or th with a pixel width in its style gains a width attribute holding the whole number,
    // for example 20PX becomes width="20", and tag and unit case do not matter. Percent widths, an
    // existing width attribute, max-width, a width in another attribute and a tr are all left as
    // they are. Every cell in a run is handled.
    const Case cases[] = {
        {"<td style=\"white-space: nowrap; width: 1px; vertical-align: top;\"><b>x</b></td>",
         "<td style=\"white-space: nowrap; width: 1px; vertical-align: top;\" width=\"1\"><b>x</b></td>"},
        {"<TH STYLE=\"WIDTH: 20PX\">", "<TH STYLE=\"WIDTH: 20PX\" width=\"20\">"},
        {"<th style=\"width: 17.5%\">&nbsp;</th>", "<th style=\"width: 17.5%\">&nbsp;</th>"},
        {"<td width=\"5\" style=\"width: 1px\">", "<td width=\"5\" style=\"width: 1px\">"},
        {"<td style=\"max-width: 1px\">", "<td style=\"max-width: 1px\">"},
        {"<td title=\"width: 3px\">", "<td title=\"width: 3px\">"},
        {"<td>a</td><tr style=\"width: 1px\">", "<td>a</td><tr style=\"width: 1px\">"},
        {"<td style=\"width: 1px\">a</td><td style=\"width:2px;\">b", "<td style=\"width: 1px\" width=\"1\">a</td><td style=\"width:2px;\" width=\"2\">b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tomvera::CellWidthsAsAttributes(QString::fromLatin1(c.html)), QString::fromLatin1(c.expected)) << c.html;
}

TEST(HtmlViewFit, AHairlineOverflowShowsNoScrollBarButAWidePageDoes)
{
    tomvera::THtmlView view;
    view.resize(600, 300);
    view.show();
    // Many bordered columns: the collapsed borders round the table wider.
    QString cells;
    // Seventeen cells with collapsed 1px borders make the table's rounded width overshoot the
    // viewport by a few pixels at some sizes.
    for (int i = 0; i < 17; ++i)
        cells += "<td>x</td>";
    const QString style = "<style>table, td {border: 1px solid black; border-collapse: collapse;}</style>";
    bool sawHairline = false;
    // Sweeps the 81 widths from 560 to 640 px. Here over is the document width rounded up, minus
    // the viewport width. It must never exceed 4 px, and whenever it is positive the horizontal
    // bar must be forced off.
    for (int width = 560; width <= 640; ++width) {
        view.resize(width, 300);
        view.SetPage("<html>" + style + "<body><table><tr>" + cells + "</tr></table></body></html>");
        QApplication::processEvents();
        const int over = qCeil(view.document()->size().width()) - view.viewport()->width();
        ASSERT_LE(over, 4) << width;
        if (over > 0) {
            sawHairline = true;
            EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << width;
        }
    }
    // At least one width must have overflowed; otherwise the policy check inside the loop never
    // ran.
    EXPECT_TRUE(sawHairline);
    // A line that cannot wrap still scrolls.
    view.SetPage("<html><body><table><tr><td style=\"white-space: nowrap;\">" + QString(300, 'W')
                 + "</td></tr></table></body></html>");
    QApplication::processEvents();
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 100);
}

} // namespace
