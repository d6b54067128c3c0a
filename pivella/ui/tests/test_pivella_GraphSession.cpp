// The parameter page's graph tab in a real session against the device
// simulator's classic_params module: the tab shows once the values run,
// draws live traces of the first nine shown rows, and Back ends the graph.
#include "pivella/ui/GraphTab.h"
#include "pivella/ui/tests/session_fixture.h"

#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace pivella;
using pivella::test::SessionWindowTest;
using testsupport::Find;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_GraphSession"));

class PivellaGraphSession : public SessionWindowTest {
protected:
    // The session on the parameter module, up to its main menu.
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenParams(QSize(1100, 760), 0);
    }
};

// Pixels of the image in that colour.
int CountColour(const QImage& image, QColor colour)
{
    const QRgb want = colour.rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == want ? 1 : 0;
    return n;
}

} // namespace

TEST_F(PivellaGraphSession, LiveTracesOfTheShownRows)
{
    ASSERT_TRUE(StartParams(0, 1));
    // The tab comes with the others once the values run (the first records
    // of a screen reset the tabs; choose after them).
    QTabWidget* tabs = Page().AdvPageControl4;
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return tabs->isTabVisible(tabs->indexOf(Page().atsGraph)) && form->Data().screenCount.load() >= 4; },
        30000));
    tabs->setCurrentWidget(Page().atsGraph);
    TGraphTab* graph = form->GraphTab();
    // The identification (a long text) is left out; nine channels.
    ASSERT_EQ(graph->ChannelMap().size(), 9u);
    EXPECT_EQ(graph->ChannelMap().front(), 1);
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblLegend0"))->text(), QStringLiteral("Otáčky motoru"));
    ASSERT_NE(graph->Data().Store(), nullptr);
    // Records keep coming: rows in the store, traces in the picture.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return graph->Data().Store()->GetRowCount() >= 15; }, 60000));
    const QImage& image = graph->Image();
    EXPECT_EQ(image.size(), Find<QWidget>(form.get(), QStringLiteral("imgGraph"))->size());
    // The first channel's default colour is red, the second's green.
    EXPECT_GT(CountColour(image, QColor(255, 0, 0)), 30);
    EXPECT_GT(CountColour(image, QColor(0, 128, 0)), 30);

    // Back ends the graph and the screen.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn4")));
    EXPECT_EQ(graph->Data().Store(), nullptr);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel2"); }, 60000));
}
