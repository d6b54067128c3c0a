// The parameter row without its widgets: fault-code texts, attributes,
// value entry steps, the flags write-back, and the answers of the text and
// automatic-menu screens.
#include "pivotra/Lang.h"
#include "pivotra/OviraParamModel.h"
#include <QLocale>
#include <gtest/gtest.h>
#include <vector>

using namespace pivotra;

namespace {

// Runs once before any test and selects language 2, the one whose texts the expectations below use
// ("---", "ON", "ERROR", "STOP", "- OK -"); a test that switches language must switch back to 2
// itself.
class LangEnglish : public ::testing::Environment {
public:
    void SetUp() override { LangSelect(2); }
};
::testing::Environment* const kLang = ::testing::AddGlobalTestEnvironment(new LangEnglish);

} // namespace

// Each expected text ends in one space, except for the kinds that give no text, which give an
// empty string.
TEST(IdentifierText, TableOfCodeKinds)
{
    struct Case {
        uint32_t number;
        const char* text;
    };
    // Traced on the cases: 0x10004301 has 0x4301 in its low half, bits 14–15 are 1 and pick "C",
    // and the low 14 bits give "0301". In the 0x3 group, 0x4064 is 16484 and its offset from 16384
    // is 100, so "P0100". 0x43E8 is offset 1000, which lies past 999 and short of the next block
    // at 0x4400, so it gets no P code. In the 0x4 group, 0x700A is 28682, offset 10 from 28672,
    // printed as "U0010".
    const std::vector<Case> cases = {
        // letter and four hex digits of the low 14 bits
        {0x10000301, "P0301 "},
        {0x10004301, "C0301 "},
        {0x10008301, "B0301 "},
        {0x1000C301, "U0301 "},
        {0x1000FFFF, "U3FFF "},
        {0x10000000, "P0000 "},
        // plain decimal and hex
        {0x00000000, "0 "},
        {0x0FFFFFFF, "268435455 "},
        {0x2000ABCD, "ABCD "},
        {0x20000000, "0 "},
        // hex with a suffix byte
        {0x501234AB, "1234-AB "},
        {0x60C12345, "U0123-45 "},
        {0x60012345, "P0123-45 "},
        // no text
        {0x70000123, ""},
        {0x80000001, ""},
        {0xF0000001, ""},
        // decimal codes with their numbered P/U codes (the joining is ours)
        {0x30004000, "P0000 16384 "},
        {0x30004064, "P0100 16484 "},
        {0x300043E7, "P0999 17383 "},
        {0x300043E8, "17384 "},            // between the ranges: no numbered code
        {0x30004400, "P1000 17408 "},
        {0x300047E7, "P1999 18407 "},
        {0x30004800, "P2000 18432 "},
        {0x30004C00, "P3000 19456 "},
        {0x30004FE7, "P3999 20455 "},
        {0x30005000, "20480 "},
        {0x40007000, "28672 (U0000) "},
        {0x4000700A, "28682 (U0010) "},
        {0x40007400, "29696 (U1000) "},
        {0x40007800, "30720 (U2000) "},
        {0x40007FE7, "32743 (U3999) "},
        {0x40008000, "32768 "},
        {0x40003FFF, "16383 "},
        {0x40000010, "16 "},
    };
    for (const Case& c : cases) {
        // The number in hex marks which case failed inside the loop.
        SCOPED_TRACE(QString::number(c.number, 16).toStdString());
        EXPECT_EQ(IdentifierText(c.number), QString::fromLatin1(c.text));
    }
}

// A blank attribute falls back to dictionary text 159 after the code. A given text is trimmed, and
// each "~" becomes a line break.
TEST(ParamRowAttributes, FaultRowCaptionFromItsCode)
{
    TOviraParamModel row(0, ITEM_FAULT_CODE, 0x10000301);
    row.SetAttribute(ITEM_FAULT_CODE, QStringLiteral("  "));
    EXPECT_EQ(row.Caption, QStringLiteral("P0301 : ") + GetLangText(159));
    EXPECT_EQ(row.BaseHeight, 17);
    row.SetAttribute(ITEM_FAULT_CODE, QStringLiteral(" Misfire~cyl 1 "));
    EXPECT_EQ(row.Caption, QStringLiteral("P0301 : Misfire\ncyl 1"));
}

