// Reply overrides of the simulator: a device whose descriptor, menu header or
// menu image differ from what the content set yields (a descriptor of the
// wrong length, a header of another length, size or stamp, a short or held
// menu download). They wrap the device commands' own replies and are active
// only while one of their switches is given, so a plain run is unchanged.
//
// --set switches read here (numbers decimal or 0x hex):
//   hwdesc-length=N       the descriptor reply (9) cut or zero-padded to N bytes
//   ovira-ver=N           the descriptor's automatic-procedure interface version
//                         (the software generation the classic starter reads)
//   hw-type=N             the descriptor's device type
//   hw-languages=N        the descriptor's language mask
//   hwdesc-silent=1       no answer at all to the descriptor request (9)
//   hwdesc-status=N       the descriptor reply (9) carries status N (its data stay)
//   seed-status=N         the handshake's challenge (8 without data) comes
//                         with status N and no data
//   menu-header-length=N  the menu header reply (64) cut or zero-padded to N bytes
//   menu-size=N           the header's image size is N, and the menu image (65)
//                         is zero-padded or cut to N bytes
//   menu-stamp=N          the header's image stamp is N
//   menu-cut=N            the menu image reply (65) carries only its first N bytes
//   menu-xor=N            every byte of the menu image reply (65) is combined with N
//                         by exclusive-or: whole, but not a menu any more
//   menu-hold-file=PATH   the menu image reply (65) waits until the file PATH
//                         exists (at most 60 s), so that a test can act while
//                         the download runs
#include "tools/devsim/commands.h"
#include "common/byte_order.h"
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace devsim {

namespace {


// Offsets of the numbers that the overrides change.
constexpr qsizetype kHwType = 2;
constexpr qsizetype kHwLanguages = 8;
constexpr qsizetype kHwOviraVer = 76;
constexpr qsizetype kHeaderRealSize = 140;
constexpr qsizetype kHeaderStamp = 144;

constexpr int kHoldLimitMs = 60000;

struct Overrides {
    std::optional<uint32_t> hwdescLength, oviraVer, headerLength, menuSize, menuStamp, menuCut, menuXor;
    std::optional<uint32_t> hwType, hwLanguages, hwdescSilent, seedStatus, hwdescStatus;
    QString holdFile;

    bool any() const
    {
        return hwdescLength || oviraVer || headerLength || menuSize || menuStamp || menuCut || menuXor ||
               !holdFile.isEmpty() || hwType || hwLanguages || (hwdescSilent && *hwdescSilent != 0) || seedStatus || hwdescStatus;
    }
};

// Writes a u16 at off in the session's byte order when the data hold it.
void PatchU16(QByteArray& data, qsizetype off, uint32_t value, bool bigEndian)
{
    if (data.size() >= off + 2)
        velstra::PutU16(reinterpret_cast<uint8_t*>(data.data()) + off, static_cast<uint16_t>(value), bigEndian);
}

// Writes a u32 at off in the session's byte order when the data hold it.
void PatchU32(QByteArray& data, qsizetype off, uint32_t value, bool bigEndian)
{
    if (data.size() >= off + 4)
        velstra::PutU32(reinterpret_cast<uint8_t*>(data.data()) + off, value, bigEndian);
}

// False when the server stops meanwhile: the reply is not sent.
bool WaitForFile(const QString& path, const Session& s)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldLimitMs);
    while (!QFileInfo::exists(path) && std::chrono::steady_clock::now() < end && !s.stopped())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !s.stopped();
}

} // namespace

