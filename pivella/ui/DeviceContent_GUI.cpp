/*
 * A dialog that lists the device's menu content and copies it to the clipboard. On each showing,
 * FormShow sets the texts from the language table and refills the list from the menu given to
 * SetMenu, so SetMenu must come before showing. A private delegate paints each row, drawing the
 * entries IsGreyContentEntry accepts in grey. The Copy button joins the rows as listed into one
 * clipboard text.
 */
#include "pivella/ui/DeviceContent_GUI.h"

#include "pivella/DeviceContent.h"
#include "pivella/Lang.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace pivella {

namespace {

// Each entry on a white row, 2 pixels from the left at the row's top: grey
// for a test module (in parentheses), black otherwise.
class TContentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The row is filled with the highlight when selected and with the base colour otherwise. A
    // grey entry stays grey even when selected; any other entry is black, or the highlighted text
    // colour when selected.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QString text = index.data(Qt::DisplayRole).toString();
        p->save();
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        QColor ink = IsGreyContentEntry(text) ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black);
        if (selected && !IsGreyContentEntry(text))
            ink = option.palette.highlightedText().color();
        p->setPen(ink);
        p->setFont(option.font);
        p->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Keeps the standard width but sets the height to the font's height plus one, never below
        // 13 pixels.
        return QSize(s.width(), std::max(13, option.fontMetrics.height() + 1));
    }
};

} // namespace

TfrmContent::TfrmContent(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmContent"));
    lblContent = new QLabel(this);
    lblContent->setObjectName(QStringLiteral("lblContent"));
    lbContent = new QListWidget(this);
    lbContent->setObjectName(QStringLiteral("lbContent"));
    // The delegate is a child of the list, so it is deleted with it.
    lbContent->setItemDelegate(new TContentDelegate(lbContent));
    // Uniform sizes let the view take one row's size for every row, which the delegate's fixed
    // height allows.
    lbContent->setUniformItemSizes(true);
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // OK is the default button, so Enter closes the dialog.
    btnOK->setDefault(true);
    btnCopy = new QPushButton(this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });

    auto* v = new QVBoxLayout(this);
    v->addWidget(lblContent);
    v->addWidget(lbContent, 1);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(btnCopy);
    h->addWidget(btnOK);
    v->addLayout(h);
    // The dialog opens at its minimum size of 426 by 285, with no size grip.
    setMinimumSize(426, 285);
    resize(426, 285);
    setSizeGripEnabled(false);
}

void TfrmContent::showEvent(QShowEvent* event)
{
    // Texts and rows are set before the base shows the dialog, so it never appears with the
    // previous content.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmContent::FormShow()
{
    setWindowTitle(GetLangText(102));
    lblContent->setText(GetLangText(101));
    btnOK->setText(GetLangText(136));
    btnCopy->setText(GetLangText(148));
    // The list is cleared first, so each showing lists the menu once.
    lbContent->clear();
    lbContent->addItems(DeviceContentLines(m_menu));
}

void TfrmContent::btnOKClick()
{
    accept();
}

void TfrmContent::btnCopyClick()
{
    // The entries are taken from the list as shown, not read again from the menu.
    QStringList entries;
    for (int i = 0; i < lbContent->count(); ++i)
        entries << lbContent->item(i)->text();
    QClipboard* clipboard = QApplication::clipboard();
    // The clipboard is cleared before the new text is set.
    clipboard->clear();
    clipboard->setText(DeviceContentClipboardText(entries));
}

} // namespace pivella
