/*
 * Saves, prints and logs the results of the diagnostic session window. Save and print capture the
 * module selection, the identification lines and the shown parameter rows as one result unit held
 * in m_pending. They then pass through a chain of window-modal dialogs (the save dialog, a file
 * dialog, an append-or-overwrite question, error boxes), where each answer calls the next step and
 * resetting m_pending ends the chain. Print writes the unit to a private temporary copy and hands
 * that copy to the archive program. The parameter log writes one row per new parameter record to a
 * .csv file while it runs, locks the controls that would change its columns, and shows its elapsed
 * time on a timer.
 */
#include "pivotra/ui/InitCommResults.h"
#include "common/ui/DialogSeam.h"
#include "common/Common_utils.h"
#include "common/PrintCopy.h"
#include "common/RunExeThread.h"
#include "device/DConfiguration.h"
#include "device/ZV_Menu.h"
#include "pivotra/Lang.h"
#include "pivotra/Ovira.h"
#include "pivotra/SessionResults.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ParamScreen.h"
#include "pivotra/ui/SaveErrForm.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cerrno>

namespace pivotra {

namespace {

// The category of every RESLOG entry written here.
const QString kResultsCategory = QStringLiteral("UNIT_INIT_COMM");
// The log time label is refreshed twice a second, so the seconds it shows never lag by more than
// half a second.
constexpr int kLogTimeMs = 500;

// Writes one log entry with this unit's category and name, the given function text and the current
// source line.
#define RESLOG(level, function, text) \
    ::velstra::WriteLog((level), kResultsCategory, "Units/UnitInitComm", (function), __LINE__, (text))

// "m:ss", or "h:mm:ss" from an hour on.
QString LogTimeText(qint64 ms)
{
    // Whole seconds, truncated: 65000 ms gives s = 65 and "1:05"; 3725000 ms gives s = 3725, which
    // is at least 3600, so the result is "1:02:05".
    const qint64 s = ms / 1000;
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10,
                                                                                                  QLatin1Char('0'));
}

} // namespace

// ---------------------------------------------------------------- set-up

TSessionResults::TSessionResults(TfrmInitComm* window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("sessionResults"));
    // The base for a relative data folder and for the archive program's path.
    ProgramDir = platform::ProgramDir();
    // Owned by this object; it runs only between StartParamLog and StopParamLog.
    m_logTimer = new QTimer(this);
    m_logTimer->setInterval(kLogTimeMs);
    connect(m_logTimer, &QTimer::timeout, this, &TSessionResults::UpdateLogTime);
    // The buttons are looked up by name, so the parameter page must already be built when this
    // object is made; a button that is not found is simply left unconnected.
    if (auto* b = window->findChild<QPushButton*>(QStringLiteral("btnParamSave")))
        connect(b, &QPushButton::clicked, this, &TSessionResults::btnParamSaveClick);
    if (auto* b = window->findChild<QPushButton*>(QStringLiteral("btnParamPrint")))
        connect(b, &QPushButton::clicked, this, &TSessionResults::btnParamPrintClick);
    if (auto* b = window->findChild<QPushButton*>(QStringLiteral("btnParamLog")))
        connect(b, &QPushButton::clicked, this, &TSessionResults::btnParamLogClick);
}

// A log still open when the window goes is stopped here so its file is closed; a failed stop is
// only logged, because no dialog can be shown at this point.
TSessionResults::~TSessionResults()
{
    QString error;
    if (m_log.IsOpen() && !m_log.Stop(&error))
        RESLOG(velstra::LOG_ERROR, "TfrmInitComm::StopParamLog", error);
}

// The dialogs opened last, read by the view layer; each one opened in this file with
// WA_DeleteOnClose frees itself when closed.
TfrmSaveErr* TSessionResults::SaveDialog() const
{
    return m_saveDialog;
}

QFileDialog* TSessionResults::FileDialog() const
{
    return m_fileDialog;
}

QMessageBox* TSessionResults::Question() const
{
    return m_question;
}

