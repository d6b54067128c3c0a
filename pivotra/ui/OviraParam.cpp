#include "pivotra/ui/OviraParam.h"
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
#include <QVBoxLayout>

namespace pivotra {

namespace {

QLabel* RowLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* RowButton(const char* name, QWidget* parent, int width)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(width, 30);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->hide();
    return b;
}

// A device text on a button: "&" shows as itself, never as a shortcut mark.
QString ButtonText(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('&'), QLatin1String("&&"));
    return t;
}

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
    return TextSize(100000);
}

QSize TValueText::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

int TValueText::heightForWidth(int width) const
{
    return TextSize(width).height();
}

void TValueText::setText(const QString& text)
{
    if (text == m_text)
        return;
    const bool widthAsked = sizePolicy().horizontalPolicy() != QSizePolicy::Ignored;
    const QSize before = widthAsked ? sizeHint() : QSize(0, heightForWidth(width()));
    m_text = text;
    const QSize after = widthAsked ? sizeHint() : QSize(0, heightForWidth(width()));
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
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(rect(), static_cast<int>(m_align | Qt::TextWordWrap), m_text);
}

void TValueText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

QString ShownText(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char('\r'));
    return t;
}

TOviraParam::TOviraParam(QWidget* owner, int index, int32_t itemType, uint32_t number)
    : QFrame(owner), m_model(index, itemType, number)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    NumberLabel = RowLabel("NumberLabel", this);
    NumberLabel->setFixedWidth(46);
    NumberLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(NumberLabel, 0, Qt::AlignTop);
    NameLabel = RowLabel("NameLabel", this);
    NameLabel->setWordWrap(true);
    NameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    NameLabel->setMinimumWidth(100);
    top->addWidget(NameLabel, 3);
    ValueLabel = new TValueText(this);
    ValueLabel->setObjectName(QStringLiteral("ValueLabel"));
    ValueLabel->setAlignment(m_model.ValueLeft ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignRight | Qt::AlignVCenter));
    ValueLabel->setMinimumWidth(90);
    if (m_model.HasUnit) {
        // Name, value and unit take fixed shares of the row, so that the
        // values and units of all rows stand in columns.
        NameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        top->setStretchFactor(NameLabel, 5);
        ValueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ValueLabel->setMinimumWidth(70);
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
    } else if (m_model.ItemType != ITEM_ENTRY_ORIGINAL) {
        top->addWidget(ValueLabel, 1);
    }

    auto makeEntryArea = [this] {
        EntryArea = new QWidget(this);
        EntryArea->setObjectName(QStringLiteral("EntryArea"));
        auto* h = new QHBoxLayout(EntryArea);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        if (m_model.HasStepButtons) {
            PlusButton = new QPushButton(QStringLiteral("+"), EntryArea);
            PlusButton->setObjectName(QStringLiteral("PlusButton"));
            PlusButton->setFixedWidth(28);
            connect(PlusButton, &QPushButton::clicked, this, [this] { StepButtonClick(true); });
            h->addWidget(PlusButton);
        }
        ValueEdit = new QLineEdit(EntryArea);
        ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
        ValueEdit->setText(m_model.EditText);
        if (m_model.EntryMaxLength > 0)
            ValueEdit->setMaxLength(m_model.EntryMaxLength);
        if (m_model.HasStepButtons)
            ValueEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9,.]*")), ValueEdit));
        connect(ValueEdit, &QLineEdit::textEdited, this, &TOviraParam::EditChangeTracking);
        h->addWidget(ValueEdit, 1);
        if (m_model.HasStepButtons) {
            MinusButton = new QPushButton(QStringLiteral("-"), EntryArea);
            MinusButton->setObjectName(QStringLiteral("MinusButton"));
            MinusButton->setFixedWidth(28);
            connect(MinusButton, &QPushButton::clicked, this, [this] { StepButtonClick(false); });
            h->addWidget(MinusButton);
        }
        EntryArea->setFixedWidth(250);
    };

    SecondaryButton = RowButton("SecondaryButton", this, 70);
    connect(SecondaryButton, &QPushButton::clicked, this, &TOviraParam::SecondaryButtonClick);
    PrimaryButton = RowButton("PrimaryButton", this, 70);
    connect(PrimaryButton, &QPushButton::clicked, this, &TOviraParam::PrimaryButtonClick);

    if (m_model.ItemType == ITEM_ENTRY_START_STOP) {
        makeEntryArea();
        top->addWidget(EntryArea, 0);
    }
    top->addWidget(SecondaryButton, 0, Qt::AlignTop);
    if (m_model.ItemType != ITEM_ENTRY_ORIGINAL)
        top->addWidget(PrimaryButton, 0, Qt::AlignTop);
    rows->addLayout(top);

    // The second text line (entry rows: the original value beside it).
    SecondLine = new QWidget(this);
    SecondLine->setObjectName(QStringLiteral("SecondLine"));
    auto* second = new QHBoxLayout(SecondLine);
    second->setContentsMargins(52, 0, 0, 0);
    SecondLabel = RowLabel("SecondLabel", SecondLine);
    SecondLabel->setWordWrap(true);
    second->addWidget(SecondLabel, m_model.ItemType == ITEM_ENTRY_ORIGINAL ? 0 : 1);
    if (m_model.ItemType == ITEM_ENTRY_ORIGINAL) {
        ValueLabel->setParent(SecondLine);
        second->addWidget(ValueLabel, 1);
    }
    rows->addWidget(SecondLine);

    if (m_model.ItemType == ITEM_ENTRY_ORIGINAL) {
        EntryLine = new QWidget(this);
        EntryLine->setObjectName(QStringLiteral("EntryLine"));
        auto* e = new QHBoxLayout(EntryLine);
        e->setContentsMargins(52, 0, 0, 0);
        EntryCaptionLabel = RowLabel("EntryCaptionLabel", EntryLine);
        e->addWidget(EntryCaptionLabel, 1);
        makeEntryArea();
        EntryArea->setParent(EntryLine);
        e->addWidget(EntryArea, 0);
        PrimaryButton->setParent(EntryLine);
        e->addWidget(PrimaryButton, 0);
        rows->addWidget(EntryLine);
    }

    Sync();
    hide();
    SetAlternate(index & 1);
}

