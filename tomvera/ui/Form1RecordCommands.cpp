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
#include "tomvera/ui/Rename.h"
#include <QPointer>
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
    const RecordValues values = ReadRecordValues(path);
    Form5->Folder = path.left(slash + 1);
    Form5->FileName = path.mid(slash + 1);
    Form5->Name = values.Name;
    Form5->VIN = values.VIN;
    Form5->SPZ = values.SPZ;
    Form5->IDName = values.IDName;
    Form5->ChangeCode = ChangeNothing;
    Form5->Views = ViewsOfFolder(Form5->Folder, ArchiveFolder, ZozerFolder);
    velstra::ShowDialog(Form5, [this, path](int) { Guarded([this, path] { EditRecordDone(path); }); }, this);
}

void TForm1::EditRecordDone(const QString& path)
{
    // Rename, values and customer each close the dialog: at most one of
    // them happened, so the settings file is still where it was for the two
    // that store values.
    RecordValues values;
    values.Name = Form5->Name;
    values.VIN = Form5->VIN;
    values.SPZ = Form5->SPZ;
    values.IDName = Form5->IDName;
    QString error;
    if (!WriteRecordValues(RecordSettingsFile(path), values, Form5->ChangeCode, &error))
        ShowError(error);
    CurrentFile = Form5->Folder + Form5->FileName;
    ShowRecord(CurrentFile);
    LoadFileList(0);
    if (ViewMode == ViewCustomers)
        RescanFileList();
    // Building the list cleared the status bar: it names the record shown
    // again (after a rename its new path).
    StatusBar1->showMessage(CurrentFile);
}

QString TForm1::EraseTarget() const
{
    switch (ActiveList) {
    case 1:
    case 3: {
        const TCustomersView& customers = *m_customersView;
        const QTableView* grid = ActiveList == 1 ? sgDiag : customers.sgUserData;
        const FileTableModel* model = ActiveList == 1 ? m_diagModel : customers.UserDataModel();
        const RowData* row = model->RowAt(grid->currentIndex().row());
        return row ? PathInFolder(FileListFolder, row->FileName) : QString();
    }
    case 2: {
        // The file the row's customer came from: another file may carry the
        // same id.
        const QString file = m_customersView->UsersModel()->FileAt(m_customersView->sgUsers->currentIndex().row());
        return file.isEmpty() ? QString() : PathInFolder(UsersFolder, file);
    }
    default:
        return QString();
    }
}

void TForm1::btnEraseClick()
{
    const QString path = EraseTarget();
    if (path.isEmpty())
        return;
    const bool customer = ActiveList == 2;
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
    velstra::ShowMessageBox(this, box, [self, path, customer, shown](int answer) {
        if (!self || answer != QMessageBox::Ok)
            return;
        self->Guarded([&] {
            if (customer) {
                self->EraseCustomer(shown);
                return;
            }
            QString reason;
            if (!EraseRecord(path, &reason)) {
                self->ShowError(GetLangText(81) + QLatin1Char('\n') + reason);
                return;
            }
            self->LoadFileList(0);
            if (self->ViewMode == ViewCustomers)
                self->RescanFileList();
            // The file is gone: nothing is shown and nothing is chosen.
            self->ShowRecord(QString());
            self->ShowFileCommands(false);
        });
    }, this);
}

void TForm1::EraseCustomer(const UserList::user_t& shown)
{
    QString said;
    switch (Customers->EraseUser(shown, &said)) {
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
