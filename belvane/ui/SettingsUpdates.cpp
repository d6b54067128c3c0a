// The settings dialog's update checks (TSettingsUpdates): the suite update
// check and the device-module check with its step boxes.
#include "belvane/ui/SettingsUpdates.h"
#include "belvane/Lang.h"
#include "belvane/SuiteUpdate.h"
#include "belvane/UpdateClient.h"
#include "belvane/ui/SettingsDevice.h"
#include "belvane/ui/SettingsForm.h"
#include "belvane/ui/SettingsParts.h"
#include "belvane/ui/UpdateForm.h"
#include "belvane/ui/WizardBox.h"
#include "common/SharedSettings.h"
#include "platform/debuglog.h"
#include "platform/paths.h"
#include <QCollator>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

namespace belvane {

using namespace settings_parts;

// The dialog is held by reference for the object's lifetime; every handler reaches the dialog's
// buttons, wait panel, options and device page through it.
TSettingsUpdates::TSettingsUpdates(TfrmSettings& dialog) : m_dialog(dialog) {}

TSettingsUpdates::~TSettingsUpdates() = default;

QGroupBox* TSettingsUpdates::MakeUpdateGroup(QWidget* page)
{
    // Must run before SetTexts, Reset, ShowUpdateStatus and the handlers, since they use these
    // pointers without checks.
    gbUpdate = NewGroup(page, "gbUpdate");
    btnUpdate = NewButton(gbUpdate, "btnUpdate", QStringLiteral("&Velstra"));
    lblUpdate = NewLabel(gbUpdate, "lblUpdate");
    // Plain text so the tail, taken from the server's answer, is shown literally and never read as
    // markup.
    lblUpdate->setTextFormat(Qt::PlainText);
    btnUpdateDevice = NewButton(gbUpdate, "btnUpdateDevice");
    lblUpdateDevice = NewLabel(gbUpdate, "lblUpdateDevice");
    // The device-module update check is built but never offered.
    btnUpdateDevice->hide();
    lblUpdateDevice->hide();
    // The status label gets stretch 1, so it takes the row's spare width while the buttons keep
    // their size hints.
    auto* h = new QHBoxLayout(gbUpdate);
    h->addWidget(btnUpdate);
    h->addWidget(lblUpdate, 1);
    h->addWidget(btnUpdateDevice);
    h->addWidget(lblUpdateDevice);
    return gbUpdate;
}

void TSettingsUpdates::SetTexts()
{
    gbUpdate->setTitle(GetLangText(101));
    btnUpdateDevice->setText(GetLangText(102));
    // Only a status that was shown is rebuilt in the new language; with -1 the label keeps what it
    // has, which is empty after Reset.
    if (m_updateText >= 0)
        lblUpdate->setText(GetLangText(m_updateText) + m_updateTail);
}

void TSettingsUpdates::Reset()
{
    // While a suite check is out, its status stays until the answer replaces it.
    if (m_checkRunning)
        return;
    m_updateText = -1;
    m_updateTail.clear();
    lblUpdate->clear();
}

void TSettingsUpdates::ShowUpdateStatus(int text, const QString& tail)
{
    // Both parts are kept so SetTexts can rebuild the same text after a language change; the tail
    // is appended untranslated.
    m_updateText = text;
    m_updateTail = tail;
    lblUpdate->setText(GetLangText(text) + tail);
}

std::vector<QWidget*> TSettingsUpdates::Buttons() const
{
    return {btnUpdate, btnUpdateDevice};
}

void TSettingsUpdates::Cancel()
{
    // Only the module check owns a data source; with none, Cancel does nothing.
    if (m_updateSource)
        m_updateSource->Cancel();
}

// ---- the device-module update check ----

void TSettingsUpdates::btnUpdateDeviceClick()
{
    // A click while the dialog is busy or while a source still exists is ignored, so only one
    // module check runs at a time.
    if (m_dialog.Busy() || m_updateSource)
        return;
    lblUpdateDevice->clear();
    // Both buttons stay disabled until ModuleCheckEnd or the identity branch below enables them
    // again.
    btnUpdate->setEnabled(false);
    btnUpdateDevice->setEnabled(false);
    // The device's content first, exactly as the content page reads it.
    QPointer<TSettingsUpdates> self(this);
    // The QPointer guards the continuation: if this object is destroyed before the refresh ends,
    // nothing more runs.
    m_dialog.Device().Refresh([self] {
        if (self)
            self->ModuleCheckAfterRefresh();
    });
}

void TSettingsUpdates::ModuleCheckAfterRefresh()
{
    const TSettingsDevice& device = m_dialog.Device();
    // Without a valid identity no session is opened; the error box appears only when the module
    // list was read, and in both cases the label gets text 224. The buttons are enabled here
    // directly because no source or wait panel was set up.
    if (!device.IdentityValid) {
        if (device.ModuleListValid) {
            auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Belvane"), GetLangText(229),
                                        QMessageBox::Ok, &m_dialog);
            box->setObjectName(QStringLiteral("ModuleCheckBox"));
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once; WA_DeleteOnClose frees the box after it closes.
            box->open();
        }
        lblUpdateDevice->setText(GetLangText(224));
        btnUpdate->setEnabled(true);
        btnUpdateDevice->setEnabled(true);
        return;
    }

