// The programs of this build carry their version record, and the bar's
// version reading finds it in the files.
#include "belvane/VersionThread.h"
#include "common/Common_utils.h"
#include "testsupport/testsupport.h"
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace belvane;

namespace {

TEST(ProgramStamps, TheBuiltProgramsCarryTheirVersion)
{
    const QString expected = QStringLiteral("v") + velstra::GetProgramVersion();
    for (const char* program : {"suite/Belvane", "suite/Starter/Pivella"}) {
        const QFileInfo fi(testsupport::BinaryDir() + QLatin1Char('/') + QLatin1String(program));
        ASSERT_TRUE(fi.isFile()) << fi.filePath().toStdString();
        EXPECT_EQ(TVersionThread::ReadVersion(fi.absolutePath(), fi.fileName()), expected) << program;
    }
}

} // namespace
