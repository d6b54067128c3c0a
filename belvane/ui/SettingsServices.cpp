// The settings dialog's device services, device discovery and update checks.
// Each button's handler is here; the services themselves come with their own
// units and run their requests through RunRequest / RunLongRequest on a link
// from CreateLink. The connection test, the device's network settings, clock,
// service codes and content are in SettingsDevice.cpp; the address broadcast,
// the PC's addresses and the found-devices dialog in SettingsDiscovery.cpp.
#include "belvane/ui/SettingsForm.h"
#include "belvane/Lang.h"
#include "belvane/SuiteUpdate.h"
#include "belvane/UpdateClient.h"
#include "belvane/ui/UpdateForm.h"
#include "belvane/ui/WizardBox.h"
#include "common/SharedSettings.h"
#include "platform/debuglog.h"
#include "platform/paths.h"
#include <QCollator>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace belvane {

// ---- the device-module update check ----

void TfrmSettings::btnUpdateDeviceClick()
{
    // Only one check at a time: the click is ignored while another request runs (m_busy) or a
    // module check still holds m_updateSource.
    if (m_busy || m_updateSource)
        return;
    lblUpdateDevice->clear();
    btnUpdate->setEnabled(false);
    btnUpdateDevice->setEnabled(false);
    // The device's content first, exactly as the content page reads it.
    QPointer<TfrmSettings> self(this);
    // The check goes on in ModuleCheckAfterRefresh, run through m_afterRefresh. `self` skips it if
    // the dialog is gone by then.
    m_afterRefresh = [self] {
        if (self)
            self->ModuleCheckAfterRefresh();
    };
    btnRefreshContentClick();
}

