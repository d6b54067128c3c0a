// The classic view of a procedure: the screens of a procedure written for
// the current starter, made into the screens the classic starter shows.
#include "tools/devsim/procedures.h"

#include <algorithm>

namespace devsim {

namespace {

// Main dictionary texts of the classic value entry's labels.
constexpr uint32_t kTextCurrentValue = 0x8000001B;   // "Current value:"
constexpr uint32_t kTextNewValue = 0x8000001C;       // "New value:"

// The byte at offset 10 of a dialog line (the third byte of its number) marks
// a large dialog, which the classic starter shows filling its panel and
// answers only with OK.
constexpr uint32_t kLargeLine = 0x600;

// Line kinds of the classic value entry (the number of a 0x04000007 item).
constexpr uint32_t kLineMemo = 0x100, kLineCurrent = 0x300, kLineNew = 0x400;

// Input kinds of the classic value entry (the number of its value item).
constexpr uint32_t kInputInteger = 100, kInputDecimal = 200, kInputText = 500;

bool IsAttribute(const ItemSpec& it)
{
    return (it.code & 0x80000000u) != 0;
}

bool IsEntryRow(const ItemSpec& it)
{
    return it.code == kItemEntry || it.code == kItemEntry2;
}

bool IsActuatorRow(const ItemSpec& it)
{
    switch (it.code) {
    case kItemStep:
    case kItemAction:
    case kItemSwitch:
    case kItemSwitch2:
    case kItemAutoStep:
    case kItemStepOn:
        return true;
    default:
        return false;
    }
}

bool IsFaultRow(const ItemSpec& it)
{
    return it.code == kItemFault && !it.dtc;
}

bool HasFaultRows(const ScreenSpec& sc)
{
    return std::any_of(sc.items.begin(), sc.items.end(), IsFaultRow);
}

// The attribute of a row: the item of that code carrying the row's number.
const ItemSpec* Attribute(const ScreenSpec& sc, const ItemSpec& row, uint32_t code)
{
    for (const ItemSpec& it : sc.items)
        if (it.code == code && it.number == row.number && &it != &row)
            return &it;
    return nullptr;
}

uint32_t AttributeText(const ScreenSpec& sc, const ItemSpec& row, uint32_t code)
{
    const ItemSpec* a = Attribute(sc, row, code);
    return a ? a->nameId : 0;
}

ItemSpec Item(uint32_t code, uint32_t number, uint32_t nameId)
{
    ItemSpec it;
    it.code = code;
    it.number = number;
    it.nameId = nameId;
    return it;
}

// A screen that keeps the original's place in the procedure (its condition,
// its fault clearing, where a refused entry goes) with a kind and no items.
ScreenSpec Like(const ScreenSpec& sc, uint32_t kind)
{
    ScreenSpec out;
    out.kind = kind;
    out.label = sc.label;
    out.nextLabel = sc.nextLabel;
    out.declinedGoto = sc.declinedGoto;
    out.errorLabel = sc.errorLabel;
    out.condition = sc.condition;
    out.clearsFaults = sc.clearsFaults;
    return out;
}

// The fault list: one fault item per fault row, with its code in the form
// its number asks for and its texts (the name, the second text, the
// appended text); the other rows stay out.
ScreenSpec FaultList(const ScreenSpec& sc)
{
    ScreenSpec out = Like(sc, kScreenFaults);
    for (const ItemSpec& row : sc.items) {
        if (!IsFaultRow(row))
            continue;
        ItemSpec f;
        f.code = kItemFault;
        f.dtc = true;
        ClassicFaultCode(row.number, &f.dtcCode, &f.dtcFlags);
        uint32_t second = AttributeText(sc, row, kAttrSecond);
        if (second == 0)
            second = AttributeText(sc, row, kAttrSecondLine);
        f.dtcTexts = {row.nameId, second, AttributeText(sc, row, kAttrAppend)};
        out.items.push_back(f);
    }
    return out;
}

// A value entry per entry row: its name, its limits (the texts of the
// attributes' dictionary ids, where both starters read them), the current
// value inline and the new value's label; the entered value is checked as
// the row's.
std::vector<ScreenSpec> ValueEntries(const ScreenSpec& sc, int* made)
{
    std::vector<ScreenSpec> out;
    std::vector<const ItemSpec*> rows;
    for (const ItemSpec& it : sc.items)
        if (IsEntryRow(it))
            rows.push_back(&it);
    for (size_t k = 0; k < rows.size(); ++k) {
        const ItemSpec& row = *rows[k];
        ScreenSpec v = Like(sc, kScreenValueEntry);
        if (k > 0)
            v.label = QStringLiteral("#classic%1").arg(++*made);
        if (k + 1 < rows.size())
            v.nextLabel.clear();   // on to the next entry of the same screen
        if (row.nameId != 0)
            v.items.push_back(Item(kEntryLine, kLineMemo, row.nameId));
        for (const auto& [attr, code] : {std::pair{kAttrMin, kEntryMinimum}, std::pair{kAttrMax, kEntryMaximum},
                                         std::pair{kAttrInc, kEntryStep}})
            if (const uint32_t id = AttributeText(sc, row, attr); id != 0)
                v.items.push_back(Item(code, 0, id));
        v.items.push_back(Item(kEntryLine, kLineCurrent, kTextCurrentValue));
        const uint32_t caption = AttributeText(sc, row, kAttrCaption);
        v.items.push_back(Item(kEntryLine, kLineNew, caption != 0 && caption != row.nameId ? caption : kTextNewValue));

        ItemSpec value;
        value.code = kEntryValue;
        value.fromEntry = true;
        value.entryNumber = row.number;
        value.entryKind = row.code == kItemEntry ? 0x10000000u : (row.number & 0xF0000000u);
        value.number = value.entryKind == 0x10000000u   ? kInputInteger
                       : value.entryKind == 0x20000000u ? kInputDecimal
                                                         : kInputText;
        value.text = row.text;
        value.hasMin = row.hasMin;
        value.min = row.min;
        value.hasMax = row.hasMax;
        value.max = row.max;
        value.maxLen = row.maxLen;
        v.items.push_back(value);
        if (const uint32_t id = AttributeText(sc, row, kAttrMaxLen); id != 0)
            v.items.push_back(Item(kEntryLength, 0, id));
        out.push_back(std::move(v));
    }
    return out;
}

// The actuator tests of a screen's actuator rows: one test screen, or a
// sub-menu with a test per row, each test going back to the sub-menu.
std::vector<ScreenSpec> ActuatorTests(const ScreenSpec& sc, int* made)
{
    std::vector<const ItemSpec*> rows;
    for (const ItemSpec& it : sc.items)
        if (IsActuatorRow(it))
            rows.push_back(&it);
    auto test = [&](const ItemSpec& row) {
        ScreenSpec t = Like(sc, kScreenActuator);
        ItemSpec item = Item(row.code, row.number, row.nameId);
        item.run = row.run;
        t.items.push_back(item);
        if (!row.steps.empty())
            t.rounds = static_cast<int>(row.steps.size());
        return t;
    };
    std::vector<ScreenSpec> out;
    if (rows.size() == 1) {
        out.push_back(test(*rows.front()));
        return out;
    }
    ScreenSpec menu = Like(sc, kScreenMenu);
    if (menu.label.isEmpty())
        menu.label = QStringLiteral("#classic%1").arg(++*made);
    out.push_back(menu);
    for (size_t k = 0; k < rows.size(); ++k) {
        ScreenSpec t = test(*rows[k]);
        t.label = QStringLiteral("#classic%1").arg(++*made);
        t.nextLabel = menu.label;
        t.condition = 0;
        t.clearsFaults = false;
        ItemSpec entry = Item(kItemValue, static_cast<uint32_t>(k + 1), rows[k]->nameId);
        entry.gotoLabel = t.label;
        out.front().items.push_back(entry);
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace

void ClassicFaultCode(uint32_t number, uint32_t* code, uint32_t* flags)
{
    // The classic list shows a numeric form beside the texts only with bit
    // 14 (0x4000); the letter forms (bits 0 and 6) and the decimal code
    // forms (bits 3 and 4) always.
    const uint32_t v = number & 0x0FFFFFFFu;
    *code = v;
    switch (number >> 28) {
    case 0x1: *flags = 0x01; break;     // letter and four digits
    case 0x6: *flags = 0x40; break;     // letter, four digits and the fault type
    case 0x2: *flags = 0x4004; break;   // hexadecimal
    case 0x5: *flags = 0x4020; break;   // four hexadecimal digits and the fault type
    case 0x0: *flags = 0x4002; break;   // decimal
    case 0x3: *flags = 0x08; break;     // the numbered code
    case 0x4: *flags = 0x10; break;     // the decimal with the numbered code
    default: *flags = 0; break;         // no code
    }
}

ProcedureSpec ClassicView(const ProcedureSpec& procedure)
{
    ProcedureSpec out;
    out.endResult = procedure.endResult;
    const bool readsFaults = std::any_of(procedure.screens.begin(), procedure.screens.end(), HasFaultRows);
    int made = 0;
    for (const ScreenSpec& sc : procedure.screens) {
        if (sc.kind == kScreenFinal) {
            ScreenSpec m = sc;
            m.kind = kScreenMessage;
            for (ItemSpec& it : m.items)
                if (it.code == kItemText) {
                    it.number = kLargeLine;
                    m.hold = true;
                }
            out.screens.push_back(std::move(m));
            continue;
        }
        if (sc.kind != kScreenParameters) {
            out.screens.push_back(sc);
            continue;
        }
        if (HasFaultRows(sc) || (readsFaults && sc.condition == 2)) {
            out.screens.push_back(FaultList(sc));
            continue;
        }
        std::vector<ScreenSpec> parts;
        if (std::any_of(sc.items.begin(), sc.items.end(), IsEntryRow))
            parts = ValueEntries(sc, &made);
        else if (std::any_of(sc.items.begin(), sc.items.end(), IsActuatorRow))
            parts = ActuatorTests(sc, &made);
        if (!parts.empty()) {
            for (ScreenSpec& m : parts)
                out.screens.push_back(std::move(m));
            continue;
        }
        ScreenSpec p = sc;
        p.items.erase(std::remove_if(p.items.begin(), p.items.end(), IsAttribute), p.items.end());
        out.screens.push_back(std::move(p));
    }
    return out;
}

} // namespace devsim
