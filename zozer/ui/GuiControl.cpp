/*
 * Runs a background thread that polls the live and log parameter sets and sends the loop's widget
 * work to the window thread through Sync. It also keeps the main data view, up to ChannelMax
 * detail views and the channel, timebase and recorder panels in the main form's MDI area. Attach
 * must come first: it links the two sets, builds the windows, reads settings and starts the
 * thread. Execute alternates RunIdle and RunActive, turning the sets' atomic flags into panel
 * refreshes and view redraws. m_placed records where the code last put each window, so
 * LoadSettings, ClientResized and SaveSettings can tell the user's moves apart.
 */
#include "zozer/ui/GuiControl.h"
#include "common/SharedSettings.h"
#include "platform/debuglog.h"
#include "zozer/AppControl.h"
#include "zozer/ui/MainForm.h"
#include "zozer/ui/Panels.h"
#include "zozer/ui/ProbePanel.h"
#include "zozer/Probes.h"
#include "zozer/ui/VisualSet.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/WindowMarks.h"
#include <algorithm>
#include <QAction>
#include <QMdiArea>
#include <QScrollBar>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zozer {

namespace {

// Milliseconds between polls while both sets are offline.
constexpr int kIdlePause = 100;
// Milliseconds between active passes, and again after a redraw.
constexpr int kActivePause = 20;

} // namespace

// Parented to the watched widget, so the filter goes with it.
TResizeWatch::TResizeWatch(QWidget* watched, std::function<void()> onResize)
    : QObject(watched)
    , m_onResize(std::move(onResize))
{
    watched->installEventFilter(this);
}

bool TResizeWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && m_onResize)
        m_onResize();
    // The base result lets the resize event reach the widget as usual.
    return QObject::eventFilter(watched, event);
}

TGUI_Control::TGUI_Control(bool createSuspended, TfrmMain* mainForm, TZozerParam::BufferAllocator allocator)
    : platform::TThread(createSuspended)
    , m_mainForm(mainForm)
    , m_log(std::make_unique<TZozerParam>(allocator))
{
    AfterConstruction();
}

TGUI_Control::~TGUI_Control()
{
    // The thread is stopped and joined before any window is freed, so the loop has ended before
    // the views it uses are deleted.
    Stop();
    WaitFor();
    delete m_resizeWatch;
    // The windows belong to the main window's area and go with it; the
    // detail views are this thread's.
    for (int i = 0; i < ChannelMax; ++i)
        FreeDetailView(i);
    // The live set is not owned here and would otherwise keep pointing at m_log, which is
    // destroyed with this object.
    if (m_live)
        m_live->Twin = nullptr;
}

void TGUI_Control::Stop()
{
    Terminate();
    m_calls.Close();
}

bool TGUI_Control::Sync(std::function<void()> fn)
{
    // Once terminated, `fn` is not run and false is returned; otherwise the result of
    // m_calls.Call.
    if (Terminated())
        return false;
    return m_calls.Call(std::move(fn));
}

bool TGUI_Control::Pause(int ms)
{
    // Sleeps in slices of at most 10 ms, checking termination between them; for example 25 ms
    // sleeps 10, 10 and 5. It returns false as soon as termination is seen, so the loops leave at
    // once.
    for (int waited = 0; waited < ms; waited += 10) {
        if (Terminated())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, ms - waited)));
    }
    return !Terminated();
}

TfrmDataView* TGUI_Control::DetailView(int slot) const
{
    // Any slot outside 0..ChannelMax-1 yields null.
    return slot >= 0 && slot < ChannelMax ? m_detail[size_t(slot)] : nullptr;
}

int TGUI_Control::DetailViewCount() const
{
    int n = 0;
    for (TfrmDataView* v : m_detail)
        n += v ? 1 : 0;
    return n;
}

// The client area as it is without scroll bars: those show only while a
// window lies outside it, and a layout puts every window inside.
int TGUI_Control::ClientWidth() const
{
    return m_mainForm->MdiArea()->contentsRect().width();
}

int TGUI_Control::ClientHeight() const
{
    return m_mainForm->MdiArea()->contentsRect().height();
}

