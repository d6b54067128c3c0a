// Belvane, the suite's launcher bar.
//
// Started under its update name ("BelvaneUpdated", any letter case) it only
// finishes a fast self-update: it copies itself over "Belvane", says so in a
// box, starts "Belvane" and ends (exit code 0; 1 when the copy failed).
// Otherwise it removes a leftover "BelvaneUpdated" and shows the bar.
#include "belvane/DeviceSearch.h"
#include "belvane/SelfUpdate.h"
#include "belvane/ui/Form1.h"
#include "belvane/ui/SettingsForm.h"
#include "belvane/ui/TextView.h"
#include "belvane/ui/UpdateFinish.h"
#include "belvane/ui/WizardForm.h"
#include "common/ThreadMessaging.h"
#include "platform/paths.h"
#include "platform/process.h"
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Belvane"));

    const QString own = platform::ProgramFilePath();
    if (belvane::IsUpdatedName(QFileInfo(own).fileName())) {
        const belvane::TUpdateFinish result = belvane::FinishFastUpdate(own);
        int exitCode = 1;
        belvane::ShowUpdateFinish(
            result,
            [](const QString& program, const QStringList& args, const QString& dir) {
                return platform::StartProgram(program, args, dir);
            },
            [&exitCode](int code) {
                exitCode = code;
                QCoreApplication::exit(code);
            });
        app.exec();
        return exitCode;
    }
    belvane::RemoveLeftoverUpdate(platform::ProgramDir());

    velstra::ThreadMessaging::Init();
    int exitCode = 0;
    try {
        belvane::TForm1 form1;
        belvane::TfrmTextView frmTextView;
        belvane::TfrmSettings frmSettings;
        belvane::InstallSettingsDialog(form1, frmSettings);
        belvane::TfrmWizard frmWizard(belvane::TWizardOptions(), &form1);
        belvane::InstallUpdaterDialog(form1, frmWizard);
        form1.show();
        exitCode = app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Belvane"), QString::fromLocal8Bit(e.what()));
        exitCode = 1;
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Belvane"), QStringLiteral("Unexpected error"));
        exitCode = 1;
    }
    // A device search left by a closed found-devices dialog ends before the
    // program does (its windows are gone already).
    belvane::TDeviceSearch::WaitForDetached(60000);
    velstra::ThreadMessaging::Done();
    return exitCode;
}
