/*
 * Builds the HTML pages for stored records, and reads and writes the display flags that shape
 * them. FormatDiag starts with PageOpening and returns early for the picture, ".sdf" and
 * ".zarvoerrs" names. Otherwise it appends the file and customer sections, then per unit the
 * vehicle, unit, fault and parameter sections, each gated by Flags. With GroupFaults, the faults
 * of all units share one table and all parameters go into one table at the end. Section rows pass
 * through WalkRows, which visits only the entries the file holds and hands each gap to
 * MissingRows.
 */
#include "tomvera/Formatter.h"
#include "common/ResultFile.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "tomvera/Lang.h"
#include "tomvera/UserList.h"
#include <QFileInfo>
#include <QStringList>
#include <map>

namespace tomvera {

// Positions must follow the DisplayFlag enum, because the flag arrays and this table are indexed
// by the same number. A key inserted here without its enum member shifts every later flag.
const std::array<display_flag_t, DisplayFlagCount> kDisplayFlags = {{
    {"FileHide", false},
    {"FileShowFilename", true},
    {"FileShowDateTime", true},
    {"FileShow", true},
    {"FileShowReg", true},
    {"FileShowNotes", true},
    {"CustomerHide", false},
    {"CustomerShowID", true},
    {"CustomerShowName", true},
    {"CustomerShowAddress", true},
    {"CustomerShowCar", true},
    {"VehicleHide", false},
    {"VehicleNoRepeat", false},
    {"VehicleShowBrand", true},
    {"VehicleShowType", true},
    {"VehicleShowVIN", false},
    {"VehicleShowReg", false},
    {"UnitHide", false},
    {"UnitShowType", false},
    {"UnitShowIdent", true},
    {"ShowFaults", true},
    {"ShowParams", true},
    {"GroupFaults", false},
    {"HideNoFaults", false},
}};

namespace {

// Record files larger than this are not read.
constexpr qint64 kMaxRecordFile = 64 * 1024 * 1024;

const QString kTomveraIniName = QStringLiteral("Tomvera.ini");

// The name is appended without a separator, so the folder must already end in "/".
QString VerbosityIniPath(const QString& folder)
{
    return folder + kTomveraIniName;
}

// A file's bytes, unless it is missing, unreadable or too large.
bool ReadRecordBytes(const QString& path, QByteArray* content)
{
    // The size is checked before reading, so an oversized file is refused without being loaded.
    platform::SafeFile f;
    if (f.Open(path) != platform::SafeFile::Ok || f.Size() > kMaxRecordFile)
        return false;
    // The read is capped, and the resulting length is checked again after it.
    return f.ReadAll(content, kMaxRecordFile) && content->size() <= kMaxRecordFile;
}

QString Heading(const QString& t)
{
    return QStringLiteral("<b><u>") + t + QStringLiteral("</u></b><br>");
}

QString RowOpen(int i)
{
    // The class alternates by the parity of the zero-based row index, and the style sheets colour
    // row0 and row1 per section; index 3 gives "row1".
    return QStringLiteral("<tr class=\"row") + QString::number(i % 2) + QStringLiteral("\">");
}

// The first row of a run of `length` rows that the file holds no entries
// for, standing for the whole run.
QString CompactRowOpen(int i, int length)
{
    // The class follows the parity of the run's first row: first 5 and length 70 give class "row1"
    // with data-rows="70".
    return QStringLiteral("<tr class=\"row") + QString::number(i % 2) + QStringLiteral("\" data-rows=\"")
        + QString::number(length) + QStringLiteral("\">");
}

// Walks the rows 0 .. n - 1 of a section: `row(i, entry)` for every row
// whose entry the file holds, `missing(first, length)` for every run of rows
// it does not. The cost follows the entries, not n.
template <class Row, class Missing>
void WalkRows(int n, const std::map<int, QString>& present, Row row, Missing missing)
{
    int next = 0;
    for (const auto& [number, entry] : present) {
        // File entries are numbered from 1 and rows from 0; the map's ascending key order keeps
        // the rows in sequence.
        const int i = number - 1;
        // A gap before this entry is reported as one run: with next 2 and entry number 6 (row 5),
        // the call is missing(2, 3).
        if (i > next)
            missing(next, i - next);
        row(i, entry);
        next = i + 1;
    }
    // Rows after the last entry, up to n, form the trailing run; with no entries at all this is
    // missing(0, n).
    if (next < n)
        missing(next, n - next);
}

// A run of rows without entries: row by row when short, else one compact
// row; `cells` closes each row.
void MissingRows(QString& out, int first, int length, const QString& before, const QString& cells)
{
    // A run of 63 rows is written as 63 full rows, while 64 or more collapse into one row carrying
    // data-rows.
    if (length < kCompactRows) {
        for (int k = 0; k < length; ++k)
            out += before + RowOpen(first + k) + cells;
        return;
    }
    // `before` is prepended to the compact row as well, so a caller that wraps each row (the
    // parameter tbody) gets one wrapper around the whole run.
    out += before + CompactRowOpen(first, length) + cells;
}

// Both cells pass through EscapeHtml, so an empty name or value shows as "---".
QString ValueRow(int i, const QString& name, const QString& value)
{
    return RowOpen(i) + QStringLiteral("<td>") + EscapeHtml(name) + QStringLiteral("</td><td style=\"text-align: right;\">")
        + EscapeHtml(value) + QStringLiteral("</td></tr>");
}

// The cells of rows whose entries the file does not hold.
const QString kNoFaultCells = QStringLiteral("<td>---</td></tr>");
const QString kNoValueCells = QStringLiteral("<td>---</td><td style=\"text-align: right;\">---</td></tr>");
// Besides the cell, this also closes the tbody that the parameter table opens in front of each
// row.
const QString kNoParamCells = QStringLiteral("<td colspan=\"2\">---</td></tr></tbody>");

// The name and value rows 0 .. n - 1 of the lines the file holds.
void ValueRows(QString& out, int n, const std::map<int, QString>& lines)
{
    QString name, value;
    WalkRows(
        n, lines,
        [&](int i, const QString& entry) {
            velstra::ResultFileReader::SplitEntry(entry, &name, &value);
            out += ValueRow(i, name, value);
        },
        [&](int first, int length) { MissingRows(out, first, length, QString(), kNoValueCells); });
}

// One selector with a declaration block per sheet; StyleSheet picks the column that matches the
// PageSheet.
struct Rule {
    const char* selector;
    const char* view;
    const char* colour;
    const char* grey;
    const char* bw;
};

// The rules of the four sheets; a null entry: the sheet has no such rule.
constexpr const char* kP = "padding-top: 0px; padding-bottom: 0px";
constexpr const char* kBorder = "border: 1px solid black; border-collapse: collapse";
constexpr const char* kWidth = "width: 100%";
constexpr const char* kPad = "padding: 2px 5px";
constexpr const char* kHtml = "font-size: 12px";
// Rules are emitted in this order, so a later rule of equal specificity wins. In the grey and
// black-white sheets the section colours are null, and the generic th, .row0 and .row1 rules
// colour all tables alike.
const Rule kRules[] = {
    {"p", "line-height: 12px; margin-top: 0px; margin-bottom: 2px; padding-top: 0px; padding-bottom: 0px", kP, kP, kP},
    {"table, th, td", kBorder, kBorder, kBorder, kBorder},
    {"table", kWidth, kWidth, kWidth, kWidth},
    {"th, td", kPad, kPad, kPad, kPad},
    {".params th", "background-color: #01A9DB", "background-color: #01A9DB", nullptr, nullptr},
    {".params .row0", "background-color: #F3F7F7", "background-color: #F3F7F7", nullptr, nullptr},
    {".params .row1", "background-color: #CEECF5", "background-color: #CEECF5", nullptr, nullptr},
    {".ident th", "background-color: #01DF01", "background-color: #01DF01", nullptr, nullptr},
    {".ident .row0", "background-color: #CEF6CE", "background-color: #CEF6CE", nullptr, nullptr},
    {".ident .row1", "background-color: #F3F7F3", "background-color: #F3F7F3", nullptr, nullptr},
    {".faults th", "background-color: #DF3A01", "background-color: #DF3A01", nullptr, nullptr},
    {".faults .row0", "background-color: #F6E3CE", "background-color: #F6E3CE", nullptr, nullptr},
    {".faults .row1", "background-color: #F7F3F3", "background-color: #F7F3F3", nullptr, nullptr},
    {"th", nullptr, nullptr, "background-color: #BBBBBB", "background-color: #FFFFFF"},
    {".row0", nullptr, nullptr, "background-color: #EEEEEE", "background-color: #FFFFFF"},
    {".row1", nullptr, nullptr, "background-color: #FFFFFF", "background-color: #FFFFFF"},
    {"html", kHtml, kHtml, kHtml, kHtml},
};

// Text 88 with the section's heading, the count and the limit.
QString OversizeText(const QString& heading, int count)
{
    QString t = GetLangText(88);
    // Placeholders are filled in order: the first "%s" takes the heading, and a missing
    // placeholder is simply skipped.
    const qsizetype s = t.indexOf(QStringLiteral("%s"));
    if (s >= 0)
        t.replace(s, 2, heading);
    // The first "%d" takes the count and the next one kMaxSectionRows; a count of 70000 gives
    // 70000 and then 65536.
    for (int v : {count, kMaxSectionRows}) {
        const qsizetype d = t.indexOf(QStringLiteral("%d"));
        if (d >= 0)
            t.replace(d, 2, QString::number(v));
    }
    return t;
}

} // namespace

// ---- flags ----

DisplayFlags DefaultDisplayFlags()
{
    DisplayFlags f{};
    // Copies the default column of kDisplayFlags in enum order.
    for (int i = 0; i < DisplayFlagCount; ++i)
        f[static_cast<size_t>(i)] = kDisplayFlags[static_cast<size_t>(i)].def;
    return f;
}

DisplayFlags ReadDisplayFlags(const QString& settingsFolder)
{
    const platform::TIniFile ini(VerbosityIniPath(settingsFolder));
    const QString sec = QString::fromLatin1(kSecVerbosity);
    DisplayFlags f{};
    for (size_t i = 0; i < kDisplayFlags.size(); ++i)
        f[i] = ini.ReadInteger(sec, QString::fromLatin1(kDisplayFlags[i].key), kDisplayFlags[i].def ? 1 : 0) != 0;
    return f;
}

bool WriteDisplayFlags(const QString& settingsFolder, const DisplayFlags& flags, const DisplayFlags* shown)
{
    platform::TIniFile ini(VerbosityIniPath(settingsFolder));
    const QString sec = QString::fromLatin1(kSecVerbosity);
    for (size_t i = 0; i < kDisplayFlags.size(); ++i) {
        const QString key = QString::fromLatin1(kDisplayFlags[i].key);
        // A key is skipped only when `shown` was passed, the flag equals it and the key exists;
        // without `shown`, every key is written.
        if (shown && (*shown)[i] == flags[i] && ini.ValueExists(sec, key))
            continue;
        ini.WriteInteger(sec, key, flags[i] ? 1 : 0);
    }
    // The changes are stored by UpdateFile, and its result is the function's result.
    return ini.UpdateFile();
}

// ---- texts ----

QString EscapeHtml(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("---");
    // Only the first kMaxShownValue characters are converted: a 5000-character text gives the
    // escaped first 4096 plus kCutMark.
    const QStringView shown = QStringView(text).left(kMaxShownValue);
    QString out;
    // The reserve leaves a little room for entity growth; a longer result still grows as needed.
    out.reserve(shown.size() + 16);
    for (const QChar c : shown) {
        switch (c.unicode()) {
        case u'\n':
        case u'~': out += QLatin1String("<br>"); break;
        case u'\r': break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    if (shown.size() < text.size())
        out += QString::fromUtf8(kCutMark);
    return out;
}

// Unlike EscapeHtml, an empty text stays empty, and line feeds, "~" and carriage returns pass
// through unchanged.
QString EscapeEntities(const QString& text)
{
    const QStringView shown = QStringView(text).left(kMaxShownValue);
    QString out;
    out.reserve(shown.size());
    for (const QChar c : shown) {
        switch (c.unicode()) {
        case u'"': out += QLatin1String("&quot;"); break;
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    if (shown.size() < text.size())
        out += QString::fromUtf8(kCutMark);
    return out;
}

QString StyleSheet(PageSheet sheet)
{
    QString out;
    for (const Rule& r : kRules) {
        // Any value other than View, Colour or Grey selects the black-white column.
        const char* d = sheet == PageSheet::View     ? r.view
                        : sheet == PageSheet::Colour ? r.colour
                        : sheet == PageSheet::Grey   ? r.grey
                                                     : r.bw;
        if (!d)
            continue;
        // Each rule becomes "selector {declarations;}", for example "html {font-size: 12px;}".
        out += QString::fromLatin1(r.selector) + QStringLiteral(" {") + QString::fromLatin1(d) + QStringLiteral(";}");
    }
    return out;
}

// ---- the renderer ----

Formatter::Formatter()
    : Flags(DefaultDisplayFlags())
{
}

void Formatter::LoadSettings()
{
    // Replaces all flags, including any set since construction, so SettingsFolder must be set
    // before this call.
    Flags = ReadDisplayFlags(SettingsFolder);
}

QString Formatter::BelvaneIni() const
{
    return SuiteFolder + QStringLiteral("Belvane.ini");
}

QString Formatter::PrintTitle() const
{
    const platform::TIniFile ini(BelvaneIni());
    QString title = ini.ReadString(QStringLiteral("Firma"), QStringLiteral("paper_head"));
    if (title.isEmpty())
        title = GetLangText(26);
    return EscapeHtml(title);
}

QString Formatter::PageOpening(bool print) const
{
    // The font size is a percentage on the body tag: a size of 120 gives "font-size: 120%".
    const QString n = QString::number(print ? PrintFontSize : ViewFontSize);
    QString out = QStringLiteral("<html><style TYPE=\"text/css\">");
    // The view page holds only the style sheet and the body tag; the print page adds the
    // background picture and the title.
    if (!print) {
        out += StyleSheet(PageSheet::View) + QStringLiteral("</style>");
        out += QStringLiteral("<body style=\"font-size: ") + n + QStringLiteral("%;\">");
        return out;
    }
    // Only the exact texts "color" and "bw" choose the colour or black-white sheet; any other
    // value, empty included, prints grey.
    const PageSheet sheet = PrintStyle == QLatin1String("color") ? PageSheet::Colour
                            : PrintStyle == QLatin1String("bw")  ? PageSheet::BlackWhite
                                                                 : PageSheet::Grey;
    out += StyleSheet(sheet) + QStringLiteral("</style>");
    out += QStringLiteral("<body style=\"background-image: url('::BKG'); font-size: ") + n + QStringLiteral("%;\">");
    // The title comes from PrintTitle, which opens Belvane.ini on each call.
    out += QStringLiteral("<div style=\"font-size: 200%; text-align: center; margin-bottom: 5px; padding-top: 0px\"><u>")
        + PrintTitle() + QStringLiteral("</u><br></div>");
    return out;
}

QString Formatter::FormatPageHeader() const
{
    const platform::TIniFile ini(BelvaneIni());
    const auto v = [&ini](const char* key) { return ini.ReadString(QStringLiteral("Firma"), QString::fromLatin1(key)); };
    QString out = QStringLiteral("<html><style TYPE=\"text/css\">div {padding-top: 0px; padding-bottom: 0px;}</style>"
                                 "<body style=\"padding-top: 15px;\">");
    // name1 heads the page at 30px; an empty name1 shows as "---" through EscapeHtml.
    out += QStringLiteral("<div style=\"font-size: 30px; text-align: center;\">") + EscapeHtml(v("name1"))
        + QStringLiteral("</div>");
    // The second line starts with name2 and appends each non-empty address key after ", ". With
    // name2 empty and city "X", it reads ", X".
    QString second = v("name2");
    for (const char* key : {"street1", "street2", "city"}) {
        const QString s = v(key);
        if (!s.isEmpty())
            second += QStringLiteral(", ") + s;
    }
    const QString line15 = QStringLiteral("<div style=\"font-size: 15px; text-align: center;\">");
    out += line15 + EscapeHtml(second) + QStringLiteral("</div>");
    QString third;
    // The third line joins email, phone1 and the notes. Separators are added even when email is
    // empty, so phone1 alone reads ", Tel:123".
    if (const QString s = v("email"); !s.isEmpty())
        third += QStringLiteral("Email: ") + s;
    if (const QString s = v("phone1"); !s.isEmpty())
        third += QStringLiteral(", Tel:") + s;
    for (const char* key : {"notes1", "notes2"}) {
        const QString s = v(key);
        if (!s.isEmpty())
            third += QStringLiteral(", ") + s;
    }
    out += line15 + EscapeHtml(third) + QStringLiteral("</div>");
    const QString spacer = QStringLiteral("<div style=\"height: 10px;\">&nbsp;</div>");
    out += spacer;
    // When paper_pic is set, a second spacer takes the place of the horizontal rule.
    out += v("paper_pic").isEmpty() ? QStringLiteral("<hr>") : spacer;
    out += QStringLiteral("</body></html>");
    return out;
}

QString Formatter::FormatDiag(const QString& fileName, bool print)
{
    if (fileName.isEmpty())
        return QString();
    QString out = PageOpening(print);
    const QString end = QStringLiteral("</body></html>");
    // on() reads Flags as they stand, with no reload here, so LoadSettings must have run for the
    // stored settings to apply.
    const auto on = [this](DisplayFlag f) { return Flags[static_cast<size_t>(f)]; };

    // The picture name is matched exactly and case-sensitively, before any extension test.
    if (fileName == QLatin1String("::BITMAP"))
        return out + QStringLiteral("<img src=\"::BITMAP\" style=\"width=100%;\">") + end;

    // Extensions are compared on the lowercased file name only, so ".SDF" matches and folder names
    // play no part.
    const QString lowerName = QFileInfo(fileName).fileName().toLower();
    // An ".sdf" name gives text 57 followed by the file name under heading 82, without reading the
    // file.
    if (lowerName.endsWith(QLatin1String(".sdf")))
        return out + GetLangText(57) + QStringLiteral("<br><br>") + Heading(GetLangText(82)) + EscapeHtml(fileName) + end;

    if (lowerName.endsWith(QLatin1String(".zarvoerrs"))) {
        QByteArray content;
        // A missing, unreadable or oversized list yields only the page opening and the end.
        if (ReadRecordBytes(fileName, &content)) {
            // The bytes are decoded as code page 1250 and split on line feeds; the trailing
            // carriage return is chopped per line, so CRLF files give the same lines.
            QStringList lines = platform::FromCp1250(content).split(QLatin1Char('\n'));
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();   // the end of the last line starts no new one
            for (QString& line : lines) {
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
                // Each line passes through EscapeHtml, so an empty line shows as "---<br>".
                out += EscapeHtml(line) + QStringLiteral("<br>");
            }
        }
        return out + end;
    }

    namespace rf = velstra::resultfile;
    // The reader gets the same size cap as the list files.
    const velstra::ResultFileReader ini(fileName, kMaxRecordFile);
    const QString vin = ini.Info(rf::VIN);
    const QString spz = ini.Info(rf::SPZ);

    // A count above the limit is reported and cut to it.
    const auto limited = [this](int n, int headingText) {
        if (n <= kMaxSectionRows)
            return n;
        // OnWarning may be unset; the count is cut either way.
        if (OnWarning)
            OnWarning(GetLangText(0), OversizeText(GetLangText(headingText), n));
        return kMaxSectionRows;
    };

    // File
    if (!on(FileHide)) {
        out += Heading(GetLangText(82));
        if (on(FileShowFilename))
            out += EscapeHtml(fileName) + QStringLiteral("<br>");
        // With date, time and serial all empty, the line is ", , " and is left out.
        const QString line = ini.Info(rf::Date) + QStringLiteral(", ") + ini.Info(rf::Time) + QStringLiteral(", ")
            + ini.Info(rf::Serial);
        if (on(FileShowDateTime) && line != QLatin1String(", , "))
            out += EscapeHtml(line) + QStringLiteral("<br>");
        const QString notes = ini.Info(rf::Name);
        if (on(FileShowNotes) && !notes.isEmpty())
            out += QStringLiteral("<b>") + GetLangText(187) + QStringLiteral("</b>") + EscapeHtml(notes) + QStringLiteral("<br>");
        // The VIN and SPZ read once above serve both this section and the vehicle section.
        if (on(FileShowVIN) && !vin.isEmpty())
            out += QStringLiteral("<b>") + GetLangText(188) + QStringLiteral(" </b>") + EscapeHtml(vin) + QStringLiteral("<br>");
        if (on(FileShowReg) && !spz.isEmpty())
            out += QStringLiteral("<b>") + GetLangText(189) + QStringLiteral(" </b>") + EscapeHtml(spz) + QStringLiteral("<br>");
        out += QStringLiteral("<br>");
    }

    // Customer
    const QString id = ini.Info(rf::IDName);
    // Without a non-empty IDName, the customer section is left out whatever the flags say.
    if (!on(CustomerHide) && !id.isEmpty()) {
        out += Heading(GetLangText(83));
        if (on(CustomerShowID))
            out += QStringLiteral("<b>IDName: </b>") + EscapeHtml(id) + QStringLiteral("<br>");
        // Without Customers, a value-initialised user_t stands in for the looked-up customer.
        const UserList::user_t u = Customers ? Customers->FindUser(id) : UserList::user_t{};
        if (on(CustomerShowName))
            out += EscapeHtml(u.FullName) + QStringLiteral("<br>");
        if (on(CustomerShowAddress)) {
            out += EscapeHtml(u.Address) + QStringLiteral("<br>");
            out += EscapeHtml(u.Contacts) + QStringLiteral("<br>");
        }
        if (on(CustomerShowCar)) {
            out += EscapeHtml(u.CarName) + QStringLiteral("<br>");
            // SPZ, YEAR and VIN are joined before escaping, so empty fields give ", , " rather
            // than "---".
            out += EscapeHtml(u.SPZ + QStringLiteral(", ") + u.YEAR + QStringLiteral(", ") + u.VIN) + QStringLiteral("<br>");
        }
        out += QStringLiteral("<br>");
    }

    // The units
    const bool grouped = on(GroupFaults);
    // With GroupFaults on, the vehicle, unit and per-unit parameter sections are skipped; faults
    // of all units share one table, and parameters follow in a final table.
    bool vehicleShown = false;
    bool faultsTableOpen = false;
    const QString tableEnd = QStringLiteral("</tbody></table>&nbsp;<br>");
    // Unit 0 is visited even when UnitExists(0) is false; after it, the loop stops at the first
    // unit for which UnitExists fails.
    for (int k = 0; k == 0 || ini.UnitExists(k); ++k) {
        const QString brand = ini.Module(k, rf::Manuf) + QStringLiteral(", ") + ini.Module(k, rf::Car);
        const QString type = ini.Module(k, rf::Type) + QStringLiteral(", ") + ini.Module(k, rf::ECU);
        // none is what brand or type reads as when both its parts are empty. The vehicle block
        // needs one of them non-empty and, with VehicleNoRepeat, appears only for the first unit
        // that has one.
        const QString none = QStringLiteral(", ");

        // Vehicle
        if (!on(VehicleHide) && !grouped && !(on(VehicleNoRepeat) && vehicleShown)
            && (brand != none || type != none)) {
            out += Heading(GetLangText(84));
            if (on(VehicleShowBrand) && brand != none)
                out += EscapeHtml(brand) + QStringLiteral("<br>");
            if (on(VehicleShowVIN) && !vin.isEmpty())
                out += QStringLiteral("<b>") + GetLangText(188) + QStringLiteral(" </b>") + EscapeHtml(vin) + QStringLiteral("<br>");
            if (on(VehicleShowReg) && !spz.isEmpty())
                out += QStringLiteral("<b>") + GetLangText(189) + QStringLiteral(" </b>") + EscapeHtml(spz) + QStringLiteral("<br>");
            if (on(VehicleShowType) && type != none)
                out += EscapeHtml(type) + QStringLiteral("<br>");
            out += QStringLiteral("<br>");
            // Set only when the block was actually written, so units before the first shown one do
            // not count.
            vehicleShown = true;
        }

        // Unit
        if (!on(UnitHide) && !grouped) {
            // The count is limited before UnitShowIdent is checked, so an oversized section warns
            // even when the table is hidden.
            const int n = limited(ini.IdentCount(k), 85);
            // A count of 0 leaves out the whole unit block, heading included.
            if (n != 0) {
                out += Heading(GetLangText(85));
                if (on(UnitShowType) && type != none)
                    out += EscapeHtml(type) + QStringLiteral("<br>");
                if (on(UnitShowIdent)) {
                    out += QStringLiteral("<b>") + GetLangText(58) + QStringLiteral("</b><br>");
                    out += QStringLiteral("<table class=\"ident\"><thead><tr><th>") + GetLangText(23) + QStringLiteral("</th><th>")
                        + GetLangText(22) + QStringLiteral("</th></tr></thead><tbody>");
                    // The lines are keyed by their 1-based number within the first n; the gaps
                    // between them render as "---" rows.
                    ValueRows(out, n, ini.IdentLines(k, n));
                    out += tableEnd;
                }
                out += QStringLiteral("<br>");
            }
        }

        // Faults
        {
            // Fault counts are limited even with ShowFaults off or in grouped mode, so the warning
            // can still appear.
            const int n = limited(ini.ErrorCount(k), 86);
            if (on(ShowFaults) && n > 0) {
                // In grouped mode, only the first unit with faults opens the table; later units
                // append their rows, each unit restarting at row parity 0, and the loop's end
                // closes it.
                if (!(grouped && faultsTableOpen)) {
                    out += Heading(GetLangText(86)) + QStringLiteral("<table class=\"faults\"><thead><tr><th>") + GetLangText(25)
                        + QStringLiteral("</th></tr></thead><tbody>");
                    faultsTableOpen = true;
                }
                WalkRows(
                    n, ini.ErrorLines(k, n),
                    [&](int j, const QString& entry) {
                        out += RowOpen(j) + QStringLiteral("<td>") + EscapeHtml(entry) + QStringLiteral("</td></tr>");
                    },
                    [&](int first, int length) { MissingRows(out, first, length, QString(), kNoFaultCells); });
                if (!grouped)
                    out += tableEnd;
            } else if (on(ShowFaults) && n == 0 && !on(HideNoFaults) && !grouped) {
                // The no-faults note appears only ungrouped, only for exactly 0 faults, and not
                // when HideNoFaults is on.
                out += Heading(GetLangText(86)) + QStringLiteral("<i>") + GetLangText(59) + QStringLiteral("</i><br><br>");
            }
        }

        // Parameters
        {
            const int n = limited(ini.ParamCount(k), 87);
            if (on(ShowParams) && !grouped && n != 0) {
                // Entry and type of every row the file holds either for.
                const std::map<int, QString> pars = ini.ParamLines(k, n);
                const std::map<int, int> types = ini.ParamTypes(k, n);
                // rows gains an empty entry for each number that has a type but no line, so such a
                // row is drawn as a held row rather than as part of a missing run.
                std::map<int, QString> rows = pars;
                int faultTypes = 0;
                for (const auto& [number, t] : types) {
                    // Counts the typed rows whose type is kFaultParamType.
                    faultTypes += t == kFaultParamType;
                    rows.try_emplace(number);
                }
                // The table takes the faults colouring only when each of the n rows is typed
                // fault-like: with n 3 and fault types for rows 1 and 2 only, it stays "params".
                const bool allFault = faultTypes == std::max(n, 0);
                // Two header cells are used once any line holds the entry separator; otherwise one
                // cell spans both columns.
                bool hasValues = false;
                for (const auto& [number, text] : pars)
                    hasValues = hasValues || text.contains(rf::EntrySeparator);
                // The title is record data: it goes into the page as text.
                const QString title = EscapeEntities(ini.ParamTitle(k, GetLangText(87)));
                // The heading and the header cell show the same escaped title, since Heading adds
                // no escaping of its own.
                out += Heading(title);
                out += QStringLiteral("<table class=\"") + (allFault ? QStringLiteral("faults") : QStringLiteral("params"))
                    + QStringLiteral("\"><thead><tr>");
                if (hasValues)
                    out += QStringLiteral("<th>") + title + QStringLiteral("</th><th>") + GetLangText(22) + QStringLiteral("</th>");
                else
                    out += QStringLiteral("<th colspan=\"2\">") + title + QStringLiteral("</th>");
                out += QStringLiteral("</tr></thead>");
                QString name, value;
                WalkRows(
                    n, rows,
                    [&](int k2, const QString& entry) {
                        velstra::ResultFileReader::SplitEntry(entry, &name, &value);
                        // types is keyed by the 1-based entry number, hence k2 + 1.
                        const auto t = types.find(k2 + 1);
                        const QString cls = t != types.end() && t->second == kFaultParamType ? QStringLiteral("faults")
                                                                                            : QStringLiteral("params");
                        // Each row gets its own tbody so that its class can follow its type: a
                        // fault-typed row takes the faults colours inside a params table.
                        out += QStringLiteral("<tbody class=\"") + cls + QStringLiteral("\">") + RowOpen(k2);
                        // A row without a value shows its name alone across both cells.
                        if (!value.isEmpty())
                            out += QStringLiteral("<td>") + EscapeHtml(name)
                                + QStringLiteral("</td><td style=\"text-align: right;\">") + EscapeHtml(value)
                                + QStringLiteral("</td>");
                        else
                            out += QStringLiteral("<td colspan=\"2\">") + EscapeHtml(name) + QStringLiteral("</td>");
                        out += QStringLiteral("</tr></tbody>");
                    },
                    [&](int first, int length) {
                        // Missing runs are wrapped in a params tbody, which kNoParamCells closes.
                        MissingRows(out, first, length, QStringLiteral("<tbody class=\"params\">"), kNoParamCells);
                    });
                out += QStringLiteral("</table>&nbsp;<br>");
            }
        }
    }
    // The shared fault table is closed only if some unit opened it.
    if (grouped && faultsTableOpen)
        out += tableEnd;

    // All parameters in one table
    if (grouped && on(ShowParams)) {
        // One table holds the parameters of all units, with fixed heading text 87 and name and
        // value columns; the titles, types and entry-separator test of the ungrouped path are not
        // used here.
        bool open = false;
        for (int k = 0; k == 0 || ini.UnitExists(k); ++k) {
            // The count is cut silently here, since limited already warned for this section in the
            // unit loop.
            const int n = std::min(ini.ParamCount(k), kMaxSectionRows);
            if (n == 0)
                continue;
            if (!open) {
                out += QStringLiteral("<br><b><u>") + GetLangText(87) + QStringLiteral("</u></b><br>")
                    + QStringLiteral("<table class=\"params\"><thead><tr><th>") + GetLangText(21) + QStringLiteral("</th><th>")
                    + GetLangText(22) + QStringLiteral("</th></tr></thead><tbody>");
                open = true;
            }
            // Each unit restarts row parity at 0, so its first row is always "row0".
            ValueRows(out, n, ini.ParamLines(k, n));
        }
        if (open)
            out += tableEnd;
    }
    return out + end;
}

} // namespace tomvera