QString TSessionResults::DataFolder() const
{
    // Config may be null, and then the suite's default archive folder is used.
    const velstra::TDConfiguration* config = m_window->Config;
    QString folder = config ? config->ArchiveFolder : QString();
    // No records folder set: the suite's archive folder, where Pivella saves
    // and the archive lists by default, rather than outside the archive.
    if (folder.isEmpty())
        folder = QString::fromLatin1(
            velstra::BelvaneIni::ArchiveFolder.readerDefaults[size_t(velstra::SettingsReader::Tomvera)]);
    // Backslashes become slashes so that a folder written in Windows style still works with QDir.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A relative folder is taken from the program folder: "Data" becomes ProgramDir/Data.
    if (QDir::isRelativePath(folder))
        folder = QDir::cleanPath(ProgramDir + QLatin1Char('/') + folder);
    // Made when first needed, so the file dialogs open in it.
    return velstra::PrepareDataFolder(folder);
}

void TSessionResults::ShowError(const QString& text)
{
    ShowMessageDialog(text, GetLangText(83), DIALOG_ERROR);
}

// ---------------------------------------------------------------- save and print

void TSessionResults::btnParamSaveClick()
{
    // LockForLog disables Save while a log runs; this check also stops a press that arrives
    // anyway.
    if (!LogOpen())
        SaveOrPrintResult(false);
}

void TSessionResults::btnParamPrintClick()
{
    if (!LogOpen())
        SaveOrPrintResult(true);
}

// Config is dereferenced, so it must be set before this is called.
velstra::ResultUnit TSessionResults::CaptureUnit() const
{
    const TfrmInitComm& w = *m_window;
    const velstra::TDConfiguration& c = *w.Config;
    std::optional<TResultParams> params;
    // An identification procedure stores only its identification lines and no parameter table.
    if (!(w.ProcedureOptions & OPTION_IDENTIFICATION)) {
        params.emplace();
        // Null rows and rows that ResultRowShown rejects are skipped; lines and types are filled
        // side by side, so index k of one matches index k of the other.
        for (const TParamRow* row : w.Screen.Rows)
            if (row && ResultRowShown(*row)) {
                params->lines << ResultRowLine(*row);
                params->types.push_back(row->ItemType());
            }
        params->procedureName = w.ProcedureTitle;
        params->displayFlags = w.ProcedureOptions;
    }
    return PivotraResultUnit(c.MenuModel ? c.MenuModel->DeviceName : QString(),
                             velstra::ResultSelection{c.Manuf, c.Manuf123, c.Car, c.Car123, c.ECU, c.ECU123, c.Type,
                                                      c.Type123, static_cast<int32_t>(w.ModuleSerialNumber)},
                             w.IdentLines, std::move(params), QDateTime::currentDateTime());
}

// Starts a save (print false) or a print (print true); the steps that follow run from the dialogs'
// answers.
void TSessionResults::SaveOrPrintResult(bool print)
{
    TfrmInitComm& w = *m_window;
    // One save at a time: a press while its dialogs are open does nothing.
    if (!w.Config || m_pending || LogOpen())
        return;
    const QString vehicle = w.Config->Car;
    QString source;
    if (print) {
        // The temporary copy is reused from print to print, and made again only when its name was
        // cleared or its file has gone.
        if (w.TempPrintFile.isEmpty() || !platform::RegularFileExists(w.TempPrintFile)) {
            // Made with a name nobody can guess, only for this user, in the
            // user's temporary folder (never elsewhere when that is unusable).
            QString error;
            const QString copy = velstra::CreatePrintCopy(QStringLiteral("Pivotra"), &error);
            if (copy.isEmpty()) {
                RESLOG(velstra::LOG_ERROR, "TfrmInitComm::SaveOrPrintResult", error);
                w.TempPrintFile.clear();
                ShowMessageDialog(GetLangText(195), GetLangText(83), DIALOG_ERROR);
                return;
            }
            w.TempPrintFile = copy;
        }
        source = w.TempPrintFile;
    } else {
        source = w.LastResultFile;
    }
    // The unit is captured at the press, so values that arrive while the dialogs are open do not
    // change what gets written.
    m_pending = Pending{print, CaptureUnit(), QString(), std::nullopt, std::nullopt, {}};
    // The last file as the dialog offers it now is what its append may add to.
    if (!print && !w.LastResultFile.isEmpty())
        m_pending->lastOffered = platform::AgreeToReplace(w.LastResultFile);

    // Defaults come from the last result file for a save and from the temporary copy for a print.
    const velstra::ResultDefaults d = velstra::ReadResultDefaults(source, vehicle);
    // A VIN found in the identification lines wins over the stored default.
    QString vin = velstra::FindVin(w.IdentLines);
    if (vin.isEmpty())
        vin = d.VIN;
    // Fast print skips the dialog: the defaults go into the unit and the flow goes on as if New
    // had been chosen.
    if (print && w.FastPrint) {
        m_pending->unit.Comment = d.Comment;
        m_pending->unit.VIN = vin;
        m_pending->unit.Plate = d.Plate;
        m_pending->unit.Module.Car = d.Vehicle;
        SaveDialogFinished(SAVEERR_NEW);
        return;
    }
    auto* dialog = new TfrmSaveErr(&w);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->LastFile = w.LastResultFile;
    dialog->PrintMode = print;
    dialog->SetTexts(d.Comment, d.Vehicle, vin, d.Plate);
    // The dialog's texts are copied only when it was accepted; a cancel still reaches
    // SaveDialogFinished, which drops m_pending.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (m_pending && result != SAVEERR_CANCEL && result != QDialog::Rejected) {
            m_pending->unit.Comment = dialog->Comment();
            m_pending->unit.VIN = dialog->VIN();
            m_pending->unit.Plate = dialog->Plate();
            m_pending->unit.Module.Car = dialog->Vehicle();
        }
        SaveDialogFinished(result);
    });
    m_saveDialog = dialog;
    dialog->open();
}

