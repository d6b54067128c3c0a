/*
 * Builds the channel panel: an MDI tool window holding one fixed-size frame per channel, placed in
 * one column or in rows of four. Each frame copies its channel's record out of the bound parameter
 * set under SPmutex before touching any widget. It writes clicks back under the same lock, then
 * sets SendSettings so the device hears of the change. The panel's Refresh calls each frame's
 * Refresh, which refills the range list only when the channel's range table or count differs from
 * the one last filled. The probe dialog is shared and only pointed to, and SetLayout takes effect
 * only at the next BuildFrames.
 */
#include "zozer/ui/ChannelPanel.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/SurfaceColours.h"
#include "zozer/Lang.h"
#include "zozer/ui/Colours.h"
#include "zozer/ui/ProbePanel.h"
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

namespace zozer {

namespace {

// The Ignored size policy leaves the grid's stretch factors alone to size the button, and the
// button takes focus from Tab but not from a click.
QToolButton* FrameButton(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// A display field that never takes focus, with no text margins so that short text fits the small
// frame.
QLineEdit* FrameEdit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    e->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    e->setTextMargins(0, 0, 0, 0);
    return e;
}

// An up or down arrow that fits the frame's small buttons, drawn at the
// screen's pixel ratio.
QToolButton* ArrowButton(const char* name, bool up, QWidget* parent)
{
    QToolButton* b = FrameButton(name, QString(), parent);
    const qreal dpr = parent->devicePixelRatioF();
    // The pixmap is made in device pixels (9 by 6 times the ratio) and tagged with the ratio, so
    // it draws at 9 by 6 logical pixels and stays sharp on dense screens.
    QPixmap pm(QSize(9, 6) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        // Scoped so that the painter ends before the pixmap is copied into the icon below.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        QPolygonF t;
        if (up)
            t << QPointF(0, 6) << QPointF(9, 6) << QPointF(4.5, 0);
        else
            t << QPointF(0, 0) << QPointF(9, 0) << QPointF(4.5, 6);
        p.drawPolygon(t);
    }
    b->setIcon(QIcon(pm));
    b->setIconSize(QSize(9, 6));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return b;
}

} // namespace

// --- one channel ------------------------------------------------------------

TChanSetFrame::TChanSetFrame(QWidget* parent)
    : QFrame(parent)
{
    // The panel places and sizes frames from these same constants, so frames of this size tile
    // without gaps.
    setFixedSize(FrameWidth, FrameHeight);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);
    // A frame is small: the whole of it in a slightly smaller font.
    QFont f = font();
    // A 9-point font becomes 8, while a 6.5-point one stops at 6 rather than 5.5.
    f.setPointSizeF(std::max(6.0, f.pointSizeF() - 1.0));
    setFont(f);

    edtChanName = FrameEdit("edtChanName", this);
    edtChanName->setAlignment(Qt::AlignCenter);
    btnON = FrameButton("btnON", QStringLiteral("OFF"), this);
    btnAC = FrameButton("btnAC", QStringLiteral("DC"), this);
    btnInverted = FrameButton("btnInverted", QStringLiteral("Inv"), this);
    cmbRange = new QComboBox(this);
    cmbRange->setObjectName(QStringLiteral("cmbRange"));
    cmbRange->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    cmbRange->setFocusPolicy(Qt::TabFocus);
    btnRangeUp = ArrowButton("btnRangeUp", true, this);
    btnRangeDown = ArrowButton("btnRangeDown", false, this);
    edtProbeName = FrameEdit("edtProbeName", this);
    edtProbeName->setText(QStringLiteral("Probe off"));
    btnSettings = FrameButton("btnSettings", QStringLiteral("...."), this);

    auto* g = new QGridLayout(this);
    g->setContentsMargins(3, 3, 3, 3);
    g->setHorizontalSpacing(2);
    g->setVerticalSpacing(2);
    // Six columns: name | ON | AC | Inv on top; range over four columns and
    // the two arrows; probe name over five columns and the settings button.
    g->addWidget(edtChanName, 0, 0, 1, 3);
    g->addWidget(btnON, 0, 3);
    g->addWidget(btnAC, 0, 4);
    g->addWidget(btnInverted, 0, 5);
    g->addWidget(cmbRange, 1, 0, 1, 4);
    g->addWidget(btnRangeUp, 1, 4);
    g->addWidget(btnRangeDown, 1, 5);
    g->addWidget(edtProbeName, 2, 0, 1, 4);
    g->addWidget(btnSettings, 2, 4, 1, 2);
    for (int c = 0; c < 6; ++c)
        g->setColumnStretch(c, c < 3 ? 2 : 3);
    for (int r = 0; r < 3; ++r)
        g->setRowStretch(r, 1);

