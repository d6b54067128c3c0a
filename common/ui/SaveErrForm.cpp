/*
 * Builds the dialog that asks whether to save a session's result to a new file, append it to the
 * last file or cancel (or, in print mode, whether to print), and answers with a SaveErrResult
 * code. The constructor only creates and lays out the widgets. Every caption comes from the look's
 * text table in FormShow. FormShow runs on each non-spontaneous show and reads LastFile and
 * PrintMode at that moment, so both must be set before the dialog is shown. The four fields go in
 * through SetTexts and come back through the accessors, both by way of the stored-text helpers.
 * Every button, Escape and closing the window end the dialog through done().
 */
#include "common/ui/SaveErrForm.h"
#include "common/ui/StoredText.h"
#include "common/ui/SurfaceColours.h"
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velstra {

namespace {

// Plain text, so a caption from the text table is never read as rich text.
QLabel* Label(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLineEdit* Edit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// Enter presses the default button only, whichever button has the focus.
QPushButton* DialogButton(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmSaveErr::TfrmSaveErr(TSaveErrLook look, QWidget* parent) : QDialog(parent), m_look(std::move(look))
{
    setObjectName(QStringLiteral("frmSaveErr"));
    // The groups, then the buttons at the starter's gap below the last
    // group shown.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, m_look.BottomMargin);
    col->setSpacing(m_look.ButtonGap);
    // With a fixed size the dialog always takes its layout's size hint, which FormShow refreshes
    // with adjustSize once the texts are in.
    col->setSizeConstraint(QLayout::SetFixedSize);
    // The groups get an inner column with its own 12-pixel spacing, so the outer spacing
    // (ButtonGap) sets only the gap above the buttons. When gbLastUsed is hidden in print mode,
    // that gap falls under gbComment.
    auto* groups = new QVBoxLayout;
    groups->setSpacing(12);
    col->addLayout(groups);

    gbComment = new QGroupBox(this);
    gbComment->setObjectName(QStringLiteral("gbComment"));
    auto* grid = new QGridLayout(gbComment);
    grid->setHorizontalSpacing(10);
    lblComment = Label("lblComment", gbComment);
    txtComment = Edit("txtComment", gbComment);
    lblVehicle = Label("lblVehicle", gbComment);
    txtVehicle = Edit("txtVehicle", gbComment);
    lblVIN = Label("lblVIN", gbComment);
    txtVIN = Edit("txtVIN", gbComment);
    // This limits typing only. SetStoredText raises it for a longer value read from a file, and
    // sets it back to 17 for shorter ones.
    txtVIN->setMaxLength(17);
    lblSPZ = Label("lblSPZ", gbComment);
    txtSPZ = Edit("txtSPZ", gbComment);
    // Rows 0 to 3 span all four columns. Row 4 pairs the VIN and the plate, and their edits share
    // spare width 3 to 2.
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
    // A label's mnemonic then moves the focus to its edit.
    for (auto [label, edit] : {std::pair{lblComment, txtComment}, std::pair{lblVehicle, txtVehicle},
                               std::pair{lblVIN, txtVIN}, std::pair{lblSPZ, txtSPZ}})
        label->setBuddy(edit);
    txtComment->setMinimumWidth(420);
    // A VIN fits whole.
    txtVIN->setMinimumWidth(txtVIN->fontMetrics().horizontalAdvance(QStringLiteral("WMBJJ7NE8E0123456")) + 16);
    groups->addWidget(gbComment);

    gbLastUsed = new QGroupBox(this);
    gbLastUsed->setObjectName(QStringLiteral("gbLastUsed"));
    auto* last = new QHBoxLayout(gbLastUsed);
    lblFile = Label("lblFile", gbLastUsed);
    txtFile = Edit("txtFile", gbLastUsed);
    txtFile->setReadOnly(true);
    btnAppend = DialogButton("btnAppend", gbLastUsed);
    last->addWidget(lblFile);
    last->addWidget(txtFile, 1);
    last->addWidget(btnAppend);
    groups->addWidget(gbLastUsed);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnNew = DialogButton("btnNew", this);
    // Auto-default is off on every button, so Enter always chooses this one, whether it means a
    // new file or printing.
    btnNew->setDefault(true);
    btnCancel = DialogButton("btnCancel", this);
    buttons->addWidget(btnNew);
    buttons->addWidget(btnCancel);
    col->addLayout(buttons);

    connect(btnNew, &QPushButton::clicked, this, &TfrmSaveErr::btnNewClick);
    connect(btnAppend, &QPushButton::clicked, this, &TfrmSaveErr::btnAppendClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSaveErr::btnCancelClick);
}

QString TfrmSaveErr::Text(int number) const
{
    // Without a text table every caption is empty.
    return m_look.Text ? m_look.Text(number) : QString();
}

// A value filled in (from the last record or the device) and left alone
// comes back whole, also a VIN longer than the field lets anybody type.
QString TfrmSaveErr::Comment() const { return TextToStore(txtComment); }
QString TfrmSaveErr::Vehicle() const { return TextToStore(txtVehicle); }
QString TfrmSaveErr::VIN() const { return TextToStore(txtVIN); }
QString TfrmSaveErr::Plate() const { return TextToStore(txtSPZ); }

void TfrmSaveErr::SetTexts(const QString& comment, const QString& vehicle, const QString& vin, const QString& plate)
{
    SetStoredText(txtComment, comment);
    SetStoredText(txtVehicle, vehicle);
    SetStoredText(txtVIN, vin);
    SetStoredText(txtSPZ, plate);
}

void TfrmSaveErr::SetColour(const QColor& colour)
{
    // The labels and group titles in black or white, whichever reads on it.
    PaintSurface(this, colour);
}

void TfrmSaveErr::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as restoring a minimized window.
    // Only a show the program asks for refreshes the captions and the state.
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmSaveErr::FormShow()
{
    gbComment->setTitle(Text(m_look.CommentGroup));
    gbLastUsed->setTitle(Text(m_look.LastUsedGroup));
    lblComment->setText(Text(m_look.CommentLabel));
    lblVehicle->setText(Text(m_look.VehicleLabel));
    lblFile->setText(Text(m_look.FileLabel));
    btnAppend->setText(Text(m_look.AppendButton));
    btnCancel->setText(Text(m_look.CancelButton));
    lblVIN->setText(Text(m_look.VinLabel));
    lblSPZ->setText(Text(m_look.PlateLabel));
    if (PrintMode) {
        setWindowTitle(Text(m_look.PrintCaption));
        btnNew->setText(Text(m_look.PrintButton));
        gbLastUsed->hide();
    } else {
        setWindowTitle(Text(m_look.SaveCaption));
        btnNew->setText(Text(m_look.NewButton));
        gbLastUsed->show();
        // Disabling the group would disable its children too, but each one is set explicitly, so
        // all four are enabled again when a later showing has a last file.
        const bool hasLast = !LastFile.isEmpty();
        for (QWidget* w : {static_cast<QWidget*>(gbLastUsed), static_cast<QWidget*>(lblFile),
                           static_cast<QWidget*>(txtFile), static_cast<QWidget*>(btnAppend)})
            w->setEnabled(hasLast);
        if (hasLast) {
            // Only the file name is shown, starting from its first character.
            txtFile->setText(QFileInfo(LastFile).fileName());
            txtFile->setCursorPosition(0);
        } else {
            txtFile->setText(Text(m_look.NoFileText));
            // Without a last file the comment starts empty, so a comment set through SetTexts
            // before this showing reads back as an empty text.
            txtComment->clear();
        }
    }
    txtComment->setFocus();
    // Under the fixed-size constraint the dialog resizes to fit the new captions and the shown or
    // hidden group.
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

// Escape and the window's close button end here too, so the caller gets SAVEERR_CANCEL rather than
// QDialog::Rejected.
void TfrmSaveErr::reject()
{
    done(SAVEERR_CANCEL);
}

} // namespace velstra
