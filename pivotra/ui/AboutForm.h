#pragma once
// The about box (version and maker; a click anywhere closes it) and the
// device content dialog (the diagnostic modules the connected device holds,
// after the menu loaded from it, with a copy to the clipboard).
#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

namespace velstra {
class CZV_Menu;
}

namespace pivotra {

// The year of this release, shown beside the maker's name.
inline constexpr int kReleaseYear = 2026;

class TfrmAbout : public QDialog {
public:
    explicit TfrmAbout(QWidget* owner = nullptr);

    // Fills the box; `makerName` is the configuration's maker name.
    void Setup(const QString& makerName);
    void clickHandlerClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* bg = nullptr;
    QLabel* logo = nullptr;
    QWidget* clickHandler = nullptr;
    QLabel* txtVersion = nullptr;
    QLabel* lblMaker = nullptr;
    QLabel* txtMaker = nullptr;
    QLabel* txtComments = nullptr;
};

// The list of the device content dialog: the module names of the menu (for a
// test device those of kind 2 too, in parentheses).
struct DeviceContentItem {
    QString text;
    bool grey = false;
};
std::vector<DeviceContentItem> DeviceContentItems(const velstra::CZV_Menu* menu);

class TfrmDeviceContent : public QDialog {
public:
    explicit TfrmDeviceContent(QWidget* owner = nullptr);

    // `color` (ARGB) fills the background.
    void Fill(const velstra::CZV_Menu* menu, uint32_t color);
    // The list as text: every item followed by CR LF.
    QString ContentText() const;
    void btnCopyClick();
    void btnOKClick();

private:
    QFrame* bg = nullptr;
    QLabel* lblList = nullptr;
    QListWidget* lbContent = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnOK = nullptr;
};

} // namespace pivotra