// NumberText is the row index plus one, so 4 gives "5". The value shows "---" until one arrives.
TEST(ParamRowAttributes, TextsLimitsAndButtons)
{
    TOviraParamModel value(4, ITEM_VALUE_ROW, 7);
    EXPECT_EQ(value.NumberText, QStringLiteral("5"));
    EXPECT_EQ(value.ValueShown, QStringLiteral("---"));
    // Everything from the first "~" on is dropped from the caption and the unit, and what is left
    // is trimmed.
    value.SetAttribute(ITEM_VALUE_ROW, QStringLiteral("  Engine speed~MIN=0 "));
    EXPECT_EQ(value.Caption, QStringLiteral("Engine speed"));
    value.SetAttribute(static_cast<int32_t>(ATTR_UNIT), QStringLiteral(" rpm ~MIN=0~MAX=7000"));
    EXPECT_EQ(value.Unit, QStringLiteral("rpm"));
    // An empty append leaves the caption alone. A non-empty one is trimmed and joined with " / ".
    value.SetAttribute(static_cast<int32_t>(ATTR_NAME_APPEND), QString());
    EXPECT_EQ(value.Caption, QStringLiteral("Engine speed"));
    value.SetAttribute(static_cast<int32_t>(ATTR_NAME_APPEND), QStringLiteral(" bank 1 "));
    EXPECT_EQ(value.Caption, QStringLiteral("Engine speed / bank 1"));
    // Attributes that change nothing visible are still known (they never replace the caption).
    value.SetAttribute(static_cast<int32_t>(ATTR_CONTINUATION), QStringLiteral("xx"));
    value.SetAttribute(static_cast<int32_t>(ATTR_MAX_LENGTH), QStringLiteral("xx"));
    EXPECT_EQ(value.Caption, QStringLiteral("Engine speed / bank 1"));
    // The unreadable "xx" length leaves the row at 16.
    EXPECT_EQ(value.EntryMaxLength, 16);
    // A label replaces the row's number text.
    value.SetAttribute(static_cast<int32_t>(ATTR_LABEL), QStringLiteral("A1"));
    EXPECT_EQ(value.NumberText, QStringLiteral("A1"));
    // A second label on a plain row: made, shown, the row at least 70 high.
    EXPECT_FALSE(value.HasSecondLabel);
    value.SetAttribute(static_cast<int32_t>(ATTR_SECOND_LABEL), QStringLiteral(" idle "));
    EXPECT_TRUE(value.HasSecondLabel && value.SecondLabelVisible);
    EXPECT_EQ(value.SecondText, QStringLiteral("idle"));
    EXPECT_EQ(value.BaseHeight, 70);
    // A blank button attribute still makes the primary button, with the default text "- OK -".
    value.SetAttribute(static_cast<int32_t>(ATTR_BUTTON), QStringLiteral("  "));
    EXPECT_TRUE(value.HasPrimary && value.PrimaryVisible && value.ExtraButton);
    EXPECT_EQ(value.PrimaryText, QStringLiteral("- OK -"));

    // A text line starts at height 175 and drops to 17 once it has text. "<br>" becomes a line
    // break, and a name line is joined with "\n\r".
    TOviraParamModel text(0, ITEM_TEXT_LINE, 1);
    EXPECT_EQ(text.BaseHeight, 175);
    text.SetAttribute(ITEM_TEXT_LINE, QStringLiteral("first<br>line"));
    text.SetAttribute(static_cast<int32_t>(ATTR_NAME_LINE), QStringLiteral("second"));
    EXPECT_EQ(text.Caption, QStringLiteral("first\nline\n\rsecond"));
    EXPECT_EQ(text.BaseHeight, 17);

    // Number 0x10030000 gives an integer entry that takes at most 3 characters.
    TOviraParamModel entry(0, ITEM_ENTRY_ORIGINAL, 0x10030000);
    EXPECT_EQ(entry.ValueKind, ENTRY_INTEGER);
    EXPECT_EQ(entry.EntryMaxLength, 3);
    EXPECT_EQ(entry.BaseHeight, 105);
    // "x" and "0,5" do not read, so the minimum keeps 0, the integer step keeps 1 and the decimal
    // step keeps 0.1. " 900 " is trimmed and read.
    entry.SetAttribute(static_cast<int32_t>(ATTR_MINIMUM), QStringLiteral("x"));
    entry.SetAttribute(static_cast<int32_t>(ATTR_MAXIMUM), QStringLiteral(" 900 "));
    entry.SetAttribute(static_cast<int32_t>(ATTR_STEP), QStringLiteral("0,5"));   // a comma does not read
    EXPECT_EQ(entry.EntryMin, 0);
    EXPECT_EQ(entry.EntryMax, 900);
    EXPECT_EQ(entry.EntryStep, 1);
    EXPECT_DOUBLE_EQ(entry.EntryDecimalStep, 0.1);
    entry.SetAttribute(static_cast<int32_t>(ATTR_STEP), QStringLiteral("0.25"));
    EXPECT_DOUBLE_EQ(entry.EntryDecimalStep, 0.25);
    // The entry caption is trimmed, and setting it makes it visible.
    entry.SetAttribute(static_cast<int32_t>(ATTR_ENTRY_CAPTION), QStringLiteral(" New idle: "));
    EXPECT_TRUE(entry.EntryCaptionVisible);
    EXPECT_EQ(entry.EntryCaption, QStringLiteral("New idle:"));
}

