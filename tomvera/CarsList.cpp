/*
 * Reads a cars list from INI-like text. ParseSections splits the decoded text into sections in
 * file order. ParseCarsList takes name and date from INFO, then reads sections MANUF0, MANUF1 and
 * so on, each with its consecutive values ecu0, ecu1 and so on. SplitCarsEntry cuts one such entry
 * into up to three columns, and IsSingleNameComponent checks a name meant to be one path
 * component.
 */
#include "tomvera/CarsList.h"
#include "platform/codepage.h"
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace tomvera {

namespace {

// Three tabs join the up to three columns of one entry.
const QString kSeparator = QStringLiteral("\t\t\t");

// Sections in file order; keys lower-cased, the first of each name kept.
struct Section {
    QString name;
    QHash<QString, QString> values;
};

QString TrimBlanksLeft(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    return s.mid(i);
}

QString TrimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

// Lines before the first header are skipped. A line whose ']' is missing or comes first is read as
// a key line, not a header.
std::vector<Section> ParseSections(const QByteArray& content)
{
    std::vector<Section> out;
    const QString text = platform::FromFileText(content);
    Section* current = nullptr;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        // Only trailing whitespace is cut here, and TrimBlanksLeft later drops only spaces after
        // '=', so a value can still begin with a tab.
        const QString line = TrimRight(rawLine);
        const QString head = line.trimmed();
        if (head.startsWith(QLatin1Char('['))) {
            const qsizetype close = head.indexOf(QLatin1Char(']'));
            if (close > 0) {
                out.push_back(Section{head.mid(1, close - 1).trimmed().toLower(), {}});
                // current is reset after every push_back, so a pointer made stale when the vector
                // grows is never used.
                current = &out.back();
                continue;
            }
        }
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line with no '=' or with '=' as its first character carries no key and is skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        if (key.isEmpty() || current->values.contains(key))
            continue;
        current->values.insert(key, TrimBlanksLeft(line.mid(eq + 1)));
    }
    return out;
}

const Section* Find(const std::vector<Section>& sections, const QString& name)
{
    const QString lower = name.toLower();
    for (const Section& s : sections)
        if (s.name == lower)
            return &s;
    return nullptr;
}

} // namespace

CarsList ParseCarsList(const QByteArray& content)
{
    CarsList list;
    const std::vector<Section> sections = ParseSections(content);
    if (const Section* info = Find(sections, QStringLiteral("INFO"))) {
        list.name = info->values.value(QStringLiteral("name"));
        list.date = info->values.value(QStringLiteral("date"));
    }
    // Numbering must start at 0 and have no gaps: with MANUF0 and MANUF2 only MANUF0 is read. The
    // same holds for the ecu keys.
    for (int m = 0;; ++m) {
        const Section* s = Find(sections, QStringLiteral("MANUF") + QString::number(m));
        if (!s)
            break;
        CarsManufacturer manuf;
        manuf.name = s->values.value(QStringLiteral("name"));
        manuf.logo = s->values.value(QStringLiteral("logo"));
        for (int e = 0;; ++e) {
            const QString key = QStringLiteral("ecu") + QString::number(e);
            const auto it = s->values.constFind(key);
            if (it == s->values.constEnd())
                break;
            manuf.entries.push_back(*it);
        }
        list.manufacturers.push_back(std::move(manuf));
    }
    return list;
}

std::optional<CarsList> ReadCarsList(const QString& fileName)
{
    // An empty name, a missing file or a directory all give nullopt, the same as a failed open.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return std::nullopt;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseCarsList(f.readAll());
}

CarsColumns SplitCarsEntry(const QString& entry)
{
    CarsColumns c;
    const qsizetype first = entry.indexOf(kSeparator);
    if (first < 0) {
        c.c1 = entry;
        return c;
    }
    c.c1 = entry.left(first);
    const QString rest = entry.mid(first + kSeparator.size());
    // "a\t\t\t" gives c1 "a" with empty c2 and c3. "a\t\t\tb\t\t\tc\t\t\td" gives c3 "c\t\t\td",
    // since only two cuts are made.
    if (rest.isEmpty())
        return c;
    const qsizetype second = rest.indexOf(kSeparator);
    if (second < 0) {
        c.c2 = rest;
    } else {
        c.c2 = rest.left(second);
        c.c3 = rest.mid(second + kSeparator.size());
    }
    return c;
}

bool IsSingleNameComponent(const QString& name)
{
    // "." and ".." would name the current or parent directory rather than one entry.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20
            || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace tomvera
