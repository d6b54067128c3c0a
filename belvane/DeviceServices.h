#pragma once
// The settings dialog's device services without windows: the hardware
// descriptor as the connection test reads it, the network and clock blocks
// of commands 5 and 6, service-code requests and their replies as text
// lines, the content tab's link speed, and the address check of the ping
// button. Every block is read and written byte by byte at its offsets; every
// length from the device is checked before a byte is read.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace belvane {

// Device commands of the settings dialog.
constexpr uint32_t c_zvpNET_CONFIG = 5;
constexpr uint32_t c_zvpRTC = 6;
constexpr uint32_t c_zvpSERVICE_CODE = 7;
constexpr uint32_t c_zvpDEVICE_IDENTITY = 0x3000;

// Reply buffers of the services.
constexpr uint32_t kServiceReplyBuffer = 10000;     // commands 5 and 6
constexpr uint32_t kServiceCodeReplyBuffer = 0x20000;
constexpr uint32_t kIdentityBlockSize = 128;
constexpr uint32_t kHwDescSize = 156;

// The device type the connection test assumes before the descriptor, and
// the one of a device that does not answer it.
constexpr int kDeviceTypeAssumed = 261;
constexpr int kDeviceTypeNone = 0;
// The device type of a device with the older network oscilloscope.
constexpr int kDeviceTypeUdpScope = 259;
// From this automatic-procedure version on the device needs the newer starter.
constexpr int32_t kOviraVersionStarter5 = 12;

// What the connection test takes from a 156-byte descriptor.
struct THwInfo {
    uint16_t type = 0;
    uint32_t languages = 0;
    int32_t oviraVersion = 0;
    QString mainVersionText;     // "%.2X.%.2X" of the main version's two halves
    QString oviraVersionText;    // the automatic-procedure version, signed decimal
    QString loaderVersionText;   // "%.2X.%.2X" of bytes 82 and 83, "N/A" for a zero word
    QString product;             // at most 31 characters, from Windows-1250
    QString vendor;
};

// The descriptor's fields; nothing for a reply that is not exactly 156 bytes.
std::optional<THwInfo> DecodeHwDesc(const QByteArray& reply);
QString MainVersionText(uint32_t word);
QString LoaderVersionText(uint32_t word);

// ---- command 5: the device's network settings ----

// The three addresses of a read reply ("ZV" and 12 address bytes): nothing
// for a reply shorter than 14 bytes or without the marker.
std::optional<std::array<QString, 3>> ParseNetReply(const QByteArray& reply);
// The 16-byte block of a write: "ZV", the three addresses, "ZV". Each
// address is read as "%d.%d.%d.%d": parts from the first one that does not
// read are 0, each part stored as its low byte.
QByteArray BuildNetBlock(const QString& device, const QString& pc, const QString& gateway);
// The four parts of an address text as BuildNetBlock reads them.
std::array<int, 4> ScanAddress(const QString& text);

// ---- command 6: the device's clock ----

// The 10-byte block that sets the clock: "ZV", hour, minute, second, day,
// month, year - 2000, "ZV".
QByteArray BuildClockBlock(const QDateTime& local);
// The block as the question shows it: "23:59:58, 31.12.2024".
QString ClockBlockText(const QByteArray& block);
struct TClockReading {
    QString time;   // "%d:%02d:%02d"
    QString date;   // "%d.%d.%d", the year + 2000
};
// A read reply: nothing when shorter than 8 bytes or without the marker.
std::optional<TClockReading> ParseClockReply(const QByteArray& reply);

// ---- command 7: service codes ----

// The request: the code's 8-bit characters and two zero bytes.
QByteArray ServiceCodeRequest(const QByteArray& code);
// The reply as text lines: read up to the first zero byte, at most `length`
// bytes and never the buffer's last byte (`capacity`); a lone CR or LF ends
// a line, the second byte of a CR LF or LF CR pair is skipped; tab and 32..127
// stand as they are, every other byte as "\xNN".
QStringList ServiceReplyLines(const QByteArray& reply, uint32_t length, uint32_t capacity = kServiceCodeReplyBuffer);

// ---- the content tab ----

// The link speed of a transfer: FormatSize of (bytes * 100 / ms) * 10 in
// whole numbers, with "/s"; "N/A" when no millisecond passed. A speed beyond
// the 32-bit range shows as the largest one.
QString SpeedText(uint32_t bytes, uint32_t elapsedMs);
// True when a serial number marks a test device (its modules of kind 2 are
// listed too).
bool IsTestDevice(const QString& serial);

// ---- ping ----

// True for a dotted IPv4 address or a host name (letters, digits, '-' and
// '.', labels of at most 63 characters, not beginning with '-'); anything
// else never reaches the ping program.
bool IsPingAddress(const QString& text);

} // namespace belvane
