#pragma once
// The text-table lookup that every program's Lang uses. A program keeps its
// own tables, language list and selection rule; the entry type and the
// lookup are this one, so "ERR" and the end marker mean the same everywhere.
#include <QString>
#include <cstdint>

namespace velstra {

// One table entry; a table ends with the entry whose number is -1.
struct lang_text_t {
    int32_t number;
    const char* text; // UTF-8
};

// The text of the first entry with that number; "ERR" for no table, for the
// end marker's number -1 and for a number the table does not hold.
QString LangLookup(const lang_text_t* table, int number);

} // namespace velstra
