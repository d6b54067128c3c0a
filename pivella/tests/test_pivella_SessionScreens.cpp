// The answer logic of the session window's screens, headless: sub-menus,
// actuator tests, value entries, dialogs, fault lists and the device text
// markup. Each routine is fed a record as the worker hands it over (header
// words in host order, items big-endian) and checked by what it writes back.
#include "common/byte_order.h"
#include "pivella/ActuatorScreen.h"
#include "pivella/DialogScreen.h"
#include "pivella/FaultListScreen.h"
#include "pivella/ScreenText.h"
#include "pivella/SubMenuScreen.h"
#include "pivella/ValueEntryScreen.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <vector>

using namespace pivella;

namespace {

// A screen record with header words in host order and big-endian items.
struct Record {
    // Room for the header and 16 items, all zero, so a text shorter than its field already ends
    // with a zero byte and any unset word reads 0.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kScreenHeaderSize + kScreenItemSize * 16, 0);
    // The number of items added so far; each Add and Fault also writes it to the header's item
    // count.
    int items = 0;

    // kind goes into the kind word. fresh sets the flags word to 1 for the first record of a
    // screen; Again sets it to 0 for the records that follow.
    explicit Record(uint32_t kind, bool fresh = true)
    {
        SetScreenWord(data(), kScreenKind, kind);
        SetScreenWord(data(), kScreenFlags, fresh ? 1u : 0u);
    }
    uint8_t* data() { return bytes.data(); }
    // Item i starts kScreenHeaderSize + i × kScreenItemSize bytes into the record.
    uint8_t* item(int i) { return data() + kScreenHeaderSize + kScreenItemSize * size_t(i); }
    // An item: code, flags, number (or value word), text id, text, value-text id.
    int Add(uint32_t code, uint16_t flags = 1, uint32_t number = 0, uint32_t textId = 0, const char* text = nullptr,
            uint32_t valueTextId = 0)
    {
        // Item layout, all big-endian: code word at 0, 16-bit flags at 6, number at 8, text id at
        // 12, up to 40 text bytes at 20, and the value-text id at 60.
        const int i = items++;
        uint8_t* p = item(i);
        velstra::PutU32BE(p, code);
        velstra::PutU16BE(p + 6, flags);
        velstra::PutU32BE(p + 8, number);
        velstra::PutU32BE(p + 12, textId);
        if (text)
            std::memcpy(p + 20, text, std::min<size_t>(strlen(text), 40));
        velstra::PutU32BE(p + 60, valueTextId);
        // The count word is rewritten after every item, so the header tells how many items have
        // been added.
        SetScreenWord(data(), kScreenItemCount, uint32_t(items));
        return i;
    }
    // A fault item: code word, fault code, flags word, three text ids.
    void Fault(uint32_t code, uint32_t flags, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t t3 = 0)
    {
        // A fault item uses the fixed code word 0x0400001E, with the fault code at 4, a 32-bit
        // flags word at 8, and three text ids at 12, 16 and 20.
        uint8_t* p = item(items++);
        velstra::PutU32BE(p, 0x0400001E);
        velstra::PutU32BE(p + 4, code);
        velstra::PutU32BE(p + 8, flags);
        velstra::PutU32BE(p + 12, t1);
        velstra::PutU32BE(p + 16, t2);
        velstra::PutU32BE(p + 20, t3);
        SetScreenWord(data(), kScreenItemCount, uint32_t(items));
    }
    // Clears the fresh flag so the next screen call treats the record as a follow-up of the same
    // screen.
    void Again() { SetScreenWord(data(), kScreenFlags, 0); }
    // Read as signed, so a Back answer shows as -5.
    int32_t answer() { return int32_t(ScreenWord(data(), kScreenAnswer)); }
    uint32_t status() { return ScreenWord(data(), kScreenStatus); }
    void SetStatusWord(uint32_t s) { SetScreenWord(data(), kScreenStatus, s); }
};

// Returns a lookup that gives the mapped text and returns 1. For an unknown id it sets #id and
// returns -1, so a test can see where a screen fell back after a missing text.
TTextLookup Dict(std::map<uint32_t, QString> texts)
{
    return [texts](uint32_t id, QString& out) {
        const auto it = texts.find(id);
        if (it == texts.end()) {
            out = QStringLiteral("#%1").arg(id);
            return -1;
        }
        out = it->second;
        return 1;
    };
}

} // namespace

// ---- device text markup ----

TEST(PivellaDeviceText, MarkupTable)
{
    // What each device line break becomes: a break followed by a new left-aligned paragraph. A CR
    // LF pair gives one break, not two.
    const QString br = QStringLiteral("<br><P align=\"left\">");
    // Tags are recognised only in lower case, as written. <cr>, <cg>, <cb> and <cy> open colours
    // closed by </c>; <h0> to <h6> open fonts closed by </h>; <al>, <ar> and <ac> set alignment.
    // Three tabs right-align what follows, while two tabs are kept as they are.
    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a~b"), QStringLiteral("a") + br + QStringLiteral("b")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a") + br + QStringLiteral("b")},
        {QStringLiteral("a\rb"), QStringLiteral("a") + br + QStringLiteral("b")},
        {QStringLiteral("a\nb"), QStringLiteral("a") + br + QStringLiteral("b")},
        {QStringLiteral("<cr>word</c>"), QStringLiteral("<FONT color=\"#EE0000\">word</FONT>")},
        {QStringLiteral("<cg>x</c><cb>y</c><cy>z</c>"),
         QStringLiteral("<FONT color=\"#00CC00\">x</FONT><FONT color=\"#0000FF\">y</FONT><FONT color=\"#EEEE00\">z</FONT>")},
        {QStringLiteral("<h0>a</h>"), QStringLiteral("<FONT size=\"9\" face=\"Courier New\">a</FONT>")},
        {QStringLiteral("<h1><h2>"), QStringLiteral("<FONT size=\"8\" face=\"Courier New\"><FONT size=\"16\" face=\"Courier New\">")},
        {QStringLiteral("<h3><h4><h5><h6>"),
         QStringLiteral("<FONT size=\"13\" face=\"Tahoma\"><FONT size=\"16\" face=\"Tahoma\"><FONT size=\"25\" face=\"Tahoma\"><FONT size=\"22\" face=\"Tahoma\">")},
        {QStringLiteral("<al>l<ar>r<ac>c"),
         QStringLiteral("<P align=\"left\">l<P align=\"right\">r<P align=\"center\">c")},
        {QStringLiteral("name\t\t\tvalue"), QStringLiteral("name<P align=\"right\">value")},
        {QStringLiteral("two\t\ttabs"), QStringLiteral("two\t\ttabs")},
        // Not one of the device's tags, and the characters of HTML itself: shown as written.
        {QStringLiteral("<b>bold</b> & <img src=\"/etc/passwd\">"),
         QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=\"/etc/passwd\"&gt;")},
        {QStringLiteral("<CR>upper</C>"), QStringLiteral("&lt;CR&gt;upper&lt;/C&gt;")},
        {QStringLiteral("&lt;cr&gt;"), QStringLiteral("&amp;lt;cr&amp;gt;")},
    };
    // Everything else is escaped, HTML's own characters included, so device text cannot add tags
    // or load files, and an entity that is already escaped is escaped again.
    for (const Case& c : cases)
        EXPECT_EQ(DeviceTextToHtml(c.in), c.out) << c.in.toStdString();
}

