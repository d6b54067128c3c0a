#pragma once
// Whether a debug-log line names the place that wrote it: the file it names
// is in the source tree, the line it names is part of a logging call there,
// and the function it names is the one that holds that line. With `text`, the
// call's own text starts with it (its first literal is within the call).
#include "testsupport/testsupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace pivella_test {

// The logging calls of Pivella's sources.
inline const char* const kLogCalls[] = {"VLOG_HERE(", "SESSION_DEBUG(", "DOWNLOAD_DEBUG(", "RESULT_LOG("};

inline void ExpectNamesItsSource(const QString& logLine, const QString& text = QString())
{
    SCOPED_TRACE(logLine.toStdString());
    // "LEVEL: CATEGORY: text   (in FILE (LINE): FUNCTION) "
    static const QRegularExpression shape(QStringLiteral("^\\w+: [^:]*: .*   \\(in (.+) \\((\\d+)\\): (.+)\\) $"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = shape.match(logLine);
    ASSERT_TRUE(m.hasMatch());
    const QString file = m.captured(1);
    const int line = m.captured(2).toInt();
    const QString function = m.captured(3);
    QFile source(testsupport::SourceDir() + QLatin1Char('/') + file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << "no such source: " << file.toStdString();
    const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(line, 1);
    ASSERT_LE(line, lines.size());
    // One compiler names a call's first line, another its last: the call
    // begins on the line named or on one of the three before it.
    int call = -1;
    for (int at = line; at >= std::max(1, line - 3) && call < 0; --at)
        for (const char* name : kLogCalls)
            if (lines[at - 1].contains(QLatin1String(name)))
                call = at;
    ASSERT_GT(call, 0) << "no logging call at " << file.toStdString() << ":" << line;
    if (!text.isEmpty()) {
        bool found = false;
        for (int at = call; at <= std::min<int>(lines.size(), call + 3) && !found; ++at)
            found = lines[at - 1].contains(QLatin1Char('"') + text);
        EXPECT_TRUE(found) << "the call at line " << call << " does not write \"" << text.toStdString() << "\"";
    }
    // The function: the nearest definition above the call begins at the
    // line's start (bodies are indented).
    int definition = call - 1;
    while (definition >= 1) {
        const QString& l = lines[definition - 1];
        if (!l.isEmpty() && l.at(0).isLetter() && !l.startsWith(QLatin1String("namespace")))
            break;
        --definition;
    }
    ASSERT_GE(definition, 1);
    const QString head = lines[definition - 1];
    const bool member = function.contains(QLatin1String("::"));
    EXPECT_TRUE(head.contains((member ? QString() : QStringLiteral(" ")) + function + QLatin1Char('(')))
        << "the function named, " << function.toStdString() << ", is not the one at line " << definition << ": "
        << head.toStdString();
}

// Every captured line of that category names its own source (a line that
// tells how often the one before was repeated names that line's); the lines
// are returned for further checks.
inline QStringList ExpectEachLineNamesItsSource(const QStringList& captured, const QString& category)
{
    QStringList out;
    for (const QString& l : captured) {
        if (!l.contains(QStringLiteral(": ") + category + QStringLiteral(": ")))
            continue;
        ExpectNamesItsSource(l);
        out << l;
    }
    return out;
}

} // namespace pivella_test
