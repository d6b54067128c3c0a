/*
 * Decodes and encodes the 148-byte menu header, reads and writes the menu cache file, and turns
 * the device's record image into the lists that the selection pages show. ParseFile replaces the
 * records and the information fields, and every lookup then reads Image, except that the type and
 * control-unit lookups read DetectImage while one is lent. The lookups fill caller-owned
 * Tstring_menu spans and end each list with an entry whose State is -1. Keys link the lookups: a
 * manufacturer's Key selects vehicles, a vehicle's Key selects types, and a type slot's Key (the
 * index shifted left by 8) selects control units.
 */
#include "device/ZV_Menu.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"

#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "device/ZV_Dict.h"
#include "platform/codepage.h"
#include "platform/paths.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace velstra {

namespace {

const QString kMenuCategory = QStringLiteral("ZV_Menu");

// The closing entry of each filled list: State -1 tells readers that the list ends here, whatever
// follows it in the span.
Tstring_menu EndEntry()
{
    Tstring_menu e;
    e.State = -1;
    e.Aux = 0xFFFFFFFFu;
    return e;
}

// Copies at most max bytes and stops before the first zero, so a field with no zero yields all max
// bytes (40 for a full text field).
QByteArray BytesUpToZero(const uint8_t* p, size_t max)
{
    size_t n = 0;
    while (n < max && p[n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
}

} // namespace

// ---------------------------------------------------------------------------
// menu_header_t

bool menu_header_t::Decode(const uint8_t* d, size_t len, bool le, menu_header_t& out)
{
    // Bytes beyond the first 148 are ignored, and the texts stay raw bytes with no code-page
    // conversion.
    if (!d || len < Size)
        return false;
    const bool be = !le;
    out.ManufText = BytesUpToZero(d + 0, 40);
    out.ManufKey = GetU32(d + 40, be);
    out.CarText = BytesUpToZero(d + 44, 40);
    out.CarKey = GetU32(d + 84, be);
    out.EcuText = BytesUpToZero(d + 88, 40);
    out.EcuKey = GetU32(d + 128, be);
    out.TypeIndex = GetU16(d + 132, be);
    out.ModuleSerial = GetU16(d + 134, be);
    out.Value136 = GetU16(d + 136, be);
    out.Value138 = GetU16(d + 138, be);
    out.Menu_real_size = GetU32(d + 140, be);
    out.Menu_stamp = GetU32(d + 144, be);
    return true;
}

// Decodes into a local header first, so out keeps its old value when the block is too short.
bool menu_header_t::FromMenuHeaderReply(const uint8_t* d, size_t len, bool le, menu_header_t& out)
{
    menu_header_t h;
    if (!Decode(d, len, le, h))
        return false;
    h.ManufText.clear();
    h.CarText.clear();
    h.EcuText.clear();
    h.ManufKey = h.CarKey = h.EcuKey = 0;
    h.TypeIndex = 0;
    out = h;
    return true;
}

void menu_header_t::Encode(bool le, uint8_t out[Size]) const
{
    const bool be = !le;
    // Zeroing first pads every text field, so a short text needs no explicit terminator.
    std::memset(out, 0, Size);
    auto text = [&](size_t off, const QByteArray& t) {
        // At most 39 bytes are copied, which keeps the 40th byte zero; a 45-byte text is cut to
        // its first 39.
        const size_t n = std::min<size_t>(static_cast<size_t>(t.size()), 39);
        std::memcpy(out + off, t.constData(), n);
    };
    text(0, ManufText);
    PutU32(out + 40, ManufKey, be);
    text(44, CarText);
    PutU32(out + 84, CarKey, be);
    text(88, EcuText);
    PutU32(out + 128, EcuKey, be);
    PutU16(out + 132, TypeIndex, be);
    PutU16(out + 134, ModuleSerial, be);
    PutU16(out + 136, Value136, be);
    PutU16(out + 138, Value138, be);
    PutU32(out + 140, Menu_real_size, be);
    PutU32(out + 144, Menu_stamp, be);
}

// ---------------------------------------------------------------------------
// MenuCacheFile

namespace {

// The two words of the head, the size checked against the largest image and
// against the bytes that follow the head.
bool DecodeCacheHead(const uint8_t* head, uint64_t following, MenuCacheFile& out)
{
    // The head words are always little-endian, whatever byte order the device uses.
    const uint32_t size = GetU32LE(head);
    // Example: a file of 8 + 100 bytes fails with a size word of 120, but passes with 90, and its
    // 10 extra bytes are ignored.
    if (size > c_MenuMaxSize || size > following)
        return false;
    out.Menu_real_size = size;
    out.Menu_stamp = GetU32LE(head + 4);
    return true;
}

} // namespace

MenuCacheFile::Status MenuCacheFile::Decode(const uint8_t* data, size_t len, MenuCacheFile& out)
{
    MenuCacheFile r;
    // Works on a local copy, so out is untouched unless the result is Ok.
    if (!data || len < HeadSize || !DecodeCacheHead(data, len - HeadSize, r))
        return Invalid;
    // The head check has already proved that Menu_real_size bytes follow the head, so this copy
    // stays inside the buffer.
    r.Image = QByteArray(reinterpret_cast<const char*>(data + HeadSize), static_cast<qsizetype>(r.Menu_real_size));
    out = std::move(r);
    return Ok;
}

namespace {

MenuCacheFile::Status ReadCache(const QString& path, MenuCacheFile& out, bool whole)
{
    // A link or special file in place of the cache counts as no cache.
    platform::SafeFile f;
    switch (f.Open(path)) {
    case platform::SafeFile::Ok:
        break;
    case platform::SafeFile::Absent:
    case platform::SafeFile::Refused:
        return MenuCacheFile::Absent;
    case platform::SafeFile::Error:
        return MenuCacheFile::ReadError;
    }
    const qint64 fileSize = f.Size();
    uint8_t head[MenuCacheFile::HeadSize];
    // A file shorter than the head, or a short read of the head, counts as Invalid rather than
    // ReadError.
    if (fileSize < static_cast<qint64>(sizeof head) ||
        f.Read(head, sizeof head) != static_cast<qint64>(sizeof head))
        return MenuCacheFile::Invalid;
    MenuCacheFile r;
    // The size word is checked against the file's real size before the resize, so the allocation
    // is bounded by both c_MenuMaxSize and the bytes on disk.
    if (!DecodeCacheHead(head, static_cast<uint64_t>(fileSize) - sizeof head, r))
        return MenuCacheFile::Invalid;
    if (whole) {
        // A short read of an image that the head promised gives ReadError, and out keeps its old
        // value.
        r.Image.resize(static_cast<qsizetype>(r.Menu_real_size));
        if (f.Read(r.Image.data(), r.Menu_real_size) != static_cast<qint64>(r.Menu_real_size))
            return MenuCacheFile::ReadError;
    }
    out = std::move(r);
    return MenuCacheFile::Ok;
}

} // namespace

MenuCacheFile::Status MenuCacheFile::ReadHead(const QString& path, MenuCacheFile& out)
{
    return ReadCache(path, out, false);
}

MenuCacheFile::Status MenuCacheFile::Read(const QString& path, MenuCacheFile& out)
{
    return ReadCache(path, out, true);
}

bool MenuCacheFile::Write(const QString& path, uint32_t stamp, const uint8_t* image, uint32_t size, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // A null image is accepted only with size 0, which writes a file that holds only the head.
    if (!image && size)
        return fail(QStringLiteral("no image"));
    if (size > c_MenuMaxSize)
        return fail(QStringLiteral("menu image too large"));
    uint8_t head[HeadSize];
    PutU32LE(head, size);
    PutU32LE(head + 4, stamp);
    QString why;
    const platform::ReasonsForLog forLog;
    if (!platform::WriteFileAtomic(path, {{head, HeadSize}, {image, size}}, &why))
        return fail(why);
    return true;
}

// ---------------------------------------------------------------------------
// CZV_Menu

CZV_Menu::CZV_Menu() = default;
CZV_Menu::~CZV_Menu() = default;

QString CZV_Menu::Lang(int n) const
{
    return LangText ? LangText(n) : QString();
}

void CZV_Menu::SetDetectImage(const CZV_Menu* detect)
{
    // An empty model clears the image rather than lending an empty span. The span points into the
    // other model's vector, so it has to be set again after that model parses again or is
    // destroyed.
    if (detect && !detect->Image.empty())
        DetectImage = std::span<const menu_line_t>(detect->Image.data(), detect->Image.size());
    else
        DetectImage = {};
}

std::span<const menu_line_t> CZV_Menu::TypeImage() const
{
    if (!DetectImage.empty())
        return DetectImage;
    return std::span<const menu_line_t>(Image.data(), Image.size());
}

const menu_line_t* CZV_Menu::LinkedEcu(const menu_line_t& link) const
{
    const uint32_t idx = link.TypeLink();
    // The index must be below both RecordCount and Image's size; any other record type yields
    // null.
    if (idx >= static_cast<uint32_t>(RecordCount) || idx >= Image.size())
        return nullptr;
    const menu_line_t& rec = Image[idx];
    return rec.Type() == MENU_ECU ? &rec : nullptr;
}

int CZV_Menu::ParseFile(const uint8_t* image, int length, bool littleEndian)
{
    // A null image leaves every field as it was.
    if (!image)
        return 0;
    // A negative length is scanned as an empty image; the lambda is the scanner's report for a
    // record of unknown type.
    menu_image_scan_t scan = ScanMenuImage(image, static_cast<size_t>(std::max(length, 0)), littleEndian, [] {
        VLOG(LOG_ERROR, kMenuCategory, "CZV_Menu::ParseFile", QStringLiteral("ParseFile Uknown line!!"));
    });
    // These fields are replaced even when -1 is returned, so a failed parse still discards the
    // previous image.
    DeviceName = scan.device ? scan.device->Text(menu_off::DevText) : QString();
    const menu_information_t info = scan.info.value_or(menu_information_t());
    InfoCode = info.Code;
    InfoDate = info.Date;
    InfoName = info.Name;
    InfoText = info.Text;
    InfoWord1 = info.Word1;
    InfoWord2 = info.Word2;
    Image = std::move(scan.records);
    RecordCount = static_cast<int32_t>(scan.count);
    if (scan.unknown > 0 && scan.known == 0) {
        VLOG(LOG_ERROR, kMenuCategory, "CZV_Menu::ParseFile",
             QStringLiteral("ParseFile: none of %1 records is of a known type").arg(scan.unknown));
        return -1;
    }
    // Example: with RecordCount 50, a largest link of 49 gives 128, while 50 gives -1.
    return scan.largestLink >= static_cast<uint32_t>(RecordCount) ? -1 : 128;
}

int CZV_Menu::MENU_Find_Line(int type, uint32_t key, uint32_t key2, menu_line_t* out) const
{
    return FindMenuLine(Image, type, key, key2, out);
}

uint32_t CZV_Menu::MENU_Get_Car_Groups() const
{
    uint32_t groups = 0;
    for (const menu_line_t& rec : Image) {
        const uint16_t t = rec.Type();
        if (t == MENU_END)
            break;
        if (t == MENU_CAR)
            groups |= rec.CarGroupBit();
    }
    return groups;
}

int CZV_Menu::MENU_Find_Manufact(std::span<Tstring_menu> list, uint32_t groupMask) const
{
    // With no image or an empty list, the result is 0 and nothing is written, not even the end
    // entry.
    if (Image.empty()) {
        VLOG(LOG_ERROR, kMenuCategory, "CZV_Menu::MENU_Find_Manufact", QStringLiteral("No data found!"));
        return 0;
    }
    if (list.empty())
        return 0;
    // Group bits of the vehicles by the top byte of their keys, in one pass.
    std::array<uint32_t, 256> groupsByTop{};
    // Vehicles are grouped by the top byte of their key: key 0x05000123 adds its group bit to slot
    // 5, and a manufacturer whose key has top byte 5 reads that slot.
    for (const menu_line_t& rec : Image) {
        const uint16_t t = rec.Type();
        if (t == MENU_END)
            break;
        if (t == MENU_CAR)
            groupsByTop[rec.Key() >> 24] |= rec.CarGroupBit();
    }
    // One slot is kept for the end entry, and at most 256 manufacturers are listed, however long
    // the list is.
    const size_t maxEntries = std::min<size_t>(256, list.size() - 1);
    size_t count = 0;
    for (size_t i = 0; i < Image.size() && count < maxEntries; ++i) {
        const menu_line_t& rec = Image[i];
        const uint16_t t = rec.Type();
        if (t == MENU_END)
            break;
        if (t != MENU_MANUFACT)
            continue;
        Tstring_menu& e = list[count++];
        e.Text = rec.Name();
        e.Text2.clear();
        e.Key = rec.Key();
        e.Aux = static_cast<uint32_t>(i);
        // State is 1 when some vehicle that shares the manufacturer's top key byte has a group bit
        // in groupMask. Aux keeps the record's index in Image.
        e.State = (groupsByTop[rec.Key() >> 24] & groupMask) ? 1 : 0;
    }
    list[count] = EndEntry();
    return static_cast<int>(count);
}

int CZV_Menu::MENU_Find_Car(std::span<Tstring_menu> list, uint32_t manufKey, uint32_t groupMask) const
{
    // Vehicles are read from just after the manufacturer's record; a manufacturer that is not
    // found, or an empty list, gives -1 with nothing written.
    const int start = MENU_Find_Line(MENU_MANUFACT, manufKey, 0, nullptr);
    if (start < 0 || list.empty())
        return -1;
    const size_t maxEntries = list.size() - 1;
    size_t count = 0;
    for (size_t i = static_cast<size_t>(start) + 1; i < Image.size() && count < maxEntries; ++i) {
        const menu_line_t& rec = Image[i];
        const uint16_t t = rec.Type();
        // The next manufacturer, a control-unit record or the end record closes this
        // manufacturer's vehicles.
        if (t == MENU_END || t == MENU_MANUFACT || t == MENU_ECU)
            break;
        if (t != MENU_CAR || !(rec.CarGroupBit() & groupMask))
            continue;
        QString p1 = rec.CarPeriod1();
        QString p2 = rec.CarPeriod2();
        if (p1.isEmpty())
            p1 = QStringLiteral("...");
        if (p2.isEmpty())
            p2 = QStringLiteral("...");
        QString text = rec.Name();
        // The period suffix is added unless both ends start with '.', which covers two empty
        // periods. Example: "1998" and an empty period give "Name (1998 - ...)".
        if (!(p1.startsWith(QLatin1Char('.')) && p2.startsWith(QLatin1Char('.'))))
            text += QStringLiteral(" (") + p1 + QStringLiteral(" - ") + p2 + QLatin1Char(')');
        Tstring_menu& e = list[count++];
        e.Text = text;
        e.Text2.clear();
        e.State = 1;
        e.Aux = static_cast<uint32_t>(i);
        e.Key = rec.Key();
    }
    list[count] = EndEntry();
    return static_cast<int>(count);
}

int CZV_Menu::MENU_Find_Type(std::span<Tstring_menu> list, uint32_t carKey, CZV_Dict* dict) const
{
    if (list.size() < static_cast<size_t>(c_TypeListSize))
        return -1;
    const int car = MENU_Find_Line(MENU_CAR, carKey, 0, nullptr);
    if (car < 0)
        return -1;
    // Slot n holds type index n: slot 0 is a heading, slots 1..126 start empty with State 0, and
    // slot 127 holds the end entry.
    list[0] = Tstring_menu{QStringLiteral("Zvolte typ"), QString(), 1, 0, 0};
    for (int i = 1; i < c_TypeListSize - 1; ++i)
        list[i] = Tstring_menu{};
    list[c_TypeListSize - 1] = EndEntry();

    const bool detect = !DetectImage.empty();
    const std::span<const menu_line_t> img = TypeImage();
    // Without detection, the types are the records right after the vehicle. With detection, the
    // lent image is read from its start, and the vehicle lookup serves only as a presence check.
    const size_t first = detect ? 0 : static_cast<size_t>(car) + 1;

    std::array<bool, c_TypeListSize> detected{};
    std::array<bool, c_TypeListSize> undetermined{};
    std::array<bool, c_TypeListSize> faulty{};
    for (size_t i = first; i < img.size(); ++i) {
        const menu_line_t& rec = img[i];
        if (rec.Type() != MENU_TYPE)
            break;
        const uint16_t n = rec.TypeIndex();
        // Indexes 0 and 127 are skipped, so the heading and the end entry are never overwritten.
        if (n < 1 || n > 126)
            continue;
        // Faults of -2 mark an undetermined result, and any other nonzero value marks faults; an
        // undetected type is dropped unless ShowUndetected is set.
        if (detect) {
            if (rec.TypeFaults() == -2)
                undetermined[n] = true;
            else if (rec.TypeFaults() != 0)
                faulty[n] = true;
            if (rec.TypeDetected() != 0)
                detected[n] = true;
            else if (!ShowUndetected)
                continue;
        }
        Tstring_menu& e = list[n];
        // The first record for an index sets Text and Key, and later records only replace Aux, so
        // the last record's TypeKey2 wins. Example: index 7 takes dictionary text 10007 and Key
        // 0x700.
        if (e.State == 0) {
            QString text;
            if (dict)
                dict->GetText(1, 10000u + n, text);
            else
                text = CZV_Dict::NoDictText(10000u + n);
            e.Text = text;
            e.State = 1;
            e.Key = static_cast<uint32_t>(n) << 8;
        }
        e.Aux = rec.TypeKey2();
    }
    // Suffixes go only on entries that are both detected and listed, and "undetermined" takes
    // precedence over "faulty".
    if (detect) {
        for (int n = 1; n <= 126; ++n) {
            if (!detected[n] || list[n].State == 0)
                continue;
            if (undetermined[n])
                list[n].Text += QStringLiteral(" (-?-)");
            else if (faulty[n])
                list[n].Text += QStringLiteral(" (") + Lang(33) + QLatin1Char(')');
        }
    }
    // Returns where the type scan began: 0 with detection, otherwise the record after the vehicle.
    return static_cast<int>(first);
}

int CZV_Menu::MENU_Sort_Type(std::span<Tstring_menu> list) const
{
    constexpr int N = c_TypeListSize;
    if (list.size() < static_cast<size_t>(N))
        return -1;
    // order[p] names the slot that moves to position p, or is negative to leave p empty; the
    // lambda tells MenuTypeOrder which slots are filled.
    const std::vector<int> order = MenuTypeOrder(Image, N, [&](int k) { return list[k].State != 0; });
    std::vector<Tstring_menu> sorted(N);   // the heading's place stays empty
    for (int p = 1; p < N - 1; ++p)
        if (order[p] >= 0)
            sorted[p] = list[order[p]];
    for (int i = 0; i < N; ++i)
        list[i] = std::move(sorted[i]);
    list[N - 1] = EndEntry();
    return 0;
}

void CZV_Menu::MENU_Set_Fault_Text(Tstring_menu& entry, uint16_t detected, int16_t faults) const
{
    // An undetected entry that is shown because of ShowUndetected keeps its Text2 unchanged.
    if (detected == 0 && ShowUndetected)
        return;
    if (faults == 0 || !ShowFaults) {
        entry.Text2.clear();
        return;
    }
    QString t;
    // A positive count uses the plural forms of text 32, -1 uses text 33, and -2 leaves Text2
    // unchanged.
    if (faults > 0)
        t = PluralText(faults, Lang(32));
    else if (faults == -1)
        t = Lang(33);
    if (faults != -2)
        entry.Text2 = QStringLiteral(" (") + t + QLatin1Char(')');
}

int CZV_Menu::MENU_Find_ECU(std::span<Tstring_menu> list, int& position, uint32_t typeKey) const
{
    if (list.size() < 2)
        return -1;
    // The type index sits above the low byte, as MENU_Find_Type builds it, so 0x700 selects index
    // 7.
    const uint32_t n = typeKey >> 8;
    list[0] = Tstring_menu{QStringLiteral("-----"), QString(), 1, 0, 0};
    list[1] = EndEntry();

    const bool detect = !DetectImage.empty();
    const std::span<const menu_line_t> img = TypeImage();
    // An out-of-range position gives -1 after entry 0 and the end entry are already written.
    if (position < 0 || static_cast<size_t>(position) >= img.size())
        return -1;
    size_t i = static_cast<size_t>(position);
    // Skips type records of other indexes; if the end record or the end of the image is reached
    // instead, the result is -1.
    while (i < img.size() && img[i].Type() == MENU_TYPE && img[i].TypeIndex() != n)
        ++i;
    if (i >= img.size() || img[i].Type() == MENU_END)
        return -1;

    const menu_line_t& first = img[i];
    // An all-types record gives one fixed entry, and only this branch moves position to the record
    // it found.
    if (first.Type() == MENU_TYPE && first.TypeAllTypes()) {
        position = static_cast<int>(i);
        const menu_line_t* ecu = LinkedEcu(first);
        if (!ecu)
            return 1;   // a link outside the image or to another record: no control unit
        Tstring_menu& e = list[1];
        e = Tstring_menu{Lang(13), QString(), 1, ecu->EcuSerial(), ecu->Key()};
        if (detect)
            MENU_Set_Fault_Text(e, first.TypeDetected(), first.TypeFaults());
        return 2;
    }

    const size_t maxEntries = list.size() - 1;   // entry 0 included, the end entry after
    size_t count = 1;
    // Entries continue while records keep this type index; a type whose control-unit link is not
    // valid is skipped.
    for (; i < img.size() && count < maxEntries; ++i) {
        const menu_line_t& rec = img[i];
        if (rec.Type() != MENU_TYPE || rec.TypeIndex() != n)
            break;
        if (detect && rec.TypeDetected() == 0 && !ShowUndetected)
            continue;
        const menu_line_t* ecu = LinkedEcu(rec);
        if (!ecu)
            continue;
        const QString p1 = rec.TypePeriod1();
        const QString p2 = rec.TypePeriod2();
        QString period;
        if (!p1.isEmpty() || !p2.isEmpty())
            period = QLatin1Char('(') + p1 + QLatin1Char('-') + p2 + QLatin1Char(')');
        const QString own = rec.TypeText();
        Tstring_menu& e = list[count++];
        // Example: own text "TDI" with periods "98" and empty gives "TDI(98-)/Name"; without own
        // text, the unit's name comes first.
        e.Text = own.isEmpty() ? ecu->Name() + period : own + period + QLatin1Char('/') + ecu->Name();
        e.Text2.clear();
        e.State = 1;
        e.Aux = ecu->EcuSerial();
        e.Key = ecu->Key();
        if (detect)
            MENU_Set_Fault_Text(e, rec.TypeDetected(), rec.TypeFaults());
    }
    list[count] = EndEntry();
    return static_cast<int>(count);
}

void CZV_Menu::MENU_Get_Content(QStringList& list, bool includeKind2) const
{
    list.clear();
    ForEachMenuRecord(Image, MENU_MODULE, [&](const menu_line_t& rec) {
        // The list is rebuilt from empty; kind-2 modules appear in parentheses only when
        // includeKind2 is set.
        if (rec.ModKind() != 2)
            list.append(rec.ModName());
        else if (includeKind2)
            list.append(QLatin1Char('(') + rec.ModName() + QLatin1Char(')'));
    });
}

} // namespace velstra
