#pragma once
// TfrmDeviceList, the found-devices dialog behind the settings dialog's
// search button: runs a device search when shown, lists what is found while
// the search goes on (polled every 200 ms), marks each device available or
// not, and hands the chosen device's address and serial number back.
//
// The window never waits for the search: closing it during a search hands
// the search over to TDeviceSearch::Detach, which frees it when its thread
// has ended.
#include "belvane/DeviceSearch.h"
#include <QDialog>
#include <QRect>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace belvane {

class TFramePlacer;

// Where a type icon of 16 x 16 goes in its cell: centred, two pixels left.
QPoint TypeIconPosition(const QRect& cell);
// The 16 x 16 icon of a device type (0 module query, 1 "BRDC" answer,
// 2 USB), drawn for that pixel ratio; a null pixmap for any other type.
QPixmap TypeIcon(int type, qreal ratio = 1);

// The cell texts of a device row, as the grid keeps them: the type code and
// the availability code sit behind spaces (the owner drawing shows them).
QStringList DeviceRowTexts(const TDeviceEntry& entry);

class TfrmDeviceList : public QDialog {
public:
    static constexpr int kTimerMs = 200;

    explicit TfrmDeviceList(TDeviceSearchOptions options = TDeviceSearchOptions(), QWidget* parent = nullptr);
    ~TfrmDeviceList() override;

    QLabel* lblFound = nullptr;
    QTableWidget* sgResults = nullptr;   // grid row n is table row n - 1 (row 0 is the header)
    QPushButton* btnSearch = nullptr;
    QPushButton* btnOK = nullptr;
    QTimer* tmrSearching = nullptr;

    // After an accepted close: the chosen device.
    QString ChosenAddress() const { return m_address; }
    QString ChosenSerial() const { return m_serial; }
    bool Searching() const { return m_search != nullptr; }

    void FormShow();
    void btnSearchClick();
    void tmrSearchingTimer();
    void btnOKClick();
    void sgResultsDblClick();
    void FormClose();

    // Shows the dialog centred on its owner.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    TFramePlacer* m_placer = nullptr;
    void ClearRows();

    TDeviceSearchOptions m_options;
    std::unique_ptr<TDeviceSearch> m_search;
    QString m_address, m_serial;
};

} // namespace belvane
