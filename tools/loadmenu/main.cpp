// loadmenu: runs Pivotra's start-up task once against a device on the network
// and prints every message the task posts, with its object, one line each.
// It is the main road of the starter without its window: connect, identify,
// handshake, menu header, menu from the cache or by download, parse, main
// dictionaries.
//
//   loadmenu [--host ADDR] [--port N] [--offline] [--suite-dir DIR]
//
// Exit code: 0 when the task reported TLoadMainMenuTask_loadMainMenuDone, else
// the task's fault code (1 menu, 2 device unreachable, 3 menu parse, 4
// interrupted); 64 for a bad command line. Ctrl-C asks the task to stop at its
// next look at the abort flag. The log goes to standard error.
#include "common/AbortableTask.h"
#include "common/Common_utils.h"
#include "common/ThreadMessaging.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include "pivotra/LoadMainMenuTask.h"
#include "pivotra/StarterSetup.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kExitUsage = 64;

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

void Print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString Quoted(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("loadmenu"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the starter's start-up task against a device and prints each message it posts.\n"
        "Exit code: 0 when the menu was loaded, else the task's fault code."));
    parser.addHelpOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Device address (default 127.0.0.1)."),
                                     QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Device TCP port (default 10000)."),
                                     QStringLiteral("port"), QStringLiteral("10000"));
    const QCommandLineOption offlineOpt(QStringLiteral("offline"),
                                        QStringLiteral("Allow the offline road from the caches when the device "
                                                       "cannot be reached."));
    const QCommandLineOption suiteOpt(QStringLiteral("suite-dir"),
                                      QStringLiteral("Suite folder holding Belvane.ini and the Starter caches "
                                                     "(default: the suite's own folder)."),
                                      QStringLiteral("folder"));
    parser.addOptions({hostOpt, portOpt, offlineOpt, suiteOpt});
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "loadmenu: %s\n", parser.errorText().toLocal8Bit().constData());
        return kExitUsage;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "loadmenu: unexpected argument %s\n",
                     parser.positionalArguments().first().toLocal8Bit().constData());
        return kExitUsage;
    }
    const QString host = parser.value(hostOpt).trimmed();
    bool portOk = false;
    const uint port = parser.value(portOpt).toUInt(&portOk, 10);
    if (host.isEmpty() || !portOk || port < 1 || port > 65535) {
        std::fprintf(stderr, "loadmenu: --host needs an address and --port a number from 1 to 65535\n");
        return kExitUsage;
    }
    QString suiteDir;
    if (parser.isSet(suiteOpt)) {
        suiteDir = parser.value(suiteOpt);
        if (suiteDir.isEmpty()) {
            std::fprintf(stderr, "loadmenu: cannot use the suite folder %s\n", suiteDir.toLocal8Bit().constData());
            return kExitUsage;
        }
    }

    // What the main window does before its first attempt, on the TCP/IP link.
    velstra::TDConfiguration config;
    velstra::TDCommunication comm(&config);
    velstra::SessionSetup setup;
    setup.suiteDir = suiteDir;
    setup.connection = QStringLiteral("TCPIP");
    setup.host = host;
    setup.tcpPort = QString::number(port);
    if (!pivotra::SetUpStarter(config, comm, setup)) {
        std::fprintf(stderr, "loadmenu: cannot use the suite folder %s\n", suiteDir.toLocal8Bit().constData());
        return kExitUsage;
    }

    auto task = std::make_shared<pivotra::TLoadMainMenuTask>(&comm, &config);
    task->AllowOffline = parser.isSet(offlineOpt);

    int exitCode = -1;
    QObject receiver;
    auto handler = [&](const QString& name, velstra::TObject* object) {
        QString line = name;
        if (auto* s = velstra::ObjectAs<velstra::TSendObject<QString>>(object))
            line += QLatin1Char(' ') + Quoted(s->Value);
        else if (auto* u = velstra::ObjectAs<velstra::TSendObject<unsigned int>>(object))
            line += QLatin1Char(' ') + QString::number(u->Value);
        else if (auto* f = velstra::ObjectAs<pivotra::TLoadMainMenuTaskFault>(object))
            line += QStringLiteral(" code=%1 text=%2").arg(f->GetCode()).arg(Quoted(f->GetText()));
        Print(line);
        if (name == QLatin1String(pivotra::TLoadMainMenuTask_loadMainMenuDone)) {
            exitCode = 0;
            QCoreApplication::exit(0);
        } else if (name == QLatin1String(pivotra::TLoadMainMenuTask_loadMainMenuTaskFault)) {
            auto* f = velstra::ObjectAs<pivotra::TLoadMainMenuTaskFault>(object);
            exitCode = f ? f->GetCode() : 1;
            QCoreApplication::exit(0);
        }
    };
    for (const char* name : pivotra::TLoadMainMenuTask_messages)
        velstra::ThreadMessaging::RegisterHandler(QLatin1String(name), &receiver, handler);
    velstra::ThreadMessaging::RegisterHandler(QLatin1String(velstra::TDCommunication_slowCommunication), &receiver,
                                              handler);

    // Ctrl-C: the task stops at its next look at the abort flag.
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::pipe(g_signalPipe) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [&] {
            char c;
            (void)!::read(g_signalPipe[0], &c, 1);
            Print(QStringLiteral("loadmenu: interrupt, aborting the task"));
            task->Abort();
        });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }

    Print(QStringLiteral("loadmenu: device %1:%2, menu cache %3%4")
              .arg(host)
              .arg(port)
              .arg(config.MenuCacheFile)
              .arg(task->AllowOffline ? QStringLiteral(", offline allowed") : QString()));
    const velstra::TTaskHandle run = velstra::TAbortableTask::Start(task);
    // A run that ends without a report (it should not) also ends the loop,
    // after the messages it queued before.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (run.Finished()) {
            watch.stop();
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    watch.start(100);
    app.exec();
    run.Wait();
    velstra::ThreadMessaging::Done();

    if (exitCode == 0) {
        const velstra::CZV_Menu& menu = *config.MenuModel;
        Print(QStringLiteral("loadmenu: %1, %2 menu records (%3 bytes, stamp 0x%4), device %5, "
                             "%6 dictionaries loaded, device type %7 (settings %8)")
                  .arg(menu.Online ? QStringLiteral("online") : QStringLiteral("offline"))
                  .arg(menu.RecordCount)
                  .arg(config.MenuHeader.Menu_real_size)
                  .arg(config.MenuHeader.Menu_stamp, 8, 16, QLatin1Char('0'))
                  .arg(Quoted(menu.DeviceName))
                  .arg(config.Dict->LoadedCount)
                  .arg(config.HWDesc->Type)
                  .arg(config.device));
    } else if (exitCode < 0) {
        Print(QStringLiteral("loadmenu: the task ended without a report"));
        exitCode = 1;
    }
    return exitCode;
}
