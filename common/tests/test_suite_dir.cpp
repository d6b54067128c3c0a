#include "common/Common_utils.h"
#include "common/suite_dir.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace velstra;

namespace {

QString StoredSuiteDir()
{
    return platform::TRegistry().ReadString("Software\\Morvek", "VelstraDir", "<absent>");
}

// Points the "beside the program" lookup at a folder of the test's own.
class SuiteDirTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir programDir;
    void SetUp() override { SetSuiteDirProgramFolder(programDir.path()); }
    void TearDown() override { SetSuiteDirProgramFolder(QString()); }
};

TEST_F(SuiteDirTest, BelvaneIniBesideTheProgramMakesItsFolderTheSuiteFolder)
{
    QFile ini(programDir.filePath("Belvane.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.close();
    const QString expected = programDir.path() + "/";
    EXPECT_EQ(GetSuiteDir(), expected);
    EXPECT_EQ(StoredSuiteDir(), expected);
    // Once stored, the stored folder wins even when Belvane.ini goes away.
    ASSERT_TRUE(QFile::remove(programDir.filePath("Belvane.ini")));
    EXPECT_EQ(GetSuiteDir(), expected);
}

TEST_F(SuiteDirTest, WithoutAValueTheDefaultFolderIsCreatedAndStored)
{
    EXPECT_EQ(GetDefaultSuiteDir(), home.dataDir() + "Velstra/");
    EXPECT_EQ(StoredSuiteDir(), "<absent>");
    EXPECT_EQ(GetSuiteDir(), home.dataDir() + "Velstra/");
    EXPECT_TRUE(QFileInfo(home.dataDir() + "Velstra").isDir());
    EXPECT_EQ(StoredSuiteDir(), home.dataDir() + "Velstra/");

    // An empty value counts as none.
    platform::TRegistry().WriteString("Software\\Morvek", "VelstraDir", "");
    EXPECT_EQ(GetSuiteDir(), home.dataDir() + "Velstra/");
}

TEST_F(SuiteDirTest, AStoredValueIsReturnedAsReadAndItsFolderCreated)
{
    const QString noSlash = home.path() + "/suite/inner";
    platform::TRegistry().WriteString("Software\\Morvek", "VelstraDir", noSlash);
    EXPECT_EQ(GetSuiteDir(), noSlash);            // no "/" added
    EXPECT_EQ(StoredSuiteDir(), noSlash);         // and not written back
    EXPECT_TRUE(QFileInfo(noSlash).isDir());
}

TEST_F(SuiteDirTest, SetSuiteDirAddsTheTrailingSlash)
{
    SetSuiteDir(home.path() + "/moved");
    EXPECT_EQ(StoredSuiteDir(), home.path() + "/moved/");
    SetSuiteDir(home.path() + "/again/");
    EXPECT_EQ(StoredSuiteDir(), home.path() + "/again/");
    // An empty path clears the value instead of naming the root folder.
    SetSuiteDir(QString());
    EXPECT_EQ(StoredSuiteDir(), "");
    EXPECT_EQ(GetSuiteDir(), home.dataDir() + "Velstra/");
}

// A folder with any letters comes back as written, and is the folder
// made: the registry file turns UTF-8 with its mark for letters
// Windows-1250 lacks, and stays Windows-1250 for one whose letters fit.
// The form is checked with a value that names no folder of the test's
// home, as the home's own path may hold any letter (TMPDIR's); the folder
// made lies in the home, and its file takes the form its whole path needs.
TEST_F(SuiteDirTest, AFolderWithAnyLettersComesBackAsWritten)
{
    struct Case {
        const char* name;
        bool utf8;   // the registry file after the write of the name alone
    };
    const auto marked = [] { return platform::HasUtf8Mark(testsupport::ReadFileBytes(platform::TRegistry::FilePath())); };
    for (const Case& c : {Case{"Nastavení λ", true}, Case{"città", true}, Case{"modèles", true}, Case{"Año", true},
                          Case{"Měření 😀", true}, Case{"Nastavení dílny", false}}) {
        SCOPED_TRACE(c.name);
        // Only stored, never looked up: a folder under the root that no
        // lookup would make.
        QFile::remove(platform::TRegistry::FilePath());
        const QString value = "/velstra-never-made/" + QString::fromUtf8(c.name);
        EXPECT_TRUE(SetSuiteDir(value));
        EXPECT_EQ(StoredSuiteDir(), value + "/");
        EXPECT_EQ(marked(), c.utf8);
        platform::TRegistry().WriteInteger("Software\\Morvek\\Belvane", "Top", 5);
        EXPECT_EQ(StoredSuiteDir(), value + "/");
        EXPECT_EQ(marked(), c.utf8);

        QFile::remove(platform::TRegistry::FilePath());
        const QString folder = home.path() + "/" + QString::fromUtf8(c.name);
        EXPECT_TRUE(SetSuiteDir(folder));
        EXPECT_EQ(StoredSuiteDir(), folder + "/");
        EXPECT_EQ(marked(), !platform::FitsCp1250(folder));
        EXPECT_EQ(GetSuiteDir(), folder + "/");
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // Window places and other values written later keep it.
        platform::TRegistry().WriteInteger("Software\\Morvek\\Belvane", "Top", 5);
        EXPECT_EQ(GetSuiteDir(), folder + "/");
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Nastaven\u00ED ?"));
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/citt?"));
}

// A registry file that cannot be written: the folder is not stored, and
// SetSuiteDir says so.
TEST_F(SuiteDirTest, SetSuiteDirTellsWhenTheRegistryCannotHoldTheFolder)
{
    ASSERT_TRUE(SetSuiteDir(home.path() + "/before"));
    QFile::remove(platform::TRegistry::FilePath());
    ASSERT_TRUE(QDir().mkpath(platform::TRegistry::FilePath()));   // a folder in its place
    EXPECT_FALSE(SetSuiteDir(home.path() + "/after"));
    ASSERT_TRUE(QDir(platform::TRegistry::FilePath()).removeRecursively());
    EXPECT_TRUE(SetSuiteDir(home.path() + "/after"));
}

TEST(SuiteDirFolder, DefaultsToTheProgramsFolder)
{
    SetSuiteDirProgramFolder(QString());
    EXPECT_EQ(SuiteDirProgramFolder(), platform::ProgramDir());
}

} // namespace

TEST_F(SuiteDirTest, AStoredValueThatIsNotAUsableFolderIsChosenAgain)
{
    // Relative values, and a cut value that would start a new tree at the root.
    for (const char* bad : {"tm", "Velstra/", "./x", "~/Velstra", "/tm", "/velstra-cut-value/Velstra"}) {
        SCOPED_TRACE(bad);
        platform::TRegistry().WriteString("Software\\Morvek", "VelstraDir", bad);
        EXPECT_EQ(GetSuiteDir(), home.dataDir() + "Velstra/");
        EXPECT_EQ(StoredSuiteDir(), home.dataDir() + "Velstra/");
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tm")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/velstra-cut-value")));
}
