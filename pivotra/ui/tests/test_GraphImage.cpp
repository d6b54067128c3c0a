// The live graph's bitmap host: however it gathers the traces' lines, a
// painted graph is pixel for pixel the one that drawing every line with a
// pen of its own gives.
#include "common/ui/SurfaceColours.h"
#include "pivotra/GraphPainter.h"
#include "pivotra/Lang.h"
#include "pivotra/LiveGraph.h"
#include "pivotra/ui/GraphImage.h"
#include "pivotra/ui/GraphSetForm.h"
#include "testsupport/testsupport_ui.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <string>

using namespace pivotra;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_GraphImage"));

// Draws as plainly as can be: one painter for the paint, every line at once
// with a pen of its own (dashed for style 2, square caps), texts and the
// clear as the bitmap host does them.
class EveryLineHost : public IGraphHost {
public:
    EveryLineHost(QImage* image, const LiveGraph* store) : m_image(image), m_store(store)
    {
        m_small.setBold(true);
        m_small.setPointSize(8);
        m_large.setBold(true);
        m_large.setPointSize(12);
        m_painter.begin(m_image);
    }
    void End() { m_painter.end(); }

    int GraphGetTimes(int32_t start, int32_t span, int32_t* times) override
    {
        return GraphWalkTimes(m_store, start, span, times);
    }
    int GraphGetValues(int channel, int32_t start, int32_t span, float* values) override
    {
        return GraphWalkValues(m_store, channel, start, span, values);
    }
    QString GraphGetStateText(int channel, int32_t time) override { return GraphStateText(m_store, channel, time); }
    void GraphDrawLine(int x1, int y1, int x2, int y2, int thickness, int style) override
    {
        ++lines;
        m_painter.setPen(QPen(m_pen, thickness, style == 2 ? Qt::DashLine : Qt::SolidLine, Qt::SquareCap));
        m_painter.drawLine(x1, y1, x2, y2);
    }
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override
    {
        if (text.isEmpty())
            return;
        m_painter.setFont(size == 2 ? m_small : m_large);
        const QFontMetrics fm(m_painter.font());
        const int w = fm.horizontalAdvance(text), h = fm.height();
        const int col = (anchor - 1) / 3, row = (anchor - 1) % 3;
        const int left = col == 1 ? x - w / 2 : col == 2 ? x - w : x;
        const int top = row == 1 ? y - h / 2 : row == 2 ? y - h : y;
        QColor pen = velstra::ReadableShadeOn(QColor(m_pen.rgb()), m_background);
        pen.setAlpha(m_pen.alpha());
        m_painter.setPen(pen);
        m_painter.drawText(QRect(left, top, w + 1, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    void GraphSetPenColor(uint32_t argb) override { m_pen = QColor::fromRgba(argb); }
    void GraphClear(uint32_t argb) override
    {
        m_background = QColor(QColor::fromRgba(argb).rgb());
        m_painter.save();
        m_painter.setCompositionMode(QPainter::CompositionMode_Source);
        m_painter.fillRect(QRect(QPoint(0, 0), m_image->deviceIndependentSize().toSize()), QColor::fromRgba(argb));
        m_painter.restore();
    }

    int lines = 0;

private:
    QImage* m_image;
    const LiveGraph* m_store;
    QPainter m_painter;
    QColor m_pen = Qt::white;
    QColor m_background = Qt::black;
    QFont m_small, m_large;
};

// A bitmap as the graph widget makes it: device pixels at the scale, black.
QImage Bitmap(int width, int height, qreal scale)
{
    QImage image(qRound(width * scale), qRound(height * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    return image;
}

// Eight channels over `span` tenths, one row a tenth: six of numbers on
// slow waves across the window that jitter from row to row (so on a dense
// picture each fills a band of its pixel columns, and the bands cross),
// now and then out of range at either end, and two of states, all shown.
// `alpha`: the channels' colours'.
struct Graph {
    LiveGraph store;
    TGraphPainter painter;

    Graph(int span, int width, int height, uint32_t alpha) : store(8, span)
    {
        for (int t = 0; t <= span + 5; ++t) {
            store.AddRow(t);
            for (int c = 0; c < 6; ++c)
                store.SetValue(c, float(50 + (40 + 4 * c) * std::sin(6.2832 * (c + 2) * t / span + c) + (t * 7919 % 13) - 6));
            store.SetState(6, (t / 7) % 2 ? QStringLiteral("ON") : QStringLiteral("OFF"));
            store.SetState(7, QStringLiteral("S%1").arg((t / 11) % 4));
        }
        painter.SetWidth(width);
        painter.SetHeight(height);
        painter.SetSampleCount(span);
        painter.SetReady(1);
        const uint32_t colours[8] = {0xFF806347, 0xFF4682B4, 0xFFFFFFFF, 0xFFA52A2A,
                                     0xFFFF7F50, 0xFF00FFFF, 0xFF00008B, 0xFF008B8B};
        for (int c = 0; c < 8; ++c)
            painter.SetChannel(QStringLiteral("unit%1").arg(c), c,
                               {1, 0, c < 6 ? 100 : 3, (colours[c] & 0x00FFFFFFu) | (alpha << 24), c < 6 ? 1 : 0});
    }
};

} // namespace

TEST(GraphBitmap, BatchedTracesArePixelIdenticalToEveryLine)
{
    LangSelect(2);
    struct Case {
        const char* name;
        int span;
        qreal scale;          // the bitmap's device pixel ratio
        int offsetFromFirst;  // where the window starts, from the first row
        int cursorX, cursorMode;
        bool grid;
        uint32_t alpha;
        bool wholePaint;      // false: the painter calls the host one call at a time
    };
    // 420 x 180: a plot 309 pixels wide, so 8192 tenths put some 26 rows on
    // each pixel column, 1024 some 3; 128 leave gaps between the rows.
    const Case cases[] = {
        {"dense", 8192, 1.0, 0, 250, 1, true, 0xFF, true},
        {"sparse, cursor by pixel", 128, 1.0, 3, 300, 2, true, 0xFF, true},
        {"window before the first row", 1024, 1.0, -37, 180, 2, false, 0xFF, true},
        {"scale 1.5", 2048, 1.5, 5, 230, 1, true, 0xFF, true},
        {"scale 2", 8192, 2.0, 0, 400, 1, true, 0xFF, true},
        {"see-through colours", 1024, 1.0, 0, 200, 1, true, 0x80, true},
        {"one call at a time", 1024, 1.0, 0, 260, 1, true, 0xFF, false},
    };
    constexpr int kW = 420, kH = 180;
    for (const Case& c : cases) {
        Graph g(c.span, kW, kH, c.alpha);
        g.painter.SetStyle({0xFF000000, 0xFFFFFFFF, uint16_t(c.grid ? 1 : 0)});
        g.painter.SetOffset(g.store.GetTime(0) + c.offsetFromFirst);
        g.painter.SetCursor(c.cursorX, c.cursorMode);

        QImage batched = Bitmap(kW, kH, c.scale);
        TGraphBitmap host(&batched);
        host.SetStore(&g.store);
        if (c.wholePaint) {
            host.Paint(g.painter);
        } else {
            g.painter.SetForm(&host);
            g.painter.Paint();
            // Between calls no painter holds the bitmap.
            EXPECT_FALSE(batched.paintingActive()) << c.name;
        }

        QImage every = Bitmap(kW, kH, c.scale);
        EveryLineHost plain(&every, &g.store);
        g.painter.SetForm(&plain);
        g.painter.Paint();
        plain.End();
        g.painter.SetForm(nullptr);

        EXPECT_GT(plain.lines, std::min(c.span, 300)) << c.name;
        EXPECT_EQ(testsupport::FirstPixelDifference(batched, every), "") << c.name;
        // Within a paint the runs of opaque traces on the pixel columns
        // were merged; see-through ones, scaled ones and single calls are
        // drawn as given.
        if (c.wholePaint && c.alpha == 0xFF && c.scale == 1.0)
            EXPECT_LT(host.LinesDrawn(), plain.lines) << c.name;
        else
            EXPECT_EQ(host.LinesDrawn(), plain.lines) << c.name;
    }
}

// Each trace's range labels left of the plot stand out from the graph's
// background in every default colour, on black and on white: the two browns
// are lightened on black, the lighter colours darkened on white (the lines
// keep their colours).
TEST(GraphBitmap, RangeLabelsReadOnTheBackgroundInEveryTraceColour)
{
    LangSelect(2);
    constexpr int kW = 420, kH = 180;
    for (const uint32_t background : {0xFF000000u, 0xFFFFFFFFu}) {
        for (const uint32_t colour : kDefaultGraphColors) {
            SCOPED_TRACE(QStringLiteral("colour %1 on %2").arg(colour, 8, 16).arg(background, 8, 16).toStdString());
            Graph g(1024, kW, kH, 0xFF);
            for (int c = 0; c < 8; ++c)
                g.painter.SetChannel(QStringLiteral("unit%1").arg(c), c, {c == 0 ? 1 : 0, 0, 100, colour, 1});
            g.painter.SetStyle({background, background ^ 0x00FFFFFFu, 1});
            g.painter.SetOffset(g.store.GetTime(0));
            QImage image = Bitmap(kW, kH, 1.0);
            TGraphBitmap host(&image);
            host.SetStore(&g.store);
            host.Paint(g.painter);
            // Left of the plot only the channel's two labels are drawn;
            // their strongest pixels are the glyphs' cores.
            const QColor behind = QColor::fromRgba(background);
            double best = 1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < 100; ++x)
                    best = std::max(best, velstra::ContrastRatio(image.pixelColor(x, y), behind));
            EXPECT_GE(best, 4.5);
        }
    }
}
