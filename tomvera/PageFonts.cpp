/*
 * Turns percentage font sizes into pixel sizes written on each element's style attribute, together
 * with the sizes the page's style element gives to the html element or to single element names.
 * ResolveFontSizes first scans the first style element: it takes the html rule's pixel size as the
 * root, collects the rules of single names, and removes those sizes from the sheet. It then walks
 * the tags with a stack of open elements, each holding its resolved pixel size, so that a
 * percentage is resolved against its nearest enclosing element. Finally the stripped sheet
 * replaces the sheet text in the output.
 */
#include "tomvera/PageFonts.h"
#include <QHash>
#include <QRegularExpression>
#include <QStringView>
#include <algorithm>
#include <optional>
#include <cmath>
#include <vector>

namespace tomvera {

namespace {

const QRegularExpression& FontSizeRe()
{
    // Only px and % sizes match; em, pt and keyword sizes are left alone. Group 2 is the number,
    // group 3 the unit, and a trailing ';' is part of the match.
    static const QRegularExpression re(QStringLiteral("(font-size\\s*:\\s*)([0-9]+(?:\\.[0-9]+)?)\\s*(%|px)\\s*;?"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString Px(double px)
{
    // Sizes are rounded to whole pixels and never go below 1, so 0.4 gives "1px" and 13.5 gives
    // "14px".
    return QString::number(std::max(1L, std::lround(px))) + QStringLiteral("px");
}

// A font size of declarations: `parentPx` for a percentage of the
// enclosing element's; none without one.
std::optional<double> SizeOf(const QString& declarations, double parentPx)
{
    const QRegularExpressionMatch m = FontSizeRe().match(declarations);
    if (!m.hasMatch())
        return std::nullopt;
    const double v = m.captured(2).toDouble();
    // E.g. 150% inside a 16px parent gives 24; a px size is taken as it is.
    return m.captured(3) == QLatin1String("%") ? parentPx * v / 100.0 : v;
}

// The declarations with their font size, if any, replaced by `px`, or
// added when they have none.
QString WithSize(const QString& declarations, double px)
{
    const QString size = QStringLiteral("font-size: ") + Px(px) + QLatin1Char(';');
    const QRegularExpressionMatch m = FontSizeRe().match(declarations);
    if (m.hasMatch())
        return declarations.left(m.capturedStart()) + size + declarations.mid(m.capturedEnd());
    // Only the first font size is replaced; without one, "color: red" becomes "color: red;
    // font-size: 12px;".
    QString out = declarations.trimmed();
    if (!out.isEmpty() && !out.endsWith(QLatin1Char(';')))
        out += QLatin1Char(';');
    return out.isEmpty() ? size : out + QLatin1Char(' ') + size;
}

bool IsVoid(QStringView name)
{
    // Void elements have no closing tag, so pushing them would make the elements after them
    // resolve against them as their parent.
    static const char* const kVoid[] = {"br", "img", "hr", "meta", "link", "input", "col", "area", "base", "wbr"};
    for (const char* v : kVoid)
        if (name.compare(QLatin1String(v), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

struct Open {
    QString name;
    double px;
};

} // namespace

QString ResolveFontSizes(const QString& html, double defaultPx)
{
    static const QRegularExpression tagRe(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>"));
    static const QRegularExpression styleAttrRe(QStringLiteral("(\\bstyle\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)')"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ruleRe(QStringLiteral("([^{}]*)\\{([^}]*)\\}"));
    // A page with no font-size at all is returned unchanged.
    if (!html.contains(QLatin1String("font-size"), Qt::CaseInsensitive))
        return html;

    // The style element's rules: the root's size, and the sizes that rules
    // of a single element name give (the engine takes neither as a browser
    // does, so they move onto the elements).
    double root = defaultPx;
    bool rootInSheet = false;
    QHash<QString, QString> elementSizes;   // element name -> its rule's declarations
    // Only the first style element is read, and its text ends at the first "</style" after its
    // '>'.
    const qsizetype styleOpen = html.indexOf(QLatin1String("<style"), 0, Qt::CaseInsensitive);
    const qsizetype styleBody = styleOpen < 0 ? -1 : html.indexOf(QLatin1Char('>'), styleOpen);
    const qsizetype styleClose = styleBody < 0 ? -1 : html.indexOf(QLatin1String("</style"), styleBody, Qt::CaseInsensitive);
    QString sheet, newSheet;
    if (styleBody > 0 && styleClose > styleBody) {
        sheet = html.mid(styleBody + 1, styleClose - styleBody - 1);
        qsizetype last = 0;
        auto it = ruleRe.globalMatch(sheet);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString selector = m.captured(1).trimmed().toLower();
            QString declarations = m.captured(2);
            const QRegularExpressionMatch size = FontSizeRe().match(declarations);
            if (size.hasMatch()) {
                // Only an html rule in px sets the root; any other rule whose selector is one bare
                // name, such as "p", "h1" or an html rule in %, has its size moved into
                // elementSizes.
                if (selector == QLatin1String("html") && size.captured(3) == QLatin1String("px")) {
                    root = size.captured(2).toDouble();
                    rootInSheet = true;
                    declarations.remove(size.capturedStart(), size.capturedLength());
                } else if (!selector.isEmpty() && std::all_of(selector.begin(), selector.end(),
                                                              [](QChar c) { return c.isLetterOrNumber(); })) {
                    // The whole matched declaration is kept, so a rule's percentage is resolved
                    // later against the parent the element actually has.
                    elementSizes.insert(selector, size.captured(0));
                    declarations.remove(size.capturedStart(), size.capturedLength());
                }
            }
            // The new sheet copies the text between declarations unchanged and swaps in only the
            // stripped declarations.
            newSheet += QStringView(sheet).mid(last, m.capturedStart(2) - last);
            newSheet += declarations;
            last = m.capturedEnd(2);
        }
        newSheet += QStringView(sheet).mid(last);
    }

    QString out;
    out.reserve(html.size() + 64);
    std::vector<Open> stack;
    qsizetype last = 0;
    auto it = tagRe.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(2).toLower();
        // A closing tag pops its nearest open namesake and everything opened after it, so unclosed
        // children are dropped too; a tag with no open namesake changes nothing. Closing tags are
        // never rewritten and stay in the copied text.
        if (!m.captured(1).isEmpty()) {
            for (auto s = stack.rbegin(); s != stack.rend(); ++s) {
                if (s->name == name) {
                    stack.erase(std::next(s).base(), stack.end());
                    break;
                }
            }
            continue;
        }
        // Elements outside any open element resolve against the root size.
        const double parentPx = stack.empty() ? root : stack.back().px;
        const QString attributes = m.captured(3);
        const QRegularExpressionMatch style = styleAttrRe.match(attributes);
        const QString declarations = style.hasMatch() ? style.captured(style.capturedStart(2) >= 0 ? 2 : 3) : QString();
        // The element's own size, else its rule's; the body always takes one
        // when the root's size left the sheet.
        std::optional<double> own = SizeOf(declarations, parentPx);
        if (!own)
            if (const auto rule = elementSizes.constFind(name); rule != elementSizes.constEnd())
                own = SizeOf(*rule, parentPx);
        // When the html size was removed from the sheet, a body without a size of its own is given
        // its parent's size explicitly, which is the root's size when the body is at the top.
        if (!own && rootInSheet && name == QLatin1String("body"))
            own = parentPx;
        // Any '%' in the declarations counts, not only the font size's own.
        const bool percent = own && declarations.contains(QLatin1Char('%'));
        // A pixel size in the element's own attribute is left as written; a size is written only
        // when it is a percentage, or when it came from a rule or from the body case.
        const bool write = own && (percent || !SizeOf(declarations, parentPx));
        if (write) {
            const QString resolved = WithSize(declarations, *own);
            QString newAttributes;
            // The rewritten attribute is always double-quoted, and an element without a style
            // attribute gets one appended.
            if (style.hasMatch())
                newAttributes = attributes.left(style.capturedStart()) + style.captured(1) + QLatin1Char('"') + resolved
                    + QLatin1Char('"') + attributes.mid(style.capturedEnd());
            else
                newAttributes = attributes + QStringLiteral(" style=\"") + resolved + QLatin1Char('"');
            out += QStringView(html).mid(last, m.capturedStart() - last);
            out += QLatin1Char('<') + m.captured(2) + newAttributes + QLatin1Char('>');
            last = m.capturedEnd();
        }
        // Each non-void element is pushed with its own size, or with its parent's when it has
        // none, so a span at 50% inside a 24px div gets 12px.
        if (!IsVoid(name))
            stack.push_back({name, own.value_or(parentPx)});
    }
    out += QStringView(html).mid(last);
    // The stripped sheet replaces the first occurrence of the old sheet text in the output.
    if (!sheet.isEmpty() && newSheet != sheet) {
        const qsizetype at = out.indexOf(sheet);
        if (at >= 0)
            out.replace(at, sheet.size(), newSheet);
    }
    return out;
}

} // namespace tomvera
