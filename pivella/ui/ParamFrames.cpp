/*
 * Builds the widgets of the live parameter page: list rows that mirror a TParamRow model, and
 * large single-value panels. A row's Sync copies the model's texts, value and statistics only when
 * its revision has moved on, then calls FrameResize when a changed text may need the columns
 * re-placed. Checking the row's box folds the row out by kFoldOut, and LayoutFrom then restacks
 * the later frames of the shared Rows list, alternating their stripe and growing the parent
 * content widget. TFr_Ovira_Param2 panels shrink their value font until it fits the width.
 * TEllipsisLabel and TParamChart serve as the rows' labels and chart.
 */
#include "pivella/ui/ParamFrames.h"

#include "common/ui/SurfaceColours.h"
#include "common/ui/WindowMarks.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace pivella {

namespace {

// Label pixel size, unit column width, upper bound of the value column, and the extra height of a
// folded-out row (also how far below the name a long-text value sits).
constexpr int kLabelPixels = 21;
constexpr int kUnitWidth = 110;
constexpr int kResultWidth = 190;
constexpr int kFoldOut = 40;

// Set in pixels, so the row texts keep a fixed pixel height until SetTextSize switches them to
// point sizes.
QFont Tahoma(int pixels)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    return f;
}

// White or silver with black texts, whatever colour the page around has.
void PaintFrame(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text}) {
        p.setColor(QPalette::Active, r, Qt::black);
        p.setColor(QPalette::Inactive, r, Qt::black);
        // Disabled text takes a colour derived from the ground, while active and inactive text
        // stay black on both the white and silver shades.
        p.setColor(QPalette::Disabled, r, velstra::DisabledTextOn(c));
    }
    w->setPalette(p);
    // Without auto fill the Window colour set above would not be painted behind the widget.
    w->setAutoFillBackground(true);
}

} // namespace

// ---- TEllipsisLabel ----

TEllipsisLabel::TEllipsisLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    velstra::MarkMayElide(this, m_ellipsis);
}

void TEllipsisLabel::SetEllipsis(bool on)
{
    m_ellipsis = on;
    // A name too long for its row ends in an ellipsis; wrapped, the whole
    // text shows.
    velstra::MarkMayElide(this, on);
    // Wrapping and eliding exclude each other: with wrap on, paintEvent hands painting back to
    // QLabel.
    setWordWrap(!on);
    update();
}

void TEllipsisLabel::paintEvent(QPaintEvent* event)
{
    if (!m_ellipsis || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect r = contentsRect();
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    // Elided against the contents rectangle, so a text that fits is drawn unchanged and a longer
    // one is cut at the right with an ellipsis.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    p.drawText(r, int(alignment()) | Qt::TextSingleLine, shown);
}

// ---- TParamChart ----

TParamChart::TParamChart(QWidget* parent) : QWidget(parent) {}

void TParamChart::SetPoints(std::vector<double> points, double bottom, double top)
{
    m_points = std::move(points);
    m_bottom = bottom;
    m_top = top;
    update();
}

void TParamChart::SetBackground(const QColor& c)
{
    m_background = c;
    update();
}

void TParamChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    // Fewer than two points make no line, so only the background is painted.
    if (m_points.size() < 2)
        return;
    // The bounds may arrive reversed; equal bounds are widened by one each way, so for bottom =
    // top = 5 the axis becomes 4..6 and every point plots at mid-height instead of dividing by
    // zero.
    double bottom = std::min(m_bottom, m_top), top = std::max(m_bottom, m_top);
    if (top - bottom < 1e-12) {
        bottom -= 1;
        top += 1;
    }
    const double w = width() - 1, h = height() - 1;
    // Maps bottom to the last pixel row and top to row 0, clamping values outside the axis to the
    // edges; with h = 39 and axis 0..100, a value of 25 lands at 39 - 0.25 * 39 = 29.25.
    auto y = [&](double v) { return h - (std::clamp(v, bottom, top) - bottom) / (top - bottom) * h; };
    // Points are spread evenly, first at x = 0 and last at x = w; five points on a 385-wide chart
    // give a step of 96.
    const double step = w / double(m_points.size() - 1);
    // The fill is closed down to the baseline at both ends; the outline is drawn as a separate
    // open path so no stroke runs along the bottom.
    QPainterPath area;
    area.moveTo(0, h);
    for (size_t k = 0; k < m_points.size(); ++k)
        area.lineTo(step * double(k), y(m_points[k]));
    area.lineTo(w, h);
    area.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(area, QColor(0x40, 0x80, 0xD0, 0x90));
    p.setPen(QPen(QColor(0x20, 0x50, 0xA0), 1));
    QPainterPath line;
    line.moveTo(0, y(m_points[0]));
    for (size_t k = 1; k < m_points.size(); ++k)
        line.lineTo(step * double(k), y(m_points[k]));
    p.drawPath(line);
}

