#pragma once
// The archive's about box: product, version, rights holder and logo.
#include <QDialog>

class QLabel;
class QPushButton;

namespace tomvera {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The suite folder whose Belvane.ini names the device type.
    void SetSuiteFolder(const QString& folder) { m_suiteFolder = folder; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QString m_suiteFolder;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QLabel* imgMorvek;
    QLabel* imgBrenlow;
    QPushButton* OKButton;
};

} // namespace tomvera
