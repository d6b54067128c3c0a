#pragma once
// The rows of a parameter screen: TOviraParam shows one row of the screen
// (pivotra/ParamScreen: a value, a text block, device buttons, a value entry
// or a fault code) and hands the user's presses, edits and the mini graph's
// check box to it; TOviraParam2 is one of the nine large result panels.
//
// A row widget is a view: the list (pivotra/ui/ParamRowList) gives it the
// rows that come into view and takes it back for others of the same kind,
// so that a screen of a thousand rows has widgets only for what shows. What
// the window, the graph, the log and the result file read is the row
// (TParamRow), never its widget.
#include "pivotra/ParamScreen.h"
#include <QFrame>
#include <functional>

class QCheckBox;
class QLabel;
class QPaintEvent;
class QResizeEvent;
class QLineEdit;
class QPushButton;
class QWidget;

namespace pivotra {

// The value of a row: a plain text, wrapped to the width it gets. A new
// text only repaints the value unless it needs another height (or, where the
// layout asks for its width, another width): the rows in view are not laid
// out again for every value.
class TValueText : public QWidget {
public:
    explicit TValueText(QWidget* parent);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setAlignment(Qt::Alignment a);
    Qt::Alignment alignment() const { return m_align; }
    // The narrowest the value's column may be; the widget is never narrower
    // than its longest word either, whatever its size policy (a value
    // without a space, such as a VIN, is never cut).
    void SetWidthFloor(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize TextSize(int width) const;
    void FitMinimumWidth();

    QString m_text;
    int m_floor = 0;
    Qt::Alignment m_align = Qt::AlignRight | Qt::AlignVCenter;
};

class TMiniGraph;

class TOviraParam : public QFrame {
public:
    // Built hidden for the kind of `row` (KindKey), showing it.
    TOviraParam(QWidget* owner, TParamRow* row);

    // Rows that one widget can show in turn: the same item type, and for
    // value entries the same number (its kind and length shape the edit).
    static uint64_t KindKey(const TParamRow& row);
    uint64_t Kind() const { return m_kind; }
    // Shows another row of the same kind.
    void Bind(TParamRow* row);
    // Lets go of the row (it may go before the widget does).
    void Unbind();
    TParamRow* Row() const { return m_row; }
    // Shows what the row holds now (texts, buttons, the graph box and area,
    // the statistics), named "AParam_" and the row's index.
    void Sync();
    // size >= 0: normal at that size; < 0: bold at -size.
    void SetFontSize(int size);
    // 1 grey, 0 white.
    void SetAlternate(int alternate);
    int Alternate() const { return m_alternate; }
    // The height the row takes at that width.
    int HeightFor(int width) const;
    // Told when the row's height changes: the mini graph folded out or in,
    // or a value that now takes another number of lines.
    std::function<void(TOviraParam*)> OnHeightChanged;

protected:
    bool event(QEvent* event) override;

private:
    void CheckBoxChange(bool checked);
    void EnsureGraphArea();
    void PrimaryButtonClick();
    void SecondaryButtonClick();
    void StepButtonClick(bool plus);
    void EditChangeTracking(const QString& text);

    TParamRow* m_row = nullptr;
    uint64_t m_kind = 0;
    int m_alternate = -1;
    int m_fontSize = 0;

    QLabel* NumberLabel = nullptr;
    QLabel* NameLabel = nullptr;
    QLabel* SecondLabel = nullptr;
    QLabel* EntryCaptionLabel = nullptr;
    QLabel* UnitLabel = nullptr;
    TValueText* ValueLabel = nullptr;
    QCheckBox* GraphCheckBox = nullptr;
    QWidget* GraphArea = nullptr;
    QLabel* StatsLabel = nullptr;
    TMiniGraph* GraphImage = nullptr;
    QWidget* SecondLine = nullptr;
    QWidget* EntryLine = nullptr;
    QWidget* EntryArea = nullptr;
    QLineEdit* ValueEdit = nullptr;
    QPushButton* SecondaryButton = nullptr;
    QPushButton* PrimaryButton = nullptr;
    QPushButton* PlusButton = nullptr;
    QPushButton* MinusButton = nullptr;
};

// The mini graph of a row: the 30 bars of the row's last values over the
// zero line, painted from the row's statistics.
class TMiniGraph : public QWidget {
public:
    TMiniGraph(QWidget* parent, const TParamStatistics* stats);
    void SetStatistics(const TParamStatistics* stats);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TParamStatistics* m_stats;
};

// One large result panel: the name and unit above, the value below.
class TOviraParam2 : public QFrame {
public:
    TOviraParam2(QWidget* owner, int panelIndex);

    void SetCaption(const QString& text);
    void SetUnit(const QString& text);
    // Empty: "---".
    void SetResult(const QString& text);
    void SetFontSize(int size);

    int PanelIndex() const { return m_index; }
    QString FirstText() const { return m_first; }
    QString UnitText() const { return m_unit; }
    QString ResultText() const { return m_result; }

protected:
    // The value's type follows the panel's height, so that the name above
    // keeps room for its lines.
    void resizeEvent(QResizeEvent* event) override;

private:
    void Compose();

    int m_index = 0;
    QString m_first, m_unit, m_result;
    QLabel* txtFirst = nullptr;
    QLabel* txtResult = nullptr;
};

// The shown text of a caption: line feeds kept, carriage returns dropped.
QString ShownText(const QString& text);

} // namespace pivotra
