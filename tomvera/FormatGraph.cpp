// The printed page of a parameter log shown as a graph.
#include "common/LogHead.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/Formatter.h"
#include "tomvera/Lang.h"
#include "tomvera/SimpleGraph.h"
#include "platform/inifile.h"

namespace tomvera {

namespace {

// "#RRGGBB" of a 0x00BBGGRR colour.
QString HtmlColour(uint32_t c)
{
    // The low byte is red: 0x0000FF gives "#FF0000" and 0xFF0000 gives "#0000FF".
    return QString::asprintf("#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

// Builds the HTML from the style head, the title when printed, the file name, the log head values,
// the graph picture and a legend line for each active channel; a null graph gives an empty string.
QString Formatter::FormatGraph(CSVGraph* graph, bool print)
{
    if (!graph)
        return QString();
    // The font size is written into the body style as a percentage.
    const QString n = QString::number(print ? PrintFontSize : ViewFontSize);
    QString out = QStringLiteral("<html><style TYPE=\"text/css\">");
    if (print) {
        // Printed in greys whatever the print style: the picture is.
        out += StyleSheet(PageSheet::Grey) + QStringLiteral("</style>");
        out += QStringLiteral("<body style=\"background-image: url('::BKG'); font-size: ") + n + QStringLiteral("%;\">");
        out += QStringLiteral("<div style=\"font-size: 200%; text-align: center; margin-bottom: 5px; padding-top: 0px\"><u>")
            + PrintTitle() + QStringLiteral("</u><br></div>");
    } else {
        out += StyleSheet(PageSheet::View) + QStringLiteral("</style>");
        out += QStringLiteral("<body style=\"font-size: ") + n + QStringLiteral("%;\">");
    }
    out += QStringLiteral("<div style=\"font-size: 100%;\">");
    out += QStringLiteral("<b><u>") + GetLangText(82) + QStringLiteral("</u></b><br>") + EscapeHtml(graph->FileName())
        + QStringLiteral("<br>");
    // The head's date, time, serial and name are shown, each with its label text; a key with an
    // empty value gives no line.
    if (graph->HasHead()) {
        if (platform::TIniFile* head = graph->GetHead()) {
            namespace lh = velstra::loghead;
            const velstra::LogHeadReader reader(*head);
            const std::pair<const QString&, int> lines[] = {{lh::Date, 16}, {lh::Time, 17}, {lh::Serial, 18}, {lh::Name, 20}};
            for (const auto& [key, label] : lines) {
                const QString value = reader.Info(key);
                if (!value.isEmpty())
                    out += QStringLiteral("<b>") + GetLangText(label) + QStringLiteral(" </b>") + EscapeHtml(value)
                        + QStringLiteral("<br>");
            }
        }
    }
    out += QStringLiteral("<br><div><img src=\"::GRAPH\" style=\"width=100%;\"></div>");
    out += QStringLiteral("<br><b>") + GetLangText(175) + QStringLiteral("</b><br>");
    // The screen colours are read once, and their background colour backs every channel number in
    // the legend.
    graph_screen_t screen;
    GraphGetColors(screen);
    const QString bg = HtmlColour(screen.background);
    // Inactive channels are skipped, but the legend numbers the others by their channel index plus
    // one, so gaps stay: channels 1 and 3 read "1" and "3".
    for (int i = 0; i < kGraphChannels; ++i) {
        graph_chanel_t ch;
        GraphGetChannel(i, ch);
        if (!ch.active)
            continue;
        // A range mode of 0 gives text 168, 1 gives 169, and any other value gives 170.
        const int kind = ch.rangeMode == 0 ? 168 : ch.rangeMode == 1 ? 169 : 170;
        // Name and unit come from the file: entities only, so an empty
        // unit still reads "[]".
        const QString title = EscapeEntities(ChannelName(ch)) + QStringLiteral(" [") + EscapeEntities(ChannelUnit(ch))
                            + QLatin1Char(']');
        out += QStringLiteral("<span style=\"color: ") + HtmlColour(ch.color) + QStringLiteral("; background-color: ")
            + bg + QStringLiteral(";\"><b>") + GetLangText(163) + QLatin1Char(' ') + QString::number(i + 1)
            + QStringLiteral("</b></span> <b>") + title + QStringLiteral("</b>, ") + GetLangText(167) + QLatin1Char(' ')
            + QString::number(ch.rangeLow) + QStringLiteral(" - ") + QString::number(ch.rangeHigh) + QStringLiteral(" (")
            + GetLangText(kind) + QStringLiteral(")<br>");
    }
    // Closes the outer div opened before the file name, then the body and the page.
    out += QStringLiteral("</div></body></html>");
    return out;
}

} // namespace tomvera
