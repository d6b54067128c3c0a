/*
 * Builds the widgets Pivotra's windows are made of, and names each one so view layers can find it
 * with findChild. It also turns ARGB values into style-sheet colour texts, ends task runs and sets
 * a control's text according to its kind. The load page's pieces come back hidden, and scroll
 * boxes come with an empty content widget already installed. ClearScrollArea builds on ScrollArea,
 * and LoadWarning builds on PlainLabel, Frame and Button; the other functions stand alone.
 */
#include "pivotra/ui/FormParts.h"
#include "common/AbortableTask.h"
#include <QAbstractButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

namespace pivotra {

QLabel* PlainLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Plain text, so any markup characters in a name are shown as typed and not read as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QFrame* Frame(const char* name, QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    return f;
}

QPushButton* Button(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QScrollArea* ScrollArea(const char* name, QWidget* parent)
{
    auto* box = new QScrollArea(parent);
    box->setObjectName(QLatin1String(name));
    // A resizable widget makes the content follow the viewport's size, so a layout placed on it
    // later fills the box.
    box->setWidgetResizable(true);
    box->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(box);
    content->setObjectName(QLatin1String(name) + QStringLiteral("Content"));
    box->setWidget(content);
    return box;
}

QScrollArea* ClearScrollArea(const char* name, QWidget* parent)
{
    QScrollArea* box = ScrollArea(name, parent);
    // Both the viewport and the content widget must stop filling their background; if either one
    // still fills it, it covers the parent's colour.
    box->viewport()->setAutoFillBackground(false);
    box->widget()->setAutoFillBackground(false);
    return box;
}

TBackedBar BackedBar(const char* name, QWidget* parent, int marginX, int marginY)
{
    TBackedBar b;
    b.bar = new QWidget(parent);
    b.bar->setObjectName(QLatin1String(name));
    auto* outer = new QHBoxLayout(b.bar);
    // The outer layout has no margins, so the background frame covers the whole bar; the margins
    // that are passed in go on the inner row.
    outer->setContentsMargins(0, 0, 0, 0);
    b.background = new QFrame(b.bar);
    b.background->setObjectName(QLatin1String(name) + QStringLiteral("Bg"));
    outer->addWidget(b.background);
    b.row = new QHBoxLayout(b.background);
    b.row->setContentsMargins(marginX, marginY, marginX, marginY);
    return b;
}

TLoadWarning LoadWarning(QWidget* parent, QStyle::StandardPixmap picture)
{
    TLoadWarning w;
    w.panel = Frame("panelLoadWarning", parent);
    auto* row = new QHBoxLayout(w.panel);
    row->setContentsMargins(8, 8, 8, 8);
    QLabel* img = PlainLabel("imgLoadWarning", w.panel);
    QStyle* style = parent->style();
    // The picture uses the parent style's message-box icon size, so it matches the icons
    // QMessageBox shows.
    const int iconSize = style->pixelMetric(QStyle::PM_MessageBoxIconSize);
    img->setPixmap(style->standardIcon(picture).pixmap(iconSize, iconSize));
    row->addWidget(img, 0, Qt::AlignTop);
    QLabel* text = PlainLabel("lblLoadWarning", w.panel);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    w.cancel = Button("btnLoadCancel", w.panel);
    row->addWidget(w.cancel, 0, Qt::AlignVCenter);
    w.panel->hide();
    return w;
}

QProgressBar* LoadProgressBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("pbLoad"));
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->hide();
    return bar;
}

QString Rgba(uint32_t c)
{
    // Alpha comes last and stays in 0..255: for example, 0x80FF8000 gives "rgba(255,128,0,128)".
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg((c >> 16) & 0xFF)
        .arg((c >> 8) & 0xFF)
        .arg(c & 0xFF)
        .arg((c >> 24) & 0xFF);
}

QString TextOn(uint32_t c)
{
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // Luma with weights 299/587/114 per thousand, and alpha is ignored. Example: 0xFF0000FF gives
    // 255*114/1000 = 29, which is below 128, so "white"; 0xFFFFFF00 gives 225, so "black".
    return (r * 299 + g * 587 + b * 114) / 1000 < 128 ? QStringLiteral("white") : QStringLiteral("black");
}

void AwaitRun(const velstra::TTaskHandle& run)
{
    // Anything Wait throws is swallowed, so this can run in teardown; how the run failed is lost.
    try {
        run.Wait();
    } catch (...) {
    }
}

void EndTaskRun(velstra::TAbortableTask* task, const velstra::TTaskHandle& run)
{
    // Abort comes before Detach, and the run is awaited after both. With a null task the run is
    // still awaited.
    if (task) {
        task->Abort();
        task->Detach();
    }
    AwaitRun(run);
}

void SetControlText(QWidget* control, const QString& text)
{
    // A null control or an unlisted widget type matches none of the casts, so nothing changes.
    if (auto* l = qobject_cast<QLabel*>(control))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(control))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(control))
        g->setTitle(text);
}

} // namespace pivotra