void TSessionResults::SaveDialogFinished(int result)
{
    if (!m_pending)
        return;
    // Any answer other than New or Append ends the save.
    if (result != SAVEERR_NEW && result != SAVEERR_APPEND) {
        m_pending.reset();
        return;
    }
    // A print writes to the temporary copy and starts the archive only if that write succeeded;
    // the pending save ends either way.
    if (m_pending->print) {
        const QString file = m_window->TempPrintFile;
        if (WritePrintFile(file))
            StartArchive(file);
        m_pending.reset();
        return;
    }
    // Append goes straight to the last file; New, or Append with no last file, opens the file
    // dialog.
    if (result == SAVEERR_APPEND && !m_window->LastResultFile.isEmpty()) {
        Append(m_window->LastResultFile, m_pending->lastOffered);
        return;
    }
    ChooseFile();
}

void TSessionResults::ChooseFile(const QString& again)
{
    const QString folder = DataFolder();
    auto* dialog = new QFileDialog(m_window);
    dialog->setObjectName(QStringLiteral("SaveDialog1"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The question about an existing name comes later, from AskExisting, as append, overwrite or
    // cancel.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);   // asked below: append or overwrite
    dialog->setNameFilters({QStringLiteral("Diagnostic files (*.err)"), QStringLiteral("All files (*)")});
    dialog->setDirectory(folder);
    if (again.isEmpty()) {
        const velstra::TDConfiguration& c = *m_window->Config;
        const QString ext = QStringLiteral(".err");
        // The first offer is a name built from the make, the vehicle and today's date, numbered
        // against the folder, with .err added.
        dialog->selectFile(velstra::NumberedResultName(
                               folder, velstra::ProposedResultName(c.Manuf, c.Car, QDate::currentDate()), ext) +
                           ext);
    } else {
        // Back after a save that could not be made: the name chosen, to be
        // mended rather than typed again, and the filter the user left.
        velstra::SelectAgain(dialog, again, m_pending->filter);
    }
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString& file) {
        if (m_pending)
            m_pending->filter = dialog->selectedNameFilter();
        FileChosen(file);
    });
    // Cancelling the file dialog ends the save.
    connect(dialog, &QDialog::rejected, this, [this] { m_pending.reset(); });
    m_fileDialog = dialog;
    velstra::FitFileDialog(dialog);
    dialog->open();
}

void TSessionResults::FileChosen(const QString& chosen)
{
    // An empty name, or a save that has already ended, drops the save.
    if (!m_pending || chosen.isEmpty()) {
        m_pending.reset();
        return;
    }
    // The file is always named with the .err extension.
    const QString file = velstra::WithExtension(chosen, QStringLiteral(".err"));
    // A folder under the name (or a name typed as a folder, "abc/"): no file
    // is saved there; said so, and the file dialog asks for another name.
    const QString folder = QFileInfo(file).isDir() ? file
                           : chosen.endsWith(QLatin1Char('/')) && QFileInfo(QDir::cleanPath(chosen)).isDir()
                               ? QDir::cleanPath(chosen)
                               : QString();
    if (!folder.isEmpty()) {
        CannotSaveThenChoose(folder, platform::SystemReason(EISDIR));
        return;
    }
    // isSymLink also catches a dangling link, which exists() reports as missing, so a link is
    // never written through without a question.
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
        AskExisting(file);
        return;
    }
    // No stamp is given, so nothing may be replaced: the name must still be free when the file is
    // written.
    SaveNew(file, std::nullopt);
}

