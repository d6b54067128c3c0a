#pragma once
// Belvane's text tables: every user-visible text of the bar and its dialogs,
// looked up by number in the current language. Four languages have tables
// of their own (Czech, English, Italian, German); the other four of the
// suite's eight show the English texts under their own key and code.
#include "common/LangTable.h"
#include <QString>
#include <array>
#include <cstdint>

namespace belvane {

// One table entry (the shared lookup's entry type); a table ends with the
// entry whose number is -1.
using lang_text_t = velstra::lang_text_t;

// One language of the list.
struct lang_def_t {
    const char* name;          // as the settings dialog lists it, UTF-8
    int32_t key;               // the language bit
    const char* code;          // two letters ("/lang=" of the updater, description keys)
    const lang_text_t* table;  // the table the language uses

    QString Name() const { return QString::fromUtf8(name); }
    QString Code() const { return QString::fromLatin1(code); }
};

// The eight languages in the order of the settings dialog's list: Czech,
// English, Italian, German, Polish, Hungarian, French, Spanish.
extern const std::array<lang_def_t, 8> LangList;

// Key 0 selects Czech; the key of a language selects it; any other value
// (a combination of bits too) selects English. Czech is current until the
// first call. Called on the main thread; the lookups are safe on any thread.
void LangSelect(int key);

// The current language's key, code and position in LangList.
int GetLangKey();
QString GetLangCode();
int GetLangPosition();

// The text of the first entry with that number in the current table; "ERR"
// when the table has none.
QString GetLangText(int number);
// The same text, for places that hand it on as 8-bit text: the conversion to
// Windows-1250 is made where the text leaves the program.
QString GetLangTextA(int number);

} // namespace belvane
