#pragma once
// The recorder panel: snapshots and continuous logs of the live set, marks,
// and an opened log in the log set with stepping, mark search, playback,
// zoom, the header edit and the log export. It also routes the main
// window's file-menu items for these commands. The work itself is done by
// the core (LogRecorder.h); this window asks, shows and reports.
#include "zozer/LogRecorder.h"
#include "zozer/ZozerParam.h"
#include <QMdiSubWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;

namespace zozer {

class TfrmLogMeta;

// The box text when a log ended because the device went away: the file and
// the time it holds.
QString LogEndedText(const QString& file, int64_t recordedMs);
// The box text when a log was asked for while the device is away.
QString NoDeviceText();

class TfrmRecord : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TfrmRecord(QWidget* parent = nullptr);
    ~TfrmRecord() override;

    void SetParamSets(TZozerParam* live, TZozerParam* log);
    // The main window's recorder items: export log, snapshot, export,
    // continuous log, open log, close log.
    void BindMenuItems(QAction* exportLog, QAction* saveScreen, QAction* exportLive, QAction* saveLog,
                       QAction* openLog, QAction* closeLog);
    void SetAveraging(int* averaging) { m_averaging = averaging; }
    // Where logs are kept (ends with "/"): both file dialogs start there.
    void SetLogFolder(const QString& folder);
    const QString& LogFolder() const { return m_folder; }
    void SetLogMetaDialog(TfrmLogMeta* dialog) { m_logMeta = dialog; }

    // Opens a log: the Open button's dialog and the command line.
    void OpenLogFile(const QString& file);
    void RefreshPanel();
    int RefreshCount() const { return m_refreshes; }

    TLogPlayer& Player() { return *m_player; }
    bool Exporting() const { return m_export != nullptr; }

    // Handlers.
    void btnLogStartClick(int tag);
    void btnLogStopClick();
    void btnLogCreateMark1Click();
    void btnLogCreateMark2Click();
    void btnLogOtevritClick();
    void btnLogZavritClick();
    void btnLogGoToLeftShortClick();
    void btnLogGoToRightShortClick();
    void tbPositionChange(int value);
    void btnLogGoToNextMarkClick();
    void btnLogGoToPrevMarkClick();
    void btnLogPlayClick();
    void tmrLogPlayTimer();
    void btnLogPauseClick();
    void btnEditLogClick();
    void btnZoomClick(QObject* sender);
    void ExportLog();
    void btnExportCancelClick();

    QTabWidget* pgc;
    QWidget* sheetRead;
    QWidget* sheetRecord;
    QPushButton* btnLogOtevrit;
    QPushButton* btnLogZavrit;
    QPushButton* btnEditLog;
    QPushButton* btnExportCancel;
    QGroupBox* boxLogOtevrit;
    QLabel* lblLogDelka;
    QLineEdit* edtLogDelka;
    QLabel* lblLogPozice;
    QLineEdit* edtLogPozice;
    QLineEdit* edtLogType;
    QPushButton* btnLogGoToPrevMark;
    QPushButton* btnLogGoToLeftShort;
    QPushButton* btnLogPlay;
    QPushButton* btnLogPause;
    QPushButton* btnLogGoToRightShort;
    QPushButton* btnLogGoToNextMark;
    QSlider* tbPosition;
    QPushButton* btnZoomIn;
    QPushButton* btnZoomOut;
    QPushButton* btnSnimekVytvor;
    QGroupBox* boxLogNovy;
    QPushButton* btnLogStart;
    QPushButton* btnLogStop;
    QPushButton* btnLogCreateMark1;
    QPushButton* btnLogCreateMark2;
    QLineEdit* edtRecordTime;
    QLabel* imgRecord;
    QPointer<QFileDialog> dlgOpen;
    QPointer<QFileDialog> dlgSave;
    QPointer<QFileDialog> dlgExport;
    QTimer* tmrLogPlay;

private:
    void SetTexts();
    // The error box; `closed` runs when it closes.
    void ShowError(int text, const QString& reason = QString(), std::function<void()> closed = {});
    // The save dialog as it stands; the name chosen is agreed on (the
    // replace question, a folder said) and written by WriteLog.
    void ChooseName(int tag);
    // What stands under `file` agreed on again: a file asked about (No
    // brings the save dialog back), a folder said.
    void AskReplace(int tag, char type, const QString& file);
    // Starts the snapshot or log as agreed (`replace`: the file the user
    // agreed to replace, none: only a free name); asks again when the name
    // was taken meanwhile; a failure is said and the save dialog comes back.
    void WriteLog(int tag, char type, const QString& file, const std::optional<platform::FileStamp>& replace);
    void FinishMoved();
    // The controls for the current states, without touching the flags.
    void UpdateControls();
    void ExportTick();
    void EndExport();
    void SetLogItems(bool open);
    // A log that ended on the acquisition side (failed write, lost link):
    // its file is finished and the reason shown.
    void CheckLogEnded();

    TZozerParam* m_live = nullptr;
    TZozerParam* m_log = nullptr;
    int* m_averaging = nullptr;
    int m_refreshes = 0;
    bool m_guard = false;
    QString m_folder;
    QString m_lastSaveName;   // the save dialog's proposal: the last file chosen, without folder
    std::unique_ptr<TLogPlayer> m_player;
    std::unique_ptr<TLogExport> m_export;
    QTimer* m_exportTimer;
    QPointer<TfrmLogMeta> m_logMeta;
    QAction* m_exportLog = nullptr;
    QAction* m_saveScreen = nullptr;
    QAction* m_exportLive = nullptr;
    QAction* m_saveLog = nullptr;
    QAction* m_openLog = nullptr;
    QAction* m_closeLog = nullptr;
};

} // namespace zozer
