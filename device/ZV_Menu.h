#pragma once
// The device menu: the image of 128-byte records that the device sends
// (command 65 or the "Pivella.mnu" cache), its "ME" header (command 64, the
// same layout starts a module with command 66), the cache file, and the
// lookups from which the pages build their manufacturer, vehicle, type and
// control-unit lists.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velstra {

class CZV_Dict;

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
constexpr uint32_t c_MenuMaxSize = 0xA00000;   // largest menu image
constexpr uint16_t c_MenuAutodetectType = 0x66; // type index of a vehicle's automatic detection

// Field offsets inside a record (bytes from the record start).
namespace menu_off {
constexpr size_t Type = 0;
constexpr size_t Key = 2;          // 16, 32, 48, 80 (first key)
constexpr size_t Name = 6;         // 16, 32, 48
constexpr size_t ManufIcon = 61;   // 16
constexpr size_t CarValue26 = 26;  // 32
constexpr size_t CarKind = 30;     // 32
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
constexpr size_t DevText = 28;     // 112
constexpr size_t DevValue48 = 48;
constexpr size_t InfoWord2 = 62;   // 128
constexpr size_t InfoWord1 = 66;
constexpr size_t InfoText2 = 70;
constexpr size_t InfoText1 = 80;
constexpr size_t InfoCleared = 94;
constexpr size_t InfoCode = 100;
constexpr size_t InfoDate1 = 102;
constexpr size_t InfoDate2 = 104;
constexpr size_t InfoName = 106;
} // namespace menu_off

// Widths of the text fields when a record is built (room for the zero byte
// included). Readers take a text up to its zero byte or the record end.
namespace menu_width {
constexpr size_t ManufName = 55, ManufIcon = 67;
constexpr size_t CarName = 20, CarPicture = 10, CarConnector = 10, CarCable = 10, CarPeriod = 6;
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
    QString Text(size_t off) const;   // Windows-1250
    // A picture or file name at off: empty unless it is one safe name component.
    QString FileName(size_t off) const;

    // Fields by meaning.
    uint32_t Key() const { return U32(menu_off::Key); }
    QString Name() const { return Text(menu_off::Name); }
    QString ManufIcon() const { return FileName(menu_off::ManufIcon); }
    uint16_t CarKind() const { return U16(menu_off::CarKind); }
    uint32_t CarGroupBit() const { return 1u << (CarKind() & 31u); }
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
    uint32_t Key = 0; QString Name; uint32_t Value26 = 0; uint16_t Kind = 0;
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
struct menu_device_t { QString Text; };
struct menu_info_t {
    uint32_t Word1 = 0, Word2 = 0;          // u32 at 66 and at 62
    QByteArray Text1, Text2;                // 10 bytes at 80 and at 70
    char Code[2] = {' ', ' '};
    uint16_t Date1 = 0, Date2 = 0;
    QByteArray Name;                        // 16 bytes at 106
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

// The 148-byte "ME" block: the menu header (command 64) and the module
// record (command 66).
struct menu_header_t {
    static constexpr size_t Size = 148;
    QByteArray ManufText;      // 0, 40 bytes (up to the zero byte)
    uint32_t ManufKey = 0;     // 40
    QByteArray CarText;        // 44, 40 bytes
    uint32_t CarKey = 0;       // 84
    QByteArray EcuText;        // 88, 40 bytes
    uint32_t EcuKey = 0;       // 128
    uint16_t TypeIndex = 0;    // 132
    uint16_t ModuleSerial = 0; // 134
    uint16_t Value136 = 0;     // 136
    uint16_t Value138 = 0;     // 138
    uint32_t Menu_real_size = 0; // 140
    uint32_t Menu_stamp = 0;     // 144

    // Every field from a 148-byte block in the device's byte order; false when
    // fewer than 148 bytes are given.
    static bool Decode(const uint8_t* data, size_t len, bool littleEndian, menu_header_t& out);
    // The header as the configuration keeps it from a command-64 reply: the
    // texts emptied, the three keys and the type index cleared, the rest decoded.
    static bool FromMenuHeaderReply(const uint8_t* data, size_t len, bool littleEndian, menu_header_t& out);
    // The 148 bytes in the device's byte order.
    void Encode(bool littleEndian, uint8_t out[Size]) const;
};

// The menu cache file "Pivella.mnu": u32 Menu_real_size and u32 Menu_stamp
// (little-endian), then the image as the device sent it.
struct MenuCacheFile {
    enum Status { Ok = 0, Absent = 1, Invalid = 2, ReadError = 3 };
    static constexpr size_t HeadSize = 8;
    uint32_t Menu_real_size = 0;
    uint32_t Menu_stamp = 0;
    QByteArray Image;

