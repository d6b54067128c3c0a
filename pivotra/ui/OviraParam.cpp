/*
 * Builds one row of a parameter list (TOviraParam), the larger single-value panel (TOviraParam2),
 * and the wrapping value text and mini graph they use. A TOviraParam lays out its widgets once for
 * its row's item type and unit. Sync then copies the bound TParamRow's model into the labels,
 * buttons, entry field and graph area, and Bind lets the same widget show another row. Button
 * presses, steps, edits and graph toggles go back to the row's model. A change of height is
 * reported through OnHeightChanged so the list can place its rows again. TValueText wraps between
 * words, reports its height for a width, and never shrinks below its longest word or a set floor.
 */
#include "pivotra/ui/OviraParam.h"
#include "pivotra/ui/FormParts.h"
#include <QCheckBox>
#include <QEvent>
#include <algorithm>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pivotra {

namespace {

QLabel* RowLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Plain text, so a caption containing markup characters is shown as written.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* RowButton(const char* name, QWidget* parent, int width)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(width, 30);
    // Each row button starts hidden; Sync shows it when the model asks for it.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->hide();
    return b;
}

// The sign of size chooses bold and its magnitude the point size. For example, −12 gives bold 12
// pt, 10 gives regular 10 pt, and 0 gives regular text at the current size. A null widget is
// skipped, because some row widgets exist only for some item types.
void SetLabelFont(QWidget* w, int size)
{
    if (!w)
        return;
    QFont f = w->font();
    f.setBold(size < 0);
    const int abs = size < 0 ? -size : size;
    if (abs > 0)
        f.setPointSize(abs);
    w->setFont(f);
}

} // namespace

TValueText::TValueText(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// A single line that fits in width returns its advance plus 2 px and one line's height. Text with
// a newline, or text too wide for width, is wrapped at width (at least 1 px) and measured by its
// bounding rectangle. The height is never less than one line, even for empty text.
QSize TValueText::TextSize(int width) const
{
    const QFontMetrics fm(font());
    if (!m_text.contains(QLatin1Char('\n'))) {
        const int advance = fm.horizontalAdvance(m_text);
        if (advance <= width)
            return {advance + 2, fm.height()};
    }
    const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                    static_cast<int>(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), m_text);
    return {r.width() + 2, std::max(r.height(), fm.height())};
}

QSize TValueText::sizeHint() const
{
    // A width too large to wrap at, so the result is the text's natural size.
    return TextSize(100000);
}

// Never narrower than the longest word: a value wraps between its words but
// is never cut.
QSize TValueText::minimumSizeHint() const
{
    // Words are split at newlines and spaces and measured one by one. Empty text gives width 0 but
    // still one line's height.
    const QFontMetrics fm(font());
    int widest = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n')))
        for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, fm.horizontalAdvance(word));
    return {widest > 0 ? widest + 2 : 0, fm.height()};
}

int TValueText::heightForWidth(int width) const
{
    // The wrapped height at that width, computed by TextSize.
    return TextSize(width).height();
}

void TValueText::SetWidthFloor(int width)
{
    m_floor = width;
    // The floor applies at once and is combined with the widest word.
    FitMinimumWidth();
}

void TValueText::FitMinimumWidth()
{
    // A layout leaves out the minimum size hint of a widget whose width it
    // ignores (the columns of value rows), but not a minimum width.
    const int w = std::max(m_floor, minimumSizeHint().width());
    if (w != minimumWidth())
        setMinimumWidth(w);
}

void TValueText::setText(const QString& text)
{
    if (text == m_text)
        return;
    // The size compared is the one the layout uses: the natural size when the width is asked for,
    // and the height at the current width when the horizontal policy is Ignored (the value column
    // of unit rows).
    const bool widthAsked = sizePolicy().horizontalPolicy() != QSizePolicy::Ignored;
    const QSize before = widthAsked ? sizeHint() : QSize(0, heightForWidth(width()));
    m_text = text;
    FitMinimumWidth();
    const QSize after = widthAsked ? sizeHint() : QSize(0, heightForWidth(width()));
    // A new value of the same size asks for no new layout and is only repainted. For example, "9"
    // becoming "10" in an 80 px column stays one line high.
    if (after != before)
        updateGeometry();
    update();
}

