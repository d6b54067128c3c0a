/*
 * Builds and runs the customer dialog: eight labelled line edits, made in one loop, filled by
 * NewUser or LoadUser and read back by Edited. The two fillers set m_shown and m_newCustomer, and
 * these choose how btnSaveClick stores the customer: AddNewUser for a new one, SetUser for one
 * that came from no file, and otherwise SaveOver, run through RunOnHeldFile so that it is tried
 * again while the file is busy. Captions come from GetLangText and are set again on every show.
 * Focus then goes to the second edit, because the id edit takes none.
 */
#include "tomvera/ui/UserForm.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/StoredText.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/FileWait.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPointer>
#include <memory>

namespace tomvera {

namespace {

// The VIN edit takes one more character than a VIN has.
constexpr int kVinEditLength = 18;

} // namespace

TFormUser::TFormUser(UserList& users, QWidget* parent)
    : QDialog(parent)
    , m_users(users)
{
    setObjectName(QStringLiteral("FormUser"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* main = new QVBoxLayout(this);
    main->setSpacing(2);
    // Each pass adds a label and its buddy edit. A label's object name is its edit's name with
    // "lbl" in front, and spacing goes only between pairs, never above the first.
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("LabeledEdit%1").arg(i + 1);
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("lbl") + name);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMinimumWidth(380);
        label->setBuddy(edit);
        m_labels[static_cast<size_t>(i)] = label;
        m_edits[static_cast<size_t>(i)] = edit;
        if (i > 0)
            main->addSpacing(6);
        main->addWidget(label);
        main->addWidget(edit);
    }
    // The id label keeps this fixed text, since FormShow sets only labels 1-7 from the language
    // table.
    m_labels[0]->setText(QStringLiteral("ID_Name"));
    m_edits[0]->setReadOnly(true);
    // The id edit takes no focus, so Tab skips it.
    m_edits[0]->setFocusPolicy(Qt::NoFocus);
    m_edits[7]->setMaxLength(kVinEditLength);

    btnSave = new QPushButton(this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    main->addSpacing(10);
    main->addLayout(buttons);
    // SetFixedSize makes the dialog exactly as big as its layout needs, so the user cannot resize
    // it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // Captions are set once here, so the dialog has them even before it is first shown.
    FormShow();
}

void TFormUser::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
    // Focus is set after the base show and goes to the full-name edit, because the id edit refuses
    // focus.
    m_edits[1]->setFocus(Qt::OtherFocusReason);
}

void TFormUser::FormShow()
{
    setWindowTitle(GetLangText(54));
    // The language ids of labels 1-7 in edit order: texts[i - 1] belongs to label i, so label 5
    // takes 8 and label 7 takes 50.
    const int texts[] = {45, 46, 47, 48, 8, 49, 50};
    for (int i = 1; i < 8; ++i)
        m_labels[static_cast<size_t>(i)]->setText(GetLangText(texts[i - 1]));
    btnSave->setText(GetLangText(141));
    btnCancel->setText(GetLangText(142));
}

void TFormUser::NewUser()
{
    // Edits 1-7 are emptied first. Edit 0 then gets the id the register proposes.
    for (int i = 1; i < 8; ++i)
        velstra::SetStoredText(m_edits[static_cast<size_t>(i)], QString());
    velstra::SetStoredText(m_edits[0], m_users.NewName());
    m_newCustomer = true;
    // A default user_t has an empty FileName. That is what later marks the customer as having no
    // file.
    m_shown = UserList::user_t{};
}

UserList::Result TFormUser::LoadUser(const QString& id, const QString& fileName, QString* error)
{
    UserList::user_t u;
    // An explicit file name wins. Otherwise the file of the register's entry for the id is used;
    // an id the register lacks gives an empty name, so nothing is read and the default user_t
    // empties every edit.
    const QString file = fileName.isEmpty() ? m_users.FindUser(id).FileName : fileName;
    if (!file.isEmpty()) {
        // What the file holds now: the list may be older than it.
        const UserList::Result read = m_users.ReadUser(file, &u, error);
        // Returning here, before m_newCustomer and m_shown change, leaves the dialog as it was.
        if (read != UserList::Result::Done)
            return read;
    }
    m_newCustomer = false;
    m_shown = u;
    // Same order as the edits, and as Edited reads them back.
    const QString values[] = {u.IDName, u.FullName, u.Address, u.Contacts, u.CarName, u.SPZ, u.YEAR, u.VIN};
    // Shown whole, and saved as read unless edited (the VIN's limit only
    // stops typing).
    for (int i = 0; i < 8; ++i)
        velstra::SetStoredText(m_edits[static_cast<size_t>(i)], values[i]);
    return UserList::Result::Done;
}

UserList::user_t TFormUser::Edited() const
{
    const auto text = [this](int i) { return velstra::TextToStore(m_edits[static_cast<size_t>(i)]); };
    UserList::user_t u;
    u.IDName = text(0);
    u.FullName = text(1);
    u.Address = text(2);
    u.Contacts = text(3);
    u.CarName = text(4);
    u.SPZ = text(5);
    u.YEAR = text(6);
    u.VIN = text(7);
    // No edit holds the file name, so it is carried over from what the dialog was filled with.
    // Storing then targets the file the values were read from.
    u.FileName = m_shown.FileName;
    return u;
}

void TFormUser::btnSaveClick()
{
    // One box shape serves every outcome; each caller picks the parent window, icon and object
    // name.
    const auto box = [](QWidget* over, const QString& text, QMessageBox::Icon icon, const char* name) {
        velstra::TMessageBoxSpec spec;
        spec.text = text;
        spec.caption = GetLangText(0);
        spec.icon = icon;
        spec.objectName = QString::fromLatin1(name);
        velstra::ShowMessageBox(over, spec);
    };
    QString error;
    if (m_newCustomer) {
        // A new customer never takes the file of one that has come
        // meanwhile (also from another archive sharing the folder): it gets
        // the next free id instead.
        UserList::user_t u = Edited();
        if (!m_users.AddNewUser(u, &error)) {
            box(this, error, QMessageBox::Critical, "UserSaveError");
            return;
        }
        // AddNewUser may store the customer under another id than the one proposed, so the edit is
        // set to the id actually stored.
        velstra::SetStoredText(m_edits[0], u.IDName);
        m_shown = u;
        m_newCustomer = false;
        done(QDialog::Accepted);
        return;
    }
    if (m_shown.FileName.isEmpty()) {
        // Filled from no file (an id the register does not have).
        if (!m_users.SetUser(Edited(), &error)) {
            box(this, error, QMessageBox::Critical, "UserSaveError");
            return;
        }
        done(QDialog::Accepted);
        return;
    }
    // Saved over the file while it holds what the dialog showed; while
    // another archive holds it, the dialog waits for it.
    const UserList::user_t shown = m_shown;
    const UserList::user_t edited = Edited();
    // The result and the message are shared between the attempt and the end callbacks through
    // these pointers. The result starts as Failed until the first attempt sets it.
    auto result = std::make_shared<UserList::Result>(UserList::Result::Failed);
    auto said = std::make_shared<QString>();
    // The QPointer lets the end callback see that the dialog was destroyed during the wait.
    QPointer<TFormUser> self(this);
    RunOnHeldFile(this, [self, shown, edited, result, said] {
        // Cleared on every attempt, so the message belongs to the last one.
        said->clear();
        *result = self->m_users.SaveOver(shown, edited, said.get());
        // Busy returns false, which asks for another try; any other result ends the wait.
        return *result != UserList::Result::Busy;
    }, [self, box, edited, result, said](WaitEnd end) {
        // A cancelled wait stores nothing and shows no box; the dialog stays open.
        if (!self || end == WaitEnd::Cancelled)
            return;
        switch (*result) {
        case UserList::Result::Done:
            self->m_shown = edited;
            // Stored; a counter that could not be raised is said over the window.
            if (!said->isEmpty())
                box(self->parentWidget(), *said, QMessageBox::Critical, "UserSaveError");
            self->done(QDialog::Accepted);
            return;
        case UserList::Result::Changed:
        case UserList::Result::Gone:
            // Nothing stored: the window shows the file as it is now.
            box(self->parentWidget(), *said, QMessageBox::Warning, "UserSaveRefused");
            self->done(QDialog::Rejected);
            return;
        case UserList::Result::Busy:
            // Still held when the wait ended: the box shows over the dialog, which stays open for
            // another Save.
            box(self, *said, QMessageBox::Warning, "UserSaveRefused");
            return;
        case UserList::Result::Failed:
            box(self, *said, QMessageBox::Critical, "UserSaveError");
            return;
        }
    });
}

void TFormUser::btnCancelClick()
{
    done(QDialog::Rejected);
}

} // namespace tomvera
