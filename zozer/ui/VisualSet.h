#pragma once
// The colour scheme dialog and the log header dialog. For now each edits
// the one value the program already shows (the background colour; the log
// description); the full editors build on them.
#include "zozer/ZozerParam.h"
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zozer {

class TGUI_Control;

class TfrmVisualSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVisualSet(QWidget* parent = nullptr);
    void SetParams(TZozerParam* live, TZozerParam* log, TGUI_Control* control);
    QComboBox* cbBack;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OkClick();
    TZozerParam* m_live = nullptr;
    TZozerParam* m_log = nullptr;
    TGUI_Control* m_control = nullptr;
};

class TfrmLogMeta : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogMeta(QWidget* parent = nullptr);
    void SetParams(TZozerParam* params) { m_params = params; }
    QLineEdit* edName;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OkClick();
    TZozerParam* m_params = nullptr;
};

} // namespace zozer
