#pragma once
// The device menu: the image of 128-byte records that the device sends
// (command 65 or the "Pivella.mnu" cache), its "ME" header (command 64, the
// same layout starts a module with command 66), the cache file, and the
// lookups from which the pages build their manufacturer, vehicle, type and
// control-unit lists.
#include "common/device_protocol.h"
#include "device/menu_record.h"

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

// The 148-byte "ME" block: the menu header (command 64) and the module
// record (command 66).
struct menu_header_t {
    static constexpr size_t Size = c_zvpME_BLOCK_SIZE;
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
    // Writes the file through a temporary file in the same folder and a
    // rename; false (and the old file untouched) on any failure, with the
    // reason in English in *error: a cache is written in passing, and its
    // failure only logged.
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
    // forms, 33 "faults"), handed in by the program that owns the model (its
    // text tables); without one these texts are empty.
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
