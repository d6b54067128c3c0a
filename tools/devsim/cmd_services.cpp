// The device's own services: its network settings (5), its clock (6),
// service codes (7) and its identity block (0x3000), served from the content
// folder's services.txt (built-in defaults when the file is missing).
//
// The network block and the clock belong to the device, not to a
// connection: a write of 5 or a set of 6 holds for every later connection
// until the simulator ends. The clock runs as the PC's local time plus the
// offset of the last set.
//
// --set switches read here (numbers decimal or 0x hex):
//   net-reply-length=N    the read reply of 5 cut or zero-padded to N bytes
//   net-no-marker=1       the read reply of 5 begins with "XX" instead of "ZV"
//   rtc-reply-length=N    the read reply of 6 cut or zero-padded to N bytes
//   rtc-no-marker=1       the read reply of 6 begins with "XX" instead of "ZV"
//   identity-status=N     command 0x3000 is refused: status N and no data
//   services-file=PATH    the services are read from PATH instead of services.txt
#include "tools/devsim/commands.h"
#include "tools/devsim/content.h"
#include "common/Common_utils.h"
#include "platform/codepage.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace devsim {

namespace {

constexpr uint16_t kCmdNetConfig = 5;
constexpr uint16_t kCmdRtc = 6;
constexpr uint16_t kCmdServiceCode = 7;
constexpr uint16_t kCmdIdentity = 0x3000;
constexpr qsizetype kIdentitySize = 128;
constexpr uint16_t kServiceBadRequest = 2;

const QString kServicesCat = QStringLiteral("devsim");

struct ServicesContent {
    QByteArray network = QByteArray::fromHex("c0a80132c0a8010ac0a80101");   // 12 bytes
    std::map<QString, QByteArray> codes;
    QByteArray identity = QByteArray(kIdentitySize, '\0');
    std::optional<uint32_t> netReplyLength, rtcReplyLength, identityStatus;
    bool netNoMarker = false, rtcNoMarker = false;
};

// Four dotted parts into 4 bytes; false when the text is not an address.
bool AddressBytes(const QString& text, QByteArray& out)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok);
        if (!ok || v > 255)
            return false;
        out.append(static_cast<char>(v));
    }
    return true;
}

QString Attr(const QStringList& words, const QString& key)
{
    for (const QString& w : words)
        if (w.startsWith(key + QLatin1Char('=')))
            return w.mid(key.size() + 1);
    return QString();
}

// Reads services.txt; a missing file keeps the defaults, a bad line is
// reported and skipped.
void LoadServices(const QString& path, ServicesContent& c)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QByteArray name = QFileInfo(path).fileName().toLocal8Bit();
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        bool ok = true;
        QStringList words = SplitContentLine(line, &ok);
        if (!ok) {
            std::fprintf(stderr, "devsim: %s:%d: unclosed quote, line ignored\n", name.constData(), lineNo);
            continue;
        }
        if (words.isEmpty())
            continue;
        const QString keyword = words.takeFirst();
        // The quoted texts: the words without "key=" (a quoted text may hold '=').
        QStringList texts;
        const QStringList raw = line.split(QLatin1Char('"'));
        for (qsizetype i = 1; i < raw.size(); i += 2)
            texts << raw[i];
        auto bad = [&](const char* why) {
            std::fprintf(stderr, "devsim: %s:%d: %s, line ignored\n", name.constData(), lineNo, why);
        };
        if (keyword == QLatin1String("network")) {
            QByteArray block;
            if (!AddressBytes(Attr(words, QStringLiteral("device")), block) ||
                !AddressBytes(Attr(words, QStringLiteral("pc")), block) ||
                !AddressBytes(Attr(words, QStringLiteral("gateway")), block))
                bad("network needs device=, pc= and gateway= addresses");
            else
                c.network = block;
        } else if (keyword == QLatin1String("service")) {
            const QString code = Attr(words, QStringLiteral("code"));
            if (code.isEmpty() || code.size() > 6) {
                bad("service needs code= of 1 to 6 characters");
                continue;
            }
            const QString hex = Attr(words, QStringLiteral("hex"));
            QByteArray reply;
            if (!hex.isEmpty()) {
                reply = QByteArray::fromHex(hex.toLatin1());
            } else {
                for (const QString& t : texts)
                    reply += platform::ToCp1250(t) + "\r\n";
            }
            c.codes[code] = reply;
        } else if (keyword == QLatin1String("identity")) {
            const QString hex = Attr(words, QStringLiteral("hex"));
            QByteArray block = hex.isEmpty() ? (texts.isEmpty() ? QByteArray() : platform::ToCp1250(texts[0]))
                                             : QByteArray::fromHex(hex.toLatin1());
            block.truncate(kIdentitySize);
            block.append(QByteArray(kIdentitySize - block.size(), '\0'));
            c.identity = block;
        } else {
            bad("unknown keyword");
        }
    }
}

