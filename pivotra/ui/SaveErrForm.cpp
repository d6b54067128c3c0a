#include "pivotra/ui/SaveErrForm.h"
#include "pivotra/Lang.h"
#include "pivotra/ui/FormParts.h"
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pivotra {

namespace {

QLineEdit* Edit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// Enter presses the default button only, whichever button has the focus.
QPushButton* DialogButton(const char* name, QWidget* parent)
{
    QPushButton* b = Button(name, parent);
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmSaveErr::TfrmSaveErr(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSaveErr"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 10);
    col->setSpacing(12);
    col->setSizeConstraint(QLayout::SetFixedSize);

    gbComment = new QGroupBox(this);
    gbComment->setObjectName(QStringLiteral("gbComment"));
    auto* grid = new QGridLayout(gbComment);
    grid->setHorizontalSpacing(10);
    lblComment = PlainLabel("lblComment", gbComment);
    txtComment = Edit("txtComment", gbComment);
    lblVehicle = PlainLabel("lblVehicle", gbComment);
    txtVehicle = Edit("txtVehicle", gbComment);
    lblVIN = PlainLabel("lblVIN", gbComment);
    txtVIN = Edit("txtVIN", gbComment);
    txtVIN->setMaxLength(17);
    lblSPZ = PlainLabel("lblSPZ", gbComment);
    txtSPZ = Edit("txtSPZ", gbComment);
    grid->addWidget(lblComment, 0, 0, 1, 4);
    grid->addWidget(txtComment, 1, 0, 1, 4);
    grid->addWidget(lblVehicle, 2, 0, 1, 4);
    grid->addWidget(txtVehicle, 3, 0, 1, 4);
    grid->addWidget(lblVIN, 4, 0);
    grid->addWidget(txtVIN, 4, 1);
    grid->addWidget(lblSPZ, 4, 2);
    grid->addWidget(txtSPZ, 4, 3);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    for (auto [label, edit] : {std::pair{lblComment, txtComment}, std::pair{lblVehicle, txtVehicle},
                               std::pair{lblVIN, txtVIN}, std::pair{lblSPZ, txtSPZ}})
        label->setBuddy(edit);
    txtComment->setMinimumWidth(420);
    col->addWidget(gbComment);

    gbLastUsed = new QGroupBox(this);
    gbLastUsed->setObjectName(QStringLiteral("gbLastUsed"));
    auto* last = new QHBoxLayout(gbLastUsed);
    lblFile = PlainLabel("lblFile", gbLastUsed);
    txtFile = Edit("txtFile", gbLastUsed);
    txtFile->setReadOnly(true);
    btnAppend = DialogButton("btnAppend", gbLastUsed);
    last->addWidget(lblFile);
    last->addWidget(txtFile, 1);
    last->addWidget(btnAppend);
    col->addWidget(gbLastUsed);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnNew = DialogButton("btnNew", this);
    btnNew->setDefault(true);
    btnCancel = DialogButton("btnCancel", this);
    buttons->addWidget(btnNew);
    buttons->addWidget(btnCancel);
    col->addLayout(buttons);

    connect(btnNew, &QPushButton::clicked, this, &TfrmSaveErr::btnNewClick);
    connect(btnAppend, &QPushButton::clicked, this, &TfrmSaveErr::btnAppendClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSaveErr::btnCancelClick);
}

QString TfrmSaveErr::Comment() const { return txtComment->text(); }
QString TfrmSaveErr::Vehicle() const { return txtVehicle->text(); }
QString TfrmSaveErr::VIN() const { return txtVIN->text(); }
QString TfrmSaveErr::Plate() const { return txtSPZ->text(); }

void TfrmSaveErr::SetTexts(const QString& comment, const QString& vehicle, const QString& vin, const QString& plate)
{
    txtComment->setText(comment);
    txtVehicle->setText(vehicle);
    txtVIN->setText(vin);
    txtSPZ->setText(plate);
}

void TfrmSaveErr::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmSaveErr::FormShow()
{
    gbComment->setTitle(GetLangText(150));
    gbLastUsed->setTitle(GetLangText(151));
    lblComment->setText(GetLangText(182));
    lblVehicle->setText(GetLangText(152));
    lblFile->setText(GetLangText(153));
    btnAppend->setText(GetLangText(68));
    btnCancel->setText(GetLangText(66));
    lblVIN->setText(GetLangText(155));
    lblSPZ->setText(GetLangText(156));
    if (PrintMode) {
        setWindowTitle(GetLangText(149));
        btnNew->setText(GetLangText(67));
        gbLastUsed->hide();
    } else {
        setWindowTitle(GetLangText(148));
        btnNew->setText(GetLangText(69));
        gbLastUsed->show();
        const bool hasLast = !LastFile.isEmpty();
        for (QWidget* w : {static_cast<QWidget*>(gbLastUsed), static_cast<QWidget*>(lblFile),
                           static_cast<QWidget*>(txtFile), static_cast<QWidget*>(btnAppend)})
            w->setEnabled(hasLast);
        if (hasLast) {
            txtFile->setText(QFileInfo(LastFile).fileName());
            txtFile->setCursorPosition(0);
        } else {
            txtFile->setText(GetLangText(154));
            txtComment->clear();
        }
    }
    txtComment->setFocus();
    adjustSize();
}

void TfrmSaveErr::btnNewClick()
{
    done(SAVEERR_NEW);
}

void TfrmSaveErr::btnAppendClick()
{
    done(SAVEERR_APPEND);
}

void TfrmSaveErr::btnCancelClick()
{
    done(SAVEERR_CANCEL);
}

void TfrmSaveErr::reject()
{
    done(SAVEERR_CANCEL);
}

} // namespace pivotra