    edtChanName->setText(GetLangText(42));
    edtChanName->setToolTip(GetLangText(84));
    btnON->setToolTip(GetLangText(85));
    cmbRange->setToolTip(GetLangText(86));
    btnRangeUp->setToolTip(GetLangText(87));
    btnRangeDown->setToolTip(GetLangText(88));
    btnAC->setToolTip(GetLangText(89));
    btnInverted->setToolTip(GetLangText(147));
    edtProbeName->setToolTip(GetLangText(90));
    btnSettings->setToolTip(GetLangText(91));

    // Each connection has the frame as its context, so Qt drops it when the frame is destroyed.
    connect(btnON, &QToolButton::clicked, this, [this] { btnONClick(); });
    connect(btnAC, &QToolButton::clicked, this, [this] { btnACClick(); });
    connect(btnInverted, &QToolButton::clicked, this, [this] { btnInvertedClick(); });
    connect(btnRangeUp, &QToolButton::clicked, this, [this] { btnRangeUpClick(); });
    connect(btnRangeDown, &QToolButton::clicked, this, [this] { btnRangeDownClick(); });
    // activated fires only on the user's choice, not on setCurrentIndex. The chosen index goes to
    // StepRange as its request, by the same path as the arrows.
    connect(cmbRange, &QComboBox::activated, this, [this](int index) { cmbRangeSelect(index); });
    connect(btnSettings, &QToolButton::clicked, this, [this] { btnSettingsClick(); });
}

bool TChanSetFrame::SetChannel(int channel)
{
    // The set holds eight channel records: an index past them is refused.
    if (channel < 0 || channel >= ChannelMax)
        return false;
    m_channel = channel;
    return true;
}

void TChanSetFrame::FillRanges()
{
    {
        // The list is cleared with signals blocked and before the null check, so an unbound frame
        // shows an empty list.
        const QSignalBlocker block(cmbRange);
        cmbRange->clear();
    }
    if (!m_params)
        return;
    // The acquisition thread sets the range selection from the device's
    // answer under the lock; the probe is the window thread's own.
    TChannel chan;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        // A copy is taken under the lock and used after release. Only the table pointer is copied,
        // not the rows it points to.
        chan = m_params->Ch[size_t(m_channel)];
    }
    const TCh_Probe& probe = m_params->Probe[size_t(m_channel)];
    // These are remembered even when the table is null, so Refresh does not refill on every tick
    // for a channel that has no table.
    m_filledTable = chan.RangeTable;
    m_filledCount = chan.RangeCount;
    if (probe.Enabled) {
        edtProbeName->setText(probe.Name);
        btnSettings->setText(QStringLiteral("X"));
    } else {
        edtProbeName->setText(QStringLiteral("Probe off"));
        btnSettings->setText(QStringLiteral("...."));
    }
    if (!chan.RangeTable)
        return;
    const QSignalBlocker block(cmbRange);
    // The loop stops at RangeCount or at the first row with a negative Code, whichever comes
    // first, so the list can be shorter than the count.
    for (int r = 0; r < chan.RangeCount && chan.RangeTable[r].Code >= 0; ++r) {
        float x = chan.RangeTable[r].VoltsPerDiv;
        QString unit = QStringLiteral("V");
        int decimals = 0;
        // With a probe, each value is scaled by the probe's gain and shown in the probe's unit
        // with one decimal. Without one, only 2.5 V gets a decimal.
        if (probe.Enabled) {
            x = m_params->ApplyProbeGain(m_channel, x);
            unit = probe.Unit;
            decimals = 1;
        } else if (x == 2.5f) {
            decimals = 1;
        }
        cmbRange->addItem(TZozerParam::FormatSI(x, decimals) + unit);
    }
}

