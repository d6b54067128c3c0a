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
    m_fileName.clear();
}

void TFormUser::LoadUser(const QString& id, const QString& fileName)
{
    m_newCustomer = false;
    UserList::user_t u;
    if (fileName.isEmpty()) {
        u = m_users.FindUser(id);
    } else if (const int i = m_users.IndexOfFile(fileName); i >= 0) {
        u = m_users.Users()[static_cast<size_t>(i)];
    } else {
        // That file is no longer in the register: never another file's
        // customer; saved, the file is made again.
        u.IDName = id;
        u.FileName = fileName;
    }
    m_fileName = u.FileName;
    const QString values[] = {u.IDName, u.FullName, u.Address, u.Contacts, u.CarName, u.SPZ, u.YEAR, u.VIN};
    for (int i = 0; i < 8; ++i)
        m_edits[static_cast<size_t>(i)]->setText(values[i]);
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
    u.FileName = m_fileName;
    return u;
}

void TFormUser::btnSaveClick()
{
    // A new customer never takes the file of one that has come meanwhile
    // (also from another archive sharing the folder): it gets the next free
    // id instead.
    QString error;
    bool stored = false;
    if (m_newCustomer) {
        UserList::user_t u = Edited();
        stored = m_users.AddNewUser(u, &error);
        if (stored) {
            m_edits[0]->setText(u.IDName);
            m_fileName = u.FileName;
            m_newCustomer = false;
        }
    } else {
        stored = m_users.SetUser(Edited(), &error);
    }
    if (!stored) {
        velstra::TMessageBoxSpec box;
        box.text = error;
        box.caption = GetLangText(0);
        box.icon = QMessageBox::Critical;
        box.objectName = QStringLiteral("UserSaveError");
        velstra::ShowMessageBox(this, box);
        return;
    }
    done(QDialog::Accepted);
}

void TFormUser::btnCancelClick()
{
    done(QDialog::Rejected);
}

} // namespace tomvera
