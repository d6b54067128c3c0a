// Reads the simulator's content folder (readable UTF-8 text files).
#include "tools/devsim/content.h"
#include "platform/codepage.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <limits>

namespace devsim {

// Walks every manufacturer and adds up the sizes of their vehicle lists, so the result is the
// total number of vehicles in the whole set.
size_t ContentSet::vehicleCount() const
{
    size_t n = 0;
    for (const auto& m : manufacturers)
        n += m.vehicles.size();
    return n;
}

// Adds up links over every vehicle of every manufacturer. A type line naming several unit ids adds
// one link per id, so this can be larger than the number of type lines.
size_t ContentSet::linkCount() const
{
    size_t n = 0;
    for (const auto& m : manufacturers)
        for (const auto& v : m.vehicles)
            n += v.links.size();
    return n;
}

// Linear search that returns the first unit with this id, or null. LoadContentSet rejects a
// repeated id, so there is at most one match. The pointer points into units and is only usable
// while that vector is not resized or the set is not reassigned.
const UnitContent* ContentSet::unit(const QString& id) const
{
    for (const auto& u : units)
        if (u.id == id)
            return &u;
    return nullptr;
}

// Same linear search, by numeric key. Unit keys are unique because LoadContentSet rejects a
// repeated key.
const UnitContent* ContentSet::unitByKey(uint32_t key) const
{
    for (const auto& u : units)
        if (u.key == key)
            return &u;
    return nullptr;
}

// True as soon as any link of any vehicle names this unit with type index 102. A unit that has no
// links gives false.
bool ContentSet::isAutoDetectUnit(const QString& id) const
{
    for (const auto& m : manufacturers)
        for (const auto& v : m.vehicles)
            for (const auto& l : v.links)
                if (l.typeIndex == 102 && l.unitId == id)
                    return true;
    return false;
}

// Accepts 1 to 64 characters, each an ASCII letter or digit, '_' or '-'. The unicode() < 128 test
// shuts out non-ASCII letters that isLetterOrNumber alone would pass, so "eng-2" passes and "é"
// fails.
bool IsScriptName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    return true;
}

// Returns the first vehicle with this key, searching all manufacturers in load order. Vehicle keys
// are unique across all vehicle files because LoadContentSet checks them against vkeys.
const VehicleContent* ContentSet::vehicle(uint32_t key) const
{
    for (const auto& m : manufacturers)
        for (const auto& v : m.vehicles)
            if (v.key == key)
                return &v;
    return nullptr;
}

namespace {
// Words of a line, each with whether it began with a quote (a quoted word is
// never an attribute, even when it holds a '=').
QStringList SplitWords(const QString& line, bool* ok, std::vector<bool>* quoted)
{
    QStringList words;
    QString cur;
    // inWord marks an open word, inQuote an open quoted run, and startQuoted whether the word's
    // first character was a quote. A quote can also open mid-word: a"b c" gives the single word ab
    // c, with startQuoted false.
    bool inWord = false, inQuote = false, startQuoted = false;
    if (ok)
        *ok = true;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuote) {
            // Inside quotes, a backslash copies the next character literally, so \" puts a quote
            // into the word. A backslash that is the last character of the line is kept as is.
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                cur += line[++i];
            } else if (c == QLatin1Char('"')) {
                inQuote = false;
            } else {
                cur += c;
            }
            continue;
        }
        // Opening a quote starts the word even if nothing follows, so "" yields one empty word.
        if (c == QLatin1Char('"')) {
            if (!inWord)
                startQuoted = true;
            inQuote = true;
            inWord = true;
        } else if (c == QLatin1Char('#') && !inWord) {
            break;
        } else if (c.isSpace()) {
            if (inWord) {
                words << cur;
                if (quoted)
                    quoted->push_back(startQuoted);
            }
            cur.clear();
            inWord = false;
            startQuoted = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    // An unclosed quote reports failure through ok, but the partial word is still returned.
    if (inQuote && ok)
        *ok = false;
    // The last word has no trailing space to flush it, so it is added here.
    if (inWord) {
        words << cur;
        if (quoted)
            quoted->push_back(startQuoted);
    }
    return words;
}
} // namespace

// Public form of SplitWords that does not collect the quoted flags.
QStringList SplitContentLine(const QString& line, bool* ok)
{
    return SplitWords(line, ok, nullptr);
}

