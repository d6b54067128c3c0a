#pragma once
// The vehicle page of the main window: the vehicle tree with its search,
// the list tab (vehicle, type, control unit), the pictures of the chosen
// vehicle (photo, connector, cable, two outlines with the connector marker)
// and of the chosen control unit. Every choice goes into the configuration's
// current selection, from which Start and the automatic detection take the
// module to run.
//
// Free functions over the stored main window (SetMainForm); each does
// nothing while none is stored. Main thread only.
#include <QWidget>
#include <QPixmap>

namespace velstra {
class TDConfiguration;
}

namespace pivotra {

void ClearCarPage();
// Builds the tree and the list tab's vehicle box for the configuration's
// manufacturer and the window's vehicle kinds, and clears the vehicle, type
// and control unit of the selection. The session window calls it when it
// closes, so that the detection result shows.
void FillCarTree(velstra::TDConfiguration& config);
// Takes the tree's current item over into the selection.
void SelectTreeNode(velstra::TDConfiguration& config);
void ShowCarInfo(velstra::TDConfiguration& config);
void ShowEcuInfo(velstra::TDConfiguration& config);
void ArrangeCarInfo();
// Hides, shows and expands the built items by the search text. A chosen item
// the search hides is no longer chosen (Start and the automatic detection are
// disabled) until the search shows it again, which chooses it again.
void FilterTree(const QString& search);
void CollapseTree();
void SelectListCar(velstra::TDConfiguration& config);
void SelectListType(velstra::TDConfiguration& config);
void SelectListEcu(velstra::TDConfiguration& config);

// A picture drawn fitted into the control without distortion and centred.
class TFitImage : public QWidget {
public:
    explicit TFitImage(QWidget* parent = nullptr);
    void SetPicture(const QPixmap& pm);
    const QPixmap& Picture() const { return m_pixmap; }
    QSize sizeHint() const override { return QSize(160, 120); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap m_pixmap;
};

} // namespace pivotra
