#include "common/Common_utils.h"
#include "platform/debuglog.h"
#include "platform/version.h"
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>

namespace velstra {

static const char* LevelName(int level)
{
    switch (level) {
    case LOG_DEBUG: return "DEBUG";
    case LOG_INFO: return "INFO";
    case LOG_WARNING: return "WARNING";
    case LOG_ERROR: return "ERROR";
    default: return "ERROR";
    }
}

QString FormatLogLine(int level, const QString& category, const char* file, const char* function, int line,
                      const QString& text)
{
    QString s;
    s.reserve(64 + text.size());
    s += QLatin1String(LevelName(level));
    s += QLatin1String(": ");
    s += category;
    s += QLatin1String(": ");
    s += text;
    s += QLatin1String("   (in ");
    s += QString::fromUtf8(file ? file : "");
    s += QLatin1String(" (");
    s += QString::number(line);
    s += QLatin1String("): ");
    s += QString::fromUtf8(function ? function : "");
    s += QLatin1String(") ");
    return s;
}

QByteArray LogFunctionName(const char* prettyFunction)
{
    QByteArray name(prettyFunction ? prettyFunction : "");
    // The anonymous namespace, as either compiler writes it.
    for (const char* anonymous : {"(anonymous namespace)::", "{anonymous}::"})
        name.replace(anonymous, "");
    // The parameters and whatever follows them (a lambda's own parts, a
    // const): from the first parenthesis on. A clang lambda is
    // "auto Class::Method(...)::(anonymous class)::operator()() const".
    const qsizetype open = name.indexOf('(');
    if (open >= 0)
        name.truncate(open);
    // The return type: up to the last blank outside template brackets.
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name.at(i);
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == ' ' && depth <= 0)
            start = i + 1;
    }
    name = name.mid(start);
    // The namespaces: leading parts that begin with a small letter.
    QList<QByteArray> parts = name.split(':');
    parts.removeAll(QByteArray());
    auto isNamespace = [](const QByteArray& part) {
        return !part.isEmpty() && std::islower(static_cast<unsigned char>(part.at(0)));
    };
    while (parts.size() > 1 && isNamespace(parts.front()))
        parts.removeFirst();
    return parts.join("::");
}

namespace {

// Identical lines in a row of one category: the first kFullRepeats go out as
// they are, the rest are counted and told as "… repeated N times" when another
// line of the category comes, and at least every kRepeatSummaryEvery while
// the repetition goes on. A peer that keeps provoking the same line cannot
// flood the log.
constexpr int kFullRepeats = 10;
constexpr auto kRepeatSummaryEvery = std::chrono::seconds(10);

struct RepeatState {
    QString line;
    int level = LOG_INFO;
    // Where the line was written: the summary names the same place.
    QByteArray file, function;
    int sourceLine = 0;
    uint64_t count = 0;        // times the line came in a row
    uint64_t suppressed = 0;   // of those, not written and not yet told
    std::chrono::steady_clock::time_point since;
};

std::mutex g_repeatMutex;
std::map<QString, RepeatState>& RepeatStates()
{
    static auto* states = new std::map<QString, RepeatState>;   // lives as long as any thread logs
    return *states;
}

// "LEVEL: CATEGORY: … repeated N times" ("1 time" for one) with the repeated
// line's source, as every line names its own.
QString RepeatSummary(const RepeatState& r, const QString& category)
{
    const QString times = r.suppressed == 1 ? QStringLiteral("time") : QStringLiteral("times");
    return FormatLogLine(r.level, category, r.file.constData(), r.function.constData(), r.sourceLine,
                         QChar(0x2026) + QStringLiteral(" repeated %1 ").arg(r.suppressed) + times);
}

} // namespace

void WriteLog(int level, const QString& category, const char* file, const char* function, int line,
              const QString& text)
{
    const QString formatted = FormatLogLine(level, category, file, function, line, text);
    QString summary;
    bool write = true;
    {
        std::lock_guard<std::mutex> lock(g_repeatMutex);
        RepeatState& r = RepeatStates()[category];
        const auto now = std::chrono::steady_clock::now();
        if (r.count > 0 && formatted == r.line) {
            ++r.count;
            if (r.count > kFullRepeats) {
                write = false;
                ++r.suppressed;
                if (now - r.since >= kRepeatSummaryEvery) {
                    summary = RepeatSummary(r, category);
                    r.suppressed = 0;
                    r.since = now;
                }
            }
        } else {
            if (r.suppressed > 0)
                summary = RepeatSummary(r, category);
            // A text of its own: `formatted` goes on to the log's sink, which
            // may keep it on another thread, and an implicitly shared text
            // whose last reference is dropped here by the next line of the
            // category must not be freed under that thread.
            r.line = QString(formatted.constData(), formatted.size());
            r.level = level;
            r.file = QByteArray(file ? file : "");
            r.function = QByteArray(function ? function : "");
            r.sourceLine = line;
            r.count = 1;
            r.suppressed = 0;
            r.since = now;
        }
    }
    if (!summary.isEmpty())
        platform::DebugLog(summary);
    if (write)
        platform::DebugLog(formatted);
}

QString FormatProgramVersion(uint32_t v)
{
    if (v == 0xFFFFFFFFu)
        return QStringLiteral("???");
    return QString::asprintf("%d.%.2d", static_cast<int>(v >> 16), static_cast<int>(v & 0xFFFF));
}

QString GetProgramVersion()
{
    return FormatProgramVersion(platform::FileVersion());
}

QString RightsLine(bool edition)
{
    return edition ? QStringLiteral("Copyright \u00A9 2026 Brenlow Diagnostics a.s.")
                   : QStringLiteral("Copyright \u00A9 2003-2026 Morvek s.r.o.");
}

QString PluralText(int n, const QString& forms)
{
    QString result = QString::number(n) + QLatin1Char(' ');
    int index;
    if (n == 0)
        index = 0;
    else if (n == 1)
        index = 1;
    else if (n < 5)
        index = 2;
    else
        index = 3;
    const QStringList parts = forms.split(QLatin1Char('|'));
    if (parts.size() >= index + 1)
        result += parts.at(index);
    return result;
}

QString GetListString(const QStringList& list, int index)
{
    if (index < 0 || index >= list.size())
        return QString();
    return list.at(index);
}

QString CopyText(const QString& text)
{
    return QString(text.constData(), text.size());
}

} // namespace velstra
