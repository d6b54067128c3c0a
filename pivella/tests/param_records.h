/*
 * Builds a zeroed 65536-byte parameter screen record for tests. The constructor writes the kind,
 * new-screen flag and status header words. Add fills the next item slot and rewrites the item
 * count. The other members read or patch items and header words in place.
 */
#pragma once
// Builds parameter screen records for the tests: header words in host order
// (as the window gets them), items big-endian.
#include "common/byte_order.h"
#include "pivella/ParamScreen.h"
#include "pivella/ScreenExchange.h"

#include <cstring>
#include <string>
#include <vector>

namespace pivella::testing {

struct TRecordBuilder {
    // Everything starts zeroed, so fields and text padding that no call writes stay zero.
    std::vector<uint8_t> rec = std::vector<uint8_t>(65536, 0);
    int count = 0;

    TRecordBuilder(uint32_t kind, bool newScreen, uint32_t status = 0)
    {
        SetScreenWord(rec.data(), kScreenKind, kind);
        SetScreenWord(rec.data(), kScreenFlags, newScreen ? 1 : 0);
        SetScreenWord(rec.data(), kScreenStatus, status);
    }
    // Slots are fixed size after the header; for example, item 2 starts at kScreenHeaderSize + 2 *
    // kScreenItemSize.
    uint8_t* Item(int i) { return rec.data() + kScreenHeaderSize + size_t(i) * kScreenItemSize; }
    // Appends an item; returns its index.
    int Add(uint16_t flags, int32_t number, uint32_t textId, uint32_t unitId, const std::string& text,
            uint32_t valueId = 0)
    {
        uint8_t* p = Item(count);
        velstra::PutU32BE(p + kItemCode, 0x11);
        velstra::PutU16BE(p + kItemFlags, flags);
        velstra::PutU32BE(p + kItemNumber, static_cast<uint32_t>(number));
        velstra::PutU32BE(p + kItemTextId, textId);
        velstra::PutU32BE(p + kItemUnitId, unitId);
        // Text longer than kItemTextSize is cut off; shorter text leaves the rest of the fresh
        // slot zero.
        std::memcpy(p + kItemText, text.data(), std::min(text.size(), kItemTextSize));
        velstra::PutU32BE(p + kItemValueId, valueId);
        // The count is rewritten on every add, so the header always matches the items added so
        // far.
        SetScreenWord(rec.data(), kScreenItemCount, uint32_t(++count));
        return count - 1;
    }
    uint16_t Flags(int i) { return velstra::GetU16BE(Item(i) + kItemFlags); }
    void SetFlags(int i, uint16_t f) { velstra::PutU16BE(Item(i) + kItemFlags, f); }
    // Stored as raw 32 bits, so the cast restores negative numbers; for example, -1 round-trips
    // through 0xFFFFFFFF.
    int32_t Number(int i) { return static_cast<int32_t>(velstra::GetU32BE(Item(i) + kItemNumber)); }
    void SetText(int i, const std::string& text)
    {
        // Clearing first keeps a shorter new text from leaving the tail of the old one.
        std::memset(Item(i) + kItemText, 0, kItemTextSize);
        std::memcpy(Item(i) + kItemText, text.data(), std::min(text.size(), kItemTextSize));
    }
    void SetNewScreen(bool on) { SetScreenWord(rec.data(), kScreenFlags, on ? 1 : 0); }
    int32_t AnswerWord() { return static_cast<int32_t>(ScreenWord(rec.data(), kScreenAnswer)); }
    uint32_t Status() { return ScreenWord(rec.data(), kScreenStatus); }
};

} // namespace pivella::testing
