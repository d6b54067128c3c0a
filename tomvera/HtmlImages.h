#pragma once
// Picture names of the record pages. The pages name their pictures as the
// archive window knows them ("::BKG", "::OK", a file path); a URL cannot
// carry names such as "::BKG", so before a page goes to the viewer every
// picture reference is rewritten to a URL that carries the name whole, and
// the viewer's picture callback gets the name back exactly as the page
// wrote it.
#include <QString>
#include <QUrl>

namespace tomvera {

// The scheme of the rewritten picture references.
inline constexpr const char* kImageScheme = "velstra-img";

// Rewrites, in the page's tags and style element only, every src="..." and
// background="..." attribute value (either quote) and every CSS url(...)
// (written without quotes, so it may stand in a quoted style attribute);
// entities in attribute values are decoded first, so the name is the text
// the page meant. Text between the tags stays as it is written.
QString EncodeImageNames(const QString& html);

// The URL of one picture name, and the name back from such a URL; an empty
// text for a URL of another kind.
QUrl ImageNameUrl(const QString& name);
QString ImageNameFromUrl(const QUrl& url);

} // namespace tomvera