// --- attach and settings --------------------------------------------------

void TGUI_Control::Attach(TAppControl* appControl)
{
    // A second Attach, or a null control, is ignored.
    if (m_attached || !appControl)
        return;
    m_appControl = appControl;
    // The live set comes from the application control and the log set is owned here; each names
    // the other as its twin.
    m_live = appControl->GetParams();
    m_live->Twin = m_log.get();
    m_log->Twin = m_live;
    CreateMainView();

    ShowChannelPanel();
    ShowTimebasePanel();

    m_record = new TfrmRecord;
    m_mainForm->MdiArea()->addSubWindow(m_record);
    // The recorder gets both sets and is bound to six menu items of the main form.
    m_record->SetParamSets(m_live, m_log.get());
    m_record->move(600, 300);
    m_record->BindMenuItems(m_mainForm->mnItmExportLog, m_mainForm->mnItmSaveScreen, m_mainForm->mnItmExport,
                            m_mainForm->mnItmSaveLog, m_mainForm->mnItmOpenLog, m_mainForm->mnItmCloseLog);
    m_record->SetAveraging(&m_averaging);
    // Logs are kept in the Zozer data folder, relative to the program's own.
    m_record->SetLogFolder(m_mainForm->DataFolder());
    m_record->show();

    if (m_visualSet)
        m_visualSet->SetParams(m_live, m_log.get(), this);
    LoadSettings();
    // The thread starts only after the windows exist and settings are read, since the loop's first
    // Sync redraws the main view and refreshes the recorder.
    if (Suspended())
        Start();
    // Set last, so a partly done Attach can run again.
    m_attached = true;
}

// The probe dialog of the channel frames, made once with the panels; the
// main window owns it.
TProbePanel* TGUI_Control::MakeProbeDialog()
{
    return new TProbePanel(m_mainForm->ZozerFolder() + QLatin1String(kProbeIniName), m_mainForm);
}