namespace {

// One parsed line: the keyword, its key=value attributes and its plain words.
struct Line {
    // Path as shown in error messages, such as menu/units.txt or dict/en.txt.
    QString file;
    // 1-based line number in the file, used in error messages.
    int number = 0;
    QString keyword;
    // Keys are lower-cased by readLines; values keep their case. A repeated key keeps its last
    // value.
    std::map<QString, QString> attrs;
    // Every word after the keyword that is not an attribute, in line order, including every word
    // that began with a quote.
    QStringList words;
};

// Writes error text into a caller-owned string, which may be null, and returns false from each
// check. Call sites can therefore write return r.fail(...) and stop at the first problem.
class Reader {
public:
    explicit Reader(QString* error) : m_error(error) {}

    // Message form is file:line: reason, for example menu/units.txt:7: unit key used twice.
    bool fail(const Line& l, const QString& why)
    {
        if (m_error)
            *m_error = QStringLiteral("%1:%2: %3").arg(l.file).arg(l.number).arg(why);
        return false;
    }
    bool failFile(const QString& file, const QString& why)
    {
        if (m_error)
            *m_error = file + QStringLiteral(": ") + why;
        return false;
    }

    // Splits on '\n' only and drops lines that hold no words, such as blank or comment-only lines.
    // Every kept Line still carries its real line number. Reading stops at the first unterminated
    // quote.
    bool readLines(const QString& path, const QString& shown, std::vector<Line>& out)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return failFile(shown, QStringLiteral("cannot be read"));
        const QString text = QString::fromUtf8(f.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            bool ok = true;
            std::vector<bool> quoted;
            const QStringList words = SplitWords(lines[i], &ok, &quoted);
            Line l;
            l.file = shown;
            l.number = i + 1;
            if (!ok)
                return fail(l, QStringLiteral("unterminated quote"));
            if (words.isEmpty())
                continue;
            l.keyword = words[0];
            for (int w = 1; w < words.size(); ++w) {
                const QString& word = words[w];
                const qsizetype eq = word.indexOf(QLatin1Char('='));
                // A word is an attribute only if it has '=' after at least one character and did
                // not begin with a quote. key="a b" is the attribute key with value a b, while
                // "x=y" and =y stay plain words. quoted has one flag per word, so index w matches
                // words[w].
                if (eq > 0 && !quoted[static_cast<size_t>(w)])
                    l.attrs[word.left(eq).toLower()] = word.mid(eq + 1);
                else
                    l.words << word;
            }
            out.push_back(std::move(l));
        }
        return true;
    }

    // Trims the text, then parses it as decimal or as 0x-prefixed hex, so "0x1F" gives 31. Empty
    // or non-numeric text fails, as does a bare "0x" or any value above max.
    static bool number(const QString& text, uint64_t max, uint64_t& v)
    {
        bool ok = false;
        const QString t = text.trimmed();
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            v = t.mid(2).toULongLong(&ok, 16);
        else
            v = t.toULongLong(&ok, 10);
        return ok && v <= max;
    }

    template <class T>
    bool attr(const Line& l, const char* key, T& out, bool required = true)
    {
        auto it = l.attrs.find(QString::fromLatin1(key));
        if (it == l.attrs.end()) {
            if (required)
                return fail(l, QStringLiteral("missing %1=").arg(QString::fromLatin1(key)));
            return true;
        }
        uint64_t v = 0;
        if (!number(it->second, std::numeric_limits<T>::max(), v))
            return fail(l, QStringLiteral("%1= is not a number in range: %2").arg(QString::fromLatin1(key), it->second));
        out = static_cast<T>(v);
        return true;
    }

    // A missing key gives an empty QString, so callers cannot tell an absent key from key= with
    // nothing after it.
    static QString text(const Line& l, const char* key)
    {
        auto it = l.attrs.find(QString::fromLatin1(key));
        return it == l.attrs.end() ? QString() : it->second;
    }

private:
    QString* m_error;
};

// Splits at the first '-': "1998-2004" gives 1998 and 2004, "1998" gives 1998 and an empty to, and
// "1998-" gives 1998 and an empty to. Neither part is checked, and the function always returns
// true.
bool ParseYears(const QString& text, QString& from, QString& to)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0) {
        from = text;
        to.clear();
        return true;
    }
    from = text.left(dash);
    to = text.mid(dash + 1);
    return true;
}

} // namespace