void TSessionResults::AskExisting(const QString& file)
{
    // What stands there now is what the question is about, and the only
    // file an overwrite may replace.
    m_pending->file = file;
    // The stamp of the file as it stands when the question is asked.
    m_pending->asked = platform::AgreeToReplace(file);
    m_question = ShowMessageDialog(GetLangText(145), GetLangText(83), DIALOG_WARNING_YES_NO_CANCEL,
                                   &TSessionResults::QuestionAnswered, this);
}

// Yes appends to the file that was asked about, No overwrites only that file, and Cancel or a
// closed box ends the save.
void TSessionResults::QuestionAnswered(int answer)
{
    if (!m_pending)
        return;
    const QString file = m_pending->file;
    if (answer == ANSWER_YES) {
        Append(file, m_pending->asked);
        return;
    }
    if (answer == ANSWER_NO) {
        SaveNew(file, m_pending->asked);
        return;
    }
    m_pending.reset();
}

void TSessionResults::SaveNew(const QString& file, const std::optional<platform::FileStamp>& replace)
{
    QString error;
    int err = 0;
    // The stamp in replace limits an overwrite to the file that was stamped; with no stamp, the
    // file is created only if the name is still free.
    switch (velstra::WriteNewResultFile(file, m_pending->unit, replace, &error, &err)) {
    case platform::NewFile::Created:
        m_window->LastResultFile = file;
        m_pending.reset();
        return;
    case platform::NewFile::Taken:
        // Another file stands under the name now (made meanwhile, or the
        // one the question was about changed): it stays, and the question
        // asks again about what stands there now.
        RESLOG(velstra::LOG_WARNING, "TfrmInitComm::SaveOrPrintResult",
               QStringLiteral("The chosen name was taken meanwhile: ") + file);
        NameTakenMeanwhile(file);
        return;
    case platform::NewFile::Failed:
        break;
    }
    RESLOG(velstra::LOG_ERROR, "TfrmInitComm::SaveOrPrintResult", error);
    // An error number of 0 becomes EIO, so the box always gives a reason.
    CannotSaveThenChoose(file, platform::SystemReason(err ? err : EIO));
}

void TSessionResults::Append(const QString& file, const std::optional<platform::FileStamp>& agreed)
{
    QString error;
    int err = 0;
    // agreed is the stamp of the file the user agreed to add to; a different or changed file is
    // reported as Changed and left untouched.
    switch (velstra::AppendResultFile(file, m_pending->unit, agreed, &error, &err)) {
    case platform::Rewrite::Stored:
        m_window->LastResultFile = file;
        m_pending.reset();
        return;
    case platform::Rewrite::Changed:
        // Not the file the user agreed to add to any more (another one put
        // in its place, or written to meanwhile): it stays as it is.
        RESLOG(velstra::LOG_WARNING, "TfrmInitComm::SaveOrPrintResult",
               QStringLiteral("The file to add to was changed or replaced meanwhile: ") + file);
        NameTakenMeanwhile(file);
        return;
    case platform::Rewrite::Gone:
        // Nothing to add to any more: said so, and the user chooses again.
        RESLOG(velstra::LOG_WARNING, "TfrmInitComm::SaveOrPrintResult",
               QStringLiteral("The file to add to has gone: ") + file);
        CannotSaveThenChoose(file, platform::SystemReason(ENOENT));
        return;
    case platform::Rewrite::Refused:
        RESLOG(velstra::LOG_ERROR, "TfrmInitComm::SaveOrPrintResult",
               QStringLiteral("Not a regular file, not added to: ") + file);
        CannotSaveThenChoose(file, platform::SystemReason(platform::FileRule::NotRegularFile));
        return;
    case platform::Rewrite::Failed:
        break;
    }
    RESLOG(velstra::LOG_ERROR, "TfrmInitComm::SaveOrPrintResult", error);
    CannotSaveThenChoose(file, platform::SystemReason(err ? err : EIO));
}

