// Pivella, the classic diagnostic starter: the application and its main
// window.
//
//   Pivella [--host ADDR] [--port N] [--suite-dir DIR]
//
// The options override the settings for this run only (nothing is written):
// the device's TCP/IP address and port, and another suite folder.
#include "common/ThreadMessaging.h"
#include "pivella/ui/Form1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pivella"));
    QApplication::setApplicationDisplayName(QStringLiteral("Diagnostic Starter"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Classic diagnostic starter of the Zarvo device."));
    parser.addHelpOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Device address for this run."),
                                     QStringLiteral("address"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Device TCP port for this run."),
                                     QStringLiteral("port"));
    const QCommandLineOption suiteOpt(QStringLiteral("suite-dir"),
                                      QStringLiteral("Suite folder holding Belvane.ini and the Starter caches."),
                                      QStringLiteral("folder"));
    parser.addOptions({hostOpt, portOpt, suiteOpt});
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "Pivella: %s\n", parser.errorText().toLocal8Bit().constData());
        return 64;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    pivella::TForm1Options options;
    if (parser.isSet(hostOpt))
        options.host = parser.value(hostOpt).trimmed();
    if (parser.isSet(portOpt)) {
        bool ok = false;
        const uint port = parser.value(portOpt).toUInt(&ok, 10);
        if (!ok || port < 1 || port > 65535) {
            std::fprintf(stderr, "Pivella: --port needs a number from 1 to 65535\n");
            return 64;
        }
        options.port = QString::number(port);
    }
    if (parser.isSet(suiteOpt))
        options.suiteDir = parser.value(suiteOpt);

    // The bus exists before the window's constructor subscribes to it.
    velstra::ThreadMessaging::Init();
    int exitCode = 0;
    try {
        pivella::TForm1 form1(options);
        if (!form1.StartBlocked())
            form1.show();
        exitCode = app.exec();
        // A fatal box ends the program with its own code, whatever closed the loop first.
        if (form1.RequestedExitCode() >= 0)
            exitCode = form1.RequestedExitCode();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Diagnostic Starter"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Diagnostic Starter"), QString());
    }
    velstra::ThreadMessaging::Done();
    return exitCode;
}