TEST(PivellaDeviceText, MenuCaptionsTakeOnlyTheBoldTags)
{
    // Captions keep only <b> and </b>, matched in either case and written out in lower case. The
    // plain form drops those two tags and keeps everything else as typed, leaving entities
    // undecoded.
    struct Case {
        QString in, html, plain;
    } cases[] = {
        {QStringLiteral("<b>Servis</b> & adaptace"), QStringLiteral("<b>Servis</b> &amp; adaptace"),
         QStringLiteral("Servis & adaptace")},
        {QStringLiteral("<B>A</B><b>B"), QStringLiteral("<b>A</b><b>B"), QStringLiteral("AB")},
        // Any other tag, a picture or a link shows as written and loads nothing.
        {QStringLiteral("<img src=\"/etc/passwd\"><a href=\"x\">y</a>"),
         QStringLiteral("&lt;img src=\"/etc/passwd\"&gt;&lt;a href=\"x\"&gt;y&lt;/a&gt;"),
         QStringLiteral("<img src=\"/etc/passwd\"><a href=\"x\">y</a>")},
        {QStringLiteral("<b >x</ b><cr>y</c>"), QStringLiteral("&lt;b &gt;x&lt;/ b&gt;&lt;cr&gt;y&lt;/c&gt;"),
         QStringLiteral("<b >x</ b><cr>y</c>")},
        // Escaped text stays text: "&lt;b&gt;" from the device is not a tag.
        {QStringLiteral("&lt;b&gt;"), QStringLiteral("&amp;lt;b&amp;gt;"), QStringLiteral("&lt;b&gt;")},
        {QString(), QString(), QString()},
    };
    // A tag with a space inside, such as <b > or </ b>, is not a bold tag: it is escaped in the
    // HTML form and kept in the plain form.
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceCaptionToHtml(c.in), c.html) << c.in.toStdString();
        EXPECT_EQ(DeviceCaptionPlainText(c.in), c.plain) << c.in.toStdString();
    }
}

// ---- sub-menu ----

TEST(PivellaSubMenu, ListsFlaggedEntriesUpToTheCountOrTheFirstZeroCode)
{
    // An item is listed when flag bit 0 is set, including 0x8001. The walk stops at the first zero
    // code, so the flagged item after it is never shown.
    Record r(0x100000B);
    r.Add(0x04000003, 1, 7, 10);
    r.Add(0x04000003, 0, 8, 11);   // flag bit 0 clear: not listed
    r.Add(0x04000003, 0x8001, 9, 12);
    r.Add(0, 1, 10, 13);           // ends the list
    r.Add(0x04000003, 1, 11, 14);
    const auto d = Dict({{10, QStringLiteral("Seven")}, {12, QStringLiteral("Nine")}, {14, QStringLiteral("After")}});
    // Each entry's caption comes from its text id and its tag from the item's number, 7 and 9
    // here.
    auto e = SubMenuEntries(r.data(), r.items, d);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].caption, QStringLiteral("Seven"));
    EXPECT_EQ(e[0].tag, 7u);
    EXPECT_EQ(e[1].tag, 9u);
    // The bound given by the window cuts the walk too.
    EXPECT_EQ(SubMenuEntries(r.data(), 1, d).size(), 1u);
}

TEST(PivellaSubMenu, ChoiceAnswersItsKeyBackLeavesTheStatus)
{
    // A follow-up record whose status holds 0x1234, used to see which answers overwrite it.
    Record r(0x100000B, false);
    r.SetStatusWord(0x1234);
    // No key means no answer: false is returned and the answer word stays 0.
    EXPECT_FALSE(SubMenuAnswer(r.data(), 0));
    EXPECT_EQ(r.answer(), 0);
    // A choice answers 1 and sets the status to 0x40007, which is 0x40000 plus the entry's tag 7.
    EXPECT_TRUE(SubMenuAnswer(r.data(), SubMenuKey(7)));
    EXPECT_EQ(r.answer(), 1);
    EXPECT_EQ(r.status(), 0x40007u);
    r.SetStatusWord(0x1234);
    // Back answers -5 and leaves the status as it was.
    EXPECT_TRUE(SubMenuAnswer(r.data(), kKeyBack));
    EXPECT_EQ(r.answer(), -5);
    EXPECT_EQ(r.status(), 0x1234u);
}

// ---- actuator ----

