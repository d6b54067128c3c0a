#pragma once
// Zozer's text tables: every text the oscilloscope shows in its own words,
// looked up by number in Czech or English.
#include <QByteArray>
#include "common/LangTable.h"
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace zozer {

// One table entry (the shared lookup's entry type); a table ends with the
// entry whose number is -1.
using lang_text_t = velstra::lang_text_t;

// Each table holds the texts 0 to 188 in number order and the end entry.
inline constexpr int LangTextCount = 189;
using lang_table_t = std::array<lang_text_t, LangTextCount + 1>;

extern const lang_table_t LangTableCzech;
extern const lang_table_t LangTableEnglish;

// 2, 4, 8 and 16 select English and keep the code; every other code selects
// Czech and sets the code to 1. Called on the main thread at start.
void LangSelect(int code);

// The text with that number in the selected table; "ERR" for a number the
// table does not hold and before a language was selected. Any thread.
QString GetLangText(int number);

// The same text in Windows-1250, for callers that work with 8-bit texts.
QByteArray GetLangTextA(int number);

// A text the tables do not hold (a reason of this program's own), in the
// language of the selected table: Czech for Czech, English for the rest.
QString LangPick(const char* english, const char* czech);

// A failure's reason as the user reads it. Reasons travel in the C
// library's words, as the log keeps them ("<file>: No such file or
// directory"), or in Qt's for a file device; where one ends with such a
// system reason, that reason comes in the program's language
// (platform::SystemReason); the rest stays.
QString UserReason(const QString& reason);

// The language code in force (1 before the first selection).
int LangCurrentCode();

// The selected table; nullptr before the first selection.
const lang_text_t* LangCurrentTable();

// A file-dialog filter text of the tables ("Description|*.ext|..." pairs) as
// the file dialog's name filters, one per pair: "Description (*.ext)". A
// description that already ends with its pattern in parentheses ("Zozer Data
// File (*.sdf)") is taken as it stands.
QStringList FileDialogFilters(const QString& text);

} // namespace zozer
