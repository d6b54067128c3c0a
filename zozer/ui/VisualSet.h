#pragma once
// The colour scheme dialog (the colours of the live and log channels,
// markers, cursors, background and grid, with ready-made schemes) and the
// log header dialog (the description and the eight channel captions of a
// parameter set). Both are made once and shown modally.
#include "zozer/ZozerParam.h"
#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <array>

class QColorDialog;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zozer {

class TGUI_Control;

TColor FromQColor(const QColor& c);

// A small field showing a colour; a click asks for another.
class TColourField : public QFrame {
    Q_OBJECT
public:
    explicit TColourField(QWidget* parent = nullptr);
    void SetColour(TColor c);
    TColor Colour() const { return m_colour; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TColor m_colour = 0;
};

class TfrmVisualSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVisualSet(QWidget* parent = nullptr);
    void SetParams(TZozerParam* live, TZozerParam* log, TGUI_Control* control);

    void FormShow();
    void pnlColCHxClick(TColourField* field);
    void ComboBox1Change(int index);
    void btnDefaultClick();
    void btnOKClick();
    void btnCancelClick();

    std::array<TColourField*, ChannelMax> pnlColCH{};
    std::array<TColourField*, ChannelMax> pnlColCHr{};
    std::array<QLabel*, ChannelMax> lblCH{};
    std::array<QLabel*, ChannelMax> lblCHr{};
    TColourField* pnlColMark1;
    TColourField* pnlColMark2;
    TColourField* pnlColCurH;
    TColourField* pnlColCurV;
    TColourField* pnlColBackgrnd;
    TColourField* pnlColGrid;
    QGroupBox* boxColor1;
    QGroupBox* boxColor2;
    QGroupBox* boxColorM;
    QGroupBox* boxColorC;
    QGroupBox* boxColorB;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* lblMark1;
    QLabel* lblMark2;
    QComboBox* ComboBox1;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnDefault;
    QColorDialog* dlgColor;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TZozerParam* m_live = nullptr;
    TZozerParam* m_log = nullptr;
    TGUI_Control* m_control = nullptr;
    QPointer<TColourField> m_picking;
};

class TfrmLogMeta : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogMeta(QWidget* parent = nullptr);
    void SetParams(TZozerParam* params) { m_params = params; }
    TZozerParam* Params() const { return m_params; }

    void FormShow();
    void btnOKClick();
    void btnCancelClick();

    QLabel* lblPopisMereni;
    QLineEdit* edtPopisMereni;
    QGroupBox* boxNames;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TZozerParam* m_params = nullptr;
};

} // namespace zozer