void TValueText::setAlignment(Qt::Alignment a)
{
    if (a == m_align)
        return;
    m_align = a;
    update();
}

void TValueText::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    // Disabled colours when the widget is disabled, so the value greys out with its row.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(rect(), static_cast<int>(m_align | Qt::TextWordWrap), m_text);
}

void TValueText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font changes the word widths, so the minimum width is refit and the layout is asked
    // again.
    if (event->type() == QEvent::FontChange) {
        FitMinimumWidth();
        updateGeometry();
    }
}

QString ShownText(const QString& text)
{
    // Carriage returns are dropped, so CRLF text shows with plain line breaks.
    QString t = text;
    t.remove(QLatin1Char('\r'));
    return t;
}

// The layout is fixed here for the row's item type and unit: the type decides where ValueLabel
// sits, whether an entry area is built, and where PrimaryButton goes. Widgets the type does not
// need are not built, and Sync, SetFontSize and the graph code test them before use. m_kind keeps
// the key of the type this layout was built for.
TOviraParam::TOviraParam(QWidget* owner, TParamRow* row)
    : QFrame(owner), m_row(row), m_kind(KindKey(*row))
{
    const TOviraParamModel& m = row->Model;
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    NumberLabel = RowLabel("NumberLabel", this);
    // The fixed number column lines the names of all rows up.
    NumberLabel->setFixedWidth(46);
    NumberLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(NumberLabel, 0, Qt::AlignTop);
    NameLabel = RowLabel("NameLabel", this);
    NameLabel->setWordWrap(true);
    NameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    NameLabel->setMinimumWidth(100);
    // Without a unit, the name takes stretch 3 against the value's 1.
    top->addWidget(NameLabel, 3);
    ValueLabel = new TValueText(this);
    ValueLabel->setObjectName(QStringLiteral("ValueLabel"));
    ValueLabel->SetWidthFloor(90);
    if (m.HasUnit) {
        // Name, value and unit take fixed shares of the row, so that the
        // values and units of all rows stand in columns.
        NameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // With widths ignored, the room left after the number column splits 5:2:1 among name,
        // value and unit, down to the minimum widths of 100, 70 and 50 px.
        top->setStretchFactor(NameLabel, 5);
        ValueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ValueLabel->SetWidthFloor(70);
        top->addWidget(ValueLabel, 2);
        UnitLabel = RowLabel("UnitLabel", this);
        UnitLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        UnitLabel->setMinimumWidth(50);
        UnitLabel->setWordWrap(true);
        top->addWidget(UnitLabel, 1);
        GraphCheckBox = new QCheckBox(this);
        GraphCheckBox->setObjectName(QStringLiteral("GraphCheckBox"));
        GraphCheckBox->hide();
        connect(GraphCheckBox, &QCheckBox::toggled, this, &TOviraParam::CheckBoxChange);
        top->addWidget(GraphCheckBox, 0);
    } else if (m.ItemType == ITEM_TEXT_LINE) {
        // An identification line: the value as wide as it is, the text
        // takes the rest.
        ValueLabel->SetWidthFloor(0);
        top->addWidget(ValueLabel, 0);
    } else if (m.ItemType != ITEM_ENTRY_ORIGINAL) {
        top->addWidget(ValueLabel, 1);
    }

    // Builds the entry area. Each type that needs it calls this exactly once.
    auto makeEntryArea = [this, &m] {
        EntryArea = new QWidget(this);
        EntryArea->setObjectName(QStringLiteral("EntryArea"));
        auto* h = new QHBoxLayout(EntryArea);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        if (m.HasStepButtons) {
            PlusButton = new QPushButton(QStringLiteral("+"), EntryArea);
            PlusButton->setObjectName(QStringLiteral("PlusButton"));
            PlusButton->setFixedWidth(28);
            connect(PlusButton, &QPushButton::clicked, this, [this] { StepButtonClick(true); });
            h->addWidget(PlusButton);
        }
        ValueEdit = new QLineEdit(EntryArea);
        ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
        ValueEdit->setText(m.EditText);
        if (m.EntryMaxLength > 0)
            ValueEdit->setMaxLength(m.EntryMaxLength);
        if (m.HasStepButtons)
            ValueEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9,.]*")), ValueEdit));
        // textEdited fires only for the user's typing, not for setText in Sync, so values written
        // back from the model are not reported to it again.
        connect(ValueEdit, &QLineEdit::textEdited, this, &TOviraParam::EditChangeTracking);
        h->addWidget(ValueEdit, 1);
        if (m.HasStepButtons) {
            MinusButton = new QPushButton(QStringLiteral("-"), EntryArea);
            MinusButton->setObjectName(QStringLiteral("MinusButton"));
            MinusButton->setFixedWidth(28);
            connect(MinusButton, &QPushButton::clicked, this, [this] { StepButtonClick(false); });
            h->addWidget(MinusButton);
        }
        EntryArea->setFixedWidth(250);
    };

    // Both buttons are built for every type and stay hidden until Sync shows them.
    SecondaryButton = RowButton("SecondaryButton", this, 70);
    connect(SecondaryButton, &QPushButton::clicked, this, &TOviraParam::SecondaryButtonClick);
    PrimaryButton = RowButton("PrimaryButton", this, 70);
    connect(PrimaryButton, &QPushButton::clicked, this, &TOviraParam::PrimaryButtonClick);

    if (m.ItemType == ITEM_ENTRY_START_STOP) {
        makeEntryArea();
        top->addWidget(EntryArea, 0);
    }
    top->addWidget(SecondaryButton, 0, Qt::AlignTop);
    if (m.ItemType != ITEM_ENTRY_ORIGINAL)
        top->addWidget(PrimaryButton, 0, Qt::AlignTop);
    rows->addLayout(top);

    // The second text line (entry rows: the original value beside it).
    SecondLine = new QWidget(this);
    SecondLine->setObjectName(QStringLiteral("SecondLine"));
    auto* second = new QHBoxLayout(SecondLine);
    // 52 is the number column's 46 plus the row spacing of 6, so the second line begins under the
    // name.
    second->setContentsMargins(52, 0, 0, 0);
    SecondLabel = RowLabel("SecondLabel", SecondLine);
    SecondLabel->setWordWrap(true);
    second->addWidget(SecondLabel, m.ItemType == ITEM_ENTRY_ORIGINAL ? 0 : 1);
    if (m.ItemType == ITEM_ENTRY_ORIGINAL) {
        // Moved out of the top row into the second line, beside the label that gets no stretch.
        ValueLabel->setParent(SecondLine);
        second->addWidget(ValueLabel, 1);
    }
    rows->addWidget(SecondLine);

    if (m.ItemType == ITEM_ENTRY_ORIGINAL) {
        EntryLine = new QWidget(this);
        EntryLine->setObjectName(QStringLiteral("EntryLine"));
        auto* e = new QHBoxLayout(EntryLine);
        e->setContentsMargins(52, 0, 0, 0);
        EntryCaptionLabel = RowLabel("EntryCaptionLabel", EntryLine);
        e->addWidget(EntryCaptionLabel, 1);
        makeEntryArea();
        EntryArea->setParent(EntryLine);
        e->addWidget(EntryArea, 0);
        // An entry row's primary button sits beside the entry field rather than in the top row.
        PrimaryButton->setParent(EntryLine);
        e->addWidget(PrimaryButton, 0);
        rows->addWidget(EntryLine);
    }

    // The row is built hidden and then filled from its row. An odd Index asks for the grey shade.
    hide();
    Sync();
    SetAlternate(m.Index & 1);
}

