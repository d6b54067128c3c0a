// The shared --host, --port and --suite-dir options of the programs and
// tools, and the device address a run takes from them.
#include "common/program_options.h"
#include "common/SharedSettings.h"
#include "testsupport/testsupport.h"
#include <QDir>
#include <gtest/gtest.h>

using namespace velstra;

namespace {

// Every option gets a help text here. A texts struct that leaves one empty, as suiteOnly does
// below, yields options without it.
TLinkOptionTexts AllTexts()
{
    TLinkOptionTexts t;
    t.host = QStringLiteral("Device address.");
    t.port = QStringLiteral("Device TCP port.");
    t.suiteDir = QStringLiteral("Suite folder.");
    return t;
}

QStringList Args(std::initializer_list<const char*> words)
{
    // The help text names the running program.
    testsupport::EnsureCoreApplication("test_program_options");
    // The parser takes the first word as the program's name, never as an argument, so each list
    // starts with "prog".
    QStringList list{QStringLiteral("prog")};
    for (const char* w : words)
        list << QString::fromUtf8(w);
    return list;
}

} // namespace

TEST(ProgramOptions, WhatTheCommandLineGives)
{
    QCommandLineParser parser;
    TLinkOptions options(QStringLiteral("prog"), parser, AllTexts());
    ASSERT_FALSE(options.Parse(Args({"--host", "  10.0.0.5 ", "--port", "10001", "--suite-dir", "/tmp/s"})));
    const std::optional<TLinkOverrides> given = options.Overrides();
    ASSERT_TRUE(given);
    EXPECT_EQ(given->host, std::optional<QString>(QStringLiteral("10.0.0.5")));
    EXPECT_EQ(given->port, std::optional<uint16_t>(10001));
    EXPECT_EQ(given->suiteDir, std::optional<QString>(QStringLiteral("/tmp/s")));

    QCommandLineParser none;
    TLinkOptions nothing(QStringLiteral("prog"), none, AllTexts());
    ASSERT_FALSE(nothing.Parse(Args({})));
    ASSERT_TRUE(nothing.Overrides());
    EXPECT_FALSE(nothing.Overrides()->host);
    EXPECT_FALSE(nothing.Overrides()->port);
    EXPECT_FALSE(nothing.Overrides()->suiteDir);
}

// hostDefault and portDefault fill an option the command line leaves out. Overrides reports such
// defaults exactly like typed values, so callers cannot tell them apart.
TEST(ProgramOptions, DefaultsCountAsGiven)
{
    QCommandLineParser parser;
    TLinkOptionTexts texts = AllTexts();
    texts.hostDefault = QStringLiteral("127.0.0.1");
    texts.portDefault = QStringLiteral("10000");
    TLinkOptions options(QStringLiteral("prog"), parser, texts);
    ASSERT_FALSE(options.Parse(Args({})));
    ASSERT_TRUE(options.Overrides());
    EXPECT_EQ(options.Overrides()->host, std::optional<QString>(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(options.Overrides()->port, std::optional<uint16_t>(10000));
    EXPECT_EQ(options.Host(), QStringLiteral("127.0.0.1"));
}

// Only plain decimal 1 to 65535 is taken. Zero, 65536, negatives, empty text and "0x50" are
// refused. So is 4294967297, which is 2^32 + 1 and would become 1 if cut to 32 bits.
TEST(ProgramOptions, PortMustBeANumberFrom1To65535)
{
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
    };
    const Case cases[] = {
        {"1", 1},
        {"65535", 65535},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"0x50", std::nullopt},
        {"4294967297", std::nullopt},
    };
    for (const Case& c : cases) {
        QCommandLineParser parser;
        TLinkOptions options(QStringLiteral("prog"), parser, AllTexts());
        // A bad port does not fail Parse. It shows only as an empty Port() and an empty
        // Overrides(), which callers take as the signal to end.
        ASSERT_FALSE(options.Parse(Args({"--port", c.text}))) << c.text;
        EXPECT_EQ(options.Port(), c.port) << c.text;
        // A bad port ends the program; a good one is handed on.
        const std::optional<TLinkOverrides> given = options.Overrides();
        EXPECT_EQ(given.has_value(), c.port.has_value()) << c.text;
        if (given) {
            EXPECT_EQ(given->port, c.port) << c.text;
        }
    }
}

