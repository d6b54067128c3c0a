/*
 * Registers the shared --host, --port and --suite-dir options on a parser the caller owns, each
 * only when it has a help text. Parse handles parser errors and --help. Overrides then gathers the
 * values, treating a default as given. Fail writes the single error line and returns kExitUsage.
 * RunDeviceAddress prefers the command-line host over the stored one.
 */
#include "common/program_options.h"
#include "common/SharedSettings.h"
#include <cstdio>

namespace velstra {

namespace {

QCommandLineOption MakeOption(const char* name, const QString& help, const QString& value, const QString& fallback)
{
    QCommandLineOption option(QLatin1String(name), help, value);
    // With no fallback the option has no default, so Overrides counts it only when it is on the
    // command line.
    if (!fallback.isEmpty())
        option.setDefaultValue(fallback);
    return option;
}

} // namespace

TLinkOptions::TLinkOptions(const QString& program, QCommandLineParser& parser, const TLinkOptionTexts& texts)
    : m_program(program)
    , m_parser(parser)
    , m_host(MakeOption("host", texts.host, texts.hostValue, texts.hostDefault))
    , m_port(MakeOption("port", texts.port, texts.portValue, texts.portDefault))
    , m_suiteDir(MakeOption("suite-dir", texts.suiteDir, texts.suiteDirValue, QString()))
{
    m_parser.addHelpOption();
    // With an empty help text the short-circuit skips addOption. The flag also stays false when
    // the parser refuses the option, for example on a name clash.
    m_takesHost = !texts.host.isEmpty() && m_parser.addOption(m_host);
    m_takesPort = !texts.port.isEmpty() && m_parser.addOption(m_port);
    m_takesSuiteDir = !texts.suiteDir.isEmpty() && m_parser.addOption(m_suiteDir);
}

std::optional<int> TLinkOptions::Parse(const QStringList& arguments)
{
    // An unknown option or a missing value is printed through Fail, and the run ends with 64.
    if (!m_parser.parse(arguments))
        return Fail(m_parser.errorText());
    // --help is checked only after a successful parse. The help goes to standard output and the
    // exit code is 0.
    if (m_parser.isSet(QStringLiteral("help"))) {
        std::fputs(m_parser.helpText().toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

std::optional<TLinkOverrides> TLinkOptions::Overrides() const
{
    TLinkOverrides given;
    auto present = [this](bool takes, const QCommandLineOption& o) {
        // An option with a default value is present whether or not it was typed.
        return takes && (m_parser.isSet(o) || !o.defaultValues().isEmpty());
    };
    if (present(m_takesHost, m_host))
        given.host = Host();
    if (present(m_takesPort, m_port)) {
        given.port = Port();
        // --port 0, 70000 or "abc" makes the whole result empty, even when the host was fine.
        if (!given.port) {
            Fail(QStringLiteral("--port needs a number from 1 to 65535"));
            return std::nullopt;
        }
    }
    if (present(m_takesSuiteDir, m_suiteDir))
        given.suiteDir = m_parser.value(m_suiteDir);
    return given;
}

QString TLinkOptions::Host() const
{
    return m_parser.value(m_host).trimmed();
}

std::optional<uint16_t> TLinkOptions::Port() const
{
    bool ok = false;
    const uint port = m_parser.value(m_port).toUInt(&ok, 10);
    // A port of 0 counts as invalid here.
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

int TLinkOptions::Fail(const QString& text) const
{
    std::fprintf(stderr, "%s: %s\n", m_program.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    return kExitUsage;
}

QString RunDeviceAddress(const QString& host, const QString& stored)
{
    return host.isEmpty() ? stored : host;
}

QString RunDeviceAddress(const QString& host, const TSharedSettings& settings)
{
    // The conditional evaluates only one branch, so the settings are read only when no host was
    // given.
    return host.isEmpty() ? settings.ReadText(BelvaneIni::Ip) : host;
}

} // namespace velstra