// The item type in the high 32 bits. For entry types the row number is in the low bits, otherwise
// 0. For example, entry type 3 with number 17 gives (3<<32)|17, and non-entry type 5 gives 5<<32
// whatever its number.
uint64_t TOviraParam::KindKey(const TParamRow& row)
{
    const uint64_t type = static_cast<uint32_t>(row.ItemType());
    const bool entry = TOviraParamModel::IsEntryType(row.ItemType());
    return (type << 32) | (entry ? row.Number() : 0u);
}

void TOviraParam::Bind(TParamRow* row)
{
    // A null row, or the row already bound, changes nothing.
    if (!row || row == m_row)
        return;
    // A widget in the user's hands is not given to another row.
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // The layout is not rebuilt: the widgets built for the first row's type are reused as they
    // are.
    m_row = row;
    Sync();
}

void TOviraParam::Unbind()
{
    // Sync does nothing until the next Bind, and the graph stops reading the old row's statistics.
    m_row = nullptr;
    if (GraphImage)
        GraphImage->SetStatistics(nullptr);
}

void TOviraParam::Sync()
{
    if (!m_row)
        return;
    const TParamRow& row = *m_row;
    const TOviraParamModel& m = row.Model;
    const QString name = QStringLiteral("AParam_") + QString::number(m.Index);
    // The name is set only when it differs, which avoids a name-change notice on every Sync.
    if (objectName() != name)
        setObjectName(name);
    NumberLabel->setText(m.NumberText);
    NameLabel->setText(ShownText(m.Caption));
    ValueLabel->setText(m.ValueShown);
    Qt::Alignment align = m.ValueLeft ? Qt::AlignLeft : Qt::AlignRight;
    // For example, ValueLeft false and ValueBelow true give a right- and bottom-aligned value.
    align |= m.ValueBelow ? Qt::AlignBottom : Qt::AlignVCenter;
    ValueLabel->setAlignment(align);
    ValueLabel->setVisible(m.ValueVisible);
    if (UnitLabel)
        UnitLabel->setText(m.Unit);
    // An ITEM_ENTRY_ORIGINAL row shows its second line whenever it has a second label, because the
    // original value is shown there.
    const bool secondShown = m.HasSecondLabel && (m.SecondLabelVisible || m.ItemType == ITEM_ENTRY_ORIGINAL);
    SecondLabel->setText(m.SecondText);
    SecondLine->setVisible(secondShown);
    if (EntryCaptionLabel)
        EntryCaptionLabel->setText(m.EntryCaption);
    PrimaryButton->setVisible(m.HasPrimary && m.PrimaryVisible);
    if (m.HasPrimary) {
        PrimaryButton->setText(ButtonText(m.PrimaryText));
        PrimaryButton->setEnabled(m.PrimaryEnabled);
        PrimaryButton->setMinimumWidth(m.ExtraButton ? 105 : 70);
    }
    SecondaryButton->setVisible(m.HasSecondary && m.SecondaryVisible);
    if (m.HasSecondary) {
        SecondaryButton->setText(ButtonText(m.SecondaryText));
        SecondaryButton->setEnabled(m.SecondaryEnabled);
    }
    if (ValueEdit) {
        // Written only when different, so a field the user is typing in keeps its cursor and text.
        if (ValueEdit->text() != m.EditText)
            ValueEdit->setText(m.EditText);
        ValueEdit->setEnabled(m.EditEnabled);
    }
    if (EntryArea)
        EntryArea->setEnabled(m.EntryEnabled);
    QFrame::setEnabled(m.RowEnabled);
    setMinimumHeight(m.BaseHeight);

    if (GraphCheckBox) {
        GraphCheckBox->setVisible(row.GraphBox);
        // The blocker keeps this setChecked from calling CheckBoxChange, which would write back
        // into the row and call Sync again.
        const QSignalBlocker block(GraphCheckBox);
        GraphCheckBox->setChecked(row.GraphOpen);
    }
    // The graph area is built the first time a row opens its graph and is reused afterwards.
    if (row.GraphOpen)
        EnsureGraphArea();
    if (GraphArea) {
        GraphArea->setVisible(row.GraphOpen);
        if (row.GraphOpen) {
            QString t = row.StatsShown;
            // One statistic per line, to fit the three-line statistics label.
            t.replace(QStringLiteral(", "), QStringLiteral("\n"));
            StatsLabel->setText(t);
            GraphImage->SetStatistics(&m.Stats);
            GraphImage->update();
        }
    }
}