namespace {

// Drives the actuator screen the way the window does. It builds a fresh record with one item whose
// code is the actuator type and whose text id is 5, makes one call to set the screen up, and then
// uses follow-up records.
struct Actuator {
    Record r;
    TActuatorState st;
    int key = 0;
    TTextLookup dict = Dict({{5, QStringLiteral("Fuel pump~relay K1")}});
    explicit Actuator(uint32_t type) : r(0x100000A)
    {
        // The item's code selects the kind of actuator test, and its text id 5 gives the name.
        r.Add(type, 1, 0, 5);
        // The first call sees the fresh flag and sets the view up; Again makes every later call a
        // follow-up.
        Step();
        r.Again();
    }
    // One record with the status the device reports.
    void Step() { ActuatorScreen(r.data(), r.items, key, st, dict, QStringLiteral(" čekejte..")); }
    // Stands for one device reply: the status it reports, followed by one screen call.
    void Device(uint32_t status)
    {
        r.SetStatusWord(status);
        Step();
    }
};

} // namespace

TEST(PivellaActuator, SetUpByType)
{
    struct Case {
        uint32_t type;
        const char* memo;
        const char* state;
        bool back, backEnabled, next, onOff, onOffEnabled;
        uint32_t status;
    } cases[] = {
        {kActStep, " čekejte..", "---", true, true, true, false, false, 114},
        {kActRun, "Fuel pump", "ON", false, true, false, false, false, 114},
        {kActSwitchRun, "Fuel pump", "ON", false, true, false, true, true, 114},
        {kActToggle, "Fuel pump", "Off", true, true, false, true, true, 114},
        {kActTest, " čekejte..", "Run", true, false, false, false, false, 114},
        {kActStepOn, " čekejte..", "---", true, true, true, true, false, 114},
        {0x04000099, "", "", true, true, false, false, false, 0x777},
    };
    // kActStep, kActTest and kActStepOn show the wait text until the device reports; the others
    // show the name up to its first ~ (Fuel pump). Every known type writes 114, while the unknown
    // 0x04000099 leaves the status at 0x777 and the view empty.
    for (const Case& c : cases) {
        Record r(0x100000A);
        r.SetStatusWord(0x777);
        r.Add(c.type, 1, 0, 5);
        TActuatorState st;
        // Back is pressed before the set-up call, yet the call answers 0 and clears the key: a
        // fresh record only sets the screen up.
        int key = kKeyBack;
        ActuatorScreen(r.data(), r.items, key, st, Dict({{5, QStringLiteral("Fuel pump~relay K1")}}),
                       QStringLiteral(" čekejte.."));
        SCOPED_TRACE(c.type);
        EXPECT_EQ(st.type, c.type);
        EXPECT_EQ(st.view.memo, QString::fromUtf8(c.memo));
        EXPECT_EQ(st.view.state, QString::fromUtf8(c.state));
        EXPECT_EQ(st.view.backVisible, c.back);
        EXPECT_EQ(st.view.backEnabled, c.backEnabled);
        EXPECT_EQ(st.view.nextVisible, c.next);
        // Next is never enabled before the device has reported.
        EXPECT_FALSE(st.view.nextEnabled);
        EXPECT_EQ(st.view.onOffVisible, c.onOff);
        EXPECT_EQ(st.view.onOffEnabled, c.onOffEnabled);
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(r.answer(), 0);
        EXPECT_EQ(key, 0);
    }
}

TEST(PivellaActuator, ToggleShowsOffOnOffAndBackEndsWith115)
{
    // The status the window writes is fed back as the device's status each time, like a device
    // that echoes it.
    Actuator a(kActToggle);
    uint32_t status = a.r.status();   // the device echoes what the window sent
    QStringList states;
    // Each On/Off press flips the state (Off, ON, Off) without answering the screen, and the key
    // is consumed each time.
    for (int i = 0; i < 3; ++i) {
        a.key = kKeyOnOff;
        a.Device(status);
        status = a.r.status();
        states << a.st.view.state;
        EXPECT_EQ(a.r.answer(), 0);
        EXPECT_EQ(a.key, 0);
    }
    EXPECT_EQ(states, QStringList({QStringLiteral("Off"), QStringLiteral("ON"), QStringLiteral("Off")}));
    // Back on a running toggle sends 115 and answers 1, and On/Off is disabled.
    a.key = kKeyBack;
    a.Device(status);
    EXPECT_EQ(a.r.answer(), 1);
    EXPECT_EQ(a.r.status(), 115u);
    EXPECT_FALSE(a.st.view.onOffEnabled);
    // The device confirms the end: Back answers 1 and keeps 0x10000.
    a.key = kKeyBack;
    // When the device then reports kStatusOk, Back answers 1 again and the status stays kStatusOk.
    a.Device(kStatusOk);
    EXPECT_EQ(a.r.answer(), 1);
    EXPECT_EQ(a.r.status(), kStatusOk);
    EXPECT_EQ(a.key, 0);
}

TEST(PivellaActuator, StepTestLeavesWhileTheDeviceReportsItsEnd)
{
    Actuator a(kActStep);
    // Status 112 from the device means the step is running: the state shows ON, the memo shows the
    // name, and Next is enabled.
    a.Device(112);
    EXPECT_EQ(a.st.view.state, QStringLiteral("ON"));
    EXPECT_EQ(a.st.view.memo, QStringLiteral("Fuel pump"));
    EXPECT_TRUE(a.st.view.nextEnabled);
    // Next sends 114 and shows --- with Next disabled, still without answering.
    a.key = kKeyNext;
    a.Device(112);
    EXPECT_EQ(a.r.status(), 114u);
    EXPECT_EQ(a.st.view.state, QStringLiteral("---"));
    EXPECT_FALSE(a.st.view.nextEnabled);
    EXPECT_EQ(a.r.answer(), 0);
    // While the device reports 115, every key answers -5, including no key at all.
    for (int key : {0, kKeyBack, kKeyNext}) {
        a.key = key;
        a.Device(115);
        EXPECT_EQ(a.r.answer(), -5) << key;
    }
    // Back while 112 is reported answers 1 with kStatusOk.
    a.key = kKeyBack;
    a.Device(112);
    EXPECT_EQ(a.r.answer(), 1);
    EXPECT_EQ(a.r.status(), kStatusOk);
}