    // Decodes a whole file's bytes. Invalid when shorter than the head, or when
    // the size word exceeds 0xA00000 or the bytes that follow the head.
    static Status Decode(const uint8_t* data, size_t len, MenuCacheFile& out);
    // Reads the two words only (Image stays empty), with the same checks
    // against the file's size; Absent when there is no such file.
    static Status ReadHead(const QString& path, MenuCacheFile& out);
    // Reads the file whole, with the same checks.
    static Status Read(const QString& path, MenuCacheFile& out);
    // The file's bytes for an image.
    static QByteArray Encode(uint32_t stamp, const uint8_t* image, uint32_t size);
    // Writes the file through a temporary file in the same folder and a
    // rename; false (and the old file untouched) on any failure.
    static bool Write(const QString& path, uint32_t stamp, const uint8_t* image, uint32_t size,
                      QString* error = nullptr);
};

// One entry of the lists that the lookups fill.
struct Tstring_menu {
    QString Text;
    QString Text2;
    int32_t State = 0;    // 1 listed, 0 unavailable or empty slot, -1 end of the list
    uint32_t Aux = 0;
    uint32_t Key = 0;
};

constexpr int c_TypeListSize = 128;

class CZV_Menu {
public:
    CZV_Menu();
    ~CZV_Menu();
    CZV_Menu(const CZV_Menu&) = delete;
    CZV_Menu& operator=(const CZV_Menu&) = delete;

    bool Online = false;
    // The parsed records, ended by a type-0 record (RecordCount + 1 records).
    std::vector<menu_line_t> Image;
    // A detection image lent by another model (not owned); the type and
    // control-unit lookups use it instead of Image while it is set.
    std::span<const menu_line_t> DetectImage;
    int32_t RecordCount = 0;
    bool ShowUndetected = false;
    bool ShowFaults = false;
    QString DeviceName;
    QString InfoCode;
    QString InfoText;
    QString InfoName;
    QString InfoDate;
    uint32_t InfoWord1 = 0; // the information record's u32 at 66
    uint32_t InfoWord2 = 0; // the information record's u32 at 62

    // Texts of the text tables by number (13 "All types", 32 the fault word
    // forms, 33 "faults"); the program's text tables (pivotra::GetLangText)
    // unless replaced.
    std::function<QString(int)> LangText;

    bool HasImage() const { return !Image.empty(); }
    // Lends another model's records as the detection image; nullptr clears it.
    void SetDetectImage(const CZV_Menu* detect);

    // Copies and parses an image; 0 for a null image, 128 when consistent,
    // -1 when a type link points at or beyond the record count, or when not
    // one record is of a known type while some are of unknown ones (the
    // image is damaged or read in the wrong byte order).
    int ParseFile(const uint8_t* image, int length, bool littleEndian);

    int MENU_Find_Line(int type, uint32_t key, uint32_t key2, menu_line_t* out) const;
    uint32_t MENU_Get_Car_Groups() const;
    // The lists are the callers'; a lookup writes no entry beyond list.size().
    int MENU_Find_Manufact(std::span<Tstring_menu> list, uint32_t groupMask) const;
    int MENU_Find_Car(std::span<Tstring_menu> list, uint32_t manufKey, uint32_t groupMask) const;
    // Lists of c_TypeListSize (128) entries; a shorter list gives -1.
    int MENU_Find_Type(std::span<Tstring_menu> list, uint32_t carKey, CZV_Dict* dict) const;
    int MENU_Sort_Type(std::span<Tstring_menu> list) const;
    int MENU_Find_ECU(std::span<Tstring_menu> list, int& position, uint32_t typeKey) const;
    void MENU_Set_Fault_Text(Tstring_menu& entry, uint16_t detected, int16_t faults) const;
    void MENU_Get_Content(QStringList& list, bool includeKind2) const;

private:
    std::span<const menu_line_t> TypeImage() const;
    // The control-unit record that a type link names in Image; null when the
    // link is outside the image or names another kind of record.
    const menu_line_t* LinkedEcu(const menu_line_t& link) const;
    QString Lang(int n) const;
};

} // namespace velstra