int TOviraParam::HeightFor(int width) const
{
    const QLayout* l = layout();
    // The layout's height for that width when it supports one, otherwise its preferred height, and
    // never below the row's or the layout's minimum.
    int h = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
    return std::max({h, minimumHeight(), l->totalMinimumSize().height()});
}

void TOviraParam::EnsureGraphArea()
{
    if (GraphArea)
        return;
    GraphArea = new QWidget(this);
    GraphArea->setObjectName(QStringLiteral("GraphArea"));
    auto* row = new QHBoxLayout(GraphArea);
    row->setContentsMargins(52, 2, 4, 2);
    row->setSpacing(6);
    // MIN, MAX and AVG one under the other: the statistics' fixed-width
    // numbers stand in columns.
    StatsLabel = RowLabel("StatsLabel", GraphArea);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 80% of the row font, but at least 6 pt. For example, 10 pt gives 8 pt, and 7 pt gives 6 pt
    // rather than 5.6 pt.
    fixed.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.8));
    StatsLabel->setFont(fixed);
    StatsLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics fm(fixed);
    // A fixed size: new statistics only repaint the label.
    StatsLabel->setFixedSize(fm.horizontalAdvance(QStringLiteral("AVG:01234567890123")), 3 * fm.lineSpacing() + 2);
    // At least 35 px, the mini graph's minimum height.
    GraphArea->setFixedHeight(std::max(35, 3 * fm.lineSpacing() + 6));
    row->addWidget(StatsLabel, 0);
    // Reads the bound row's statistics, or nothing while no row is bound.
    GraphImage = new TMiniGraph(GraphArea, m_row ? &m_row->Model.Stats : nullptr);
    GraphImage->setObjectName(QStringLiteral("GraphImage"));
    row->addWidget(GraphImage, 2);
    GraphArea->hide();
    if (auto* col = qobject_cast<QVBoxLayout*>(layout()))
        col->addWidget(GraphArea);
}

