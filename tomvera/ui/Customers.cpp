// The archive window's customers view: the customers grid with its click,
// double click and header click, the new-customer button, and the
// customer's files grid, whose rows name files of the folder the file list
// was scanned from.
#include "common/ui/DialogSeam.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/RecordEdit.h"
#include "tomvera/UserList.h"
#include "tomvera/UserTableModel.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/Rename.h"
#include "tomvera/ui/UserForm.h"
#include <QHeaderView>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>

namespace tomvera {

// Creates the customers model and the two dialogs on the register, so Customers must be set first,
// then runs every grid and button handler through Guarded.
void TForm1::WireCustomerCommands()
{
    m_usersModel = new UserTableModel(this);
    sgUsers->setModel(m_usersModel);
    FormUser = new TFormUser(*Customers, this);
    Form5 = new TForm5(*Customers, this);
    connect(sbUsers, &QToolButton::clicked, this, [this] { Guarded([this] { sbUsersClick(); }); });
    connect(sgUsers, &QTableView::clicked, this, [this] { Guarded([this] { sgUsersClick(); }); });
    connect(sgUsers, &QTableView::doubleClicked, this, [this] { Guarded([this] { sgUsersDblClick(); }); });
    // The header passes the pressed column to the sort handler, which ignores column 0.
    connect(sgUsers->horizontalHeader(), &QHeaderView::sectionPressed, this,
            [this](int column) { Guarded([this, column] { sgUsersMouseDown(column); }); });
    connect(sgUserData, &QTableView::clicked, this, [this] { Guarded([this] { sgUserDataClick(); }); });
    connect(sgUserData->horizontalHeader(), &QHeaderView::sectionPressed, this,
            [this](int column) { Guarded([this, column] { sgUserDataMouseDown(column); }); });
    connect(btnNew, &QToolButton::clicked, this, [this] { Guarded([this] { btnNewClick(); }); });
    connect(btnEdit, &QToolButton::clicked, this, [this] { Guarded([this] { btnEditClick(); }); });
    connect(btnErase, &QToolButton::clicked, this, [this] { Guarded([this] { btnEraseClick(); }); });
}

void TForm1::sbUsersClick()
{
    sbUsers->setChecked(true);
    ShowPanels(20);
    ShowFileCommands(false);
    btnNew->show();
    // ActiveList 2 marks the customers grid as the list the commands act on; btnNewClick only
    // works with it set.
    ActiveList = 2;
    // No customer is chosen yet: the customer's files grid starts empty.
    SelectedCustomerId.clear();
    m_userDataModel->SetCustomerFiles({}, QString());
    // The file list is reloaded for the customers view and the detail pane is emptied.
    LoadFileList(ViewCustomers);
    ShowRecord(QString());
}

void TForm1::ShowCustomers()
{
    // The register is sorted by the column and direction held in SortUsers before the model takes
    // the users, so the grid shows that order.
    Customers->Sort(SortColumn(SortUsers), SortBit31(SortUsers));
    m_usersModel->SetUsers(Customers->Users());
    const WindowLayout l = ComputeLayout(m_client->width(), m_client->height(),
                                         StatusBar1->sizeHint().height(), DetailSmall);
    for (int c = 0; c < UserTableModel::kColumns; ++c)
        sgUsers->setColumnWidth(c, l.usersColumns[c]);
    // The names in the file list follow the register as it is now.
    for (RowData& row : FileList) {
        // A row with no customer id, or an id missing from the register, gets an empty name.
        const int i = row.CustomerId.isEmpty() ? -1 : Customers->IndexOf(row.CustomerId);
        row.CustomerName = i < 0 ? QString() : Customers->Users()[static_cast<size_t>(i)].FullName;
    }
    // The customer's files grid is refilled so it shows the refreshed names.
    ShowCustomerFiles();
}

void TForm1::sgUsersClick()
{
    ActiveList = 2;
    ShowFileCommands(false);
    // The chosen id filters the files grid that ShowCustomerFiles fills.
    SelectedCustomerId = m_usersModel->IdAt(sgUsers->currentIndex().row());
    ShowCustomerFiles();
    btnErase->show();
    btnEdit->show();
}

void TForm1::sgUsersDblClick()
{
    StatusBar1->clearMessage();
    ActiveList = 2;
    const QString id = m_usersModel->IdAt(sgUsers->currentIndex().row());
    // The empty row of an empty register names no customer.
    if (id.isEmpty())
        return;
    FormUser->LoadUser(id);
    // Whatever result the dialog closes with, the file list is reloaded, so edits show at once.
    velstra::ShowDialog(FormUser, [this](int) { Guarded([this] { LoadFileList(ViewCustomers); }); }, this);
}

void TForm1::btnNewClick()
{
    // Only acts while the customers grid is the active list.
    if (ActiveList != 2)
        return;
    FormUser->NewUser();
    velstra::ShowDialog(FormUser, [this](int) { Guarded([this] { LoadFileList(ViewCustomers); }); }, this);
}

void TForm1::sgUsersMouseDown(int column)
{
    // Column 0 and a negative column leave the sort as it is.
    if (column <= 0)
        return;
    SortUsers = ClickedSortState(SortUsers, column);
    ShowCustomers();
}

void TForm1::sgUserDataClick()
{
    StatusBar1->clearMessage();
    // ActiveList 3 marks the customer's files grid as active.
    ActiveList = 3;
    const RowData* row = m_userDataModel->RowAt(sgUserData->currentIndex().row());
    if (!row)
        return;
    // An empty path means the row's name gives no file in the scanned folder, so nothing is shown.
    const QString path = PathInFolder(FileListFolder, row->FileName);
    if (path.isEmpty())
        return;
    CurrentFile = path;
    // CurrentFile is set before the record is shown, so the file commands made visible next act on
    // that file.
    ShowRecord(CurrentFile, false);
    ShowFileCommands(true);
}

void TForm1::sgUserDataMouseDown(int column)
{
    if (column <= 0)
        return;
    // Stored with the other sort states; the rows keep the file list's order.
    SortUserData = ClickedSortState(SortUserData, column);
    ShowFileList();
}

void TForm1::RescanFileList()
{
    // Nothing is rescanned before a folder has been scanned once.
    if (FileListFolder.isEmpty())
        return;
    // Today's date is passed, so the LoadLastDays window is worked out anew at each rescan.
    FileScanResult scan = ScanFolder(FileListFolder, FileListView, LoadLastDays, QDate::currentDate(),
                                     Customers.get());
    // The new rows and both flags replace the old ones before the grid is redrawn.
    FileList = std::move(scan.rows);
    ListCapped = scan.listCapped;
    OlderFilesSkipped = scan.olderFilesSkipped;
    ShowFileList();
}

} // namespace tomvera
