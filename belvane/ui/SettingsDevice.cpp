// The settings dialog's device services: the connection test with the ping
// button, the device's network settings, clock and service codes, and the
// content tab's refresh.
//
// Every service is a chain of timer steps on the window thread: the link's
// connection is watched by a timer, each request goes through RunRequest or
// RunLongRequest and its continuation starts the next step. The dialog is
// held busy (its device buttons, Save and Cancel disabled) from the first
// step to the last; questions and boxes never wait.
#include "belvane/DeviceServices.h"
#include "belvane/Lang.h"
#include "belvane/ui/SettingsForm.h"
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
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>

namespace belvane {

namespace BI = velstra::BelvaneIni;
namespace SR = velstra::SuiteRegistry;

namespace {

constexpr int kContentItemHeight = 13;

// lbContent's entries, drawn by the dialog.
class TContentDelegate : public QStyledItemDelegate {
public:
    explicit TContentDelegate(TfrmSettings* dialog) : QStyledItemDelegate(dialog), m_dialog(dialog) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.color(QPalette::Highlight));
        m_dialog->lbContentDrawItem(painter, index.row(), option.rect);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The entries' fixed height, never less than the font needs.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                     std::max(kContentItemHeight, option.fontMetrics.height()));
    }

private:
    TfrmSettings* m_dialog;
};

// Enter in eService: the key is taken here (the dialog does not see it) and
// the code is sent once the key's events are over, so that the question box
// never receives the same key.
class TServiceKeyFilter : public QObject {
public:
    explicit TServiceKeyFilter(TfrmSettings* dialog) : QObject(dialog), m_dialog(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::KeyPress) {
            QPointer<TfrmSettings> d(m_dialog);
            QTimer::singleShot(0, m_dialog, [d, key] {
                if (d)
                    d->eServiceKeyDown(key);
            });
        }
        return true;
    }

private:
    TfrmSettings* m_dialog;
};

} // namespace

void TfrmSettings::SetUpDeviceServices()
{
    lbContent->setItemDelegate(new TContentDelegate(this));
    lbContent->setUniformItemSizes(true);
    eService->installEventFilter(new TServiceKeyFilter(this));
}

// ---- the service frame ----

void TfrmSettings::BeginService(bool waitPanel)
{
    m_serviceRunning = true;
    m_serviceWaitPanel = waitPanel;
    SetBusy(true);
    if (waitPanel)
        ShowWait(true);
}

void TfrmSettings::EndService()
{
    if (!m_serviceRunning)
        return;
    if (m_serviceWaitPanel)
        ShowWait(false);
    m_serviceWaitPanel = false;
    m_serviceRunning = false;
    SetBusy(false);
}

void TfrmSettings::SetEnabledAfterService(QWidget* w, bool enabled)
{
    for (auto& [saved, state] : m_busySaved)
        if (saved == w) {
            state = enabled;
            return;
        }
    w->setEnabled(enabled);
}

void TfrmSettings::OpenServiceLink()
{
    velstra::classic::TCommLayer* link = CreateLink();
    link->SetRemoteHost(Edit1->text(), m_options.devicePort);
    if (link->Suspended())
        link->Start();
    link->Connect();
}

void TfrmSettings::DropLink()
{
    // The link goes down on its own thread; the next service replaces it.
    if (m_link)
        m_link->Disconnect();
}

