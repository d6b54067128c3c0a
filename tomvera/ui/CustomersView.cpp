// The archive window's customers view (TCustomersView): the customers grid
// with its click, double click and header click, the new-customer button,
// and the customer's files grid, whose rows name files of the folder the
// file list was scanned from.
#include "tomvera/ui/CustomersView.h"
#include "common/ui/DialogSeam.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/RecordEdit.h"
#include "tomvera/Settings.h"
#include "tomvera/UserList.h"
#include "tomvera/UserTableModel.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/Form1Parts.h"
#include "tomvera/ui/UserForm.h"
#include <QHeaderView>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>

namespace tomvera {

using namespace form1_parts;

// Everything shared lives on the form (ActiveList, sort states, file list, buttons, register), so
// the form must outlive this view.
TCustomersView::TCustomersView(TForm1& form)
    : m_form(form)
{
}

void TCustomersView::MakePanel(QWidget* client)
{
    // MakePanel must run before Wire and Resize, which use the two grids made here.
    pnUser = new QWidget(client);
    pnUser->setObjectName(QStringLiteral("pnUser"));
    TFileGrid* users = FileGrid(pnUser, "sgUsers");
    TFileGrid* files = FileGrid(pnUser, "sgUserData");
    // Moving the current row by keyboard runs the same guarded handlers as a click.
    users->OnKeyRowMove = [this] { m_form.Guarded([this] { sgUsersClick(); }); };
    files->OnKeyRowMove = [this] { m_form.Guarded([this] { sgUserDataClick(); }); };
    sgUsers = users;
    sgUserData = files;
    // The files model is made here and the users model in Wire; both are parented to the form.
    m_userDataModel = new FileTableModel(&m_form);
    sgUserData->setModel(m_userDataModel);
}

void TCustomersView::Wire()
{
    m_usersModel = new UserTableModel(&m_form);
    sgUsers->setModel(m_usersModel);
    m_userDialog = new TFormUser(*m_form.Customers, &m_form);
    // The helpers turn a member handler into a slot that calls it through the form's Guarded;
    // guardedColumn also passes on the pressed column.
    auto guarded = [this](void (TCustomersView::*handler)()) {
        return [this, handler] { m_form.Guarded([this, handler] { (this->*handler)(); }); };
    };
    auto guardedColumn = [this](void (TCustomersView::*handler)(int)) {
        return [this, handler](int column) { m_form.Guarded([this, handler, column] { (this->*handler)(column); }); };
    };
    connect(m_form.sbUsers, &QToolButton::clicked, this, guarded(&TCustomersView::sbUsersClick));
    connect(sgUsers, &QTableView::clicked, this, guarded(&TCustomersView::sgUsersClick));
    connect(sgUsers, &QTableView::doubleClicked, this, guarded(&TCustomersView::sgUsersDblClick));
    connect(sgUsers->horizontalHeader(), &QHeaderView::sectionPressed, this,
            guardedColumn(&TCustomersView::sgUsersMouseDown));
    connect(sgUserData, &QTableView::clicked, this, guarded(&TCustomersView::sgUserDataClick));
    connect(sgUserData->horizontalHeader(), &QHeaderView::sectionPressed, this,
            guardedColumn(&TCustomersView::sgUserDataMouseDown));
    connect(m_form.btnNew, &QToolButton::clicked, this, guarded(&TCustomersView::btnNewClick));
}

void TCustomersView::Resize(const WindowLayout& l)
{
    // Heights are clamped at zero, so a very small window gives empty grids rather than negative
    // sizes; the files grid is anchored to the panel's bottom.
    pnUser->setGeometry(l.listPanel.left, l.listPanel.top, l.listPanel.width, std::max(0, l.listPanel.height));
    sgUsers->setGeometry(0, 0, l.listPanel.width, std::max(0, l.usersHeight));
    sgUserData->setGeometry(0, l.listPanel.height - l.userDataHeight, l.listPanel.width, std::max(0, l.userDataHeight));
    for (int c = 0; c < FileTableModel::kColumns; ++c)
        sgUserData->setColumnWidth(c, l.diagColumns[c]);
    if (sgUsers->model()) {
        // At most six widths are set, never more than the model's columns, and none before a model
        // is set.
        for (int c = 0; c < 6 && c < sgUsers->model()->columnCount(); ++c)
            sgUsers->setColumnWidth(c, l.usersColumns[c]);
    }
}

void TCustomersView::sbUsersClick()
{
    m_form.sbUsers->setChecked(true);
    m_form.ShowPanels(20);
    m_form.ShowFileCommands(false);
    m_form.btnNew->show();
    m_form.ActiveList = 2;
    // No customer is chosen yet: the customer's files grid starts empty.
    SelectedCustomerId.clear();
    m_userDataModel->SetCustomerFiles({}, QString());
    m_form.LoadFileList(ViewCustomers);
    m_form.ShowRecord(QString());
}

void TCustomersView::ShowCustomers()
{
    UserList& customers = *m_form.Customers;
    // The register is sorted before the model takes its users, so the grid shows that order.
    customers.Sort(SortColumn(m_form.SortUsers), SortBit31(m_form.SortUsers));
    m_usersModel->SetUsers(customers.Users());
    // The column widths come from the form's current layout, the same one Resize uses.
    const WindowLayout l = m_form.CurrentLayout();
    for (int c = 0; c < UserTableModel::kColumns; ++c)
        sgUsers->setColumnWidth(c, l.usersColumns[c]);
    // The names in the file list follow the register as it is now.
    for (RowData& row : m_form.FileList) {
        const int i = row.CustomerId.isEmpty() ? -1 : customers.IndexOf(row.CustomerId);
        // A row whose id is empty or no longer in the register gets an empty name.
        row.CustomerName = i < 0 ? QString() : customers.Users()[static_cast<size_t>(i)].FullName;
    }
    ShowCustomerFiles();
}

void TCustomersView::ShowCustomerFiles()
{
    // The current column is read before the model is refilled and passed on, so the reselected row
    // keeps that column.
    const int column = sgUserData->currentIndex().column();
    m_userDataModel->SetCustomerFiles(m_form.FileList, SelectedCustomerId);
    m_form.SelectShownRecord(sgUserData, *m_userDataModel, column);
}

void TCustomersView::sgUsersClick()
{
    m_form.ActiveList = 2;
    m_form.ShowFileCommands(false);
    // This id filters the rows the files grid shows.
    SelectedCustomerId = m_usersModel->IdAt(sgUsers->currentIndex().row());
    ShowCustomerFiles();
    m_form.btnErase->show();
    m_form.btnEdit->show();
}

void TCustomersView::sgUsersDblClick()
{
    m_form.StatusBar1->clearMessage();
    m_form.ActiveList = 2;
    const int row = sgUsers->currentIndex().row();
    const QString id = m_usersModel->IdAt(row);
    // The empty row of an empty register names no customer.
    if (id.isEmpty())
        return;
    // The row's own file (another file may carry the same id), as it is
    // now: another archive may have changed or erased it since the list
    // was read.
    QString error;
    // The dialog reads the row's own file rather than the first file with this id, and reports why
    // it cannot.
    const UserList::Result read = m_userDialog->LoadUser(id, m_usersModel->FileAt(row), &error);
    if (read != UserList::Result::Done) {
        velstra::TMessageBoxSpec box;
        box.text = error;
        box.caption = GetLangText(0);
        // A customer that is gone is a warning; any other failure is critical.
        box.icon = read == UserList::Result::Gone ? QMessageBox::Warning : QMessageBox::Critical;
        box.objectName = QStringLiteral("UserOpenRefused");
        velstra::ShowMessageBox(&m_form, box);
        // The row shows the file as it is now (a customer erased goes).
        m_form.LoadFileList(ViewCustomers);
        return;
    }
    // Any result of the dialog reloads the file list when it closes.
    velstra::ShowDialog(m_userDialog, [this](int) { m_form.Guarded([this] { m_form.LoadFileList(ViewCustomers); }); },
                        &m_form);
}

void TCustomersView::btnNewClick()
{
    // A new customer is only made while the customers grid is active.
    if (m_form.ActiveList != 2)
        return;
    m_userDialog->NewUser();
    velstra::ShowDialog(m_userDialog, [this](int) { m_form.Guarded([this] { m_form.LoadFileList(ViewCustomers); }); },
                        &m_form);
}

void TCustomersView::sgUsersMouseDown(int column)
{
    // Column 0 and a negative column leave the sort as it is.
    if (column <= 0)
        return;
    m_form.SortUsers = ClickedSortState(m_form.SortUsers, column);
    ShowCustomers();
}

void TCustomersView::sgUserDataClick()
{
    m_form.StatusBar1->clearMessage();
    // ActiveList 3 marks the customer's files grid as active.
    m_form.ActiveList = 3;
    const RowData* row = m_userDataModel->RowAt(sgUserData->currentIndex().row());
    if (!row)
        return;
    // An empty path means the row names no file in the scanned folder, and nothing is shown.
    const QString path = PathInFolder(m_form.FileListFolder, row->FileName);
    if (path.isEmpty())
        return;
    // CurrentFile is set before the record is shown, so the file commands shown next act on it.
    m_form.CurrentFile = path;
    m_form.ShowRecord(m_form.CurrentFile, false);
    m_form.ShowFileCommands(true);
}

void TCustomersView::sgUserDataMouseDown(int column)
{
    // Column 0 and a negative column leave the sort state unchanged.
    if (column <= 0)
        return;
    // Stored with the other sort states; the rows keep the file list's order.
    m_form.SortUserData = ClickedSortState(m_form.SortUserData, column);
    m_form.ShowFileList();
}

} // namespace tomvera
