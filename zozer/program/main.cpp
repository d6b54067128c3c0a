// Zozer, the oscilloscope: the application object and the main window.
//
//   Zozer [--host ADDR] [--port N] [--suite-dir DIR] [--debug] [log file]
//
// The options override the settings for this run only (nothing is written):
// the device's TCP/IP address and port, and another suite folder; --debug
// opens the debug window. What remains of the command line is Zozer's own:
// one log file to open, or "/?" for the usage text.
#include "zozer/ui/Program.h"
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zozer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Oscilloscope of the Zarvo device."));
    const QCommandLineOption helpOpt(QStringLiteral("help"), QStringLiteral("Displays this help."));
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Device address for this run."),
                                     QStringLiteral("address"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Device TCP port for this run."),
                                     QStringLiteral("port"));
    const QCommandLineOption suiteOpt(QStringLiteral("suite-dir"), QStringLiteral("Suite folder holding Belvane.ini."),
                                      QStringLiteral("folder"));
    const QCommandLineOption debugOpt(QStringLiteral("debug"), QStringLiteral("Opens the debug window."));
    parser.addOptions({helpOpt, hostOpt, portOpt, suiteOpt, debugOpt});
    parser.addPositionalArgument(QStringLiteral("log"), QStringLiteral("Log file to open."), QStringLiteral("[log]"));
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "Zozer: %s\n", parser.errorText().toLocal8Bit().constData());
        return 64;
    }
    if (parser.isSet(helpOpt)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }

    zozer::TfrmMainOptions options;
    options.arguments = parser.positionalArguments();
    if (parser.isSet(hostOpt))
        options.host = parser.value(hostOpt).trimmed();
    if (parser.isSet(portOpt)) {
        bool ok = false;
        const uint port = parser.value(portOpt).toUInt(&ok, 10);
        if (!ok || port < 1 || port > 65535) {
            std::fprintf(stderr, "Zozer: --port needs a number from 1 to 65535\n");
            return 64;
        }
        options.port = QString::number(port);
    }
    if (parser.isSet(suiteOpt))
        options.suiteDir = parser.value(suiteOpt);
    return zozer::RunZozer(options, parser.isSet(debugOpt));
}