// The value entry's own captions are in the program's language.
TEST(ParamRowEntry, CaptionsSpeakTheProgramsLanguage)
{
    const struct {
        int language;
        const char* original;
        const char* enter;
    } cases[] = {
        {1, "Původní hodnota: ", "Zadejte hodnotu:"},
        {2, "Original value: ", "Enter value:"},
        {8, "Ursprünglicher Wert: ", "Wert eingeben:"},
    };
    // The row is built after each switch, so that its captions come from the language that is now
    // selected.
    for (const auto& c : cases) {
        LangSelect(c.language);
        const TOviraParamModel entry(0, ITEM_ENTRY_ORIGINAL, 0x10030000);
        EXPECT_TRUE(entry.HasSecondLabel) << c.language;
        EXPECT_EQ(entry.SecondText.toStdString(), c.original) << c.language;
        EXPECT_EQ(entry.EntryCaption.toStdString(), c.enter) << c.language;
    }
    // Restores language 2, because the global environment selects it only once, before the first
    // test.
    LangSelect(2);
}

// Each case sets limits and step directly, types a text, clears Edited and presses a step button.
// Traced: "5" minus 10 is -5, raised to minimum 0. Decimal 19.8 plus 0.5 is 20.3, held at 20.
// Decimal 1.2 minus 0.5 is 0.7, raised to 1. With no step attribute the decimal step is 0.1, so
// 1.25 becomes 1.35.
TEST(ParamRowEntry, StepButtonsKeepToTheLimits)
{
    // Whatever the user's locale, numbers read and print with ".".
    const QLocale saved;
    // Czech writes decimals with a comma, so this default shows that reading and printing ignore
    // the locale. The saved locale is put back at the end.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    struct Case {
        uint32_t kind;
        int min, max, step;
        const char* stepText;   // decimal step attribute, or nullptr
        const char* edit;
        bool plus;
        const char* result;
    };
    const std::vector<Case> cases = {
        {ENTRY_INTEGER, 0, 255, 1, nullptr, "254", true, "255"},
        {ENTRY_INTEGER, 0, 255, 1, nullptr, "255", true, "255"},     // stays at the maximum
        {ENTRY_INTEGER, 0, 255, 10, nullptr, "5", false, "0"},       // raised to the minimum
        {ENTRY_INTEGER, 0, 255, 1, nullptr, "abc", false, "0"},      // not a number: from 0; minimum 0 > -1
        {ENTRY_INTEGER, -50, 255, 5, nullptr, "abc", false, "-5"},   // minimum -50 < -5: -5
        {ENTRY_DECIMAL, 0, 20, 1, "0.5", "1.5", true, "2"},
        {ENTRY_DECIMAL, 0, 20, 1, nullptr, "1.25", true, "1.35"},
        {ENTRY_DECIMAL, 0, 20, 1, nullptr, "1,5", true, "0.1"},      // "1,5" does not read: from 0
        {ENTRY_DECIMAL, 0, 20, 1, "0.5", "19.8", true, "20"},
        {ENTRY_DECIMAL, 1, 20, 1, "0.5", "1.2", false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        TOviraParamModel row(0, ITEM_ENTRY_ORIGINAL, c.kind);
        row.EntryMin = c.min;
        row.EntryMax = c.max;
        row.EntryStep = c.step;
        if (c.stepText)
            row.SetAttribute(static_cast<int32_t>(ATTR_STEP), QString::fromLatin1(c.stepText));
        row.EditChanged(QString::fromLatin1(c.edit));
        // Cleared so that the check below proves the step button itself marks the row as edited.
        row.Edited = false;
        row.StepButton(c.plus);
        EXPECT_EQ(row.ValueText, QString::fromLatin1(c.result));
        // A step writes the same result to the value and to the edit field.
        EXPECT_EQ(row.EditText, row.ValueText);
        EXPECT_TRUE(row.Edited);
    }
    QLocale::setDefault(saved);
}

