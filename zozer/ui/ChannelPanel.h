#pragma once
// The channel panel: one frame per channel that switches it on and off,
// chooses its range, AC or DC coupling and inversion, and opens the probe
// dialog. Every change goes straight into the parameter set the panel is
// bound to (the live set while online, else the log set) and raises the
// set's settings-to-send flag where the device must know.
#include "zozer/ZozerParam.h"
#include "zozer/ui/ProbePanel.h"
#include <QFrame>
#include <QMdiSubWindow>
#include <QPoint>
#include <QPointer>
#include <vector>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace zozer {



class TChanSetFrame : public QFrame {
    Q_OBJECT
public:
    static constexpr int FrameWidth = 150;
    static constexpr int FrameHeight = 65;

    explicit TChanSetFrame(QWidget* parent = nullptr);

    void SetParams(TZozerParam* params) { m_params = params; }
    // Channels 0 to 7; false (nothing changes) for any other index.
    bool SetChannel(int channel);
    int Channel() const { return m_channel; }
    void SetProbeDialog(TProbePanel* dialog) { m_probeDialog = dialog; }

    // Fills the range list in the channel's unit and shows its probe.
    void FillRanges();
    // Shows the channel's state.
    void Refresh();

    void btnONClick();
    void btnACClick();
    void btnRangeUpClick();
    void btnRangeDownClick();
    void cmbRangeSelect(int index);
    void btnSettingsClick();
    void btnInvertedClick();

    QLineEdit* edtChanName;
    QToolButton* btnON;
    QComboBox* cmbRange;
    QToolButton* btnRangeUp;
    QToolButton* btnRangeDown;
    QToolButton* btnAC;
    QToolButton* btnInverted;
    QLineEdit* edtProbeName;
    QToolButton* btnSettings;

private:
    void ShowOn();
    void StepRange(int request);
    void ProbeDialogDone(int result);

    TZozerParam* m_params = nullptr;
    int m_channel = 0;
    QPointer<TProbePanel> m_probeDialog;
    // The range selection the list was filled from: a new one refills it.
    const TRangeRow* m_filledTable = nullptr;
    int m_filledCount = -1;
};

// Where frame j of the panel goes: one column when vertical, else two rows
// of four.
QPoint ChannelFramePlace(int j, bool vertical);
// The panel's content size for that many frames.
QSize ChannelPanelSize(int count, bool vertical);

class TfrmChannelSet : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TfrmChannelSet(QWidget* parent = nullptr);

    // Binds the panel to the set and, when there is one, builds the frames.
    void SetParams(TZozerParam* params);
    TZozerParam* Params() const { return m_params; }
    // Frames for `channels` channels (at most 8), one column when vertical,
    // else two rows of four. BuildFrames applies it.
    void SetLayout(int channels, bool vertical);
    bool IsVertical() const { return m_vertical; }
    bool Vertical() const { return m_vertical; }
    void BuildFrames();
    void Refresh();
    int RefreshCount() const { return m_refreshes; }

    // The probe dialog the frames open (owned elsewhere).
    void SetProbeDialog(TProbePanel* dialog);
    TProbePanel* ProbeDialog() const { return m_probeDialog; }
    TChanSetFrame* Frame(int j) const;
    int FrameCount() const { return int(m_frames.size()); }

private:
    TZozerParam* m_params = nullptr;
    int m_count = ChannelMax;
    bool m_vertical = false;
    int m_refreshes = 0;
    QWidget* m_body;
    QPointer<TProbePanel> m_probeDialog;
    std::vector<TChanSetFrame*> m_frames;
};

} // namespace zozer
