#include "zozer/ui/ExportDialogs.h"
#include "common/SharedSettings.h"
#include "common/ui/DialogSeam.h"
#include "zozer/Lang.h"
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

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

void ShowExportFailure(QWidget* owner, const QString& reason)
{
    QString text = GetLangText(8);
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + UserReason(reason);
    velstra::ShowMessageBox(owner, {text, GetLangText(2), QMessageBox::Critical, QMessageBox::Ok,
                                    QMessageBox::NoButton, QStringLiteral("ExportErrorBox")});
}

void RunExport(QWidget* owner, QPointer<QFileDialog>& dialogRef, const QString& folder, ExportPlanner plan,
               ExportWriter write)
{
    QFileDialog* dialog = ExportFileDialog(owner, dialogRef, folder);
    QPointer<QFileDialog> guard(dialog);
    QPointer<QWidget> ownerGuard(owner);
    velstra::ShowDialog(dialog, [guard, ownerGuard, plan = std::move(plan), write = std::move(write)](int result) {
        if (!guard || !ownerGuard || result != QDialog::Accepted)
            return;
        const QStringList chosen = guard->selectedFiles();
        if (chosen.isEmpty() || chosen.front().isEmpty())
            return;
        const QString file = chosen.front();
        // The dialog opens next time in this file's folder.
        guard->setDirectory(QFileInfo(file).absolutePath());
        const TExportPlan p = plan();
        auto go = [ownerGuard, file, p, write](int padding) {
            if (!ownerGuard)
                return;
            TExportPlan final = p;
            final.Padding = padding;
            QString error;
            if (!write(file, final, &error))
                ShowExportFailure(ownerGuard, error);
        };
        if (p.Padding > 0)
            AskExportPadding(ownerGuard, p.K, p.Padding, go);
        else
            go(0);
    }, owner);
}

} // namespace zozer