namespace {

// What is done to the row before its flags are written back.
enum Action { NONE, PRIMARY, SECONDARY, PRIMARY_TWICE, EDIT, NEW_VALUE };

struct FlagCase {
    const char* what;
    int32_t type;
    uint16_t flags;
    Action action;
    uint16_t expected;
};

} // namespace

TEST(ParamRowFlags, UpdateFlagsTable)
{
    // One-letter aliases keep each table row on one line.
    constexpr uint16_t S = FLAG_SHOWN, P = FLAG_PRESENT, N = FLAG_NEW_VALUE, T = FLAG_TEXT_BACK,
                       X = FLAG_NEXT_PRESSED, F = FLAG_FEW_VALUES, O = FLAG_ON, A = FLAG_SWITCH_AGAIN,
                       D = FLAG_DISABLED, E = FLAG_ERROR;
    // Every case passes shown as true, so each expected word carries S. N is consumed, and X is
    // cleared unless the press asks for it. Two presses of ON give the same word as one.
    const std::vector<FlagCase> cases = {
        {"value row: shown, new value consumed", ITEM_VALUE_ROW, P | N, NONE, P | S},
        {"value row with an extra button pressed", ITEM_VALUE_ROW, P, PRIMARY, P | S | O | T},
        {"text row, no key", ITEM_TEXT_LINE, P, NONE, P | S},
        {"fault row with a key", ITEM_FAULT_CODE, P, PRIMARY, P | S | O | T},
        {"step: NEXT, few values", ITEM_STEP_NEXT, P, SECONDARY, P | S | F | X},
        {"step: no key, few values", ITEM_STEP_NEXT, P, NONE, P | S | F},
        {"action: ON", ITEM_ACTION_ON, P, PRIMARY, P | S | O},
        {"action: OFF key does nothing", ITEM_ACTION_ON, P, SECONDARY, P | S},
        {"switch off: ON switches on", ITEM_SWITCH, P, PRIMARY, P | S | O},
        {"switch off: OFF switches on too", ITEM_SWITCH_2, P, SECONDARY, P | S | O},
        {"switch on: either button asks again", ITEM_SWITCH, P | O, SECONDARY, P | S | O | A},
        {"switch on: no key", ITEM_SWITCH, P | O, NONE, P | S | O},
        {"auto step: ON", ITEM_AUTO_STEP, P, PRIMARY, P | S | O},
        {"step on/next: off, one press", ITEM_STEP_ON_NEXT, P | X, PRIMARY, P | S | F | O},
        {"step on/next: two presses count once", ITEM_STEP_ON_NEXT, P, PRIMARY_TWICE, P | S | F | O},
        {"step on/next: on, a press", ITEM_STEP_ON_NEXT, P | O, SECONDARY, P | S | F | X},
        {"entry start/stop: keystroke", ITEM_ENTRY_START_STOP, P, EDIT, P | S | T},
        {"entry start/stop: SET starts", ITEM_ENTRY_START_STOP, P, PRIMARY, P | S | T | O},
        {"entry start/stop: SET stops", ITEM_ENTRY_START_STOP, P | O, PRIMARY, P | S | T},
        {"entry original: keystroke alone", ITEM_ENTRY_ORIGINAL, P, EDIT, P | S},
        {"entry original: SET", ITEM_ENTRY_ORIGINAL, P, PRIMARY, P | S | T | O},
        {"disabled and error bits kept", ITEM_SWITCH, P | D | E, NONE, P | S | D | E},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        // One number for every row, so only the row type and the presses differ between cases.
        TOviraParamModel row(0, c.type, 0x10000000);
        switch (c.action) {
        case PRIMARY:
            row.PressPrimary();
            break;
        case SECONDARY:
            row.PressSecondary();
            break;
        case PRIMARY_TWICE:
            row.PressPrimary();
            row.PressPrimary();
            break;
        case EDIT:
            row.EditChanged(QStringLiteral("12"));
            break;
        default:
            break;
        }
        uint16_t flags = c.flags;
        // The word is rewritten in place. The second argument says whether the row is shown;
        // passing false removes S, as the hidden row below shows.
        row.UpdateFlags(flags, true);
        EXPECT_EQ(flags, c.expected) << std::hex << flags << " != " << c.expected;
        // Writing back consumes the pressed key and the edited mark, so nothing is reported twice.
        EXPECT_EQ(row.Key, 0);
        EXPECT_FALSE(row.Edited);
    }
}

