#include "common/Common_utils.h"
#include "common/suite_dir.h"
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
