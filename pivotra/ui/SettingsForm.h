#pragma once
// Pivotra's settings dialog: how the program reaches the device (USB,
// Ethernet with an address, Bluetooth with a device address) and the
// language of the windows, which also chooses the device dictionaries.
// It edits the configuration and saves it to the suite's settings file.
// It shows and saves the settings' own link; a link the command line gives
// for this run is named as such and stays this run's.
#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velstra {
class TDCommunication;
class TDConfiguration;
}

namespace pivotra {

// One language the dialog offers: its name, bit and dictionary extensions.
struct TSettingsLanguage {
    const char* Name;
    int Bit;
    const char* Ext;
    const char* Ext2;
};
inline constexpr TSettingsLanguage kSettingsLanguages[] = {
    {"Česky", 1, "dcz", "dcz"},     {"English", 2, "den", "den"}, {"Italiano", 4, "dit", "den"},
    {"Deutsch", 8, "dde", "den"},   {"Polski", 16, "dpl", "den"}, {"Magyar", 32, "dhu", "den"},
    {"Francais", 64, "dfr", "den"}, {"Espanol", 128, "des", "den"},
};
// The language saved for a bit: its row of the table, Czech for any other bit.
const TSettingsLanguage& SettingsLanguageForBit(int bit);

class TfrmSettings : public QDialog {
public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    // Fills the dialog from the configuration before it is shown; edits that
    // were not saved are dropped.
    void Setup(velstra::TDConfiguration* config, velstra::TDCommunication* comm);
    void rbConnectionChange();
    // Saves to the configuration and the settings file, then closes.
    void btCloseClick();

private:
    velstra::TDConfiguration* m_config = nullptr;
    velstra::TDCommunication* m_comm = nullptr;
    QGroupBox* gbConnection = nullptr;
    QRadioButton* rbUSB = nullptr;
    QRadioButton* rbEthrnet = nullptr;
    QRadioButton* rbBluetooth = nullptr;
    QLabel* lIPadress = nullptr;
    QLineEdit* eIPaddr = nullptr;
    QLabel* lblLinkOverride = nullptr;
    QGroupBox* gbLanguage = nullptr;
    QComboBox* cbLanguage = nullptr;
    QPushButton* btClose = nullptr;
};

// Sets the dialog up with the configuration and the command layer.
void SetupSettingsDialog(TfrmSettings& dialog, velstra::TDConfiguration* config, velstra::TDCommunication* comm);

} // namespace pivotra
