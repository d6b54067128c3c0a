/*
 * Builds and drives the record panel, an MDI sub-window with two tabs: a reading tab that opens,
 * steps, plays, zooms, edits and exports a log through a TLogPlayer, and a recording tab that
 * takes snapshots, continuous logs and marks on the live parameter set. SetParamSets has to come
 * first, because most handlers return at once while the live set or the player is missing. Writing
 * goes through the save dialog, a name-agreement step and WriteLog, which starts the log and, when
 * that fails, goes back to the replace question or the dialog. An export runs one step per tick of
 * a zero-interval timer and keeps the reading controls disabled until EndExport. UpdateControls
 * re-reads the shared state, closes a log that the acquisition side has ended, and sets which
 * buttons and menu actions are enabled.
 */
#include <mutex>
#include "zozer/ui/Record.h"
#include "zozer/ui/DialogTexts.h"
#include "common/SharedSettings.h"
#include "common/ui/DialogSeam.h"
#include "zozer/Lang.h"
#include "zozer/ui/ExportDialogs.h"
#include "zozer/ui/VisualSet.h"
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zozer {

namespace {

// The write-mode tags. ChooseName turns 10 into a continuous log and any other value into a
// snapshot.
constexpr int kTagSnapshot = 1;
constexpr int kTagLog = 10;
// The placeholder shown in the read-only fields while no log is open.
const QString kNone = QStringLiteral("- - -");

// Auto-default is off so that a focused button does not become the default push button. The object
// name matters too, because btnZoomClick tells the zoom buttons apart by it.
QPushButton* Button(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Keeps the transport, zoom and mark buttons 30 to 40 pixels wide, just enough for their short
// symbols.
QPushButton* SmallButton(QWidget* parent, const char* name, const QString& text)
{
    QPushButton* b = Button(parent, name, text);
    b->setMinimumWidth(30);
    b->setMaximumWidth(40);
    return b;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    return e;
}

// The red dot shown while a log is written.
QPixmap RecordingPicture()
{
    // The transparent fill leaves only the 12x12 dot visible inside the 16x16 pixmap.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(220, 0, 0));
    p.setPen(QColor(120, 0, 0));
    p.drawEllipse(QRectF(2, 2, 12, 12));
    return pm;
}

} // namespace

// WriteLog shows this when a continuous log is chosen after the device has gone away. LangPick
// returns one of the two texts.
QString NoDeviceText()
{
    return LangPick("The device is not connected: no log was started.\n\n"
                    "Start the log once the device is connected again.",
                    "Zařízení není připojeno: logování nebylo zahájeno.\n\n"
                    "Spusťte logování, až bude zařízení znovu připojeno.");
}

// CheckLogEnded shows this when the device is lost. %1 is the file with native separators and %2
// is the recorded time as FormatLogTime writes it.
QString LogEndedText(const QString& file, int64_t recordedMs)
{
    return LangPick("The log has ended: the connection to the device was lost.\n\n%1\n\n"
                    "The file keeps everything recorded up to then (%2).",
                    "Logování skončilo: spojení se zařízením se přerušilo.\n\n%1\n\n"
                    "Soubor obsahuje vše zaznamenané do té chvíle (%2).")
        .arg(QDir::toNativeSeparators(file), FormatLogTime(recordedMs));
}

TfrmRecord::TfrmRecord(QWidget* parent)
    : QMdiSubWindow(parent)
{
    setObjectName(QStringLiteral("frmRecord"));
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Closing does not delete the panel, so its dialogs, player and pointers outlive a close.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* body = new QWidget(this);
    pgc = new QTabWidget(body);
    pgc->setObjectName(QStringLiteral("pgc"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(2, 2, 2, 2);
    bodyLayout->addWidget(pgc);

    // --- reading ---
    sheetRead = new QWidget;
    sheetRead->setObjectName(QStringLiteral("sheetRead"));
    btnLogOtevrit = Button(sheetRead, "btnLogOtevrit");
    btnLogZavrit = Button(sheetRead, "btnLogZavrit");
    // Close and Edit stay off until a log is open, and SetLogItems switches them.
    btnLogZavrit->setEnabled(false);
    btnEditLog = Button(sheetRead, "btnEditLog");
    btnEditLog->setEnabled(false);
    btnExportCancel = Button(sheetRead, "btnExportCancel");
    // Cancel is shown only while an export runs, between ExportLog and EndExport.
    btnExportCancel->hide();
    boxLogOtevrit = new QGroupBox(sheetRead);
    boxLogOtevrit->setObjectName(QStringLiteral("boxLogOtevrit"));
    lblLogDelka = new QLabel(boxLogOtevrit);
    lblLogDelka->setObjectName(QStringLiteral("lblLogDelka"));
    edtLogDelka = ReadOnlyEdit(boxLogOtevrit, "edtLogDelka", kNone);
    lblLogPozice = new QLabel(boxLogOtevrit);
    lblLogPozice->setObjectName(QStringLiteral("lblLogPozice"));
    edtLogPozice = ReadOnlyEdit(boxLogOtevrit, "edtLogPozice", kNone);
    edtLogType = ReadOnlyEdit(boxLogOtevrit, "edtLogType", kNone);
    btnLogGoToPrevMark = SmallButton(boxLogOtevrit, "btnLogGoToPrevMark", QStringLiteral("M<"));
    btnLogGoToLeftShort = SmallButton(boxLogOtevrit, "btnLogGoToLeftShort", QStringLiteral("<"));
    btnLogPlay = SmallButton(boxLogOtevrit, "btnLogPlay", QStringLiteral(">>"));
    btnLogPause = SmallButton(boxLogOtevrit, "btnLogPause", QStringLiteral("||"));
    btnLogGoToRightShort = SmallButton(boxLogOtevrit, "btnLogGoToRightShort", QStringLiteral(">"));
    btnLogGoToNextMark = SmallButton(boxLogOtevrit, "btnLogGoToNextMark", QStringLiteral(">M"));
    btnZoomIn = SmallButton(boxLogOtevrit, "btnZoomIn", QStringLiteral("+"));
    btnZoomOut = SmallButton(boxLogOtevrit, "btnZoomOut", QStringLiteral("-"));
    // OpenLogFile and btnZoomClick enable the zoom buttons, and only when the player reports that
    // zooming is possible.
    btnZoomIn->setEnabled(false);
    btnZoomOut->setEnabled(false);
    tbPosition = new QSlider(Qt::Horizontal, boxLogOtevrit);
    tbPosition->setObjectName(QStringLiteral("tbPosition"));
    // The slider's 0..1000 value goes straight to MoveToTrack. A tick interval and page step of 50
    // give 20 steps over the range.
    tbPosition->setRange(0, 1000);
    tbPosition->setTickInterval(50);
    tbPosition->setTickPosition(QSlider::TicksBelow);
    tbPosition->setPageStep(50);

    auto* info = new QGridLayout(boxLogOtevrit);
    info->setContentsMargins(6, 4, 6, 4);
    info->setVerticalSpacing(3);
    info->addWidget(lblLogDelka, 0, 0);
    info->addWidget(edtLogDelka, 0, 1);
    info->addWidget(lblLogPozice, 0, 2);
    info->addWidget(edtLogPozice, 0, 3);
    // The log-type line spans all four columns under the length and position fields.
    info->addWidget(edtLogType, 1, 0, 1, 4);
    auto* moves = new QHBoxLayout;
    moves->setSpacing(2);
    for (QPushButton* b : {btnLogGoToPrevMark, btnLogGoToLeftShort, btnLogPlay, btnLogPause, btnLogGoToRightShort,
                           btnLogGoToNextMark})
        moves->addWidget(b);
    moves->addSpacing(8);
    moves->addWidget(btnZoomIn);
    moves->addWidget(btnZoomOut);
    moves->addStretch(1);
    info->addLayout(moves, 2, 0, 1, 4);
    info->addWidget(tbPosition, 3, 0, 1, 4);

    auto* readButtons = new QVBoxLayout;
    readButtons->addWidget(btnLogOtevrit);
    readButtons->addWidget(btnLogZavrit);
    readButtons->addWidget(btnEditLog);
    readButtons->addWidget(btnExportCancel);
    readButtons->addStretch(1);
    auto* readLayout = new QHBoxLayout(sheetRead);
    readLayout->setContentsMargins(4, 4, 4, 4);
    readLayout->addLayout(readButtons);
    readLayout->addWidget(boxLogOtevrit, 1);

    // --- recording ---
    sheetRecord = new QWidget;
    sheetRecord->setObjectName(QStringLiteral("sheetRecord"));
    btnSnimekVytvor = Button(sheetRecord, "btnSnimekVytvor");
    // The Tag property holds the same value that the click lambdas below pass to btnLogStartClick.
    btnSnimekVytvor->setProperty("Tag", kTagSnapshot);
    boxLogNovy = new QGroupBox(sheetRecord);
    boxLogNovy->setObjectName(QStringLiteral("boxLogNovy"));
    btnLogStart = Button(boxLogNovy, "btnLogStart");
    btnLogStart->setProperty("Tag", kTagLog);
    btnLogStop = Button(boxLogNovy, "btnLogStop");
    btnLogCreateMark1 = SmallButton(boxLogNovy, "btnLogCreateMark1", QStringLiteral("M1"));
    btnLogCreateMark2 = SmallButton(boxLogNovy, "btnLogCreateMark2", QStringLiteral("M2"));
    edtRecordTime = ReadOnlyEdit(boxLogNovy, "edtRecordTime", QStringLiteral("00:00:00.000"));
    edtRecordTime->setAlignment(Qt::AlignRight);
    imgRecord = new QLabel(boxLogNovy);
    imgRecord->setObjectName(QStringLiteral("imgRecord"));
    imgRecord->setPixmap(RecordingPicture());
    imgRecord->setFixedSize(18, 18);
    // Keeps its place in the layout while hidden.
    QSizePolicy keep = imgRecord->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    imgRecord->setSizePolicy(keep);
    imgRecord->hide();
    // Stop and both mark buttons are enabled only while logging, as UpdateControls sets them.
    btnLogStop->setEnabled(false);
    btnLogCreateMark1->setEnabled(false);
    btnLogCreateMark2->setEnabled(false);

    auto* logGrid = new QGridLayout(boxLogNovy);
    logGrid->setContentsMargins(6, 4, 6, 4);
    logGrid->addWidget(btnLogStart, 0, 0);
    logGrid->addWidget(btnLogStop, 0, 1);
    auto* marks = new QHBoxLayout;
    marks->setSpacing(2);
    marks->addWidget(btnLogCreateMark1);
    marks->addWidget(btnLogCreateMark2);
    marks->addStretch(1);
    logGrid->addLayout(marks, 0, 2);
    logGrid->addWidget(edtRecordTime, 1, 0, 1, 2);
    logGrid->addWidget(imgRecord, 1, 2, Qt::AlignLeft | Qt::AlignVCenter);
    // The stretching third row keeps the log controls pressed to the top of the group box.
    logGrid->setRowStretch(2, 1);
    auto* recButtons = new QVBoxLayout;
    recButtons->addWidget(btnSnimekVytvor);
    recButtons->addStretch(1);
    auto* recLayout = new QHBoxLayout(sheetRecord);
    recLayout->setContentsMargins(4, 4, 4, 4);
    recLayout->addLayout(recButtons);
    recLayout->addWidget(boxLogNovy, 1);

    // The tab captions stay empty here and SetTexts fills them in.
    pgc->addTab(sheetRead, QString());
    pgc->addTab(sheetRecord, QString());

    tmrLogPlay = new QTimer(this);
    tmrLogPlay->setObjectName(QStringLiteral("tmrLogPlay"));
    // While playing, each 100 ms tick advances the player once through tmrLogPlayTimer.
    tmrLogPlay->setInterval(100);
    m_exportTimer = new QTimer(this);
    // A zero interval fires whenever the event loop is otherwise idle, so an export runs one step
    // per pass and the window stays responsive.
    m_exportTimer->setInterval(0);

    connect(btnLogOtevrit, &QPushButton::clicked, this, &TfrmRecord::btnLogOtevritClick);
    connect(btnLogZavrit, &QPushButton::clicked, this, &TfrmRecord::btnLogZavritClick);
    connect(btnEditLog, &QPushButton::clicked, this, &TfrmRecord::btnEditLogClick);
    connect(btnExportCancel, &QPushButton::clicked, this, &TfrmRecord::btnExportCancelClick);
    connect(btnLogGoToPrevMark, &QPushButton::clicked, this, &TfrmRecord::btnLogGoToPrevMarkClick);
    connect(btnLogGoToLeftShort, &QPushButton::clicked, this, &TfrmRecord::btnLogGoToLeftShortClick);
    connect(btnLogPlay, &QPushButton::clicked, this, &TfrmRecord::btnLogPlayClick);
    connect(btnLogPause, &QPushButton::clicked, this, &TfrmRecord::btnLogPauseClick);
    connect(btnLogGoToRightShort, &QPushButton::clicked, this, &TfrmRecord::btnLogGoToRightShortClick);
    connect(btnLogGoToNextMark, &QPushButton::clicked, this, &TfrmRecord::btnLogGoToNextMarkClick);
    connect(tbPosition, &QSlider::valueChanged, this, &TfrmRecord::tbPositionChange);
    // Each zoom button passes itself, and btnZoomClick chooses the direction by its object name.
    connect(btnZoomIn, &QPushButton::clicked, this, [this] { btnZoomClick(btnZoomIn); });
    connect(btnZoomOut, &QPushButton::clicked, this, [this] { btnZoomClick(btnZoomOut); });
    connect(btnSnimekVytvor, &QPushButton::clicked, this, [this] { btnLogStartClick(kTagSnapshot); });
    connect(btnLogStart, &QPushButton::clicked, this, [this] { btnLogStartClick(kTagLog); });
    connect(btnLogStop, &QPushButton::clicked, this, &TfrmRecord::btnLogStopClick);
    connect(btnLogCreateMark1, &QPushButton::clicked, this, &TfrmRecord::btnLogCreateMark1Click);
    connect(btnLogCreateMark2, &QPushButton::clicked, this, &TfrmRecord::btnLogCreateMark2Click);
    connect(tmrLogPlay, &QTimer::timeout, this, &TfrmRecord::tmrLogPlayTimer);
    connect(m_exportTimer, &QTimer::timeout, this, &TfrmRecord::ExportTick);

    // The texts go in before adjustSize so the size is measured with the real captions.
    SetTexts();
    setWidget(body);
    adjustSize();
    // Room for the longer language's texts.
    setFixedSize(sizeHint().expandedTo(QSize(352, 130)));
}

// The export job is ended in the destructor body, which runs before any member, including the
// player it was made from, is destroyed.
TfrmRecord::~TfrmRecord()
{
    m_export.reset();
}

// Every caption and tooltip comes from GetLangText by number. The play button's tooltip is later
// switched between 125 and 126 by the play and pause handlers.
void TfrmRecord::SetTexts()
{
    setWindowTitle(GetLangText(54));
    pgc->setTabText(0, GetLangText(50));
    pgc->setTabText(1, GetLangText(53));
    boxLogOtevrit->setTitle(GetLangText(77));
    lblLogPozice->setText(GetLangText(52));
    lblLogDelka->setText(GetLangText(51));
    btnLogOtevrit->setText(GetLangText(30));
    btnLogZavrit->setText(GetLangText(31));
    btnLogOtevrit->setToolTip(GetLangText(158));
    btnLogZavrit->setToolTip(GetLangText(159));
    btnLogGoToPrevMark->setToolTip(GetLangText(121));
    btnLogGoToNextMark->setToolTip(GetLangText(122));
    btnLogGoToLeftShort->setToolTip(GetLangText(123));
    btnLogGoToRightShort->setToolTip(GetLangText(124));
    btnLogPlay->setToolTip(GetLangText(125));
    btnLogPause->setToolTip(GetLangText(127));
    boxLogNovy->setTitle(GetLangText(78));
    btnLogStart->setText(GetLangText(33));
    btnLogStop->setText(GetLangText(34));
    btnLogStart->setToolTip(GetLangText(129));
    btnLogStop->setToolTip(GetLangText(132));
    btnLogCreateMark1->setToolTip(GetLangText(130));
    btnLogCreateMark2->setToolTip(GetLangText(131));
    btnSnimekVytvor->setText(GetLangText(32));
    btnSnimekVytvor->setToolTip(GetLangText(128));
    btnEditLog->setText(GetLangText(41));
    btnEditLog->setToolTip(GetLangText(152));
    btnZoomIn->setToolTip(GetLangText(153));
    btnZoomOut->setToolTip(GetLangText(154));
    btnExportCancel->setText(GetLangText(29));
}

// Replacing the sets builds a new player that reads the log set into the live set.
void TfrmRecord::SetParamSets(TZozerParam* live, TZozerParam* log)
{
    // The export job ends before m_player is replaced, because the job was made from the old
    // player.
    m_export.reset();
    m_live = live;
    m_log = log;
    m_player = std::make_unique<TLogPlayer>(log, live);
}

// A trailing slash is added so file names can be appended directly. An empty folder stays empty.
void TfrmRecord::SetLogFolder(const QString& folder)
{
    m_folder = folder;
    if (!m_folder.isEmpty() && !m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
}

// Menu actions run the same handlers as the panel's buttons, and null actions are skipped. The
// stored pointers are enabled and disabled by SetLogItems and UpdateControls.
void TfrmRecord::BindMenuItems(QAction* exportLog, QAction* saveScreen, QAction* exportLive, QAction* saveLog,
                               QAction* openLog, QAction* closeLog)
{
    m_exportLog = exportLog;
    m_saveScreen = saveScreen;
    m_exportLive = exportLive;
    m_saveLog = saveLog;
    m_openLog = openLog;
    m_closeLog = closeLog;
    if (exportLog)
        connect(exportLog, &QAction::triggered, this, &TfrmRecord::ExportLog);
    if (saveScreen)
        connect(saveScreen, &QAction::triggered, this, [this] { btnLogStartClick(kTagSnapshot); });
    if (saveLog)
        connect(saveLog, &QAction::triggered, this, [this] { btnLogStartClick(kTagLog); });
    if (openLog)
        connect(openLog, &QAction::triggered, this, &TfrmRecord::btnLogOtevritClick);
    if (closeLog)
        connect(closeLog, &QAction::triggered, this, &TfrmRecord::btnLogZavritClick);
}

// `text` is a GetLangText number for the message. A non-empty reason goes first, through
// UserReason, with a blank line after it. The title is text 2, and `closed` runs on any answer.
void TfrmRecord::ShowError(int text, const QString& reason, std::function<void()> closed)
{
    QString message = GetLangText(text);
    if (!reason.isEmpty())
        message = UserReason(reason) + QStringLiteral("\n\n") + message;
    velstra::AnswerHandler handler;
    if (closed)
        handler = [closed = std::move(closed)](int) { closed(); };
    velstra::ShowMessageBox(window(),
                            {message, GetLangText(2), QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton,
                             QStringLiteral("RecordErrorBox")},
                            std::move(handler), this);
}

// --- writing ------------------------------------------------------------------

void TfrmRecord::btnLogStartClick(int tag)
{
    // With no live set there is nothing to write from.
    if (!m_live)
        return;
    // The dialog is made once and then kept, so it remembers its folder between saves.
    if (!dlgSave) {
        dlgSave = new QFileDialog(this);
        dlgSave->setObjectName(QStringLiteral("dlgSave"));
        dlgSave->setAcceptMode(QFileDialog::AcceptSave);
        dlgSave->setFileMode(QFileDialog::AnyFile);
        dlgSave->setDefaultSuffix(QStringLiteral("sdf"));
        // The log folder, made when first needed.
        dlgSave->setDirectory(velstra::PrepareDataFolder(m_folder));
        // The question is asked below, for the name really written.
        dlgSave->setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    // The filters are rebuilt from text 4 on every call.
    dlgSave->setNameFilters(FileDialogFilters(GetLangText(4)));
    // The name of the last file chosen, without its folder; none at first.
    dlgSave->selectFile(m_lastSaveName);
    // ChooseName is also the re-entry point that AskReplace and WriteLog use after a failure.
    ChooseName(tag);
}

namespace {

// The recorder's replace question: caption text 33, box "ReplaceLogBox".
TReplaceBox LogReplaceBox()
{
    return {NoAmp(GetLangText(33)), QStringLiteral("ReplaceLogBox")};
}

} // namespace

void TfrmRecord::ChooseName(int tag)
{
    // Only the log tag gives a continuous log, and every other tag gives a snapshot.
    const char type = tag == kTagLog ? LogTypeContinuous : LogTypeSnapshot;
    // Once a name is agreed, WriteLog writes it. Failures show text 8 with their reason. The last
    // callback turns the chosen name into the .sdf name actually written and remembers its bare
    // file name for the next selectFile.
    ChooseAgreedName(
        this, dlgSave, LogReplaceBox(),
        [this, tag, type](const QString& file, const std::optional<platform::FileStamp>& replace) {
            WriteLog(tag, type, file, replace);
        },
        {}, [this](const QString& reason, std::function<void()> closed) { ShowError(8, reason, std::move(closed)); },
        [this](const QString& chosen) {
            // The question and the file are about the name really written.
            const QString file = SdfFileName(chosen);
            m_lastSaveName = QFileInfo(file).fileName();
            return file;
        });
}

// Asks about a given file without the save dialog. Yes writes with the stamp that was asked about,
// and No reopens the dialog with that name.
void TfrmRecord::AskReplace(int tag, char type, const QString& file)
{
    AgreeOnName(
        this, file, LogReplaceBox(),
        [this, tag, type, file](const std::optional<platform::FileStamp>& asked) { WriteLog(tag, type, file, asked); },
        [this, tag, file] {
            // The save dialog again, with the name it gave.
            if (!dlgSave)
                return;
            velstra::SelectAgain(dlgSave, file);
            ChooseName(tag);
        },
        [this](const QString& reason, std::function<void()> closed) { ShowError(8, reason, std::move(closed)); });
}

// Starts the log or snapshot in `file`. `replace` is the stamp of the file the user agreed to
// overwrite, if there was one.
void TfrmRecord::WriteLog(int tag, char type, const QString& file, const std::optional<platform::FileStamp>& replace)
{
    // The device went away while the name was asked for: a log would hold
    // the last screen and end at once.
    if (type == LogTypeContinuous && !m_live->DeviceReady.load()) {
        // Only a continuous log needs the device. UpdateControls afterwards lets Start show that
        // the device is gone.
        velstra::ShowMessageBox(window(), {NoDeviceText(), GetLangText(2), QMessageBox::Warning, QMessageBox::Ok,
                                           QMessageBox::NoButton, QStringLiteral("NoDeviceBox")});
        UpdateControls();
        return;
    }
    QString reason;
    // StartLog returns 0 on success, LogNameTaken, 9, or another code together with a reason.
    const int r = StartLog(*m_live, file, type, replace, &reason);
    UpdateControls();
    if (r == LogNameTaken || (r != 0 && r != 9 && QFileInfo(file).isDir())) {
        // Another file stands under the name now (made meanwhile, or the one
        // the question was about changed or moved away): it stays, and the
        // question asks about it; a folder there is said, whatever the
        // failure, and the save dialog comes back.
        AskReplace(tag, type, file);
    } else if (r == 9) {
        // Code 9 shows text 9 without a reason and does not reopen the save dialog.
        ShowError(9);
    } else if (r != 0) {
        // Said why; the save dialog comes back for another place, with the
        // name from the nearest folder there is.
        ShowError(8, reason, [this, tag, file] {
            if (!dlgSave)
                return;
            velstra::SelectAgain(dlgSave, file);
            ChooseName(tag);
        });
    }
}

// A failure to stop shows text 8 with its reason. RefreshPanel then resets the buttons either way.
void TfrmRecord::btnLogStopClick()
{
    if (!m_live)
        return;
    QString reason;
    if (StopLog(*m_live, &reason) != 0)
        ShowError(8, reason);
    RefreshPanel();
}

// Only sets PendingMark on the live set. Nothing in this file writes the mark into the log.
void TfrmRecord::btnLogCreateMark1Click()
{
    if (m_live)
        m_live->PendingMark = MarkM1;
}

void TfrmRecord::btnLogCreateMark2Click()
{
    if (m_live)
        m_live->PendingMark = MarkM2;
}

// Takes the pending end notice, closes a log the acquisition side has ended, and reports why it
// ended.
void TfrmRecord::CheckLogEnded()
{
    if (!m_live)
        return;
    const TLogEndNotice end = TakeLogEnd(*m_live);
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(m_live->LogMutex);
        // LogFile is read under LogMutex, the lock that guards it.
        open = m_live->LogFile != nullptr;
    }
    // The bit went away on the acquisition side (a failed write, the device
    // lost, offline): the file keeps what was written.
    QString closeFailure;
    if (open && !(m_live->State.load() & StateLogging))
        StopLog(*m_live, &closeFailure);
    // A lost device gives a warning with the file and recorded time. A failed write shows text 8
    // and returns, so a close failure is not shown as a second box.
    if (end.Why == TLogEnd::DeviceLost) {
        velstra::ShowMessageBox(window(), {LogEndedText(end.Text, end.RecordedMs), GetLangText(3),
                                           QMessageBox::Warning, QMessageBox::Ok, QMessageBox::NoButton,
                                           QStringLiteral("LogEndedBox")});
    } else if (end.Why == TLogEnd::WriteFailed) {
        ShowError(8, end.Text);
        return;
    }
    if (!closeFailure.isEmpty())
        ShowError(8, closeFailure);
}

// --- reading ------------------------------------------------------------------

void TfrmRecord::SetLogItems(bool open)
{
    // Zoom is only switched off here. Switching it on is left to OpenLogFile and btnZoomClick.
    btnEditLog->setEnabled(open);
    btnLogZavrit->setEnabled(open);
    if (m_closeLog)
        m_closeLog->setEnabled(open);
    if (m_exportLog)
        m_exportLog->setEnabled(open);
    if (!open) {
        btnZoomIn->setEnabled(false);
        btnZoomOut->setEnabled(false);
    }
}

void TfrmRecord::btnLogOtevritClick()
{
    // Does nothing while an export runs. Any open log is closed before the dialog opens.
    if (!m_player || m_export)
        return;
    btnLogZavritClick();
    if (!dlgOpen) {
        dlgOpen = new QFileDialog(this);
        dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
        dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
        dlgOpen->setFileMode(QFileDialog::ExistingFile);
        dlgOpen->setDefaultSuffix(QStringLiteral("sdf"));
        dlgOpen->setDirectory(velstra::PrepareDataFolder(m_folder));
    }
    dlgOpen->setNameFilters(FileDialogFilters(GetLangText(4)));
    dlgOpen->selectFile(QString());
    // The answer comes through a callback, and the QPointer turns null if the dialog has been
    // deleted by then.
    QPointer<QFileDialog> guard(dlgOpen);
    velstra::ShowDialog(dlgOpen, [this, guard](int result) {
        if (!guard || result != QDialog::Accepted)
            return;
        const QStringList chosen = guard->selectedFiles();
        if (chosen.isEmpty() || chosen.front().isEmpty())
            return;
        // The dialog starts in the chosen file's folder next time.
        guard->setDirectory(QFileInfo(chosen.front()).absolutePath());
        OpenLogFile(chosen.front());
    }, this);
}

// Stops playback and opens `file` in the player. On failure, the player's code doubles as the
// error text number.
void TfrmRecord::OpenLogFile(const QString& file)
{
    if (!m_player || m_export)
        return;
    tmrLogPlay->stop();
    btnLogPlay->setToolTip(GetLangText(125));
    QString reason;
    const int r = m_player->Open(file, &reason);
    if (r != 0) {
        SetLogItems(false);
        ShowError(r, reason);
        UpdateControls();
        return;
    }
    edtLogType->setText(m_player->TypeLine());
    edtLogType->setCursorPosition(0);
    edtLogDelka->setText(FormatLogTime(m_player->LengthMs()));
    // Setting the slider would fire tbPositionChange and MoveToTrack. While m_guard is set, that
    // handler returns at once, so the player stays where it is.
    m_guard = true;
    tbPosition->setValue(0);
    m_guard = false;
    // Logs with the old screen format never allow zooming.
    const bool zoomable = !m_player->Reader().OldScreen();
    btnZoomIn->setEnabled(zoomable && m_player->CanZoomIn());
    btnZoomOut->setEnabled(zoomable && m_player->CanZoomOut());
    SetLogItems(true);
    UpdateControls();
}

// Stops playback, closes the player and resets the log buttons. It is also called before each
// open.
void TfrmRecord::btnLogZavritClick()
{
    if (!m_player || m_export)
        return;
    tmrLogPlay->stop();
    btnLogPlay->setToolTip(GetLangText(125));
    m_player->Close();
    SetLogItems(false);
    UpdateControls();
}

// Every move ends in UpdateControls, which refreshes the position field and slider.
void TfrmRecord::FinishMoved()
{
    UpdateControls();
}

void TfrmRecord::btnLogGoToLeftShortClick()
{
    if (!m_player)
        return;
    m_player->StepLeft();
    FinishMoved();
}

void TfrmRecord::btnLogGoToRightShortClick()
{
    if (!m_player)
        return;
    m_player->StepRight();
    FinishMoved();
}

void TfrmRecord::tbPositionChange(int value)
{
    // Ignores programmatic slider changes, a player without a stream, and changes during an
    // export.
    if (m_guard || !m_player || !m_player->Stream() || m_export)
        return;
    m_player->MoveToTrack(value);
    FinishMoved();
}

void TfrmRecord::btnLogGoToNextMarkClick()
{
    if (!m_player)
        return;
    m_player->NextMark();
    FinishMoved();
}

void TfrmRecord::btnLogGoToPrevMarkClick()
{
    if (!m_player)
        return;
    m_player->PrevMark();
    FinishMoved();
}

void TfrmRecord::btnLogPlayClick()
{
    if (!m_player)
        return;
    m_player->Play();
    tmrLogPlay->start();
    btnLogPlay->setToolTip(GetLangText(126));
}

void TfrmRecord::tmrLogPlayTimer()
{
    if (!m_player || !m_player->IsOpen())
        return;
    // Tick returns true at the end of the log, and playback then pauses.
    if (m_player->Tick())
        btnLogPauseClick();
    FinishMoved();
}

void TfrmRecord::btnLogPauseClick()
{
    tmrLogPlay->stop();
    if (m_player)
        m_player->Pause();
    btnLogPlay->setToolTip(GetLangText(125));
}

// Zooming in passes -1 and zooming out +1. An unknown sender gives 0. The buttons are then enabled
// from the player's new limits.
void TfrmRecord::btnZoomClick(QObject* sender)
{
    if (!m_player)
        return;
    const QString name = sender ? sender->objectName() : QString();
    int direction = 0;
    if (name == QLatin1String("btnZoomIn"))
        direction = -1;
    else if (name == QLatin1String("btnZoomOut"))
        direction = +1;
    m_player->Zoom(direction);
    btnZoomIn->setEnabled(m_player->CanZoomIn());
    btnZoomOut->setEnabled(m_player->CanZoomOut());
    FinishMoved();
}

// Edits the log's texts in m_logMeta on the log set, then writes them into the file's header when
// the player has a stream.
void TfrmRecord::btnEditLogClick()
{
    if (!m_player || !m_logMeta || !m_log)
        return;
    m_logMeta->SetParams(m_log);
    velstra::ShowDialog(m_logMeta, [this](int result) {
        if (result != QDialog::Accepted || !m_player)
            return;
        // The new texts show in the view whether or not the file takes them.
        m_log->SendSettings = 1;
        m_log->NewData = 1;
        if (!m_player->Stream())
            return;
        QString reason;
        const int r = m_player->EditHeader(&reason);
        // Code 16 shows its own text without a reason, and any other failure shows text 15 with
        // the reason. Success refreshes the type line.
        if (r == 16)
            ShowError(16);
        else if (r != 0)
            ShowError(15, reason);
        else
            edtLogType->setText(m_player->TypeLine());
    }, this);
}

// --- export ---------------------------------------------------------------------

void TfrmRecord::ExportLog()
{
    // Works only on an open log and with no export running.
    if (!m_player || !m_player->IsOpen() || m_export)
        return;
    // The start callback returns nullptr on every path: the job is kept in m_export and driven by
    // m_exportTimer instead.
    RunExport(this, dlgExport, m_folder,
              [this] {
                  // The log's record count decides the padding.
                  return PlanExport(ChannelsOn(*m_log), int(m_log->ChannelCount));
              },
              [this](const QString& file, const std::optional<platform::FileStamp>& replace, const TExportPlan& plan,
                     QString* error) -> std::shared_ptr<PelmorExport> {
                  // These are checked again because the dialog is answered later, when the log may
                  // be closed or another export started.
                  if (!m_player || !m_player->IsOpen() || m_export)
                      return nullptr;
                  // Playback is paused so the timer does not move the player during the export.
                  btnLogPauseClick();
                  auto job = std::make_unique<TLogExport>(*m_player, *m_log);
                  // The job gives the file its name once it is complete (EndExport).
                  if (!job->Begin(file, plan, m_averaging && *m_averaging != 0, replace, error))
                      return nullptr;
                  m_export = std::move(job);
                  // One screen per tick; the panel waits, Cancel stays.
                  boxLogOtevrit->setEnabled(false);
                  btnLogOtevrit->setEnabled(false);
                  btnLogZavrit->setEnabled(false);
                  btnEditLog->setEnabled(false);
                  sheetRecord->setEnabled(false);
                  btnExportCancel->show();
                  m_exportTimer->start();
                  return nullptr;
              });
}

// Step returns true once the job has stopped, and EndExport then restores the panel.
void TfrmRecord::ExportTick()
{
    if (!m_export) {
        m_exportTimer->stop();
        return;
    }
    if (!m_export->Step())
        return;
    EndExport();
}

// The job is dropped before EndExport, so EndExport finds no failure and no name waiting.
void TfrmRecord::btnExportCancelClick()
{
    if (!m_export)
        return;
    m_export->Cancel();
    m_export.reset();
    m_exportTimer->stop();
    EndExport();
}

// Stops the timer, re-enables the panel and reports the job's failure or finishes its naming.
void TfrmRecord::EndExport()
{
    m_exportTimer->stop();
    QString failure;
    if (m_export && m_export->Failed())
        failure = m_export->ErrorText();
    // Finished, but it could not take its name (another file took it
    // meanwhile: asked about; a failure: said): it waits for the next name.
    std::shared_ptr<TLogExport> waiting;
    // The job moves into a shared_ptr that the naming callbacks capture, so it lives as long as
    // they do.
    if (m_export && m_export->Done() && m_export->Taken())
        waiting = std::shared_ptr<TLogExport>(m_export.release());
    m_export.reset();
    boxLogOtevrit->setEnabled(true);
    btnLogOtevrit->setEnabled(true);
    sheetRecord->setEnabled(true);
    btnExportCancel->hide();
    SetLogItems(m_player && m_player->IsOpen());
    // The slider is set to the player's track without moving the player again.
    m_guard = true;
    if (m_player)
        tbPosition->setValue(m_player->TrackPosition());
    m_guard = false;
    UpdateControls();
    // The callbacks can run after the panel is gone, and the QPointer turns null then.
    QPointer<TfrmRecord> self(this);
    if (!failure.isEmpty()) {
        // Said why; the command starts again with its dialog.
        ShowExportFailure(this, failure, [self] {
            if (self)
                self->ExportLog();
        });
        return;
    }
    // The finished file is offered its chosen name again, with the stamp that was agreed earlier.
    if (waiting)
        TakeChosenName(
            this, dlgExport, waiting->FileName(), waiting->Agreed(),
            [waiting](const QString& f, const std::optional<platform::FileStamp>& r, QString* e) {
                return waiting->TakeName(f, r, e);
            },
            [waiting] {},
            [self](const QString& reason, std::function<void()> closed) {
                if (self)
                    ShowExportFailure(self, reason, std::move(closed));
            });
}

// --- refresh ----------------------------------------------------------------------

void TfrmRecord::RefreshPanel()
{
    // The counter goes up even while the sets are missing.
    ++m_refreshes;
    if (!m_live || !m_log)
        return;
    // The log set's settings flag is left to the refresh loop, which
    // refreshes every panel for it: an opened log shows in all of them.
    UpdateControls();
}

void TfrmRecord::UpdateControls()
{
    if (!m_live || !m_log)
        return;
    // An ended log is closed first, so the buttons below see the state after the close.
    CheckLogEnded();
    // The log set's StateLogOpen bit decides whether the reading fields show the player's position
    // or the placeholder.
    if ((m_log->State.load() & StateLogOpen) && m_player) {
        edtLogPozice->setText(FormatLogTime(m_player->PositionMs()));
        m_guard = true;
        tbPosition->setValue(m_player->TrackPosition());
        m_guard = false;
    } else {
        edtLogDelka->setText(kNone);
        edtLogPozice->setText(kNone);
        edtLogType->setText(kNone);
        m_guard = true;
        tbPosition->setValue(0);
        m_guard = false;
    }
    // The recorded time comes from the live set whether or not a log runs.
    edtRecordTime->setText(FormatLogTime(m_live->RecordedTime.load()));
    const int32_t state = m_live->State.load();
    const bool logging = (state & StateLogging) != 0;
    if (logging) {
        btnLogStart->setEnabled(false);
        if (m_saveLog)
            m_saveLog->setEnabled(false);
        btnLogStop->setEnabled(true);
        btnLogCreateMark1->setEnabled(true);
        btnLogCreateMark2->setEnabled(true);
        imgRecord->show();
    } else {
        // The acquisition thread rewrites the timebase fields under the
        // sample lock when the device's settings come in.
        uint8_t roll;
        {
            std::lock_guard<std::mutex> lock(SPmutex);
            roll = m_live->RollMode;
        }
        // Running on a roll timebase, with the device there: while the
        // link reconnects the state stays, but nothing new would come.
        const bool canLog = (state & int32_t(roll)) != 0 && m_live->DeviceReady.load() != 0;
        btnLogStart->setEnabled(canLog);
        if (m_saveLog)
            m_saveLog->setEnabled(canLog);
        btnLogStop->setEnabled(false);
        btnLogCreateMark1->setEnabled(false);
        btnLogCreateMark2->setEnabled(false);
        imgRecord->hide();
    }
    // Snapshots and live export need a state other than offline and no log running.
    const bool screen = state != StateOffline && !logging;
    btnSnimekVytvor->setEnabled(screen);
    if (m_saveScreen)
        m_saveScreen->setEnabled(screen);
    if (m_exportLive)
        m_exportLive->setEnabled(screen);
}

} // namespace zozer