// If a folder now stands under the name, the user is told and the file dialog opens again;
// otherwise the question is asked again with a fresh stamp.
void TSessionResults::NameTakenMeanwhile(const QString& file)
{
    if (QFileInfo(file).isDir())
        CannotSaveThenChoose(file, platform::SystemReason(EISDIR));
    else
        AskExisting(file);
}

bool TSessionResults::WritePrintFile(const QString& file)
{
    QString error;
    int err = 0;
    // A failed print file shows only an error box; the pending save ends in SaveDialogFinished
    // without a retry.
    if (velstra::WriteResultFile(file, m_pending->unit, false, &error, &err))
        return true;
    RESLOG(velstra::LOG_ERROR, "TfrmInitComm::SaveOrPrintResult", error);
    ShowError(QDir::toNativeSeparators(file) + QStringLiteral(": ") + platform::SystemReason(err ? err : EIO));
    return false;
}

void TSessionResults::CannotSaveBox(const QString& file, int err, std::function<void()> closed)
{
    // An error number of 0 becomes EIO, as it does in SaveNew.
    CannotSaveBox(file, platform::SystemReason(err ? err : EIO), std::move(closed));
}

void TSessionResults::CannotSaveBox(const QString& file, const QString& reason, std::function<void()> closed)
{
    QMessageBox* box = ShowMessageDialog(GetLangText(200).arg(QDir::toNativeSeparators(file), reason),
                                         GetLangText(83), DIALOG_ERROR,
                                         [closed = std::move(closed)](int) { closed(); }, this);
    if (box)
        box->setObjectName(QStringLiteral("SaveFailedBox"));
}

// Closing the box reopens the file dialog at the failed name, unless the save has ended in the
// meantime.
void TSessionResults::CannotSaveThenChoose(const QString& file, const QString& reason)
{
    // Said in the program's words; the file dialog asks for another place.
    CannotSaveBox(file, reason, [this, file] {
        if (m_pending)
            ChooseFile(file);
    });
}

void TSessionResults::StartArchive(const QString& file)
{
    const QString program = velstra::ArchiveProgramPath(ProgramDir);
    const QFileInfo info(program);
    // If the archive program is missing or cannot be run, a window-modal box says so and nothing
    // is printed.
    if (!info.exists() || !info.isExecutable()) {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), GetLangText(147),
                                    QMessageBox::Ok, m_window);
        box->setObjectName(QStringLiteral("archiveMissing"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return;
    }
    // The archive program is started on its own thread and is not waited for.
    auto* runner = new velstra::TRunEXEThread(program, velstra::ArchivePrintArguments(file, m_window->FastPrint));
    runner->Start();
}

// ---------------------------------------------------------------- the parameter log

void TSessionResults::btnParamLogClick()
{
    // The same button starts and stops the log.
    if (LogOpen()) {
        StopParamLog();
        return;
    }
    ChooseLogFile(QString());
}

void TSessionResults::ChooseLogFile(const QString& again)
{
    // Only one file dialog or question at a time: a press while one is recorded does nothing.
    if (!m_window->Config || m_fileDialog || m_question)
        return;
    const velstra::TDConfiguration& c = *m_window->Config;
    auto* dialog = new QFileDialog(m_window);
    dialog->setObjectName(QStringLiteral("SaveDialogLog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);   // asked below
    dialog->setNameFilters({QStringLiteral("Log files (*.csv)"), QStringLiteral("All files (*)")});
    dialog->setDirectory(DataFolder());
    if (again.isEmpty()) {
        // A fresh choice forgets the filter from the last log dialog.
        m_logFilter.clear();
        dialog->selectFile(velstra::ProposedResultName(c.Manuf, c.Car, QDate::currentDate()) + QStringLiteral(".csv"));
    } else {
        velstra::SelectAgain(dialog, again, m_logFilter);   // as ChooseFile does
    }
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString& file) {
        m_logFilter = dialog->selectedNameFilter();
        LogFileChosen(file);
    });
    m_fileDialog = dialog;
    velstra::FitFileDialog(dialog);
    dialog->open();
}