void TOviraParam::Sync()
{
    const TOviraParamModel& m = m_model;
    NumberLabel->setText(m.NumberText);
    NameLabel->setText(ShownText(m.Caption));
    NameLabel->setVisible(true);
    ValueLabel->setText(m.ValueShown);
    if (m.ValueBelow && !(ValueLabel->alignment() & Qt::AlignBottom))
        ValueLabel->setAlignment((ValueLabel->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignBottom);
    ValueLabel->setVisible(m.ValueVisible);
    if (UnitLabel)
        UnitLabel->setText(m.Unit);
    const bool secondShown = m.HasSecondLabel && (m.SecondLabelVisible || m.ItemType == ITEM_ENTRY_ORIGINAL);
    SecondLabel->setText(m.SecondText);
    SecondLine->setVisible(secondShown);
    if (EntryCaptionLabel)
        EntryCaptionLabel->setText(m.EntryCaption);
    if (m.HasPrimary) {
        PrimaryButton->setText(ButtonText(m.PrimaryText));
        PrimaryButton->setVisible(m.PrimaryVisible);
        PrimaryButton->setEnabled(m.PrimaryEnabled);
        if (m.ExtraButton)
            PrimaryButton->setMinimumWidth(105);
    }
    if (m.HasSecondary) {
        SecondaryButton->setText(ButtonText(m.SecondaryText));
        SecondaryButton->setVisible(m.SecondaryVisible);
        SecondaryButton->setEnabled(m.SecondaryEnabled);
    }
    if (ValueEdit) {
        if (ValueEdit->text() != m.EditText)
            ValueEdit->setText(m.EditText);
        ValueEdit->setEnabled(m.EditEnabled);
    }
    if (EntryArea)
        EntryArea->setEnabled(m.EntryEnabled);
    QFrame::setEnabled(m.RowEnabled);
    setMinimumHeight(m.BaseHeight);
}

void TOviraParam::SetAttribute(int32_t code, const QString& text)
{
    m_model.SetAttribute(code, text);
    Sync();
}

void TOviraParam::SetUnit(const QString& text)
{
    m_model.SetUnit(text);
    Sync();
}

void TOviraParam::SetValue(int32_t code, const QString& text)
{
    m_model.SetValue(code, text);
    Sync();
}

QString TOviraParam::GetValueWithUnit() const
{
    return m_model.GetValueWithUnit(!ValueLabel->isHidden(), UnitLabel && !UnitLabel->isHidden());
}

void TOviraParam::SetMark(bool on)
{
    m_model.SetMark(on);
    Sync();
}

void TOviraParam::ResetStatistics()
{
    m_model.ResetStatistics();
    ShowStatsText(QString());
    if (GraphImage)
        GraphImage->update();
}

void TOviraParam::EnableGraph(bool on)
{
    m_model.GraphEnabled = on;
    if (on && GraphCheckBox)
        GraphCheckBox->show();
}

void TOviraParam::UpdateFlags(uint16_t& flags)
{
    m_model.UpdateFlags(flags, !isHidden());
    Sync();
    if (m_model.GraphDue)
        ShowStatistics();
}

void TOviraParam::ShowStatsText(const QString& text)
{
    if (!StatsLabel)
        return;
    QString t = text;
    t.replace(QStringLiteral(", "), QStringLiteral("\n"));
    StatsLabel->setText(t);
}

void TOviraParam::ShowStatistics()
{
    ShowStatsText(m_model.Stats.StatsText);
    if (GraphImage) {
        m_model.Stats.WidenRange();
        if (!GraphArea->isHidden())
            GraphImage->update();
    }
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
    fixed.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.8));
    StatsLabel->setFont(fixed);
    StatsLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics fm(fixed);
    // A fixed size: new statistics only repaint the label.
    StatsLabel->setFixedSize(fm.horizontalAdvance(QStringLiteral("AVG:01234567890123")), 3 * fm.lineSpacing() + 2);
    GraphArea->setFixedHeight(std::max(35, 3 * fm.lineSpacing() + 6));
    ShowStatsText(QStringLiteral("MIN: 0, MAX: 0"));
    row->addWidget(StatsLabel, 0);
    GraphImage = new TMiniGraph(GraphArea, m_model.Stats);
    GraphImage->setObjectName(QStringLiteral("GraphImage"));
    row->addWidget(GraphImage, 2);
    GraphArea->hide();
    if (auto* col = qobject_cast<QVBoxLayout*>(layout()))
        col->addWidget(GraphArea);
}