TEST(PivellaActuator, RunSwitchTestAndStepOnFollowTheDevice)
{
    {
        // Run: 114 keeps the screen going, and 115 ends it with answer 1, kStatusOk and state ---.
        Actuator a(kActRun);
        a.Device(114);
        EXPECT_EQ(a.r.answer(), 0);
        a.Device(115);
        EXPECT_EQ(a.r.answer(), 1);
        EXPECT_EQ(a.r.status(), kStatusOk);
        EXPECT_EQ(a.st.view.state, QStringLiteral("---"));
    }
    {
        Actuator a(kActSwitchRun);
        // Switch-run: On/Off sends 115 without answering; the device's kStatusOk then answers 1
        // and enables Back.
        a.key = kKeyOnOff;
        a.Device(114);
        EXPECT_EQ(a.r.status(), 115u);
        EXPECT_EQ(a.r.answer(), 0);
        a.Device(kStatusOk);   // the device confirms the stop
        EXPECT_EQ(a.r.answer(), 1);
        EXPECT_TRUE(a.st.view.backEnabled);
        EXPECT_EQ(a.key, 0);
    }
    {
        Actuator a(kActSwitchRun);
        // A 115 that the device sends on its own ends the screen the same way, with no key
        // pressed.
        a.Device(115);   // the device ended it by itself
        EXPECT_EQ(a.r.answer(), 1);
        EXPECT_EQ(a.r.status(), kStatusOk);
    }
    // Test: the result shows as OK for 115 and Chyba for 118. Back becomes enabled, and pressing
    // it answers 1 with kStatusOk.
    for (auto [status, text] : {std::pair{115u, "OK"}, std::pair{118u, "Chyba"}}) {
        Actuator a(kActTest);
        EXPECT_FALSE(a.st.view.backEnabled);
        a.Device(status);
        EXPECT_EQ(a.st.view.state, QLatin1String(text));
        EXPECT_TRUE(a.st.view.backEnabled);
        EXPECT_EQ(a.r.answer(), 0);
        a.key = kKeyBack;
        a.Device(status);
        EXPECT_EQ(a.r.answer(), 1);
        EXPECT_EQ(a.r.status(), kStatusOk);
    }
    {
        // Step-on: 111 shows Off with On/Off enabled. On/Off sends 112 and shows On with Next
        // enabled, Next sends 114, and a device 115 then answers -5.
        Actuator a(kActStepOn);
        a.Device(111);
        EXPECT_EQ(a.st.view.state, QStringLiteral("Off"));
        EXPECT_TRUE(a.st.view.onOffEnabled);
        a.key = kKeyOnOff;
        a.Device(111);
        EXPECT_EQ(a.r.status(), 112u);
        EXPECT_EQ(a.st.view.state, QStringLiteral("On"));
        EXPECT_TRUE(a.st.view.nextEnabled);
        a.key = kKeyNext;
        a.Device(112);
        EXPECT_EQ(a.r.status(), 114u);
        a.Device(115);
        EXPECT_EQ(a.r.answer(), -5);
    }
}

// ---- value entry ----

namespace {

struct Entry {
    // A record of kind 0x1000006, which the kind table sends to the value-entry routine.
    Record r{0x1000006};
    TValueEntryState st;
    TValueEntryView view;
    // Texts the items refer to by id: 1, 2 and 3 are whole limits and a whole step, 16 to 18 are
    // decimal ones, and 18 is written with a comma.
    TTextLookup dict = Dict({{1, QStringLiteral("10")},       {2, QStringLiteral("20")},  {3, QStringLiteral("5")},
                             {4, QStringLiteral("Old value")}, {5, QStringLiteral("New value")},
                             {6, QStringLiteral("First line")}, {7, QStringLiteral("Part A ")},
                             {8, QStringLiteral("part B ")},   {9, QStringLiteral("part C")},
                             {11, QStringLiteral("12345")},    {12, QStringLiteral("6")},  {13, QStringLiteral("Store")},
                             {14, QStringLiteral("abc")},      {15, QStringLiteral("Serial")},
                             {16, QStringLiteral("0.25")},     {17, QStringLiteral("-5")}, {18, QStringLiteral("25,5")}});
    void SetUp() { view = ValueEntrySetUp(r.data(), r.items, dict, st); }
    // Answers OK with the typed text and returns the value item's 40-byte text field as it was
    // written back.
    QByteArray Save(const QString& text)
    {
        ValueEntryAnswer(r.data(), r.items, kKeyOk, text, st);
        return QByteArray(reinterpret_cast<const char*>(r.item(st.valueItem) + 20), 40);
    }
};

} // namespace

TEST(PivellaValueEntry, LeadingZerosDropExceptForTextThatKeepsThem)
{
    // Kinds 100 and 200 drop leading zeros, the decimal kind even the one before the point (0.50
    // gives .50). Kind 400 drops them from hex, kind 500 keeps them, and every kind writes 0 for
    // empty input.
    struct Case {
        uint32_t kind;
        const char* typed;
        const char* written;
    } cases[] = {
        {100, "007", "7"}, {100, "000", "0"}, {100, "", "0"}, {200, "0.50", ".50"},
        {500, "007", "007"}, {500, "", "0"}, {400, "00FF", "FF"},
    };
    for (const Case& c : cases) {
        Entry e;
        e.r.Add(kEntryValue, 1, c.kind, 0, "123");
        e.SetUp();
        const QByteArray field = e.Save(QString::fromLatin1(c.typed));
        // The field is read up to its first zero byte.
        EXPECT_EQ(QByteArray(field.constData()), QByteArray(c.written)) << c.kind << " " << c.typed;
        EXPECT_EQ(e.r.answer(), 1);
        EXPECT_EQ(e.r.status(), kStatusOk);
    }
}

