// The session window's small tools: the text size of the parameter rows and
// panels, the search filter of the selection grid, copying the grid, the
// two print drop-downs, and the progress of the dictionary load.
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/PageTools.h"
#include "pivella/SessionRecords.h"
#include "pivella/StarterLink.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Params.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <map>

namespace pivella {

namespace {

// The print buttons' two pictures: 0 printing with options (the printer and
// a page under a magnifier: settings and preview), 1 fast printing (the
// printer and a flash).
QIcon WideGlyph(int index)
{
    constexpr int w = 48, h = 24;
    // The pixmap is twice the logical 48x24 and has a device pixel ratio of 2, so it stays sharp
    // on dense screens; SetPrintMode shows it at 36x18.
    QPixmap pm(w * 2, h * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dark(40, 60, 90);
    // The printer: paper in, body, paper out.
    p.setPen(QPen(dark, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 2.5, 12, 7));
    p.setBrush(QColor(150, 160, 175));
    p.drawRoundedRect(QRectF(2.5, 8.5, 20, 9), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 14.5, 12, 7));
    if (index == 0) {
        p.setPen(QPen(dark, 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(27.5, 3.5, 12, 16));
        p.setPen(QPen(dark, 0.8));
        // Draws the page's text lines at y 7, 10 and 13; the next step, 16, is past 15, so there
        // are three lines.
        for (int y = 7; y <= 15; y += 3)
            p.drawLine(QPointF(29.5, y + 0.5), QPointF(37.5, y + 0.5));
        p.setPen(QPen(QColor(20, 90, 160), 2));
        p.setBrush(QColor(200, 225, 250, 160));
        p.drawEllipse(QPointF(38, 12), 5, 5);
        p.drawLine(QPointF(41.5, 15.5), QPointF(45.5, 20.5));
    } else {
        p.setPen(QPen(QColor(150, 90, 0), 1));
        p.setBrush(QColor(255, 200, 0));
        p.drawPolygon(QPolygonF({QPointF(34, 1), QPointF(27, 13), QPointF(33, 13), QPointF(29, 23), QPointF(42, 9),
                                 QPointF(36, 9), QPointF(41, 1)}));
    }
    p.end();
    return QIcon(pm);
}

// The menu under the left edge of its button.
void PopUnder(QMenu* menu, QWidget* button)
{
    // Opens at the button's bottom-left corner in screen coordinates; does nothing if either
    // pointer is null.
    if (menu && button)
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

} // namespace

QString ParamCountText(int text, int n)
{
    // Replaces every "%d" in the language text with the count.
    return GetLangText(text).replace(QStringLiteral("%d"), QString::number(n));
}

// ---- text size ----

void TForm2::ChangeTextSize(int step)
{
    TParamPage& pg = *m_paramPage;
    // The index runs from 0 to 3: Bigger is disabled at 3 and Smaller at 0, and the index picks
    // the size from kParamFontSizes.
    m_paramFontIndex = StepParamFontIndex(m_paramFontIndex, step);
    pg.btnTextBigger->setEnabled(m_paramFontIndex < 3);
    pg.btnTextSmaller->setEnabled(m_paramFontIndex > 0);
    ApplyParamTextSize(kParamFontSizes[size_t(m_paramFontIndex)]);
}

void TForm2::btnTextBiggerClick()
{
    ChangeTextSize(+1);
}

void TForm2::btnTextSmallerClick()
{
    ChangeTextSize(-1);
}

// ---- search and copy ----

void TForm2::txtFindChange()
{
    TParamPage& pg = *m_paramPage;
    QTableWidget* grid = pg.asgSelectParam44;
    const QString find = pg.txtFind->text();
    const int rows = grid->rowCount();
    // Repaints are held off while the rows are hidden one by one, then made once at the end.
    grid->setUpdatesEnabled(false);
    int hidden = 0;
    for (int r = 0; r < rows; ++r) {
        const QTableWidgetItem* name = grid->item(r, 1);
        // A row with no item in column 1 is tested with an empty name.
        const bool hide = SearchHidesRow(name ? name->text() : QString(), find);
        grid->setRowHidden(r, hide);
        hidden += hide ? 1 : 0;
    }
    grid->setUpdatesEnabled(true);
    // Shows the rows still visible: for example, 50 rows with 12 hidden shows 38.
    pg.lblParShown->setText(ParamCountText(109, rows - hidden));
}

void TForm2::btnCopyParamsClick()
{
    TParamPage& pg = *m_paramPage;
    QTableWidget* grid = pg.asgSelectParam44;
    // Row by row, the selected cells that carry text (a check box has none),
    // separated by tabs; rows the search hides are left out.
    std::map<int, std::map<int, QString>> cells;
    for (const QTableWidgetItem* item : grid->selectedItems())
        if (!grid->isRowHidden(item->row()) && !item->text().isEmpty())
            cells[item->row()][item->column()] = item->text();
    // With nothing selected, the names in column 1 of every visible row are copied instead.
    if (grid->selectedItems().isEmpty()) {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (const QTableWidgetItem* item = grid->item(r, 1); item && !grid->isRowHidden(r))
                cells[r][1] = item->text();
    }
    QString text;
    for (const auto& [row, columns] : cells) {
        QStringList line;
        for (const auto& [column, cell] : columns)
            line << cell;
        // Each row, the last one included, ends with CR LF.
        text += line.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    QClipboard* clip = QApplication::clipboard();
    clip->clear();
    clip->setText(text);
}

// ---- print menus ----

void TForm2::SetPrintMode(bool fast)
{
    // Both print buttons get the same tooltip and picture: text 99 and the flash for fast
    // printing, text 98 and the magnifier otherwise. A button that is not found is skipped.
    FastPrint = fast;
    const QString hint = GetLangText(fast ? 99 : 98);
    const QIcon picture = WideGlyph(fast ? 1 : 0);
    for (const char* name : {"BitBtn31", "BitBtn41"}) {
        if (auto* b = findChild<QPushButton*>(QLatin1String(name))) {
            b->setToolTip(hint);
            b->setIcon(picture);
            b->setIconSize(QSize(36, 18));
        }
    }
}

void TForm2::btnParamPrintDropDownClick()
{
    TParamPage& pg = *m_paramPage;
    PopUnder(pg.pmParamPrint, pg.BitBtn41);
}

void TForm2::btnErrPrintDropDownClick()
{
    PopUnder(findChild<QMenu*>(QStringLiteral("pmErrPrint")), findChild<QPushButton*>(QStringLiteral("BitBtn31")));
}

void TForm2::mnuParamPrintClick()
{
    // The mode stays set after the menu closes, so a later plain click on the print button prints
    // the same way.
    SetPrintMode(false);
    BitBtn41Click();
}

void TForm2::mnuParamPrintFastClick()
{
    SetPrintMode(true);
    BitBtn41Click();
}

void TForm2::mnuErrPrintClick()
{
    SetPrintMode(false);
    BitBtn31Click();
}

void TForm2::mnuErrPrintFastClick()
{
    SetPrintMode(true);
    BitBtn31Click();
}

// ---- dictionary load ----

void TForm2::tmrLoadTimer()
{
    IStarterLink* link = Setup.link;
    if (!link)
        return;
    const int p = int(link->GetProgress());
    // The link's progress is clamped to 0..100 for the bar, which is updated even without a
    // dictionary.
    AdvProgressBar1->setValue(std::clamp(p, 0, 100));
    if (!Setup.dict)
        return;
    // The dictionary's counters are read with load(), as atomics. A negative result from
    // DictLoadPercent leaves the label as it was.
    const int percent = DictLoadPercent(p, Setup.dict->Named.load(), Setup.dict->Attempted.load());
    if (percent < 0)
        return;
    StaticText1->setText(GetLangText(160) + QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)"));
}

} // namespace pivella
