#pragma once
// The save dialog of a session's result: a comment, the vehicle, its VIN and
// registration plate, and, when saving, the file saved last with the button
// that appends to it at once. In print mode the last-file group is hidden
// and the first button prints.
//
// The caller fills the fields, sets LastFile and PrintMode, and opens the
// dialog window-modal with open(); the answer arrives through finished():
// 1 new file (or print), 11 append to the last file, 2 cancel (also when the
// window is closed).
#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pivotra {

enum SaveErrResult : int {
    SAVEERR_NEW = 1,
    SAVEERR_CANCEL = 2,
    SAVEERR_APPEND = 11,
};

class TfrmSaveErr : public QDialog {
public:
    explicit TfrmSaveErr(QWidget* parent = nullptr);

    // Set by the caller before the dialog is shown.
    QString LastFile;
    bool PrintMode = false;

    QString Comment() const;
    QString Vehicle() const;
    QString VIN() const;
    QString Plate() const;
    void SetTexts(const QString& comment, const QString& vehicle, const QString& vin, const QString& plate);

    void btnNewClick();
    void btnAppendClick();
    void btnCancelClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QGroupBox* gbComment = nullptr;
    QLabel* lblComment = nullptr;
    QLineEdit* txtComment = nullptr;
    QLabel* lblVehicle = nullptr;
    QLineEdit* txtVehicle = nullptr;
    QLabel* lblVIN = nullptr;
    QLineEdit* txtVIN = nullptr;
    QLabel* lblSPZ = nullptr;
    QLineEdit* txtSPZ = nullptr;
    QGroupBox* gbLastUsed = nullptr;
    QLabel* lblFile = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* btnAppend = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace pivotra