TEST(ProgramOptions, UnusableCommandLineEndsWithTheUsageCode)
{
    // Apart from the unknown option, each word is a known option missing its value, and is refused
    // just the same.
    const std::initializer_list<const char*> bad[] = {{"--colour"}, {"--host"}, {"--port"}, {"--suite-dir"}};
    for (const auto& words : bad) {
        QCommandLineParser parser;
        TLinkOptions options(QStringLiteral("prog"), parser, AllTexts());
        EXPECT_EQ(options.Parse(Args(words)), std::optional<int>(kExitUsage)) << *words.begin();
    }
    // An option the program does not take is unknown, and never given.
    TLinkOptionTexts suiteOnly;
    suiteOnly.suiteDir = QStringLiteral("Suite folder.");
    QCommandLineParser parser;
    TLinkOptions options(QStringLiteral("prog"), parser, suiteOnly);
    EXPECT_EQ(options.Parse(Args({"--host", "x"})), std::optional<int>(kExitUsage));
    QCommandLineParser other;
    TLinkOptions folder(QStringLiteral("prog"), other, suiteOnly);
    ASSERT_FALSE(folder.Parse(Args({"--suite-dir", "/s"})));
    ASSERT_TRUE(folder.Overrides());
    EXPECT_FALSE(folder.Overrides()->host);
    EXPECT_FALSE(folder.Overrides()->port);
}

// --help returns 0 rather than kExitUsage. The parser is shared with the program, so an option it
// adds after TLinkOptions is built appears in the help and is parsed alongside.
TEST(ProgramOptions, HelpEndsWithZeroAndTheProgramsOwnOptionsStay)
{
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No DEBUG lines."));
    QCommandLineParser parser;
    TLinkOptions options(QStringLiteral("prog"), parser, AllTexts());
    parser.addOption(quiet);
    EXPECT_EQ(options.Parse(Args({"--help"})), std::optional<int>(0));
    EXPECT_TRUE(parser.helpText().contains(QStringLiteral("--quiet")));
    EXPECT_TRUE(parser.helpText().contains(QStringLiteral("--suite-dir <folder>")));

    // A fresh parser and TLinkOptions, since the first pair has already run with --help.
    QCommandLineParser again;
    TLinkOptions own(QStringLiteral("prog"), again, AllTexts());
    again.addOption(quiet);
    ASSERT_FALSE(own.Parse(Args({"--quiet"})));
    EXPECT_TRUE(again.isSet(quiet));
}

// A non-empty host always decides the run's address. An empty one falls back to Belvane.ini.
// Without the file each reader has its own default; with [Zarvo] IP set, both readers return that
// address.
TEST(ProgramOptions, TheRunsAddressIsTheHostGivenElseTheSettings)
{
    testsupport::IsolatedHome home;
    const QString suite = home.path() + QStringLiteral("/suite");
    QDir().mkpath(suite);
    const TSharedSettings pivella(SettingsReader::Pivella, suite);
    const TSharedSettings zozer(SettingsReader::Zozer, suite);
    // No file: each reader's own default.
    EXPECT_EQ(RunDeviceAddress(QString(), pivella), QStringLiteral("192.168.1.250"));
    EXPECT_EQ(RunDeviceAddress(QString(), zozer), QStringLiteral("192.168.1.252"));
    // The file uses CRLF line ends, and both readers take IP from the [Zarvo] section.
    ASSERT_TRUE(testsupport::WriteFileBytes(suite + QStringLiteral("/Belvane.ini"), "[Zarvo]\r\nIP=10.0.0.5\r\n"));
    // The bytes are kept to show that working out the address leaves the file untouched.
    const QByteArray before = testsupport::ReadFileBytes(suite + QStringLiteral("/Belvane.ini"));
    const struct {
        const char* host;
        const char* run;
    } cases[] = {{"", "10.0.0.5"}, {"127.0.0.1", "127.0.0.1"}};
    for (const auto& c : cases) {
        const QString host = QString::fromLatin1(c.host);
        EXPECT_EQ(RunDeviceAddress(host, pivella), QLatin1String(c.run)) << c.host;
        EXPECT_EQ(RunDeviceAddress(host, zozer), QLatin1String(c.run)) << c.host;
        EXPECT_EQ(RunDeviceAddress(host, QStringLiteral("10.0.0.5")), QLatin1String(c.run)) << c.host;
    }
    // Nothing is written back.
    EXPECT_EQ(testsupport::ReadFileBytes(suite + QStringLiteral("/Belvane.ini")), before);
}
