// Pivella, the classic diagnostic starter: the application and its main
// window.
//
//   Pivella [--host ADDR] [--port N] [--suite-dir DIR]
//
// The options override the settings for this run only (nothing is written):
// the device's TCP/IP address and port, and another suite folder.
#include "common/ThreadMessaging.h"
#include "common/program_options.h"
#include "pivella/ui/Form1.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pivella"));
    QApplication::setApplicationDisplayName(QStringLiteral("Diagnostic Starter"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Classic diagnostic starter of the Zarvo device."));
    velstra::TLinkOptionTexts texts;
    texts.host = QStringLiteral("Device address for this run.");
    texts.port = QStringLiteral("Device TCP port for this run.");
    texts.suiteDir = QStringLiteral("Suite folder holding Belvane.ini and the Starter caches.");
    velstra::TLinkOptions args(QStringLiteral("Pivella"), parser, texts);
    if (const std::optional<int> exitCode = args.Parse(QApplication::arguments()))
        return *exitCode;
    const std::optional<velstra::TLinkOverrides> given = args.Overrides();
    if (!given)
        return velstra::kExitUsage;

    pivella::TForm1Options options;
    // An address or a port given here means the TCP/IP link.
    options.linkFromCommandLine = given->host || given->port;
    options.host = given->host.value_or(QString());
    if (given->port)
        options.port = QString::number(*given->port);
    options.suiteDir = given->suiteDir.value_or(QString());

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
