// The settings dialog's device services (TSettingsDevice): the connection
// test with the ping button, the device's network settings, clock and
// service codes, and the content page's refresh.
#include "belvane/DeviceServices.h"
#include "belvane/Lang.h"
#include "belvane/ui/SettingsDevice.h"
#include "belvane/ui/SettingsForm.h"
#include "belvane/ui/SettingsParts.h"
#include "belvane/ui/TextView.h"
#include "common/SharedSettings.h"
#include "common/classic/comm_layer_USB.h"
#include "common/handshake.h"
#include "device/classic/ZV_Menu.h"
#include "platform/codepage.h"
#include "platform/debuglog.h"
#include "platform/tick.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace belvane {

namespace BI = velstra::BelvaneIni;
namespace SR = velstra::SuiteRegistry;
using namespace settings_parts;

namespace {

// Fixed row height in pixels for lbContent's entries.
constexpr int kContentItemHeight = 13;

// lbContent's entries, drawn by the device services.
class TContentDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps a plain pointer to the device services and passes all drawing to
    // lbContentDrawItem.
    TContentDelegate(TSettingsDevice* device, QObject* parent) : QStyledItemDelegate(parent), m_device(device) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // Selected rows are filled here; lbContentDrawItem fills the base colour only for
        // unselected rows, so this highlight is not painted over.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.color(QPalette::Highlight));
        // Save and restore surround the call because lbContentDrawItem changes the painter's pen
        // and clip.
        m_device->lbContentDrawItem(painter, index.row(), option.rect);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The entries' fixed height, never less than the font needs.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                     std::max(kContentItemHeight, option.fontMetrics.height()));
    }

private:
    TSettingsDevice* m_device;
};

// Enter in eService: the key is taken here (the dialog does not see it) and
// the code is sent once the key's events are over, so that the question box
// never receives the same key.
class TServiceKeyFilter : public QObject {
public:
    TServiceKeyFilter(TSettingsDevice* device, QObject* parent) : QObject(parent), m_device(device) {}

    // Only Return and Enter are taken, on both press and release; all other events pass through
    // unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return QObject::eventFilter(watched, event);
        // The code is sent from a zero-delay timer after the press, not inside this filter. If the
        // device services object is destroyed before the timer fires, the QPointer is null and
        // nothing is sent.
        if (event->type() == QEvent::KeyPress) {
            QPointer<TSettingsDevice> d(m_device);
            QTimer::singleShot(0, m_device, [d, key] {
                if (d)
                    d->eServiceKeyDown(key);
            });
        }
        // Returning true on both press and release keeps the dialog from seeing either half of the
        // key.
        return true;
    }

private:
    // QPointer becomes null if the device services object is destroyed.
    QPointer<TSettingsDevice> m_device;
};

} // namespace

// Only the dialog is stored here. The controls come from the Make and Build functions, which must
// run before SetTexts, Reset or any click handler, because all of those dereference the controls.
TSettingsDevice::TSettingsDevice(TfrmSettings& dialog) : m_dialog(dialog) {}

TSettingsDevice::~TSettingsDevice() = default;

// ---- the controls ----

QLayout* TSettingsDevice::MakeTestRow(QWidget* group)
{
    // Button1 starts the connection test and Button2 the ping; see their click handlers below.
    Button1 = NewButton(group, "Button1");
    Button2 = NewButton(group, "Button2", QStringLiteral("Ping"));
    ProgressBar1 = Named(new QProgressBar(group), "ProgressBar1");
    // The range 0 to 10 matches TestConnection, which sets the attempt number capped at 10 and
    // sets 10 when it is done.
    ProgressBar1->setRange(0, 10);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setMaximumHeight(14);
    // The bar and the status label stay hidden until Button1Click shows them for a test.
    ProgressBar1->hide();
    lblConnStatus = NewLabel(group, "lblConnStatus");
    lblConnStatus->hide();
    auto* test = new QHBoxLayout;
    test->addWidget(Button1);
    test->addWidget(ProgressBar1, 1);
    test->addWidget(lblConnStatus, 1);
    test->addWidget(Button2);
    return test;
}

QLayout* TSettingsDevice::MakeDeviceRow(QWidget* group)
{
    lblDevice = NewLabel(group, "lblDevice");
    lblProduct = NewLabel(group, "lblProduct");
    lblVendor = NewLabel(group, "lblVendor");
    lblVersion = NewLabel(group, "lblVersion");
    // Plain text, because these labels show strings the device reports.
    for (QLabel* l : {lblProduct, lblVendor, lblVersion})
        l->setTextFormat(Qt::PlainText);
    // All four stay hidden until a test gives a product name.
    for (QLabel* l : {lblDevice, lblProduct, lblVendor, lblVersion})
        l->hide();
    auto* dev = new QHBoxLayout;
    dev->addWidget(lblDevice);
    dev->addWidget(lblProduct, 1);
    dev->addWidget(lblVendor);
    dev->addWidget(lblVersion);
    return dev;
}

