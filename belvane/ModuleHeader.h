#pragma once
// Device software module files begin with an 8-byte prefix (byte-order mark
// 0x25A44A52 in the file's own order, then the header offset, bit 31 ignored)
// that points at a header block naming the module and the files it needs.
// Header, 802 bytes, numbers in the file's order:
//   0 kind (2 or 3, 16 bits), 2 "ZV2P", 6 module number, 10 name[108],
//   118 module type (16 bits);
//   kind 2: 120 dictionary[10], 130 dictionary[10], 140 procedure[15],
//     155 menu[15], 170 value (16 bits), 172 value (32 bits);
//   kind 3: 124 value (16 bits), 126 value (32 bits), 130 32 x {class (32
//     bits), name[16]}, 770 text[16], 786 text[16].
#include "belvane/MessageSink.h"
#include "belvane/Stream.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace belvane {

// File classes of the module update exchange; class 0 ends a list.
enum ModuleFileClass : uint32_t {
    mfcEnd = 0,
    mfcDictionary = 16,
    mfcAutoProcedure = 32,
    mfcMenu = 48,
    mfcModule = 0xFF0000,
    mfcStatic1 = 0xFF0001,
    mfcStatic2 = 0xFF0002,
};

// Descriptor flags.
inline constexpr uint32_t MdescOrdinary = 0x2000;
inline constexpr uint32_t MdescType2 = 0x8000;
inline constexpr uint32_t MdescLocal = 0x4000;

inline constexpr uint32_t ModuleByteOrderMark = 0x25A44A52;
inline constexpr int ModuleHeaderSize = 802;
inline constexpr int ModuleFileCount = 32;

struct tWin_Mfile {
    uint32_t Class = 0;
    QString Name;
    bool operator==(const tWin_Mfile&) const = default;
};

struct tWin_Mdesc {
    uint32_t Flags = 0;
    uint16_t Kind = 0;
    uint32_t Number = 0;
    QString Name;
    uint16_t Type = 0;
    QString FileName;     // the file-name part of the name given to the reader
    QString LocalFolder;  // its folder part (with the trailing separator), local files only
    uint16_t Value16 = 0;
    uint32_t Value32 = 0;
    std::array<tWin_Mfile, ModuleFileCount> Files{};
    QString Text1, Text2;  // kind 3 only
    uint32_t Reserved1 = 0;
    uint32_t Reserved2 = 0;
    bool operator==(const tWin_Mdesc&) const = default;
};

using tWin_MdescArray = std::vector<tWin_Mdesc>;

// Reads the header of the module file at the stream's position and appends
// its descriptor; returns 1, or 0 (nothing appended) without a stream, with a
// wrong prefix or signature, or a header offset at/after the stream's end.
// An unknown header kind shows text 197 through `sink` and still appends.
// `name` is the file's name with folders ("\" or "/" between them); `local`
// tells that it was read from the local disk.
int ReadModuleHeader(tWin_MdescArray& descriptors, TStream* stream, const QString& name, bool local,
                     const MessageSink& sink = {});

// Writer of module files, for tests and the simulator.
struct ModuleHeaderFields {
    uint16_t Kind = 3;
    uint32_t Number = 0;
    QString Name;
    uint16_t Type = 0;
    uint16_t Value16 = 0;
    uint32_t Value32 = 0;
    // kind 2
    QString Dictionary1, Dictionary2, AutoProcedure, Menu;
    // kind 3
    std::array<tWin_Mfile, ModuleFileCount> Files{};
    QString Text1, Text2;
};

// Prefix, zeros up to `headerOffset` (at least 8), the 802-byte header, then
// `body`. Texts are cut to their fields (one byte left for the terminator).
QByteArray BuildModuleFile(const ModuleHeaderFields& fields, bool bigEndian, uint32_t headerOffset = 8,
                           const QByteArray& body = {});

} // namespace belvane
