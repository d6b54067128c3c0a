#pragma once
// The system's reason for a failed call (an errno value), in the words of
// the language the program shows. A box that tells the user why a file
// could not be written says "Přístup odepřen" in a Czech program, not the
// C library's "Permission denied". Reasons the suite's files and links meet
// have texts of their own in Czech and English; other languages read the
// English ones, and a reason without a text reads as the C library gives it.
// Log lines keep the C library's English (SystemReasonForLog).
#include <QString>

namespace platform {

// The language for SystemReason, as a program's language bit (1 Czech,
// 2 English, 4 Italian, ...). velstra::UseQtTranslations sets it whenever a
// program chooses its language; before that the reasons are English.
void SetSystemReasonLanguage(int languageBit);

// The reason for `err` in the program's language.
QString SystemReason(int err);

// The C library's own text, for log lines.
QString SystemReasonForLog(int err);

} // namespace platform
