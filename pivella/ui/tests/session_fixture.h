#pragma once
// Pivella's session window on a suite folder of its own, in an isolated home,
// against a device simulator in the test's process: the simulator's start,
// the window with its recorded link, dictionaries and control-unit
// selection, lookups of its named controls, and the simulator's request log.
// A test file derives its own fixture for the module it drives (the
// simulator's settings, the window's size, the menu it waits for).
#include "common/classic/comm_layer_TCPIP.h"
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Params.h"
#include "pivella/ui/tests/recording_link.h"
#include "pivella/ui/tests/simulator.h"
#include "pivella/ui/tests/title_bar_close.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include "tools/devsim/server.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSize>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pivella::test {

class SessionWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        suite = tmp.path() + QStringLiteral("/suite/");
        QDir().mkpath(suite + QStringLiteral("Starter"));
        LangSelect(1);
        selection.manufacturer = 0x0100;
        selection.car = 0x0101;
        selection.typeNumber = 0x0300;
        selection.moduleSerial = 0x0101;
        selection.ecuId = 0x01001002;   // engine_petrol, module version 2
    }
    void TearDown() override { CloseSession(); }

    // Ends the window (and any message box left open), then the link and the
    // simulator; a test may open the session again afterwards.
    void CloseSession()
    {
        form.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                delete w;
        if (link) {
            link->Shutdown();
            link->WaitFor(20000);
        }
        link.reset();
        sim.reset();
    }

    // The simulator as the device of version 11 on hardware 261 unless the
    // settings say otherwise.
    void StartSim(std::map<std::string, std::string> settings = {})
    {
        settings.emplace("hw-type", "261");
        StartSimulator(sim, std::move(settings), simOptionsHook);
    }

    // The window with its link, dictionaries and selection, on that port;
    // not shown yet. `setupHook` adds a test's own settings.
    void Make(quint16 port)
    {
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
        form->Setup.port = QString::number(port);
        form->Setup.timing.periodMs = 10;
        form->Setup.startDelayMs = 0;
        // The device here answers within a poll period: the first look at an
        // answer comes after one period rather than after the pause a real
        // device's link needs (every screen record waits it out).
        form->Setup.answerPauseMs = 10;
        form->SetSelection(selection);
        closer = new TitleBarCloser(form.get());
        if (setupHook)
            setupHook(*form);
    }

    // The user closes the window from its title bar (false: a modal window
    // kept the close from it, as Qt keeps the window manager's).
    bool TitleBarClose() { return closer->Close(); }

    // The simulator with those settings and the window on it, shown.
    void Open(std::map<std::string, std::string> settings = {})
    {
        StartSim(std::move(settings));
        if (!sim || !sim->port())
            return;
        Make(sim->port());
        form->show();
    }

    // Waits for the main menu down to item n.
    bool WaitForMenu(int lastItem)
    {
        return testsupport::PumpUntil([&] { return Visible("Panel2") && Item(lastItem); }, 60000);
    }

    // The session on the simulator's parameter module (a record every
    // 100 ms), the window at that size, up to its main menu down to item n.
    void OpenParams(QSize size, int lastItem)
    {
        Open({{"session.script", "classic_params"}, {"session.refresh-ms", "100"}});
        ASSERT_TRUE(form);
        form->resize(size);
        ASSERT_TRUE(WaitForMenu(lastItem));
    }
    TParamPage& Page() { return form->ParamPage(); }
    // Starts menu item n and waits until its parameter page shows at least
    // `rows` rows.
    bool StartParams(int n, size_t rows)
    {
        Item(n)->click();
        return testsupport::PumpUntil([&] { return Visible("Panel4") && Page().frames.size() >= rows; }, 60000);
    }

    bool Visible(const char* name) { return testsupport::Find<QWidget>(form.get(), QLatin1String(name))->isVisible(); }
    bool WaitVisible(const char* name, int ms = 60000)
    {
        return testsupport::PumpUntil([&] { return Visible(name); }, ms);
    }
    bool WaitClosed(int ms = 60000)
    {
        return testsupport::PumpUntil([&] { return !form->isVisible() && form->WorkerFreed(); }, ms);
    }
    QPushButton* Item(int n) { return testsupport::Find<QPushButton>(form.get(), QStringLiteral("MenuItem%1").arg(n)); }
    QString Label(const char* name) { return testsupport::Find<QLabel>(form.get(), QLatin1String(name))->text(); }
    void Click(const char* name) { testsupport::Click(form.get(), QLatin1String(name)); }
    // Text n of the device's first dictionary.
    QString DeviceText(int n)
    {
        QString s;
        dict->GetText(1, static_cast<uint32_t>(n), s);
        return s;
    }

    void WriteIni(const QString& section, const QString& key, const QString& value)
    {
        platform::TIniFile ini(suite + QStringLiteral("Belvane.ini"));
        ini.WriteString(section, key, value);
        ASSERT_TRUE(ini.UpdateFile());
    }
    QString ReadIni(const QString& section, const QString& key)
    {
        platform::TIniFile ini(suite + QStringLiteral("Belvane.ini"));
        return ini.ReadString(section, key, QStringLiteral("(none)"));
    }

    // The simulator's requests (all, or of one command) from entry `from` on.
    std::vector<devsim::RequestRecord> Requests(int command = -1, size_t from = 0) const
    {
        std::vector<devsim::RequestRecord> out;
        const auto all = sim->requestLog().entries();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].command != 0 && (command < 0 || all[i].command == command))
                out.push_back(all[i]);
        return out;
    }
    std::vector<int> Commands() const
    {
        std::vector<int> out;
        for (const auto& r : Requests())
            out.push_back(r.command);
        return out;
    }
    // Where the request log stands now, for Requests and Answers later.
    size_t Mark() const { return sim->requestLog().entries().size(); }
    // Answers (command 100 with data) since `from`.
    std::vector<QByteArray> Answers(size_t from) const
    {
        std::vector<QByteArray> out;
        for (const auto& r : Requests(100, from))
            if (r.length > 0)
                out.push_back(r.data);
        return out;
    }

    testsupport::IsolatedHome home;
    QTemporaryDir tmp;
    QString suite;
    TSessionSelection selection;
    std::unique_ptr<devsim::Server> sim;
    std::unique_ptr<RecordingLink> link;
    std::unique_ptr<velstra::classic::CZV_Dict> dict;
    std::unique_ptr<TForm2> form;
    TitleBarCloser* closer = nullptr;   // the window's
    std::function<void(TForm2&)> setupHook;
    // Further simulator options (its program switches), when a test sets them.
    std::function<void(devsim::Options&)> simOptionsHook;
};

} // namespace pivella::test
