// The preview's page placement arithmetic, its count texts, and own pages
// landing on paper where they were drawn.
#include "common/ui/PrintPages.h"
#include "common/ui/PrintPreview.h"
#include "testsupport/testsupport_ui.h"
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_common_ui_PrintPreview"));

using velstra::ComputePreviewGeometry;
using velstra::PreviewGeometry;

TEST(PreviewGeometry, FitsThePageAndPutsTheShadowBelowRight)
{
    const struct {
        const char* what;
        int pageW, pageH, panelW, panelH;
        QRect picture;
    } cases[] = {
        // A wide page fills the width (less 5) and is centred vertically.
        {"wide", 4000, 1000, 505, 405, QRect(0, 137, 500, 125)},
        // A tall page fills the height (less 5) and is centred horizontally.
        {"tall", 1000, 2000, 505, 405, QRect(150, 0, 200, 400)},
        // Same proportion as the area: the height decides.
        {"equal", 500, 400, 505, 405, QRect(0, 0, 500, 400)},
        // Sizes truncate, halvings round toward zero.
        {"odd", 2100, 2970, 420, 300, QRect(103, 0, 208, 295)},
        {"odd wide", 2970, 2100, 300, 420, QRect(0, 103, 295, 208)},
    };
    for (const auto& c : cases) {
        const PreviewGeometry g = ComputePreviewGeometry(c.pageW, c.pageH, c.panelW, c.panelH);
        EXPECT_EQ(g.picture, c.picture) << c.what;
        EXPECT_EQ(g.shadow, c.picture.translated(5, 5)) << c.what;
    }
}

TEST(PreviewGeometry, NothingToPlaceGivesEmptyRectangles)
{
    for (const auto& [pw, ph, w, h] : {std::tuple{0, 100, 500, 400}, std::tuple{100, 0, 500, 400},
                                       std::tuple{100, 100, 5, 400}, std::tuple{100, 100, 500, 3},
                                       std::tuple{100000, 1, 50, 50}}) {
        const PreviewGeometry g = ComputePreviewGeometry(pw, ph, w, h);
        EXPECT_TRUE(g.picture.isEmpty()) << pw << "x" << ph << " in " << w << "x" << h;
        EXPECT_TRUE(g.shadow.isEmpty());
    }
}

TEST(PreviewTexts, CountsFillThePlaceholdersInOrder)
{
    EXPECT_EQ(velstra::FormatCounts("Page %d of %d", {3, 21}), "Page 3 of 21");
    EXPECT_EQ(velstra::FormatCounts("%d pages!\nSure?", {1500}), "1500 pages!\nSure?");
    // Too few numbers, or a lone percent: the rest stays as written.
    EXPECT_EQ(velstra::FormatCounts("Page %d of %d", {3}), "Page 3 of %d");
    EXPECT_EQ(velstra::FormatCounts("100% %d", {7}), "100% 7");
}

// What an own page holds at (x, y) printer pixels reaches the paper at the
// printable area's corner plus (x, y), at its size: one inch is one inch.
TEST(PrintPages, OwnPagesPrintWhereTheyWereDrawn)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("own.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    velstra::TPrintPages pages;
    pages.StartPages(&printer, false);
    const int inch = printer.logicalDpiX();
    for (int i = 0; i < 2; ++i) {
        if (i > 0)
            pages.OpenPage();
        QPainter* c = pages.Canvas();
        QFont f(QStringLiteral("Times New Roman"));
        f.setPointSize(36);  // half an inch
        c->setFont(f);
        const QFontMetrics fm(c->font(), c->device());
        c->drawText(inch, inch + fm.ascent(), QStringLiteral("Marker%1").arg(i + 1));
    }
    pages.FinishPages();
    pages.Title = QStringLiteral("Own pages");
    pages.PrintPages();

    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForStarted(20000)) << "pdftotext is missing: scripts/install-deps.sh installs poppler-utils";
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">(Marker\\d)</word>"));
    int found = 0;
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        ++found;
        const double mm = 25.4 / 72.0;
        EXPECT_NEAR(m.captured(1).toDouble() * mm, 10 + 25.4, 0.5) << m.captured(5).toStdString();
        EXPECT_NEAR(m.captured(2).toDouble() * mm, 10 + 25.4, 1.5);
        // The line is about 36 points high, as drawn.
        EXPECT_NEAR(m.captured(4).toDouble() - m.captured(2).toDouble(), 36 * 1.15, 8);
    }
    EXPECT_EQ(found, 2);
}

} // namespace
