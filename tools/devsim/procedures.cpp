// The procedure script reader (format: content/procedures/README.md).
#include <cmath>
#include "tools/devsim/procedures.h"
#include "tools/devsim/content.h"
#include "tools/devsim/live_signals.h"
#include "platform/codepage.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <mutex>
#include <optional>

namespace devsim {

namespace {

// Upper bound on items per screen. It is checked before every push, including each copy made by
// "repeat", and it also caps the repeat count.
constexpr int kMaxItems = 1023;

// Splits a line into words; "quoted text" is one word (without the quotes).
QStringList Words(const QString& line)
{
    QStringList out;
    QString cur;
    // `any` records that a quoted word has begun, so an empty pair of quotes still yields a word:
    // `a "" b` gives ["a", "", "b"].
    bool quoted = false, any = false;
    for (const QChar c : line) {
        // Inside quotes every character is kept, including '#' and spaces. A quote in mid-word
        // joins the parts, so `ab"c d"e` gives the one word "abc de".
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else
                cur += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char('#')) {
            // An unquoted '#' starts a comment, and the rest of the line is dropped.
            break;
        } else if (c.isSpace()) {
            // Only a pending word is emitted, so runs of spaces produce no empty words.
            if (any || !cur.isEmpty())
                out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    // Flushes the last word. An unclosed quote keeps the text read so far.
    if (any || !cur.isEmpty())
        out << cur;
    return out;
}

// Reads an integer as hex after a "0x" or "-0x" prefix (either case), else as decimal: "-0x10"
// gives -16 and "42" gives 42. On failure *out is left untouched.
bool Number(const QString& w, int64_t* out)
{
    bool ok = false;
    const qlonglong v = w.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? w.mid(2).toLongLong(&ok, 16)
                        : w.startsWith(QStringLiteral("-0x"), Qt::CaseInsensitive) ? -w.mid(3).toLongLong(&ok, 16)
                                                                                   : w.toLongLong(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

bool Real(const QString& w, double* out)
{
    bool ok = false;
    const double v = w.toDouble(&ok);
    if (ok)
        *out = v;
    return ok;
}

// Maps the type word of "row" and "attr" lines to item codes. A type word not listed here may
// still be given as a number by the caller.
const std::map<QString, uint32_t>& ItemNames()
{
    static const std::map<QString, uint32_t> names = {
        {QStringLiteral("value"), kItemValue},  {QStringLiteral("text"), kItemText},
        {QStringLiteral("step"), kItemStep},   {QStringLiteral("action"), kItemAction},
        {QStringLiteral("switch"), kItemSwitch}, {QStringLiteral("auto"), kItemAutoStep},
        {QStringLiteral("stepon"), kItemStepOn}, {QStringLiteral("entry"), kItemEntry},
        {QStringLiteral("entry2"), kItemEntry2}, {QStringLiteral("fault"), kItemFault},
        {QStringLiteral("label"), 0x84000001},  {QStringLiteral("unit"), 0x84000002},
        {QStringLiteral("nameline"), 0x84000003}, {QStringLiteral("min"), kAttrMin},
        {QStringLiteral("max"), kAttrMax},    {QStringLiteral("inc"), 0x84000006},
        {QStringLiteral("caption"), 0x84000007}, {QStringLiteral("second"), 0x84000008},
        {QStringLiteral("maxlen"), kAttrMaxLen}, {QStringLiteral("valuetext"), 0x84000012},
        {QStringLiteral("second2"), 0x84000015},
        {QStringLiteral("button"), 0x84000016}, {QStringLiteral("more"), kAttrMore},
        {QStringLiteral("append"), 0x8400001F},
    };
    return names;
}

// Maps the kind word of a "screen" line to its kind code. Kinds not listed may be given as a
// number.
const std::map<QString, uint32_t>& ScreenNames()
{
    static const std::map<QString, uint32_t> names = {
        {QStringLiteral("message"), 0x01000002}, {QStringLiteral("question"), 0x01000003},
        {QStringLiteral("notice"), 0x01000004},   {QStringLiteral("continue"), 0x01000005},
        {QStringLiteral("parameters"), 0x01000009}, {QStringLiteral("menu"), 0x0100000B},
        {QStringLiteral("final"), 0x0100000F},
    };
    return names;
}

// Counts the characters after the first '.': "0.25" gives 2 and "10" gives 0.
int DecimalsOf(const QString& w)
{
    const int dot = static_cast<int>(w.indexOf(QLatin1Char('.')));
    return dot < 0 ? 0 : static_cast<int>(w.size()) - dot - 1;
}

// Parses the keyword/value pairs of an item line from word `from` on.
bool ParseItemOptions(const QStringList& w, int from, ItemSpec& it, QString* error)
{
    // Each keyword may consume the words after it. The lambdas below advance the shared index `i`,
    // so the loop resumes at the next keyword.
    for (int i = from; i < w.size(); ++i) {
        const QString key = w[i];
        // A negative number wraps when cast, so -1 stores 0xFFFFFFFF.
        auto num = [&](uint32_t* target) {
            int64_t v = 0;
            if (i + 1 >= w.size() || !Number(w[i + 1], &v)) {
                *error = QStringLiteral("\"%1\" needs a number").arg(key);
                return false;
            }
            *target = static_cast<uint32_t>(v);
            ++i;
            return true;
        };
        auto real = [&](double* target) {
            if (i + 1 >= w.size() || !Real(w[i + 1], target)) {
                *error = QStringLiteral("\"%1\" needs a number").arg(key);
                return false;
            }
            ++i;
            return true;
        };
        // Text ids that follow the keyword, up to the next word that is not a number.
        auto ids = [&](std::vector<uint32_t>* target) {
            int64_t v = 0;
            while (i + 1 < w.size() && Number(w[i + 1], &v)) {
                target->push_back(static_cast<uint32_t>(v));
                ++i;
            }
            if (target->empty()) {
                *error = QStringLiteral("\"%1\" needs text ids").arg(key);
                return false;
            }
            return true;
        };
        // Scratch value for keywords whose number is checked or capped before it is stored.
        uint32_t n = 0;
        if (key == QLatin1String("number")) {
            if (!num(&it.number)) return false;
        } else if (key == QLatin1String("name")) {
            if (!num(&it.nameId)) return false;
        } else if (key == QLatin1String("unit")) {
            if (!num(&it.unitId)) return false;
        } else if (key == QLatin1String("valueid")) {
            if (!num(&it.valueId)) return false;
        } else if (key == QLatin1String("flags")) {
            if (!num(&n)) return false;
            // Giving flags always sets kFlagPresent. The options are applied in order, so a later
            // "absent" clears it again and a later "flags" sets it back.
            it.flags = static_cast<uint16_t>(n | kFlagPresent);
            if (n & kFlagNewValue) {
                *error = QStringLiteral("\"flags\" must not hold 0x0004 (the simulator sets it with each new value)");
                return false;
            }
        } else if (key == QLatin1String("absent")) {
            it.flags = static_cast<uint16_t>(it.flags & ~kFlagPresent);
        } else if (key == QLatin1String("text")) {
            if (i + 1 >= w.size()) {
                *error = QStringLiteral("\"text\" needs a text");
                return false;
            }
            // The length limit is checked on the CP1250 bytes, after conversion.
            it.text = platform::ToCp1250(w[++i]);
            if (it.text.size() > 39) {
                *error = QStringLiteral("a text has at most 39 characters");
                return false;
            }
        } else if (key == QLatin1String("live")) {
            // LOW, HIGH and STEP must all follow. The decimals come from the finer of LOW and
            // STEP, so "live 0.5 10 0.25" gives 2 decimals; HIGH is not consulted. The ramp starts
            // at LOW.
            if (i + 3 >= w.size()) {
                *error = QStringLiteral("\"live\" needs LOW HIGH STEP");
                return false;
            }
            bool a = false, b = false, c = false;
            it.lo = w[i + 1].toDouble(&a);
            it.hi = w[i + 2].toDouble(&b);
            it.step = w[i + 3].toDouble(&c);
            if (!a || !b || !c || it.hi < it.lo || it.step <= 0) {
                *error = QStringLiteral("\"live\" needs LOW <= HIGH and STEP > 0");
                return false;
            }
            it.decimals = std::max(DecimalsOf(w[i + 1]), DecimalsOf(w[i + 3]));
            it.live = true;
            it.current = it.lo;
            i += 3;
        } else if (key == QLatin1String("sim")) {
            double v = 0;
            // The signal name is accepted only if LiveSignal returns true for it. The name itself
            // is stored, not the probed value.
            if (i + 1 >= w.size() || !LiveSignal(w[i + 1], 0, &v)) {
                *error = QStringLiteral("\"sim\" needs one of the signals: %1").arg(LiveSignalNames().join(QLatin1Char(' ')));
                return false;
            }
            it.signal = w[++i];
            int64_t d = 0;
            // An optional decimals count may follow. Any number directly after the signal name is
            // taken as that count and must be 0 to 6.
            if (i + 1 < w.size() && Number(w[i + 1], &d)) {
                if (d < 0 || d > 6) {
                    *error = QStringLiteral("\"sim\" takes 0 to 6 decimals");
                    return false;
                }
                it.decimals = static_cast<int>(d);
                ++i;
            }
        } else if (key == QLatin1String("scale")) {
            if (!real(&it.scale)) return false;
        } else if (key == QLatin1String("offset")) {
            if (!real(&it.offset)) return false;
        } else if (key == QLatin1String("states")) {
            if (!ids(&it.states)) return false;
        } else if (key == QLatin1String("steps")) {
            if (!ids(&it.steps)) return false;
        } else if (key == QLatin1String("late")) {
            if (!num(&n)) return false;
            // Values above 100000 are capped, so a huge count cannot overflow the int.
            it.late = static_cast<int>(std::min<uint32_t>(n, 100000));
        } else if (key == QLatin1String("run")) {
            // Zero is rejected, and the count is capped at 100000 like "late".
            if (!num(&n) || n < 1) {
                *error = QStringLiteral("\"run\" needs a number of records from 1");
                return false;
            }
            it.run = static_cast<int>(std::min<uint32_t>(n, 100000));
        } else if (key == QLatin1String("retext")) {
            int64_t a = 0, b = 0, c = 0;
            // RECORD must be at least 1 and is capped at 100000. NAME and UNIT are text ids stored
            // as given.
            if (i + 3 >= w.size() || !Number(w[i + 1], &a) || !Number(w[i + 2], &b) || !Number(w[i + 3], &c) || a < 1) {
                *error = QStringLiteral("\"retext\" needs RECORD NAME UNIT (RECORD from 1)");
                return false;
            }
            it.retextAfter = static_cast<int>(std::min<int64_t>(a, 100000));
            it.retextName = static_cast<uint32_t>(b);
            it.retextUnit = static_cast<uint32_t>(c);
            i += 3;
        } else if (key == QLatin1String("goto")) {
            if (i + 1 >= w.size()) {
                *error = QStringLiteral("\"goto\" needs a label");
                return false;
            }
            // The label is stored unchecked here. UnknownLabel verifies it once the whole
            // procedure is read.
            it.gotoLabel = w[++i];
        } else {
            *error = QStringLiteral("unknown word \"%1\"").arg(key);
            return false;
        }
    }
    return true;
}

// The texts of a script's dictionaries, read from the content folder the
// script lies in when a value entry's limit needs one.
class ScriptTexts {
public:
    // Dictionaries are looked for in a "dict" folder next to the script's folder: a script at
    // content/procedures/x.proc reads content/dict.
    explicit ScriptTexts(const QString& scriptPath)
        : m_dictDir(QFileInfo(scriptPath).absoluteDir().absoluteFilePath(QStringLiteral("../dict")))
    {
    }

    // The text of an id in the module's dictionaries (an id 0x8000000n: text n
    // of the main dictionary), Czech first; none when no dictionary has it.
    std::optional<QString> text(const QStringList& dicts, uint32_t id)
    {
        // Ids with top nibble 8 address only the main dictionary, and the key is the low 28 bits:
        // 0x80000005 looks up text 5 of "main". Any other id is searched with its full value in
        // every dictionary the module names.
        const bool main = (id & 0xF0000000u) == 0x80000000u;
        const QStringList names = main ? QStringList{QStringLiteral("main")} : dicts;
        const uint32_t key = main ? (id & 0x0FFFFFFFu) : id;
        // Every .dcz file is tried before any .den file, each in the order of `dicts`, with a
        // linear scan of the texts. The first match wins.
        for (const char* ext : {"dcz", "den"})
            for (const QString& name : names)
                if (const DictionaryContent* d = load(name + QLatin1Char('.') + QLatin1String(ext)))
                    for (const auto& [n, t] : d->texts)
                        if (n == key)
                            return t;
        return std::nullopt;
    }

private:
    // Reads "<name>.txt", for example "main.dcz.txt", at most once. A failed read is cached as
    // empty, so a missing file is not retried and its error is dropped.
    const DictionaryContent* load(const QString& name)
    {
        auto it = m_loaded.find(name);
        if (it == m_loaded.end()) {
            DictionaryContent d;
            QString ignored;
            const bool ok = ReadDictionaryFile(m_dictDir + QLatin1Char('/') + name + QStringLiteral(".txt"), d, &ignored);
            it = m_loaded.emplace(name, ok ? std::optional<DictionaryContent>(std::move(d)) : std::nullopt).first;
        }
        // The pointer stays valid for the object's life, because std::map never moves its nodes.
        return it->second ? &*it->second : nullptr;
    }

    QString m_dictDir;
    std::map<QString, std::optional<DictionaryContent>> m_loaded;
};

// Range and length of each value entry from the attributes of its number:
// the number each attribute names by its text id (the dictionary text both
// starters read), or, in a test script, by its text field.
bool ResolveEntries(ScreenSpec& sc, const QStringList& dicts, ScriptTexts& texts, QString* error)
{
    // For every entry item, all items of the same screen are scanned for min, max and maxlen
    // attributes with the same number. With at most 1023 items this is quadratic but bounded.
    for (ItemSpec& it : sc.items) {
        if (it.code != kItemEntry && it.code != kItemEntry2)
            continue;
        // kItemEntry always takes 3 characters. kItemEntry2 takes bits 16..23 of its number,
        // clamped to 1..39: number 0x00140001 gives 20. A maxlen attribute can override only the
        // latter, below.
        it.maxLen = it.code == kItemEntry ? 3 : std::clamp(static_cast<int>((it.number >> 16) & 0xFF), 1, 39);
        for (const ItemSpec& a : sc.items) {
            if (a.number != it.number || (a.code != kAttrMin && a.code != kAttrMax && a.code != kAttrMaxLen))
                continue;
            std::optional<QString> text;
            // An attribute's own text wins over its name id. With neither, `text` stays empty and
            // the attribute is rejected.
            if (!a.text.isEmpty())
                text = platform::FromCp1250(a.text);
            else if (a.nameId != 0)
                text = texts.text(dicts, a.nameId);
            bool ok = false;
            // Surrounding whitespace is trimmed, so " 12.5 " reads as 12.5.
            const double v = text ? text->trimmed().toDouble(&ok) : 0.0;
            if (!ok) {
                *error = QStringLiteral("the min, max and maxlen attributes of an entry need a number: the "
                                        "dictionary text of their name, or their text");
                return false;
            }
            if (a.code == kAttrMin) {
                it.hasMin = true;
                it.min = v;
            } else if (a.code == kAttrMax) {
                it.hasMax = true;
                it.max = v;
            } else if (it.code == kItemEntry2) {
                it.maxLen = std::clamp(static_cast<int>(v), 1, 39);
            }
        }
        // The order check applies only when both limits are present.
        if (it.hasMin && it.hasMax && it.min > it.max) {
            *error = QStringLiteral("an entry's min is above its max");
            return false;
        }
    }
    return true;
}

// Every label a screen or an entry of a procedure goes to is one of its screens'.
QString UnknownLabel(const ProcedureSpec& p)
{
    // An empty label means no jump and always passes. Labels are looked up only among the screens
    // of the same procedure.
    auto known = [&p](const QString& label) {
        if (label.isEmpty())
            return true;
        for (const ScreenSpec& sc : p.screens)
            if (sc.label == label)
                return true;
        return false;
    };
    // Returns the first unknown label found, checking each screen's next, declined and error
    // labels and then its items' goto labels. An empty result means all are known.
    for (const ScreenSpec& sc : p.screens) {
        for (const QString& label : {sc.nextLabel, sc.declinedGoto, sc.errorLabel})
            if (!known(label))
                return label;
        for (const ItemSpec& it : sc.items)
            if (!known(it.gotoLabel))
                return it.gotoLabel;
    }
    return {};
}

} // namespace

// A number neither map holds is offered to both starters. Otherwise the answer depends on which
// map holds it; with `classic` false, a number held only by classicProcedures is refused.
bool Script::offers(int k, bool classic) const
{
    const bool current = procedures.count(k) != 0;
    const bool forClassic = classicProcedures.count(k) != 0;
    if (!current && !forClassic)
        return true;
    return classic ? forClassic : current;
}

// Counts fault items that are not "dtc" lines across the current procedures only, skipping screens
// marked "if nofaults" (condition 2).
int Script::faultRows() const
{
    int n = 0;
    for (const auto& [number, p] : procedures)
        for (const ScreenSpec& sc : p.screens)
            if (sc.condition != 2)
                for (const ItemSpec& it : sc.items)
                    n += it.code == kItemFault && !it.dtc ? 1 : 0;
    return n;
}

QString ScriptPath(const QString& contentDir, const QString& name)
{
    // ("content", "abc") gives "content/procedures/abc.proc".
    return contentDir + QStringLiteral("/procedures/") + name + QStringLiteral(".proc");
}

// Reads the script line by line. `proc` and `screen` track the open procedure and screen, and each
// line kind checks that the one it needs is open. The first bad line ends the parse with
// "path:line: message" and a null result.
std::shared_ptr<Script> ParseScript(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: cannot open").arg(path);
        return nullptr;
    }
    auto s = std::make_shared<Script>();
    s->path = path;
    ScriptTexts texts(path);
    // Procedures marked "classic" are gathered apart and merged into classicProcedures only after
    // the whole file is read.
    std::map<int, ProcedureSpec> classicOwn;   // "procedure N classic"
    ProcedureSpec* proc = nullptr;
    // Points at the back of proc->screens. A push_back can move the vector's elements, which is
    // why this pointer is reassigned after every push.
    ScreenSpec* screen = nullptr;
    int lineNo = 0;
    QTextStream in(&f);
    // Script files are read as UTF-8. Texts are converted to CP1250 only where they are stored.
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        ++lineNo;
        QStringList w = Words(in.readLine());
        if (w.isEmpty())
            continue;
        QString err;
        // The returned nullptr converts to an empty shared_ptr for the caller's return.
        auto fail = [&](const QString& text) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(text);
            return nullptr;
        };
        int64_t v = 0, v2 = 0;
        const QString& k = w[0];
        if (k == QLatin1String("module")) {
            if (w.size() < 3)
                return fail(QStringLiteral("\"module\" needs a field and a value"));
            // Each "module" line sets one field. Repeated fields overwrite earlier ones, except
            // dict, which appends in order. The serial must fit 32 bits, the version must be 2 or
            // 3, and faults must be 0..0x7FFF.
            if (w[1] == QLatin1String("serial") && Number(w[2], &v) && v >= 0 && v <= 0xFFFFFFFFll)
                s->serial = static_cast<uint32_t>(v);
            else if (w[1] == QLatin1String("version") && Number(w[2], &v) && (v == 2 || v == 3))
                s->version = static_cast<int>(v);
            else if (w[1] == QLatin1String("dict"))
                s->dicts << w[2];
            else if (w[1] == QLatin1String("name"))
                s->moduleName = w[2];
            else if (w[1] == QLatin1String("faults") && Number(w[2], &v) && v >= 0 && v <= 0x7FFF)
                s->faults = static_cast<int>(v);
            else
                return fail(QStringLiteral("bad \"module\" line"));
        } else if (k == QLatin1String("init")) {
            if (w.size() < 3 || w[1] != QLatin1String("status") || !Number(w[2], &v))
                return fail(QStringLiteral("\"init\" needs: init status N"));
            // Statuses are kept in the order the lines appear.
            s->initStatuses.push_back(static_cast<int32_t>(v));
        } else if (k == QLatin1String("slot")) {
            if (w.size() < 2 || !Number(w[1], &v) || v < 0 || v >= kProcedureSlots)
                return fail(QStringLiteral("\"slot\" needs a number 0..14"));
            // The slot counts as used even when no text or options follow.
            SlotSpec& slot = s->slots[static_cast<size_t>(v)];
            slot.used = true;
            // The rest of the line is read as keyword/value pairs.
            for (int i = 2; i + 1 < w.size(); i += 2) {
                if (!Number(w[i + 1], &v2))
                    return fail(QStringLiteral("\"%1\" needs a number").arg(w[i]));
                if (w[i] == QLatin1String("text"))
                    slot.textId = static_cast<uint32_t>(v2);
                else if (w[i] == QLatin1String("options"))
                    slot.options = static_cast<uint32_t>(v2);
                else
                    return fail(QStringLiteral("unknown word \"%1\"").arg(w[i]));
            }
        } else if (k == QLatin1String("procedure")) {
            // Numbers 0..0xFFFF are accepted. A number may appear once among the plain procedures
            // and once among the classic ones, but not twice in the same set.
            if (w.size() < 2 || w.size() > 3 || !Number(w[1], &v) || v < 0 || v > 0xFFFF ||
                (w.size() == 3 && w[2] != QLatin1String("classic")))
                return fail(QStringLiteral("\"procedure\" needs a number (and \"classic\" for the classic starter's own)"));
            auto& map = w.size() == 3 ? classicOwn : s->procedures;
            if (map.count(static_cast<int>(v)))
                return fail(QStringLiteral("procedure %1 given twice").arg(v));
            proc = &map[static_cast<int>(v)];
            // The screen is reset, so item lines after a new "procedure" line fail until a
            // "screen" line appears.
            screen = nullptr;
        } else if (k == QLatin1String("clears")) {
            if (!screen || w.size() != 2 || w[1] != QLatin1String("faults"))
                return fail(QStringLiteral("\"clears faults\" belongs to a screen"));
            screen->clearsFaults = true;
        } else if (k == QLatin1String("end")) {
            if (!proc)
                return fail(QStringLiteral("\"end\" outside a procedure"));
            // The result is optional; a second word that is not a number is ignored.
            if (w.size() >= 2 && Number(w[1], &v))
                proc->endResult = static_cast<int32_t>(v);
            // Entries are resolved only at "end", because their min, max and maxlen attributes may
            // come after them on the screen.
            for (ScreenSpec& sc : proc->screens)
                if (!ResolveEntries(sc, s->dicts, texts, &err))
                    return fail(err);
            // Both pointers are cleared, so any following screen or item needs a new "procedure"
            // line.
            proc = nullptr;
            screen = nullptr;
        } else if (k == QLatin1String("screen")) {
            if (!proc || w.size() < 2)
                return fail(QStringLiteral("\"screen\" needs a procedure and a kind"));
            ScreenSpec sc;
            // "hold" is the one screen word without a value.
            if (w.removeAll(QLatin1String("hold")) > 0)
                sc.hold = true;
            const auto it = ScreenNames().find(w[1]);
            if (it != ScreenNames().end())
                sc.kind = it->second;
            else if (Number(w[1], &v))
                sc.kind = static_cast<uint32_t>(v);
            else
                return fail(QStringLiteral("unknown screen kind \"%1\"").arg(w[1]));
            // The loop stops before an unpaired last word, which the size check below then
            // rejects. "screen menu label A next" has five words and fails on "next".
            for (int i = 2; i + 1 < w.size(); i += 2) {
                if (w[i] == QLatin1String("label"))
                    sc.label = w[i + 1];
                else if (w[i] == QLatin1String("declined"))
                    sc.declinedGoto = w[i + 1];
                else if (w[i] == QLatin1String("next"))
                    sc.nextLabel = w[i + 1];
                else if (w[i] == QLatin1String("error"))
                    sc.errorLabel = w[i + 1];
                else if (w[i] == QLatin1String("size") && Number(w[i + 1], &v) && v >= 0 && v <= 0x100000)
                    sc.size = static_cast<int>(v);
                else if (w[i] == QLatin1String("mark") && Number(w[i + 1], &v))
                    sc.mark = static_cast<uint32_t>(v);
                else if (w[i] == QLatin1String("ends") && Number(w[i + 1], &v) && v >= 0 && v <= 0xFFFFFFFFll)
                    sc.ends = static_cast<uint32_t>(v);
                else if (w[i] == QLatin1String("rounds") && Number(w[i + 1], &v) && v >= 1 && v <= 1000)
                    sc.rounds = static_cast<int>(v);
                else if (w[i] == QLatin1String("status") && Number(w[i + 1], &v))
                    sc.status = static_cast<uint32_t>(v);
                else if (w[i] == QLatin1String("if") && w[i + 1] == QLatin1String("faults"))
                    sc.condition = 1;
                else if (w[i] == QLatin1String("if") && w[i + 1] == QLatin1String("nofaults"))
                    sc.condition = 2;
                else
                    return fail(QStringLiteral("unknown word \"%1\"").arg(w[i]));
            }
            // After the "hold" removal, an even word count means every keyword has its value.
            if (w.size() % 2 != 0)
                return fail(QStringLiteral("\"%1\" needs a value").arg(w.last()));
            proc->screens.push_back(sc);
            screen = &proc->screens.back();
        } else if (k == QLatin1String("dtc")) {
            if (!screen)
                return fail(QStringLiteral("\"dtc\" outside a screen"));
            // A dtc line is CODE, FLAGS and up to three text ids, so it has at most six words. The
            // ids fill dtcTexts from index 0.
            if (static_cast<int>(screen->items.size()) >= kMaxItems)
                return fail(QStringLiteral("more than 1023 items"));
            ItemSpec it;
            it.code = kItemFault;
            it.dtc = true;
            int64_t code = 0, flags = 0;
            if (w.size() < 3 || w.size() > 6 || !Number(w[1], &code) || !Number(w[2], &flags))
                return fail(QStringLiteral("\"dtc\" needs: dtc CODE FLAGS [ID1 [ID2 [ID3]]]"));
            it.dtcCode = static_cast<uint32_t>(code);
            it.dtcFlags = static_cast<uint32_t>(flags);
            for (int i = 3; i < w.size(); ++i) {
                if (!Number(w[i], &v))
                    return fail(QStringLiteral("\"dtc\" needs text ids"));
                it.dtcTexts[static_cast<size_t>(i - 3)] = static_cast<uint32_t>(v);
            }
            screen->items.push_back(it);
        } else if (k == QLatin1String("line") || k == QLatin1String("row") || k == QLatin1String("attr") ||
                   k == QLatin1String("entry")) {
            if (!screen)
                return fail(QStringLiteral("\"%1\" outside a screen").arg(k));
            if (static_cast<int>(screen->items.size()) >= kMaxItems)
                return fail(QStringLiteral("more than 1023 items"));
            // "line" makes a text item from a text id, and "entry" makes a value item from a
            // number. "row" and "attr" are handled alike, taking a type word or a number.
            ItemSpec it;
            int from = 1;
            if (k == QLatin1String("line")) {
                if (w.size() < 2 || !Number(w[1], &v))
                    return fail(QStringLiteral("\"line\" needs a text id"));
                it.code = kItemText;
                it.nameId = static_cast<uint32_t>(v);
                from = 2;
            } else if (k == QLatin1String("entry")) {
                if (w.size() < 2 || !Number(w[1], &v))
                    return fail(QStringLiteral("\"entry\" needs a number"));
                it.code = kItemValue;
                it.number = static_cast<uint32_t>(v);
                from = 2;
            } else {
                if (w.size() < 2)
                    return fail(QStringLiteral("\"%1\" needs a type").arg(k));
                const auto n = ItemNames().find(w[1]);
                if (n != ItemNames().end())
                    it.code = n->second;
                else if (Number(w[1], &v))
                    it.code = static_cast<uint32_t>(v);
                else
                    return fail(QStringLiteral("unknown item type \"%1\"").arg(w[1]));
                from = 2;
            }
            // repeat N: N rows of these options, numbered on from the row's
            // number, live ramps starting a step further each.
            int repeat = 1;
            QStringList words = w;
            // Only the first "repeat" is used, and only when it stands among the options. It and
            // its count are removed before the options are parsed.
            const qsizetype r = words.indexOf(QStringLiteral("repeat"));
            if (r >= from) {
                if (r + 1 >= words.size() || !Number(words[r + 1], &v) || v < 1 || v > kMaxItems)
                    return fail(QStringLiteral("\"repeat\" needs a count of 1 to 1023"));
                repeat = static_cast<int>(v);
                words.remove(r, 2);
            }
            if (!ParseItemOptions(words, from, it, &err))
                return fail(err);
            // Copy k gets the row's number plus k. A live ramp starts k steps further in, wrapped
            // into the range: lo 0, hi 10, step 3 gives copy 4 a start of fmod(12, 10) = 2.
            for (int k = 0; k < repeat; ++k) {
                if (static_cast<int>(screen->items.size()) >= kMaxItems)
                    return fail(QStringLiteral("more than 1023 items"));
                ItemSpec copy = it;
                copy.number = it.number + static_cast<uint32_t>(k);
                if (copy.live && copy.hi > copy.lo)
                    copy.current = copy.lo + std::fmod(copy.step * k, copy.hi - copy.lo);
                screen->items.push_back(copy);
            }
        } else {
            return fail(QStringLiteral("unknown line \"%1\"").arg(k));
        }
    }
    // Reaching the end of the file with a procedure still open is an error.
    if (proc) {
        *error = QStringLiteral("%1: procedure without \"end\"").arg(path);
        return nullptr;
    }
    // A version-2 module names at most two dictionaries. The first may have at most 9 CP1250 bytes
    // and the second at most 15.
    if (s->version == 2 && ((s->dicts.size() > 0 && platform::ToCp1250(s->dicts[0]).size() > 9) ||
                            (s->dicts.size() > 1 && platform::ToCp1250(s->dicts[1]).size() > 15) || s->dicts.size() > 2)) {
        *error = QStringLiteral("%1: a version-2 module names at most two dictionaries, of 9 and 15 characters").arg(path);
        return nullptr;
    }
    // In any version, every dictionary name must fit 15 CP1250 bytes.
    for (const QString& d : s->dicts)
        if (platform::ToCp1250(d).size() > 15) {
            *error = QStringLiteral("%1: dictionary name \"%2\" longer than 15 characters").arg(path, d);
            return nullptr;
        }
    // The classic starter's procedures: the script's own, else the classic view.
    for (const auto& [number, p] : s->procedures)
        s->classicProcedures[number] = classicOwn.count(number) ? classicOwn[number] : ClassicView(p);
    for (auto& [number, p] : classicOwn)
        s->classicProcedures[number] = p;
    // Labels are checked in both sets, including the views built above, after all procedures are
    // in place.
    for (const auto* map : {&s->procedures, &s->classicProcedures})
        for (const auto& [number, p] : *map)
            if (const QString bad = UnknownLabel(p); !bad.isEmpty()) {
                *error = QStringLiteral("%1: procedure %2: unknown label \"%3\"").arg(path).arg(number).arg(bad);
                return nullptr;
            }
    return s;
}

// Caches each path's fault count, or -1 when the name fails IsScriptName or the script does not
// parse. Failures are cached too, so a script is read at most once per process. The parse runs
// under the lock, so concurrent callers wait for it.
int ScriptFaultCount(const QString& contentDir, const QString& name)
{
    static std::mutex mutex;
    static std::map<QString, int> cache;
    const QString path = ScriptPath(contentDir, name);
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(path);
    if (it != cache.end())
        return it->second;
    QString error;
    const auto script = IsScriptName(name) ? ParseScript(path, &error) : nullptr;
    const int n = script ? script->faults : -1;
    cache[path] = n;
    return n;
}

} // namespace devsim
