#pragma once
// TDownloadDialog, what the suite update dialog (TfrmUpdate) and the
// updater launcher (TfrmWizard) share: the progress group of a download
// (bar, bytes, state), the Update and Cancel keys, the signed download with
// its progress, the boxes over the dialog and the close on Cancel.
//
// The download is written nowhere here: the caller gets the data only when the
// file's release signature verified (see belvane/UpdateClient.h).
#include <QDialog>
#include <QString>
#include <functional>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace belvane {

class TFramePlacer;
class TVerifiedDownload;

class TDownloadDialog : public QDialog {
public:
    ~TDownloadDialog() override;

    // ---- controls, named as the forms name them ----
    QGroupBox* gbProgress = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel *lblProgress = nullptr, *lblState = nullptr;
    QPushButton *btnUpdate = nullptr, *btnCancel = nullptr;

    bool CancelFlag() const { return m_cancel; }

    // Shows the dialog centred on its owner, in the same place at every
    // showing.
    void setVisible(bool visible) override;

    // The download's progress: its size (0: not known, the bar runs
    // endlessly) and the bytes so far.
    void IdHTTPWorkBegin(qint64 maximum);
    void IdHTTPWork(qint64 count);

protected:
    // `logPrefix` heads the dialog's lines in the debug log; `boxName` is
    // the object name of its message boxes.
    TDownloadDialog(QWidget* parent, const QString& logPrefix, const QString& boxName);

    // Makes the progress group under `parent`: the bar without its text, the
    // bytes and the state, one under the other.
    void MakeProgressGroup(QWidget* parent);
    // Makes Update (the default key) and Cancel; returns their row, at the right.
    QHBoxLayout* MakeButtons();

    using Done = std::function<void(bool ok, bool cancelled, const QByteArray& data, const QString& reason)>;
    // Downloads `url` (the file `file` of the update base) checked against
    // `keyHex`; the progress goes to the handlers above. `finished` runs
    // only while the dialog lives; a failure is logged first.
    void StartDownload(const QString& url, const QString& file, const QString& keyHex, Done finished);

    // A box over the dialog (over its owner when the dialog is hidden);
    // `then` runs after it is closed.
    void Box(const QString& caption, const QString& text, bool error, std::function<void()> then = {});
    // Closes the dialog with Cancel when it is shown.
    void CloseCancelled();

    TVerifiedDownload* m_download = nullptr;
    bool m_cancel = false;
    qint64 m_expected = 0;

private:
    TFramePlacer* m_placer = nullptr;
    QString m_logPrefix;
    QString m_boxName;
};

} // namespace belvane
