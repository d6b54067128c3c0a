// loadmenu: runs Pivotra's start-up task once against a device on the network
// and prints every message the task posts, with its object, one line each.
// It is the main road of the starter without its window: connect, identify,
// handshake, menu header, menu from the cache or by download, parse, main
// dictionaries.
//
//   loadmenu [--host ADDR] [--port N] [--offline] [--suite-dir DIR] [--verbose]
//
// It ends with one plain line: where the menu came from, or what went wrong
// and what to do about it.
// Exit code: 0 when the task reported TLoadMainMenuTask_loadMainMenuDone, else
// the task's fault code (1 menu, 2 device unreachable, 3 menu parse, 4
// interrupted); 64 for a bad command line. Ctrl-C asks the task to stop at its
// next look at the abort flag. Warnings and errors of the log go to standard
// error; --verbose adds the whole log.
#include "common/AbortableTask.h"
#include "common/Common_utils.h"
#include "common/ThreadMessaging.h"
#include "common/program_options.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include "pivotra/LoadMainMenuTask.h"
#include "pivotra/StarterSetup.h"
#include "platform/debuglog.h"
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

using velstra::kExitUsage;

// The pipe carries signals into the event loop. The handler only writes a byte, and the notifier's
// slot calls Abort outside signal context.
int g_signalPipe[2] = {-1, -1};

