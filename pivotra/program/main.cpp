// Pivotra, the diagnostic starter: the application, the thread-message bus
// around the windows, and the main window.
//
//   Pivotra [--host ADDR] [--port N] [--suite-dir DIR]
//
// The options override the settings for this run only (nothing is written):
// the device's TCP/IP address and port, and another suite folder. Without
// them the settings of Belvane.ini choose the link.
#include "common/ThreadMessaging.h"
#include "pivotra/ui/MainForm.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pivotra"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Diagnostic starter of the Zarvo device."));
    parser.addHelpOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"),
                                     QStringLiteral("Device address for this run (the TCP/IP link)."),
                                     QStringLiteral("address"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Device TCP port for this run."),
                                     QStringLiteral("port"));
    const QCommandLineOption suiteOpt(QStringLiteral("suite-dir"),
                                      QStringLiteral("Suite folder holding Belvane.ini and the Starter caches."),
                                      QStringLiteral("folder"));
    parser.addOptions({hostOpt, portOpt, suiteOpt});
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "Pivotra: %s\n", parser.errorText().toLocal8Bit().constData());
        return 64;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    pivotra::TMainFormOptions options;
    if (parser.isSet(hostOpt)) {
        options.setup.connection = QStringLiteral("TCPIP");
        options.setup.host = parser.value(hostOpt).trimmed();
    }
    if (parser.isSet(portOpt)) {
        bool ok = false;
        const uint port = parser.value(portOpt).toUInt(&ok, 10);
        if (!ok || port < 1 || port > 65535) {
            std::fprintf(stderr, "Pivotra: --port needs a number from 1 to 65535\n");
            return 64;
        }
        options.setup.connection = QStringLiteral("TCPIP");
        options.setup.tcpPort = QString::number(port);
    }
    if (parser.isSet(suiteOpt))
        options.setup.suiteDir = parser.value(suiteOpt);

    // The bus exists before the window's constructor subscribes to it.
    velstra::ThreadMessaging::Init();
    int exitCode = 0;
    try {
        pivotra::TfrmMain frmMain(options);
        frmMain.show();
        exitCode = app.exec();
        // A fatal dialog (USB library missing, language not in the device)
        // ends the program with its own code, whatever closed the loop first.
        if (frmMain.RequestedExitCode() >= 0)
            exitCode = frmMain.RequestedExitCode();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Pivotra"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Pivotra"), QString());
    }
    velstra::ThreadMessaging::Done();
    return exitCode;
}
