#include "common/ui/SurfaceColours.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/GraphSettings.h"
#include "tomvera/Lang.h"
#include "tomvera/SimpleGraph.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/GraphImage.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <algorithm>
#include <cmath>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_GraphImage"));

using namespace tomvera;
using testsupport::WriteFileBytes;

TEST(GraphText, AnchorsPlaceTheTextAroundItsPoint)
{
    // A text 40 x 10 drawn at (100, 50).
    const std::pair<int, QPoint> cases[] = {{1, {100, 50}}, {2, {100, 45}}, {3, {100, 40}},
                                            {4, {80, 50}},  {5, {80, 45}},  {6, {80, 40}},
                                            {7, {60, 50}},  {8, {60, 45}},  {9, {60, 40}}};
    for (auto [anchor, at] : cases)
        EXPECT_EQ(TextTopLeft(100, 50, 40, 10, anchor), at) << anchor;
    EXPECT_EQ(TextTopLeft(100, 50, 41, 11, 5), QPoint(80, 45));   // halves truncate
}

// The wide lines set into the pixels cover, along a row or a column, what
// QPainter's square-capped pen of width 2 covers; the picture's edges clip.
TEST(GraphText, WideLinesAlongRowsAndColumnsMatchThePainter)
{
    const QRect lines[] = {{10, 10, 0, 30}, {10, 40, 0, -30}, {5, 7, 40, 0}, {45, 7, -40, 0}, {20, 20, 0, 0},
                           {0, 0, 0, 15},   {63, 5, 0, 50},   {-1, 30, 70, 0}, {30, 63, 0, 5}, {1, 1, 0, 0}};
    for (const QRect& l : lines) {
        const int x1 = l.x(), y1 = l.y(), x2 = l.x() + l.width(), y2 = l.y() + l.height();
        QImage mine(64, 64, QImage::Format_RGB32), theirs(64, 64, QImage::Format_RGB32);
        mine.fill(Qt::black);
        theirs.fill(Qt::black);
        {
            TGraphImageHost host(&mine);
            host.GraphSetPenColor(0x00FFFF);
            host.GraphDrawLine(x1, y1, x2, y2, 2, 0);
        }
        {
            QPainter p(&theirs);
            p.setPen(QPen(QColor(255, 255, 0), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.drawLine(x1, y1, x2, y2);
        }
        EXPECT_EQ(mine, theirs) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
}

// Gathered wide lines give the picture that writing each at once gives,
// whatever is drawn between them: runs of many colours in one column, more
// layers than the host keeps, thin lines and texts over gathered pixels,
// colours coming back after others, lines leaving the picture.
TEST(GraphText, GatheredLinesKeepTheDrawingOrderOfAnyMix)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        QImage gathered(160, 120, QImage::Format_RGB32), direct(160, 120, QImage::Format_RGB32);
        gathered.fill(Qt::white);
        direct.fill(Qt::white);
        TGraphImageHost g(&gathered), d(&direct);
        d.SetBatchLines(false);
        uint32_t r = seed * 2654435761u;
        auto next = [&](int n) {
            r = r * 1103515245u + 12345u;
            return int((r >> 8) % uint32_t(n));
        };
        const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x00FFFF};
        const int ops = 60 + next(400);
        for (int i = 0; i < ops; ++i) {
            const int kind = next(100);
            const int x1 = next(180) - 10, y1 = next(140) - 10;
            int x2 = x1, y2 = next(140) - 10;
            if (kind < 40) {
                // A column's run, as the traces draw most.
            } else if (kind < 75) {
                x2 = x1 + next(9) - 4;
            } else if (kind < 80) {
                y2 = y1;
                x2 = next(180) - 10;
            }
            for (TGraphImageHost* h : {&g, &d}) {
                if (kind < 80) {
                    h->GraphDrawLine(x1, y1, x2, y2, 2, 0);
                } else if (kind < 88) {
                    h->GraphSetPenColor(colours[size_t(seed + i) % 5]);
                } else if (kind < 96) {
                    // Thin lines along a row or a column, solid or dotted.
                    if (kind & 1)
                        h->GraphDrawLine(x1, y1, x1, y2, 1, kind & 2 ? 2 : 0);
                    else
                        h->GraphDrawLine(x1, y1, x2 + 40, y1, 1, kind & 2 ? 2 : 0);
                } else {
                    h->GraphDrawText(x1, y1, QStringLiteral("12.5"), 2, 1 + (kind % 9));
                }
            }
        }
        g.End();
        d.End();
        ASSERT_EQ(gathered, direct);
    }
}

