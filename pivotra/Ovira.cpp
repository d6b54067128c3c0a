/*
 * Reads the session's main record and converts the display record between the device's byte order
 * and host order. tOVIRA_main keeps its raw bytes and converts a 32-bit word only when a reader
 * asks for it, with the caller giving the byte order. The display record is decoded field by field
 * from a zero-padded copy of the reply and encoded back into a full 65536-byte image. Both
 * directions convert only the items below the usable count and move the rest in little-endian
 * order, so their bytes come back unchanged.
 */
#include "pivotra/Ovira.h"
#include "common/byte_order.h"
#include "platform/codepage.h"
#include <algorithm>
#include <cstring>

namespace pivotra {

using velstra::GetU16;
using velstra::GetU32;
using velstra::GetU32LE;
using velstra::PutU16;
using velstra::PutU32;

// ---------------------------------------------------------------------------
// tOVIRA_main

tOVIRA_main tOVIRA_main::FromBytes(const uint8_t* data, size_t len)
{
    // Bytes is value-initialised, so a null or short input leaves the remaining bytes zero.
    tOVIRA_main m;
    if (data)
        std::memcpy(m.Bytes.data(), data, std::min(len, OVIRA_MAIN_SIZE));
    return m;
}

namespace {
// Reads word k of a 15-word table that starts at base; with Entries at offset 8, k = 2 reads bytes
// 16..19. The read is big-endian unless littleEndian is set.
uint32_t MainWord(const tOVIRA_main& m, size_t base, int k, bool littleEndian)
{
    // An out-of-range k returns 0 rather than reading past the table, and this keeps base + 4k
    // inside the 188 bytes for all three tables (the last option word ends at 188).
    if (k < 0 || k >= OVIRA_SLOT_COUNT)
        return 0;
    return GetU32(m.Bytes.data() + base + 4 * static_cast<size_t>(k), !littleEndian);
}
} // namespace

int32_t tOVIRA_main::Entry(int k, bool littleEndian) const
{
    return static_cast<int32_t>(MainWord(*this, OVIRA_ENTRIES_OFFSET, k, littleEndian));
}

uint32_t tOVIRA_main::EntryTextId(int k, bool littleEndian) const
{
    return MainWord(*this, OVIRA_ENTRY_TEXT_IDS_OFFSET, k, littleEndian);
}

uint32_t tOVIRA_main::EntryOptions(int k, bool littleEndian) const
{
    return MainWord(*this, OVIRA_ENTRY_OPTIONS_OFFSET, k, littleEndian);
}

bool tOVIRA_main::OffersProcedure() const
{
    // A non-zero test gives the same answer in either byte order, so no order flag is needed.
    for (int k = 0; k < OVIRA_OFFER_WORDS; ++k) {
        if (GetU32LE(Bytes.data() + OVIRA_ENTRIES_OFFSET + 4 * static_cast<size_t>(k)) != 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// te_TA item text

QString te_TA_item::TextString() const
{
    return platform::FixedFieldText(Text.data(), Text.size());
}

void te_TA_item::SetTextString(const QString& text)
{
    // Counts bytes of the code page 1250 conversion and clamps them to 39, so byte 39 is always
    // zero after the fill; a 50-byte text keeps its first 39 bytes.
    const QByteArray bytes = platform::ToCp1250(text);
    const size_t n = std::min(static_cast<size_t>(bytes.size()), TA_TEXT_MAX_CHARS);
    Text.fill(0);
    std::memcpy(Text.data(), bytes.constData(), n);
}

int te_TA::UsedItems() const
{
    // A negative device count gives 0 and a count such as 2000 gives 1023, so loops over Items
    // stay inside the array.
    if (ItemCount <= 0)
        return 0;
    return std::min(ItemCount, TA_MAX_ITEMS);
}

// ---------------------------------------------------------------------------
// te_TA codec. Header words at 0, 4, 8, 12, 16 and 24 are converted; the word
// at 20 and bytes 28..63 are carried. Item words at 0, 8, 12, 16 and 60 and
// the 16-bit words at 4 and 6 are converted; `Text` never is.

namespace {

constexpr size_t H_RESULT = 0, H_SCREEN_FLAGS = 4, H_ANSWER = 8, H_SCREEN_KIND = 12, H_WORD16 = 16,
                 H_WORD20 = 20, H_ITEM_COUNT = 24, H_RESERVED28 = 28;
constexpr size_t I_CODE = 0, I_WORD4 = 4, I_FLAGS = 6, I_NUMBER = 8, I_NAME_ID = 12, I_UNIT_ID = 16,
                 I_TEXT = 20, I_VALUE_ID = 60;

// `bigEndian` is the order to read the numbers in: the device's order for a
// converted item, the host's (little-endian) for one carried as it came.
void DecodeItem(te_TA_item& it, const uint8_t* p, bool bigEndian)
{
    it.Code = static_cast<int32_t>(GetU32(p + I_CODE, bigEndian));
    it.Word4 = GetU16(p + I_WORD4, bigEndian);
    it.Flags = GetU16(p + I_FLAGS, bigEndian);
    it.Number = GetU32(p + I_NUMBER, bigEndian);
    it.NameId = GetU32(p + I_NAME_ID, bigEndian);
    it.UnitId = GetU32(p + I_UNIT_ID, bigEndian);
    // Text holds 8-bit characters, so it is copied byte for byte in both directions.
    std::memcpy(it.Text.data(), p + I_TEXT, TA_TEXT_SIZE);
    it.ValueId = GetU32(p + I_VALUE_ID, bigEndian);
}

void EncodeItem(const te_TA_item& it, uint8_t* p, bool bigEndian)
{
    PutU32(p + I_CODE, static_cast<uint32_t>(it.Code), bigEndian);
    PutU16(p + I_WORD4, it.Word4, bigEndian);
    PutU16(p + I_FLAGS, it.Flags, bigEndian);
    PutU32(p + I_NUMBER, it.Number, bigEndian);
    PutU32(p + I_NAME_ID, it.NameId, bigEndian);
    PutU32(p + I_UNIT_ID, it.UnitId, bigEndian);
    std::memcpy(p + I_TEXT, it.Text.data(), TA_TEXT_SIZE);
    PutU32(p + I_VALUE_ID, it.ValueId, bigEndian);
}

} // namespace

void te_TA_FromDevice(te_TA& rec, const uint8_t* data, size_t len, bool littleEndian)
{
    // Work on a zero-filled full-size image so that every field read below
    // lies inside it, whatever the reply's length.
    std::array<uint8_t, TA_SIZE> image{};
    // A null data pointer counts as an empty reply and gives an all-zero record.
    const size_t n = data ? std::min(len, TA_SIZE) : 0;
    if (n)
        std::memcpy(image.data(), data, n);
    const uint8_t* b = image.data();
    const bool be = !littleEndian;

    // Every field of rec, the header and all 1023 items, is written from the image, so nothing of
    // an earlier record remains.
    rec.Result = static_cast<int32_t>(GetU32(b + H_RESULT, be));
    rec.ScreenFlags = GetU32(b + H_SCREEN_FLAGS, be);
    rec.Answer = GetU32(b + H_ANSWER, be);
    rec.ScreenKind = GetU32(b + H_SCREEN_KIND, be);
    rec.Word16 = GetU32(b + H_WORD16, be);
    std::memcpy(rec.Word20.data(), b + H_WORD20, rec.Word20.size());
    rec.ItemCount = static_cast<int32_t>(GetU32(b + H_ITEM_COUNT, be));
    std::memcpy(rec.Reserved28.data(), b + H_RESERVED28, rec.Reserved28.size());

    // The count the device gave, lowered to the record's capacity and to the
    // whole items that the reply actually carries.
    const int inReply = n > TA_HEADER_SIZE ? static_cast<int>((n - TA_HEADER_SIZE) / TA_ITEM_SIZE) : 0;
    // Example: a 266-byte reply holds (266 - 64) / 64 = 3 whole items, so a device count of 5
    // becomes 3. A negative count survives here and is treated as 0 just below.
    if (rec.ItemCount > TA_MAX_ITEMS)
        rec.ItemCount = TA_MAX_ITEMS;
    if (rec.ItemCount > inReply)
        rec.ItemCount = inReply;
    const int converted = rec.ItemCount > 0 ? rec.ItemCount : 0;

    // Items at or past the count are read little-endian, so te_TA_ToDevice writes their bytes back
    // unchanged.
    for (int i = 0; i < TA_MAX_ITEMS; ++i) {
        const uint8_t* p = b + TA_HEADER_SIZE + TA_ITEM_SIZE * static_cast<size_t>(i);
        DecodeItem(rec.Items[static_cast<size_t>(i)], p, i < converted ? be : false);
    }
}

void te_TA_ToDevice(const te_TA& rec, uint8_t* out, bool littleEndian)
{
    const bool be = !littleEndian;
    // For a record left as decoded, this equals the count the decode converted, so the same items
    // are swapped back.
    const int converted = rec.UsedItems();
    // out must hold TA_SIZE (65536) bytes.
    std::memset(out, 0, TA_SIZE);
    for (int i = 0; i < TA_MAX_ITEMS; ++i) {
        uint8_t* p = out + TA_HEADER_SIZE + TA_ITEM_SIZE * static_cast<size_t>(i);
        EncodeItem(rec.Items[static_cast<size_t>(i)], p, i < converted ? be : false);
    }
    PutU32(out + H_RESULT, static_cast<uint32_t>(rec.Result), be);
    PutU32(out + H_SCREEN_FLAGS, rec.ScreenFlags, be);
    PutU32(out + H_ANSWER, rec.Answer, be);
    PutU32(out + H_SCREEN_KIND, rec.ScreenKind, be);
    PutU32(out + H_WORD16, rec.Word16, be);
    std::memcpy(out + H_WORD20, rec.Word20.data(), rec.Word20.size());
    PutU32(out + H_ITEM_COUNT, static_cast<uint32_t>(rec.ItemCount), be);
    std::memcpy(out + H_RESERVED28, rec.Reserved28.data(), rec.Reserved28.size());
}

} // namespace pivotra
