#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velstra {

enum LogLevel { LOG_DEBUG = 0, LOG_INFO = 1, LOG_WARNING = 2, LOG_ERROR = 3 };

// Builds one log line ("LEVEL: CATEGORY: text   (in file (line): Class::Method) ")
// and hands it to the platform's debug log. Any thread; runs of identical lines
// of one category are collapsed (the only state, kept under a lock).
void WriteLog(int level, const QString& category, const char* file, const char* function, int line,
              const QString& text);

// The log line as WriteLog builds it (for tests and for callers that show it).
QString FormatLogLine(int level, const QString& category, const char* file, const char* function, int line,
                      const QString& text);

// "Class::Method" of the compiler's full name of a function
// (__PRETTY_FUNCTION__), as a log line names it: without the return type,
// the namespaces (the leading parts that begin with a small letter, and the
// anonymous one), the parameters and what a lambda inside the function adds;
// a free function keeps its name alone.
QByteArray LogFunctionName(const char* prettyFunction);

// The suite folder: registry value VelstraDir under Software/Morvek; when
// empty, the program's own folder if Belvane.ini lies beside it, else the
// default suite folder; created and written back. Paths end with "/".
QString GetSuiteDir();
QString GetDefaultSuiteDir();
// True when the registry holds the path (with its "/") as written: any
// letters (the registry file turns UTF-8 for those Windows-1250 lacks).
bool SetSuiteDir(const QString& path);

// "%d.%.2d" of the program's file version, "???" when there is none.
QString GetProgramVersion();
QString FormatProgramVersion(uint32_t fileVersion);

// The rights holder's line of the about boxes: the edition firm's or the
// maker's.
QString RightsLine(bool edition);

// The number, a blank and the form of the word for n; forms are "|"-separated
// (zero|one|two-to-four|five-and-more).
QString PluralText(int n, const QString& forms);

// Item of a list; an empty text for an index outside the list.
QString GetListString(const QStringList& list, int index);

QString CopyText(const QString& text);

} // namespace velstra

// Logs with the caller's file and line; `func` is "Class::Method" as the log shows it.
#define VLOG(level, category, func, text) \
    ::velstra::WriteLog((level), (category), __FILE__, (func), __LINE__, (text))

// Logs with the caller's own file, line and function: a helper that logs for
// others is a macro over this one, so that each line names where it was
// written.
#define VLOG_HERE(level, category, text)                                                       \
    ::velstra::WriteLog((level), (category), __FILE__,                                          \
                        ::velstra::LogFunctionName(__PRETTY_FUNCTION__).constData(), __LINE__, (text))