    // Save, Exit and the pages stay locked for the whole check; each later path ends in
    // ModuleCheckEnd, the one place that unlocks them.
    m_dialog.BT_Save->setEnabled(false);
    m_dialog.BT_Exit->setEnabled(false);
    m_dialog.PageControl1->setEnabled(false);
    m_dialog.pbSlowWait->setValue(0);
    m_dialog.lblSlowWait->setText(GetLangText(206));
    m_dialog.ShowSlowWait(true);

    // Port and connect wait come from the dialog's options and replace what
    // ModuleServerFromSettings put in.
    const velstra::TSharedSettings settings(velstra::SettingsReader::Belvane, QFileInfo(m_dialog.IniPath()).path(),
                                            m_dialog.BarDir());
    TModuleServer server = ModuleServerFromSettings(settings);
    server.port = m_dialog.Options().modulePort;
    server.connectWaitMs = m_dialog.Options().moduleConnectWaitMs;
    // The callbacks hold QPointers, so a step that reports after the wait panel's widgets are gone
    // writes nothing.
    QPointer<QProgressBar> bar(m_dialog.pbSlowWait);
    QPointer<QLabel> label(m_dialog.lblSlowWait);
    m_updateSource = std::make_unique<DataSourceInet>(
        server,
        [bar](int position) {
            if (bar)
                bar->setValue(position);
        },
        [label](const QString& text) {
            if (label)
                label->setText(text);
        });
    m_updateSource->Notice = WizardBoxSink(&m_dialog);

    // The source already exists here, so ModuleCheckEnd closes and releases it as on every other
    // path.
    if (server.host.isEmpty()) {
        // The suite has no module server of its own: nothing is asked.
        platform::DebugLog(QStringLiteral("Module check: no module server in Belvane.ini ([Belvane] ModuleServer), "
                                          "session start gives code 3"));
        ModuleCheckEnd(GetLangText(225));
        return;
    }

    QPointer<TSettingsUpdates> self(this);
    // Shared by the three nested callbacks, so both stay valid after this function returns while
    // the source fills them.
    auto headers = std::make_shared<tWin_MdescArray>();
    auto serverList = std::make_shared<QStringList>();
    // The steps are chained: each starts only from the previous one's callback. A non-ok code ends
    // the check with text 225 once ReportStep has reported it.
    m_updateSource->OpenSession(device.IdentityBlock, [self, headers, serverList](int code) {
        if (!self)
            return;
        if (self->ReportStep(code, GetLangText(206))) {
            self->ModuleCheckEnd(GetLangText(225));
            return;
        }
        self->m_updateSource->LoadHeaders(headers.get(), [self, headers, serverList](int code) {
            if (!self)
                return;
            if (self->ReportStep(code, GetLangText(207))) {
                self->ModuleCheckEnd(GetLangText(225));
                return;
            }
            self->m_updateSource->LoadModuleList(serverList.get(), [self, headers, serverList](int code) {
                if (!self)
                    return;
                if (self->ReportStep(code, GetLangText(208))) {
                    self->ModuleCheckEnd(GetLangText(225));
                    return;
                }
                self->ModuleCheckCompare(headers, serverList);
            });
        });
    });
}

