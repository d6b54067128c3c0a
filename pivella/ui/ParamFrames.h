#pragma once
// The frames of the live parameter page: TFr_Ovira_Param1 is one parameter
// row of the list (name, value, unit, change mark, ">>" of change mode, and
// folded out its statistics text and a small chart of the last values);
// TFr_Ovira_Param2 is one of the nine large panels. A row frame shows the
// row model it is given (pivella/ParamRow); the model lives in the screen.
#include "pivella/ParamRow.h"

#include <QFrame>
#include <QLabel>
#include <vector>

class QCheckBox;
class QPushButton;

namespace pivella {

// A one-line label that ends a text too long for it with an ellipsis; with
// word wrap it is a plain label.
class TEllipsisLabel : public QLabel {
public:
    explicit TEllipsisLabel(QWidget* parent);
    void SetEllipsis(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_ellipsis = true;
};

// The small area chart of a row: the points between the axis' bottom and
// top, no axes, legend or titles.
class TParamChart : public QWidget {
public:
    explicit TParamChart(QWidget* parent);
    void SetPoints(std::vector<double> points, double bottom, double top);
    const std::vector<double>& Points() const { return m_points; }
    double AxisBottom() const { return m_bottom; }
    double AxisTop() const { return m_top; }
    void SetBackground(const QColor& c);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_points;
    double m_bottom = 0, m_top = 1;
    QColor m_background = Qt::white;
};

class TFr_Ovira_Param1;
using TParamFrames = std::vector<TFr_Ovira_Param1*>;

class TFr_Ovira_Param1 : public QFrame {
    Q_OBJECT

public:
    // Hidden, 35 high, for the row model `row` (kept by the screen; it must
    // outlive the frame or be handed over with SetRow).
    TFr_Ovira_Param1(QWidget* owner, int index, TParamRow* row);

    TParamRow* Row() const { return m_row; }
    void SetRow(TParamRow* row);
    // Shows what the row model holds now (texts, mark, statistics), when it
    // changed since the last time.
    void Sync(bool force = false);
    void SetLongText();
    void EnableChange();
    void SetStripe(bool on);
    // size > 0: normal at that point size; < 0: bold at -size.
    void SetTextSize(int size);
    void LayoutFrom(int position);
    void CheckBox_EClick();
    void BB_changeClick();

    // The rows list (owned by the session window).
    TParamFrames* Rows = nullptr;

    QFrame* Bevel1 = nullptr;
    TEllipsisLabel* TextFirst = nullptr;
    TEllipsisLabel* Result = nullptr;
    TEllipsisLabel* TextLast = nullptr;
    QCheckBox* CheckBox_E = nullptr;
    QLabel* MinMax = nullptr;
    TParamChart* Chart1 = nullptr;
    QPushButton* BB_change = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FrameResize();
    TParamRow* m_row = nullptr;
    unsigned m_shownRevision = ~0u;
    bool m_statsShown = false;
    bool m_resultWidened = false;   // the value is wider than the value column
};

class TFr_Ovira_Param2 : public QFrame {
    Q_OBJECT

public:
    TFr_Ovira_Param2(QWidget* owner, int index);
    void SetName(const QString& text);
    void SetUnit(const QString& text);
    void SetValue(const QString& text);
    void SetNoValue();
    void SetStripe(bool on);
    void SetTextSize(int size);

    int index = 0;
    int stripe = 0;
    QString valueText, unitText, nameText;

    QFrame* Bevel1 = nullptr;
    QLabel* Memo1 = nullptr;
    QLabel* Result = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowMemo();
};

} // namespace pivella
