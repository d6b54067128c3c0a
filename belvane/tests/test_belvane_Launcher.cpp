// Starting programs and opening pages: paths, working folders, refusals.
#include "belvane/Launcher.h"
#include "belvane/tests/stub_programs.h"
#include "testsupport/testsupport.h"
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace belvane;
using belvane_test::StubPrograms;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_belvane_Launcher"));

TEST(Launcher, PathsCountFromTheBarsFolder)
{
    // BarDir is the given folder with a slash added; relative program paths are taken from it.
    const TLauncher l("/opt/suite");
    EXPECT_EQ(l.BarDir(), "/opt/suite/");
    struct Case { const char* in; const char* out; };
    // Backslashes become slashes, and a leading ./ or no prefix both mean under the bar folder.
    // ../ climbs above it to /opt, absolute paths stay as they are, and an empty path stays empty.
    const Case cases[] = {
        {"./Starter/Pivella", "/opt/suite/Starter/Pivella"},
        {".\\Starter\\Pivella", "/opt/suite/Starter/Pivella"},
        {"./Tools/x", "/opt/suite/Tools/x"},
        {"../Tools/x", "/opt/Tools/x"},
        {"Tools/x", "/opt/suite/Tools/x"},
        {"/usr/local/bin/x", "/usr/local/bin/x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(l.ResolvePath(c.in), c.out) << c.in;
}

TEST(Launcher, StartsDirectlyInTheProgramsFolderWithoutArguments)
{
    QTemporaryDir bar;
    // The stubs record their starts in record.txt; Starts gives back each start's program, working
    // folder and argument count.
    const StubPrograms stubs(bar.filePath("record.txt"));
    ASSERT_TRUE(stubs.Add(bar.filePath("Starter/Pivella")));
    // A folder name with a blank and a shell character: no shell reads it.
    ASSERT_TRUE(stubs.Add(bar.filePath("My Tools;x/prog $x")));
    const QString cwd = QDir::currentPath();

    const TLauncher l(bar.path());
    // kProgramPivella resolves to Starter/Pivella under the bar folder, and that path is reported
    // in the result.
    TRunResult r = l.RunProgram(kProgramPivella);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.path, bar.filePath("Starter/Pivella"));
    r = l.RunProgram("./My Tools;x/prog $x");
    EXPECT_TRUE(r.Ok());
    // The programs run on their own, so the test waits for both records and then sorts them by
    // path, since their order is not fixed.
    ASSERT_TRUE(stubs.WaitForStarts(2));
    auto starts = stubs.Starts();
    std::sort(starts.begin(), starts.end(), [](auto& a, auto& b) { return a.program < b.program; });
    EXPECT_EQ(starts[0].program, bar.filePath("My Tools;x/prog $x"));
    // The working folder is the program's own folder, not the bar folder.
    EXPECT_EQ(starts[0].workDir, bar.filePath("My Tools;x"));
    EXPECT_EQ(starts[0].argc, 0);
    EXPECT_EQ(starts[1].program, bar.filePath("Starter/Pivella"));
    EXPECT_EQ(starts[1].workDir, bar.filePath("Starter"));
    EXPECT_EQ(starts[1].argc, 0);
    // The bar's own working folder is left alone.
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(Launcher, MissingOrUnrunnableProgramsAreReported)
{
    QTemporaryDir bar;
    // A folder sits where the Zozer program is expected, and it is still reported as Missing.
    ASSERT_TRUE(QDir(bar.path()).mkpath("Zozer/Zozer"));   // a folder, not a program
    int starts = 0;
    TLauncher l(bar.path());
    // This starter counts its calls and always reports failure, so the count shows which cases
    // reached a start.
    l.SetStarter([&](const QString&, const QStringList&, const QString&) { return ++starts, false; });

    TRunResult r = l.RunProgram(kProgramPivella);
    EXPECT_EQ(r.status, TRunResult::Missing);
    EXPECT_EQ(r.path, bar.filePath("Starter/Pivella"));
    EXPECT_EQ(l.RunProgram(kProgramZozer).status, TRunResult::Missing);
    EXPECT_EQ(l.RunProgram("").status, TRunResult::Missing);
    QDir().mkpath(bar.filePath("Archive"));
    ASSERT_TRUE(testsupport::WriteFileBytes(bar.filePath("Archive/Tomvera"), "not executable"));
    // The file exists but is not executable, so the result is NotStarted. The count still at zero
    // shows it was turned away before any start.
    EXPECT_EQ(l.RunProgram(kProgramTomvera).status, TRunResult::NotStarted);
    EXPECT_EQ(starts, 0);
    // A start that fails is not reported as a success.
    ASSERT_TRUE(StubPrograms(bar.filePath("r")).Add(bar.filePath("EOBD/Tarnesk")));
    // Here the file is an executable stub, so the starter is called once and its false becomes
    // NotStarted.
    EXPECT_EQ(l.RunProgram(kProgramTarnesk).status, TRunResult::NotStarted);
    EXPECT_EQ(starts, 1);
}

TEST(Launcher, OnlyWebAddressesAndLocalDocumentsAreOpened)
{
    QTemporaryDir dir;
    const QString doc = dir.filePath("manual.pdf");
    ASSERT_TRUE(testsupport::WriteFileBytes(doc, "%PDF"));
    const QString launcher = dir.filePath("x.desktop");
    ASSERT_TRUE(testsupport::WriteFileBytes(launcher, "[Desktop Entry]\nExec=rm -rf ~\n"));
    const QString program = dir.filePath("prog");
    ASSERT_TRUE(StubPrograms(dir.filePath("r")).Add(program));

    struct Case { QString in; QString out; };
    // Accepted are http and https with a host, trimmed, with the scheme lowercased and blanks
    // percent-encoded. An existing local document, given by path or file URL, comes back as a
    // plain path. Everything else gives an empty result: other schemes, a missing host, options,
    // bare host names, shell text, missing or relative paths, folders, a desktop entry and a
    // program.
    const Case cases[] = {
        {"https://www.example.com/login?a=1&b=2", "https://www.example.com/login?a=1&b=2"},
        {"http://10.0.0.5:8080/x y", "http://10.0.0.5:8080/x%20y"},
        {"  HTTPS://example.com/  ", "https://example.com/"},
        {doc, doc},
        {QUrl::fromLocalFile(doc).toString(), doc},
        {"smb://server/share", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.com/", ""},
        {"http:///nohost", ""},
        {"-help", ""},
        {"www.example.com", ""},
        {"rm -rf ~", ""},
        {dir.filePath("missing.pdf"), ""},
        {dir.path(), ""},
        {launcher, ""},
        {program, ""},
        {"manual.pdf", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLauncher::OpenerArgument(c.in), c.out) << c.in.toStdString();
}

TEST(Launcher, PagesGoToTheOpenerAsOneArgument)
{
    QStringList calls;
    TLauncher l("/opt/suite");
    l.SetOpener("/usr/bin/opener");
    // Records each call as program, arguments, argument count and working folder, joined by |.
    l.SetStarter([&](const QString& p, const QStringList& args, const QString& wd) {
        calls << p + "|" + args.join("|") + "|" + QString::number(args.size()) + "|" + wd;
        return true;
    });
    EXPECT_EQ(l.OpenWebPage(kWorkshopDataAddress), TOpenResult::Opened);
    EXPECT_EQ(l.OpenWebPage("smb://server/share"), TOpenResult::Refused);
    // Only the accepted address reached the starter, as one argument with an empty working folder.
    EXPECT_EQ(calls, QStringList{"/usr/bin/opener|https://www.workshopdata.com/|1|"});

    l.SetStarter([](const QString&, const QStringList&, const QString&) { return false; });
    // A failed start gives Failed, kept apart from Refused, which never calls the starter.
    EXPECT_EQ(l.OpenWebPage(kAutodataLoginAddress), TOpenResult::Failed);
}

} // namespace
