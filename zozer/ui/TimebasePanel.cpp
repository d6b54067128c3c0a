/*
 * Builds the timebase and trigger tool window and keeps it in step with a shared TZozerParam. The
 * constructor creates the widgets, lays them out, connects each control to its handler, and fixes
 * the panel's size. Refresh copies the parameters under SPmutex into the controls. It refills the
 * lists when the timebase table pointer, its row count or the channel count differs from what
 * FillLists last recorded. The handlers write the user's choice into the same parameters under
 * SPmutex and set SendSettings to 1 to ask for it to be sent. The run/stop state is an atomic that
 * is switched with compare-exchange.
 */
#include "zozer/ui/TimebasePanel.h"
#include "zozer/Lang.h"
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zozer {

namespace {

// The edge glyph: a rising edge when `rising`, else a falling one.
QPixmap EdgeGlyph(bool rising, qreal dpr)
{
    // The glyph is drawn in 18x14 logical units on a pixmap scaled by the device pixel ratio, so
    // at dpr 2 it is 36x28 device pixels and stays sharp.
    const QSize size(18, 14);
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    // Y grows downward, so lo=12 is near the bottom and hi=2 near the top; a rising edge runs from
    // y 12 to y 2 at x 9.
    const qreal lo = 12, hi = 2;
    const qreal a = rising ? lo : hi, b = rising ? hi : lo;
    QPolygonF line;
    line << QPointF(1, a) << QPointF(9, a) << QPointF(9, b) << QPointF(17, b);
    p.drawPolyline(line);
    // The arrow on the edge.
    const qreal mid = 7, dir = rising ? -1 : 1;
    // For a rising edge dir is -1, so both strokes end at y 10 below the tip at (9,7) and the
    // chevron points up; for a falling edge they end at y 4 and it points down.
    p.drawLine(QPointF(9, mid), QPointF(6.5, mid - 3 * dir));
    p.drawLine(QPointF(9, mid), QPointF(11.5, mid - 3 * dir));
    return pm;
}

// A sunken, centred plain-text readout whose minimum width fits "-100.0 %", the widest value the
// level and pretrigger formatters produce.
QLabel* ReadOut(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("-100.0 %")) + 10);
    return l;
}

