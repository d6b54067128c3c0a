#pragma once
// The results of Pivella's session window: saving and printing what the
// fault list or the parameter page shows as a fault protocol (".err"), and
// the parameter log (".csv") of the parameter page.
//
// Saving leads through the save dialog (comment, vehicle, VIN, plate;
// append to the last file), the file dialog with a proposed name and the
// question about an existing file; printing writes the protocol into the
// window's temporary print file and hands it to the archive program. Every
// dialog opens window-modal and the flow goes on from its answer (records
// keep arriving meanwhile); what is written is taken when the button is
// pressed. One save or print runs at a time.
//
// A file takes the chosen name only as the user agreed when the name was
// looked at (platform/agreed_name.h): a new file only while the name is
// free, an overwrite or an append only over or into the file the question
// was about (or, for the append button, the last file as the save dialog
// offered it), unchanged. A file another program put there in the
// meantime, or the same file written to since, stays as it is: the
// question about an existing file asks again (a log, which replaces without
// a question, says so and the file dialog comes back); an append whose file
// has gone says so and the file dialog comes back. A save or log that
// cannot be made where it was asked for (a folder that does not exist or
// cannot be written) is said in the program's words with the system's
// reason, and the file dialog comes back for another place, proposing the
// name chosen, from the nearest folder of it that is there, with the filter
// the user left it with.
//
// The log runs from the log button to the stop by the button, Back of the
// page, the idle poll after a procedure or the window's close; while it
// runs the selection grid and tab are locked, "Pause" stays up and the
// parameter list is neither printed nor saved.
#include "common/ParamLog.h"
#include "common/ResultFile.h"
#include "pivella/SessionResults.h"
#include "platform/agreed_name.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QFileDialog;
class QMessageBox;
class QTimer;

namespace velstra {
class TfrmSaveErr;
}

namespace pivella {

class TForm2;

// The shared save dialog with Pivella's texts and spacing.
velstra::TfrmSaveErr* NewSaveErrDialog(QWidget* parent);

class TForm2Results : public QObject {
public:
    explicit TForm2Results(TForm2* window);
    // An open log still gets its head.
    ~TForm2Results() override;

    // ---- save and print ----
    // Starts a save or print of `unit` (its lines, identification and
    // selection taken by the caller); `identLines` give the VIN. Nothing
    // happens while another one waits for an answer.
    void Start(velstra::ResultUnit unit, bool print, const QStringList& identLines);
    bool Busy() const { return m_pending.has_value(); }

    // ---- the parameter log ----
    void LogButton();
    // Opens the log on `file` (what stands under the name now is replaced).
    // False when it could not be made: the user has been told, no log is
    // open, and the file dialog comes back for another name.
    bool StartLog(const QString& file);
    // The same, replacing only the file `replace` (none: only a free name).
    bool StartLog(const QString& file, const std::optional<platform::FileStamp>& replace);
    void StopLog();
    void WriteLogRow();
    bool LogOpen() const { return m_log.IsOpen(); }
    const velstra::TParamLog& Log() const { return m_log; }
    size_t LoggedColumns() const { return m_logged.Count(); }
    void UpdateLogTime();

    // The folder the archive program is looked for from ("../Archive"
    // beside it); the program's own folder unless a test points elsewhere.
    QString ProgramDir;
    // Milliseconds on a steady clock (tests move it).
    std::function<qint64()> Clock;

    // The dialogs while they are open (tests answer them).
    velstra::TfrmSaveErr* SaveDialog() const { return m_saveDialog; }
    QFileDialog* FileDialog() const { return m_fileDialog; }
    QMessageBox* Question() const { return m_question; }

private:
    struct Pending {
        bool print = false;
        velstra::ResultUnit unit;
        // What stood under the last file's name when the save dialog
        // offered it: the only file its append may add to.
        std::optional<platform::FileStamp> lastOffered;
        // The filter the user left the file dialog with.
        QString filter;
    };

    void DialogAnswered(int result);
    // The file dialog: in the data folder with a proposed name; after a
    // save that could not be made under `again`, proposing that name
    // (velstra::SelectAgain) with the filter the user left.
    void ChooseFile(const QString& again = QString());
    void FileChosen(const QString& chosen);
    // The question about the existing file under `file`; what stands there
    // now is what an overwrite may replace.
    void AskExisting(const QString& file);
    void QuestionAnswered(int answer, const QString& file, const std::optional<platform::FileStamp>& asked);
    // Starts `file` anew as agreed; asks again when the name was taken.
    void SaveNew(const QString& file, const std::optional<platform::FileStamp>& replace);
    // Adds the pending unit to `file`, only while it is the file `agreed`,
    // unchanged; else the question asks again about what stands there (or,
    // with nothing there, the file dialog comes back).
    void Append(const QString& file, const std::optional<platform::FileStamp>& agreed);
    // Writes the pending unit into the print file, started anew; a failure
    // is said.
    bool WritePrintFile(const QString& file);
    // The save or log cannot be made under `file`: text 171 with the
    // system's reason (or the reason given); `closed` runs when the box
    // closes.
    void CannotSaveBox(const QString& file, int err, std::function<void()> closed);
    void CannotSaveBox(const QString& file, const QString& reason, std::function<void()> closed);
    // The box of a save, then the file dialog again for another place.
    void CannotSaveThenChoose(const QString& file, const QString& reason);
    // Another program took the log's name meanwhile: text 172.
    void NameTakenBox(const QString& file, std::function<void()> closed);
    void StartArchive(const QString& file, bool fast);
    // The log's file dialog: in the data folder, or again as ChooseFile does.
    void ChooseLogFile(const QString& again);
    // What brings the log's file dialog back proposing `file`, when a log
    // may still start.
    std::function<void()> ChooseLogFileAgain(const QString& file);
    void LogFileChosen(const QString& chosen);
    void LockForLog(bool locked);
    void ForcePauseUp();
    QString DataFolder() const;
    void ErrorBox(const QString& text);
    // A folder under the name chosen for a file: the box that says so in
    // the program's words (`closed` runs when it closes); false when there
    // is none.
    bool FolderBox(const QString& file, std::function<void()> closed);
    // The same for a save: the file dialog comes back for another name.
    bool FolderBoxThenChoose(const QString& file);
    // Whether a log may start now (none is open, the page is there).
    bool LogCanStart() const;

    TForm2* m_window;
    std::optional<Pending> m_pending;
    QPointer<velstra::TfrmSaveErr> m_saveDialog;
    QPointer<QFileDialog> m_fileDialog;
    QPointer<QMessageBox> m_question;

    velstra::TParamLog m_log;
    TLoggedRows m_logged;
    // The filter the user left the log's file dialog with.
    QString m_logFilter;
    qint64 m_logStart = 0;
    QTimer* m_logTimer = nullptr;
    QElapsedTimer m_clock;
};

} // namespace pivella
