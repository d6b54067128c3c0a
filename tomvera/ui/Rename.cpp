/*
 * The record dialog. It shows a stored record's folder, file name, comment, VIN, SPZ and customer.
 * The user can rename the file or store new values or a new customer. The caller fills the public
 * fields before showing it. On each show, FormActivate copies those fields into the widgets and
 * keeps a snapshot of them in m_shown. Each change runs as file work through RunOnHeldFile, with
 * the results passed back in shared pointers. The end callback then either writes the new values
 * to the fields, sets ChangeCode and accepts, or shows what went wrong. A QPointer lets each
 * callback see whether the dialog still exists.
 */
#include "tomvera/ui/Rename.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/StoredText.h"
#include "tomvera/Lang.h"
#include "tomvera/UserList.h"
#include "tomvera/ui/FileWait.h"
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace tomvera {

namespace {

// The edit takes a VIN's 17 characters.
constexpr int kVinLength = 17;

QLineEdit* Edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMinimumWidth(360);
    return e;
}

QLabel* Label(QWidget* parent, const char* name, QWidget* buddy)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setBuddy(buddy);
    return l;
}

// Buttons are never auto-default, so Enter always reaches btnBack, the only default button.
QPushButton* Button(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TForm5::TForm5(const UserList& users, QWidget* parent)
    : QDialog(parent)
    , m_users(users)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    gbFilename = new QGroupBox(this);
    gbFilename->setObjectName(QStringLiteral("gbFilename"));
    txtPath = Edit(gbFilename, "txtPath");
    txtPath->setReadOnly(true);
    lblPath = Label(gbFilename, "lblPath", txtPath);
    txtFilename = Edit(gbFilename, "txtFilename");
    lblFilename = Label(gbFilename, "lblFilename", txtFilename);
    BitBtn2 = Button(gbFilename, "BitBtn2");
    auto* file = new QGridLayout(gbFilename);
    file->addWidget(lblPath, 0, 0);
    file->addWidget(txtPath, 0, 1, 1, 2);
    file->addWidget(lblFilename, 1, 0);
    file->addWidget(txtFilename, 1, 1, 1, 2);
    file->addWidget(BitBtn2, 2, 2, Qt::AlignRight);
    file->setColumnStretch(1, 1);

    gbParams = new QGroupBox(this);
    gbParams->setObjectName(QStringLiteral("gbParams"));
    txtComment = Edit(gbParams, "txtComment");
    lblComment = Label(gbParams, "lblComment", txtComment);
    txtVIN = Edit(gbParams, "txtVIN");
    txtVIN->setMaxLength(kVinLength);
    lblVIN = Label(gbParams, "lblVIN", txtVIN);
    txtSPZ = Edit(gbParams, "txtSPZ");
    lblSPZ = Label(gbParams, "lblSPZ", txtSPZ);
    BitBtn1 = Button(gbParams, "BitBtn1");
    auto* params = new QGridLayout(gbParams);
    params->addWidget(lblComment, 0, 0);
    params->addWidget(txtComment, 0, 1, 1, 2);
    params->addWidget(lblVIN, 1, 0);
    params->addWidget(txtVIN, 1, 1, 1, 2);
    params->addWidget(lblSPZ, 2, 0);
    params->addWidget(txtSPZ, 2, 1, 1, 2);
    params->addWidget(BitBtn1, 3, 2, Qt::AlignRight);
    params->setColumnStretch(1, 1);

    gbUsers = new QGroupBox(this);
    gbUsers->setObjectName(QStringLiteral("gbUsers"));
    lbCustomers = new QListWidget(gbUsers);
    lbCustomers->setObjectName(QStringLiteral("lbCustomers"));
    lbCustomers->setMinimumHeight(120);
    btnChangeCustomer = Button(gbUsers, "btnChangeCustomer");
    auto* customers = new QVBoxLayout(gbUsers);
    customers->addWidget(lbCustomers, 1);
    customers->addWidget(btnChangeCustomer, 0, Qt::AlignRight);

    btnBack = Button(this, "btnBack");
    btnBack->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnBack);

    auto* main = new QVBoxLayout(this);
    main->addWidget(gbFilename);
    main->addWidget(gbParams);
    main->addWidget(gbUsers, 1);
    main->addLayout(buttons);
    // The labels of both groups share one width, so the edits line up.
    for (QGridLayout* g : {file, params})
        g->setColumnMinimumWidth(0, 70);

    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(btnChangeCustomer, &QPushButton::clicked, this, [this] { btnChangeCustomerClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    FormShow();
    // The width comes from the layout's hint and the height starts at 480, which gives the
    // customer list, the only stretching group, the extra room.
    resize(sizeHint().width(), 480);
}

void TForm5::showEvent(QShowEvent* event)
{
    // Texts come first, then values. After the base show, focus goes to the file name edit.
    FormShow();
    FormActivate();
    QDialog::showEvent(event);
    txtFilename->setFocus(Qt::OtherFocusReason);
}

void TForm5::FormShow()
{
    setWindowTitle(GetLangText(52));
    gbFilename->setTitle(GetLangText(192));
    lblPath->setText(GetLangText(190));
    lblFilename->setText(GetLangText(191));
    BitBtn2->setText(GetLangText(130));
    gbParams->setTitle(GetLangText(193));
    lblComment->setText(GetLangText(194));
    lblVIN->setText(GetLangText(188));
    lblSPZ->setText(GetLangText(189));
    BitBtn1->setText(GetLangText(131));
    gbUsers->setTitle(GetLangText(30));
    btnChangeCustomer->setText(GetLangText(133));
    btnBack->setText(GetLangText(132));
    // All five labels take the widest one's hint width, so the edits line up across the two grids.
    // This is redone on each show because the language texts may have changed.
    int labelWidth = 0;
    for (QLabel* l : {lblPath, lblFilename, lblComment, lblVIN, lblSPZ})
        labelWidth = std::max(labelWidth, l->sizeHint().width());
    for (QLabel* l : {lblPath, lblFilename, lblComment, lblVIN, lblSPZ})
        l->setMinimumWidth(labelWidth);
}

void TForm5::FormActivate()
{
    txtPath->setText(Folder);
    txtFilename->setText(FileName);
    // Shown whole, and stored as read unless edited (the VIN's limit only
    // stops typing).
    velstra::SetStoredText(txtComment, Name);
    velstra::SetStoredText(txtVIN, VIN);
    velstra::SetStoredText(txtSPZ, SPZ);
    // This snapshot of the record as it was read goes with every change to the file work, which
    // can answer Changed or Gone.
    m_shown.record = RecordStamp;
    m_shown.values = RecordValues{Name, VIN, SPZ, IDName};
    // Reset here, so a dialog left with Back reports no change.
    ChangeCode = ChangeNothing;
    lbCustomers->clear();
    // Row 0 is the no-customer entry and the register follows it, so user i sits in row i + 1. For
    // example, an IndexOf result of 2 selects row 3.
    lbCustomers->addItem(GetLangText(28));
    lbCustomers->addItems(m_users.NameList());
    // The record's customer stands chosen when the register knows it.
    if (!IDName.isEmpty()) {
        const int i = m_users.IndexOf(IDName);
        // An ID the register does not know leaves no row chosen.
        if (i >= 0)
            lbCustomers->setCurrentRow(i + 1);
    }
    // Only when RecordExtension gives exactly ".err" can the values and the customer be changed.
    // Otherwise only renaming is open.
    const bool values = RecordExtension(FileName) == QLatin1String(".err");
    for (QWidget* w : std::initializer_list<QWidget*>{txtComment, txtVIN, txtSPZ, BitBtn1, lbCustomers,
                                                      btnChangeCustomer})
        w->setEnabled(values);
}

void TForm5::ShowRenameError(const QString& newName, const QString& reason)
{
    // The edit goes back to the name the record still has.
    txtFilename->setText(FileName);
    ShowBox(QStringLiteral("\"%1\"\n%2").arg(newName, reason), QMessageBox::Critical, "RenameError");
}

void TForm5::ShowBox(const QString& text, QMessageBox::Icon icon, const char* name)
{
    velstra::TMessageBoxSpec box;
    box.text = text;
    box.caption = GetLangText(0);
    box.icon = icon;
    box.objectName = QString::fromLatin1(name);
    velstra::ShowMessageBox(this, box);
}

// The box is owned by the parent window because this dialog closes right after. ChangeCode is
// reset so the caller sees no change.
void TForm5::RecordWentAway(const QString& said)
{
    velstra::TMessageBoxSpec box;
    box.text = said;
    box.caption = GetLangText(0);
    box.icon = QMessageBox::Warning;
    box.objectName = QStringLiteral("RecordEditRefused");
    velstra::ShowMessageBox(parentWidget(), box);
    ChangeCode = ChangeNothing;
    done(QDialog::Rejected);
}

void TForm5::BitBtn2Click()
{
    const QString oldName = FileName;
    const QString newName = txtFilename->text();
    // What would be refused is said before the question.
    if (const QString refusal = RenameRefusal(Folder, oldName, newName, Views); !refusal.isEmpty()) {
        ShowRenameError(newName, refusal);
        return;
    }
    velstra::TMessageBoxSpec box;
    box.text = GetLangText(63) + oldName + GetLangText(64) + newName + QStringLiteral(" ?");
    box.caption = QStringLiteral("Archive");
    box.icon = QMessageBox::Question;
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    box.objectName = QStringLiteral("RenameQuestion");
    // The answer arrives after the box closes, when the dialog may already have been deleted.
    QPointer<TForm5> self(this);
    velstra::ShowMessageBox(this, box, [self, oldName, newName](int answer) {
        if (!self || answer != QMessageBox::Ok)
            return;
        // Folder, views and stamp are copied out, so the file work holds no pointer to the dialog.
        // result starts as Failed and is shared with the end callback.
        const QString folder = self->Folder;
        const std::vector<int> views = self->Views;
        const FileStamp stamp = self->m_shown.record;
        auto result = std::make_shared<RecordResult>(RecordResult::Failed);
        auto said = std::make_shared<QString>();
        RunOnHeldFile(self, [folder, oldName, newName, stamp, views, result, said] {
            *result = RenameShownRecord(folder, oldName, newName, stamp, views, said.get());
            // The work reports itself unfinished only when the file was Busy.
            return *result != RecordResult::Busy;
        }, [self, newName, result, said](WaitEnd end) {
            if (!self || end == WaitEnd::Cancelled)
                return;
            // On a timeout the dialog stays open and shows, as a warning, whatever the last
            // attempt put in said.
            if (end == WaitEnd::TimedOut) {
                self->ShowBox(*said, QMessageBox::Warning, "RecordEditRefused");
                return;
            }
            switch (*result) {
            case RecordResult::Done:
                // FileName takes the new name before accepting, so the caller reads it from the
                // field.
                self->FileName = newName;
                self->done(QDialog::Accepted);
                return;
            case RecordResult::Changed:
            case RecordResult::Gone:
                self->RecordWentAway(*said);
                return;
            // For these results the edit goes back to the old name and the dialog stays open.
            case RecordResult::Busy:
            case RecordResult::Refused:
            case RecordResult::Failed:
                self->ShowRenameError(newName, *said);
                return;
            }
        });
    }, this);
}

// Used by both the values change and the customer change. change is passed to the store and, on
// success, becomes ChangeCode.
void TForm5::StoreValues(int change, const RecordValues& values)
{
    const QString path = Folder + FileName;
    const RecordShown shown = m_shown;
    auto result = std::make_shared<RecordResult>(RecordResult::Failed);
    auto said = std::make_shared<QString>();
    QPointer<TForm5> self(this);
    RunOnHeldFile(this, [path, shown, values, change, result, said] {
        *result = StoreRecordValues(path, shown, values, change, said.get());
        return *result != RecordResult::Busy;
    }, [self, change, values, result, said](WaitEnd end) {
        if (!self || end == WaitEnd::Cancelled)
            return;
        if (end == WaitEnd::TimedOut) {
            self->ShowBox(*said, QMessageBox::Warning, "RecordEditRefused");
            return;
        }
        switch (*result) {
        // On success the fields take the stored values before accepting. m_shown is not updated,
        // since the dialog closes.
        case RecordResult::Done:
            self->Name = values.Name;
            self->VIN = values.VIN;
            self->SPZ = values.SPZ;
            self->IDName = values.IDName;
            self->ChangeCode = change;
            self->done(QDialog::Accepted);
            return;
        case RecordResult::Changed:
        case RecordResult::Gone:
            self->RecordWentAway(*said);
            return;
        case RecordResult::Busy:
        case RecordResult::Refused:
        case RecordResult::Failed:
            // On failure the dialog stays open with the edits as typed.
            self->ShowBox(*said, QMessageBox::Critical, "RecordEditError");
            return;
        }
    });
}

void TForm5::BitBtn1Click()
{
    // Starting from the snapshot keeps IDName as read, so only the three texts change.
    RecordValues values = m_shown.values;
    values.Name = velstra::TextToStore(txtComment);
    values.VIN = velstra::TextToStore(txtVIN);
    values.SPZ = velstra::TextToStore(txtSPZ);
    StoreValues(ChangeValues, values);
}

void TForm5::btnChangeCustomerClick()
{
    const int item = lbCustomers->currentRow();
    // A current row that is not selected is ignored, as is an empty list.
    if (item < 0 || !lbCustomers->currentItem() || !lbCustomers->currentItem()->isSelected())
        return;
    velstra::TMessageBoxSpec box;
    box.caption = QStringLiteral("Archive");
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    QString id;
    // Row 0 removes the customer: id stays empty and a warning asks first.
    if (item == 0) {
        box.text = GetLangText(66);
        box.icon = QMessageBox::Warning;
        box.objectName = QStringLiteral("NoCustomerQuestion");
    } else {
        // A row past the register's count is ignored.
        if (item - 1 >= m_users.Count())
            return;
        // The ID is taken at the click, so the answer stores the user who was chosen then.
        id = m_users.Users()[static_cast<size_t>(item - 1)].IDName;
        box.text = GetLangText(67) + lbCustomers->item(item)->text();
        box.icon = QMessageBox::Question;
        box.objectName = QStringLiteral("CustomerQuestion");
    }
    QPointer<TForm5> self(this);
    velstra::ShowMessageBox(this, box, [self, id](int answer) {
        if (!self || answer != QMessageBox::Ok)
            return;
        // Built from the snapshot, not from the edits, so comment, VIN or SPZ typed but not stored
        // are not stored with the new customer.
        RecordValues values = self->m_shown.values;
        values.IDName = id;
        self->StoreValues(ChangeCustomer, values);
    }, this);
}

void TForm5::btnBackClick()
{
    done(QDialog::Rejected);
}

} // namespace tomvera
