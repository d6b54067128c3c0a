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
// A file takes the chosen name only as the user agreed when the name was
// looked at (platform/agreed_name.h): a new file only while the name is
// free, an overwrite or an append only over or into the file the question
// was about (or, for the append button, the last file as the save dialog
// offered it), unchanged. A file another program put there in the meantime,
// or the same file written to since, stays as it is, and the question about
// an existing file asks again; an append whose file has gone says so and
// the file dialog comes back. A save or log that cannot
// be made where it was asked for (a folder that does not exist or cannot be
// written, a folder under the name) is said in the program's words with the
// system's reason, and the file dialog comes back for another place,
// proposing the name chosen, from the nearest folder of it that is there,
// with the filter the user left it with.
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
#include "platform/agreed_name.h"
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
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
    // Opens the log on `file` (replace: the user agreed to replace what
    // stands there now). False when the file could not be made: the user
    // has been told.
    bool StartParamLog(const QString& file, bool replace);
    // The same, replacing only the file `replace` (none: only a free name).
    // A name taken meanwhile asks again; a failure is said and the file
    // dialog comes back.
    bool StartParamLog(const QString& file, const std::optional<platform::FileStamp>& replace);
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
        std::optional<platform::FileStamp> asked;   // what stood there when asked
        // What stood under the last file's name when the save dialog offered
        // it: the only file its append may add to.
        std::optional<platform::FileStamp> lastOffered;
        // The filter the user left the file dialog with.
        QString filter;
    };

    velstra::ResultUnit CaptureUnit() const;
    void SaveDialogFinished(int result);
    // The file dialog: in the data folder with a proposed name; after a
    // save that could not be made under `again`, proposing that name
    // (velstra::SelectAgain) with the filter the user left.
    void ChooseFile(const QString& again = QString());
    void FileChosen(const QString& file);
    // The append-or-overwrite question about the file standing under `file`.
    void AskExisting(const QString& file);
    void QuestionAnswered(int answer);
    // Starts `file` anew as agreed; asks again when the name was taken.
    void SaveNew(const QString& file, const std::optional<platform::FileStamp>& replace);
    // Adds the pending unit to `file`, only while it is the file `agreed`,
    // unchanged; else the question asks again about what stands there (or,
    // with nothing there, the file dialog comes back).
    void Append(const QString& file, const std::optional<platform::FileStamp>& agreed);
    // Another file or a folder stands under `file` now: a folder is said
    // and the file dialog comes back; a file is asked about.
    void NameTakenMeanwhile(const QString& file);
    // Writes the pending unit into the print file; the user is told when it fails.
    bool WritePrintFile(const QString& file);
    // Text 200 with the system's reason (or the reason given); `closed`
    // runs when the box closes.
    void CannotSaveBox(const QString& file, int err, std::function<void()> closed);
    void CannotSaveBox(const QString& file, const QString& reason, std::function<void()> closed);
    // The box, then the file dialog again for another place, proposing `file`.
    void CannotSaveThenChoose(const QString& file, const QString& reason);
    void AskLogOverwrite(const QString& file);
    // Whether a log may start now (none is open, the screen is there).
    bool LogCanStart() const;
    // The log's file dialog again, when a log may still start, proposing
    // `file` as ChooseFile does.
    void ChooseLogFileAgain(const QString& file);
    void StartArchive(const QString& file);
    // The log's file dialog: in the data folder with a proposed name, or
    // again as ChooseFile does.
    void ChooseLogFile(const QString& again);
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
    std::optional<platform::FileStamp> m_logQuestionAsked;
    // The filter the user left the log's file dialog with.
    QString m_logFilter;

    velstra::TParamLog m_log;
    std::vector<TParamRow*> m_logRows;
    QElapsedTimer m_logClock;
    QTimer* m_logTimer = nullptr;
};

} // namespace pivotra
