// Panel 3 of the session window: the fault list (screen kinds 0x1000007 and
// 0x1000008), its copy to the clipboard and its print and save buttons.
#include "pivella/FaultListScreen.h"
#include "pivella/Lang.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace pivella {

namespace {

// Paints an entry's rich caption (its text is the caption's HTML, built from
// escaped device texts); the document it lays out loads no resources.
class TRichEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Works on a copy of the option; initStyleOption fills its text from the item, and that
        // text is the caption's HTML.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString html = opt.text;
        // The HTML is kept and the text cleared so the style draws only the item's background,
        // frame and selection, never the raw markup.
        opt.text.clear();
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

        TNoResourceDocument doc;
        doc.setDefaultFont(opt.font);
        doc.setHtml(html);
        // The caption area is inset 5 px at each side and 2 px at top and bottom, so a 300 x 40
        // cell gives a 290 x 36 area at (5, 2).
        const QRect r = opt.rect.adjusted(5, 2, -5, -2);
        doc.setTextWidth(r.width());
        // The flag in UserRole + 1 is set from TFaultEntry::centred by ShowFaultList.
        const bool centred = index.data(Qt::UserRole + 1).toBool();
        if (centred) {
            QTextOption to = doc.defaultTextOption();
            to.setAlignment(Qt::AlignHCenter);
            doc.setDefaultTextOption(to);
            // The HTML is loaded again after the default option changes so that its blocks take
            // the centred alignment, and the width is set again for the new layout.
            doc.setHtml(html);
            doc.setTextWidth(r.width());
        }
        // Centres the text vertically. With an area 36 px high and text 20 px high, top is r.top()
        // + 8. Text taller than the area gets an offset of 0, so it starts at the top and the clip
        // cuts off the rest.
        const qreal top = r.top() + std::max<qreal>(0, (r.height() - doc.size().height()) / 2);
        painter->save();
        painter->translate(r.left(), top);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette = opt.palette;
        // On a selected row the text takes the highlighted-text colour so it reads against the
        // selection drawn above.
        if (opt.state & QStyle::State_Selected)
            ctx.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        // The clip is in the translated coordinates, so painting stays inside the inset area.
        ctx.clip = QRectF(0, 0, r.width(), r.height());
        painter->setClipRect(ctx.clip);
        doc.documentLayout()->draw(painter, ctx);
        painter->restore();
    }
};

} // namespace