bool TOviraParam::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    // A value that wraps onto more lines (or fewer) asks its layout for
    // another height: the row list places the rows again.
    if (event->type() == QEvent::LayoutRequest && OnHeightChanged && isVisible() && width() > 0 &&
        HeightFor(width()) != height())
        OnHeightChanged(this);
    return handled;
}

void TOviraParam::CheckBoxChange(bool checked)
{
    // Ignored without a bound row or while the row's graph is not enabled.
    if (!m_row || !m_row->GraphEnabled())
        return;
    // The model is updated first, so Sync then builds or shows the graph area. The row's height
    // changes with it, so the list is told afterwards.
    m_row->SetGraphOpen(checked);
    Sync();
    if (GraphImage)
        GraphImage->update();
    if (OnHeightChanged)
        OnHeightChanged(this);
}

void TOviraParam::SetFontSize(int size)
{
    // An unchanged size does nothing. The number label and the buttons keep their font. The sign
    // rule of SetLabelFont applies, and widgets this type lacks are skipped.
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    for (QWidget* w : {static_cast<QWidget*>(NameLabel), static_cast<QWidget*>(SecondLabel),
                       static_cast<QWidget*>(EntryCaptionLabel), static_cast<QWidget*>(UnitLabel),
                       static_cast<QWidget*>(ValueLabel), static_cast<QWidget*>(ValueEdit)})
        SetLabelFont(w, size);
}

