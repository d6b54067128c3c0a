#include "common/ui/DialogSeam.h"
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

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

QString BreakWideWords(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    // Pieces no wider than half the limit, so that a broken word fills its
    // lines well.
    const int piece = std::max(1, maxWidth / 2);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString word = text.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= maxWidth) {
            out += word;
        } else {
            int width = 0;
            for (qsizetype i = 0; i < word.size(); ++i) {
                const QChar c = word.at(i);
                // Never inside a character: not before the second half of a
                // surrogate pair nor before a combining mark.
                const bool inside = c.isLowSurrogate() || c.isMark();
                const int advance = metrics.horizontalAdvance(c);
                if (!inside && width > 0 && width + advance > piece) {
                    out += QChar(0x200B);
                    width = 0;
                }
                out += c;
                width += advance;
            }
        }
        // The blanks and line ends as they are.
        while (end < text.size() && text.at(end).isSpace())
            out += text.at(end++);
        start = end;
    }
    return out;
}

void SetBoxText(QMessageBox* box, const QString& text)
{
    // A word wider than half the screen (a long file name without a blank)
    // would make the box wider than the screen and still run out of it.
    QWidget* owner = box->parentWidget();
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        box->setText(text);
        return;
    }
    const int limit = std::min(screen->availableGeometry().width() / 2, 500);
    box->setText(BreakWideWords(text, QFontMetrics(box->font()), limit));
}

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
    SetBoxText(box, spec.text);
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

void FitFileDialog(QDialog* dialog)
{
    auto* files = qobject_cast<QFileDialog*>(dialog);
    if (!files || files->property("velstraFitted").toBool())
        return;
    files->setProperty("velstraFitted", true);
    QScreen* screen = dialog->parentWidget() ? dialog->parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().size() * 0.9;
    files->resize(kFileDialogSize.boundedTo(room).expandedTo(files->minimumSizeHint()));
    // Qt gives the size, type and date columns fixed widths: each folder
    // read widens them to what they hold (once per folder, not per row).
    auto* view = files->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = files->findChild<QFileSystemModel*>();
    if (!view || !model)
        return;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [files, view] {
        for (int c = 1; c < view->header()->count(); ++c)
            if (!view->header()->isSectionHidden(c))
                view->resizeColumnToContents(c);
        // The places beside the listing ("Computer", the home folder) whole.
        auto* places = files->findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
        auto* splitter = files->findChild<QSplitter*>(QStringLiteral("splitter"));
        if (!places || !splitter || splitter->count() != 2)
            return;
        const int want = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 4;
        const QList<int> sizes = splitter->sizes();
        if (sizes.value(0) < want && sizes.value(1) > 2 * want)
            splitter->setSizes({want, sizes.value(0) + sizes.value(1) - want});
    });
    // The name takes what the other columns leave.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

void SelectAgain(QFileDialog* dialog, const QString& file, const QString& filter)
{
    if (!filter.isEmpty())
        dialog->selectNameFilter(filter);
    const QString path = QFileInfo(file).absoluteFilePath();
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    // The dialog would take a file on the path for its folder, were it given
    // the whole path: the rest of the name goes from the folder.
    dialog->setDirectory(folder);
    dialog->selectFile(QDir(folder).relativeFilePath(path));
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
    FitFileDialog(dialog);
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
