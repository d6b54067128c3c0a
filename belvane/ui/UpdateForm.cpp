/*
 * Drives the suite update dialog. Each showing takes the update description handed to ShowUpdate
 * and lists its releases in the notes box. It picks the fast or the full download, with only the
 * full one allowed when the release list is flagged major. After a short timer it asks the server
 * for the chosen file's size. The update button checks the bar's folder and then downloads the
 * chosen file through the base dialog's StartDownload, and Downloaded passes the bytes to
 * InstallFast or InstallFull, whose success box starts the new program and ends this process.
 * m_downloading keeps late size answers off the state line during a download, and m_cancel makes a
 * download result that arrives after Cancel be dropped.
 */
#include "belvane/ui/UpdateForm.h"
#include "belvane/ui/SettingsParts.h"
#include "belvane/BuildDate.h"
#include "belvane/Lang.h"
#include "belvane/ProcessLayer.h"
#include "belvane/SelfUpdate.h"
#include "belvane/UpdateClient.h"
#include "common/ui/DialogSeam.h"
#include "platform/debuglog.h"
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace belvane {

namespace {

using settings_parts::Named;

// Looks up text n in the current language; ApplyTexts calls it again on every showing, so the
// texts follow a language change made between showings.
QString T_(int n)
{
    return GetLangText(n);
}

// Logs under the same "Suite update: " prefix that the constructor passes to TDownloadDialog.
void UpdateLog(const QString& line)
{
    platform::DebugLog(QStringLiteral("Suite update: ") + line);
}

} // namespace

// Every control is made as a child of the dialog or of gbOverview, so Qt frees them with it; the
// texts are set last by ApplyTexts, once the progress group and the buttons also exist.
TfrmUpdate::TfrmUpdate(QWidget* parent)
    : TDownloadDialog(parent, QStringLiteral("Suite update: "), QStringLiteral("boxUpdate"))
{
    setObjectName(QStringLiteral("frmUpdate"));
    // Drops the context-help button from the title bar, which is left with only the close button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    gbOverview = Named(new QGroupBox(this), "gbOverview");
    lblCurVerLabel = Named(new QLabel(gbOverview), "lblCurVerLabel");
    lblCurVer = Named(new QLabel(gbOverview), "lblCurVer");
    lblNewVerLabel = Named(new QLabel(gbOverview), "lblNewVerLabel");
    lblNewVer = Named(new QLabel(gbOverview), "lblNewVer");
    lblTypeLabel = Named(new QLabel(gbOverview), "lblTypeLabel");
    rbFast = Named(new QRadioButton(gbOverview), "rbFast");
    rbFull = Named(new QRadioButton(gbOverview), "rbFull");
    lblDescriptionLabel = Named(new QLabel(gbOverview), "lblDescriptionLabel");
    txtDescription = Named(new QTextEdit(gbOverview), "txtDescription");
    txtDescription->setReadOnly(true);
    // The notes are filled by FormShow through a QTextCursor with character formats, which works
    // on a read-only editor; typed or pasted rich text is not accepted.
    txtDescription->setAcceptRichText(false);
    txtDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDescription->setMinimumSize(420, 180);
    // The two version labels show strings from the update description and the build, so they are
    // forced to plain text and never read as markup.
    for (QLabel* l : {lblCurVer, lblNewVer})
        l->setTextFormat(Qt::PlainText);
    {
        auto* g = new QGridLayout(gbOverview);
        g->addWidget(lblCurVerLabel, 0, 0);
        g->addWidget(lblCurVer, 0, 1);
        g->addWidget(lblNewVerLabel, 1, 0);
        g->addWidget(lblNewVer, 1, 1);
        g->addWidget(lblTypeLabel, 2, 0);
        auto* types = new QHBoxLayout;
        types->addWidget(rbFast);
        types->addWidget(rbFull);
        types->addStretch(1);
        g->addLayout(types, 2, 1);
        // The description heading and the notes span both columns; row 4 and column 1 take the
        // spare space, so the notes grow with the window.
        g->addWidget(lblDescriptionLabel, 3, 0, 1, 2);
        g->addWidget(txtDescription, 4, 0, 1, 2);
        g->setColumnStretch(1, 1);
        g->setRowStretch(4, 1);
    }

    // The progress group and the buttons must exist before the minimum height below and the
    // connects use them.
    MakeProgressGroup(this);
    // Keeps its height while the three come and go.
    gbProgress->setMinimumHeight(gbProgress->sizeHint().height() + pbProgress->sizeHint().height());
    QHBoxLayout* buttons = MakeButtons();

    auto* v = new QVBoxLayout(this);
    // Only the overview has a stretch factor, so extra height goes to the notes and not to the
    // progress group.
    v->addWidget(gbOverview, 1);
    v->addWidget(gbProgress);
    v->addLayout(buttons);

    tmrStart = Named(new QTimer(this), "tmrStart");
    // The 100 ms single-shot delay lets the dialog appear before tmrStartTimer enables Update and
    // starts the first size probe.
    tmrStart->setInterval(100);
    tmrStart->setSingleShot(true);

    // m_probe is a child of the dialog and serves only the size probes; the downloads go through
    // StartDownload.
    m_probe = new TUpdateClient(this);

    connect(tmrStart, &QTimer::timeout, this, [this] { tmrStartTimer(); });
    // A click on either radio button probes that file's size; during a download ProbeDownloadSize
    // ignores it.
    connect(rbFast, &QRadioButton::clicked, this, [this] { rbFastClick(); });
    connect(rbFull, &QRadioButton::clicked, this, [this] { rbFullClick(); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdateClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    ApplyTexts();
}

TfrmUpdate::~TfrmUpdate() = default;

void TfrmUpdate::ApplyTexts()
{
    // Text 106 is trimmed and loses one trailing colon, so a text ending in ": " gives a title
    // without either.
    QString caption = T_(106).trimmed();
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    setWindowTitle(caption);
    gbOverview->setTitle(T_(108));
    lblCurVerLabel->setText(T_(109));
    lblNewVerLabel->setText(T_(110));
    lblTypeLabel->setText(T_(111));
    rbFast->setText(T_(112));
    rbFast->setToolTip(T_(114));
    rbFull->setText(T_(113));
    rbFull->setToolTip(T_(115));
    lblDescriptionLabel->setText(T_(116));
    gbProgress->setTitle(T_(117));
    btnUpdate->setText(T_(118));
    btnCancel->setText(T_(11));
}

// m_input is stored before FormShow, which reads it. ShowDialog does not wait for the dialog to
// close. The QPointer lets the close callback skip m_closed when the dialog has already been
// deleted.
void TfrmUpdate::ShowUpdate(const TUpdateInput& input, std::function<void(int result)> closed)
{
    m_input = input;
    m_closed = std::move(closed);
    FormShow();
    QPointer<TfrmUpdate> self(this);
    velstra::ShowDialog(this, [self](int result) {
        if (self && self->m_closed)
            self->m_closed(result);
    });
}

void TfrmUpdate::FormShow()
{
    ApplyTexts();
    // lblNewVer shows the description's current text as a date, and lblCurVer shows this build's
    // date.
    lblNewVer->setText(UpdateDateText(m_input.currentText));
    lblCurVer->setText(FormatBuildDate(SuiteBuildDate));

    txtDescription->clear();
    m_major = false;
    m_cancel = false;
    m_downloading = false;
    // Without an ini a default list is used, so the notes stay blank and m_major takes that list's
    // flag.
    const TReleaseList list =
        m_input.ini ? ListReleases(*m_input.ini, m_input.current, GetLangCode()) : TReleaseList();
    m_major = list.major;
    QTextCursor c(txtDescription->document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(Qt::black);
    // kind gets no colour here: each release sets it to dark red (0x80,0,0) when major and to dark
    // green otherwise, just before its kind line.
    QTextCharFormat kind;
    kind.setFontWeight(QFont::Normal);
    QTextCharFormat plain;
    plain.setFontWeight(QFont::Normal);
    plain.setForeground(Qt::black);
    // With first, a blank block separates releases but none comes before the first. Two releases
    // give: [date1], kind, heading, notes1, blank, [date2], and so on, each ending its block.
    bool first = true;
    for (const TRelease& r : list.releases) {
        if (!first)
            c.insertBlock();
        first = false;
        c.insertText(QLatin1Char('[') + UpdateDateText(r.date) + QLatin1Char(']'), bold);
        c.insertBlock();
        kind.setForeground(r.major ? QColor(0x80, 0, 0) : QColor(0, 0x80, 0));
        c.insertText(T_(r.major ? 119 : 120), kind);
        c.insertBlock();
        c.insertText(T_(121), plain);
        c.insertBlock();
        c.insertText(r.description, plain);
        c.insertBlock();
    }
    // A major list disables the fast choice and checks the full one; otherwise fast is checked and
    // both stay enabled.
    rbFast->setEnabled(!m_major);
    (m_major ? rbFull : rbFast)->setChecked(true);
    // The insertions left the cursor at the end, so the notes are scrolled back to their top.
    txtDescription->moveCursor(QTextCursor::Start);

    // Update stays disabled until tmrStartTimer fires, and the progress widgets stay hidden until
    // a download starts.
    btnUpdate->setEnabled(false);
    pbProgress->hide();
    lblProgress->hide();
    lblState->hide();
    lblState->clear();
    btnCancel->setEnabled(true);
    tmrStart->start();
}

// Runs once per showing, 100 ms after FormShow. It enables Update, shows the state line and probes
// the file FormShow checked, by calling the same handler a click would.
void TfrmUpdate::tmrStartTimer()
{
    tmrStart->stop();
    btnUpdate->setEnabled(true);
    lblState->show();
    if (m_major)
        rbFullClick();
    else
        rbFastClick();
}

void TfrmUpdate::rbFastClick()
{
    ProbeDownloadSize(QString::fromLatin1(kFastArchiveName));
}

void TfrmUpdate::rbFullClick()
{
    ProbeDownloadSize(QString::fromLatin1(kInstallerName));
}

// Sends a HEAD request for base + file. The answer is ignored when the dialog is gone or a
// download began meanwhile, so it cannot overwrite lblState. A failed probe is logged and shown as
// size 0.
void TfrmUpdate::ProbeDownloadSize(const QString& file)
{
    if (m_downloading)
        return;
    QPointer<TfrmUpdate> self(this);
    m_probe->Head(m_input.base + file, [self, file](const TTransferResult& r) {
        if (!self || self->m_downloading)
            return;
        if (!r.ok)
            UpdateLog(QStringLiteral("size of ") + file + QStringLiteral(" unknown: ") + r.reason);
        self->lblState->setText(ProbeSizeText(r.ok ? r.length : 0));
    });
}

// Three checks on the bar's folder each end in an error box with nothing downloaded: the folder is
// writable, no program file is read-only, and no program is running. Only after all three pass
// does the download start.
void TfrmUpdate::btnUpdateClick()
{
    const QString f = m_input.barDir;
    // The bar's folder must take new files.
    if (!WriteTest(f)) {
        UpdateLog(QStringLiteral("cannot write to ") + f);
        Box(T_(131), T_(122) + f, true);
        return;
    }
    // No program file may be read-only.
    if (const QString lines = ReadOnlyLines(f); !lines.isEmpty()) {
        Box(QStringLiteral("Chyba"), T_(124) + lines + T_(125), true);
        return;
    }
    // None of the programs may be running.
    if (const QString lines = RunningLines(f); !lines.isEmpty()) {
        Box(QStringLiteral("Chyba"), T_(126) + lines + T_(127), true);
        return;
    }
    // The download.
    m_probe->Abort();
    lblState->hide();
    pbProgress->setRange(0, 100);
    pbProgress->setValue(0);
    pbProgress->show();
    lblProgress->clear();
    lblProgress->show();
    btnUpdate->setEnabled(false);
    m_cancel = false;
    // Stays true until Downloaded, which blocks new probes from radio-button clicks.
    m_downloading = true;
    m_expected = 0;
    // The checked radio button picks the file here, and Downloaded reads the same button to pick
    // the install path.
    const QString file = QString::fromLatin1(rbFast->isChecked() ? kFastArchiveName : kInstallerName);
    StartDownload(m_input.base + file, file, m_input.releaseKey,
                  [this](bool ok, bool cancelled, const QByteArray& data, const QString& reason) {
                      Downloaded(ok, cancelled, data, reason);
                  });
}

// Called once per download. A failure closes the dialog as cancelled and then shows the failure
// box. A success after Cancel is dropped. Otherwise the state line shows the installing text and
// the bytes are installed.
void TfrmUpdate::Downloaded(bool ok, bool cancelled, const QByteArray& data, const QString&)
{
    m_downloading = false;
    if (!ok) {
        CloseCancelled();
        Box(T_(131), T_(128), true);
        return;
    }
    // Cancelled meanwhile: the data is dropped.
    if (m_cancel || cancelled)
        return;
    // Installing.
    lblState->setText(T_(129));
    lblState->show();
    pbProgress->hide();
    lblProgress->hide();
    // With Cancel disabled, reject refuses to close the visible dialog until the install result is
    // known.
    btnCancel->setEnabled(false);
    if (rbFast->isChecked())
        InstallFast(data);
    else
        InstallFull(data);
}

// Writes the installer into the bar's folder under its local name. If that fails, it logs, shows
// the error with the target path and closes as cancelled. On success, the info box's callback
// starts the installer with no arguments and the bar's folder, then exits this process with code
// 0.
void TfrmUpdate::InstallFull(const QByteArray& data)
{
    const QString f = m_input.barDir;
    const QString target = f + QLatin1String(kInstallerLocal);
    QString error;
    if (!WriteProgramFile(target, data, &error)) {
        UpdateLog(QStringLiteral("cannot write ") + target + QStringLiteral(": ") + error);
        Box(T_(131), T_(130) + target, true);
        CloseCancelled();
        return;
    }
    Box(T_(133), T_(132), false, [target, f] {
        ProcessLayer().start(target, {}, f);
        ProcessLayer().exit(0);
    });
}

void TfrmUpdate::InstallFast(const QByteArray& data)
{
    const QString f = m_input.barDir;
    // InstallFastUpdate applies the downloaded bytes to the bar's folder and reports Ok, Corrupted
    // or another status with a reason and a path.
    const TFastUpdateResult r = InstallFastUpdate(data, f);
    if (r.status == TFastUpdateResult::Ok) {
        Box(T_(133), T_(134), false, [f] {
            ProcessLayer().start(f + QLatin1String(kUpdatedFileName), {}, f);
            ProcessLayer().exit(0);
        });
        return;
    }
    UpdateLog(r.reason);
    // Both box callbacks may run after the dialog is deleted, so they hold a QPointer and stop
    // when it is null. The first box differs for a corrupted download and for another failure,
    // which names r.path. The second box is common to both, and only after it closes is the dialog
    // closed as cancelled.
    QPointer<TfrmUpdate> self(this);
    const QString first = r.status == TFastUpdateResult::Corrupted ? T_(136) : T_(137) + r.path;
    Box(T_(131), first, true, [self] {
        if (!self)
            return;
        self->Box(T_(131), T_(135), true, [self] {
            if (self)
                self->CloseCancelled();
        });
    });
}

// Sets m_cancel first, so that Downloaded drops any successful result. It then stops the start
// timer so that no probe begins, stops the probe and any running download, and closes as
// cancelled.
void TfrmUpdate::btnCancelClick()
{
    m_cancel = true;
    tmrStart->stop();
    m_probe->Abort();
    if (m_download->Busy())
        m_download->Abort();   // ends with its failure box
    CloseCancelled();
}

// Escape and the close button end here. The visible dialog with Cancel disabled refuses to close.
// During a download or probe, closing acts as Cancel so that the transfers are stopped. Otherwise
// it closes normally.
void TfrmUpdate::reject()
{
    if (!btnCancel->isEnabled() && isVisible())
        return;   // installing: the dialog stays until the result is known
    if (m_download->Busy() || m_probe->Busy()) {
        btnCancelClick();
        return;
    }
    QDialog::reject();
}

} // namespace belvane