void RegisterOverrideCommands(Engine& engine, const Options& options)
{
    Overrides ov;
    ov.hwdescLength = options.number("hwdesc-length", kMaxData);
    ov.oviraVer = options.number("ovira-ver", 0xFFFFFFFFu);
    ov.headerLength = options.number("menu-header-length", kMaxData);
    ov.menuSize = options.number("menu-size", 0xFFFFFFFFu);
    ov.menuStamp = options.number("menu-stamp", 0xFFFFFFFFu);
    ov.menuCut = options.number("menu-cut", kMaxData);
    ov.menuXor = options.number("menu-xor", 0xFF);
    ov.holdFile = QString::fromStdString(options.value("menu-hold-file"));
    ov.hwType = options.number("hw-type", 0xFFFF);
    ov.hwLanguages = options.number("hw-languages", 0xFFFFFFFFu);
    ov.hwdescSilent = options.number("hwdesc-silent", 1);
    ov.seedStatus = options.number("seed-status", 0xFFFF);
    ov.hwdescStatus = options.number("hwdesc-status", 0xFFFF);
    if (!ov.any())
        return;

    // The device commands' own replies come from a private table of them.
    auto inner = std::make_shared<Engine>();
    RegisterDeviceCommands(*inner, options);

    engine.registerCommand(kCmdHwInfo, [inner, ov](const Packet& request, Session& s) {
        if (ov.hwdescSilent && *ov.hwdescSilent != 0)
            return std::vector<Packet>{};   // an old device: no answer at all
        std::vector<Packet> out = inner->handle(request, s);
        for (Packet& p : out) {
            if (p.command != (kCmdHwInfo | kReplyFlag) || p.status != 0)
                continue;
            if (ov.hwType)
                PatchU16(p.data, kHwType, *ov.hwType, s.bigEndian);
            if (ov.hwLanguages)
                PatchU32(p.data, kHwLanguages, *ov.hwLanguages, s.bigEndian);
            if (ov.oviraVer)
                PatchU32(p.data, kHwOviraVer, *ov.oviraVer, s.bigEndian);
            if (ov.hwdescLength)
                CutOrPad(p.data, *ov.hwdescLength);
            if (ov.hwdescStatus)
                p.status = static_cast<uint16_t>(*ov.hwdescStatus);
        }
        return out;
    });

    engine.registerCommand(kCmdHandshake, [inner, ov](const Packet& request, Session& s) {
        if (ov.seedStatus && request.data.isEmpty()) {
            Packet reply = ReplyTo(request);
            reply.status = static_cast<uint16_t>(*ov.seedStatus);
            return std::vector<Packet>{reply};
        }
        return inner->handle(request, s);
    });

    engine.registerCommand(kCmdMenuHeader, [inner, ov](const Packet& request, Session& s) {
        std::vector<Packet> out = inner->handle(request, s);
        for (Packet& p : out) {
            if (p.command != (kCmdMenuHeader | kReplyFlag) || p.status != 0)
                continue;
            if (ov.menuSize)
                PatchU32(p.data, kHeaderRealSize, *ov.menuSize, s.bigEndian);
            if (ov.menuStamp)
                PatchU32(p.data, kHeaderStamp, *ov.menuStamp, s.bigEndian);
            if (ov.headerLength)
                CutOrPad(p.data, *ov.headerLength);
        }
        return out;
    });

    engine.registerCommand(kCmdMenuData, [inner, ov](const Packet& request, Session& s) {
        if (!ov.holdFile.isEmpty() && !WaitForFile(ov.holdFile, s))
            return std::vector<Packet>{};
        std::vector<Packet> out = inner->handle(request, s);
        for (Packet& p : out) {
            if (p.command != (kCmdMenuData | kReplyFlag) || p.status != 0)
                continue;
            if (ov.menuSize)
                CutOrPad(p.data, std::min<uint32_t>(*ov.menuSize, kMaxData));
            if (ov.menuCut && p.data.size() > static_cast<qsizetype>(*ov.menuCut))
                p.data.truncate(static_cast<qsizetype>(*ov.menuCut));
            if (ov.menuXor) {
                for (char& b : p.data)
                    b = static_cast<char>(static_cast<uint8_t>(b) ^ static_cast<uint8_t>(*ov.menuXor));
            }
        }
        return out;
    });
}

} // namespace devsim
