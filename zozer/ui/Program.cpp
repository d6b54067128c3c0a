/*
 * Builds Zozer's forms inside one try block, gives the main window pointers to the other forms,
 * runs the Qt message loop and shows any exception in an error box that has no owner.
 */
#include "zozer/ui/Program.h"
#include "zozer/ui/AboutBox.h"
#include "zozer/ui/DebugForm.h"
#include "zozer/ui/VisualSet.h"
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <exception>

namespace zozer {

namespace {

// The application's exception display: an error box without owner.
void ShowException(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zozer"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int RunZozer(const TfrmMainOptions& options, bool showDebug)
{
    int exitCode = 0;
    try {
        // Locals are destroyed in reverse order, so the forms whose parent is frmMain go before it
        // does at the end of the try block.
        TfrmMain frmMain(options);
        TfrmDebug frmDebug;
        TAboutBox aboutBox(&frmMain);
        TfrmVisualSet frmVisualSet(&frmMain);
        TfrmLogMeta frmLogMeta(&frmMain);
        frmMain.SetForms(&frmDebug, &aboutBox, &frmVisualSet, &frmLogMeta);
        frmMain.show();
        if (showDebug) {
            frmMain.cbDebug->setChecked(true);
            frmMain.cbDebugClick();
        }
        exitCode = QApplication::exec();
        // A non-negative code that the main window asked for replaces the message loop's own
        // result.
        if (frmMain.RequestedExitCode() >= 0)
            exitCode = frmMain.RequestedExitCode();
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // An exception that is not a std::exception carries no text, so the box opens empty and
        // the exit code keeps its earlier value.
        ShowException(QString());
    }
    return exitCode;
}

} // namespace zozer