void TChanSetFrame::ShowOn()
{
    bool on = false;
    if (m_params) {
        std::lock_guard<std::mutex> lock(SPmutex);
        on = m_params->Ch[size_t(m_channel)].On != 0;
    }
    // m_params is dereferenced for the colour only when on is true, which needs a bound set; an
    // unbound frame shows gray and OFF.
    const QColor back = on ? ToQColor(m_params->Gui[size_t(m_channel)].Color) : QColor(0x80, 0x80, 0x80);
    // Bold white on the channel's colour, or black where white would not
    // stand out enough (yellow, cyan, lime, red, the gray of a channel off).
    const QColor text = velstra::ContrastRatio(Qt::white, back) >= 4.5 ? QColor(Qt::white) : QColor(Qt::black);
    edtChanName->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; font-weight: bold; "
                                              "border: 1px solid #606060; padding: 0px; }")
                                   .arg(back.name(), text.name()));
    btnON->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

void TChanSetFrame::Refresh()
{
    if (!m_params)
        return;
    TChannel chan;
    QString name;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        chan = m_params->Ch[size_t(m_channel)];
        name = m_params->Gui[size_t(m_channel)].Name;
    }
    // While logging, the frame is greyed out but still shows the channel's state.
    setEnabled(!(m_params->State.load() & StateLogging));
    // A new range selection (another device, an opened log) refills the list.
    if (chan.RangeTable != m_filledTable || chan.RangeCount != m_filledCount)
        FillRanges();
    edtChanName->setText(name);
    btnAC->setText(chan.AC ? QStringLiteral("AC") : QStringLiteral("DC"));
    btnInverted->setText(chan.Inverted ? QStringLiteral("Non") : QStringLiteral("Inv"));
    {
        const QSignalBlocker block(cmbRange);
        // An index past the filled list, for example when a negative Code cut it short, shows no
        // selection (-1) instead of a wrong one.
        cmbRange->setCurrentIndex(chan.RangeIndex < cmbRange->count() ? chan.RangeIndex : -1);
    }
    ShowOn();
}

void TChanSetFrame::btnONClick()
{
    if (!m_params)
        return;
    bool toggles = false;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        TChannel& chan = m_params->Ch[size_t(m_channel)];
        chan.On = chan.On ? 0 : 1;
        // The group check runs under the same lock as the switch, so it sees the new On value.
        // Settings are sent only when it reports that this switch changes the channel group.
        toggles = m_params->TogglesChannelGroup(m_channel);
    }
    m_params->SendSettings = toggles ? 1 : 0;
    ShowOn();
}

void TChanSetFrame::btnACClick()
{
    if (!m_params)
        return;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        TChannel& chan = m_params->Ch[size_t(m_channel)];
        // Coupling and inversion always need the device, so both handlers set SendSettings
        // unconditionally.
        chan.AC = chan.AC ? 0 : 1;
    }
    m_params->SendSettings = 1;
}

void TChanSetFrame::btnInvertedClick()
{
    if (!m_params)
        return;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        TChannel& chan = m_params->Ch[size_t(m_channel)];
        chan.Inverted = chan.Inverted ? 0 : 1;
    }
    m_params->SendSettings = 1;
}

void TChanSetFrame::StepRange(int request)
{
    if (!m_params)
        return;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        // request is StepUp, StepDown or a list index. The flag is raised only when the set
        // reports that the range really changed, for example not at the table's end.
        changed = m_params->StepRange(m_channel, request);
    }
    m_params->SendSettings = changed ? 1 : 0;
}

void TChanSetFrame::btnRangeUpClick()
{
    StepRange(StepUp);
}

void TChanSetFrame::btnRangeDownClick()
{
    StepRange(StepDown);
}

void TChanSetFrame::cmbRangeSelect(int index)
{
    StepRange(index);
}

void TChanSetFrame::btnSettingsClick()
{
    if (!m_params)
        return;
    TCh_Probe& probe = m_params->Probe[size_t(m_channel)];
    // Clicking while a probe is on (the button shows X) switches it off directly, and this is
    // treated as an accepted dialog, so the ranges refill in volts and settings are sent.
    if (probe.Enabled) {
        probe.Enabled = 0;
        ProbeDialogDone(QDialog::Accepted);
        return;
    }
    // The QPointer is null if no dialog was set or the dialog has been destroyed; the click then
    // does nothing.
    if (!m_probeDialog)
        return;
    m_probeDialog->SetParams(m_params);
    m_probeDialog->SetChannel(m_channel);
    // The dialog is pointed at this set and channel first; its result comes back through
    // ProbeDialogDone.
    velstra::ShowDialog(m_probeDialog, [this](int result) { ProbeDialogDone(result); }, this);
}