TEST(PivellaValueEntry, DecimalEntryStepsFromItsValueKeepingItsDecimals)
{
    struct Case {
        uint32_t step, minimum, maximum;   // text ids of the sub-items (0: none)
        const char* shown;
        bool up;
        const char* stepped;
    } cases[] = {
        {0, 0, 0, "12.5", true, "13.5"},
        {0, 0, 0, "12.5", false, "11.5"},
        {0, 0, 0, "12,5", true, "13.5"},      // a comma reads as the decimal point
        {0, 0, 0, "12.50", true, "13.50"},    // its decimals stay
        {0, 0, 0, "12", true, "13"},
        {0, 0, 0, "", true, "1"},             // no number: 0 plus the step
        {0, 0, 0, "abc", true, "1"},
        {0, 0, 0, "0.5", false, "0.0"},       // raised to the minimum 0
        {16, 0, 0, "12.5", true, "12.75"},    // a decimal step
        {16, 0, 0, "12", false, "11.75"},
        {16, 0, 0, "0.1", true, "0.35"},
        {0, 17, 18, "-4.5", false, "-5.0"},   // down to the minimum -5
        {0, 17, 18, "25", true, "25.5"},      // up to the maximum 25,5
        {0, 17, 18, "25.5", true, "25.5"},
        {3, 1, 2, "18.5", true, "20.0"},      // whole limits and step, as the integer kinds read them
    };
    // Without sub-items the step is 1 and the minimum 0. The result keeps the shown number's
    // decimals, reads a comma as the point, starts from 0 when the text is not a number, and is
    // held within the minimum and maximum: 0.5 down gives 0.0, and 18.5 up by 5 would be 23.5,
    // held at 20.0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + (c.up ? " up" : " down"));
        Entry e;
        if (c.step)
            e.r.Add(kEntryStep, 1, 0, c.step);
        if (c.minimum)
            e.r.Add(kEntryMinimum, 1, 0, c.minimum);
        if (c.maximum)
            e.r.Add(kEntryMaximum, 1, 0, c.maximum);
        e.r.Add(kEntryValue, 1, 200, 0, c.shown);
        e.SetUp();
        // With step 0.25 the result shows as many decimals as the value or the step has, whichever
        // is more: 12 down gives 11.75, and 0.1 up gives 0.35.
        EXPECT_EQ(UpDownValue(QString::fromLatin1(c.shown), c.up, e.st), QString::fromLatin1(c.stepped));
    }
    // The integer kinds still step whole numbers.
    Entry whole;
    // Kind 100 reads the step text 0.25 and still steps by 1, so 12 up gives 13.
    whole.r.Add(kEntryStep, 1, 0, 16);
    whole.r.Add(kEntryValue, 1, 100, 0, "12");
    whole.SetUp();
    EXPECT_EQ(UpDownValue(QStringLiteral("12"), true, whole.st), QStringLiteral("13"));
}

TEST(PivellaValueEntry, FortyCharactersFillTheFieldAndKeepTheValueTextId)
{
    Entry e;
    e.r.Add(kEntryValue, 1, 0, 0, "---", 0xA1B2C3D4);
    e.SetUp();
    // Without a length item kind 0 allows 40 characters, and the --- placeholder shows as an empty
    // edit field.
    EXPECT_EQ(e.view.maxLength, 40);
    EXPECT_TRUE(e.view.editText.isEmpty());
    const QString forty = QString(40, QLatin1Char('x'));
    // Typed text beyond 40 characters is cut off and the field gets no closing zero; the
    // value-text id at offset 60 is left as it was.
    const QByteArray field = e.Save(forty + QStringLiteral("yyyy"));
    EXPECT_EQ(field, forty.toLatin1());
    EXPECT_EQ(velstra::GetU32BE(e.r.item(0) + 60), 0xA1B2C3D4u);
    // A shorter text ends with a zero byte; a Czech letter goes out in the 8-bit code page.
    e.Save(QStringLiteral("Čep"));
    // Čep fits with room to spare, so it ends with a zero byte; Č goes out as the single byte
    // 0xC8.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(e.r.item(0) + 20)), QByteArray("\xC8" "ep"));
    // Back answers -5, and no key answers 0.
    ValueEntryAnswer(e.r.data(), e.r.items, kKeyBack, QString(), e.st);
    EXPECT_EQ(e.r.answer(), -5);
    ValueEntryAnswer(e.r.data(), e.r.items, 0, QString(), e.st);
    EXPECT_EQ(e.r.answer(), 0);
}

