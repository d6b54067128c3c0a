/*
 * Drives the parameter tabs of the connection window: tab switches, the searchable selection list
 * and its counts, switch-all, copy, pause, and the live graph with its legend and settings dialog.
 * The constructor finds the window's widgets by object name and wires only those it finds. The
 * graph's path is as follows. SetupGraphChannels maps the first shown, analysed, titled rows to
 * channel slots, makes a LiveGraph store, and sends each slot's record to the graph module.
 * FeedGraph adds a row stamped with the elapsed time, less the paused time, at each call, and
 * PaintGraph has the image's host paint that store. The settings dialog is made on first use and
 * read back when it closes.
 */
#include "pivotra/ui/ParamTabs.h"
#include "common/ui/SurfaceColours.h"
#include "device/DConfiguration.h"
#include "pivotra/Lang.h"
#include "pivotra/LiveGraph.h"
#include "pivotra/Ovira.h"
#include "pivotra/ParamSelectionModel.h"
#include "pivotra/ParamStatistics.h"
#include "pivotra/ui/CheckBoxItem.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/GraphImage.h"
#include "pivotra/ui/GraphSetForm.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/OviraParam.h"
#include "pivotra/ui/ParamRowList.h"
#include "platform/tick.h"
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <new>

namespace pivotra {

// Shared by every instance. 1 means the next press of switch-all shows every value row, and the
// bulb is then drawn lit.
int TParamTabs::SwitchAllState = 0;

namespace {

// The switch-all button's picture: a bulb, lit or not.
QIcon LightbulbIcon(bool on)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    p.setBrush(on ? QColor(0xFF, 0xD7, 0x00) : QColor(0xE0, 0xE0, 0xE0));
    p.drawEllipse(QRectF(7, 3, 18, 18));
    p.setBrush(QColor(0x90, 0x90, 0x90));
    p.drawRect(QRectF(12, 21, 8, 7));
    if (on) {
        p.setPen(QPen(QColor(0xFF, 0xA5, 0x00), 1.5));
        p.drawLine(QPointF(2, 12), QPointF(5, 12));
        p.drawLine(QPointF(27, 12), QPointF(30, 12));
        p.drawLine(QPointF(6, 3), QPointF(8, 5));
        p.drawLine(QPointF(26, 3), QPointF(24, 5));
    }
    return QIcon(pm);
}

// A channel's limit as the painter keeps it: whole, within the 32-bit range.
int32_t ChannelLimit(double v)
{
    return int32_t(std::clamp(std::trunc(v), -2.0e9, 2.0e9));
}

} // namespace

// Three columns across the panel with an 8 px margin on each side. For example, a width of 316
// gives w = 100, and index 4 (column 1) stands at x 108 with width 95. The caller puts index / 3
// on its line.
LegendPlace LegendLabelPlace(int panelWidth, int index)
{
    const int w = (panelWidth - 16) / 3;
    return {w * (index % 3) + 8, w - 5};
}

