// zozerscope: runs Zozer's acquisition thread without its window against a
// device (or devsim) and prints what the window would show: every status
// change, every debug line and, once a second, what the sample rings hold.
//
//   zozerscope [--host ADDR] [--port N] [--suite-dir DIR] [--seconds N]
//              [--offline-after N] [--quiet]
//
// Lines:
//   STATUS <state text> | <device text>
//   DEBUG  <debug line>
//   DATA   blocks=<n> timebase=<row> s/div=<v> samples=<S> active=<n>
//          ch<c>=<min>..<max> (scaled values of each active channel)
//   NOTICE <caption>: <text>   (the box the program would show)
// Exit code: 0 when the device was connected at the end, 1 after a fatal
// notice (no USB library), 3 when it never connected, 64 for a bad command
// line. Ctrl-C ends the run.
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "common/program_options.h"
#include "zozer/AppControl.h"
#include "zozer/Lang.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using velstra::kExitUsage;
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

// One line on the rings, read under the lock the window draws with.
QString DataLine(zozer::TAppControl& thread)
{
    zozer::TZozerParam& p = *thread.GetParams();
    std::lock_guard<std::mutex> lock(zozer::SPmutex);
    QString line = QStringLiteral("DATA   blocks=%1 timebase=%2 s/div=%3 samples=%4 active=%5")
                       .arg(thread.BlocksFetched())
                       .arg(p.TimebaseIndex)
                       .arg(zozer::TZozerParam::FormatSI(p.SecPerDiv, 0))
                       .arg(p.SamplesPerScreen)
                       .arg(p.ActiveChannels);
    const uint32_t n = std::min<uint32_t>(p.Samples[0].RingLen, p.Samples[0].Capacity);
    const uint32_t active = std::min<uint32_t>(std::min(p.ActiveChannels, p.ChannelCount), zozer::ChannelMax);
    for (uint32_t c = 0; c < active && n > 0; ++c) {
        const zozer::TSampleRec& s = p.Samples[c];
        if (s.Capacity == 0)
            break;
        float lo = s.Values[0], hi = s.Values[0];
        for (uint32_t i = 1; i < n; ++i) {
            lo = std::min(lo, s.Values[i]);
            hi = std::max(hi, s.Values[i]);
        }
        line += QStringLiteral(" ch%1=%2..%3").arg(c + 1).arg(double(lo), 0, 'f', 0).arg(double(hi), 0, 'f', 0);
    }
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs Zozer's acquisition thread and prints its state."));
    velstra::TLinkOptionTexts texts;
    texts.host = QStringLiteral("Device address (default: Belvane.ini).");
    texts.hostValue = QStringLiteral("addr");
    texts.port = QStringLiteral("Device port (default 10000).");
    texts.portValue = QStringLiteral("n");
    texts.portDefault = QStringLiteral("10000");
    texts.suiteDir = QStringLiteral("Suite folder with Belvane.ini.");
    texts.suiteDirValue = QStringLiteral("dir");
    velstra::TLinkOptions args(QStringLiteral("zozerscope"), parser, texts);
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("End after this many seconds."),
                                        QStringLiteral("n"));
    const QCommandLineOption offlineOpt(QStringLiteral("offline-after"),
                                        QStringLiteral("Switch offline after n seconds and online again 1 s later."),
                                        QStringLiteral("n"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"), QStringLiteral("No DEBUG lines."));
    parser.addOptions({secondsOpt, offlineOpt, quietOpt});
    if (const std::optional<int> exitCode = args.Parse(app.arguments()))
        return *exitCode;
    const std::optional<velstra::TLinkOverrides> given = args.Overrides();
    if (!given)
        return kExitUsage;
    auto seconds = [&](const QCommandLineOption& o) {
        if (!parser.isSet(o))
            return -1;
        bool good = false;
        const int v = parser.value(o).toInt(&good);
        return good && v > 0 ? v : -2;
    };
    const int runFor = seconds(secondsOpt);
    const int offlineAfter = seconds(offlineOpt);
    if (runFor == -2 || offlineAfter == -2) {
        std::fprintf(stderr, "zozerscope: --seconds and --offline-after need a positive number\n");
        return kExitUsage;
    }

    zozer::TAppControlSetup setup;
    setup.SuiteDir = given->suiteDir.value_or(velstra::GetSuiteDir());
    if (!setup.SuiteDir.endsWith(QLatin1Char('/')))
        setup.SuiteDir += QLatin1Char('/');
    setup.Host = given->host.value_or(QString());
    setup.Port = QString::number(*given->port);
    setup.Suspended = true;
    const velstra::TSharedSettings settings(velstra::SettingsReader::Zozer, setup.SuiteDir);
    zozer::LangSelect(settings.ReadInteger(velstra::BelvaneIni::Language));

    auto thread = std::make_unique<zozer::TAppControl>(true, setup);
    if (const auto& notice = thread->StartNotice()) {
        Print(QStringLiteral("NOTICE %1: %2").arg(notice->Caption, zozer::GetLangText(notice->Text)));
        if (notice->Fatal)
            return notice->ExitCode;
    }
    bool connected = false;
    thread->SetStatusOutput([&connected](const zozer::TAppStatus& s) {
        connected = s.Panel2 == zozer::GetLangText(25);
        Print(QStringLiteral("STATUS %1 | %2").arg(s.Panel2, s.Panel3));
    });
    thread->SetDebugOutput([](const QString& line) { Print(QStringLiteral("DEBUG  ") + line); });
    thread->EnableDebugOutput(!parser.isSet(quietOpt));
    thread->Start();

    QTimer data;
    QObject::connect(&data, &QTimer::timeout, [&] { Print(DataLine(*thread)); });
    data.start(1000);
    if (runFor > 0)
        QTimer::singleShot(runFor * 1000, &app, &QCoreApplication::quit);
    if (offlineAfter > 0) {
        QTimer::singleShot(offlineAfter * 1000, [&] { thread->SetOnline(false); });
        QTimer::singleShot(offlineAfter * 1000 + 1000, [&] { thread->SetOnline(true); });
    }

    // Ctrl-C and SIGTERM end the event loop; the thread is then destroyed.
    if (::pipe(g_signalPipe) == 0) {
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    }
    app.exec();
    data.stop();
    thread.reset();
    return connected ? 0 : 3;
}
