/*
 * Rewrites a record page's HTML before it is set, and watches the view's layout after, so the
 * rich-text engine shows the page closer to a browser. The two text functions take a string and
 * return a new one; they hold no state and chain freely. The scroll-bar function is called once on
 * a viewer and then acts on its own through a signal connection. Its threshold is the one shared
 * constant, kHairline.
 */
#include "tomvera/ui/HtmlViewFit.h"
#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QtMath>

namespace tomvera {

namespace {

// Pixels of overflow that a table's borders may add.
constexpr int kHairline = 4;

} // namespace

// The result is the input copied piece by piece: the text between cell tags is kept as it is, and
// each tag is written out again, perhaps with a width attribute added. A bare "<td>" has no
// whitespace after its name and is never matched. Example: <td style="width: 1px; white-space:
// nowrap"> gains width="1". Neither "min-width: 1px" nor "width: 2.5px" fits the width pattern, so
// such cells are left as they are.
QString CellWidthsAsAttributes(const QString& html)
{
    static const QRegularExpression cell(QStringLiteral("<(td|th)(\\s[^>]*)>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression style(QStringLiteral("\\bstyle\\s*=\\s*\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression width(QStringLiteral("(?:^|;)\\s*width\\s*:\\s*(\\d+)\\s*px\\s*(?:;|$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression widthAttribute(QStringLiteral("\\swidth\\s*="), QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size() + 64);
    qsizetype last = 0;
    for (auto it = cell.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString attributes = m.captured(2);
        const QRegularExpressionMatch s = style.match(attributes);
        // Only the style's own width: another attribute's text is left alone.
        QString outside = attributes;
        if (s.hasMatch())
            outside.remove(s.capturedStart(), s.capturedLength());
        // A width attribute the tag already carries outside its style wins, so nothing is added
        // and no tag ends up with two.
        if (s.hasMatch() && !widthAttribute.match(outside).hasMatch()) {
            const QRegularExpressionMatch w = width.match(s.captured(1));
            if (w.hasMatch()) {
                attributes += QStringLiteral(" width=\"") + w.captured(1) + QLatin1Char('"');
            }
        }
        // last is where the previous tag ended, so this copies the text since then untouched.
        out += QStringView(html).mid(last, m.capturedStart() - last);
        out += QLatin1Char('<') + m.captured(1) + attributes + QLatin1Char('>');
        last = m.capturedEnd();
    }
    // The tail after the last tag; when no tag matched, this is the whole input.
    out += QStringView(html).mid(last);
    return out;
}

// The marker test is case-sensitive and needs those exact quotes. The rule goes in just before the
// first "</style>" (any case), which puts it inside that style block. A page with no such closing
// tag comes back unchanged.
QString KeepTableHeadersWhole(const QString& html)
{
    if (!html.contains(QLatin1String("class=\"eobd\"")))
        return html;
    const qsizetype end = html.indexOf(QLatin1String("</style>"), 0, Qt::CaseInsensitive);
    if (end < 0)
        return html;
    QString out = html;
    out.insert(end, QStringLiteral("table.eobd th {white-space: nowrap;}\n"));
    return out;
}

void HideHairlineOverflow(QTextBrowser* view)
{
    const auto fit = [view] {
        // Example: a document 802.3 wide rounds up to 803, and with an 800 viewport over is 3,
        // which turns the bar off. An over of 5, 0 or less leaves the bar as needed.
        const int over = qCeil(view->document()->size().width()) - view->viewport()->width();
        const Qt::ScrollBarPolicy policy = over > 0 && over <= kHairline ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
        // The policy is set only when it differs, so a size signal that changes nothing sets
        // nothing.
        if (view->horizontalScrollBarPolicy() != policy)
            view->setHorizontalScrollBarPolicy(policy);
    };
    // The connection uses view as context, so it ends with the view. It follows the layout of the
    // document the view holds at this call.
    QObject::connect(view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, view, fit);
}

} // namespace tomvera