QLabel* Caption(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// autoDefault is off so that focusing the button does not make it the default button that takes
// the Enter key.
QPushButton* ModeButton(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QToolButton* SmallToolButton(const char* name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// Integer division truncates at each step: 2,500,000 Hz gives k=2500 and "2 MS", 999,999 Hz gives
// "999 kS", and anything below 1000 Hz gives "0 kS".
QString SampleRateText(uint32_t hz)
{
    const uint32_t k = hz / 1000;
    if (k < 1000)
        return QStringLiteral("%1 kS").arg(k);
    return QStringLiteral("%1 MS").arg(k / 1000);
}

QString TriggerLevelText(int32_t level)
{
    // The factor is 1/512, so level 512 shows 0.0 %, 768 shows 50.0 % and 0 shows -100.0 %; the
    // result is clamped to ±100 %.
    const double v = std::clamp((double(level) - 512.0) * 0.001953125, -1.0, 1.0);
    return QString::asprintf("%4.1f %%", v * 100.0);
}

QString PretriggerText(int32_t pretrigger, uint32_t samplesPerScreen)
{
    // Pretrigger is scaled so that half a screen reads 0 %: with 1000 samples, pretrigger 500
    // gives 100-100=0 % and 0 gives -100 %. With zero samples the raw value minus 100 is shown
    // instead of dividing by zero.
    const double p = samplesPerScreen ? double(pretrigger) * 200.0 / double(samplesPerScreen) : double(pretrigger);
    return QString::asprintf("%4.1f %%", p - 100.0);
}

TfrmTimebaseSet::TfrmTimebaseSet(QWidget* parent)
    : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("frmTimebaseSet"));
    // Only the title bar is shown, with no system buttons, and closing hides the window instead of
    // deleting it, so the member pointers stay valid.
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("pnlTimebase"));

    cmbRange = new QComboBox(m_body);
    cmbRange->setObjectName(QStringLiteral("cmbRange"));
    cmbRange->setMinimumContentsLength(6);
    btnRangeUp = SmallToolButton("btnRangeUp", m_body);
    btnRangeUp->setArrowType(Qt::UpArrow);
    btnRangeDown = SmallToolButton("btnRangeDown", m_body);
    btnRangeDown->setArrowType(Qt::DownArrow);
    btnStop = ModeButton("btnStop", m_body);
    btnStop->setText(QStringLiteral("RUN"));
    lblRate = Caption("lblRate", m_body);
    pnlRate = ReadOut("pnlRate", m_body);
    btnAuto = ModeButton("btnAuto", m_body);
    btnNormal = ModeButton("btnNormal", m_body);
    btnSingle = ModeButton("btnSingle", m_body);
    btnFree = ModeButton("btnFree", m_body);

    GroupBox1 = new QGroupBox(QStringLiteral("Trigger"), m_body);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    cmbTrigChannel = new QComboBox(GroupBox1);
    cmbTrigChannel->setObjectName(QStringLiteral("cmbTrigChannel"));
    pnlTrigEdge = SmallToolButton("pnlTrigEdge", GroupBox1);
    // Checked means rising edge (TrigEdge 0), as Refresh and pnlTrigEdgeClick set it.
    pnlTrigEdge->setCheckable(true);
    {
        // Down shows the rising edge, up the falling one; the disabled
        // forms come from the style.
        QIcon icon;
        const qreal dpr = devicePixelRatioF();
        icon.addPixmap(EdgeGlyph(true, dpr), QIcon::Normal, QIcon::On);
        icon.addPixmap(EdgeGlyph(false, dpr), QIcon::Normal, QIcon::Off);
        pnlTrigEdge->setIcon(icon);
        pnlTrigEdge->setIconSize(QSize(18, 14));
    }
    lblLevel = Caption("lblLevel", GroupBox1);
    pnlLevel = ReadOut("pnlLevel", GroupBox1);
    btnLevelDef = SmallToolButton("btnLevelDef", GroupBox1);
    btnLevelDef->setText(QStringLiteral("0"));
    lblPretrig = Caption("lblPretrig", GroupBox1);
    pnlPretrig = ReadOut("pnlPretrig", GroupBox1);
    btnPretrigDef = SmallToolButton("btnPretrigDef", GroupBox1);
    btnPretrigDef->setText(QStringLiteral("0"));

    // The panel keeps its design width: three rows and the trigger group of
    // three, in the slightly smaller font of the tool panels. It stands
    // left of the channel column or in the row below the views, and is no
    // higher than the horizontal channel panel with its margin.
    QFont small = m_body->font();
    // One point smaller than the inherited font, but never under 6 points; a pixel-sized font
    // reports -1 here and so also ends at 6.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.0));
    m_body->setFont(small);
    const QFontMetrics fm(small);
    // Push buttons are as wide as their text needs, not the style's usual
    // width; the texts are set below, the widths once they are known.
    for (QPushButton* b : {btnAuto, btnNormal, btnSingle, btnFree})
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    for (QLabel* l : {pnlRate, pnlLevel, pnlPretrig})
        l->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("-100.0 %")) + 8);
    // This overrides the length of 6 set at creation; the range list only needs room for short
    // texts such as "500ms".
    cmbRange->setMinimumContentsLength(5);
    cmbRange->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbTrigChannel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbTrigChannel->setMinimumContentsLength(6);

    auto* v = new QVBoxLayout(m_body);
    v->setContentsMargins(3, 2, 3, 2);
    v->setSpacing(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(cmbRange, 1);
    top->addWidget(btnRangeUp);
    top->addWidget(btnRangeDown);
    v->addLayout(top);
    auto* rate = new QHBoxLayout;
    rate->setSpacing(4);
    rate->addWidget(lblRate);
    rate->addWidget(pnlRate, 1);
    rate->addSpacing(4);
    rate->addWidget(btnStop);
    v->addLayout(rate);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(2);
    for (QPushButton* b : {btnAuto, btnNormal, btnSingle, btnFree})
        modes->addWidget(b, 1);
    v->addLayout(modes);
    auto* g = new QGridLayout(GroupBox1);
    g->setContentsMargins(3, 1, 3, 2);
    g->setHorizontalSpacing(3);
    g->setVerticalSpacing(1);
    auto* source = new QHBoxLayout;
    source->setSpacing(2);
    source->addWidget(cmbTrigChannel, 1);
    source->addWidget(pnlTrigEdge);
    g->addLayout(source, 0, 0, 1, 3);
    g->addWidget(lblLevel, 1, 0);
    g->addWidget(pnlLevel, 1, 1);
    g->addWidget(btnLevelDef, 1, 2);
    g->addWidget(lblPretrig, 2, 0);
    g->addWidget(pnlPretrig, 2, 1);
    g->addWidget(btnPretrigDef, 2, 2);
    g->setColumnStretch(1, 1);
    v->addWidget(GroupBox1);
    setWidget(m_body);

    connect(btnRangeUp, &QToolButton::clicked, this, [this] { btnRangeUpClick(); });
    connect(btnRangeDown, &QToolButton::clicked, this, [this] { btnRangeDownClick(); });
    // activated fires only on a user choice, so the setCurrentIndex calls in Refresh and
    // StepTimebase do not come back here.
    connect(cmbRange, &QComboBox::activated, this, [this](int i) { cmbRangeSelect(i); });
    connect(pnlTrigEdge, &QToolButton::clicked, this, [this] { pnlTrigEdgeClick(); });
    connect(btnAuto, &QPushButton::clicked, this, [this] { btnAutoClick(); });
    connect(btnNormal, &QPushButton::clicked, this, [this] { btnNormalClick(); });
    connect(btnSingle, &QPushButton::clicked, this, [this] { btnSingleClick(); });
    connect(btnFree, &QPushButton::clicked, this, [this] { btnFreeClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(cmbTrigChannel, &QComboBox::activated, this, [this](int i) { cmbTrigChannelSelect(i); });
    connect(btnLevelDef, &QToolButton::clicked, this, [this] { btnLevelDefClick(); });
    connect(btnPretrigDef, &QToolButton::clicked, this, [this] { btnPretrigDefClick(); });

    // The order matters: FormShow sets the button texts that FitButtons then measures.
    FormShow();
    FitButtons();
    // Sized for the longest texts of either language.
    pnlRate->setText(QStringLiteral("999 kS"));
    pnlLevel->setText(QStringLiteral("-100.0 %"));
    pnlPretrig->setText(QStringLiteral("-100.0 %"));
    // The content keeps its design width unless its texts need more; the
    // MDI frame around it is fitted once it is shown (its title bar depends
    // on the area).
    m_body->setFixedSize(std::max(m_body->minimumSizeHint().width(), DesignWidth), m_body->sizeHint().height());
    adjustSize();
    pnlRate->clear();
    pnlLevel->clear();
    pnlPretrig->clear();
}

// Texts are set again on every show so a language change is picked up. The size limits are lifted
// so adjustSize can fit the frame around the fixed body, then the window is fixed to that size.
void TfrmTimebaseSet::showEvent(QShowEvent* event)
{
    FormShow();
    QMdiSubWindow::showEvent(event);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint());
}

void TfrmTimebaseSet::FitButtons()
{
    const QFontMetrics fm(m_body->font());
    for (QPushButton* b : {btnAuto, btnNormal, btnSingle, btnFree})
        b->setMinimumWidth(fm.horizontalAdvance(QString(b->text()).remove(QLatin1Char('&'))) + 10);
    // The width is fixed from "RUN" so the button keeps one width while its text switches between
    // "RUN" and "||".
    btnStop->setFixedWidth(fm.horizontalAdvance(QStringLiteral("RUN")) + 16);
}

void TfrmTimebaseSet::FormShow()
{
    setWindowTitle(GetLangText(56));
    lblLevel->setText(GetLangText(57));
    lblPretrig->setText(GetLangText(58));
    lblRate->setText(GetLangText(59));
    btnAuto->setText(GetLangText(35));
    btnNormal->setText(GetLangText(36));
    btnSingle->setText(GetLangText(37));
    btnFree->setText(GetLangText(38));
    btnAuto->setToolTip(GetLangText(137));
    btnNormal->setToolTip(GetLangText(138));
    btnSingle->setToolTip(GetLangText(139));
    btnFree->setToolTip(GetLangText(140));
    cmbRange->setToolTip(GetLangText(133));
    btnRangeUp->setToolTip(GetLangText(134));
    btnRangeDown->setToolTip(GetLangText(135));
    pnlRate->setToolTip(GetLangText(136));
    btnLevelDef->setToolTip(GetLangText(142));
    // Both reset buttons share one tooltip text.
    btnPretrigDef->setToolTip(GetLangText(142));
    pnlLevel->setToolTip(GetLangText(143));
    pnlPretrig->setToolTip(GetLangText(144));
    pnlTrigEdge->setToolTip(GetLangText(145));
    cmbTrigChannel->setToolTip(GetLangText(146));
    btnStop->setToolTip(GetLangText(141));
}

void TfrmTimebaseSet::SetParams(TZozerParam* params)
{
    m_params = params;
    if (m_params)
        FillLists();
}

// Snapshots the table pointer, row count and channel count under the lock, then records them for
// ListsOutdated. The range list stops at 31 rows or at the first row with a negative Code. Trigger
// channels are capped at ChannelMax and named from 1, while the list index stays 0-based.
void TfrmTimebaseSet::FillLists()
{
    const QSignalBlocker b1(cmbRange);
    const QSignalBlocker b2(cmbTrigChannel);
    cmbRange->clear();
    cmbTrigChannel->clear();
    if (!m_params)
        return;
    const TTimebaseRow* table = nullptr;
    int count = 0;
    uint32_t channels = 0;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        table = m_params->TimebaseTable;
        count = m_params->TimebaseCount;
        channels = m_params->ChannelCount;
    }
    m_filledTable = table;
    m_filledCount = count;
    m_filledChannels = channels;
    if (table) {
        for (int r = 0; r < std::min(count, 31) && table[r].Code >= 0; ++r)
            cmbRange->addItem(TZozerParam::FormatSI(table[r].SecPerDiv, 0) + QStringLiteral("s"));
    }
    for (uint32_t c = 1; c <= std::min<uint32_t>(channels, ChannelMax); ++c)
        cmbTrigChannel->addItem(QString::asprintf("Chan %d", int(c)));
}