bool Marked(const QByteArray& data)
{
    return data.size() >= 2 && data[0] == 'Z' && data[1] == 'V';
}

// The device's clock as an offset from the PC's local time, in seconds.
qint64& ClockOffset(Session& s)
{
    auto& any = s.device->values["rtc.offset"];
    if (!std::any_cast<qint64>(&any))
        any = qint64(0);
    return *std::any_cast<qint64>(&any);
}

} // namespace

void RegisterServiceCommands(Engine& engine, const Options& options)
{
    auto c = std::make_shared<ServicesContent>();
    const std::string file = options.value("services-file");
    LoadServices(file.empty() ? QDir(options.contentDir).filePath(QStringLiteral("services.txt"))
                              : QString::fromStdString(file),
                 *c);
    c->netReplyLength = options.number("net-reply-length");
    c->rtcReplyLength = options.number("rtc-reply-length");
    c->identityStatus = options.number("identity-status");
    c->netNoMarker = options.number("net-no-marker").value_or(0) != 0;
    c->rtcNoMarker = options.number("rtc-no-marker").value_or(0) != 0;

    // Network settings: without data the block is read, with data written.
    engine.registerCommand(kCmdNetConfig, [c](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        std::lock_guard<std::mutex> lock(s.device->mutex);
        auto& any = s.device->values["net.block"];
        if (!std::any_cast<QByteArray>(&any))
            any = c->network;
        QByteArray& block = *std::any_cast<QByteArray>(&any);
        if (!request.data.isEmpty()) {
            if (request.data.size() < 14 || !Marked(request.data))
                reply.status = kServiceBadRequest;
            else
                block = request.data.mid(2, 12);
            return std::vector<Packet>{reply};
        }
        reply.data = QByteArrayLiteral("ZV") + block + QByteArrayLiteral("ZV");
        if (c->netNoMarker)
            reply.data[0] = reply.data[1] = 'X';
        if (c->netReplyLength)
            CutOrPad(reply.data, std::min<uint32_t>(*c->netReplyLength, kMaxData));
        return std::vector<Packet>{reply};
    });

    // Clock: without data the device's time is read, with data it is set.
    engine.registerCommand(kCmdRtc, [c](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        std::lock_guard<std::mutex> lock(s.device->mutex);
        qint64& offset = ClockOffset(s);
        const QDateTime pc = QDateTime::currentDateTime();
        if (!request.data.isEmpty()) {
            const auto* b = reinterpret_cast<const uint8_t*>(request.data.constData());
            const bool sized = request.data.size() >= 8 && Marked(request.data);
            const QDateTime set = sized ? QDateTime(QDate(2000 + b[7], b[6], b[5]), QTime(b[2], b[3], b[4]))
                                        : QDateTime();
            if (!set.isValid())
                reply.status = kServiceBadRequest;
            else
                offset = pc.secsTo(set);
            return std::vector<Packet>{reply};
        }
        const QDateTime now = pc.addSecs(offset);
        reply.data = QByteArrayLiteral("ZV");
        for (int v : {now.time().hour(), now.time().minute(), now.time().second(), now.date().day(),
                      now.date().month(), now.date().year() - 2000})
            reply.data.append(static_cast<char>(v & 0xFF));
        if (c->rtcNoMarker)
            reply.data[0] = reply.data[1] = 'X';
        if (c->rtcReplyLength)
            CutOrPad(reply.data, std::min<uint32_t>(*c->rtcReplyLength, kMaxData));
        return std::vector<Packet>{reply};
    });

    // Service codes: the code's characters up to the first zero byte.
    engine.registerCommand(kCmdServiceCode, [c](const Packet& request, Session&) {
        Packet reply = ReplyTo(request);
        QByteArray code = request.data;
        const qsizetype zero = code.indexOf('\0');
        if (zero >= 0)
            code.truncate(zero);
        auto it = c->codes.find(platform::FromCp1250(code));
        reply.data = it != c->codes.end() ? it->second : QByteArrayLiteral("UNKNOWN CODE\r\n");
        return std::vector<Packet>{reply};
    });

    engine.registerCommand(kCmdIdentity, [c](const Packet& request, Session&) {
        Packet reply = ReplyTo(request);
        if (c->identityStatus)
            reply.status = static_cast<uint16_t>(*c->identityStatus);
        else
            reply.data = c->identity;
        return std::vector<Packet>{reply};
    });
}

} // namespace devsim
