#include "zozer/ui/VisualSet.h"
#include "zozer/Lang.h"
#include "zozer/ui/GuiControl.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zozer {

namespace {

struct NamedColour {
    const char* name;
    TColor value;
};
const NamedColour kBackgrounds[] = {
    {"Black", 0x000000}, {"Navy", 0x400000}, {"Dark grey", 0x303030}, {"Dark green", 0x002000}, {"White", 0xFFFFFF},
};

QDialogButtonBox* Buttons(QDialog* d)
{
    auto* b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    b->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    b->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}

} // namespace

TfrmVisualSet::TfrmVisualSet(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmVisualSet"));
    cbBack = new QComboBox(this);
    cbBack->setObjectName(QStringLiteral("cbBack"));
    for (const NamedColour& c : kBackgrounds)
        cbBack->addItem(QString::fromLatin1(c.name), QVariant::fromValue(uint(c.value)));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("BACK"), cbBack);
    form->addRow(Buttons(this));
    connect(this, &QDialog::accepted, this, &TfrmVisualSet::OkClick);
}

void TfrmVisualSet::SetParams(TZozerParam* live, TZozerParam* log, TGUI_Control* control)
{
    m_live = live;
    m_log = log;
    m_control = control;
}

void TfrmVisualSet::showEvent(QShowEvent* event)
{
    setWindowTitle(GetLangText(181).remove(QLatin1Char('&')));
    if (m_live) {
        const int at = cbBack->findData(QVariant::fromValue(uint(m_live->ColBack)));
        cbBack->setCurrentIndex(at >= 0 ? at : 0);
    }
    QDialog::showEvent(event);
}

void TfrmVisualSet::OkClick()
{
    if (!m_live)
        return;
    m_live->ColBack = TColor(cbBack->currentData().toUInt());
    if (m_log)
        m_log->ColBack = m_live->ColBack;
    if (m_control)
        m_control->RequestColourChange();
}

TfrmLogMeta::TfrmLogMeta(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogMeta"));
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    edName->setMinimumWidth(320);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("NAME"), edName);
    form->addRow(Buttons(this));
    connect(this, &QDialog::accepted, this, &TfrmLogMeta::OkClick);
}

void TfrmLogMeta::showEvent(QShowEvent* event)
{
    setWindowTitle(GetLangText(182).remove(QLatin1Char('&')));
    if (m_params)
        edName->setText(m_params->Description);
    QDialog::showEvent(event);
}

void TfrmLogMeta::OkClick()
{
    if (m_params)
        m_params->Description = edName->text();
}

} // namespace zozer
