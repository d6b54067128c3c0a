/*
 * Turns the device's fixed-size menu records into little-endian form, builds records from typed
 * structures, and walks a whole menu image. Per-type field tables drive a compile-time-unrolled
 * conversion that reverses each number field of a big-endian record or zeroes cleared fields,
 * leaving texts untouched. ScanMenuImage copies and converts each record once, gathering counts,
 * the largest link, the device record and the information record, and closes the list with an end
 * record. The accessors on menu_line_t, FindMenuLine and MenuTypeOrder then read those converted
 * records as little-endian.
 */
#include "device/menu_record.h"

#include "common/byte_order.h"
#include "platform/codepage.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>

namespace velstra {

namespace {

// A number field of a record type: offset, width in bytes, and whether the
// conversion clears it instead of turning it into the parsed byte order.
struct FieldSpec {
    size_t off;
    uint8_t width;
    // A cleared field is zeroed by the conversion in either byte order.
    bool clear = false;
};

// The number fields of each record type; the texts lie between them.
namespace o = menu_off;
// Bytes not listed in a type's table, such as texts and single-byte fields, pass through the
// conversion unchanged.
constexpr FieldSpec kManufFields[] = {{o::Key, 4}};
constexpr FieldSpec kCarFields[] = {{o::Key, 4}, {o::CarValue26, 4}, {o::CarKind, 2}};
constexpr FieldSpec kEcuFields[] = {
    {o::Key, 4}, {o::EcuValue46, 2}, {o::EcuValue48, 4}, {o::EcuSerial, 2}, {o::EcuCleared, 2, true}};
constexpr FieldSpec kModuleFields[] = {{o::ModKind, 2}, {o::ModKey, 2}, {o::ModCleared, 2, true}};
constexpr FieldSpec kTypeFields[] = {
    {o::Key, 4},       {o::TypeKey2, 4},     {o::TypeFlags, 4},        {o::TypeValue34, 4}, {o::TypeIndex, 2},
    {o::TypeLink, 2},  {o::TypeValue100, 2}, {o::TypeDetected, 2},     {o::TypeFaults, 2}};
constexpr FieldSpec kOrderFields[] = {
    {o::OrderType, 2}, {o::OrderValue4, 4}, {o::OrderCleared, 4, true}, {o::OrderPosition, 2}};
constexpr FieldSpec kDeviceFields[] = {
    {o::DevWord2, 4},  {o::DevWord6, 4},   {o::DevWord10, 4}, {o::DevWord14, 4},
    {o::DevWord18, 4}, {o::DevValue22, 2}, {o::DevWord24, 4}, {o::DevValue48, 4}};
constexpr FieldSpec kInfoFields[] = {
    {o::InfoWord0, 4},   {o::InfoWord2, 4},          {o::InfoWord1, 4},   {o::InfoValue90, 2}, {o::InfoValue92, 2},
    {o::InfoCleared, 4, true}, {o::InfoValue98, 2}, {o::InfoDate1, 2}, {o::InfoDate2, 2}};

// Unknown types yield an empty span. This switch must list the same types as the one in
// ConvertRecord, because IsKnownMenuRecordType relies on it.
std::span<const FieldSpec> FieldsOf(uint16_t type)
{
    switch (type) {
    case MENU_MANUFACT: return kManufFields;
    case MENU_CAR: return kCarFields;
    case MENU_ECU: return kEcuFields;
    case MENU_MODULE: return kModuleFields;
    case MENU_TYPE: return kTypeFields;
    case MENU_ORDER: return kOrderFields;
    case MENU_DEVICE: return kDeviceFields;
    case MENU_INFO: return kInfoFields;
    default: return {};
    }
}

// The conversion of one field, its offset and width known when compiled:
// a cleared field is zeroed, a number of a big-endian record is turned
// around, a little-endian one stays as it is.
template <FieldSpec F, bool Little>
inline void ConvertField(uint8_t* rec)
{
    // A width other than 2 or 4, or a field reaching past the record, is rejected when compiled
    // rather than at run time.
    static_assert(F.width == 2 || F.width == 4);
    static_assert(F.off + F.width <= c_MenuRecordSize);
    uint8_t* p = rec + F.off;
    if constexpr (F.clear) {
        std::memset(p, 0, F.width);
    } else if constexpr (!Little) {
        // Big- to little-endian is the field's bytes in reverse order.
        if constexpr (F.width == 2) {
            std::swap(p[0], p[1]);
        } else {
            uint32_t v;
            std::memcpy(&v, p, 4);
            // Reversing four bytes through a copy avoids an unaligned access inside the record.
            v = __builtin_bswap32(v);
            std::memcpy(p, &v, 4);
        }
    }
}

// The fold expression expands to one ConvertField call per table entry, in table order.
template <const auto& Fields, bool Little, size_t... I>
inline void ConvertFieldList(uint8_t* rec, std::index_sequence<I...>)
{
    (ConvertField<Fields[I], Little>(rec), ...);
}

// Every number field of one record type, unrolled.
template <const auto& Fields, bool Little>
inline void ConvertFields(uint8_t* rec)
{
    ConvertFieldList<Fields, Little>(rec, std::make_index_sequence<std::size(Fields)>());
}

// Converts one record in place (see ConvertMenuRecord); `known` tells
// whether its type is one of the eight.
template <bool Little>
inline uint16_t ConvertRecord(uint8_t* rec, bool& known)
{
    // The type is read in the record's own order. For a big-endian record it is rewritten
    // little-endian, even for an unknown type, so later readers of Type() see it correctly.
    const uint16_t type = Little ? GetU16LE(rec) : GetU16BE(rec);
    if constexpr (!Little)
        PutU16LE(rec, type);
    known = true;
    switch (type) {
    case MENU_MANUFACT: ConvertFields<kManufFields, Little>(rec); break;
    case MENU_CAR: ConvertFields<kCarFields, Little>(rec); break;
    case MENU_ECU: ConvertFields<kEcuFields, Little>(rec); break;
    case MENU_MODULE: ConvertFields<kModuleFields, Little>(rec); break;
    case MENU_TYPE: ConvertFields<kTypeFields, Little>(rec); break;
    case MENU_ORDER: ConvertFields<kOrderFields, Little>(rec); break;
    case MENU_DEVICE: ConvertFields<kDeviceFields, Little>(rec); break;
    case MENU_INFO: ConvertFields<kInfoFields, Little>(rec); break;
    // An unknown type keeps every byte after the type exactly as it came.
    default: known = false; break;
    }
    return type;
}

// Number fields are written in the device's order.
inline void PutW16(uint8_t* rec, size_t off, uint16_t v, bool le) { PutU16(rec + off, v, !le); }
inline void PutW32(uint8_t* rec, size_t off, uint32_t v, bool le) { PutU32(rec + off, v, !le); }

// A text in Windows-1250 into a field of `width` bytes, zero-terminated.
void PutText(uint8_t* rec, size_t off, size_t width, const QString& text)
{
    // Texts longer than the field are cut so that a terminating zero always fits. For example, 20
    // bytes into a 16-byte field become 15 bytes followed by a zero.
    const QByteArray b = platform::ToCp1250(text);
    const size_t room = std::min(width, c_MenuRecordSize - off);
    // A field with no room gets nothing written, not even a zero.
    if (room == 0)
        return;
    const size_t n = std::min(static_cast<size_t>(b.size()), room - 1);
    std::memcpy(rec + off, b.constData(), n);
    rec[off + n] = 0;
}

void PutRawText(uint8_t* rec, size_t off, size_t width, const QByteArray& b, bool terminate)
{
    const size_t room = std::min(width, c_MenuRecordSize - off);
    // Without termination a text may fill the whole field. A zero follows only when it is shorter:
    // 10 bytes in a 10-byte field leave no zero, while 7 bytes put a zero at index 7.
    const size_t n = std::min(static_cast<size_t>(b.size()), terminate && room ? room - 1 : room);
    std::memcpy(rec + off, b.constData(), n);
    if (n < room)
        rec[off + n] = 0;
}

void Begin(uint8_t* out, uint16_t type, bool le)
{
    // Zeroing first leaves unset fields and the tails of texts at zero, which the text writers
    // rely on.
    std::memset(out, 0, c_MenuRecordSize);
    PutW16(out, menu_off::Type, type, le);
}

} // namespace

bool IsKnownMenuRecordType(uint16_t type)
{
    return !FieldsOf(type).empty();
}

uint16_t ConvertMenuRecord(uint8_t rec[c_MenuRecordSize], bool littleEndian)
{
    bool known = false;
    // Whether the type was known is dropped here. Callers learn it through IsKnownMenuRecordType
    // on the returned type.
    return littleEndian ? ConvertRecord<true>(rec, known) : ConvertRecord<false>(rec, known);
}

menu_information_t menu_information_t::From(const menu_line_t& rec)
{
    // Bytes outside printable ASCII become spaces, so the code always has two characters.
    auto ch = [](uint8_t b) { return (b >= 0x20 && b <= 0x7E) ? QChar(b) : QChar(u' '); };
    menu_information_t i;
    i.Code = QString(ch(rec.U8(menu_off::InfoCode))) + ch(rec.U8(menu_off::InfoCode + 1));
    // The precision pads with leading zeros, so 7 and 42 give "07/0042".
    i.Date = QString::asprintf("%.2u/%.4u", static_cast<unsigned>(rec.U16(menu_off::InfoDate1)),
                               static_cast<unsigned>(rec.U16(menu_off::InfoDate2)));
    i.Name = platform::FromCp1250(rec.Bytes(menu_off::InfoName, 16));
    i.Text = platform::FromCp1250(rec.Bytes(menu_off::InfoText1, 10)) + QLatin1Char(' ') +
             platform::FromCp1250(rec.Bytes(menu_off::InfoText2, 10));
    // The accessors read little-endian, which assumes the record was already converted.
    i.Word1 = rec.U32(menu_off::InfoWord1);
    i.Word2 = rec.U32(menu_off::InfoWord2);
    return i;
}

QByteArray MenuFieldBytes(const uint8_t rec[c_MenuRecordSize], size_t off, size_t max)
{
    // An offset at or past the record's end yields an empty array.
    if (off >= c_MenuRecordSize)
        return {};
    // The field ends at its first zero or after room bytes. For example, an offset three bytes
    // before the record's end with max 16 gives room 3.
    const size_t room = std::min(max, c_MenuRecordSize - off);
    size_t n = 0;
    while (n < room && rec[off + n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char*>(rec + off), static_cast<qsizetype>(n));
}

// ---------------------------------------------------------------------------
// menu_line_t

uint16_t menu_line_t::U16(size_t off) const
{
    // A field that does not fit in the record reads as 0 rather than reading past it.
    return off + 2 <= c_MenuRecordSize ? GetU16LE(Raw.data() + off) : 0;
}

uint32_t menu_line_t::U32(size_t off) const
{
    return off + 4 <= c_MenuRecordSize ? GetU32LE(Raw.data() + off) : 0;
}

QByteArray menu_line_t::Bytes(size_t off) const
{
    return MenuFieldBytes(Raw.data(), off, c_MenuRecordSize);
}

QByteArray menu_line_t::Bytes(size_t off, size_t max) const
{
    return MenuFieldBytes(Raw.data(), off, max);
}

QString menu_line_t::Text(size_t off) const
{
    return platform::FromCp1250(Bytes(off));
}

QString menu_line_t::FileName(size_t off) const
{
    const QString name = Text(off);
    // A name the platform check rejects comes back empty, so callers must treat empty as "no
    // file".
    return platform::IsSafeFileName(name) ? name : QString();
}

QString menu_line_t::CarDescription() const
{
    // The description is limited to its field width before the same file-name check.
    const QString name = platform::FromCp1250(Bytes(menu_off::CarDescription, menu_width::CarDescription));
    return platform::IsSafeFileName(name) ? name : QString();
}

// ---------------------------------------------------------------------------
// Record encoders

void EncodeMenuRecord(const menu_manufact_t& r, bool le, uint8_t out[c_MenuRecordSize])
{
    Begin(out, MENU_MANUFACT, le);
    PutW32(out, menu_off::Key, r.Key, le);
    PutText(out, menu_off::Name, menu_width::ManufName, r.Name);
    PutText(out, menu_off::ManufIcon, menu_width::ManufIcon, r.Icon);
}

void EncodeMenuRecord(const menu_car_t& r, bool le, uint8_t out[c_MenuRecordSize])
{
    Begin(out, MENU_CAR, le);
    PutW32(out, menu_off::Key, r.Key, le);
    PutText(out, menu_off::Name, menu_width::CarName, r.Name);
    PutW32(out, menu_off::CarValue26, r.Value26, le);
    PutW16(out, menu_off::CarKind, r.Kind, le);
    PutText(out, menu_off::CarDescription, menu_width::CarDescription, r.Description);
    PutText(out, menu_off::CarPicture, menu_width::CarPicture, r.Picture);
    PutText(out, menu_off::CarConnector, menu_width::CarConnector, r.Connector);
    // The position values are single bytes and so have no byte order.
    out[menu_off::CarPosX] = r.PosX;
    out[menu_off::CarPosTop] = r.PosTop;
    out[menu_off::CarPosSide] = r.PosSide;
    PutText(out, menu_off::CarCable, menu_width::CarCable, r.Cable);
    PutText(out, menu_off::CarPeriod1, menu_width::CarPeriod, r.Period1);
    PutText(out, menu_off::CarPeriod2, menu_width::CarPeriod, r.Period2);
}

void EncodeMenuRecord(const menu_ecu_t& r, bool le, uint8_t out[c_MenuRecordSize])
{
    Begin(out, MENU_ECU, le);
    PutW32(out, menu_off::Key, r.Key, le);
    PutText(out, menu_off::Name, menu_width::EcuName, r.Name);
    PutW16(out, menu_off::EcuValue46, r.Value46, le);
    PutW32(out, menu_off::EcuValue48, r.Value48, le);
    PutW16(out, menu_off::EcuSerial, r.Serial, le);
    PutText(out, menu_off::EcuPicture, menu_width::EcuPicture, r.Picture);
}

void EncodeMenuRecord(const menu_module_t& r, bool le, uint8_t out[c_MenuRecordSize])
{
    Begin(out, MENU_MODULE, le);
    PutW16(out, menu_off::ModKind, r.Kind, le);
    PutW16(out, menu_off::ModKey, r.Key, le);
    PutText(out, menu_off::ModName, menu_width::ModName, r.Name);
}

void EncodeMenuRecord(const menu_typelink_t& r, bool le, uint8_t out[c_MenuRecordSize])
{
    Begin(out, MENU_TYPE, le);
    PutW32(out, menu_off::Key, r.Key, le);
    PutW32(out, menu_off::TypeKey2, r.Key2, le);
    PutW32(out, menu_off::TypeFlags, r.Flags, le);
    PutText(out, menu_off::TypeText, menu_width::TypeText, r.Text);
    PutW32(out, menu_off::TypeValue34, r.Value34, le);
    PutText(out, menu_off::TypePeriod1, menu_width::TypePeriod1, r.Period1);
    PutText(out, menu_off::TypePeriod2, menu_width::TypePeriod2, r.Period2);
    PutW16(out, menu_off::TypeIndex, r.TypeIndex, le);
    PutW16(out, menu_off::TypeLink, r.Link, le);
    PutW16(out, menu_off::TypeValue100, r.Value100, le);
    PutW16(out, menu_off::TypeDetected, r.Detected, le);
    // Faults is cast to 16 bits, so any higher bits are dropped.
    PutW16(out, menu_off::TypeFaults, static_cast<uint16_t>(r.Faults), le);
}

void EncodeMenuRecord(const menu_order_t& r, bool le, uint8_t out[c_MenuRecordSize])
{
    Begin(out, MENU_ORDER, le);
    PutW16(out, menu_off::OrderType, r.TypeIndex, le);
    PutW32(out, menu_off::OrderValue4, r.Value4, le);
    PutW16(out, menu_off::OrderPosition, r.Position, le);
}

void EncodeMenuRecord(const menu_device_t& r, bool le, uint8_t out[c_MenuRecordSize])
{
    Begin(out, MENU_DEVICE, le);
    PutW32(out, menu_off::DevWord2, r.Word2, le);
    PutW32(out, menu_off::DevWord6, r.Word6, le);
    PutW32(out, menu_off::DevWord10, r.Word10, le);
    PutW32(out, menu_off::DevWord14, r.Word14, le);
    PutW32(out, menu_off::DevWord18, r.Word18, le);
    PutW16(out, menu_off::DevValue22, r.Value22, le);
    PutW32(out, menu_off::DevWord24, r.Word24, le);
    PutText(out, menu_off::DevText, menu_width::DevText, r.Text);
    PutW32(out, menu_off::DevValue48, r.Value48, le);
}

void EncodeMenuRecord(const menu_info_t& r, bool le, uint8_t out[c_MenuRecordSize])
{
    Begin(out, MENU_INFO, le);
    PutW32(out, menu_off::InfoWord0, r.Word0, le);
    PutW32(out, menu_off::InfoWord2, r.Word2, le);
    PutW32(out, menu_off::InfoWord1, r.Word1, le);
    PutRawText(out, menu_off::InfoText2, 10, r.Text2, false);
    PutRawText(out, menu_off::InfoText1, 10, r.Text1, false);
    PutW16(out, menu_off::InfoValue90, r.Value90, le);
    PutW16(out, menu_off::InfoValue92, r.Value92, le);
    PutW16(out, menu_off::InfoValue98, r.Value98, le);
    // The two code bytes are written as bytes, with no text conversion and no terminator.
    out[menu_off::InfoCode] = static_cast<uint8_t>(r.Code[0]);
    out[menu_off::InfoCode + 1] = static_cast<uint8_t>(r.Code[1]);
    PutW16(out, menu_off::InfoDate1, r.Date1, le);
    PutW16(out, menu_off::InfoDate2, r.Date2, le);
    PutRawText(out, menu_off::InfoName, 16, r.Name, false);
}

void EncodeMenuEndRecord(uint8_t out[c_MenuRecordSize])
{
    // The whole record is zeroed, including its type.
    std::memset(out, 0, c_MenuRecordSize);
}

namespace {

// The pass of ScanMenuImage in one byte order. Each record is copied and
// converted while it is at hand, so the image is read once and the copy
// written once; nothing past the records the pass takes is copied.
template <bool Little>
void ScanRecords(const uint8_t* image, size_t length, menu_image_scan_t& scan,
                 const std::function<void()>& unknownRecord)
{
    // Trailing bytes short of a whole record are not counted here; they end up in the closing
    // record.
    const size_t n = length / c_MenuRecordSize;
    // Room for one record beyond the whole ones: the closing end record.
    // Nothing reallocates after this, so `device` keeps pointing where it should.
    scan.records.reserve(n + 1);
    size_t m = 0;
    while (m < n) {
        // Converted in a local record, then appended whole: a record made in
        // place would first be zeroed for nothing.
        menu_line_t line;
        std::memcpy(line.Raw.data(), image + m * c_MenuRecordSize, c_MenuRecordSize);
        bool known = false;
        const uint16_t type = ConvertRecord<Little>(line.Raw.data(), known);
        scan.records.push_back(line);
        // The reference stays valid because of the earlier reserve. A push beyond n+1 records
        // would invalidate it and scan.device.
        const menu_line_t& rec = scan.records.back();
        ++m;
        // An end record is kept and counted in m but not in known or unknown. The loop then stops,
        // so later bytes go only into the closing record.
        if (type == MENU_END)
            break;
        if (known) {
            ++scan.known;
        } else if (!(type & 0x8000u)) {
            ++scan.unknown;
            if (unknownRecord)
                unknownRecord();
        }
        if (type == MENU_TYPE) {
            scan.anyLink = true;
            scan.largestLink = std::max<uint32_t>(scan.largestLink, rec.TypeLink());
        } else if (type == MENU_DEVICE) {
            // Should several device or information records appear, the last one wins.
            scan.device = &rec;
        } else if (type == MENU_INFO) {
            scan.info = menu_information_t::From(rec);
        }
    }
    // The closing record holds the image's bytes at its place (a partial last
    // record, or what follows an end record), as they came, under the end mark.
    menu_line_t& end = scan.records.emplace_back();
    const size_t at = m * c_MenuRecordSize;
    if (at < length)
        std::memcpy(end.Raw.data(), image + at, std::min(length - at, c_MenuRecordSize));
    // The end mark overwrites the first two copied bytes. For example, a trailing 5-byte fragment
    // keeps only its last 3 bytes.
    PutU16LE(end.Raw.data(), MENU_END);
    // count includes an end record read from the image but not the closing one. With an end record
    // at index 1, count is 2 and records holds 3 entries.
    scan.count = m;
}

} // namespace

menu_image_scan_t ScanMenuImage(const uint8_t* image, size_t length, bool littleEndian,
                                const std::function<void()>& unknownRecord)
{
    menu_image_scan_t scan;
    // A null image is scanned as empty, giving count 0 and only the closing end record.
    if (!image)
        length = 0;
    if (littleEndian)
        ScanRecords<true>(image, length, scan, unknownRecord);
    else
        ScanRecords<false>(image, length, scan, unknownRecord);
    return scan;
}

int FindMenuLine(std::span<const menu_line_t> image, int type, uint32_t key, uint32_t key2, menu_line_t* out)
{
    // Types outside 1..0xFFFF, and unknown types, are refused before any search.
    if (type <= 0 || type > 0xFFFF || !IsKnownMenuRecordType(static_cast<uint16_t>(type)))
        return -1;
    for (size_t i = 0; i < image.size(); ++i) {
        const menu_line_t& rec = image[i];
        const uint16_t t = rec.Type();
        if (t == MENU_END)
            break;
        if (t != type)
            continue;
        bool match = false;
        // Module, type and order records match on their own keys. Device and information records
        // match on type alone, so the first one found is returned.
        switch (t) {
        case MENU_MODULE: match = rec.ModKey() == key; break;
        case MENU_TYPE: match = rec.Key() == key && rec.TypeKey2() == key2; break;
        case MENU_ORDER: match = rec.OrderType() == key; break;
        case MENU_DEVICE: case MENU_INFO: match = true; break;
        default: match = rec.Key() == key; break;
        }
        if (match) {
            if (out)
                *out = rec;
            // The index of the first match is returned, and the search never goes past the first
            // end record.
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::vector<int> MenuTypeOrder(std::span<const menu_line_t> image, int size, const std::function<bool(int)>& present)
{
    std::vector<int> sorted(static_cast<size_t>(std::max(size, 0)), -1);
    // Positions 0 and size-1 are never filled. Below size 3 there is no usable position, so every
    // entry stays -1.
    if (size < 3)
        return sorted;
    const int last = size - 2;   // the last position a type may take
    std::vector<bool> unplaced(static_cast<size_t>(size), false);
    for (int k = 1; k <= last; ++k)
        unplaced[static_cast<size_t>(k)] = present(k);
    std::vector<int> placedFrom(static_cast<size_t>(size), -1);   // the type placed at each position
    ForEachMenuRecord(image, MENU_ORDER, [&](const menu_line_t& rec) {
        const int k = rec.OrderType();
        const int p = rec.OrderPosition();
        // Order records naming a type out of range, a position out of range, an absent type or an
        // already placed type are ignored. A later record for an already placed type therefore
        // loses to the first.
        if (k < 1 || k > last || p < 1 || p > last || !unplaced[static_cast<size_t>(k)])
            return;
        const int displaced = placedFrom[static_cast<size_t>(p)];
        // A later order record for a taken position wins, and the displaced type goes back to
        // being unplaced.
        if (displaced >= 0)
            unplaced[static_cast<size_t>(displaced)] = true;
        sorted[static_cast<size_t>(p)] = k;
        placedFrom[static_cast<size_t>(p)] = k;
        unplaced[static_cast<size_t>(k)] = false;
    });
    int free = last;
    // Types still unplaced fill the free positions from the top, highest type first. Example with
    // size 5 and types 1 to 3 present: one order record puts type 2 at position 1, then type 3
    // takes position 3 and type 1 takes position 2, giving -1, 2, 1, 3, -1.
    for (int k = last; k >= 1; --k) {
        if (!unplaced[static_cast<size_t>(k)])
            continue;
        while (free >= 1 && sorted[static_cast<size_t>(free)] >= 0)
            --free;
        if (free < 1)
            break;
        sorted[static_cast<size_t>(free)] = k;
    }
    return sorted;
}

} // namespace velstra
