/*
 * Checks that a second archive instance, started while the archive's named mutex is held, shows a
 * Czech warning and exits with code 1. The test process takes the mutex itself, then relaunches
 * its own executable filtered to the TomveraChild.RunArchive helper. It passes the suite folder
 * through an environment variable and forces Qt's offscreen platform. The helper polls for visible
 * message boxes, prints their caption, text, icon and whether they have a parent as key=value
 * lines on stdout, and accepts them. It then ends with RunArchive's exit code, and the parent
 * matches those lines.
 */
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Program.h"
#include <gtest/gtest.h>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_Program"));

// Run only as a child of SecondInstanceWarnsInCzechAndEnds: the archive's
// entry; every message box it shows is reported on stdout and answered.
TEST(TomveraChild, RunArchive)
{
    // An empty value means the helper was run directly rather than by the parent test, so it skips
    // instead of starting the archive without a folder.
    const QString suite = qEnvironmentVariable("VELSTRA_TOMVERA_CHILD_SUITE");
    if (suite.isEmpty())
        GTEST_SKIP() << "helper of the two-process test";
    // The 20 ms timer is started before RunArchive so that a box shown inside that call is found
    // and answered by the event loop that keeps running while the box is up.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            QString text = box->text();
            // Newlines become '|' so a two-line message stays on one text= line, which is the form
            // the parent test matches.
            text.replace('\n', '|');
            std::cout << "caption=" << box->windowTitle().toStdString() << "\ntext=" << text.toStdString()
                      << "\nicon=" << int(box->icon()) << "\nowner=" << (box->parentWidget() ? 1 : 0) << std::endl;
            // Accepting the box lets RunArchive go on to its return instead of waiting for a user.
            box->accept();
        }
    });
    poll.start();
    // The second path is the program's own Archive folder inside the suite folder.
    const int code = tomvera::RunArchive({suite, suite + "Archive/"});
    std::cout << "exit=" << code << std::endl;
    std::fflush(stdout);
    // _Exit ends the process at once with the archive's code, skipping gtest's own result and exit
    // code, so the parent reads RunArchive's value; stdout is flushed first because _Exit need not
    // flush stdio buffers.
    std::_Exit(code);
}

TEST(TomveraLanguage, QtsOwnTextsFollowTheLanguageShown)
{
    // The language chosen in the settings and the one whose texts the
    // program shows: Qt's own buttons and dialogs take the latter.
    testsupport::ExpectQtTextsFollow(tomvera::LangSelect, {{1, 1}, {2, 2}, {4, 2}, {8, 2}, {16, 2}, {32, 2}, {0, 1}, {64, 2}});
    // Puts language 1 back so later tests in this process start from it.
    tomvera::LangSelect(1);
}

TEST(TomveraProgram, SecondInstanceWarnsInCzechAndEnds)
{
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    const QString suite = dir.path() + "/";
    // English is configured: the warning is Czech all the same.
    ASSERT_TRUE(testsupport::WriteFileBytes(suite + "Belvane.ini", "[Zarvo]\r\nlanguage=2\r\n"));
    // Holding the mutex under the archive's name here is what makes the child the second instance.
    platform::TNamedMutex first(QString::fromLatin1(tomvera::kArchiveMutex));
    ASSERT_TRUE(first.Owned()) << first.Error().toStdString();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELSTRA_TOMVERA_CHILD_SUITE", suite);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // The child is this same test binary, limited by the filter to the helper test.
    child.start(platform::ProgramFilePath(), {"--gtest_filter=TomveraChild.RunArchive"});
    ASSERT_TRUE(child.waitForStarted(30000));
    // On time-out the child is killed so it does not outlive the test, and whatever it printed so
    // far goes into the failure message.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(10000);
        FAIL() << "the second instance did not end: " << child.readAllStandardOutput().toStdString();
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // Exit code 1 reaches the parent from the helper's _Exit, which passes RunArchive's return
    // value through unchanged.
    EXPECT_EQ(child.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("caption=Chyba\n")) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8("text=Aplikace Archive je již spuštěna!|Application already running!\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("icon=%1\n").arg(int(QMessageBox::Warning)))) << out.toStdString();
    EXPECT_TRUE(out.contains("owner=0\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("exit=1\n")) << out.toStdString();
    // The first holder still has it.
    EXPECT_TRUE(first.Owned());
}

} // namespace
