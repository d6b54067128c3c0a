// Turns a content set into the binary images the device commands serve.
#include "tools/devsim/content.h"
#include "common/byte_order.h"
#include "device/ZV_HWDesc.h"
#include "device/ZV_Menu.h"
#include "platform/codepage.h"
#include <cstring>

namespace devsim {

using namespace velstra;

// Bitwise, table-free CRC-32 using the reflected IEEE polynomial, starting from all ones and
// inverting the result. The same function stamps the menu and fills the dictionary attribute
// block.
uint32_t Crc32(const QByteArray& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {

// Checks that a text fits its field with its zero byte.
bool Fits(const QString& text, size_t width, const QString& what, QString* error)
{
    // Measures the text in Windows-1250 bytes plus its zero byte. A field of width 16 therefore
    // takes at most 15 bytes, and the message reports that limit as width - 1. The error is
    // written only when a message pointer is given.
    const QByteArray bytes = platform::ToCp1250(text);
    if (static_cast<size_t>(bytes.size()) + 1 <= width)
        return true;
    if (error)
        *error = QStringLiteral("%1 \"%2\" is longer than %3 characters").arg(what, text).arg(width - 1);
    return false;
}

// Appends exactly one c_MenuRecordSize-byte record.
void Append(QByteArray& image, const uint8_t rec[c_MenuRecordSize])
{
    image.append(reinterpret_cast<const char*>(rec), static_cast<qsizetype>(c_MenuRecordSize));
}

// Builds the type link that both the menu image and the detection records use. Key is the vehicle
// key, Key2 the unit key, Flags is 2 for a link to all types, and Link is the unit's record index
// in the image.
menu_typelink_t LinkRecord(const VehicleContent& v, const LinkContent& l, const UnitContent& u, uint16_t unitRecord)
{
    menu_typelink_t t;
    t.Key = v.key;
    t.Key2 = u.key;
    t.Flags = l.allTypes ? 2u : 0u;
    t.Text = l.text;
    t.Period1 = l.period1;
    t.Period2 = l.period2;
    t.TypeIndex = l.typeIndex;
    t.Link = unitRecord;
    return t;
}

} // namespace

bool BuildContentImages(const ContentSet& set, bool bigEndian, ContentImages& out, QString* error)
{
    // Resets every output first, so nothing from an earlier build survives. On failure the fields
    // filled before the error stay set.
    out = ContentImages{};
    // EncodeMenuRecord and the header's Encode take a little-endian flag, while PutU16 and PutU32
    // take a big-endian one. Both are derived from the one argument.
    const bool le = !bigEndian;
    uint8_t rec[c_MenuRecordSize];

    // Hardware descriptor.
    if (set.hasHwDesc) {
        const HwDescContent& h = set.hwdesc;
        if (!Fits(h.name, CZV_HWDesc::TextFieldSize, QStringLiteral("hwdesc name"), error) ||
            !Fits(h.vendor, CZV_HWDesc::TextFieldSize, QStringLiteral("hwdesc vendor"), error))
            return false;
        // The descriptor is zero-filled first. Since Fits left room for a zero byte, the copied
        // name and vendor end in a zero without it being written explicitly.
        out.hwdesc = QByteArray(CZV_HWDesc::Size, '\0');
        auto* p = reinterpret_cast<uint8_t*>(out.hwdesc.data());
        PutU16(p + CZV_HWDesc::OffFirstWord, h.firstWord, bigEndian);
        PutU16(p + CZV_HWDesc::OffType, h.type, bigEndian);
        PutU32(p + CZV_HWDesc::OffMainVer, h.mainVer, bigEndian);
        PutU32(p + CZV_HWDesc::OffLanguages, h.languages, bigEndian);
        const QByteArray name = platform::ToCp1250(h.name);
        const QByteArray vendor = platform::ToCp1250(h.vendor);
        memcpy(p + CZV_HWDesc::OffName, name.constData(), static_cast<size_t>(name.size()));
        memcpy(p + CZV_HWDesc::OffVendor, vendor.constData(), static_cast<size_t>(vendor.size()));
        PutU32(p + CZV_HWDesc::OffOviraVer, h.oviraVer, bigEndian);
        PutU32(p + CZV_HWDesc::OffLoaderVer, h.loaderVer, bigEndian);
    }

    // Record indexes: device, info, modules, order, manufacturers with their
    // vehicles and links, then the control units, then the end record.
    size_t index = 2 + set.modules.size() + set.order.size();
    for (const auto& m : set.manufacturers) {
        index += 1;
        for (const auto& v : m.vehicles)
            index += 1 + v.links.size();
    }
    const size_t firstUnit = index;
    const size_t total = firstUnit + set.units.size() + 1;
    // The limit comes from the Link field of a type link, which holds a 16-bit record index.
    if (total > 0xFFFF) {
        if (error)
            *error = QStringLiteral("the menu holds %1 records; a type link can name at most 65535").arg(total);
        return false;
    }
    if (total * c_MenuRecordSize > c_MenuMaxSize) {
        if (error)
            *error = QStringLiteral("the menu image would exceed 10 MiB");
        return false;
    }
    // unitIndex, keyed by unit id, serves the links below. out.unitRecord, keyed by unit key,
    // serves BuildDetectionRecords.
    std::map<QString, uint16_t> unitIndex;
    for (size_t i = 0; i < set.units.size(); ++i) {
        unitIndex[set.units[i].id] = static_cast<uint16_t>(firstUnit + i);
        out.unitRecord[set.units[i].key] = static_cast<uint16_t>(firstUnit + i);
    }

    QByteArray& image = out.menu;
    // Reserves the exact final size, which the count above already gives.
    image.reserve(static_cast<qsizetype>(total * c_MenuRecordSize));

    if (!Fits(set.deviceText, menu_width::DevText, QStringLiteral("device text"), error))
        return false;
    menu_device_t dev;
    dev.Text = set.deviceText;
    EncodeMenuRecord(dev, le, rec);
    Append(image, rec);

    menu_info_t info;
    info.Word1 = set.info.word1;
    info.Word2 = set.info.word2;
    info.Text1 = set.info.text1;
    info.Text2 = set.info.text2;
    // A missing code character becomes a blank, so the two-byte field is always filled.
    info.Code[0] = set.info.code.size() > 0 ? set.info.code[0] : ' ';
    info.Code[1] = set.info.code.size() > 1 ? set.info.code[1] : ' ';
    info.Date1 = set.info.month;
    info.Date2 = set.info.year;
    info.Name = set.info.name;
    EncodeMenuRecord(info, le, rec);
    Append(image, rec);

    for (const auto& m : set.modules) {
        if (!Fits(m.name, menu_width::ModName, QStringLiteral("module name"), error))
            return false;
        menu_module_t r;
        r.Kind = m.kind;
        r.Key = m.key;
        r.Name = m.name;
        EncodeMenuRecord(r, le, rec);
        Append(image, rec);
    }
    for (const auto& o : set.order) {
        menu_order_t r;
        r.TypeIndex = o.typeIndex;
        r.Position = o.position;
        EncodeMenuRecord(r, le, rec);
        Append(image, rec);
    }
    for (const auto& m : set.manufacturers) {
        if (!Fits(m.name, menu_width::ManufName, QStringLiteral("manufacturer name"), error) ||
            !Fits(m.logo, menu_width::ManufIcon, QStringLiteral("logo"), error))
            return false;
        menu_manufact_t mr;
        mr.Key = m.key;
        mr.Name = m.name;
        mr.Icon = m.logo;
        EncodeMenuRecord(mr, le, rec);
        Append(image, rec);
        for (const auto& v : m.vehicles) {
            if (!Fits(v.name, menu_width::CarName, QStringLiteral("vehicle name"), error) ||
                !Fits(v.photo, menu_width::CarPicture, QStringLiteral("vehicle photo"), error) ||
                !Fits(v.description, menu_width::CarDescription, QStringLiteral("vehicle description"), error) ||
                !Fits(v.connector, menu_width::CarConnector, QStringLiteral("connector picture"), error) ||
                !Fits(v.cable, menu_width::CarCable, QStringLiteral("cable picture"), error) ||
                !Fits(v.period1, menu_width::CarPeriod, QStringLiteral("vehicle years"), error) ||
                !Fits(v.period2, menu_width::CarPeriod, QStringLiteral("vehicle years"), error))
                return false;
            menu_car_t cr;
            cr.Key = v.key;
            cr.Name = v.name;
            cr.Kind = v.kind;
            cr.Picture = v.photo;
            cr.Description = v.description;
            cr.Connector = v.connector;
            cr.Cable = v.cable;
            cr.PosX = v.markerX;
            cr.PosTop = v.markerTop;
            cr.PosSide = v.markerSide;
            cr.Period1 = v.period1;
            cr.Period2 = v.period2;
            EncodeMenuRecord(cr, le, rec);
            Append(image, rec);
            for (const auto& l : v.links) {
                const UnitContent* u = set.unit(l.unitId);
                if (!u) {
                    if (error)
                        *error = QStringLiteral("unknown unit ") + l.unitId;
                    return false;
                }
                if (!Fits(l.text, menu_width::TypeText, QStringLiteral("type link text"), error) ||
                    !Fits(l.period1, menu_width::TypePeriod1, QStringLiteral("type link years"), error) ||
                    !Fits(l.period2, menu_width::TypePeriod2, QStringLiteral("type link years"), error))
                    return false;
                // The index comes from the map built above. Units are written after all links, so
                // a link always names a later record.
                EncodeMenuRecord(LinkRecord(v, l, *u, unitIndex[u->id]), le, rec);
                Append(image, rec);
            }
        }
    }
    for (const auto& u : set.units) {
        if (!Fits(u.name, menu_width::EcuName, QStringLiteral("unit name"), error) ||
            !Fits(u.picture, menu_width::EcuPicture, QStringLiteral("unit picture"), error))
            return false;
        menu_ecu_t er;
        er.Key = u.key;
        er.Name = u.name;
        er.Serial = u.serial;
        er.Picture = u.picture;
        EncodeMenuRecord(er, le, rec);
        // Re-writes the record's first 16-bit word, its type word, with bit 15 set after encoding.
        // A withdrawn unit keeps its place and index, so links that name it still point to the
        // right record.
        if (u.withdrawn)
            PutU16(rec, static_cast<uint16_t>(MENU_ECU | 0x8000u), bigEndian);   // the menu skips it
        Append(image, rec);
    }
    // The end record closes the image and is included in the stamp below.
    EncodeMenuEndRecord(rec);
    Append(image, rec);

    // The stamp is the CRC of the whole image, end record included, so any change to any record
    // changes it.
    out.menuStamp = Crc32(image);
    menu_header_t h;
    h.ManufText = QByteArrayLiteral("ME");
    h.Menu_real_size = static_cast<uint32_t>(image.size());
    h.Menu_stamp = out.menuStamp;
    // The header uses the same byte order as the image. Its size field is the image's actual byte
    // count.
    out.menuHeader = QByteArray(static_cast<qsizetype>(menu_header_t::Size), '\0');
    h.Encode(le, reinterpret_cast<uint8_t*>(out.menuHeader.data()));
    return true;
}

QByteArray BuildDetectionRecords(const ContentSet& set, const ContentImages& images, uint32_t vehicleKey,
                                 bool bigEndian, const std::function<int16_t(const UnitContent&)>& unitFaults)
{
    // Returns an empty array for an unknown vehicle key.
    QByteArray out;
    const VehicleContent* v = set.vehicle(vehicleKey);
    if (!v)
        return out;
    uint8_t rec[c_MenuRecordSize];
    for (const auto& l : v->links) {
        // Links of the automatic-detection type are left out of a detection result.
        if (l.typeIndex == c_MenuAutodetectType)
            continue;
        const UnitContent* u = set.unit(l.unitId);
        // Links whose unit cannot be found, or whose unit has no record in these images, are
        // skipped instead of failing.
        if (!u)
            continue;
        auto it = images.unitRecord.find(u->key);
        if (it == images.unitRecord.end())
            continue;
        menu_typelink_t t = LinkRecord(*v, l, *u, it->second);
        t.Detected = l.detected ? 1 : 0;
        // An undetected unit always reports 0 faults. A detected one uses the file's count when it
        // is marked or when no callback is given, and otherwise asks the callback.
        t.Faults = !l.detected ? 0 : (l.faultsMarked || !unitFaults) ? l.faults : unitFaults(*u);
        // Detection records are encoded in the same byte order as the menu image they index into.
        EncodeMenuRecord(t, !bigEndian, rec);
        Append(out, rec);
    }
    return out;
}

// The table has n + 2 entries of 12 bytes each: the header, one per text and the end entry. Each
// text offset counts from the start of the image. With 2 texts the table is 48 bytes, so the first
// text starts at 48; if it is "ab", the next starts at 51.
QByteArray BuildDictionaryImage(const DictionaryContent& dict)
{
    const size_t n = dict.texts.size();
    const size_t tableSize = (n + 2) * 12;
    QByteArray texts;
    std::vector<uint32_t> offsets;
    offsets.reserve(n);
    for (const auto& [id, text] : dict.texts) {
        offsets.push_back(static_cast<uint32_t>(tableSize + static_cast<size_t>(texts.size())));
        texts += platform::ToCp1250(text);
        texts += '\0';
    }
    QByteArray image(static_cast<qsizetype>(tableSize), '\0');
    auto* p = reinterpret_cast<uint8_t*>(image.data());
    // Header entry: the number of texts, a format version, zero.
    PutU32BE(p + 0, static_cast<uint32_t>(n));
    PutU32BE(p + 4, 1);
    PutU32BE(p + 8, 0);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* e = p + (i + 1) * 12;
        // Each entry holds the text's id, a zero word and its offset, in file order.
        PutU32BE(e + 0, dict.texts[i].first);
        PutU32BE(e + 4, 0);
        PutU32BE(e + 8, offsets[i]);
    }
    uint8_t* end = p + (n + 1) * 12;
    // The end entry carries id 0xFFFFFFFF with two zero words.
    PutU32BE(end + 0, 0xFFFFFFFFu);
    PutU32BE(end + 4, 0);
    PutU32BE(end + 8, 0);
    image += texts;
    return image;
}

// The 32-byte block holds the name, the image size at byte 16, the image CRC at 20, the text count
// at 24 and a four-byte tag at 28, all big-endian.
QByteArray BuildDictionaryAttributes(const DictionaryContent& dict, const QByteArray& image)
{
    QByteArray block(32, '\0');
    auto* p = reinterpret_cast<uint8_t*>(block.data());
    // The name is cut to 15 bytes, so byte 15 of the zero-filled block always ends it with a zero.
    const QByteArray name = platform::ToCp1250(dict.name).left(15);
    memcpy(p, name.constData(), static_cast<size_t>(name.size()));
    PutU32BE(p + 16, static_cast<uint32_t>(image.size()));
    PutU32BE(p + 20, Crc32(image));
    PutU32BE(p + 24, static_cast<uint32_t>(dict.texts.size()));
    memcpy(p + 28, "ZVDA", 4);
    return block;
}

} // namespace devsim
