#pragma once
// TfrmWizard, the launcher of the device-software updater: a warning page
// with five conditions the user confirms, the download of the updater into
// the bar's folder when the local copy is missing or not fresh (an hour or
// more apart from now), and the start of the updater with the language and
// the device's address. It does not wait for the updater.
//
// The updater comes from the update server ([Belvane] UpdateWeb, "/DATA/"
// or the edition's "/DATAT/") and is written only when its release
// signature verifies; a local copy under an hour old was verified when it
// was written and starts without any network access.
#include "belvane/ui/DownloadDialog.h"
#include <QString>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;

namespace belvane {

class TForm1;

struct TWizardOptions {
    QString barDir;     // the bar's folder (empty: the program's folder)
    QString suiteDir;   // the folder of Belvane.ini (empty: the suite folder)
};

class TfrmWizard : public TDownloadDialog {
public:
    explicit TfrmWizard(const TWizardOptions& options = TWizardOptions(), QWidget* parent = nullptr);
    ~TfrmWizard() override;

    // ---- controls, named as the form names them ----
    QFrame* pnlWarning = nullptr;
    QLabel *imgWarning = nullptr, *lblWarning = nullptr, *lblBrick = nullptr;
    QCheckBox *chkAllowedUpdate = nullptr, *chkPower = nullptr, *chkDownload = nullptr, *chkEmail = nullptr,
              *chkConfig = nullptr;
    QFrame* pnlLoading = nullptr;
    QLabel *lblDownloading = nullptr, *imgDownload = nullptr;
    // gbProgress (on the download page), pbProgress, lblProgress, lblState,
    // btnUpdate, btnCancel: see TDownloadDialog.
    QFrame* pnlRunning = nullptr;
    QLabel *lblRunning = nullptr, *imgRunning = nullptr;

    // Shows the dialog window-modal (over the bar when it is the parent)
    // and returns.
    void ShowWizard(bool edition, const QString& address);

    bool Edition() const { return m_edition; }
    const QString& Address() const { return m_address; }
    QString BarDir() const { return m_barDir; }
    void SetSuiteDir(const QString& dir) { m_suiteDir = dir; }
    // The updater's path beside the bar.
    QString UpdaterPath() const;

    // Handlers.
    void FormShow();
    void CheckTicks();
    void btnUpdateClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void ApplyTexts();
    void ShowPanel(QFrame* panel);
    void Downloaded(bool ok, bool cancelled, const QByteArray& data);
    void StartUpdater();

    QString m_barDir;
    QString m_suiteDir;
    bool m_edition = false;
    QString m_address;
};

// Puts the launcher behind the bar's update button.
void InstallUpdaterDialog(TForm1& bar, TfrmWizard& wizard);

} // namespace belvane