// Only write() is used here because it may be called from a signal handler. The "(void)!" form
// discards the result where a plain cast would still warn.
void OnSignal(int)
{
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

// Each line is flushed at once, so piped output keeps its order relative to the log lines on
// standard error.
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

// What a fault means for the person at the terminal, and what to do.
QString FaultAdvice(int code, const QString& text, const QString& address, bool offlineAllowed,
                    const velstra::TDConfiguration& config)
{
    // The advice is chosen by fault code. For the menu fault, the start of the task's text ("#004"
    // or "#003") selects the more specific message.
    switch (code) {
    case pivotra::LOADMENU_FAULT_OFFLINE:
        // Without --offline the caches were never tried, so the advice suggests the switch. With
        // it, the caches were tried and could not stand in.
        if (!offlineAllowed)
            return QStringLiteral("no device answers at %1: start devsim, check the address, or use --offline")
                .arg(address);
        return QStringLiteral("no device answers at %1 and the caches cannot stand in for it (they need the menu "
                              "%2 and the main dictionary in %3, from an earlier online start): start devsim or "
                              "check the address")
            .arg(address, config.MenuCacheFile, config.DictCacheDir);
    case pivotra::LOADMENU_FAULT_MENU:
        if (text.startsWith(QLatin1String("#004")))
            return QStringLiteral("the menu download from %1 broke off (%2): check the connection and try again")
                .arg(address, text);
        if (text.startsWith(QLatin1String("#003")))
            return QStringLiteral("the device at %1 announces a menu larger than 10 MB (%2), which cannot be "
                                  "right: check the device")
                .arg(address, text);
        return QStringLiteral("the device at %1 did not hand over its menu (%2): check that the HandshakeKey in "
                              "section Zarvo of %3 is the device's key, then try again")
            .arg(address, text, config.IniFile);
    case pivotra::LOADMENU_FAULT_PARSE:
        return QStringLiteral("the menu is damaged and cannot be read: start online with the device connected "
                              "to download it afresh (the cached copy is %1)")
            .arg(config.MenuCacheFile);
    case pivotra::LOADMENU_FAULT_INTERRUPTED:
        return QStringLiteral("interrupted before the menu was loaded; nothing was changed that a new start "
                              "does not mend");
    // Codes without a case of their own land here, and an empty fault text is replaced by the code
    // number.
    default:
        return QStringLiteral("the start-up failed (%1): try again; the log (--verbose) tells more")
            .arg(text.isEmpty() ? QStringLiteral("code %1").arg(code) : text);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the parser reads arguments, and its loop is what
    // delivers the task's messages to the handler.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("loadmenu"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the starter's start-up task against a device and prints each message it posts.\n"
        "Exit code: 0 when the menu was loaded, else the task's fault code."));
    velstra::TLinkOptionTexts texts;
    texts.host = QStringLiteral("Device address (default 127.0.0.1).");
    texts.hostDefault = QStringLiteral("127.0.0.1");
    texts.port = QStringLiteral("Device TCP port (default 10000).");
    texts.portDefault = QStringLiteral("10000");
    texts.suiteDir = QStringLiteral("Suite folder holding Belvane.ini and the Starter caches "
                                    "(default: the suite's own folder).");
    velstra::TLinkOptions args(QStringLiteral("loadmenu"), parser, texts);
    const QCommandLineOption offlineOpt(QStringLiteral("offline"),
                                        QStringLiteral("Allow the offline road from the caches when the device "
                                                       "cannot be reached."));
    const QCommandLineOption verboseOpt(QStringLiteral("verbose"),
                                        QStringLiteral("Write the whole log to standard error, not only its "
                                                       "warnings and errors."));
    parser.addOptions({offlineOpt, verboseOpt});
    // Parse returns an exit code when the program should end at once, for example after help or a
    // parse error; nullopt means carry on.
    if (const std::optional<int> exitCode = args.Parse(QCoreApplication::arguments()))
        return *exitCode;
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "loadmenu: unexpected argument %s\n",
                     parser.positionalArguments().first().toLocal8Bit().constData());
        return kExitUsage;
    }
    const QString host = args.Host();
    const std::optional<uint16_t> portGiven = args.Port();
    // An empty host, or a port that Port() did not accept, ends through Fail with the message
    // given.
    if (host.isEmpty() || !portGiven)
        return args.Fail(QStringLiteral("--host needs an address and --port a number from 1 to 65535"));
    const uint port = *portGiven;
    QString suiteDir;
    // An explicit but empty --suite-dir is refused here; when the option is absent, suiteDir stays
    // empty and goes to the configuration as it is.
    if (const std::optional<QString> given = args.Overrides()->suiteDir) {
        suiteDir = *given;
        if (suiteDir.isEmpty()) {
            std::fprintf(stderr, "loadmenu: cannot use the suite folder %s\n", suiteDir.toLocal8Bit().constData());
            return kExitUsage;
        }
    }

    // Without --verbose, the sink passes only lines starting with "WARNING:" or "ERROR:" to
    // standard error and drops the rest. With --verbose the sink is left as it was.
    if (!parser.isSet(verboseOpt)) {
        platform::SetDebugLogSink([](const QString& line) {
            if (!line.startsWith(QLatin1String("WARNING:")) && !line.startsWith(QLatin1String("ERROR:")))
                return;
            const QByteArray bytes = line.toUtf8() + '\n';
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        });
    }

    // What the main window does before its first attempt, on the TCP/IP link.
    velstra::TDConfiguration config(suiteDir);
    velstra::TDCommunication comm(&config);
    velstra::SessionSetup setup;
    setup.suiteDir = suiteDir;
    setup.connection = QStringLiteral("TCPIP");
    setup.host = host;
    setup.tcpPort = QString::number(port);
    // This uses the TCP/IP link with the given host and port; a failure is reported against the
    // suite folder and exits with the usage code.
    if (!pivotra::SetUpStarter(config, comm, setup)) {
        std::fprintf(stderr, "loadmenu: cannot use the suite folder %s\n", suiteDir.toLocal8Bit().constData());
        return kExitUsage;
    }

    auto task = std::make_shared<pivotra::TLoadMainMenuTask>(&comm, &config);
    task->AllowOffline = parser.isSet(offlineOpt);

    // -1 means no report has arrived yet, which separates a run that ended without one from the
    // codes the handler sets.
    int exitCode = -1;
    QString faultText;
    QObject receiver;
    // Each posted message becomes one printed line, with its payload appended when the object is a
    // string, an unsigned number or a fault. The "done" and fault messages also set the exit code
    // and leave the event loop.
    auto handler = [&](const QString& name, velstra::TObject* object) {
        QString line = name;
        if (auto* s = velstra::ObjectAs<velstra::TSendObject<QString>>(object))
            line += QLatin1Char(' ') + Quoted(s->Value);
        else if (auto* u = velstra::ObjectAs<velstra::TSendObject<unsigned int>>(object))
            line += QLatin1Char(' ') + QString::number(u->Value);
        else if (auto* f = velstra::ObjectAs<pivotra::TLoadMainMenuTaskFault>(object))
            line += QStringLiteral(" code=%1 text=%2").arg(f->GetCode()).arg(Quoted(f->GetText()));
        Print(line);
        if (name == pivotra::TLoadMainMenuTask_loadMainMenuDone.Name()) {
            exitCode = 0;
            QCoreApplication::exit(0);
        } else if (name == pivotra::TLoadMainMenuTask_loadMainMenuTaskFault.Name()) {
            auto* f = velstra::ObjectAs<pivotra::TLoadMainMenuTaskFault>(object);
            // A fault message whose object is not a fault still ends the run, with code 1 and no
            // text.
            exitCode = f ? f->GetCode() : 1;
            faultText = f ? f->GetText() : QString();
            QCoreApplication::exit(0);
        }
    };
    // Besides the task's own messages, the slow-communication notice is printed as well.
    for (const char* name : pivotra::TLoadMainMenuTask_messages)
        velstra::ThreadMessaging::RegisterHandler(QLatin1String(name), &receiver, handler);
    velstra::ThreadMessaging::RegisterHandler(velstra::TDCommunication_slowCommunication.Name(), &receiver,
                                              handler);

    // Ctrl-C: the task stops at its next look at the abort flag.
    std::unique_ptr<QSocketNotifier> signalNotifier;
    // If the pipe cannot be made, no signal handlers are installed and Ctrl-C keeps its default
    // effect.
    if (::pipe(g_signalPipe) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [&] {
            // One byte is read per signal, so each Ctrl-C or SIGTERM leads to one Abort call.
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
    // The returned handle is polled below and waited on after the event loop ends.
    const velstra::TTaskHandle run = velstra::TAbortableTask::Start(task);
    // A run that ends without a report (it should not) also ends the loop,
    // after the messages it queued before.
    QTimer watch;
    // The check runs every 100 ms. The quit is queued, so messages the run posted before finishing
    // are still handled and printed first.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (run.Finished()) {
            watch.stop();
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    watch.start(100);
    // The loop ends either through QCoreApplication::exit in the handler or through the watch's
    // queued quit.
    app.exec();
    // Waiting for the run before reading config makes sure the task is no longer using the menu
    // and dictionaries that are reported below.
    run.Wait();
    velstra::ThreadMessaging::Done();

    const QString address = host + QLatin1Char(':') + QString::number(port);
    if (exitCode == 0) {
        const velstra::CZV_Menu& menu = *config.MenuModel;
        QString from;
        // The source is decided in order: a menu that is not online came from the cache without a
        // device, a cached menu means the device's stamp matched, and otherwise the menu was
        // downloaded.
        if (!menu.Online)
            from = QStringLiteral("offline: no device answers at %1; menu taken from the cache %2")
                       .arg(address, config.MenuCacheFile);
        else if (task->MenuWasCached())
            from = QStringLiteral("device at %1; menu taken from the cache %2 (the device's stamp matches)")
                       .arg(address, config.MenuCacheFile);
        else
            from = QStringLiteral("device at %1; menu downloaded and saved to %2").arg(address, config.MenuCacheFile);
        Print(QStringLiteral("loadmenu: %1").arg(from));
        // The stamp is shown as 8 zero-padded hex digits, so a stamp of 0xABCD prints as
        // 0x0000abcd.
        Print(QStringLiteral("loadmenu: %1, %2 menu records (%3 bytes, stamp 0x%4), device %5, "
                             "%6 of %7 dictionaries loaded, device type %8 (settings %9)")
                  .arg(menu.Online ? QStringLiteral("online") : QStringLiteral("offline"))
                  .arg(menu.RecordCount)
                  .arg(config.MenuHeader.Menu_real_size)
                  .arg(config.MenuHeader.Menu_stamp, 8, 16, QLatin1Char('0'))
                  .arg(Quoted(menu.DeviceName))
                  .arg(config.Dict->LoadedCount)
                  .arg(config.Dict->TotalToLoad)
                  .arg(config.HWDesc->Type)
                  .arg(config.device));
        // A shortfall is explained differently offline, where only the cached main dictionary can
        // be loaded.
        if (config.Dict->LoadedCount < config.Dict->TotalToLoad)
            Print(menu.Online ? QStringLiteral("loadmenu: not every dictionary could be loaded (see the errors "
                                               "above): texts without one show as marked codes")
                              : QStringLiteral("loadmenu: offline only the cached main dictionary can be "
                                               "loaded; the others need the device"));
    } else if (exitCode < 0) {
        Print(QStringLiteral("loadmenu: the task ended without a report"));
        // A run without a report counts as failure code 1 and not as success.
        exitCode = 1;
    } else {
        Print(QStringLiteral("loadmenu: ") + FaultAdvice(exitCode, faultText, address, task->AllowOffline, config));
    }
    return exitCode;
}
