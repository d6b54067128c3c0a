#pragma once
// The sub-menu screen of the classic session (screen kind 0x100000B): the
// entries the device offers (items with flag bit 0), and the answer once
// the user chose one or went back.
#include "pivella/ScreenText.h"

#include <vector>

namespace pivella {

// keyState of a chosen entry: this bit plus the entry's item number.
inline constexpr int kKeySubMenu = 0x40000;

struct TSubMenuEntry {
    QString caption;   // the dictionary text of the item's text id (plain)
    uint32_t tag = 0;  // the item's number
};

// The entries of a new sub-menu screen: items from 0 while below the bound
// and their code is not 0, those with flag bit 0 only.
std::vector<TSubMenuEntry> SubMenuEntries(const uint8_t* record, int items, const TTextLookup& lookup);

// The key of a click on an entry.
int SubMenuKey(uint32_t tag);

// The answer of every sub-menu record: a chosen entry answers 1 with its key
// as the status word; Back (any other key) answers -5 and leaves the status
// as it is; no key answers 0. Returns whether the list is emptied.
bool SubMenuAnswer(uint8_t* record, int keyState);

} // namespace pivella