// Reads the shared parameters without locking, so the caller must hold SPmutex, as Refresh does,
// and m_params must be non-null.
bool TfrmTimebaseSet::ListsOutdated() const
{
    return m_params->TimebaseTable != m_filledTable || m_params->TimebaseCount != m_filledCount ||
           m_params->ChannelCount != m_filledChannels;
}

void TfrmTimebaseSet::Refresh()
{
    // RefreshRequested is cleared again at the end, so any request raised while this update runs
    // counts as served.
    ++m_refreshes;
    RefreshRequested = false;
    if (!m_params)
        return;
    // While logging, the whole body is disabled and nothing else is updated.
    if (m_params->State.load() & StateLogging) {
        m_body->setEnabled(false);
        return;
    }
    m_body->setEnabled(true);
    bool outdated = false;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        outdated = ListsOutdated();
    }
    // The device's answer or an opened log may bring a new selection.
    if (outdated)
        FillLists();

    // All values are copied in one locked section so they belong to the same state; the widgets
    // are then updated outside the lock.
    int32_t timebase = 0, trigChannel = 0, level = 0, edge = 0, pretrigger = 0;
    uint32_t rate = 0, samples = 0;
    bool roll = false;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        timebase = m_params->TimebaseIndex;
        trigChannel = m_params->TrigChannel;
        rate = m_params->SampleRate;
        roll = m_params->RollMode != 0;
        level = m_params->TrigLevel;
        pretrigger = m_params->Pretrigger;
        samples = m_params->SamplesPerScreen;
        edge = m_params->TrigEdge;
    }
    btnStop->setText(m_params->State.load() == StateStopped ? QStringLiteral("||") : QStringLiteral("RUN"));
    {
        const QSignalBlocker b1(cmbRange);
        const QSignalBlocker b2(cmbTrigChannel);
        // An index outside the list, including the -1 from an empty list, clears the selection.
        cmbRange->setCurrentIndex(timebase >= 0 && timebase < cmbRange->count() ? timebase : -1);
        cmbTrigChannel->setCurrentIndex(trigChannel >= 0 && trigChannel < cmbTrigChannel->count() ? trigChannel
                                                                                                    : -1);
    }
    pnlRate->setText(SampleRateText(rate));
    // Roll mode allows only Free; the triggered modes and the whole trigger group are disabled.
    btnAuto->setEnabled(!roll);
    btnNormal->setEnabled(!roll);
    btnSingle->setEnabled(!roll);
    GroupBox1->setEnabled(!roll);
    btnFree->setEnabled(roll);
    ShowMode();
    pnlLevel->setText(TriggerLevelText(level));
    pnlPretrig->setText(PretriggerText(pretrigger, samples));
    {
        const QSignalBlocker b(pnlTrigEdge);
        pnlTrigEdge->setChecked(edge == 0);
    }
    RefreshRequested = false;
}

