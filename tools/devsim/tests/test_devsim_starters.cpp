// What the simulated device gives each starter, told by what the starter
// sends: the software generation word of the descriptor, the device type,
// the procedures of the main record and the screens of each procedure (the
// classic starter gets the classic view of every procedure), the limits of
// value entries from the dictionaries, and a value entered in either
// starter checked and kept for both.
#include "tools/devsim/commands.h"
#include "tools/devsim/content.h"
#include "tools/devsim/procedures.h"
#include "common/byte_order.h"
#include "device/ZV_HWDesc.h"
#include "testsupport/testsupport.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <vector>

using namespace devsim;

namespace {

constexpr uint32_t kPetrolUnit = 0x01001002;   // engine_petrol
constexpr uint32_t kIdleEntry = 0x10040001;    // its idle speed entry, 700 to 950

QString Content()
{
    return testsupport::SourceDir() + QStringLiteral("/tools/devsim/content");
}

uint32_t U32(const QByteArray& a, int offset)
{
    return velstra::GetU32BE(reinterpret_cast<const uint8_t*>(a.constData()) + offset);
}

void PutU32(QByteArray& a, int offset, uint32_t v)
{
    velstra::PutU32BE(reinterpret_cast<uint8_t*>(a.data()) + offset, v);
}

QByteArray Words(std::initializer_list<uint32_t> words, int size)
{
    QByteArray b(size, '\0');
    int at = 0;
    for (uint32_t w : words) {
        PutU32(b, at, w);
        at += 4;
    }
    return b;
}

// The simulated device's commands in-process: one table, several connections.
struct Device {
    explicit Device(Options o = {}) : options(std::move(o))
    {
        options.contentDir = Content();
        options.settings["session.refresh-ms"] = "0";
        RegisterAllCommands(engine, options);
    }
    Options options;
    Engine engine;
    DeviceState state;
};

// One connection, logging its requests as the server does.
struct Connection {
    explicit Connection(Device& d) : device(d)
    {
        session.options = &d.options;
        session.device = &d.state;
    }
    Packet request(uint16_t command, const QByteArray& data = {})
    {
        session.lastRequest[command] = data.left(kSessionDataMax);
        Packet p;
        p.command = command;
        p.data = data;
        const auto r = device.engine.handle(p, session);
        return r.empty() ? Packet{} : r[0];
    }
    QByteArray data(uint16_t command, const QByteArray& d = {}) { return request(command, d).data; }

    // Starts the unit's module and brings the communication up: the main record.
    QByteArray StartModule(uint32_t unit)
    {
        QByteArray record(static_cast<int>(velstra::c_zvpME_BLOCK_SIZE), '\0');
        PutU32(record, 128, unit);
        data(kCmdModuleStart, record);
        QByteArray reply = data(kCmdOviraInit, Words({0, 1, 0, unit}, 64));
        for (int i = 0; i < 20 && reply.size() >= 64 && U32(reply, 0) != 1; ++i)
            reply = data(kCmdOviraInit, Words({0, 4, U32(reply, 8), unit}, 64));
        return reply.size() >= 64 + 188 ? reply.mid(64, 188) : QByteArray();
    }
    // Starts a procedure; its first display record.
    QByteArray Run(uint32_t procedure)
    {
        data(kCmdRunStart, Words({procedure}, 4));
        return data(kCmdRunDisplay);
    }
    // Answers a record (the answer word, the status word, and changes of the
    // caller); the device's next record, or the 4-byte end.
    QByteArray Answer(QByteArray record, int32_t result, uint32_t status = 0)
    {
        PutU32(record, 0, static_cast<uint32_t>(result));
        PutU32(record, 8, status);
        return data(kCmdRunDisplay, record);
    }

