#pragma once
// Pivella's text tables: every text the classic starter shows that is not a
// fixed message, looked up by number in the selected language (Czech,
// English or Polish).
#include <QByteArray>
#include "common/LangTable.h"
#include <QString>
#include <cstdint>

namespace pivella {

// One table entry (the shared lookup's entry type); a table ends with the
// entry whose number is -1.
using lang_text_t = velstra::lang_text_t;

// Selects the table for a language code. 2, 4, 8 and 32 select English and
// keep the code; 16 selects Polish and keeps the code; every other code
// (1, 64, 128, 0 ...) selects Czech and sets the code to 1. Called on the
// main thread at start, before any worker asks for a text.
void LangSelect(int code);

// The text with that number in the selected table; "ERR" before the first
// LangSelect and for a number the table does not hold. Any thread.
QString GetLangText(int number);

// The same text in the 8-bit code page (Windows-1250).
QByteArray GetLangTextA(int number);

// The kept language code (1 at start): a single language bit that the main
// window tests against the languages the device offers.
int LangCode();

// The three tables, for tests: 0 Czech, 1 English, 2 Polish.
const lang_text_t* LangTable(int index);

} // namespace pivella