// Modes 0 to 3 map to Auto, Normal, Single and Free in button order; any other value leaves the
// colours as they are.
void TfrmTimebaseSet::ShowMode()
{
    if (!m_params)
        return;
    int32_t mode = 0;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        mode = m_params->TrigMode;
    }
    if (mode < 0 || mode > 3)
        return;
    QPushButton* buttons[4] = {btnAuto, btnNormal, btnSingle, btnFree};
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    for (int i = 0; i < 4; ++i) {
        QPalette pal = buttons[i]->palette();
        // The current mode in green, a shade darker than the desktop's green
        // so that it reads on the button's face as well as black does.
        const QColor c = i == mode ? QColor(0, 0x70, 0) : text;
        // Both the Active and Inactive groups are set so the current mode stays green when the
        // window loses focus.
        pal.setColor(QPalette::Active, QPalette::ButtonText, c);
        pal.setColor(QPalette::Inactive, QPalette::ButtonText, c);
        buttons[i]->setPalette(pal);
    }
}

// request is either StepUp/StepDown or a list index, and TZozerParam::StepTimebase decides whether
// it is taken. A refused list choice puts the combo back on the current index and leaves
// SendSettings unchanged. From the arrow buttons, SendSettings becomes 1 if the step changed the
// timebase and 0 otherwise.
void TfrmTimebaseSet::StepTimebase(int request, bool fromList)
{
    if (!m_params)
        return;
    bool changed = false;
    int32_t current = 0;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        changed = m_params->StepTimebase(request);
        current = m_params->TimebaseIndex;
    }
    if (fromList) {
        if (changed) {
            m_params->SendSettings = 1;
        } else {
            const QSignalBlocker b(cmbRange);
            cmbRange->setCurrentIndex(current >= 0 && current < cmbRange->count() ? current : -1);
        }
        return;
    }
    m_params->SendSettings = changed ? 1 : 0;
}

