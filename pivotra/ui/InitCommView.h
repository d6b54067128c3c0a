#pragma once
// The session window's view layer: the pages, the header with its
// connection indicator, the device-menu and automatic-menu buttons (made at
// run time and found again by name), the parameter tabs and the 3 x 3 panel
// grid (the rows are the row list's, pivotra/ui/ParamRowList). Free
// functions over the stored session window (SetInitCommForm); they do
// nothing while none is stored (ShowParamPanel then returns 0). Main thread
// only.
#include "pivotra/ui/OviraParam.h"
#include <QString>
#include <cstdint>
#include <utility>

namespace pivotra {

class TfrmInitComm;

// The pages of the session window.
enum InitCommPage : int {
    IC_PAGE_LOAD = 1,
    IC_PAGE_MENU = 2,
    IC_PAGE_HEADER_ONLY = 3,
    IC_PAGE_PARAM = 4,
    IC_PAGE_DIALOG = 5,
    IC_PAGE_AMENU = 6,
};

// The states of the connection indicator.
enum ConnectionState : int {
    CONN_DISCONNECTED = 0,
    CONN_CONNECTING = 1,
    CONN_FAILED = 2,
    CONN_CONNECTED = 3,
    CONN_WORKING = 4,
};

// ---- the window ----
void SetInitCommForm(TfrmInitComm* form);
bool HasInitCommForm();
TfrmInitComm* InitCommForm();

// ---- header, colours, texts, pages ----
void ResetHeader();
void SetWindowColor(uint32_t argb);
void SetWindowTexts();
void AddAutoHeaderLine(const QString& text);
void AddIdentHeaderLine(const QString& text);
void ClearIdentHeader();
// 0..4; other values change nothing.
void SetConnectionState(int state);
// 1..6: exactly one page shown (3: only the procedure header bar).
void ShowPage(int page);
// Index of the current parameter tab (-1 without a window).
int GetParamTabIndex();

// ---- device-menu and automatic-menu buttons ----
void AddMenuButton(int n, const QString& text, int tag);
void ClearMenuButtons();
void AddAutoMenuButton(int n, const QString& text, int tag);
void ClearAutoMenuButtons();

// ---- parameter page ----
void HideParamTabs();
void ResetParamPage();
void ShowParamTabs();
// Fills panel `index` (0..8) of the grid; 0 when there is no window or the
// index is outside the grid.
int ShowParamPanel(int index, int32_t itemType, const QString& name, const QString& value, const QString& unit);
// Row and column of panel `index` in the 3 x 3 grid.
std::pair<int, int> PanelCell(int index);

// Where a connection state puts the indicator: picture 0 connected,
// 1 disconnected, 2 no connection; the busy indicator; the hint's text number.
struct ConnectionLook {
    int picture = -1;
    bool busy = false;
    int hint = 0;
};
// picture -1 for a state outside 0..4.
ConnectionLook ConnectionLookOf(int state);

} // namespace pivotra
