#pragma once
// The archive's settings dialog: the data folders in force (the archive and
// oscilloscope folders can be changed for this run), and the font sizes of
// the record pages on screen and in print, stored in Tomvera.ini.
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tomvera {

class TForm1;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(TForm1& owner);

    // The folder of Tomvera.ini ("/" at the end).
    void SetSettingsFolder(const QString& folder) { m_settingsFolder = folder; }

    void FormShow();
    // Stores both sizes (a text that is no number counts as 100; clamped to
    // 10..500; one the user did not change stays as the file has it while it
    // gives that size) and removes the old folder keys; then closes.
    void btnOKClick();
    // Closes; nothing is written.
    void btnCancelClick();
    void btnSelectArchiveClick();
    void btnSelectZozerClick();

    // Escape and the close box: Cancel.
    void reject() override { btnCancelClick(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyTexts();

    TForm1& m_owner;
    QString m_settingsFolder;
    // The sizes as the dialog showed them.
    QString m_shownView, m_shownPrint;
    QGroupBox* gbPaths;
    QLabel* lblArchivePath;
    QLineEdit* txtArchivePath;
    QPushButton* btnSelectArchive;
    QLabel* lblZozerPath;
    QLineEdit* txtZozerPath;
    QPushButton* btnSelectZozer;
    QLabel* lblUsersPath;
    QLineEdit* txtUsersPath;
    QLabel* lblPathsInBelvane;
    QGroupBox* gbFonts;
    QLabel* lblFontView;
    QComboBox* cbFontView;
    QLabel* lblFontPrint;
    QComboBox* cbFontPrint;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

} // namespace tomvera
