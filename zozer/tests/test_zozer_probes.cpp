// Probes without windows: the built-in list, probe.ini read with either
// decimal mark and capped at 256 entries, a saved probe replacing the keys
// of its section, the names that cannot name a section, the numbers typed
// on the create page, and the formula applied to a value.
#include "zozer/Probes.h"
#include "platform/inifile.h"
#include "testsupport/testsupport.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using namespace zozer;

namespace {

class ZozerProbes : public ::testing::Test {
protected:
    QString Path() const { return m_dir.path() + QStringLiteral("/Zozer/probe.ini"); }
    void Write(const QByteArray& text)
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/Zozer"));
        ASSERT_TRUE(testsupport::WriteFileBytes(Path(), text));
    }
    testsupport::IsolatedHome m_home;
    QTemporaryDir m_dir;
};

QStringList Names(const std::vector<TCh_Probe>& list)
{
    QStringList n;
    for (const TCh_Probe& p : list)
        n << p.Name;
    return n;
}

} // namespace

TEST_F(ZozerProbes, MissingFileGivesTheSevenBuiltInProbes)
{
    const auto list = LoadProbeList(Path());
    EXPECT_EQ(Names(list), (QStringList{"PrbA", "PrbB", "PrbC", "PrbD", "U:U_1:10", "U:U_1:100", "U:U_1:100k"}));
    for (const TCh_Probe& p : list) {
        EXPECT_EQ(p.Enabled, 1);
        EXPECT_EQ(p.Style, 0);
    }
    EXPECT_FLOAT_EQ(list[3].A, 0.5f);
    EXPECT_FLOAT_EQ(list[3].B, -0.1f);
    EXPECT_EQ(list[3].Unit, "bar");
    EXPECT_FLOAT_EQ(list[6].A, 100000.0f);
}

TEST_F(ZozerProbes, SectionsFollowInFileOrderWithDefaultsAndEitherDecimalMark)
{
    // Written by another program with "," as its decimal mark; one section
    // with no keys at all; a duplicate section is read once (the first).
    Write("[Clamp 20]\r\nUnit=A\r\ncA=20,5\r\ncB=-0,25\r\ncC=2\r\nstyle=3\r\n"
          "[bare]\r\n"
          "[Clamp 20]\r\ncA=99\r\n"
          "[dot]\r\ncA=1.5\r\ncC=0\r\n");
    const auto list = LoadProbeList(Path());
    ASSERT_EQ(list.size(), size_t(BuiltInProbeCount + 3));
    const TCh_Probe& clamp = list[7];
    EXPECT_EQ(clamp.Name, "Clamp 20");
    EXPECT_EQ(clamp.Unit, "A");
    EXPECT_FLOAT_EQ(clamp.A, 20.5f);
    EXPECT_FLOAT_EQ(clamp.B, -0.25f);
    EXPECT_FLOAT_EQ(clamp.C, 2.0f);
    EXPECT_EQ(clamp.Style, 3);
    const TCh_Probe& bare = list[8];
    EXPECT_EQ(bare.Name, "bare");
    EXPECT_EQ(bare.Unit, "");
    EXPECT_FLOAT_EQ(bare.A, 1.0f);
    EXPECT_FLOAT_EQ(bare.B, 0.0f);
    EXPECT_FLOAT_EQ(bare.C, 1.0f);
    EXPECT_EQ(list[9].Name, "dot");
    EXPECT_FLOAT_EQ(list[9].A, 1.5f);
    EXPECT_FLOAT_EQ(list[9].C, 0.0f);
}

TEST_F(ZozerProbes, ListStopsAt256Entries)
{
    QByteArray text;
    for (int i = 0; i < 260; ++i)
        text += "[p" + QByteArray::number(i) + "]\r\ncA=" + QByteArray::number(i) + "\r\n";
    Write(text);
    const auto list = LoadProbeList(Path());
    ASSERT_EQ(list.size(), size_t(ProbeListMax));
    EXPECT_EQ(list.back().Name, "p248");   // 7 built-in + 249 sections
    EXPECT_FLOAT_EQ(list.back().A, 248.0f);
}

TEST_F(ZozerProbes, SavingReplacesTheKeysOfTheSectionOfThatName)
{
    Write("[Mine]\r\nUnit=kPa\r\ncA=3\r\ncB=1\r\ncC=1\r\nstyle=0\r\nnote=kept\r\n[Other]\r\ncA=7\r\n");
    TCh_Probe p;
    p.Enabled = 1;
    p.Name = QStringLiteral("MINE");   // section names ignore letter case
    p.Unit = QStringLiteral("bar");
    p.A = 0.25f;
    p.B = -2.0f;
    p.C = 4.0f;
    ASSERT_TRUE(SaveProbeEntry(Path(), p));
    const auto list = LoadProbeList(Path());
    ASSERT_EQ(list.size(), size_t(BuiltInProbeCount + 2));
    EXPECT_EQ(list[7].Name, "Mine");
    EXPECT_EQ(list[7].Unit, "bar");
    EXPECT_FLOAT_EQ(list[7].A, 0.25f);
    EXPECT_FLOAT_EQ(list[7].B, -2.0f);
    EXPECT_FLOAT_EQ(list[7].C, 4.0f);
    EXPECT_EQ(list[8].Name, "Other");
    const QByteArray text = testsupport::ReadFileBytes(Path());
    EXPECT_TRUE(text.contains("note=kept")) << text.constData();
    // Numbers go out with "." whatever the locale.
    EXPECT_TRUE(text.contains("cA=0.25")) << text.constData();

    // A number the section holds at the value saved keeps the form it was
    // written in; another value is written anew.
    Write("[Mine]\r\nUnit=kPa\r\ncA=2.5e-1\r\ncB=-2,0\r\ncC=0.1\r\n");
    p.C = 0.5f;
    ASSERT_TRUE(SaveProbeEntry(Path(), p));
    const QByteArray again = testsupport::ReadFileBytes(Path());
    EXPECT_TRUE(again.contains("cA=2.5e-1\r\n")) << again.constData();
    EXPECT_TRUE(again.contains("cB=-2,0\r\n")) << again.constData();
    EXPECT_TRUE(again.contains("cC=0.5\r\n")) << again.constData();

    // A built-in name is a section like any other: the list then holds the
    // name twice.
    p.Name = QStringLiteral("PrbA");
    ASSERT_TRUE(SaveProbeEntry(Path(), p));
    EXPECT_EQ(Names(LoadProbeList(Path())).count("PrbA"), 2);
}

