#pragma once
// Pivotra's text tables: every user-visible text that is not a fixed log or
// error text, looked up by number in the current language.
#include "common/LangTable.h"
#include <QString>
#include <array>
#include <cstdint>

namespace pivotra {

// One table entry (the shared lookup's entry type); a table ends with the
// entry whose number is -1.
using lang_text_t = velstra::lang_text_t;

// One language of the list.
struct lang_def_t {
    const char* name;          // the language's own name, UTF-8
    int32_t bit;               // the language bit
    const char* code;          // two letters
    const lang_text_t* table;  // the language's text table

    QString Name() const { return QString::fromUtf8(name); }
    QString Code() const { return QString::fromLatin1(code); }
};

// The eight languages: Czech, English, Italian, German, Polish, Hungarian,
// French, Spanish (bits 1, 2, 4, ..., 128).
extern const std::array<lang_def_t, 8> LangList;

// Makes the table of the language with that bit current. 2, 4, 8, 16, 32, 64
// and 128 select their own language; every other value (1, 0, a sum of bits,
// a value above 128) selects Czech and sets the current bit to 1. Called on
// the main thread before the workers start.
void LangSelect(int bit);

// The text with that number in the current language; "ERR" before the first
// LangSelect and for a number the table does not hold. Any thread.
QString GetLangText(int number);

// The current language bit (1 at program start).
int LangCurrentBit();

// The current table; nullptr before the first LangSelect.
const lang_text_t* LangCurrentTable();

} // namespace pivotra
