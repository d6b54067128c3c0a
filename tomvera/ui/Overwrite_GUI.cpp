/*
 * A file-name dialog for a file that already exists, built in code with no form file. The
 * constructor creates the widgets and wires each button to its handler. FormShow runs at
 * construction and again on every show: it reloads the texts and puts the name given at creation
 * back in the edit, so edits from an earlier showing do not carry over. Save closes the dialog as
 * accepted. Cancel and reject() both close it as rejected. FileName() reads whatever the edit
 * holds at that moment.
 */
#include "tomvera/ui/Overwrite_GUI.h"
#include "tomvera/Lang.h"
#include "tomvera/RecordEdit.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tomvera {

TfrmOverwrite::TfrmOverwrite(QWidget* owner, const QDateTime& fileDate, const QString& fileName)
    : QDialog(owner)
    , m_fileDate(fileDate)
    , m_fileName(fileName)
{
    setObjectName(QStringLiteral("frmOverwrite"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    lblFileExists = new QLabel(this);
    lblFileExists->setObjectName(QStringLiteral("lblFileExists"));
    txtFilename = new QLineEdit(this);
    txtFilename->setObjectName(QStringLiteral("txtFilename"));
    txtFilename->setMinimumWidth(380);
    btnSave = new QPushButton(this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    // Save is the only default button, so Enter accepts. The others are not auto-default, so they
    // do not take Enter over when they get focus.
    btnSave->setDefault(true);
    btnDate = new QPushButton(this);
    btnDate->setObjectName(QStringLiteral("btnDate"));
    btnDate->setAutoDefault(false);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDate);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(lblFileExists);
    main->addWidget(txtFilename);
    main->addSpacing(8);
    main->addLayout(buttons);
    // The dialog keeps the size of its layout's hint, and that hint changes when the language
    // texts change length.
    main->setSizeConstraint(QLayout::SetFixedSize);

    // textChanged also fires on setText, so btnDateClick and FormShow update the save caption
    // through this connection.
    connect(txtFilename, &QLineEdit::textChanged, this, [this] { txtFilenameChange(); });
    connect(btnDate, &QPushButton::clicked, this, [this] { btnDateClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    FormShow();
}

void TfrmOverwrite::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmOverwrite::FormShow()
{
    setWindowTitle(GetLangText(221));
    lblFileExists->setText(GetLangText(222));
    btnDate->setText(GetLangText(147));
    btnCancel->setText(GetLangText(144));
    txtFilename->setText(m_fileName);
    // setText emits nothing when the text is unchanged, so the caption is refreshed here directly.
    txtFilenameChange();
}

QString TfrmOverwrite::FileName() const
{
    return txtFilename->text();
}

void TfrmOverwrite::txtFilenameChange()
{
    // The comparison is exact and case-sensitive: a name that differs from the original only in
    // letter case counts as a new name.
    btnSave->setText(GetLangText(txtFilename->text() == m_fileName ? 146 : 134));
}

void TfrmOverwrite::btnDateClick()
{
    txtFilename->setText(InsertFileDate(txtFilename->text(), m_fileDate));
}

void TfrmOverwrite::btnSaveClick()
{
    done(QDialog::Accepted);
}

void TfrmOverwrite::btnCancelClick()
{
    done(QDialog::Rejected);
}

} // namespace tomvera
