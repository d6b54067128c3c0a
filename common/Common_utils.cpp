#include "common/Common_utils.h"
#include "platform/debuglog.h"
#include "platform/version.h"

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

void WriteLog(int level, const QString& category, const char* file, const char* function, int line,
              const QString& text)
{
    platform::DebugLog(FormatLogLine(level, category, file, function, line, text));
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