// A parameter log with a head: a fast sine, a slow ramp that leaves its
// range, a state column and a wandering column, one row per tenth.
QByteArray GraphFile(int rows)
{
    QByteArray head = "[GENERAL]\r\nHeadSize=1024\r\nType=GRAPH\r\nVersionMajor=1\r\nVersionMinor=1\r\n"
                      "[GRAPH]\r\nColCount=4\r\n"
                      "[COLUMN1]\r\nName=Ot\xE1\xE8ky\r\nUnit=1/min\r\nType=FLOAT\r\n"
                      "[COLUMN2]\r\nName=Teplota\r\nUnit=\xB0" "C\r\nType=FLOAT\r\n"
                      "[COLUMN3]\r\nName=Stav\r\nUnit=-\r\nType=STATE\r\n"
                      "[COLUMN4]\r\nName=Napeti\r\nUnit=V\r\nType=FLOAT\r\n"
                      "[INFO]\r\nTime=08:15:00\r\n";
    QByteArray out = CSVGraph::PaddedBlock(head, 1024) + "Cas;Otacky;Teplota;Stav;Napeti;\r\n";
    uint32_t noise = 12345;
    double walk = 13;
    for (int i = 0; i < rows; ++i) {
        noise = noise * 1103515245u + 12345u;
        walk = std::clamp(walk + (int((noise >> 16) % 201) - 100) / 2000.0, 11.2, 14.8);
        out += QByteArray::number(i) + ";" + QByteArray::number(800 + 700 * std::sin(i / 40.0), 'f', 1) + ";" +
               QByteArray::number(-20 + i * 0.05, 'f', 2) + ";" + ((i / 300) % 3 == 0 ? "\"VYP\"" : "\"ZAP\"") + ";" +
               QByteArray::number(walk, 'f', 2) + ";\r\n";
    }
    return out;
}

graph_chanel_t Channel(int low, int high, uint32_t color, int style, const QString& unit)
{
    graph_chanel_t c;
    c.active = 1;
    c.rangeLow = low;
    c.rangeHigh = high;
    c.color = color;
    c.lineStyle = style;
    SetChannelTexts(c, QString(), unit);
    return c;
}

void SetUpChannels(TGraphDataHost& host)
{
    host.ColumnMap = {0, 1, 2, 3, -1, -1, -1, -1};
    GraphSetChannel(0, Channel(0, 1600, 0x0000FF, 1, QStringLiteral("1/min")));
    GraphSetChannel(1, Channel(-10, 40, 0x00FF00, 1, QStringLiteral("°C")));
    GraphSetChannel(2, Channel(0, 3, 0x00FFFF, 0, QStringLiteral("-")));
    GraphSetChannel(3, Channel(11, 15, 0xFF8000, 0, QStringLiteral("V")));
}

class GraphPictureTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    void SetUp() override { GraphResetState(); }
    void TearDown() override
    {
        GraphResetState();
        LangSelect(1);
    }
    std::unique_ptr<CSVGraph> Load(int rows)
    {
        const QString path = dir.filePath("log.csv");
        EXPECT_TRUE(WriteFileBytes(path, GraphFile(rows)));
        auto g = std::make_unique<CSVGraph>(path);
        g->Start();
        g->WaitFor();
        EXPECT_EQ(g->GetStatus(), 1);
        return g;
    }
};

// Drawing each sample's pieces, each written into the picture at once, and
// drawing one line per pixel column with the lines gathered and written
// row by row give the same picture, for both line styles, with the cursor
// and its value texts on, in both cursor modes and at several spans.
TEST_F(GraphPictureTest, MergedColumnsGiveTheSamePixelsAsEverySegment)
{
    auto graph = Load(6000);
    QImage merged(420, 260, QImage::Format_RGB32), every(420, 260, QImage::Format_RGB32);
    TGraphImageHost mergedHost(&merged), everyHost(&every);
    everyHost.SetBatchLines(false);
    mergedHost.SetGraph(graph.get());
    everyHost.SetGraph(graph.get());
    SetUpChannels(mergedHost);
    SetUpChannels(everyHost);
    GraphSetWidth(420);
    GraphSetHeight(260);
    GraphSetReady(1);
    struct Case {
        int32_t span, offset, cursorX, cursorMode;
    };
    const Case cases[] = {{4096, 0, 250, 1}, {5000, 300, 107, 2}, {65536, 0, 300, 1}, {128, 2000, 200, 1},
                          {1000, 5500, 400, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.span);
        GraphSetSampleCount(c.span);
        GraphSetOffset(graph->GetMinTime() + c.offset);
        GraphSetCursor(c.cursorX, c.cursorMode);
        GraphSetForm(&mergedHost);
        GraphSetMergeColumns(true);
        GraphPaint();
        mergedHost.End();
        GraphSetForm(&everyHost);
        GraphSetMergeColumns(false);
        GraphPaint();
        everyHost.End();
        ASSERT_EQ(merged, every);
        // Not an empty picture: the first channel's red shows.
        int red = 0;
        for (int y = 0; y < merged.height(); ++y)
            for (int x = 106; x < 420 - 5; ++x)
                red += merged.pixel(x, y) == qRgb(255, 0, 0);
        EXPECT_GT(red, 50);
    }
    GraphSetForm(nullptr);
}

