// Display record and main record: layout, byte-order conversion and bounds.
#include "common/byte_order.h"
#include "pivotra/Ovira.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace pivotra;

namespace {

// A display record as a device sends it: header words, items with distinct
// values and texts, and recognisable bytes in the carried fields.
std::vector<uint8_t> MakeRecord(int32_t itemCount, int itemsToFill, bool bigEndian, size_t length = TA_SIZE)
{
    std::vector<uint8_t> b(TA_SIZE, 0);
    uint8_t* p = b.data();
    velstra::PutU32(p + 0, 0x11111111, bigEndian);
    velstra::PutU32(p + 4, SCREEN_FLAG_NEW_SCREEN, bigEndian);
    velstra::PutU32(p + 8, 0x22334455, bigEndian);
    velstra::PutU32(p + 12, SCREEN_PARAMETERS, bigEndian);
    velstra::PutU32(p + 16, 0x01020304, bigEndian);
    p[20] = 0xA1; p[21] = 0xA2; p[22] = 0xA3; p[23] = 0xA4;
    velstra::PutU32(p + 24, static_cast<uint32_t>(itemCount), bigEndian);
    // Bytes 28 to 63 get 0xC0 plus their offset, from 0xEC at byte 28 up to 0xFF at byte 63, so
    // any swap or shift of this carried block changes the bytes the test compares.
    for (int i = 28; i < 64; ++i)
        p[i] = static_cast<uint8_t>(0xC0 + i);
    for (int i = 0; i < itemsToFill; ++i) {
        // Item i starts at byte 64 + 64 * i, so item 5 begins at byte 384.
        uint8_t* q = p + 64 + 64 * i;
        velstra::PutU32(q + 0, static_cast<uint32_t>(ITEM_VALUE_ROW), bigEndian);
        velstra::PutU16(q + 4, static_cast<uint16_t>(0x0A00 + i), bigEndian);
        velstra::PutU16(q + 6, static_cast<uint16_t>(FLAG_PRESENT | FLAG_NEW_VALUE), bigEndian);
        velstra::PutU32(q + 8, static_cast<uint32_t>(100 + i), bigEndian);
        velstra::PutU32(q + 12, static_cast<uint32_t>(0x00010000 + i), bigEndian);
        velstra::PutU32(q + 16, static_cast<uint32_t>(0x00020000 + i), bigEndian);
        // snprintf writes at most 39 characters and a terminator into bytes 20 to 59, so the text
        // never reaches the word at offset 60.
        std::snprintf(reinterpret_cast<char*>(q + 20), 40, "%d rpm", 800 + i);
        velstra::PutU32(q + 60, static_cast<uint32_t>(0x00030000 + i), bigEndian);
    }
    // Cutting after filling gives a reply that ends mid-record, as a short device reply would.
    b.resize(length);
    return b;
}

} // namespace