TEST(ParamRowFlags, ButtonsAndValueFollowTheState)
{
    // A switch that comes back on: pressing either button asks to switch
    // again, ON stays disabled and OFF enabled.
    TOviraParamModel sw(0, ITEM_SWITCH, 0);
    // ON is pressed and the device reports the switch on. The answer asks to switch again, ON is
    // disabled and OFF is enabled.
    sw.PressPrimary();
    uint16_t f = FLAG_PRESENT | FLAG_ON;
    sw.UpdateFlags(f, true);
    EXPECT_TRUE(f & FLAG_SWITCH_AGAIN);
    EXPECT_FALSE(sw.PrimaryEnabled);
    EXPECT_TRUE(sw.SecondaryEnabled);
    EXPECT_EQ(sw.ValueShown, QStringLiteral("ON"));
    // A value text is shown in place of "ON".
    sw.ValueText = QStringLiteral("12.5 V");
    f = FLAG_PRESENT | FLAG_ON;
    sw.UpdateFlags(f, true);
    EXPECT_EQ(sw.ValueShown, QStringLiteral("12.5 V"));
    // The error bit overrides the value text with "ERROR".
    f = FLAG_PRESENT | FLAG_ON | FLAG_ERROR;
    sw.UpdateFlags(f, true);
    EXPECT_EQ(sw.ValueShown, QStringLiteral("ERROR"));
    // Off again: "---" is shown and the buttons swap back.
    f = FLAG_PRESENT;
    sw.UpdateFlags(f, true);
    EXPECT_EQ(sw.ValueShown, QStringLiteral("---"));
    EXPECT_TRUE(sw.PrimaryEnabled);
    EXPECT_FALSE(sw.SecondaryEnabled);

    // Hidden rows lose the shown bit; the disabled bit disables the row,
    // except on a start/stop entry, where only the entry goes.
    TOviraParamModel hidden(0, ITEM_VALUE_ROW, 0);
    // Hidden, so the shown bit goes while the disabled bit stays, and the whole row is disabled.
    f = FLAG_PRESENT | FLAG_SHOWN | FLAG_DISABLED;
    hidden.UpdateFlags(f, false);
    EXPECT_EQ(f, FLAG_PRESENT | FLAG_DISABLED);
    EXPECT_FALSE(hidden.RowEnabled);
    TOviraParamModel entry(0, ITEM_ENTRY_START_STOP, 0);
    f = FLAG_PRESENT | FLAG_DISABLED;
    // On a start/stop entry the disabled bit disables only the entry; the row stays enabled.
    entry.UpdateFlags(f, true);
    EXPECT_TRUE(entry.RowEnabled);
    EXPECT_FALSE(entry.EntryEnabled);

    // SET on a start/stop entry alternates STOP, START, STOP while the device
    // echoes the on bit.
    uint16_t echo = FLAG_PRESENT;
    std::vector<QString> texts;
    for (int i = 0; i < 3; ++i) {
        entry.PressPrimary();
        entry.UpdateFlags(echo, true);
        texts.push_back(entry.PrimaryText);
    }
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("STOP"), QStringLiteral("START"), QStringLiteral("STOP")}));

    // A step row stops asking for values after the second one.
    TOviraParamModel step(0, ITEM_STEP_NEXT, 0);
    // Each round brings a new value. The few-values bit is set for the first two rounds only,
    // while every value is counted.
    for (int i = 0; i < 3; ++i) {
        f = FLAG_PRESENT | FLAG_NEW_VALUE;
        step.UpdateFlags(f, true);
        EXPECT_EQ((f & FLAG_FEW_VALUES) != 0, i < 2) << i;
    }
    EXPECT_EQ(step.NewValueCount, 3u);

    // SET on an entry with the original value: the edit is locked and the
    // typed text goes back.
    TOviraParamModel orig(0, ITEM_ENTRY_ORIGINAL, 0x10000000);
    // The typed text becomes the value, and SET locks the edit field.
    orig.EditChanged(QStringLiteral("850"));
    orig.PressPrimary();
    f = FLAG_PRESENT;
    orig.UpdateFlags(f, true);
    EXPECT_FALSE(orig.EditEnabled);
    EXPECT_EQ(orig.ValueText, QStringLiteral("850"));
}

