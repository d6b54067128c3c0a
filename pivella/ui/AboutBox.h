#pragma once
// Pivella's about box: the suite's about box with the starter's texts; the
// firm line and the logo follow the branding in force (the edition firm's
// logo when the branding's firm name starts with the edition firm's name).
#include "common/ui/AboutBox.h"

#include <QSize>

class QFrame;

namespace pivella {

class TAboutBox : public velstra::TAboutBox {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The firm name of the branding in force; the main window sets it before
    // each showing.
    void SetFirmName(const QString& firmName) { m_firmName = firmName; }

    static constexpr QSize kDesignedSize{311, 213};

protected:
    void FormShow() override;

private:
    QString m_firmName;
    QFrame* m_panel = nullptr;
};

// The firm line: the firm's name between the fixed lead text and the year.
QString FirmLine(const QString& firmName);

} // namespace pivella