// A decimal comma is read as a point. A text that does not parse or is not finite gives 0: " 12,5
// " gives 12.5 and "---" gives 0.
float GraphValueOf(const QString& valueText)
{
    QString t = valueText.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

// The time source is called through the member Tick. When a row is shown or hidden in the
// selection model, the row list is laid out again and the counts are redone.
TParamTabs::TParamTabs(TfrmInitComm& form) : QObject(&form), m_form(form)
{
    Tick = platform::GetTickCount;
    m_tabs = form.findChild<QTabWidget*>(QStringLiteral("paramTabs"));
    m_image = dynamic_cast<TGraphImage*>(form.findChild<QWidget*>(QStringLiteral("imgGraph")));
    m_list = form.findChild<QListView*>(QStringLiteral("lv_paramSelection"));
    m_selection = new TParamSelectionModel(this);
    m_selection->OnShownChanged = [this](TParamRow*) {
        if (m_form.RowList())
            m_form.RowList()->RowsChanged();
        UpdateSelectionCounts();
    };
    if (m_list) {
        m_list->setModel(m_selection);
        m_list->setItemDelegate(new TCheckBoxItemDelegate(m_list));
        m_list->setUniformItemSizes(true);
    }
    if (m_tabs) {
        m_lastTab = m_tabs->currentIndex();
        connect(m_tabs, &QTabWidget::currentChanged, this, &TParamTabs::paramTabsChange);
    }
    if (auto* b = form.findChild<QPushButton*>(QStringLiteral("btnParamPause")))
        connect(b, &QPushButton::toggled, this, &TParamTabs::btnParamPauseClick);
    auto button = [&](const char* name, void (TParamTabs::*handler)()) {
        if (auto* b = form.findChild<QPushButton*>(QLatin1String(name)))
            connect(b, &QPushButton::clicked, this, handler);
    };
    button("btnGraphZoomPlus", &TParamTabs::btnGraphZoomPlusClick);
    button("btnGraphZoomMinus", &TParamTabs::btnGraphZoomMinusClick);
    button("btnGraphSetup", &TParamTabs::btnGraphSetupClick);
    button("btnParamOnOfAll", &TParamTabs::btnParamOnOfAllClick);
    button("btnParamCopy", &TParamTabs::btnParamCopyClick);
    if (auto* search = form.findChild<QLineEdit*>(QStringLiteral("paramSelectionSearch")))
        connect(search, &QLineEdit::textEdited, this, &TParamTabs::paramSelectionSearchTyping);
    if (auto* b = form.findChild<QAbstractButton*>(QStringLiteral("btnParamOnOfAll")))
        b->setIcon(LightbulbIcon(SwitchAllState == 1));
    if (m_image) {
        m_image->OnMouseDown = [this](QMouseEvent* e) { imgGraphMouseDown(e); };
        m_image->OnMouseMove = [this](QMouseEvent* e) { imgGraphMouseMove(e); };
        m_image->OnMouseUp = [this](QMouseEvent*) { imgGraphMouseUp(); };
        m_image->OnMouseLeave = [this] { imgGraphMouseLeave(); };
        m_image->OnResized = [this] {
            if (m_image->isVisible())
                PaintGraph();
        };
        GraphSetForm(&m_image->Host());
    }
    // The window's graph: black with white lines and a grid, 12.8 s wide.
    GraphSetStyle({0xFF000000, 0xFFFFFFFF, 1});
    GraphSetSampleCount(128);
    GraphSetReady(1);
    if (QWidget* legend = form.findChild<QWidget*>(QStringLiteral("pnlLegend")))
        legend->installEventFilter(this);
    // The zoom and setup buttons stay off until channels are set up.
    SetGraphButtons(false);
}

// The graph image (and with it the painter's host) goes with the window's
// widgets, which may be gone already; it signs itself off the painter.
TParamTabs::~TParamTabs() = default;

// Made once and kept. finished fires for both OK and cancel, so GraphSettingsClosed checks OKFlag
// itself.
TfrmGraphSet* TParamTabs::GraphSettings()
{
    if (!m_graphSet) {
        m_graphSet = new TfrmGraphSet(&m_form);
        m_graphSet->setWindowModality(Qt::WindowModal);
        connect(m_graphSet, &QDialog::finished, this, [this](int) { GraphSettingsClosed(); });
    }
    return m_graphSet;
}

// Maps a channel slot to its screen row. It gives nullptr for a slot beyond m_channelCount (which
// is 0 after FreeGraph) and for a stored index that no longer falls within the rows.
TParamRow* TParamTabs::ChannelRow(int i) const
{
    if (i < 0 || i >= m_channelCount)
        return nullptr;
    const int r = m_channelRow[size_t(i)];
    const TParamRows& rows = m_form.Screen.Rows;
    return r >= 0 && r < int(rows.size()) ? rows[size_t(r)] : nullptr;
}

bool TParamTabs::IsCurrentTab(const char* name) const
{
    return m_tabs && m_tabs->currentWidget() && m_tabs->currentWidget()->objectName() == QLatin1String(name);
}

// ---------------------------------------------------------------- tabs

void TParamTabs::paramTabsChange(int index)
{
    if (!m_tabs || index == m_lastTab)
        return;
    QWidget* before = m_tabs->widget(m_lastTab);
    m_lastTab = index;
    QWidget* now = m_tabs->widget(index);
    const bool enteringSelection = now && now->objectName() == QLatin1String("tabParamSelection");
    if (enteringSelection) {
        if (auto* search = m_form.findChild<QLineEdit*>(QStringLiteral("paramSelectionSearch")))
            search->clear();
        FillSelectionList();
    }
    if (before && before->objectName() == QLatin1String("tabParamSelection") && m_form.RowList())
        m_form.RowList()->RowsChanged();
    if (enteringSelection)
        UpdateSelectionCounts();
    if (now && now->objectName() == QLatin1String("tabParamGraph")) {
        SetGraphButtons(false);
        m_form.GraphSetUp = true;
        PaintGraph();
    }
}

// ---------------------------------------------------------------- selection list

void TParamTabs::FillSelectionList()
{
    auto* search = m_form.findChild<QLineEdit*>(QStringLiteral("paramSelectionSearch"));
    m_selection->Fill(m_form.Screen.Rows, search ? search->text() : QString());
    UpdateSelectionCounts();
}

void TParamTabs::ClearSelection()
{
    m_selection->Clear();
}

// The %d in each language text takes the count.
void TParamTabs::UpdateSelectionCounts()
{
    auto set = [&](const char* name, int text, int n) {
        if (auto* l = m_form.findChild<QLabel*>(QLatin1String(name)))
            l->setText(GetLangText(text).replace(QStringLiteral("%d"), QString::number(n)));
    };
    set("lblParamSelected", 140, m_selection->SelectedCount());
    set("lblParamShown", 141, m_selection->rowCount());
    set("lblParamCount", 142, m_selection->TotalCount());
}

void TParamTabs::paramSelectionSearchTyping()
{
    FillSelectionList();
}

// Only value rows change. They take the state from before the toggle, so a press with the state at
// 1 shows them all and leaves the state at 0.
void TParamTabs::btnParamOnOfAllClick()
{
    for (TParamRow* row : m_form.Screen.Rows)
        if (row->ItemType() == ITEM_VALUE_ROW)
            row->Shown = SwitchAllState == 1;
    if (m_form.RowList())
        m_form.RowList()->RowsChanged();
    SwitchAllState = SwitchAllState == 1 ? 0 : 1;
    if (auto* b = m_form.findChild<QAbstractButton*>(QStringLiteral("btnParamOnOfAll")))
        b->setIcon(LightbulbIcon(SwitchAllState == 1));
    FillSelectionList();
}

// The sort and unique leave each picked row only once. Each line ends in CRLF: a row "Speed" with
// unit "km/h" gives "Speed [km/h]\r\n", and a row without a unit gives its name alone.
QString TParamTabs::SelectionCopyText() const
{
    // The picked items in list order, or every item the search left when
    // none is picked; each as its name and unit in brackets, one a line.
    std::vector<int> items;
    if (m_list && m_list->selectionModel()) {
        for (const QModelIndex& i : m_list->selectionModel()->selectedIndexes())
            items.push_back(i.row());
        std::sort(items.begin(), items.end());
        items.erase(std::unique(items.begin(), items.end()), items.end());
    }
    if (items.empty())
        for (int i = 0; i < m_selection->rowCount(); ++i)
            items.push_back(i);
    QString text;
    for (int i : items) {
        const TParamRow* row = m_selection->RowAt(i);
        if (!row)
            continue;
        QString line = row->GetTitle();
        if (!row->GetUnit().isEmpty())
            line += QStringLiteral(" [") + row->GetUnit() + QLatin1Char(']');
        text += line + QStringLiteral("\r\n");
    }
    return text;
}

void TParamTabs::btnParamCopyClick()
{
    // The clipboard is cleared before the new text is set.
    QClipboard* clip = QApplication::clipboard();
    clip->clear();
    clip->setText(SelectionCopyText());
}

// ---------------------------------------------------------------- pause

void TParamTabs::btnParamPauseClick(bool down)
{
    const uint32_t now = Tick();
    if (down) {
        m_pauseStart = now;
        return;
    }
    if (m_pauseStart != -1)
        m_pausedTotal += now - uint32_t(m_pauseStart);
    m_pauseStart = -1;
}

// ---------------------------------------------------------------- graph

void TParamTabs::SetGraphButtons(bool enabled)
{
    for (const char* name : {"btnGraphZoomPlus", "btnGraphZoomMinus", "btnGraphSetup"})
        if (QWidget* w = m_form.findChild<QWidget*>(QLatin1String(name)))
            w->setEnabled(enabled);
}

// The full text is kept in a property, so layParamGraphResize can shorten it again for each new
// width.
void TParamTabs::SetLegend(int i, const QString& text, uint32_t color)
{
    if (auto* l = m_form.findChild<QLabel*>(QStringLiteral("lblLegend%1").arg(i))) {
        // The whole name; the label shows what fits and the rest as a hint.
        l->setProperty("fullText", text);
        l->setToolTip(text);
        l->setText(text);
    }
    ApplyChannelColor(i, color);
}

void TParamTabs::ApplyChannelColor(int i, uint32_t color)
{
    // The channel's colour, lightened where it would not read on the black
    // legend (brown, dark blue).
    if (auto* l = m_form.findChild<QLabel*>(QStringLiteral("lblLegend%1").arg(i)))
        l->setStyleSheet(QStringLiteral("color: %1;")
                             .arg(velstra::ReadableShadeOn(QColor::fromRgba(color).toRgb(), Qt::black).name(QColor::HexRgb)));
}

// The module takes the bitmap's size before each paint. The store may be null, and the host then
// paints with no data.
void TParamTabs::PaintGraph()
{
    if (!m_image)
        return;
    const QSize s = m_image->SizeBitmap();
    GraphSetWidth(s.width());
    GraphSetHeight(s.height());
    m_image->Host().SetStore(m_store.get());
    m_image->Host().Paint(GraphModule());
    m_image->update();
}

// The host's pointer is cleared because the store it pointed to has just been freed.
void TParamTabs::FreeGraph()
{
    m_store.reset();
    m_channelCount = 0;
    if (m_image)
        m_image->Host().SetStore(nullptr);
}

// Slots fill in row order with shown rows that are analysed and have a title, up to
// kGraphChannels. With none, it returns true when no row was shown at all and false when rows were
// shown but none could be drawn.
bool TParamTabs::SetupGraphChannels()
{
    FreeGraph();
    if (m_image) {
        const QSize s = m_image->SizeBitmap();
        GraphSetWidth(s.width());
        GraphSetHeight(s.height());
    }
    bool anyShown = false;
    int n = 0;
    const TParamRows& rows = m_form.Screen.Rows;
    for (size_t i = 0; i < rows.size() && n < kGraphChannels; ++i) {
        const TParamRow* row = rows[i];
        if (!row->IsShown())
            continue;
        anyShown = true;
        if (row->Analysed() && !row->GetTitle().isEmpty())
            m_channelRow[size_t(n++)] = int(i);
    }
    TfrmGraphSet* set = GraphSettings();
    if (n == 0) {
        SetGraphButtons(false);
        GraphSetReady(0);
        layParamGraphResize();
        PaintGraph();
        return !anyShown;
    }
    SetGraphButtons(true);
    // A failed store leaves the graph not ready and shows an error. Error code 1 gets the same
    // message as running out of memory. The function still returns true.
    try {
        m_store = std::make_unique<LiveGraph>(n, 100);
    } catch (const LiveGraph::LiveGraphExeption& e) {
        m_store.reset();
        GraphSetReady(0);
        PaintGraph();
        ShowMessageDialog(GetLangText(e.code == 1 ? 90 : 105), GetLangText(95), DIALOG_ERROR);
        return true;
    } catch (const std::bad_alloc&) {
        m_store.reset();
        GraphSetReady(0);
        PaintGraph();
        ShowMessageDialog(GetLangText(90), GetLangText(95), DIALOG_ERROR);
        return true;
    }
    m_channelCount = n;
    // Time starts again from now with no pause, so the first row is stamped near 0.
    m_graphStart = Tick();
    m_pausedTotal = 0;
    if (m_form.Config)
        set->LoadColors(m_form.Config->IniFile);
    // Every slot is set, including unused ones: those are hidden, their legend shows "---", and
    // their group in the dialog is disabled. The predefined choice can be picked only where the
    // row's statistics are predefined. Numeric rows get style 1.
    for (int i = 0; i < kGraphChannels; ++i) {
        const QString ch = QString::number(i + 1);
        auto* group = set->findChild<QGroupBox*>(QStringLiteral("gbCH") + ch);
        auto* predef = set->findChild<QRadioButton*>(QStringLiteral("rbPredefCH") + ch);
        auto* autoRange = set->findChild<QRadioButton*>(QStringLiteral("rbAutoCH") + ch);
        auto* custom = set->findChild<QRadioButton*>(QStringLiteral("rbCustomCH") + ch);
        const uint32_t color = set->Colors[size_t(i)];
        graph_chanel_t rec;
        if (i < n) {
            const TParamRow* row = rows[size_t(m_channelRow[size_t(i)])];
            const TParamStatistics& st = row->Statistics();
            rec.shown = 1;
            rec.color = color;
            rec.min = ChannelLimit(st.Minimum);
            rec.max = ChannelLimit(st.Maximum);
            rec.style = row->NumberKind() != NUMBER_NONE ? 1 : 0;
            switch (st.RangeFromDictionary) {
            case RANGE_PREDEFINED:
                predef->setEnabled(true);
                predef->setChecked(true);
                break;
            case RANGE_CUSTOM:
                custom->setChecked(true);
                predef->setEnabled(false);
                break;
            default:
                autoRange->setChecked(true);
                predef->setEnabled(false);
                break;
            }
            group->setEnabled(true);
            GraphSetChannel(row->GetUnit(), i, rec);
            SetLegend(i, row->GetTitle(), color);
        } else {
            rec.shown = 0;
            rec.color = color;
            GraphSetChannel(QString(), i, rec);
            SetLegend(i, QStringLiteral("---"), color);
            group->setEnabled(false);
        }
    }
    GraphSetSampleCount(128);
    GraphSetReady(1);
    layParamGraphResize();
    return true;
}

// With no store, the graph is marked not ready and painted empty.
void TParamTabs::FeedGraph()
{
    if (!m_store) {
        GraphSetReady(0);
        PaintGraph();
        return;
    }
    // Milliseconds become tenths of a second. For example, a start at 10000, now at 13550 and 1000
    // paused give 2550, stamped as 25.
    const uint32_t elapsed = Tick() - m_graphStart - m_pausedTotal;
    m_store->AddRow(int32_t(elapsed / 100));
    for (int i = 0; i < m_channelCount; ++i) {
        const TParamRow* row = ChannelRow(i);
        if (!row)
            continue;
        // Numeric rows go in as parsed values, and the others as their state text.
        if (row->NumberKind() != NUMBER_NONE)
            m_store->SetValue(i, GraphValueOf(row->GetValue()));
        else
            m_store->SetState(i, row->GetValue());
        const TParamStatistics& st = row->Statistics();
        // The range follows the statistics at each feed, widened to whole numbers: a maximum of
        // 97.2 gives 98 and a minimum of -0.4 gives -1.
        GraphSetChannelMax(i, float(std::ceil(st.Maximum)));
        GraphSetChannelMin(i, float(std::floor(st.Minimum)));
    }
    // The offset is the oldest row's time, so the graph scrolls with the data.
    if (m_store->GetRowCount() > 0)
        GraphSetOffset(m_store->GetTime(0));
    PaintGraph();
}

// Halving the sample count narrows the span shown: 128 gives 64. The store's length follows, so it
// keeps what is drawn.
void TParamTabs::btnGraphZoomPlusClick()
{
    GraphSetSampleCount(GraphGetSampleCount() / 2);
    if (m_store)
        m_store->SetLength(GraphGetSampleCount());
    PaintGraph();
}

void TParamTabs::btnGraphZoomMinusClick()
{
    GraphSetSampleCount(GraphGetSampleCount() * 2);
    if (m_store)
        m_store->SetLength(GraphGetSampleCount());
    PaintGraph();
}

// The right button drags in mode 2 and any other button in mode 1. The cursor then follows the
// mouse until the button is released or the mouse leaves.
void TParamTabs::imgGraphMouseDown(QMouseEvent* event)
{
    m_dragging = true;
    m_dragMode = event->button() == Qt::RightButton ? 2 : 1;
    GraphSetCursor(int(event->position().x()), m_dragMode);
    PaintGraph();
}

void TParamTabs::imgGraphMouseMove(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    GraphSetCursor(int(event->position().x()), m_dragMode);
    PaintGraph();
}

void TParamTabs::imgGraphMouseUp()
{
    m_dragging = false;
}

void TParamTabs::imgGraphMouseLeave()
{
    m_dragging = false;
}

// The labels stand three to a line. Each line is the font's height plus 2 px below the one before,
// starting 4 px down. The text is shortened again from the full text, and the width is kept at
// least 0 for a narrow panel.
void TParamTabs::layParamGraphResize()
{
    QWidget* legend = m_form.findChild<QWidget*>(QStringLiteral("pnlLegend"));
    if (!legend)
        return;
    for (int i = 0; i < kGraphChannels; ++i) {
        auto* l = legend->findChild<QLabel*>(QStringLiteral("lblLegend%1").arg(i));
        if (!l)
            continue;
        const LegendPlace p = LegendLabelPlace(legend->width(), i);
        const int h = l->fontMetrics().height();
        l->setGeometry(p.x, 4 + (i / 3) * (h + 2), std::max(0, p.width), h);
        const QString full = l->property("fullText").isValid() ? l->property("fullText").toString() : l->text();
        l->setText(l->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, p.width)));
    }
}

