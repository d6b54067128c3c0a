#pragma once
// The settings dialog's discovery services and the controls they own: the
// search button of the connection group with the found-devices dialog
// behind it, and the hardware page's group that gives a device an address
// by its serial number over the "BRDC" broadcast, with the PC's own
// addresses refreshed every second.
#include "belvane/DeviceSearch.h"
#include <QObject>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace belvane {

class TfrmSettings;

class TSettingsDiscovery : public QObject {
public:
    // `search`: the network the broadcast and the search see, and the USB
    // library of the search.
    TSettingsDiscovery(TfrmSettings& dialog, const TDeviceSearchOptions& search);

    // ---- controls, named as the form names them ----
    QPushButton* btnDeviceSearch = nullptr;   // in the connection group
    QGroupBox* GroupBox2 = nullptr;           // on the hardware page
    QLabel *lblSearchSN = nullptr, *lblSearchIPset = nullptr, *lblSearchMyIP = nullptr;
    QLineEdit *eSearchSN = nullptr, *eSearchIPset = nullptr, *eSearchMyIP = nullptr;
    QPushButton* btSearch_UDP = nullptr;
    QTimer* eTimer_IPcheck = nullptr;         // refreshes eSearchMyIP every second

    // ---- building: each piece made in its parent; the dialog lays them out ----
    QPushButton* MakeSearchButton(QWidget* group);
    QGroupBox* MakeSearchGroup(QWidget* page);
    void SetTexts();
    // The buttons a running request disables.
    std::vector<QWidget*> Buttons() const;
    // The state at every showing of the dialog.
    void Reset();

    // ---- handlers ----
    void btnDeviceSearchClick();    // found-devices dialog
    void btSearch_UDPClick();       // an address by serial number
    void eTimer_IPcheckTimer();     // the PC's addresses into eSearchMyIP

    // The network and USB the services use (tests put loopback addresses
    // and a fake USB library here).
    TDeviceSearchOptions& SearchOptions() { return m_search; }

private:
    TfrmSettings& m_dialog;
    TDeviceSearchOptions m_search;
};

} // namespace belvane