// ---- TFr_Ovira_Param1 ----

TFr_Ovira_Param1::TFr_Ovira_Param1(QWidget* owner, int index, TParamRow* row) : QFrame(owner), m_row(row)
{
    // A row starts hidden; its check box, statistics and ">>" stay hidden until Sync or
    // EnableChange shows them.
    hide();
    PaintFrame(this, Qt::white);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    TextFirst = new TEllipsisLabel(this);
    TextFirst->setObjectName(QStringLiteral("TextFirst"));
    Result = new TEllipsisLabel(this);
    Result->setObjectName(QStringLiteral("Result"));
    Result->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Result->setText(QStringLiteral("---"));
    TextLast = new TEllipsisLabel(this);
    TextLast->setObjectName(QStringLiteral("TextLast"));
    for (TEllipsisLabel* l : {TextFirst, Result, TextLast}) {
        l->setFont(Tahoma(kLabelPixels));
        l->setAlignment((l == Result ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    CheckBox_E = new QCheckBox(QStringLiteral("->"), this);
    CheckBox_E->setObjectName(QStringLiteral("CheckBox_E"));
    // The box looks the same on both shades of the rows: white, and outlined
    // in the grey the style draws round a box on a silver ground (the style
    // takes the outline from the window colour). Filled with the row's
    // silver, a box on a silver row showed little more than a faint outline,
    // and on a white row the outline was fainter still. The ground round the
    // box is the row's, and the "->" keeps the row's black.
    QPalette box;   // the rest follows the row
    box.setColor(QPalette::Base, Qt::white);
    box.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    CheckBox_E->setPalette(box);
    CheckBox_E->hide();
    connect(CheckBox_E, &QCheckBox::clicked, this, [this] { CheckBox_EClick(); });
    MinMax = new QLabel(this);
    MinMax->setObjectName(QStringLiteral("MinMax"));
    MinMax->setTextFormat(Qt::PlainText);
    MinMax->hide();
    Chart1 = new TParamChart(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setGeometry(272, 35, 385, 40);
    Chart1->hide();
    BB_change = new QPushButton(QStringLiteral(">>"), this);
    BB_change->setObjectName(QStringLiteral("BB_change"));
    BB_change->hide();
    connect(BB_change, &QPushButton::clicked, this, [this] { BB_changeClick(); });
    resize(757, TParamRow::kNormalHeight);
    // The index is written into the model, and the frame takes the model's stripe shade.
    if (m_row) {
        m_row->index = index;
        SetStripe(m_row->stripe != 0);
    }
    // Called directly so the children are placed from the start, not only once a resize event
    // reaches the frame.
    FrameResize();
}

void TFr_Ovira_Param1::SetRow(TParamRow* row)
{
    m_row = row;
    Sync(true);
}

void TFr_Ovira_Param1::Sync(bool force)
{
    // m_shownRevision starts at ~0u, so a row at any other revision is shown on its first Sync;
    // force redraws regardless.
    if (!m_row || (!force && m_row->revision == m_shownRevision))
        return;
    m_shownRevision = m_row->revision;
    bool relayout = false;
    if (TextFirst->text() != m_row->nameText) {
        TextFirst->setText(m_row->nameText);
        relayout = true;
    }
    if (TextLast->text() != m_row->unitText) {
        TextLast->setText(m_row->unitText);
        relayout = true;
    }
    const QString result = m_row->ResultText();
    if (Result->text() != result) {
        Result->setText(result);
        // A value that outgrows its column, or one that had outgrown it.
        relayout = relayout || m_resultWidened ||
                   Result->fontMetrics().horizontalAdvance(result) + 8 > Result->width();
    }
    if (relayout)
        FrameResize();
    const bool stats = m_row->StatisticsShown();
    // While statistics show, their text and chart follow every new revision; visibility changes
    // only when the shown state flips.
    if (stats) {
        MinMax->setText(m_row->MinMaxText());
        Chart1->SetPoints(m_row->ChartPoints(), m_row->AxisMin(), m_row->AxisMax());
    }
    if (stats != m_statsShown) {
        m_statsShown = stats;
        CheckBox_E->setVisible(stats);
        MinMax->setVisible(stats);
        Chart1->setVisible(stats);
        // setChecked does not emit clicked, so the handler is called by hand to shrink the row
        // back to its base height and move the rows below it up.
        if (!stats && CheckBox_E->isChecked()) {
            CheckBox_E->setChecked(false);
            CheckBox_EClick();
        }
    }
}

void TFr_Ovira_Param1::SetLongText()
{
    // Repeated calls do nothing once the model and the frame are both at long-text height.
    if (m_row && m_row->baseHeight == TParamRow::kLongTextHeight && height() >= TParamRow::kLongTextHeight)
        return;
    if (m_row)
        m_row->SetLongText();
    resize(width(), TParamRow::kLongTextHeight);
    TextLast->hide();
    QFont f = Result->font();
    f.setPointSize(12);
    Result->setFont(f);
    // The long value wraps over the full width at 12 points instead of being elided on one line.
    Result->SetEllipsis(false);
    Result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FrameResize();
}

void TFr_Ovira_Param1::EnableChange()
{
    BB_change->show();
    if (m_row)
        m_row->changePressed = false;
    FrameResize();
}

void TFr_Ovira_Param1::BB_changeClick()
{
    if (m_row)
        m_row->changePressed = true;
}

void TFr_Ovira_Param1::SetStripe(bool on)
{
    if (m_row)
        m_row->stripe = on ? 1 : 0;
    const QColor c = on ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white);
    PaintFrame(this, c);
    Chart1->SetBackground(c);
}

void TFr_Ovira_Param1::SetTextSize(int size)
{
    // Zero leaves the fonts as they are; for example -10 gives bold at 10 points.
    if (size == 0)
        return;
    const bool bold = size < 0;
    const int points = std::abs(size);
    for (TEllipsisLabel* l : {TextFirst, Result, TextLast}) {
        // The long-text value keeps the 12 points set by SetLongText.
        if (l == Result && m_row && m_row->IsLongText())
            continue;
        QFont f = l->font();
        f.setBold(bold);
        f.setPointSize(points);
        l->setFont(f);
        // At 8 points or less the labels wrap instead of eliding.
        l->SetEllipsis(points > 8);
    }
    // The unit's room follows its text.
    FrameResize();
}

void TFr_Ovira_Param1::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FrameResize();
}

void TFr_Ovira_Param1::FrameResize()
{
    const int w = width();
    const bool longText = m_row && m_row->IsLongText();
    Bevel1->setGeometry(0, 0, w, 9);
    CheckBox_E->setGeometry(3, 6, 36, 27);
    MinMax->setGeometry(3, 42, 265, 27);
    // ">>" of change mode, just left of the value column.
    const int bw = 36;
    const bool change = !BB_change->isHidden();
    if (!longText) {
        // Columns every row shares: the unit at the right edge, the value
        // left of it, so values, units and ">>" line up from row to row.
        const int unitLeft = std::max(0, w - 20 - kUnitWidth);
        TextLast->setGeometry(unitLeft, 6, kUnitWidth, 27);
        // At the default width of 757: unitLeft = 627, columnWidth = clamp(189, 90, 190) = 189,
        // and the shared column starts at 418.
        const int columnWidth = std::clamp(w / 4, 90, kResultWidth);
        const int columnLeft = std::max(0, unitLeft - 20 - columnWidth);
        // A longer value (a VIN, a part number) takes room from the name,
        // which keeps its own text's width or a third of the row.
        const int need = Result->fontMetrics().horizontalAdvance(Result->text()) + 8;
        const int nameText = TextFirst->fontMetrics().horizontalAdvance(TextFirst->text()) + 8;
        // The name keeps its own width or a third of the room left of the unit, whichever is less;
        // widest is never below columnWidth, so the clamp bounds stay ordered. At 757 wide, a
        // 300-pixel value with a 200-pixel name gives nameKeeps 189 and widest 378, so the value
        // widens to 300 and starts at 307.
        const int nameKeeps = std::min(nameText, (unitLeft - 20 - 40) / 3);
        const int widest = std::max(columnWidth, unitLeft - 20 - 40 - nameKeeps - (change ? bw : 0));
        const int resultWidth = std::clamp(need, columnWidth, widest);
        m_resultWidened = resultWidth > columnWidth;
        const int resultLeft = std::max(0, unitLeft - 20 - resultWidth);
        Result->setGeometry(resultLeft, 6, resultWidth, 27);
        // ">>" sits left of whichever starts further left, the shared column or a widened value,
        // so in the example above it starts at 271.
        const int changeLeft = std::max(0, std::min(columnLeft, resultLeft) - bw);
        BB_change->setGeometry(changeLeft, 6, bw, 27);
        const int nameRight = change ? changeLeft : resultLeft;
        TextFirst->setGeometry(40, 6, std::max(0, nameRight - 40), 27);
    } else {
        // Long text: the name spans the row, and the value takes a second line kFoldOut lower,
        // starting at the left edge.
        TextFirst->setGeometry(40, 6, std::max(0, w - 30 - 40), 27);
        Result->setGeometry(10, 6 + kFoldOut, std::max(0, w - 30), 27);
        m_resultWidened = false;
        BB_change->setGeometry(std::max(0, Result->x() - bw), Result->y(), bw, 27);
    }
    // The chart is at most 385 wide and narrows with the row, keeping 20 pixels at the right.
    Chart1->setGeometry(272, 35, std::min(385, std::max(0, w - 272 - 20)), 40);
}

void TFr_Ovira_Param1::CheckBox_EClick()
{
    // A frame without a model folds between the normal height and that plus kFoldOut.
    const int base = m_row ? m_row->baseHeight : TParamRow::kNormalHeight;
    const int h = CheckBox_E->isChecked() ? base + kFoldOut : base;
    if (h == height())
        return;
    resize(width(), h);
    // Only the frames after this one in Rows are moved, starting from its own position.
    if (Rows) {
        const auto it = std::find(Rows->begin(), Rows->end(), this);
        if (it != Rows->end())
            LayoutFrom(int(it - Rows->begin()));
    }
}

void TFr_Ovira_Param1::LayoutFrom(int position)
{
    if (!Rows || position < 0 || position >= int(Rows->size()))
        return;
    TFr_Ovira_Param1* first = (*Rows)[size_t(position)];
    // The first frame stays where it is; the frames after it start below it, in the opposite
    // shade, when it is shown.
    int top = first->y();
    bool stripe = first->m_row ? first->m_row->stripe != 0 : false;
    // A row with a model counts as shown by its model's flag, otherwise by the widget's own hidden
    // state.
    auto shown = [](TFr_Ovira_Param1* f) { return f->m_row ? f->m_row->visible : !f->isHidden(); };
    if (shown(first)) {
        stripe = !stripe;
        top += first->height();
    }
    for (size_t k = size_t(position) + 1; k < Rows->size(); ++k) {
        TFr_Ovira_Param1* f = (*Rows)[k];
        f->move(0, top);
        f->SetStripe(stripe);
        // Hidden frames are moved and shaded too, but they take no height and do not flip the
        // shade, so the shown rows keep alternating.
        if (shown(f)) {
            stripe = !stripe;
            top += f->height();
        }
    }
    // The scroll box's content grows with the rows.
    if (QWidget* content = parentWidget()) {
        // The content ends at the last shown frame's bottom or at the stacking end, whichever is
        // lower; the minimum height keeps the scroll area from shrinking it back.
        int bottom = top;
        if (!Rows->empty()) {
            for (auto it = Rows->rbegin(); it != Rows->rend(); ++it)
                if (shown(*it)) {
                    bottom = std::max(bottom, (*it)->y() + (*it)->height());
                    break;
                }
        }
        content->setMinimumHeight(bottom);
        content->resize(content->width(), bottom);
    }
}

// ---- TFr_Ovira_Param2 ----

TFr_Ovira_Param2::TFr_Ovira_Param2(QWidget* owner, int i) : QFrame(owner), index(i), stripe(i % 2)
{
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Memo1 = new QLabel(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setTextFormat(Qt::PlainText);
    Memo1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Memo1->setWordWrap(true);
    Memo1->setFont(Tahoma(16));
    Result = new QLabel(this);
    Result->setObjectName(QStringLiteral("Result"));
    Result->setTextFormat(Qt::PlainText);
    Result->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    Result->setFont(Tahoma(40));
    Result->setText(QStringLiteral("---"));
    resize(248, 125);
    SetStripe(stripe != 0);
}

void TFr_Ovira_Param2::ShowMemo()
{
    // Without a name the memo stays empty even when a unit is set; otherwise it reads, for
    // example, "Rychlost vozidla [km/h]".
    const QString t = nameText.isEmpty() ? QString() : nameText + QStringLiteral(" [") + unitText + QLatin1Char(']');
    if (Memo1->text() != t)
        Memo1->setText(t);
}

void TFr_Ovira_Param2::SetName(const QString& text)
{
    nameText = text.trimmed();
    ShowMemo();
}

void TFr_Ovira_Param2::SetUnit(const QString& text)
{
    unitText = text.trimmed();
    ShowMemo();
}

void TFr_Ovira_Param2::SetValue(const QString& text)
{
    valueText = text.trimmed();
    // The text is compared first, so the font is fitted again only when the value changes.
    if (Result->text() != valueText) {
        Result->setText(valueText);
        FitResult();
    }
}

void TFr_Ovira_Param2::SetNoValue()
{
    valueText.clear();
    if (Result->text() != QLatin1String("---")) {
        Result->setText(QStringLiteral("---"));
        FitResult();
    }
}

void TFr_Ovira_Param2::FitResult()
{
    QFont f = Result->font();
    // The preferred size is a quarter of the panel height: 31 pixels at the default 125.
    const int preferred = std::max(1, int(height() * 0.25));
    const int room = Result->contentsRect().width();
    int px = preferred;
    f.setPixelSize(px);
    const int wide = QFontMetrics(f).horizontalAdvance(Result->text());
    if (room > 0 && wide > room) {
        // Scaled down in one step, then by a pixel at a time for the rounding.
        px = std::max(1, preferred * room / wide);
        f.setPixelSize(px);
        while (px > 1 && QFontMetrics(f).horizontalAdvance(Result->text()) > room)
            f.setPixelSize(--px);
    }
    // The font is replaced only when the pixel size differs, which spares a relayout on every
    // resize.
    if (Result->font().pixelSize() != px)
        Result->setFont(f);
}

void TFr_Ovira_Param2::SetStripe(bool on)
{
    stripe = on ? 1 : 0;
    const QColor c = on ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white);
    PaintFrame(this, c);
    PaintFrame(Memo1, c);
}

void TFr_Ovira_Param2::SetTextSize(int size)
{
    // Only the memo follows the text size; the value keeps the size FitResult gives it.
    if (size == 0)
        return;
    QFont f = Memo1->font();
    f.setBold(size < 0);
    f.setPointSize(std::abs(size));
    Memo1->setFont(f);
}

void TFr_Ovira_Param2::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const int w = width(), h = height();
    Bevel1->setGeometry(0, 0, w, 9);
    // The memo fills the upper half below the bevel; the value takes an equal height at the
    // bottom, so at 125 high it is 53 tall and starts at y = 68.
    Memo1->setGeometry(4, 9, std::max(0, w - 8), h / 2 - 9);
    const int rh = std::max(0, h / 2 - 9);
    Result->setGeometry(4, h - rh - 4, std::max(0, w - 8), rh);
    FitResult();
}

} // namespace pivella
