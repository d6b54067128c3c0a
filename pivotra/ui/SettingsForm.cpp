/*
 * Builds and runs the settings dialog: three radio buttons for USB, Ethernet and Bluetooth sharing
 * one address field, a note for a command-line link, and a language list filled from
 * kSettingsLanguages. Setup must run before the dialog is shown; it stores the configuration,
 * colours and words the dialog and selects the stored link and language. rbConnectionChange reuses
 * the single address field, filling it with the stored IP for Ethernet or BTaddr for Bluetooth and
 * disabling it for USB. btCloseClick writes the choice back through SetSettingsLink, sets the
 * language and its dictionary extensions, saves the settings and accepts.
 */
#include "pivotra/ui/SettingsForm.h"
#include "device/DConfiguration.h"
#include "pivotra/Lang.h"
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pivotra {

const TSettingsLanguage& SettingsLanguageForBit(int bit)
{
    for (const TSettingsLanguage& l : kSettingsLanguages)
        if (l.Bit == bit)
            return l;
    // Any bit not in the table, such as 3 or 0, gets the first row, Czech.
    return kSettingsLanguages[0];
}

TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSettings"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);

    gbConnection = new QGroupBox(this);
    gbConnection->setObjectName(QStringLiteral("gbConnection"));
    auto* conn = new QVBoxLayout(gbConnection);
    auto* radios = new QHBoxLayout;
    rbUSB = new QRadioButton(QStringLiteral("USB"), gbConnection);
    rbUSB->setObjectName(QStringLiteral("rbUSB"));
    rbEthrnet = new QRadioButton(QStringLiteral("Ethernet"), gbConnection);
    rbEthrnet->setObjectName(QStringLiteral("rbEthrnet"));
    rbBluetooth = new QRadioButton(QStringLiteral("Bluetooth"), gbConnection);
    rbBluetooth->setObjectName(QStringLiteral("rbBluetooth"));
    for (QRadioButton* rb : {rbUSB, rbEthrnet, rbBluetooth}) {
        radios->addWidget(rb);
        // Only the button being turned on reacts, so a switch between two buttons, which also
        // toggles the old one off, runs rbConnectionChange once.
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rbConnectionChange();
        });
    }
    radios->addStretch(1);
    conn->addLayout(radios);
    auto* addr = new QHBoxLayout;
    lIPadress = new QLabel(gbConnection);
    lIPadress->setObjectName(QStringLiteral("lIPadress"));
    eIPaddr = new QLineEdit(gbConnection);
    eIPaddr->setObjectName(QStringLiteral("eIPaddr"));
    eIPaddr->setMinimumWidth(180);
    // The label's shortcut, if its text has one, moves focus to the address field.
    lIPadress->setBuddy(eIPaddr);
    addr->addWidget(lIPadress);
    addr->addWidget(eIPaddr, 1);
    conn->addLayout(addr);
    // The link the command line gives this run, which the settings above
    // do not hold; shown only then.
    lblLinkOverride = new QLabel(gbConnection);
    lblLinkOverride->setObjectName(QStringLiteral("lblLinkOverride"));
    // Plain text, so the command-line link is shown as written and never read as markup.
    lblLinkOverride->setTextFormat(Qt::PlainText);
    lblLinkOverride->setWordWrap(true);
    lblLinkOverride->hide();
    conn->addWidget(lblLinkOverride);
    col->addWidget(gbConnection);

    gbLanguage = new QGroupBox(this);
    gbLanguage->setObjectName(QStringLiteral("gbLanguage"));
    auto* lang = new QVBoxLayout(gbLanguage);
    cbLanguage = new QComboBox(gbLanguage);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    for (const TSettingsLanguage& l : kSettingsLanguages)
        cbLanguage->addItem(QString::fromUtf8(l.Name), l.Bit);
    lang->addWidget(cbLanguage);
    col->addWidget(gbLanguage);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btClose = new QPushButton(this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setDefault(true);
    connect(btClose, &QPushButton::clicked, this, &TfrmSettings::btCloseClick);
    buttons->addWidget(btClose);
    col->addLayout(buttons);
    col->addStretch(1);
}

