// Pivotra, the diagnostic starter: the application, the thread-message bus
// around the windows, and the main window.
//
//   Pivotra [--host ADDR] [--port N] [--suite-dir DIR]
//
// The options override the settings for this run only (nothing is written):
// the device's TCP/IP address and port, and another suite folder. Without
// them the settings of Belvane.ini choose the link.
#include "common/ThreadMessaging.h"
#include "common/program_options.h"
#include "pivotra/ui/MainForm.h"
#include <QApplication>
#include <QMessageBox>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pivotra"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Diagnostic starter of the Zarvo device."));
    velstra::TLinkOptionTexts texts;
    texts.host = QStringLiteral("Device address for this run (the TCP/IP link).");
    texts.port = QStringLiteral("Device TCP port for this run.");
    texts.suiteDir = QStringLiteral("Suite folder holding Belvane.ini and the Starter caches.");
    velstra::TLinkOptions args(QStringLiteral("Pivotra"), parser, texts);
    if (const std::optional<int> exitCode = args.Parse(QApplication::arguments()))
        return *exitCode;
    const std::optional<velstra::TLinkOverrides> given = args.Overrides();
    if (!given)
        return velstra::kExitUsage;

    // An address or a port given here means the TCP/IP link.
    pivotra::TMainFormOptions options;
    if (given->host || given->port)
        options.setup.connection = QStringLiteral("TCPIP");
    options.setup.host = given->host.value_or(QString());
    if (given->port)
        options.setup.tcpPort = QString::number(*given->port);
    options.setup.suiteDir = given->suiteDir.value_or(QString());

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
