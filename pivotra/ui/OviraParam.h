#pragma once
// The rows of a parameter screen: TOviraParam shows one item of the record
// (a value, a text block, device buttons, a value entry or a fault code) and
// carries the user's answer back into the item; TOviraParam2 is one of the
// nine large result panels. What a row knows lives in its model
// (pivotra/OviraParamModel); the widgets only show it.
//
// What other parts of the session window read back from a row (the
// parameter log, the graph, the result file, the panels):
//   GetTitle(0x2)       the name (and on value rows the second text), one line
//   GetValue()          the value text as it goes back to the device
//   GetUnit()           the unit without its "~" attributes
//   GetValueWithUnit()  the shown value and unit as one text
//   Statistics()        classification (NumberKind, Analysed), range
//                       (Minimum, Maximum, AutoMin, AutoMax, DictMin,
//                       DictMax, RangeFromDictionary), Average, Samples
//   IsShown()           the row is shown in the list (not hidden by the
//                       32-row limit or the selection)
//   ItemType(), Number(), Index(), ItemIndex
// and what they may change: SetMark, SetUnit, ResetStatistics, the range
// fields of Statistics() (the graph settings), the row's visibility.
#include "pivotra/OviraParamModel.h"
#include <QFrame>
#include <vector>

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
// layout asks for its width, another width): a screen of a thousand live
// rows is not laid out again for every value.
class TValueText : public QWidget {
public:
    explicit TValueText(QWidget* parent);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setAlignment(Qt::Alignment a);
    Qt::Alignment alignment() const { return m_align; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize TextSize(int width) const;

    QString m_text;
    Qt::Alignment m_align = Qt::AlignRight | Qt::AlignVCenter;
};

class TOviraParam;
// The rows of one parameter screen in the order they were built; owned by
// the session window.
using TOviraParamRows = std::vector<TOviraParam*>;

class TOviraParam : public QFrame {
public:
    // Built hidden, for the item type; `owner` is the parent control.
    TOviraParam(QWidget* owner, int index, int32_t itemType, uint32_t number);

    void SetAttribute(int32_t code, const QString& text);
    // The unit text; the part from its first "~" on carries the mini graph's
    // range attributes ("bar~STATES=4", "V~MAX=14").
    void SetUnit(const QString& text);
    // A new value text, or with code ATTR_CONTINUATION a further value of
    // the same row.
    void SetValue(int32_t code, const QString& text);
    QString GetValue() const { return m_model.ValueText; }
    QString GetUnit() const { return m_model.Unit; }
    // options bit 0x2: without the leading row number (what every reader uses).
    QString GetTitle(int options = 0x2) const { return m_model.GetTitle(options); }
    QString GetValueWithUnit() const;
    // " *" after the shown value (on) or not.
    void SetMark(bool on);
    // Statistics, samples and mini graph start again (texts of the item changed).
    void ResetStatistics();
    // Statistics and the mini graph on (the parameter tabs are in use): the
    // graph check box shows. Off stops the statistics but leaves the box.
    void EnableGraph(bool on);
    bool GraphEnabled() const { return m_model.GraphEnabled; }
    const TParamStatistics& Statistics() const { return m_model.Stats; }
    TParamStatistics& Statistics() { return m_model.Stats; }
    int NumberKind() const { return m_model.Stats.NumberKind; }
    bool Analysed() const { return m_model.Stats.Analysed; }
    bool IsShown() const { return !isHidden(); }
    // The write-back after a screen update (see TOviraParamModel::UpdateFlags);
    // a new value of a value row also runs the statistics and the mini graph.
    void UpdateFlags(uint16_t& flags);
    // size >= 0: normal at that size; < 0: bold at -size.
    void SetFontSize(int size);
    void SetAlternate(int alternate);
    // Shades the rows of Rows from `index` on: shown rows alternate, hidden
    // ones take the shade of the next shown row.
    void RestackRows(int index);
    // The fault-code text of the row's Number.
    bool IdentifierText(QString& out) const;

    // ---- read and written by the session window ----
    TOviraParamRows* Rows = nullptr;
    int ItemIndex = -1;
    const TOviraParamModel& Model() const { return m_model; }
    TOviraParamModel& Model() { return m_model; }
    int Index() const { return m_model.Index; }
    int32_t ItemType() const { return m_model.ItemType; }
    uint32_t Number() const { return m_model.Number; }
    QString Caption() const { return m_model.Caption; }
    QString ValueText() const { return m_model.ValueText; }
    int Alternate() const { return m_alternate; }

    // Shows what the model holds (after every change of it).
    void Sync();

private:
    void CheckBoxChange(bool checked);
    void EnsureGraphArea();
    void ShowStatistics();
    void ShowStatsText(const QString& text);
    void PrimaryButtonClick();
    void SecondaryButtonClick();
    void StepButtonClick(bool plus);
    void EditChangeTracking(const QString& text);

    TOviraParamModel m_model;
    int m_alternate = 0;

    QLabel* NumberLabel = nullptr;
    QLabel* NameLabel = nullptr;
    QLabel* SecondLabel = nullptr;
    QLabel* EntryCaptionLabel = nullptr;
    QLabel* UnitLabel = nullptr;
    TValueText* ValueLabel = nullptr;
    QCheckBox* GraphCheckBox = nullptr;
    QWidget* GraphArea = nullptr;
    QLabel* StatsLabel = nullptr;
    QWidget* GraphImage = nullptr;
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
    TMiniGraph(QWidget* parent, const TParamStatistics& stats);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TParamStatistics& m_stats;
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