// Resets out, then reads lines of the form id = text. Ids run from 0 to 0xFFFFFFFE and must be
// unique within the file. The text after the first '=' is trimmed and may itself contain '='. On
// failure, out keeps the entries read before the bad line.
bool ReadDictionaryFile(const QString& path, DictionaryContent& out, QString* error)
{
    Reader r(error);
    const QString file = QFileInfo(path).fileName();
    out = DictionaryContent{};
    // The name is the file name without a trailing .txt, so en.ui.txt gives en.ui. A name without
    // .txt is kept whole.
    out.name = file.endsWith(QLatin1String(".txt")) ? file.left(file.size() - 4) : file;
    QFile f(path);
    const QString shown = QStringLiteral("dict/") + file;
    if (!f.open(QIODevice::ReadOnly))
        return r.failFile(shown, QStringLiteral("cannot be read"));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QSet<uint32_t> ids;
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        // This uses its own line handling instead of SplitWords, so quotes, and a '#' anywhere
        // after the start of the line, are part of the text.
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        Line l;
        l.file = shown;
        l.number = i + 1;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        uint64_t id = 0;
        // eq <= 0 rejects lines that have no '=' and lines that start with one.
        if (eq <= 0 || !Reader::number(t.left(eq), 0xFFFFFFFEu, id))
            return r.fail(l, QStringLiteral("expected: <text id> = <text>"));
        if (ids.contains(static_cast<uint32_t>(id)))
            return r.fail(l, QStringLiteral("text id used twice"));
        ids.insert(static_cast<uint32_t>(id));
        out.texts.emplace_back(static_cast<uint32_t>(id), t.mid(eq + 1).trimmed());
    }
    return true;
}

