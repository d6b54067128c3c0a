#include "zozer/ui/ExportDialogs.h"
#include "common/SharedSettings.h"
#include "common/ui/DialogSeam.h"
#include "zozer/Lang.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

namespace zozer {

QFileDialog* ExportFileDialog(QWidget* owner, QPointer<QFileDialog>& dialog, const QString& folder)
{
    if (!dialog) {
        dialog = new QFileDialog(owner);
        dialog->setObjectName(QStringLiteral("dlgExport"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("mwf"));
        // Zozer's data folder, where the archive lists the oscilloscope's
        // files, until a file has been chosen.
        const QString start = velstra::PrepareDataFolder(folder);
        dialog->setDirectory(start.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                             : start);
    }
    dialog->setNameFilters(FileDialogFilters(GetLangText(6)));
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    return dialog;
}

void AskExportPadding(QWidget* owner, int k, int padding, std::function<void(int padding)> answer)
{
    velstra::TMessageBoxSpec spec{ExportQuestionText(k, padding), GetLangText(20), QMessageBox::Warning,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                                  QStringLiteral("ExportPaddingBox")};
    velstra::ShowMessageBox(owner, spec, [padding, answer = std::move(answer)](int button) {
        if (button == QMessageBox::Yes)
            answer(padding);
        else if (button == QMessageBox::No)
            answer(0);
    }, owner);
}

void ShowExportFailure(QWidget* owner, const QString& reason, std::function<void()> closed)
{
    QString text = GetLangText(8);
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + UserReason(reason);
    velstra::AnswerHandler handler;
    if (closed)
        handler = [closed = std::move(closed)](int) { closed(); };
    velstra::ShowMessageBox(owner,
                            {text, GetLangText(2), QMessageBox::Critical, QMessageBox::Ok, QMessageBox::NoButton,
                             QStringLiteral("ExportErrorBox")},
                            std::move(handler), owner);
}

QString ReplaceQuestion(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    return LangPick("%1 already exists.\nDo you want to replace it?", "Soubor %1 již existuje.\nChcete jej nahradit?")
        .arg(name);
}

namespace {

// The chosen file of an accepted save dialog; empty when it was cancelled
// or chose nothing. The dialog opens next time in the file's folder.
QString AcceptedFile(QFileDialog* dialog, int result)
{
    if (!dialog || result != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return QString();
    dialog->setDirectory(QFileInfo(chosen.front()).absolutePath());
    return chosen.front();
}

} // namespace

void TakeChosenName(QWidget* owner, QFileDialog* dialog, const QString& file,
                    const std::optional<platform::FileStamp>& replace, NameTaker take, std::function<void()> giveUp,
                    FailureBox failed)
{
    QString error;
    const int r = take(file, replace, &error);
    if (r == 0)
        return;
    QPointer<QWidget> ownerGuard(owner);
    QPointer<QFileDialog> dialogGuard(dialog);
    // The dialog again, for another name; the answer goes on from there.
    auto again = [ownerGuard, dialogGuard, take, giveUp, failed]() {
        if (!ownerGuard || !dialogGuard) {
            giveUp();
            return;
        }
        velstra::ShowDialog(dialogGuard, [ownerGuard, dialogGuard, take, giveUp, failed](int result) {
            const QString chosen = AcceptedFile(dialogGuard, result);
            if (!ownerGuard || chosen.isEmpty()) {
                giveUp();
                return;
            }
            // The dialog's own question agreed to replace what stands there.
            TakeChosenName(ownerGuard, dialogGuard, chosen, platform::AgreeToReplace(chosen), take, giveUp, failed);
        }, ownerGuard);
    };
    if (r != EEXIST) {
        failed(error, again);
        return;
    }
    // Another file stands under the name now: it stays, and the question
    // asks about it.
    const std::optional<platform::FileStamp> asked = platform::AgreeToReplace(file);
    velstra::ShowMessageBox(
        owner,
        {ReplaceQuestion(file), GetLangText(3), QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::No, QStringLiteral("ReplaceFileBox")},
        [ownerGuard, dialogGuard, file, asked, take, giveUp, failed, again](int button) {
            if (!ownerGuard) {
                giveUp();
                return;
            }
            if (button == QMessageBox::Yes)
                TakeChosenName(ownerGuard, dialogGuard, file, asked, take, giveUp, failed);
            else
                again();
        },
        owner);
}

void RunExport(QWidget* owner, QPointer<QFileDialog>& dialogRef, const QString& folder, ExportPlanner plan,
               ExportWriter write)
{
    QFileDialog* dialog = ExportFileDialog(owner, dialogRef, folder);
    QPointer<QFileDialog> guard(dialog);
    QPointer<QWidget> ownerGuard(owner);
    QPointer<QFileDialog>* ref = &dialogRef;   // the owner's member, used only while the owner lives
    velstra::ShowDialog(dialog, [guard, ownerGuard, ref, folder, plan = std::move(plan),
                                 write = std::move(write)](int result) {
        const QString file = AcceptedFile(guard, result);
        if (!ownerGuard || file.isEmpty())
            return;
        // The dialog's own question agreed to replace what stands there now.
        const std::optional<platform::FileStamp> replace = platform::AgreeToReplace(file);
        const TExportPlan p = plan();
        auto go = [ownerGuard, guard, ref, folder, plan, file, replace, p, write](int padding) {
            if (!ownerGuard)
                return;
            TExportPlan final = p;
            final.Padding = padding;
            QString error;
            const std::shared_ptr<PelmorExport> done = write(file, replace, final, &error);
            if (!error.isEmpty()) {
                // Said why; the command starts again with the dialog.
                ShowExportFailure(ownerGuard, error, [ownerGuard, ref, folder, plan, write] {
                    if (ownerGuard)
                        RunExport(ownerGuard, *ref, folder, plan, write);
                });
                return;
            }
            if (!done)
                return;
            TakeChosenName(
                ownerGuard, guard, file, replace,
                [done](const QString& f, const std::optional<platform::FileStamp>& r, QString* e) {
                    const int err = done->CloseAs(f, r);
                    if (err != 0 && err != EEXIST && e)
                        *e = done->ErrorText();
                    return err;
                },
                [done] {},
                [ownerGuard](const QString& reason, std::function<void()> closed) {
                    if (ownerGuard)
                        ShowExportFailure(ownerGuard, reason, std::move(closed));
                });
        };
        if (p.Padding > 0)
            AskExportPadding(ownerGuard, p.K, p.Padding, go);
        else
            go(0);
    }, owner);
}

} // namespace zozer
