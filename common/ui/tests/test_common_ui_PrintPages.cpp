// The page store: own pages recorded at the printer's resolution, external
// pages that stay their owner's, printing to a PDF file.
#include "common/ui/PrintPages.h"
#include "testsupport/testsupport_ui.h"
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_common_ui_PrintPages"));

std::unique_ptr<QPrinter> PdfPrinter(const QString& path)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    return printer;
}

TEST(PrintPages, OwnJobOpensItsFirstPageAtThePrintersResolution)
{
    QTemporaryDir dir;
    auto printer = PdfPrinter(dir.filePath("a.pdf"));
    velstra::TPrintPages pages;
    pages.StartPages(printer.get(), false);
    ASSERT_EQ(pages.PageCount(), 1);
    ASSERT_NE(pages.Canvas(), nullptr);
    EXPECT_EQ(pages.PageWidth(), printer->width());
    EXPECT_EQ(pages.PageHeight(), printer->height());
    // Fonts measure as on paper: 72 points are one inch of printer pixels.
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSize(72);
    pages.Canvas()->setFont(f);
    EXPECT_EQ(QFontInfo(pages.Canvas()->font()).pixelSize(), printer->logicalDpiY());
    pages.OpenPage();
    EXPECT_EQ(pages.PageCount(), 2);
    pages.FinishPages();
    EXPECT_EQ(pages.Canvas(), nullptr);
}

TEST(PrintPages, ExternalPagesStayTheirOwnersAndNullIsIgnored)
{
    QTemporaryDir dir;
    auto printer = PdfPrinter(dir.filePath("a.pdf"));
    auto owned = std::make_unique<QPicture>();
    {
        velstra::TPrintPages pages;
        pages.StartPages(printer.get(), true);
        EXPECT_EQ(pages.PageCount(), 0);
        EXPECT_EQ(pages.Canvas(), nullptr);
        pages.AddPage(owned.get());
        pages.AddPage(nullptr);
        EXPECT_EQ(pages.PageCount(), 1);
        EXPECT_EQ(pages.Page(0), owned.get());
        EXPECT_EQ(pages.Page(1), nullptr);
        EXPECT_EQ(pages.Page(-1), nullptr);
    }
    // The store is gone; the owner's page is whole (ASan sees a double free).
    QPainter p(owned.get());
    p.drawLine(0, 0, 1, 1);
}

} // namespace
