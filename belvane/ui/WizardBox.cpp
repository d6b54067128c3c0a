/*
 * Makes plain-text OK message boxes that free themselves when closed. WizardBoxSink wraps them in
 * a MessageSink that may be called from any thread: away from the GUI thread the showing is queued
 * onto the application's thread. Boxes are shown with show(), so the sink never blocks its caller.
 */
#include "belvane/ui/WizardBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>

namespace belvane {

QMessageBox* CreateWizardBox(QWidget* parent, const QString& caption, const QString& text)
{
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("WizardBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(caption);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setIcon(QMessageBox::NoIcon);
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    ok->setObjectName(QStringLiteral("btnOK"));
    box->setDefaultButton(ok);
    // With a parent, only that window is blocked; without one, the whole application is.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

MessageSink WizardBoxSink(QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    // hadParent tells a parent that has since been deleted (the QPointer is now null) apart from
    // no parent at all, so a message for a closed window is dropped instead of shown
    // application-modal.
    const bool hadParent = parent != nullptr;
    return [owner, hadParent](const QString& caption, const QString& text) {
        auto show = [owner, hadParent, caption, text] {
            if (hadParent && !owner)
                return;  // the window went away meanwhile
            CreateWizardBox(owner.data(), caption, text)->show();
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // Widgets may only be made on the GUI thread; from any other thread the lambda is queued
        // to the application object, which lives there. Without an application nothing is shown.
        if (QThread::currentThread() == app->thread())
            show();
        else
            QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
    };
}

} // namespace belvane