bool TParamTabs::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("pnlLegend"))
        layParamGraphResize();
    return QObject::eventFilter(watched, event);
}

// The boxes get the limits the graph module holds now, so the dialog opens with what is drawn.
// open() returns at once.
void TParamTabs::btnGraphSetupClick()
{
    TfrmGraphSet* set = GraphSettings();
    for (int p = 0; p < kGraphChannels; ++p) {
        graph_chanel_t c;
        GraphGetChannel(p, c);
        const QString ch = QString::number(p + 1);
        set->findChild<QLineEdit*>(QStringLiteral("txtLowCH") + ch)->setText(QString::number(c.min));
        set->findChild<QLineEdit*>(QStringLiteral("txtHighCH") + ch)->setText(QString::number(c.max));
    }
    // Shown without waiting; the answer comes when it closes.
    set->open();
}

// Only an OK does anything. Every slot takes its colour, while unused or disabled slots keep their
// limits. The chosen range is written into the row's own statistics, which FeedGraph reads at each
// feed, so the choice lasts. Automatic turns the auto flags on and leaves the limits as they are;
// predefined takes the dictionary's limits.
void TParamTabs::GraphSettingsClosed()
{
    TfrmGraphSet* set = m_graphSet;
    if (!set || !set->OKFlag)
        return;
    for (int p = 0; p < kGraphChannels; ++p) {
        const QString ch = QString::number(p + 1);
        const uint32_t color = set->Colors[size_t(p)];
        graph_chanel_t c;
        const QString name = GraphGetChannel(p, c);
        c.color = color;
        ApplyChannelColor(p, color);
        auto* group = set->findChild<QGroupBox*>(QStringLiteral("gbCH") + ch);
        TParamRow* row = ChannelRow(p);
        if (!group || !group->isEnabled() || !row) {
            GraphSetChannel(name, p, c);
            continue;
        }
        TParamStatistics& st = row->Statistics();
        if (set->findChild<QRadioButton*>(QStringLiteral("rbCustomCH") + ch)->isChecked()) {
            int lo = 0, hi = 0;
            // The dialog let OK through only with whole numbers here.
            TfrmGraphSet::ReadWholeNumber(set->findChild<QLineEdit*>(QStringLiteral("txtLowCH") + ch)->text(), &lo);
            TfrmGraphSet::ReadWholeNumber(set->findChild<QLineEdit*>(QStringLiteral("txtHighCH") + ch)->text(), &hi);
            st.RangeFromDictionary = RANGE_CUSTOM;
            st.AutoMin = st.AutoMax = false;
            st.Minimum = lo;
            st.Maximum = hi;
        } else if (set->findChild<QRadioButton*>(QStringLiteral("rbAutoCH") + ch)->isChecked()) {
            st.RangeFromDictionary = RANGE_AUTOMATIC;
            st.AutoMin = st.AutoMax = true;
        } else {
            st.RangeFromDictionary = RANGE_PREDEFINED;
            st.AutoMin = st.AutoMax = false;
            st.Minimum = st.DictMin;
            st.Maximum = st.DictMax;
        }
        c.min = ChannelLimit(st.Minimum);
        c.max = ChannelLimit(st.Maximum);
        GraphSetChannel(name, p, c);
    }
    PaintGraph();
}

} // namespace pivotra