// A probe.ini a text editor saved in UTF-8 with the byte-order mark: its
// names and units are read whole, and a probe saved into it (its name and
// unit with letters Windows-1250 lacks) is written in UTF-8, the mark and
// every other line kept. Such a probe turns a probe.ini in Windows-1250
// UTF-8 with the mark, its other lines as the same characters.
TEST_F(ZozerProbes, AFileSavedInUtf8WithTheMarkKeepsItsFormWhenAProbeIsSaved)
{
    const QByteArray utf8 = "[Kle\xC5\xA1t\xC4\x9B \xE2\x80\x93 1]\r\nUnit=\xC2\xB5" "A\r\ncA=2\r\n";
    const QByteArray cp1250 = "[Kle\x9At\xEC \x96 1]\r\nUnit=\xB5" "A\r\ncA=2\r\n";
    for (const QByteArray& before : {"\xEF\xBB\xBF" + utf8, cp1250}) {
        SCOPED_TRACE(before.startsWith("\xEF") ? "UTF-8" : "Windows-1250");
        Write(before);
        auto list = LoadProbeList(Path());
        ASSERT_EQ(list.size(), size_t(BuiltInProbeCount + 1));
        EXPECT_EQ(list[7].Name, QString::fromUtf8("Kleště – 1"));
        EXPECT_EQ(list[7].Unit, QString::fromUtf8("µA"));
        TCh_Probe p;
        p.Enabled = 1;
        p.Name = QString::fromUtf8("λ-sonda 😀");
        p.Unit = QString::fromUtf8("λ");
        p.A = 1.0f;
        p.B = 0.0f;
        p.C = 1.0f;
        ASSERT_TRUE(SaveProbeEntry(Path(), p));
        EXPECT_EQ(testsupport::ReadFileBytes(Path()),
                  "\xEF\xBB\xBF" + utf8 + "\r\n[\xCE\xBB-sonda \xF0\x9F\x98\x80]\r\nUnit=\xCE\xBB\r\ncA=1\r\ncB=0\r\ncC=1\r\nstyle=0\r\n");
        list = LoadProbeList(Path());
        ASSERT_EQ(list.size(), size_t(BuiltInProbeCount + 2));
        EXPECT_EQ(list[7].Name, QString::fromUtf8("Kleště – 1"));
        EXPECT_EQ(list[8].Name, p.Name);
        EXPECT_EQ(list[8].Unit, p.Unit);
    }
}

TEST_F(ZozerProbes, NamesThatWouldBreakTheFileAreRefused)
{
    const struct {
        const char* name;
        bool allowed;
    } cases[] = {
        {"Clamp 600A", true}, {"U:U_1:10", true}, {"tlak (bar)", true}, {"a]b", false}, {"[x", false},
        {"a\nb", false},      {"a\rb", false},    {"", false},          {"   ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeNameAllowed(QString::fromUtf8(c.name)), c.allowed) << c.name;

    TCh_Probe p;
    p.Name = QStringLiteral("a]b");
    QString error;
    EXPECT_FALSE(SaveProbeEntry(Path(), p, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(ZozerProbes, TypedNumbersTakeOnlyThePointAsDecimalMark)
{
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"0.5", 0.5f}, {"0,5", 0.0f}, {"-0.1", -0.1f}, {" 2 ", 2.0f}, {"+3", 3.0f}, {"1e3", 1000.0f},
        {"", 0.0f},    {"abc", 0.0f}, {"1.5x", 0.0f},  {"inf", 0.0f}, {"nan", 0.0f}, {"1e60", 0.0f},
        {"-", 0.0f},   {"1.2.3", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(PointNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST_F(ZozerProbes, FormulaTextAndAppliedValue)
{
    const TCh_Probe& d = BuiltInProbes()[3];
    EXPECT_EQ(ProbeFormulaText(d), "A: 0.50,B: -0.10,C: 1.00, [bar]");

    TZozerParam set;
    set.Probe[2] = d;
    EXPECT_NEAR(set.ApplyProbe(2, 2.0f), 0.9f, 1e-6);
    // Ranges take the gain alone.
    EXPECT_NEAR(set.ApplyProbeGain(2, 2.0f), 1.0f, 1e-6);
    set.Probe[2].Enabled = 0;
    EXPECT_FLOAT_EQ(set.ApplyProbe(2, 2.0f), 2.0f);
}
