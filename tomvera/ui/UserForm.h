#pragma once
// The customer dialog: the eight values of one customer; the id is shown
// but cannot be changed. Saving stores the customer in the register (its
// file and the id counter); nothing is checked, every other field may be
// empty. A value the user did not edit is saved exactly as it was read (the
// VIN edit's limit only stops typing).
#include "tomvera/UserList.h"
#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tomvera {

class TFormUser : public QDialog {
    Q_OBJECT
public:
    // `users` is the register the dialog loads from and saves into.
    explicit TFormUser(UserList& users, QWidget* parent = nullptr);

    // A new customer: edits 2-8 empty, the id the register proposes. Saved,
    // it takes a file of its own: when the id has been taken meanwhile, the
    // next free one.
    void NewUser();
    // The customer of that file of the users folder as the file holds it
    // now, or without a file name the first customer with that id (all
    // empty when there is none). Gone (the file is missing or holds no
    // customer) or Failed (it cannot be read) leave the dialog as it was,
    // with *error saying so in the program's words. Saved, the customer goes
    // back into the file it came from, while the file still holds what the
    // dialog was filled with.
    UserList::Result LoadUser(const QString& id, const QString& fileName = QString(), QString* error = nullptr);

    void FormShow();
    // Stores the customer and closes with Accepted. When another program
    // has changed or erased the customer's file since the dialog was filled,
    // nothing is stored: a box says so over the archive window and the
    // dialog closes (Rejected), so that the list shows the file as it is.
    // While another program holds the file, the dialog waits for it
    // (FileWait.h: a box says so, its Cancel ends the wait); held for the
    // whole wait, or a file that cannot be stored, a box says why and the
    // dialog stays open.
    void btnSaveClick();
    void btnCancelClick();
    void reject() override { btnCancelClick(); }

    // The customer the edits hold, with the file it was loaded from.
    UserList::user_t Edited() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    UserList& m_users;
    bool m_newCustomer = false;
    // What the edits were filled with, and the file it came from ("" for a
    // new customer).
    UserList::user_t m_shown;
    std::array<QLineEdit*, 8> m_edits{};  // LabeledEdit1..8
    std::array<QLabel*, 8> m_labels{};
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace tomvera
