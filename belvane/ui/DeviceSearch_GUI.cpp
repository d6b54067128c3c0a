/*
 * A device-picker dialog: each time it is shown it starts a TDeviceSearch, and a timer polls the
 * search and refills a five-column table. It closes with the chosen row's address and name stored.
 * Rows carry encoded texts: a type number padded with spaces, and "YES"/"NO"/"NA" for
 * availability. TResultsDelegate turns these into an icon and a coloured language text when
 * painting. Both buttons stay disabled while a search runs. A search that may still be running is
 * handed to TDeviceSearch::Detach on re-search, on close and on destruction; a finished one is
 * simply destroyed.
 */
#include "belvane/ui/DeviceSearch_GUI.h"
#include "belvane/ui/FramePlacement.h"
#include "belvane/Lang.h"
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace belvane {

namespace {

constexpr int kColumns = 5;
constexpr int kColumnWidths[kColumns] = {24, 106, 102, 79, 129};

// Draws the type icon in column 0 and the availability in column 3 in
// place of their cell texts; the other columns are drawn as usual.
class TResultsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Columns other than 0 and 3 paint normally. For these two the background and selection are
    // drawn first, then the decoded content in place of the raw text.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int column = index.column();
        if (column != 0 && column != 3) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        // The cell's background (selection included) without its text.
        QStyleOptionViewItem o = option;
        // initStyleOption copies the item's text too, so it is cleared to keep the raw code from
        // being drawn under the icon or word.
        initStyleOption(&o, index);
        o.text.clear();
        const QWidget* w = option.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, p, w);

        // Trimmed because DeviceRowTexts pads these cells with leading spaces.
        const QString text = index.data().toString().trimmed();
        if (column == 0) {
            bool ok = false;
            const int type = text.toInt(&ok);
            // A non-number or -1 (an unknown type in DeviceRowTexts) leaves the cell blank.
            if (!ok || type == -1)
                return;
            const QPixmap icon = TypeIcon(type, p->device()->devicePixelRatioF());
            if (!icon.isNull())
                p->drawPixmap(TypeIconPosition(option.rect), icon);
            return;
        }
        const bool highlighted = option.state & QStyle::State_Selected;
        QString shown;
        // The palette's text colour by default. Green or red replace it only when the row is not
        // selected, so selected text stays readable against the highlight.
        QColor colour = option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text);
        if (text == QLatin1String("YES")) {
            shown = GetLangText(189);
            if (!highlighted)
                colour = QColor(0, 128, 0);
        } else if (text == QLatin1String("NO")) {
            shown = GetLangText(190);
            if (!highlighted)
                colour = QColor(255, 0, 0);
        } else {
            // Any other value, such as "NA" or an empty row, leaves the cell blank.
            return;
        }
        p->save();
        p->setClipRect(option.rect);
        p->setPen(colour);
        p->setFont(option.font);
        // The word is inset 2 px on each side and clipped to the cell.
        p->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        p->restore();
    }
};

// Enabled and selectable but not editable cells.
QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

QPoint TypeIconPosition(const QRect& cell)
{
    // Centres a 16×16 icon in the cell, shifted 2 px left. Example: a 28×30 cell at (0,0) gives
    // (28−16)/2−2 = 4 and (30−16)/2 = 7, so the point is (4,7).
    return QPoint(cell.left() + (cell.width() - 16) / 2 - 2, cell.top() + (cell.height() - 16) / 2);
}

QPixmap TypeIcon(int type, qreal ratio)
{
    if (type < 0 || type > 2)
        return QPixmap();
    // Drawing happens in 16×16 logical units. A ratio under 1 is raised to 1. At ratio 1.25 the
    // pixmap is ceil(20) = 20 device pixels square, yet still 16 logical pixels.
    ratio = std::max<qreal>(1, ratio);
    QPixmap pm(qCeil(16 * ratio), qCeil(16 * ratio));
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (type == 0) {
        // A network module: a small box with a plug below.
        p.setPen(QPen(QColor(40, 70, 140), 1));
        p.setBrush(QColor(90, 140, 220));
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 8), 1.5, 1.5);
        p.setBrush(QColor(230, 230, 230));
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(3.5 + i * 3.5, 5.5, 2, 2));
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(QPointF(8, 10.5), QPointF(8, 14.5));
        p.drawLine(QPointF(4, 14.5), QPointF(12, 14.5));
    } else if (type == 1) {
        // A broadcast: an antenna with waves.
        p.setPen(QPen(QColor(30, 120, 60), 1.5));
        p.drawLine(QPointF(8, 7), QPointF(8, 15));
        p.setBrush(QColor(30, 120, 60));
        p.drawEllipse(QPointF(8, 6), 1.8, 1.8);
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree: this arc starts at 30° and spans 120°.
        p.drawArc(QRectF(3, 1, 10, 10), 30 * 16, 120 * 16);
        p.drawArc(QRectF(0.5, -1.5, 15, 15), 35 * 16, 110 * 16);
    } else {
        // USB: the trident.
        const QColor c(50, 50, 50);
        p.setPen(QPen(c, 1.4));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 13));
        p.drawLine(QPointF(8, 10), QPointF(4, 7));
        p.drawLine(QPointF(4, 7), QPointF(4, 5.5));
        p.drawLine(QPointF(8, 8.5), QPointF(12, 5.5));
        p.setBrush(c);
        p.drawEllipse(QPointF(8, 13.5), 2, 2);
        p.drawEllipse(QPointF(4, 4.5), 1.3, 1.3);
        p.drawRect(QRectF(11, 3.5, 2.2, 2.2));
        QPainterPath head;
        head.moveTo(8, 0.5);
        head.lineTo(6.3, 3);
        head.lineTo(9.7, 3);
        head.closeSubpath();
        p.drawPath(head);
    }
    return pm;
}

