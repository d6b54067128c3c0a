/*
 * Settings dialog showing the archive, ZOZER and users folders taken from the main window, and two
 * font percentages. FormShow fills the edits from the owner's fields and the sizes from
 * LoadFontSettings, and remembers the texts shown. OK stores the sizes with flags telling which
 * ones were left unchanged, logs a failed store, and closes either way. The folder buttons hand
 * over to the owner's change handlers, whose callbacks re-read the owner's folder into the edit.
 * OK and the folder buttons run inside the owner's Guarded wrapper.
 */
#include "tomvera/ui/SettingsForm.h"
#include "platform/debuglog.h"
#include "tomvera/Lang.h"
#include "tomvera/Settings.h"
#include "tomvera/ui/Form1.h"
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tomvera {

namespace {

// Read-only, so a folder changes only through its select button.
QLineEdit* PathEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setMinimumWidth(340);
    return e;
}

// Editable with NoInsert, so typed values are not added to the list; OK parses the text with
// TypedFontPercent.
QComboBox* FontCombo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : {"50", "60", "70", "80", "90", "100", "110", "120", "150", "175", "200"})
        c->addItem(QString::fromLatin1(item));
    c->setMinimumContentsLength(4);
    return c;
}

// Sets the object name and returns the label, so it can be used inline.
QLabel* Named(QLabel* label, const char* name)
{
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

TfrmSettings::TfrmSettings(TForm1& owner)
    : QDialog(&owner)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("frmSettings"));
    // The owner is the parent, and the context help button is removed from the title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    gbPaths = new QGroupBox(this);
    gbPaths->setObjectName(QStringLiteral("gbPaths"));
    auto* paths = new QGridLayout(gbPaths);
    lblArchivePath = Named(new QLabel(gbPaths), "lblArchivePath");
    txtArchivePath = PathEdit(gbPaths, "txtArchivePath");
    btnSelectArchive = new QPushButton(gbPaths);
    btnSelectArchive->setObjectName(QStringLiteral("btnSelectArchive"));
    lblZozerPath = Named(new QLabel(gbPaths), "lblZozerPath");
    txtZozerPath = PathEdit(gbPaths, "txtZozerPath");
    btnSelectZozer = new QPushButton(gbPaths);
    btnSelectZozer->setObjectName(QStringLiteral("btnSelectZozer"));
    lblUsersPath = Named(new QLabel(gbPaths), "lblUsersPath");
    txtUsersPath = PathEdit(gbPaths, "txtUsersPath");
    lblPathsInBelvane = Named(new QLabel(gbPaths), "lblPathsInBelvane");
    QFont bold = lblPathsInBelvane->font();
    bold.setBold(true);
    lblPathsInBelvane->setFont(bold);
    paths->addWidget(lblArchivePath, 0, 0);
    paths->addWidget(txtArchivePath, 0, 1);
    paths->addWidget(btnSelectArchive, 0, 2);
    paths->addWidget(lblZozerPath, 1, 0);
    paths->addWidget(txtZozerPath, 1, 1);
    paths->addWidget(btnSelectZozer, 1, 2);
    paths->addWidget(lblUsersPath, 2, 0);
    paths->addWidget(txtUsersPath, 2, 1);
    // The bold note spans all three columns of the paths grid.
    paths->addWidget(lblPathsInBelvane, 3, 0, 1, 3);
    // The edits take any extra width.
    paths->setColumnStretch(1, 1);

    gbFonts = new QGroupBox(this);
    gbFonts->setObjectName(QStringLiteral("gbFonts"));
    auto* fonts = new QGridLayout(gbFonts);
    lblFontView = Named(new QLabel(gbFonts), "lblFontView");
    cbFontView = FontCombo(gbFonts, "cbFontView");
    lblFontPrint = Named(new QLabel(gbFonts), "lblFontPrint");
    cbFontPrint = FontCombo(gbFonts, "cbFontPrint");
    lblFontView->setBuddy(cbFontView);
    lblFontPrint->setBuddy(cbFontPrint);
    fonts->addWidget(lblFontView, 0, 0);
    fonts->addWidget(cbFontView, 0, 1);
    fonts->addWidget(Named(new QLabel(QStringLiteral("%"), gbFonts), "lblFontViewPercent"), 0, 2);
    fonts->addWidget(lblFontPrint, 1, 0);
    fonts->addWidget(cbFontPrint, 1, 1);
    fonts->addWidget(Named(new QLabel(QStringLiteral("%"), gbFonts), "lblFontPrintPercent"), 1, 2);
    // Stretch in an empty fourth column keeps the combos and their "%" at the left.
    fonts->setColumnStretch(3, 1);

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* main = new QVBoxLayout(this);
    main->addWidget(gbPaths);
    main->addWidget(gbFonts);
    main->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Cancel runs unguarded, while OK and the folder buttons go through the owner's Guarded.
    connect(btnOK, &QPushButton::clicked, this, [this] { m_owner.Guarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnSelectArchive, &QPushButton::clicked, this,
            [this] { m_owner.Guarded([this] { btnSelectArchiveClick(); }); });
    connect(btnSelectZozer, &QPushButton::clicked, this,
            [this] { m_owner.Guarded([this] { btnSelectZozerClick(); }); });
    ApplyTexts();
}

