/*
 * Tests TRegistry, which keeps registry-style keys and values in the user's config folder, in
 * Morvek/registry.ini, one INI section per key path. Values are checked through TRegistry and also
 * by reading the file directly with TIniFile. Those reads show that key paths are stored with
 * backslashes and without leading, trailing or doubled separators. Lookups ignore case, a value
 * that is not a number reads as the default, and the LocalMachine root keeps its sections apart
 * from the user's. Writers in turn lose nothing of each other's.
 */
#include "platform/inifile.h"
#include "platform/registry.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QFile>

using platform::RegistryRoot;
using platform::TRegistry;

namespace {

TEST(Registry, LivesInTheUsersConfigFolderOneSectionPerKey)
{
    testsupport::IsolatedHome home;
    EXPECT_EQ(TRegistry::FilePath(), home.configDir() + "Morvek/registry.ini");
    const TRegistry reg;
    EXPECT_FALSE(reg.KeyExists("Software\\Morvek"));
    EXPECT_FALSE(QFile::exists(TRegistry::FilePath()));   // reads create nothing

    ASSERT_TRUE(reg.WriteString("Software\\Morvek", "VelstraDir", "/srv/velstra/"));
    ASSERT_TRUE(reg.WriteInteger("Software/Morvek/Pivotra", "Width", 800));   // either separator
    // "\Software\\Morvek\Starter\" collapses to the section "Software\Morvek\Starter".
    ASSERT_TRUE(reg.WriteBool("\\Software\\\\Morvek\\Starter\\", "ViewFaults", false));

    const platform::TIniFile file(TRegistry::FilePath());
    // Three writes give exactly three sections, the slash-separated path stored with backslashes.
    EXPECT_EQ(file.ReadSections(), (QStringList{"Software\\Morvek", "Software\\Morvek\\Pivotra",
                                                "Software\\Morvek\\Starter"}));
    // A bool is stored as "0" or "1" text, an integer as decimal text.
    EXPECT_EQ(file.ReadString("Software\\Morvek\\Starter", "ViewFaults"), "0");
    EXPECT_EQ(file.ReadString("Software\\Morvek\\Pivotra", "Width"), "800");

    // Key paths and names compare without regard to case.
    EXPECT_EQ(reg.ReadString("software\\MORVEK", "velstradir"), "/srv/velstra/");
    EXPECT_EQ(reg.ReadInteger("Software\\Morvek\\Pivotra", "width", 0), 800);
    EXPECT_FALSE(reg.ReadBool("Software\\Morvek\\Starter", "ViewFaults", true));
    EXPECT_TRUE(reg.KeyExists("Software\\Morvek\\Pivotra"));
    EXPECT_EQ(reg.ValueNames("Software\\Morvek\\Pivotra"), QStringList{"Width"});
}

TEST(Registry, AbsentMeansAbsentAndBadNumbersReadAsDefault)
{
    testsupport::IsolatedHome home;
    const TRegistry reg;
    ASSERT_TRUE(reg.WriteString("Software\\Morvek\\Belvane", "Top", "high"));
    ASSERT_TRUE(reg.WriteString("Software\\Morvek\\Belvane", "Left", "0x20"));
    // "high" does not parse, so the default 7 comes back.
    EXPECT_EQ(reg.ReadInteger("Software\\Morvek\\Belvane", "Top", 7), 7);
    // "0x20" is read as hexadecimal, giving 32.
    EXPECT_EQ(reg.ReadInteger("Software\\Morvek\\Belvane", "Left", 7), 32);
    // The value exists even though it is no integer.
    EXPECT_TRUE(reg.ValueExists("Software\\Morvek\\Belvane", "Top"));
    EXPECT_FALSE(reg.ValueExists("Software\\Morvek\\Belvane", "Width"));
    EXPECT_EQ(reg.ReadString("Software\\Morvek\\Belvane", "Width", "none"), "none");
    // The key was never written, so the default true is returned.
    EXPECT_TRUE(reg.ReadBool("Software\\Morvek\\Starter", "HideUndetectedECUs", true));

    ASSERT_TRUE(reg.DeleteValue("Software\\Morvek\\Belvane", "Top"));
    EXPECT_FALSE(reg.ValueExists("Software\\Morvek\\Belvane", "Top"));
    ASSERT_TRUE(reg.DeleteKey("Software\\Morvek\\Belvane"));
    EXPECT_FALSE(reg.KeyExists("Software\\Morvek\\Belvane"));
    // An empty key path has no section to hold the value, so the write returns false.
    EXPECT_FALSE(reg.WriteString("", "x", "1"));   // no key: nothing stored
}

TEST(Registry, MachineRootIsKeptApartFromTheUsers)
{
    testsupport::IsolatedHome home;
    const TRegistry user;
    const TRegistry machine(RegistryRoot::LocalMachine);
    ASSERT_TRUE(machine.WriteBool("Software\\Morvek", "UDPscope", true));
    EXPECT_TRUE(machine.ReadBool("Software\\Morvek", "UDPscope", false));
    // The user root sees none of the machine root's values.
    EXPECT_FALSE(user.ValueExists("Software\\Morvek", "UDPscope"));
    // The machine root prefixes HKEY_LOCAL_MACHINE; the user root's sections carry no prefix, as
    // the file check above shows.
    EXPECT_EQ(machine.SectionName("Software\\Morvek"), "HKEY_LOCAL_MACHINE\\Software\\Morvek");
}

TEST(Registry, WritersOfDifferentValuesKeepEachOthers)
{
    testsupport::IsolatedHome home;
    const TRegistry a, b;
    // Each write opens the file afresh, so interleaved writers lose nothing.
    for (int i = 0; i < 20; ++i) {
        // a and b alternate writes to two different keys, 20 values each.
        ASSERT_TRUE(a.WriteInteger("Software\\Morvek\\Pivotra", QStringLiteral("v%1").arg(i), i));
        ASSERT_TRUE(b.WriteInteger("Software\\Morvek\\PivotraInit", QStringLiteral("v%1").arg(i), -i));
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(a.ReadInteger("Software\\Morvek\\Pivotra", QStringLiteral("v%1").arg(i), 99), i);
        // Reading b's values through a shows that both objects use the same file.
        EXPECT_EQ(a.ReadInteger("Software\\Morvek\\PivotraInit", QStringLiteral("v%1").arg(i), 99), -i);
    }
}

} // namespace
