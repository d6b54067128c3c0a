#pragma once
// The display flags dialog: one check box per display flag of the record
// pages (Tomvera.ini [verbosity]), grouped by page section. Boxes that a
// choice makes pointless are disabled. OK writes the flags (one whose box
// is as it was read keeps its key's text); Cancel, the close box and Escape
// write nothing.
#include "tomvera/Formatter.h"
#include <QDialog>
#include <array>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace tomvera {

class TfrmVerbosity : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVerbosity(QWidget* parent = nullptr);

    // The folder of Tomvera.ini ("/" at the end).
    void SetSettingsFolder(const QString& folder) { m_settingsFolder = folder; }
    const QString& SettingsFolder() const { return m_settingsFolder; }

    // The box of a flag.
    QCheckBox* Box(DisplayFlag flag) const { return m_boxes[static_cast<size_t>(flag)]; }

    void FormShow();
    void btnOKClick();
    void btnCancelClick();
    void cbFileHideClick();
    void cbCustomerHideClick();
    void cbVehicleHideClick();
    void cbUnitHideClick();
    void cbShowFaultsClick();
    void cbGroupFaultsClick();

    // Escape and the close box: Cancel.
    void reject() override { btnCancelClick(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyTexts();
    void ApplyAllRules();

    QString m_settingsFolder;
    // The flags as read when the dialog was shown, before its rules ran.
    DisplayFlags m_shown{};
    std::array<QCheckBox*, DisplayFlagCount> m_boxes{};
    QGroupBox* gbFile;
    QGroupBox* gbCustomer;
    QGroupBox* gbVehicle;
    QGroupBox* gbUnit;
    QGroupBox* gbOther;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

} // namespace tomvera
