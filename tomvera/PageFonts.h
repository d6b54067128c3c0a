#pragma once
// Font sizes of the record pages. The pages give their font sizes in
// percent of the enclosing text ("font-size: 150%" on the body for the
// view and print sizes of the settings, "200%" for the printed title), as a
// browser takes them; the rich-text engine takes only pixel and point sizes
// and ignores percentages. Before a page goes to the viewer every
// percentage becomes the pixel size it stands for.
#include <QString>

namespace tomvera {

// Rewrites each "font-size: N%" of a style attribute into the pixel size
// of N percent of the enclosing element's, and each of the style element's
// rules into N percent of the body's. The root size is the style element's
// rule "html {font-size: Npx}", else `defaultPx`.
QString ResolveFontSizes(const QString& html, double defaultPx = 16);

} // namespace tomvera
