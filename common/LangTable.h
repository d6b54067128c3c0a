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

// Qt's own texts (standard buttons, the file, print and colour dialogs, its
// error texts) in the language the program shows, from the system's Qt
// catalogues (Debian qt6-translations-l10n). `languageBit` is the language
// of the table the program chose (1 Czech, 2 English, 4 Italian, 8 German,
// 16 Polish, 32 Hungarian, 64 French, 128 Spanish); each program's
// LangSelect calls this, so Qt follows every change of language. English,
// an unknown bit or a missing catalogue leaves Qt's English. Widgets shown
// at the time receive a language change. Without an application object it
// does nothing; from another thread it is done on the application's. The
// system's reasons shown to the user (platform::SystemReason) follow the
// same language, also without an application object.
void UseQtTranslations(int languageBit);
// The language code of a language bit ("cs", "en", ...); "en" for others.
QString QtLanguageCode(int languageBit);

} // namespace velstra
