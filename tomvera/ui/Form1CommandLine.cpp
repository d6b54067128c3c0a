// The starters' print requests: Tomvera started with a print switch and a
// file prints the file and ends, without the user working in the window.
#include "common/ui/DialogSeam.h"
#include "platform/debuglog.h"
#include "tomvera/Lang.h"
#include "tomvera/PrintRequest.h"
#include "tomvera/ui/CZV_Print.h"
#include "tomvera/ui/Form1.h"
#include "tomvera/ui/PrintPreview.h"
#include "tomvera/ui/Verbosity.h"
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPrinter>
#include <exception>
#include <memory>
#include <utility>

namespace tomvera {

namespace {

// The road's last steps: the file goes when asked to (not after a failed
// print: it can be printed again), then the exit code.
std::function<void(int, bool)> Finisher(const PrintRequest& request, std::function<void(int)> exitWith)
{
    return [file = request.file, deleteAfter = request.deleteAfter, exitWith = std::move(exitWith)](int code,
                                                                                                 bool failed) {
        if (deleteAfter && !failed && !QFile::remove(file) && QFileInfo::exists(file))
            platform::DebugLog(QStringLiteral("Archive: %1 could not be deleted").arg(file));
        if (exitWith)
            exitWith(code);
    };
}

} // namespace

bool TForm1::CommandLineRoad(const QStringList& arguments, std::function<void(int exitCode)> exitWith)
{
    const PrintRequest request = ParsePrintRequest(arguments);
    if (!request.PrintsAnything())
        return false;
    m_writeSettingsOnClose = false;

    if (!QFileInfo(request.file).isFile()) {
        velstra::TMessageBoxSpec box;
        box.text = GetLangText(148).replace(QStringLiteral("%s"), request.file);
        box.caption = GetLangText(0);
        box.icon = QMessageBox::Warning;
        box.objectName = QStringLiteral("FileMissing");
        velstra::ShowMessageBox(nullptr, box, [exitWith](int) {
            if (exitWith)
                exitWith(1);
        }, this);
        return true;
    }

    // The starter's copy stays in place while it is printed; the hold ends
    // with the road.
    m_printFileHold = std::make_unique<PrintFileHold>(request.file);
    QPointer<TForm1> form(this);
    const std::function<void(int, bool)> finish = [form, ended = Finisher(request, std::move(exitWith))](
                                                      int code, bool failed) {
        if (form)
            form->m_printFileHold.reset();
        ended(code, failed);
    };
    // The file is printed once the display flags are settled.
    auto print = [this, request, finish] {
        CurrentFile = request.file;
        if (request.IsCarsList()) {
            PrintCarsRoad(request, finish);
            return;
        }
        m_printEnded = [finish](bool ok) { finish(ok ? 0 : 1, !ok); };
        ShowRecord(request.file);
        if (request.fastPrint)
            mnuPrintNowClick();
        else
            mnuPrintWithPrevClick();
    };
    if (!request.AsksDisplayFlags()) {
        print();
        return true;
    }
    frmVerbosity->SetSettingsFolder(SettingsFolder);
    velstra::ShowDialog(frmVerbosity, [this, finish, print](int result) {
        if (result != QDialog::Accepted) {
            finish(1, false);
            return;
        }
        Renderer.LoadSettings();
        print();
    }, this);
    return true;
}

void TForm1::PrintCarsRoad(const PrintRequest& request, std::function<void(int, bool)> finish)
{
    QPointer<TForm1> self(this);
    // The error box of the car list: the printer object goes, exit code 1.
    auto fail = [self, finish](const QString& message) {
        if (!self)
            return;
        self->m_printJob.reset();
        self->m_printer.reset();
        velstra::TMessageBoxSpec box;
        box.text = GetLangText(196) + QStringLiteral(":\n") + message;
        box.caption = GetLangText(0);
        box.icon = QMessageBox::Critical;
        box.objectName = QStringLiteral("PrintError");
        velstra::ShowMessageBox(self, box, [finish](int) { finish(1, true); }, self);
    };
    PrintDialog(this, Printer(), [self, request, finish, fail](bool accepted) {
        if (!self)
            return;
        if (!accepted) {
            finish(1, false);
            return;
        }
        TForm1& form = *self;
        try {
            auto job = std::make_unique<CZV_Print>(*form.frmPrint, form.Renderer);
            job->SuiteFolder = form.SuiteFolder;
            job->ProgramFolder = form.m_options.programDir;
            job->WebText = form.WebAddress;
            job->PrintCarsList(request.file, &form.Printer());
            form.m_printJob = std::move(job);
        } catch (const std::exception& e) {
            fail(QString::fromLocal8Bit(e.what()));
            return;
        }
        // A failure in the preview (printing) ends the road the same way.
        auto failed = std::make_shared<bool>(false);
        auto windowGuard = std::move(form.frmPrint->Guard);
        form.frmPrint->Guard = [self, failed, fail](const std::function<void()>& handler) {
            try {
                handler();
            } catch (const std::exception& e) {
                if (std::exchange(*failed, true) || !self)
                    return;
                // Closing the preview puts the window's guard back, which
                // frees this one: what it needs is taken first.
                const auto failNow = fail;
                const QString message = QString::fromLocal8Bit(e.what());
                self->frmPrint->reject();
                failNow(message);
            }
        };
        velstra::ShowDialog(form.frmPrint, [self, finish, failed, windowGuard](int) {
            if (self) {
                self->frmPrint->Guard = windowGuard;
                if (!*failed)
                    self->m_printJob.reset();
            }
            if (!*failed)
                finish(0, false);
        }, &form);
    });
}

} // namespace tomvera
