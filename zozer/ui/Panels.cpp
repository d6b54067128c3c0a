#include "zozer/ui/Panels.h"
#include "zozer/Lang.h"
#include "zozer/ui/Colours.h"
#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zozer {

namespace {

constexpr int kFrameWidth = 96;
constexpr int kFrameHeight = 52;

// A tool window: a title bar and no close box.
void MakePanel(QMdiSubWindow* w, const QString& name, const QString& title)
{
    w->setObjectName(name);
    w->setWindowTitle(title);
    w->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
}

// A panel that shows one text, centred, as the frames are high.
QLabel* MakeTextPanel(QMdiSubWindow* w, const QString& name, const QString& title, const QString& labelName)
{
    MakePanel(w, name, title);
    auto* text = new QLabel(w);
    text->setObjectName(labelName);
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setMinimumSize(150, 2 * kFrameHeight + 4);
    w->setWidget(text);
    w->adjustSize();
    w->setFixedSize(w->sizeHint());
    return text;
}

} // namespace

TfrmChannelSet::TfrmChannelSet(QWidget* parent)
    : QMdiSubWindow(parent)
{
    MakePanel(this, QStringLiteral("frmChannelSet"), QStringLiteral("Channels"));
    m_body = new QWidget(this);
    setWidget(m_body);
    new QGridLayout(m_body);
    BuildFrames();
}

void TfrmChannelSet::SetParams(TZozerParam* params)
{
    m_params = params;
}

void TfrmChannelSet::SetLayout(int channels, bool vertical)
{
    m_channels = std::clamp(channels, 1, ChannelMax);
    m_vertical = vertical;
}

void TfrmChannelSet::BuildFrames()
{
    auto* grid = static_cast<QGridLayout*>(m_body->layout());
    for (QLabel* l : m_frames)
        delete l;
    m_frames.clear();
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    const int columns = m_vertical ? 1 : (m_channels + 1) / 2;
    for (int c = 0; c < m_channels; ++c) {
        auto* frame = new QLabel(m_body);
        frame->setObjectName(QStringLiteral("frmChannel%1").arg(c + 1));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setAlignment(Qt::AlignCenter);
        frame->setTextFormat(Qt::PlainText);
        frame->setFixedSize(kFrameWidth, kFrameHeight);
        grid->addWidget(frame, c / columns, c % columns);
        frame->show();
        m_frames.push_back(frame);
    }
    // The frames' size and spacing fix the panel's size; the MDI frame adds
    // its title bar and borders.
    grid->activate();
    const QSize body = grid->totalSizeHint();
    m_body->setFixedSize(body);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(sizeHint());
    Refresh();
    --m_refreshes;   // building is not a refresh
}

void TfrmChannelSet::Refresh()
{
    ++m_refreshes;
    for (size_t c = 0; c < m_frames.size(); ++c) {
        QString text = QStringLiteral("CH%1").arg(c + 1);
        QString style;
        if (m_params) {
            const TCh_Gui& g = m_params->Gui[c];
            text = g.Name + QLatin1Char('\n') + g.Caption;
            style = QStringLiteral("QLabel { color: %1; background: #202020; }").arg(ToQColor(g.Color).name());
        }
        m_frames[c]->setText(text);
        m_frames[c]->setStyleSheet(style);
    }
}

TfrmTimebaseSet::TfrmTimebaseSet(QWidget* parent)
    : QMdiSubWindow(parent)
{
    m_text = MakeTextPanel(this, QStringLiteral("frmTimebaseSet"), QStringLiteral("Timebase"),
                           QStringLiteral("lblTimebase"));
}

void TfrmTimebaseSet::SetParams(TZozerParam* params)
{
    m_params = params;
}

void TfrmTimebaseSet::Refresh()
{
    ++m_refreshes;
    RefreshRequested = false;
    if (!m_params) {
        m_text->clear();
        return;
    }
    // Read on the window thread, which alone writes these settings besides
    // the acquisition thread's settings read (taken under the lock there).
    std::lock_guard<std::mutex> lock(SPmutex);
    m_text->setText(TZozerParam::FormatSI(m_params->SecPerDiv, 0) + QStringLiteral("s/div"));
}

TfrmRecord::TfrmRecord(QWidget* parent)
    : QMdiSubWindow(parent)
{
    m_text = MakeTextPanel(this, QStringLiteral("frmRecord"), QStringLiteral("Recorder"), QStringLiteral("lblRecord"));
}

void TfrmRecord::SetParamSets(TZozerParam* live, TZozerParam* log)
{
    m_live = live;
    m_log = log;
}

void TfrmRecord::BindMenuItems(QAction* exportLog, QAction* saveScreen, QAction* exportLive, QAction* saveLog,
                               QAction* openLog, QAction* closeLog)
{
    // The recorder's own handlers connect here; until then the items keep
    // the state the main window gave them.
    (void)exportLog;
    (void)saveScreen;
    m_exportLive = exportLive;
    (void)saveLog;
    (void)openLog;
    (void)closeLog;
}

void TfrmRecord::RefreshPanel()
{
    ++m_refreshes;
    const bool logOpen = m_log && m_log->State.load() == StateLogOpen;
    const bool logging = m_live && (m_live->State.load() & StateLogging);
    m_text->setText(logging ? QStringLiteral("REC") : logOpen ? m_log->Description : QStringLiteral("--"));
    // The live picture can be exported while the device is online and
    // nothing is logged.
    if (m_exportLive) {
        const int32_t state = m_live ? m_live->State.load() : StateOffline;
        m_exportLive->setEnabled(state != StateOffline && !(state & StateLogging));
    }
}

} // namespace zozer
