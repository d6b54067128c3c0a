// What every test program stands on: the homes it isolates its tests in,
// the offscreen screen of the window tests, and the settings files its
// fixtures write. A test program leaves the user's home and TMPDIR as it
// found them, whatever TMPDIR's path holds.
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "testsupport/testsupport_ui.h"
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <iostream>
#include <memory>

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_testsupport_Environment"));

const char* const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};

// The variables as "NAME=value" lines ("NAME unset" for one that is not set).
std::string Vars()
{
    std::string lines;
    for (const char* v : kVars)
        lines += qEnvironmentVariableIsSet(v) ? std::string(v) + "=" + qgetenv(v).toStdString() + "\n"
                                              : std::string(v) + " unset\n";
    return lines;
}

std::string Home() { return qgetenv("HOME").toStdString(); }

// Where Qt writes the user's settings (the file dialog's QtProject.conf).
std::string QtSettingsFile()
{
    return QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
}

std::string Str(const QString& text) { return text.toStdString(); }

// Every file and folder under `dir`, relative to it.
QStringList Everything(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    return found;
}

} // namespace

TEST(IsolatedHomes, TheNewestAliveIsInForceAndTheProgramsOwnComesBackAfterTheLast)
{
    const std::string before = Vars(), settingsBefore = QtSettingsFile();
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "the first home ends first" : "the second home ends first");
        // A home read from before it (Qt keeps where its settings go from
        // their first use).
        auto first = std::make_unique<testsupport::IsolatedHome>();
        EXPECT_EQ(QtSettingsFile(), Str(first->configDir() + "QtProject.conf"));
        auto second = std::make_unique<testsupport::IsolatedHome>();
        EXPECT_EQ(Home(), Str(second->path() + "/home"));
        EXPECT_EQ(Str(platform::UserConfigDir()), Str(second->configDir()));
        EXPECT_EQ(QtSettingsFile(), Str(second->configDir() + "QtProject.conf"));
        // The runtime folder is the user's alone, as Qt wants it.
        EXPECT_FALSE(QFileInfo(platform::RuntimeDir()).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                      QFile::ExeOther));

        (firstEndsFirst ? first : second).reset();
        const testsupport::IsolatedHome& left = first ? *first : *second;
        EXPECT_EQ(Home(), Str(left.path() + "/home"));
        EXPECT_EQ(Str(platform::CommonAppDataDir()), Str(left.dataDir()));
        EXPECT_EQ(Str(platform::RuntimeDir()), Str(left.path() + "/run/"));
        EXPECT_EQ(QtSettingsFile(), Str(left.configDir() + "QtProject.conf"));

        first.reset();
        second.reset();
        EXPECT_EQ(Vars(), before);
        EXPECT_EQ(QtSettingsFile(), settingsBefore);
    }
}

TEST(IniText, ReadsBackAsWrittenWhateverThePathHolds)
{
    const struct {
        const char* what;
        QString folder;
        bool windows1250;   // else UTF-8 behind the mark
    } cases[] = {
        {"plain", QStringLiteral("/tmp/velstra-1/Data"), true},
        {"Czech letters, a colon, $, a backquote and an apostrophe",
         QString::fromUtf8("/tmp/zkouška: měření $x `y' (1)/Data"), true},
        {"a letter Windows-1250 lacks", QString::fromUtf8("/tmp/città λ/Data"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QStringLiteral("[DataPath]\r\nFolder=%1\r\n").arg(c.folder);
        const QByteArray bytes = testsupport::IniText(text);
        EXPECT_EQ(Str(platform::TIniFile::FromText(bytes).ReadString(QStringLiteral("DataPath"), QStringLiteral("Folder"))),
                  Str(c.folder));
        EXPECT_EQ(platform::HasUtf8Mark(bytes), !c.windows1250);
        EXPECT_EQ(testsupport::IniKeyLine(bytes, "datapath", "FOLDER"),
                  "Folder=" + (c.windows1250 ? platform::ToCp1250(c.folder) : c.folder.toUtf8()));
        if (c.windows1250)
            EXPECT_EQ(bytes, platform::ToCp1250(text));
    }
}

// Run only as a child of TestPrograms.ComeUpOnTheWorkshopScreenAndLeaveTmpdirAsTheyFoundIt:
// a window test program's life, in the TMPDIR and home the parent gives it.
TEST(WindowProgramChild, Run)
{
    if (qEnvironmentVariableIsEmpty("VELSTRA_ENVIRONMENT_CHILD"))
        GTEST_SKIP() << "helper of the test programs' own test";
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    std::cout << "screen=" << screen.width() << "x" << screen.height()
              << "\nplatform=" << qgetenv("QT_QPA_PLATFORM").toStdString() << std::endl;
    // What window tests do: file dialogs (Qt keeps their settings when they
    // go) in homes of their own, one made before the last has gone, and
    // after them; an INI file written (its lock file).
    auto fileDialog = [] {
        QFileDialog dialog(nullptr, QString(), QDir::tempPath());
        dialog.show();
        QCoreApplication::processEvents();
    };
    {
        auto home = std::make_unique<testsupport::IsolatedHome>();
        fileDialog();
        home = std::make_unique<testsupport::IsolatedHome>();
        fileDialog();
    }
    fileDialog();
    QTemporaryDir suite;
    platform::TIniFile ini(suite.filePath(QStringLiteral("Belvane.ini")));
    ini.WriteString(QStringLiteral("Zarvo"), QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(ini.UpdateFile());
}

TEST(TestPrograms, ComeUpOnTheWorkshopScreenAndLeaveTmpdirAsTheyFoundIt)
{
    const struct {
        const char* what;
        QString tmpdir;
    } cases[] = {
        {"plain", QStringLiteral("tmp")},
        {"a colon", QStringLiteral("a: b")},
        {"Czech letters", QString::fromUtf8("zkouška měření")},
        {"a semicolon, $, a backquote, an apostrophe, parentheses",
         QStringLiteral("x;y $x `y' (1)")},
        {"a letter Windows-1250 lacks", QString::fromUtf8("λ")},
        {"150 characters", QString(150, QLatin1Char('t'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString tmp = dir.filePath(c.tmpdir), home = dir.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(tmp) && QDir().mkpath(home));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSTRA_ENVIRONMENT_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.insert(QStringLiteral("HOME"), home);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME",
                              "VELSTRA_TEST_PROGRAM_HOME"})
            env.remove(QString::fromLatin1(v));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=WindowProgramChild.Run")});
        ASSERT_TRUE(child.waitForStarted(testsupport::WaitMs(30000)));
        if (!child.waitForFinished(testsupport::WaitMs(120000))) {
            child.kill();
            child.waitForFinished();
            FAIL() << "the child did not end";
        }
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("screen=%1x%2\n")
                                     .arg(testsupport::kWorkshopScreen.width())
                                     .arg(testsupport::kWorkshopScreen.height())))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("platform=offscreen\n"))) << out.toStdString();
        EXPECT_EQ(Str(Everything(tmp).join(u' ')), "") << "left in TMPDIR";
        EXPECT_EQ(Str(Everything(home).join(u' ')), "") << "left in the home";
    }
}
