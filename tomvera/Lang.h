#pragma once
// The archive's text tables: every text Tomvera shows, looked up by number
// in the selected language.
#include "common/LangTable.h"
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace tomvera {

// One table entry (the shared lookup's entry type); a table ends with the
// entry whose number is -1.
using lang_text_t = velstra::lang_text_t;

// The Czech table holds 0 to 269; the English one the same but 123.
inline constexpr int LangCzechCount = 273;
inline constexpr int LangEnglishCount = 272;
extern const std::array<lang_text_t, LangCzechCount + 1> LangTableCzech;
extern const std::array<lang_text_t, LangEnglishCount + 1> LangTableEnglish;

// One entry of the language list: display name, language bit, code, table.
struct lang_entry_t {
    const char* name;
    int bit;
    const char* code;
    const lang_text_t* table;
};
inline constexpr int LangEntryCount = 6;
// Česky, English, Italiano, Deutsch, Polski, Magyar, in this order. Italiano
// and Deutsch use the English table, as Polski and Magyar do.
extern const std::array<lang_entry_t, LangEntryCount> LangList;

// Selects the entry whose bit equals `bit`; 0 counts as 1 (Czech), a bit not
// in the list selects English (2). Czech is selected until the first call.
// Main thread, at start.
void LangSelect(int bit);

// Index of the selected entry in LangList.
int LangSelected();

// The text of that number in the selected table; "ERR" when it has none.
QString GetLangText(int number);

// The same text in Windows-1250, for 8-bit texts and format calls.
QByteArray GetLangTextA(int number);

} // namespace tomvera