TEST(OviraRecord, BigEndianRecordConvertsHeaderAndCountedItemsOnly)
{
    // Six items are filled but only five are counted, so item 5 holds real data outside the count.
    const std::vector<uint8_t> wire = MakeRecord(5, 6, true);
    te_TA rec;
    // The wire was built big-endian, so the little-endian flag is false and every counted word
    // must be swapped.
    te_TA_FromDevice(rec, wire.data(), wire.size(), /*littleEndian=*/false);

    EXPECT_EQ(rec.Result, 0x11111111);
    EXPECT_EQ(rec.ScreenFlags, SCREEN_FLAG_NEW_SCREEN);
    EXPECT_EQ(rec.Answer, 0x22334455u);
    EXPECT_EQ(rec.ScreenKind, SCREEN_PARAMETERS);
    EXPECT_EQ(rec.Word16, 0x01020304u);
    EXPECT_EQ(rec.ItemCount, 5);
    // Carried fields keep the device's bytes.
    EXPECT_EQ(0, std::memcmp(rec.Word20.data(), wire.data() + 20, 4));
    EXPECT_EQ(0, std::memcmp(rec.Reserved28.data(), wire.data() + 28, 36));

    for (int i = 0; i < 5; ++i) {
        const te_TA_item& it = rec.Items[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(it.Code, ITEM_VALUE_ROW);
        EXPECT_EQ(it.Word4, 0x0A00 + i);
        EXPECT_EQ(it.Flags, FLAG_PRESENT | FLAG_NEW_VALUE);
        EXPECT_EQ(it.Number, static_cast<uint32_t>(100 + i));
        EXPECT_EQ(it.NameId, static_cast<uint32_t>(0x00010000 + i));
        EXPECT_EQ(it.UnitId, static_cast<uint32_t>(0x00020000 + i));
        EXPECT_EQ(it.ValueId, static_cast<uint32_t>(0x00030000 + i));
        EXPECT_EQ(it.TextString(), QString::number(800 + i) + QStringLiteral(" rpm"));
    }
    // Item 5 lies beyond the count: its words keep the device's bytes in memory.
    const uint8_t* item5 = wire.data() + 64 + 64 * 5;
    // A little-endian read of the wire bytes is what a field holds when its bytes are copied
    // without a swap. These checks show that item 5 was copied but not converted.
    EXPECT_EQ(static_cast<uint32_t>(rec.Items[5].Code), velstra::GetU32LE(item5));
    EXPECT_EQ(rec.Items[5].Flags, velstra::GetU16LE(item5 + 6));
    EXPECT_EQ(rec.Items[5].Number, velstra::GetU32LE(item5 + 8));
    EXPECT_EQ(0, std::memcmp(rec.Items[5].Text.data(), item5 + 20, 40));

    // Back to the device: the very same bytes.
    std::vector<uint8_t> back(TA_SIZE);
    te_TA_ToDevice(rec, back.data(), false);
    // Counted items are swapped back and item 5 goes out with the bytes it came in with, so the
    // output matches the wire byte for byte.
    EXPECT_EQ(back, wire);
}

TEST(OviraRecord, ItemCountIsLoweredTo1023InBothByteOrders)
{
    for (const bool littleEndian : {false, true}) {
        SCOPED_TRACE(littleEndian);
        // The wire order is the opposite of the flag's little-endian case, and the count of 2000
        // is above the limit while every item is filled.
        const std::vector<uint8_t> wire = MakeRecord(2000, TA_MAX_ITEMS, !littleEndian);
        te_TA rec;
        te_TA_FromDevice(rec, wire.data(), wire.size(), littleEndian);
        // The count is clamped to 1023, not rejected, and item 1022 is still converted: its Number
        // is 100 + 1022 = 1122.
        EXPECT_EQ(rec.ItemCount, 1023);
        EXPECT_EQ(rec.Items[1022].Number, 100u + 1022u);   // the last item is converted
        std::vector<uint8_t> back(TA_SIZE);
        te_TA_ToDevice(rec, back.data(), littleEndian);
        // The count written back is the clamped 1023, not the 2000 the device sent.
        EXPECT_EQ(velstra::GetU32(back.data() + 24, !littleEndian), 1023u);
        EXPECT_EQ(velstra::GetU32(back.data() + 64 + 64 * 1022 + 8, !littleEndian), 100u + 1022u);
    }
}

TEST(OviraRecord, LittleEndianDeviceIsNotSwapped)
{
    const std::vector<uint8_t> wire = MakeRecord(3, 3, false);
    te_TA rec;
    // With a little-endian wire and the flag set to true, nothing is swapped, so the round trip
    // returns the same bytes.
    te_TA_FromDevice(rec, wire.data(), wire.size(), true);
    EXPECT_EQ(rec.ScreenKind, SCREEN_PARAMETERS);
    EXPECT_EQ(rec.Items[2].UnitId, 0x00020002u);
    std::vector<uint8_t> back(TA_SIZE);
    te_TA_ToDevice(rec, back.data(), true);
    EXPECT_EQ(back, wire);
}

TEST(OviraRecord, CountBeyondTheReplyOrNegativeConvertsOnlyWhatIsThere)
{
    struct Case {
        const char* name;
        int32_t count;
        size_t length;
        int expectCount;
    };
    // A 256-byte reply (64 + 64 * 3) holds three whole items, so a count of 10 becomes 3. Adding
    // 20 bytes of a fourth item still gives 3. Under 64 bytes there are no items. A negative count
    // stays in ItemCount, but UsedItems treats it as 0.
    const Case cases[] = {
        {"count above the items the reply holds", 10, 64 + 64 * 3, 3},
        {"partial last item is not counted", 10, 64 + 64 * 3 + 20, 3},
        {"header only", 5, 64, 0},
        {"shorter than the header", 5, 10, 0},
        {"negative count", -4, TA_SIZE, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight items are filled before the cut, so the reply length alone decides how many
        // survive.
        const std::vector<uint8_t> wire = MakeRecord(c.count, 8, true, c.length);
        te_TA rec;
        // A record from before: nothing of it may survive.
        rec.Items[7].Code = ITEM_FAULT_CODE;
        rec.Items[7].Text.fill('x');
        rec.ScreenKind = 0xDEAD;
        te_TA_FromDevice(rec, wire.data(), wire.size(), false);
        // The count word occupies bytes 24 to 27, so a reply shorter than 28 bytes has no count,
        // and ItemCount must be 0.
        EXPECT_EQ(rec.ItemCount, c.length >= 28 ? c.expectCount : 0);
        EXPECT_EQ(rec.UsedItems(), std::max(0, c.expectCount));
        if (c.length < TA_SIZE) {
            EXPECT_EQ(rec.Items[7].Code, 0);
            EXPECT_EQ(rec.Items[7].Text[0], 0);
        }
        // ScreenKind occupies bytes 12 to 15, so with 10 bytes it must read 0, not the stale
        // 0xDEAD.
        if (c.length < 16) {
            EXPECT_EQ(rec.ScreenKind, 0u);
        }
        // Only used items are compared, so a negative count checks none of them.
        for (int i = 0; i < rec.UsedItems(); ++i)
            EXPECT_EQ(rec.Items[i].Number, static_cast<uint32_t>(100 + i));
    }
}

TEST(OviraRecord, ItemTextStaysInsideItsField)
{
    te_TA_item it;
    // With no terminator, TextString must stop at the 40-byte field end rather than run on into
    // ValueId.
    it.Text.fill('A');          // 40 bytes, no terminator
    it.ValueId = 0x12345678;
    EXPECT_EQ(it.TextString(), QString(40, QLatin1Char('A')));

    // 45 characters are cut to 39 so that byte 39 holds a terminator. ValueId stays unchanged,
    // which shows the write stayed inside the field.
    it.SetTextString(QString(45, QLatin1Char('7')));
    EXPECT_EQ(it.TextString(), QString(39, QLatin1Char('7')));
    EXPECT_EQ(it.Text[39], 0);
    EXPECT_EQ(it.ValueId, 0x12345678u);

    // A short text zero-fills the rest of the field, so no bytes remain from the earlier
    // 39-character text.
    it.SetTextString(QStringLiteral("12.5"));
    EXPECT_EQ(it.TextString(), QStringLiteral("12.5"));
    for (size_t i = 4; i < TA_TEXT_SIZE; ++i)
        EXPECT_EQ(it.Text[i], 0) << i;

    it.SetTextString(QStringLiteral("Č 5 °C"));   // code page 1250 on the wire
    EXPECT_EQ(it.Text[0], 0xC8);
    EXPECT_EQ(it.TextString(), QStringLiteral("Č 5 °C"));
}

TEST(OviraMainRecord, SlotsTextIdsAndOptionsInTheDevicesOrder)
{
    for (const bool littleEndian : {false, true}) {
        SCOPED_TRACE(littleEndian);
        // Slot words start at byte 8, text ids at byte 68 and options at byte 128, each 4 bytes
        // per slot.
        uint8_t raw[OVIRA_MAIN_SIZE] = {};
        velstra::PutU32(raw + 8 + 4 * 0, 1, !littleEndian);
        velstra::PutU32(raw + 8 + 4 * 3, 0x100, !littleEndian);
        velstra::PutU32(raw + 68 + 4 * 3, 0x00000013, !littleEndian);
        velstra::PutU32(raw + 128 + 4 * 3, OPTION_LOGGING | OPTION_PARAM_LIST, !littleEndian);
        const tOVIRA_main m = tOVIRA_main::FromBytes(raw, sizeof raw);
        std::vector<int> offered;
        for (int k = 0; k < OVIRA_SLOT_COUNT; ++k)
            if (m.OffersSlot(k))
                offered.push_back(k);
        // Only slots with a nonzero word are offered: slot 0 has 1 and slot 3 has 0x100.
        EXPECT_EQ(offered, (std::vector<int>{0, 3}));
        EXPECT_EQ(m.EntryTextId(3, littleEndian), 0x13u);
        EXPECT_EQ(m.EntryOptions(3, littleEndian), OPTION_LOGGING | OPTION_PARAM_LIST);
        // An index past the last slot, or a negative one as on the next line, yields 0 rather than
        // reading outside the record.
        EXPECT_EQ(m.Entry(15, littleEndian), 0);    // no slot 15
        EXPECT_EQ(m.EntryTextId(-1, littleEndian), 0u);
        EXPECT_TRUE(m.OffersProcedure());
    }
}

TEST(OviraMainRecord, OfferTestCoversTheSixteenWordsOnly)
{
    uint8_t raw[OVIRA_MAIN_SIZE] = {};
    EXPECT_FALSE(tOVIRA_main::FromBytes(raw, sizeof raw).OffersProcedure());
    // Counting 4-byte words from byte 8, byte 68 starts word 15, the sixteenth word, so the test
    // covers bytes 8 to 71.
    raw[68] = 1;   // the first text id is the sixteenth word
    EXPECT_TRUE(tOVIRA_main::FromBytes(raw, sizeof raw).OffersProcedure());
    raw[68] = 0;
    // Byte 72 starts the seventeenth word, and bytes 0 to 7 lie before the first word, so none of
    // these bytes make OffersProcedure true.
    raw[72] = 1;   // the second text id is not looked at
    raw[0] = raw[7] = 0xFF;
    EXPECT_FALSE(tOVIRA_main::FromBytes(raw, sizeof raw).OffersProcedure());
    // A short copy leaves the rest zero.
    EXPECT_FALSE(tOVIRA_main::FromBytes(raw, 8).OffersProcedure());
}
