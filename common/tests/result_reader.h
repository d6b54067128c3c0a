#pragma once
// A small reader of the INI texts the starters write (fault protocols and
// log heads), written from the file form itself: "[name]" lines open a
// section, "key=value" lines follow, every line ends with CR LF, text is
// Windows-1250. It keeps the order of sections and keys as they stand in the
// file, so tests can check order as well as values. Independent of the
// writers' own code on purpose.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace resultreader {

struct Section {
    QString name;
    std::vector<std::pair<QString, QString>> keys;

    QStringList keyNames() const
    {
        QStringList out;
        for (const auto& k : keys)
            out << k.first;
        return out;
    }
    QString value(const QString& key) const
    {
        for (const auto& k : keys)
            if (k.first == key)
                return k.second;
        return QStringLiteral("<missing>");
    }
    bool has(const QString& key) const
    {
        for (const auto& k : keys)
            if (k.first == key)
                return true;
        return false;
    }
};

// Windows-1250 to text, the few letters the tests use beyond ASCII.
inline QString Decode(const QByteArray& bytes)
{
    QString out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case 0x8A: out += QChar(0x0160); break;   // Š
        case 0x9A: out += QChar(0x0161); break;   // š
        case 0xE8: out += QChar(0x010D); break;   // č
        case 0xC8: out += QChar(0x010C); break;   // Č
        case 0xE1: out += QChar(0x00E1); break;   // á
        case 0xED: out += QChar(0x00ED); break;   // í
        case 0xF8: out += QChar(0x0159); break;   // ř
        case 0xE9: out += QChar(0x00E9); break;   // é
        case 0xEC: out += QChar(0x011B); break;   // ě
        case 0xFD: out += QChar(0x00FD); break;   // ý
        case 0x9E: out += QChar(0x017E); break;   // ž
        case 0xF9: out += QChar(0x016F); break;   // ů
        case 0xB0: out += QChar(0x00B0); break;   // °
        default:
            out += c < 0x80 ? QChar(c) : QChar(0xFFFD);
        }
    }
    return out;
}

struct Ini {
    std::vector<Section> sections;
    bool crlf = true;        // every line ended with CR LF
    QStringList stray;       // lines that are neither sections, keys nor empty

    QStringList names() const
    {
        QStringList out;
        for (const Section& s : sections)
            out << s.name;
        return out;
    }
    const Section* find(const QString& name) const
    {
        for (const Section& s : sections)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    QString value(const QString& section, const QString& key) const
    {
        const Section* s = find(section);
        return s ? s->value(key) : QStringLiteral("<no section>");
    }
};

inline Ini Parse(const QByteArray& bytes)
{
    Ini ini;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = bytes.size();
        QByteArray raw = bytes.mid(pos, end - pos);
        if (raw.endsWith('\r'))
            raw.chop(1);
        else
            ini.crlf = false;
        pos = end + 1;
        const QString line = Decode(raw);
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            ini.sections.push_back(Section{line.mid(1, line.size() - 2), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || ini.sections.empty()) {
            ini.stray << line;
            continue;
        }
        ini.sections.back().keys.emplace_back(line.left(eq), line.mid(eq + 1));
    }
    return ini;
}

// A parameter log split as a reader of the format does: the head up to the
// HeadSize its [GENERAL] names, then CR LF lines of ";"-ended cells (the
// header line first).
struct LogFile {
    QByteArray bytes;
    Ini head;
    int headSize = -1;
    QList<QByteArray> lines;

    explicit LogFile(const QByteArray& all) : bytes(all)
    {
        // [GENERAL] comes first: its HeadSize is within the first bytes.
        bool ok = false;
        headSize = Parse(all.left(4096)).value(QStringLiteral("GENERAL"), QStringLiteral("HeadSize")).toInt(&ok);
        if (!ok || headSize <= 0 || headSize > all.size())
            return;
        head = Parse(all.left(headSize));
        QByteArray rest = all.mid(headSize);
        while (!rest.isEmpty()) {
            const qsizetype end = rest.indexOf("\r\n");
            if (end < 0) {
                lines << rest;
                break;
            }
            lines << rest.left(end);
            rest = rest.mid(end + 2);
        }
    }
};

} // namespace resultreader
