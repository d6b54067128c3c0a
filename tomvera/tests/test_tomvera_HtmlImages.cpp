/*
 * Checks that picture names, internal ones such as ::BKG as well as file paths with spaces,
 * accents or quotes, pass through the URL built by ImageNameUrl and come back whole from
 * ImageNameFromUrl. It also checks that EncodeImageNames rewrites only real picture references
 * into those URLs: src and background attributes, url() in style attributes, and url() in style
 * elements. Text that merely looks like a reference is left as written.
 */
#include "tomvera/HtmlImages.h"
#include <gtest/gtest.h>

namespace {

using tomvera::EncodeImageNames;
using tomvera::ImageNameFromUrl;
using tomvera::ImageNameUrl;

TEST(TomveraHtmlImages, NamesSurviveTheRoundTripWhole)
{
    for (const char* name : {"::BKG", "::OKBW", "/srv/archiv/foto štítek.png", "a&b \"q\" 'x'.png", "C:\\x\\y.png", ""}) {
        const QUrl url = ImageNameUrl(QString::fromUtf8(name));
        EXPECT_TRUE(url.isValid()) << name;
        // The URL goes through its string form and back first, as it would when read from a page.
        EXPECT_EQ(ImageNameFromUrl(QUrl(url.toString())), QString::fromUtf8(name)) << name;
    }
    // URLs that ImageNameUrl did not build, whether a file URL or the bare name, yield an empty
    // name.
    EXPECT_EQ(ImageNameFromUrl(QUrl("file:///etc/passwd")), "");
    EXPECT_EQ(ImageNameFromUrl(QUrl("::BKG")), "");
}

TEST(TomveraHtmlImages, EveryPictureReferenceOfAPageIsRewritten)
{
    struct Case {
        const char* html;
        const char* name;   // the one name the page refers to
    };
    // Case and quoting of the attribute, spaces around '=', quotes and spaces inside url(), and
    // entities in the attribute value all have to be handled; the entity case must decode to the
    // name before it is encoded.
    const Case cases[] = {
        {"<img src=\"::OK\">", "::OK"},
        {"<IMG SRC='::ERRBW' width=16>", "::ERRBW"},
        {"<body background=\"::BKG\">", "::BKG"},
        {"<td style=\"background-image: url(::BKG)\">", "::BKG"},
        {"<div style='background-image:url( \"/a b/c.png\" )'>", "/a b/c.png"},
        {"<img src=\"/x/R&amp;D &#353;t&#xED;tek.png\">", "/x/R&D štítek.png"},
        {"<img src = \"::GRAPH\" >", "::GRAPH"},
    };
    for (const Case& c : cases) {
        const QString out = EncodeImageNames(QString::fromUtf8(c.html));
        const QString url = ImageNameUrl(QString::fromUtf8(c.name)).toString();
        EXPECT_TRUE(out.contains(url)) << c.html << " -> " << out.toStdString();
        // The plain name must no longer appear in the output once it has been rewritten.
        EXPECT_FALSE(out.contains(QString::fromUtf8(c.name)) && QString::fromUtf8(c.name).size() > 2)
            << c.html << " -> " << out.toStdString();
    }
    // Text that only looks like a reference is left alone, the record's
    // text above all: it is shown as written.
    for (const char* text : {"<p>src is ::BKG, url is here</p>", "<td>see url(x.png) and src='y.png'</td>",
                             "<td>background=\"z\"</td>"}) {
        // Words such as src or url outside a tag's attributes, or inside cell text, stay
        // untouched.
        EXPECT_EQ(EncodeImageNames(QString::fromUtf8(text)), QString::fromUtf8(text));
    }
    // A url() in a quoted style attribute keeps the attribute whole, and so
    // the body's other declarations.
    EXPECT_EQ(EncodeImageNames("<body style=\"background-image: url('::BKG'); font-size: 18px;\">x url('::BKG')</body>"),
              "<body style=\"background-image: url(" + ImageNameUrl("::BKG").toString()
                  + "); font-size: 18px;\">x url('::BKG')</body>");
    EXPECT_EQ(EncodeImageNames("<style>td {background: url(\"::OK\")}</style><p>url(\"::OK\")</p>"),
              "<style>td {background: url(" + ImageNameUrl("::OK").toString() + ")}</style><p>url(\"::OK\")</p>");
    // Every reference in the page is rewritten, not just the first.
    const QString two = EncodeImageNames("<img src=\"::OK\"><p>a</p><img src=\"::ERR\">");
    EXPECT_EQ(two, "<img src=\"" + ImageNameUrl("::OK").toString() + "\"><p>a</p><img src=\"" +
                       ImageNameUrl("::ERR").toString() + "\">");
}

} // namespace