QGroupBox* TSettingsDevice::MakeNetworkGroup(QWidget* page)
{
    GroupBox1 = NewGroup(page, "GroupBox1");
    lblIP_ZV = NewLabel(GroupBox1, "lblIP_ZV");
    lblIP_PC = NewLabel(GroupBox1, "lblIP_PC");
    lblIP_GW = NewLabel(GroupBox1, "lblIP_GW");
    eIP_ZV = NewEdit(GroupBox1, "eIP_ZV", 15);
    eIP_PC = NewEdit(GroupBox1, "eIP_PC", 15);
    eIP_GW = NewEdit(GroupBox1, "eIP_GW", 15);
    Label15 = NewLabel(GroupBox1, "Label15");
    Label15->setWordWrap(true);
    btRead_IP_TCPIP = NewButton(GroupBox1, "btRead_IP_TCPIP");
    btWrite_IP_TCPIP = NewButton(GroupBox1, "btWrite_IP_TCPIP");
    // Each row is label, edit, button. Label15 spans all three columns below them.
    auto* g = new QGridLayout(GroupBox1);
    g->addWidget(lblIP_ZV, 0, 0);
    g->addWidget(eIP_ZV, 0, 1);
    g->addWidget(btRead_IP_TCPIP, 0, 2);
    g->addWidget(lblIP_PC, 1, 0);
    g->addWidget(eIP_PC, 1, 1);
    g->addWidget(btWrite_IP_TCPIP, 1, 2);
    g->addWidget(lblIP_GW, 2, 0);
    g->addWidget(eIP_GW, 2, 1);
    g->addWidget(Label15, 3, 0, 1, 3);
    // Only the edit column stretches when the group widens.
    g->setColumnStretch(1, 1);
    return GroupBox1;
}

QGroupBox* TSettingsDevice::MakeClockGroup(QWidget* page)
{
    GroupBox3 = NewGroup(page, "GroupBox3");
    lblTIME = NewLabel(GroupBox3, "lblTIME");
    lblDATE = NewLabel(GroupBox3, "lblDATE");
    // What the device's clock said; set from the PC's clock, never typed.
    eTIME = NewEdit(GroupBox3, "eTIME", 8);
    eDATE = NewEdit(GroupBox3, "eDATE", 10);
    // Both fields are filled only by reading the device's clock.
    eTIME->setReadOnly(true);
    eDATE->setReadOnly(true);
    btReadTime = NewButton(GroupBox3, "btReadTime");
    btSetTime = NewButton(GroupBox3, "btSetTime");
    auto* g = new QGridLayout(GroupBox3);
    g->addWidget(lblTIME, 0, 0);
    g->addWidget(eTIME, 0, 1);
    g->addWidget(btReadTime, 0, 2);
    g->addWidget(lblDATE, 1, 0);
    g->addWidget(eDATE, 1, 1);
    g->addWidget(btSetTime, 1, 2);
    g->setColumnStretch(1, 1);
    return GroupBox3;
}

QGroupBox* TSettingsDevice::MakeServiceGroup(QWidget* page)
{
    GroupBox4 = NewGroup(page, "GroupBox4");
    lblService = NewLabel(GroupBox4, "lblService");
    eService = NewEdit(GroupBox4, "eService", 6);
    btService = NewButton(GroupBox4, "btService");
    // Service codes are upper case.
    connect(eService, &QLineEdit::textEdited, eService, [this](const QString& t) {
        const QString upper = t.toUpper();
        if (upper != t) {
            // setText moves the cursor to the end, so the position is kept and restored. It is
            // only done when upper-casing changed something, so ordinary typing is left alone.
            const int pos = eService->cursorPosition();
            eService->setText(upper);
            eService->setCursorPosition(pos);
        }
    });
    // The filter is parented to eService and is deleted with it.
    eService->installEventFilter(new TServiceKeyFilter(this, eService));
    auto* g = new QGridLayout(GroupBox4);
    g->addWidget(lblService, 0, 0);
    g->addWidget(eService, 0, 1);
    g->addWidget(btService, 0, 2);
    g->setColumnStretch(1, 1);
    return GroupBox4;
}

void TSettingsDevice::BuildContentPage(QWidget* page)
{
    gbDeviceDetails = NewGroup(page, "gbDeviceDetails");
    // Each row names the label field and the value field to create. The fields are filled through
    // the pointers in order, one grid row per entry.
    struct Row {
        QLabel** label;
        const char* labelName;
        QLabel** value;
        const char* valueName;
    };
    const Row rows[] = {
        {&lblSNLabel, "lblSNLabel", &lblSN, "lblSN"},
        {&lblMainVerLabel, "lblMainVerLabel", &lblMainVer, "lblMainVer"},
        {&lblOviraVerLabel, "lblOviraVerLabel", &lblOviraVer, "lblOviraVer"},
        {&lblLoaderVerLabel, "lblLoaderVerLabel", &lblLoaderVer, "lblLoaderVer"},
        {&lblSpeedLabel, "lblSpeedLabel", &lblSpeed, "lblSpeed"},
    };
    auto* g = new QGridLayout(gbDeviceDetails);
    int r = 0;
    // Five pairs fill rows 0 to 4, so lblModules goes on row 5 and lbContent on row 6, the only
    // row that stretches.
    for (const Row& row : rows) {
        *row.label = NewLabel(gbDeviceDetails, row.labelName);
        *row.value = NewLabel(gbDeviceDetails, row.valueName, QStringLiteral("N/A"));
        (*row.value)->setTextFormat(Qt::PlainText);
        g->addWidget(*row.label, r, 0);
        g->addWidget(*row.value, r, 1);
        ++r;
    }
    lblModules = NewLabel(gbDeviceDetails, "lblModules");
    lbContent = Named(new QListWidget(gbDeviceDetails), "lbContent");
    // The delegate is parented to the list and is deleted with it.
    lbContent->setItemDelegate(new TContentDelegate(this, lbContent));
    lbContent->setUniformItemSizes(true);
    g->addWidget(lblModules, r++, 0, 1, 2);
    g->addWidget(lbContent, r, 0, 1, 2);
    g->setRowStretch(r, 1);
    g->setColumnStretch(1, 1);
    btnRefreshContent = NewButton(page, "btnRefreshContent");
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(btnRefreshContent);
    auto* v = new QVBoxLayout(page);
    v->addWidget(gbDeviceDetails, 1);
    v->addLayout(h);
}

