/*
 * Shared base of the update dialogs: it builds the progress group and the Update/Cancel row, wraps
 * a TVerifiedDownload whose size and byte callbacks drive the bar and label, shows message boxes
 * over itself and places itself centred on its owner. MakeProgressGroup has to run before any
 * download starts, because IdHTTPWorkBegin and IdHTTPWork write to pbProgress and lblProgress
 * without checking them.
 */
#include "belvane/ui/DownloadDialog.h"
#include "belvane/FormatSize.h"
#include "belvane/UpdateClient.h"
#include "belvane/ui/FramePlacement.h"
#include "common/ui/DialogSeam.h"
#include "platform/debuglog.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace belvane {

TDownloadDialog::TDownloadDialog(QWidget* parent, const QString& logPrefix, const QString& boxName)
    : QDialog(parent), m_logPrefix(logPrefix), m_boxName(boxName)
{
    m_download = new TVerifiedDownload(this);
    m_placer = new TFramePlacer(this, CentredRule(this));
}

void TDownloadDialog::setVisible(bool visible)
{
    // The dialog is placed only when it goes from hidden to shown, so calling setVisible(true) on
    // a dialog already on screen does not move it.
    if (visible && !isVisible())
        m_placer->Place();
    QDialog::setVisible(visible);
}

TDownloadDialog::~TDownloadDialog() = default;

void TDownloadDialog::MakeProgressGroup(QWidget* parent)
{
    gbProgress = new QGroupBox(parent);
    gbProgress->setObjectName(QStringLiteral("gbProgress"));
    pbProgress = new QProgressBar(gbProgress);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setTextVisible(false);
    lblProgress = new QLabel(gbProgress);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblState = new QLabel(gbProgress);
    lblState->setObjectName(QStringLiteral("lblState"));
    for (QLabel* l : {lblProgress, lblState})
        l->setTextFormat(Qt::PlainText);
    auto* v = new QVBoxLayout(gbProgress);
    v->addWidget(pbProgress);
    v->addWidget(lblProgress);
    v->addWidget(lblState);
}

QHBoxLayout* TDownloadDialog::MakeButtons()
{
    btnUpdate = new QPushButton(this);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnUpdate->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnUpdate);
    buttons->addWidget(btnCancel);
    return buttons;
}

void TDownloadDialog::StartDownload(const QString& url, const QString& file, const QString& keyHex, Done finished)
{
    // The download callbacks may arrive after the dialog is gone; each one checks this guard
    // first, so none of them touches a freed dialog.
    QPointer<TDownloadDialog> self(this);
    m_download->Start(
        url, keyHex,
        [self, file, finished = std::move(finished)](const TVerifiedDownload::Result& r) {
            if (!self)
                return;
            if (!r.ok)
                platform::DebugLog(self->m_logPrefix + QStringLiteral("download of ") + file +
                                   QStringLiteral(" failed: ") + r.reason);
            // `finished` is called on success, failure and cancel alike; callers tell these apart
            // by `ok` and `cancelled`.
            finished(r.ok, r.cancelled, r.data, r.reason);
        },
        [self](qint64 maximum) {
            if (self)
                self->IdHTTPWorkBegin(maximum);
        },
        [self](qint64 count) {
            if (self)
                self->IdHTTPWork(count);
        });
}

void TDownloadDialog::Box(const QString& caption, const QString& text, bool error, std::function<void()> then)
{
    velstra::TMessageBoxSpec spec;
    spec.caption = caption;
    spec.text = text;
    spec.icon = error ? QMessageBox::Critical : QMessageBox::Information;
    spec.objectName = m_boxName;
    // While the dialog is hidden the box goes over the parent instead, so it never belongs to a
    // window that cannot be seen.
    QWidget* owner = isVisible() ? static_cast<QWidget*>(this) : parentWidget();
    // The button the box returns is ignored; `then` is optional and runs only when one was given.
    velstra::ShowMessageBox(owner, spec, [then](int) {
        if (then)
            then();
    });
}

void TDownloadDialog::CloseCancelled()
{
    if (isVisible())
        done(QDialog::Rejected);
}

void TDownloadDialog::IdHTTPWorkBegin(qint64 maximum)
{
    m_expected = maximum;
    // A size of 0 means it is not known: a range of 0 to 0 turns the bar into a busy indicator
    // with no percentage.
    if (maximum != 0) {
        pbProgress->setRange(0, 100);
        lblProgress->setText(FormatSize(uint32_t(maximum)));
    } else {
        pbProgress->setRange(0, 0);   // endless
        lblProgress->clear();
    }
}

void TDownloadDialog::IdHTTPWork(qint64 count)
{
    // The check on 0 avoids dividing by zero. With an expected size of 1024000 and a count of
    // 512000, the bar shows 512000 * 100 / 1024000 = 50, computed in qint64.
    if (m_expected != 0) {
        pbProgress->setValue(int(count * 100 / m_expected));
        lblProgress->setText(FormatSize(uint32_t(count)) + QStringLiteral(" / ") + FormatSize(uint32_t(m_expected)));
    } else {
        lblProgress->setText(FormatSize(uint32_t(count)));
    }
}

} // namespace belvane
