#include "common/ui/DialogSeam.h"
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTimer>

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

void FitWholeTitle(QMessageBox* box)
{
    // Qt adds the display name, when the program has set one, to every
    // window title it hands to the window system.
    QString title = box->windowTitle();
    const QString app = QGuiApplication::applicationDisplayName();
    if (!app.isEmpty() && app != QCoreApplication::applicationName() && !title.endsWith(app))
        title += (title.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + app;
    QFont bold = box->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // A window manager centres the title between the title bar's icon and
    // its three buttons (a line high each): the buttons' room on both sides,
    // and the gaps.
    const int need = fm.horizontalAdvance(title) + 9 * fm.height();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || !box->layout())
        return;
    box->layout()->activate();
    const int have = box->layout()->totalMinimumSize().width();
    if (have < need)
        label->setMinimumWidth(label->minimumSizeHint().width() + need - have);
}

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
    FitWholeTitle(box);
    // The answer is the button clicked (Escape and the close box click the
    // box's escape button); a box closed without any click answers as its
    // escape button would: Cancel, else No, else OK.
    QObject::connect(box, &QDialog::finished, box, [box, handler](int) {
        if (!handler)
            return;
        if (QAbstractButton* clicked = box->clickedButton()) {
            handler(int(box->standardButton(clicked)));
            return;
        }
        for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok})
            if (box->standardButtons() & b) {
                handler(int(b));
                return;
            }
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