void TfrmSettings::ServiceBox(int icon, const QString& text, std::function<void()> closed)
{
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

void TfrmSettings::Button1Click()
{
    if (m_busy)
        return;
    ProgressBar1->setRange(0, 10);
    ProgressBar1->setValue(1);
    ProgressBar1->show();
    lblConnStatus->setText(QStringLiteral("  "));
    lblConnStatus->show();
    for (QLabel* l : {lblDevice, lblProduct, lblVendor, lblVersion})
        l->hide();
    for (QLabel* l : {lblProduct, lblVendor, lblVersion})
        l->clear();
    BeginService(false);
    TestConnection(true, [this](bool) {
        if (!lblProduct->text().isEmpty())
            for (QLabel* l : {lblDevice, lblProduct, lblVendor, lblVersion})
                l->show();
        EndService();
    });
}

void TfrmSettings::TestConnection(bool disconnectAfter, TestDone done)
{
    const bool usbPresent = m_options.usbDriverPresent ? m_options.usbDriverPresent()
                                                       : velstra::classic::TCommLayerUSB::IsUSBDriverPresent();
    if (rbUSB->isChecked() && !usbPresent) {
        lblConnStatus->setText(GetLangText(20));
        ServiceBox(QMessageBox::Critical, GetLangText(25));
        ProgressBar1->setValue(10);
        done(false);
        return;
    }
    OpenServiceLink();
    MainVersionText = QStringLiteral("N/A");
    OviraVersionText = QStringLiteral("N/A");
    QPointer<TfrmSettings> self(this);
    velstra::classic::TCommLayer* link = m_link.get();
    auto afterWait = [self, link, disconnectAfter, done](bool up) {
        if (!self)
            return;
        if (!up || self->m_link.get() != link) {
            self->lblConnStatus->setText(GetLangText(20));
            self->DropLink();
            done(false);
            return;
        }
        self->TestAfterConnect(disconnectAfter, done);
    };
    // Up to ten looks at the link, one per step. The step lives as long as a
    // timer holds it.
    auto step = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weak = step;
    *step = [self, link, afterWait, weak](int attempt) {
        if (!self)
            return;
        self->ProgressBar1->setValue(std::min(attempt, 10));
        if (self->m_link.get() == link && link->IsConnected()) {
            afterWait(true);
        } else if (attempt >= self->m_options.connectAttempts || self->m_link.get() != link) {
            afterWait(false);
        } else if (auto next = weak.lock()) {
            QTimer::singleShot(self->m_options.connectStepMs, self, [next, attempt] { (*next)(attempt + 1); });
        }
    };
    QTimer::singleShot(m_options.connectStepMs, this, [step] { (*step)(1); });
}

void TfrmSettings::TestAfterConnect(bool disconnectAfter, TestDone done)
{
    ProgressBar1->setValue(10);
    lblConnStatus->setText(GetLangText(21));
    auto r = TDeviceRequest::Make(velstra::c_zvpHWINFO, QByteArray(), kHwDescSize);
    QPointer<TfrmSettings> self(this);
    RunRequest(r, [self, r, disconnectAfter, done](int result) {
        if (!self)
            return;
        TfrmSettings& d = *self;
        int type = kDeviceTypeAssumed;
        std::optional<THwInfo> info;
        if (result != 0) {
            platform::DebugLog(QStringLiteral("--- HWINFO: Old hardware ---"));
            type = kDeviceTypeNone;
        } else if (r->reply.Status != 0 || !(info = DecodeHwDesc(r->ReplyBytes()))) {
            platform::DebugLog(QStringLiteral("--- HWINFO: Wrong size (old hardware?) ---"));
        } else {
            type = info->type;
            d.DeviceLanguages = info->languages;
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
            d.OwnChange = true;
            d.chkUseStarterV4->setChecked(info->oviraVersion < kOviraVersionStarter5);
            d.OwnChange = false;
        }
        auto rest = [self, type, disconnectAfter, done] {
            if (!self)
                return;
            TfrmSettings& d = *self;
            if (type != kDeviceTypeNone) {
                velstra::TSharedSettings s(velstra::SettingsReader::Belvane, d.FileDir(), d.m_barDir);
                if (!s.WriteInteger(BI::Device, type))
                    platform::DebugLog(QStringLiteral("--- HWINFO: the device type could not be stored ---"));
            }
            d.ApplyEdition();
            d.UpdateLanguageIcons();
            d.cbLanguageChange(d.cbLanguage->currentIndex());
            d.TestHandshake(disconnectAfter, done);
        };
        // The older network oscilloscope: offer the newer one.
        if (info && SR::ReadBool(SR::UDPscope, false) && type != kDeviceTypeUdpScope) {
            QMessageBox* q = d.Question(QStringLiteral("UDP Vantrel"), GetLangText(32), [] {
                SR::WriteBool(SR::UDPscope, false);   // the machine's value; a failure is ignored
            });
            connect(q, &QMessageBox::finished, self, [rest](int) { rest(); });
            return;
        }
        rest();
    });
}

void TfrmSettings::TestHandshake(bool disconnectAfter, TestDone done)
{
    auto seed = TDeviceRequest::Make(velstra::c_zvpHANDSHAKE, QByteArray(), velstra::kHandshakeAnswerSize);
    QPointer<TfrmSettings> self(this);
    auto finish = [self, disconnectAfter, done] {
        if (!self)
            return;
        if (disconnectAfter)
            self->DropLink();
        done(true);
    };
    RunRequest(seed, [self, seed, finish](int result) {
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
        velstra::ComputeHandshakeAnswer(velstra::LoadHandshakeKey(self->IniPath()), seed->replyData.data(), answer);
        auto reply = TDeviceRequest::Make(
            velstra::c_zvpHANDSHAKE,
            QByteArray(reinterpret_cast<const char*>(answer), static_cast<qsizetype>(sizeof answer)), 0);
        self->RunRequest(reply, [finish](int) { finish(); });
    });
}

// ---- ping ----

void TfrmSettings::Button2Click()
{
    const QString address = Edit1->text().trimmed();
    if (!IsPingAddress(address)) {
        ServiceBox(QMessageBox::Warning, GetLangText(155));
        return;
    }
    if (m_ping)
        return;   // one ping at a time
    auto* p = new QProcess(this);
    p->setObjectName(QStringLiteral("PingProcess"));
    p->setProcessChannelMode(QProcess::MergedChannels);
    m_ping = p;
    QPointer<TfrmSettings> self(this);
    auto show = [self](const QString& text) {
        if (!self)
            return;
        auto* view = new TfrmTextView(self);
        view->setObjectName(QStringLiteral("PingView"));
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowTitle(QStringLiteral("Ping"));
        view->txtReply->setPlainText(text);
        view->lblBytes->clear();
        view->SetColor(self->palette().color(QPalette::Window));
        view->ShowModal();
    };
    connect(p, &QProcess::finished, this, [p, show](int, QProcess::ExitStatus) {
        const QString out = QString::fromLocal8Bit(p->readAll());
        p->deleteLater();
        show(out);
    });
    connect(p, &QProcess::errorOccurred, this, [p, show](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        const QString why = p->errorString();
        p->deleteLater();
        show(QStringLiteral("ping: ") + why);
    });
    // The address is one argument; no shell sees it.
    p->start(m_options.pingProgram, {QStringLiteral("-c"), QStringLiteral("4"), address});
}

// ---- the device's network settings ----

void TfrmSettings::btRead_IP_TCPIPClick()
{
    if (m_busy)
        return;
    BeginService(true);
    OpenServiceLink();
    auto r = TDeviceRequest::Make(c_zvpNET_CONFIG, QByteArray(), kServiceReplyBuffer);
    QPointer<TfrmSettings> self(this);
    RunRequest(r, [self, r](int result) {
        if (!self)
            return;
        TfrmSettings& d = *self;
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
        d.eIP_ZV->setText((*addresses)[0]);
        d.eIP_PC->setText((*addresses)[1]);
        d.eIP_GW->setText((*addresses)[2]);
        d.SetEnabledAfterService(d.btWrite_IP_TCPIP, true);
        d.DropLink();
        d.EndService();
    });
}

void TfrmSettings::btWrite_IP_TCPIPClick()
{
    if (m_busy)
        return;
    BeginService(true);
    OpenServiceLink();
    auto r = TDeviceRequest::Make(c_zvpNET_CONFIG, BuildNetBlock(eIP_ZV->text(), eIP_PC->text(), eIP_GW->text()),
                                  kServiceReplyBuffer);
    QPointer<TfrmSettings> self(this);
    RunRequest(r, [self, r](int result) {
        if (!self)
            return;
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

void TfrmSettings::btReadTimeClick()
{
    if (m_busy)
        return;
    ReadTimeThen(nullptr);
}

void TfrmSettings::ReadTimeThen(std::function<void()> after)
{
    BeginService(true);
    OpenServiceLink();
    auto r = TDeviceRequest::Make(c_zvpRTC, QByteArray(), kServiceReplyBuffer);
    QPointer<TfrmSettings> self(this);
    RunRequest(r, [self, r, after](int result) {
        if (!self)
            return;
        TfrmSettings& d = *self;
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

void TfrmSettings::btSetTimeClick()
{
    if (m_busy)
        return;
    const QDateTime now = m_options.now ? m_options.now() : QDateTime::currentDateTime();
    const QByteArray block = BuildClockBlock(now);
    QPointer<TfrmSettings> self(this);
    Question(QStringLiteral("Belvane"), GetLangText(75) + ClockBlockText(block), [self, block] {
        if (!self || self->m_busy)
            return;
        TfrmSettings& d = *self;
        d.BeginService(true);
        d.OpenServiceLink();
        auto r = TDeviceRequest::Make(c_zvpRTC, block, kServiceReplyBuffer);
        d.RunRequest(r, [self, r](int result) {
            if (!self)
                return;
            self->EndService();
            if (result != 0) {
                self->ServiceBox(QMessageBox::Critical, GetLangText(76));
                return;
            }
            self->DropLink();
            self->ServiceBox(QMessageBox::Information, GetLangText(77), [self] {
                if (self && !self->m_busy)
                    self->ReadTimeThen(nullptr);
            });
        });
    });
}

// ---- service codes ----

void TfrmSettings::eServiceKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        btServiceClick();
}

void TfrmSettings::btServiceClick()
{
    if (m_busy)
        return;
    const QString code = eService->text();
    if (code.isEmpty())
        return;
    QPointer<TfrmSettings> self(this);
    Question(QStringLiteral("Belvane"), GetLangText(81) + code, [self] {
        if (self && !self->m_busy)
            self->SendServiceCode();
    });
}

void TfrmSettings::SendServiceCode()
{
    BeginService(true);
    OpenServiceLink();
    auto r = TDeviceRequest::Make(c_zvpSERVICE_CODE, ServiceCodeRequest(platform::ToCp1250(eService->text())),
                                  kServiceCodeReplyBuffer);
    QPointer<TfrmSettings> self(this);
    RunRequest(r, [self, r](int result) {
        if (!self)
            return;
        TfrmSettings& d = *self;
        if (result != 0) {
            d.EndService();
            d.ServiceBox(QMessageBox::Critical, GetLangText(82));
            return;
        }
        const uint32_t length = std::min<uint32_t>(r->reply.Datalen, kServiceCodeReplyBuffer);
        d.DropLink();
        d.EndService();
        if (length == 0) {
            d.ServiceBox(QMessageBox::Information, GetLangText(83));
            return;
        }
        auto* view = new TfrmTextView(&d);
        view->setObjectName(QStringLiteral("ServiceReplyView"));
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->txtReply->clear();
        for (const QString& line : ServiceReplyLines(r->ReplyBytes(), length))
            view->txtReply->appendPlainText(line);
        view->lblBytes->setText(QStringLiteral("%1 ").arg(length) + GetLangText(100));
        view->SetColor(d.palette().color(QPalette::Window));
        view->ShowModal();
    });
}

// ---- the content tab ----

void TfrmSettings::btnRefreshContentClick()
{
    if (m_busy)
        return;
    lbContent->clear();
    for (QLabel* l : {lblSN, lblMainVer, lblOviraVer, lblLoaderVer, lblSpeed})
        l->setText(QStringLiteral("N/A"));
    pbSlowWait->setValue(0);
    lblSlowWait->setText(GetLangText(154));
    ShowSlowWait(true);
    BeginService(false);
    PageControl1->setEnabled(false);
    ModuleListValid = false;
    IdentityValid = false;
    QPointer<TfrmSettings> self(this);
    TestConnection(false, [self](bool linkUp) {
        if (self)
            self->RefreshAfterTest(linkUp);
    });
}

void TfrmSettings::RefreshAfterTest(bool linkUp)
{
    if (!linkUp) {
        RefreshEnd(-1);
        return;
    }
    lblMainVer->setText(MainVersionText);
    lblOviraVer->setText(OviraVersionText);
    lblLoaderVer->setText(LoaderVersionText);
    auto tick = m_options.tick ? m_options.tick : std::function<uint32_t()>(&platform::GetTickCount);
    const uint32_t start = tick();
    // The menu image may fill the whole buffer; it is freed with the request.
    auto menu = TDeviceRequest::Make(velstra::c_zvpMENU_DATA, QByteArray(), velstra::c_zvpMAX_DATA);
    QPointer<TfrmSettings> self(this);
    RunLongRequest(menu, [self, menu, tick, start](int result) {
        if (!self)
            return;
        if (result != 0) {
            self->RefreshEnd(result);
            return;
        }
        TfrmSettings& d = *self;
        const uint32_t length = std::min<uint32_t>(menu->reply.Datalen, velstra::c_zvpMAX_DATA);
        d.lblSpeed->setText(SpeedText(length, tick() - start));

        velstra::classic::CZV_Menu model;
        model.Notice = [](const QString& caption, const QString& text) {
            platform::DebugLog(caption + QStringLiteral(": ") + text);
        };
        if (model.ParseFile(menu->replyData.data(), static_cast<int>(length)) < 0) {
            d.lblSN->setText(model.Serial);
        } else {
            QStringList items;
            model.MENU_Get_Content(items, IsTestDevice(model.Serial));
            if (items.isEmpty())
                items << GetLangText(151);
            d.lbContent->addItems(items);
            d.lblSN->setText(model.Serial);
            QStringList names;
            model.MENU_Get_Content(names, false);
            if (!names.isEmpty())
                names.removeFirst();
            d.ModuleNames = names;
            d.ModuleListValid = true;
        }
        auto identity = TDeviceRequest::Make(c_zvpDEVICE_IDENTITY, QByteArray(), kIdentityBlockSize);
        d.RunRequest(identity, [self, identity](int r) {
            if (!self)
                return;
            self->IdentityValid = r == 0 && identity->reply.Datalen > 0;
            self->IdentityBlock = self->IdentityValid ? identity->ReplyBytes() : QByteArray();
            self->RefreshEnd(0);
        });
    });
}

void TfrmSettings::RefreshEnd(int result)
{
    DropLink();
    // The module check reports a device it could not read in its own words.
    auto after = std::move(m_afterRefresh);
    m_afterRefresh = nullptr;
    if (result != 0 && !after) {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Belvane"), GetLangText(61), QMessageBox::Ok,
                                    this);
        box->setObjectName(QStringLiteral("DeviceServiceBox"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    PageControl1->setEnabled(true);
    ShowSlowWait(false);
    EndService();
    if (after)
        after();
}

void TfrmSettings::lbContentDrawItem(QPainter* painter, int index, const QRect& rect)
{
    QListWidgetItem* item = lbContent->item(index);
    if (!item)
        return;
    const QString text = item->text();
    const bool selected = item->isSelected();
    if (!selected)
        painter->fillRect(rect, lbContent->palette().color(QPalette::Base));
    QColor colour = selected ? lbContent->palette().color(QPalette::HighlightedText) : QColor(Qt::black);
    if (text.startsWith(QLatin1Char('(')))
        colour = QColor(0x80, 0x80, 0x80);
    painter->setPen(colour);
    painter->setClipRect(rect);
    painter->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

} // namespace belvane
