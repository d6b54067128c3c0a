// The archive window's commands: the file views, header clicks, the print
// drop-down, the size and settings buttons, the data folders for this run
// and the load-age items.
#include "common/ui/DialogSeam.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/CustomersView.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/Zarvo_Comm.h"
#include "tomvera/ui/SettingsForm.h"
#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QToolButton>

namespace tomvera {

namespace {

// A menu caption as a window caption: the accelerator marks go.
QString WithoutAccelerator(QString text)
{
    // A doubled "&&" stands for a literal ampersand, so it is parked as \x01 before the single
    // accelerator marks are removed and restored afterwards; "Save && &Quit" becomes "Save \x01
    // &Quit", then "Save \x01 Quit", then "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

} // namespace

void TForm1::WireCommands()
{
    // Every button, action and header signal below reaches its handler only through Guarded. The
    // two folder items call their handlers with no arguments, so those get their default parent
    // and follow-up.
    connect(sbDiag, &QToolButton::clicked, this, [this] { Guarded([this] { sbDiagClick(); }); });
    connect(sbZozer, &QToolButton::clicked, this, [this] { Guarded([this] { sbZozerClick(); }); });
    connect(sbEOBD, &QToolButton::clicked, this, [this] { Guarded([this] { sbEOBDClick(); }); });
    // sectionPressed delivers the logical column index, which sgDiagMouseDown uses as the sort
    // column.
    connect(sgDiag->horizontalHeader(), &QHeaderView::sectionPressed, this,
            [this](int column) { Guarded([this, column] { sgDiagMouseDown(column); }); });
    connect(btnPrintDropDown, &QToolButton::clicked, this, [this] { Guarded([this] { btnPrintDropDownClick(); }); });
    connect(btnChangeSize, &QToolButton::clicked, this, [this] { Guarded([this] { btnChangeSizeClick(); }); });
    connect(btnSetup, &QToolButton::clicked, this, [this] { Guarded([this] { btnSetupClick(); }); });
    connect(btnDownload, &QToolButton::clicked, this, [this] { Guarded([this] { btnDownloadClick(); }); });
    connect(mChangeDIAGDir, &QAction::triggered, this, [this] { Guarded([this] { mChangeDIAGDirClick(); }); });
    connect(mChangeZOZERDir, &QAction::triggered, this, [this] { Guarded([this] { mChangeZOZERDirClick(); }); });
    // One connection on the action group serves all load-age items; the triggered action itself is
    // passed on to tell them apart.
    connect(m_dayGroup, &QActionGroup::triggered, this,
            [this](QAction* item) { Guarded([this, item] { mDataClick_Select(item); }); });
    btnPrint->setProperty("imageIndex", 0);
    // With mouse tracking on, the viewport sends move events even with no button held. The event
    // filter routes the viewport's events to this window before the viewport handles them.
    htmlDiag->viewport()->setMouseTracking(true);
    htmlDiag->viewport()->installEventFilter(this);
}

// ---- views ----

void TForm1::ShowFileView(int view, QToolButton* button, int headerText)
{
    // Every file view goes through these same steps. The grid becomes the active list (1), and its
    // column 1 header is taken from the language table and copied to the customers view's file
    // grid, so both grids title that column alike. The new list is loaded, and the record pane is
    // cleared with an empty path. For example, sbZozerClick passes ViewZozer, sbZozer and text 12.
    button->setChecked(true);
    ShowPanels(10);
    ShowFileCommands(false);
    ActiveList = 1;
    m_diagModel->SetHeaderText(1, GetLangText(headerText));
    m_customersView->UserDataModel()->SetHeaderText(1, m_diagModel->HeaderText(1));
    LoadFileList(view);
    ShowRecord(QString());
}

void TForm1::sbDiagClick()
{
    ShowFileView(ViewDiag, sbDiag, 11);
}

void TForm1::sbZozerClick()
{
    ShowFileView(ViewZozer, sbZozer, 12);
}

void TForm1::sbEOBDClick()
{
    ShowFileView(ViewEobd, sbEOBD, 13);
}

void TForm1::sgDiagMouseDown(int column)
{
    // Column 0 holds the running row numbers, so pressing its header (or an invalid negative
    // index) never changes the sort.
    if (column <= 0)
        return;
    // The new sort state is derived from the old one and the pressed column, and the list is then
    // shown again in that order.
    SortData = ClickedSortState(SortData, column);
    ShowFileList();
}

// ---- buttons ----

void TForm1::btnPrintDropDownClick()
{
    // The menu opens at btnPrint's bottom-left corner, mapped to screen coordinates, not under the
    // drop-down button that was clicked.
    pmPrint->popup(btnPrint->mapToGlobal(btnPrint->rect().bottomLeft()));
}

void TForm1::btnChangeSizeClick()
{
    // Toggling alone changes nothing on screen; FormResize lays the panes out again for the new
    // detail size.
    DetailSmall = !DetailSmall;
    FormResize();
}

void TForm1::btnSetupClick()
{
    // The settings dialog is built on the first click and reused after that. Its folder is set
    // again before each showing. Whatever the dialog's result, fonts are reloaded and any record
    // shown is redrawn with them.
    if (!frmSettings)
        frmSettings = new TfrmSettings(*this);
    frmSettings->SetSettingsFolder(SettingsFolder);
    velstra::ShowDialog(frmSettings, [this](int) {
        Guarded([this] {
            LoadFontSettings();
            if (!CurrentFile.isEmpty())
                ShowRecord(CurrentFile);
        });
    }, this);
}

void TForm1::btnDownloadClick()
{
    // The download port is read only when Form3 is first built, so later changes to DownloadPort
    // do not reach it. Device type, folders and folder choice are refreshed on every click.
    if (!Form3) {
        DownloadSetup setup;
        setup.port = DownloadPort;
        Form3 = new TForm3(this, setup);
    }
    Form3->SetDeviceType(DeviceType);
    Form3->SetSuiteFolder(SuiteFolder);
    Form3->SetLocalFolders(ArchiveFolder, ZozerFolder);
    // The EOBD and Zozer views pick their own device folder; every other view mode, customers
    // included, falls back to the diagnostic one.
    Form3->SetFolderChoice(ViewMode == ViewEobd ? DevFolderEobd : ViewMode == ViewZozer ? DevFolderZozer : DevFolderDiag);
    velstra::ShowDialog(Form3, [this](int) { Guarded([this] { LoadFileList(0); }); }, this);
}

// ---- menu ----

void TForm1::mChangeDIAGDirClick(QWidget* over, std::function<void()> after)
{
    ChangeDataFolder(false, over, std::move(after));
}

void TForm1::mChangeZOZERDirClick(QWidget* over, std::function<void()> after)
{
    ChangeDataFolder(true, over, std::move(after));
}

void TForm1::ChangeDataFolder(bool zozer, QWidget* over, std::function<void()> after)
{
    // The dialog's parent is the given widget, or this window when none is given. Its caption is
    // the menu text without accelerator marks, and it opens at the folder it may replace.
    auto* dialog = new QFileDialog(over ? over : this, WithoutAccelerator(GetLangText(zozer ? 93 : 92)),
                                   zozer ? ZozerFolder : ArchiveFolder);
    dialog->setObjectName(zozer ? QStringLiteral("dlgZozerFolder") : QStringLiteral("dlgDiagFolder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    velstra::ShowDialog(dialog, [this, dialog, zozer, after = std::move(after)](int result) {
        // The selection is read before deleteLater schedules the dialog's deletion. A cancel or an
        // empty choice returns early, so after is not called then.
        const QStringList chosen = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty())
            return;
        QString folder = chosen.front();
        // The stored folder always ends in '/', so it can be joined to a file name directly;
        // "/data/zoz" becomes "/data/zoz/".
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        // Switching to the changed folder's view reloads its list at once. The follow-up callback
        // runs afterwards, outside Guarded.
        Guarded([&] {
            if (zozer) {
                ZozerFolder = folder;
                sbZozerClick();
            } else {
                ArchiveFolder = folder;
                sbDiagClick();
            }
        });
        if (after)
            after();
    }, this);
}

void TForm1::mDataClick_Select(QAction* item)
{
    // The chosen item is checked here as well. Any item other than the three named ones means 0
    // days.
    item->setChecked(true);
    if (item == mDatamonth)
        LoadLastDays = 30;
    else if (item == mDatahalfyear)
        LoadLastDays = 180;
    else if (item == mDatayear1)
        LoadLastDays = 365;
    else
        LoadLastDays = 0;
    // Only the Zozer view is kept. EOBD and customers views are reloaded as the diagnostic view.
    if (ViewMode == ViewZozer)
        sbZozerClick();
    else
        sbDiagClick();
}

} // namespace tomvera