TEST(PivellaValueEntry, SubItemsLinesLabelsAndLimits)
{
    Entry e;
    // Minimum, maximum and step read their numbers from texts 1, 2 and 3, giving 10, 20 and 5.
    e.r.Add(kEntryMinimum, 1, 0, 1);
    e.r.Add(kEntryMaximum, 1, 0, 2);
    e.r.Add(kEntryStep, 1, 0, 3);
    // Line items are told apart by their number: 0x300 gives the old-value label, 0x400 the
    // new-value label, and 0x100 a memo line.
    e.r.Add(kEntryLine, 1, 0x300, 4);
    e.r.Add(kEntryLine, 1, 0x400, 5);
    e.r.Add(kEntryLine, 1, 0x100, 6);
    // 0x1600, 0x1601 and 0x1602 take their text from the value-text id and join into one memo
    // line, Part A part B part C; the last piece joins even though its code word is different.
    e.r.Add(kEntryLine, 1, 0x1600, 0, nullptr, 7);
    e.r.Add(kEntryLine, 1, 0x1601, 0, nullptr, 8);
    e.r.Add(0x04000009, 1, 0x1602, 0, nullptr, 9);
    // 0x1500 puts its looked-up label before the item's own text, giving Serial SN-77.
    e.r.Add(kEntryLine, 1, 0x1500, 15, "SN-77");
    e.r.Add(kEntryLine, 1, 0xD00, 6);
    // 0xF00 names the save button (Store); neither it nor 0xD00 adds a memo line.
    e.r.Add(kEntryLine, 1, 0xF00, 13);
    // The value's text id 11 gives the edit text 12345, and the length item's text 6 gives the
    // maximum length.
    e.r.Add(kEntryValue, 1, 100, 11, "---");
    e.r.Add(kEntryLength, 1, 0, 12);
    // A zero code ends the items; the memo line after it is never read.
    e.r.Add(0, 1, 0, 0);
    e.r.Add(kEntryLine, 1, 0x100, 6);   // after the end: not read
    e.SetUp();
    EXPECT_EQ(e.view.memoLines, QStringList({QStringLiteral("First line"), QStringLiteral("Part A part B part C"),
                                             QStringLiteral("Serial SN-77")}));
    EXPECT_EQ(e.view.oldLabel, QStringLiteral("Old value"));
    EXPECT_TRUE(e.view.oldValueShown);
    EXPECT_EQ(e.view.newLabel, QStringLiteral("New value"));
    EXPECT_EQ(e.view.saveCaption, QStringLiteral("Store"));
    EXPECT_EQ(e.view.hint, QStringLiteral("Zadejte číslo"));
    EXPECT_TRUE(e.view.digitsOnly);
    EXPECT_TRUE(e.view.upDown);
    EXPECT_EQ(e.view.editText, QStringLiteral("12345"));
    EXPECT_EQ(e.view.maxLength, 6);
    EXPECT_EQ(e.st.minimum, 10);
    EXPECT_EQ(e.st.maximum, 20);
    EXPECT_EQ(e.st.step, 5);
    // Stepping is held within 10 to 20: 18 + 5 gives 20, 12 − 5 gives 10, and abc starts from 0,
    // so 0 + 5 = 5 is raised to 10.
    EXPECT_EQ(UpDownValue(QStringLiteral("18"), true, e.st), QStringLiteral("20"));
    EXPECT_EQ(UpDownValue(QStringLiteral("12"), false, e.st), QStringLiteral("10"));
    EXPECT_EQ(UpDownValue(QStringLiteral("14"), true, e.st), QStringLiteral("19"));
    EXPECT_EQ(UpDownValue(QStringLiteral("abc"), true, e.st), QStringLiteral("10"));
}

TEST(PivellaValueEntry, InputKindsAndLengthRule)
{
    struct Case {
        uint32_t kind;
        const char* text;   // the value item's text field
        bool lengthItem;
        bool digits, upDown;
        const char* hint;
        int maxLength;
    } cases[] = {
        {100, "---", true, true, true, "Zadejte číslo", 6},       // length item used
        {200, "---", false, false, true, "Zadejte des. číslo", 5},   // the value text's length
        {300, "42", true, true, false, "Zadejte číslo", 2},        // inline value: the length item is not used
        {400, "---", true, false, false, "Zadejte HEX číslo(0..9,A..F)", 6},
        {500, "", false, false, false, "", 40},
        {999, "---", false, false, false, "", 5},
    };
    // Kind 100 and kind 400 use the length item. Kind 200 uses the length of its looked-up value
    // text (12345, 5 characters), and kind 300 the inline text's length (42, 2), ignoring the
    // length item. Kind 500 with no text gets 40, and the unknown kind 999 gets the value text's
    // length and no hint.
    for (const Case& c : cases) {
        Entry e;
        e.r.Add(kEntryValue, 1, c.kind, 11, c.text);
        if (c.lengthItem)
            e.r.Add(kEntryLength, 1, 0, 12);
        e.SetUp();
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(e.view.digitsOnly, c.digits);
        EXPECT_EQ(e.view.upDown, c.upDown);
        EXPECT_EQ(e.view.hint, QString::fromUtf8(c.hint));
        EXPECT_EQ(e.view.maxLength, c.maxLength);
    }
    // Limits that are no numbers fall back to 0, 65535 and 1.
    Entry e;
    // Text 14 (abc) is not a number for any of the three, so they become 0, 65535 and 1.
    e.r.Add(kEntryMinimum, 1, 0, 14);
    e.r.Add(kEntryMaximum, 1, 0, 14);
    e.r.Add(kEntryStep, 1, 0, 14);
    e.r.Add(kEntryValue, 1, 100, 0, "5");
    e.SetUp();
    EXPECT_EQ(e.st.minimum, 0);
    EXPECT_EQ(e.st.maximum, 65535);
    EXPECT_EQ(e.st.step, 1);
}

TEST(PivellaValueEntry, ContinuationStopsAtTheBound)
{
    Entry e;
    e.r.Add(kEntryLine, 1, 0x1600, 0, nullptr, 7);
    e.r.Add(kEntryLine, 1, 0x1600, 0, nullptr, 8);
    e.r.Add(kEntryLine, 1, 0x1600, 0, nullptr, 9);
    // The window hands over two items: the third is never read.
    const auto view = ValueEntrySetUp(e.r.data(), 2, e.dict, e.st);
    EXPECT_EQ(view.memoLines, QStringList({QStringLiteral("Part A part B ")}));
}

// ---- dialog ----

namespace {

// Stands for the program's text table: text n reads Tn, so a caption shows which number was asked
// for.
QString Lang(int n)
{
    return QStringLiteral("T%1").arg(n);
}

} // namespace

