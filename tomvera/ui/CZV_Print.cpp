/*
 * Turns a rich-text record page into printer-resolution page pictures for the preview, and draws
 * car lists straight onto a page target. PrintHtml works on a clone of the document. It lays the
 * clone out at kLayoutDpi on a page the size of the text body, which is what the printer's
 * unprintable edges, the Belvane.ini paper margins and the header band leave free. It then shrinks
 * oversized pictures, splits long tables and widens the page for over-wide tables. Each layout
 * page is painted with the formatter's header into a TPagePicture scaled up to the printer's
 * pixels. Those pictures stay in m_pages while the preview shows them. DrawCarsList draws a cover
 * page, then each manufacturer's entries under a repeated header with title, web text, page
 * number, logo and name.
 */
#include "tomvera/ui/CZV_Print.h"
#include "common/SharedSettings.h"
#include "platform/paths.h"
#include "tomvera/CarsList.h"
#include "tomvera/Formatter.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/PrintPreview.h"
#include "tomvera/ui/RowBands.h"
#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tomvera {

// Both references are kept, so the preview and the formatter must outlive this object.
CZV_Print::CZV_Print(TfrmPrint& preview, const Formatter& formatter) : m_preview(preview), m_formatter(formatter) {}

// Destroying m_pages frees the pictures PrintHtml handed to the preview, so the preview must be
// done with them first.
CZV_Print::~CZV_Print() = default;

QString CZV_Print::LogoFolder() const
{
    // An empty ProgramFolder falls back to the running program's directory; a set one is given a
    // trailing slash so the relative part can be appended directly.
    const QString program =
        ProgramFolder.isEmpty() ? platform::ProgramDir() : platform::WithTrailingSlash(ProgramFolder);
    return program + QStringLiteral("../Data/Starter/Pictures/L1/");
}

namespace {

// A document laid out for the page: fonts and pixel sizes at the layout
// resolution, text width and page height given in layout pixels.
void PrepareLayout(QTextDocument& doc, QPaintDevice* layoutDevice)
{
    // Font metrics and pixel sizes then resolve at the layout device's resolution. This must
    // happen before any layout so that the sizes measured later match what is drawn.
    doc.documentLayout()->setPaintDevice(layoutDevice);
    // With no margin the layout page equals the text body, so layout page i starts exactly at i
    // times the page height.
    doc.setDocumentMargin(0);
    QFont f = doc.defaultFont();
    // Eight points becomes the size of every part of the text that sets none of its own.
    f.setPointSize(8);
    doc.setDefaultFont(f);
}

// A picture wider than the text or taller than a page is drawn smaller,
// its proportions kept, so that all of it lies on the paper. A tall one
// fits the rest of the page it starts on when that is half a page or more.
void FitPictures(QTextDocument& doc, const QSizeF& page)
{
    // The pictures in order; each is fitted with the ones before it fitted.
    std::vector<int> positions;
    // Only picture positions are gathered here; blocks inside any table are skipped, so only
    // pictures in the body flow are fitted.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // A cell's width comes from its table; the pages put no pictures
        // wider than a cell there.
        if (QTextCursor(b).currentTable())
            continue;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                positions.push_back(it.fragment().position());
    }
    // A picture is a single character and resizing changes only its format, so the gathered
    // positions stay valid after earlier pictures are fitted.
    for (const int position : positions) {
        const QTextBlock b = doc.findBlock(position);
        QTextCursor c(&doc);
        c.setPosition(position);
        // Selecting the one picture character makes charFormat() report that character's format,
        // since it returns the format just before the cursor's position.
        c.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextImageFormat img = c.charFormat().toImageFormat();
        if (!img.isValid())
            continue;
        QSizeF size(img.width(), img.height());
        // When a side is missing or not positive, the natural size is read from the document's
        // image resource; if neither the format nor a loadable resource gives a size, the picture
        // is left as it is.
        if (size.width() <= 0 || size.height() <= 0) {
            const QVariant r = doc.resource(QTextDocument::ImageResource, QUrl(img.name()));
            QSizeF natural;
            if (r.canConvert<QImage>())
                natural = r.value<QImage>().size();
            if (natural.isEmpty() && r.canConvert<QPixmap>())
                natural = r.value<QPixmap>().size();
            if (natural.isEmpty())
                continue;
            // With one side given, the other follows the natural proportions: a width of 200 on a
            // 400×300 image gives a height of 300·200/400 = 150.
            if (size.width() > 0)
                size.setHeight(natural.height() * size.width() / natural.width());
            else if (size.height() > 0)
                size.setWidth(natural.width() * size.height() / natural.height());
            else
                size = natural;
        }
        const QTextBlockFormat bf = b.blockFormat();
        // The width available is the page width less the block's left and right margins and its
        // indent levels times the document's indent width.
        const qreal room = page.width() - bf.leftMargin() - bf.rightMargin() - bf.indent() * doc.indentWidth();
        // The block's top is taken modulo the page height to get its place on its own page: a
        // block at 1500 with pages 1000 high starts 500 down, so 500 is left.
        const qreal top = std::fmod(doc.documentLayout()->blockBoundingRect(b).top(), page.height());
        const qreal left = page.height() - top;
        // The picture stands on its line's base: the line's descent follows.
        const QFont font = img.font().resolve(doc.defaultFont());
        const qreal below = QFontMetricsF(font, doc.documentLayout()->paintDevice()).height();
        // With 1000-high pages, 500 left gives a limit of 500 minus one line height of the
        // picture's font; 300 left gives 1000 minus that line height, a full page.
        const qreal height = (left >= page.height() / 2 ? left : page.height()) - below;
        // The scale is the smallest of 1, the width ratio and the height ratio, so pictures are
        // only ever made smaller: room 600 for width 1200 with a height ratio of 0.8 gives 0.5.
        const qreal scale = std::min({1.0, room / size.width(), height / size.height()});
        if (scale >= 1.0)
            continue;
        // Flooring keeps the new size within the computed room instead of rounding past it.
        img.setWidth(std::floor(size.width() * scale));
        img.setHeight(std::floor(size.height() * scale));
        c.setCharFormat(img);
    }
}

