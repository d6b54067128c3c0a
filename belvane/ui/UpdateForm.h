#pragma once
// TfrmUpdate, the suite update dialog: the releases newer than this build
// with their notes, the choice of a fast update (the program files from an
// archive) or a full one (the installer), a size probe, and the
// installation with its progress.
//
// Made once and shown window-modal by the settings dialog's update check;
// every showing starts afresh from the release description handed in. The
// transfers run on the reply's signals; Cancel ends a running one. Nothing
// downloaded is written or started unless its release signature verifies
// (see belvane/SuiteUpdate.h). Programs start and the bar ends through
// belvane::ProcessLayer().
#include "belvane/SuiteUpdate.h"
#include "belvane/ui/DownloadDialog.h"
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QRadioButton;
class QTextEdit;
class QTimer;

namespace belvane {

class TUpdateClient;

struct TUpdateInput {
    std::shared_ptr<const TUpdateIni> ini;   // the downloaded "update.ini"
    int current = 0;                         // [GENERAL] current as an integer
    QString currentText;                     // and as text
    QString base;                            // the update base ("https://host/DATA/")
    QString barDir;                          // the bar's folder, with its final "/"
    QString releaseKey;                      // [Belvane] UpdateKey
};

class TfrmUpdate : public TDownloadDialog {
public:
    explicit TfrmUpdate(QWidget* parent = nullptr);
    ~TfrmUpdate() override;

    // ---- controls, named as the form names them ----
    QGroupBox* gbOverview = nullptr;
    QLabel *lblCurVerLabel = nullptr, *lblCurVer = nullptr, *lblNewVerLabel = nullptr, *lblNewVer = nullptr,
           *lblTypeLabel = nullptr, *lblDescriptionLabel = nullptr;
    QRadioButton *rbFast = nullptr, *rbFull = nullptr;
    QTextEdit* txtDescription = nullptr;
    QTimer* tmrStart = nullptr;
    // gbProgress, pbProgress, lblProgress, lblState, btnUpdate, btnCancel:
    // see TDownloadDialog.

    // Shows the dialog window-modal for this description and returns;
    // `closed` gets the result when it closes.
    void ShowUpdate(const TUpdateInput& input, std::function<void(int result)> closed = {});

    bool MajorFlag() const { return m_major; }
    qint64 ExpectedSize() const { return m_expected; }

    // Handlers.
    void FormShow();
    void tmrStartTimer();
    void rbFastClick();
    void rbFullClick();
    void btnUpdateClick();
    void btnCancelClick();
    // Asks the server for the size of a file of the update base and shows it
    // in lblState.
    void ProbeDownloadSize(const QString& file);

protected:
    void reject() override;

private:
    void ApplyTexts();
    void Downloaded(bool ok, bool cancelled, const QByteArray& data, const QString& reason);
    void InstallFull(const QByteArray& data);
    void InstallFast(const QByteArray& data);

    TUpdateInput m_input;
    std::function<void(int)> m_closed;
    TUpdateClient* m_probe = nullptr;
    bool m_major = false;
    bool m_downloading = false;
};

} // namespace belvane
