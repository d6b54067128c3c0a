// The module update server: the exchange of the launcher bar's device-module
// check (commands 0x4000..0x4005) on a listener of its own (--update,
// --update-port), served from the readable content folder "update" (see its
// README.md): the container of module headers, the module list, the files.
//
// A session opens with 0x4000 (a fresh random key per session, sent in
// clear); every later payload is AES-128-CBC under that key from the fixed
// initialisation vector, padded with zeros to whole blocks, the pad count in
// the packet's ModuleSerial. Module files (0x4003) go out as they are kept.
// The --update-* switches make the server refuse or misbehave on purpose.
#include "tools/devsim/commands.h"
#include "tools/devsim/content.h"
#include "belvane/Aes.h"
#include "belvane/CABLib.h"
#include "belvane/DataSource.h"
#include "belvane/ModuleHeader.h"
#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>

namespace devsim {

namespace {

// Status codes the session commands put in reply.status: 2 when no 16-byte key is stored for the
// connection, 3 when the request payload cannot be decrypted, and 4 when the content did not load
// or the asked-for file is unknown.
constexpr uint16_t kStatusNoSession = 2;
constexpr uint16_t kUpdateBadRequest = 3;
constexpr uint16_t kUpdateNoFile = 4;

// Built once by LoadUpdateContent and shared by all handlers through a shared_ptr, which only read
// it. While loaded is false, every session command answers kUpdateNoFile, and error holds the text
// of the first failure.
struct UpdateContent {
    QByteArray container;                    // the headers' container as served
    std::map<QByteArray, QByteArray> modules;  // "Moduly\P0257.bin" -> module file bytes
    QByteArray moduleList;                   // the reply of 0x4002 (before encryption)
    QString filesDir;                        // served files: "<dir>/Static/x.bin" for "Static\x.bin"
    // Starts as the default vector and is replaced by ParseModuleIV when the update options give
    // one.
    belvane::ModuleIV iv{};
    bool loaded = false;
    QString error;
};

// A "0x" or "0X" prefix selects hex, otherwise decimal, so "0x1F" and "31" both give 31. A failed
// parse returns 0 and reports false through ok, and empty text counts as failed.
uint32_t ContentNumber(const QString& text, bool* ok)
{
    return text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(ok, 16)
                                                                        : text.toUInt(ok, 10);
}

// The server's name of a content path: "Moduly/P1.bin" -> "Moduly\P1.bin".
QByteArray ServerName(const QString& path)
{
    // The path is copied because replace works in place. It is then converted to CP1250 bytes so
    // map keys compare byte for byte with the names clients send.
    return platform::ToCp1250(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')));
}

// "key=value" words of a content line.
std::map<QString, QString> Fields(const QStringList& words)
{
    // Only words whose '=' is past the first character count, so the bare keyword is skipped. When
    // a key repeats, the last value wins: "module file=a number=5" gives {file: a, number: 5}.
    std::map<QString, QString> f;
    for (const QString& w : words) {
        const qsizetype eq = w.indexOf(QLatin1Char('='));
        if (eq > 0)
            f[w.left(eq)] = w.mid(eq + 1);
    }
    return f;
}

// Builds a module's bytes with BuildModuleFile. The stem is the number padded to four digits, so
// 257 gives "P0257". Kind 2 fills the four named companion fields; any other kind fills two
// entries of Files plus two texts. The body is a short ASCII text naming the stem.
QByteArray ModuleFile(uint32_t number, const QString& name, int kind, bool bigEndian, uint16_t type)
{
    belvane::ModuleHeaderFields h;
    h.Kind = static_cast<uint16_t>(kind);
    h.Number = number;
    h.Name = name;
    h.Type = type;
    h.Value16 = 1;
    h.Value32 = 20190703;
    const QString stem = QStringLiteral("P%1").arg(number, 4, 10, QLatin1Char('0'));
    if (kind == 2) {
        h.Dictionary1 = stem + QStringLiteral(".dcz");
        h.Dictionary2 = stem + QStringLiteral(".den");
        h.AutoProcedure = stem + QStringLiteral(".ovi");
        h.Menu = stem + QStringLiteral(".mnu");
    } else {
        h.Files[0] = {belvane::mfcDictionary, stem + QStringLiteral(".dcz")};
        h.Files[1] = {belvane::mfcAutoProcedure, stem + QStringLiteral(".ovi")};
        h.Text1 = QStringLiteral("Zarvo");
        h.Text2 = QStringLiteral("2019");
    }
    return belvane::BuildModuleFile(h, bigEndian, 16, QByteArray("module body of ") + stem.toLatin1());
}

// Reads headers.txt into a CabBuild, builds the container, then takes the module list from the
// options or from modules.txt. It stops at the first error with c.error set, and entries already
// added to c.modules stay.
bool LoadUpdateContent(const Options& options, UpdateContent& c)
{
    const UpdateOptions& u = options.update;
    // Uses the update's own content folder when given, otherwise the "update" folder inside the
    // main content folder.
    const QString dir = u.contentDir.isEmpty() ? QDir(options.contentDir).filePath(QStringLiteral("update"))
                                               : u.contentDir;
    c.filesDir = QDir(dir).filePath(QStringLiteral("files"));
    c.iv = belvane::DefaultModuleIV();
    if (!u.iv.isEmpty())
        belvane::ParseModuleIV(u.iv, &c.iv);

    // Stores the message and returns false, so each error path is a single return.
    auto fail = [&](const QString& text) {
        c.error = text;
        return false;
    };
    QFile headers(QDir(dir).filePath(QStringLiteral("headers.txt")));
    if (!headers.open(QIODevice::ReadOnly))
        return fail(headers.fileName() + QStringLiteral(": cannot be read"));
    belvane::CabBuild build;
    build.Name = "Zarvo modules";
    int lineNo = 0;
    // Every piece of the split, empty ones included, advances lineNo, so messages name the line as
    // it sits in the file.
    for (const QByteArray& raw : headers.readAll().split('\n')) {
        ++lineNo;
        bool ok = true;
        const QStringList words = SplitContentLine(QString::fromUtf8(raw), &ok);
        const QString where = QStringLiteral("headers.txt:%1: ").arg(lineNo);
        if (!ok)
            return fail(where + QStringLiteral("unbalanced quotes"));
        if (words.isEmpty())
            continue;
        auto f = Fields(words);
        const QString keyword = words[0];
        if (keyword == QLatin1String("container")) {
            if (f.count(QStringLiteral("name")))
                build.Name = platform::ToCp1250(f[QStringLiteral("name")]);
            // A container line without scramble= leaves TableScramble at 0, because the map's
            // operator[] yields empty text.
            build.TableScramble = ContentNumber(f[QStringLiteral("scramble")], &ok);
        } else if (keyword == QLatin1String("device-modules")) {
            // Every module the device lists (kind 1), without the first, last first.
            ContentSet set;
            QString error;
            if (!LoadContentSet(options.contentDir, set, &error))
                return fail(where + error);
            // Keeps the modules whose kind is not 2 and drops the first of them; the rest are then
            // walked from last to first. With A, B, C, D listed, D gets i=0 (kind 3, big), C gets
            // i=1 (kind 2, big), B gets i=2 (kind 3, little).
            std::vector<ModuleContent> listed;
            for (const ModuleContent& m : set.modules)
                if (m.kind != 2)
                    listed.push_back(m);
            if (!listed.empty())
                listed.erase(listed.begin());
            const QString kase = f[QStringLiteral("case")];
            int i = 0;
            for (auto it = listed.rbegin(); it != listed.rend(); ++it, ++i) {
                QString name = it->name;
                // case=upper changes only the name inside the header; the file name still comes
                // from the key.
                if (kase == QLatin1String("upper"))
                    name = name.toUpper();
                // Kinds 2 and 3 and both byte orders take turns.
                const int kind = i % 2 == 0 ? 3 : 2;
                const bool big = (i / 2) % 2 == 0;
                const QByteArray file = ServerName(QStringLiteral("Moduly/P%1.bin").arg(it->key, 4, 10, QLatin1Char('0')));
                const QByteArray bytes = ModuleFile(it->key, name, kind, big, it->kind);
                build.Records.push_back({file, bytes, {uint8_t(i), 0x5A, 0xC3, uint8_t(it->key)}});
                // The same bytes go into the map, so 0x4003 serves exactly what the container
                // lists. A later line with the same file name replaces the map entry, while the
                // container keeps both records.
                c.modules[file] = bytes;
            }
        } else if (keyword == QLatin1String("module")) {
            const uint32_t number = ContentNumber(f[QStringLiteral("number")], &ok);
            const int kind = f[QStringLiteral("kind")].toInt();
            const QString order = f[QStringLiteral("byteorder")];
            // The line needs a parsable number, kind 2 or 3, a non-empty file and a byte order.
            // The name may be missing, and a missing or unparsable type becomes 0.
            if (!ok || (kind != 2 && kind != 3) || f[QStringLiteral("file")].isEmpty() ||
                (order != QLatin1String("big") && order != QLatin1String("little")))
                return fail(where + QStringLiteral("module needs file=, number=, kind=2|3 and byteorder=big|little"));
            const QByteArray file = ServerName(f[QStringLiteral("file")]);
            const QByteArray bytes = ModuleFile(number, f[QStringLiteral("name")], kind, order == QLatin1String("big"),
                                                static_cast<uint16_t>(f[QStringLiteral("type")].toUInt()));
            build.Records.push_back({file, bytes, {0x11, 0x22, 0x33, uint8_t(number)}});
            c.modules[file] = bytes;
        } else if (keyword == QLatin1String("record")) {
            // Record lines only add a text record to the container; they never enter c.modules, so
            // 0x4003 answers kUpdateNoFile for their names.
            if (f[QStringLiteral("file")].isEmpty())
                return fail(where + QStringLiteral("record needs file="));
            build.Records.push_back({ServerName(f[QStringLiteral("file")]), f[QStringLiteral("text")].toUtf8(),
                                     {0x01, 0x02, 0x03, 0x04}});
        } else {
            // Any other keyword fails the whole load, so no content is served.
            return fail(where + QStringLiteral("unknown line \"%1\"").arg(keyword));
        }
    }
    // The container is built only after every line has been read; cabConstant is cut to 16 bits.
    c.container = belvane::BuildCab(build, static_cast<uint16_t>(u.cabConstant));
    // Runs only when the container has at least 236 bytes, so the four writes at 232..235 stay
    // inside it; the value is written low byte first.
    if (u.badContainer && c.container.size() >= 236) {
        // A record count the reader refuses.
        const uint32_t tooMany = belvane::CabMaxRecords + 1;
        for (int i = 0; i < 4; ++i)
            c.container[232 + i] = static_cast<char>((tooMany >> (8 * i)) & 0xFF);
    }

    // Module-list text given in the options wins. Otherwise each line of modules.txt is trimmed,
    // blank and '#' lines are dropped, and the rest are joined without a trailing newline: " a
    // \n#x\n\nb\n" gives "a\nb".
    if (u.hasModules) {
        c.moduleList = platform::ToCp1250(u.modules);
    } else {
        QFile list(QDir(dir).filePath(QStringLiteral("modules.txt")));
        if (!list.open(QIODevice::ReadOnly))
            return fail(list.fileName() + QStringLiteral(": cannot be read"));
        QList<QByteArray> lines;
        for (QByteArray line : list.readAll().split('\n')) {
            line = line.trimmed();
            if (!line.isEmpty() && !line.startsWith('#'))
                lines << line;
        }
        c.moduleList = lines.join('\n');
    }
    // Set only at the very end, so any earlier return leaves the session commands answering
    // kUpdateNoFile.
    c.loaded = true;
    return true;
}

// A server path as a file of the files folder: "\"-separated names, none
// empty, "." or "..", no "/" or ":" in them.
QString FileOf(const UpdateContent& c, const QByteArray& serverPath)
{
    // Names with '/' or ':' give an empty string, as do names with an empty, "." or ".." part; an
    // empty name splits into one empty part and is rejected too. "Static\x.bin" gives
    // "<filesDir>/Static/x.bin", while "Static\\x.bin" and "..\x.bin" give nothing.
    const QString path = platform::FromCp1250(serverPath);
    if (path.contains(QLatin1Char('/')) || path.contains(QLatin1Char(':')))
        return {};
    const QStringList parts = path.split(QLatin1Char('\\'));
    for (const QString& p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return {};
    const QString file = QDir(c.filesDir).filePath(parts.join(QLatin1Char('/')));
    // Only an existing regular file counts; a folder of that name gives an empty string.
    return QFileInfo(file).isFile() ? file : QString();
}

bool HasFile(const UpdateContent& c, const QByteArray& serverPath)
{
    return c.modules.count(serverPath) != 0 || !FileOf(c, serverPath).isEmpty();
}

QByteArray ReadFile(const UpdateContent& c, const QByteArray& serverPath)
{
    // The module map takes precedence over a file of the same name. A rejected or unreadable file
    // yields empty data, because opening a QFile with an empty name fails.
    const auto m = c.modules.find(serverPath);
    if (m != c.modules.end())
        return m->second;
    QFile f(FileOf(c, serverPath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The request's payload in clear; false when it cannot be decrypted.
bool Decrypt(const Packet& req, const QByteArray& key, const belvane::ModuleIV& iv, QByteArray* out)
{
    *out = req.data;
    // An empty payload passes through with no block-size or pad check.
    if (out->isEmpty())
        return true;
    // The payload must be whole 16-byte blocks with a pad count of 15 at most. 32 bytes with
    // moduleSerial 5 decrypt in place to 27 bytes.
    if (out->size() % 16 != 0 || req.moduleSerial > 15)
        return false;
    belvane::AesContext ctx;
    belvane::AesSetKey(&ctx, iv.data(), reinterpret_cast<const uint8_t*>(key.constData()), 16, true);
    auto* p = reinterpret_cast<uint8_t*>(out->data());
    belvane::AesDecrypt(&ctx, p, p, static_cast<int>(out->size()));
    out->chop(req.moduleSerial);
    return true;
}

// The request's text up to its zero byte.
QByteArray Text(const QByteArray& payload)
{
    // Without a zero byte, the whole payload is the text.
    const qsizetype zero = payload.indexOf('\0');
    return zero >= 0 ? payload.left(zero) : payload;
}

} // namespace

void RegisterUpdateCommands(Engine& engine, const Options& options)
{
    // Loaded once per registration; a load failure is only printed. The commands are still
    // registered and answer kUpdateNoFile.
    auto content = std::make_shared<UpdateContent>();
    if (!LoadUpdateContent(options, *content))
        std::fprintf(stderr, "devsim: update content: %s\n", content->error.toLocal8Bit().constData());

    // Ping is answered with a bare reply and needs no session.
    engine.registerCommand(kCmdPing, [](const Packet& req, Session&) { return std::vector<Packet>{ReplyTo(req)}; });

    engine.registerCommand(belvane::c_zvpWIZARD_OPEN_SESSION, [](const Packet& req, Session& s) {
        const UpdateOptions& u = s.options->update;
        Packet reply = ReplyTo(req);
        // Refusals are checked before any key is made, and no new key is stored. The ipflood text
        // wins over the refusal text, and refuseEmpty sends the refusal status with no data at
        // all.
        if (u.ipflood || u.hasRefusal || u.refuseEmpty) {
            reply.status = belvane::c_ModuleServerRefusal;
            if (!u.refuseEmpty) {
                // The text goes out with its zero byte.
                reply.data = u.ipflood ? QByteArray("IPFLOOD ") + s.peer.toLatin1() : platform::ToCp1250(u.refusal);
                reply.data.append('\0');
            }
            return std::vector<Packet>{reply};
        }
        QByteArray key(16, '\0');
        // Sixteen random bytes are drawn as four 32-bit words. A later 0x4000 on the same
        // connection replaces the stored key.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 4);
        s.value<QByteArray>("update.key") = key;
        // Length switches: the key as sent, cut or grown.
        reply.data = key.left(u.keyLength);
        if (u.keyLength > 16)
            reply.data.append(QByteArray(u.keyLength - 16, '\x5A'));
        return std::vector<Packet>{reply};
    });

    // Every command of an open session: its payload decrypted, the reply
    // built by `answer` and encrypted (unless `clear`).
    auto sessionCommand = [content](uint16_t command,
                                    std::function<bool(const QByteArray& payload, Packet& reply, bool& clear)> answer) {
        return [content, command, answer](const Packet& req, Session& s) {
            const UpdateOptions& u = s.options->update;
            Packet reply = ReplyTo(req);
            const QByteArray key = s.value<QByteArray>("update.key");
            QByteArray payload;
            if (!content->loaded) {
                reply.status = kUpdateNoFile;
                return std::vector<Packet>{reply};
            }
            if (key.size() != 16) {
                reply.status = kStatusNoSession;
                return std::vector<Packet>{reply};
            }
            if (!Decrypt(req, key, content->iv, &payload)) {
                reply.status = kUpdateBadRequest;
                return std::vector<Packet>{reply};
            }
            bool clear = false;
            if (!answer(payload, reply, clear))
                return std::vector<Packet>{reply};
            if (!clear && !reply.data.isEmpty()) {
                // EncryptPayload zero-pads the data to whole blocks and returns the pad count, so
                // 27 bytes become 32 with a count of 5.
                const int pad = belvane::EncryptPayload(reply.data, reinterpret_cast<const uint8_t*>(key.constData()),
                                                        content->iv);
                // A padCount of 0 or more is reported in place of the true count.
                reply.moduleSerial = static_cast<uint16_t>(u.padCount >= 0 ? u.padCount : pad);
            }
            (void)command;
            return std::vector<Packet>{reply};
        };
    };

    engine.registerCommand(belvane::c_zvpWIZARD_GET_HEADERS,
                           sessionCommand(belvane::c_zvpWIZARD_GET_HEADERS, [content](const QByteArray&, Packet& reply, bool&) {
                               reply.data = content->container;
                               return true;
                           }));
    engine.registerCommand(belvane::c_zvpWIZARD_LIST_MY_MODULES,
                           sessionCommand(belvane::c_zvpWIZARD_LIST_MY_MODULES, [content](const QByteArray&, Packet& reply, bool&) {
                               reply.data = content->moduleList;
                               return true;
                           }));
    engine.registerCommand(belvane::c_zvpWIZARD_GET_MODULE_FILE,
                           sessionCommand(belvane::c_zvpWIZARD_GET_MODULE_FILE, [content](const QByteArray& payload, Packet& reply, bool& clear) {
                               const QByteArray name = Text(payload);
                               if (!content->modules.count(name)) {
                                   reply.status = kUpdateNoFile;
                                   return false;
                               }
                               // Module files go out as the server keeps them.
                               reply.data = content->modules.at(name);
                               clear = true;
                               return true;
                           }));
    // The handler is built on each request, so reply33 is read from the options of the
    // connection's session.
    engine.registerCommand(belvane::c_zvpWIZARD_GET_FILE, [content, sessionCommand](const Packet& req, Session& s) {
        const bool reply33 = s.options->update.reply33;
        auto handler = sessionCommand(belvane::c_zvpWIZARD_GET_FILE, [content, reply33](const QByteArray& payload,
                                                                                        Packet& reply, bool& clear) {
            const QByteArray name = Text(payload);
            if (!HasFile(*content, name)) {
                reply.status = kUpdateNoFile;
                return false;
            }
            reply.data = ReadFile(*content, name);
            if (reply33) {
                // reply33 makes the reply exactly 33 bytes, cut or zero-filled, and sends it
                // unencrypted: 10 bytes of data gain 23 zeros.
                reply.data = reply.data.leftJustified(33, '\0', true);
                clear = true;
            }
            return true;
        });
        return handler(req, s);
    });
    engine.registerCommand(belvane::c_zvpWIZARD_CHECK_FILES, [content, sessionCommand](const Packet& req, Session& s) {
        const bool shortCheck = s.options->update.shortCheck;
        auto handler = sessionCommand(belvane::c_zvpWIZARD_CHECK_FILES, [content, shortCheck](const QByteArray& payload,
                                                                                              Packet& reply, bool&) {
            // Each line gets one byte: 1 when HasFile finds it, else 0, and a trailing '\r' is
            // dropped. A final newline adds an empty line, which always gets 0, so "a\r\nb\n"
            // yields three bytes.
            for (const QByteArray& path : Text(payload).split('\n')) {
                QByteArray p = path;
                if (p.endsWith('\r'))
                    p.chop(1);
                reply.data.append(HasFile(*content, p) ? '\1' : '\0');
            }
            // shortCheck answers with one byte fewer than the number of lines.
            if (shortCheck)
                reply.data.chop(1);
            return true;
        });
        return handler(req, s);
    });
}

Options UpdateServerOptions(const Options& options)
{
    // Starts from the main options, then takes the update port, turns on logging for every
    // request, clears all faults and sets rateBytesPerS to 0.
    Options o = options;
    o.port = options.update.port;
    o.logRequests = true;   // its log carries each request's ModuleSerial
    o.faults = Faults{};
    // The delay and the drop hit the headers request only (the connection's
    // ping and the session stay quick).
    o.faults.faultCmd = belvane::c_zvpWIZARD_GET_HEADERS;
    o.faults.delayMs = options.update.delayMs;
    // Setting drop gives a dropAfter of 0; leaving it unset gives -1.
    o.faults.dropAfter = options.update.drop ? 0 : -1;
    o.rateBytesPerS = 0;
    return o;
}

} // namespace devsim
