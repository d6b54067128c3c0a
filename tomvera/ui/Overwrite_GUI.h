#pragma once
// The file-exists dialog: a file about to be stored has the name of one on
// disk. The user keeps the name (overwrite), edits it or inserts the file's
// date into it (save under the new name), or cancels.
//
//   auto* dlg = new TfrmOverwrite(owner, fileDate, name);
//   velstra::ShowDialog(dlg, [dlg](int result) {
//       if (result == QDialog::Accepted) use(dlg->FileName());
//       dlg->deleteLater();
//   });
//
// Accepted with FileName() equal to the name given means overwrite; with
// another name, store under that name (which may exist too: the caller
// checks again).
#include <QDateTime>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tomvera {

class TfrmOverwrite : public QDialog {
    Q_OBJECT
public:
    TfrmOverwrite(QWidget* owner, const QDateTime& fileDate, const QString& fileName);

    // The name the dialog holds now.
    QString FileName() const;
    // The name given at creation.
    const QString& OriginalName() const { return m_fileName; }

    void FormShow();
    // The save button reads "Overwrite" while the name is the original one,
    // "Save" otherwise.
    void txtFilenameChange();
    // Puts the file's date between the name and its extension; each click
    // inserts it again.
    void btnDateClick();
    void btnSaveClick();
    void btnCancelClick();
    void reject() override { btnCancelClick(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QDateTime m_fileDate;
    QString m_fileName;
    QLabel* lblFileExists = nullptr;
    QLineEdit* txtFilename = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDate = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace tomvera
