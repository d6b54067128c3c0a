// The archive window's handlers of its two views, under the names the
// window's tests and callers know: each goes to the graph view
// (TGraphView) or the customers view (TCustomersView).
#include "tomvera/CSVGraph.h"
#include "tomvera/ui/CustomersView.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/GraphView.h"

namespace tomvera {

// ---- the graph view ----

void TForm1::SetGraphFile(std::unique_ptr<CSVGraph> graph) { m_graphView->SetGraphFile(std::move(graph)); }
// Each graph member from here on forwards its arguments unchanged to m_graphView and returns
// whatever that returns, so the window adds no work or state of its own to the graph.
CSVGraph* TForm1::GraphFile() const { return m_graphView->GraphFile(); }
TGraphImageHost* TForm1::GraphHost() const { return m_graphView->GraphHost(); }
void TForm1::GraphRepaint() { m_graphView->GraphRepaint(); }
// The reference is passed straight through from m_graphView, so it stays valid only for as long as
// the view's own result does.
const QImage& TForm1::GraphPicture() const { return m_graphView->GraphPicture(); }
void TForm1::OpenGraphRecord(const QString& fileName) { m_graphView->OpenGraphRecord(fileName); }
void TForm1::pnlClickToGraphClick() { m_graphView->pnlClickToGraphClick(); }
void TForm1::tmrLoadGraphTimer() { m_graphView->tmrLoadGraphTimer(); }
void TForm1::btnGraphCancelClick() { m_graphView->btnGraphCancelClick(); }
// The follow-up callback is moved into the view's handler rather than called here.
void TForm1::btnGraphSetupClick(std::function<void()> after) { m_graphView->btnGraphSetupClick(std::move(after)); }
void TForm1::btnZoomPlusClick() { m_graphView->btnZoomPlusClick(); }
void TForm1::btnZoomMinusClick() { m_graphView->btnZoomMinusClick(); }
void TForm1::scrTimebaseChange() { m_graphView->scrTimebaseChange(); }
// Of the mouse position, only the x coordinate is passed on, together with the button that was
// pressed.
void TForm1::imgGraphMouseDown(Qt::MouseButton button, int x) { m_graphView->imgGraphMouseDown(button, x); }
void TForm1::imgGraphMouseMove(int x) { m_graphView->imgGraphMouseMove(x); }
void TForm1::imgGraphMouseUp() { m_graphView->imgGraphMouseUp(); }
TfrmGraphSet* TForm1::GraphSettingsDialog() const { return m_graphView->GraphSettingsDialog(); }

// ---- the customers view ----

void TForm1::sbUsersClick() { m_customersView->sbUsersClick(); }
// Each customers member below forwards unchanged to m_customersView, in the same way as the graph
// members above.
void TForm1::ShowCustomers() { m_customersView->ShowCustomers(); }
void TForm1::ShowCustomerFiles() { m_customersView->ShowCustomerFiles(); }
void TForm1::sgUsersClick() { m_customersView->sgUsersClick(); }
// btnEditClick reaches the same double-click handler directly when the customers grid is the
// active list (2).
void TForm1::sgUsersDblClick() { m_customersView->sgUsersDblClick(); }
void TForm1::sgUsersMouseDown(int column) { m_customersView->sgUsersMouseDown(column); }
void TForm1::btnNewClick() { m_customersView->btnNewClick(); }
void TForm1::sgUserDataClick() { m_customersView->sgUserDataClick(); }
void TForm1::sgUserDataMouseDown(int column) { m_customersView->sgUserDataMouseDown(column); }
TFormUser* TForm1::UserDialog() const { return m_customersView->UserDialog(); }
UserTableModel* TForm1::UsersModel() const { return m_customersView->UsersModel(); }
// This is the file grid model whose column 1 header ShowFileView keeps equal to the diagnostic
// grid's.
FileTableModel* TForm1::UserDataModel() const { return m_customersView->UserDataModel(); }

} // namespace tomvera
