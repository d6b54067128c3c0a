// The graph picture's host: however it gathers the traces' lines, a painted
// graph is pixel for pixel the one that drawing every segment on its own
// gives.
#include "common/ui/SurfaceColours.h"
#include "pivella/GraphPainter.h"
#include "pivella/Lang.h"
#include "pivella/ParamGraph.h"
#include "pivella/ui/GraphImage.h"
#include "testsupport/testsupport_ui.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace pivella;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_GraphImage"));

// Draws as plainly as can be: every line with a pen of its own, at once.
class EveryLineHost : public IGraphHost {
public:
    EveryLineHost(int w, int h, const TParamGraph* data) : image(w, h, QImage::Format_RGB32), m_data(data)
    {
        image.fill(Qt::black);
        m_small.setBold(true);
        m_small.setPointSize(8);
        m_large.setBold(true);
        m_large.setPointSize(12);
        m_painter.begin(&image);
    }
    void End() { m_painter.end(); }

    int GraphGetTimes(int32_t first, int32_t span, int32_t* out) override { return m_data->GetTimes(first, span, out); }
    int GraphGetValues(int channel, int32_t first, int32_t span, float* out) override
    {
        return m_data->GetValues(channel, first, span, out);
    }
    void GraphGetStateText(int channel, int32_t time, char* out16) override
    {
        std::memset(out16, 0, kGraphLabelSize);
        m_data->GetStateText(channel, time, out16);
    }
    void GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style) override
    {
        ++lines;
        QPen pen(m_pen);
        pen.setWidth(width);
        pen.setStyle(style == 2 ? Qt::DotLine : Qt::SolidLine);
        m_painter.setPen(pen);
        m_painter.drawLine(x1, y1, x2, y2);
    }
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override
    {
        const QFont& font = size == 2 ? m_small : m_large;
        m_painter.setFont(font);
        m_painter.setPen(velstra::ReadableShadeOn(m_pen, m_brush));
        const QFontMetrics fm(font, &image);
        int left = 0, top = 0;
        GraphTextTopLeft(x, y, fm.horizontalAdvance(text), fm.height(), anchor, left, top);
        m_painter.drawText(left, top + fm.ascent(), text);
    }
    void GraphSetPenColor(uint32_t color) override { m_pen = GraphColour(color); }
    void GraphSetBrushColor(uint32_t color) override { m_brush = GraphColour(color); }
    void GraphClear() override { m_painter.fillRect(image.rect(), m_brush); }

    QImage image;
    int lines = 0;

private:
    const TParamGraph* m_data;
    QPainter m_painter;
    QColor m_pen = Qt::white, m_brush = Qt::black;
    QFont m_small, m_large;
};

// A small graph with many samples per pixel column: five channels of lines
// (one often out of range), two of steps, crossing each other.
struct SmallGraph {
    TParamGraph data;
    TGraphPainter painter;
    static constexpr int kW = 420, kH = 180;

    explicit SmallGraph(int span)
    {
        data.Start(7, 0);
        data.Resize(span);
        std::vector<TGraphRow> rows(7);
        std::vector<const TGraphRow*> ptrs;
        for (int c = 0; c < 7; ++c) {
            rows[size_t(c)].valueKind = c < 5 ? 2 : 0;
            ptrs.push_back(&rows[size_t(c)]);
        }
        for (int t = 0; t <= span + 5; ++t) {
            for (int c = 0; c < 5; ++c)
                rows[size_t(c)].sample = float(50 + (40 + 15 * c) * std::sin((t * (c + 1)) / 7.0) + (t * 7919 % 13) - 6);
            rows[5].valueText = (t / 5) % 2 ? QStringLiteral("ON") : QStringLiteral("OFF");
            rows[6].valueText = QStringLiteral("S%1").arg((t / 3) % 4);
            data.AddSamples(uint32_t(t) * 100, ptrs);
        }
        painter.SetWidth(kW);
        painter.SetHeight(kH);
        painter.SetSampleCount(span);
        painter.SetReady(1);
        for (int c = 0; c < 7; ++c) {
            graph_chanel_t ch;
            ch.shown = 1;
            ch.min = 0;
            ch.max = c < 5 ? 100 : 3;
            ch.color = kDefaultGraphColors[size_t(c)];
            ch.style = c < 5 ? 1 : 0;
            SetGraphLabel(ch, QStringLiteral("u%1").arg(c));
            painter.SetChannel(c, ch);
        }
    }
};

TEST(GraphImage, MergedTracesArePixelIdenticalToEverySegment)
{
    LangSelect(2);
    struct Case {
        int span, offsetFromFirst, cursorX, cursorMode;
    };
    // Dense (about 9 and 3 samples a column) and sparse, the window shifted
    // left of the first sample (clipped at the plot's edge), the cursor by
    // time and by pixel.
    for (const Case c : {Case{2800, 0, 250, 1}, Case{1000, -37, 180, 2}, Case{100, 3, 300, 1}, Case{2800, 11, 0, 1}}) {
        SmallGraph g(c.span);
        g.painter.SetOffset(g.data.Store()->GetTime(0) + c.offsetFromFirst);
        g.painter.SetCursor(c.cursorX, c.cursorMode);

        TGraphCanvas canvas;
        canvas.SetSize(SmallGraph::kW, SmallGraph::kH);
        canvas.SetSource(&g.data);
        canvas.Paint(g.painter);

        EveryLineHost every(SmallGraph::kW, SmallGraph::kH, &g.data);
        g.painter.SetForm(&every);
        g.painter.Paint();
        every.End();
        g.painter.SetForm(nullptr);

        EXPECT_GT(every.lines, c.span) << c.span;
        EXPECT_EQ(testsupport::FirstPixelDifference(canvas.Image(), every.image), "") << c.span << " " << c.offsetFromFirst;
        // The runs on the pixel columns were merged.
        EXPECT_LT(canvas.LinesDrawn(), every.lines) << c.span;
    }
}


// Each trace's range labels left of the plot stand out from the graph's
// background in every default colour and on a white background too: the
// blue and the dark green are lightened on black, the yellow and the white
// darkened on white (the lines keep their colours).
TEST(GraphImage, RangeLabelsReadOnTheBackgroundInEveryTraceColour)
{
    LangSelect(2);
    for (const uint32_t background : {0x000000u, 0xFFFFFFu}) {
        for (const uint32_t colour : kDefaultGraphColors) {
            SCOPED_TRACE(QStringLiteral("colour %1 on %2").arg(colour, 6, 16, QLatin1Char('0')).arg(background, 6, 16, QLatin1Char('0')).toStdString());
            SmallGraph g(1000);
            for (int c = 0; c < 7; ++c) {
                graph_chanel_t ch;
                g.painter.GetChannel(c, ch);
                ch.shown = c == 0;
                ch.color = colour;
                g.painter.SetChannel(c, ch);
            }
            graph_screen_t screen;
            screen.background = background;
            screen.foreground = background ^ 0xFFFFFFu;
            g.painter.SetColors(screen);
            g.painter.SetOffset(g.data.Store()->GetTime(0));
            TGraphCanvas canvas;
            canvas.SetSize(SmallGraph::kW, SmallGraph::kH);
            canvas.SetSource(&g.data);
            canvas.Paint(g.painter);
            // Left of the plot only the two labels are drawn; their
            // strongest pixels are the glyphs' cores.
            const QImage& image = canvas.Image();
            const QColor behind = GraphColour(background);
            double best = 1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < 100; ++x)
                    best = std::max(best, velstra::ContrastRatio(image.pixelColor(x, y), behind));
            EXPECT_GE(best, 4.5);
        }
    }
}

} // namespace
