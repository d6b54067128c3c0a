#include "belvane/ui/TextView.h"
#include "belvane/ui/FramePlacement.h"
#include "belvane/Lang.h"
#include "common/ui/SurfaceColours.h"
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace belvane {

namespace {

// The form's design size and its smallest size.
constexpr int kDesignWidth = 583;
constexpr int kDesignHeight = 414;
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 320;

} // namespace

TfrmTextView::TfrmTextView(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTextView"));
    setMinimumSize(kMinWidth, kMinHeight);
    setSizeGripEnabled(true);

    txtReply = new QPlainTextEdit(this);
    txtReply->setObjectName(QStringLiteral("txtReply"));
    // The system's fixed font; where its family does not really have fixed
    // pitch (some "Mono" families report otherwise), the first one that does.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!QFontInfo(fixed).fixedPitch()) {
        for (const QString& family : QFontDatabase::families()) {
            if (QFontDatabase::isFixedPitch(family)) {
                fixed.setFamily(family);
                break;
            }
        }
    }
    txtReply->setFont(fixed);
    txtReply->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtReply->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtReply->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtReply->setReadOnly(true);
    txtReply->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCopy = new QPushButton(this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setAutoDefault(false);
    lblBytes = new QLabel(this);
    lblBytes->setObjectName(QStringLiteral("lblBytes"));
    lblBytes->setTextFormat(Qt::PlainText);

    // Bottom row: the size line at the left, OK in the middle, Copy at the
    // right; the two side columns share the rest so OK stays centred.
    auto* bottom = new QGridLayout;
    bottom->addWidget(lblBytes, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addWidget(btnOK, 0, 1, Qt::AlignCenter);
    bottom->addWidget(btnCopy, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    bottom->setColumnStretch(0, 1);
    bottom->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtReply, 1);
    layout->addLayout(bottom);

    connect(btnOK, &QPushButton::clicked, this, &TfrmTextView::btnOKClick);
    connect(btnCopy, &QPushButton::clicked, this, &TfrmTextView::btnCopyClick);
    resize(sizeHint());
    m_placer = new TFramePlacer(this, CentredRule(this, true));
}

QSize TfrmTextView::sizeHint() const
{
    return QSize(kDesignWidth, kDesignHeight).expandedTo(minimumSizeHint());
}

void TfrmTextView::ShowModal()
{
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TfrmTextView::SetColor(const QColor& colour)
{
    // The byte count on the bar's colour reads as the bar's own texts do
    // (white on the edition's dark red); the reply keeps the desktop's look.
    velstra::PaintSurface(this, colour);
}

void TfrmTextView::SetCaption(const QString& caption)
{
    m_caption = caption;
    if (isVisible())
        setWindowTitle(m_caption.isEmpty() ? GetLangText(99) : m_caption);
}

void TfrmTextView::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        FormShow();
        m_placer->Place();
    }
    QDialog::setVisible(visible);
}

void TfrmTextView::keyPressEvent(QKeyEvent* event)
{
    // OK is also the cancel button: Esc presses it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmTextView::FormShow()
{
    setWindowTitle(m_caption.isEmpty() ? GetLangText(99) : m_caption);
    btnOK->setText(GetLangText(97));
    btnCopy->setText(GetLangText(98));
}

void TfrmTextView::btnOKClick()
{
    done(QDialog::Accepted);
}

QString TfrmTextView::ClipboardText(const QString& memoText)
{
    QString text = memoText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.isEmpty())
        return QString();
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    QString out;
    for (const QString& line : lines)
        out += line + QStringLiteral("\r\n");
    return out;
}

void TfrmTextView::btnCopyClick()
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(ClipboardText(txtReply->toPlainText()));
}

} // namespace belvane
