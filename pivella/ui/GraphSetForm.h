#pragma once
// Pivella's graph settings dialog "Nastavení grafu": per channel of the
// parameter graph a colour and a value range (predefined, automatic or
// custom with low and high limits). It keeps only the colours, in
// Belvane.ini [GraphColor] CH1..CH9, written when it closes with OK; the
// graph tab fills the range controls before showing it and reads them
// after OK.
//
// A dialog of its owner's window (the session window), shown with show(); the
// caller continues on finished(). While shown it keeps the owner's window from
// input in its own way (common/ui/OwnerModality.h), not through the
// platform's modality, so the window manager's close still reaches the owner
// (the session window then cancels the dialog and ends the session); it stays
// with the owner, minimised and restored with it, and comes back in front
// whenever the owner is clicked or activated. Its colour chooser dlgColor and
// its box keep the dialog from input the same way; they close with it.
#include "pivella/ParamGraph.h"
#include <QColor>
#include <QDialog>
#include <QPointer>
#include <array>

class QColorDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
#include <QMessageBox>
class QPushButton;
class QRadioButton;

namespace pivella {

class TfrmGraphSet : public QDialog {
public:
    explicit TfrmGraphSet(QWidget* owner = nullptr);

    // The settings file becomes `path`; the nine colours are read from it.
    void LoadColors(const QString& path);
    const QString& SettingsFile() const { return m_path; }

    // The colour of channel i's panel (a Windows colour value).
    uint32_t PanelColor(int i) const { return m_colors[size_t(i)]; }
    void SetPanelColor(int i, uint32_t color);

    // What the graph tab sets before showing: whether channel i has a
    // parameter (lblRangeCH enabled), its range mode (ticks and enables the
    // radio buttons) and the limits shown in the edits.
    void SetChannelHasRow(int i, bool has);
    bool ChannelHasRow(int i) const;
    void SetRangeMode(int i, int mode);
    void SetLimits(int i, int low, int high);
    // What it reads after OK.
    TGraphRange RangeChoice(int i) const;
    // The custom limits (checked to be integers by OK).
    int CustomLow(int i) const;
    int CustomHigh(int i) const;

    // ---- handlers ----
    void FormCreate();
    void FormShow();
    void rbCHxClick();
    void pnlColorCHxClick(int i);
    void btnOKClick();
    void btnCancelClick();
    // Ends the dialog; its colour chooser and box, when open, go first.
    void done(int result) override;

    // The box that names a custom limit that is no integer (tests).
    QMessageBox* LimitBox() const { return m_limitBox; }
    QColorDialog* ColorDialog() const { return dlgColor; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPanelColor(int i);
    // Writes the colours into the settings file; a failure is not reported.
    void FormClose();

    QString m_path;
    TGraphColors m_colors = kDefaultGraphColors;
    int m_colorChannel = -1;

    QGroupBox* gbChannels = nullptr;
    std::array<QGroupBox*, kGraphChannels> gbCH{};
    std::array<QLabel*, kGraphChannels> lblRangeCH{};
    std::array<QRadioButton*, kGraphChannels> rbPredefCH{}, rbAutoCH{}, rbCustomCH{};
    std::array<QLineEdit*, kGraphChannels> txtLowCH{}, txtHighCH{};
    std::array<QLabel*, kGraphChannels> lblDashCH{};
    std::array<QLabel*, kGraphChannels> pnlColorCH{};
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QColorDialog* dlgColor = nullptr;
    // Cleared by Qt when the box goes (also while this dialog is destroyed).
    QPointer<QMessageBox> m_limitBox;
};

} // namespace pivella