void TfrmSettings::ApplyTexts()
{
    // Every text comes from the language table by number; both select buttons share one text.
    setWindowTitle(GetLangText(53));
    gbPaths->setTitle(GetLangText(32));
    lblArchivePath->setText(GetLangText(33));
    lblZozerPath->setText(GetLangText(34));
    lblUsersPath->setText(GetLangText(35));
    btnSelectArchive->setText(GetLangText(145));
    btnSelectZozer->setText(GetLangText(145));
    lblPathsInBelvane->setText(GetLangText(36));
    gbFonts->setTitle(GetLangText(37));
    lblFontView->setText(GetLangText(38));
    lblFontPrint->setText(GetLangText(39));
    btnOK->setText(GetLangText(134));
    btnCancel->setText(GetLangText(144));
}

void TfrmSettings::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs before adjustSize, so the size fits the texts just set. The dialog is then
    // centred on the owner's frame.
    m_owner.Guarded([this] { FormShow(); });
    // Centred on the main window.
    adjustSize();
    const QRect owner = m_owner.frameGeometry();
    move(owner.center() - QPoint(width() / 2, height() / 2));
}

void TfrmSettings::FormShow()
{
    txtArchivePath->setText(m_owner.ArchiveFolder);
    txtZozerPath->setText(m_owner.ZozerFolder);
    txtUsersPath->setText(m_owner.UsersFolder);
    // LoadFontSettings reads both sizes clamped to 10..500.
    const FontSizes sizes = LoadFontSettings(m_settingsFolder);
    // The shown texts are kept so OK can tell which sizes the user left untouched.
    m_shownView = QString::number(sizes.view);
    m_shownPrint = QString::number(sizes.print);
    cbFontView->setCurrentText(m_shownView);
    cbFontPrint->setCurrentText(m_shownPrint);
    // Texts are set again on each show, so a language changed since construction shows up.
    ApplyTexts();
}

void TfrmSettings::btnOKClick()
{
    FontSizes sizes;
    // TypedFontPercent turns the typed text into a percentage.
    sizes.view = TypedFontPercent(cbFontView->currentText());
    sizes.print = TypedFontPercent(cbFontPrint->currentText());
    // A size the user did not change stays as the file has it.
    if (!StoreFontSettings(m_settingsFolder, sizes, cbFontView->currentText() == m_shownView,
                           cbFontPrint->currentText() == m_shownPrint))
        platform::DebugLog(QStringLiteral("Tomvera: the font sizes could not be stored in %1%2")
                               .arg(m_settingsFolder, QString::fromLatin1(kTomveraIni)));
    // The dialog closes even when storing failed.
    accept();
}

void TfrmSettings::btnCancelClick()
{
    // Nothing is stored.
    QDialog::reject();
}

void TfrmSettings::btnSelectArchiveClick()
{
    // The dialog is passed as parent, and the callback copies the owner's ArchiveFolder into the
    // edit.
    m_owner.mChangeDIAGDirClick(this, [this] { txtArchivePath->setText(m_owner.ArchiveFolder); });
}

void TfrmSettings::btnSelectZozerClick()
{
    // As above, for the ZOZER folder.
    m_owner.mChangeZOZERDirClick(this, [this] { txtZozerPath->setText(m_owner.ZozerFolder); });
}

} // namespace tomvera
