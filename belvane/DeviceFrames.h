#pragma once
// The device search's datagrams: the network-module query on UDP port 30718
// and the "BRDC" frame family on UDP port 10000 (the query that makes devices
// announce their serial number and address, and the command that gives the
// device with a given serial number a new IPv4 address). Plain encode and
// decode functions; every answer is length-checked before a field is read.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace belvane {

inline constexpr int kSerialFieldSize = 15;      // bytes 6..20 of every "BRDC"/"BRDR" frame
inline constexpr int kSerialMaxChars = 14;       // characters a serial number keeps
inline constexpr int kBroadcastQuerySize = 25;
inline constexpr int kSetAddressSize = 29;
inline constexpr int kBroadcastAnswerMinSize = 28;
inline constexpr int kModuleAnswerMinSize = 30;

using ipv4_t = std::array<uint8_t, 4>;

// 00 00 00 F6.
QByteArray ModuleQueryFrame();
// 10 02 "BRDC", "ZV02-*" in the serial field, "FF", 10 03 (25 bytes).
QByteArray BroadcastQueryFrame();
// 10 02 "BRDC", the serial (8-bit, at most 14 bytes, zero-filled), "IP",
// the address, 10 03 (29 bytes).
QByteArray SetAddressFrame(const QByteArray& serial, const ipv4_t& address);

// The MAC text "%.2X:..." of a module answer: at least 30 bytes beginning
// 00 00 00 F7; nothing for any other datagram.
std::optional<QString> DecodeModuleAnswer(const QByteArray& datagram);

struct TBroadcastAnswer {
    QString name;      // the serial number, cleaned: at most 14 characters, bytes
                       // below 32, 127 and from 128 on shown as "_"
    QString address;   // dotted, from bytes 23..26
};
// A "BRDR" answer: at least 28 bytes, 10 02 "BRDR" at 0..5 and "FF" at
// 21..22; nothing for any other datagram.
std::optional<TBroadcastAnswer> DecodeBroadcastAnswer(const QByteArray& datagram);

// ---- the device's side (the simulator answers with these) ----

// Whether the datagram is the module query: it begins 00 00 00 F6.
bool IsModuleQuery(const QByteArray& datagram);
// 00 00 00 F7 with the MAC at 24..29 (30 bytes).
QByteArray ModuleAnswerFrame(const std::array<uint8_t, 6>& mac);
// 10 02 "BRDR", the serial (8-bit, the whole field: at most 15 bytes,
// zero-filled), "FF", the address, 10 03 (29 bytes).
QByteArray BroadcastAnswerFrame(const QByteArray& serial, const ipv4_t& address);

struct TBroadcastCommand {
    QByteArray serial;              // the serial field up to its first zero byte
    QByteArray sub;                 // bytes 21..22: "FF" the query, "IP" a new address
    std::optional<ipv4_t> address;  // bytes 23..26, when the frame holds them
};
// A "BRDC" frame: at least 23 bytes beginning 10 02 "BRDC"; nothing for any
// other datagram.
std::optional<TBroadcastCommand> DecodeBroadcastCommand(const QByteArray& datagram);

// An address as the user types it, read the way "%d.%d.%d.%d" reads it:
// four decimal numbers (each may have leading blanks and a sign) separated
// by single dots, each in 0..255; text after the fourth number is not
// looked at. "010.1.1.1" is 10.1.1.1.
std::optional<ipv4_t> ParseAddressText(const QString& text);

QString AddressText(const ipv4_t& address);

} // namespace belvane