// Draws only the part of the document inside view, shifted up so that view's top lands at the
// painter's current origin.
void DrawDocumentPart(QPainter& p, QTextDocument& doc, const QRectF& view)
{
    p.save();
    // The clip is set after the shift, so it is in document coordinates and cuts off the
    // neighbouring pages above and below the view.
    p.translate(0, -view.top());
    p.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = view;
    // Text without a colour of its own prints black whatever the application palette is.
    ctx.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&p, ctx);
    // Restoring undoes the shift and the clip, so the caller's transform is unchanged for the next
    // part it draws.
    p.restore();
}

} // namespace

void CZV_Print::PrintHtml(const QTextDocument& document, QPrinter* printer)
{
    // This is checked before StartPages, so a missing printer leaves the preview untouched.
    if (!printer)
        throw std::runtime_error("No printer chosen");
    m_preview.StartPages(printer, true);
    // The pictures from an earlier call are released here; this call's pages replace them.
    m_pages.clear();
    m_preview.SetTitle(QString::fromLatin1(kHtmlJobTitle));

    namespace B = velstra::BelvaneIni;
    const velstra::TSharedSettings settings(velstra::SettingsReader::Tomvera, SuiteFolder);
    // The four margins are read as millimetres and become centimetres through the factor 0.1
    // below.
    const int paperLeft = settings.ReadInteger(B::PaperLeft);
    const int paperTop = settings.ReadInteger(B::PaperTop);
    const int paperRight = settings.ReadInteger(B::PaperRight);
    const int paperBottom = settings.ReadInteger(B::PaperBot);

    // The printer's sheet and printable area, in its pixels.
    const velstra::PrinterPage page = velstra::PrinterPageOf(printer);
    const QRectF sheet = printer->paperRect(QPrinter::DevicePixel);
    const QRectF printable = printer->pageRect(QPrinter::DevicePixel);
    const double ppi = page.dpiX;
    // The unprintable edges come from the gap between sheet and printable area: left and top
    // directly, right and bottom from what the sheet has left over.
    const double offsetX = printable.left() - sheet.left();
    const double offsetY = printable.top() - sheet.top();
    const double unprintableRight = sheet.width() - offsetX - printable.width();
    const double unprintableBottom = sheet.height() - offsetY - printable.height();

    // Margins from the sheet's edges in centimetres.
    const double bottomCm = unprintableBottom / ppi * 2.54 + paperBottom * 0.1;
    // The top margin also reserves the header band of kHeaderBandCm.
    const double topCm = offsetY / ppi * 2.54 + kHeaderBandCm + paperTop * 0.1;
    const double leftCm = offsetX / ppi * 2.54 + paperLeft * 0.1;
    const double rightCm = unprintableRight / ppi * 2.54 + paperRight * 0.1;
    // Centimetres back to printer pixels: 1 cm at 600 ppi is about 236.2.
    const auto px = [ppi](double cm) { return cm / 2.54 * ppi; };

    // The text body in page coordinates (the printable area's origin).
    const double bodyLeft = px(leftCm) - offsetX;
    const double bodyTop = px(topCm) - offsetY;
    const double bodyWidth = sheet.width() - px(leftCm) - px(rightCm);
    const double bodyHeight = sheet.height() - px(topCm) - px(bottomCm);
    // A body under one centimetre in either direction counts as no room.
    if (bodyWidth < ppi / 2.54 || bodyHeight < ppi / 2.54)
        throw std::runtime_error("The page margins leave no room for the text");
    // The header band lies directly above the text body.
    const double headerTop = bodyTop - px(kHeaderBandCm);

    // k is printer pixels per layout pixel, e.g. 600/96 = 6.25.
    const double k = ppi / kLayoutDpi;
    // The layout device has the body's size in layout pixels: a body 4000 printer pixels wide at
    // 600 ppi is 640 wide here.
    velstra::TPagePicture layoutDevice(qRound(bodyWidth / k), qRound(bodyHeight / k), kLayoutDpi, kLayoutDpi);
    // Pictures are resized and tables split on the clone, so the caller's document is left
    // unchanged.
    std::unique_ptr<QTextDocument> doc(document.clone(document.parent()));
    TRowBands::Attach(doc.get(), document);
    PrepareLayout(*doc, &layoutDevice);
    const QSizeF textArea(bodyWidth / k, bodyHeight / k);
    QSizeF layoutPage = textArea;
    doc->setPageSize(layoutPage);
    // Pictures are fitted before tables are split and the width is measured, so both see the
    // pictures' final sizes.
    FitPictures(*doc, layoutPage);
    // The long tables go onto the pages in pieces of a few rows, as the
    // engine's own tables break between rows.
    TRowBands::SplitForPages(doc.get(), layoutPage.height() / 8);
    // A table whose columns need more than the text's width (their words
    // are not broken) is not cut at the margin: the whole page is laid out
    // as wide as it needs and drawn that much smaller.
    double bodyScale = k;
    // Each pass widens the layout page by the overshoot and divides the draw scale by the same
    // ratio, so the wider page still fills the printer's body width. Needing 900 on a 600-wide
    // page gives a ratio of 1.5, a page 1.5 times as wide and high, and a scale of k/1.5. At most
    // three passes run.
    for (int pass = 0; pass < 3; ++pass) {
        const qreal needed = doc->size().width();
        // Half a pixel of slack ignores rounding in the measured width.
        if (needed <= layoutPage.width() + 0.5)
            break;
        const qreal over = needed / layoutPage.width();
        // Both sides grow, so a page drawn at bodyScale still fills exactly the body height and
        // the page breaks stay true.
        layoutPage *= over;
        bodyScale /= over;
        doc->setPageSize(layoutPage);
    }

    // The header is laid out at the original text width and drawn at k, not bodyScale, so it keeps
    // its size when a wide table shrinks the body.
    QTextDocument header;
    PrepareLayout(header, &layoutDevice);
    header.setHtml(m_formatter.FormatPageHeader());
    header.setTextWidth(textArea.width());
    // Only the band's height is drawn; header content below it is clipped away.
    const QRectF headerView(0, 0, textArea.width(), px(kHeaderBandCm) / k);

    // Counted after all resizing and widening, so it is the number of final layout pages.
    const int count = doc->pageCount();
    for (int i = 0; i < count; ++i) {
        // Each page is a new picture with the printer page's size and resolution.
        auto pic = std::make_unique<velstra::TPagePicture>(page.width, page.height, page.dpiX, page.dpiY);
        QPainter p(pic.get());
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.save();
        p.translate(bodyLeft, headerTop);
        p.scale(k, k);
        DrawDocumentPart(p, header, headerView);
        p.restore();
        p.save();
        p.translate(bodyLeft, bodyTop);
        p.scale(bodyScale, bodyScale);
        // Page i is the i-th slice of layoutPage's height, drawn into the body at bodyScale.
        DrawDocumentPart(p, *doc, QRectF(QPointF(0, i * layoutPage.height()), layoutPage));
        p.restore();
        // The painter is ended before the picture goes to the preview, so the page is complete
        // when it is added.
        p.end();
        m_preview.AddPage(pic.get());
        // The picture moves into m_pages, which keeps it alive while the preview uses it.
        m_pages.push_back(std::move(pic));
    }
    m_preview.FinishPages();
}

