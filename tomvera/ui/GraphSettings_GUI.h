#pragma once
// The graph settings dialog: per channel whether it is shown, its column,
// colour and range; the screen's colours and grid. It opens from the
// stored choice of the graph (see tomvera/GraphSettings.h) and stores the
// new one on OK (a value the user did not change stays as it was stored);
// a failed store only clears Result.saved.
#include "tomvera/GraphSettings.h"
#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tomvera {

class CSVGraph;

class TfrmGraphSet : public QDialog {
    Q_OBJECT
public:
    // The graph stays the caller's and must outlive the dialog.
    TfrmGraphSet(QWidget* owner, CSVGraph* graph);

    // Valid after the dialog closed with OK.
    GraphChoice Result;
    bool Collected() const { return m_collected; }

    // Picks a colour starting from `current`; `done` gets the choice only
    // when the user confirms. By default the platform's colour dialog.
    std::function<void(QWidget* over, const QColor& current, std::function<void(const QColor&)> done)> ChooseColor;

    void FormShow();
    // Collects and stores the choice (OK only).
    void FormClose();
    void cbNameCHxChange(int channel);
    void rbCHxClick();
    void pnlColorCHxClick(QPushButton* panel);

    void done(int result) override;

private:
    void FormCreate();
    static void SetPanelColour(QPushButton* panel, uint32_t colour);
    static uint32_t PanelColour(const QPushButton* panel);

    struct Channel {
        QGroupBox* gbCH = nullptr;
        QCheckBox* chkActiveCH = nullptr;
        QComboBox* cbNameCH = nullptr;
        QPushButton* pnlColorCH = nullptr;
        QRadioButton* rbPredefCH = nullptr;
        QRadioButton* rbAutoCH = nullptr;
        QRadioButton* rbCustomCH = nullptr;
        QLineEdit* txtLowCH = nullptr;
        QLabel* lblDashCH = nullptr;
        QLineEdit* txtHighCH = nullptr;
    };
    CSVGraph* m_graph;
    // What the dialog opened with.
    GraphSettingsStart m_start;
    std::array<Channel, kGraphSetChannels> m_ch;
    QGroupBox* gbScreen = nullptr;
    QLabel* lblBackground = nullptr;
    QPushButton* pnlBackground = nullptr;
    QLabel* lblGrid = nullptr;
    QPushButton* pnlGrid = nullptr;
    QCheckBox* chkGridOn = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    bool m_collected = false;
};

} // namespace tomvera