QStringList DeviceRowTexts(const TDeviceEntry& e)
{
    // Types outside 0–2 become -1, which the delegate draws as nothing.
    const int type = (e.info.type >= 0 && e.info.type <= 2) ? e.info.type : -1;
    QString availability;
    switch (e.info.availability) {
    case TDeviceInfo::Open: availability = QStringLiteral("NA"); break;
    case TDeviceInfo::Available: availability = QStringLiteral("YES"); break;
    case TDeviceInfo::NotAvailable: availability = QStringLiteral("NO"); break;
    default: break;
    }
    // An entry without a name shows language text 187. The padding before the type and
    // availability codes is stripped again by the delegate's trim.
    return {QString(12, QLatin1Char(' ')) + QString::number(type), e.name.isEmpty() ? GetLangText(187) : e.name,
            e.info.address, QString(41, QLatin1Char(' ')) + availability, e.info.MAC};
}

TfrmDeviceList::TfrmDeviceList(TDeviceSearchOptions options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmDeviceList"));
    lblFound = new QLabel(this);
    lblFound->setObjectName(QStringLiteral("lblFound"));

    sgResults = new QTableWidget(1, kColumns, this);
    sgResults->setObjectName(QStringLiteral("sgResults"));
    sgResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgResults->setSelectionMode(QAbstractItemView::SingleSelection);
    sgResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgResults->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sgResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sgResults->setShowGrid(true);
    sgResults->setWordWrap(false);
    sgResults->setTextElideMode(Qt::ElideRight);
    sgResults->verticalHeader()->hide();
    sgResults->verticalHeader()->setDefaultSectionSize(sgResults->fontMetrics().height() + 8);
    sgResults->horizontalHeader()->setHighlightSections(false);
    sgResults->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sgResults->setItemDelegate(new TResultsDelegate(sgResults));
    // The columns keep their proportions, widened to fit the font in use.
    const int charWidth = sgResults->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // The column widths are given for a 6-px digit and scaled in percent, never below 100. With a
    // 9-px '0' the scale is 150, so column 1's 106 becomes 159. Column 0 stays 28 px whatever the
    // font.
    const int scale = std::max(100, charWidth * 100 / 6);
    int total = 0;
    for (int c = 0; c < kColumns; ++c) {
        const int width = c == 0 ? 28 : kColumnWidths[c] * scale / 100;
        sgResults->setColumnWidth(c, width);
        total += width;
    }
    sgResults->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for every column plus the always-on vertical scroll bar and both frame edges.
    sgResults->setMinimumWidth(total + sgResults->verticalScrollBar()->sizeHint().width() + 2 * sgResults->frameWidth() + 2);
    sgResults->setMinimumHeight(sgResults->verticalHeader()->defaultSectionSize() * 5 +
                                sgResults->horizontalHeader()->sizeHint().height() + 2 * sgResults->frameWidth());

    btnSearch = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString(), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setAutoDefault(false);
    btnOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QString(), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setAutoDefault(false);
    btnOK->setDefault(true);
    for (QPushButton* b : {btnSearch, btnOK})
        b->setMinimumWidth(110);

    tmrSearching = new QTimer(this);
    tmrSearching->setObjectName(QStringLiteral("tmrSearching"));
    tmrSearching->setInterval(kTimerMs);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSearch);
    buttons->addWidget(btnOK);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);
    main->addWidget(lblFound);
    main->addWidget(sgResults, 1);
    main->addLayout(buttons);

    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(tmrSearching, &QTimer::timeout, this, [this] { tmrSearchingTimer(); });
    connect(sgResults, &QTableWidget::cellDoubleClicked, this, [this](int, int) { sgResultsDblClick(); });
    // The placer centres the dialog; setVisible calls it before each showing.
    m_placer = new TFramePlacer(this, CentredRule(this));
}

TfrmDeviceList::~TfrmDeviceList()
{
    FormClose();
}