void TSettingsUpdates::ModuleCheckCompare(const std::shared_ptr<tWin_MdescArray>& headers,
                                      const std::shared_ptr<QStringList>& serverList)
{
    QStringList names;
    // A list of exactly one "ALL" entry takes every header's name, duplicates included. Otherwise
    // a header counts when its number, written as P with four zero-padded digits, is listed:
    // Number 42 gives "P0042". Each name is taken once.
    if (serverList->size() == 1 && serverList->first() == QLatin1String("ALL")) {
        for (const tWin_Mdesc& d : *headers)
            names << d.Name;
    } else {
        for (const tWin_Mdesc& d : *headers) {
            const QString number = QStringLiteral("P%1").arg(d.Number, 4, 10, QLatin1Char('0'));
            if (serverList->contains(number, Qt::CaseSensitive) && !names.contains(d.Name))
                names << d.Name;
        }
    }
    // Locale order with letter case ignored; the comparison itself is exact.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Takes its list by value and returns the sorted copy; stable_sort keeps names the collator
    // ranks equal, such as "abc" and "ABC", in input order.
    auto sorted = [&collator](QStringList list) {
        std::stable_sort(list.begin(), list.end(),
                         [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        return list;
    };
    names = sorted(names);
    TSettingsDevice& device = m_dialog.Device();
    // Sorted in place, so the device's list stays sorted after the check.
    device.ModuleNames = sorted(device.ModuleNames);
    // Same order on both sides, so this compares content; names differing only in case, or a
    // duplicate on one side, make the lists differ.
    const bool needed = names != device.ModuleNames;
    if (!needed) {
        ModuleCheckEnd(GetLangText(227));
        return;
    }
    // The label shows 226 and the wait panel closes before the question, which shows 226 followed
    // by 228.
    ModuleCheckEnd(GetLangText(226));
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Belvane"),
                                GetLangText(226) + GetLangText(228), QMessageBox::Yes | QMessageBox::No, &m_dialog);
    box->setObjectName(QStringLiteral("ModuleUpdateQuestion"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TSettingsUpdates> self(this);
    // Only Yes starts the updater, and only when the dialog has a launcher callback; No or closing
    // the box does nothing.
    connect(box, &QMessageBox::finished, this, [self, box](int) {
        if (self && box->clickedButton() == box->button(QMessageBox::Yes) && self->m_dialog.OnUpdaterLauncher)
            self->m_dialog.OnUpdaterLauncher();
    });
    box->open();
}

void TSettingsUpdates::ModuleCheckEnd(const QString& label)
{
    lblUpdateDevice->setText(label);
    m_dialog.ShowSlowWait(false);
    // m_updateSource is empty at once, so UpdateServerSource returns null and a new click is
    // accepted; the timer's lambda holds the last reference.
    if (m_updateSource) {
        m_updateSource->CloseSession();
        // Freed from the event loop: this may run inside the source's own step.
        std::shared_ptr<DataSource> done(std::move(m_updateSource));
        QTimer::singleShot(0, this, [done] {});
    }
    m_dialog.BT_Save->setEnabled(true);
    m_dialog.BT_Exit->setEnabled(true);
    btnUpdate->setEnabled(true);
    btnUpdateDevice->setEnabled(true);
    m_dialog.PageControl1->setEnabled(true);
}

bool TSettingsUpdates::ReportStep(int code, const QString& step)
{
    if (code == dsOk)
        return false;
    if (code == dsCancelled)
        return true;
    // Codes without a text of their own fall back to 205. For dsNoConnection in the headers step
    // the message is text 207, ": ", text 200, plus LastError on a new line when there is one.
    int text = 205;
    switch (code) {
    case dsFileMissing: text = 198; break;
    case dsInvalidFile: text = 199; break;
    case dsNoConnection: text = 200; break;
    case dsNegativeReply: text = 201; break;
    case dsAccessDenied: text = 202; break;
    default: break;
    }
    QString message = step + QStringLiteral(": ") + GetLangText(text);
    // Without a source there is no error text to add.
    const QString error = m_updateSource ? m_updateSource->LastError : QString();
    if (!error.isEmpty())
        message += QLatin1Char('\n') + error;
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(WizardCaption), message, QMessageBox::Ok,
                                &m_dialog);
    box->setObjectName(QStringLiteral("ModuleCheckBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return true;
}

// ---- the suite update check ----

void TSettingsUpdates::btnUpdateClick()
{
    // Shown first, so a failure before the request replaces it with 104.
    ShowUpdateStatus(103);
    lblUpdate->show();
    const velstra::TSharedSettings settings(velstra::SettingsReader::Belvane, QFileInfo(m_dialog.IniPath()).path(),
                                            m_dialog.BarDir());
    QString reason;
    // An empty base means no check is possible; the reason goes only to the debug log.
    const QString base = UpdateBase(settings.ReadText(velstra::BelvaneIni::UpdateWeb), m_dialog.Edition(), &reason);
    if (base.isEmpty()) {
        platform::DebugLog(QStringLiteral("Suite update check: ") + reason);
        ShowUpdateStatus(104);
        return;
    }
    // Looked up among the dialog's direct children by name, so repeated clicks reuse one client.
    auto* client = m_dialog.findChild<TUpdateClient*>(QStringLiteral("updateCheckClient"), Qt::FindDirectChildrenOnly);
    if (!client) {
        client = new TUpdateClient(&m_dialog);
        client->setObjectName(QStringLiteral("updateCheckClient"));
    }
    btnUpdate->setEnabled(false);
    // Set so Reset leaves the status alone while the request is out; the callback clears it first.
    m_checkRunning = true;
    const QString key = settings.ReadText(velstra::BelvaneIni::UpdateKey);
    QPointer<TSettingsUpdates> self(this);
    client->Get(
        base + QLatin1String(kUpdateIniName), false,
        [self, base, key](const TTransferResult& r) {
            if (!self)
                return;
            self->m_checkRunning = false;
            // The button stays disabled while another dialog request runs, as Buttons lists it
            // among those such a request disables.
            if (!self->m_dialog.RequestRunning())
                self->btnUpdate->setEnabled(true);
            if (!r.ok) {
                platform::DebugLog(QStringLiteral("Suite update check: ") + r.reason);
                self->ShowUpdateStatus(104);
                return;
            }
            const TUpdateCheck check = EvaluateUpdateIni(r.data);
            if (check.status == TUpdateCheck::Invalid) {
                platform::DebugLog(QStringLiteral("Suite update check: no [GENERAL] current in the answer"));
                self->ShowUpdateStatus(105);
                return;
            }
            if (check.status == TUpdateCheck::UpToDate) {
                self->ShowUpdateStatus(107);
                return;
            }
            // Text 106 ends with its own ": ".
            self->ShowUpdateStatus(106, UpdateDateText(check.currentText));
            // An existing update dialog is reused, so a later answer feeds the same window.
            auto* dialog =
                self->m_dialog.findChild<TfrmUpdate*>(QStringLiteral("frmUpdate"), Qt::FindDirectChildrenOnly);
            if (!dialog)
                dialog = new TfrmUpdate(&self->m_dialog);
            TUpdateInput input;
            input.ini = std::make_shared<const TUpdateIni>(r.data);
            input.current = check.current;
            input.currentText = check.currentText;
            input.base = base;
            // With a trailing slash, file names can be appended to the bar folder directly.
            input.barDir = platform::WithTrailingSlash(self->m_dialog.BarDir());
            input.releaseKey = key;
            dialog->ShowUpdate(input);
        },
        {}, {}, 1024 * 1024);
}

} // namespace belvane
