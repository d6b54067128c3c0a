/*
 * Paints item captions made of runs parsed from the model's font tags, each run in its own colour,
 * over the item background that the style draws. CaptionOf takes the caption role or falls back to
 * the display text. paint and sizeHint parse the same caption and measure the runs by the same
 * per-run sum, so the hinted width matches what is painted.
 */
#include "pivella/ui/FontTagDelegate.h"

#include "pivella/CarTree.h"
#include "pivella/SelectionModels.h"

#include <QApplication>
#include <QPainter>

namespace pivella {

namespace {

QString CaptionOf(const QModelIndex& index)
{
    const QVariant caption = index.data(CaptionRole);
    // A model without the caption role falls back to its display text, which is still parsed for
    // tags.
    return caption.isValid() ? caption.toString() : index.data(Qt::DisplayRole).toString();
}

int RunsWidth(const QFontMetrics& fm, const std::vector<TTextRun>& runs)
{
    int w = 0;
    for (const TTextRun& r : runs)
        w += fm.horizontalAdvance(r.text);
    return w;
}

} // namespace

void TFontTagDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const std::vector<TTextRun> runs = ParseFontTags(CaptionOf(index));
    // The item's frame, selection and focus as the style draws them, without text.
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QColor plain = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    painter->setFont(opt.font);
    painter->setClipRect(textRect);
    const QFontMetrics fm(opt.font);
    // The runs start one pixel inside the focus frame's margin and stop the same distance from the
    // right.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    int x = textRect.left() + margin;
    const int right = textRect.right() - margin;
    // A run that starts past the right edge ends the loop. A run that only partly fits is elided
    // to the room left, and x still advances by its full width, so the next run ends the loop.
    for (const TTextRun& r : runs) {
        if (x > right)
            break;
        // The run's colour is made opaque by setting the alpha byte.
        QColor colour = r.hasColour ? QColor::fromRgb(static_cast<QRgb>(0xFF000000u | r.rgb)) : plain;
        if (r.hasColour && selected)
            colour = plain;   // the model's colours are not readable on the highlight
        painter->setPen(colour);
        QString text = r.text;
        const int w = fm.horizontalAdvance(text);
        // right is inclusive, so right + 1 - x is the width left: from x 10 to right 99 leaves 90
        // pixels.
        if (x + w > right + 1)
            text = fm.elidedText(text, Qt::ElideRight, right + 1 - x);
        painter->drawText(QRect(x, textRect.top(), right + 1 - x, textRect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        x += w;
    }
    painter->restore();
}

QSize TFontTagDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString plain = opt.text;
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics fm(opt.font);
    const int caption = RunsWidth(fm, ParseFontTags(CaptionOf(index)));
    // The standard hint measured the display text; that width is swapped for the runs' width,
    // keeping the style's padding and any icon room.
    s.setWidth(s.width() - fm.horizontalAdvance(plain) + caption);
    return s;
}

} // namespace pivella
