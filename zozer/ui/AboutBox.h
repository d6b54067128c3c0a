#pragma once
// Zozer's about box: product, version, rights holder and logo.
#include <QDialog>

class QLabel;
class QPushButton;

namespace zozer {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    // The suite folder whose Belvane.ini names the device type.
    void SetSuiteFolder(const QString& folder) { m_suiteFolder = folder; }

    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QLabel* imgMorvek;
    QLabel* imgBrenlow;
    QPushButton* OKButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_suiteFolder;
};

// The logos: the maker's and the edition firm's.
QImage MakerLogo();
QImage EditionLogo();

} // namespace zozer
