// The page of an EOBD record: head data, a notice when the checksum failed,
// and per control unit the communication data, identification strings,
// readiness monitors (small pass and fail pictures), trouble codes, lamp
// state and counters.
#include "common/Common_utils.h"
#include "tomvera/EOBDFile.h"
#include "tomvera/Formatter.h"
#include "tomvera/Lang.h"
#include <QFileInfo>
#include <QLocale>

namespace tomvera {

namespace {

// The long time format of a locale without its time-zone name: a workshop
// page shows the clock time the device wrote.
QString LongTimeFormat(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.simplified();
}

// The measurement's date in the user's short date and long time format;
// the time is left out at exactly midnight.
QString LocaleDateText(const QDateTime& when)
{
    const QLocale locale;
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(when.time(), LongTimeFormat(locale));
    return text;
}

QString T(int number)
{
    return GetLangText(number);
}

// Rules 1 to 9 of the page's style sheet; 10 and 11 depend on the output.
const char* const kRules[] = {
    "table, table th, table tr, table td {border: 1px solid white; border-collapse: collapse;}",
    "table td {width: 50%;}",
    "table th, table td {padding: 2px 5px; }",
    ".eobd {width: 7.5%; text-align: center;}",
    "table.eobd, table.eobd th, table.eobd td {border: 1px solid black; border-collapse: collapse; font-weight: bold;}",
    "table.eobd {width: 100%}",
    "h2 {font-size: 125%; padding: 0px; margin: 25px 0px 0px 6px; text-decoration: underline;}",
    "html {font-size: 12px;}",
    ".crcerror {width: 99%; padding: 5px 0px 5px 0px; margin-bottom: 10px; border: 1px solid black; text-align: center; }",
};

const char* const kPetrolHeader =
    "<tr><th style=\"width: 17.5%\">&nbsp;</th><th>Misf</th><th>Fuel</th><th>Comp</th><th>Cat<br>func</th><th>HCat</th>"
    "<th>Evap</th><th>SAS</th><th>A.C.</th><th>O2S<br>Func</th><th>O2S<br>Heat</th><th>EGR/<br>VVT</th></tr>";
const char* const kDieselHeader =
    "<tr style=\"font-size: 90%;\"><th style=\"width: 17.5%\">&nbsp;</th><th>Misf</th><th>Fuel</th><th>Comp</th>"
    "<th>Boost</th><th>DPF</th><th>NOx</th><th>Cold</th><th>NM<br>HC</th><th>Cat<br>func</th><th>HCat</th><th>Evap</th>"
    "<th>SAS</th><th>A.C.</th><th>EGS<br>Func</th><th>EGS<br>Heat</th><th>EGR/<br>VVT</th></tr>";

// One row of monitor cells: characters 1 to 3 and 5 onward (4 separates the
// continuous from the non-continuous monitors); `fail` is the character
// that shows the fail picture in this row.
QString MonitorCells(const QString& readiness, QChar fail, const QString& suffix, int size)
{
    const QString s = QString::number(size);
    QString out;
    for (qsizetype i = 0; i < readiness.size(); ++i) {
        if (i == 3)
            continue;
        out += readiness.at(i) == fail ? QStringLiteral("<td><img src=\"::ERR") : QStringLiteral("<td><img src=\"::OK");
        out += suffix + QStringLiteral("\" width=\"") + s + QStringLiteral("\" height=\"") + s + QStringLiteral("\"></td>");
    }
    return out;
}

QString Address(int32_t address)
{
    if (address == -1)
        return QStringLiteral("---");
    return QStringLiteral("0x")
        + QString::number(static_cast<uint32_t>(address), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString Formatter::FormatEOBD(const QString& fileName, bool print)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return QString();
    const EOBDFile rec(fileName, OnWarning);

    const int f = print ? PrintFontSize : ViewFontSize;
    const bool colour = !print || PrintStyle == QLatin1String("color");
    const QString suffix = colour ? QString() : QStringLiteral("BW");
    const int size = f * 16 / 100;
    const int unitCount = static_cast<int>(rec.units.size());

    // The style head: the shared rules, the checksum and table head colours
    // of the colour, grey or black-and-white style
    QString out = QStringLiteral("<html><style TYPE=\"text/css\">");
    for (const char* rule : kRules)
        out += QString::fromLatin1(rule) + QLatin1Char('\n');
    if (colour)
        out += QStringLiteral(".crcerror {background-color: red;}\ntable.eobd th {background-color: #E0E0E0;}\n");
    else if (PrintStyle == QLatin1String("bw"))
        out += QStringLiteral(".crcerror {background-color: white;}\ntable.eobd th {background-color: white;}\n");
    else
        out += QStringLiteral(".crcerror {background-color: #E0E0E0;}\ntable.eobd th {background-color: #E0E0E0;}\n");
    out += QStringLiteral("</style><body style=\"font-size: ") + QString::number(f) + QStringLiteral("%;\">");

    // A record whose checksum does not match says so at its top
    if (!rec.ChecksumOK)
        out += QStringLiteral("<div class=\"crcerror\"><b>") + T(223) + QStringLiteral("</b></div>");

    // The title and the head table: date, protocol (emission measurement
    // attachment only) and VIN
    const QString title = QStringLiteral("<div style=\"font-size: 125%; text-align: center; margin-bottom: 15px;\"><b>");
    const QString dateCell = QStringLiteral("<tr><td style=\"white-space: nowrap;\"><b>") + T(225) + QStringLiteral(":</b> ")
        + EscapeHtml(LocaleDateText(rec.dateMeasured)) + QStringLiteral("</td>");
    const QString vinCell = QStringLiteral("<td><b>") + T(227) + QStringLiteral(":</b> ") + EscapeHtml(rec.VIN)
        + QStringLiteral("</td>");
    if (rec.isSTKAttachment) {
        out += title + T(224) + QStringLiteral("</b></div>") + QStringLiteral("<table style=\"width:100%;\">") + dateCell
            + QStringLiteral("<td><b>") + T(226) + QStringLiteral(":</b> ") + EscapeHtml(rec.protcolID)
            + QStringLiteral("</td>") + vinCell + QStringLiteral("</tr>");
    } else {
        out += title + T(228) + QStringLiteral("</b></div>") + QStringLiteral("<table style=\"width:100%;\">") + dateCell;
        if (!rec.VIN.isEmpty())
            out += vinCell;
        out += QStringLiteral("</tr>");
    }
    // The vehicle and plate row, when either is known
    if (!rec.Car.isEmpty() || !rec.SPZ.isEmpty()) {
        out += QStringLiteral("<tr>");
        if (!rec.Car.isEmpty())
            out += QStringLiteral("<td><b>") + T(229) + QStringLiteral(":</b> ") + EscapeHtml(rec.Car) + QStringLiteral("</td>");
        if (!rec.SPZ.isEmpty())
            out += QStringLiteral("<td><b>") + T(8) + QStringLiteral(":</b> ") + EscapeHtml(rec.SPZ) + QStringLiteral("</td>");
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</table>");

    // The record's notes
    if (!rec.Name.isEmpty())
        out += QStringLiteral("<table><tr><td style=\"white-space: nowrap; width: 1px; vertical-align: top; padding: 2px 0px "
                              "2px 5px;\"><b>")
            + T(230) + QStringLiteral(":</b></td><td>") + EscapeHtml(rec.Name) + QStringLiteral("</td></tr></table>");

    // A single unit goes without a heading
    if (unitCount == 1)
        out += QStringLiteral("<br>");

    for (int k = 0; k < unitCount; ++k) {
        const EOBDFile::eobd_ecu_t& u = rec.units[static_cast<size_t>(k)];
        // Each unit: its heading (only among several), its communication and
        // its identification
        if (unitCount > 1)
            out += QStringLiteral("<h2> ") + T(231) + QString::number(k + 1) + QStringLiteral("</h2>");
        out += QStringLiteral("<table style=\"width:100%;\"><tr><td colspan=\"3\"><b>") + T(232) + QStringLiteral(":</b> ")
            + EscapeHtml(u.protocolName) + QStringLiteral("</td></tr>");
        if (unitCount > 1)
            out += QStringLiteral("<tr><td colspan=\"3\"><b>") + T(233) + QStringLiteral(":</b> ") + Address(u.address)
                + QStringLiteral("</td></tr>");
        out += QStringLiteral("<tr><td>&nbsp;</td></tr><tr><td colspan=\"3\"><b>") + T(234)
            + QStringLiteral(":</b></td></tr><tr><td><b>") + T(235) + QStringLiteral(":</b> ") + EscapeHtml(u.CIN)
            + QStringLiteral("</td><td><b>") + T(236) + QStringLiteral(":</b> ") + EscapeHtml(u.CVN)
            + QStringLiteral("</td><td><b>") + T(227) + QStringLiteral(":</b> ") + EscapeHtml(u.VIN)
            + QStringLiteral("</td></tr></table><br>");

        // The readiness tests; the string is device data and goes in as text
        out += QStringLiteral("<table><tr><td><b>") + T(237) + QStringLiteral(": </b>");
        const qsizetype len = u.readiness.size();
        if (len != 12 && len != 17) {
            out += T(238) + QStringLiteral(" </td></tr></table>");
        } else {
            out += EscapeEntities(u.readiness) + QStringLiteral("</td></tr></table><table class=\"eobd\">");
            out += QString::fromLatin1(len <= 15 ? kPetrolHeader : kDieselHeader);
            out += QStringLiteral("<tr><th>") + T(239) + QStringLiteral("</th>")
                + MonitorCells(u.readiness, QLatin1Char('-'), suffix, size);
            out += QStringLiteral("</tr><tr><th>") + T(240) + QStringLiteral("</th>")
                + MonitorCells(u.readiness, QLatin1Char('1'), suffix, size) + QStringLiteral("</tr></table>");
        }

        // The trouble codes, device data as text, and their count
        out += QStringLiteral("<br><table><tr><td style=\"white-space: nowrap; width: 1px; vertical-align: top;\"><b>") + T(241)
            + QStringLiteral(":</b></td><td>");
        if (u.errors.isEmpty()) {
            out += T(242) + QLatin1Char('.');
        } else {
            QStringList codes;
            codes.reserve(u.errors.size());
            for (const QString& code : u.errors)
                codes.append(EscapeEntities(code));
            out += codes.join(QStringLiteral(", "));
        }
        out += QStringLiteral("</td></tr><tr><td colspan=\"2\"><b>") + T(243) + QLatin1Char(' ')
            + velstra::PluralText(static_cast<int>(u.errors.size()), T(244)) + QStringLiteral(".</b></td></tr></table>");

        // The fault lamp and the counters: distance and working time with active
        // codes, working time since they were erased
        const int lamp = u.MIL == 0 ? 247 : u.MIL == 1 ? 248 : u.MIL == 2 ? 249 : 246;
        out += QStringLiteral("<table style=\"width:100%; vertical-align:top;\"><tr><td>");
        bool counters = false;
        if (u.DTC_km >= 0) {
            out += QStringLiteral("<b>") + T(250) + QStringLiteral(":</b> ") + QString::number(u.DTC_km) + QStringLiteral(" km<br>");
            counters = true;
        }
        if (u.DTC_min >= 0) {
            out += QStringLiteral("<b>") + T(251) + QStringLiteral(":</b> ") + velstra::PluralText(u.DTC_min, T(253))
                + QStringLiteral("<br>");
            counters = true;
        }
        if (u.DTC_erased >= 0) {
            out += QStringLiteral("<b>") + T(252) + QStringLiteral(":</b> ") + velstra::PluralText(u.DTC_erased, T(253))
                + QStringLiteral("<br>");
            counters = true;
        }
        if (counters)
            out += QStringLiteral("</td><td>");
        out += QStringLiteral("<b>") + T(245) + QStringLiteral(":</b> ") + T(lamp) + QStringLiteral("</td></tr></table>");
    }
    return out + QStringLiteral("</body></html>");
}

} // namespace tomvera