void TSettingsDevice::SetTexts()
{
    // GetLangText is looked up again on every call, so calling SetTexts after a language change
    // relabels everything.
    auto T = [](int n) { return GetLangText(n); };
    Button1->setText(T(4));
    lblDevice->setText(T(28));
    GroupBox1->setTitle(T(53));
    lblIP_ZV->setText(T(54));
    lblIP_PC->setText(T(55));
    lblIP_GW->setText(T(56));
    Label15->setText(T(57));
    btRead_IP_TCPIP->setText(T(58));
    btWrite_IP_TCPIP->setText(T(10));
    GroupBox3->setTitle(T(68));
    lblTIME->setText(T(69));
    lblDATE->setText(T(70));
    btReadTime->setText(T(72));
    btSetTime->setText(T(73));
    GroupBox4->setTitle(T(78));
    lblService->setText(T(79));
    btService->setText(T(80));
    lblSNLabel->setText(T(143));
    lblMainVerLabel->setText(T(144));
    lblOviraVerLabel->setText(T(145));
    btnRefreshContent->setText(T(153));
    lblLoaderVerLabel->setText(T(146));
    gbDeviceDetails->setTitle(T(142));
    lblModules->setText(T(150));
    lblSpeedLabel->setText(T(147));
    // What the last test and refresh said, in the language of the moment.
    if (m_connStatus > 0)
        lblConnStatus->setText(T(m_connStatus));
    // Only the single placeholder row is translated again; real module lines come from the device
    // and are left as they are.
    if (m_noModules && lbContent->count() == 1)
        lbContent->item(0)->setText(T(151));
}

std::vector<QWidget*> TSettingsDevice::Buttons() const
{
    // The eight buttons of these device services, in a fixed order.
    return {Button1,    Button2,   btRead_IP_TCPIP, btWrite_IP_TCPIP, btReadTime,
            btSetTime, btService, btnRefreshContent};
}

void TSettingsDevice::Reset()
{
    // The device's network settings are written only after they were read.
    btWrite_IP_TCPIP->setEnabled(false);
    // No connection status and no device's name until a test of this
    // showing gives them. (The content page keeps what it last read.)
    m_connStatus = kNoConnStatus;
    lblConnStatus->clear();
    lblConnStatus->hide();
    for (QLabel* l : {lblDevice, lblProduct, lblVendor, lblVersion})
        l->hide();
    for (QLabel* l : {lblProduct, lblVendor, lblVersion})
        l->clear();
}

void TSettingsDevice::ShowConnStatus(int text)
{
    // The number is kept so that SetTexts can show the same status in another language. Zero or
    // less shows blank text instead of a lookup.
    m_connStatus = text;
    lblConnStatus->setText(text > 0 ? GetLangText(text) : QStringLiteral("  "));
}

// ---- the service frame ----

void TSettingsDevice::BeginService(bool waitPanel)
{
    // Marks the dialog busy, so the other services' click handlers return early until EndService,
    // and shows the wait panel if asked.
    m_serviceRunning = true;
    m_serviceWaitPanel = waitPanel;
    m_dialog.SetBusy(true);
    if (waitPanel)
        m_dialog.ShowWait(true);
}

void TSettingsDevice::EndService()
{
    // Does nothing unless a service is running, so a second call, or a call after Abort has
    // cleared the flag, has no effect.
    if (!m_serviceRunning)
        return;
    if (m_serviceWaitPanel)
        m_dialog.ShowWait(false);
    m_serviceWaitPanel = false;
    m_serviceRunning = false;
    m_dialog.SetBusy(false);
}

void TSettingsDevice::Abort()
{
    // Raising the generation makes any pending TestConnection step or wait callback stop at its
    // next check. A stored refresh continuation is dropped.
    ++m_generation;
    m_afterRefresh = nullptr;
    // The status and device labels are hidden only when a test was under way.
    if (m_testRunning) {
        lblConnStatus->hide();
        for (QLabel* l : {lblDevice, lblProduct, lblVendor, lblVersion})
            l->hide();
    }
    ProgressBar1->hide();
    m_testRunning = false;
    m_serviceRunning = false;
    m_serviceWaitPanel = false;
}

void TSettingsDevice::OpenServiceLink()
{
    // A new link is created for each service and aimed at the host typed in Edit1 on the
    // configured device port.
    velstra::classic::TCommLayer* link = m_dialog.CreateLink();
    link->SetRemoteHost(m_dialog.Edit1->text(), m_dialog.Options().devicePort);
    m_dialog.StartLink();
}

