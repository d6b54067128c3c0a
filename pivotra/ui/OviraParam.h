#pragma once
// The rows of a parameter screen: TOviraParam shows one item of the record
// (a value, a text block, device buttons, a value entry or a fault code) and
// carries the user's answer back into the item; TOviraParam2 is one of the
// nine large result panels. What a row knows lives in its model
// (pivotra/OviraParamModel); the widgets only show it.
#include "pivotra/OviraParamModel.h"
#include <QFrame>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace pivotra {

class TOviraParam;
// The rows of one parameter screen in the order they were built; owned by
// the session window.
using TOviraParamRows = std::vector<TOviraParam*>;

class TOviraParam : public QFrame {
public:
    // Built hidden, for the item type; `owner` is the parent control.
    TOviraParam(QWidget* owner, int index, int32_t itemType, uint32_t number);

    void SetAttribute(int32_t code, const QString& text);
    void SetUnit(const QString& text);
    // A new value text. The parameter screen's own value handling (statistics,
    // continuation values, mini graph) builds on this.
    void SetValue(int32_t code, const QString& text);
    QString GetUnit() const { return m_model.Unit; }
    QString GetTitle() const { return m_model.Caption; }
    void EnableGraph(bool on);
    // The write-back after a screen update (see TOviraParamModel::UpdateFlags).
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
    QLabel* ValueLabel = nullptr;
    QCheckBox* GraphCheckBox = nullptr;
    QWidget* SecondLine = nullptr;
    QWidget* EntryLine = nullptr;
    QWidget* EntryArea = nullptr;
    QLineEdit* ValueEdit = nullptr;
    QPushButton* SecondaryButton = nullptr;
    QPushButton* PrimaryButton = nullptr;
    QPushButton* PlusButton = nullptr;
    QPushButton* MinusButton = nullptr;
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
