/*
 * Implements the updater launcher as three pages in one layout, and ShowPanel keeps only the
 * requested page visible. Update is enabled only while all five warning boxes are ticked. Its
 * click either starts a local updater that needs no download, or checks the bar's folder, reads
 * the update site and key from Belvane.ini and downloads the updater. The downloaded updater is
 * written beside the bar before it is started. StartUpdater does not wait for the program and
 * accepts the dialog. ShowWizard sets the edition and the address that UpdaterPath and the start
 * use.
 */
#include "belvane/ui/WizardForm.h"
#include "belvane/ui/SettingsParts.h"
#include "belvane/Lang.h"
#include "belvane/ProcessLayer.h"
#include "belvane/SuiteUpdate.h"
#include "belvane/UpdateClient.h"
#include "belvane/ui/Form1.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "common/ui/DialogSeam.h"
#include "platform/debuglog.h"
#include "platform/paths.h"
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace belvane {

namespace BI = velstra::BelvaneIni;

namespace {

using settings_parts::Named;

// A 48-pixel standard style icon in a 64-pixel-wide column, top-aligned beside its page's text.
QLabel* Picture(QWidget* parent, const char* name, QStyle::StandardPixmap which)
{
    auto* l = Named(new QLabel(parent), name);
    l->setPixmap(parent->style()->standardIcon(which).pixmap(48, 48));
    l->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    l->setFixedWidth(64);
    return l;
}

// Plain text, so language texts show literally and are never read as markup.
QLabel* Text(QWidget* parent, const char* name)
{
    auto* l = Named(new QLabel(parent), name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void UpdaterLog(const QString& line)
{
    platform::DebugLog(QStringLiteral("Updater: ") + line);
}

} // namespace

// m_barDir always ends in a slash because UpdaterPath and the write-test name are appended to it
// directly; an empty barDir means the program's folder.
TfrmWizard::TfrmWizard(const TWizardOptions& options, QWidget* parent)
    : TDownloadDialog(parent, QStringLiteral("Updater: "), QStringLiteral("boxWizard")),
      m_barDir(platform::WithTrailingSlash(options.barDir.isEmpty() ? platform::ProgramDir() : options.barDir)),
      m_suiteDir(options.suiteDir)
{
    setObjectName(QStringLiteral("frmWizard"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The warning page.
    pnlWarning = Named(new QFrame(this), "pnlWarning");
    imgWarning = Picture(pnlWarning, "imgWarning", QStyle::SP_MessageBoxWarning);
    lblWarning = Text(pnlWarning, "lblWarning");
    chkAllowedUpdate = Named(new QCheckBox(pnlWarning), "chkAllowedUpdate");
    chkPower = Named(new QCheckBox(pnlWarning), "chkPower");
    chkDownload = Named(new QCheckBox(pnlWarning), "chkDownload");
    chkEmail = Named(new QCheckBox(pnlWarning), "chkEmail");
    chkConfig = Named(new QCheckBox(pnlWarning), "chkConfig");
    lblBrick = Text(pnlWarning, "lblBrick");
    QFont bold = lblBrick->font();
    bold.setBold(true);
    lblBrick->setFont(bold);
    {
        auto* h = new QHBoxLayout(pnlWarning);
        h->addWidget(imgWarning);
        auto* v = new QVBoxLayout;
        v->addWidget(lblWarning);
        for (QCheckBox* c : {chkAllowedUpdate, chkPower, chkDownload, chkEmail, chkConfig})
            v->addWidget(c);
        v->addSpacing(8);
        v->addWidget(lblBrick);
        v->addStretch(1);
        h->addLayout(v, 1);
    }

    // The download page.
    pnlLoading = Named(new QFrame(this), "pnlLoading");
    lblDownloading = Text(pnlLoading, "lblDownloading");
    imgDownload = Picture(pnlLoading, "imgDownload", QStyle::SP_ArrowDown);
    // The progress group is made on the download page, so it shows and hides with that page;
    // lblState stays hidden in this dialog.
    MakeProgressGroup(pnlLoading);
    lblState->hide();
    {
        auto* h = new QHBoxLayout(pnlLoading);
        h->addWidget(imgDownload);
        auto* v = new QVBoxLayout;
        v->addWidget(lblDownloading);
        v->addWidget(gbProgress);
        v->addStretch(1);
        h->addLayout(v, 1);
    }

    // The start page.
    pnlRunning = Named(new QFrame(this), "pnlRunning");
    lblRunning = Text(pnlRunning, "lblRunning");
    imgRunning = Picture(pnlRunning, "imgRunning", QStyle::SP_MediaPlay);
    {
        auto* h = new QHBoxLayout(pnlRunning);
        h->addWidget(imgRunning);
        auto* v = new QVBoxLayout;
        v->addWidget(lblRunning);
        v->addStretch(1);
        h->addLayout(v, 1);
    }

    QHBoxLayout* buttons = MakeButtons();

    auto* v = new QVBoxLayout(this);
    // All three pages have the same stretch, and only the one ShowPanel leaves visible takes the
    // space.
    v->addWidget(pnlWarning, 1);
    v->addWidget(pnlLoading, 1);
    v->addWidget(pnlRunning, 1);
    v->addLayout(buttons);

    // Any tick change re-evaluates all five conditions.
    for (QCheckBox* c : {chkAllowedUpdate, chkPower, chkDownload, chkEmail, chkConfig})
        connect(c, &QCheckBox::toggled, this, [this] { CheckTicks(); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    ApplyTexts();
    ShowPanel(pnlWarning);
}

TfrmWizard::~TfrmWizard() = default;

void TfrmWizard::ApplyTexts()
{
    setWindowTitle(GetLangText(160));
    lblWarning->setText(GetLangText(163));
    chkAllowedUpdate->setText(GetLangText(164));
    chkPower->setText(GetLangText(165));
    chkDownload->setText(GetLangText(166));
    chkEmail->setText(GetLangText(167));
    chkConfig->setText(GetLangText(168));
    lblBrick->setText(GetLangText(170));
    lblDownloading->setText(GetLangText(161));
    gbProgress->setTitle(GetLangText(117));
    lblRunning->setText(GetLangText(162));
    btnUpdate->setText(GetLangText(118));
    btnCancel->setText(GetLangText(11));
}

// Shows the given page and hides the other two; a null page hides all three.
void TfrmWizard::ShowPanel(QFrame* panel)
{
    for (QFrame* p : {pnlWarning, pnlLoading, pnlRunning})
        p->setVisible(p == panel);
}

// The local name depends on the edition flag, so the path follows the edition ShowWizard last set.
QString TfrmWizard::UpdaterPath() const
{
    return m_barDir + UpdaterLocalName(m_edition);
}

// Edition and address are stored before FormShow and before any click reads them; ShowDialog does
// not wait for the dialog to close.
void TfrmWizard::ShowWizard(bool edition, const QString& address)
{
    m_edition = edition;
    m_address = address;
    FormShow();
    velstra::ShowDialog(this);
}

// Each showing returns to the warning page with every box cleared, so the five conditions must be
// confirmed again. Clearing the boxes calls CheckTicks, which keeps Update disabled.
void TfrmWizard::FormShow()
{
    ShowPanel(pnlWarning);
    for (QCheckBox* c : {chkAllowedUpdate, chkPower, chkDownload, chkEmail, chkConfig})
        c->setChecked(false);
    btnUpdate->setEnabled(false);
    btnCancel->setEnabled(true);
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    lblProgress->clear();
    m_cancel = false;
    ApplyTexts();
}

// Update is enabled only when all five boxes are ticked; unticking any one disables it again.
void TfrmWizard::CheckTicks()
{
    bool all = true;
    for (QCheckBox* c : {chkAllowedUpdate, chkPower, chkDownload, chkEmail, chkConfig})
        all = all && c->isChecked();
    btnUpdate->setEnabled(all);
}

// When UpdaterDownloadNeeded says no download is needed, the local updater starts at once, with
// none of the folder checks. Otherwise the folder must be writable and the updater file neither
// read-only nor in use before the download page shows.
void TfrmWizard::btnUpdateClick()
{
    const QString f = m_barDir;
    const QString path = UpdaterPath();
    const QString shownName = UpdaterRemoteName(m_edition);
    if (!UpdaterDownloadNeeded(path, QDateTime::currentDateTime())) {
        StartUpdater();
        return;
    }
    // A leftover of an earlier write test does not count against the folder.
    QFile::remove(f + QLatin1String(kWriteTestName));
    if (!WriteTest(f)) {
        UpdaterLog(QStringLiteral("cannot write to ") + f);
        Box(GetLangText(131), GetLangText(122) + f, true);
        return;
    }
    // These two checks concern only the updater file, and the error texts name it by its remote
    // name.
    if (IsReadOnlyFile(path)) {
        Box(QStringLiteral("Chyba"), GetLangText(124) + shownName + QLatin1Char('\n') + GetLangText(125), true);
        return;
    }
    if (IsFileInUse(path)) {
        Box(QStringLiteral("Chyba"), GetLangText(126) + shownName + QLatin1Char('\n') + GetLangText(127), true);
        return;
    }

    ShowPanel(pnlLoading);
    btnUpdate->setEnabled(false);
    m_cancel = false;
    m_expected = 0;
    // Belvane.ini is read from the suite folder set by SetSuiteDir, or from the global suite
    // folder when none was set.
    const velstra::TSharedSettings settings(velstra::SettingsReader::Belvane,
                                            m_suiteDir.isEmpty() ? velstra::GetSuiteDir() : m_suiteDir, m_barDir);
    QString reason;
    // UpdateBase builds the download base from the UpdateWeb setting and the edition. An empty
    // base is refused: it only logs the reason and takes the same path as a failed download.
    const QString base = UpdateBase(settings.ReadText(BI::UpdateWeb), m_edition, &reason);
    if (base.isEmpty()) {
        UpdaterLog(QStringLiteral("download refused: ") + reason);
        Downloaded(false, false, {});
        return;
    }
    // The remote name is appended to the base and also passed on as the file's name; the release
    // key comes from the same ini.
    StartDownload(base + shownName, shownName, settings.ReadText(BI::UpdateKey),
                  [this](bool ok, bool cancelled, const QByteArray& data, const QString&) {
                      Downloaded(ok, cancelled, data);
                  });
}

// A failure closes as cancelled and then shows the download-failed box. A result after Cancel is
// dropped. Otherwise the start page shows, Cancel is disabled, and the updater is written to
// UpdaterPath and started. A write failure closes as cancelled.
void TfrmWizard::Downloaded(bool ok, bool cancelled, const QByteArray& data)
{
    if (!ok) {
        CloseCancelled();
        Box(GetLangText(131), GetLangText(128), true);
        return;
    }
    if (m_cancel || cancelled)
        return;
    ShowPanel(pnlRunning);
    btnCancel->setEnabled(false);
    QString error;
    if (!WriteProgramFile(UpdaterPath(), data, &error)) {
        UpdaterLog(QStringLiteral("cannot write ") + UpdaterPath() + QStringLiteral(": ") + error);
        Box(GetLangText(131), GetLangText(130) + UpdaterPath(), true);
        CloseCancelled();
        return;
    }
    StartUpdater();
}

// Reached after a download and directly for a local copy that needs no download. Both buttons are
// disabled so that reject refuses to close while the program starts.
void TfrmWizard::StartUpdater()
{
    ShowPanel(pnlRunning);
    btnUpdate->setEnabled(false);
    btnCancel->setEnabled(false);
    // Not waited for; a failure to start is only logged.
    if (!ProcessLayer().start(UpdaterPath(), UpdaterArguments(GetLangCode(), m_address), m_barDir))
        UpdaterLog(QStringLiteral("could not start ") + UpdaterPath());
    lblRunning->setText(QStringLiteral("OK"));
    // m_cancel and the abort make any late download result be dropped by Downloaded.
    m_cancel = true;
    m_download->Abort();
    // done runs only on a visible dialog.
    if (isVisible())
        done(QDialog::Accepted);
}

void TfrmWizard::btnCancelClick()
{
    m_cancel = true;
    if (m_download->Busy())
        m_download->Abort();   // ends with the download-failed box
    CloseCancelled();
}

// While Cancel is disabled (updater being written or started), a visible dialog refuses to close;
// otherwise closing acts as Cancel.
void TfrmWizard::reject()
{
    if (!btnCancel->isEnabled() && isVisible())
        return;
    btnCancelClick();
}

// The bar keeps the callback. The QPointer makes it do nothing once the wizard is deleted, and
// each call first points the wizard at the bar's suite folder.
void InstallUpdaterDialog(TForm1& bar, TfrmWizard& wizard)
{
    QPointer<TfrmWizard> w(&wizard);
    bar.SetUpdaterDialog([w](TForm1* owner, bool edition, const QString& address) {
        if (!w)
            return;
        w->SetSuiteDir(owner->SuiteDir());
        w->ShowWizard(edition, address);
    });
}

} // namespace belvane
