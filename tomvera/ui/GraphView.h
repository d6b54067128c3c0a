#pragma once
// The archive window's graph view of a parameter log (".csv"): the head's
// information panel and the panel whose click loads the rows, the load on
// the loader's thread with its progress panel and cancel button, the
// picture the painter draws on with its time scroll bar, zoom and settings
// buttons, the settings dialog's choice applied to the painter, the mouse
// cursor, and the printed page. It owns the graph file, the painter's host
// and the picture; the painter draws on this view's host for the program's
// life.
//
// Its controls stand in the window's detail box; the window builds them
// through the Make... calls at their places in its own building, keeps the
// handler names as forwards and tells the view of a new record, a resize
// and a print.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QBoxLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;
class QWidget;

namespace tomvera {

class CSVGraph;
class CZV_Print;
class TForm1;
class TGraphImageHost;
class TfrmGraphSet;
struct GraphChoice;

class TGraphView : public QObject {
public:
    explicit TGraphView(TForm1& form);
    // The painter no longer draws on this view's host.
    ~TGraphView() override;

    // ---- building: each piece made in its parent, in the window's order ----
    // The zoom and settings buttons in the window's top row (hidden there);
    // Build moves them under the picture.
    void MakeButtons(QWidget* topRow, QHBoxLayout* row);
    // The graph, click and load panels in the detail box, added to its
    // layout by the window.
    void MakePanels(QWidget* detailBox);
    // Lays the panels out, wires the handlers and makes the painter draw
    // on this view's host.
    void Build();
    void SetTexts();

    // ---- controls, named as the window names them ----
    QToolButton *btnZoomPlus = nullptr, *btnZoomMinus = nullptr, *btnGraphSetup = nullptr;
    QWidget* pnlGraph = nullptr;
    QLabel* imgGraph = nullptr;
    QPushButton* pnlClickToGraph = nullptr;
    QWidget* pnlGraphLoad = nullptr;
    QLabel* lblGraphLoad = nullptr;
    QProgressBar* pbGraphLoad = nullptr;
    QPushButton* btnGraphCancel = nullptr;
    QGroupBox* gbGraphInfo = nullptr;
    QLabel *lblGraphDateL = nullptr, *lblGraphTimeL = nullptr, *lblGraphSNL = nullptr, *lblGraphIDL = nullptr,
           *lblGraphNameL = nullptr;
    QLabel *lblGraphDate = nullptr, *lblGraphTime = nullptr, *lblGraphSN = nullptr, *lblGraphID = nullptr,
           *lblGraphName = nullptr;
    QScrollBar* scrTimebase = nullptr;
    QTimer* tmrLoadGraph = nullptr;

    // ---- the graph file and picture ----
    // The graph file shown (owned); the painter's host answers from it.
    void SetGraphFile(std::unique_ptr<CSVGraph> graph);
    CSVGraph* GraphFile() const { return m_graph.get(); }
    // The painter's host: the channel column map and the drawing callbacks
    // over the graph picture.
    TGraphImageHost* GraphHost() const { return m_graphHost.get(); }
    // Sizes the picture to imgGraph, paints it and shows it.
    void GraphRepaint();
    const QImage& GraphPicture() const { return m_graphImage; }
    // The picture as shown, for the pages' "::GRAPH"; null when none is.
    QImage ShownPicture() const;

    // ---- the window's calls ----
    // Another record: no picture, nothing of the view shown.
    void Clear();
    // The load panel's parts placed; the picture drawn again at its size
    // when it is shown.
    void Resize();
    // The click panel is shown (the rows are not loaded); the picture is.
    bool Offered() const;
    bool Shown() const;
    // The loaded graph's page into the job, in greys unless the print
    // style is "color"; the screen keeps its colours.
    void PrintGraph(CZV_Print& job);

    // ---- handlers ----
    // Offers a graph record: the head's information panel and the panel
    // whose click loads the rows.
    void OpenGraphRecord(const QString& fileName);
    // Loads the shown graph file (the window's CurrentFile) with the
    // window's commands disabled; a loader that runs already goes on.
    void pnlClickToGraphClick();
    // The load's progress; at its end the picture, or a box that says why not.
    void tmrLoadGraphTimer();
    void btnGraphCancelClick();
    // The graph settings dialog; its choice is applied on OK. `after` runs
    // when the dialog has closed either way.
    void btnGraphSetupClick(std::function<void()> after = {});
    void btnZoomPlusClick();
    void btnZoomMinusClick();
    void scrTimebaseChange();
    void imgGraphMouseDown(Qt::MouseButton button, int x);
    void imgGraphMouseMove(int x);
    void imgGraphMouseUp();
    // The settings dialog while it is open.
    TfrmGraphSet* GraphSettingsDialog() const;

protected:
    // The picture is drawn again whenever the layout gives it another size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyGraphChoice(const GraphChoice& choice);
    void SetTimebaseRange();

    TForm1& m_form;
    QImage m_graphImage;
    std::unique_ptr<CSVGraph> m_graph;
    std::unique_ptr<TGraphImageHost> m_graphHost;
    bool m_graphMouse = false;
    Qt::MouseButton m_graphButton = Qt::LeftButton;
    QPointer<TfrmGraphSet> m_graphSet;
};

} // namespace tomvera
