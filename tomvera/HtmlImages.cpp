/*
 * Rewrites the picture references in a record page's markup into URLs of the picture scheme, whose
 * path is the hex of the name's UTF-8 bytes, and turns such URLs back into names. EncodeImageNames
 * finds the tags, and the text inside a style element, and hands each piece to EncodeReferences.
 * EncodeReferences rewrites src and background attribute values and CSS url() references, after
 * DecodeEntities has turned their entities into characters.
 */
#include "tomvera/HtmlImages.h"
#include <QRegularExpression>

namespace tomvera {

namespace {

QString DecodeEntities(const QString& text)
{
    // Text without '&' holds no entity and is returned as is.
    if (!text.contains(QLatin1Char('&')))
        return text;
    // Only numeric entities and the five XML names are decoded; any other entity, such as &nbsp;,
    // stays as written.
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos);"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString e = m.captured(1);
        if (e == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (e == QLatin1String("lt"))
            out += QLatin1Char('<');
        else if (e == QLatin1String("gt"))
            out += QLatin1Char('>');
        else if (e == QLatin1String("quot"))
            out += QLatin1Char('"');
        else if (e == QLatin1String("apos"))
            out += QLatin1Char('\'');
        else {
            bool ok = false;
            const uint code = (e.size() > 1 && (e[1] == QLatin1Char('x') || e[1] == QLatin1Char('X')))
                ? e.mid(2).toUInt(&ok, 16)
                : e.mid(1).toUInt(&ok, 10);
            // A code point of 0, one above 0x10FFFF or one in the surrogate range keeps its entity
            // text, so "&#65;" gives "A" but "&#xD800;" stays.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
            } else {
                out += m.captured(0);
            }
        }
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

} // namespace

QUrl ImageNameUrl(const QString& name)
{
    // Hex digits need no escaping in a URL, so "::BKG" becomes velstra-img:3a3a424b47 and its path
    // comes back unchanged.
    return QUrl(QString::fromLatin1(kImageScheme) + QLatin1Char(':') + QString::fromLatin1(name.toUtf8().toHex()));
}

QString ImageNameFromUrl(const QUrl& url)
{
    if (url.scheme() != QLatin1String(kImageScheme))
        return QString();
    const QByteArray hex = url.path().toLatin1();
    return QString::fromUtf8(QByteArray::fromHex(hex));
}

namespace {

// The picture references of one piece of markup: a tag's attributes or a
// style element's rules. A CSS url() is written without quotes, so that it
// can stand inside a quoted style attribute.
QString EncodeReferences(const QString& markup)
{
    // Groups 1 to 3 are a quoted src or background attribute; groups 4 to 8 are a url() with
    // double, single or no quotes. Unquoted attribute values do not match and stay as written.
    static const QRegularExpression refs(
        QStringLiteral("(\\b(?:src|background)\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)')|(url\\(\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^)\"'\\s]*))(\\s*\\))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(markup.size());
    qsizetype last = 0;
    auto it = refs.globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(markup).mid(last, m.capturedStart() - last);
        if (m.capturedStart(1) >= 0) {
            const QString name = DecodeEntities(m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3));
            // The attribute is always rewritten in double quotes, whichever quote it had.
            out += m.captured(1) + QLatin1Char('"') + ImageNameUrl(name).toString() + QLatin1Char('"');
        } else {
            QString name;
            // At most one of groups 5 to 7 takes part in a match; the others report a start of -1.
            for (int g : {5, 6, 7})
                if (m.capturedStart(g) >= 0)
                    name = m.captured(g);
            out += m.captured(4) + ImageNameUrl(DecodeEntities(name)).toString() + m.captured(8);
        }
        last = m.capturedEnd();
    }
    out += QStringView(markup).mid(last);
    return out;
}

} // namespace

QString EncodeImageNames(const QString& html)
{
    // Only markup refers to pictures: the text between the tags is the
    // record's, shown as it is written.
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>"));
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    bool inStyle = false;
    // The tag pattern takes quoted attribute values whole, so a '>' inside quotes does not end the
    // tag.
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringView between = QStringView(html).mid(last, m.capturedStart() - last);
        // Text between tags is rewritten only while a style element is open, because there it
        // holds CSS rules.
        out += inStyle ? EncodeReferences(between.toString()) : between.toString();
        const bool closing = !m.captured(1).isEmpty();
        const bool style = m.captured(2).compare(QLatin1String("style"), Qt::CaseInsensitive) == 0;
        // Closing tags keep their text, and every tag name keeps its case.
        out += QLatin1Char('<') + m.captured(1) + m.captured(2) + (closing ? m.captured(3) : EncodeReferences(m.captured(3)))
            + QLatin1Char('>');
        // inStyle follows the last style tag seen: an opening one starts the CSS text and a
        // closing one ends it.
        if (style)
            inStyle = !closing;
        last = m.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

} // namespace tomvera
