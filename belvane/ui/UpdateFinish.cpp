/*
 * Shows the box that ends a fast update and, once the user closes it, runs the follow-up. A
 * success box names the suite build date; an error box is shown otherwise. Closing a success box
 * starts the updated bar, then `done` gets the exit code.
 */
#include "belvane/ui/UpdateFinish.h"
#include "belvane/BuildDate.h"
#include "common/Common_utils.h"
#include <QFileInfo>
#include <QMessageBox>

namespace belvane {

using velstra::LOG_ERROR;
using velstra::LOG_INFO;
using velstra::LOG_WARNING;

QMessageBox* ShowUpdateFinish(const TUpdateFinish& result, const TLauncher::StartFn& start,
                              std::function<void(int exitCode)> done)
{
    // Neither box has a parent, so each is a top-level window.
    auto* box = result.copied
                    ? new QMessageBox(QMessageBox::Information, QString::fromUtf8(kUpdateDoneCaption),
                                      QString::fromUtf8(kUpdateDoneText) + FormatBuildDate(SuiteBuildDate),
                                      QMessageBox::Ok)
                    : new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kUpdateFailedCaption),
                                      QString::fromUtf8(kUpdateFailedText), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("UpdateBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is the connection's context, so the handler goes with it; result, start and done are
    // copied, as the box outlives this call.
    QObject::connect(box, &QMessageBox::finished, box, [result, start, done](int) {
        int code = 1;
        if (result.copied) {
            code = 0;
            const QFileInfo target(result.target);
            // A missing or failing start is only logged; the exit code stays 0 because the copy
            // itself succeeded.
            if (!start || !start(target.absoluteFilePath(), QStringList(), target.absolutePath()))
                VLOG(LOG_ERROR, QStringLiteral("UPDATE"), "TForm1::TForm1",
                     QStringLiteral("The updated bar could not be started: ") + result.target);
        }
        if (done)
            done(code);
    });
    box->open();
    // The box deletes itself when closed, so the pointer is only valid until then.
    return box;
}

} // namespace belvane
