#pragma once
// The device file download dialog: lists a folder of the device, downloads
// the checked files into the archive's folders and optionally deletes them
// in the device. The work is the core's TDeviceDownload, driven by a 50 ms
// timer; while it runs the controls are disabled and the dialog does not
// close, and the timer rests while a box or the file-exists dialog is open.
//
//   form3->SetDeviceType(DeviceType);
//   form3->SetSuiteFolder(SuiteFolder);
//   form3->SetLocalFolders(ArchiveFolder, ZozerFolder);
//   form3->SetFolderChoice(0);
//   velstra::ShowDialog(form3, [](int) { ... });
#include "tomvera/DeviceDownload.h"
#include "tomvera/DeviceFiles.h"
#include "tomvera/ui/Overwrite_GUI.h"
#include <QDialog>
#include <QPointer>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace tomvera {

class TForm3 : public QDialog, private IDownloadView {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr, DownloadSetup setup = {});
    ~TForm3() override;

    void SetDeviceType(int deviceType) { m_deviceType = deviceType; }
    void SetSuiteFolder(const QString& folder);
    // The local folders of DIAG and EOBD files, and of ZOZER files.
    void SetLocalFolders(const QString& archiveFolder, const QString& zozerFolder);
    // The device folder choice: 0 "Archive", 1 "Zozer", 2 "EOBD".
    void SetFolderChoice(int index);

    // ---- handlers ----
    void FormShow();
    void cbTypeChange();
    void BitBtn1_CheckClick();
    void BitBtn2_UpClick();
    void bb2_SelAllClick();
    void CheckListBox1Click();
    void BitBtn3_CloseClick();
    void FormClose();

    // ---- state for tests ----
    bool Busy() const { return m_machine->Busy(); }
    bool SelectState() const { return m_selectState; }
    DeviceFileModel* Model() const { return m_model; }
    TfrmOverwrite* OverwriteDialog() const { return m_overwrite; }
    const TDeviceDownload& Machine() const { return *m_machine; }
    // The local folder of the current folder choice.
    QString LocalFolder() const;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // IDownloadView
    void SetStatus(const QString& text) override;
    void SetProgress(int percent) override;
    void ShowBox(const QString& text, const QString& caption, bool error) override;
    void AskOverwrite(const QDateTime& when, const QString& name) override;
    void ListCleared() override;
    void ListReceived(std::vector<DeviceFileEntry> files) override;
    void OperationEnded(bool closeDialog) override;

    void SetCaptions();
    void SetRunning(bool running);
    void ResetList();
    void Tick();
    void ResumeTimer();
    void ShowSelAllState();

    int m_deviceType = 261;
    QString m_suiteFolder;
    QString m_archiveFolder, m_zozerFolder;
    bool m_selectState = true;   // the next select-all click checks every line
    bool m_listUsable = false;   // the list holds files (not the empty line)

    DeviceFileModel* m_model = nullptr;
    std::unique_ptr<TDeviceDownload> m_machine;
    QTimer* m_timer = nullptr;
    QPointer<TfrmOverwrite> m_overwrite;

    QComboBox* cbType = nullptr;
    QLabel* lblFolder = nullptr;
    QPushButton* BitBtn1_Check = nullptr;
    QPushButton* BitBtn2_Up = nullptr;
    QCheckBox* CheckBox1_Del = nullptr;
    QPushButton* BitBtn3_Close = nullptr;
    QLabel* Label1 = nullptr;
    QListView* CheckListBox1 = nullptr;
    QPushButton* BitBtn1_SelAll = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Label2 = nullptr;
};

} // namespace tomvera
