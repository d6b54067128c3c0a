#pragma once
// The settings dialog's update checks and the group that holds them: the
// suite update check behind btnUpdate (the update dialog opens when the
// server has a newer suite) and the device-module check behind the hidden
// btnUpdateDevice: the device's content as the content page reads it, then
// the module server's session, headers and list, compared with what the
// device holds.
#include "belvane/DataSource.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace belvane {

class TfrmSettings;

class TSettingsUpdates : public QObject {
public:
    explicit TSettingsUpdates(TfrmSettings& dialog);
    ~TSettingsUpdates() override;

    // ---- controls, named as the form names them ----
    QGroupBox* gbUpdate = nullptr;
    QPushButton *btnUpdate = nullptr, *btnUpdateDevice = nullptr;
    QLabel *lblUpdate = nullptr, *lblUpdateDevice = nullptr;

    QGroupBox* MakeUpdateGroup(QWidget* page);
    void SetTexts();
    // The state at every showing of the dialog: no update status before a
    // check (one still under way keeps its own).
    void Reset();
    // The buttons a running request disables.
    std::vector<QWidget*> Buttons() const;

    // ---- handlers ----
    void btnUpdateClick();          // suite update check
    void btnUpdateDeviceClick();    // device-module update check (hidden)
    // The check's step reporter: false for code 0; otherwise true (the check
    // stops) after a box for every code but 8 (cancelled).
    bool ReportStep(int code, const QString& step);
    // The wait panel's cancel: the module check's running step ends.
    void Cancel();

    // The update-server data source while the module check runs, else none.
    DataSource* UpdateServerSource() const { return m_updateSource.get(); }

private:
    void ModuleCheckAfterRefresh();
    void ModuleCheckCompare(const std::shared_ptr<tWin_MdescArray>& headers,
                            const std::shared_ptr<QStringList>& serverList);
    void ModuleCheckEnd(const QString& label);
    // lblUpdate: a text of the tables and what follows it (the new version's date).
    void ShowUpdateStatus(int text, const QString& tail = QString());

    TfrmSettings& m_dialog;
    // What lblUpdate says (said again when the language changes); -1: nothing.
    int m_updateText = -1;
    QString m_updateTail;
    bool m_checkRunning = false;
    std::unique_ptr<DataSource> m_updateSource;
};

} // namespace belvane
