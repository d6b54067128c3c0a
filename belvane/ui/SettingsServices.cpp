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
#include "common/SharedSettings.h"
#include "platform/debuglog.h"
#include "platform/paths.h"
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace belvane {

void TfrmSettings::btnUpdateDeviceClick() {}

// ---- the suite update check ----

void TfrmSettings::btnUpdateClick()
{
    lblUpdate->setText(GetLangText(103));
    lblUpdate->show();
    const velstra::TSharedSettings settings(velstra::SettingsReader::Belvane, QFileInfo(IniPath()).path(), BarDir());
    QString reason;
    const QString base = UpdateBase(settings.ReadText(velstra::BelvaneIni::UpdateWeb), Edition(), &reason);
    if (base.isEmpty()) {
        platform::DebugLog(QStringLiteral("Suite update check: ") + reason);
        lblUpdate->setText(GetLangText(104));
        return;
    }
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
            auto* dialog = self->findChild<TfrmUpdate*>(QStringLiteral("frmUpdate"), Qt::FindDirectChildrenOnly);
            if (!dialog)
                dialog = new TfrmUpdate(self);
            TUpdateInput input;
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
