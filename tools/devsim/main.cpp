// devsim: the device simulator. Answers the device packet protocol on a TCP
// port of the loopback interface so that the suite's programs and tests can
// run without the device.
//
//   devsim [--port N] [--content DIR] [--little-endian] [--log-requests]
//          [fault switches...]
//
// It prints "devsim: listening on 127.0.0.1:<port>" once it accepts
// connections (--port 0 picks a free port) and runs until SIGTERM or SIGINT.
// Fault switches (--delay-ms, --stray, --mismatch-first, --cut-reply,
// --oversize, --drop-after, --drop-mid-reply, optionally limited by
// --fault-cmd and --fault-times) make it misbehave on purpose; see --help.
#include "tools/devsim/commands.h"
#include "tools/devsim/engine.h"
#include "tools/devsim/options.h"
#include "tools/devsim/server.h"
#include "tools/devsim/udp_responder.h"
#include <memory>
#include <mutex>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char** argv)
{
    // SIGTERM and SIGINT are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    devsim::Options options;
    QString error;
    bool help = false;
    if (!devsim::ParseOptions(app.arguments().mid(1), options, &error, &help)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (help) {
        std::fputs(devsim::UsageText().toLocal8Bit().constData(), stdout);
        return 0;
    }

    // A simulator without its content would answer every menu and
    // dictionary request with an error: refuse to start instead.
    if (options.contentDir.isEmpty())
        options.contentDir = devsim::DefaultContentDir();
    // Nobody reads the request log of the program (--log-requests prints each
    // request instead): keeping it would grow for as long as the device runs.
    options.keepRequestLog = false;
    if (!devsim::CheckDeviceContent(options, &error)) {
        std::fprintf(stderr, "devsim: cannot use the content folder %s: %s\n",
                     options.contentDir.toLocal8Bit().constData(), error.toLocal8Bit().constData());
        return 2;
    }

    // The device search's answers come first, so that whoever waits for the
    // listening line finds the UDP ports announced already.
    static std::mutex printMutex;
    std::unique_ptr<devsim::UdpResponder> udp;
    if (options.udp.enabled) {
        udp = std::make_unique<devsim::UdpResponder>(options.udp, options.listen, devsim::UdpSerial(options));
        udp->setLogSink([](const QString& line) {
            std::lock_guard<std::mutex> lock(printMutex);
            std::printf("%s\n", line.toLatin1().constData());
            std::fflush(stdout);
        });
        if (!udp->start(&error)) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            return 1;
        }
        std::lock_guard<std::mutex> lock(printMutex);
        std::printf("devsim: udp on %s ports %u/%u\n", options.listen.toLatin1().constData(),
                    static_cast<unsigned>(udp->port()), static_cast<unsigned>(udp->modulePort()));
        std::fflush(stdout);
    }

    // The module update server, announced before the listening line too.
    std::unique_ptr<devsim::Server> update;
    if (options.update.enabled) {
        update = std::make_unique<devsim::Server>(devsim::UpdateServerOptions(options), &devsim::RegisterUpdateCommands);
        if (!update->start()) {
            std::fprintf(stderr, "%s\n", update->errorText().toLocal8Bit().constData());
            return 1;
        }
        std::lock_guard<std::mutex> lock(printMutex);
        std::printf("devsim: update server on %s:%u\n", options.listen.toLatin1().constData(),
                    static_cast<unsigned>(update->port()));
        std::fflush(stdout);
    }

    devsim::Server server(options);
    if (options.udp.noTcp) {
        std::lock_guard<std::mutex> lock(printMutex);
        std::printf("devsim: no TCP listener on %s\n", options.listen.toLatin1().constData());
        std::fflush(stdout);
    } else {
        if (!server.start()) {
            std::fprintf(stderr, "%s\n", server.errorText().toLocal8Bit().constData());
            return 1;
        }
        std::lock_guard<std::mutex> lock(printMutex);
        std::printf("devsim: listening on %s:%u\n", options.listen.toLatin1().constData(),
                    static_cast<unsigned>(server.port()));
        std::fflush(stdout);
    }

    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    if (update)
        update->stop();
    if (udp)
        udp->stop();
    std::printf("devsim: stopped\n");
    std::fflush(stdout);
    return 0;
}