    Device& device;
    Session session;
};

uint32_t Kind(const QByteArray& record) { return record.size() >= 64 ? U32(record, 12) : 0; }
int Items(const QByteArray& record) { return record.size() >= 64 ? static_cast<int>(U32(record, 24)) : 0; }
uint32_t ItemWord(const QByteArray& record, int item, int offset) { return U32(record, 64 + 64 * item + offset); }
QByteArray ItemText(const QByteArray& record, int item)
{
    const QByteArray field = record.mid(64 + 64 * item + 20, 40);
    return field.left(field.indexOf('\0') < 0 ? 40 : field.indexOf('\0'));
}
void SetItemText(QByteArray& record, int item, const QByteArray& text)
{
    QByteArray field = text.left(39);
    field.append(QByteArray(40 - field.size(), '\0'));
    record.replace(64 + 64 * item + 20, 40, field);
}

std::vector<int> OfferedSlots(const QByteArray& main)
{
    std::vector<int> out;
    for (int k = 0; k < 15; ++k)
        if (U32(main, 8 + 4 * k) != 0)
            out.push_back(k);
    return out;
}

} // namespace

// The current starter asks for the byte-order test before the descriptor,
// the classic starter (and the launcher bar's connection test) does not; each
// gets the generation it warns for nothing else, and its own procedures.
TEST(DevsimStarters, GenerationAndProceduresFollowWhatTheStarterSends)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> before;   // commands sent before the descriptor and the module start
        bool descriptor;                // the descriptor is asked at all
        uint32_t generation;
        std::vector<int> slots;
    };
    const std::vector<int> current = {0, 1, 2, 3, 4, 5};
    const std::vector<int> classic = {0, 1, 2, 3, 4, 5, 6, 7};
    const Case cases[] = {
        {"current starter: hello, byte order, descriptor", {kCmdHello, kCmdEndianTest}, true, 12, current},
        {"classic starter: hello, descriptor", {kCmdHello}, true, 11, classic},
        {"no descriptor, no byte order: as the current starter", {kCmdHello}, false, 0, current},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device device;
        Connection conn(device);
        for (uint16_t cmd : c.before)
            conn.request(cmd);
        if (c.descriptor) {
            const QByteArray hw = conn.data(kCmdHwInfo);
            ASSERT_EQ(hw.size(), velstra::CZV_HWDesc::Size);
            EXPECT_EQ(U32(hw, velstra::CZV_HWDesc::OffOviraVer), c.generation);
            EXPECT_EQ(velstra::GetU16BE(reinterpret_cast<const uint8_t*>(hw.constData()) + 2), 262)
                << "the maker's standard device";
        }
        const QByteArray main = conn.StartModule(kPetrolUnit);
        ASSERT_EQ(main.size(), 188);
        EXPECT_EQ(OfferedSlots(main), c.slots);
    }

    // The edition's device type only with --edition; a generation switch
    // overrides both starters' value.
    Options edition;
    edition.edition = true;
    edition.settings["ovira-ver"] = "13";
    Device device(edition);
    for (bool byteOrder : {false, true}) {
        Connection conn(device);
        if (byteOrder)
            conn.request(kCmdEndianTest);
        const QByteArray hw = conn.data(kCmdHwInfo);
        ASSERT_EQ(hw.size(), velstra::CZV_HWDesc::Size);
        EXPECT_EQ(velstra::GetU16BE(reinterpret_cast<const uint8_t*>(hw.constData()) + 2), kEditionDeviceType);
        EXPECT_EQ(U32(hw, velstra::CZV_HWDesc::OffOviraVer), 13u);
    }
}

