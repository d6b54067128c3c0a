#include "tomvera/ui/UserForm.h"
#include "common/ui/DialogSeam.h"
#include "tomvera/Lang.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    m_labels[0]->setText(QStringLiteral("ID_Name"));
    m_edits[0]->setReadOnly(true);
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
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    FormShow();
}

void TFormUser::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
    m_edits[1]->setFocus(Qt::OtherFocusReason);
}

void TFormUser::FormShow()
{
    setWindowTitle(GetLangText(54));
    const int texts[] = {45, 46, 47, 48, 8, 49, 50};
    for (int i = 1; i < 8; ++i)
        m_labels[static_cast<size_t>(i)]->setText(GetLangText(texts[i - 1]));
    btnSave->setText(GetLangText(141));
    btnCancel->setText(GetLangText(142));
}

void TFormUser::NewUser()
{
    for (int i = 1; i < 8; ++i)
        m_edits[static_cast<size_t>(i)]->clear();
    m_edits[0]->setText(m_users.NewName());
    m_newCustomer = true;
    m_shown = UserList::user_t{};
}

UserList::Result TFormUser::LoadUser(const QString& id, const QString& fileName, QString* error)
{
    UserList::user_t u;
    const QString file = fileName.isEmpty() ? m_users.FindUser(id).FileName : fileName;
    if (!file.isEmpty()) {
        // What the file holds now: the list may be older than it.
        const UserList::Result read = m_users.ReadUser(file, &u, error);
        if (read != UserList::Result::Done)
            return read;
    }
    m_newCustomer = false;
    m_shown = u;
    const QString values[] = {u.IDName, u.FullName, u.Address, u.Contacts, u.CarName, u.SPZ, u.YEAR, u.VIN};
    for (int i = 0; i < 8; ++i)
        m_edits[static_cast<size_t>(i)]->setText(values[i]);
    return UserList::Result::Done;
}

UserList::user_t TFormUser::Edited() const
{
    UserList::user_t u;
    u.IDName = m_edits[0]->text();
    u.FullName = m_edits[1]->text();
    u.Address = m_edits[2]->text();
    u.Contacts = m_edits[3]->text();
    u.CarName = m_edits[4]->text();
    u.SPZ = m_edits[5]->text();
    u.YEAR = m_edits[6]->text();
    u.VIN = m_edits[7]->text();
    u.FileName = m_shown.FileName;
    return u;
}

void TFormUser::btnSaveClick()
{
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
        m_edits[0]->setText(u.IDName);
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
    switch (m_users.SaveOver(m_shown, Edited(), &error)) {
    case UserList::Result::Done:
        m_shown = Edited();
        // Stored; a counter that could not be raised is said over the window.
        if (!error.isEmpty())
            box(parentWidget(), error, QMessageBox::Critical, "UserSaveError");
        done(QDialog::Accepted);
        return;
    case UserList::Result::Changed:
    case UserList::Result::Gone:
        // Nothing stored: the window shows the file as it is now.
        box(parentWidget(), error, QMessageBox::Warning, "UserSaveRefused");
        done(QDialog::Rejected);
        return;
    case UserList::Result::Busy:
        box(this, error, QMessageBox::Warning, "UserSaveRefused");
        return;
    case UserList::Result::Failed:
        box(this, error, QMessageBox::Critical, "UserSaveError");
        return;
    }
}

void TFormUser::btnCancelClick()
{
    done(QDialog::Rejected);
}

} // namespace tomvera