void TfrmSettings::ModuleCheckAfterRefresh()
{
    // Without a valid identity nothing is asked of the server. Since no source exists yet and the
    // wait panel was never shown, the two buttons are re-enabled here rather than through
    // ModuleCheckEnd.
    if (!IdentityValid) {
        if (ModuleListValid) {
            auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Belvane"), GetLangText(229),
                                        QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("ModuleCheckBox"));
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        lblUpdateDevice->setText(GetLangText(224));
        btnUpdate->setEnabled(true);
        btnUpdateDevice->setEnabled(true);
        return;
    }

    // The dialog is locked while the chain runs. ModuleCheckEnd undoes each of these steps.
    BT_Save->setEnabled(false);
    BT_Exit->setEnabled(false);
    PageControl1->setEnabled(false);
    pbSlowWait->setValue(0);
    lblSlowWait->setText(GetLangText(206));
    ShowSlowWait(true);

    const velstra::TSharedSettings settings(velstra::SettingsReader::Belvane, QFileInfo(IniPath()).path(), BarDir());
    TModuleServer server = ModuleServerFromSettings(settings);
    // The port and the connect wait from the options replace whatever ModuleServerFromSettings
    // set.
    server.port = m_options.modulePort;
    server.connectWaitMs = m_options.moduleConnectWaitMs;
    QPointer<QProgressBar> bar(pbSlowWait);
    QPointer<QLabel> label(lblSlowWait);
    // The progress and text callbacks hold QPointers, so their updates are skipped once the
    // widgets are destroyed.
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
    m_updateSource->Notice = WizardBoxSink(this);

    // An empty host ends the check at once with text 225, after the source has been created, so
    // ModuleCheckEnd closes it.
    if (server.host.isEmpty()) {
        // The suite has no module server of its own: nothing is asked.
        platform::DebugLog(QStringLiteral("Module check: no module server in Belvane.ini ([Belvane] ModuleServer), "
                                          "session start gives code 3"));
        ModuleCheckEnd(GetLangText(225));
        return;
    }

    QPointer<TfrmSettings> self(this);
    // The buffers are shared pointers, so every nested callback fills and reads the same lists
    // across the asynchronous steps.
    auto headers = std::make_shared<tWin_MdescArray>();
    auto serverList = std::make_shared<QStringList>();
    // The chain runs OpenSession, then LoadHeaders, then LoadModuleList, then the comparison. Any
    // step that ReportStep rejects ends the check with text 225.
    m_updateSource->OpenSession(IdentityBlock, [self, headers, serverList](int code) {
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

void TfrmSettings::ModuleCheckCompare(const std::shared_ptr<tWin_MdescArray>& headers,
                                      const std::shared_ptr<QStringList>& serverList)
{
    QStringList names;
    // A server list of exactly "ALL" takes every header's name. Otherwise a header counts when its
    // number, written as in Number 42 → "P0042", is in the list. Duplicate names are dropped only
    // in the second branch.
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
    auto sorted = [&collator](QStringList list) {
        std::stable_sort(list.begin(), list.end(),
                         [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        return list;
    };
    names = sorted(names);
    // ModuleNames is sorted in place too, so both sides are in the same order. They are equal only
    // with the same names, the same letter case and the same count.
    ModuleNames = sorted(ModuleNames);
    const bool needed = names != ModuleNames;
    if (!needed) {
        ModuleCheckEnd(GetLangText(227));
        return;
    }
    // The label is set and the dialog unlocked first. The question then offers the updater, which
    // runs only on Yes and only if OnUpdaterLauncher is set.
    ModuleCheckEnd(GetLangText(226));
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Belvane"),
                                GetLangText(226) + GetLangText(228), QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("ModuleUpdateQuestion"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TfrmSettings> self(this);
    connect(box, &QMessageBox::finished, this, [self, box](int) {
        if (self && box->clickedButton() == box->button(QMessageBox::Yes) && self->OnUpdaterLauncher)
            self->OnUpdaterLauncher();
    });
    box->open();
}

void TfrmSettings::ModuleCheckEnd(const QString& label)
{
    lblUpdateDevice->setText(label);
    ShowSlowWait(false);
    if (m_updateSource) {
        m_updateSource->CloseSession();
        // Freed from the event loop: this may run inside the source's own step.
        std::shared_ptr<DataSource> done(std::move(m_updateSource));
        QTimer::singleShot(0, this, [done] {});
    }
    BT_Save->setEnabled(true);
    BT_Exit->setEnabled(true);
    btnUpdate->setEnabled(true);
    btnUpdateDevice->setEnabled(true);
    PageControl1->setEnabled(true);
}

// Returns true when the chain must stop. dsOk continues, and dsCancelled stops without a box.
// Every other code shows an error box: known codes map to texts 198–202, and any other code to
// 205.
bool TfrmSettings::ReportStep(int code, const QString& step)
{
    if (code == dsOk)
        return false;
    if (code == dsCancelled)
        return true;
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
    // The source's LastError, when set, goes on a second line of the message.
    const QString error = m_updateSource ? m_updateSource->LastError : QString();
    if (!error.isEmpty())
        message += QLatin1Char('\n') + error;
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(WizardCaption), message, QMessageBox::Ok,
                                this);
    box->setObjectName(QStringLiteral("ModuleCheckBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return true;
}

// ---- the suite update check ----

void TfrmSettings::btnUpdateClick()
{
    lblUpdate->setText(GetLangText(103));
    lblUpdate->show();
    const velstra::TSharedSettings settings(velstra::SettingsReader::Belvane, QFileInfo(IniPath()).path(), BarDir());
    QString reason;
    // An empty base means no usable update address: the reason is logged and the label shows text
    // 104.
    const QString base = UpdateBase(settings.ReadText(velstra::BelvaneIni::UpdateWeb), Edition(), &reason);
    if (base.isEmpty()) {
        platform::DebugLog(QStringLiteral("Suite update check: ") + reason);
        lblUpdate->setText(GetLangText(104));
        return;
    }
    // A single client is kept as a direct child named updateCheckClient and reused on later
    // clicks.
    auto* client = findChild<TUpdateClient*>(QStringLiteral("updateCheckClient"), Qt::FindDirectChildrenOnly);
    if (!client) {
        client = new TUpdateClient(this);
        client->setObjectName(QStringLiteral("updateCheckClient"));
    }
    btnUpdate->setEnabled(false);
    const QString key = settings.ReadText(velstra::BelvaneIni::UpdateKey);
    QPointer<TfrmSettings> self(this);
    client->Get(
        base + QLatin1String(kUpdateIniName), false,
        [self, base, key](const TTransferResult& r) {
            if (!self)
                return;
            // btnUpdate is re-enabled only while no other request is running.
            if (!self->RequestRunning())
                self->btnUpdate->setEnabled(true);
            if (!r.ok) {
                platform::DebugLog(QStringLiteral("Suite update check: ") + r.reason);
                self->lblUpdate->setText(GetLangText(104));
                return;
            }
            const TUpdateCheck check = EvaluateUpdateIni(r.data);
            if (check.status == TUpdateCheck::Invalid) {
                platform::DebugLog(QStringLiteral("Suite update check: no [GENERAL] current in the answer"));
                self->lblUpdate->setText(GetLangText(105));
                return;
            }
            if (check.status == TUpdateCheck::UpToDate) {
                self->lblUpdate->setText(GetLangText(107));
                return;
            }
            // Text 106 ends with its own ": ".
            self->lblUpdate->setText(GetLangText(106) + UpdateDateText(check.currentText));
            // An update dialog that is already open as a direct child is reused, and its contents
            // are replaced by ShowUpdate.
            auto* dialog = self->findChild<TfrmUpdate*>(QStringLiteral("frmUpdate"), Qt::FindDirectChildrenOnly);
            if (!dialog)
                dialog = new TfrmUpdate(self);
            TUpdateInput input;
            // The parsed update file is shared read-only with the update dialog, together with the
            // base address, the bar folder with its trailing slash and the release key.
            input.ini = std::make_shared<const TUpdateIni>(r.data);
            input.current = check.current;
            input.currentText = check.currentText;
            input.base = base;
            input.barDir = platform::WithTrailingSlash(self->BarDir());
            input.releaseKey = key;
            dialog->ShowUpdate(input);
        },
        {}, {}, 1024 * 1024);
}

} // namespace belvane
