#pragma once
// The save dialog of a session's result, shared by both starters: a
// comment, the vehicle, its VIN and registration plate, and, when saving,
// the file saved last with the button that appends to it at once. In print
// mode the last-file group is hidden and the first button prints.
//
// Each starter gives the dialog its look: its text table with the numbers
// of its texts, and the gaps under the groups. The caller fills the fields,
// sets LastFile and PrintMode, and opens the dialog window-modal with
// open(); the answer arrives through finished(): 1 new file (or print), 11
// append to the last file, 2 cancel (also when the window is closed).
#include <QDialog>
#include <QString>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velstra {

enum SaveErrResult : int {
    SAVEERR_NEW = 1,
    SAVEERR_CANCEL = 2,
    SAVEERR_APPEND = 11,
};

// A starter's texts and spacing of the dialog.
struct TSaveErrLook {
    std::function<QString(int)> Text;   // the starter's text table
    int CommentGroup = 0;               // gbComment
    int LastUsedGroup = 0;              // gbLastUsed
    int CommentLabel = 0;               // lblComment
    int VehicleLabel = 0;               // lblVehicle
    int FileLabel = 0;                  // lblFile
    int AppendButton = 0;               // btnAppend
    int CancelButton = 0;               // btnCancel
    int VinLabel = 0;                   // lblVIN
    int PlateLabel = 0;                 // lblSPZ
    int PrintCaption = 0;               // the caption in print mode
    int PrintButton = 0;                // btnNew in print mode
    int SaveCaption = 0;                // the caption in save mode
    int NewButton = 0;                  // btnNew in save mode
    int NoFileText = 0;                 // txtFile without a last file
    int ButtonGap = 12;                 // from the last group down to the buttons
    int BottomMargin = 10;              // below the buttons
};

class TfrmSaveErr : public QDialog {
public:
    TfrmSaveErr(TSaveErrLook look, QWidget* parent = nullptr);

    // Set by the caller before the dialog is shown.
    QString LastFile;
    bool PrintMode = false;

    QString Comment() const;
    QString Vehicle() const;
    QString VIN() const;
    QString Plate() const;
    void SetTexts(const QString& comment, const QString& vehicle, const QString& vin, const QString& plate);
    // The dialog's background (the session window's colour).
    void SetColour(const QColor& colour);

    void btnNewClick();
    void btnAppendClick();
    void btnCancelClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    QString Text(int number) const;

    TSaveErrLook m_look;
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

} // namespace velstra
