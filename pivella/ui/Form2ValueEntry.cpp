// Panel 8 of the session window: the entry of one value (screen kind
// 0x1000006).
#include "pivella/Lang.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Widgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace pivella {

void TForm2::BuildValueEntryPanel()
{
    // Index 7 is the panel ShowValueEntry brings up with ShowPanel(8).
    QFrame* p = m_panels[7];
    auto* memo = new QPlainTextEdit(p);
    memo->setObjectName(QStringLiteral("Memo8"));
    memo->setReadOnly(true);

    QLabel* note = Form2Label("StaticText84", p);
    QLabel* oldLabel = Form2Label("StaticText82", p);
    QLabel* newLabel = Form2Label("StaticText81", p);
    QLabel* hint = Form2Label("StaticText83", p);
    auto* oldValue = new QLineEdit(p);
    oldValue->setObjectName(QStringLiteral("Edit81"));
    oldValue->setReadOnly(true);
    auto* edit = new QLineEdit(p);
    edit->setObjectName(QStringLiteral("Edit8"));
    // This is only the starting limit; each new screen sets its own maximum in ShowValueEntry.
    edit->setMaxLength(kEntryMaxLength);
    QFont ef = edit->font();
    // The old and new values share the enlarged font, 1.3 times the default, so they line up in
    // the grid.
    ef.setPointSizeF(ef.pointSizeF() * 1.3);
    edit->setFont(ef);
    oldValue->setFont(ef);

    auto* upDown = new QWidget(p);
    upDown->setObjectName(QStringLiteral("UpDown8"));
    auto* up = new QToolButton(upDown);
    up->setObjectName(QStringLiteral("UpDown8Up"));
    up->setArrowType(Qt::UpArrow);
    // Auto-repeat lets a held arrow fire clicked again and again, one step per click through
    // UpDown8ChangingEx.
    up->setAutoRepeat(true);
    auto* down = new QToolButton(upDown);
    down->setObjectName(QStringLiteral("UpDown8Down"));
    down->setArrowType(Qt::DownArrow);
    down->setAutoRepeat(true);
    auto* ud = new QVBoxLayout(upDown);
    ud->setContentsMargins(0, 0, 0, 0);
    ud->setSpacing(0);
    ud->addWidget(up);
    ud->addWidget(down);
    connect(up, &QToolButton::clicked, this, [this] { UpDown8ChangingEx(true); });
    connect(down, &QToolButton::clicked, this, [this] { UpDown8ChangingEx(false); });

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->addWidget(oldLabel, 0, 0);
    grid->addWidget(oldValue, 0, 1);
    grid->addWidget(newLabel, 1, 0);
    grid->addWidget(edit, 1, 1);
    grid->addWidget(upDown, 1, 2);
    // The hint spans the edit's column and the arrows' column.
    grid->addWidget(hint, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* box = new QGroupBox(p);
    box->setObjectName(QStringLiteral("GroupBox8"));
    QPushButton* save = Form2Button("BitBtn82", box);
    QPushButton* back = Form2Button("BitBtn81", box);
    connect(save, &QPushButton::clicked, this, [this] { BitBtn82Click(); });
    connect(back, &QPushButton::clicked, this, [this] { BitBtn81Click(); });
    auto* bl = new QHBoxLayout(box);
    bl->addStretch(1);
    bl->addWidget(save);
    bl->addWidget(back);

    auto* l = new QVBoxLayout(p);
    l->addWidget(Form2Title("StaticText8", p));
    l->addWidget(memo, 1);
    l->addWidget(note);
    l->addLayout(grid);
    l->addWidget(box);
}

void TForm2::ShowValueEntry()
{
    uint8_t* record = m_data.screenRecord.data();
    auto* edit = findChild<QLineEdit*>(QStringLiteral("Edit8"));
    // The item limit comes from the screen length and is passed both to the setup of a new screen
    // and to the answer on every call.
    const int limit = ScreenItemLimit(m_data.screenLength.load());
    if (IsNewScreen(record)) {
        ShowPanel(8);
        const TValueEntryView v = ValueEntrySetUp(record, limit, ModuleTexts(), m_valueEntry);
        findChild<QPlainTextEdit*>(QStringLiteral("Memo8"))->setPlainText(v.memoLines.join(QLatin1Char('\n')));
        findChild<QLabel*>(QStringLiteral("StaticText84"))->clear();
        findChild<QLabel*>(QStringLiteral("StaticText82"))->setText(v.oldLabel);
        findChild<QLabel*>(QStringLiteral("StaticText81"))->setText(v.newLabel);
        findChild<QLabel*>(QStringLiteral("StaticText83"))->setText(v.hint);
        auto* oldValue = findChild<QLineEdit*>(QStringLiteral("Edit81"));
        oldValue->setVisible(v.oldValueShown);
        // The old value is filled in only when the view shows it, so a hidden field holds no stale
        // text.
        oldValue->setText(v.oldValueShown ? m_valueEntry.valueText : QString());
        findChild<QPushButton*>(QStringLiteral("BitBtn82"))
            ->setText(v.saveCaption.isEmpty() ? GetLangText(140) : Form2ButtonText(v.saveCaption));
        findChild<QWidget*>(QStringLiteral("UpDown8"))->setVisible(v.upDown);
        // The validator is detached before it is deleted, so the edit never points at a deleted
        // one; a screen that is not digits-only is left with no validator.
        const QValidator* old = edit->validator();
        edit->setValidator(nullptr);
        delete old;
        if (v.digitsOnly)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setMaxLength(v.maxLength);
        edit->setText(v.editText);
        edit->setFocus();
        // Resets the key so an OK or Back from the previous screen does not answer this one.
        m_keyState = 0;
    }
    // Runs on every call with the current text, so the answer follows a key stored by
    // BitBtn82Click or BitBtn81Click.
    ValueEntryAnswer(record, limit, m_keyState, edit->text(), m_valueEntry);
    AnswerWorker();
}

void TForm2::UpDown8ChangingEx(bool up)
{
    auto* edit = findChild<QLineEdit*>(QStringLiteral("Edit8"));
    const QString stepped = UpDownValue(edit->text(), up, m_valueEntry);
    // A step may need a digit more than the value had: the whole number
    // goes in (the device's field holds 40 characters).
    if (stepped.size() > edit->maxLength())
        edit->setMaxLength(std::min<int>(static_cast<int>(stepped.size()), kEntryMaxLength));
    edit->setText(stepped);
}

void TForm2::BitBtn81Click()
{
    m_keyState = kKeyBack;
    AskLeave();
}
// Only stores the key; ShowValueEntry sends the answer with the text on its next call.
void TForm2::BitBtn82Click() { m_keyState = kKeyOk; }

} // namespace pivella
