// The line batch: whatever it merges or holds back, the picture is the one
// that drawing every line on its own gives. The batched painter of the graph
// hosts keeps the order of lines and other drawing, and between calls
// outside a scene leaves a finished picture that no painter holds.
#include "common/ui/BatchedPainter.h"
#include "common/ui/LineBatch.h"
#include "testsupport/testsupport_ui.h"
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_common_ui_LineBatch"));

struct Seg {
    int x1, y1, x2, y2;
    QColor colour;
    int width;
    Qt::PenStyle style;
};

// 60 x 40 at a scale of 1; at another scale as many device pixels as that
// takes, so the painter maps everything by the scale.
QImage Blank(qreal scale = 1)
{
    QImage image(qRound(60 * scale), qRound(40 * scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    return image;
}

// Every line on its own, a pen of its own.
QImage OneByOne(const std::vector<Seg>& segs, qreal scale = 1)
{
    QImage image = Blank(scale);
    QPainter p(&image);
    for (const Seg& s : segs) {
        p.setPen(QPen(s.colour, s.width, s.style));
        p.drawLine(s.x1, s.y1, s.x2, s.y2);
    }
    return image;
}

QImage Batched(const std::vector<Seg>& segs, long long* drawn = nullptr, qreal scale = 1)
{
    QImage image = Blank(scale);
    QPainter p(&image);
    velstra::TLineBatch batch(&p);
    for (const Seg& s : segs)
        batch.Line(s.x1, s.y1, s.x2, s.y2, s.colour, s.width, s.style);
    batch.Flush();
    if (drawn)
        *drawn = batch.Drawn();
    return image;
}

const QColor red(Qt::red), green(Qt::green), white(Qt::white);

TEST(LineBatch, MergedRunsGiveThePixelsOfEverySegment)
{
    struct Case {
        const char* name;
        std::vector<Seg> segs;
        long long drawn;   // lines the painter gets
    };
    const Case cases[] = {
        // A column of chained pieces, up and down, with points between.
        {"column",
         {{10, 5, 10, 20, red, 2, Qt::SolidLine}, {10, 20, 10, 8, red, 2, Qt::SolidLine},
          {10, 8, 10, 8, red, 2, Qt::SolidLine}, {10, 8, 10, 30, red, 2, Qt::SolidLine}},
         1},
        // Steps: flat pieces and points along one row, then a rise.
        {"row",
         {{5, 12, 5, 12, red, 2, Qt::SolidLine}, {5, 12, 9, 12, red, 2, Qt::SolidLine},
          {9, 12, 9, 12, red, 2, Qt::SolidLine}, {9, 12, 14, 12, red, 2, Qt::SolidLine},
          {14, 12, 14, 3, red, 2, Qt::SolidLine}},
         2},
        // Pieces on one column that do not touch stay apart.
        {"gap", {{20, 2, 20, 6, red, 2, Qt::SolidLine}, {20, 9, 20, 15, red, 2, Qt::SolidLine}}, 2},
        // Diagonals between the columns end the runs; the next column's
        // pieces merge again.
        {"trace",
         {{3, 30, 3, 10, green, 2, Qt::SolidLine}, {3, 10, 3, 25, green, 2, Qt::SolidLine},
          {3, 25, 4, 5, green, 2, Qt::SolidLine}, {4, 5, 4, 33, green, 2, Qt::SolidLine},
          {4, 33, 4, 20, green, 2, Qt::SolidLine}, {4, 20, 5, 21, green, 2, Qt::SolidLine}},
         4},
        // Another colour in between: drawn in order, over the first.
        {"colours",
         {{30, 5, 30, 35, red, 2, Qt::SolidLine}, {25, 20, 35, 20, white, 2, Qt::SolidLine},
          {30, 20, 30, 25, red, 2, Qt::SolidLine}, {29, 10, 31, 30, green, 3, Qt::SolidLine}},
         4},
        // Thin and dotted lines are never merged.
        {"thin",
         {{40, 5, 40, 20, white, 1, Qt::SolidLine}, {40, 20, 40, 30, white, 1, Qt::SolidLine},
          {42, 5, 42, 35, white, 1, Qt::DotLine}, {42, 5, 42, 35, white, 2, Qt::DotLine},
          {44, 5, 44, 10, red, 2, Qt::SolidLine}, {44, 10, 44, 15, red, 2, Qt::SolidLine}},
         5},
        // Wider even pens merge too; an odd width is neither merged nor
        // filled but each piece stroked.
        {"wide", {{50, 4, 50, 14, red, 4, Qt::SolidLine}, {50, 14, 50, 9, red, 4, Qt::SolidLine}}, 1},
        {"odd",
         {{55, 4, 55, 14, red, 3, Qt::SolidLine}, {55, 14, 55, 20, red, 3, Qt::SolidLine},
          {52, 30, 58, 30, red, 3, Qt::SolidLine}},
         3},
        // An odd width puts the stroke's edges on pixel borders, where the
        // painter's rounding depends on where each line ends: touching or
        // overlapping pieces of it are stroked one by one, never merged.
        {"odd row", {{3, 2, 4, 2, red, 3, Qt::SolidLine}, {4, 2, 5, 2, red, 3, Qt::SolidLine}}, 2},
        {"odd column", {{3, 38, 3, 13, white, 3, Qt::SolidLine}, {3, 1, 3, 14, white, 3, Qt::SolidLine}}, 2},
        {"odd column over the edge",
         {{3, -5, 3, 0, green, 3, Qt::SolidLine}, {3, -2, 3, 46, green, 3, Qt::SolidLine}},
         2},
        // A see-through colour is neither merged nor filled: where its
        // pieces overlap, they blend twice.
        {"translucent",
         {{12, 2, 12, 30, QColor(255, 255, 0, 128), 2, Qt::SolidLine},
          {12, 20, 12, 36, QColor(255, 255, 0, 128), 2, Qt::SolidLine}},
         2},
    };
    for (const Case& c : cases) {
        long long drawn = 0;
        const QImage batched = Batched(c.segs, &drawn);
        EXPECT_EQ(testsupport::FirstPixelDifference(batched, OneByOne(c.segs)), "") << c.name;
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

TEST(LineBatch, ATransformedPainterGetsEveryLineAsGiven)
{
    // Mapped by a scale, pixel centres fall on the lines' edges, and a point
    // stroked there is not the end of a merged run: on a transformed painter
    // the lines are neither merged, reordered nor filled, only gathered.
    const std::vector<Seg> segs = {
        {5, 3, 5, 9, red, 2, Qt::SolidLine},   {5, 9, 5, 6, red, 2, Qt::SolidLine},
        {5, 6, 8, 6, red, 2, Qt::SolidLine},   {8, 6, 8, 6, red, 2, Qt::SolidLine},
        {8, 6, 9, 12, red, 2, Qt::SolidLine},  {9, 13, 14, 13, red, 2, Qt::SolidLine},
        {14, 13, 14, 13, red, 2, Qt::SolidLine}, {20, 25, 20, 5, green, 2, Qt::SolidLine},
        {20, 5, 20, 5, green, 2, Qt::SolidLine}, {20, 5, 20, 18, green, 2, Qt::SolidLine}};
    for (qreal scale : {1.25, 1.5, 2.0}) {
        long long drawn = 0;
        const QImage batched = Batched(segs, &drawn, scale);
        EXPECT_EQ(testsupport::FirstPixelDifference(batched, OneByOne(segs, scale)), "") << scale;
        EXPECT_EQ(drawn, (long long)segs.size()) << scale;
    }
}

TEST(LineBatch, RandomTracesDrawAsEverySegment)
{
    // Dense traces as a graph draws them: many samples per column, now and
    // then a step, out of the picture at both ends, pens changing.
    std::mt19937 rng(4711);
    for (int round = 0; round < 20; ++round) {
        std::vector<Seg> segs;
        const QColor colours[] = {red, green, white};
        for (int trace = 0; trace < 3; ++trace) {
            const bool steps = trace == 2;
            int px = -3, py = int(rng() % 40);
            for (int i = 0; i < 150; ++i) {
                const int x = px + (rng() % 3 == 0 ? 1 : 0);
                const int y = int(rng() % 46) - 3;
                if (steps) {
                    segs.push_back({px, py, x, py, colours[trace], 2, Qt::SolidLine});
                    segs.push_back({x, py, x, y, colours[trace], 2, Qt::SolidLine});
                } else {
                    segs.push_back({px, py, x, y, colours[trace], 2, Qt::SolidLine});
                }
                if (i == 70)   // a cursor line across the trace
                    segs.push_back({x, 0, x, 39, white, 1, Qt::SolidLine});
                px = x;
                py = y;
            }
        }
        // Also on a painter scaled by a fraction, where nothing merges.
        for (qreal scale : {1.0, 1.5}) {
            long long drawn = 0;
            const QImage batched = Batched(segs, &drawn, scale);
            ASSERT_EQ(testsupport::FirstPixelDifference(batched, OneByOne(segs, scale)), "") << round << " " << scale;
            if (scale == 1.0)
                EXPECT_LT(drawn, (long long)segs.size()) << round;
        }
    }
}

TEST(LineBatch, PendingLinesWaitForFlushOrAnotherPainter)
{
    QImage image = Blank();
    QPainter p(&image);
    velstra::TLineBatch batch(&p);
    batch.Line(10, 10, 10, 20, red, 2);
    EXPECT_EQ(batch.Drawn(), 0);
    EXPECT_EQ(image.pixelColor(10, 15), QColor(Qt::black));
    batch.SetPainter(nullptr);   // goes to the old painter first
    EXPECT_EQ(batch.Drawn(), 1);
    EXPECT_EQ(image.pixelColor(10, 15), red);
    // Without a painter nothing is kept.
    batch.Line(20, 10, 20, 20, red, 2);
    batch.Flush();
    EXPECT_EQ(batch.Drawn(), 1);
}

TEST(BatchedPainter, OtherDrawingComesAfterThePendingLines)
{
    // In a scene: a fill over a pending line covers it, a line after the
    // fill lies over it, and the scene's end draws what is still pending.
    QImage image = Blank();
    velstra::TBatchedPainter scene(&image);
    scene.BeginScene();
    scene.Line(10, 5, 10, 30, red, 2, Qt::SolidLine);
    scene.Line(10, 30, 10, 12, red, 2, Qt::SolidLine);
    QPainter* p = scene.Direct();
    ASSERT_NE(p, nullptr);
    p->fillRect(QRect(0, 15, 60, 5), green);
    scene.Line(20, 2, 20, 38, white, 2, Qt::SolidLine);
    scene.EndCall();   // within a scene: nothing ends
    EXPECT_TRUE(image.paintingActive());
    scene.EndScene();
    EXPECT_FALSE(image.paintingActive());
    EXPECT_EQ(image.pixelColor(10, 8), red);
    EXPECT_EQ(image.pixelColor(10, 17), green);
    EXPECT_EQ(image.pixelColor(20, 17), white);
    EXPECT_EQ(image.pixelColor(20, 37), white);
}

TEST(BatchedPainter, OutsideASceneEachCallFinishesThePicture)
{
    QImage image = Blank();
    velstra::TBatchedPainter host(&image);
    host.Line(5, 5, 5, 20, red, 2, Qt::SolidLine);
    host.EndCall();
    EXPECT_FALSE(image.paintingActive());
    EXPECT_EQ(image.pixelColor(5, 12), red);
    // The picture may be replaced between calls; the next call paints the
    // new one.
    image = QImage(30, 30, QImage::Format_RGB32);
    image.fill(Qt::black);
    host.Line(8, 3, 8, 9, green, 2, Qt::SolidLine);
    host.EndCall();
    EXPECT_EQ(image.pixelColor(8, 6), green);

    // A pending line goes to the picture it was drawn for when the host
    // changes pictures; without a picture (or with a null one) nothing is
    // drawn and there is no painter.
    QImage other = Blank();
    host.BeginScene();
    host.Line(15, 5, 15, 20, white, 2, Qt::SolidLine);
    host.SetImage(&other);
    EXPECT_EQ(image.pixelColor(15, 12), white);
    EXPECT_EQ(other.pixelColor(15, 12), QColor(Qt::black));
    host.EndScene();
    QImage none;
    for (QImage* target : {static_cast<QImage*>(nullptr), &none}) {
        host.SetImage(target);
        host.BeginScene();
        host.Line(1, 1, 1, 9, red, 2, Qt::SolidLine);
        EXPECT_EQ(host.Direct(), nullptr);
        host.EndScene();
    }
}

} // namespace
