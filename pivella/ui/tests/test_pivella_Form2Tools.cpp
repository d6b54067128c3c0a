// The session window's page tools offscreen: the dictionary load progress.
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/StarterLink.h"
#include "pivella/ui/Form2.h"
#include "testsupport/testsupport_ui.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace pivella;
using testsupport::Find;

namespace {

// Checks that TForm2's load-timer handler moves the progress bar to the link's progress and adds a
// loading percentage to the label, in both languages. ProgressLink is a stub whose only state is a
// settable progress value. The handler is first called directly: with no link, then with a link
// alone, then with an empty dictionary, then mid-load. Finally the form's own timer runs it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Form2Tools"));

// A link that only reports the progress of its transfer.
class ProgressLink : public IStarterLink {
public:
    // The only state the stub keeps; GetProgress returns it, and the test sets it between handler
    // calls.
    std::atomic<int32_t> progress{0};
    void SetRemoteHost(const QString&, const QString&) override {}
    void SetSendTimeout(int32_t) override {}
    void SetRecvTimeout(int32_t) override {}
    void SetPingPeriod(uint32_t) override {}
    void SetReconnect(bool) override {}
    void StartIfSuspended() override {}
    void Connect() override {}
    void Disconnect() override {}
    bool IsConnected() const override { return true; }
    int StartTask(packet_desc_t*, packet_desc_t*) override { return 0; }
    int32_t GetTaskState() const override { return 0; }
    int32_t GetProgress() const override { return progress.load(); }
    int32_t GetTransferredBytes() const override { return 0; }
    bool Finished() const override { return false; }
    QString GetLastError() const override { return {}; }
    void Shutdown() override {}
    bool WaitFor(int) override { return true; }
};

TEST(PivellaForm2Tools, DictionaryLoadProgress)
{
    // Language 1 is also checked against the literal Czech text.
    for (int lang : {1, 2}) {
        LangSelect(lang);
        TForm2 form;
        auto* text = Find<QLabel>(&form, "StaticText1");
        auto* bar = Find<QProgressBar>(&form, "AdvProgressBar1");
        ASSERT_NE(text, nullptr);
        ASSERT_NE(bar, nullptr);
        // Without a link nothing changes.
        text->setText("x");
        form.tmrLoadTimer();
        EXPECT_EQ(text->text(), "x");

        ProgressLink link;
        velstra::classic::CZV_Dict dict;
        // The form keeps raw pointers to these locals; they are cleared at the end because link
        // and dict are destroyed before the form.
        form.Setup.link = &link;
        // Without dictionaries to load only the bar moves.
        link.progress = 40;
        form.tmrLoadTimer();
        EXPECT_EQ(bar->value(), 40);
        EXPECT_EQ(text->text(), "x");

        form.Setup.dict = &dict;
        form.tmrLoadTimer();
        EXPECT_EQ(text->text(), "x");   // none named yet
        // Two dictionaries, the first done and the second at 50 %.
        dict.Named = 2;
        dict.Attempted = 2;
        link.progress = 50;
        // The expected share fits (Attempted − 1 + progress/100) / Named: (1 + 0.5) / 2 gives 75%,
        // and later (0 + 1) / 2 gives 50%.
        form.tmrLoadTimer();
        EXPECT_EQ(text->text(), GetLangText(160) + " (75%)");
        EXPECT_EQ(bar->value(), 50);
        if (lang == 1)
            EXPECT_EQ(text->text(), QString::fromUtf8("Načítání slovníku... (75%)"));

        // The timer runs the handler.
        dict.Attempted = 1;
        link.progress = 100;
        // A short interval lets the handler run several times within the 10-second wait.
        form.LoadTimer()->setInterval(10);
        form.LoadTimer()->start();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return text->text().endsWith("(50%)"); }, 10000));
        form.LoadTimer()->stop();
        form.Setup.link = nullptr;
        form.Setup.dict = nullptr;
    }
}

} // namespace
