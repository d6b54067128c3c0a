/*
 * Drives an export's save-as steps through Qt boxes that do not block. ExportFileDialog makes and
 * keeps the save dialog. ChooseAgreedName shows it and hands the chosen name to AgreeOnName, which
 * goes on, reports a folder, or asks the replace question with a stamp taken before asking.
 * RunExport chains the plan, the padding question and the write, then calls TakeChosenName, which
 * gives the finished export its name and asks again on EEXIST or a folder. Every continuation is a
 * lambda run when a box or dialog closes, and the lambdas capture QPointer guards so a destroyed
 * owner or dialog ends the chain.
 */
#include "zozer/ui/ExportDialogs.h"
#include "common/SharedSettings.h"
#include "common/ui/DialogSeam.h"
#include "platform/system_reason.h"
#include "zozer/Lang.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

namespace zozer {

QFileDialog* ExportFileDialog(QWidget* owner, QPointer<QFileDialog>& dialog, const QString& folder)
{
    // The QPointer slot belongs to the caller and is null on first use or after the dialog was
    // destroyed, so modes, suffix and start folder are set only then; a kept dialog keeps the
    // folder AcceptedFile last gave it.
    if (!dialog) {
        dialog = new QFileDialog(owner);
        dialog->setObjectName(QStringLiteral("dlgExport"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("mwf"));
        // Zozer's data folder, where the archive lists the oscilloscope's
        // files, until a file has been chosen.
        const QString start = velstra::PrepareDataFolder(folder);
        // When PrepareDataFolder yields an empty path, the dialog starts in the user's documents
        // location instead.
        dialog->setDirectory(start.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                             : start);
    }
    // Filters are set on every fetch, for a kept dialog as well as a new one.
    dialog->setNameFilters(FileDialogFilters(GetLangText(6)));
    // Asked once it has closed (AgreeOnName).
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    return dialog;
}

void AskExportPadding(QWidget* owner, int k, int padding, std::function<void(int padding)> answer)
{
    // The spec's fields go in the order text, caption, icon, buttons, default button and object
    // name, with Yes as the default.
    velstra::TMessageBoxSpec spec{ExportQuestionText(k, padding), GetLangText(20), QMessageBox::Warning,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                                  QStringLiteral("ExportPaddingBox")};
    velstra::ShowMessageBox(owner, spec, [padding, answer = std::move(answer)](int button) {
        // Any other button value, Cancel included, calls nothing, so the export stops there, while
        // No goes on with zero padding.
        if (button == QMessageBox::Yes)
            answer(padding);
        else if (button == QMessageBox::No)
            answer(0);
    }, owner);
}

void ShowExportFailure(QWidget* owner, const QString& reason, std::function<void()> closed)
{
    QString text = GetLangText(8);
    // An empty reason leaves only text 8; otherwise the reason follows a blank line, worded
    // through UserReason.
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + UserReason(reason);
    velstra::AnswerHandler handler;
    // Without `closed` the handler stays default-constructed, so the box is shown with no
    // continuation.
    if (closed)
        handler = [closed = std::move(closed)](int) { closed(); };
    velstra::ShowMessageBox(owner,
                            {text, GetLangText(2), QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton,
                             QStringLiteral("ExportErrorBox")},
                            std::move(handler), owner);
}

QString ReplaceQuestion(const QString& file)
{
    // Only the last path part is named, so "/data/a.mwf" asks about "a.mwf".
    const QString name = QFileInfo(file).fileName();
    return LangPick("%1 already exists.\nDo you want to replace it?", "Soubor %1 již existuje.\nChcete jej nahradit?")
        .arg(name);
}

TReplaceBox ExportReplaceBox()
{
    return {GetLangText(3), QStringLiteral("ReplaceFileBox")};
}

QString FolderReason(const QString& file)
{
    return QStringLiteral("%1: %2").arg(file, platform::SystemReasonForLog(EISDIR));
}

namespace {

// The chosen file of an accepted save dialog; empty when it was cancelled
// or chose nothing. The dialog opens next time in the file's folder.
QString AcceptedFile(QFileDialog* dialog, int result)
{
    // A destroyed dialog or any result other than Accepted yields an empty name, which
    // ChooseAgreedName treats as a cancel.
    if (!dialog || result != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return QString();
    // The folder is remembered only for an accepted name, so the next showing opens where this
    // file went.
    dialog->setDirectory(QFileInfo(chosen.front()).absolutePath());
    return chosen.front();
}

} // namespace

void AgreeOnName(QWidget* owner, const QString& file, const TReplaceBox& box, AgreedGo go, std::function<void()> again,
                 FailureBox failed)
{
    const QFileInfo info(file);
    if (info.isDir()) {
        // Neither replaced nor written into: the user chooses another name.
        failed(FolderReason(file), std::move(again));
        return;
    }
    // QFileInfo::exists follows links and is false for a broken one, so isSymLink keeps a dangling
    // link from counting as a free name: it goes to the replace question instead.
    if (!info.exists() && !info.isSymLink()) {
        go(std::nullopt);
        return;
    }
    // What stands there now is what the question is about, and the only
    // file a Yes may replace.
    const std::optional<platform::FileStamp> asked = platform::AgreeToReplace(file);
    // If the owner is destroyed while the box is open, the handler below runs neither `go` nor
    // `again`.
    QPointer<QWidget> ownerGuard(owner);
    velstra::ShowMessageBox(owner,
                            {ReplaceQuestion(file), box.caption, QMessageBox::Warning,
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No, box.objectName},
                            [ownerGuard, asked, go = std::move(go), again = std::move(again)](int button) {
                                if (!ownerGuard)
                                    return;
                                if (button == QMessageBox::Yes)
                                    go(asked);
                                else
                                    again();
                            },
                            owner);
}

void ChooseAgreedName(QWidget* owner, QFileDialog* dialog, const TReplaceBox& box, ChosenGo chosen,
                      std::function<void()> cancelled, FailureBox failed,
                      std::function<QString(const QString& chosen)> nameOf)
{
    // ShowDialog returns before the user answers, so every callback is captured by value and the
    // widgets only through guards.
    QPointer<QWidget> ownerGuard(owner);
    QPointer<QFileDialog> dialogGuard(dialog);
    velstra::ShowDialog(dialog, [ownerGuard, dialogGuard, box, chosen, cancelled, failed, nameOf](int result) {
        const QString accepted = AcceptedFile(dialogGuard, result);
        // An owner destroyed while the dialog was open counts as a cancel, like an empty name.
        if (!ownerGuard || accepted.isEmpty()) {
            if (cancelled)
                cancelled();
            return;
        }
        // For example, a `nameOf` may map the chosen name to the one actually written; without it
        // the accepted name is used as is.
        const QString file = nameOf ? nameOf(accepted) : accepted;
        // The same dialog again, with the name it gave.
        auto again = [ownerGuard, dialogGuard, box, chosen, cancelled, failed, nameOf, file] {
            // A dialog destroyed in the meantime cannot come back, so the chain ends as cancelled.
            if (!ownerGuard || !dialogGuard) {
                if (cancelled)
                    cancelled();
                return;
            }
            velstra::SelectAgain(dialogGuard, file);
            // This re-entry only shows the dialog and returns, since nothing waits; the chain goes
            // on from the dialog's next answer.
            ChooseAgreedName(ownerGuard, dialogGuard, box, chosen, cancelled, failed, nameOf);
        };
        // The adapter gives `chosen` the final name together with whatever agreement AgreeOnName
        // reached.
        AgreeOnName(
            ownerGuard, file, box,
            [chosen, file](const std::optional<platform::FileStamp>& replace) { chosen(file, replace); }, again,
            failed);
    }, owner);
}

void TakeChosenName(QWidget* owner, QFileDialog* dialog, const QString& file,
                    const std::optional<platform::FileStamp>& replace, NameTaker take, std::function<void()> giveUp,
                    FailureBox failed)
{
    QString error;
    const int r = take(file, replace, &error);
    // Zero means the name was taken, and nothing else is shown.
    if (r == 0)
        return;
    QPointer<QWidget> ownerGuard(owner);
    QPointer<QFileDialog> dialogGuard(dialog);
    // The dialog again, for another name; the answer goes on from there.
    auto again = [ownerGuard, dialogGuard, file, take, giveUp, failed]() {
        if (!ownerGuard || !dialogGuard) {
            giveUp();
            return;
        }
        velstra::SelectAgain(dialogGuard, file);
        ChooseAgreedName(
            ownerGuard, dialogGuard, ExportReplaceBox(),
            [ownerGuard, dialogGuard, take, giveUp, failed](const QString& chosen,
                                                            const std::optional<platform::FileStamp>& agreed) {
                TakeChosenName(ownerGuard, dialogGuard, chosen, agreed, take, giveUp, failed);
            },
            giveUp, failed);
    };
    // A folder under the name is said as such, whatever the failure.
    if (r != EEXIST && !QFileInfo(file).isDir()) {
        // For example r == EACCES on a plain path ends here with take's error text, while the same
        // errno with a folder now at the path goes on to AgreeOnName, which reports FolderReason.
        failed(error, again);
        return;
    }
    // Another file stands under the name now (made meanwhile, or the one
    // agreed on changed or moved away): it stays, and the question asks
    // about what stands there now.
    AgreeOnName(
        owner, file, ExportReplaceBox(),
        [ownerGuard, dialogGuard, file, take, giveUp, failed](const std::optional<platform::FileStamp>& asked) {
            // A Yes retries with the stamp taken for this new question; an owner gone by then
            // gives the file up.
            if (ownerGuard)
                TakeChosenName(ownerGuard, dialogGuard, file, asked, take, giveUp, failed);
            else
                giveUp();
        },
        again, failed);
}

void RunExport(QWidget* owner, QPointer<QFileDialog>& dialogRef, const QString& folder, ExportPlanner plan,
               ExportWriter write)
{
    QFileDialog* dialog = ExportFileDialog(owner, dialogRef, folder);
    // Guards are taken here because every step below runs later, from a box or dialog handler.
    QPointer<QFileDialog> guard(dialog);
    QPointer<QWidget> ownerGuard(owner);
    QPointer<QFileDialog>* ref = &dialogRef;   // the owner's member, used only while the owner lives
    // With the owner gone no box is shown and `closed` never runs, so the chain simply stops.
    auto failed = [ownerGuard](const QString& reason, std::function<void()> closed) {
        if (ownerGuard)
            ShowExportFailure(ownerGuard, reason, std::move(closed));
    };
    ChooseAgreedName(
        owner, dialog, ExportReplaceBox(),
        [guard, ownerGuard, ref, folder, plan = std::move(plan), write = std::move(write),
         failed](const QString& file, const std::optional<platform::FileStamp>& replace) {
            if (!ownerGuard)
                return;
            // The plan is taken only once a name is agreed, then copied into `go`, so the padding
            // answer applies to that snapshot.
            const TExportPlan p = plan();
            auto go = [ownerGuard, guard, ref, folder, plan, file, replace, p, write, failed](int padding) {
                if (!ownerGuard)
                    return;
                // `p` is copied so the captured plan keeps its own padding offer.
                TExportPlan final = p;
                final.Padding = padding;
                QString error;
                const std::shared_ptr<PelmorExport> done = write(file, replace, final, &error);
                // Failure is judged by the error text, not by `done`; any export returned with an
                // error is dropped.
                if (!error.isEmpty()) {
                    // Said why (a folder that took the name meanwhile as
                    // such); the command starts again with the dialog,
                    // which proposes the name from the nearest folder there
                    // is, as after any save that could not be made.
                    const QString reason = QFileInfo(file).isDir() ? FolderReason(file) : error;
                    // The retry starts the whole command again through the owner's dialog member,
                    // so it gets a fresh plan and the dialog is fetched, or made again, from
                    // `*ref`.
                    ShowExportFailure(ownerGuard, reason, [ownerGuard, guard, ref, folder, plan, write, file] {
                        if (!ownerGuard)
                            return;
                        if (guard)
                            velstra::SelectAgain(guard, file);
                        RunExport(ownerGuard, *ref, folder, plan, write);
                    });
                    return;
                }
                // No export and no error means the writer gave nothing left to name.
                if (!done)
                    return;
                // The lambdas capture `done`, keeping the finished export alive while names are
                // tried; giving up just lets it go.
                TakeChosenName(
                    ownerGuard, guard, file, replace,
                    [done](const QString& f, const std::optional<platform::FileStamp>& r, QString* e) {
                        const int err = done->CloseAs(f, r);
                        // EEXIST leaves *e untouched because TakeChosenName asks the question
                        // again instead of showing a reason.
                        if (err != 0 && err != EEXIST && e)
                            *e = done->ErrorText();
                        return err;
                    },
                    [done] {}, failed);
            };
            // For example an offer of 3 empty channels asks first; Yes writes with 3, No with 0.
            // Without an offer the write goes ahead with 0.
            if (p.Padding > 0)
                AskExportPadding(ownerGuard, p.K, p.Padding, go);
            else
                go(0);
        },
        {}, failed);
}

} // namespace zozer
