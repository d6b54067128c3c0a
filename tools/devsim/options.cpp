/*
 * Holds the help text and the parser that turns devsim's arguments into Options. ParseOptions
 * walks the list left to right. A switch either sets a field or takes the next argument through
 * next, and numbers go through intArg and ParseInt. The first bad argument stops the parse with a
 * message and false, which can leave out partly filled. A switch given twice keeps its last value,
 * while --set and --scope-fault add up. After the loop one cross-check runs and the content folder
 * gets its default.
 */
#include "tools/devsim/options.h"
#include "tools/devsim/scope.h"
#include <QRegularExpression>

namespace devsim {

// The text is assembled from two literals around scope::ScopeFaultHelp(), so the list of scope
// fault names stays with the scope code. Every other switch listed here has to match a branch of
// ParseOptions by hand.
QString UsageText()
{
    return QStringLiteral(
        "Usage: devsim [options]\n"
        "Simulates the diagnostic device on a TCP port (the device packet protocol).\n"
        "\n"
        "  --port N            port to listen on (default 10000; 0 picks a free port)\n"
        "  --listen ADDR       IPv4 address to listen on (default 127.0.0.1)\n"
        "  --content DIR       content folder (default: \"content\" beside the program,\n"
        "                      else the source tree's tools/devsim/content)\n"
        "  --little-endian     the device's data byte order is little-endian\n"
        "  --log-requests      print one line per request: REQ <ms> cmd=0x<cmd> len=<n>;\n"
        "                      an init step adds step=<n> state=<n> unit=0x<key>, a tester\n"
        "                      present phase=<n> state=<n>, a procedure start procedure=<n>,\n"
        "                      a display answer\n"
        "                      result=<answer word> answer=0x<status word> kind=0x<screen kind>\n"
        "  --log-request-data  the same, each line ending in data=<the request's data in hex,\n"
        "                      as sent> (at most 64 bytes of it)\n"
        "  --set KEY=VALUE     a setting for a command file (below)\n"
        "Device and starters:\n"
        "  --edition           the device is the edition's (device type 263: the dark-red\n"
        "                      look, the edition's update folder and updater); without it\n"
        "                      the maker's standard device (type 262)\n"
        "  The device tells the two starters apart by what they send: a connection that\n"
        "  asks for the byte-order test (command 10) before the hardware descriptor (9)\n"
        "  is Pivotra's, one that asks for the descriptor without it is Pivella's (or the\n"
        "  launcher bar's). Each gets the software generation it expects (12, 11: no\n"
        "  version warning) and, from the module it starts, the screens it speaks: the\n"
        "  procedure script of the chosen unit (content/procedures/README.md) as written\n"
        "  for Pivotra, in its classic view for Pivella.\n"
        "  --set session.script=NAME  every unit runs procedures/NAME.proc; \"screens\" and\n"
        "                      \"classic_params\" show Pivella's screens as written (sub-menus,\n"
        "                      actuator tests, value entries, fault lists, live parameters\n"
        "                      with measuring groups and adaptation), \"exchange\" the\n"
        "                      screen exchange itself\n"
        "  --set ovira-ver=N   the descriptor's software generation, for every program\n"
        "  --set hw-type=N     the descriptor's device type\n"
        "  Further settings: content/README.md, content/procedures/README.md (session.*),\n"
        "  cmd_overrides.cpp, cmd_files.cpp.\n"
        "Session:\n"
        "  --hold-init MS      keep the communication init of a module going for MS ms\n"
        "                      (the last status word repeats) before the module is ready\n"
        "  --hold-procedure MS keep a running procedure on its screen for MS ms after its\n"
        "                      start, whatever the answers (entries and buttons still act)\n"
        "  --rate BYTES_PER_S  send replies no faster than this (progress bars, slow links)\n"
        "  --rate-cmd N        slow only the replies of command N (decimal or 0x hex) to the\n"
        "                      --rate; every other reply goes out at once (a long transfer\n"
        "                      that trickles while the pings and the rest answer at speed)\n"
        "Oscilloscope:\n"
        "  --scope-channels N  channels of the oscilloscope function, 4 or 8 (default 8)\n"
        "  --scope-main-module pings answer module serial 1 (the main module) until the\n"
        "                      oscilloscope function is started (command 0x43)\n") +
        QString::fromLatin1(scope::ScopeFaultHelp()) + QStringLiteral(
        "Device search (UDP, on the --listen address):\n"
        "  --udp               answer the network-module query and the \"BRDC\" frames;\n"
        "                      every frame received is printed as a \"UDP ...\" line\n"
        "  --udp-port N        port of the \"BRDC\" frames (default 10000; 0: a free port)\n"
        "  --udp-module-port N port of the module query (default 30718; 0: a free port)\n"
        "  --udp-answer KIND   module, brdc or both (default both)\n"
        "  --udp-serial TEXT   serial number of \"BRDR\" answers (default: the menu's device text)\n"
        "  --udp-mac MAC       hardware address of module answers (default 02:11:22:33:44:55)\n"
        "  --udp-address ADDR  address \"BRDR\" answers carry (default: the --listen address);\n"
        "                      a \"BRDC\"/\"IP\" frame for the serial number changes it\n"
        "  --udp-short-module  module answers of 29 bytes\n"
        "  --udp-short-brdr    \"BRDR\" answers of 27 bytes\n"
        "  --udp-serial-8e     the serial number's fifth byte is 0x8E\n"
        "  --udp-serial-15     the serial number fills all 15 bytes of its field\n"
        "  --udp-repeat N      send each answer N times\n"
        "  --no-tcp            answer on UDP only: no TCP listener\n"
        "Module update server (TCP, on the --listen address; commands 0x4000-0x4005):\n"
        "  --update            listen for the module update exchange on port 8080; prints\n"
        "                      \"devsim: update server on ADDR:PORT\" before the listening line\n"
        "  --update-port N     the same on port N (0: a free port)\n"
        "  --update-content DIR  its content (default: the content folder's \"update\")\n"
        "  --update-modules TEXT the module list instead of the content's (\"\\n\" for a line feed)\n"
        "  --update-ipflood    refuse every session with \"IPFLOOD <the client's address>\"\n"
        "  --update-refuse TEXT  refuse every session with TEXT\n"
        "  --update-refuse-empty refuse every session without data\n"
        "  --update-key-length N session keys of N bytes (default 16)\n"
        "  --update-reply-33   files come back as their first 33 bytes, in clear\n"
        "  --update-pad N      encrypted replies carry the pad count N\n"
        "  --update-short-check  the file check's reply lacks its last byte\n"
        "  --update-bad-container  the header container announces too many records\n"
        "  --update-delay-ms N the headers request (0x4001) waits N ms for its reply\n"
        "  --update-drop       the connection closes at the headers request\n"
        "  --update-iv HEX     the initialisation vector (32 hex digits)\n"
        "  --update-cab-constant N  the container's table constant\n"
        "Faults:\n"
        "  --delay-ms N        wait N ms before each reply\n"
        "  --stray N           send N stray bytes (0x55) before each reply\n"
        "  --mismatch-first    send a reply of another command before the right one\n"
        "  --cut-reply N       send only the first N bytes of a reply, then go silent\n"
        "  --oversize          reply with a header that announces more than 0xA00000 bytes\n"
        "  --drop-after N      close the connection at the request after N answered ones\n"
        "  --drop-mid-reply    close the connection in the middle of a reply (the half sent\n"
        "                      trickles under --rate, --rate-cmd)\n"
        "  --bad-end-sync      send a header with a wrong end sync (10 04) before each reply\n"
        "  --no-reply-flag     reply with the request's command without the 0x8000 bit\n"
        "  --silent-ping       answer no ping (command 0)\n"
        "  --fault-cmd N       apply the faults to command N only (decimal or 0x hex)\n"
        "  --fault-times N     apply the faults to the first N matching requests only\n"
        "  --help              print this text\n");
}

// Accepts decimal, or hex after a "0x" or "0X" prefix. Examples: "0x1F" gives 31, "-5" with
// minValue 0 fails, and a bare "0x" fails because its empty remainder does not convert. *out is
// written only on success.
static bool ParseInt(const QString& text, int minValue, int* out)
{
    bool ok = false;
    const qlonglong v = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                            ? text.mid(2).toLongLong(&ok, 16)
                            : text.toLongLong(&ok, 10);
    // The 0x7FFFFFFF ceiling keeps the value within int range, so the cast below does not change
    // it. Each caller's own upper bound is checked afterwards in intArg.
    if (!ok || v < minValue || v > 0x7FFFFFFF)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// error and help may be null. Reading --help only sets the flag and parsing goes on, so "--help
// --bogus" still fails with the unknown-argument message.
bool ParseOptions(const QStringList& args, Options& out, QString* error, bool* help)
{
    // Returns false so that each branch can end the parse with "return fail(...)".
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Takes the following argument and moves i past it, so the loop does not read the value as
        // a switch. At the end of the list it returns false and leaves i unchanged.
        auto next = [&](QString* v) {
            if (i + 1 >= args.size())
                return false;
            *v = args[++i];
            return true;
        };
        // A missing value, a non-number and an out-of-range number all produce the same message
        // naming the switch and its range. Example: "--port 70000" passes ParseInt but exceeds
        // 65535, giving "devsim: --port needs a number from 0 to 65535".
        auto intArg = [&](int minValue, int maxValue, int* target) {
            QString v;
            int n = 0;
            if (!next(&v) || !ParseInt(v, minValue, &n) || n > maxValue)
                return fail(QStringLiteral("devsim: %1 needs a number from %2 to %3").arg(a).arg(minValue).arg(maxValue));
            *target = n;
            return true;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            if (help)
                *help = true;
        } else if (a == QLatin1String("--port")) {
            // 0 is allowed and means a free port, as the help says.
            if (!intArg(0, 65535, &out.port))
                return false;
        } else if (a == QLatin1String("--listen")) {
            // The address text is not checked here.
            if (!next(&out.listen))
                return fail(QStringLiteral("devsim: --listen needs an address"));
        } else if (a == QLatin1String("--content")) {
            if (!next(&out.contentDir))
                return fail(QStringLiteral("devsim: --content needs a folder"));
        } else if (a == QLatin1String("--little-endian")) {
            out.bigEndian = false;
        } else if (a == QLatin1String("--log-requests")) {
            out.logRequests = true;
        } else if (a == QLatin1String("--log-request-data")) {
            // --log-request-data also turns on --log-requests, since the data is printed at the
            // end of the request lines.
            out.logRequests = true;
            out.logRequestData = true;
        } else if (a == QLatin1String("--edition")) {
            out.edition = true;
        } else if (a == QLatin1String("--set")) {
            QString v;
            // The value must contain an '=', but the key may be empty.
            if (!next(&v) || !v.contains(QLatin1Char('=')))
                return fail(QStringLiteral("devsim: --set needs KEY=VALUE"));
            // The text is split at the first '=', so the value may contain more of them: "a=b=c"
            // stores key "a" with value "b=c". A repeated key overwrites its earlier value.
            const int eq = static_cast<int>(v.indexOf(QLatin1Char('=')));
            out.settings[v.left(eq).toStdString()] = v.mid(eq + 1).toStdString();
        } else if (a == QLatin1String("--hold-init")) {
            // The ceiling 86400000 ms is one day. 0 is refused, since the field's default 0
            // already means no hold.
            if (!intArg(1, 86400000, &out.holdInitMs))
                return false;
        } else if (a == QLatin1String("--hold-procedure")) {
            if (!intArg(1, 86400000, &out.holdProcedureMs))
                return false;
        } else if (a == QLatin1String("--rate")) {
            // At least 100 bytes/s. The field's default 0 means no pacing, and that cannot be
            // requested explicitly here.
            if (!intArg(100, 1000000000, &out.rateBytesPerS))
                return false;
        } else if (a == QLatin1String("--rate-cmd")) {
            // This sets rateCommand to 0..0xFFFF in place of its default -1 (every reply). The
            // check after the loop makes it require --rate.
            if (!intArg(0, 0xFFFF, &out.rateCommand))
                return false;
        } else if (a == QLatin1String("--scope-channels")) {
            // intArg already limits the value to 4..8, and the second test rejects 5 to 7. Either
            // way the message is replaced by the one naming only 4 and 8. A rejected 5 to 7 is
            // still written to scopeChannels before the parse fails.
            if (!intArg(4, 8, &out.scopeChannels) || (out.scopeChannels != 4 && out.scopeChannels != 8))
                return fail(QStringLiteral("devsim: --scope-channels needs 4 or 8"));
        } else if (a == QLatin1String("--scope-main-module")) {
            out.scopeMainModule = true;
        } else if (a == QLatin1String("--scope-fault")) {
            QString v;
            scope::ScopeFaults check;
            // The name is parsed into a throwaway ScopeFaults only to check it. Just the name is
            // kept, and repeated switches add up in order.
            if (!next(&v) || !scope::ParseScopeFault(v.toStdString(), check))
                return fail(QStringLiteral("devsim: --scope-fault needs one of the names --help lists"));
            out.scopeFaults.push_back(v.toStdString());
        } else if (a == QLatin1String("--udp")) {
            out.udp.enabled = true;
        } else if (a == QLatin1String("--udp-port")) {
            if (!intArg(0, 65535, &out.udp.port))
                return false;
        } else if (a == QLatin1String("--udp-module-port")) {
            if (!intArg(0, 65535, &out.udp.modulePort))
                return false;
        } else if (a == QLatin1String("--udp-answer")) {
            QString v;
            if (!next(&v) || (v != QLatin1String("module") && v != QLatin1String("brdc") && v != QLatin1String("both")))
                return fail(QStringLiteral("devsim: --udp-answer needs module, brdc or both"));
            // "module" gives module answers only, "brdc" gives broadcast answers only, and "both"
            // leaves both on.
            out.udp.answerModule = v != QLatin1String("brdc");
            out.udp.answerBroadcast = v != QLatin1String("module");
        } else if (a == QLatin1String("--udp-serial")) {
            if (!next(&out.udp.serial))
                return fail(QStringLiteral("devsim: --udp-serial needs a text"));
        } else if (a == QLatin1String("--udp-mac")) {
            // Requires six two-digit hex pairs joined by colons, such as 02:11:22:33:44:55. A bad
            // value has already been stored in out.udp.mac when the parse fails.
            if (!next(&out.udp.mac) ||
                !QRegularExpression(QStringLiteral("^([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}$")).match(out.udp.mac).hasMatch())
                return fail(QStringLiteral("devsim: --udp-mac needs six hex bytes separated by colons"));
        } else if (a == QLatin1String("--udp-address")) {
            if (!next(&out.udp.address))
                return fail(QStringLiteral("devsim: --udp-address needs an address"));
        } else if (a == QLatin1String("--udp-short-module")) {
            out.udp.shortModule = true;
        } else if (a == QLatin1String("--udp-short-brdr")) {
            out.udp.shortBroadcast = true;
        } else if (a == QLatin1String("--udp-serial-8e")) {
            out.udp.serial8E = true;
        } else if (a == QLatin1String("--udp-serial-15")) {
            out.udp.serial15 = true;
        } else if (a == QLatin1String("--udp-repeat")) {
            if (!intArg(1, 100, &out.udp.repeat))
                return false;
        } else if (a == QLatin1String("--no-tcp")) {
            out.udp.noTcp = true;
        } else if (a.startsWith(QLatin1String("--update"))) {
            UpdateOptions& u = out.update;
            u.enabled = true;
            // The bare switch has nothing more to set than enabled.
            if (a == QLatin1String("--update")) {
            } else if (a == QLatin1String("--update-port")) {
                if (!intArg(0, 65535, &u.port))
                    return false;
            } else if (a == QLatin1String("--update-content")) {
                if (!next(&u.contentDir))
                    return fail(QStringLiteral("devsim: --update-content needs a folder"));
            } else if (a == QLatin1String("--update-modules")) {
                if (!next(&u.modules))
                    return fail(QStringLiteral("devsim: --update-modules needs a text"));
                // Turns the two characters backslash and n into a line feed, so "a\nb" typed in a
                // shell gives a two-line module list.
                u.modules.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                u.hasModules = true;
            } else if (a == QLatin1String("--update-ipflood")) {
                u.ipflood = true;
            } else if (a == QLatin1String("--update-refuse")) {
                if (!next(&u.refusal))
                    return fail(QStringLiteral("devsim: --update-refuse needs a text"));
                u.hasRefusal = true;
            } else if (a == QLatin1String("--update-refuse-empty")) {
                u.refuseEmpty = true;
            } else if (a == QLatin1String("--update-key-length")) {
                // A key length of 0 is accepted, with 64 as the ceiling.
                if (!intArg(0, 64, &u.keyLength))
                    return false;
            } else if (a == QLatin1String("--update-reply-33")) {
                u.reply33 = true;
            } else if (a == QLatin1String("--update-pad")) {
                // The field's default -1 means no pad count is forced. The switch can only set
                // 0..0xFFFF.
                if (!intArg(0, 0xFFFF, &u.padCount))
                    return false;
            } else if (a == QLatin1String("--update-short-check")) {
                u.shortCheck = true;
            } else if (a == QLatin1String("--update-bad-container")) {
                u.badContainer = true;
            } else if (a == QLatin1String("--update-delay-ms")) {
                if (!intArg(0, 600000, &u.delayMs))
                    return false;
            } else if (a == QLatin1String("--update-drop")) {
                u.drop = true;
            } else if (a == QLatin1String("--update-iv")) {
                // The value must be exactly 32 hex digits with no prefix, which is 16 bytes.
                if (!next(&u.iv) || !QRegularExpression(QStringLiteral("^[0-9A-Fa-f]{32}$")).match(u.iv).hasMatch())
                    return fail(QStringLiteral("devsim: --update-iv needs 32 hex digits"));
            } else if (a == QLatin1String("--update-cab-constant")) {
                if (!intArg(0, 0xFFFF, &u.cabConstant))
                    return false;
            } else {
                // Reached for --update-… names that no branch above matches.
                return fail(QStringLiteral("devsim: unknown argument \"%1\" (try --help)").arg(a));
            }
        } else if (a == QLatin1String("--delay-ms")) {
            if (!intArg(0, 600000, &out.faults.delayMs))
                return false;
        } else if (a == QLatin1String("--stray")) {
            // At most 1 << 20 = 1048576 stray bytes before each reply.
            if (!intArg(0, 1 << 20, &out.faults.stray))
                return false;
        } else if (a == QLatin1String("--mismatch-first")) {
            out.faults.mismatchFirst = true;
        } else if (a == QLatin1String("--cut-reply")) {
            // 0 is accepted and leaves no reply bytes to send. The field's default -1 means no
            // cut.
            if (!intArg(0, 0x7FFFFFFF, &out.faults.cutReply))
                return false;
        } else if (a == QLatin1String("--oversize")) {
            out.faults.oversize = true;
        } else if (a == QLatin1String("--drop-after")) {
            // 0 is accepted and is distinct from the field's default -1, which means never drop.
            if (!intArg(0, 0x7FFFFFFF, &out.faults.dropAfter))
                return false;
        } else if (a == QLatin1String("--drop-mid-reply")) {
            out.faults.dropMidReply = true;
        } else if (a == QLatin1String("--bad-end-sync")) {
            out.faults.badEndSync = true;
        } else if (a == QLatin1String("--no-reply-flag")) {
            out.faults.noReplyFlag = true;
        } else if (a == QLatin1String("--silent-ping")) {
            out.faults.silentPing = true;
        } else if (a == QLatin1String("--fault-cmd")) {
            // Narrows every fault to one command in place of the default -1, which means every
            // command.
            if (!intArg(0, 0xFFFF, &out.faults.faultCmd))
                return false;
        } else if (a == QLatin1String("--fault-times")) {
            // 0 means the faults apply every time, as the Faults field's comment states.
            if (!intArg(0, 0x7FFFFFFF, &out.faults.faultTimes))
                return false;
        } else {
            // Every argument no branch matches ends up here, positional ones included.
            return fail(QStringLiteral("devsim: unknown argument \"%1\" (try --help)").arg(a));
        }
    }
    // This runs after the loop, so the two switches may come in any order. "--rate-cmd 5" alone
    // fails, while "--rate-cmd 5 --rate 1000" passes.
    if (out.rateCommand >= 0 && out.rateBytesPerS == 0)
        return fail(QStringLiteral("devsim: --rate-cmd needs --rate"));
    // An explicit empty "--content" value also falls back to the default folder.
    if (out.contentDir.isEmpty())
        out.contentDir = DefaultContentDir();
    return true;
}

} // namespace devsim
