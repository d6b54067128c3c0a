// The parameter page's graph tab in a real session against the device
// simulator's classic_params module: the tab shows once the values run,
// draws live traces of the first nine shown rows, and Back ends the graph.
#include "common/classic/comm_layer_TCPIP.h"
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Params.h"
#include "pivella/ui/GraphTab.h"
#include "pivella/ui/tests/recording_link.h"
#include "testsupport/testsupport_ui.h"
#include "tools/devsim/server.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace pivella;
using pivella::test::RecordingLink;
using testsupport::Find;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_GraphSession"));

class PivellaGraphSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        suite = tmp.path() + QStringLiteral("/suite/");
        QDir().mkpath(suite + QStringLiteral("Starter"));
        LangSelect(1);
        devsim::Options o;
        o.contentDir = QStringLiteral(VELSTRA_SOURCE_DIR "/tools/devsim/content");
        o.settings = {{"ovira-ver", "11"}, {"hw-type", "261"}, {"session.script", "classic_params"},
                      {"session.refresh-ms", "100"}};
        sim = std::make_unique<devsim::Server>(o);
        ASSERT_TRUE(sim->start(0)) << sim->errorText().toStdString();
        link = std::make_unique<RecordingLink>(
            std::make_unique<TClassicStarterLink>(std::make_unique<velstra::classic::TCommLayerTCPIP>(true)));
        dict = std::make_unique<velstra::classic::CZV_Dict>();
        dict->BaseFolder = suite + QStringLiteral("Starter/");
        dict->LangText = GetLangText;
        dict->RetryDelayMs = 0;
        form = std::make_unique<TForm2>();
        form->Setup.link = link.get();
        form->Setup.dict = dict.get();
        form->Setup.suiteDir = suite;
        form->Setup.host = QStringLiteral("127.0.0.1");
        form->Setup.port = QString::number(sim->port());
        form->Setup.timing.periodMs = 10;
        form->Setup.startDelayMs = 0;
        TSessionSelection sel;
        sel.manufacturer = 0x0100;
        sel.car = 0x0101;
        sel.typeNumber = 0x0300;
        sel.moduleSerial = 0x0101;
        sel.ecuId = 0x01001002;
        form->SetSelection(sel);
        form->show();
        form->resize(1100, 760);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel2") && Item(0); }, 60000));
    }
    void TearDown() override
    {
        form.reset();
        if (link) {
            link->Shutdown();
            link->WaitFor(20000);
        }
        link.reset();
        sim.reset();
    }

    bool Visible(const char* name) { return Find<QWidget>(form.get(), QLatin1String(name))->isVisible(); }
    QPushButton* Item(int n) { return Find<QPushButton>(form.get(), QStringLiteral("MenuItem%1").arg(n)); }
    TParamPage& Page() { return form->ParamPage(); }

    testsupport::IsolatedHome home;
    QTemporaryDir tmp;
    QString suite;
    std::unique_ptr<devsim::Server> sim;
    std::unique_ptr<RecordingLink> link;
    std::unique_ptr<velstra::classic::CZV_Dict> dict;
    std::unique_ptr<TForm2> form;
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
    Item(0)->click();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel4") && !Page().frames.empty(); }, 60000));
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
