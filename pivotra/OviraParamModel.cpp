/*
 * Turns items of the display record into row models and answers the text and menu screens. A row
 * is built from an item's type code and Number, which choose its kind, its buttons and its entry
 * limits. Later attribute items refine it through SetAttribute and SetUnit, and value items
 * through SetValue. Each display cycle UpdateFlags writes the row's state back into the item's
 * Flags word, consumes the pressed Key and the Edited mark, and acknowledges FLAG_NEW_VALUE. The
 * free functions build the identifier texts for fault rows and set Result and Answer for the
 * non-parameter screens.
 */
#include "pivotra/OviraParamModel.h"
#include "pivotra/Lang.h"
#include "platform/inifile.h"
#include <algorithm>

namespace pivotra {

namespace {

// Leading and trailing blanks and control characters removed.
QString TrimText(const QString& s)
{
    int b = 0, e = static_cast<int>(s.size());
    // Code points up to 0x20 count as blanks, so spaces, tabs, CR and LF are all removed from both
    // ends.
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// "~" and "<br>" become line feeds.
QString WorkingCopy(const QString& text)
{
    QString c = text;
    c.replace(QLatin1String("<br>"), QLatin1String("\n"));
    c.replace(QLatin1Char('~'), QLatin1Char('\n'));
    return c;
}

int IntOr(const QString& text, int fallback)
{
    bool ok = false;
    // Base 10 on the trimmed text; an empty or non-integer text such as "abc" or "1.5" gives the
    // fallback.
    const int v = TrimText(text).toInt(&ok, 10);
    return ok ? v : fallback;
}

// A decimal number written with "." whatever the user's locale.
bool ReadDecimal(const QString& text, double& out)
{
    // QString's own reading is the C one: "." only, no group separators.
    bool ok = false;
    const double v = TrimText(text).toDouble(&ok);
    // On failure out keeps its previous value.
    if (ok)
        out = v;
    return ok;
}

QChar CodeLetter(uint32_t code16)
{
    // The top two bits of a 16-bit code pick the letter: 0x4123 gives 'C', and anything from
    // 0xC000 up gives 'U'.
    switch (code16 & 0xC000) {
    case 0x0000:
        return QLatin1Char('P');
    case 0x4000:
        return QLatin1Char('C');
    case 0x8000:
        return QLatin1Char('B');
    default:
        return QLatin1Char('U');
    }
}

QString Hex(uint32_t v, int width)
{
    // Zero-padded to width and upper-cased: Hex(0x1A, 4) is "001A". A longer value is not cut.
    return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
}

// "L0nnn" for 0..999, else "Lnnnn".
QString Numbered(QChar letter, uint32_t n)
{
    return QString(letter) + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

} // namespace

QString NumberedFaultCode(uint32_t v)
{
    struct Range {
        uint32_t from, to, base;
        char letter;
    };
    // Each range spans 1000 values, and its base moves it onto the next thousand: 0x4400 - 0x4018
    // = 1000 gives "P1000", and 0x4C00 - 0x4048 = 3000 gives "P3000". A value outside every range
    // gives an empty string.
    static constexpr Range kRanges[] = {
        {0x4000, 0x43E7, 0x4000, 'P'}, {0x4400, 0x47E7, 0x4018, 'P'}, {0x4800, 0x4BE7, 0x4030, 'P'},
        {0x4C00, 0x4FE7, 0x4048, 'P'}, {0x7000, 0x73E7, 0x7000, 'U'}, {0x7400, 0x77E7, 0x7018, 'U'},
        {0x7800, 0x7BE7, 0x7030, 'U'}, {0x7C00, 0x7FE7, 0x7048, 'U'},
    };
    for (const Range& r : kRanges)
        if (v >= r.from && v <= r.to)
            return Numbered(QLatin1Char(r.letter), v - r.base);
    return QString();
}

QString IdentifierText(uint32_t number)
{
    // The top four bits choose the format and the low 28 bits are the value. Every non-empty
    // result ends with a space.
    const uint32_t kind = number & 0xF0000000u;
    const uint32_t v = number & 0x0FFFFFFFu;
    switch (kind) {
    case 0x00000000:
        // For example, 42 gives "42 ".
        return QString::number(v) + QLatin1Char(' ');
    case 0x10000000:
        // The letter comes from the top two of the low 16 bits and the digits from the low 14: v =
        // 0x4123 gives "C0123 ".
        return QString(CodeLetter(v & 0xFFFF)) + Hex(v & 0x3FFF, 4) + QLatin1Char(' ');
    case 0x20000000:
        return Hex(v, 1) + QLatin1Char(' ');
    // Both fault kinds show the decimal value, with the lettered code when NumberedFaultCode knows
    // it: v = 0x4005 gives "P0005 16389 " here and "16389 (P0005) " for kind 0x4.
    case 0x30000000: {
        const QString code = NumberedFaultCode(v);
        return (code.isEmpty() ? QString() : code + QLatin1Char(' ')) + QString::number(v) + QLatin1Char(' ');
    }
    case 0x40000000: {
        const QString code = NumberedFaultCode(v);
        return QString::number(v) + QLatin1Char(' ') +
               (code.isEmpty() ? QString() : QLatin1Char('(') + code + QStringLiteral(") "));
    }
    case 0x50000000:
        // For example, v = 0x123456 gives "1234-56 ".
        return Hex(v >> 8, 4) + QLatin1Char('-') + Hex(v & 0xFF, 2) + QLatin1Char(' ');
    case 0x60000000:
        // Applies kind 0x1's format to v >> 8 and appends the low byte: v = 0x412356 gives
        // "C0123-56 ".
        return QString(CodeLetter((v >> 8) & 0xFFFF)) + Hex((v >> 8) & 0x3FFF, 4) + QLatin1Char('-') +
               Hex(v & 0xFF, 2) + QLatin1Char(' ');
    default:   // 0x70000000 and the kinds without a text
        return QString();
    }
}

// ---------------------------------------------------------------- the row

bool TOviraParamModel::IsButtonType(int32_t t)
{
    // Covers 0x0400000D through 0x04000011 and also 0x04000013; 0x04000012 is not a button type.
    return (t >= ITEM_STEP_NEXT && t <= ITEM_AUTO_STEP) || t == ITEM_STEP_ON_NEXT;
}

bool TOviraParamModel::IsEntryType(int32_t t)
{
    return t == ITEM_ENTRY_START_STOP || t == ITEM_ENTRY_ORIGINAL;
}

TOviraParamModel::TOviraParamModel(int index, int32_t itemType, uint32_t number)
    : Index(index), ItemType(itemType), Number(number)
{
    // Defaults from Number: its top four bits give the value kind and bits 16..23 the entry
    // length, so 0x20050000 gives kind 0x20000000 and length 5. The start/stop entry overrides
    // both.
    ValueKind = number & 0xF0000000u;
    EntryMaxLength = static_cast<int>((number >> 16) & 0xFF);

    if (IsButtonType(itemType)) {
        m_kind = KIND_BUTTONS;
        // Every button type has both buttons, hidden at first; each case shows and renames the
        // buttons it uses.
        HasPrimary = HasSecondary = true;
        PrimaryText = QLatin1String(kRowOn);
        SecondaryText = QLatin1String(kRowOff);
        switch (itemType) {
        case ITEM_STEP_NEXT:
            Caption = QLatin1String(kRowWait);
            SecondaryVisible = true;
            SecondaryText = QLatin1String(kRowNext);
            break;
        case ITEM_ACTION_ON:
            PrimaryVisible = true;
            break;
        case ITEM_SWITCH:
        case ITEM_SWITCH_2:
            PrimaryVisible = SecondaryVisible = true;
            break;
        case ITEM_AUTO_STEP:
            Caption = QLatin1String(kRowWait);
            ValueText = QLatin1String(kRowRun);
            break;
        case ITEM_STEP_ON_NEXT:
            PrimaryVisible = true;
            Caption = QLatin1String(kRowWait);
            SecondaryVisible = true;
            SecondaryText = QLatin1String(kRowNext);
            break;
        default:
            break;
        }
        // Only the auto step sets a value text here. The label shows it until UpdateButtonFlags
        // rebuilds it.
        ValueShown = ValueText;
    } else if (IsEntryType(itemType)) {
        m_kind = KIND_ENTRY;
        ValueLeft = true;
        HasEntry = true;
        if (itemType == ITEM_ENTRY_START_STOP) {
            // The start/stop entry is always an integer entry of at most 3 characters, whatever
            // Number says.
            ValueKind = ENTRY_INTEGER;
            EntryMaxLength = 3;
        } else {
            // The second label and the entry caption exist here, but they become visible only when
            // ATTR_SECOND_TEXT or ATTR_ENTRY_CAPTION arrives.
            BaseHeight = 105;
            HasSecondLabel = true;
            SecondText = QLatin1String(kRowOriginalValue);
            HasEntryCaption = true;
            EntryCaption = QLatin1String(kRowEnterValue);
        }
        // Plus and minus buttons are given only to the two numeric kinds.
        HasStepButtons = ValueKind == ENTRY_INTEGER || ValueKind == ENTRY_DECIMAL;
        EditText = QStringLiteral("0");
        HasPrimary = PrimaryVisible = true;
        PrimaryText = QLatin1String(kRowSet);
    } else if (itemType == ITEM_TEXT_LINE) {
        m_kind = KIND_TEXT;
        ValueVisible = false;
        BaseHeight = 175;
    } else if (itemType == ITEM_FAULT_CODE) {
        m_kind = KIND_FAULT;
        ValueVisible = false;
        BaseHeight = 70;
    } else {
        m_kind = KIND_VALUE;
        HasUnit = true;
        ValueShown = QLatin1String(kRowNoValue);
        // A plain value row numbers itself from its index, starting at 1, until ATTR_LABEL
        // replaces the text.
        NumberText = QString::number(index + 1);
    }
}

void TOviraParamModel::SetAttribute(int32_t code, const QString& text)
{
    // Most cases use the copy with "~" and "<br>" turned into line feeds; the unit and the default
    // case use the text as sent.
    const QString copy = WorkingCopy(text);
    switch (static_cast<uint32_t>(code)) {
    // A text-line item restarts the caption and then appends like a further name line, with "\n\r"
    // between lines.
    case static_cast<uint32_t>(ITEM_TEXT_LINE):
        Caption.clear();
        [[fallthrough]];
    case ATTR_NAME_LINE:
        if (!Caption.isEmpty())
            Caption += QStringLiteral("\n\r");
        Caption += copy;
        BaseHeight = 17;
        break;
    case static_cast<uint32_t>(ITEM_ENTRY_ORIGINAL):
        Caption = TrimText(copy);
        break;
    case static_cast<uint32_t>(ITEM_FAULT_CODE): {
        QString t = TrimText(copy);
        // A blank description falls back to language text 159. The caption is Number's identifier
        // text, then ": ", then the description.
        if (t.isEmpty())
            t = GetLangText(159);
        Caption = IdentifierText(Number) + QStringLiteral(": ") + t;
        BaseHeight = 17;
        break;
    }
    case ATTR_LABEL:
        NumberText = copy;
        break;
    case ATTR_UNIT:
    case ATTR_UNIT_2:
        // The text as sent: its "~" part carries the unit's attributes.
        SetUnit(text);
        break;
    // Each limit falls back to its default when the text is not a whole number.
    case ATTR_MINIMUM:
        EntryMin = IntOr(copy, 0);
        break;
    case ATTR_MAXIMUM:
        EntryMax = IntOr(copy, 255);
        break;
    case ATTR_STEP:
        // Both step forms come from the same text: "0.5" leaves the integer step at 1 and sets the
        // decimal step to 0.5, while "abc" gives 1 and 0.1.
        EntryStep = IntOr(copy, 1);
        if (!ReadDecimal(copy, EntryDecimalStep))
            EntryDecimalStep = 0.1;
        break;
    case ATTR_ENTRY_CAPTION:
        EntryCaption = TrimText(copy);
        // Becomes visible only on a row with an entry caption, which only the original-value entry
        // has.
        EntryCaptionVisible = HasEntryCaption;
        break;
    case ATTR_SECOND_TEXT:
        SecondText = TrimText(copy);
        // Visible only where a second label exists, from the original-value entry or an earlier
        // ATTR_SECOND_LABEL.
        SecondLabelVisible = HasSecondLabel;
        break;
    case ATTR_MAX_LENGTH:
        EntryMaxLength = IntOr(copy, 16);
        break;
    case ATTR_VALUE_TEXT:
        ValueText = copy;
        break;
    case ATTR_SECOND_LABEL:
        SecondText = TrimText(copy);
        HasSecondLabel = true;
        SecondLabelVisible = true;
        BaseHeight = 70;
        break;
    case ATTR_BUTTON:
    case ATTR_BUTTON_2:
    case ATTR_BUTTON_3: {
        // Any of the three button codes makes the primary button a visible extra button, with a
        // default text when the attribute text is blank.
        HasPrimary = true;
        PrimaryVisible = true;
        ExtraButton = true;
        const QString t = TrimText(copy);
        PrimaryText = t.isEmpty() ? QLatin1String(kRowExtraButton) : t;
        break;
    }
    case ATTR_CONTINUATION:
        // As an attribute this code changes nothing; SetValue handles it.
        break;
    case ATTR_NAME_APPEND:
        if (!copy.isEmpty()) {
            Caption += QStringLiteral(" / ") + TrimText(copy);
            BaseHeight = 17;
        }
        break;
    default: {
        // An unknown code sets the caption to the trimmed raw text cut at its first "~", so
        // "Speed~x" gives "Speed".
        QString t = TrimText(text);
        const int tilde = static_cast<int>(t.indexOf(QLatin1Char('~')));
        if (tilde >= 0)
            t.truncate(tilde);
        Caption = t;
        break;
    }
    }
}

void TOviraParamModel::SetUnit(const QString& text)
{
    // Only plain value rows set HasUnit, so other rows ignore unit attributes.
    if (!HasUnit)
        return;
    // The whole text, attributes included, is kept for Stats.Update; the shown unit is the trimmed
    // part before the first "~".
    UnitAttributes = text;
    QString u = text;
    const int tilde = static_cast<int>(u.indexOf(QLatin1Char('~')));
    if (tilde >= 0)
        u.truncate(tilde);
    Unit = TrimText(u);
}

void TOviraParamModel::SetValue(int32_t code, const QString& text)
{
    // Any value other than a continuation starts the row over: every extra slot goes back to "0"
    // and the count to 0.
    if (static_cast<uint32_t>(code) != ATTR_CONTINUATION) {
        for (QString& slot : ExtraValues)
            slot = QStringLiteral("0");
        ExtraCount = 0;
        ValueText = TrimText(text);
        // Button and fault rows leave ValueShown alone here; UpdateButtonFlags builds it for
        // button rows.
        if (m_kind == KIND_VALUE || m_kind == KIND_ENTRY || m_kind == KIND_TEXT)
            ValueShown = ValueText.isEmpty() ? QLatin1String(kRowNoValue) : ValueText;
    } else if (m_kind != KIND_ENTRY) {
        // The next free slot takes the value (counted, so that a value "0"
        // is kept like any other); the label shows the row's value and every
        // taken slot, one a line.
        if (ExtraCount < static_cast<int>(ExtraValues.size()))
            ExtraValues[static_cast<size_t>(ExtraCount++)] = TrimText(text);
        // Value "12" with continuations "3" and "4" shows "12\n3\n4". The row then takes height 35
        // with the value below its name.
        QString shown = ValueText.isEmpty() ? QLatin1String(kRowNoValue) : ValueText;
        for (int i = 0; i < ExtraCount; ++i)
            shown += QLatin1Char('\n') + ExtraValues[static_cast<size_t>(i)];
        ValueShown = shown;
        BaseHeight = 35;
        ValueBelow = true;
    }
    if (m_kind == KIND_ENTRY) {
        // An entry row takes every value, continuation or not, as its value and its edit text,
        // which replaces what the user typed.
        ValueText = TrimText(text);
        ValueShown = ValueText.isEmpty() ? QLatin1String(kRowNoValue) : ValueText;
        EditText = ValueText;
    }
    // The marker is kept across new values while the row is marked. trimmed() drops the leading
    // space when ValueShown was empty.
    if (Marked && m_kind != KIND_ENTRY)
        ValueShown = (ValueShown + QStringLiteral(" *")).trimmed();
    // A text row that gets a value (an identification line) shows it beside
    // its text; without one it stays text only.
    if (m_kind == KIND_TEXT)
        ValueVisible = !ValueText.isEmpty();
}

void TOviraParamModel::SetMark(bool on)
{
    // Returning on no change keeps " *" from being appended twice.
    if (on == Marked)
        return;
    // The label is rebuilt from ValueText alone, so continuation lines do not appear in it.
    QString t = ValueText.isEmpty() ? QLatin1String(kRowNoValue) : ValueText;
    if (on)
        t += QStringLiteral(" *");
    ValueShown = t.trimmed();
    Marked = on;
}

void TOviraParamModel::ResetStatistics()
{
    NewValueCount = 0;
    Stats.Reset();
}

bool TOviraParamModel::IsPlainValueRow() const
{
    return m_kind == KIND_VALUE;
}

QString TOviraParamModel::GetTitle(int options) const
{
    QString t;
    // Option bit 0x2 leaves out the number or label text.
    if (!(options & 0x2))
        t = NumberText;
    t += Caption;
    if (IsPlainValueRow())
        t += SecondText;
    return platform::TIniFile::CleanValue(t);
}

QString TOviraParamModel::GetValueWithUnit(bool valueShown, bool unitShown) const
{
    QString t;
    if (valueShown)
        t = ValueText;
    // The space is added only when both the value and the unit are present.
    if (HasUnit && unitShown) {
        if (!t.isEmpty())
            t += QLatin1Char(' ');
        t += Unit;
    }
    return platform::TIniFile::CleanValue(t);
}

void TOviraParamModel::EditChanged(const QString& text)
{
    EditText = text;
    ValueText = text;
    // UpdateEntryFlags reads Edited for the start/stop entry, and UpdateFlags clears it.
    Edited = true;
}

void TOviraParamModel::StepButton(bool plus)
{
    if (ValueKind == ENTRY_INTEGER) {
        bool ok = false;
        // An unparsable edit text counts as 0. The result is clamped: 250 + 10 with maximum 255
        // gives 255, and 0 - 1 with minimum 0 stays 0.
        long long v = EditText.trimmed().toLongLong(&ok, 10);
        if (!ok)
            v = 0;
        if (plus)
            v = std::min<long long>(v + EntryStep, EntryMax);
        else
            v = std::max<long long>(v - EntryStep, EntryMin);
        ValueText = QString::number(v);
    } else if (ValueKind == ENTRY_DECIMAL) {
        double v = 0;
        if (!ReadDecimal(EditText, v))
            v = 0;
        if (plus)
            v = std::min<double>(v + EntryDecimalStep, EntryMax);
        else
            v = std::max<double>(v - EntryDecimalStep, EntryMin);
        // 15 significant digits show 1.25 + 0.1 as "1.35", without the floating-point tail.
        ValueText = QString::number(v, 'g', 15);
    }
    // For a non-numeric kind ValueText is unchanged, so the edit text is reset to it.
    EditText = ValueText;
    Edited = true;
}

void TOviraParamModel::UpdateFlags(uint16_t& flags, bool visible)
{
    // Both are recomputed each cycle, and only a new value on a row of none of the listed types
    // can set them.
    StatisticsDue = false;
    GraphDue = false;
    if (visible)
        flags |= FLAG_SHOWN;
    else
        flags &= static_cast<uint16_t>(~FLAG_SHOWN);

    switch (ItemType) {
    case ITEM_TEXT_LINE:
    case ITEM_FAULT_CODE:
        if (Key != 0)
            flags |= FLAG_ON | FLAG_TEXT_BACK;
        break;
    case ITEM_STEP_NEXT:
    case ITEM_STEP_ON_NEXT:
        // NewValueCount counts cycles that brought FLAG_NEW_VALUE since the last ResetStatistics;
        // with fewer than two, FLAG_FEW_VALUES is set.
        if (NewValueCount < 2)
            flags |= FLAG_FEW_VALUES;
        UpdateButtonFlags(flags);
        break;
    case ITEM_ACTION_ON:
    case ITEM_SWITCH:
    case ITEM_SWITCH_2:
    case ITEM_AUTO_STEP:
        UpdateButtonFlags(flags);
        break;
    case ITEM_ENTRY_START_STOP:
    case ITEM_ENTRY_ORIGINAL:
        UpdateEntryFlags(flags);
        break;
    default:
        if (flags & FLAG_NEW_VALUE) {
            StatisticsDue = true;
            // Stats.Update sees the count before this cycle's increment below, and its result
            // decides whether the graph is due.
            GraphDue = Stats.Update(ValueText, NewValueCount, GraphEnabled, Unit, UnitAttributes);
        }
        if (Key != 0) {
            flags |= FLAG_ON | FLAG_TEXT_BACK;
            // A pressed value row sends its text back and stays marked with " *".
            SetMark(true);
        }
        break;
    }

    const bool disabled = (flags & FLAG_DISABLED) != 0;
    // On the start/stop entry the disabled bit locks only the entry field; on every other row it
    // locks the whole row.
    if (ItemType == ITEM_ENTRY_START_STOP)
        EntryEnabled = !disabled;
    else
        RowEnabled = !disabled;

    // Key and Edited are consumed once per cycle. Clearing FLAG_NEW_VALUE acknowledges the value,
    // and the count rises only after the statistics have seen it.
    Key = 0;
    Edited = false;
    if (flags & FLAG_NEW_VALUE)
        ++NewValueCount;
    flags &= static_cast<uint16_t>(~FLAG_NEW_VALUE);
}

void TOviraParamModel::UpdateButtonFlags(uint16_t& flags)
{
    // Any caption text from the first "~" on is dropped on every cycle.
    const int tilde = static_cast<int>(Caption.indexOf(QLatin1Char('~')));
    if (tilde >= 0)
        Caption.truncate(tilde);

    // In the on-state only the secondary button is enabled; otherwise only the primary one is.
    auto switchEnabling = [&] {
        const bool on = (flags & FLAG_ON) != 0;
        PrimaryEnabled = !on;
        SecondaryEnabled = on;
    };
    switch (ItemType) {
    case ITEM_STEP_NEXT:
        if (Key == ROW_KEY_SECONDARY)
            flags |= FLAG_NEXT_PRESSED;
        break;
    case ITEM_ACTION_ON:
    case ITEM_AUTO_STEP:
        // The primary button switches the row on and stays enabled. Nothing here switches it off.
        if (Key == ROW_KEY_PRIMARY)
            flags |= FLAG_ON;
        PrimaryEnabled = true;
        break;
    case ITEM_SWITCH:
    case ITEM_SWITCH_2:
        // The first press of either button switches the row on. A press while on sets
        // FLAG_SWITCH_AGAIN and leaves FLAG_ON set.
        if (Key == ROW_KEY_PRIMARY || Key == ROW_KEY_SECONDARY) {
            if (!(flags & FLAG_ON))
                flags |= FLAG_ON;
            else
                flags |= FLAG_SWITCH_AGAIN;
        }
        switchEnabling();
        break;
    case ITEM_STEP_ON_NEXT:
        if (!(flags & FLAG_ON)) {
            SecondaryEnabled = false;
            PrimaryEnabled = true;
        }
        // Each press toggles: off goes to on with NEXT cleared, and on goes to off with NEXT set.
        if (Key == ROW_KEY_PRIMARY || Key == ROW_KEY_SECONDARY) {
            if (!(flags & FLAG_ON)) {
                flags |= FLAG_ON;
                flags &= static_cast<uint16_t>(~FLAG_NEXT_PRESSED);
            } else {
                flags &= static_cast<uint16_t>(~FLAG_ON);
                flags |= FLAG_NEXT_PRESSED;
            }
        }
        switchEnabling();
        break;
    default:
        break;
    }

    // ERROR takes precedence over the on-state. A row that is on shows its value, or the on text
    // when it has none.
    if (flags & FLAG_ERROR)
        ValueShown = QLatin1String(kRowError);
    else if (flags & FLAG_ON)
        ValueShown = (!ValueText.isEmpty() && ValueText != QLatin1String(kRowNoValue)) ? ValueText
                                                                                       : QLatin1String(kRowOn);
    else
        ValueShown = QLatin1String(kRowNoValue);
    Key = 0;
}

void TOviraParamModel::UpdateEntryFlags(uint16_t& flags)
{
    // SET sends the edit text back. The start/stop entry toggles FLAG_ON and names the button
    // after its next action; the original-value entry switches on and locks its edit field.
    if (Key == ROW_KEY_PRIMARY) {
        flags |= FLAG_TEXT_BACK;
        if (ItemType == ITEM_ENTRY_START_STOP) {
            if (flags & FLAG_ON) {
                flags &= static_cast<uint16_t>(~FLAG_ON);
                PrimaryText = QLatin1String(kRowStart);
            } else {
                flags |= FLAG_ON;
                PrimaryText = QLatin1String(kRowStop);
            }
        } else {
            EditEnabled = false;
            flags |= FLAG_ON;
        }
        ValueText = EditText;
    }
    // Typing in the start/stop entry also sends the text back, without a press.
    if (Edited && ItemType == ITEM_ENTRY_START_STOP) {
        flags |= FLAG_TEXT_BACK;
        Edited = false;
    }
}

// ---------------------------------------------------------------- screens

TextScreenButtons TextScreenLayout(uint32_t kind)
{
    // Chooses which of the OK and Back buttons a text screen shows. A kind not listed, such as a
    // message, shows none.
    TextScreenButtons b;
    switch (kind) {
    case SCREEN_QUESTION:
        b.backVisible = true;
        b.backText = 185;
        b.okVisible = true;
        b.okText = 184;
        break;
    case SCREEN_NOTICE:
        b.okVisible = true;
        b.okDictText = true;
        break;
    case SCREEN_CONTINUE:
        b.backVisible = true;
        b.backText = 28;
        b.okVisible = true;
        b.okText = 183;
        break;
    case SCREEN_FINAL:
        b.okVisible = true;
        b.okText = 70;
        b.fillPage = true;
        break;
    default:   // a message: no button
        break;
    }
    return b;
}

void AnswerTextScreen(te_TA& r, int key)
{
    // Question and continue screens wait for a key: KEY_OK confirms, any other non-zero key
    // declines, and key 0 leaves the record unanswered.
    switch (r.ScreenKind) {
    case SCREEN_QUESTION:
    case SCREEN_CONTINUE:
        if (key == 0) {
            r.Result = RESULT_NOTHING_YET;
        } else {
            r.Answer = key == KEY_OK ? ANSWER_CONFIRMED : ANSWER_DECLINED;
            r.Result = RESULT_ANSWERED;
        }
        break;
    // Notice and final screens are confirmed by any non-zero key.
    case SCREEN_NOTICE:
    case SCREEN_FINAL:
        if (key == 0) {
            r.Result = RESULT_NOTHING_YET;
        } else {
            r.Answer = ANSWER_CONFIRMED;
            r.Result = RESULT_ANSWERED;
        }
        break;
    default:
        // Every other kind, such as a message, is answered as confirmed at once, whatever the key.
        r.Answer = ANSWER_CONFIRMED;
        r.Result = RESULT_ANSWERED;
        break;
    }
}

bool AnswerAutomaticMenu(te_TA& r, int key)
{
    // Cleared first, so key 0 leaves the menu unanswered and returns false.
    r.Result = RESULT_NOTHING_YET;
    // A menu key carries the choice bit plus the entry's Number and is sent unchanged as the
    // answer; Number 3 gives 0x40003. Any other non-zero key leaves the menu.
    if (key & static_cast<int>(ANSWER_MENU_CHOICE)) {
        r.Answer = static_cast<uint32_t>(key);
        r.Result = RESULT_ANSWERED;
        return true;
    }
    if (key != 0) {
        r.Result = RESULT_MENU_LEFT;
        return true;
    }
    return false;
}

} // namespace pivotra
