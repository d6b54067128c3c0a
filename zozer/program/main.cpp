// Zozer, the oscilloscope: the application object and the main window.
//
//   Zozer [--host ADDR] [--port N] [--suite-dir DIR] [--debug] [log file]
//
// The options override the settings for this run only (nothing is written):
// the device's TCP/IP address and port, and another suite folder; --debug
// opens the debug window. What remains of the command line is Zozer's own:
// one log file to open, or "/?" for the usage text.
#include "common/program_options.h"
#include "zozer/ui/Program.h"
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zozer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Oscilloscope of the Zarvo device."));
    velstra::TLinkOptionTexts texts;
    texts.host = QStringLiteral("Device address for this run.");
    texts.port = QStringLiteral("Device TCP port for this run.");
    texts.suiteDir = QStringLiteral("Suite folder holding Belvane.ini.");
    velstra::TLinkOptions args(QStringLiteral("Zozer"), parser, texts);
    const QCommandLineOption debugOpt(QStringLiteral("debug"), QStringLiteral("Opens the debug window."));
    parser.addOption(debugOpt);
    parser.addPositionalArgument(QStringLiteral("log"), QStringLiteral("Log file to open."), QStringLiteral("[log]"));
    if (const std::optional<int> exitCode = args.Parse(QApplication::arguments()))
        return *exitCode;
    const std::optional<velstra::TLinkOverrides> given = args.Overrides();
    if (!given)
        return velstra::kExitUsage;

    zozer::TfrmMainOptions options;
    options.arguments = parser.positionalArguments();
    // An address or a port given here means the TCP/IP link.
    options.linkFromCommandLine = given->host || given->port;
    options.host = given->host.value_or(QString());
    if (given->port)
        options.port = QString::number(*given->port);
    options.suiteDir = given->suiteDir.value_or(QString());
    return zozer::RunZozer(options, parser.isSet(debugOpt));
}
