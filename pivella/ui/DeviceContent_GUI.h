#pragma once
// Pivella's device content dialog: the control-unit modules in the device's
// menu (a test device's test modules too, in grey and in parentheses), and
// a button that copies the list to the clipboard.
#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace velstra::classic {
class CZV_Menu;
}

namespace pivella {

class TfrmContent : public QDialog {
    Q_OBJECT
public:
    explicit TfrmContent(QWidget* owner = nullptr);

    // The menu whose content is listed; the main window sets it before showing.
    void SetMenu(const velstra::classic::CZV_Menu* menu) { m_menu = menu; }

    void FormShow();
    void btnOKClick();
    void btnCopyClick();

    QLabel* lblContent = nullptr;
    QListWidget* lbContent = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCopy = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const velstra::classic::CZV_Menu* m_menu = nullptr;
};

} // namespace pivella