void TChanSetFrame::ProbeDialogDone(int result)
{
    // A cancelled dialog changes nothing here.
    if (result != QDialog::Accepted || !m_params)
        return;
    FillRanges();
    m_params->SendSettings = 1;
}

// --- the panel ----------------------------------------------------------------

QPoint ChannelFramePlace(int j, bool vertical)
{
    if (vertical)
        return QPoint(0, j * TChanSetFrame::FrameHeight);
    // Frame 5 horizontal goes to (150, 65), the second row's second place; vertical, it goes to
    // (0, 325).
    return QPoint((j % 4) * TChanSetFrame::FrameWidth, (j / 4) * TChanSetFrame::FrameHeight);
}

QSize ChannelPanelSize(int count, bool vertical)
{
    // Five frames horizontal give 600 by 130 (four wide, two rows), eight give the same, and eight
    // vertical give 150 by 520.
    count = std::clamp(count, 0, ChannelMax);
    if (count == 0)
        return QSize(0, 0);
    if (vertical)
        return QSize(TChanSetFrame::FrameWidth, count * TChanSetFrame::FrameHeight);
    return QSize(std::min(count, 4) * TChanSetFrame::FrameWidth, ((count + 3) / 4) * TChanSetFrame::FrameHeight);
}

TfrmChannelSet::TfrmChannelSet(QWidget* parent)
    : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("frmChannelSet"));
    setWindowTitle(GetLangText(76));
    // A tool window: a title bar and no buttons.
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Closing hides the window without destroying it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("pnlChannels"));
    setWidget(m_body);
    // At first there are ChannelMax frames and no set, so the range lists stay empty until
    // SetParams rebuilds them.
    BuildFrames();
}

void TfrmChannelSet::SetParams(TZozerParam* params)
{
    m_params = params;
    if (m_params)
        BuildFrames();
}

void TfrmChannelSet::SetLayout(int channels, bool vertical)
{
    // Only stored here; the frames change at the next BuildFrames.
    m_count = std::clamp(channels, 0, ChannelMax);
    m_vertical = vertical;
}

void TfrmChannelSet::SetProbeDialog(TProbePanel* dialog)
{
    m_probeDialog = dialog;
    // Existing frames get the dialog now, and frames built later get it in BuildFrames.
    for (TChanSetFrame* f : m_frames)
        f->SetProbeDialog(dialog);
}

TChanSetFrame* TfrmChannelSet::Frame(int j) const
{
    return j >= 0 && j < int(m_frames.size()) ? m_frames[size_t(j)] : nullptr;
}

void TfrmChannelSet::BuildFrames()
{
    // Every frame is deleted on a rebuild, so pointers returned by Frame earlier do not survive
    // it.
    for (TChanSetFrame* f : m_frames)
        delete f;
    m_frames.clear();
    for (int j = 0; j < m_count; ++j) {
        auto* f = new TChanSetFrame(m_body);
        f->setObjectName(QStringLiteral("CH%1").arg(j));
        f->SetChannel(j);
        f->SetParams(m_params);
        f->SetProbeDialog(m_probeDialog);
        f->move(ChannelFramePlace(j, m_vertical));
        f->show();
        // Filled only after the channel and the set are given, since FillRanges reads both.
        f->FillRanges();
        m_frames.push_back(f);
    }
    // Sized to its frames; the MDI frame adds its title bar and borders.
    m_body->setFixedSize(ChannelPanelSize(m_count, m_vertical));
    // A previous setFixedSize pinned the minimum and maximum, so both are reset before adjustSize
    // can compute the new size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint());
}

void TfrmChannelSet::Refresh()
{
    // Counted before any check, so the count includes calls made while unbound or logging.
    ++m_refreshes;
    if (!m_params)
        return;
    // While logging, the whole body is disabled and no frame is refreshed.
    if (m_params->State.load() & StateLogging) {
        m_body->setEnabled(false);
        return;
    }
    m_body->setEnabled(true);
    for (TChanSetFrame* f : m_frames)
        f->Refresh();
}

} // namespace zozer
