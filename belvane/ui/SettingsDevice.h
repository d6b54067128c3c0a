#pragma once
// The settings dialog's device services and the controls they own: the
// connection test with its progress and the device's name (in the
// connection group), the ping button, the hardware page's groups for the
// device's network settings, its clock and the service codes, and the
// content page.
//
// Every service is a chain of timer steps on the window thread: the link's
// connection is watched by a timer, each request goes through the dialog's
// RunRequest or RunLongRequest and its continuation starts the next step.
// The dialog is held busy (its device buttons, Save and Cancel disabled)
// from the first step to the last; questions and boxes never wait.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPainter;
class QDialog;
class QProcess;
class QProgressBar;
class QPushButton;
class QRect;
class QWidget;

namespace belvane {

class TfrmSettings;

class TSettingsDevice : public QObject {
public:
    explicit TSettingsDevice(TfrmSettings& dialog);
    ~TSettingsDevice() override;

    // ---- controls, named as the form names them ----
    // The connection group's test row and device row.
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel *lblConnStatus = nullptr, *lblDevice = nullptr, *lblProduct = nullptr, *lblVendor = nullptr,
           *lblVersion = nullptr;
    // The hardware page: network settings, clock, service codes.
    QGroupBox* GroupBox1 = nullptr;
    QLabel *lblIP_ZV = nullptr, *lblIP_PC = nullptr, *lblIP_GW = nullptr, *Label15 = nullptr;
    QLineEdit *eIP_ZV = nullptr, *eIP_PC = nullptr, *eIP_GW = nullptr;
    QPushButton *btRead_IP_TCPIP = nullptr, *btWrite_IP_TCPIP = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel *lblTIME = nullptr, *lblDATE = nullptr;
    QLineEdit *eTIME = nullptr, *eDATE = nullptr;
    QPushButton *btReadTime = nullptr, *btSetTime = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* lblService = nullptr;
    QLineEdit* eService = nullptr;
    QPushButton* btService = nullptr;
    // The content page.
    QGroupBox* gbDeviceDetails = nullptr;
    QLabel *lblSNLabel = nullptr, *lblMainVerLabel = nullptr, *lblOviraVerLabel = nullptr,
           *lblLoaderVerLabel = nullptr, *lblSpeedLabel = nullptr, *lblModules = nullptr;
    QLabel *lblSN = nullptr, *lblMainVer = nullptr, *lblOviraVer = nullptr, *lblLoaderVer = nullptr,
           *lblSpeed = nullptr;
    QListWidget* lbContent = nullptr;
    QPushButton* btnRefreshContent = nullptr;

    // ---- building: each piece made in its parent; the dialog lays them out ----
    QLayout* MakeTestRow(QWidget* group);     // Button1, ProgressBar1, lblConnStatus, Button2
    QLayout* MakeDeviceRow(QWidget* group);   // lblDevice, lblProduct, lblVendor, lblVersion
    QGroupBox* MakeNetworkGroup(QWidget* page);
    QGroupBox* MakeClockGroup(QWidget* page);
    QGroupBox* MakeServiceGroup(QWidget* page);
    void BuildContentPage(QWidget* page);
    void SetTexts();
    // The buttons a running request disables.
    std::vector<QWidget*> Buttons() const;
    // The state at every showing of the dialog: no connection status and no
    // device's name before a test.
    void Reset();

    // ---- the device's facts, filled by the connection test and the refresh ----
    QString MainVersionText, OviraVersionText, LoaderVersionText;
    // Filled by the content refresh for the device-module update check.
    QStringList ModuleNames;        // the modules without test-device entries and without the first
    bool ModuleListValid = false;
    QByteArray IdentityBlock;       // the reply of command 0x3000 (at most 128 bytes)
    bool IdentityValid = false;

    // ---- handlers ----
    void Button1Click();            // connection test
    void Button2Click();            // ping
    void btRead_IP_TCPIPClick();    // the device's network settings
    void btWrite_IP_TCPIPClick();
    void btReadTimeClick();         // the device's clock
    void btSetTimeClick();
    void btServiceClick();          // service codes
    void eServiceKeyDown(int key);  // Enter sends the code
    void btnRefreshContentClick();  // the device's content
    // Draws one entry of lbContent (grey when it begins with "(").
    void lbContentDrawItem(QPainter* painter, int index, const QRect& rect);

    // The connection test: `done` gets true when the link came up. With
    // `disconnectAfter` false the link stays up for the caller.
    using TestDone = std::function<void(bool linkUp)>;
    void TestConnection(bool disconnectAfter, TestDone done);
    // The content refresh with a step after it instead of the failure box
    // (the device-module check reports a device it could not read itself).
    void Refresh(std::function<void()> after);
    // Whether a service (test, read, write, refresh) is under way.
    bool ServiceRunning() const { return m_serviceRunning; }
    // The dialog closes during a service: its steps still to come are
    // forgotten (the dialog gives up the request and the link itself), and
    // what a connection test showed so far goes.
    void Abort();

private:
    void BeginService(bool waitPanel);
    void EndService();
    void OpenServiceLink();
    void DropLink();
    void ServiceBox(int icon, const QString& text, std::function<void()> closed = nullptr);
    void TestAfterConnect(bool disconnectAfter, TestDone done);
    void TestHandshake(bool disconnectAfter, TestDone done);
    void ReadTimeThen(std::function<void()> after);
    void SendServiceCode();
    void RefreshAfterTest(bool linkUp);
    void RefreshEnd(int result);
    // lblConnStatus: a text of the tables, or blank while a test is under way.
    void ShowConnStatus(int text);

    TfrmSettings& m_dialog;
    // The text lblConnStatus shows (said again when the language changes).
    static constexpr int kNoConnStatus = -1, kTestUnderWay = 0;
    int m_connStatus = kNoConnStatus;
    // lbContent holds the single entry that says the device has no modules.
    bool m_noModules = false;
    bool m_serviceRunning = false;
    bool m_testRunning = false;
    // Counts aborts: a step that was due before one is not taken.
    int m_generation = 0;
    bool m_serviceWaitPanel = false;
    QPointer<QProcess> m_ping;          // the running ping, in its window
    QPointer<QDialog> m_pingView;
    // The step after a refresh (the module check), else none.
    std::function<void()> m_afterRefresh;
};

} // namespace belvane
