#pragma once
// The edit dialog of a record: rename it, change its description, VIN and
// plate, or choose its customer. Values and customer are offered for fault
// protocols (".err") only; every other record can only be renamed.
//
// The dialog carries out what the user chose before it closes: the rename,
// or storing the values or the customer in the record. Each is done only
// while the record is still the file the dialog was opened on (RecordStamp),
// unwritten since, and its values still those shown (RecordEdit.h); a value
// the user did not edit is stored exactly as it was read. When another
// archive has changed, renamed or erased the record meanwhile, nothing is
// done: a box over the archive window says so and the dialog closes, so
// that the list shows the files as they are. When another archive holds the
// record, the dialog waits for it (FileWait.h); held for the whole wait, or
// a store that fails, a box says why and the dialog stays open with what
// was typed. The caller then reads the file name (new after a rename) and
// the change code (what was stored).
#include "tomvera/RecordEdit.h"
#include <QDialog>
#include <QMessageBox>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tomvera {

class UserList;

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(const UserList& users, QWidget* parent = nullptr);

    // Set by the caller before showing; FileName changes with a rename, the
    // values with a store.
    QString Folder;    // "/" at the end
    QString FileName;
    QString Name, VIN, SPZ, IDName;
    FileStamp RecordStamp;   // the record file as it was when its values were read
    int32_t ChangeCode = ChangeNothing;
    // The views whose lists show the folder (ViewsOfFolder): a new name
    // none of them would show is refused.
    std::vector<int> Views;

    void FormShow();
    // Fills the controls from the fields above; the change code becomes 0.
    void FormActivate();
    // The rename question; on OK the record (and its side file) moves to the
    // new name and the dialog closes. A name that would be refused (the
    // name rule, a name taken) is refused before the question; a refusal or
    // failure shows the reason in the program's words and the dialog stays
    // open with the old name.
    void BitBtn2Click();
    // Stores the description, VIN and plate and closes (change code 16).
    void BitBtn1Click();
    // Asks about the chosen list item and on OK stores its customer id (""
    // for the first item) and closes (change code 32).
    void btnChangeCustomerClick();
    void btnBackClick();
    void reject() override { btnBackClick(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The reason a rename to `newName` was refused or failed; the edit
    // shows the record's name again.
    void ShowRenameError(const QString& newName, const QString& reason);
    // Stores `values` as `change` names, then closes or says why not.
    void StoreValues(int change, const RecordValues& values);
    // Another archive changed, renamed or erased the record: the box over
    // the archive window, and the dialog closes with nothing done.
    void RecordWentAway(const QString& said);
    // A box over the dialog, which stays open.
    void ShowBox(const QString& text, QMessageBox::Icon icon, const char* name);

    const UserList& m_users;
    // The record as the controls were filled with it.
    RecordShown m_shown;
    QGroupBox* gbFilename = nullptr;
    QLabel* lblPath = nullptr;
    QLineEdit* txtPath = nullptr;
    QLabel* lblFilename = nullptr;
    QLineEdit* txtFilename = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QGroupBox* gbParams = nullptr;
    QLabel* lblComment = nullptr;
    QLineEdit* txtComment = nullptr;
    QLabel* lblVIN = nullptr;
    QLineEdit* txtVIN = nullptr;
    QLabel* lblSPZ = nullptr;
    QLineEdit* txtSPZ = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QGroupBox* gbUsers = nullptr;
    QListWidget* lbCustomers = nullptr;
    QPushButton* btnChangeCustomer = nullptr;
    QPushButton* btnBack = nullptr;
};

} // namespace tomvera
