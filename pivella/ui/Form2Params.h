#pragma once
// The live parameter page of Pivella's session window (panel 4): the row
// list, the selection grid, the nine panels, the measuring-group and
// adaptation boxes and the page's buttons, with the screen model behind
// them. TForm2::ShowParameters runs one record through it.
//
// What the results and graph work plug in here:
//   LogReady / GraphReady  false until those exist: the log button stays
//                          disabled and the graph tab hidden
//   LogOpen                whether a parameter log runs (Pause, print and
//                          save, the selection tab depend on it)
//   AppendLogRow, StopLog  a value pass with an open log, and Back
//   GraphUpdate, FreeGraph the graph tab's refresh, and Back
//   SaveList               print (true) or save (false) of paramLines
#include "pivella/ParamScreen.h"
#include "pivella/ui/ParamFrames.h"

#include <QElapsedTimer>
#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QMenu;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableWidget;

namespace pivella {

class TGraphTab;
class TfrmGraphSet;

struct TParamPage {
    TParamScreen screen;
    TParamFrames frames;                 // one per row, in list order
    std::vector<TFr_Ovira_Param2*> panels;
    bool panelsBuilt = false;
    bool selectionOn = true;
    qint64 pauseStart = -1;              // ms of the tick clock, -1 not paused
    qint64 pausedTotal = 0;              // ms
    int textSize = 0;                    // 0: the design's size
    int lastTab = 0;
    bool selectionPending = false;       // the selection tab was left while a way out waited
    QElapsedTimer clock;
    // The page's tick clock in ms (tests may set their own).
    std::function<qint64()> Clock;

    // ---- hooks (see above) ----
    bool LogReady = false;
    bool GraphReady = false;
    std::function<bool()> LogOpen;
    std::function<void()> AppendLogRow;
    std::function<void()> StopLog;
    std::function<QString()> LogTimeText;
    std::function<void()> GraphUpdate;
    std::function<void()> FreeGraph;
    std::function<void(bool print)> SaveList;

    bool IsLogOpen() const { return LogOpen && LogOpen(); }
    qint64 Now() const { return Clock ? Clock() : clock.elapsed(); }

    // ---- controls ----
    QTabWidget* AdvPageControl4 = nullptr;
    QWidget* AdvTabSheet41 = nullptr;
    QWidget* AdvTabSheet42 = nullptr;
    QWidget* AdvTabSheet43 = nullptr;
    QWidget* atsGraph = nullptr;
    QScrollArea* ScrollParam = nullptr;
    QWidget* ScrollContent = nullptr;
    QWidget* PanelParam = nullptr;
    QTableWidget* asgSelectParam44 = nullptr;
    QLineEdit* txtFind = nullptr;
    QLabel* lblParSelected = nullptr;
    QLabel* lblParShown = nullptr;
    QLabel* lblParCount = nullptr;
    QPushButton* BitBtn4A = nullptr;
    QGroupBox* GroupBox4_VW = nullptr;
    std::array<QCheckBox*, 4> CB_GR{};
    std::array<QLineEdit*, 4> Edit_GR{};
    QGroupBox* GroupBox42_ADP = nullptr;
    QLineEdit* Edit_ADP = nullptr;
    QPushButton* BitBtn44 = nullptr;
    QPushButton* BitBtn45 = nullptr;
    QPushButton* BitBtn48 = nullptr;
    QGroupBox* GroupBox43_Change = nullptr;
    QPushButton* BitBtn46 = nullptr;
    QPushButton* BitBtn47 = nullptr;
    QPushButton* BitBtn41 = nullptr;
    QPushButton* BitBtn42 = nullptr;
    QPushButton* BitBtn43_log = nullptr;
    QLabel* lblLog = nullptr;
    QLabel* StaticText41_logtime = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* btnParamPrintDropDown = nullptr;
    QMenu* pmParamPrint = nullptr;
    QPushButton* btnCopyParams = nullptr;
    QPushButton* btnTextBigger = nullptr;
    QPushButton* btnTextSmaller = nullptr;

    // The graph tab and its settings dialog (Form2Graph.cpp).
    TGraphTab* graph = nullptr;
    TfrmGraphSet* graphSet = nullptr;
};

// A count text of the selection tab ("Vybráno: %d", "Zobrazeno: %d" ...).
QString ParamCountText(int text, int n);

} // namespace pivella
