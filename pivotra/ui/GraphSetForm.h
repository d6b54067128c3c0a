#pragma once
// The graph settings dialog: per channel of the parameter graph the kind of
// value range (predefined, automatic, custom), the custom limits and the
// trace colour. The dialog keeps only the colours (Belvane.ini [GraphColor]
// CH1..CH8, written when it closes with OK); the session window fills the
// range controls before showing it and reads them afterwards.
#include <QColor>
#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pivotra {

// The default trace colours (ARGB), channel 1 to 8. The graph is black:
// channel 3 is medium sea green rather than black and channel 7 medium
// purple rather than dark blue, so that every trace shows. Colours stored in
// the settings stay as stored.
inline constexpr std::array<uint32_t, 8> kDefaultGraphColors = {0xFF806347, 0xFF4682B4, 0xFF3CB371, 0xFFA52A2A,
                                                                0xFFFF7F50, 0xFF00FFFF, 0xFF9370DB, 0xFF008B8B};

// The colours of [GraphColor] in an INI file: defaults for missing or
// unreadable keys, every value made opaque.
std::array<uint32_t, 8> ReadGraphColors(const QString& iniFile);
// Writes all eight as signed decimals; false when the file could not be stored.
bool WriteGraphColors(const QString& iniFile, const std::array<uint32_t, 8>& colors);

class TfrmGraphSet : public QDialog {
public:
    explicit TfrmGraphSet(QWidget* owner = nullptr);

    // Reads the colours from the settings file (remembered for the write).
    void LoadColors(const QString& path);
    void ShowColors();
    // Opens the colour chooser for channel index 0..7.
    void ChooseColor(int index);

    // Read directly by the session window.
    std::array<uint32_t, 8> Colors = kDefaultGraphColors;
    bool OKFlag = false;

    // How a colour is chosen: the chooser calls `done` with the accepted
    // colour, or with an invalid colour when the user cancelled. By default
    // the system colour dialog (its custom colours last for the program run).
    std::function<void(QColor initial, std::function<void(QColor)> done)> ColorChooser;

    // Applies the texts of the current language.
    void ApplyTexts();

    void rbCHxClick();
    void btnOKClick();
    void btnCancelClick();

    // The custom limits of channel n (1..8) when its group is enabled and
    // custom is chosen; false with the offending text when one is not a
    // whole number.
    static bool ReadWholeNumber(const QString& text, int* out);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Every enabled custom range holds whole numbers; otherwise shows why,
    // puts the focus on the edit and returns false.
    bool ValidateRanges();
    void FormClose();

    QString m_path;
    std::array<QGroupBox*, 8> gbCH{};
    std::array<QRadioButton*, 8> rbPredef{}, rbAuto{}, rbCustom{};
    std::array<QLineEdit*, 8> txtLow{}, txtHigh{};
    std::array<QLabel*, 8> lblDash{};
    std::array<QLabel*, 8> imageColor{};
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace pivotra
