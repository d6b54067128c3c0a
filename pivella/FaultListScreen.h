#pragma once
// The fault list screen of the classic session (screen kinds 0x1000007 and
// 0x1000008): one rich-text entry per fault item with its running number,
// its code as the item's flags ask for it and its dictionary texts, and one
// plain line per fault for copying, saving and printing.
#include "pivella/ScreenText.h"

#include <QStringList>
#include <vector>

namespace pivella {

// Fault item fields (big-endian): code word at 0, fault code at 4, flags
// word at 8, text ids 1..3 at 12, 16 and 20.
uint32_t FaultCode(const uint8_t* record, int i);
uint32_t FaultFlags(const uint8_t* record, int i);
uint32_t FaultTextId(const uint8_t* record, int i, int which);   // which 1..3

// The code text of a fault: the P/C/B/U letter form (flag bits 0 and 6),
// the numeric forms (bits 1 to 5), and with a first text the decimal P/U
// form (bits 3 and 4) and the numeric form behind it (bit 14).
QString FaultCodeText(uint32_t flags, uint32_t code, uint32_t textId1);
QString FaultCodeText(int index, const uint8_t* record);

// The one line shown when the unit reports no fault (in every language).
inline constexpr const char* kNoFaultsText = "Žádne závady nenalezeny.";

struct TFaultEntry {
    QString caption;   // rich text; device texts escaped
    int height = 50;
    int tag = 0;
    bool selectable = true;
    bool centred = false;   // the no-fault entry is centred, faults sit at the left
};

struct TFaultList {
    std::vector<TFaultEntry> entries;
    QStringList lines;   // faultLines
};

// Builds the list of a new fault screen: `items` is the bound of the record
// (the header's count, cut to what the device sent); `itemWidth` the width
// of an entry (its height grows with the caption's length); `unknownText`
// the text of a fault without a known first text.
TFaultList BuildFaultList(const uint8_t* record, int items, const TTextLookup& lookup, int itemWidth,
                          const QString& unknownText);

// The answer of every fault record: -5 once a key was pressed (Back), else 0.
// Returns whether the list is emptied.
bool FaultListAnswer(uint8_t* record, int keyState);

} // namespace pivella
