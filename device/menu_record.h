#pragma once
// One 128-byte record of the device menu: the record types, the field layout
// (one table of offsets), the conversion of a record as the device sent it
// into the parsed layout, the accessors over a parsed record, and the
// encoders that build records for tests and the simulator. The current and
// the classic menu models both parse through ConvertMenuRecord.
#include "common/device_protocol.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <span>
#include <optional>
#include <functional>

namespace velstra {

// Record types of the menu image.
enum : uint16_t {
    MENU_END = 0,
    MENU_MANUFACT = 16,
    MENU_CAR = 32,
    MENU_ECU = 48,
    MENU_MODULE = 64,
    MENU_TYPE = 80,
    MENU_ORDER = 96,
    MENU_DEVICE = 112,
    MENU_INFO = 128,
};

constexpr size_t c_MenuRecordSize = 128;
constexpr uint32_t c_MenuMaxSize = c_zvpMAX_DATA;   // largest menu image
constexpr uint16_t c_MenuAutodetectType = 0x66; // type index of a vehicle's automatic detection

// Field offsets inside a record (bytes from the record start).
namespace menu_off {
constexpr size_t Type = 0;
constexpr size_t Key = 2;          // 16, 32, 48, 80 (first key)
constexpr size_t Name = 6;         // 16, 32, 48
constexpr size_t ManufIcon = 61;   // 16
constexpr size_t CarValue26 = 26;  // 32
constexpr size_t CarKind = 30;     // 32
constexpr size_t CarDescription = 32;
constexpr size_t CarPicture = 47;
constexpr size_t CarConnector = 57;
constexpr size_t CarPosX = 67;
constexpr size_t CarPosTop = 68;
constexpr size_t CarPosSide = 69;
constexpr size_t CarCable = 71;
constexpr size_t CarPeriod1 = 81;
constexpr size_t CarPeriod2 = 87;
constexpr size_t EcuValue46 = 46;  // 48
constexpr size_t EcuValue48 = 48;
constexpr size_t EcuSerial = 52;
constexpr size_t EcuPicture = 69;
constexpr size_t EcuCleared = 80;
constexpr size_t ModKind = 2;      // 64
constexpr size_t ModKey = 4;
constexpr size_t ModName = 20;
constexpr size_t ModCleared = 120;
constexpr size_t TypeKey2 = 6;     // 80
constexpr size_t TypeFlags = 10;
constexpr size_t TypeText = 14;
constexpr size_t TypeValue34 = 34;
constexpr size_t TypePeriod1 = 83;
constexpr size_t TypePeriod2 = 89;
constexpr size_t TypeIndex = 96;
constexpr size_t TypeLink = 98;
constexpr size_t TypeValue100 = 100;
constexpr size_t TypeDetected = 102;
constexpr size_t TypeFaults = 104;
constexpr size_t OrderType = 2;    // 96
constexpr size_t OrderValue4 = 4;
constexpr size_t OrderCleared = 8;
constexpr size_t OrderPosition = 12;
constexpr size_t DevWord2 = 2;     // 112
constexpr size_t DevWord6 = 6;
constexpr size_t DevWord10 = 10;
constexpr size_t DevWord14 = 14;
constexpr size_t DevWord18 = 18;
constexpr size_t DevValue22 = 22;
constexpr size_t DevWord24 = 24;
constexpr size_t DevText = 28;
constexpr size_t DevValue48 = 48;
constexpr size_t InfoWord0 = 2;    // 128
constexpr size_t InfoWord2 = 62;
constexpr size_t InfoWord1 = 66;
constexpr size_t InfoText2 = 70;
constexpr size_t InfoText1 = 80;
constexpr size_t InfoValue90 = 90;
constexpr size_t InfoValue92 = 92;
constexpr size_t InfoCleared = 94;
constexpr size_t InfoValue98 = 98;
constexpr size_t InfoCode = 100;
constexpr size_t InfoDate1 = 102;
constexpr size_t InfoDate2 = 104;
constexpr size_t InfoName = 106;
} // namespace menu_off

// Widths of the text fields when a record is built (room for the zero byte
// included). Readers take a text up to its zero byte or the record end.
namespace menu_width {
constexpr size_t ManufName = 55, ManufIcon = 67;
constexpr size_t CarName = 20, CarDescription = 15, CarPicture = 10, CarConnector = 10, CarCable = 10, CarPeriod = 6;
constexpr size_t EcuName = 40, EcuPicture = 11;
constexpr size_t ModName = 100;
constexpr size_t TypeText = 20, TypePeriod1 = 6, TypePeriod2 = 7;
constexpr size_t DevText = 20;
} // namespace menu_width

// One 128-byte record of a parsed image. After CZV_Menu::ParseFile every
// number of a known record type is held little-endian, whatever order the
// device used; the accessors read the fields at their offsets.
struct menu_line_t {
    std::array<uint8_t, c_MenuRecordSize> Raw{};