void TOviraParam::SetAlternate(int alternate)
{
    // Only the low bit counts. For example, 3 and 1 both give the grey shade.
    if ((alternate & 1) == m_alternate)
        return;
    m_alternate = alternate & 1;
    QPalette p = palette();
    p.setColor(QPalette::Window, m_alternate ? QColor(0xD0, 0xD0, 0xD0) : QColor(Qt::white));
    // Black text on both shades.
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

void TOviraParam::PrimaryButtonClick()
{
    // No Sync follows, so the model's changes show at the next Sync.
    if (m_row)
        m_row->Model.PressPrimary();
}

void TOviraParam::SecondaryButtonClick()
{
    if (m_row)
        m_row->Model.PressSecondary();
}

void TOviraParam::StepButtonClick(bool plus)
{
    if (!m_row)
        return;
    m_row->Model.StepButton(plus);
    // Sync at once, so the entry field shows the stepped value.
    Sync();
}

void TOviraParam::EditChangeTracking(const QString& text)
{
    if (m_row)
        m_row->Model.EditChanged(text);
}

// ---------------------------------------------------------------- mini graph

TMiniGraph::TMiniGraph(QWidget* parent, const TParamStatistics* stats) : QWidget(parent), m_stats(stats)
{
    // The height is fixed by the policy, and the width grows with the row.
    setMinimumSize(60, 35);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TMiniGraph::SetStatistics(const TParamStatistics* stats)
{
    // The pointer is only stored; a new pointer triggers a repaint.
    if (stats == m_stats)
        return;
    m_stats = stats;
    update();
}

void TMiniGraph::paintEvent(QPaintEvent*)
{
    // Draws nothing without statistics or without bars.
    if (!m_stats)
        return;
    // Transparent: the row's shade stays under the bars.
    const MiniGraphPicture pic = m_stats->MiniGraph(width(), height());
    if (pic.bars.empty())
        return;
    QPainter p(this);
    for (const MiniGraphBar& bar : pic.bars) {
        QPen pen(QColor::fromRgba(bar.outline));
        pen.setWidthF(1);
        p.setPen(pen);
        p.setBrush(QColor::fromRgba(bar.fill));
        // Each bar is a polygon with its own outline and fill colours from the picture.
        p.drawPolygon(bar.corners.data(), static_cast<int>(bar.corners.size()));
    }
    p.setPen(QPen(Qt::black, 1));
    // The base line is drawn over the bars, across the picture's width.
    p.drawLine(QPointF(0, pic.base), QPointF(pic.width, pic.base));
}

// ---------------------------------------------------------------- panel

TOviraParam2::TOviraParam2(QWidget* owner, int panelIndex) : QFrame(owner), m_index(panelIndex)
{
    setObjectName(QStringLiteral("AParam2_%1").arg(panelIndex));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    QPalette p = palette();
    // An odd panel index is white, an even one light grey.
    p.setColor(QPalette::Window, (panelIndex & 1) ? QColor(Qt::white) : QColor(0xE4, 0xE4, 0xE4));
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(2);
    txtFirst = new QLabel(this);
    txtFirst->setObjectName(QStringLiteral("txtFirst"));
    txtFirst->setTextFormat(Qt::PlainText);
    txtFirst->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    txtFirst->setWordWrap(true);
    // The vertical size is ignored, so a long caption does not make the panel taller; with stretch
    // 1 it takes the room above the result.
    txtFirst->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    col->addWidget(txtFirst, 1);
    // kRowNoValue is shown until a result is set.
    txtResult = new QLabel(QLatin1String(kRowNoValue), this);
    txtResult->setObjectName(QStringLiteral("txtResult"));
    txtResult->setTextFormat(Qt::PlainText);
    txtResult->setAlignment(Qt::AlignCenter);
    QFont f = txtResult->font();
    f.setPointSize(28);
    f.setBold(true);
    txtResult->setFont(f);
    col->addWidget(txtResult, 0);
}

void TOviraParam2::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    QFont f = txtResult->font();
    // A quarter of the panel height, kept between 14 and 60 px. For example, 120 px gives 30 px,
    // 40 px gives 14 px, and 400 px gives 60 px. This replaces the 28 pt set in the constructor.
    const int px = std::clamp(height() / 4, 14, 60);
    // The font is set only when it changes, so repeated resizes to the same height do not reset
    // it.
    if (f.pixelSize() != px) {
        f.setPixelSize(px);
        txtResult->setFont(f);
    }
}

void TOviraParam2::Compose()
{
    // An empty caption shows nothing, even with a unit. For example, "Speed" and "km/h" give
    // "Speed [km/h]", and an empty unit gives "Speed []".
    txtFirst->setText(m_first.isEmpty() ? QString() : m_first + QStringLiteral(" [") + m_unit + QLatin1Char(']'));
}

void TOviraParam2::SetCaption(const QString& text)
{
    m_first = text.trimmed();
    Compose();
}

void TOviraParam2::SetUnit(const QString& text)
{
    m_unit = text.trimmed();
    Compose();
}

void TOviraParam2::SetResult(const QString& text)
{
    // Empty text clears the stored result and brings back the placeholder.
    if (text.isEmpty()) {
        m_result.clear();
        txtResult->setText(QLatin1String(kRowNoValue));
        return;
    }
    m_result = text.trimmed();
    txtResult->setText(m_result);
}

void TOviraParam2::SetFontSize(int size)
{
    // Only the caption follows the size; the result's size comes from resizeEvent.
    SetLabelFont(txtFirst, size);
}

} // namespace pivotra
