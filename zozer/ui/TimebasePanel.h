#pragma once
// The timebase and trigger panel: timebase list and steps, sample rate,
// trigger mode, channel, edge, level and pretrigger, and RUN/STOP of the
// display. It works on the parameter set it is bound to (the live set while
// online, else the log set); changes the device must know raise the set's
// settings-to-send flag.
#include "zozer/ZozerParam.h"
#include <QMdiSubWindow>
#include <atomic>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace zozer {

// The panel's read-outs, as they are shown.
QString SampleRateText(uint32_t hz);                       // "20 MS", "500 kS"
QString TriggerLevelText(int32_t level);                   // "-100.0 %", " 0.0 %"
QString PretriggerText(int32_t pretrigger, uint32_t samplesPerScreen);

class TfrmTimebaseSet : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TfrmTimebaseSet(QWidget* parent = nullptr);

    // The width of the panel's content as designed.
    static constexpr int DesignWidth = 189;

    // Binds the panel to the set and, when there is one, fills the lists.
    void SetParams(TZozerParam* params);
    TZozerParam* Params() const { return m_params; }
    void FillLists();
    void Refresh();
    void ShowMode();
    int RefreshCount() const { return m_refreshes; }
    // Raised by btnStop; the refresh thread looks at it each cycle and the
    // next Refresh clears it.
    std::atomic<bool> RefreshRequested{false};

    void FormShow();
    void btnRangeUpClick();
    void btnRangeDownClick();
    void cmbRangeSelect(int index);
    void pnlTrigEdgeClick();
    void btnAutoClick();
    void btnNormalClick();
    void btnSingleClick();
    void btnFreeClick();
    void btnStopClick();
    void cmbTrigChannelSelect(int index);
    void btnPretrigDefClick();
    void btnLevelDefClick();

    QComboBox* cmbRange;
    QToolButton* btnRangeUp;
    QToolButton* btnRangeDown;
    QLabel* lblRate;
    QLabel* pnlRate;
    QPushButton* btnAuto;
    QPushButton* btnNormal;
    QPushButton* btnSingle;
    QPushButton* btnFree;
    QPushButton* btnStop;
    QGroupBox* GroupBox1;
    QComboBox* cmbTrigChannel;
    QToolButton* pnlTrigEdge;
    QLabel* lblLevel;
    QLabel* pnlLevel;
    QToolButton* btnLevelDef;
    QLabel* lblPretrig;
    QLabel* pnlPretrig;
    QToolButton* btnPretrigDef;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetTrigMode(int32_t mode);
    // The push buttons' widths for their texts.
    void FitButtons();
    void StepTimebase(int request, bool fromList);
    bool ListsOutdated() const;

    TZozerParam* m_params = nullptr;
    QWidget* m_body;
    int m_refreshes = 0;
    // What the lists were filled from: a new selection refills them.
    const TTimebaseRow* m_filledTable = nullptr;
    int m_filledCount = -1;
    uint32_t m_filledChannels = 0;
};

} // namespace zozer
