// The settings dialog's discovery services: giving a device an address by
// its serial number over the "BRDC" broadcast, the PC's own addresses, and
// the found-devices dialog behind the search button.
#include "belvane/DeviceFrames.h"
#include "belvane/Lang.h"
#include "belvane/ui/DeviceSearch_GUI.h"
#include "belvane/ui/SettingsForm.h"
#include "platform/codepage.h"
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>

namespace belvane {

void TfrmSettings::btSearch_UDPClick()
{
    const std::optional<ipv4_t> address = ParseAddressText(eSearchIPset->text());
    if (!address) {
        auto* box = new QMessageBox(QMessageBox::Critical, GetLangText(131), GetLangText(155), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("ErrorBox"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    const QString serial = eSearchSN->text();
    const QByteArray frame = SetAddressFrame(platform::ToCp1250(serial), *address);
    QString question = GetLangText(67);
    for (uint8_t part : *address)
        question.replace(question.indexOf(QLatin1String("%d")), 2, QString::number(part));
    question += serial;
    Question(QStringLiteral("Belvane"), question, [self = QPointer<TfrmSettings>(this), frame] {
        if (!self)
            return;
        self->ShowWait(true);
        BroadcastFromEachAddress(self->m_search.view, self->m_search.view.broadcastPort, frame);
        self->ShowWait(false);
    });
}

void TfrmSettings::eTimer_IPcheckTimer()
{
    QString text;
    const QStringList addresses = m_search.view.LocalAddresses();
    for (const QString& a : addresses)
        text += a + QStringLiteral("; ");
    if (eSearchMyIP->text() != text)
        eSearchMyIP->setText(text);
}

void TfrmSettings::btnDeviceSearchClick()
{
    auto* list = new TfrmDeviceList(m_search, this);
    list->setAttribute(Qt::WA_DeleteOnClose);
    connect(list, &QDialog::finished, this, [this, list](int result) {
        const QString address = list->ChosenAddress();
        if (result != QDialog::Accepted || address.isEmpty())
            return;
        if (address == QLatin1String("USB")) {
            rbUSB->setChecked(true);
            rbUSBClick();
        } else {
            rbTCP->setChecked(true);
            rbTCPClick();
            Edit1->setText(address);
            eSearchSN->setText(list->ChosenSerial());
        }
    });
    list->open();
}

} // namespace belvane
