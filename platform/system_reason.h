#pragma once
// The system's reason for a failed call (an errno value), in the words of
// the language the program shows. A box that tells the user why a file
// could not be written says "Přístup odepřen" in a Czech program, not the
// C library's "Permission denied". The reasons the suite's files and links
// meet have texts of their own in each of the eight languages of the text
// tables (Czech, English, Italian, German, Polish, Hungarian, French,
// Spanish), worded as that language's desktop words them; a reason without
// a text of its own is "System error" and its number in the program's
// language (in English the C library's words, where it has them). Log lines
// keep the C library's English (SystemReasonForLog), whatever the locale
// the process runs in.
#include <QString>

namespace platform {

// The language for SystemReason, as a program's language bit (1 Czech,
// 2 English, 4 Italian, 8 German, 16 Polish, 32 Hungarian, 64 French,
// 128 Spanish; any other bit reads English). velstra::UseQtTranslations
// sets it whenever a program chooses its language, with the bit of the
// table the program shows (a program that shows English for a language
// without a table of its own gives English); before that the reasons are
// English.
void SetSystemReasonLanguage(int languageBit);

// The reason for `err` in the program's language.
QString SystemReason(int err);

// The C library's own text, for log lines.
QString SystemReasonForLog(int err);

// While an object of this kind lives, SystemReason on its thread gives the
// C library's English: for a call whose failure texts go only to the log
// (a cache written in passing), so that those lines read as every log line.
class ReasonsForLog {
public:
    ReasonsForLog();
    ~ReasonsForLog();
    ReasonsForLog(const ReasonsForLog&) = delete;
    ReasonsForLog& operator=(const ReasonsForLog&) = delete;
};

// A reason as the C library or Qt gives it (QFile::errorString: in English,
// or in the C library's words for the process's locale) in the program's
// language: one of the reasons with texts of their own as SystemReason
// gives it, any other text as it is.
QString SystemReasonOfText(const QString& cLibraryText);

// Reasons of the suite's own file rules, for which the system has no
// number, in the program's language.
enum class FileRule {
    NotRegularFile,   // a link, a folder or a special file stands under the name
    HeldByAnother,    // another program kept the file locked for the whole wait
};
QString SystemReason(FileRule rule);

} // namespace platform