void TSettingsDevice::DropLink()
{
    // The link goes down on its own thread; the next service replaces it.
    if (velstra::classic::TCommLayer* link = m_dialog.Link())
        link->Disconnect();
}

void TSettingsDevice::ServiceBox(int icon, const QString& text, std::function<void()> closed)
{
    // The box has no parent, is deleted when closed and blocks the whole application. `closed`
    // runs once it finishes, whatever the result.
    auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), QStringLiteral("Belvane"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("DeviceServiceBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    if (closed)
        connect(box, &QMessageBox::finished, this, [closed = std::move(closed)](int) { closed(); });
    box->show();
}

// ---- the connection test ----

void TSettingsDevice::Button1Click()
{
    // The test runs only when no other service holds the dialog. The old device labels are hidden
    // and emptied before it starts.
    if (m_dialog.Busy())
        return;
    ProgressBar1->setRange(0, 10);
    ProgressBar1->setValue(1);
    ProgressBar1->show();
    ShowConnStatus(kTestUnderWay);
    lblConnStatus->show();
    for (QLabel* l : {lblDevice, lblProduct, lblVendor, lblVersion})
        l->hide();
    for (QLabel* l : {lblProduct, lblVendor, lblVersion})
        l->clear();
    BeginService(false);
    // The device labels are shown again only if the hardware-info step set a product name.
    TestConnection(true, [this](bool) {
        if (!lblProduct->text().isEmpty())
            for (QLabel* l : {lblDevice, lblProduct, lblVendor, lblVersion})
                l->show();
        EndService();
    });
}

void TSettingsDevice::TestConnection(bool disconnectAfter, TestDone done)
{
    const TSettingsOptions& options = m_dialog.Options();
    // A check supplied in the options takes precedence over the USB layer's own driver check.
    const bool usbPresent = options.usbDriverPresent ? options.usbDriverPresent()
                                                     : velstra::classic::TCommLayerUSB::IsUSBDriverPresent();
    // With USB chosen but no driver, the test fails at once without opening a link: status 20, an
    // error box, a full bar, and done(false) called before returning.
    if (m_dialog.rbUSB->isChecked() && !usbPresent) {
        ShowConnStatus(20);
        ServiceBox(QMessageBox::Critical, GetLangText(25));
        ProgressBar1->setValue(10);
        done(false);
        return;
    }
    OpenServiceLink();
    MainVersionText = QStringLiteral("N/A");
    OviraVersionText = QStringLiteral("N/A");
    m_testRunning = true;
    QPointer<TSettingsDevice> self(this);
    const int generation = m_generation;
    // `done` is wrapped so that m_testRunning is cleared before the caller's callback, on every
    // path that ends the test.
    done = [self, caller = std::move(done)](bool linkUp) {
        if (self)
            self->m_testRunning = false;
        caller(linkUp);
    };
    // The link is captured so that later steps can tell whether another service has replaced the
    // dialog's link in the meantime.
    velstra::classic::TCommLayer* link = m_dialog.Link();
    auto afterWait = [self, generation, link, disconnectAfter, done](bool up) {
        if (!self || self->m_generation != generation)
            return;
        // The test also fails if the dialog's link is no longer the one this test opened.
        if (!up || self->m_dialog.Link() != link) {
            self->ShowConnStatus(20);
            self->DropLink();
            done(false);
            return;
        }
        self->TestAfterConnect(disconnectAfter, done);
    };
    // Up to ten looks at the link, one per step. The step lives as long as a
    // timer holds it.
    auto step = std::make_shared<std::function<void(int)>>();
    // The step holds only a weak reference to itself, because a strong one would keep it alive
    // forever. The pending timer's lambda holds the strong reference that keeps the step alive.
    std::weak_ptr<std::function<void(int)>> weak = step;
    *step = [self, generation, link, afterWait, weak](int attempt) {
        if (!self || self->m_generation != generation)
            return;
        // The bar follows the attempt; attempt 3 sets it to 3, and attempts above 10 stay at 10.
        self->ProgressBar1->setValue(std::min(attempt, 10));
        const TSettingsOptions& options = self->m_dialog.Options();
        if (self->m_dialog.Link() == link && link->IsConnected()) {
            afterWait(true);
        } else if (attempt >= options.connectAttempts || self->m_dialog.Link() != link) {
            afterWait(false);
        } else if (auto next = weak.lock()) {
            QTimer::singleShot(options.connectStepMs, self, [next, attempt] { (*next)(attempt + 1); });
        }
    };
    // The first look comes one step after the start, not immediately.
    QTimer::singleShot(options.connectStepMs, this, [step] { (*step)(1); });
}

void TSettingsDevice::TestAfterConnect(bool disconnectAfter, TestDone done)
{
    ProgressBar1->setValue(10);
    ShowConnStatus(21);
    auto r = TDeviceRequest::Make(velstra::c_zvpHWINFO, QByteArray(), kHwDescSize);
    QPointer<TSettingsDevice> self(this);
    m_dialog.RunRequest(r, [self, r, disconnectAfter, done](int result) {
        if (!self)
            return;
        TSettingsDevice& d = *self;
        TfrmSettings& dialog = d.m_dialog;
        // There are three outcomes. If the request failed, the type is None and nothing is stored.
        // If the status is bad or the reply does not decode, the assumed type is stored. If it
        // decodes, the device's own type, languages, versions and labels are used.
        int type = kDeviceTypeAssumed;
        std::optional<THwInfo> info;
        if (result != 0) {
            platform::DebugLog(QStringLiteral("--- HWINFO: Old hardware ---"));
            type = kDeviceTypeNone;
        } else if (r->reply.Status != 0 || !(info = DecodeHwDesc(r->ReplyBytes()))) {
            platform::DebugLog(QStringLiteral("--- HWINFO: Wrong size (old hardware?) ---"));
        } else {
            type = info->type;
            dialog.DeviceLanguages = info->languages;
            d.MainVersionText = info->mainVersionText;
            d.OviraVersionText = info->oviraVersionText;
            d.LoaderVersionText = info->loaderVersionText;
            platform::DebugLog(QStringLiteral("--- HWINFO: Name: %1, Type: %2 ---")
                                   .arg(info->product)
                                   .arg(QStringLiteral("%1").arg(info->type, 4, 16, QLatin1Char('0')).toUpper()));
            d.lblProduct->setText(info->product);
            d.lblVendor->setText(info->vendor);
            d.lblVersion->setText(QStringLiteral("v. ") + d.MainVersionText);
            // The starter the device's software needs; the dialog's own change.
            dialog.OwnChange = true;
            dialog.chkUseStarterV4->setChecked(info->oviraVersion < kOviraVersionStarter5);
            dialog.OwnChange = false;
        }
        // Stores the device type in the shared settings unless it is None, then applies the
        // edition, language icons and current language again, then goes on to the handshake.
        auto rest = [self, type, disconnectAfter, done] {
            if (!self)
                return;
            TfrmSettings& dialog = self->m_dialog;
            if (type != kDeviceTypeNone) {
                velstra::TSharedSettings s(velstra::SettingsReader::Belvane, dialog.FileDir(), dialog.BarDir());
                if (!s.WriteInteger(BI::Device, type))
                    platform::DebugLog(QStringLiteral("--- HWINFO: the device type could not be stored ---"));
            }
            dialog.ApplyEdition();
            dialog.UpdateLanguageIcons();
            dialog.cbLanguageChange(dialog.cbLanguage->currentIndex());
            self->TestHandshake(disconnectAfter, done);
        };
        // The older network oscilloscope: offer the newer one.
        if (info && SR::ReadBool(SR::UDPscope, false) && type != kDeviceTypeUdpScope) {
            QMessageBox* q = dialog.Question(QStringLiteral("UDP Vantrel"), GetLangText(32), [] {
                SR::WriteBool(SR::UDPscope, false);   // the machine's value; a failure is ignored
            });
            // Whatever the answer, the test goes on with `rest` once the question box has
            // finished.
            connect(q, &QMessageBox::finished, self, [rest](int) { rest(); });
            return;
        }
        rest();
    });
}

void TSettingsDevice::TestHandshake(bool disconnectAfter, TestDone done)
{
    // The handshake reports the link as up even when it is skipped. A failed seed request or a bad
    // status goes straight to finish, and finish also drops the link if the caller asked for that.
    auto seed = TDeviceRequest::Make(velstra::c_zvpHANDSHAKE, QByteArray(), velstra::kHandshakeAnswerSize);
    QPointer<TSettingsDevice> self(this);
    auto finish = [self, disconnectAfter, done] {
        if (!self)
            return;
        if (disconnectAfter)
            self->DropLink();
        done(true);
    };
    m_dialog.RunRequest(seed, [self, seed, finish](int result) {
        if (!self)
            return;
        if (result != 0) {
            platform::DebugLog(QStringLiteral("--- SEED: Old hardware ---"));
            finish();
            return;
        }
        if (seed->reply.Status != 0) {
            platform::DebugLog(QStringLiteral("--- SEED: Status error (old hardware?) ---"));
            finish();
            return;
        }
        // The challenge is at the start of the 256-byte buffer; neither it
        // nor the answer is logged.
        uint8_t answer[velstra::kHandshakeAnswerSize] = {};
        // The answer is computed from the key loaded from the dialog's ini path and the challenge
        // bytes; the answer buffer starts zeroed.
        velstra::ComputeHandshakeAnswer(velstra::LoadHandshakeKey(self->m_dialog.IniPath()), seed->replyData.data(),
                                        answer);
        auto reply = TDeviceRequest::Make(
            velstra::c_zvpHANDSHAKE,
            QByteArray(reinterpret_cast<const char*>(answer), static_cast<qsizetype>(sizeof answer)), 0);
        // The result of sending the answer is not checked; finish runs either way.
        self->m_dialog.RunRequest(reply, [finish](int) { finish(); });
    });
}

// ---- ping ----

void TSettingsDevice::Button2Click()
{
    const QString address = m_dialog.Edit1->text().trimmed();
    // An address that fails the check stops here, before any window or process exists.
    if (!IsPingAddress(address)) {
        ServiceBox(QMessageBox::Warning, GetLangText(155));
        return;
    }
    if (m_ping && m_pingView) {
        // One ping at a time: its window comes to the front.
        m_pingView->raise();
        m_pingView->activateWindow();
        return;
    }
    // The ping runs in a window of its own that shows its output line by
    // line as it comes; the dialog goes on meanwhile. Closing the window
    // ends the ping.
    auto* view = new TfrmTextView(&m_dialog);
    view->setObjectName(QStringLiteral("PingView"));
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->SetCaption(QStringLiteral("Ping ") + address);
    view->txtReply->clear();
    view->lblBytes->clear();
    view->SetColor(m_dialog.palette().color(QPalette::Window));
    auto* p = new QProcess(this);
    p->setObjectName(QStringLiteral("PingProcess"));
    p->setProcessChannelMode(QProcess::MergedChannels);
    m_ping = p;
    m_pingView = view;
    // The output in the system's 8-bit text, a character split between two
    // reads kept for the next one.
    auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::System);
    // Held as a QPointer so that output arriving after the window has closed is dropped.
    QPointer<QPlainTextEdit> out(view->txtReply);
    auto append = [out](const QString& text) {
        if (!out || text.isEmpty())
            return;
        QScrollBar* bar = out->verticalScrollBar();
        // The view scrolls to the end only if the reader was already at the end, so scrolling back
        // to read earlier output is not disturbed.
        const bool atEnd = bar->value() == bar->maximum();
        // Written at the end without moving the reader's cursor or selection.
        QTextCursor end(out->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
        if (atEnd)
            bar->setValue(bar->maximum());
    };
    // Connected with the text view as context, so the connection ends when the window is
    // destroyed.
    connect(p, &QProcess::readyReadStandardOutput, view->txtReply, [p, decoder, append] {
        append(decoder->decode(p->readAllStandardOutput()));
    });
    connect(p, &QProcess::finished, this, [p, decoder, append](int, QProcess::ExitStatus) {
        // Reads what is left after the last readyRead, including any character the decoder was
        // still holding.
        append(decoder->decode(p->readAllStandardOutput()));
        p->deleteLater();
    });
    connect(p, &QProcess::errorOccurred, this, [p, append](QProcess::ProcessError e) {
        // Only a failed start is reported here; other errors end the process, and that path goes
        // through `finished`.
        if (e != QProcess::FailedToStart)
            return;
        append(QStringLiteral("ping: ") + p->errorString() + QLatin1Char('\n'));
        p->deleteLater();
    });
    // Closing the window ends the ping; the process goes once it has ended.
    connect(view, &QDialog::finished, p, [p] {
        // Kills a running ping; the process object is deleted by the `finished` handler that
        // follows.
        if (p->state() != QProcess::NotRunning)
            p->kill();
    });
    view->show();
    view->raise();
    view->activateWindow();
    // The address is one argument; no shell sees it.
    p->start(m_dialog.Options().pingProgram, {QStringLiteral("-c"), QStringLiteral("4"), address});
}

// ---- the device's network settings ----

void TSettingsDevice::btRead_IP_TCPIPClick()
{
    if (m_dialog.Busy())
        return;
    BeginService(true);
    OpenServiceLink();
    // A request with an empty data block reads the device's network configuration.
    auto r = TDeviceRequest::Make(c_zvpNET_CONFIG, QByteArray(), kServiceReplyBuffer);
    QPointer<TSettingsDevice> self(this);
    m_dialog.RunRequest(r, [self, r](int result) {
        if (!self)
            return;
        TSettingsDevice& d = *self;
        if (result != 0) {
            d.EndService();
            d.ServiceBox(QMessageBox::Critical, GetLangText(59));
            return;
        }
        const auto addresses = ParseNetReply(r->ReplyBytes());
        if (!addresses) {
            // Short or unmarked: nothing of it is shown; the link stays until
            // the next service replaces it.
            d.EndService();
            d.ServiceBox(QMessageBox::Critical, GetLangText(59) + QStringLiteral("(2)"));
            return;
        }
        // The three parsed addresses go into eIP_ZV, eIP_PC and eIP_GW, in that order.
        d.eIP_ZV->setText((*addresses)[0]);
        d.eIP_PC->setText((*addresses)[1]);
        d.eIP_GW->setText((*addresses)[2]);
        // Writing becomes possible only after a successful read. Enabling goes through
        // SetEnabledAfterBusy because the dialog is still busy at this point.
        d.m_dialog.SetEnabledAfterBusy(d.btWrite_IP_TCPIP, true);
        d.DropLink();
        d.EndService();
    });
}

void TSettingsDevice::btWrite_IP_TCPIPClick()
{
    if (m_dialog.Busy())
        return;
    BeginService(true);
    OpenServiceLink();
    // The same request code with the edits' addresses as its data block writes the configuration.
    auto r = TDeviceRequest::Make(c_zvpNET_CONFIG, BuildNetBlock(eIP_ZV->text(), eIP_PC->text(), eIP_GW->text()),
                                  kServiceReplyBuffer);
    QPointer<TSettingsDevice> self(this);
    m_dialog.RunRequest(r, [self, r](int result) {
        if (!self)
            return;
        // On failure the link is not dropped here; the next service replaces it.
        if (result != 0) {
            self->EndService();
            self->ServiceBox(QMessageBox::Critical, GetLangText(60));
            return;
        }
        self->DropLink();
        self->EndService();
    });
}

// ---- the device's clock ----

void TSettingsDevice::btReadTimeClick()
{
    if (m_dialog.Busy())
        return;
    ReadTimeThen(nullptr);
}

// `after` runs in all three cases: failure, parsed reply and unparsed reply, after the service has
// ended.
void TSettingsDevice::ReadTimeThen(std::function<void()> after)
{
    BeginService(true);
    OpenServiceLink();
    auto r = TDeviceRequest::Make(c_zvpRTC, QByteArray(), kServiceReplyBuffer);
    QPointer<TSettingsDevice> self(this);
    m_dialog.RunRequest(r, [self, r, after](int result) {
        if (!self)
            return;
        TSettingsDevice& d = *self;
        if (result != 0) {
            d.EndService();
            d.ServiceBox(QMessageBox::Critical, GetLangText(74));
        } else if (const auto clock = ParseClockReply(r->ReplyBytes())) {
            d.eTIME->setText(clock->time);
            d.eDATE->setText(clock->date);
            d.DropLink();
            d.EndService();
        } else {
            d.DropLink();
            d.EndService();
            d.ServiceBox(QMessageBox::Critical, GetLangText(74) + QStringLiteral("(2)"));
        }
        if (after)
            after();
    });
}

void TSettingsDevice::btSetTimeClick()
{
    if (m_dialog.Busy())
        return;
    // A clock supplied in the options takes precedence over the system time.
    const QDateTime now = m_dialog.Options().now ? m_dialog.Options().now() : QDateTime::currentDateTime();
    const QByteArray block = BuildClockBlock(now);
    QPointer<TSettingsDevice> self(this);
    // The question shows the block as text. Busy is checked again in the callback because another
    // service may have started while the question was open.
    m_dialog.Question(QStringLiteral("Belvane"), GetLangText(75) + ClockBlockText(block), [self, block] {
        if (!self || self->m_dialog.Busy())
            return;
        TSettingsDevice& d = *self;
        d.BeginService(true);
        d.OpenServiceLink();
        auto r = TDeviceRequest::Make(c_zvpRTC, block, kServiceReplyBuffer);
        d.m_dialog.RunRequest(r, [self, r](int result) {
            if (!self)
                return;
            // The service ends before either box is shown, so the dialog is no longer busy while
            // the box is open.
            self->EndService();
            if (result != 0) {
                self->ServiceBox(QMessageBox::Critical, GetLangText(76));
                return;
            }
            self->DropLink();
            // After the confirmation box closes, the clock is read back so the fields show the
            // device's new time.
            self->ServiceBox(QMessageBox::Information, GetLangText(77), [self] {
                if (self && !self->m_dialog.Busy())
                    self->ReadTimeThen(nullptr);
            });
        });
    });
}

// ---- service codes ----

void TSettingsDevice::eServiceKeyDown(int key)
{
    // Called from the key filter's timer, so this runs after both halves of the key event are
    // over.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        btServiceClick();
}

void TSettingsDevice::btServiceClick()
{
    if (m_dialog.Busy())
        return;
    const QString code = eService->text();
    // An empty code does nothing, not even the question.
    if (code.isEmpty())
        return;
    QPointer<TSettingsDevice> self(this);
    m_dialog.Question(QStringLiteral("Belvane"), GetLangText(81) + code, [self] {
        if (self && !self->m_dialog.Busy())
            self->SendServiceCode();
    });
}

void TSettingsDevice::SendServiceCode()
{
    BeginService(true);
    OpenServiceLink();
    // The code is converted to CP1250 bytes before it is wrapped in the request.
    auto r = TDeviceRequest::Make(c_zvpSERVICE_CODE, ServiceCodeRequest(platform::ToCp1250(eService->text())),
                                  kServiceCodeReplyBuffer);
    QPointer<TSettingsDevice> self(this);
    m_dialog.RunRequest(r, [self, r](int result) {
        if (!self)
            return;
        TSettingsDevice& d = *self;
        if (result != 0) {
            d.EndService();
            d.ServiceBox(QMessageBox::Critical, GetLangText(82));
            return;
        }
        // The length is capped at the buffer size, so a larger Datalen shows only what the buffer
        // holds.
        const uint32_t length = std::min<uint32_t>(r->reply.Datalen, kServiceCodeReplyBuffer);
        d.DropLink();
        d.EndService();
        // An empty reply gets an information box instead of a text window.
        if (length == 0) {
            d.ServiceBox(QMessageBox::Information, GetLangText(83));
            return;
        }
        auto* view = new TfrmTextView(&d.m_dialog);
        view->setObjectName(QStringLiteral("ServiceReplyView"));
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->txtReply->clear();
        for (const QString& line : ServiceReplyLines(r->ReplyBytes(), length))
            view->txtReply->appendPlainText(line);
        view->lblBytes->setText(QStringLiteral("%1 ").arg(length) + GetLangText(100));
        view->SetColor(d.m_dialog.palette().color(QPalette::Window));
        view->ShowModal();
    });
}

// ---- the content tab ----

void TSettingsDevice::btnRefreshContentClick()
{
    Refresh(nullptr);
}

void TSettingsDevice::Refresh(std::function<void()> after)
{
    if (m_dialog.Busy())
        return;
    // Abort clears this continuation, and RefreshEnd takes it and runs it.
    m_afterRefresh = std::move(after);
    lbContent->clear();
    m_noModules = false;
    for (QLabel* l : {lblSN, lblMainVer, lblOviraVer, lblLoaderVer, lblSpeed})
        l->setText(QStringLiteral("N/A"));
    m_dialog.pbSlowWait->setValue(0);
    m_dialog.lblSlowWait->setText(GetLangText(154));
    m_dialog.ShowSlowWait(true);
    BeginService(false);
    // The tab control stays disabled for the whole refresh; RefreshEnd enables it again.
    m_dialog.PageControl1->setEnabled(false);
    ModuleListValid = false;
    IdentityValid = false;
    QPointer<TSettingsDevice> self(this);
    // The test keeps the link open (disconnectAfter false) so the menu request can use it.
    TestConnection(false, [self](bool linkUp) {
        if (self)
            self->RefreshAfterTest(linkUp);
    });
}

void TSettingsDevice::RefreshAfterTest(bool linkUp)
{
    // A failed connection ends the refresh with -1, which is nonzero, so RefreshEnd treats it as a
    // failure.
    if (!linkUp) {
        RefreshEnd(-1);
        return;
    }
    lblMainVer->setText(MainVersionText);
    lblOviraVer->setText(OviraVersionText);
    lblLoaderVer->setText(LoaderVersionText);
    // A tick source supplied in the options takes precedence over the platform's tick count.
    auto tick = m_dialog.Options().tick ? m_dialog.Options().tick
                                        : std::function<uint32_t()>(&platform::GetTickCount);
    const uint32_t start = tick();
    // The menu image may fill the whole buffer; it is freed with the request.
    auto menu = TDeviceRequest::Make(velstra::c_zvpMENU_DATA, QByteArray(), velstra::c_zvpMAX_DATA);
    QPointer<TSettingsDevice> self(this);
    m_dialog.RunLongRequest(menu, [self, menu, tick, start](int result) {
        if (!self)
            return;
        if (result != 0) {
            self->RefreshEnd(result);
            return;
        }
        TSettingsDevice& d = *self;
        // The unsigned difference tick() - start is still correct if the counter wraps once during
        // the transfer.
        const uint32_t length = std::min<uint32_t>(menu->reply.Datalen, velstra::c_zvpMAX_DATA);
        d.lblSpeed->setText(SpeedText(length, tick() - start));

        velstra::classic::CZV_Menu model;
        model.Notice = [](const QString& caption, const QString& text) {
            platform::DebugLog(caption + QStringLiteral(": ") + text);
        };
        // If parsing fails, only the serial is shown, and ModuleListValid stays false.
        if (model.ParseFile(menu->replyData.data(), static_cast<int>(length)) < 0) {
            d.lblSN->setText(model.Serial);
        } else {
            QStringList items;
            model.MENU_Get_Content(items, IsTestDevice(model.Serial));
            d.m_noModules = items.isEmpty();
            // An empty list gets one placeholder row, and m_noModules lets SetTexts translate that
            // row again.
            if (d.m_noModules)
                items << GetLangText(151);
            d.lbContent->addItems(items);
            d.lblSN->setText(model.Serial);
            QStringList names;
            // The second list, built without the test-device flag, loses its first entry before it
            // becomes ModuleNames.
            model.MENU_Get_Content(names, false);
            if (!names.isEmpty())
                names.removeFirst();
            d.ModuleNames = names;
            d.ModuleListValid = true;
        }
        // Identity is requested even when menu parsing failed. IdentityValid is true only if the
        // request succeeded and the reply is not empty.
        auto identity = TDeviceRequest::Make(c_zvpDEVICE_IDENTITY, QByteArray(), kIdentityBlockSize);
        d.m_dialog.RunRequest(identity, [self, identity](int r) {
            if (!self)
                return;
            self->IdentityValid = r == 0 && identity->reply.Datalen > 0;
            self->IdentityBlock = self->IdentityValid ? identity->ReplyBytes() : QByteArray();
            self->RefreshEnd(0);
        });
    });
}

void TSettingsDevice::RefreshEnd(int result)
{
    // The link is dropped on every outcome, success or failure.
    DropLink();
    // The module check reports a device it could not read in its own words.
    auto after = std::move(m_afterRefresh);
    m_afterRefresh = nullptr;
    // The error box appears only when the refresh failed and no continuation was given; a caller
    // that passed one handles the failure itself.
    if (result != 0 && !after) {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Belvane"), GetLangText(61), QMessageBox::Ok,
                                    &m_dialog);
        box->setObjectName(QStringLiteral("DeviceServiceBox"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() shows the box window-modal to the settings dialog without waiting for it to
        // close.
        box->open();
    }
    m_dialog.PageControl1->setEnabled(true);
    m_dialog.ShowSlowWait(false);
    // The service is ended before the continuation runs, so the continuation can start a new
    // service.
    EndService();
    if (after)
        after();
}

void TSettingsDevice::lbContentDrawItem(QPainter* painter, int index, const QRect& rect)
{
    QListWidgetItem* item = lbContent->item(index);
    // A row index with no item draws nothing.
    if (!item)
        return;
    const QString text = item->text();
    const bool selected = item->isSelected();
    if (!selected)
        painter->fillRect(rect, lbContent->palette().color(QPalette::Base));
    QColor colour = selected ? lbContent->palette().color(QPalette::HighlightedText) : QColor(Qt::black);
    // Entries starting with "(" are drawn grey, even when the row is selected.
    if (text.startsWith(QLatin1Char('(')))
        colour = QColor(0x80, 0x80, 0x80);
    painter->setPen(colour);
    // The clip keeps long text inside the row; the delegate's restore removes the clip afterwards.
    painter->setClipRect(rect);
    painter->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

} // namespace belvane