// The classic view of the petrol engine's procedures as the classic starter
// meets them: the fault memory as a fault list with codes, the final screen as
// a large message that waits, actuator rows as a sub-menu of tests, entry rows
// as value entries with their limits; the classic starter's own procedures.
TEST(DevsimStarters, ClassicViewOfTheDefaultProcedures)
{
    QString error;
    const auto script = ParseScript(ScriptPath(Content(), QStringLiteral("engine_petrol")), &error);
    ASSERT_TRUE(script) << error.toStdString();
    auto kinds = [](const ProcedureSpec& p) {
        std::vector<uint32_t> out;
        for (const ScreenSpec& sc : p.screens)
            out.push_back(sc.kind);
        return out;
    };
    const auto& classic = script->classicProcedures;

    // Read faults: a fault item per fault row, with the texts of the row; the empty state a list without items.
    const ProcedureSpec& faults = classic.at(1);
    ASSERT_EQ(kinds(faults), (std::vector<uint32_t>{kScreenMessage, kScreenFaults, kScreenFaults}));
    EXPECT_EQ(faults.screens[1].condition, 1);
    EXPECT_EQ(faults.screens[2].condition, 2);
    EXPECT_TRUE(faults.screens[2].items.empty());
    ASSERT_EQ(faults.screens[1].items.size(), 6u);
    const ItemSpec& first = faults.screens[1].items[0];
    EXPECT_TRUE(first.dtc);
    EXPECT_EQ(first.dtcCode, 0x301u);
    EXPECT_EQ(first.dtcFlags, 0x01u);
    EXPECT_EQ(first.dtcTexts, (std::array<uint32_t, 3>{500, 33, 0})) << "its name and its second text";
    EXPECT_EQ(faults.screens[1].items[5].dtcTexts[0], 0u) << "a fault without a text keeps none";

    // Clear faults: the final screen is a message that waits for OK, shown large, and still clears the faults.
    const ProcedureSpec& clear = classic.at(2);
    ASSERT_EQ(kinds(clear), (std::vector<uint32_t>{kScreenQuestion, kScreenMessage, kScreenMessage}));
    EXPECT_TRUE(clear.screens[2].hold);
    EXPECT_TRUE(clear.screens[2].clearsFaults);
    EXPECT_EQ(clear.screens[2].items.at(0).number, 0x600u);

    // Live values: the rows without their attribute items (a continuation value is no row of its own).
    const ProcedureSpec& live = classic.at(3);
    ASSERT_EQ(live.screens.size(), 1u);
    EXPECT_EQ(live.screens[0].items.size(), 100u);
    EXPECT_TRUE(std::none_of(live.screens[0].items.begin(), live.screens[0].items.end(),
                             [](const ItemSpec& it) { return (it.code & 0x80000000u) != 0; }));

    // Actuators: the question, then a sub-menu entry per actuator row, each test back to the sub-menu.
    const ProcedureSpec& act = classic.at(4);
    ASSERT_EQ(act.screens.size(), 10u);
    EXPECT_EQ(act.screens[0].kind, kScreenQuestion);
    const ScreenSpec& menu = act.screens[1];
    EXPECT_EQ(menu.kind, kScreenMenu);
    ASSERT_EQ(menu.items.size(), 8u);
    const ScreenSpec& script4 = script->procedures.at(4).screens[1];
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(menu.items[k].number, k + 1);
        EXPECT_EQ(menu.items[k].nameId, script4.items[k].nameId);
        const ScreenSpec& test = act.screens[2 + k];
        EXPECT_EQ(test.kind, kScreenActuator);
        EXPECT_EQ(test.label, menu.items[k].gotoLabel);
        EXPECT_EQ(test.nextLabel, menu.label);
        ASSERT_EQ(test.items.size(), 1u);
        EXPECT_EQ(test.items[0].code, script4.items[k].code) << "the same item code in both protocols";
    }

    // Adjustments: each entry row its value entry, limits named by the attributes' dictionary texts.
    const ProcedureSpec& adjust = classic.at(5);
    ASSERT_EQ(kinds(adjust), (std::vector<uint32_t>{kScreenMenu, kScreenValueEntry, kScreenMessage, kScreenValueEntry,
                                                    kScreenMessage, kScreenValueEntry, kScreenValueEntry}));
    const ScreenSpec& idle = adjust.screens[1];
    EXPECT_EQ(idle.label, QStringLiteral("idle"));
    EXPECT_EQ(idle.errorLabel, QStringLiteral("idle_bad"));
    std::map<uint32_t, uint32_t> ids;
    const ItemSpec* value = nullptr;
    for (const ItemSpec& it : idle.items) {
        ids[it.code] = it.nameId;
        if (it.code == kEntryValue)
            value = &it;
    }
    EXPECT_EQ(ids[kEntryMinimum], 90u);
    EXPECT_EQ(ids[kEntryMaximum], 91u);
    EXPECT_EQ(ids[kEntryStep], 92u);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->number, 100u) << "an integer";
    EXPECT_EQ(value->text, QByteArray("800"));
    EXPECT_TRUE(value->fromEntry && value->hasMin && value->hasMax);
    EXPECT_EQ(value->entryNumber, kIdleEntry);
    EXPECT_EQ(value->min, 700);
    EXPECT_EQ(value->max, 950);
    // The two entries of the workshop screen one after the other, then back to the menu.
    EXPECT_TRUE(adjust.screens[5].nextLabel.isEmpty());
    EXPECT_EQ(adjust.screens[6].nextLabel, QStringLiteral("menu"));

    // The classic starter's own procedures: measuring groups and adaptation, not offered to the current starter.
    EXPECT_EQ(classic.at(6).screens.at(0).kind, kScreenClassicGroups);
    EXPECT_EQ(classic.at(7).screens.at(0).status, kModeAdaptation);
    EXPECT_FALSE(script->procedures.count(6));
    EXPECT_TRUE(script->offers(6, true));
    EXPECT_FALSE(script->offers(6, false));
    EXPECT_TRUE(script->offers(0, false) && script->offers(0, true));
}

