// The archive window's edit and erase commands: the edit dialog over the
// current record (rename, values, customer), the customer dialog from the
// customers grid, and erasing the file of the active grid's current row.
#include "common/ui/DialogSeam.h"
#include "tomvera/FileList.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/RecordEdit.h"
#include "tomvera/UserTableModel.h"
#include "tomvera/ui/CustomersView.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/FileWait.h"
#include "tomvera/ui/Rename.h"
#include <QPointer>
#include <memory>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>

namespace tomvera {

void TForm1::WireRecordCommands()
{
    Form5 = new TForm5(*Customers, this);
    connect(btnEdit, &QToolButton::clicked, this, [this] { Guarded([this] { btnEditClick(); }); });
    connect(btnErase, &QToolButton::clicked, this, [this] { Guarded([this] { btnEraseClick(); }); });
}

void TForm1::btnEditClick()
{
    if (ActiveList == 2) {
        m_customersView->sgUsersDblClick();
        return;
    }
    EditRecord();
}

void TForm1::EditRecord()
{
    const QString path = CurrentFile;
    if (path.isEmpty())
        return;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A link is shown, never changed.
    if (RecordIsLink(path)) {
        SayRecordIsLink(path, QStringLiteral("RecordEditRefused"));
        return;
    }
    // The record as it is now: another archive may have renamed or erased
    // it since the list was read.
    const RecordShown shown = LookAtRecord(path);
    if (!shown.record.exists) {
        velstra::TMessageBoxSpec box;
        box.text = GetLangText(kTextRecordGone) + QLatin1Char('\n') + path;
        box.caption = GetLangText(0);
        box.icon = QMessageBox::Warning;
        box.objectName = QStringLiteral("RecordEditRefused");
        velstra::ShowMessageBox(this, box);
        FollowRecordFiles(path);
        return;
    }
    Form5->Folder = path.left(slash + 1);
    Form5->FileName = path.mid(slash + 1);
    Form5->Name = shown.values.Name;
    Form5->VIN = shown.values.VIN;
    Form5->SPZ = shown.values.SPZ;
    Form5->IDName = shown.values.IDName;
    Form5->RecordStamp = shown.record;
    Form5->ChangeCode = ChangeNothing;
    Form5->Views = ViewsOfFolder(Form5->Folder, ArchiveFolder, ZozerFolder);
    velstra::ShowDialog(Form5, [this](int) { Guarded([this] { EditRecordDone(); }); }, this);
}

void TForm1::SayRecordIsLink(const QString& path, const QString& boxName)
{
    velstra::TMessageBoxSpec box;
    box.text = GetLangText(kTextRecordIsLink) + QLatin1Char('\n') + path;
    box.caption = GetLangText(0);
    box.icon = QMessageBox::Warning;
    box.objectName = boxName;
    velstra::ShowMessageBox(this, box);
}

void TForm1::EditRecordDone()
{
    // The dialog has stored what it changed (or said why not): the record
    // under its name now (new after a rename), as the folder holds it.
    FollowRecordFiles(Form5->Folder + Form5->FileName);
}

void TForm1::FollowRecordFiles(const QString& path)
{
    if (StampOf(path).exists) {
        ShowRecord(path);
    } else {
        ShowRecord(QString());
        ShowFileCommands(false);
    }
    LoadFileList(0);
    if (ViewMode == ViewCustomers)
        RescanFileList();
    // Building the list cleared the status bar: it names the record shown
    // again (after a rename its new path).
    StatusBar1->showMessage(CurrentFile);
}

TForm1::EraseTargetFile TForm1::EraseTarget() const
{
    switch (ActiveList) {
    case 1:
    case 3: {
        const TCustomersView& customers = *m_customersView;
        const QTableView* grid = ActiveList == 1 ? sgDiag : customers.sgUserData;
        const FileTableModel* model = ActiveList == 1 ? m_diagModel : customers.UserDataModel();
        const RowData* row = model->RowAt(grid->currentIndex().row());
        if (!row)
            return {};
        EraseTargetFile target{PathInFolder(FileListFolder, row->FileName), row->Stamp};
        // The record the detail pane shows is the one the user looked at
        // last.
        if (!target.path.isEmpty() && target.path == CurrentFile)
            target.stamp = CurrentStamp;
        return target;
    }
    case 2: {
        // The file the row's customer came from: another file may carry the
        // same id.
        const QString file = m_customersView->UsersModel()->FileAt(m_customersView->sgUsers->currentIndex().row());
        return {file.isEmpty() ? QString() : PathInFolder(UsersFolder, file), FileStamp{}};
    }
    default:
        return {};
    }
}

void TForm1::btnEraseClick()
{
    const EraseTargetFile target = EraseTarget();
    const QString path = target.path;
    if (path.isEmpty())
        return;
    const bool customer = ActiveList == 2;
    if (!customer && RecordIsLink(path)) {
        SayRecordIsLink(path, QStringLiteral("RecordEraseRefused"));
        return;
    }
    // A customer is erased only while its file holds what its row showed.
    const UserList::user_t shown =
        customer ? m_customersView->UsersModel()->UserAt(m_customersView->sgUsers->currentIndex().row())
                 : UserList::user_t{};
    velstra::TMessageBoxSpec box;
    box.text = GetLangText(60) + path;
    box.caption = GetLangText(61);
    box.icon = QMessageBox::Warning;
    box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    box.objectName = QStringLiteral("EraseQuestion");
    QPointer<TForm1> self(this);
    const FileStamp stamp = target.stamp;
    velstra::ShowMessageBox(this, box, [self, path, customer, shown, stamp](int answer) {
        if (!self || answer != QMessageBox::Ok)
            return;
        if (customer) {
            self->Guarded([&] { self->EraseCustomer(shown); });
            return;
        }
        auto result = std::make_shared<RecordResult>(RecordResult::Failed);
        auto said = std::make_shared<QString>();
        RunOnHeldFile(self, [path, stamp, result, said] {
            *result = EraseShownRecord(path, stamp, said.get());
            return *result != RecordResult::Busy;
        }, [self, path, result, said](WaitEnd end) {
            if (!self || end == WaitEnd::Cancelled)
                return;
            self->Guarded([&] { self->RecordEraseEnded(path, *result, *said); });
        });
    }, this);
}

void TForm1::RecordEraseEnded(const QString& path, RecordResult result, const QString& said)
{
    switch (result) {
    case RecordResult::Done:
        break;
    case RecordResult::Changed:
    case RecordResult::Gone:
    case RecordResult::Busy: {
        velstra::TMessageBoxSpec box;
        box.text = said;
        box.caption = GetLangText(0);
        box.icon = QMessageBox::Warning;
        box.objectName = QStringLiteral("RecordEraseRefused");
        velstra::ShowMessageBox(this, box);
        // Held for the whole wait: nothing is known to have changed.
        if (result != RecordResult::Busy)
            FollowRecordFiles(path);
        return;
    }
    case RecordResult::Refused:
    case RecordResult::Failed:
        ShowError(GetLangText(81) + QLatin1Char('\n') + said);
        return;
    }
    LoadFileList(0);
    if (ViewMode == ViewCustomers)
        RescanFileList();
    // The file is gone: nothing is shown and nothing is chosen.
    ShowRecord(QString());
    ShowFileCommands(false);
}

void TForm1::EraseCustomer(const UserList::user_t& shown)
{
    auto result = std::make_shared<UserList::Result>(UserList::Result::Failed);
    auto said = std::make_shared<QString>();
    QPointer<TForm1> self(this);
    RunOnHeldFile(this, [self, shown, result, said] {
        said->clear();
        *result = self->Customers->EraseUser(shown, said.get());
        return *result != UserList::Result::Busy;
    }, [self, result, said](WaitEnd end) {
        if (!self || end == WaitEnd::Cancelled)
            return;
        self->Guarded([&] { self->CustomerEraseEnded(*result, *said); });
    });
}

void TForm1::CustomerEraseEnded(UserList::Result result, const QString& said)
{
    switch (result) {
    case UserList::Result::Done:
        break;
    case UserList::Result::Changed:
    case UserList::Result::Gone:
    case UserList::Result::Busy: {
        velstra::TMessageBoxSpec box;
        box.text = said;
        box.caption = GetLangText(0);
        box.icon = QMessageBox::Warning;
        box.objectName = QStringLiteral("UserEraseRefused");
        velstra::ShowMessageBox(this, box);
        break;
    }
    case UserList::Result::Failed:
        ShowError(GetLangText(81) + QLatin1Char('\n') + said);
        return;
    }
    // The list as the folder holds it now: an erased customer's row goes,
    // a changed one shows its present values.
    m_customersView->SelectedCustomerId.clear();
    LoadFileList(ViewCustomers);
    m_customersView->ShowCustomerFiles();
    ShowRecord(QString());
    ShowFileCommands(false);
}

} // namespace tomvera
