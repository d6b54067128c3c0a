/*
 * A push button that paints its caption as rich text from a document that loads no resources.
 * SetCaption converts the device text to HTML for the document and keeps a plain form as the
 * button's text and accessible name. paintEvent lets the style draw the button without text or
 * icon, then lays the document out to the contents width and draws it centred on top. sizeHint
 * measures the document unwrapped. The document's default font follows the button's font in the
 * constructor, in SetCaption and on every font change.
 */
#include "pivella/ui/DeviceCaptionButton.h"
#include "pivella/ScreenText.h"
#include "pivella/ui/Form2Widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace pivella {

namespace {

// Room between the button's contents rectangle and the caption.
constexpr int kCaptionMargin = 4;

} // namespace

TDeviceCaptionButton::TDeviceCaptionButton(QWidget* parent) : QPushButton(parent), m_doc(new TNoResourceDocument(this))
{
    // With no document margin, kCaptionMargin alone sets the room round the caption; undo is off
    // because the text is only ever replaced.
    m_doc->setDocumentMargin(0);
    m_doc->setUndoRedoEnabled(false);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    m_doc->setDefaultTextOption(option);
    m_doc->setDefaultFont(font());
}

void TDeviceCaptionButton::SetCaption(const QString& deviceText)
{
    m_caption = deviceText;
    // The font is refreshed before the HTML is parsed, so the new caption lays out in the button's
    // current font.
    m_doc->setDefaultFont(font());
    m_doc->setHtml(DeviceCaptionToHtml(deviceText));
    setText(Form2ButtonText(DeviceCaptionPlainText(deviceText)));
    setAccessibleName(DeviceCaptionPlainText(deviceText));
    // The size hint depends on the caption, so layouts are told to ask for it again.
    updateGeometry();
    update();
}

QSize TDeviceCaptionButton::sizeHint() const
{
    // As wide as the caption on one line, as the plain button would be.
    QSize s = QPushButton::sizeHint();
    // paintEvent leaves the text width at the last painted width, and -1 unwraps the caption so
    // that its one-line width is measured. A caption 100.3 pixels wide gives a hint width of 101 +
    // 8 + 16 = 125.
    m_doc->setTextWidth(-1);
    const QSizeF doc = m_doc->size();
    s.setWidth(std::max(s.width(), static_cast<int>(std::ceil(doc.width())) + 2 * kCaptionMargin + 16));
    s.setHeight(std::max(s.height(), static_cast<int>(std::ceil(doc.height())) + 2 * kCaptionMargin));
    return s;
}

QSize TDeviceCaptionButton::minimumSizeHint() const
{
    // The minimum stays the plain button's, so a layout may squeeze the button below the caption's
    // width; the caption then wraps when painted.
    return QPushButton::minimumSizeHint();
}

void TDeviceCaptionButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are cleared so the style draws only the button's frame and state, and the
    // caption is painted after it.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);

    QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this)
                     .adjusted(kCaptionMargin, kCaptionMargin, -kCaptionMargin, -kCaptionMargin);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // A pressed or checked button shifts its caption by the style's shift, as a plain button
    // shifts its text.
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    m_doc->setTextWidth(area.width());
    // An area 30 high and a caption 20 high put the caption 5 below the area's top. A caption 40
    // high starts at the top and loses its lower part to the clip.
    const qreal height = m_doc->size().height();
    // Centred; a caption taller than the button keeps its first lines.
    const qreal top = area.top() + std::max<qreal>(0, (area.height() - height) / 2);

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The ink is the button text colour of the active or disabled group, so a disabled button
    // greys its caption; the document layout draws unstyled text in the Text role.
    context.palette.setColor(QPalette::Text, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                             QPalette::ButtonText));
    // This clip is in document coordinates after the translation below: the full width, from the
    // caption's top down to the area's bottom.
    context.clip = QRectF(0, 0, area.width(), area.bottom() + 1 - top);
    p.save();
    p.setClipRect(area);
    p.translate(area.left(), top);
    m_doc->documentLayout()->draw(&p, context);
    p.restore();
}

void TDeviceCaptionButton::changeEvent(QEvent* event)
{
    // A font change reaches the document too, so caption text without its own font follows the
    // button.
    if (event->type() == QEvent::FontChange) {
        m_doc->setDefaultFont(font());
        update();
    }
    QPushButton::changeEvent(event);
}

} // namespace pivella
