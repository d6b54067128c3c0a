// The diagnostic session of a started control-unit module: module start (66),
// communication init (96), automatic procedures (98, 100) and the tester
// present (112). What the module offers and shows comes from a procedure
// script in content/procedures/ (format: content/procedures/README.md).
#include "tools/devsim/commands.h"
#include "common/byte_order.h"
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace devsim {

namespace {

constexpr uint16_t kCmdModuleStart = 66;
constexpr uint16_t kCmdOviraInit = 96;
constexpr uint16_t kCmdRunStart = 98;
constexpr uint16_t kCmdRunDisplay = 100;
constexpr uint16_t kCmdTesterPresent = 112;

constexpr int kModuleRecordSize = 148;
constexpr int kDescriptorSize = 802;
constexpr int kMainRecordSize = 188;
constexpr int kInitBlockSize = 64;
constexpr int kRecordHeader = 64;
constexpr int kItemSize = 64;
constexpr int kMaxItems = 1023;
constexpr int kSlots = 15;

constexpr uint32_t kScreenMessage = 0x01000002, kScreenQuestion = 0x01000003, kScreenNotice = 0x01000004,
                   kScreenContinue = 0x01000005, kScreenParameters = 0x01000009, kScreenMenu = 0x0100000B,
                   kScreenFinal = 0x0100000F;
constexpr uint16_t kFlagPresent = 0x0001, kFlagNewValue = 0x0004;

// ---------------------------------------------------------------------------
// The script

struct ItemSpec {
    uint32_t code = 0;
    uint16_t flags = kFlagPresent;
    uint32_t number = 0, nameId = 0, unitId = 0, valueId = 0;
    QByteArray text;
    bool live = false;
    double lo = 0, hi = 0, step = 1, current = 0;
    int decimals = 0;
    QString gotoLabel;   // menu entries
};

struct ScreenSpec {
    uint32_t kind = kScreenMessage;
    QString label;
    QString declinedGoto;   // question/continue declined: go there (empty: end the procedure)
    QString nextLabel;      // after this screen: go there (empty: the next screen)
    std::vector<ItemSpec> items;
};

struct ProcedureSpec {
    std::vector<ScreenSpec> screens;
    int32_t endResult = 0;
};

struct SlotSpec {
    bool used = false;
    uint32_t textId = 0, options = 0;
};

struct Script {
    QString name;
    QString moduleName = QStringLiteral("MODULE");
    uint32_t serial = 1;
    int version = 3;
    QStringList dicts;
    std::vector<int32_t> initStatuses;
    std::array<SlotSpec, kSlots> slots{};
    std::map<int, ProcedureSpec> procedures;
};

// Splits a line into words; "quoted text" is one word (without the quotes).
QStringList Words(const QString& line)
{
    QStringList out;
    QString cur;
    bool quoted = false, any = false;
    for (const QChar c : line) {
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else
                cur += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char('#')) {
            break;
        } else if (c.isSpace()) {
            if (any || !cur.isEmpty())
                out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.isEmpty())
        out << cur;
    return out;
}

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

const std::map<QString, uint32_t>& ItemNames()
{
    static const std::map<QString, uint32_t> names = {
        {QStringLiteral("value"), 0x04000001},  {QStringLiteral("text"), 0x04000003},
        {QStringLiteral("step"), 0x0400000D},   {QStringLiteral("action"), 0x0400000E},
        {QStringLiteral("switch"), 0x0400000F}, {QStringLiteral("auto"), 0x04000011},
        {QStringLiteral("stepon"), 0x04000013}, {QStringLiteral("entry"), 0x04000017},
        {QStringLiteral("entry2"), 0x04000019}, {QStringLiteral("fault"), 0x0400001E},
        {QStringLiteral("label"), 0x84000001},  {QStringLiteral("unit"), 0x84000002},
        {QStringLiteral("nameline"), 0x84000003}, {QStringLiteral("min"), 0x84000004},
        {QStringLiteral("max"), 0x84000005},    {QStringLiteral("inc"), 0x84000006},
        {QStringLiteral("caption"), 0x84000007}, {QStringLiteral("second"), 0x84000008},
        {QStringLiteral("maxlen"), 0x8400000A}, {QStringLiteral("valuetext"), 0x84000012},
        {QStringLiteral("button"), 0x84000016}, {QStringLiteral("more"), 0x84000017},
        {QStringLiteral("append"), 0x8400001F},
    };
    return names;
}

const std::map<QString, uint32_t>& ScreenNames()
{
    static const std::map<QString, uint32_t> names = {
        {QStringLiteral("message"), kScreenMessage}, {QStringLiteral("question"), kScreenQuestion},
        {QStringLiteral("notice"), kScreenNotice},   {QStringLiteral("continue"), kScreenContinue},
        {QStringLiteral("parameters"), kScreenParameters}, {QStringLiteral("menu"), kScreenMenu},
        {QStringLiteral("final"), kScreenFinal},
    };
    return names;
}

int DecimalsOf(const QString& w)
{
    const int dot = static_cast<int>(w.indexOf(QLatin1Char('.')));
    return dot < 0 ? 0 : static_cast<int>(w.size()) - dot - 1;
}

// Parses the keyword/value pairs of an item line from word `from` on.
bool ParseItemOptions(const QStringList& w, int from, ItemSpec& it, QString* error)
{
    for (int i = from; i < w.size(); ++i) {
        const QString key = w[i];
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
        if (key == QLatin1String("number")) {
            if (!num(&it.number)) return false;
        } else if (key == QLatin1String("name")) {
            if (!num(&it.nameId)) return false;
        } else if (key == QLatin1String("unit")) {
            if (!num(&it.unitId)) return false;
        } else if (key == QLatin1String("valueid")) {
            if (!num(&it.valueId)) return false;
        } else if (key == QLatin1String("flags")) {
            uint32_t f = 0;
            if (!num(&f)) return false;
            it.flags = static_cast<uint16_t>(f);
        } else if (key == QLatin1String("text")) {
            if (i + 1 >= w.size()) {
                *error = QStringLiteral("\"text\" needs a text");
                return false;
            }
            it.text = w[++i].toLatin1().left(39);
        } else if (key == QLatin1String("live")) {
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
        } else if (key == QLatin1String("goto")) {
            if (i + 1 >= w.size()) {
                *error = QStringLiteral("\"goto\" needs a label");
                return false;
            }
            it.gotoLabel = w[++i];
        } else {
            *error = QStringLiteral("unknown word \"%1\"").arg(key);
            return false;
        }
    }
    return true;
}

std::shared_ptr<Script> ParseScript(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: cannot open").arg(path);
        return nullptr;
    }
    auto s = std::make_shared<Script>();
    ProcedureSpec* proc = nullptr;
    ScreenSpec* screen = nullptr;
    int lineNo = 0;
    QTextStream in(&f);
    while (!in.atEnd()) {
        ++lineNo;
        const QStringList w = Words(in.readLine());
        if (w.isEmpty())
            continue;
        QString err;
        auto fail = [&](const QString& text) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(text);
            return nullptr;
        };
        int64_t v = 0, v2 = 0;
        const QString& k = w[0];
        if (k == QLatin1String("module")) {
            if (w.size() < 3)
                return fail(QStringLiteral("\"module\" needs a field and a value"));
            if (w[1] == QLatin1String("serial") && Number(w[2], &v))
                s->serial = static_cast<uint32_t>(v);
            else if (w[1] == QLatin1String("version") && Number(w[2], &v) && (v == 2 || v == 3))
                s->version = static_cast<int>(v);
            else if (w[1] == QLatin1String("dict"))
                s->dicts << w[2];
            else if (w[1] == QLatin1String("name"))
                s->moduleName = w[2];
            else
                return fail(QStringLiteral("bad \"module\" line"));
        } else if (k == QLatin1String("init")) {
            if (w.size() < 3 || w[1] != QLatin1String("status") || !Number(w[2], &v))
                return fail(QStringLiteral("\"init\" needs: init status N"));
            s->initStatuses.push_back(static_cast<int32_t>(v));
        } else if (k == QLatin1String("slot")) {
            if (w.size() < 2 || !Number(w[1], &v) || v < 0 || v >= kSlots)
                return fail(QStringLiteral("\"slot\" needs a number 0..14"));
            SlotSpec& slot = s->slots[static_cast<size_t>(v)];
            slot.used = true;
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
            if (w.size() < 2 || !Number(w[1], &v) || v < 0 || v > 0xFFFF)
                return fail(QStringLiteral("\"procedure\" needs a number"));
            proc = &s->procedures[static_cast<int>(v)];
            screen = nullptr;
        } else if (k == QLatin1String("end")) {
            if (!proc)
                return fail(QStringLiteral("\"end\" outside a procedure"));
            if (w.size() >= 2 && Number(w[1], &v))
                proc->endResult = static_cast<int32_t>(v);
            proc = nullptr;
            screen = nullptr;
        } else if (k == QLatin1String("screen")) {
            if (!proc || w.size() < 2)
                return fail(QStringLiteral("\"screen\" needs a procedure and a kind"));
            ScreenSpec sc;
            const auto it = ScreenNames().find(w[1]);
            if (it != ScreenNames().end())
                sc.kind = it->second;
            else if (Number(w[1], &v))
                sc.kind = static_cast<uint32_t>(v);
            else
                return fail(QStringLiteral("unknown screen kind \"%1\"").arg(w[1]));
            for (int i = 2; i + 1 < w.size(); i += 2) {
                if (w[i] == QLatin1String("label"))
                    sc.label = w[i + 1];
                else if (w[i] == QLatin1String("declined"))
                    sc.declinedGoto = w[i + 1];
                else if (w[i] == QLatin1String("next"))
                    sc.nextLabel = w[i + 1];
                else
                    return fail(QStringLiteral("unknown word \"%1\"").arg(w[i]));
            }
            proc->screens.push_back(sc);
            screen = &proc->screens.back();
        } else if (k == QLatin1String("line") || k == QLatin1String("row") || k == QLatin1String("attr") ||
                   k == QLatin1String("entry")) {
            if (!screen)
                return fail(QStringLiteral("\"%1\" outside a screen").arg(k));
            if (static_cast<int>(screen->items.size()) >= kMaxItems)
                return fail(QStringLiteral("more than 1023 items"));
            ItemSpec it;
            int from = 1;
            if (k == QLatin1String("line")) {
                if (w.size() < 2 || !Number(w[1], &v))
                    return fail(QStringLiteral("\"line\" needs a text id"));
                it.code = 0x04000003;
                it.nameId = static_cast<uint32_t>(v);
                from = 2;
            } else if (k == QLatin1String("entry")) {
                if (w.size() < 2 || !Number(w[1], &v))
                    return fail(QStringLiteral("\"entry\" needs a number"));
                it.code = 0x04000001;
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
            if (!ParseItemOptions(w, from, it, &err))
                return fail(err);
            if (it.live || !it.text.isEmpty() || it.valueId)
                it.flags |= kFlagNewValue;
            screen->items.push_back(it);
        } else {
            return fail(QStringLiteral("unknown line \"%1\"").arg(k));
        }
    }
    // Every label a screen or an entry goes to must exist in its procedure.
    for (const auto& [number, p] : s->procedures) {
        auto known = [&p](const QString& label) {
            if (label.isEmpty())
                return true;
            for (const ScreenSpec& sc : p.screens)
                if (sc.label == label)
                    return true;
            return false;
        };
        for (const ScreenSpec& sc : p.screens) {
            QString bad = !known(sc.nextLabel) ? sc.nextLabel : !known(sc.declinedGoto) ? sc.declinedGoto : QString();
            for (const ItemSpec& it : sc.items)
                if (bad.isEmpty() && !known(it.gotoLabel))
                    bad = it.gotoLabel;
            if (!bad.isEmpty()) {
                *error = QStringLiteral("%1: procedure %2: unknown label \"%3\"").arg(path).arg(number).arg(bad);
                return nullptr;
            }
        }
    }
    return s;
}

// ---------------------------------------------------------------------------
// Switches (--set session.KEY=VALUE) and the device-wide state.

struct Switches {
    QString script = QStringLiteral("engine");
    int restart = 0;            // session.restart=N: the first N inits answer -13
    bool refuse = false;        // session.refuse=1: the first init answers -5
    int moduleReply = -1;       // session.module-reply=N: the module-start reply cut to N bytes
    std::optional<std::vector<int32_t>> init;  // session.init=A,B,..: the status words instead of the script's
    bool noProcedures = false;  // session.no-procedures=1: an all-zero main record
    std::optional<int32_t> endResult;  // session.end-result=N: every procedure ends with N
    int empty = 0;              // session.empty=N: the first N display replies of a procedure are empty
    int silentCmd = -1, silentAfter = 0;  // session.silent=CMD:N: no reply after N answered requests of CMD
    int cutCmd = -1, cutLength = 0;       // session.cut=CMD:N: replies to CMD cut to N data bytes
    int quitPolls = 2;          // session.quit-polls=N: state-2 tester presents answered 0 before result 1
    int refreshMs = 200;        // session.refresh-ms=N: pause before a screen is sent again unchanged
    bool trace = false;         // session.trace=1: one "SESSION ..." line with the data per request
};

Switches ReadSwitches(const Options& o)
{
    Switches sw;
    auto get = [&](const char* k) { return QString::fromStdString(o.value(std::string("session.") + k)); };
    auto num = [&](const char* k, int def) {
        bool ok = false;
        const int v = get(k).toInt(&ok);
        return ok ? v : def;
    };
    if (!get("script").isEmpty())
        sw.script = get("script");
    sw.restart = num("restart", 0);
    sw.refuse = num("refuse", 0) != 0;
    sw.moduleReply = num("module-reply", -1);
    if (!get("init").isEmpty()) {
        std::vector<int32_t> list;
        for (const QString& p : get("init").split(QLatin1Char(','), Qt::SkipEmptyParts))
            list.push_back(p.trimmed().toInt());
        sw.init = list;
    }
    sw.noProcedures = num("no-procedures", 0) != 0;
    if (!get("end-result").isEmpty())
        sw.endResult = num("end-result", 0);
    sw.empty = num("empty", 0);
    const QStringList silent = get("silent").split(QLatin1Char(':'));
    if (silent.size() == 2) {
        sw.silentCmd = silent[0].toInt();
        sw.silentAfter = silent[1].toInt();
    }
    const QStringList cut = get("cut").split(QLatin1Char(':'));
    if (cut.size() == 2) {
        sw.cutCmd = cut[0].toInt();
        sw.cutLength = std::max(0, cut[1].toInt());
    }
    sw.quitPolls = num("quit-polls", 2);
    sw.refreshMs = num("refresh-ms", 200);
    sw.trace = num("trace", 0) != 0;
    return sw;
}

struct SimState {
    std::mutex mutex;
    std::shared_ptr<Script> script;
    QString scriptError;
    Switches sw;
    QByteArray moduleRecord;          // last module record received (148 bytes)
    int restartsLeft = 0;
    bool refusePending = false;
    size_t initIndex = 0;
    std::map<int, int> answered;      // per command: requests answered so far
    // the running procedure
    int procedure = -1;
    int screen = -1;
    int emptyLeft = 0;
    bool newScreen = false;
    uint32_t displayCount = 0;
    std::vector<std::pair<int32_t, uint32_t>> answers;  // (Result, Answer) of every answer received
    uint32_t testerValue = 0;
    int quitPollsLeft = 0;
};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Trace(const SimState& st, const Packet& req)
{
    if (!st.sw.trace)
        return;
    std::printf("SESSION %lld cmd=%u len=%lld data=%s\n", static_cast<long long>(NowMs()), req.command,
                static_cast<long long>(req.data.size()), req.data.toHex().constData());
    std::fflush(stdout);
}

const uint8_t* Bytes(const QByteArray& a) { return reinterpret_cast<const uint8_t*>(a.constData()); }

void PutU32At(QByteArray& a, int offset, uint32_t v, bool be)
{
    velstra::PutU32(reinterpret_cast<uint8_t*>(a.data()) + offset, v, be);
}

// The answer of a command that should stay silent now: no reply at all.
bool Silent(SimState& st, uint16_t cmd)
{
    if (st.sw.silentCmd != cmd)
        return false;
    return st.answered[cmd] >= st.sw.silentAfter;
}

// ---------------------------------------------------------------------------
// Module start and init

QByteArray ModuleDescriptor(const Script& s, bool be)
{
    QByteArray d(kDescriptorSize, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(d.data());
    velstra::PutU16(p, static_cast<uint16_t>(s.version), be);
    velstra::PutU32(p + 6, s.serial, be);
    const QByteArray name = s.moduleName.toLatin1().left(40);
    std::memcpy(p + 16, name.constData(), static_cast<size_t>(name.size()));  // the module's name, for show
    if (s.version == 2) {
        if (s.dicts.size() > 0)
            std::memcpy(p + 120, s.dicts[0].toLatin1().left(9).constData(),
                        static_cast<size_t>(s.dicts[0].toLatin1().left(9).size()));
        if (s.dicts.size() > 1)
            std::memcpy(p + 130, s.dicts[1].toLatin1().left(15).constData(),
                        static_cast<size_t>(s.dicts[1].toLatin1().left(15).size()));
    } else {
        for (int k = 0; k < s.dicts.size() && k < 32; ++k) {
            velstra::PutU32(p + 130 + 20 * k, 16, be);
            const QByteArray n = s.dicts[k].toLatin1().left(15);
            std::memcpy(p + 134 + 20 * k, n.constData(), static_cast<size_t>(n.size()));
        }
    }
    return d;
}

QByteArray MainRecord(const SimState& st, bool be)
{
    QByteArray m(kMainRecordSize, '\0');
    if (st.sw.noProcedures)
        return m;
    for (int k = 0; k < kSlots; ++k) {
        const SlotSpec& slot = st.script->slots[static_cast<size_t>(k)];
        if (!slot.used)
            continue;
        PutU32At(m, 8 + 4 * k, 1, be);
        PutU32At(m, 68 + 4 * k, slot.textId, be);
        PutU32At(m, 128 + 4 * k, slot.options, be);
    }
    return m;
}

std::vector<Packet> HandleModuleStart(SimState& st, const Packet& req, Session& session)
{
    Packet reply = ReplyTo(req);
    if (!st.script || req.data.size() < kModuleRecordSize) {
        reply.status = 2;
        return {reply};
    }
    st.moduleRecord = req.data.left(kModuleRecordSize);
    st.initIndex = 0;
    reply.data = ModuleDescriptor(*st.script, session.bigEndian);
    if (st.sw.moduleReply >= 0)
        reply.data = reply.data.left(st.sw.moduleReply);
    return {reply};
}

std::vector<Packet> HandleInit(SimState& st, const Packet& req, Session& session)
{
    const bool be = session.bigEndian;
    Packet reply = ReplyTo(req);
    if (!st.script || req.data.size() < kInitBlockSize) {
        reply.status = 2;
        return {reply};
    }
    const uint32_t step = velstra::GetU32(Bytes(req.data) + 4, be);
    if (step == 1)
        st.initIndex = 0;
    QByteArray d(kInitBlockSize, '\0');
    const std::vector<int32_t>& statuses = st.sw.init ? *st.sw.init : st.script->initStatuses;
    if (step == 1 && st.restartsLeft > 0) {
        --st.restartsLeft;
        PutU32At(d, 0, static_cast<uint32_t>(-13), be);
        // A new module record: the one received, with the module's name in its first text field.
        QByteArray rec = st.moduleRecord.leftJustified(kModuleRecordSize, '\0', true);
        const QByteArray name = st.script->moduleName.toLatin1().left(39);
        rec.replace(0, 40, name.leftJustified(40, '\0', true));
        d += rec;
    } else if (step == 1 && st.refusePending) {
        st.refusePending = false;
        PutU32At(d, 0, static_cast<uint32_t>(-5), be);
    } else if (st.initIndex < statuses.size()) {
        PutU32At(d, 0, 0, be);
        PutU32At(d, 8, static_cast<uint32_t>(statuses[st.initIndex++]), be);
    } else {
        PutU32At(d, 0, 1, be);
        d += MainRecord(st, be);
    }
    reply.data = d;
    return {reply};
}

// ---------------------------------------------------------------------------
// Procedures

QByteArray LiveText(ItemSpec& it)
{
    const QByteArray t = QByteArray::number(it.current, 'f', it.decimals);
    it.current += it.step;
    if (it.current > it.hi + 1e-9)
        it.current = it.lo;
    return t;
}

QByteArray EncodeScreen(SimState& st, bool be)
{
    ProcedureSpec& proc = st.script->procedures[st.procedure];
    ScreenSpec& sc = proc.screens[static_cast<size_t>(st.screen)];
    const int n = static_cast<int>(sc.items.size());
    QByteArray rec(kRecordHeader + kItemSize * n, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(rec.data());
    velstra::PutU32(p + 4, st.newScreen ? 1u : 0u, be);
    velstra::PutU32(p + 12, sc.kind, be);
    velstra::PutU32(p + 16, ++st.displayCount, be);
    velstra::PutU32(p + 24, static_cast<uint32_t>(n), be);
    for (int i = 0; i < n; ++i) {
        ItemSpec& it = sc.items[static_cast<size_t>(i)];
        uint8_t* q = p + kRecordHeader + kItemSize * i;
        uint16_t flags = it.flags;
        if (!st.newScreen && !it.live)
            flags = static_cast<uint16_t>(flags & ~kFlagNewValue);
        velstra::PutU32(q, it.code, be);
        velstra::PutU16(q + 6, flags, be);
        velstra::PutU32(q + 8, it.number, be);
        velstra::PutU32(q + 12, it.nameId, be);
        velstra::PutU32(q + 16, it.unitId, be);
        const QByteArray text = it.live ? LiveText(it) : it.text;
        std::memcpy(q + 20, text.constData(), static_cast<size_t>(std::min<qsizetype>(text.size(), 39)));
        velstra::PutU32(q + 60, it.valueId, be);
    }
    st.newScreen = false;
    return rec;
}

QByteArray EndReply(SimState& st, bool be)
{
    const ProcedureSpec& proc = st.script->procedures[st.procedure];
    QByteArray d(4, '\0');
    PutU32At(d, 0, static_cast<uint32_t>(st.sw.endResult ? *st.sw.endResult : proc.endResult), be);
    st.procedure = -1;
    return d;
}

int FindLabel(const ProcedureSpec& proc, const QString& label)
{
    for (size_t i = 0; i < proc.screens.size(); ++i)
        if (proc.screens[i].label == label)
            return static_cast<int>(i);
    return -1;
}

// Moves on after the user's answer; the screen stays when the answer does not end it.
void Advance(SimState& st, int32_t result, uint32_t answer)
{
    ProcedureSpec& proc = st.script->procedures[st.procedure];
    const ScreenSpec& sc = proc.screens[static_cast<size_t>(st.screen)];
    int next = sc.nextLabel.isEmpty() ? st.screen + 1 : FindLabel(proc, sc.nextLabel);
    switch (sc.kind) {
    case kScreenQuestion:
    case kScreenContinue:
        if (result != 1)
            return;
        if (answer == 0x20000)
            next = sc.declinedGoto.isEmpty() ? static_cast<int>(proc.screens.size()) : FindLabel(proc, sc.declinedGoto);
        break;
    case kScreenNotice:
    case kScreenFinal:
    case kScreenParameters:
        if (result != 1)
            return;
        break;
    case kScreenMenu:
        if (result == -5) {
            next = static_cast<int>(proc.screens.size());
        } else if (result == 1 && (answer & 0xFFFF0000u) == 0x40000) {
            for (const ItemSpec& it : sc.items) {
                if (it.number == (answer & 0xFFFF) && !it.gotoLabel.isEmpty())
                    next = FindLabel(proc, it.gotoLabel);
            }
        } else {
            return;
        }
        break;
    default:   // message and unknown kinds go on with any answer
        break;
    }
    st.screen = next < 0 ? static_cast<int>(proc.screens.size()) : next;
    st.newScreen = true;
}

std::vector<Packet> HandleDisplay(SimState& st, const Packet& req, Session& session, bool* pause)
{
    const bool be = session.bigEndian;
    Packet reply = ReplyTo(req);
    if (st.procedure < 0 || !st.script) {
        reply.status = 2;
        return {reply};
    }
    if (req.data.size() >= kRecordHeader) {
        const int32_t result = static_cast<int32_t>(velstra::GetU32(Bytes(req.data), be));
        const uint32_t answer = velstra::GetU32(Bytes(req.data) + 8, be);
        st.answers.emplace_back(result, answer);
        const int before = st.screen;
        Advance(st, result, answer);
        *pause = st.screen == before && !st.newScreen;
    }
    if (st.emptyLeft > 0) {
        --st.emptyLeft;
        return {reply};
    }
    ProcedureSpec& proc = st.script->procedures[st.procedure];
    if (st.screen >= static_cast<int>(proc.screens.size()))
        reply.data = EndReply(st, be);
    else
        reply.data = EncodeScreen(st, be);
    return {reply};
}

std::vector<Packet> HandleTesterPresent(SimState& st, const Packet& req, Session& session)
{
    const bool be = session.bigEndian;
    Packet reply = ReplyTo(req);
    if (req.data.size() < kInitBlockSize) {
        reply.status = 2;
        return {reply};
    }
    const uint32_t state = velstra::GetU32(Bytes(req.data) + 4, be);
    int32_t result = 0;
    if (state == 3) {
        st.quitPollsLeft = st.sw.quitPolls;
    } else if (state == 2) {
        if (st.quitPollsLeft > 0)
            --st.quitPollsLeft;
        else
            result = 1;   // the module has ended
    }
    QByteArray d(kInitBlockSize, '\0');
    PutU32At(d, 0, static_cast<uint32_t>(result), be);
    PutU32At(d, 4, state, be);
    PutU32At(d, 8, ++st.testerValue, be);
    reply.data = d;
    return {reply};
}

} // namespace

void RegisterSessionCommands(Engine& engine, const Options& options)
{
    auto st = std::make_shared<SimState>();
    st->sw = ReadSwitches(options);
    const QString path = options.contentDir + QStringLiteral("/procedures/") + st->sw.script + QStringLiteral(".proc");
    st->script = ParseScript(path, &st->scriptError);
    if (!st->script) {
        std::fprintf(stderr, "devsim: procedures: %s\n", qPrintable(st->scriptError));
        std::fflush(stderr);
    }
    st->restartsLeft = st->sw.restart;
    st->refusePending = st->sw.refuse;

    // Every session command runs under the one state lock (one device).
    auto wrap = [st](uint16_t cmd, auto body) {
        return [st, cmd, body](const Packet& req, Session& session) -> std::vector<Packet> {
            bool pause = false;
            std::vector<Packet> out;
            {
                std::lock_guard<std::mutex> lock(st->mutex);
                Trace(*st, req);
                if (Silent(*st, cmd))
                    return {};
                out = body(*st, req, session, &pause);
                ++st->answered[cmd];
                if (st->sw.cutCmd == cmd)
                    for (Packet& p : out)
                        p.data = p.data.left(st->sw.cutLength);
            }
            if (pause && st->sw.refreshMs > 0)   // a screen shown again: the device's refresh pace
                std::this_thread::sleep_for(std::chrono::milliseconds(st->sw.refreshMs));
            return out;
        };
    };

    engine.registerCommand(kCmdModuleStart, wrap(kCmdModuleStart, [](SimState& s, const Packet& r, Session& se, bool*) {
        return HandleModuleStart(s, r, se);
    }));
    engine.registerCommand(kCmdOviraInit, wrap(kCmdOviraInit, [](SimState& s, const Packet& r, Session& se, bool*) {
        return HandleInit(s, r, se);
    }));
    engine.registerCommand(kCmdRunStart, wrap(kCmdRunStart, [](SimState& s, const Packet& r, Session& se, bool*) {
        Packet reply = ReplyTo(r);
        if (!s.script || r.data.size() < 4) {
            reply.status = 2;
            return std::vector<Packet>{reply};
        }
        const int n = static_cast<int>(velstra::GetU32(Bytes(r.data), se.bigEndian));
        if (!s.script->procedures.count(n)) {
            reply.status = 3;   // no such procedure: the display request will end it
            s.procedure = -1;
            return std::vector<Packet>{reply};
        }
        s.procedure = n;
        s.screen = 0;
        s.newScreen = true;
        s.emptyLeft = s.sw.empty;
        for (ScreenSpec& sc : s.script->procedures[n].screens)
            for (ItemSpec& it : sc.items)
                it.current = it.lo;
        return std::vector<Packet>{reply};
    }));
    engine.registerCommand(kCmdRunDisplay, wrap(kCmdRunDisplay, [](SimState& s, const Packet& r, Session& se, bool* pause) {
        if (s.procedure < 0) {
            // No procedure runs (unknown number): end at once with result 0.
            Packet reply = ReplyTo(r);
            reply.data = QByteArray(4, '\0');
            return std::vector<Packet>{reply};
        }
        return HandleDisplay(s, r, se, pause);
    }));
    engine.registerCommand(kCmdTesterPresent, wrap(kCmdTesterPresent, [](SimState& s, const Packet& r, Session& se, bool*) {
        return HandleTesterPresent(s, r, se);
    }));
}

} // namespace devsim
