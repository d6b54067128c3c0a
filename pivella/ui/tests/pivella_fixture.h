#pragma once
// Pivella's main window on a suite folder of its own, in an isolated home,
// run from the suite's Starter folder (where the simulator's pictures lie
// under ../Data), against a device simulator in the test's process.
#include "pivella/tests/suite_ini.h"
#include "pivella/ui/Form1.h"
#include "pivella/ui/tests/simulator.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include "tools/devsim/server.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pivellatest {

// The suite's Starter folder of this build, where the simulator's pictures
// lie under ../Data (found at run time: no test object carries a path of
// this checkout).
inline QString SuiteStarterDir()
{
    return testsupport::BinaryDir() + QStringLiteral("/suite/Starter");
}

class PivellaWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        suite = tmp.path() + QStringLiteral("/suite/");
        QDir().mkpath(suite);
        QDir::setCurrent(SuiteStarterDir());
    }
    void TearDown() override
    {
        form.reset();
        sim.reset();
    }

    // Keys of the [Zarvo] section of the suite's Belvane.ini.
    void WriteIni(std::initializer_list<std::pair<const char*, const char*>> zarvo)
    {
        pivella::testing::WriteZarvoKeys(suite, zarvo);
    }

    // The simulator, the default device unless the settings say otherwise.
    void StartSim(std::map<std::string, std::string> settings = {})
    {
        pivella::test::StartSimulator(sim, std::move(settings));
    }

    // The window's options: this suite, the simulator's port (a closed one
    // without it), the work area of the tests' screen (a workshop PC's
    // smallest); an exit is recorded, not made.
    pivella::TForm1Options Options()
    {
        pivella::TForm1Options o;
        o.suiteDir = suite;
        o.port = sim ? QString::number(sim->port()) : QStringLiteral("1");
        o.workArea = QRect(QPoint(0, 0), testsupport::kWorkshopScreen);
        o.exitProgram = [this](int code) { exitCode = code; };
        // The program's folder: the suite's Starter folder, beside ../Data.
        o.programDir = SuiteStarterDir();
        return o;
    }

    testsupport::IsolatedHome home;
    QTemporaryDir tmp;
    QString suite;
    std::unique_ptr<devsim::Server> sim;
    std::unique_ptr<pivella::TForm1> form;
    std::optional<int> exitCode;
};

} // namespace pivellatest