// The code of a fault row in the form its number's kind asks for, as the
// classic fault list shows it: the letter forms always, a numeric form beside
// the texts only with bit 14.
TEST(DevsimStarters, ClassicFaultCodeForms)
{
    struct Case {
        uint32_t number, code, flags;
    };
    const Case cases[] = {
        {0x10000301, 0x0301, 0x01},       // P0301
        {0x1000C100, 0xC100, 0x01},       // U0100
        {0x6003351C, 0x03351C, 0x40},     // P0335-1C
        {0x20001234, 0x1234, 0x4004},     // 1234 (hexadecimal)
        {0x50012303, 0x012303, 0x4020},   // 0123-03
        {0x0000404A, 0x404A, 0x4002},     // 16458 (decimal)
        {0x30004087, 0x4087, 0x08},       // P0135
        {0x40004500, 0x4500, 0x10},       // 17664 (P1256)
        {0x70000000, 0, 0},               // no code
    };
    for (const Case& c : cases) {
        uint32_t code = 0, flags = 0;
        ClassicFaultCode(c.number, &code, &flags);
        EXPECT_EQ(code, c.code) << std::hex << c.number;
        EXPECT_EQ(flags, c.flags) << std::hex << c.number;
    }
}

// A value entry of the classic starter is checked like the entry row it was
// made from: out of range, the device's error screen and the old value; in
// range, kept, and the current starter's entry shows it next time.
TEST(DevsimStarters, ClassicValueEntryIsCheckedAndKeptForBothStarters)
{
    Device device;
    Connection classic(device);
    classic.request(kCmdHello);
    classic.request(kCmdHwInfo);
    ASSERT_EQ(classic.StartModule(kPetrolUnit).size(), 188);

    QByteArray r = classic.Run(5);
    ASSERT_EQ(Kind(r), kScreenMenu);
    r = classic.Answer(r, 1, 0x40001);   // the idle speed
    ASSERT_EQ(Kind(r), kScreenValueEntry);
    int valueItem = -1;
    for (int i = 0; i < Items(r); ++i)
        if (ItemWord(r, i, 0) == kEntryValue)
            valueItem = i;
    ASSERT_GE(valueItem, 0);
    EXPECT_EQ(ItemText(r, valueItem), QByteArray("800"));

    struct Step {
        const char* typed;
        uint32_t nextKind;
        const char* kept;
    };
    const Step steps[] = {
        {"1200", kScreenMessage, "800"},   // above 950: the range screen, which waits for OK
        {"650", kScreenMessage, "800"},    // below 700
        {"850", kScreenMenu, "850"},       // taken: on to the menu
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        ASSERT_EQ(Kind(r), kScreenValueEntry);
        QByteArray answer = r;
        SetItemText(answer, valueItem, s.typed);
        r = classic.Answer(answer, 1, 0x10000);
        ASSERT_EQ(Kind(r), s.nextKind);
        if (s.nextKind == kScreenMessage) {
            EXPECT_EQ(ItemWord(r, 0, 12), 0x8000000Cu) << "the value is out of the permitted range";
            EXPECT_EQ(ItemWord(r, 0, 8), 0x600u) << "a large line: the message waits for OK";
            r = classic.Answer(r, 0);
            EXPECT_EQ(Kind(r), kScreenMessage) << "no answer yet: the message again";
            r = classic.Answer(r, 1, 0x10000);
            ASSERT_EQ(Kind(r), kScreenValueEntry);
            EXPECT_EQ(ItemText(r, valueItem), QByteArray(s.kept));
        }
    }
    EXPECT_EQ(classic.Answer(r, -5).size(), 4) << "Back on the menu ends the procedure";

    // The current starter's idle speed row now starts from the kept value.
    Connection current(device);
    current.request(kCmdEndianTest);
    ASSERT_EQ(current.StartModule(kPetrolUnit).size(), 188);
    r = current.Run(5);
    r = current.Answer(r, 1, 0x40001);
    ASSERT_EQ(Kind(r), kScreenParameters);
    EXPECT_EQ(ItemWord(r, 0, 0), kItemEntry2);
    EXPECT_EQ(ItemText(r, 0), QByteArray("850"));
}