void TfrmSettings::Setup(velstra::TDConfiguration* config, velstra::TDCommunication* comm)
{
    m_config = config;
    m_comm = comm;
    // Without a configuration the texts stay unset; rbConnectionChange then does nothing and
    // btCloseClick only closes.
    if (!config)
        return;
    QPalette p = palette();
    const uint32_t c = config->Color;
    // Color is read as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66, blue 0x99; any higher bits
    // are dropped.
    p.setColor(QPalette::Window, QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    setPalette(p);
    setAutoFillBackground(true);
    // Only the title is chosen here by the language bit: Czech for bit 1, English for every other
    // bit.
    setWindowTitle(LangCurrentBit() == 1 ? QStringLiteral("Nastavení") : QStringLiteral("Settings"));

    gbConnection->setTitle(GetLangText(61));
    gbLanguage->setTitle(GetLangText(64));
    btClose->setText(GetLangText(80));
    lIPadress->setText(GetLangText(62));

    // The settings' own link; a link given on the command line for this run
    // is named below it, never shown as if it were stored.
    const QString kind = config->SettingsConnection();
    {
        // Blocked so setChecked sends no toggled signal; rbConnectionChange then runs once below
        // with the final choice.
        const QSignalBlocker b1(rbUSB), b2(rbEthrnet), b3(rbBluetooth);
        if (kind == QLatin1String("USB")) {
            rbUSB->setChecked(true);
            // Filled for USB too, so the disabled field still shows the stored IP.
            eIPaddr->setText(config->SettingsIP());
        } else if (kind == QLatin1String("BT")) {
            rbBluetooth->setChecked(true);
        } else {
            // Any other kind, such as TCPIP or an empty one, selects Ethernet.
            rbEthrnet->setChecked(true);
        }
    }
    rbConnectionChange();
    if (config->HasLinkOverride()) {
        lblLinkOverride->setText(
            (LangCurrentBit() == 1 ? QStringLiteral("Tento běh používá spojení z příkazové řádky: %1")
                                   : QStringLiteral("This run uses the link given on the command line: %1"))
                .arg(config->ConnectionText));
        lblLinkOverride->show();
    } else {
        lblLinkOverride->clear();
        lblLinkOverride->hide();
    }

    // A language not in the list gives -1, so the first item is shown instead.
    const int idx = cbLanguage->findData(config->language);
    cbLanguage->setCurrentIndex(idx >= 0 ? idx : 0);
}

void TfrmSettings::rbConnectionChange()
{
    if (!m_config)
        return;
    if (rbUSB->isChecked()) {
        eIPaddr->setEnabled(false);
        lIPadress->setEnabled(false);
    } else if (rbEthrnet->isChecked()) {
        // Each switch to Ethernet or Bluetooth reloads the stored address, so an unsaved edit in
        // the field is lost.
        eIPaddr->setText(m_config->SettingsIP());
        lIPadress->setText(GetLangText(62));
        eIPaddr->setEnabled(true);
        lIPadress->setEnabled(true);
    } else if (rbBluetooth->isChecked()) {
        eIPaddr->setText(m_config->BTaddr);
        lIPadress->setText(GetLangText(63));
        eIPaddr->setEnabled(true);
        lIPadress->setEnabled(true);
    }
}

void TfrmSettings::btCloseClick()
{
    if (!m_config) {
        close();
        return;
    }
    // The settings' link; this run keeps a link its command line gives.
    QString ip = m_config->SettingsIP();
    if (rbUSB->isChecked()) {
        m_config->SetSettingsLink(QStringLiteral("USB"), ip);
    } else if (rbBluetooth->isChecked()) {
        m_config->SetSettingsLink(QStringLiteral("BT"), ip);
        // In Bluetooth mode the field holds the Bluetooth address, so it goes to BTaddr.
        m_config->BTaddr = eIPaddr->text().trimmed();
    } else {
        ip = eIPaddr->text().trimmed();
        m_config->SetSettingsLink(QStringLiteral("TCPIP"), ip);
    }
    // Every item's data comes from the table, so the lookup finds its row; Ext2 is the fallback
    // dictionary extension saved with it.
    const TSettingsLanguage& lang = SettingsLanguageForBit(cbLanguage->currentData().toInt());
    m_config->language = lang.Bit;
    m_config->ext = QLatin1String(lang.Ext);
    m_config->ext2 = QLatin1String(lang.Ext2);
    // The settings are saved before accept closes the dialog with an accepted result.
    m_config->SaveSettings();
    accept();
}

void SetupSettingsDialog(TfrmSettings& dialog, velstra::TDConfiguration* config, velstra::TDCommunication* comm)
{
    // Forwards both pointers to Setup, which must run before the dialog is shown.
    dialog.Setup(config, comm);
}

} // namespace pivotra