void TOviraParam::CheckBoxChange(bool checked)
{
    if (!m_model.GraphEnabled)
        return;
    EnsureGraphArea();
    const int before = height();
    GraphArea->setVisible(checked);
    if (checked) {
        if (!m_model.Stats.StatsText.isEmpty())
            ShowStatsText(m_model.Stats.StatsText);
        GraphImage->update();
    }
    if (layout())
        layout()->activate();
    updateGeometry();
    if (parentWidget() && parentWidget()->layout())
        parentWidget()->layout()->activate();
    if (height() != before)
        RestackRows(Index());
}

void TOviraParam::SetFontSize(int size)
{
    for (QWidget* w : {static_cast<QWidget*>(NameLabel), static_cast<QWidget*>(SecondLabel),
                       static_cast<QWidget*>(EntryCaptionLabel), static_cast<QWidget*>(UnitLabel),
                       static_cast<QWidget*>(ValueLabel), static_cast<QWidget*>(ValueEdit)})
        SetLabelFont(w, size);
}

void TOviraParam::SetAlternate(int alternate)
{
    m_alternate = alternate & 1;
    QPalette p = palette();
    p.setColor(QPalette::Window, m_alternate ? QColor(0xD0, 0xD0, 0xD0) : QColor(Qt::white));
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

void TOviraParam::RestackRows(int index)
{
    if (!Rows || index < 0 || index >= static_cast<int>(Rows->size()))
        return;
    int shade = (*Rows)[static_cast<size_t>(index)]->Alternate();
    for (size_t i = static_cast<size_t>(index); i < Rows->size(); ++i) {
        TOviraParam* r = (*Rows)[i];
        r->SetAlternate(shade);
        if (!r->isHidden())
            shade ^= 1;
    }
}

bool TOviraParam::IdentifierText(QString& out) const
{
    out = pivotra::IdentifierText(m_model.Number);
    return true;
}

void TOviraParam::PrimaryButtonClick()
{
    m_model.PressPrimary();
}

void TOviraParam::SecondaryButtonClick()
{
    m_model.PressSecondary();
}

void TOviraParam::StepButtonClick(bool plus)
{
    m_model.StepButton(plus);
    Sync();
}

void TOviraParam::EditChangeTracking(const QString& text)
{
    m_model.EditChanged(text);
}

// ---------------------------------------------------------------- mini graph

TMiniGraph::TMiniGraph(QWidget* parent, const TParamStatistics& stats) : QWidget(parent), m_stats(stats)
{
    setMinimumSize(60, 35);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TMiniGraph::paintEvent(QPaintEvent*)
{
    // Transparent: the row's shade stays under the bars.
    const MiniGraphPicture pic = m_stats.MiniGraph(width(), height());
    if (pic.bars.empty())
        return;
    QPainter p(this);
    for (const MiniGraphBar& bar : pic.bars) {
        QPen pen(QColor::fromRgba(bar.outline));
        pen.setWidthF(1);
        p.setPen(pen);
        p.setBrush(QColor::fromRgba(bar.fill));
        p.drawPolygon(bar.corners.data(), static_cast<int>(bar.corners.size()));
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(0, pic.base), QPointF(pic.width, pic.base));
}

// ---------------------------------------------------------------- panel

TOviraParam2::TOviraParam2(QWidget* owner, int panelIndex) : QFrame(owner), m_index(panelIndex)
{
    setObjectName(QStringLiteral("AParam2_%1").arg(panelIndex));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    QPalette p = palette();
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
    txtFirst->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    col->addWidget(txtFirst, 1);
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
    const int px = std::clamp(height() / 4, 14, 60);
    if (f.pixelSize() != px) {
        f.setPixelSize(px);
        txtResult->setFont(f);
    }
}

void TOviraParam2::Compose()
{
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
    SetLabelFont(txtFirst, size);
}

} // namespace pivotra