// Resets out, then reads device.txt, types, order, modules, units, vehicles and dict, in that
// order. Types must come before order and vehicles because typeIndex reads typeWords. Units must
// come before vehicles because links are checked against unitIds. On any failure it returns at
// once, with out partly filled and error holding that one message.
bool LoadContentSet(const QString& folder, ContentSet& out, QString* error)
{
    out = ContentSet{};
    Reader r(error);
    const QDir dir(folder);
    if (!dir.exists())
        return r.failFile(folder, QStringLiteral("content folder not found"));

    // device.txt: descriptor, device record, menu information.
    {
        std::vector<Line> lines;
        if (!r.readLines(dir.filePath(QStringLiteral("device.txt")), QStringLiteral("device.txt"), lines))
            return false;
        for (const Line& l : lines) {
            // A plain word none clears hasHwDesc and skips every attribute check. Otherwise type,
            // main, languages and ovira are required, and first, classic and loader are optional.
            if (l.keyword == QLatin1String("hwdesc")) {
                if (l.words.contains(QLatin1String("none"))) {
                    out.hasHwDesc = false;
                    continue;
                }
                HwDescContent& h = out.hwdesc;
                if (!r.attr(l, "first", h.firstWord, false) || !r.attr(l, "type", h.type) ||
                    !r.attr(l, "main", h.mainVer) || !r.attr(l, "languages", h.languages) ||
                    !r.attr(l, "ovira", h.oviraVer) || !r.attr(l, "classic", h.classicOviraVer, false) ||
                    !r.attr(l, "loader", h.loaderVer, false))
                    return false;
                h.name = Reader::text(l, "name");
                h.vendor = Reader::text(l, "vendor");
            } else if (l.keyword == QLatin1String("device")) {
                // Exactly one plain word is required, so text with spaces must be quoted;
                // unquoted, each piece would count as a separate word.
                if (l.words.size() != 1)
                    return r.fail(l, QStringLiteral("device takes one quoted text"));
                out.deviceText = l.words[0];
            } else if (l.keyword == QLatin1String("info")) {
                MenuInfoContent& i = out.info;
                // The code is cut or space-padded to exactly two Latin-1 bytes: "A" becomes "A "
                // and "ABC" becomes "AB".
                i.code = Reader::text(l, "code").toLatin1().leftJustified(2, ' ', true);
                const QString date = Reader::text(l, "date");
                const QStringList md = date.split(QLatin1Char('/'));
                uint64_t m = 0, y = 0;
                // Each part goes through Reader::number, so hex is also accepted. The month is
                // bounded only by 99 and the year by 9999. A missing date= fails because splitting
                // an empty string gives one part.
                if (md.size() != 2 || !Reader::number(md[0], 99, m) || !Reader::number(md[1], 9999, y))
                    return r.fail(l, QStringLiteral("date= must read MM/YYYY"));
                i.month = static_cast<uint16_t>(m);
                i.year = static_cast<uint16_t>(y);
                i.name = platform::ToCp1250(Reader::text(l, "name"));
                i.text1 = platform::ToCp1250(Reader::text(l, "text1"));
                i.text2 = platform::ToCp1250(Reader::text(l, "text2"));
                // These limits are checked on the values returned by platform::ToCp1250, not on
                // the original QStrings.
                if (i.name.size() > 16 || i.text1.size() > 10 || i.text2.size() > 10)
                    return r.fail(l, QStringLiteral("info name= holds at most 16, text1=/text2= at most 10 characters"));
                if (!r.attr(l, "word1", i.word1, false) || !r.attr(l, "word2", i.word2, false))
                    return false;
            } else {
                return r.fail(l, QStringLiteral("unknown keyword ") + l.keyword);
            }
        }
    }

    // menu/types.txt: type words and their indexes.
    {
        std::vector<Line> lines;
        if (!r.readLines(dir.filePath(QStringLiteral("menu/types.txt")), QStringLiteral("menu/types.txt"), lines))
            return false;
        for (const Line& l : lines) {
            // Each line must be type <word> index=n. A later line with the same word replaces the
            // earlier index.
            if (l.keyword != QLatin1String("type") || l.words.size() != 1)
                return r.fail(l, QStringLiteral("expected: type <word> index=<1..126>"));
            uint16_t idx = 0;
            if (!r.attr(l, "index", idx))
                return false;
            if (idx < 1 || idx > 126)
                return r.fail(l, QStringLiteral("type index must be 1 to 126"));
            out.typeWords[l.words[0]] = idx;
        }
    }
    // Looks up a types.txt word first, then accepts a plain number from 1 to 126. So "7" works
    // with no types entry, but a word defined as 7 in types.txt wins. An unknown or empty word
    // records the error and returns false.
    auto typeIndex = [&](const Line& l, const QString& word, uint16_t& idx) {
        auto it = out.typeWords.find(word);
        if (it != out.typeWords.end()) {
            idx = it->second;
            return true;
        }
        uint64_t v = 0;
        if (Reader::number(word, 126, v) && v >= 1) {
            idx = static_cast<uint16_t>(v);
            return true;
        }
        return r.fail(l, QStringLiteral("unknown type ") + word);
    };

    // menu/order.txt
    {
        std::vector<Line> lines;
        if (!r.readLines(dir.filePath(QStringLiteral("menu/order.txt")), QStringLiteral("menu/order.txt"), lines))
            return false;
        for (const Line& l : lines) {
            OrderContent o;
            if (l.keyword != QLatin1String("order"))
                return r.fail(l, QStringLiteral("expected: order type=<word> position=<1..127>"));
            // A missing type= reaches typeIndex as an empty word and fails as an unknown type.
            if (!typeIndex(l, Reader::text(l, "type"), o.typeIndex) || !r.attr(l, "position", o.position))
                return false;
            if (o.position < 1 || o.position > 127)
                return r.fail(l, QStringLiteral("position must be 1 to 127"));
            out.order.push_back(o);
        }
    }

    // menu/modules.txt
    {
        std::vector<Line> lines;
        if (!r.readLines(dir.filePath(QStringLiteral("menu/modules.txt")), QStringLiteral("menu/modules.txt"), lines))
            return false;
        for (const Line& l : lines) {
            ModuleContent m;
            if (l.keyword != QLatin1String("module") || l.words.size() != 1)
                return r.fail(l, QStringLiteral("expected: module key=<n> kind=<n> \"name\""));
            // kind= is optional; without it, m.kind keeps its default.
            if (!r.attr(l, "key", m.key) || !r.attr(l, "kind", m.kind, false))
                return false;
            m.name = l.words[0];
            out.modules.push_back(m);
        }
    }

    // menu/units.txt
    QSet<QString> unitIds;
    {
        std::vector<Line> lines;
        if (!r.readLines(dir.filePath(QStringLiteral("menu/units.txt")), QStringLiteral("menu/units.txt"), lines))
            return false;
        QSet<uint32_t> keys;
        for (const Line& l : lines) {
            UnitContent u;
            // Exactly two plain words are required: first the id, then the quoted display name.
            if (l.keyword != QLatin1String("unit") || l.words.size() != 2)
                return r.fail(l, QStringLiteral("expected: unit <id> key=<n> serial=<n> [picture=<name>] [script=<name>] [record=withdrawn] \"name\""));
            u.id = l.words[0];
            u.name = l.words[1];
            if (!r.attr(l, "key", u.key) || !r.attr(l, "serial", u.serial))
                return false;
            u.picture = Reader::text(l, "picture");
            u.script = Reader::text(l, "script");
            const QString record = Reader::text(l, "record");
            // record= may only be withdrawn; having it at all sets withdrawn.
            if (!record.isEmpty() && record != QLatin1String("withdrawn"))
                return r.fail(l, QStringLiteral("record= can only be withdrawn"));
            u.withdrawn = !record.isEmpty();
            if (!u.script.isEmpty() && !IsScriptName(u.script))
                return r.fail(l, QStringLiteral("script= must be a plain name (letters, digits, _ and -)"));
            // Ids and keys must each be unique in the file. unitIds stays alive for the vehicle
            // files, which reject links to unknown ids.
            if (unitIds.contains(u.id))
                return r.fail(l, QStringLiteral("unit id used twice: ") + u.id);
            if (keys.contains(u.key))
                return r.fail(l, QStringLiteral("unit key used twice"));
            unitIds.insert(u.id);
            keys.insert(u.key);
            out.units.push_back(u);
        }
    }

    // menu/vehicles/*.txt, in file-name order.
    {
        const QDir vdir(dir.filePath(QStringLiteral("menu/vehicles")));
        // Files are read in name order, and each vehicle line belongs to the last manufacturer
        // read, even across files. A file that starts with a vehicle line continues the previous
        // file's last manufacturer.
        const QStringList files = vdir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            return r.failFile(QStringLiteral("menu/vehicles"), QStringLiteral("no vehicle files"));
        QSet<uint32_t> vkeys, mkeys;
        for (const QString& file : files) {
            std::vector<Line> lines;
            if (!r.readLines(vdir.filePath(file), QStringLiteral("menu/vehicles/") + file, lines))
                return false;
            for (const Line& l : lines) {
                if (l.keyword == QLatin1String("manufacturer")) {
                    ManufacturerContent m;
                    if (l.words.size() != 1)
                        return r.fail(l, QStringLiteral("expected: manufacturer key=<n> logo=<name> \"name\""));
                    if (!r.attr(l, "key", m.key))
                        return false;
                    // The top byte identifies the manufacturer. 0x05000000 has top byte 5 and is
                    // accepted, 0x00FF0000 is rejected, and a second key with top byte 5 clashes
                    // even if its lower bytes differ.
                    if ((m.key >> 24) == 0)
                        return r.fail(l, QStringLiteral("a manufacturer key needs a non-zero top byte"));
                    if (mkeys.contains(m.key >> 24))
                        return r.fail(l, QStringLiteral("manufacturer key's top byte used twice"));
                    mkeys.insert(m.key >> 24);
                    m.name = l.words[0];
                    m.logo = Reader::text(l, "logo");
                    out.manufacturers.push_back(m);
                } else if (l.keyword == QLatin1String("vehicle")) {
                    if (out.manufacturers.empty())
                        return r.fail(l, QStringLiteral("vehicle before any manufacturer"));
                    ManufacturerContent& m = out.manufacturers.back();
                    VehicleContent v;
                    if (l.words.size() != 1)
                        return r.fail(l, QStringLiteral("expected: vehicle key=<n> kind=<n> ... \"name\""));
                    if (!r.attr(l, "key", v.key) || !r.attr(l, "kind", v.kind))
                        return false;
                    // A vehicle key must share its manufacturer's top byte, for example 0x05000012
                    // under 0x05000000. vkeys keeps vehicle keys unique across all files.
                    if ((v.key >> 24) != (m.key >> 24))
                        return r.fail(l, QStringLiteral("a vehicle key's top byte must be its manufacturer's"));
                    if (vkeys.contains(v.key))
                        return r.fail(l, QStringLiteral("vehicle key used twice"));
                    vkeys.insert(v.key);
                    v.name = l.words[0];
                    ParseYears(Reader::text(l, "years"), v.period1, v.period2);
                    v.photo = Reader::text(l, "photo");
                    v.connector = Reader::text(l, "connector");
                    v.cable = Reader::text(l, "cable");
                    // Without description=, the page name becomes car plus the key as eight
                    // lower-case hex digits: key 0x05000012 gives car05000012. description=-
                    // leaves it empty.
                    v.description = Reader::text(l, "description");
                    if (v.description.isEmpty())   // a page of each vehicle's own
                        v.description = QStringLiteral("car%1").arg(v.key, 8, 16, QLatin1Char('0'));
                    else if (v.description == QLatin1String("-"))
                        v.description.clear();
                    const QString marker = Reader::text(l, "marker");
                    if (!marker.isEmpty()) {
                        // marker= takes x, top and side as three numbers from 0 to 255, for
                        // example 10,0x20,3. Without it, the marker fields keep their defaults.
                        const QStringList p = marker.split(QLatin1Char(','));
                        uint64_t x = 0, t = 0, s = 0;
                        if (p.size() != 3 || !Reader::number(p[0], 255, x) || !Reader::number(p[1], 255, t) ||
                            !Reader::number(p[2], 255, s))
                            return r.fail(l, QStringLiteral("marker= takes three numbers 0..255"));
                        v.markerX = static_cast<uint8_t>(x);
                        v.markerTop = static_cast<uint8_t>(t);
                        v.markerSide = static_cast<uint8_t>(s);
                    }
                    m.vehicles.push_back(v);
                } else if (l.keyword == QLatin1String("type")) {
                    // The links go to the last vehicle read, which may come from an earlier file.
                    if (out.manufacturers.empty() || out.manufacturers.back().vehicles.empty())
                        return r.fail(l, QStringLiteral("type line before any vehicle"));
                    VehicleContent& v = out.manufacturers.back().vehicles.back();
                    if (l.words.size() < 2)
                        return r.fail(l, QStringLiteral("expected: type <word> <unit id>... [all]"));
                    LinkContent base;
                    if (!typeIndex(l, l.words[0], base.typeIndex))
                        return false;
                    base.text = Reader::text(l, "text");
                    ParseYears(Reader::text(l, "years"), base.period1, base.period2);
                    // Words after the type word are unit ids. Every 'all' among them is removed
                    // and sets allTypes in base, and so on every link made from this line.
                    QStringList ids = l.words.mid(1);
                    if (ids.removeAll(QStringLiteral("all")) > 0)
                        base.allTypes = true;
                    if (ids.isEmpty())
                        return r.fail(l, QStringLiteral("type line without a unit"));
                    // Each id gets its own copy of base, so text, years and allTypes are shared
                    // while detection and fault marks are per id. eng? gives an undetected link to
                    // eng, eng!3 gives faults 3, and eng!-2 gives faults -2. The '?' test runs
                    // first, so eng!3? keeps the id eng!3, and a lone !3 is not split because bang
                    // must be above zero.
                    for (QString id : ids) {
                        LinkContent link = base;
                        // "<id>?" not detected, "<id>!<n>" detected with n faults (-1, -2 allowed).
                        if (id.endsWith(QLatin1Char('?'))) {
                            link.detected = false;
                            id.chop(1);
                        } else if (const qsizetype bang = id.indexOf(QLatin1Char('!')); bang > 0) {
                            bool ok = false;
                            const int f = id.mid(bang + 1).toInt(&ok);
                            if (!ok || f < -2 || f > 32767)
                                return r.fail(l, QStringLiteral("fault count after ! must be -2 to 32767"));
                            link.faults = static_cast<int16_t>(f);
                            link.faultsMarked = true;
                            id.truncate(bang);
                        }
                        // The check runs after the suffix is removed, so eng? and eng!1 both need
                        // a unit eng in menu/units.txt.
                        if (!unitIds.contains(id))
                            return r.fail(l, QStringLiteral("unknown unit ") + id);
                        link.unitId = id;
                        v.links.push_back(link);
                    }
                } else {
                    return r.fail(l, QStringLiteral("unknown keyword ") + l.keyword);
                }
            }
        }
    }

    // dict/<name>.<ext>.txt
    {
        // A missing dict folder simply gives no files and is not an error, unlike menu/vehicles.
        const QDir ddir(dir.filePath(QStringLiteral("dict")));
        const QStringList files = ddir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            DictionaryContent d;
            if (!ReadDictionaryFile(ddir.filePath(file), d, error))
                return false;
            // The key is the lower-cased name. If two file names differ only in case, the one read
            // later in name order replaces the earlier one.
            out.dictionaries[d.name.toLower()] = d;
        }
    }
    return true;
}

} // namespace devsim
