#pragma once
// The about box of a program: its logo, name, version, the rights holder and
// a comment. The device type stored in Belvane.ini chooses between the
// maker's logo and rights line and the edition firm's; the program gives its
// texts and the two pictures.
#include "common/SharedSettings.h"
#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPushButton;

namespace velstra {

struct AboutTexts {
    QString product;   // "Velstra - <program>"
    QString program;   // in the version line: "<program> v<version>"
    QString comments;  // the line under the rights holder
    QString ok;        // caption of the button
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(SettingsReader reader, const AboutTexts& texts, const QImage& makerLogo, const QImage& editionLogo,
              QWidget* parent = nullptr);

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
    // Fills the version, the rights line and the logo afresh on every showing
    // (a program whose look has another source fills them itself).
    virtual void FormShow();

private:

    SettingsReader m_reader;
    QString m_programName;
    QString m_suiteFolder;
};

} // namespace velstra
