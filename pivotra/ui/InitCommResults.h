#pragma once
// The session window's results: saving and printing the fault protocol of
// the current screen, and the parameter log of a parameter screen.
//
// Saving asks through the save dialog (comment, vehicle, VIN, plate; append
// to the last file), then through a file dialog with a proposed name, and
// asks whether to append to or overwrite a file that exists; printing writes
// the protocol into the window's temporary print file and hands it to the
// archive program. Every dialog opens window-modal and the flow continues
// from its answer, so records keep arriving meanwhile; what is saved (rows,
// identification, selection) is taken when the button is pressed.
//
// A log runs from its start to the stop by the log button, the header's
// close button, a new screen, the end of the procedure, a fault or the
// window's close; while it runs the pause, save and print buttons and the
// selection tab are locked.
//
// What the results read of a parameter row goes through the few functions
// of pivotra/SessionResults.h, so the rows can grow without the results
// knowing their widgets.
#include "common/ParamLog.h"
#include "common/ResultFile.h"
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QFileDialog;
class QMessageBox;
class QTimer;

namespace pivotra {

class TfrmInitComm;
class TfrmSaveErr;
class TParamRow;

class TSessionResults : public QObject {
public:
    explicit TSessionResults(TfrmInitComm* window);
    ~TSessionResults() override;

    // ---- save and print ----
    void btnParamSaveClick();
    void btnParamPrintClick();
    void SaveOrPrintResult(bool print);

    // ---- the parameter log ----
    void btnParamLogClick();
    // Opens the log on `file` (replace: the user agreed to replace it).
    // False when the file could not be made: the user has been told.
    bool StartParamLog(const QString& file, bool replace);
    void StopParamLog();
    // One row of the logged rows' current values (a record brought values).
    void WriteParamLogRow();
    bool LogOpen() const { return m_log.IsOpen(); }
    const velstra::TParamLog& Log() const { return m_log; }

    // The folder the archive program is looked for from ("../Archive"
    // beside it); the program's own folder unless a test points elsewhere.
    QString ProgramDir;

    // The dialogs while they are open (tests answer them).
    TfrmSaveErr* SaveDialog() const;
    QFileDialog* FileDialog() const;
    QMessageBox* Question() const;

private:
    // What a save or print writes, taken when its button is pressed.
    struct Pending {
        bool print = false;
        velstra::ResultUnit unit;
        QString file;   // the chosen file while the append question is open
    };

    velstra::ResultUnit CaptureUnit() const;
    void SaveDialogFinished(int result);
    void ChooseFile();
    void FileChosen(const QString& file);
    void QuestionAnswered(int answer);
    // Writes the pending unit; the user is told when it fails.
    bool Write(const QString& file, bool append);
    void StartArchive(const QString& file);
    void LogFileChosen(const QString& file);
    void LogOverwriteAnswered(int answer);
    void LockForLog(bool locked);
    void UpdateLogTime();
    QString DataFolder() const;
    void ShowError(const QString& text);

    TfrmInitComm* m_window;
    std::optional<Pending> m_pending;
    QPointer<TfrmSaveErr> m_saveDialog;
    QPointer<QFileDialog> m_fileDialog;
    QPointer<QMessageBox> m_question;
    QString m_logQuestionFile;

    velstra::TParamLog m_log;
    std::vector<TParamRow*> m_logRows;
    QElapsedTimer m_logClock;
    QTimer* m_logTimer = nullptr;
};

} // namespace pivotra
