// The settings dialog's discovery services (TSettingsDiscovery): giving a
// device an address by its serial number over the "BRDC" broadcast, the
// PC's own addresses, and the found-devices dialog behind the search button.
#include "belvane/ui/SettingsDiscovery.h"
#include "belvane/DeviceFrames.h"
#include "belvane/Lang.h"
#include "belvane/ui/DeviceSearch_GUI.h"
#include "belvane/ui/SettingsForm.h"
#include "belvane/ui/SettingsParts.h"
#include "platform/codepage.h"
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>

namespace belvane {

using namespace settings_parts;

TSettingsDiscovery::TSettingsDiscovery(TfrmSettings& dialog, const TDeviceSearchOptions& search)
    : m_dialog(dialog)
    , m_search(search)
{
}

// ---- the controls ----

QPushButton* TSettingsDiscovery::MakeSearchButton(QWidget* group)
{
    btnDeviceSearch = NewButton(group, "btnDeviceSearch");
    return btnDeviceSearch;
}

QGroupBox* TSettingsDiscovery::MakeSearchGroup(QWidget* page)
{
    GroupBox2 = NewGroup(page, "GroupBox2");
    lblSearchSN = NewLabel(GroupBox2, "lblSearchSN");
    lblSearchIPset = NewLabel(GroupBox2, "lblSearchIPset");
    lblSearchMyIP = NewLabel(GroupBox2, "lblSearchMyIP");
    eSearchSN = NewEdit(GroupBox2, "eSearchSN", 14);
    // The family's prefix, for the user to complete.
    eSearchSN->setText(QStringLiteral("ZV02-"));
    eSearchIPset = NewEdit(GroupBox2, "eSearchIPset", 20);
    eSearchMyIP = NewEdit(GroupBox2, "eSearchMyIP");
    eSearchMyIP->setReadOnly(true);
    // The timer belongs to the dialog rather than the group box, ticks once a second and starts as
    // soon as the group is built, so the PC's addresses in eSearchMyIP follow the network while
    // the dialog exists.
    eTimer_IPcheck = new QTimer(&m_dialog);
    eTimer_IPcheck->setObjectName(QStringLiteral("eTimer_IPcheck"));
    eTimer_IPcheck->setInterval(1000);
    connect(eTimer_IPcheck, &QTimer::timeout, this, [this] { eTimer_IPcheckTimer(); });
    eTimer_IPcheck->start();
    btSearch_UDP = NewButton(GroupBox2, "btSearch_UDP");
    auto* g = new QGridLayout(GroupBox2);
    g->addWidget(lblSearchSN, 0, 0);
    g->addWidget(eSearchSN, 0, 1);
    g->addWidget(lblSearchIPset, 1, 0);
    g->addWidget(eSearchIPset, 1, 1);
    g->addWidget(btSearch_UDP, 1, 2);
    g->addWidget(lblSearchMyIP, 2, 0);
    g->addWidget(eSearchMyIP, 2, 1, 1, 2);
    g->setColumnStretch(1, 1);
    return GroupBox2;
}

void TSettingsDiscovery::SetTexts()
{
    btnDeviceSearch->setText(GetLangText(178));
    GroupBox2->setTitle(GetLangText(62));
    lblSearchSN->setText(GetLangText(63));
    lblSearchIPset->setText(GetLangText(64));
    lblSearchMyIP->setText(GetLangText(65));
    btSearch_UDP->setText(GetLangText(66));
}

std::vector<QWidget*> TSettingsDiscovery::Buttons() const
{
    return {btnDeviceSearch, btSearch_UDP};
}

void TSettingsDiscovery::Reset()
{
    // The timer fills it again within a second.
    eSearchMyIP->clear();
}

// ---- the services ----

void TSettingsDiscovery::btSearch_UDPClick()
{
    // A text that does not parse as an address only opens the error box, which does not block and
    // deletes itself when closed; nothing is sent.
    const std::optional<ipv4_t> address = ParseAddressText(eSearchIPset->text());
    if (!address) {
        auto* box = new QMessageBox(QMessageBox::Critical, GetLangText(131), GetLangText(155), QMessageBox::Ok,
                                    &m_dialog);
        box->setObjectName(QStringLiteral("ErrorBox"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    const QString serial = eSearchSN->text();
    // The frame is built before the question so that the answer's continuation only needs to
    // capture it; the serial number goes out in code page 1250.
    const QByteArray frame = SetAddressFrame(platform::ToCp1250(serial), *address);
    QString question = GetLangText(67);
    for (uint8_t part : *address)
        question.replace(question.indexOf(QLatin1String("%d")), 2, QString::number(part));
    question += serial;
    // The frame is sent only if the user agrees, and only if this object still exists when the
    // answer comes.
    m_dialog.Question(QStringLiteral("Belvane"), question, [self = QPointer<TSettingsDiscovery>(this), frame] {
        if (!self)
            return;
        // The broadcast runs on the window thread between these two calls, so the wait panel
        // covers the whole send.
        self->m_dialog.ShowWait(true);
        BroadcastFromEachAddress(self->m_search.view, self->m_search.view.broadcastPort, frame);
        self->m_dialog.ShowWait(false);
    });
}

void TSettingsDiscovery::eTimer_IPcheckTimer()
{
    QString text;
    // The text is built as "a; b; ", with a separator after every address, including the last.
    const QStringList addresses = m_search.view.LocalAddresses();
    for (const QString& a : addresses)
        text += a + QStringLiteral("; ");
    // The edit is written only when the list changed, so the text is not reset every second.
    if (eSearchMyIP->text() != text)
        eSearchMyIP->setText(text);
}

void TSettingsDiscovery::btnDeviceSearchClick()
{
    auto* list = new TfrmDeviceList(m_search, &m_dialog);
    list->setAttribute(Qt::WA_DeleteOnClose);
    // A cancelled list, or one with no chosen address, changes nothing. "USB" selects the USB
    // link. Any other address selects TCP, puts the address in Edit1 and puts the chosen serial
    // number in eSearchSN. The click handlers are called directly because setChecked does not emit
    // clicked.
    connect(list, &QDialog::finished, this, [this, list](int result) {
        const QString address = list->ChosenAddress();
        if (result != QDialog::Accepted || address.isEmpty())
            return;
        if (address == QLatin1String("USB")) {
            m_dialog.rbUSB->setChecked(true);
            m_dialog.rbUSBClick();
        } else {
            m_dialog.rbTCP->setChecked(true);
            m_dialog.rbTCPClick();
            m_dialog.Edit1->setText(address);
            eSearchSN->setText(list->ChosenSerial());
        }
    });
    // open() returns at once, and the choice arrives only through the finished handler above.
    list->open();
}

} // namespace belvane
