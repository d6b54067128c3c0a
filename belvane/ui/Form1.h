#pragma once
// TForm1, the launcher bar: a small window with eight picture buttons that
// start the suite's programs, open the workshop-data page and (once they
// exist) the settings and updater dialogs, a status bar that shows the hint
// of the button under the mouse, and the local request server.
//
// The bar finds the suite folder once, when it is built, and reads
// Belvane.ini there afresh for every setting it needs. A failure to start a
// program or open a page is shown in a box that does not block the bar or
// the request server.
#include "belvane/BarLayout.h"
#include "belvane/Launcher.h"
#include "belvane/RequestServer.h"
#include "belvane/ui/FramePlacement.h"
#include "common/SharedSettings.h"
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QMessageBox;
class QStatusBar;

namespace belvane {

class TPictureButton;

struct TBarOptions {
    QString barDir;                   // the bar's folder (empty: the program's folder)
    bool startRequestServer = true;
    quint16 requestPort = TRequestServer::kDefaultPort;   // 0: any free port
    int requestIdleTimeoutMs = TRequestServer::kIdleTimeoutMs;
    QString webOpener;                // the page opener (empty: xdg-open)
};

// The bar's colours: the maker's sky blue and the edition's dark red.
inline constexpr QRgb kBarSkyBlue = 0xFFA6CAF0;   // RGB 166, 202, 240
inline constexpr QRgb kBarEditionRed = 0xFFBD0000; // RGB 189, 0, 0

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(const TBarOptions& options = TBarOptions(), QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the form names them.
    QStatusBar* StatusBar1 = nullptr;
    TPictureButton* btnStarter = nullptr;
    TPictureButton* btnZozer = nullptr;
    TPictureButton* btnArchive = nullptr;
    TPictureButton* btnWorkshop = nullptr;
    TPictureButton* btnSettings = nullptr;
    TPictureButton* btnExit = nullptr;
    TPictureButton* btnUpdate = nullptr;
    TPictureButton* btnEOBD = nullptr;

    // The dialogs of the settings and of the updater launcher are opened
    // through these; until one is given its button is disabled. The
    // settings dialog gets the bar's colour and calls `closed` when it
    // closes (the bar then applies the look and the language again); the
    // updater launcher gets the edition flag and the device address.
    using SettingsDialogFn = std::function<void(TForm1* bar, const QColor& colour, std::function<void()> closed)>;
    using UpdaterDialogFn = std::function<void(TForm1* bar, bool edition, const QString& address)>;
    void SetSettingsDialog(SettingsDialogFn dialog);
    void SetUpdaterDialog(UpdaterDialogFn dialog);
    // What closing the bar does after saving its position (default: the
    // application ends).
    void SetQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

    // "Velstra", 49 blanks, "Belvane v" and the program version.
    static QString Caption();

    const QString& SuiteDir() const { return m_suiteDir; }
    bool Edition() const { return m_edition; }
    QColor BarColor() const { return m_colour; }
    TLauncher& Launcher() { return m_launcher; }
    TRequestServer& RequestServer() { return m_server; }
    // The settings as the bar reads them (Belvane.ini in its suite folder).
    velstra::TSharedSettings Settings() const;

    // Starts a program file; a missing one (or one that cannot run) gets
    // the error box with the path.
    TRunResult RunProgram(const QString& path);
    // Opens a web page; one that is refused or cannot be opened gets the
    // error box with the address.
    TOpenResult OpenWebPage(const QString& address);

    void ArrangeButtons();
    void ApplyEdition();
    void ApplyLanguage();

    // Handlers.
    void FormShow();
    void FormClose();
    void btnStarterClick();
    void btnZozerClick();
    void btnArchiveClick();
    void btnWorkshopClick();
    void btnSettingsClick();
    void btnExitClick();
    void btnUpdateClick();
    void btnEOBDClick();
    void tcpServerExecute(TBarRequest request);

    // Shows the bar placed where FormShow puts it.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void InitSuiteDir();
    void SavePosition();
    void StartRequestServer(const TBarOptions& options);
    // An ownerless error box ("Error"), shown without waiting; none more
    // while one with the same text is showing or waiting. A box shows once
    // the one before it is closed, so they come in the order of their causes.
    // A long path in the text wraps (velstra::SetBoxText).
    QMessageBox* ShowErrorBox(const QString& text);

    TFramePlacer* m_placer = nullptr;
    // What FormShow found for the placement: the saved frame edges and the
    // work area of the screen.
    std::optional<int> m_placeTop, m_placeLeft;
    QRect m_placeArea;
    TLauncher m_launcher;
    TStartGate m_starting;
    TRequestServer m_server;
    QString m_suiteDir;
    bool m_edition = false;
    QColor m_colour;
    std::function<void()> m_quit;
    SettingsDialogFn m_settingsDialog;
    UpdaterDialogFn m_updaterDialog;
    std::vector<QPointer<QMessageBox>> m_errorBoxes;
};

} // namespace belvane
