// Device commands of the simulator: handshake (8), hardware descriptor (9),
// byte-order test (10), menu header (64), menu image (65), dictionary
// attributes and image (68, 69) and the menu state update (80), served from
// the content folder in the session's byte order.
//
// The descriptor's software generation word is the one the asking starter
// expects (ClassicConnection); --edition makes its device type the edition's.
//
// --set switches read here:
//   handshake-key=HEX     key of the handshake (default: the suite's default key)
//   endian-status=N       answer command 10 with status N and no data (an old main)
//   update-claim=N        the menu state update claims N records, whatever it carries
//   detect-vehicle=KEY    vehicle of the menu state update (default: the vehicle of
//                         the connection's last module start, command 66, once an
//                         automatic detection has run for it; else no records)
#include "tools/devsim/commands.h"
#include "tools/devsim/content.h"
#include "tools/devsim/procedures.h"
#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "common/handshake.h"
#include "device/ZV_HWDesc.h"
#include "platform/codepage.h"
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace devsim {

namespace {


// Status of replies the device cannot give from its content.
constexpr uint16_t kStatusNoContent = 2;
constexpr uint16_t kStatusRejected = 3;

constexpr size_t kUpdateHead = 34;
constexpr size_t kUpdateMaxRecords = 640;

const QString kDeviceCat = QStringLiteral("devsim");

struct DeviceContent {
    bool ok = false;
    QString error;
    ContentSet set;
    ContentImages images[2];    // [0] little-endian, [1] big-endian
    std::map<QString, std::pair<QByteArray, QByteArray>> dicts;   // lower-case name -> (attributes, image)
    QByteArray handshakeKey;
    int endianStatus = -1;
    long long updateClaim = -1;
    long long detectVehicle = -1;

    const ContentImages& imagesFor(const Session& s) const { return images[s.bigEndian ? 1 : 0]; }
};

std::shared_ptr<const DeviceContent> LoadDeviceContent(const Options& options)
{
    auto c = std::make_shared<DeviceContent>();
    QString error;
    const bool loaded = LoadContentSet(options.contentDir, c->set, &error);
    if (loaded && options.edition)
        c->set.hwdesc.type = kEditionDeviceType;
    // --set device-text=TEXT: the menu's device record names another device
    // (a test device's text begins with "ZV02-TEST").
    const std::string deviceText = options.value("device-text");
    if (loaded && !deviceText.empty())
        c->set.deviceText = QString::fromStdString(deviceText);
    if (!loaded ||
        !BuildContentImages(c->set, false, c->images[0], &error) ||
        !BuildContentImages(c->set, true, c->images[1], &error)) {
        c->error = error;
        std::fprintf(stderr, "devsim: content %s: %s\n", options.contentDir.toLocal8Bit().constData(),
                     error.toLocal8Bit().constData());
    } else {
        c->ok = true;
        for (const auto& [key, dict] : c->set.dictionaries) {
            const QByteArray image = BuildDictionaryImage(dict);
            c->dicts[key] = {BuildDictionaryAttributes(dict, image), image};
        }
    }
    const std::string keyText = options.value("handshake-key");
    c->handshakeKey = keyText.empty() ? QByteArray() : velstra::HandshakeKeyFromHex(QString::fromStdString(keyText));
    if (c->handshakeKey.isEmpty()) {
        if (!keyText.empty())
            std::fprintf(stderr, "devsim: --set handshake-key: not valid hex, the default key is used\n");
        c->handshakeKey = velstra::DefaultHandshakeKey();
    }
    // Number settings; -1 when not set.
    const auto setting = [&](const char* key) -> long long {
        const auto n = options.number(key);
        return n ? static_cast<long long>(*n) : -1;
    };
    c->endianStatus = static_cast<int>(setting("endian-status"));
    c->updateClaim = setting("update-claim");
    c->detectVehicle = setting("detect-vehicle");
    return c;
}

// The dictionary name of a 68/69 request: the bytes up to the first zero.
QString RequestedName(const Packet& request)
{
    QByteArray bytes = request.data;
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return platform::FromCp1250(bytes).toLower();
}

// The vehicle key of the connection's last module start (command 66: the
// 148-byte block holds the vehicle key at 84), 0 when there was none.
uint32_t LastStartedVehicle(const Session& s)
{
    const auto it = s.lastRequest.find(kCmdModuleStart);
    if (it == s.lastRequest.end() || it->second.size() < 88)
        return 0;
    return velstra::GetU32(reinterpret_cast<const uint8_t*>(it->second.constData()) + 84, s.bigEndian);
}

// The connection's last handshake answer was rejected.
bool HandshakeRejected(Session& s)
{
    return s.value<bool>("handshake.rejected");
}

// Content loaded by CheckDeviceContent for the next registration with the
// same options (the program checks its content before it starts serving).
std::mutex g_preloadMutex;
std::shared_ptr<const DeviceContent> g_preloaded;
QString g_preloadedDir;
std::map<std::string, std::string> g_preloadedSettings;

} // namespace

bool ClassicConnection(const Session& session)
{
    return session.lastRequest.count(kCmdHwInfo) != 0 && session.lastRequest.count(kCmdEndianTest) == 0;
}

bool CheckDeviceContent(const Options& options, QString* error)
{
    std::shared_ptr<const DeviceContent> content = LoadDeviceContent(options);
    if (error)
        *error = content->error;
    std::lock_guard<std::mutex> lock(g_preloadMutex);
    g_preloaded = content;
    g_preloadedDir = options.contentDir;
    g_preloadedSettings = options.settings;
    return content->ok;
}

void RegisterDeviceCommands(Engine& engine, const Options& options)
{
    std::shared_ptr<const DeviceContent> content;
    {
        std::lock_guard<std::mutex> lock(g_preloadMutex);
        if (g_preloaded && g_preloadedDir == options.contentDir && g_preloadedSettings == options.settings)
            content = std::move(g_preloaded);
        g_preloaded.reset();
    }
    if (!content)
        content = LoadDeviceContent(options);

    // Handshake: a request without data gets a fresh 4-byte challenge; a
    // request with data is the answer to the connection's last challenge.
    engine.registerCommand(kCmdHandshake, [content](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        QByteArray& challenge = s.value<QByteArray>("handshake.challenge");
        if (request.data.isEmpty()) {
            challenge = QByteArray(static_cast<qsizetype>(velstra::kHandshakeChallengeSize), '\0');
            const quint32 r = QRandomGenerator::global()->generate();
            velstra::PutU32BE(reinterpret_cast<uint8_t*>(challenge.data()), r);
            reply.data = challenge;
            return std::vector<Packet>{reply};
        }
        const bool accepted =
            challenge.size() == static_cast<qsizetype>(velstra::kHandshakeChallengeSize) &&
            velstra::VerifyHandshakeAnswer(content->handshakeKey,
                                           reinterpret_cast<const uint8_t*>(challenge.constData()),
                                           reinterpret_cast<const uint8_t*>(request.data.constData()),
                                           static_cast<size_t>(request.data.size()));
        challenge.clear();   // one answer per challenge
        s.value<bool>("handshake.ok") = accepted;
        // A device that rejected the answer keeps its menu and dictionaries
        // to itself until a later answer on this connection is accepted.
        s.value<bool>("handshake.rejected") = !accepted;
        if (accepted)
            VLOG(velstra::LOG_INFO, kDeviceCat, "devsim::Handshake",
                 QStringLiteral("Handshake answer accepted (connection %1)").arg(s.id));
        if (!accepted) {
            VLOG(velstra::LOG_WARNING, kDeviceCat, "devsim::Handshake",
                 QStringLiteral("Handshake answer rejected (connection %1, %2 bytes)")
                     .arg(s.id)
                     .arg(request.data.size()));
            reply.status = kStatusRejected;
        }
        return std::vector<Packet>{reply};
    });

    engine.registerCommand(kCmdHwInfo, [content](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        if (!content->ok || !content->set.hasHwDesc) {
            reply.status = kStatusNoContent;
        } else {
            reply.data = content->imagesFor(s).hwdesc;
            if (ClassicConnection(s))
                velstra::PutU32(reinterpret_cast<uint8_t*>(reply.data.data()) + velstra::CZV_HWDesc::OffOviraVer,
                                content->set.hwdesc.classicOviraVer, s.bigEndian);
        }
        return std::vector<Packet>{reply};
    });

    // Byte-order test: one byte, 0 for a big-endian device, 1 for a
    // little-endian one; an old main answers with an error status.
    engine.registerCommand(kCmdEndianTest, [content](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        if (content->endianStatus >= 0) {
            reply.status = static_cast<uint16_t>(content->endianStatus);
            return std::vector<Packet>{reply};
        }
        reply.data = QByteArray(1, s.bigEndian ? '\0' : '\1');
        return std::vector<Packet>{reply};
    });

    engine.registerCommand(kCmdMenuHeader, [content](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        if (HandshakeRejected(s))
            reply.status = kStatusRejected;
        else if (!content->ok)
            reply.status = kStatusNoContent;
        else
            reply.data = content->imagesFor(s).menuHeader;
        return std::vector<Packet>{reply};
    });

    engine.registerCommand(kCmdMenuData, [content](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        if (HandshakeRejected(s))
            reply.status = kStatusRejected;
        else if (!content->ok)
            reply.status = kStatusNoContent;
        else
            reply.data = content->imagesFor(s).menu;
        return std::vector<Packet>{reply};
    });

    // Dictionary attributes: the 32-byte block, or no data when the device
    // has no dictionary of that name.
    engine.registerCommand(kCmdDictAttr, [content](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        if (HandshakeRejected(s)) {
            reply.status = kStatusRejected;
            return std::vector<Packet>{reply};
        }
        auto it = content->dicts.find(RequestedName(request));
        if (it != content->dicts.end())
            reply.data = it->second.first;
        return std::vector<Packet>{reply};
    });

    engine.registerCommand(kCmdDictData, [content](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        if (HandshakeRejected(s)) {
            reply.status = kStatusRejected;
            return std::vector<Packet>{reply};
        }
        auto it = content->dicts.find(RequestedName(request));
        if (it != content->dicts.end())
            reply.data = it->second.second;
        return std::vector<Packet>{reply};
    });

    // Menu state update: a 34-byte head (record count at 6, vehicle key at
    // 10, the token to send back at 14) and the detection records of the
    // vehicle. A request whose 4 bytes are not the last token sent (zeros
    // before the first) is logged and answered all the same.
    engine.registerCommand(kCmdMenuDataUpdate, [content](const Packet& request, Session& s) {
        Packet reply = ReplyTo(request);
        uint32_t token = 0, expected = 0;
        {
            std::lock_guard<std::mutex> lock(s.device->mutex);
            auto& any = s.device->values["update.token"];
            if (const uint32_t* t = std::any_cast<uint32_t>(&any))
                expected = *t;
            token = 0x5A000000u | ((expected + 1) & 0xFFFFFFu);
            any = token;
        }
        const uint32_t got = request.data.size() >= 4
                                 ? velstra::GetU32(reinterpret_cast<const uint8_t*>(request.data.constData()), s.bigEndian)
                                 : 0xFFFFFFFFu;
        if (request.data.size() != 4 || got != expected)
            VLOG(velstra::LOG_WARNING, kDeviceCat, "devsim::MenuDataUpdate",
                 QStringLiteral("Menu update request does not carry the last token (expected %1, got %2)")
                     .arg(expected, 8, 16, QLatin1Char('0'))
                     .arg(request.data.size() == 4 ? QString::number(got, 16).rightJustified(8, QLatin1Char('0'))
                                                    : QStringLiteral("%1 bytes").arg(request.data.size())));

        // The device reports the units of the vehicle of the last module start
        // once an automatic detection has run for it.
        uint32_t vehicle = 0;
        if (content->detectVehicle >= 0)
            vehicle = static_cast<uint32_t>(content->detectVehicle);
        else if (DetectionReported(s, LastStartedVehicle(s)))
            vehicle = LastStartedVehicle(s);
        const QString contentDir = s.options->contentDir;
        auto unitFaults = [&s, contentDir](const UnitContent& u) -> int16_t {
            if (UnitFaultsCleared(s, u.key))
                return 0;
            const int n = ScriptFaultCount(contentDir, u.script.isEmpty() ? DefaultScriptName() : u.script);
            return static_cast<int16_t>(std::max(0, n));
        };
        QByteArray records;
        if (content->ok && vehicle != 0)
            records = BuildDetectionRecords(content->set, content->imagesFor(s), vehicle, s.bigEndian, unitFaults);
        records.truncate(static_cast<qsizetype>(kUpdateMaxRecords * 128));
        const uint32_t carried = static_cast<uint32_t>(records.size() / 128);
        const uint32_t claimed = content->updateClaim >= 0 ? static_cast<uint32_t>(content->updateClaim) : carried;

        QByteArray head(static_cast<qsizetype>(kUpdateHead), '\0');
        auto* p = reinterpret_cast<uint8_t*>(head.data());
        velstra::PutU32(p + 6, claimed, s.bigEndian);
        velstra::PutU32(p + 10, carried > 0 ? vehicle : 0, s.bigEndian);
        velstra::PutU32(p + 14, token, s.bigEndian);
        reply.data = head + records;
        return std::vector<Packet>{reply};
    });
}

} // namespace devsim
