#include "zozer/ui/Panels.h"
#include "zozer/Lang.h"
#include "zozer/ui/Colours.h"
#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zozer {

namespace {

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