void TfrmTimebaseSet::btnRangeUpClick()
{
    StepTimebase(StepUp, false);
}

void TfrmTimebaseSet::btnRangeDownClick()
{
    StepTimebase(StepDown, false);
}

void TfrmTimebaseSet::cmbRangeSelect(int index)
{
    StepTimebase(index, true);
}

void TfrmTimebaseSet::pnlTrigEdgeClick()
{
    if (!m_params)
        return;
    int32_t edge = 0;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        // Any value other than 1 becomes 1, and 1 becomes 0.
        m_params->TrigEdge = m_params->TrigEdge == 1 ? 0 : 1;
        edge = m_params->TrigEdge;
    }
    {
        const QSignalBlocker b(pnlTrigEdge);
        // The button's check is reset from the stored value rather than left to its own toggle, so
        // both always agree.
        pnlTrigEdge->setChecked(edge == 0);
    }
    m_params->SendSettings = 1;
}

// Called with 0, 1 or 2 from the Auto, Normal and Single buttons; mode 3 (Free) is never set from
// here.
void TfrmTimebaseSet::SetTrigMode(int32_t mode)
{
    if (!m_params)
        return;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        m_params->TrigMode = mode;
    }
    m_params->SendSettings = 1;
}

void TfrmTimebaseSet::btnAutoClick()
{
    SetTrigMode(0);
}

void TfrmTimebaseSet::btnNormalClick()
{
    SetTrigMode(1);
}

void TfrmTimebaseSet::btnSingleClick()
{
    SetTrigMode(2);
}

void TfrmTimebaseSet::btnFreeClick()
{
    // Continuous mode comes with the roll timebases; nothing to choose.
}

void TfrmTimebaseSet::btnStopClick()
{
    if (!m_params)
        return;
    int32_t state = StateRunning;
    // Running becomes Stopped. If the state was not Running, a second exchange turns Stopped into
    // Running, and any other state, such as logging, is left as it was.
    if (!m_params->State.compare_exchange_strong(state, StateStopped)) {
        state = StateStopped;
        m_params->State.compare_exchange_strong(state, StateRunning);
    }
    // The button text is not changed here; the next Refresh shows the new state.
    RefreshRequested = true;
}

void TfrmTimebaseSet::cmbTrigChannelSelect(int index)
{
    // The 0-based list index is stored directly as TrigChannel; -1 (no selection) is ignored.
    if (!m_params || index < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        m_params->TrigChannel = index;
    }
    m_params->SendSettings = 1;
}

void TfrmTimebaseSet::btnLevelDefClick()
{
    if (!m_params)
        return;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        // 512 is the level TriggerLevelText shows as 0.0 %.
        m_params->TrigLevel = 512;
    }
    m_params->SendSettings = 1;
}

void TfrmTimebaseSet::btnPretrigDefClick()
{
    if (!m_params)
        return;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        // Half of SamplesPerScreen is the pretrigger PretriggerText shows as 0.0 %; for example,
        // 1000 samples gives 500.
        m_params->Pretrigger = int32_t(m_params->SamplesPerScreen / 2);
    }
    m_params->SendSettings = 1;
}

} // namespace zozer
