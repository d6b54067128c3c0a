#include "pivotra/ui/DialogHelper.h"
#include "common/ui/DialogSeam.h"
#include "pivotra/Lang.h"
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace pivotra {

namespace {

QPointer<QWidget> g_mainForm;
bool g_mainFormSet = false;

// Texts of the buttons in the current language.
constexpr int kTextOk = 169;
constexpr int kTextYes = 184;
constexpr int kTextNo = 185;
constexpr int kTextCancel = 66;

struct KindLook {
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

KindLook LookOf(int kind)
{
    switch (kind) {
    case DIALOG_INFORMATION:
        return {QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok};
    case DIALOG_ERROR:
        return {QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok};
    case DIALOG_WARNING:
        return {QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok};
    case DIALOG_CONFIRMATION:
        return {QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
    case DIALOG_WARNING_YES_NO:
        return {QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    case DIALOG_WARNING_YES_NO_CANCEL:
        return {QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No};
    default:
        return {QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok};
    }
}

// Object names of the buttons, for tests and accessibility.
void NameButtons(QMessageBox* box)
{
    const struct {
        QMessageBox::StandardButton button;
        const char* name;
        int text;
    } rows[] = {
        {QMessageBox::Ok, "btnOK", kTextOk},
        {QMessageBox::Yes, "btnYes", kTextYes},
        {QMessageBox::No, "btnNo", kTextNo},
        {QMessageBox::Cancel, "btnCancel", kTextCancel},
    };
    for (const auto& r : rows) {
        if (QAbstractButton* b = box->button(r.button)) {
            b->setObjectName(QLatin1String(r.name));
            b->setText(GetLangText(r.text));
        }
    }
}

// The window itself, or the one it belongs to, when it is shown and stays
// while a box is open; a box or a file dialog goes away on its own.
QWidget* LastingWindow(QWidget* w)
{
    while (w) {
        w = w->window();
        if (w->isVisible() && !qobject_cast<QMessageBox*>(w) && !qobject_cast<QFileDialog*>(w))
            return w;
        w = w->parentWidget();
    }
    return nullptr;
}

} // namespace

QWidget* MessageDialogOwner(QObject* target)
{
    for (QObject* o = target; o; o = o->parent()) {
        if (auto* w = qobject_cast<QWidget*>(o)) {
            if (QWidget* window = LastingWindow(w))
                return window;
            break;
        }
    }
    if (QWidget* window = LastingWindow(QApplication::activeModalWidget()))
        return window;
    if (QWidget* window = LastingWindow(QApplication::activeWindow()))
        return window;
    return MainForm();
}

void SetMainForm(QWidget* form)
{
    g_mainForm = form;
    g_mainFormSet = form != nullptr;
}

QWidget* MainForm()
{
    return g_mainForm.data();
}

bool HasMainForm()
{
    return g_mainFormSet && !g_mainForm.isNull();
}

TCloseDialogHandler::TCloseDialogHandler(std::function<void(int)> handler, QObject* target)
    : m_handler(std::move(handler)), m_target(target), m_hasTarget(target != nullptr)
{
}

void TCloseDialogHandler::Invoke(int modalResult)
{
    if (!m_handler || (m_hasTarget && m_target.isNull()))
        return;
    int answer = 0;
    switch (modalResult) {
    case QMessageBox::Yes:
    case QMessageBox::Ok:
        answer = ANSWER_YES;
        break;
    case QMessageBox::No:
        answer = ANSWER_NO;
        break;
    case QMessageBox::Cancel:
        answer = ANSWER_CANCEL;
        break;
    default:
        return;
    }
    m_handler(answer);
}

QMessageBox* ShowMessageDialog(const QString& text, const QString& caption, int kind,
                               std::function<void(int)> handler, QObject* target)
{
    (void)caption;   // the dialog shows no caption of its own
    const KindLook look = LookOf(kind);
    // Over the window it is about, so that it never brings another window
    // (the main window behind a session window) to the front.
    auto* box = new QMessageBox(look.icon, QString(), QString(), look.buttons, MessageDialogOwner(target));
    box->setObjectName(QStringLiteral("MessageDialog"));
    box->setTextFormat(Qt::PlainText);
    // A long file name wraps rather than taking the box off the screen.
    velstra::SetBoxText(box, text);
    box->setDefaultButton(look.defaultButton);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    NameButtons(box);
    auto closeHandler = std::make_shared<TCloseDialogHandler>(std::move(handler), target);
    QObject::connect(box, &QDialog::finished, box, [box, closeHandler](int) {
        closeHandler->Invoke(box->standardButton(box->clickedButton()));
    });
    box->show();
    return box;
}

} // namespace pivotra
