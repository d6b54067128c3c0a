/*
 * Builds the display flags dialog from kBoxes, one check box per flag in flag order, placed in
 * five group boxes. FormShow loads the flags into the boxes and keeps a copy in m_shown. The Hide,
 * ShowFaults and GroupFaults handlers then enable, disable or force other boxes; they run on every
 * toggle and once more after each load. btnOKClick collects every box into a DisplayFlags and
 * writes it together with m_shown. Both buttons close the dialog with done: 1 for OK, 2 for
 * Cancel.
 */
#include "tomvera/ui/Verbosity.h"
#include "platform/debuglog.h"
#include "tomvera/Lang.h"
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tomvera {

namespace {

// Object name and caption text of each flag's box, in flag order.
struct box_def_t {
    // Object name given to the flag's check box.
    const char* name;
    // Language id of the box's caption. Several flags share one; for example, every section's hide
    // box uses 203.
    int text;
};
// Entry i belongs to flag i, both here and in m_boxes, so the order must follow DisplayFlag. The
// order on screen is set separately below: the file notes box comes after VIN and Reg here, but
// before them on screen.
constexpr std::array<box_def_t, DisplayFlagCount> kBoxes = {{
    {"cbFileHide", 203},
    {"cbFileShowFilename", 205},
    {"cbFileShowDateTime", 206},
    {"cbFileShowVIN", 208},
    {"cbFileShowReg", 209},
    {"cbFileShowNotes", 207},
    {"cbCustomerHide", 203},
    {"cbCustomerShowID", 210},
    {"cbCustomerShowName", 211},
    {"cbCustomerShowAddress", 212},
    {"cbCustomerShowCar", 213},
    {"cbVehicleHide", 203},
    {"cbVehicleRepeat", 204},
    {"cbVehicleShowBrand", 214},
    {"cbVehicleShowType", 215},
    {"cbVehicleShowVIN", 208},
    {"cbVehicleShowReg", 209},
    {"cbUnitHide", 203},
    {"cbUnitShowType", 215},
    {"cbUnitShowIdent", 216},
    {"cbShowFaults", 217},
    {"cbShowParams", 218},
    {"cbGroupFaults", 219},
    {"cbHideNoFaults", 220},
}};

// Makes an untitled group box with an object name; ApplyTexts gives it its title.
QGroupBox* Group(QWidget* parent, const char* name)
{
    auto* g = new QGroupBox(parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

} // namespace

TfrmVerbosity::TfrmVerbosity(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmVerbosity"));
    // A fixed-size dialog with title, system menu, minimize and close buttons, and no help button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(true);
    // All boxes exist before any layout, so Box() can be used in the column lambda.
    for (size_t i = 0; i < kBoxes.size(); ++i) {
        m_boxes[i] = new QCheckBox(this);
        m_boxes[i]->setObjectName(QString::fromLatin1(kBoxes[i].name));
    }
    gbFile = Group(this, "gbFile");
    gbCustomer = Group(this, "gbCustomer");
    gbVehicle = Group(this, "gbVehicle");
    gbUnit = Group(this, "gbUnit");
    gbOther = Group(this, "gbOther");

    // One column of boxes per section: hide first, then the show boxes.
    const auto column = [this](QGroupBox* g, std::initializer_list<DisplayFlag> flags) {
        auto* l = new QVBoxLayout(g);
        l->setSpacing(6);
        for (DisplayFlag f : flags)
            l->addWidget(Box(f));
        l->addStretch(1);
    };
    column(gbFile, {FileHide, FileShowFilename, FileShowDateTime, FileShowNotes, FileShowVIN, FileShowReg});
    column(gbCustomer, {CustomerHide, CustomerShowID, CustomerShowName, CustomerShowAddress, CustomerShowCar});
    column(gbVehicle, {VehicleHide, VehicleNoRepeat, VehicleShowBrand, VehicleShowType, VehicleShowVIN, VehicleShowReg});
    column(gbUnit, {UnitHide, UnitShowType, UnitShowIdent});
    {
        // The other options sit in two columns. Show faults, show params and group faults go on
        // the left, and the no-faults box sits beside show faults. The empty fourth row and the
        // second column take up any spare space.
        auto* l = new QGridLayout(gbOther);
        l->setVerticalSpacing(6);
        l->setHorizontalSpacing(16);
        l->addWidget(Box(ShowFaults), 0, 0);
        l->addWidget(Box(ShowParams), 1, 0);
        l->addWidget(Box(GroupFaults), 2, 0);
        l->addWidget(Box(HideNoFaults), 0, 1);
        l->setRowStretch(3, 1);
        l->setColumnStretch(1, 1);
    }

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setAutoDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    grid->addWidget(gbFile, 0, 0);
    grid->addWidget(gbCustomer, 0, 1);
    grid->addWidget(gbVehicle, 0, 2);
    grid->addWidget(gbUnit, 1, 0);
    // The other-options group spans the second and third columns of the second row.
    grid->addWidget(gbOther, 1, 1, 1, 2);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(10);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // These handlers listen to toggled, not clicked, so they also run when code changes a box, as
    // cbGroupFaultsClick and FormShow do.
    connect(Box(FileHide), &QCheckBox::toggled, this, [this] { cbFileHideClick(); });
    connect(Box(CustomerHide), &QCheckBox::toggled, this, [this] { cbCustomerHideClick(); });
    connect(Box(VehicleHide), &QCheckBox::toggled, this, [this] { cbVehicleHideClick(); });
    connect(Box(UnitHide), &QCheckBox::toggled, this, [this] { cbUnitHideClick(); });
    connect(Box(ShowFaults), &QCheckBox::toggled, this, [this] { cbShowFaultsClick(); });
    connect(Box(GroupFaults), &QCheckBox::toggled, this, [this] { cbGroupFaultsClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // Captions are set before the first show; FormShow sets them again every time.
    ApplyTexts();
}

void TfrmVerbosity::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmVerbosity::ApplyTexts()
{
    setWindowTitle(GetLangText(197));
    gbFile->setTitle(GetLangText(198));
    gbCustomer->setTitle(GetLangText(199));
    gbVehicle->setTitle(GetLangText(200));
    gbUnit->setTitle(GetLangText(201));
    gbOther->setTitle(GetLangText(202));
    for (size_t i = 0; i < kBoxes.size(); ++i)
        m_boxes[i]->setText(GetLangText(kBoxes[i].text));
    btnOK->setText(GetLangText(129));
    btnCancel->setText(GetLangText(144));
}

void TfrmVerbosity::FormShow()
{
    ApplyTexts();
    // Tomvera.ini is looked up in m_settingsFolder, so SetSettingsFolder has to be called before
    // the dialog is shown.
    const DisplayFlags flags = ReadDisplayFlags(m_settingsFolder);
    // Taken before the rules run. A box that a rule forces on, such as unit hide under grouped
    // faults, then differs from m_shown and is written.
    m_shown = flags;
    for (size_t i = 0; i < flags.size(); ++i)
        m_boxes[i]->setChecked(flags[i]);
    // A box whose state did not change fired no handler: the rules are
    // applied once more, so the enabled states always match the checks.
    ApplyAllRules();
    btnOK->setFocus();
}

// cbGroupFaultsClick runs last, so its forced and locked unit-hide and no-repeat boxes override
// what the hide handlers set.
void TfrmVerbosity::ApplyAllRules()
{
    cbFileHideClick();
    cbCustomerHideClick();
    cbVehicleHideClick();
    cbUnitHideClick();
    cbShowFaultsClick();
    cbGroupFaultsClick();
}

void TfrmVerbosity::btnOKClick()
{
    // Every flag comes from its box, enabled or not, so a disabled box still writes its checked
    // state.
    DisplayFlags flags{};
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = m_boxes[i]->isChecked();
    // A flag as it was read stays as the file has it; one the user or a
    // rule of the dialog changed is written.
    if (!WriteDisplayFlags(m_settingsFolder, flags, &m_shown))
        platform::DebugLog(QStringLiteral("Archive: the display flags could not be stored in %1Tomvera.ini").arg(m_settingsFolder));
    // OK ends with 1. Cancel ends with 2, which is not QDialog::Rejected (0).
    done(1);
}

void TfrmVerbosity::btnCancelClick()
{
    done(2);
}

void TfrmVerbosity::cbFileHideClick()
{
    // Hiding the section disables its show boxes but keeps their checks, which OK still writes.
    const bool on = !Box(FileHide)->isChecked();
    for (DisplayFlag f : {FileShowFilename, FileShowDateTime, FileShowNotes, FileShowVIN, FileShowReg})
        Box(f)->setEnabled(on);
}

void TfrmVerbosity::cbCustomerHideClick()
{
    const bool on = !Box(CustomerHide)->isChecked();
    for (DisplayFlag f : {CustomerShowID, CustomerShowName, CustomerShowAddress, CustomerShowCar})
        Box(f)->setEnabled(on);
}

void TfrmVerbosity::cbVehicleHideClick()
{
    const bool hidden = Box(VehicleHide)->isChecked();
    // No-repeat can only be used while the vehicle section shows and faults are not grouped.
    Box(VehicleNoRepeat)->setEnabled(!hidden && !Box(GroupFaults)->isChecked());
    for (DisplayFlag f : {VehicleShowBrand, VehicleShowType, VehicleShowVIN, VehicleShowReg})
        Box(f)->setEnabled(!hidden);
}

void TfrmVerbosity::cbUnitHideClick()
{
    const bool on = !Box(UnitHide)->isChecked();
    Box(UnitShowType)->setEnabled(on);
    Box(UnitShowIdent)->setEnabled(on);
}

void TfrmVerbosity::cbShowFaultsClick()
{
    // The no-faults box only applies while faults are shown.
    Box(HideNoFaults)->setEnabled(Box(ShowFaults)->isChecked());
}

void TfrmVerbosity::cbGroupFaultsClick()
{
    // Grouping forces unit hide and no-repeat on and locks them. Checking unit hide fires
    // cbUnitHideClick, which then disables the unit show boxes.
    if (Box(GroupFaults)->isChecked()) {
        Box(UnitHide)->setChecked(true);
        Box(UnitHide)->setEnabled(false);
        Box(VehicleNoRepeat)->setChecked(true);
        Box(VehicleNoRepeat)->setEnabled(false);
    } else {
        // Ungrouping unlocks the two boxes but leaves them checked; no-repeat stays disabled while
        // the vehicle section is hidden.
        Box(UnitHide)->setEnabled(true);
        Box(VehicleNoRepeat)->setEnabled(!Box(VehicleHide)->isChecked());
    }
}

} // namespace tomvera