// Fills the frame m_panels[2]: the rich-text list on the left, and a side column with print (plus
// its arrow menu), save and copy in a group box, then the back button at the bottom.
void TForm2::BuildFaultPanel()
{
    QFrame* p = m_panels[2];
    auto* list = new QListWidget(p);
    list->setObjectName(QStringLiteral("AVPolyList3"));
    list->setItemDelegate(new TRichEntryDelegate(list));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Items carry their own heights from size hints, so the list scrolls by pixels rather than by
    // item.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSpacing(2);
    QFont lf = list->font();
    lf.setPixelSize(14);
    list->setFont(lf);

    auto* box = new QGroupBox(p);
    box->setObjectName(QStringLiteral("GroupBox3"));
    QPushButton* print = Form2Button("BitBtn31", box);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmErrPrint"));
    QAction* a1 = menu->addAction(QStringLiteral("Tisknout s volbami"));
    a1->setObjectName(QStringLiteral("mnuErrPrint"));
    QAction* a2 = menu->addAction(QStringLiteral("Tisknout rychle"));
    a2->setObjectName(QStringLiteral("mnuErrPrintFast"));
    QPushButton* printMenu = Form2Button("btnErrPrintDropDown", box);
    // The arrow button drops its minimum width so it can be held at a fixed 26 px beside the print
    // button.
    printMenu->setMinimumWidth(0);
    printMenu->setText(QStringLiteral("\u25BE"));
    printMenu->setFixedWidth(26);
    connect(printMenu, &QPushButton::clicked, this, [this] { btnErrPrintDropDownClick(); });
    QPushButton* save = Form2Button("BitBtn32", box);
    QPushButton* copy = Form2Button("BitBtn33", box);
    // Print and save need the results code; they stay off until it is given.
    for (QPushButton* b : {print, printMenu, save})
        b->setEnabled(false);
    connect(print, &QPushButton::clicked, this, [this] { BitBtn31Click(); });
    connect(save, &QPushButton::clicked, this, [this] { BitBtn32Click(); });
    connect(copy, &QPushButton::clicked, this, [this] { BitBtn33Click(); });
    connect(a1, &QAction::triggered, this, [this] { mnuErrPrintClick(); });
    connect(a2, &QAction::triggered, this, [this] { mnuErrPrintFastClick(); });
    auto* printRow = new QHBoxLayout;
    printRow->setSpacing(0);
    // Print takes stretch 1, so it fills the row and the arrow keeps its fixed width.
    printRow->addWidget(print, 1);
    printRow->addWidget(printMenu);
    auto* bl = new QVBoxLayout(box);
    bl->addLayout(printRow);
    bl->addWidget(save);
    bl->addWidget(copy);
    QPushButton* back = Form2Button("BitBtn3", p);
    back->setText(QStringLiteral("<<"));
    connect(back, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    auto* side = new QVBoxLayout;
    side->addWidget(box);
    side->addStretch(1);
    side->addWidget(back);
    auto* row = new QHBoxLayout;
    row->addWidget(list, 1);
    row->addLayout(side);
    auto* l = new QVBoxLayout(p);
    l->addWidget(Form2Title("StaticText3", p));
    l->addLayout(row, 1);
}

void TForm2::ShowFaultList()
{
    uint8_t* record = m_data.screenRecord.data();
    auto* list = findChild<QListWidget*>(QStringLiteral("AVPolyList3"));
    // The answer is reset to none on every call, before the record is looked at.
    SetAnswer(record, kAnswerNone);
    if (IsNewScreen(record)) {
        ShowPanel(3);
        list->clear();
        m_faultLines.clear();
        findChild<QPushButton*>(QStringLiteral("BitBtn3"))->show();
        // Clears the key state so a key from the previous screen is not answered on this one.
        m_keyState = 0;
        // The width for entries is the viewport less 10, at least 50. A 400 px viewport gives 390,
        // and a 40 px one gives 50.
        const int width = std::max(50, list->viewport()->width() - 10);
        const TFaultList faults = BuildFaultList(record, ScreenItems(), ModuleTexts(), width, GetLangText(126));
        for (const TFaultEntry& e : faults.entries) {
            auto* item = new QListWidgetItem(e.caption, list);
            // The tag goes in UserRole and the centring flag in UserRole + 1, where the delegate
            // reads it.
            item->setData(Qt::UserRole, e.tag);
            item->setData(Qt::UserRole + 1, e.centred);
            // The entry's height becomes the row height the delegate paints into.
            item->setSizeHint(QSize(width, e.height));
            // Entries that are not selectable also lose the enabled flag, so they cannot be chosen
            // or focused.
            if (!e.selectable)
                item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        }
        // The plain lines kept here are the ones copy, print and save hand on.
        m_faultLines = faults.lines;
        // Print, its arrow and save are enabled only when a SaveFaults handler is set. Copy is
        // never disabled.
        const bool canSave = static_cast<bool>(SaveFaults);
        for (const char* n : {"BitBtn31", "BitBtn32", "btnErrPrintDropDown"})
            findChild<QPushButton*>(QLatin1String(n))->setEnabled(canSave);
    }
    // When FaultListAnswer returns true for this record and key state, the list is emptied.
    if (FaultListAnswer(record, m_keyState))
        list->clear();
    FormResize();
    AnswerWorker();
}

void TForm2::BitBtn3Click()
{
    m_keyState = kKeyBack;
    AskLeave();
}

// Print passes true and save (BitBtn32Click) passes false, both with the stored lines. Without a
// handler the click does nothing.
void TForm2::BitBtn31Click()
{
    if (SaveFaults)
        SaveFaults(m_faultLines, true);
}

void TForm2::BitBtn32Click()
{
    if (SaveFaults)
        SaveFaults(m_faultLines, false);
}

void TForm2::BitBtn33Click() { CopyFaults(); }

// Joins the stored lines with CRLF after each one, the last included, so two lines give
// "a\r\nb\r\n" and no lines give an empty text.
void TForm2::CopyFaults()
{
    QClipboard* clip = QApplication::clipboard();
    clip->clear();
    QString text;
    for (const QString& line : m_faultLines)
        text += line + QStringLiteral("\r\n");
    clip->setText(text);
}

} // namespace pivella