void TSessionResults::LogFileChosen(const QString& chosen)
{
    // If a log was started while this dialog was open, the choice is ignored.
    if (chosen.isEmpty() || LogOpen())
        return;
    const QString file = velstra::WithExtension(chosen, QStringLiteral(".csv"));
    // A folder under the name (or a name typed as a folder): said so, and
    // the file dialog asks for another name.
    const QString folder = QFileInfo(file).isDir() ? file
                           : chosen.endsWith(QLatin1Char('/')) && QFileInfo(QDir::cleanPath(chosen)).isDir()
                               ? QDir::cleanPath(chosen)
                               : QString();
    if (!folder.isEmpty()) {
        // Closing the box reopens the log file dialog only if a log can still start.
        CannotSaveBox(folder, EISDIR, [this, folder] { ChooseLogFileAgain(folder); });
        return;
    }
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
        AskLogOverwrite(file);
        return;
    }
    // A new file: no stamp, so nothing may be replaced.
    StartParamLog(file, std::optional<platform::FileStamp>());
}

void TSessionResults::AskLogOverwrite(const QString& file)
{
    // What stands there now is what the question is about, and the only
    // file a Yes may replace.
    m_logQuestionFile = file;
    // The stamp of the file as asked about; a Yes may replace only this file.
    m_logQuestionAsked = platform::AgreeToReplace(file);
    m_question = ShowMessageDialog(GetLangText(146), GetLangText(83), DIALOG_WARNING_YES_NO,
                                   &TSessionResults::LogOverwriteAnswered, this);
}

bool TSessionResults::LogCanStart() const
{
    // The screen may have gone while a dialog was open.
    const QWidget* button = m_window->findChild<QWidget*>(QStringLiteral("btnParamLog"));
    // A disabled or missing log button means the parameter screen no longer allows a log.
    return !LogOpen() && button && button->isEnabled();
}

void TSessionResults::ChooseLogFileAgain(const QString& file)
{
    if (LogCanStart())
        ChooseLogFile(file);
}

void TSessionResults::LogOverwriteAnswered(int answer)
{
    const QString file = m_logQuestionFile;
    const std::optional<platform::FileStamp> asked = m_logQuestionAsked;
    // The question's file and stamp are cleared before any start, so a later question begins
    // empty; No leaves things as they are.
    m_logQuestionFile.clear();
    m_logQuestionAsked.reset();
    if (answer == ANSWER_YES && LogCanStart())
        StartParamLog(file, asked);
}

void TSessionResults::LockForLog(bool locked)
{
    TfrmInitComm& w = *m_window;
    if (auto* pause = w.findChild<QPushButton*>(QStringLiteral("btnParamPause"))) {
        // Pause is released and then disabled while logging.
        if (locked)
            pause->setChecked(false);
        pause->setEnabled(!locked);
    }
    for (const char* name : {"btnParamSave", "btnParamPrint"})
        if (auto* b = w.findChild<QWidget*>(QLatin1String(name)))
            b->setEnabled(!locked);
    if (auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("paramTabs"))) {
        const int sel = tabs->indexOf(w.findChild<QWidget*>(QStringLiteral("tabParamSelection")));
        if (sel >= 0) {
            // The selection tab is left if it is showing and then disabled, so the shown rows,
            // which are the log's columns, stay fixed for the whole log.
            if (locked && tabs->currentIndex() == sel)
                tabs->setCurrentIndex(0);
            tabs->setTabEnabled(sel, !locked);
        }
    }
}

bool TSessionResults::StartParamLog(const QString& file, bool replace)
{
    // The bool overload takes the file's stamp now when replace is true, so only the file standing
    // at this moment may be replaced.
    return StartParamLog(file, replace ? platform::AgreeToReplace(file) : std::nullopt);
}

