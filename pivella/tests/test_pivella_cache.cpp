// Deleting the classic starter's disk cache touches only the cache's own
// ordinary files.
#include "pivella/StarterCache.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PivellaCache, DeletesOnlyOrdinaryFilesOfTheCache)
{
    QTemporaryDir tmp, outside;
    ASSERT_TRUE(tmp.isValid() && outside.isValid());
    const QString starter = tmp.path() + QStringLiteral("/Starter/");
    const QString dics = starter + QStringLiteral("Dics/");
    QDir().mkpath(dics + QStringLiteral("sub"));
    // ASSERT_TRUE inside the lambda returns only from the lambda, so a failed write records a
    // fatal failure but the test body goes on.
    auto put = [](const QString& path) { ASSERT_TRUE(testsupport::WriteFileBytes(path, "x")); };
    put(dics + QStringLiteral("main.dcz"));
    put(dics + QStringLiteral("module.dcz"));
    put(dics + QStringLiteral(".hidden"));
    put(dics + QStringLiteral("sub/inner.dcz"));
    put(starter + QStringLiteral("Pivella.mnu"));
    put(starter + QStringLiteral("Pivella.dic"));
    put(starter + QStringLiteral("Belvane.ini"));
    const QString target = outside.path() + QStringLiteral("/precious.txt");
    put(target);
    // The link's target sits in the other temporary directory, outside the starter tree, so a
    // deletion that followed the link would reach beyond the cache.
    ASSERT_TRUE(QFile::link(target, dics + QStringLiteral("link.dcz")));

    // Four files count as cache: the two top-level .dcz files in Dics, and the starter's
    // Pivella.mnu and Pivella.dic. The hidden file, the file in a subdirectory, the link and
    // Belvane.ini all stay, so the result is 4.
    EXPECT_EQ(pivella::DeleteStarterCache(starter, dics), 4);
    EXPECT_FALSE(QFile::exists(dics + QStringLiteral("main.dcz")));
    EXPECT_FALSE(QFile::exists(dics + QStringLiteral("module.dcz")));
    EXPECT_FALSE(QFile::exists(starter + QStringLiteral("Pivella.mnu")));
    EXPECT_FALSE(QFile::exists(starter + QStringLiteral("Pivella.dic")));
    EXPECT_TRUE(QFile::exists(dics + QStringLiteral(".hidden")));
    EXPECT_TRUE(QFile::exists(dics + QStringLiteral("sub/inner.dcz")));
    // The link is checked as a link, not merely as existing, so a link that was replaced by its
    // target would fail here.
    EXPECT_TRUE(QFileInfo(dics + QStringLiteral("link.dcz")).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFile::exists(starter + QStringLiteral("Belvane.ini")));

    // An empty or missing cache is no fault.
    EXPECT_EQ(pivella::DeleteStarterCache(starter, tmp.path() + QStringLiteral("/none/")), 0);
}