    uint16_t Type() const { return U16(menu_off::Type); }
    uint8_t U8(size_t off) const { return off < c_MenuRecordSize ? Raw[off] : 0; }
    uint16_t U16(size_t off) const;
    int16_t I16(size_t off) const { return static_cast<int16_t>(U16(off)); }
    uint32_t U32(size_t off) const;
    // The 8-bit text at off, up to its zero byte or the record's end.
    QByteArray Bytes(size_t off) const;
    // The same, at most max bytes (a text read within its field).
    QByteArray Bytes(size_t off, size_t max) const;
    QString Text(size_t off) const;   // Windows-1250
    // A picture or file name at off: empty unless it is one safe name component.
    QString FileName(size_t off) const;

    // Fields by meaning.
    uint32_t Key() const { return U32(menu_off::Key); }
    QString Name() const { return Text(menu_off::Name); }
    QString ManufIcon() const { return FileName(menu_off::ManufIcon); }
    uint16_t CarKind() const { return U16(menu_off::CarKind); }
    uint32_t CarGroupBit() const { return 1u << (CarKind() & 31u); }
    // The car description's name (its field runs up to the car picture's).
    QString CarDescription() const;
    QString CarPicture() const { return FileName(menu_off::CarPicture); }
    QString CarConnector() const { return FileName(menu_off::CarConnector); }
    QString CarCable() const { return FileName(menu_off::CarCable); }
    uint8_t CarPosX() const { return U8(menu_off::CarPosX); }
    uint8_t CarPosTop() const { return U8(menu_off::CarPosTop); }
    uint8_t CarPosSide() const { return U8(menu_off::CarPosSide); }
    QString CarPeriod1() const { return Text(menu_off::CarPeriod1); }
    QString CarPeriod2() const { return Text(menu_off::CarPeriod2); }
    uint16_t EcuSerial() const { return U16(menu_off::EcuSerial); }
    QString EcuPicture() const { return FileName(menu_off::EcuPicture); }
    uint16_t ModKind() const { return U16(menu_off::ModKind); }
    uint16_t ModKey() const { return U16(menu_off::ModKey); }
    QString ModName() const { return Text(menu_off::ModName); }
    uint32_t TypeKey2() const { return U32(menu_off::TypeKey2); }
    uint32_t TypeFlags() const { return U32(menu_off::TypeFlags); }
    bool TypeAllTypes() const { return (TypeFlags() & 2u) != 0; }
    QString TypeText() const { return Text(menu_off::TypeText); }
    QString TypePeriod1() const { return Text(menu_off::TypePeriod1); }
    QString TypePeriod2() const { return Text(menu_off::TypePeriod2); }
    uint16_t TypeIndex() const { return U16(menu_off::TypeIndex); }
    uint16_t TypeLink() const { return U16(menu_off::TypeLink); }
    uint16_t TypeDetected() const { return U16(menu_off::TypeDetected); }
    int16_t TypeFaults() const { return I16(menu_off::TypeFaults); }
    uint16_t OrderType() const { return U16(menu_off::OrderType); }
    uint16_t OrderPosition() const { return U16(menu_off::OrderPosition); }
    QString DeviceText() const { return Text(menu_off::DevText); }
};

// Record contents by type, for building images (tests, the simulator).
struct menu_manufact_t { uint32_t Key = 0; QString Name, Icon; };
struct menu_car_t {
    uint32_t Key = 0; QString Name; uint32_t Value26 = 0; uint16_t Kind = 0; QString Description;
    QString Picture, Connector, Cable; uint8_t PosX = 0, PosTop = 0, PosSide = 0;
    QString Period1, Period2;
};
struct menu_ecu_t { uint32_t Key = 0; QString Name; uint16_t Value46 = 0; uint32_t Value48 = 0; uint16_t Serial = 0; QString Picture; };
struct menu_module_t { uint16_t Kind = 0; uint16_t Key = 0; QString Name; };
struct menu_typelink_t {
    uint32_t Key = 0, Key2 = 0, Flags = 0; QString Text; uint32_t Value34 = 0;
    QString Period1, Period2; uint16_t TypeIndex = 0, Link = 0, Value100 = 0, Detected = 0; int16_t Faults = 0;
};
struct menu_order_t { uint16_t TypeIndex = 0; uint32_t Value4 = 0; uint16_t Position = 0; };
struct menu_device_t {
    QString Text;
    uint32_t Word2 = 0, Word6 = 0, Word10 = 0, Word14 = 0, Word18 = 0;
    uint16_t Value22 = 0;
    uint32_t Word24 = 0, Value48 = 0;
};
struct menu_info_t {
    uint32_t Word1 = 0, Word2 = 0;          // u32 at 66 and at 62
    QByteArray Text1, Text2;                // 10 bytes at 80 and at 70
    char Code[2] = {' ', ' '};
    uint16_t Date1 = 0, Date2 = 0;
    QByteArray Name;                        // 16 bytes at 106
    uint32_t Word0 = 0;                     // u32 at 2
    uint16_t Value90 = 0, Value92 = 0, Value98 = 0;
};

// Builds one 128-byte record in the device's byte order (big-endian unless
// littleEndian). Texts are written in Windows-1250, cut to their field.
void EncodeMenuRecord(const menu_manufact_t& r, bool littleEndian, uint8_t out[c_MenuRecordSize]);
void EncodeMenuRecord(const menu_car_t& r, bool littleEndian, uint8_t out[c_MenuRecordSize]);
void EncodeMenuRecord(const menu_ecu_t& r, bool littleEndian, uint8_t out[c_MenuRecordSize]);
void EncodeMenuRecord(const menu_module_t& r, bool littleEndian, uint8_t out[c_MenuRecordSize]);
void EncodeMenuRecord(const menu_typelink_t& r, bool littleEndian, uint8_t out[c_MenuRecordSize]);
void EncodeMenuRecord(const menu_order_t& r, bool littleEndian, uint8_t out[c_MenuRecordSize]);
void EncodeMenuRecord(const menu_device_t& r, bool littleEndian, uint8_t out[c_MenuRecordSize]);
void EncodeMenuRecord(const menu_info_t& r, bool littleEndian, uint8_t out[c_MenuRecordSize]);
// The end record (type 0, all zero).
void EncodeMenuEndRecord(uint8_t out[c_MenuRecordSize]);

// What the menu information record tells, as both menu models keep it: its
// two characters at 100 (a byte that is not printable ASCII as a blank), the
// 16 characters at 106, the texts at 80 and 70 joined by one blank, the
// words at 102 and 104 as "%.2u/%.4u", and the words at 66 and 62.
struct menu_information_t {
    QString Code;
    QString Name;
    QString Text;
    QString Date;
    uint32_t Word1 = 0;   // u32 at 66
    uint32_t Word2 = 0;   // u32 at 62

