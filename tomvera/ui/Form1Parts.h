#pragma once
// The named controls the archive window and its views are built from: each
// gets the control name of the form as its objectName.
#include "common/ui/SurfaceColours.h"
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <functional>

namespace tomvera::form1_parts {

// A button of the top row: a 32 pixel glyph, raised under the mouse, never
// taking the keyboard.
inline QToolButton* ToolButton(QWidget* parent, const char* name, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon);
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A grid of the archive window. A key that moves the current row (arrows,
// pages, home and end, typing a name's first letters) is the grid's click:
// OnKeyRowMove runs after the move, so that the record or customer shown,
// the highlighted row and the row the commands act on stay one.
class TFileGrid : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void()> OnKeyRowMove;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QModelIndex before = currentIndex();
        QTableView::keyPressEvent(event);
        const QModelIndex now = currentIndex();
        if (OnKeyRowMove && now.isValid() && (!before.isValid() || now.row() != before.row()))
            OnKeyRowMove();
    }
};

// The width the running numbers of a grid's column 0 need: the last row's,
// which is the largest (0 for an empty grid).
inline int NumberColumnWidth(const QTableView* grid)
{
    const QAbstractItemModel* model = grid->model();
    if (!model || model->rowCount() == 0)
        return 0;
    return grid->sizeHintForIndex(model->index(model->rowCount() - 1, 0)).width() + (grid->showGrid() ? 1 : 0);
}

// A grid of whole rows, one chosen at a time, read-only, its titles left.
inline TFileGrid* FileGrid(QWidget* parent, const char* name)
{
    auto* grid = new TFileGrid(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    velstra::KeepHeaderReadable(grid->horizontalHeader());
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->setAlternatingRowColors(true);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    return grid;
}

inline QLabel* BoldLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace tomvera::form1_parts
