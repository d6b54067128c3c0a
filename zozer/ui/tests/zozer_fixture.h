#pragma once
// A Zozer main window with its forms on a suite folder of its own, in an
// isolated home (its own lock folder), with every box and dialog answered
// in-process and recorded.
#include "testsupport/testsupport_ui.h"
#include "tools/devsim/server.h"
#include "zozer/ui/AboutBox.h"
#include "zozer/ui/DebugForm.h"
#include "common/ui/DialogSeam.h"
#include "zozer/ui/GuiControl.h"
#include "zozer/ui/MainForm.h"
#include "zozer/ui/VisualSet.h"
#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace zozertest {

using testsupport::PumpUntil;

// A suite folder with a Belvane.ini and, when given, a Zozer.ini.
class Suite {
public:
    explicit Suite(const QByteArray& belvane, const QByteArray& zozer = {})
    {
        testsupport::WriteFileBytes(path() + QStringLiteral("Belvane.ini"), belvane);
        if (!zozer.isNull()) {
            QDir().mkpath(path() + QStringLiteral("Zozer"));
            testsupport::WriteFileBytes(path() + QStringLiteral("Zozer/Zozer.ini"), zozer);
        }
    }
    QString path() const { return m_dir.path() + QLatin1Char('/'); }
    QString zozerIni() const { return path() + QStringLiteral("Zozer/Zozer.ini"); }

private:
    QTemporaryDir m_dir;
};

inline QByteArray BelvaneIni(int language, const char* extra = "")
{
    return QByteArray("[Zarvo]\r\nip=127.0.0.1\r\nlanguage=") + QByteArray::number(language) + "\r\n" + extra;
}

// Records every box and dialog and answers it: boxes with OK (or the
// button the test chose), dialogs with the chosen result.
class Answers {
public:
    Answers()
        : m_responder([this](const velstra::TDialogRequest& r) -> std::optional<int> {
            requests.push_back(r);
            if (r.dialog) {
                if (onDialog)
                    onDialog(r.dialog);
                return dialogAnswer;
            }
            if (onBox)
                return onBox(r);
            return int(QMessageBox::Ok);
        })
    {
    }
    int count(const QString& objectName) const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.spec.objectName == objectName ? 1 : 0;
        return n;
    }
    const velstra::TDialogRequest* find(const QString& objectName) const
    {
        for (const auto& r : requests)
            if (r.spec.objectName == objectName)
                return &r;
        return nullptr;
    }
    std::vector<velstra::TDialogRequest> requests;
    std::function<void(QDialog*)> onDialog;
    // Answers a box (the button), or nothing to show it; OK when unset.
    std::function<std::optional<int>(const velstra::TDialogRequest&)> onBox;
    int dialogAnswer = QDialog::Accepted;

private:
    velstra::TScopedDialogResponder m_responder;
};

// The program's forms, as its entry makes them.
class Program {
public:
    explicit Program(const Suite& suite, zozer::TfrmMainOptions options = {}, uint16_t port = 0)
    {
        options.suiteDir = suite.path();
        if (port)
            options.port = QString::number(port);
        options.stableCount = 20;
        main = std::make_unique<zozer::TfrmMain>(options);
        debug = std::make_unique<zozer::TfrmDebug>();
        about = std::make_unique<zozer::TAboutBox>(main.get());
        visualSet = std::make_unique<zozer::TfrmVisualSet>(main.get());
        logMeta = std::make_unique<zozer::TfrmLogMeta>(main.get());
        main->SetForms(debug.get(), about.get(), visualSet.get(), logMeta.get());
        main->show();
    }
    ~Program()
    {
        logMeta.reset();
        visualSet.reset();
        about.reset();
        debug.reset();
        main.reset();
    }
    zozer::TGUI_Control* gui() const { return main->GuiControl(); }
    zozer::TAppControl* app() const { return main->AppControl(); }
    // Closes the window as the user does and waits for the close to finish.
    bool Close(int timeoutMs = 30000)
    {
        main->close();
        return PumpUntil([&] { return main->CloseFinished() && !main->isVisible(); }, timeoutMs);
    }

    std::unique_ptr<zozer::TfrmMain> main;
    std::unique_ptr<zozer::TfrmDebug> debug;
    std::unique_ptr<zozer::TAboutBox> about;
    std::unique_ptr<zozer::TfrmVisualSet> visualSet;
    std::unique_ptr<zozer::TfrmLogMeta> logMeta;
};

inline std::unique_ptr<devsim::Server> Simulator()
{
    devsim::Options options;
    options.scopeMainModule = true;
    auto s = std::make_unique<devsim::Server>(options);
    EXPECT_TRUE(s->start(0)) << s->errorText().toStdString();
    return s;
}

// A port where nothing answers.
inline uint16_t DeadPort()
{
    return testsupport::RefusedPort();
}

} // namespace zozertest
