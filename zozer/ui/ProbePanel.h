#pragma once
// The probe dialog: the user picks a probe for one channel from the built-in
// and the user's probes, or defines a new one, which goes into probe.ini.
// Made once at program start; the channel frames show it for their channel.
#include "zozer/ZozerParam.h"
#include <QDialog>
#include <array>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace zozer {

class TProbePanel : public QDialog {
    Q_OBJECT
public:
    // `probeFile`: probe.ini in the Zozer folder. The list is loaded here.
    explicit TProbePanel(const QString& probeFile, QWidget* parent = nullptr);

    void SetParams(TZozerParam* params) { m_params = params; }
    // Kept to 0..7.
    void SetChannel(int channel);
    int Channel() const { return m_channel; }

    // Clears the combo box and the formula, loads the list and lists it.
    void FillProbeList();
    void LoadProbes();
    // Writes the probe's section of probe.ini; false when it was not stored.
    bool SaveProbe(const TCh_Probe& probe);
    const std::vector<TCh_Probe>& Probes() const { return m_probes; }
    const QString& ProbeFile() const { return m_probeFile; }

    void FormShow();
    void cbSelectProbeChange();
    void btOKClick();
    void btCancelClick();
    void btNewClick();
    void btCreateClick();
    void btCancelCreateClick();

    QWidget* tpSelect;
    QLabel* Label1;
    QComboBox* cbSelectProbe;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* btNew;
    QPushButton* btCancel;
    QPushButton* btOK;

    QWidget* tpCreate;
    QLabel* Image1;
    QLineEdit* leA;
    QLineEdit* leB;
    QLineEdit* leC;
    QLineEdit* leName;
    QLineEdit* leUnit;
    QLabel* leNameLabel;
    QLabel* leUnitLabel;
    QPushButton* btCancelCreate;
    QPushButton* btCreate;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowPage(bool create);
    void UpdateCreateEnabled();

    QString m_probeFile;
    TZozerParam* m_params = nullptr;
    int m_channel = 0;
    std::vector<TCh_Probe> m_probes;
    QStackedLayout* m_pages;
    // The coefficients as the last chosen probe put them in the edits, and
    // their values.
    bool m_numbersShown = false;
    std::array<std::pair<QString, float>, 3> m_shownNumbers;
};

} // namespace zozer