void CZV_Print::PrintCarsList(const QString& fileName, QPrinter* printer)
{
    // The pages are stored into the preview's own page list for printer.
    velstra::TStorePageTarget target(m_preview.Pages(), printer);
    DrawCarsList(fileName, target);
}

void CZV_Print::DrawCarsList(const QString& fileName, velstra::TPageTarget& target) const
{
    // A file that cannot be read ends the call before StartPages, so no page is made.
    const std::optional<CarsList> list = ReadCarsList(fileName);
    if (!list)
        return;
    const QString font = QString::fromLatin1(kCarsFont);
    const QColor black(Qt::black);
    const QColor silver(0xC0, 0xC0, 0xC0);

    target.StartPages();
    const int W = target.PageWidth();
    const int H = target.PageHeight();
    // The left edge is 1% of the page width: 49 pixels on a page 4960 wide.
    const int x0 = static_cast<int>(W * 0.01);
    const QString title = list->name + QLatin1Char(' ') + GetLangText(195);
    target.SetTitle(title);

    // The cover page.
    {
        velstra::TPageCanvas& c = target.Canvas();
        c.SetPen(black);
        c.SetFont(font, 100, black);
        // The list's name is centred across the page at 30% of its height.
        c.TextOut((W - c.TextWidth(list->name)) / 2, static_cast<int>(H * 0.3), list->name);
        c.SetFont(font, 14, black);
        c.TextOut(static_cast<int>(W * 0.45), static_cast<int>(H * 0.6), list->date);
        // The font is left at 8 points so that h below is measured at the entry size.
        c.SetFont(font, 8, black);
    }
    const int h = target.Canvas().TextHeight(QStringLiteral("A"));
    // The cover is page 1, so the first manufacturer's page is numbered 2.
    int pageNo = 1;

    for (const CarsManufacturer& manuf : list->manufacturers) {
        // Each manufacturer starts on a new page; one with no entries makes no page.
        bool newPage = true;
        int y = 0;
        QImage logo;
        // The logo is looked up at most once per manufacturer, even when that fails, and is reused
        // on its later pages.
        bool logoRead = false;
        for (const QString& entry : manuf.entries) {
            if (newPage) {
                newPage = false;
                target.OpenPage();
                ++pageNo;
                velstra::TPageCanvas& c = target.Canvas();
                c.SetPen(black);
                c.SetFont(font, 8, black);
                y = 30;
                c.TextOut(x0, 30, title);
                // The web text is right-aligned 10 pixels from the page's right edge.
                c.TextOut(W - 10 - c.TextWidth(WebText), 30, WebText);
                const QString number = QStringLiteral("- %1 -").arg(pageNo);
                c.TextOut((W - c.TextWidth(number)) / 2, 30, number);
                y += h;
                c.SetPenWidth(2);
                c.Line(x0, y, x0 + W, y);
                // Only a plain file name is joined to the logo folder.
                if (!logoRead) {
                    logoRead = true;
                    // Any other name leaves the logo null, and the pages are drawn without it.
                    if (IsSingleNameComponent(manuf.logo)) {
                        const QString path = LogoFolder() + manuf.logo;
                        // A missing file or a failed read leaves the logo null without any
                        // message.
                        if (QFileInfo(path).isFile())
                            QImageReader(path).read(&logo);
                    }
                }
                if (!logo.isNull()) {
                    const int left = 10;
                    const int top = y + 5;
                    // The logo fills a square 7% of the page wide, 5 pixels under the rule and 10
                    // from the left: 347 pixels on a page 4960 wide.
                    const int right = static_cast<int>(W * 0.07 + 10);
                    const int bottom = static_cast<int>(y + 5 + W * 0.07);
                    c.StretchDraw(QRect(left, top, right - left, bottom - top), logo);
                }
                y += 10;
                c.SetFont(font, 20, black);
                c.TextOut(static_cast<int>(W * 0.07 + 35), y, manuf.name);
                // The second rule comes 15 pixels plus the logo's side below the first one, so it
                // runs under the logo.
                y = static_cast<int>(W * 0.07 + 5 + y);
                c.Line(x0, y, x0 + W, y);
                y += h;
                c.SetFont(font, 8, black);
            }
            velstra::TPageCanvas& c = target.Canvas();
            const CarsColumns cols = SplitCarsEntry(entry);
            c.SetPen(black);
            // The three columns start at the left edge, at 28% and at 62% of the page width.
            c.TextOut(x0, y, cols.c1);
            c.TextOut(static_cast<int>(W * 0.28), y, cols.c2);
            c.TextOut(static_cast<int>(W * 0.62), y, cols.c3);
            y += h;
            // Only entries with a first column get a silver rule and 5 pixels of gap; rows without
            // one sit directly under the row before.
            if (!cols.c1.isEmpty()) {
                c.SetPen(silver);
                c.Line(x0, y, x0 + W, y);
                y += 5;
            }
            // The row that crosses 95% of the page height is already drawn; only the next entry
            // moves to a new page.
            if (y > H * 0.95)
                newPage = true;
        }
    }
    // Finishing comes after the last manufacturer, closing the cover and every page opened above.
    target.FinishPages();
}

} // namespace tomvera