TEST(PivellaDialog, ButtonsAndAnswersByKind)
{
    const auto d = Dict({{1, QStringLiteral("<cr>Warning</c>")}, {2, QStringLiteral("Second")}});
    // The main dictionary supplies text 23, which becomes a notice's button caption.
    const auto main = Dict({{23, QStringLiteral("OK")}});
    struct Case {
        uint32_t kind;
        bool left, right;
        const char* leftText;
        const char* rightText;
        // answers: no key, Back, OK (answer word, status word)
        int32_t a0, a128, a4;
        uint32_t s128, s4;
    } cases[] = {
        {kDialogMessage, false, false, "", "", 1, 1, 1, kStatusOk, kStatusOk},
        {kDialogQuestion, true, true, "T152", "T151", 0, 1, 1, kStatusBack, kStatusOk},
        {kDialogNotice, false, true, "", "OK", 0, 1, 1, kStatusOk, kStatusOk},
        {kDialogContinue, true, true, "T25", "T150", 0, 1, 1, kStatusBack, kStatusOk},
    };
    // A message has no buttons and answers 1 with kStatusOk to any key, including none. Question
    // and continue show Tn captions and answer 1, with kStatusBack to Back and kStatusOk to OK. A
    // notice shows only its right button, captioned from text 23, and answers 1 to either key.
    // Without a key, every kind except the message answers 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Record r(c.kind);
        r.Add(0x04000003, 1, 0, 1);
        TDialogState st;
        const TDialogView v = DialogSetUp(c.kind, r.data(), r.items, d, main, Lang, st);
        EXPECT_EQ(v.left.visible, c.left);
        EXPECT_EQ(v.right.visible, c.right);
        if (c.left) {
            EXPECT_EQ(v.left.caption, QLatin1String(c.leftText));
        }
        if (c.right) {
            EXPECT_EQ(v.right.caption, QLatin1String(c.rightText));
        }
        // Answers are given on a follow-up record.
        r.Again();
        DialogAnswer(c.kind, r.data(), 0, st);
        EXPECT_EQ(r.answer(), c.a0);
        if (c.a0 == 1) {
            EXPECT_EQ(r.status(), kStatusOk);
        }
        DialogAnswer(c.kind, r.data(), kKeyBack, st);
        EXPECT_EQ(r.answer(), c.a128);
        EXPECT_EQ(r.status(), c.s128);
        DialogAnswer(c.kind, r.data(), kKeyOk, st);
        EXPECT_EQ(r.answer(), c.a4);
        EXPECT_EQ(r.status(), c.s4);
    }
}

TEST(PivellaDialog, LinesSkipOtherCodesEndAtZeroAndNoticeKeepsThem)
{
    const auto d = Dict({{1, QStringLiteral("<cr>Warning</c>")}, {2, QStringLiteral("Second")},
                         {3, QStringLiteral("never")}});
    TDialogState st;
    Record r(kDialogMessage);
    r.Add(0x04000003, 1, 0, 1);
    // 0x04000008 is not a line code and is skipped, while 0x04000003 and 0x04000007 are lines; the
    // zero code ends the walk before the last item.
    r.Add(0x04000008, 1, 0, 3);   // not a line
    r.Add(0x04000007, 1, 0, 2);
    r.Add(0, 0, 0, 3);
    r.Add(0x04000003, 1, 0, 3);
    // Lowering the count word to 2 does not stop the walk: the lines at items 0 and 2 are both
    // read, because the bound passed in is 5.
    SetScreenWord(r.data(), kScreenItemCount, 2);   // the count says less than the lines
    DialogSetUp(kDialogMessage, r.data(), r.items, d, {}, Lang, st);
    // Lines come out as HTML through the device markup, so <cr> becomes a red font.
    EXPECT_EQ(st.lines, QStringList({QStringLiteral("<FONT color=\"#EE0000\">Warning</FONT>"), QStringLiteral("Second")}));
    EXPECT_FALSE(st.large);

    // A notice without a text id keeps the lines and names its button after
    // nothing looked up.
    Record n(kDialogNotice);
    n.Add(0x04000003, 1, 0, 0);
    // A notice whose item has text id 0 keeps the earlier dialog's lines in the shared state, and
    // with no main dictionary given its button caption stays empty.
    const TDialogView v = DialogSetUp(kDialogNotice, n.data(), n.items, d, {}, Lang, st);
    EXPECT_EQ(st.lines.size(), 2);
    EXPECT_FALSE(v.left.visible);
    EXPECT_TRUE(v.right.visible);
    EXPECT_TRUE(v.right.caption.isEmpty());
}

TEST(PivellaDialog, LargeLineMakesAMessageWaitForOk)
{
    const auto d = Dict({{1, QStringLiteral("Big")}});
    TDialogState st;
    Record r(kDialogMessage);
    // The number 0x600 puts 6 in byte 10 of the item, which marks the dialog large. A large
    // message then shows an OK button captioned with main text 23 instead of closing by itself.
    r.Add(0x04000003, 1, 0x600, 1);   // byte 10 of the item is 6
    const TDialogView v = DialogSetUp(kDialogMessage, r.data(), r.items, d, Dict({{23, QStringLiteral("Done")}}), Lang, st);
    EXPECT_TRUE(st.large);
    EXPECT_FALSE(v.left.visible);
    EXPECT_TRUE(v.right.visible);
    EXPECT_EQ(v.right.caption, QStringLiteral("Done"));   // text 23 of the main dictionary
    // Without a text id on the first item the button takes the last text looked up.
    Record r2(kDialogMessage);
    // The first item has text id 0 and no main dictionary is given, so the button caption is Big,
    // the last text looked up.
    r2.Add(0x04000008, 1, 0, 0);
    r2.Add(0x04000003, 1, 0x600, 1);
    TDialogState st2;
    EXPECT_EQ(DialogSetUp(kDialogMessage, r2.data(), r2.items, d, {}, Lang, st2).right.caption, QStringLiteral("Big"));
    // A large message no longer answers when no key is pressed; OK answers 1 with kStatusOk.
    DialogAnswer(kDialogMessage, r.data(), 0, st);
    EXPECT_EQ(r.answer(), 0);
    DialogAnswer(kDialogMessage, r.data(), kKeyOk, st);
    EXPECT_EQ(r.answer(), 1);
    EXPECT_EQ(r.status(), kStatusOk);
    // The flag stays over a notice and goes with the next dialog of another kind.
    Record n(kDialogNotice);
    // The large flag lives in the state: a notice leaves it set, and a question clears it.
    DialogSetUp(kDialogNotice, n.data(), n.items, d, {}, Lang, st);
    EXPECT_TRUE(st.large);
    Record q(kDialogQuestion);
    q.Add(0x04000003, 1, 0, 1);
    DialogSetUp(kDialogQuestion, q.data(), q.items, d, {}, Lang, st);
    EXPECT_FALSE(st.large);
}

// ---- fault list ----