void TfrmDeviceList::setVisible(bool visible)
{
    // Placement happens before the widget becomes visible, and only on a hidden-to-visible change.
    if (visible && !isVisible())
        m_placer->Place();
    QDialog::setVisible(visible);
}

void TfrmDeviceList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only shows the program asks for (not ones the window system sends) reset the texts, rows and
    // address and start a fresh search.
    if (!event->spontaneous())
        FormShow();
}

void TfrmDeviceList::FormShow()
{
    setWindowTitle(GetLangText(179));
    lblFound->setText(GetLangText(180));
    btnOK->setText(GetLangText(183));
    btnSearch->setText(GetLangText(182));
    sgResults->setHorizontalHeaderLabels(
        {QString(), GetLangText(184), GetLangText(185), GetLangText(188), GetLangText(186)});
    ClearRows();
    m_address.clear();
    btnSearchClick();
}

void TfrmDeviceList::ClearRows()
{
    // One blank row is left, not zero, so there is always a row 0 with items for the current-cell
    // and OK logic.
    sgResults->setRowCount(1);
    for (int c = 0; c < kColumns; ++c)
        sgResults->setItem(0, c, Cell(QString()));
}

void TfrmDeviceList::btnSearchClick()
{
    // Both buttons stay disabled until tmrSearchingTimer sees the search done.
    btnSearch->setEnabled(false);
    btnOK->setEnabled(false);
    ClearRows();
    if (m_search)
        TDeviceSearch::Detach(std::move(m_search));
    m_search = std::make_unique<TDeviceSearch>(m_options);
    m_search->StartSearch();
    tmrSearching->start();
}

void TfrmDeviceList::tmrSearchingTimer()
{
    if (!m_search)
        return;
    const bool done = m_search->IsDone();
    if (m_search->HasChanged() || done) {
        std::vector<TDeviceEntry> results;
        m_search->GetResults(results);
        const int current = sgResults->currentRow();
        // At least one row is kept. An empty result goes through ClearRows so row 0 holds blank
        // items.
        sgResults->setRowCount(std::max<int>(1, int(results.size())));
        if (results.empty())
            ClearRows();
        for (size_t r = 0; r < results.size(); ++r) {
            const QStringList texts = DeviceRowTexts(results[r]);
            for (int c = 0; c < kColumns; ++c)
                sgResults->setItem(int(r), c, Cell(texts[c]));
        }
        // The selection stays on the same row index if it still exists; otherwise it goes to row
        // 0.
        sgResults->setCurrentCell(current >= 0 && current < sgResults->rowCount() ? current : 0, 0);
    }
    if (done) {
        tmrSearching->stop();
        // After this, m_search is null, so later ticks, FormClose and re-searches find no search
        // to detach.
        m_search.reset();   // done: its thread only idles, so this returns at once
        btnSearch->setEnabled(true);
        btnOK->setEnabled(true);
    }
}

void TfrmDeviceList::btnOKClick()
{
    const int row = sgResults->currentRow();
    // currentRow is -1 when nothing is current.
    if (row < 0 || row >= sgResults->rowCount())
        return;
    auto text = [&](int column) {
        const QTableWidgetItem* item = sgResults->item(row, column);
        return item ? item->text() : QString();
    };
    const QString chosenAddress = text(2);
    // Column 1 holds the name text, which is stored as the serial.
    const QString chosenSerial = text(1);
    // Captures copies, because with the warning box the choice runs later, from the box's finished
    // signal.
    auto choose = [this, chosenAddress, chosenSerial] {
        m_address = chosenAddress;
        m_serial = chosenSerial;
        done(QDialog::Accepted);
    };
    // An unreachable device is still chosen, but only after the non-modal warning box finishes,
    // whichever way it is closed.
    if (text(3).trimmed() == QLatin1String("NO")) {
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), GetLangText(191), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("NotReachableBox"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, this, [choose](int) { choose(); });
        box->open();
        return;
    }
    choose();
}

void TfrmDeviceList::sgResultsDblClick()
{
    btnOKClick();
}

void TfrmDeviceList::FormClose()
{
    // Safe to run repeatedly (from done, closeEvent and the destructor): the timer stop does
    // nothing on a stopped timer, and m_search is null after the first detach.
    tmrSearching->stop();
    if (m_search)
        TDeviceSearch::Detach(std::move(m_search));
}

void TfrmDeviceList::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TfrmDeviceList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Select is both the default and the cancel button: while it is
        // disabled (during a search) these keys do nothing.
        if (btnOK->isEnabled())
            btnOKClick();
        // Accepted here so QDialog does not also handle the key, since Escape would otherwise
        // reject the dialog.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TfrmDeviceList::done(int result)
{
    // Every exit path, accept or reject, stops the search before the dialog closes.
    FormClose();
    QDialog::done(result);
}

} // namespace belvane
