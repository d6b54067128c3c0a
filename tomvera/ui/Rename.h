#pragma once
// The edit dialog of a record: rename it, change its description, VIN and
// plate, or choose its customer. Each of the three closes the dialog; the
// caller then reads the file name (new after a rename) and the change code
// and stores what it names. Values and customer are offered for fault
// protocols (".err") only; every other record can only be renamed.
#include "tomvera/RecordEdit.h"
#include <QDialog>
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

    // Set by the caller before showing; FileName changes with a rename.
    QString Folder;    // "/" at the end
    QString FileName;
    QString Name, VIN, SPZ, IDName;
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
    // Takes the description, VIN and plate and closes (change code 16).
    void BitBtn1Click();
    // Asks about the chosen list item and on OK takes its customer id ("" for
    // the first item) and closes (change code 32).
    void btnChangeCustomerClick();
    void btnBackClick();
    void reject() override { btnBackClick(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The reason a rename to `newName` was refused or failed; the edit
    // shows the record's name again.
    void ShowRenameError(const QString& newName, const QString& reason);

    const UserList& m_users;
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