TEST(PivellaFaultList, CodeTextTable)
{
    // Each case gives the flags word, the fault code and text id 1; the flags select the form of
    // the code text.
    struct Case {
        uint32_t flags, code, text1;
        const char* text;
    } cases[] = {
        {0x01, 0x133, 1, "P0133 "},
        {0x01, 0xC155, 1, "U0155 "},
        {0x01, 0x4123, 1, "C0123 "},
        {0x01, 0x8001, 1, "B0001 "},
        {0x40, 0x00C15511, 1, "U0155-11 "},
        {0x10, 0x4401, 1, "17409  (P1001)"},
        {0x08, 0x7005, 1, "U0005"},
        {0x08, 0x4005, 1, "P0005"},
        {0x08, 0x4063, 1, "P0099"},
        {0x08, 0x4C00, 1, "P3000"},
        {0x08, 0x43E8, 1, ""},            // 1000 in its block: no decimal form
        {0x08, 0x5000, 1, ""},            // outside the P and U blocks
        {0x10, 0x5000, 1, "20480  ()"},
        {0x02, 1234, 0, "1234 "},
        {0x02, 0xFFFFFFFF, 0, "-1 "},
        {0x04, 0xABC, 0, "ABC "},
        {0x20, 0x123456, 0, "1234-56 "},
        {0x41, 0x00C15511, 0, "U0155-11 "},
        {0x4008, 0x7005, 1, "U000528677 "},   // bit 14: the numeric form follows
    };
    // Flag 0x01 reads a 16-bit code in the P/C/B/U form, whose top two bits pick the letter:
    // 0x0133 is P0133 and 0xC155 is U0155. 0x40 adds the third byte after a dash and wins over
    // 0x01; 0x10 gives the decimal number (0x4401 = 17409) plus a bracketed form; 0x02 gives
    // signed decimal (0xFFFFFFFF is -1); 0x04 gives hex; 0x20 splits six hex digits as 1234-56.
    // Bit 14 appends the decimal value, 0x7005 = 28677.
    for (const Case& c : cases)
        EXPECT_EQ(FaultCodeText(c.flags, c.code, c.text1), QString::fromLatin1(c.text))
            << std::hex << c.flags << " " << c.code;
}

TEST(PivellaFaultList, LinesCaptionsAndHeights)
{
    Record r(0x1000007);
    r.Fault(0x133, 0x01, 1, 2, 3);
    r.Fault(1234, 0x02, 0);
    r.Fault(0x7005, 0x08, 4, 99, 5);   // text 2 missing
    r.Fault(0x4401, 0x10, 98);         // text 1 missing
    const auto d = Dict({{1, QStringLiteral("Lambda <sensor>")}, {2, QStringLiteral("signal~low")},
                         {3, QStringLiteral("sporadic")}, {4, QStringLiteral("CAN")}, {5, QString(80, QLatin1Char('x'))}});
    // A width of 300 feeds the heights; the last argument is the text used for a fault whose first
    // text is missing.
    const TFaultList l = BuildFaultList(r.data(), r.items, d, 300, QStringLiteral("Neznámá závada"));
    ASSERT_EQ(l.entries.size(), 4u);
    // A line is n/N, then the code text, then the texts joined by / with each ~ turned into /. A
    // missing second text is left out, and a first text that is 0 or not found gives the
    // unknown-fault text.
    EXPECT_EQ(l.lines, QStringList({QStringLiteral("1/4: P0133 Lambda <sensor>/ signal/ low/ sporadic"),
                                    QStringLiteral("2/4: 1234 Neznámá závada"),
                                    QStringLiteral("3/4: U0005CAN/ ") + QString(80, QLatin1Char('x')),
                                    QStringLiteral("4/4: 17409  (P1001)Neznámá závada")}));
    // The caption bolds the number and the escaped first text, breaks the line after the code, and
    // sets the third text in italics.
    EXPECT_EQ(l.entries[0].caption.toStdString(), std::string("<B>1/4: </B>P0133 <br><B>Lambda &lt;sensor&gt;</B>/ signal/ low/<i>sporadic</i>"));
    // Height is 50 plus 15 for each whole 300 in 15 × the caption length, using integer division:
    // a 120-character caption gives 15 × 120 / 300 = 6, so 50 + 90 = 140.
    for (const TFaultEntry& e : l.entries)
        EXPECT_EQ(e.height, 50 + 15 * (15 * int(e.caption.size()) / 300)) << e.caption.toStdString();
    EXPECT_GT(l.entries[2].height, 50);
    // The tag is the entry's index.
    EXPECT_EQ(l.entries[3].tag, 3);
}

TEST(PivellaFaultList, NoFaultsAndBack)
{
    const QString none = QStringLiteral("Žádne závady nenalezeny.");
    Record empty(0x1000007);
    // Kind 0x1000008 is the second fault-list kind; its one fault gets a zero code word just
    // below.
    Record zero(0x1000008);
    zero.Fault(0x133, 1, 1);
    velstra::PutU32BE(zero.item(0), 0);   // first code 0
    // No items, or a first code word of 0, give one entry that cannot be selected and shows the
    // fixed no-faults text, bold in the caption, whatever unknown-fault text is passed.
    for (Record* r : {&empty, &zero}) {
        const TFaultList l = BuildFaultList(r->data(), r->items, {}, 300, QString());
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].caption, QStringLiteral("<B>") + none + QStringLiteral("</B>"));
        EXPECT_FALSE(l.entries[0].selectable);
        EXPECT_EQ(l.lines, QStringList(none));
    }
    // The count bounds the walk.
    Record two(0x1000007);
    two.Fault(0x133, 1);
    two.Fault(0x134, 1);
    // A bound of 1 reads one of the two faults.
    EXPECT_EQ(BuildFaultList(two.data(), 1, {}, 0, QString()).lines.size(), 1);
    // No key gives no answer; Back answers -5.
    EXPECT_FALSE(FaultListAnswer(two.data(), 0));
    EXPECT_EQ(two.answer(), 0);
    EXPECT_TRUE(FaultListAnswer(two.data(), kKeyBack));
    EXPECT_EQ(two.answer(), -5);
}
