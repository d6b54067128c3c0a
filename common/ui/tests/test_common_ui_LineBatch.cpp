// The line batch: whatever it merges or holds back, the picture is the one
// that drawing every line on its own gives.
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

QImage Blank()
{
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Every line on its own, a pen of its own.
QImage OneByOne(const std::vector<Seg>& segs)
{
    QImage image = Blank();
    QPainter p(&image);
    for (const Seg& s : segs) {
        p.setPen(QPen(s.colour, s.width, s.style));
        p.drawLine(s.x1, s.y1, s.x2, s.y2);
    }
    return image;
}

QImage Batched(const std::vector<Seg>& segs, long long* drawn = nullptr)
{
    QImage image = Blank();
    QPainter p(&image);
    velstra::TLineBatch batch(&p);
    for (const Seg& s : segs)
        batch.Line(s.x1, s.y1, s.x2, s.y2, s.colour, s.width, s.style);
    batch.Flush();
    if (drawn)
        *drawn = batch.Drawn();
    return image;
}

// The first pixel where two pictures differ, as text (empty: none).
std::string FirstDifference(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return std::to_string(x) + "," + std::to_string(y);
    return {};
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
        EXPECT_EQ(FirstDifference(batched, OneByOne(c.segs)), "") << c.name;
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

TEST(LineBatch, ATransformedPainterGetsLinesNotRectangles)
{
    // Scaled, the rectangles would have to be mapped: the batch strokes the
    // merged lines instead, and the picture still matches.
    const std::vector<Seg> segs = {{5, 3, 5, 9, red, 2, Qt::SolidLine}, {5, 9, 5, 6, red, 2, Qt::SolidLine},
                                   {5, 6, 8, 6, red, 2, Qt::SolidLine}, {8, 6, 9, 12, red, 2, Qt::SolidLine}};
    QImage a = Blank(), b = Blank();
    {
        QPainter p(&a);
        p.scale(2, 2);
        for (const Seg& s : segs) {
            p.setPen(QPen(s.colour, s.width));
            p.drawLine(s.x1, s.y1, s.x2, s.y2);
        }
    }
    {
        QPainter p(&b);
        p.scale(2, 2);
        velstra::TLineBatch batch(&p);
        for (const Seg& s : segs)
            batch.Line(s.x1, s.y1, s.x2, s.y2, s.colour, s.width);
        batch.Flush();
    }
    EXPECT_EQ(FirstDifference(a, b), "");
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
        long long drawn = 0;
        const QImage batched = Batched(segs, &drawn);
        ASSERT_EQ(FirstDifference(batched, OneByOne(segs)), "") << round;
        EXPECT_LT(drawn, (long long)segs.size()) << round;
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

} // namespace