void TGUI_Control::CreateMainView()
{
    m_mainView = new TfrmDataView(100, m_live, m_log.get());
    m_mainForm->MdiArea()->addSubWindow(m_mainView, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Number 0 marks the main view; detail views take 1 to ChannelMax.
    m_mainView->ViewNumber = 0;
    m_mainView->SuiteFolder = m_mainForm->SuiteFolder();
    m_mainView->setWindowTitle(QStringLiteral("--- Zozer ---"));
    // Widened by 200 pixels from its built size.
    m_mainView->resize(m_mainView->width() + 200, m_mainView->height());
    m_mainView->show();
}

void TGUI_Control::LoadSettings()
{
    // The defaults come from the sizes there are now and are kept, so ClientResized can read the
    // places again for a new client size.
    TZozerIniDefaults d;
    d.State = m_mainForm->StateNumber();
    d.ClientWidth = ClientWidth();
    d.ClientHeight = ClientHeight();
    d.ChanWidth = m_channelSet->width();
    d.ChanHeight = m_channelSet->height();
    d.TimeWidth = m_timebaseSet->width();
    m_placeDefaults = d;
    const TZozerWindows w =
        ReadZozerIni(m_mainForm->ZozerFolder() + QLatin1String(kZozerIniName), d, *m_live, *m_log, &m_held);
    // What was read, kept so SaveSettings can tell the values and places the user changed from
    // those left alone.
    m_read = w;
    m_readValues = ValuesOf(*m_live, *m_log);

    m_mainForm->ApplyPlacement(w.State, QRect(w.Left, w.Top, w.Width, w.Height));
    m_mainView->HGrid = w.HGrid;
    // The orientation from the ini is set before the frames are built; a vertical one also goes
    // through the menu item's click handler.
    m_channelSet->SetLayout(ChannelMax, w.ChanVertical);
    m_channelSet->BuildFrames();
    if (w.ChanVertical)
        m_mainForm->mnItmVertikalniZobrazeniClick();
    PlaceWindows(w);
    m_mainView->Redraw();

    // The main window reaches its real size later (a window manager
    // maximises it after it is shown): until the user moves one of these
    // windows or picks a layout, the places are taken again for each new
    // size of the client area, the saved ones as saved and the defaults
    // for the size there is.
    if (!m_resizeWatch)
        m_resizeWatch = new TResizeWatch(m_mainForm->MdiArea()->viewport(), [this] { ClientResized(); });
    m_placesFollow = true;
}

void TGUI_Control::PlaceWindows(const TZozerWindows& w)
{
    // The places are the workspace's own: set from its origin.
    ScrollToOrigin();
    const int cw = ClientWidth(), ch = ClientHeight();
    const QRect view(w.ViewLeft, w.ViewTop, w.ViewWidth, w.ViewHeight);
    QWidget* const panels[] = {m_channelSet, m_timebaseSet, m_record};
    const QPoint saved[] = {QPoint(w.ChanLeft, w.ChanTop), QPoint(w.TimeLeft, w.TimeTop), QPoint(w.RecLeft, w.RecTop)};
    // Before the main window is laid out the client area can be zero; then the saved places are
    // taken as they are.
    if (cw > 0 && ch > 0) {
        // Judged whole against the client area and each other: places that
        // are fine stay as saved, the others come in clear of the rest, and
        // the main view is kept clear of the panels.
        std::vector<QRect> rects;
        // Each panel is judged at its saved place with its current size.
        for (size_t i = 0; i < std::size(panels); ++i)
            rects.emplace_back(saved[i], panels[i]->size());
        const TClientPlaces at = PlaceClientWindows(view, m_mainView->minimumSize(), rects, cw, ch);
        m_mainView->setGeometry(at.View);
        for (size_t i = 0; i < std::size(panels); ++i)
            panels[i]->move(at.Panels[i].topLeft());
        // A panel the user left over the view or another panel lies there
        // on purpose.
        for (size_t i = 0; i < std::size(panels); ++i) {
            // A panel is marked only when its saved place overlapped and its new place still does;
            // one that PlaceClientWindows moved clear is not marked.
            bool over = rects[i].intersects(view) && at.Panels[i].intersects(at.View);
            for (size_t j = 0; j < std::size(panels); ++j)
                over = over || (j != i && rects[i].intersects(rects[j]) && at.Panels[i].intersects(at.Panels[j]));
            velstra::MarkLiesOver(panels[i], over);
        }
    } else {
        // The client area is known once the main window is laid out; the
        // places are taken again then.
        m_mainView->setGeometry(view);
        for (size_t i = 0; i < std::size(panels); ++i)
            panels[i]->move(saved[i]);
    }
    // Recorded in workspace coordinates for ChangedWindows and ClientResized to compare against.
    m_placed = PlacesNow();
}

TGUI_Control::TPlaced TGUI_Control::PlacesNow() const
{
    const QMdiArea* area = m_mainForm->MdiArea();
    // Adding the scroll offsets gives workspace positions; a panel at viewport x 10 with the bar
    // at 50 is at 60.
    const QPoint scrolled(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    return {m_mainView->geometry().translated(scrolled), m_channelSet->pos() + scrolled,
            m_timebaseSet->pos() + scrolled, m_record->pos() + scrolled};
}

void TGUI_Control::ScrollToOrigin()
{
    QMdiArea* area = m_mainForm->MdiArea();
    area->horizontalScrollBar()->setValue(0);
    area->verticalScrollBar()->setValue(0);
}

unsigned TGUI_Control::ChangedWindows() const
{
    const TPlaced now = PlacesNow();
    // After ApplyLayout m_laidOut holds every window bit, so all windows count as changed;
    // otherwise a bit is set only where a place differs from m_placed.
    unsigned changed = m_laidOut;
    changed |= now.View != m_placed.View ? ZozerMainView : 0u;
    changed |= now.Chan != m_placed.Chan ? ZozerChannelPanel : 0u;
    changed |= now.Time != m_placed.Time ? ZozerTimebasePanel : 0u;
    changed |= now.Rec != m_placed.Rec ? ZozerRecorderPanel : 0u;
    changed |= m_mainForm->StateChangedByUser() ? ZozerMainState : 0u;
    changed |= m_mainForm->PlaceChangedByUser() ? ZozerMainPlace : 0u;
    return changed;
}

void TGUI_Control::ClientResized()
{
    if (!m_placesFollow || !m_mainView)
        return;
    // Any window away from where it was last put means the user moved it.
    if (!(PlacesNow() == m_placed)) {
        // The user has placed something: the places are the user's now.
        m_placesFollow = false;
        return;
    }
    TZozerIniDefaults d = m_placeDefaults;
    d.ClientWidth = ClientWidth();
    d.ClientHeight = ClientHeight();
    // Only the places are taken again: the half-grid flag and the layout
    // stay those the session started with.
    const TZozerWindows first = m_read;
    // m_read is replaced, so later saves compare against the places taken for this size.
    m_read = ReadZozerPlaces(m_mainForm->ZozerFolder() + QLatin1String(kZozerIniName), d, &m_held);
    m_read.HGrid = first.HGrid;
    m_read.ChanVertical = first.ChanVertical;
    PlaceWindows(m_read);
    // Only requested here; ServiceViews redraws the main view when any request bit is set.
    m_mainView->Requests |= ViewRedrawRequest;
}

void TGUI_Control::KeepPanelsInside()
{
    const int cw = ClientWidth();
    // Only the horizontal layout is packed; nothing is done with no client width yet.
    if (cw <= 0 || !m_channelSet || m_channelSet->Vertical())
        return;
    // Packed from the right edge, on a row just above the channel panel; a
    // panel that does not fit beside the ones there starts a row above.
    int right = cw - 4;
    int rowBottom = m_channelSet->y() - 4;
    int rowTop = rowBottom;
    int top = m_channelSet->y();
    bool moved = false;
    for (QWidget* p : {static_cast<QWidget*>(m_record), static_cast<QWidget*>(m_timebaseSet)}) {
        // Panels already inside the client width stay where they are.
        if (!p || p->x() + p->width() <= cw)
            continue;
        if (right < cw - 4 && right - p->width() < 0) {
            rowBottom = rowTop - 4;
            right = cw - 4;
        }
        p->move(std::max(0, right - p->width()), std::max(0, rowBottom - p->height()));
        right = p->x() - 4;
        rowTop = std::min(rowTop, p->y());
        top = std::min(top, p->y());
        moved = true;
    }
    // The main view ends above them.
    if (moved && m_mainView && m_mainView->geometry().bottom() >= top - 4)
        m_mainView->resize(m_mainView->width(), std::max(150, top - 4 - m_mainView->y()));
}

bool TGUI_Control::SaveSettings()
{
    // Nothing is saved before Attach has built the main view.
    if (!m_mainView)
        return false;
    // Where the windows are now, in the workspace; a window the user did
    // not change keeps the place it was read with (or the one another
    // Zozer saved since), and so does every value the user did not change.
    TZozerWindows w;
    w.State = m_mainForm->StateNumber();
    const QRect r = m_mainForm->NormalPlacement();
    w.Left = r.left();
    w.Top = r.top();
    w.Width = r.width();
    w.Height = r.height();
    const TPlaced now = PlacesNow();
    w.ViewLeft = now.View.left();
    w.ViewTop = now.View.top();
    w.ViewWidth = now.View.width();
    w.ViewHeight = now.View.height();
    w.HGrid = m_mainView->HGrid;
    w.ChanLeft = now.Chan.x();
    w.ChanTop = now.Chan.y();
    w.ChanVertical = m_channelSet->Vertical();
    w.TimeLeft = now.Time.x();
    w.TimeTop = now.Time.y();
    w.RecLeft = now.Rec.x();
    w.RecTop = now.Rec.y();
    const unsigned changed = ChangedWindows();
    // The keys the user left alone, from both the values and the places, go to WriteZozerIni
    // together.
    TZozerKeysHeld unchanged = ValuesUnchanged(w, ValuesOf(*m_live, *m_log), m_read, m_readValues, changed);
    TZozerKeysHeld placesUnchanged = 0;
    w = PlacesToSave(w, m_read, m_held, changed, &placesUnchanged);
    unchanged |= placesUnchanged;
    QString error;
    const bool ok = WriteZozerIni(m_mainForm->ZozerFolder() + QLatin1String(kZozerIniName), w, *m_live, *m_log,
                                  &error, unchanged);
    if (!ok)
        platform::DebugLog(QStringLiteral("Zozer: settings not saved: %1").arg(error));
    return ok;
}

// --- views ----------------------------------------------------------------

void TGUI_Control::SyncViewAssignments()
{
    bool changed = false;
    for (TfrmDataView* v : m_detail) {
        // Only views with a new selection are read, and from each only the channels it assigns to
        // its own number.
        if (!v || !v->SelectionChanged)
            continue;
        for (size_t c = 0; c < size_t(ChannelMax); ++c) {
            if (v->LiveAssign[c] == v->ViewNumber)
                m_liveAssign[c] = v->ViewNumber;
            if (v->LogAssign[c] == v->ViewNumber)
                m_logAssign[c] = v->ViewNumber;
        }
        v->SelectionChanged = false;
        changed = true;
    }
    // An entry naming a closed detail view goes back to 0, and so does one above ChannelMax; for
    // example entry 3 with m_detail[2] null becomes 0.
    auto check = [&](uint32_t& entry) {
        if (entry > uint32_t(ChannelMax)) {
            entry = 0;
        } else if (entry != 0 && !m_detail[entry - 1]) {
            entry = 0;
            changed = true;
        }
    };
    for (size_t c = 0; c < size_t(ChannelMax); ++c) {
        check(m_liveAssign[c]);
        check(m_logAssign[c]);
    }
    if (!changed)
        return;
    if (m_mainView) {
        m_mainView->LiveAssign = m_liveAssign;
        m_mainView->LogAssign = m_logAssign;
        // The main view's requests are replaced with a redraw, while the detail views' are added
        // to.
        m_mainView->Requests = ViewRedrawRequest;
    }
    for (TfrmDataView* v : m_detail) {
        if (!v)
            continue;
        v->LiveAssign = m_liveAssign;
        v->LogAssign = m_logAssign;
        v->Requests |= ViewRedrawRequest;
    }
}

void TGUI_Control::FreeDetailView(int slot)
{
    TfrmDataView* v = m_detail[size_t(slot)];
    if (!v)
        return;
    // The slot is cleared before the window goes, so no later pass sees a deleted view.
    m_detail[size_t(slot)] = nullptr;
    if (QMdiArea* area = v->mdiArea())
        area->removeSubWindow(v);
    delete v;
}

void TGUI_Control::ServiceDetailViews()
{
    for (int i = 0; i < ChannelMax; ++i) {
        TfrmDataView* v = m_detail[size_t(i)];
        if (!v)
            continue;
        // After freeing, SyncViewAssignments moves the closed view's channels back to 0;
        // `continue` skips the deleted view.
        if (v->Requests & ViewCloseRequest) {
            FreeDetailView(i);
            SyncViewAssignments();
            continue;
        }
        if (v->Requests & ViewAlignRequest) {
            QRect g = m_mainView->geometry();
            if (v->Floating)
                g.moveTopLeft(m_mainView->parentWidget()->mapToGlobal(g.topLeft()) + QPoint(2, 2));
            v->setGeometry(g);
            v->Requests &= ~ViewAlignRequest;
        }
        if (v->Requests & ViewRedrawRequest) {
            v->Redraw();
            v->Requests &= ~ViewRedrawRequest;
        }
    }
}

void TGUI_Control::OpenDetailView(int index)
{
    // -1 asks for the first free slot; with none free it stays -1 and nothing opens.
    if (index == -1) {
        for (int i = 0; i < ChannelMax; ++i)
            if (!m_detail[size_t(i)]) {
                index = i;
                break;
            }
    }
    // An occupied slot or missing main view leaves everything as it is.
    if (index < 0 || index >= ChannelMax || m_detail[size_t(index)] || !m_mainView)
        return;
    auto* v = new TfrmDataView(index + 1, m_live, m_log.get());
    m_mainForm->MdiArea()->addSubWindow(v, Qt::SubWindow | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                                               Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    v->ViewNumber = uint32_t(index + 1);
    v->SuiteFolder = m_mainForm->SuiteFolder();
    v->setWindowTitle(QStringLiteral("--- Detail %1 ---").arg(index + 1));
    const QRect g = m_mainView->geometry();
    // Opens 100 pixels below the main view, at its size.
    v->setGeometry(g.left(), g.top() + 100, g.width(), g.height());
    v->HGrid = m_mainView->HGrid;
    v->LiveAssign = m_liveAssign;
    v->LogAssign = m_logAssign;
    v->show();
    v->Redraw();
    m_detail[size_t(index)] = v;
}

void TGUI_Control::CloseDetailViews()
{
    for (int i = 0; i < ChannelMax; ++i)
        FreeDetailView(i);
    SyncViewAssignments();
}

void TGUI_Control::ApplyLayout(int position)
{
    // Even positions put a vertical channel column on the right and odd ones a horizontal row at
    // the bottom; positions 2 and 3 add one detail view at half height, 4 and 5 three at a quarter
    // each.
    if (position < 0 || position > 5 || !m_mainView)
        return;
    // A chosen layout is the user's placing, every panel clear of the rest,
    // in the workspace from its origin.
    m_placesFollow = false;
    // These bits make ChangedWindows report every window, so SaveSettings stores the layout's
    // places.
    m_laidOut = ZozerMainView | ZozerChannelPanel | ZozerTimebasePanel | ZozerRecorderPanel | ZozerLayoutChosen;
    for (QWidget* p : {static_cast<QWidget*>(m_channelSet), static_cast<QWidget*>(m_timebaseSet),
                       static_cast<QWidget*>(m_record)})
        velstra::MarkLiesOver(p, false);
    CloseDetailViews();
    ScrollToOrigin();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    if (position % 2 == 0) {
        m_mainForm->mnItmVertikalniZobrazeni->setChecked(true);
        m_channelSet->SetLayout(ChannelMax, true);
        m_channelSet->BuildFrames();
        m_channelSet->Refresh();
        // For example cw 1200 and a recorder 300 wide give x 876, with the channel column stacked
        // above it.
        m_record->move(cw - m_record->width() - 24, ch - m_record->height() - 32);
        m_channelSet->move(cw - m_channelSet->width() - 24, m_record->y() - m_channelSet->height() - 4);
        if (m_channelSet->y() < 4) {
            // A client area too low for the column above the recorder: the
            // column takes the right edge's height, the recorder goes left
            // of it (the timebase panel stays above the recorder).
            m_channelSet->move(m_channelSet->x(), std::max(4, ch - m_channelSet->height() - 32));
            m_record->move(m_channelSet->x() - m_record->width() - 4, m_record->y());
        }
        m_timebaseSet->move(m_channelSet->x() - m_timebaseSet->width() - 4, m_record->y() - m_timebaseSet->height() - 4);
        // The view takes the height and the width left of the recorder.
        PlaceView(m_mainView, QRect(4, 4, m_record->x() - 4 - 4, ch - 4 - 32));
    } else {
        m_mainForm->mnItmVertikalniZobrazeni->setChecked(false);
        m_channelSet->SetLayout(ChannelMax, false);
        m_channelSet->BuildFrames();
        m_channelSet->Refresh();
        m_channelSet->move(4, ch - m_channelSet->height() - 40);
        m_timebaseSet->move(m_channelSet->x() + m_channelSet->width() + 4, m_channelSet->y());
        m_record->move(m_timebaseSet->x() + m_timebaseSet->width() + 4, m_channelSet->y());
        PlaceView(m_mainView, QRect(4, 4, cw - 16, m_channelSet->y() - 8));
        // Panels the row pushed past the right edge are repacked above it.
        KeepPanelsInside();
    }
    if (position == 2 || position == 3) {
        QRect g = m_mainView->geometry();
        g.setHeight(g.height() / 2);
        PlaceView(m_mainView, g);
        OpenDetailView(0);
        if (TfrmDataView* v = m_detail[0]) {
            PlaceView(v, g.translated(0, g.height()));
            // Indices 1, 3, 5 and 7 go to detail view 1; with SelectionChanged set, the loop's
            // next SyncViewAssignments copies them into the shared arrays.
            for (size_t c : {1u, 3u, 5u, 7u}) {
                v->LiveAssign[c] = 1;
                v->LogAssign[c] = 1;
            }
            v->ChoiceMade = true;
            v->SelectionChanged = true;
            v->Redraw();
        }
    } else if (position == 4 || position == 5) {
        QRect g = m_mainView->geometry();
        g.setHeight(g.height() / 4);
        PlaceView(m_mainView, g);
        for (int n = 1; n <= 3; ++n) {
            OpenDetailView(n - 1);
            TfrmDataView* v = m_detail[size_t(n - 1)];
            if (!v)
                break;
            PlaceView(v, g.translated(0, n * g.height()));
            // View n takes indices n and n+4, so 1 and 5, 2 and 6, 3 and 7. Syncing each time lets
            // the next view start from the updated arrays.
            for (size_t c : {size_t(n), size_t(n + 4)}) {
                v->LiveAssign[c] = uint32_t(n);
                v->LogAssign[c] = uint32_t(n);
            }
            v->ChoiceMade = true;
            v->SelectionChanged = true;
            SyncViewAssignments();
            v->Redraw();
        }
    }
}

void TGUI_Control::PlaceView(TfrmDataView* v, const QRect& r)
{
    // A layout on a small main window may need views lower or narrower
    // than a window is otherwise let shrink to; they then keep the
    // layout's size rather than overlap the panels or each other.
    v->setMinimumSize(std::min(TfrmDataView::MinimumWidth, std::max(r.width(), 0)),
                      std::min(TfrmDataView::MinimumHeight, std::max(r.height(), 0)));
    v->setGeometry(r);
}

void TGUI_Control::ShowColourDialog()
{
    if (!m_visualSet)
        return;
    // The sets are given again before each showing.
    m_visualSet->SetParams(m_live, m_log.get(), this);
    velstra::ShowDialog(m_visualSet);
}

// --- window-thread steps of the loop --------------------------------------

void TGUI_Control::RedrawMainView()
{
    if (m_mainView)
        m_mainView->Redraw();
}

void TGUI_Control::RedrawViews()
{
    RedrawMainView();
    for (TfrmDataView* v : m_detail)
        if (v)
            v->Redraw();
}

void TGUI_Control::ServiceViews()
{
    // Any pending request bit redraws the main view and clears none of them here.
    if (m_mainView && m_mainView->Requests != 0)
        m_mainView->Redraw();
    ServiceDetailViews();
}

void TGUI_Control::ShowTimebasePanel()
{
    if (!m_timebaseSet) {
        m_timebaseSet = new TfrmTimebaseSet;
        m_mainForm->MdiArea()->addSubWindow(m_timebaseSet);
        // Placed only when made; later calls keep the user's place.
        m_timebaseSet->move(300, m_mainForm->height() - m_timebaseSet->height());
    }
    // The panel shows the live set while online, else the log set.
    m_timebaseSet->SetParams(m_online ? m_live : m_log.get());
    m_timebaseSet->show();
}

void TGUI_Control::ShowChannelPanel()
{
    if (!m_channelSet) {
        m_channelSet = new TfrmChannelSet;
        m_mainForm->MdiArea()->addSubWindow(m_channelSet);
        m_channelSet->move(50, 500);
        m_channelSet->SetProbeDialog(MakeProbeDialog());
    }
    // Same choice of set as the timebase panel.
    m_channelSet->SetParams(m_online ? m_live : m_log.get());
    m_channelSet->show();
}

void TGUI_Control::RefreshPanels()
{
    m_timebaseSet->Refresh();
    m_channelSet->Refresh();
    m_record->RefreshPanel();
}

void TGUI_Control::CheckOnlineItem()
{
    m_mainForm->mnItmOffline->setChecked(true);
}

void TGUI_Control::Recolour()
{
    m_mainForm->ApplyBackground();
}

// --- the loop ---------------------------------------------------------------

void TGUI_Control::Execute()
{
    NameThreadForDebugging("ZozerRefresh");
    while (!Terminated()) {
        RunIdle();
        if (Terminated())
            break;
        RunActive();
    }
    // Reached only after termination.
    m_loopState = NotRunning;
}

void TGUI_Control::RunIdle()
{
    // Each idle phase starts offline, with the sticky logging refresh off.
    m_online = false;
    m_stickyLogging = false;
    m_loopState = Idle;
    // On entering idle the main view is redrawn, all detail views are closed and the recorder is
    // refreshed.
    Sync([this] {
        RedrawMainView();
        CloseDetailViews();
        m_record->RefreshPanel();
    });
    for (;;) {
        if (!Pause(kIdlePause))
            return;
        ++m_idlePasses;
        // The live set leaving offline switches to online and goes to RunActive.
        if (m_live->State.load() != StateOffline) {
            Sync([this] { CheckOnlineItem(); });
            m_online = true;
            return;
        }
        // An active log returns with m_online false, so RunActive works from the log set.
        if (m_log->State.load() != StateOffline)
            return;
        // exchange consumes the flag, so each colour change is applied once.
        if (m_coloursChanged.exchange(false)) {
            Sync([this] { Recolour(); });
            Sync([this] { RedrawViews(); });
            if (!Pause(kActivePause))
                return;
        }
        Sync([this] { ServiceViews(); });
        if (Terminated())
            return;
    }
}

void TGUI_Control::RunActive()
{
    if (Terminated())
        return;
    m_loopState = Active;
    Sync([this] {
        ShowTimebasePanel();
        ShowChannelPanel();
        m_record->RefreshPanel();
    });
    for (;;) {
        bool panels = false;
        bool views = false;
        // The live set may come online while a log is shown; the panels then switch to it.
        if (!m_online && m_live->State.load() != StateOffline) {
            m_online = true;
            Sync([this] {
                ShowTimebasePanel();
                ShowChannelPanel();
                CheckOnlineItem();
            });
        }
        // Offline with no active log, the pass returns to RunIdle.
        if (!m_online && m_log->State.load() == StateOffline)
            return;
        Sync([this] { SyncViewAssignments(); });
        if (m_online) {
            if (m_live->SendSettings.load()) {
                // The flag stays for the acquisition thread, which clears it
                // once the settings went out.
                std::lock_guard<std::mutex> lock(SPmutex);
                // The rings are cleared under SPmutex.
                m_live->ClearRings();
                panels = true;
            }
            // exchange consumes the flags, so each raised flag causes one refresh or redraw.
            if (m_live->RefreshPanels.exchange(0))
                panels = true;
            if (m_live->NewData.exchange(0))
                views = true;
        }
        if (m_log->SendSettings.exchange(0))
            panels = true;
        if (m_log->NewData.exchange(0))
            views = true;
        if (m_coloursChanged.exchange(false)) {
            Sync([this] { Recolour(); });
            panels = views = true;
        }
        if (m_live->State.load() & StateLogging)
            m_stickyLogging = true;
        // While the live set has StateLogging the panels refresh every pass; once the bit clears,
        // one more refresh runs and the sticky flag drops.
        if (panels || m_stickyLogging) {
            if (!(m_live->State.load() & StateLogging))
                m_stickyLogging = false;
            Sync([this] { RefreshPanels(); });
        }
        // The flag is only read here, not cleared.
        if (m_timebaseSet->RefreshRequested.load())
            Sync([this] { m_timebaseSet->Refresh(); });
        if (views) {
            Sync([this] { RedrawViews(); });
            // A pass with new data pauses twice, 40 ms in all.
            if (!Pause(kActivePause))
                return;
        }
        Sync([this] { ServiceViews(); });
        if (!Pause(kActivePause))
            return;
        // Counts only passes that ran to the end.
        ++m_activePasses;
    }
}

} // namespace zozer
