// Panel 7 of the session window: an actuator test (screen kind 0x100000A).
#include "pivella/Lang.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Widgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace pivella {

// Builds panel 7 (m_panels[6], zero-based): a read-only memo at 1.3 times the font size above a
// box holding the state caption, the bold 28-pixel state label and the On/Off, Next and Back
// buttons. ShowActuatorView finds these widgets by the object names set here, so the names must
// stay in step.
void TForm2::BuildActuatorPanel()
{
    QFrame* p = m_panels[6];
    auto* memo = new QPlainTextEdit(p);
    memo->setObjectName(QStringLiteral("Memo7"));
    memo->setReadOnly(true);
    QFont mf = memo->font();
    mf.setPointSizeF(mf.pointSizeF() * 1.3);
    memo->setFont(mf);

    auto* box = new QGroupBox(p);
    box->setObjectName(QStringLiteral("GroupBox7"));
    QLabel* stateCaption = Form2Label("StaticText71", box);
    QLabel* state = Form2Label("StaticText72", box);
    QFont sf = state->font();
    sf.setBold(true);
    sf.setPixelSize(28);
    state->setFont(sf);
    state->setMinimumWidth(120);
    state->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPushButton* onOff = Form2Button("BitBtn73", box);
    QPushButton* next = Form2Button("BitBtn72", box);
    QPushButton* back = Form2Button("BitBtn71", box);
    connect(onOff, &QPushButton::clicked, this, [this] { BitBtn73Click(); });
    connect(next, &QPushButton::clicked, this, [this] { BitBtn72Click(); });
    connect(back, &QPushButton::clicked, this, [this] { BitBtn71Click(); });
    auto* bl = new QHBoxLayout(box);
    bl->setSpacing(10);
    bl->addWidget(stateCaption);
    bl->addWidget(state);
    bl->addStretch(1);
    bl->addWidget(onOff);
    bl->addWidget(next);
    bl->addWidget(back);

    auto* l = new QVBoxLayout(p);
    l->addWidget(Form2Title("StaticText7", p));
    l->addWidget(memo, 1);
    l->addWidget(box);
}

// Copies m_actuator.view into the widgets looked up by name. Each button's visibility and enabled
// state come wholly from the view, so nothing carries over from the previous record.
void TForm2::ShowActuatorView()
{
    const TActuatorView& v = m_actuator.view;
    findChild<QPlainTextEdit*>(QStringLiteral("Memo7"))->setPlainText(v.memo);
    findChild<QLabel*>(QStringLiteral("StaticText72"))->setText(v.state);
    auto set = [this](const char* name, bool visible, bool enabled) {
        QPushButton* b = findChild<QPushButton*>(QLatin1String(name));
        b->setVisible(visible);
        b->setEnabled(enabled);
    };
    set("BitBtn71", v.backVisible, v.backEnabled);
    set("BitBtn72", v.nextVisible, v.nextEnabled);
    set("BitBtn73", v.onOffVisible, v.onOffEnabled);
}

// Runs on this thread while the worker waits. The panel is switched only when the record starts a
// new screen. ActuatorScreen then updates m_actuator from the record, the items it may read and
// the pending key. AnswerWorker comes last, after the view is shown, and lets the worker send the
// answer.
void TForm2::ShowActuator()
{
    uint8_t* record = m_data.screenRecord.data();
    if (IsNewScreen(record))
        ShowPanel(7);
    ActuatorScreen(record, ScreenItems(), m_keyState, m_actuator, ModuleTexts(), GetLangText(124));
    ShowActuatorView();
    AnswerWorker();
}

// Back sets the key and also starts the way-out wait, which holds the controls until the device
// answers. Next and On/Off only set the key, which goes out with the next answer.
void TForm2::BitBtn71Click()
{
    m_keyState = kKeyBack;
    AskLeave();
}
void TForm2::BitBtn72Click() { m_keyState = kKeyNext; }
void TForm2::BitBtn73Click() { m_keyState = kKeyOnOff; }

} // namespace pivella