    // From a parsed information record.
    static menu_information_t From(const menu_line_t& rec);
};

// Converts one record as the device sent it (big-endian unless littleEndian)
// into the parsed layout, in place: the type word and every number field of
// a known record type become little-endian, the fields the layout marks as
// cleared are zeroed. Records of another type keep their bytes after the
// type word. Returns the record type.
uint16_t ConvertMenuRecord(uint8_t rec[c_MenuRecordSize], bool littleEndian);

// Whether a type is one of the eight record types the menu knows.
bool IsKnownMenuRecordType(uint16_t type);

// One pass over a menu image as both menu models read it. The records are
// copied and converted one by one up to and with the first end record (or to
// the last whole record); one more record follows them and is made the end
// record, so the image always ends with one (after its type word it keeps
// the image's bytes at its place, those of a partial last record if any).
struct menu_image_scan_t {
    std::vector<menu_line_t> records;   // the converted records and the closing end record
    size_t count = 0;                   // records converted, the end record among them
    size_t known = 0;                   // records of the eight known types
    size_t unknown = 0;                 // records of other types without bit 15
    bool anyLink = false;               // a type record was among them
    uint32_t largestLink = 0;           // the largest link of the type records
    const menu_line_t* device = nullptr;   // the last device record
    std::optional<menu_information_t> info; // what the last information record tells
};
// `unknownRecord` is called for each record of an unknown type without bit
// 15, as it is met. A null image or a length below one record gives no
// records but the end record.
menu_image_scan_t ScanMenuImage(const uint8_t* image, size_t length, bool littleEndian,
                                const std::function<void()>& unknownRecord);

// The first record of the type whose key matches (modules by their module
// key, type records by both keys, order records by their type, the device and
// information records by their type alone), searched up to the end record:
// its index, copied to `out` if given; -1 when there is none or the type is
// not one of the eight.
int FindMenuLine(std::span<const menu_line_t> image, int type, uint32_t key, uint32_t key2, menu_line_t* out);

// Calls f(record) for each record of the type, up to the end record.
template <class F>
void ForEachMenuRecord(std::span<const menu_line_t> image, uint16_t type, F&& f)
{
    for (const menu_line_t& rec : image) {
        const uint16_t t = rec.Type();
        if (t == MENU_END)
            break;
        if (t == type)
            f(rec);
    }
}

// The order of a type list of `size` entries (entry 0 the heading, the last
// the end mark, types 1 to size-2 in between) as the order records put it:
// for each position, the type whose entry goes there, -1 for none (0 and
// the last position always -1). `present(k)` tells whether type k is in the
// list. A later order record for the same position wins and the type it
// displaces goes back among the unplaced; the unplaced types fill the free
// positions from the end of the list downwards, keeping their order.
std::vector<int> MenuTypeOrder(std::span<const menu_line_t> image, int size, const std::function<bool(int)>& present);

// The 8-bit text of a field: up to its zero byte, at most max bytes, never
// past the record.
QByteArray MenuFieldBytes(const uint8_t rec[c_MenuRecordSize], size_t off, size_t max);

} // namespace velstra
