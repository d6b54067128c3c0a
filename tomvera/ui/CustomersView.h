#pragma once
// The archive window's customers view: the customers grid over the
// register (click, double click and header click), the new-customer button
// and the customer dialog behind it, and the customer's files grid, whose
// rows name files of the folder the window's file list was scanned from.
// The view keeps which customer is chosen; the register, the file list and
// the sort states (stored with the window's settings) stay the window's.
//
// Its panel stands in the window's client area; the window builds it
// through MakePanel at its place in its own building, keeps the handler
// names as forwards and places the panel at every resize.
#include <QObject>
#include <QString>

class QTableView;
class QWidget;

namespace tomvera {

class FileTableModel;
class TForm1;
class TFormUser;
class UserTableModel;
struct WindowLayout;

class TCustomersView : public QObject {
public:
    explicit TCustomersView(TForm1& form);

    // ---- building: each piece made in its parent, in the window's order ----
    // The panel with both grids, in the window's client area.
    void MakePanel(QWidget* client);
    // The grids' models, the customer dialog and the handlers.
    void Wire();

    // ---- controls, named as the window names them ----
    QWidget* pnUser = nullptr;
    QTableView* sgUsers = nullptr;
    QTableView* sgUserData = nullptr;

    // The chosen customer's id; empty: none, and the files grid is empty.
    QString SelectedCustomerId;

    UserTableModel* UsersModel() const { return m_usersModel; }
    FileTableModel* UserDataModel() const { return m_userDataModel; }
    TFormUser* UserDialog() const { return m_userDialog; }

    // ---- the window's calls ----
    // The panel and its grids placed by the window's layout.
    void Resize(const WindowLayout& layout);
    // Sorts the register by the window's SortUsers and fills the customers
    // grid; the names in the file list follow the register.
    void ShowCustomers();
    // The chosen customer's rows of the file list into the files grid.
    void ShowCustomerFiles();

    // ---- handlers ----
    // The customers view: the register reloaded, the customers grid.
    void sbUsersClick();
    void sgUsersClick();
    void sgUsersDblClick();
    void sgUsersMouseDown(int column);
    void btnNewClick();
    // The customer's files grid: shows the file of the current row; a header
    // click stores its sort state and refills both file grids.
    void sgUserDataClick();
    void sgUserDataMouseDown(int column);

private:
    TForm1& m_form;
    UserTableModel* m_usersModel = nullptr;
    FileTableModel* m_userDataModel = nullptr;
    TFormUser* m_userDialog = nullptr;
};

} // namespace tomvera