bool TSessionResults::StartParamLog(const QString& file, const std::optional<platform::FileStamp>& replace)
{
    TfrmInitComm& w = *m_window;
    if (LogOpen() || !w.Config)
        return false;
    const velstra::TDConfiguration& c = *w.Config;
    // Locked before the columns are read, and unlocked again if the start fails.
    LockForLog(true);
    std::vector<velstra::ParamLogColumn> columns;
    m_logRows.clear();
    // m_logRows and columns are filled in the same order; WriteParamLogRow relies on value k
    // belonging to column k.
    for (TParamRow* row : w.Screen.Rows)
        if (row && ResultRowShown(*row)) {
            m_logRows.push_back(row);
            columns.push_back(LogColumnOfRow(*row));
        }
    const velstra::ResultSelection module{c.Manuf, c.Manuf123, c.Car, c.Car123, c.ECU, c.ECU123, c.Type, c.Type123,
                                          c.Mserial};
    auto head = velstra::MakeLogHead(columns, module, c.MenuModel ? c.MenuModel->DeviceName : QString(),
                                     w.IdentLines, QDateTime::currentDateTime());
    QString error;
    int err = 0;
    if (!m_log.Start(file, replace, std::move(head), PivotraLogFormat(), columns, &error, &err)) {
        m_logRows.clear();
        LockForLog(false);
        RESLOG(velstra::LOG_ERROR, "TfrmInitComm::StartParamLog", error);
        // EEXIST on a plain name means another file took it meanwhile, so the user is asked about
        // that file; EEXIST on a folder is reported as EISDIR.
        if (err == EEXIST && !QFileInfo(file).isDir())
            AskLogOverwrite(file);   // another file took the name meanwhile: asked about it
        else
            CannotSaveBox(file, err == EEXIST ? EISDIR : err, [this, file] { ChooseLogFileAgain(file); });
        return false;
    }
    if (auto* b = w.findChild<QPushButton*>(QStringLiteral("btnParamLog")))
        b->setText(QStringLiteral("STOP"));
    if (auto* l = w.findChild<QLabel*>(QStringLiteral("lblParamLogTime"))) {
        l->setText(QStringLiteral("0:00"));
        l->show();
    }
    // The clock starts together with the file, and every row is timed from this point.
    m_logClock.start();
    m_logTimer->start();
    RESLOG(velstra::LOG_INFO, "TfrmInitComm::StartParamLog", QStringLiteral("Log started: ") + file);
    return true;
}

void TSessionResults::WriteParamLogRow()
{
    if (!LogOpen())
        return;
    std::vector<velstra::ParamLogValue> values;
    values.reserve(m_logRows.size());
    // One value per row kept at the start, in column order, whatever rows the screen holds now.
    for (const TParamRow* row : m_logRows)
        values.push_back(LogValueOfRow(*row));
    QString error;
    int err = 0;
    if (!m_log.WriteRow(m_logClock.elapsed(), values, &error, &err)) {
        RESLOG(velstra::LOG_ERROR, "TfrmInitComm::WriteParamLogRow", error);
        // The path is read before the stop, for the error text.
        const QString file = m_log.Path();
        StopParamLog();
        // A failed row stops the log at once, so no later row is written to a broken file.
        ShowError(QDir::toNativeSeparators(file) + QStringLiteral(": ") + platform::SystemReason(err ? err : EIO));
    }
}

void TSessionResults::UpdateLogTime()
{
    if (!LogOpen())
        return;
    // Shows the time as m:ss, or as h:mm:ss from one hour on.
    if (auto* l = m_window->findChild<QLabel*>(QStringLiteral("lblParamLogTime")))
        l->setText(LogTimeText(m_logClock.elapsed()));
}

void TSessionResults::StopParamLog()
{
    if (!LogOpen())
        return;
    QString error;
    int err = 0;
    const bool ok = m_log.Stop(&error, &err);
    // The rows are forgotten and the timer stopped even when the stop failed, so the window always
    // leaves the logging state.
    m_logRows.clear();
    m_logTimer->stop();
    TfrmInitComm& w = *m_window;
    if (auto* b = w.findChild<QPushButton*>(QStringLiteral("btnParamLog")))
        b->setText(GetLangText(177));
    // The time goes with the log: the next screen or session shows the bar
    // without the last log's time until a new log starts.
    if (auto* l = w.findChild<QLabel*>(QStringLiteral("lblParamLogTime"))) {
        l->hide();
        l->clear();
    }
    // Pause, Save, Print and the selection tab become usable again.
    LockForLog(false);
    if (ok) {
        // The log's own row count is reported once the file has closed.
        RESLOG(velstra::LOG_INFO, "TfrmInitComm::StopParamLog",
               QStringLiteral("Log stopped, %1 rows").arg(m_log.Rows()));
    } else {
        RESLOG(velstra::LOG_ERROR, "TfrmInitComm::StopParamLog", error);
        ShowError(QDir::toNativeSeparators(m_log.Path()) + QStringLiteral(": ") +
                  platform::SystemReason(err ? err : EIO));
    }
}

} // namespace pivotra