// With key 0 a message is already answered as confirmed, while a question or a notice waits. Back
// declines a question or continue, but confirms a message or notice.
TEST(AutomatScreens, TextScreenAnswers)
{
    struct Case {
        uint32_t kind;
        int key;
        int32_t result;
        uint32_t answer;
    };
    const std::vector<Case> cases = {
        {SCREEN_MESSAGE, 0, RESULT_ANSWERED, ANSWER_CONFIRMED},
        {SCREEN_MESSAGE, KEY_BACK, RESULT_ANSWERED, ANSWER_CONFIRMED},
        {SCREEN_QUESTION, 0, RESULT_NOTHING_YET, 0},
        {SCREEN_QUESTION, KEY_OK, RESULT_ANSWERED, ANSWER_CONFIRMED},
        {SCREEN_QUESTION, KEY_BACK, RESULT_ANSWERED, ANSWER_DECLINED},
        {SCREEN_CONTINUE, KEY_OK, RESULT_ANSWERED, ANSWER_CONFIRMED},
        {SCREEN_CONTINUE, KEY_BACK, RESULT_ANSWERED, ANSWER_DECLINED},
        {SCREEN_NOTICE, 0, RESULT_NOTHING_YET, 0},
        {SCREEN_NOTICE, KEY_BACK, RESULT_ANSWERED, ANSWER_CONFIRMED},
        {SCREEN_FINAL, KEY_OK, RESULT_ANSWERED, ANSWER_CONFIRMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.kind, 16).toStdString() + " key " + std::to_string(c.key));
        // A fresh record for each case, so no result or answer carries over.
        te_TA r;
        r.ScreenKind = c.kind;
        AnswerTextScreen(r, c.key);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Answer, c.answer);
    }
    // Layouts: Back shows on a question but not on a notice, OK is hidden on a message, and only
    // the final screen fills the page.
    EXPECT_TRUE(TextScreenLayout(SCREEN_QUESTION).backVisible);
    EXPECT_EQ(TextScreenLayout(SCREEN_QUESTION).okText, 184);
    EXPECT_FALSE(TextScreenLayout(SCREEN_NOTICE).backVisible);
    EXPECT_TRUE(TextScreenLayout(SCREEN_NOTICE).okDictText);
    EXPECT_TRUE(TextScreenLayout(SCREEN_FINAL).fillPage);
    EXPECT_FALSE(TextScreenLayout(SCREEN_MESSAGE).okVisible);
}

TEST(AutomatScreens, MenuAnswers)
{
    // A non-zero status word is set first, to show that leaving the menu keeps it.
    te_TA r;
    r.ScreenKind = SCREEN_AUTOMATIC_MENU;
    r.Answer = 7;
    // Key 0 leaves the menu unanswered and returns false.
    EXPECT_FALSE(AnswerAutomaticMenu(r, 0));
    EXPECT_EQ(r.Result, RESULT_NOTHING_YET);
    EXPECT_TRUE(AnswerAutomaticMenu(r, KEY_BACK));
    EXPECT_EQ(r.Result, RESULT_MENU_LEFT);
    EXPECT_EQ(r.Answer, 7u);   // left: the status word stays
    // Any key from ANSWER_MENU_CHOICE on is a choice, and it is stored as the answer unchanged:
    // choice 3 gives ANSWER_MENU_CHOICE + 3.
    EXPECT_TRUE(AnswerAutomaticMenu(r, static_cast<int>(ANSWER_MENU_CHOICE) + 3));
    EXPECT_EQ(r.Result, RESULT_ANSWERED);
    EXPECT_EQ(r.Answer, ANSWER_MENU_CHOICE + 3);
}