// Each channel's range labels left of the plot stand out from the graph's
// background in every default colour, on black and on white (the blue and
// the dark green lightened on black); the traces keep their colours.
TEST_F(GraphPictureTest, RangeLabelsReadOnTheBackgroundInEveryChannelColour)
{
    auto graph = Load(600);
    QImage image(420, 260, QImage::Format_RGB32);
    TGraphImageHost host(&image);
    host.SetGraph(graph.get());
    host.ColumnMap = {0, -1, -1, -1, -1, -1, -1, -1};
    GraphSetWidth(420);
    GraphSetHeight(260);
    GraphSetReady(1);
    GraphSetSampleCount(600);
    GraphSetOffset(graph->GetMinTime());
    for (const uint32_t background : {0x000000u, 0xFFFFFFu}) {
        for (const uint32_t colour : kGraphDefaultColors) {
            SCOPED_TRACE(QStringLiteral("colour %1 on %2").arg(colour, 6, 16).arg(background, 6, 16).toStdString());
            GraphSetChannel(0, Channel(0, 1600, colour, 1, QStringLiteral("1/min")));
            for (int c = 1; c < 8; ++c)
                GraphSetChannel(c, graph_chanel_t{});
            graph_screen_t screen;
            screen.background = background;
            screen.grid = background ^ 0xFFFFFFu;
            GraphSetColors(screen);
            GraphSetForm(&host);
            GraphPaint();
            host.End();
            const QColor behind = QColor::fromRgb(QRgb(background));
            double best = 1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < 100; ++x)
                    best = std::max(best, velstra::ContrastRatio(image.pixelColor(x, y), behind));
            EXPECT_GE(best, 4.5);
        }
    }
    GraphSetForm(nullptr);
}

class ArchiveGraphTest : public GraphPictureTest {
protected:
    QString suite() const { return dir.path() + "/"; }
    void SetUp() override
    {
        GraphPictureTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(suite() + "Data/Archive"));
        ASSERT_TRUE(QDir().mkpath(suite() + "Archive"));
    }
    void Belvane(int language)
    {
        ASSERT_TRUE(WriteFileBytes(suite() + "Belvane.ini",
                                   testsupport::IniText("[Zarvo]\r\nlanguage=" + QString::number(language)
                                                        + "\r\n[DataPath]\r\nFolder=" + suite() + "Data/Archive\r\n")));
    }
};

TEST_F(ArchiveGraphTest, WindowIsTheHostAndPaintsItsPictureAtItsSize)
{
    Belvane(1);
    auto form = std::make_unique<TForm1>(TForm1Options{suite(), suite() + "Archive/"});
    form->SetWriteSettingsOnClose(false);
    EXPECT_EQ(GraphGetForm(), form->GraphHost());
    EXPECT_EQ(GraphGetSampleCount(), 128);
    form->resize(1000, 700);
    form->show();
    auto* panel = testsupport::Find<QWidget>(form.get(), "pnlGraph");
    auto* picture = testsupport::Find<QLabel>(form.get(), "imgGraph");
    ASSERT_TRUE(panel && picture);
    panel->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return picture->width() > 300; }));

    // Nothing loaded: the no-data text in the middle.
    form->GraphRepaint();
    EXPECT_EQ(form->GraphPicture().size(), picture->size());
    EXPECT_FALSE(picture->pixmap().isNull());

    form->SetGraphFile(Load(3000));
    SetUpChannels(*form->GraphHost());
    GraphSetReady(1);
    GraphSetOffset(form->GraphFile()->GetMinTime());
    GraphSetSampleCount(1200);
    form->GraphRepaint();
    const QImage& image = form->GraphPicture();
    int blue = 0;
    for (int x = 106; x < image.width() - 5; ++x)
        for (int y = 5; y < image.height() - 21; ++y)
            blue += image.pixel(x, y) == qRgb(0, 0x80, 0xFF);
    EXPECT_GT(blue, 20);   // the fourth channel (0xFF8000 is BGR)

    // The window follows its size.
    form->resize(800, 600);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->GraphPicture().size() == picture->size(); }));

    // Closing the window signs its host off the painter.
    form.reset();
    EXPECT_EQ(GraphGetForm(), nullptr);
    GraphPaint();
}

TEST_F(ArchiveGraphTest, Screenshots)
{
    for (int language : {1, 2}) {
        Belvane(language);
        TForm1 form({suite(), suite() + "Archive/"});
        form.SetWriteSettingsOnClose(false);
        form.setMinimumSize(1000, 700);
        form.show();
        testsupport::Find<QTextBrowser>(&form, "htmlDiag")->hide();
        testsupport::Find<QWidget>(&form, "pnlGraph")->show();
        const QString lang = language == 1 ? "cs" : "en";
        GraphSetReady(0);
        auto* picture = testsupport::Find<QLabel>(&form, "imgGraph");
        ASSERT_TRUE(testsupport::PumpUntil([&] { return picture->width() > 300; }));
        form.GraphRepaint();
        testsupport::SaveScreenshot(&form, "tomvera_graph_nodata", lang);

        form.SetGraphFile(Load(3000));
        SetUpChannels(*form.GraphHost());
        GraphSetReady(1);
        GraphSetSampleCount(1200);
        GraphSetOffset(form.GraphFile()->GetMinTime() + 600);
        GraphSetCursor(106 + 300, 1);
        form.GraphRepaint();
        testsupport::SaveScreenshot(&form, "tomvera_graph", lang);
    }
}

} // namespace
