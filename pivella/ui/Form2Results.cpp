/*
 * Saves, prints and logs the session window's results. TForm2 packs a fault or parameter list into
 * a result unit and hands it to a TForm2Results made on first use, which walks the unit through
 * the save dialog, the file dialog and the existing-file question; each answer arrives in a
 * callback that carries the chain on while m_pending holds the unit. Printing writes the unit to a
 * per-user temporary copy and starts the archive program on it. The same object runs the parameter
 * log: a CSV file chosen in a file dialog, one row per value pass, a time label refreshed on a
 * timer, and the selection tab and grid locked until the log stops.
 */
#include "pivella/ui/Form2Results.h"
#include "common/Common_utils.h"
#include "common/PrintCopy.h"
#include "common/SharedSettings.h"
#include "common/RunExeThread.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/SaveErrForm.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/Lang.h"
#include "pivella/ui/Form1.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Params.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cerrno>

namespace pivella {

namespace {

// Category under which every RESULT_LOG line of this file is written to the debug output.
const QString kResultsCategory = QStringLiteral("RESULTS");
// Refresh interval of the log-time label: 500 ms, so the label moves twice a second even between
// value passes.
constexpr int kLogTimeMs = 500;

// A line of the results in the system's debug output, naming the place
// that wrote it.
#define RESULT_LOG(level, text) VLOG_HERE((level), kResultsCategory, (text))

// The save dialog's look as this program uses it: Text maps each numbered field to a text in the
// program's language.
velstra::TSaveErrLook PivellaSaveErrLook()
{
    velstra::TSaveErrLook l;
    l.Text = [](int n) { return GetLangText(n); };
    l.CommentGroup = 117;
    l.LastUsedGroup = 118;
    l.CommentLabel = 149;
    l.VehicleLabel = 119;
    l.FileLabel = 120;
    l.AppendButton = 60;
    l.CancelButton = 58;
    l.VinLabel = 122;
    l.PlateLabel = 123;
    l.PrintCaption = 116;
    l.PrintButton = 59;
    l.SaveCaption = 115;
    l.NewButton = 61;
    l.NoFileText = 121;
    l.ButtonGap = 15;
    l.BottomMargin = 7;
    return l;
}

// A save-mode file dialog that deletes itself on close and opens in folder, offering filter plus a
// catch-all; callers show it through ShowDialog and get the answer in a callback.
QFileDialog* NewFileDialog(QWidget* parent, const QString& filter, const QString& folder)
{
    auto* d = new QFileDialog(parent);
    d->setObjectName(QStringLiteral("SaveDialog1"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setAcceptMode(QFileDialog::AcceptSave);
    // Asked here, in the program's own words.
    d->setOption(QFileDialog::DontConfirmOverwrite);
    d->setNameFilters({filter, QStringLiteral("All files (*)")});
    d->selectNameFilter(filter);
    d->setDirectory(folder);
    return d;
}

} // namespace

// Every save dialog of the program is made here, so each one gets the same look.
velstra::TfrmSaveErr* NewSaveErrDialog(QWidget* parent)
{
    return new velstra::TfrmSaveErr(PivellaSaveErrLook(), parent);
}

// ---------------------------------------------------------------- TForm2's side

TForm2Results& TForm2::Results()
{
    // Made on first use and parented to the window. Its constructor wires the parameter page's
    // hooks and enables the page's print and save buttons, so those stay as the page set them
    // until the first call.
    if (!m_results)
        m_results = new TForm2Results(this);
    return *m_results;
}

TResultSource TForm2::CurrentResultSource() const
{
    // A set ResultSourceOf takes precedence over the main window's selection.
    if (ResultSourceOf)
        return ResultSourceOf();
    TResultSource s;
    // Without a TForm1 parent the source stays default-constructed, with every field empty.
    if (auto* main = dynamic_cast<const TForm1*>(parentWidget())) {
        const TSelectionState& sel = main->Selection();
        s.manufacturerName = sel.manufacturerName;
        s.manufacturer = sel.manufacturer;
        s.carName = sel.carName;
        s.car = sel.car;
        s.typeText = sel.typeText;
        s.typeNumber = sel.typeNumber;
        s.ecuName = sel.ecuName;
        s.ecu = sel.ecu;
        s.moduleSerial = sel.moduleSerial;
        s.dataFolder = main->DataFolder();
        // Menu() is reached through a non-const TForm1, hence the cast.
        s.deviceSerial = const_cast<TForm1*>(main)->Menu().Serial;
    }
    return s;
}

QStringList TForm2::VehicleLines() const
{
    const QString text = Memo0->toPlainText();
    // An empty memo gives an empty list rather than one empty line, which split would return.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TForm2::SaveResult(std::optional<QStringList> faultLines, std::optional<QStringList> paramLines, bool print)
{
    // The parameter list stays as it is while it is logged.
    if (paramLines && ParamLogOpen())
        return;
    // A save, print or question chain already running makes this call do nothing.
    if (m_results && m_results->Busy())
        return;
    // Each unit carries only the list it was asked for (faults or parameters) and the time it was
    // made.
    velstra::ResultUnit unit = PivellaResultUnit(CurrentResultSource(), m_data.moduleSerial, m_identLines,
                                                 std::move(faultLines), std::move(paramLines),
                                                 QDateTime::currentDateTime());
    // The ident lines go along separately so Start can find the VIN in them.
    Results().Start(std::move(unit), print, m_identLines);
}

void TForm2::BitBtn43_logClick()
{
    Results().LogButton();
}

bool TForm2::ParamLogOpen() const
{
    return m_results && m_results->LogOpen();
}

void TForm2::StopParamLog()
{
    if (m_results)
        m_results->StopLog();
}

void TForm2::WriteParamLogRow()
{
    if (m_results)
        m_results->WriteLogRow();
}

void TForm2::msg_procedureEnded()
{
    // A diagnostic procedure that ends also closes any running parameter log.
    StopParamLog();
}

// ---------------------------------------------------------------- set-up

TForm2Results::TForm2Results(TForm2* window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("form2Results"));
    // ProgramDir is the base for relative data folders and for the archive program's path.
    ProgramDir = platform::ProgramDir();
    m_clock.start();
    // Clock times the log from the moment this object was made; the log's row times and label are
    // differences of it.
    Clock = [this] { return m_clock.elapsed(); };
    m_logTimer = new QTimer(this);
    m_logTimer->setInterval(kLogTimeMs);
    connect(m_logTimer, &QTimer::timeout, this, &TForm2Results::UpdateLogTime);
    // The parameter page's print, save and log.
    TParamPage& pg = window->ParamPage();
    pg.LogReady = true;
    pg.LogOpen = [this] { return LogOpen(); };
    pg.AppendLogRow = [this] { WriteLogRow(); };
    pg.StopLog = [this] { StopLog(); };
    // The page's time text is the time elapsed since the log started.
    pg.LogTimeText = [this] { return LogTimeText(Clock() - m_logStart); };
    // The page's print and save pass only the parameter lines, with no fault list.
    pg.SaveList = [window](bool print) { window->SaveResult(std::nullopt, window->ParamLines(), print); };
    // These buttons must already exist on the page; they are dereferenced without a check.
    for (QPushButton* b : {pg.BitBtn41, pg.btnParamPrintDropDown, pg.BitBtn42})
        b->setEnabled(true);
    // The fault list's print and save.
    window->SaveFaults = [window](const QStringList& lines, bool print) {
        window->SaveResult(lines, std::nullopt, print);
    };
    connect(pg.BitBtn43_log, &QPushButton::clicked, this, [window] { window->BitBtn43_logClick(); });
    window->ResultRows = [window] {
        std::vector<TResultRow> out;
        TParamPage& page = window->ParamPage();
        // The shorter of the two lists bounds the rows: 12 frames and 10 screen rows give 10
        // result rows.
        const size_t n = std::min(page.frames.size(), page.screen.Rows.size());
        out.reserve(n);
        for (size_t r = 0; r < n; ++r) {
            const TParamRow& row = page.screen.Rows[r];
            out.push_back(TResultRow{page.frames[r], row.nameText, row.unitText, row.attributesText, row.valueText,
                                     row.valueKind, row.visible});
        }
        return out;
    };
    // "Pause" cannot stay down while a log runs.
    if (auto* pause = window->findChild<QPushButton*>(QStringLiteral("BitBtn47")))
        connect(pause, &QPushButton::toggled, this, [this](bool down) {
            // Pressing Pause while a log runs is undone at once.
            if (down && LogOpen())
                ForcePauseUp();
        });
}

TForm2Results::~TForm2Results()
{
    // The window is going: the head is written without touching it.
    QString error;
    // Errors here go only to the debug output, since no box can be shown any more.
    if (m_log.IsOpen() && !m_log.Stop(&error))
        RESULT_LOG(velstra::LOG_ERROR, error);
}

QString TForm2Results::DataFolder() const
{
    QString folder = m_window->CurrentResultSource().dataFolder;
    // Backslashes become slashes before the relative-path test, so "data\arch" is treated as
    // relative too.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.isEmpty())
        return platform::DocumentsDir();
    if (QDir::isRelativePath(folder))
        folder = QDir::cleanPath(ProgramDir + QLatin1Char('/') + folder);
    // A fresh suite has no archive folder yet: made here, so the file
    // dialogs open in it and the results land where the archive lists them.
    return velstra::PrepareDataFolder(folder);
}

void TForm2Results::ErrorBox(const QString& text)
{
    // A box without an answer handler; nothing waits for it to close.
    velstra::TMessageBoxSpec spec;
    spec.text = text;
    spec.caption = GetLangText(46);
    spec.icon = QMessageBox::Critical;
    spec.objectName = QStringLiteral("ResultErrorBox");
    velstra::ShowMessageBox(m_window, spec);
}

// ---------------------------------------------------------------- save and print

void TForm2Results::Start(velstra::ResultUnit unit, bool print, const QStringList& identLines)
{
    // Only one chain runs at a time; a second Start while one is pending is ignored.
    if (m_pending)
        return;
    TForm2& w = *m_window;
    // The car is read before the unit is moved into m_pending, to look up its defaults.
    const QString vehicle = unit.Module.Car;
    QString defaultsFile;
    if (print) {
        // The print copy is made once and reused while it still exists as a regular file; a fresh
        // one leaves defaultsFile empty.
        if (w.TempPrintFile.isEmpty() || !platform::RegularFileExists(w.TempPrintFile)) {
            // A name nobody can guess, made only for this user, in the
            // user's temporary folder (never elsewhere when that is unusable).
            QString error;
            const QString copy = velstra::CreatePrintCopy(QStringLiteral("Pivella"), &error);
            if (copy.isEmpty()) {
                RESULT_LOG(velstra::LOG_ERROR, error);
                w.TempPrintFile.clear();
                velstra::TMessageBoxSpec spec;
                spec.text = GetLangText(162);
                spec.caption = w.Setup.firmName;
                spec.icon = QMessageBox::Critical;
                spec.objectName = QStringLiteral("TempFileBox");
                velstra::ShowMessageBox(m_window, spec);
                return;
            }
            w.TempPrintFile = copy;
        } else {
            // An existing print copy supplies the last comment, vehicle, VIN and plate as
            // defaults.
            defaultsFile = w.TempPrintFile;
        }
    } else {
        // A save takes its defaults from the file saved last.
        defaultsFile = w.LastSavedFile;
    }
    m_pending = Pending{print, std::move(unit), std::nullopt, {}};
    // The last file as the dialog offers it now is what its append may add to.
    if (!print && !w.LastSavedFile.isEmpty())
        m_pending->lastOffered = platform::AgreeToReplace(w.LastSavedFile);

    const velstra::ResultDefaults d = velstra::ReadResultDefaults(defaultsFile, vehicle);
    QString vin = velstra::FindVin(identLines);
    // A VIN found in the ident lines wins over the one in the defaults.
    if (vin.isEmpty())
        vin = d.VIN;
    // Fast printing skips the dialog: the unit takes the defaults unchanged and goes on as if New
    // had been chosen.
    if (print && w.FastPrint) {
        velstra::ResultUnit& u = m_pending->unit;
        u.Comment = d.Comment;
        u.VIN = vin;
        u.Plate = d.Plate;
        u.Module.Car = d.Vehicle;
        DialogAnswered(velstra::SAVEERR_NEW);
        return;
    }
    // Otherwise the dialog opens filled with those defaults and with the window's colour.
    velstra::TfrmSaveErr* dialog = NewSaveErrDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->LastFile = w.LastSavedFile;
    dialog->PrintMode = print;
    dialog->SetTexts(d.Comment, d.Vehicle, vin, d.Plate);
    dialog->SetColour(QColor::fromRgb(WinColourToRgb(w.Colour())));
    m_saveDialog = dialog;
    velstra::ShowDialog(
        dialog,
        [this, dialog = QPointer<velstra::TfrmSaveErr>(dialog)](int result) {
            // The QPointer is null once the dialog has deleted itself; the unit takes the dialog's
            // texts only on New or Append.
            if (m_pending && dialog && (result == velstra::SAVEERR_NEW || result == velstra::SAVEERR_APPEND)) {
                velstra::ResultUnit& u = m_pending->unit;
                u.Comment = dialog->Comment();
                u.VIN = dialog->VIN();
                u.Plate = dialog->Plate();
                u.Module.Car = dialog->Vehicle();
            }
            DialogAnswered(result);
        },
        this);
}

void TForm2Results::DialogAnswered(int result)
{
    // An answer that comes after the chain has ended is ignored.
    if (!m_pending)
        return;
    // Any answer other than New or Append cancels and drops the pending unit.
    if (result != velstra::SAVEERR_NEW && result != velstra::SAVEERR_APPEND) {
        m_pending.reset();
        return;
    }
    TForm2& w = *m_window;
    if (m_pending->print) {
        const QString file = w.TempPrintFile;
        // Printing writes the temporary copy and, only when that succeeds, starts the archive
        // program; the unit is dropped either way.
        if (WritePrintFile(file))
            StartArchive(file, w.FastPrint);
        m_pending.reset();
        return;
    }
    // Append with a last file adds to that file; New, or Append with no last file, goes to the
    // file dialog.
    if (result == velstra::SAVEERR_APPEND && !w.LastSavedFile.isEmpty()) {
        // The last file's name may have been taken by a folder since it was
        // saved: said so, and the file dialog asks for another name.
        if (FolderBoxThenChoose(w.LastSavedFile))
            return;
        // lastOffered is the stamp taken in Start, when the dialog offered this file.
        Append(w.LastSavedFile, m_pending->lastOffered);
        return;
    }
    ChooseFile();
}

bool TForm2Results::FolderBoxThenChoose(const QString& file)
{
    // When a folder stands under the name, the box is shown and, once it closes, the file dialog
    // reopens on that name if the chain is still pending.
    return FolderBox(file, [this, file] {
        if (m_pending)
            ChooseFile(file);
    });
}

void TForm2Results::ChooseFile(const QString& again)
{
    const QString folder = DataFolder();
    QFileDialog* dialog = NewFileDialog(m_window, QStringLiteral("Diagnostic files (*.err)"), folder);
    if (again.isEmpty()) {
        // A fresh choice proposes a name built from manufacturer, car and today's date, passed
        // through NumberedResultName for the chosen folder.
        const TResultSource source = m_window->CurrentResultSource();
        dialog->selectFile(velstra::NumberedResultName(
            folder, velstra::ProposedResultName(source.manufacturerName, source.carName, QDate::currentDate()),
            QStringLiteral(".err")));
    } else {
        // Back after a save that could not be made: the name chosen, to be
        // mended rather than typed again, and the filter the user left.
        velstra::SelectAgain(dialog, again, m_pending->filter);
    }
    m_fileDialog = dialog;
    velstra::ShowDialog(
        dialog,
        [this, dialog = QPointer<QFileDialog>(dialog)](int result) {
            // A dialog already deleted counts as cancelled.
            const QStringList files = dialog ? dialog->selectedFiles() : QStringList();
            if (result != QDialog::Accepted || files.isEmpty() || !m_pending) {
                m_pending.reset();
                return;
            }
            // The filter is kept so a retry reopens the dialog with it.
            m_pending->filter = dialog->selectedNameFilter();
            FileChosen(files.first());
        },
        this);
}

bool TForm2Results::FolderBox(const QString& file, std::function<void()> closed)
{
    // Only a directory under the name shows the box; anything else returns false and the caller
    // goes on.
    if (!QFileInfo(file).isDir())
        return false;
    RESULT_LOG(velstra::LOG_ERROR, QStringLiteral("A folder has the chosen name: ") + file);
    velstra::TMessageBoxSpec spec;
    spec.text = GetLangText(170).arg(QDir::toNativeSeparators(file));
    spec.caption = GetLangText(46);
    spec.icon = QMessageBox::Critical;
    spec.objectName = QStringLiteral("FolderNameBox");
    velstra::AnswerHandler handler;
    // An empty closed gives a box with no follow-up.
    if (closed)
        handler = [closed = std::move(closed)](int) { closed(); };
    velstra::ShowMessageBox(m_window, spec, std::move(handler), this);
    return true;
}

void TForm2Results::FileChosen(const QString& chosen)
{
    if (!m_pending)
        return;
    // A name typed as a folder ("abc/") names that folder when it is one.
    if (chosen.endsWith(QLatin1Char('/')) && FolderBoxThenChoose(QDir::cleanPath(chosen)))
        return;
    const QString file = velstra::WithExtension(chosen, QStringLiteral(".err"));
    // A folder is neither overwritten nor added to: the user is told so and
    // chooses another name.
    if (FolderBoxThenChoose(file))
        return;
    // A dangling symlink does not exist for QFileInfo::exists, yet it still stands under the name,
    // so it goes to the question rather than to a new save.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) {
        SaveNew(file, std::nullopt);
        return;
    }
    AskExisting(file);
}

void TForm2Results::AskExisting(const QString& file)
{
    // The stamp is taken before the question, so the answer acts only on the file as it was when
    // asked.
    const std::optional<platform::FileStamp> asked = platform::AgreeToReplace(file);
    velstra::TMessageBoxSpec spec;
    spec.text = GetLangText(113);
    spec.caption = GetLangText(112);
    spec.icon = QMessageBox::Warning;
    // Yes replaces the file, Ignore adds to it, Cancel ends the chain; their texts are set below
    // in the program's language.
    spec.buttons = QMessageBox::Yes | QMessageBox::Ignore | QMessageBox::Cancel;
    spec.objectName = QStringLiteral("FileExistsBox");
    QMessageBox* box = velstra::ShowMessageBox(
        m_window, spec, [this, file, asked](int answer) { QuestionAnswered(answer, file, asked); }, this);
    // A null box leaves the buttons as they are.
    if (box) {
        box->button(QMessageBox::Yes)->setText(GetLangText(63));
        box->button(QMessageBox::Ignore)->setText(GetLangText(64));
        box->button(QMessageBox::Cancel)->setText(GetLangText(58));
        box->setEscapeButton(QMessageBox::Cancel);
    }
    m_question = box;
}

void TForm2Results::QuestionAnswered(int answer, const QString& file, const std::optional<platform::FileStamp>& asked)
{
    if (!m_pending)
        return;
    if (answer == QMessageBox::Yes || answer == QMessageBox::Ignore) {
        // A folder may have taken the name while the question was open.
        if (FolderBoxThenChoose(file))
            return;
        if (answer == QMessageBox::Yes)
            SaveNew(file, asked);
        else
            Append(file, asked);
        return;
    }
    // Cancel, or closing the box, drops the pending unit.
    m_pending.reset();
}

void TForm2Results::SaveNew(const QString& file, const std::optional<platform::FileStamp>& replace)
{
    QString error;
    int err = 0;
    // With replace empty the name is taken only while it is free; with a stamp only that same file
    // is replaced.
    switch (velstra::WriteNewResultFile(file, m_pending->unit, replace, &error, &err)) {
    case platform::NewFile::Created:
        m_window->LastSavedFile = file;
        m_pending.reset();
        return;
    case platform::NewFile::Taken:
        // Another file stands under the name now (made meanwhile, or the
        // one the question was about changed): it stays, and the question
        // asks again about what stands there now.
        RESULT_LOG(velstra::LOG_WARNING, QStringLiteral("The chosen name was taken meanwhile: ") + file);
        if (!FolderBoxThenChoose(file))
            AskExisting(file);
        return;
    case platform::NewFile::Failed:
        break;
    }
    RESULT_LOG(velstra::LOG_ERROR, error);
    // An error number of 0 becomes EIO, so the box always gives a reason.
    CannotSaveThenChoose(file, platform::SystemReason(err ? err : EIO));
}

void TForm2Results::Append(const QString& file, const std::optional<platform::FileStamp>& agreed)
{
    QString error;
    int err = 0;
    switch (velstra::AppendResultFile(file, m_pending->unit, agreed, &error, &err)) {
    case platform::Rewrite::Stored:
        m_window->LastSavedFile = file;
        m_pending.reset();
        return;
    case platform::Rewrite::Changed:
        // Not the file the user agreed to add to any more (another one put
        // in its place, or written to meanwhile): it stays as it is, and the
        // question asks again about what stands there now.
        RESULT_LOG(velstra::LOG_WARNING, QStringLiteral("The file to add to was changed or replaced meanwhile: ") + file);
        if (!FolderBoxThenChoose(file))
            AskExisting(file);
        return;
    case platform::Rewrite::Gone:
        // Nothing to add to any more: said so, and the user chooses again.
        RESULT_LOG(velstra::LOG_WARNING, QStringLiteral("The file to add to has gone: ") + file);
        CannotSaveThenChoose(file, platform::SystemReason(ENOENT));
        return;
    case platform::Rewrite::Refused:
        RESULT_LOG(velstra::LOG_ERROR, QStringLiteral("Not a regular file, not added to: ") + file);
        // A name that is not a regular file is not added to; the box then leads back to the file
        // dialog.
        CannotSaveThenChoose(file, platform::SystemReason(platform::FileRule::NotRegularFile));
        return;
    case platform::Rewrite::Failed:
        break;
    }
    RESULT_LOG(velstra::LOG_ERROR, error);
    CannotSaveThenChoose(file, platform::SystemReason(err ? err : EIO));
}

bool TForm2Results::WritePrintFile(const QString& file)
{
    QString error;
    int err = 0;
    if (velstra::WriteResultFile(file, m_pending->unit, false, &error, &err))
        return true;
    RESULT_LOG(velstra::LOG_ERROR, error);
    // A failed print write ends the chain here; no file dialog follows.
    ErrorBox(QDir::toNativeSeparators(file) + QStringLiteral(": ") + platform::SystemReason(err ? err : EIO));
    return false;
}

void TForm2Results::CannotSaveThenChoose(const QString& file, const QString& reason)
{
    // Said in the program's words; the file dialog asks for another place.
    CannotSaveBox(file, reason, [this, file] {
        if (m_pending)
            ChooseFile(file);
    });
}

void TForm2Results::CannotSaveBox(const QString& file, int err, std::function<void()> closed)
{
    // Same box from an error number, with 0 shown as EIO.
    CannotSaveBox(file, platform::SystemReason(err ? err : EIO), std::move(closed));
}

void TForm2Results::CannotSaveBox(const QString& file, const QString& reason, std::function<void()> closed)
{
    velstra::TMessageBoxSpec spec;
    spec.text = GetLangText(171).arg(QDir::toNativeSeparators(file), reason);
    spec.caption = GetLangText(46);
    spec.icon = QMessageBox::Critical;
    spec.objectName = QStringLiteral("SaveFailedBox");
    velstra::ShowMessageBox(m_window, spec, [closed = std::move(closed)](int) { closed(); }, this);
}

void TForm2Results::NameTakenBox(const QString& file, std::function<void()> closed)
{
    velstra::TMessageBoxSpec spec;
    spec.text = GetLangText(172).arg(QDir::toNativeSeparators(file));
    spec.caption = GetLangText(46);
    spec.icon = QMessageBox::Warning;
    spec.objectName = QStringLiteral("NameTakenBox");
    velstra::ShowMessageBox(m_window, spec, [closed = std::move(closed)](int) { closed(); }, this);
}

void TForm2Results::StartArchive(const QString& file, bool fast)
{
    const QString program = velstra::ArchiveProgramPath(ProgramDir);
    const QFileInfo info(program);
    // The archive program must be an executable regular file; otherwise the box is shown and
    // nothing runs.
    if (!info.isFile() || !info.isExecutable()) {
        velstra::TMessageBoxSpec spec;
        spec.text = GetLangText(114);
        spec.caption = QStringLiteral("Error");
        spec.icon = QMessageBox::Critical;
        spec.objectName = QStringLiteral("ArchiveMissingBox");
        velstra::ShowMessageBox(m_window, spec);
        return;
    }
    auto* runner = new velstra::TRunEXEThread(program, velstra::ArchivePrintArguments(file, fast));
    runner->Start();
}

// ---------------------------------------------------------------- the parameter log

void TForm2Results::LogButton()
{
    // The log button toggles: it stops a running log or opens the dialog to start one.
    if (LogOpen()) {
        StopLog();
        return;
    }
    ChooseLogFile(QString());
}

void TForm2Results::ChooseLogFile(const QString& again)
{
    // No second dialog opens while m_fileDialog still refers to one.
    if (m_fileDialog)
        return;
    QFileDialog* dialog = NewFileDialog(m_window, QStringLiteral("Log files (*.csv)"), DataFolder());
    // A fresh start forgets the filter chosen last; a retry reuses it.
    if (again.isEmpty())
        m_logFilter.clear();
    else
        velstra::SelectAgain(dialog, again, m_logFilter);   // as ChooseFile does
    m_fileDialog = dialog;
    velstra::ShowDialog(
        dialog,
        [this, dialog = QPointer<QFileDialog>(dialog)](int result) {
            const QStringList files = dialog ? dialog->selectedFiles() : QStringList();
            // A cancelled dialog just returns; unlike a save, no state is left to drop.
            if (result != QDialog::Accepted || files.isEmpty())
                return;
            m_logFilter = dialog->selectedNameFilter();
            LogFileChosen(files.first());
        },
        this);
}

std::function<void()> TForm2Results::ChooseLogFileAgain(const QString& file)
{
    // A retry reopens the dialog only if a log can still start once the box closes.
    return [this, file] {
        if (LogCanStart())
            ChooseLogFile(file);
    };
}

void TForm2Results::LogFileChosen(const QString& chosen)
{
    // Nothing starts if a log is already running or the page went away while the dialog was open.
    if (!LogCanStart())
        return;
    // A name typed as a folder ("abc/") names that folder when it is one.
    const QString typedFolder = QDir::cleanPath(chosen);
    if (chosen.endsWith(QLatin1Char('/')) && FolderBox(typedFolder, ChooseLogFileAgain(typedFolder)))
        return;
    const QString file = velstra::WithExtension(chosen, QStringLiteral(".csv"));
    // A folder under the name: said so, and the file dialog asks for another
    // name (unless the page has gone meanwhile).
    if (FolderBox(file, ChooseLogFileAgain(file)))
        return;
    // A file chosen in the dialog is replaced without a question: the one
    // that stands there now, and no other.
    StartLog(file, platform::AgreeToReplace(file));
}

bool TForm2Results::LogCanStart() const
{
    // The parameter page may have gone while a dialog was open.
    auto* button = m_window->findChild<QPushButton*>(QStringLiteral("BitBtn43_log"));
    // The log button must exist and be enabled, and no log may be running.
    return !LogOpen() && button && button->isEnabled();
}

void TForm2Results::ForcePauseUp()
{
    if (auto* pause = m_window->findChild<QPushButton*>(QStringLiteral("BitBtn47")))
        if (pause->isChecked())
            pause->setChecked(false);
}

void TForm2Results::LockForLog(bool locked)
{
    // While logging, the selection grid is disabled.
    if (auto* grid = m_window->findChild<QWidget*>(QStringLiteral("asgSelectParam44")))
        grid->setEnabled(!locked);
    auto* tabs = m_window->findChild<QTabWidget*>(QStringLiteral("AdvPageControl4"));
    QWidget* selection = m_window->findChild<QWidget*>(QStringLiteral("AdvTabSheet42"));
    if (tabs && selection) {
        const int i = tabs->indexOf(selection);
        if (i >= 0) {
            // The current tab moves to the first one before the selection tab is disabled, so a
            // disabled tab is never left showing.
            if (locked && tabs->currentIndex() == i)
                tabs->setCurrentIndex(0);
            tabs->setTabEnabled(i, !locked);
        }
    }
}

bool TForm2Results::StartLog(const QString& file)
{
    // Replaces whatever file stands under the name now, or takes a free name.
    return StartLog(file, platform::AgreeToReplace(file));
}

bool TForm2Results::StartLog(const QString& file, const std::optional<platform::FileStamp>& replace)
{
    if (LogOpen())
        return false;
    TForm2& w = *m_window;
    const std::function<void()> chooseAgain = ChooseLogFileAgain(file);
    // The name is checked for a folder again, since time has passed since it was chosen.
    if (FolderBox(file, chooseAgain))
        return false;
    // The log starts with Pause up; the toggled handler set in the constructor keeps it up.
    ForcePauseUp();
    const std::vector<TResultRow> rows = w.ResultRows ? w.ResultRows() : std::vector<TResultRow>();
    // The columns are fixed here from the rows shown now; each later row is valued against them
    // through m_logged.
    const std::vector<velstra::ParamLogColumn> columns = m_logged.Start(rows);
    auto head = PivellaLogHead(columns, w.CurrentResultSource(), w.VehicleLines(), QDateTime::currentDateTime());
    QString error;
    int err = 0;
    // A file that stood under the name is replaced through a temporary
    // name, so nothing planted under the name is written through; a free
    // name is taken only while it is free.
    if (!m_log.Start(file, replace, std::move(head), PivellaLogFormat(), columns, &error, &err)) {
        m_logged.Clear();
        RESULT_LOG(velstra::LOG_ERROR, error);
        // EEXIST means the free name was taken after it was chosen; either box reopens the dialog
        // on the same name.
        if (err == EEXIST)
            NameTakenBox(file, chooseAgain);
        else
            CannotSaveBox(file, err, chooseAgain);
        return false;
    }
    LockForLog(true);
    // m_logStart is the origin both of row times and of the label.
    m_logStart = Clock();
    if (auto* b = w.findChild<QPushButton*>(QStringLiteral("BitBtn43_log")))
        b->setText(GetLangText(146));
    if (auto* l = w.findChild<QLabel*>(QStringLiteral("StaticText41_logtime"))) {
        l->setText(LogTimeText(0));
        l->show();
    }
    m_logTimer->start();
    RESULT_LOG(velstra::LOG_INFO, QStringLiteral("Log started: ") + file);
    return true;
}

void TForm2Results::WriteLogRow()
{
    if (!LogOpen())
        return;
    TForm2& w = *m_window;
    const std::vector<TResultRow> rows = w.ResultRows ? w.ResultRows() : std::vector<TResultRow>();
    QString error;
    int err = 0;
    // Each row carries the milliseconds since the start and the values of the columns fixed at
    // StartLog.
    if (!m_log.WriteRow(Clock() - m_logStart, m_logged.Values(rows), &error, &err)) {
        RESULT_LOG(velstra::LOG_ERROR, error);
        // The path is read before StopLog so the box can name the file.
        const QString file = m_log.Path();
        StopLog();
        ErrorBox(QDir::toNativeSeparators(file) + QStringLiteral(": ") + platform::SystemReason(err ? err : EIO));
        return;
    }
    // The label is also brought up to date on each row, not only by the timer.
    UpdateLogTime();
}

void TForm2Results::UpdateLogTime()
{
    if (!LogOpen())
        return;
    if (auto* l = m_window->findChild<QLabel*>(QStringLiteral("StaticText41_logtime")))
        l->setText(LogTimeText(Clock() - m_logStart));
}

void TForm2Results::StopLog()
{
    // Stopping with no log running does nothing, so Back and a procedure's end may both call it.
    if (!LogOpen())
        return;
    QString error;
    int err = 0;
    const bool ok = m_log.Stop(&error, &err);
    // Column state, timer and start time are reset even when the file failed to close, so a new
    // log can start.
    m_logged.Clear();
    m_logTimer->stop();
    m_logStart = 0;
    TForm2& w = *m_window;
    if (auto* b = w.findChild<QPushButton*>(QStringLiteral("BitBtn43_log")))
        b->setText(GetLangText(144));
    if (auto* l = w.findChild<QLabel*>(QStringLiteral("StaticText41_logtime")))
        l->hide();
    LockForLog(false);
    if (ok) {
        // A clean stop logs how many rows the file received.
        RESULT_LOG(velstra::LOG_INFO, QStringLiteral("Log stopped, %1 rows").arg(m_log.Rows()));
    } else {
        RESULT_LOG(velstra::LOG_ERROR, error);
        ErrorBox(QDir::toNativeSeparators(m_log.Path()) + QStringLiteral(": ") + platform::SystemReason(err ? err : EIO));
    }
}

} // namespace pivella
