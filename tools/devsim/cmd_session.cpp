// The diagnostic session of a started control-unit module: module start (66),
// communication init (96), automatic procedures (98, 100) and the tester
// present (112). What a module offers and shows comes from the procedure
// script of its control unit (the unit's script= in menu/units.txt, found by
// the control-unit key of the module record; format: content/procedures/README.md).
//
// The simulated device keeps the state of its actuators and value entries:
// a switch goes on with ON and off when switched again, an action runs for a
// while after ON, step rows advance with NEXT, an entered value is checked
// against the entry's range and becomes the new original value, and a value
// out of range leads to the screen's error screen.
#include "tools/devsim/commands.h"
#include "tools/devsim/content.h"
#include "tools/devsim/live_signals.h"
#include "tools/devsim/procedures.h"
#include "common/byte_order.h"
#include "platform/codepage.h"
#include <QStringList>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

namespace devsim {

namespace {


constexpr int kModuleRecordSize = velstra::c_zvpME_BLOCK_SIZE;
constexpr int kDescriptorSize = 802;
constexpr int kMainRecordSize = 188;
constexpr int kInitBlockSize = 64;
constexpr int kRecordHeader = 64;
constexpr int kItemSize = 64;

// Status word shown while the init is held open.
constexpr int32_t kStatusWait = 22;

// ---------------------------------------------------------------------------
// Switches (--set session.KEY=VALUE) and the device-wide state.

struct Switches {
    QString script;              // session.script=NAME: every module runs NAME.proc (default: the unit's script)
    int restart = 0;            // session.restart=N: the first N inits answer -13
    bool refuse = false;        // session.refuse=1: the first init answers -5
    std::optional<int32_t> firstStep;  // session.first-step=N: the first init's first step answers N (-5, -1 ...)
    int moduleReply = -1;       // session.module-reply=N: the module-start reply cut to N bytes
    int moduleVersion = -1;     // session.module-version=N: the module-start reply's version word is N
    std::optional<std::vector<int32_t>> init;  // session.init=A,B,..: the status words instead of the script's
    bool noProcedures = false;  // session.no-procedures=1: an all-zero main record
    std::optional<int32_t> endResult;  // session.end-result=N: every procedure ends with N
    int empty = 0;              // session.empty=N: the first N display replies of a procedure are empty
    int silentCmd = -1, silentAfter = 0;  // session.silent=CMD:N: no reply after N answered requests of CMD
    int cutCmd = -1, cutLength = 0;       // session.cut=CMD:N: replies to CMD cut to N data bytes
    int quitPolls = 2;          // session.quit-polls=N: state-2 tester presents answered 0 before result 1 (-1: for ever)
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
    if (!get("script").isEmpty()) {
        sw.script = get("script");
        if (!IsScriptName(sw.script)) {
            std::fprintf(stderr, "devsim: --set session.script: not a plain name, ignored\n");
            sw.script.clear();
        }
    }
    sw.restart = num("restart", 0);
    sw.refuse = num("refuse", 0) != 0;
    if (!get("first-step").isEmpty())
        sw.firstStep = num("first-step", 0);
    sw.moduleReply = num("module-reply", -1);
    sw.moduleVersion = num("module-version", -1);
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


// Device-wide values shared with the device commands (DeviceState::values).
const char* const kDetectedVehicle = "session.detected-vehicle";   // uint32_t: vehicle of the last detection
const char* const kClearedUnits = "session.cleared-units";         // std::set<uint32_t>: units whose faults were cleared

struct SimState {
    std::mutex mutex;
    std::shared_ptr<const ContentSet> content;
    QString contentDir;
    std::map<QString, std::shared_ptr<Script>> scripts;   // parsed scripts by name
    std::shared_ptr<Script> script;   // the started module's script
    bool classic = false;             // the module was started by the classic starter
    Switches sw;
    int holdInitMs = 0, holdProcedureMs = 0;
    QByteArray moduleRecord;          // last module record received (148 bytes)
    uint32_t unitKey = 0;             // control-unit key of the module record
    uint32_t vehicleKey = 0;          // vehicle key of the module record
    int restartsLeft = 0;
    bool refusePending = false;
    bool firstStepPending = false;
    size_t initIndex = 0;
    int64_t initStartMs = 0;
    int64_t moduleStartMs = 0;
    std::map<int, int> answered;      // per command: requests answered so far
    // the running procedure: a copy of the script's, with the state of its rows
    int procedure = -1;
    ProcedureSpec run;
    int screen = -1;
    int screenRecords = 0;            // records of the current screen sent so far
    int emptyLeft = 0;
    bool newScreen = false;
    int64_t procedureStartMs = 0;
    uint32_t displayCount = 0;
    // (control unit, procedure, entry number) -> the value the unit took
    std::map<std::tuple<uint32_t, int, uint32_t>, QByteArray> entered;
    // an actuator test: the status word the device reports, how many records
    // the window's status has stayed the same, and the steps done
    uint32_t actStatus = 0;
    int actSame = 0;
    int actRounds = 0;
    uint32_t testerValue = 0;
    int quitPollsLeft = 0;
};

void Trace(const SimState& st, const Packet& req)
{
    if (!st.sw.trace)
        return;
    std::printf("SESSION %lld cmd=%u len=%lld data=%s\n", static_cast<long long>(NowMs()), req.command,
                static_cast<long long>(req.data.size()), req.data.toHex().constData());
    std::fflush(stdout);
}

// One line per state change of the simulated control unit (with session.trace=1).
void Event(const SimState& st, const QString& text)
{
    if (!st.sw.trace)
        return;
    std::printf("DEVICE %lld %s\n", static_cast<long long>(NowMs()), text.toLocal8Bit().constData());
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

// The script of a name, parsed once; null (with a message on standard error) when it cannot be read.
std::shared_ptr<Script> LoadScript(SimState& st, const QString& name)
{
    const auto it = st.scripts.find(name);
    if (it != st.scripts.end())
        return it->second;
    QString error;
    std::shared_ptr<Script> s = ParseScript(ScriptPath(st.contentDir, name), &error);
    if (!s) {
        std::fprintf(stderr, "devsim: procedures: %s\n", qPrintable(error));
        std::fflush(stderr);
    } else {
        s->name = name;
    }
    st.scripts[name] = s;
    return s;
}

// Whether the started unit has faults now (its script's count, until cleared).
bool UnitHasFaults(const SimState& st, Session& session)
{
    if (!st.script || st.script->faults <= 0)
        return false;
    std::lock_guard<std::mutex> lock(session.device->mutex);
    const auto it = session.device->values.find(kClearedUnits);
    if (it == session.device->values.end())
        return true;
    const auto* cleared = std::any_cast<std::set<uint32_t>>(&it->second);
    return !cleared || !cleared->count(st.unitKey);
}

// ---------------------------------------------------------------------------
// Module start and init

QByteArray ModuleDescriptor(const Script& s, bool be)
{
    QByteArray d(kDescriptorSize, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(d.data());
    velstra::PutU16(p, static_cast<uint16_t>(s.version), be);
    velstra::PutU32(p + 6, s.serial, be);
    const QByteArray name = platform::ToCp1250(s.moduleName).left(40);
    std::memcpy(p + 16, name.constData(), static_cast<size_t>(name.size()));  // the module's name, for show
    auto putName = [p](int offset, const QString& n, int max) {
        const QByteArray b = platform::ToCp1250(n).left(max);
        std::memcpy(p + offset, b.constData(), static_cast<size_t>(b.size()));
    };
    if (s.version == 2) {
        if (s.dicts.size() > 0)
            putName(120, s.dicts[0], 9);
        if (s.dicts.size() > 1)
            putName(130, s.dicts[1], 15);
    } else {
        for (int k = 0; k < s.dicts.size() && k < 32; ++k) {
            velstra::PutU32(p + 130 + 20 * k, 16, be);
            putName(134 + 20 * k, s.dicts[k], 15);
        }
    }
    return d;
}

QByteArray MainRecord(const SimState& st, bool be)
{
    QByteArray m(kMainRecordSize, '\0');
    if (st.sw.noProcedures)
        return m;
    for (int k = 0; k < kProcedureSlots; ++k) {
        const SlotSpec& slot = st.script->slots[static_cast<size_t>(k)];
        if (!slot.used || !st.script->offers(k, st.classic))
            continue;
        PutU32At(m, 8 + 4 * k, 1, be);
        PutU32At(m, 68 + 4 * k, slot.textId, be);
        PutU32At(m, 128 + 4 * k, slot.options, be);
    }
    return m;
}

// The script of the module record's control unit: the switch's, else the
// unit's script= attribute, else the default script.
QString ScriptNameFor(const SimState& st, uint32_t unitKey)
{
    if (!st.sw.script.isEmpty())
        return st.sw.script;
    if (st.content)
        if (const UnitContent* u = st.content->unitByKey(unitKey); u && !u->script.isEmpty())
            return u->script;
    return DefaultScriptName();
}

std::vector<Packet> HandleModuleStart(SimState& st, const Packet& req, Session& session)
{
    Packet reply = ReplyTo(req);
    if (req.data.size() < kModuleRecordSize) {
        reply.status = 2;
        return {reply};
    }
    st.moduleRecord = req.data.left(kModuleRecordSize);
    st.unitKey = velstra::GetU32(Bytes(st.moduleRecord) + 128, session.bigEndian);
    st.vehicleKey = velstra::GetU32(Bytes(st.moduleRecord) + 84, session.bigEndian);
    st.script = LoadScript(st, ScriptNameFor(st, st.unitKey));
    st.procedure = -1;
    // The starter that starts the module is the one its screens are for.
    st.classic = ClassicConnection(session);
    if (!st.script) {
        reply.status = 2;
        return {reply};
    }
    Event(st, QStringLiteral("module start unit=0x%1 script=%2%3")
                  .arg(st.unitKey, 8, 16, QLatin1Char('0'))
                  .arg(st.script->name, st.classic ? QStringLiteral(" classic") : QString()));
    st.initIndex = 0;
    st.moduleStartMs = NowMs();
    reply.data = ModuleDescriptor(*st.script, session.bigEndian);
    if (st.sw.moduleVersion >= 0 && st.sw.moduleVersion <= 0xFFFF)
        velstra::PutU16(reinterpret_cast<uint8_t*>(reply.data.data()), static_cast<uint16_t>(st.sw.moduleVersion),
                        session.bigEndian);
    if (st.sw.moduleReply >= 0)
        reply.data = reply.data.left(st.sw.moduleReply);
    return {reply};
}

// A finished init of an automatic-detection unit: the device now knows the vehicle's units.
void NoteDetection(const SimState& st, Session& session)
{
    if (!st.content)
        return;
    const UnitContent* u = st.content->unitByKey(st.unitKey);
    if (!u || !st.content->isAutoDetectUnit(u->id))
        return;
    std::lock_guard<std::mutex> lock(session.device->mutex);
    session.device->values[kDetectedVehicle] = st.vehicleKey;
    Event(st, QStringLiteral("detection vehicle=0x%1").arg(st.vehicleKey, 8, 16, QLatin1Char('0')));
}

std::vector<Packet> HandleInit(SimState& st, const Packet& req, Session& session, bool* pause)
{
    const bool be = session.bigEndian;
    Packet reply = ReplyTo(req);
    if (!st.script || req.data.size() < kInitBlockSize) {
        reply.status = 2;
        return {reply};
    }
    const uint32_t step = velstra::GetU32(Bytes(req.data) + 4, be);
    if (step == 1) {
        st.initIndex = 0;
        st.initStartMs = NowMs();
    }
    QByteArray d(kInitBlockSize, '\0');
    const std::vector<int32_t>& statuses = st.sw.init ? *st.sw.init : st.script->initStatuses;
    if (step == 1 && st.restartsLeft > 0) {
        --st.restartsLeft;
        PutU32At(d, 0, static_cast<uint32_t>(-13), be);
        // A new module record: the one received, with the module's name in its first text field.
        QByteArray rec = st.moduleRecord.leftJustified(kModuleRecordSize, '\0', true);
        const QByteArray name = platform::ToCp1250(st.script->moduleName).left(39);
        rec.replace(0, 40, name.leftJustified(40, '\0', true));
        d += rec;
    } else if (step == 1 && st.firstStepPending) {
        st.firstStepPending = false;
        PutU32At(d, 0, static_cast<uint32_t>(*st.sw.firstStep), be);
    } else if (step == 1 && st.refusePending) {
        st.refusePending = false;
        PutU32At(d, 0, static_cast<uint32_t>(-5), be);
    } else if (st.initIndex < statuses.size()) {
        PutU32At(d, 0, 0, be);
        PutU32At(d, 8, static_cast<uint32_t>(statuses[st.initIndex++]), be);
    } else if (st.holdInitMs > 0 && NowMs() - st.initStartMs < st.holdInitMs) {
        // Held open: the init goes on with the last status word, at the device's pace.
        PutU32At(d, 0, 0, be);
        PutU32At(d, 8, static_cast<uint32_t>(statuses.empty() ? kStatusWait : statuses.back()), be);
        *pause = true;
    } else {
        PutU32At(d, 0, 1, be);
        d += MainRecord(st, be);
        NoteDetection(st, session);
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

bool ScreenShown(const SimState& st, Session& session, const ScreenSpec& sc)
{
    if (sc.condition == 0)
        return true;
    return (sc.condition == 1) == UnitHasFaults(st, session);
}

// Moves past screens whose condition does not hold.
void SkipHidden(SimState& st, Session& session)
{
    while (st.screen >= 0 && st.screen < static_cast<int>(st.run.screens.size()) &&
           !ScreenShown(st, session, st.run.screens[static_cast<size_t>(st.screen)]))
        ++st.screen;
}

// The items of a classic measuring-group or adaptation screen that the
// window writes (group numbers, the channel) and what the device makes of
// them. (Kind 0x1000009 is the automatic-procedure parameter screen as well
// and keeps the answers of its rows.)
bool IsClassicGroups(const ScreenSpec& sc)
{
    return sc.kind == kScreenClassicGroups;
}

int ClassicSelectors(const ScreenSpec& sc)
{
    if (sc.kind != kScreenClassicGroups)
        return 0;
    switch (sc.status) {
    case kModeFourGroups: return 4;
    case kModeTwoGroups: return 2;
    case kModeAdaptation: return 1;
    default: return 0;
    }
}

void ClassicParamItems(ScreenSpec& sc, uint8_t* p, bool be)
{
    const int selectors = ClassicSelectors(sc);
    const int n = static_cast<int>(sc.items.size());
    for (int i = 0; i < n; ++i) {
        const ItemSpec& it = sc.items[static_cast<size_t>(i)];
        uint8_t* q = p + kRecordHeader + kItemSize * i;
        uint16_t flags = velstra::GetU16(q + 6, be);
        if (i < selectors) {
            // Selectors: active as the window last set them; a running
            // adaptation can always go to its next step.
            flags = static_cast<uint16_t>((flags & ~kFlagPresent) | (it.on ? kFlagPresent : 0));
            if (sc.status == kModeAdaptation)
                flags = static_cast<uint16_t>(it.on ? (flags | kFlagNext) : (flags & ~kFlagNext));
            velstra::PutU16(q + 6, flags, be);
            velstra::PutU32(q + 8, it.number, be);
        } else if (sc.status == kModeFourGroups && sc.kind == kScreenClassicGroups && i < 20) {
            // The four values of a group come only while the group is active.
            const bool active = sc.items[static_cast<size_t>(i / 4 - 1)].on;
            flags = static_cast<uint16_t>((flags & ~kFlagPresent) | (active ? kFlagPresent : 0));
            velstra::PutU16(q + 6, flags, be);
        }
    }
}

// The window's answer to a classic parameter screen.
void ApplyClassicAnswers(SimState& st, ScreenSpec& sc, const QByteArray& answer, bool be)
{
    const int selectors = ClassicSelectors(sc);
    const int n = std::min<int>(static_cast<int>(sc.items.size()),
                                static_cast<int>((answer.size() - kRecordHeader) / kItemSize));
    for (int i = 0; i < n; ++i) {
        ItemSpec& it = sc.items[static_cast<size_t>(i)];
        const uint8_t* q = Bytes(answer) + kRecordHeader + kItemSize * i;
        const uint16_t f = velstra::GetU16(q + 6, be);
        const uint32_t number = velstra::GetU32(q + 8, be);
        if (i < selectors) {
            const bool on = (f & kFlagPresent) != 0;
            if (on != it.on || (on && number != it.number)) {
                Event(st, QStringLiteral("%1 %2 %3 %4")
                              .arg(sc.status == kModeAdaptation ? QStringLiteral("channel") : QStringLiteral("group"))
                              .arg(i + 1)
                              .arg(on ? QStringLiteral("on") : QStringLiteral("off"))
                              .arg(number));
                it.dirty = true;
            }
            it.on = on;
            if (on)
                it.number = number;
        } else if (sc.status == kModeAdaptation && i == 1 && (number & 0x8000u)) {
            // The next adaptation step.
            it.stepIndex = it.steps.empty() ? it.stepIndex + 1
                                            : (it.stepIndex + 1) % static_cast<int>(it.steps.size());
            it.dirty = true;
            Event(st, QStringLiteral("adaptation step %1").arg(it.stepIndex));
        }
        if (f & kFlagReturnsValue)
            Event(st, QStringLiteral("change %1").arg(it.number));
    }
}

QByteArray EncodeScreen(SimState& st, bool be)
{
    ScreenSpec& sc = st.run.screens[static_cast<size_t>(st.screen)];
    if (st.newScreen)
        st.screenRecords = 0;
    const int rec = st.screenRecords;
    const double t = static_cast<double>(NowMs() - st.moduleStartMs) / 1000.0;
    const int n = static_cast<int>(sc.items.size());
    QByteArray out(kRecordHeader + kItemSize * n, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(out.data());
    velstra::PutU32(p + 4, st.newScreen ? 1u : 0u, be);
    if (sc.kind == kScreenActuator) {
        if (st.newScreen) {
            st.actStatus = sc.status;
            st.actSame = 0;
            st.actRounds = 0;
        }
        velstra::PutU32(p + 8, st.actStatus, be);
    } else {
        velstra::PutU32(p + 8, sc.status, be);
    }
    velstra::PutU32(p + 12, sc.kind, be);
    velstra::PutU32(p + 16, ++st.displayCount, be);
    velstra::PutU32(p + 20, sc.mark, be);
    velstra::PutU32(p + 24, static_cast<uint32_t>(n), be);
    for (int i = 0; i < n; ++i) {
        ItemSpec& it = sc.items[static_cast<size_t>(i)];
        uint8_t* q = p + kRecordHeader + kItemSize * i;
        if (it.dtc) {
            velstra::PutU32(q, it.code, be);
            velstra::PutU32(q + 4, it.dtcCode, be);
            velstra::PutU32(q + 8, it.dtcFlags, be);
            for (size_t t = 0; t < it.dtcTexts.size(); ++t)
                velstra::PutU32(q + 12 + 4 * t, it.dtcTexts[t], be);
            continue;
        }
        uint16_t flags = it.flags;
        // The record that opens a screen builds its rows; the window takes
        // values from the records after it, so the first of them sends every
        // value again.
        bool fresh = st.newScreen || it.dirty || rec == 1;
        QByteArray text = it.text;
        uint32_t valueId = it.valueId;

        if (it.retextAfter == rec && rec > 0) {
            it.nameId = it.retextName;
            it.unitId = it.retextUnit;
            flags |= kFlagTextsChanged;
            fresh = true;
        }
        switch (it.code) {
        case kItemSwitch:
        case kItemSwitch2:
        case kItemStepOn:
            if (it.on)
                flags |= kFlagOn;
            break;
        case kItemAction:
            if (it.runLeft > 0) {
                flags |= kFlagOn;
                text = QByteArray("RUN ") + QByteArray::number(it.run - it.runLeft + 1) + '/' + QByteArray::number(it.run);
                fresh = true;
                if (--it.runLeft == 0)
                    it.dirty = true;   // the next record shows the end
            }
            break;
        case kItemAutoStep:
            // An automatic step moves on by itself, one step every five records.
            if (!it.steps.empty()) {
                const int idx = std::min<int>(rec / 5, static_cast<int>(it.steps.size()) - 1);
                if (idx != it.stepIndex || st.newScreen) {
                    it.stepIndex = idx;
                    fresh = true;
                }
            }
            break;
        case kItemEntry:
            if (it.on)
                flags |= kFlagOn;
            break;
        default:
            break;
        }
        if (!it.steps.empty()) {
            valueId = it.steps[static_cast<size_t>(std::min<int>(it.stepIndex, static_cast<int>(it.steps.size()) - 1))];
            text.clear();
        }
        if (!it.signal.isEmpty()) {
            double v = 0;
            LiveSignal(it.signal, t, &v);
            v = v * it.scale + it.offset;
            if (!it.states.empty()) {
                const long idx = std::clamp<long>(std::lround(v), 0, static_cast<long>(it.states.size()) - 1);
                valueId = it.states[static_cast<size_t>(idx)];
                text = QByteArray::number(idx);
            } else {
                text = QByteArray::number(v, 'f', it.decimals);
            }
            fresh = true;
        } else if (it.live) {
            text = LiveText(it);
            fresh = true;
        }
        if (it.errorOnce) {
            flags |= kFlagError;
            it.errorOnce = false;
            fresh = true;
        }
        if (rec < it.late) {
            // A row whose first value has not come yet.
            text.clear();
            valueId = 0;
            fresh = false;
        } else if (rec == it.late && it.late > 0) {
            fresh = true;
        }
        if (fresh && (it.hasValue() || !text.isEmpty() || valueId != 0 || (flags & kFlagTextsChanged)))
            flags |= kFlagNewValue;
        it.dirty = false;
        velstra::PutU32(q, it.code, be);
        velstra::PutU16(q + 6, flags, be);
        velstra::PutU32(q + 8, it.number, be);
        velstra::PutU32(q + 12, it.nameId, be);
        velstra::PutU32(q + 16, it.unitId, be);
        std::memcpy(q + 20, text.constData(), static_cast<size_t>(std::min<qsizetype>(text.size(), 39)));
        velstra::PutU32(q + 60, valueId, be);
    }
    if (IsClassicGroups(sc))
        ClassicParamItems(sc, p, be);
    st.newScreen = false;
    ++st.screenRecords;
    if (sc.size >= 0)
        out = out.leftJustified(sc.size, '\0', true);
    return out;
}

void ClearFaults(const SimState& st, Session& session)
{
    std::lock_guard<std::mutex> lock(session.device->mutex);
    auto& any = session.device->values[kClearedUnits];
    if (!std::any_cast<std::set<uint32_t>>(&any))
        any = std::set<uint32_t>{};
    std::any_cast<std::set<uint32_t>>(&any)->insert(st.unitKey);
    Event(st, QStringLiteral("faults cleared unit=0x%1").arg(st.unitKey, 8, 16, QLatin1Char('0')));
}

QByteArray EndReply(SimState& st, Session& session, bool be)
{
    QByteArray d(4, '\0');
    PutU32At(d, 0, static_cast<uint32_t>(st.sw.endResult ? *st.sw.endResult : st.run.endResult), be);
    Event(st, QStringLiteral("procedure %1 end").arg(st.procedure));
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

// An entered value as the control unit checks it: the entry's number kind
// (0x10000000 integer, 0x20000000 decimal, else text), its length and its
// range. The value as the unit keeps it goes to `kept`: a number written
// plainly (a classic starter drops the leading zeros of ".5").
bool AcceptValue(const ItemSpec& it, uint32_t kind, const QByteArray& value, QByteArray* kept)
{
    const QString text = platform::FromCp1250(value).trimmed();
    if (text.isEmpty() || platform::ToCp1250(text).size() > it.maxLen)
        return false;
    double v = 0;
    bool ok = true;
    if (kind == 0x10000000u) {
        v = static_cast<double>(text.toLongLong(&ok));
    } else if (kind == 0x20000000u) {
        v = text.toDouble(&ok);
    } else {
        *kept = platform::ToCp1250(text);
        return true;   // a text entry: only its length counts
    }
    if (!ok || !std::isfinite(v) || (it.hasMin && v < it.min) || (it.hasMax && v > it.max))
        return false;
    *kept = kind == 0x10000000u ? QByteArray::number(static_cast<qlonglong>(v)) : QByteArray::number(v, 'g', 15);
    return true;
}

bool AcceptEntry(const ItemSpec& it, const QByteArray& value, QByteArray* kept)
{
    return AcceptValue(it, it.code == kItemEntry ? 0x10000000u : (it.number & 0xF0000000u), value, kept);
}

// What the program wrote into the rows of a parameter screen: buttons, steps and entered values.
// Returns 1 when an entry was accepted (the screen starts again with the new value), -1 when one
// was refused, 0 otherwise.
int ApplyRowAnswers(SimState& st, const QByteArray& answer, bool be)
{
    ScreenSpec& sc = st.run.screens[static_cast<size_t>(st.screen)];
    if (IsClassicGroups(sc)) {
        ApplyClassicAnswers(st, sc, answer, be);
        return 0;
    }
    const int n = std::min<int>(static_cast<int>(sc.items.size()),
                                static_cast<int>((answer.size() - kRecordHeader) / kItemSize));
    int outcome = 0;
    for (int i = 0; i < n; ++i) {
        ItemSpec& it = sc.items[static_cast<size_t>(i)];
        const uint8_t* q = Bytes(answer) + kRecordHeader + kItemSize * i;
        if (velstra::GetU32(q, be) != it.code)
            continue;   // not the item the device sent here
        const uint16_t f = velstra::GetU16(q + 6, be);
        const QByteArray value(reinterpret_cast<const char*>(q + 20), static_cast<qsizetype>(qstrnlen(reinterpret_cast<const char*>(q + 20), 40)));
        const QString num = QStringLiteral("0x%1").arg(it.number, 8, 16, QLatin1Char('0'));
        switch (it.code) {
        case kItemSwitch:
        case kItemSwitch2:
            if (it.on && (f & kFlagAgain)) {
                it.on = false;
                it.dirty = true;
                Event(st, QStringLiteral("switch %1 off").arg(num));
            } else if (!it.on && (f & kFlagOn)) {
                it.on = true;
                it.dirty = true;
                Event(st, QStringLiteral("switch %1 on").arg(num));
            }
            break;
        case kItemAction:
            if ((f & kFlagOn) && it.runLeft == 0) {
                it.runLeft = it.run;
                it.dirty = true;
                Event(st, QStringLiteral("action %1 on").arg(num));
            }
            break;
        case kItemStep:
            if (f & kFlagNext) {
                it.stepIndex = std::min<int>(it.stepIndex + 1, std::max<int>(0, static_cast<int>(it.steps.size()) - 1));
                it.dirty = true;
                Event(st, QStringLiteral("step %1 next %2").arg(num).arg(it.stepIndex));
            }
            break;
        case kItemStepOn:
            if (!it.on && (f & kFlagOn)) {
                it.on = true;
                it.dirty = true;
                Event(st, QStringLiteral("step %1 on").arg(num));
            } else if (it.on && !(f & kFlagOn) && (f & kFlagNext)) {
                it.on = false;
                it.stepIndex = std::min<int>(it.stepIndex + 1, std::max<int>(0, static_cast<int>(it.steps.size()) - 1));
                it.dirty = true;
                Event(st, QStringLiteral("step %1 next %2").arg(num).arg(it.stepIndex));
            }
            break;
        case kItemEntry:
            it.on = (f & kFlagOn) != 0;   // START / STOP
            if (f & kFlagReturnsValue) {
                QByteArray kept;
                if (AcceptEntry(it, value, &kept)) {
                    if (kept != it.text)
                        Event(st, QStringLiteral("entry %1 value %2").arg(num, platform::FromCp1250(kept)));
                    it.text = kept;
                    st.entered[{st.unitKey, st.procedure, it.number}] = kept;
                } else {
                    it.errorOnce = true;
                    Event(st, QStringLiteral("entry %1 refused %2").arg(num, platform::FromCp1250(value)));
                }
                it.dirty = true;
            }
            break;
        case kItemEntry2:
            if (f & kFlagReturnsValue) {
                QByteArray kept;
                if (AcceptEntry(it, value, &kept)) {
                    it.text = kept;
                    st.entered[{st.unitKey, st.procedure, it.number}] = it.text;
                    Event(st, QStringLiteral("entry %1 accepted %2").arg(num, platform::FromCp1250(it.text)));
                    outcome = std::max(outcome, 1);
                } else {
                    Event(st, QStringLiteral("entry %1 refused %2").arg(num, platform::FromCp1250(value)));
                    outcome = -1;
                }
                return outcome;   // one entry per answer
            }
            break;
        default:
            if (f & kFlagReturnsValue)
                Event(st, QStringLiteral("button %1").arg(num));
            break;
        }
    }
    return outcome;
}

// An actuator test as the control unit runs it: it takes the status word the
// window sends (114 run, 111 off, 112 on, 115 stop) and reports its own when
// a run has lasted the item's `run` records: a stepping test (0x0400000D) is
// ready for the next step (112) and after `rounds` steps ends (115); a
// switched stepping test (0x04000013) waits to be switched on again (111); a
// running test (0x0400000E, 0x04000011) ends with the screen's `ends` status
// (115, or 118 for a failed test); a test stopped by the window (115 of
// 0x0400000F) is confirmed with 0x10000. A toggled test (0x04000010) only
// follows the window.
void ActuatorAnswer(SimState& st, uint32_t windowStatus)
{
    const ScreenSpec& sc = st.run.screens[static_cast<size_t>(st.screen)];
    if (sc.items.empty())
        return;
    const ItemSpec& it = sc.items.front();
    if (windowStatus != st.actStatus) {
        Event(st, QStringLiteral("actuator 0x%1 status %2").arg(it.code, 8, 16, QLatin1Char('0')).arg(windowStatus));
        st.actSame = 0;
    }
    st.actStatus = windowStatus;
    ++st.actSame;
    const bool ran = windowStatus == 114 && st.actSame >= it.run;
    uint32_t next = windowStatus;
    switch (it.code) {
    case kItemStep:
        if (ran)
            next = ++st.actRounds >= sc.rounds ? 115u : 112u;
        break;
    case kItemStepOn:
        if (ran)
            next = ++st.actRounds >= sc.rounds ? 115u : 111u;
        break;
    case kItemAction:
    case kItemAutoStep:
        if (ran)
            next = sc.ends;
        break;
    case kItemSwitch:
        if (windowStatus == 115)
            next = 0x10000;
        else if (windowStatus == 114 && st.actSame >= it.run * 3)
            next = 115;
        break;
    default:
        break;
    }
    if (next != windowStatus) {
        Event(st, QStringLiteral("actuator 0x%1 reports %2").arg(it.code, 8, 16, QLatin1Char('0')).arg(next));
        st.actStatus = next;
        st.actSame = 0;
    }
}

// A value entry answered with Save: the value item (0x04000008) carries the
// value, which the unit keeps and sends inline from now on. A value item made
// from an entry row is checked as the row's value: 1 when it was taken, -1
// when it was refused (the unit keeps its value), 0 for an unchecked one.
int ValueEntered(SimState& st, const QByteArray& answer, bool be)
{
    ScreenSpec& sc = st.run.screens[static_cast<size_t>(st.screen)];
    const int n = std::min<int>(static_cast<int>(sc.items.size()),
                                static_cast<int>((answer.size() - kRecordHeader) / kItemSize));
    for (int i = 0; i < n; ++i) {
        ItemSpec& it = sc.items[static_cast<size_t>(i)];
        const uint8_t* q = Bytes(answer) + kRecordHeader + kItemSize * i;
        if (it.code != kEntryValue || velstra::GetU32(q, be) != it.code)
            continue;
        const QByteArray value(reinterpret_cast<const char*>(q + 20),
                               static_cast<qsizetype>(qstrnlen(reinterpret_cast<const char*>(q + 20), 40)));
        if (!it.fromEntry) {
            it.text = value.left(39);
            Event(st, QStringLiteral("value entry %1").arg(platform::FromCp1250(it.text)));
            return 0;
        }
        QByteArray kept;
        if (!AcceptValue(it, it.entryKind, value, &kept)) {
            Event(st, QStringLiteral("value entry 0x%1 refused %2")
                          .arg(it.entryNumber, 8, 16, QLatin1Char('0'))
                          .arg(platform::FromCp1250(value)));
            return -1;
        }
        it.text = kept;
        st.entered[{st.unitKey, st.procedure, it.entryNumber}] = kept;
        Event(st, QStringLiteral("value entry 0x%1 accepted %2")
                      .arg(it.entryNumber, 8, 16, QLatin1Char('0'))
                      .arg(platform::FromCp1250(kept)));
        return 1;
    }
    return 0;
}

// Moves on after the user's answer; the screen stays when the answer does not end it.
void Advance(SimState& st, Session& session, int32_t result, uint32_t answer, int entryOutcome)
{
    ProcedureSpec& proc = st.run;
    const ScreenSpec& sc = proc.screens[static_cast<size_t>(st.screen)];
    const int end = static_cast<int>(proc.screens.size());
    if (entryOutcome > 0) {   // accepted: the same screen again, with the new original value
        st.newScreen = true;
        return;
    }
    if (entryOutcome < 0) {   // refused: the device's error screen, or the error state on the row
        const int err = sc.errorLabel.isEmpty() ? -1 : FindLabel(proc, sc.errorLabel);
        if (err >= 0) {
            st.screen = err;
            st.newScreen = true;
        } else if (sc.kind == kScreenValueEntry) {
            st.newScreen = true;   // the entry again, with the value the unit kept
        } else {
            for (ItemSpec& it : proc.screens[static_cast<size_t>(st.screen)].items)
                if (it.code == kItemEntry2)
                    it.errorOnce = true;
        }
        return;
    }
    int next = sc.nextLabel.isEmpty() ? st.screen + 1 : FindLabel(proc, sc.nextLabel);
    if (result == -5) {   // the program leaves the screen: the procedure ends
        st.screen = end;
        return;
    }
    if (sc.hold && result != 1)
        return;
    switch (sc.kind) {
    case kScreenValueEntry:
    case kScreenFaults:
    case kScreenFaults2:
    case kScreenActuator:
        if (result != 1)
            return;
        break;
    case kScreenQuestion:
    case kScreenContinue:
        if (result != 1)
            return;
        if (answer == 0x20000)
            next = sc.declinedGoto.isEmpty() ? end : FindLabel(proc, sc.declinedGoto);
        break;
    case kScreenNotice:
    case kScreenFinal:
    case kScreenParameters:
    case kScreenClassicGroups:
        if (result != 1)
            return;
        break;
    case kScreenMenu:
        if (result == -5) {
            next = end;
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
    st.screen = next < 0 ? end : next;
    st.newScreen = true;
    SkipHidden(st, session);
}

bool Holding(const SimState& st)
{
    return st.holdProcedureMs > 0 && NowMs() - st.procedureStartMs < st.holdProcedureMs;
}

std::vector<Packet> HandleDisplay(SimState& st, const Packet& req, Session& session, bool* pause)
{
    const bool be = session.bigEndian;
    Packet reply = ReplyTo(req);
    if (st.procedure < 0 || !st.script) {
        reply.status = 2;
        return {reply};
    }
    const int end = static_cast<int>(st.run.screens.size());
    if (req.data.size() >= kRecordHeader && st.screen >= 0 && st.screen < end) {
        const int32_t result = static_cast<int32_t>(velstra::GetU32(Bytes(req.data), be));
        const uint32_t answer = velstra::GetU32(Bytes(req.data) + 8, be);
        const int before = st.screen;
        const ScreenSpec& shown = st.run.screens[static_cast<size_t>(st.screen)];
        if (shown.kind == kScreenActuator && result == 0)
            ActuatorAnswer(st, answer);
        // A refused value entry goes where a refused entry row goes; an
        // accepted one goes on like any answered screen.
        const int entered = shown.kind == kScreenValueEntry && result == 1 ? ValueEntered(st, req.data, be) : 0;
        const int rows = ApplyRowAnswers(st, req.data, be);
        const int entry = entered < 0 ? entered : rows;
        if (!Holding(st) || entry != 0)
            Advance(st, session, result, answer, entry);
        *pause = st.screen == before && !st.newScreen;
    }
    if (st.emptyLeft > 0) {
        --st.emptyLeft;
        return {reply};
    }
    if (st.screen >= end && Holding(st)) {
        st.screen = end - 1;   // held open: the last screen stays
        *pause = true;
    }
    if (st.screen >= end || st.screen < 0) {
        reply.data = EndReply(st, session, be);
    } else {
        if (st.newScreen && st.run.screens[static_cast<size_t>(st.screen)].clearsFaults)
            ClearFaults(st, session);
        reply.data = EncodeScreen(st, be);
    }
    return {reply};
}

std::vector<Packet> HandleRunStart(SimState& st, const Packet& r, Session& session)
{
    Packet reply = ReplyTo(r);
    if (!st.script || r.data.size() < 4) {
        reply.status = 2;
        return {reply};
    }
    const int n = static_cast<int>(velstra::GetU32(Bytes(r.data), session.bigEndian));
    const auto& procedures = st.script->proceduresFor(st.classic);
    const auto proc = procedures.find(n);
    if (proc == procedures.end()) {
        reply.status = 3;   // no such procedure: the display request will end it
        st.procedure = -1;
        return {reply};
    }
    st.procedure = n;
    st.run = proc->second;
    st.screen = 0;
    st.newScreen = true;
    st.emptyLeft = st.sw.empty;
    st.procedureStartMs = NowMs();
    // The values entered earlier, whichever starter entered them.
    for (ScreenSpec& sc : st.run.screens)
        for (ItemSpec& it : sc.items) {
            const bool entry = it.code == kItemEntry || it.code == kItemEntry2;
            if (!entry && !it.fromEntry)
                continue;
            const auto e = st.entered.find({st.unitKey, n, it.fromEntry ? it.entryNumber : it.number});
            if (e != st.entered.end())
                it.text = e->second;
        }
    SkipHidden(st, session);
    Event(st, QStringLiteral("procedure %1 start").arg(n));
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
        if (st.sw.quitPolls < 0)
            result = 0;   // the module never reports its end
        else if (st.quitPollsLeft > 0)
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
    st->contentDir = options.contentDir;
    st->holdInitMs = options.holdInitMs;
    st->holdProcedureMs = options.holdProcedureMs;
    auto content = std::make_shared<ContentSet>();
    QString error;
    if (LoadContentSet(options.contentDir, *content, &error))
        st->content = content;   // else the device commands report the content's fault
    // Until a module start names a control unit the device runs the switch's
    // script or the default one; reading it now shows a fault at start.
    st->script = LoadScript(*st, st->sw.script.isEmpty() ? DefaultScriptName() : st->sw.script);
    st->restartsLeft = st->sw.restart;
    st->refusePending = st->sw.refuse;
    st->firstStepPending = st->sw.firstStep.has_value();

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
            if (pause && st->sw.refreshMs > 0) {   // a screen shown again: the device's refresh pace
                // In short steps: a stop of the server ends the pause.
                using Clock = std::chrono::steady_clock;
                const Clock::time_point end = Clock::now() + std::chrono::milliseconds(st->sw.refreshMs);
                for (Clock::time_point now = Clock::now(); now < end && !session.stopped(); now = Clock::now())
                    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(10)));
            }
            return out;
        };
    };

    engine.registerCommand(kCmdModuleStart, wrap(kCmdModuleStart, [](SimState& s, const Packet& r, Session& se, bool*) {
        return HandleModuleStart(s, r, se);
    }));
    engine.registerCommand(kCmdOviraInit, wrap(kCmdOviraInit, [](SimState& s, const Packet& r, Session& se, bool* pause) {
        return HandleInit(s, r, se, pause);
    }));
    engine.registerCommand(kCmdRunStart, wrap(kCmdRunStart, [](SimState& s, const Packet& r, Session& se, bool*) {
        return HandleRunStart(s, r, se);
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

bool DetectionReported(const Session& session, uint32_t vehicleKey)
{
    std::lock_guard<std::mutex> lock(session.device->mutex);
    const auto it = session.device->values.find(kDetectedVehicle);
    if (it == session.device->values.end())
        return false;
    const auto* v = std::any_cast<uint32_t>(&it->second);
    return v && *v == vehicleKey && vehicleKey != 0;
}

bool UnitFaultsCleared(const Session& session, uint32_t unitKey)
{
    std::lock_guard<std::mutex> lock(session.device->mutex);
    const auto it = session.device->values.find(kClearedUnits);
    if (it == session.device->values.end())
        return false;
    const auto* set = std::any_cast<std::set<uint32_t>>(&it->second);
    return set && set->count(unitKey);
}

} // namespace devsim
