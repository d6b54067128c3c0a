#pragma once
// The list of a parameter screen's rows inside its scroll box
// ("sc_paramList"): the shown rows one under the other, shaded alternately,
// with widgets only for the rows in view and half a view above and below.
// A widget that leaves the view goes back to a pool and shows the next row
// of its kind that comes in, so that a screen of a thousand rows costs the
// window a few dozen widgets and no time it would notice.
//
// Heights are measured on the widget a row gets; a row never shown yet
// stands with the height last measured for a row of its shape, and takes
// its own once it comes into view. Main thread only.
#include "pivotra/ParamScreen.h"
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class QScrollArea;

namespace pivotra {

class TOviraParam;

class TParamRowList : public QWidget {
public:
    // Becomes the content of `box`.
    explicit TParamRowList(QScrollArea* box);

    // The rows of a new screen (owned by the screen; kept until the next
    // call or Clear), the list scrolled to its top.
    void SetRows(const TParamRows& rows);
    void Clear();
    // After a record: the rows in view show what their rows hold now.
    void Refresh();
    // Rows were shown or hidden (the selection, the switch-all button).
    void RowsChanged();
    // size >= 0: normal at that size; < 0: bold at -size.
    void SetFontSize(int size);

    // The widget of row `index`, the list scrolled to it; nullptr for a
    // hidden row or an index outside the rows.
    TOviraParam* RowWidget(int index);
    // The widget of row `index` when it has one now.
    TOviraParam* BoundWidget(int index) const;
    // Row widgets made (showing a row or waiting in the pool).
    int WidgetCount() const;
    // Where row `index` stands in the list (-1 for a hidden row).
    int RowTop(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the shown rows and gives widgets to those in view.
    void Relayout();
    void LayoutOnce();
    int Height(size_t index) const;
    int ShapeOf(const TParamRow& row) const;
    TOviraParam* Take(TParamRow* row);
    void Release(size_t index);
    void Forget();

    QScrollArea* m_box;
    QPointer<QWidget> m_viewport;
    TParamRows m_rows;
    std::vector<int> m_height;     // measured at the current width; -1 not yet
    std::vector<int> m_top;        // -1 for a hidden row
    std::vector<TOviraParam*> m_widget;
    std::vector<TOviraParam*> m_spare;
    // The height last measured per kind and shape.
    std::map<std::pair<uint64_t, int>, int> m_estimate;
    int m_total = 0;
    int m_width = -1;
    int m_fontSize = 12;
    bool m_inLayout = false;
    bool m_again = false;
};

} // namespace pivotra
