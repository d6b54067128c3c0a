/*
 * Builds the pick lists of the classic vehicle selection from a parsed menu image of manufacturer,
 * car, type, unit and module records. ParseFile scans the raw file into Image and the information
 * fields, and the list builders then walk Image in stages, from manufacturers to the cars under
 * one manufacturer, the type slots of one car and the units under one type, each filling a
 * caller's span and closing it with an end mark. With a second image attached by SetSecondImage,
 * the type and unit lists read that image instead and add detection and fault marks.
 * MENU_Find_Type returns the position MENU_Find_ECU expects, and the type key it stores is the
 * type number times 256.
 */
#include "device/classic/ZV_Menu.h"

#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "device/classic/ZV_Dict.h"
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velstra::classic {

namespace {

const QString kMenuCategory = QStringLiteral("ZV_Menu");
// List texts carry HTML colour tags: grey for undetected entries and car periods, dark red for
// fault marks.
const QString kGrey = QStringLiteral("<font color=\"#888888\">");
const QString kRed = QStringLiteral("<font color=\"#880000\">");
const QString kFontEnd = QStringLiteral("</font>");

// The widths the classic lookups read their texts within.
constexpr size_t kManufNameWidth = 55;
constexpr size_t kCarNameWidth = 20;
constexpr size_t kYearsWidth = 6;
constexpr size_t kUnitNameWidth = 40;
constexpr size_t kModuleNameWidth = 100;
constexpr size_t kVariantWidth = 20;
constexpr size_t kSerialWidth = 20;

// Decodes a fixed-width text field of a record from CP1250; the width caps how many bytes are
// read.
QString Field(const menu_line_t& rec, size_t off, size_t max)
{
    return platform::FromCp1250(rec.Bytes(off, max));
}

// Keys and serials are unsigned in the records and reinterpreted bit for bit for the signed list
// fields.
int32_t AsInt(uint32_t v)
{
    return static_cast<int32_t>(v);
}

} // namespace

QString CZV_Menu::Lang(int n) const
{
    return LangText ? LangText(n) : QStringLiteral("ERR");
}

void CZV_Menu::Notify(const QString& text) const
{
    if (Notice)
        Notice(QStringLiteral("Error"), text);
    else
        VLOG(LOG_ERROR, kMenuCategory, "CZV_Menu", text);
}

void CZV_Menu::SetSecondImage(const CZV_Menu* other)
{
    // Only a view is kept: if the other menu's Image is reparsed or destroyed while attached, the
    // span dangles. A null or empty image detaches.
    if (other && !other->Image.empty())
        m_second = std::span<const menu_line_t>(other->Image.data(), other->Image.size());
    else
        m_second = {};
}

std::span<const menu_line_t> CZV_Menu::Source() const
{
    if (!m_second.empty())
        return m_second;
    return std::span<const menu_line_t>(Image.data(), Image.size());
}

const menu_line_t* CZV_Menu::LinkedUnit(const menu_line_t& typeRecord) const
{
    const uint32_t link = typeRecord.TypeLink();
    // The link is an index into Image and must lie below both the parsed record count and the
    // stored size.
    if (link >= static_cast<uint32_t>(RecordCount) || link >= Image.size())
        return nullptr;
    return &Image[link];
}

int CZV_Menu::ParseFile(const uint8_t* data, int length)
{
    // Null or empty input returns 0 and leaves all earlier state as it was.
    if (!data || length <= 0)
        return 0;
    menu_image_scan_t scan = ScanMenuImage(data, static_cast<size_t>(length), LittleEndian,
                                           [this] { Notify(QStringLiteral("ParseFile Uknown line!!")); });
    // Without a device record the serial is empty; without an information record the information
    // fields take their defaults.
    Serial = scan.device ? Field(*scan.device, menu_off::DevText, kSerialWidth) : QString();
    const menu_information_t info = scan.info.value_or(menu_information_t());
    InfoCode = info.Code;
    InfoName = info.Name;
    InfoText = info.Text;
    InfoDate = info.Date;
    InfoWord1 = info.Word1;
    InfoWord2 = info.Word2;
    Image = std::move(scan.records);
    RecordCount = static_cast<int32_t>(scan.count);
    // -1 when any type link points at or past the record count, e.g. a link of 40 in a 40-record
    // image; otherwise 128.
    return scan.anyLink && scan.largestLink >= static_cast<uint32_t>(RecordCount) ? -1 : 128;
}

int CZV_Menu::MENU_Find_Line(int type, uint32_t key, uint32_t key2, menu_line_t* out) const
{
    return FindMenuLine(Image, type, key, key2, out);
}

int CZV_Menu::MENU_Find_Manufact(std::span<menu_item_t> list) const
{
    if (Image.empty()) {
        Notify(QStringLiteral("No data found!"));
        return 0;
    }
    if (list.empty())
        return 0;
    // The last list slot is kept for the end mark: a list of 10 takes at most 9 entries, fewer
    // when MaxListEntries is smaller.
    const size_t max = std::min(MaxListEntries, list.size() - 1);
    size_t count = 0;
    for (size_t i = 0; i < Image.size() && count < max; ++i) {
        const menu_line_t& rec = Image[i];
        if (rec.Type() == MENU_END)
            break;
        if (rec.Type() != MENU_MANUFACT)
            continue;
        // Item layout: text, detail, state 1, the record's index in Image and its key.
        list[count++] = menu_item_t{Field(rec, menu_off::Name, kManufNameWidth), QString(), 1,
                                    static_cast<int32_t>(i), AsInt(rec.Key())};
    }
    list[count] = menu_item_t::EndMark();
    return static_cast<int>(count);
}

int CZV_Menu::MENU_Find_Car(std::span<menu_item_t> list, uint32_t manufKey) const
{
    if (list.empty())
        return -1;
    size_t start = Image.size();
    for (size_t i = 0; i < Image.size(); ++i) {
        const uint16_t t = Image[i].Type();
        if (t == MENU_END)
            break;
        if (t == MENU_MANUFACT && Image[i].Key() == manufKey) {
            start = i;
            break;
        }
    }
    if (start >= Image.size())
        return -1;

    const size_t max = std::min(MaxListEntries, list.size() - 1);
    size_t count = 0;
    for (size_t i = start + 1; i < Image.size() && count < max; ++i) {
        const menu_line_t& rec = Image[i];
        const uint16_t t = rec.Type();
        // A car list ends at the next manufacturer, unit or end record, so only cars directly
        // under this manufacturer are listed.
        if (t == MENU_END || t == MENU_MANUFACT || t == MENU_ECU)
            break;
        if (t != MENU_CAR)
            continue;
        QString from = Field(rec, menu_off::CarPeriod1, kYearsWidth);
        QString to = Field(rec, menu_off::CarPeriod2, kYearsWidth);
        // Empty periods read "..."; the grey detail is added unless both ends start with '.', so
        // 2004 and empty give " (2004 - ...)" and two empty ones give none.
        if (from.isEmpty())
            from = QStringLiteral("...");
        if (to.isEmpty())
            to = QStringLiteral("...");
        QString detail;
        if (!(from.startsWith(QLatin1Char('.')) && to.startsWith(QLatin1Char('.'))))
            detail = kGrey + QStringLiteral(" (") + from + QStringLiteral(" - ") + to + QLatin1Char(')') + kFontEnd;
        list[count++] = menu_item_t{Field(rec, menu_off::Name, kCarNameWidth), detail, 1, static_cast<int32_t>(i),
                                    AsInt(rec.Key())};
    }
    list[count] = menu_item_t::EndMark();
    return static_cast<int>(count);
}

int CZV_Menu::MENU_Find_Type(std::span<menu_item_t> list, uint32_t carKey, const CZV_Dict* dict) const
{
    return MENU_Find_Type(list, carKey, dict, -1);
}

int CZV_Menu::MENU_Find_Type(std::span<menu_item_t> list, uint32_t carKey, const CZV_Dict* dict, int carRecord) const
{
    // The list is indexed by type number, so all TypeListSize slots are needed; slot 0 is the
    // header and the others start empty with state 0.
    if (list.size() < static_cast<size_t>(TypeListSize))
        return -1;
    list[0] = menu_item_t{QStringLiteral("Zvolte typ"), QString(), 1, 0, 0};
    for (int i = 1; i < TypeListSize; ++i)
        list[i] = menu_item_t{};

    const bool second = HasSecondImage();
    size_t start = 0;
    // In the own image the type records follow the car record; a second image is read from its
    // start.
    if (!second) {
        // The hint must hold this car; a key that stands twice in the image
        // then reads the record the caller's car list came from.
        const bool hinted = carRecord >= 0 && carRecord < RecordCount && static_cast<size_t>(carRecord) < Image.size() &&
                            Image[static_cast<size_t>(carRecord)].Type() == MENU_CAR &&
                            Image[static_cast<size_t>(carRecord)].Key() == carKey;
        // A hint out of range or not naming this car falls back to the first car record with the
        // key.
        const int car = hinted ? carRecord : MENU_Find_Line(MENU_CAR, carKey, 0, nullptr);
        if (car < 0)
            return -1;
        start = static_cast<size_t>(car) + 1;
    }
    const std::span<const menu_line_t> src = Source();

    std::array<bool, TypeListSize> notRead{}, faults{}, detected{};
    // Only the run of type records at start is read; the first other record ends it.
    for (size_t i = start; i < src.size() && src[i].Type() == MENU_TYPE; ++i) {
        const menu_line_t& rec = src[i];
        if (second && rec.TypeDetected() == 0 && !ShowUndetected)
            continue;
        const uint16_t t = rec.TypeIndex();
        if (t < 1 || t > 126)
            continue;
        // The caption is dictionary text 10000 + t under owner 1, e.g. type 5 gives id 10005.
        const uint32_t id = 10000u + t;
        QString caption;
        if (dict)
            dict->GetText(1, id, caption);
        else
            caption = CZV_Dict::NoDictText(id);
        // The value t·256 is what MENU_Find_ECU divides back, e.g. 5 → 1280 → 5. Several records
        // of one type overwrite the same slot, so the last one's key stays.
        list[t] = menu_item_t{caption, QString(), 1, AsInt(rec.TypeKey2()), static_cast<int32_t>(t) * 256};
        // A type can have several units: it counts as detected, or with
        // faults, when any of them is.
        notRead[t] = notRead[t] || rec.TypeFaults() == -2;
        // Fault value -2 is counted as not read, apart from real faults.
        faults[t] = faults[t] || (rec.TypeFaults() != 0 && rec.TypeFaults() != -2);
        detected[t] = detected[t] || rec.TypeDetected() != 0;
    }
    if (second) {
        for (int t = 1; t <= 126; ++t) {
            menu_item_t& e = list[t];
            if (e.State == 0)
                continue;
            if (detected[t]) {
                // Detected types show "(-?-)" when any unit was not read, else text 30 when any
                // has faults; undetected ones turn grey only when shown at all.
                if (notRead[t])
                    e.Text += kRed + QStringLiteral(" (-?-)") + kFontEnd;
                else if (faults[t])
                    e.Text += kRed + QStringLiteral(" (") + Lang(30) + QLatin1Char(')') + kFontEnd;
            } else if (ShowUndetected) {
                e.Text = kGrey + e.Text + kFontEnd;
            }
        }
    }
    list[TypeListSize - 1] = menu_item_t::EndMark();
    // Returned as the position for MENU_Find_ECU: the car's first type record, or 0 with a second
    // image.
    return static_cast<int>(start);
}

int CZV_Menu::MENU_Sort_Type(std::span<menu_item_t> list) const
{
    // Hands the whole image to the ordering; OrderRecords gathers only the order records for a
    // caller that passes those.
    return MENU_Sort_Type(list, Image);
}

std::vector<menu_line_t> CZV_Menu::OrderRecords() const
{
    std::vector<menu_line_t> order;
    ForEachMenuRecord(Image, MENU_ORDER, [&](const menu_line_t& rec) { order.push_back(rec); });
    return order;
}

int CZV_Menu::MENU_Sort_Type(std::span<menu_item_t> list, std::span<const menu_line_t> orderRecords) const
{
    constexpr int N = TypeListSize;
    if (list.size() < static_cast<size_t>(N))
        return -1;
    // order[p] names the list slot placed at position p, a negative value none; the callback
    // reports which slots are filled.
    const std::vector<int> order = MenuTypeOrder(orderRecords, N, [&](int k) { return list[k].State != 0; });
    // Built in a copy, since rearranging list in place would overwrite entries before they are
    // read.
    std::vector<menu_item_t> sorted(N);
    sorted[0] = list[0];
    for (int p = 1; p < N - 1; ++p)
        if (order[p] >= 0)
            sorted[p] = list[order[p]];
    sorted[N - 1] = menu_item_t::EndMark();
    for (int i = 0; i < N; ++i)
        list[i] = std::move(sorted[i]);
    return 0;
}

void CZV_Menu::MENU_Mark_ECU(menu_item_t& entry, uint16_t detected, int16_t faultMark) const
{
    // Grey text for an undetected unit takes precedence over any fault mark.
    if (detected == 0 && ShowUndetected) {
        entry.Text = kGrey + entry.Text + kFontEnd;
    } else if (faultMark != 0 && ShowFaultCount) {
        QString s;
        // A positive mark is a fault count in plural form, -1 gives text 30, and -2 leaves the
        // existing detail in place.
        if (faultMark > 0)
            s = PluralText(faultMark, Lang(29));
        else if (faultMark == -1)
            s = Lang(30);
        if (faultMark != -2)
            entry.Detail = kRed + QStringLiteral(" (") + s + QLatin1Char(')') + kFontEnd;
    } else {
        entry.Detail.clear();
    }
}

int CZV_Menu::MENU_Find_ECU(std::span<menu_item_t> list, int& position, uint32_t typeKey) const
{
    if (list.size() < 2)
        return -1;
    // typeKey is the t·256 value MENU_Find_Type stored.
    const uint32_t t = typeKey / 256;
    list[0] = menu_item_t{QStringLiteral("-----"), QString(), 1, 0, 0};
    list[1] = menu_item_t::EndMark();

    const bool second = HasSecondImage();
    const std::span<const menu_line_t> src = Source();
    // position comes from MENU_Find_Type and must lie within the image being read.
    if (position < 0 || static_cast<size_t>(position) >= src.size())
        return -1;
    size_t i = static_cast<size_t>(position);
    // Walks forward through type records until type t, failing at the end record or the image's
    // last record.
    while (src[i].Type() == MENU_TYPE && src[i].TypeIndex() != t) {
        if (i + 1 >= src.size() || src[i + 1].Type() == MENU_END)
            return -1;
        ++i;
    }
    // No record of this type where the vehicle's types are.
    if (src[i].Type() != MENU_TYPE)
        return -1;

    const menu_line_t& first = src[i];
    // Flag bit 2 marks a type shown as one entry with text 11; position moves to that record and 2
    // counts the header too, while an invalid link returns 1 with only the header.
    if (first.TypeFlags() & 2u) {
        position = static_cast<int>(i);
        const menu_line_t* unit = LinkedUnit(first);
        if (!unit)
            return 1;   // the link lies outside the menu: no entry
        list[1] = menu_item_t{Lang(11), QString(), 1, unit->EcuSerial(), AsInt(unit->Key())};
        if (second)
            MENU_Mark_ECU(list[1], first.TypeDetected(), first.TypeFaults());
        if (list.size() > 2)
            list[2] = menu_item_t::EndMark();
        return 2;
    }

    // Entries follow the header from slot 1, with one slot kept for the end mark.
    const size_t max = std::min(MaxListEntries, list.size() - 1);
    size_t count = 1;
    for (; i < src.size() && count < max; ++i) {
        const menu_line_t& rec = src[i];
        if (rec.Type() != MENU_TYPE || rec.TypeIndex() != t)
            break;
        // With a second image, undetected units are hidden unless ShowUndetected; records with an
        // invalid link are skipped below.
        if (second && rec.TypeDetected() == 0 && !ShowUndetected)
            continue;
        const menu_line_t* unit = LinkedUnit(rec);
        if (!unit)
            continue;
        const QString variant = Field(rec, menu_off::TypeText, kVariantWidth);
        const QString p1 = Field(rec, menu_off::TypePeriod1, kYearsWidth);
        const QString p2 = Field(rec, menu_off::TypePeriod2, kYearsWidth);
        const QString name = Field(*unit, menu_off::Name, kUnitNameWidth);
        QString years;
        if (!p1.isEmpty() || !p2.isEmpty())
            years = QLatin1Char('(') + p1 + QLatin1Char('-') + p2 + QLatin1Char(')');
        // Variant "A", periods "2001" and "" and unit name "B" give "A(2001-)/B"; without a
        // variant "B(2001-)".
        const QString caption = variant.isEmpty() ? name + years : variant + years + QLatin1Char('/') + name;
        menu_item_t& e = list[count++];
        e = menu_item_t{caption, QString(), 1, unit->EcuSerial(), AsInt(unit->Key())};
        if (second)
            MENU_Mark_ECU(e, rec.TypeDetected(), rec.TypeFaults());
    }
    list[count] = menu_item_t::EndMark();
    return static_cast<int>(count);
}

void CZV_Menu::MENU_Get_Content(QStringList& list, bool includeHidden) const
{
    list.clear();
    ForEachMenuRecord(Image, MENU_MODULE, [&](const menu_line_t& rec) {
        const QString name = Field(rec, menu_off::ModName, kModuleNameWidth);
        // Modules of kind 2 are left out, or listed in parentheses when includeHidden is set.
        if (rec.ModKind() != 2)
            list.append(name);
        else if (includeHidden)
            list.append(QLatin1Char('(') + name + QLatin1Char(')'));
    });
}

} // namespace velstra::classic