// The limits of a value entry are numbers the dictionaries hold under the
// attributes' text ids (where both starters read them); a limit that names no
// number is refused with the script's line.
TEST(DevsimStarters, EntryLimitsComeFromTheDictionaries)
{
    struct Case {
        const char* script;
        int procedure;
        uint32_t entry;
        double min, max;
    };
    const Case cases[] = {
        {"engine_petrol", 5, kIdleEntry, 700, 950},
        {"engine_petrol", 5, 0x20050002, -2, 2},
        {"engine_petrol", 5, 4, 100, 250},
        {"instrument", 5, 0x10050001, 5000, 30000},
        {"basic", 4, 0x00100001, 700, 950},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        QString error;
        const auto script = ParseScript(ScriptPath(Content(), QLatin1String(c.script)), &error);
        ASSERT_TRUE(script) << error.toStdString();
        const ItemSpec* entry = nullptr;
        for (const ScreenSpec& sc : script->procedures.at(c.procedure).screens)
            for (const ItemSpec& it : sc.items)
                if ((it.code == kItemEntry || it.code == kItemEntry2) && it.number == c.entry)
                    entry = &it;
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->hasMin && entry->hasMax);
        EXPECT_EQ(entry->min, c.min);
        EXPECT_EQ(entry->max, c.max);
    }

    // A script of its own: a limit whose text id holds no number.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("procedures"));
    QDir(dir.path()).mkpath(QStringLiteral("dict"));
    testsupport::WriteFileBytes(dir.path() + QStringLiteral("/dict/own.dcz.txt"), "1 = 10\n2 = many\n");
    const QByteArray body = "module dict own\nprocedure 0\nscreen parameters\n  row entry2 number 0x10040001 text \"5\"\n"
                            "  attr min number 0x10040001 name 1\n  attr max number 0x10040001 name LIMIT\nend 0\n";
    for (const auto& [limit, ok] : {std::pair{"2", false}, std::pair{"1", true}, std::pair{"3", false}}) {
        SCOPED_TRACE(limit);
        testsupport::WriteFileBytes(dir.path() + QStringLiteral("/procedures/own.proc"),
                                    QByteArray(body).replace("LIMIT", limit));
        QString error;
        const auto script = ParseScript(ScriptPath(dir.path(), QStringLiteral("own")), &error);
        EXPECT_EQ(script != nullptr, ok) << error.toStdString();
        if (!ok)
            EXPECT_TRUE(error.contains(QStringLiteral("own.proc:7:"))) << error.toStdString();
    }
}
