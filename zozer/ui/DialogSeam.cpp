#include "zozer/ui/DialogSeam.h"
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace velstra {

namespace {

DialogResponder& Responder()
{
    static DialogResponder responder;
    return responder;
}

// Calls the handler with the answer unless the target was given and is gone.
AnswerHandler Guarded(AnswerHandler handler, QObject* target)
{
    if (!handler)
        return {};
    if (!target)
        return handler;
    QPointer<QObject> guard(target);
    return [handler = std::move(handler), guard](int answer) {
        if (guard)
            handler(answer);
    };
}

// Offers the request to the responder; when it answers, the handler runs
// from the event loop and true is returned.
bool Answered(const TDialogRequest& request, const AnswerHandler& handler)
{
    if (!Responder())
        return false;
    const std::optional<int> answer = Responder()(request);
    if (!answer)
        return false;
    if (handler)
        QTimer::singleShot(0, QCoreApplication::instance(), [handler, a = *answer] { handler(a); });
    return true;
}

} // namespace

QMessageBox* ShowMessageBox(QWidget* parent, const TMessageBoxSpec& spec, AnswerHandler handler, QObject* target)
{
    handler = Guarded(std::move(handler), target);
    if (Answered(TDialogRequest{spec, nullptr}, handler))
        return nullptr;
    auto* box = new QMessageBox(spec.icon, spec.caption, spec.text, spec.buttons, parent);
    box->setObjectName(spec.objectName.isEmpty() ? QStringLiteral("MessageBox") : spec.objectName);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (spec.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(spec.defaultButton);
    // The answer is taken from the button clicked; closing the box another
    // way gives its escape button (or nothing for a box without one).
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, handler, answered](QAbstractButton* button) {
        if (*answered)
            return;
        *answered = true;
        if (handler)
            handler(int(box->standardButton(button)));
    });
    QObject::connect(box, &QDialog::finished, box, [box, handler, answered](int) {
        if (*answered)
            return;
        *answered = true;
        if (handler && box->escapeButton())
            handler(int(box->standardButton(box->escapeButton())));
    });
    box->open();
    return box;
}

bool ShowDialog(QDialog* dialog, AnswerHandler handler, QObject* target)
{
    handler = Guarded(std::move(handler), target);
    TDialogRequest request;
    request.spec.objectName = dialog->objectName();
    request.spec.caption = dialog->windowTitle();
    request.dialog = dialog;
    if (Answered(request, handler))
        return false;
    // One answer per showing: the connection goes with the first finish.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(dialog, &QDialog::finished, dialog, [handler, connection](int result) {
        QObject::disconnect(*connection);
        if (handler)
            handler(result);
    });
    dialog->open();
    return true;
}

TScopedDialogResponder::TScopedDialogResponder(DialogResponder responder)
    : m_previous(std::move(Responder()))
{
    Responder() = std::move(responder);
}

TScopedDialogResponder::~TScopedDialogResponder()
{
    Responder() = std::move(m_previous);
}

} // namespace velstra
