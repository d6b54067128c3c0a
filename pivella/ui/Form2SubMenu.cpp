// Panel 6 of the session window: the device's sub-menu (screen kind
// 0x100000B) and the skipped screen kind 0x100000C.
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/SubMenuScreen.h"
#include "pivella/ui/DeviceCaptionButton.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pivella {

// Returns a lookup that holds the dictionary pointer and the module serial as they are at this
// call, so a later change to Setup.dict is not seen by a lookup already handed out. Without a
// dictionary it clears the text and returns -1; otherwise it forwards to GetText with the serial
// as owner.
TTextLookup TForm2::ModuleTexts() const
{
    velstra::classic::CZV_Dict* dict = Setup.dict;
    const int32_t owner = static_cast<int32_t>(m_data.moduleSerial);
    return [dict, owner](uint32_t id, QString& out) {
        if (!dict) {
            out.clear();
            return -1;
        }
        return dict->GetText(owner, id, out);
    };
}

void TForm2::BuildSubMenuPanel()
{
    // Index 5 is the panel ShowSubMenu brings up with ShowPanel(6).
    QFrame* p = m_panels[5];
    auto* list = new QScrollArea(p);
    list->setObjectName(QStringLiteral("AdvVerticalPolyList1"));
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* entries = new QWidget;
    entries->setObjectName(QStringLiteral("AdvVerticalPolyList1Entries"));
    auto* el = new QVBoxLayout(entries);
    el->setContentsMargins(5, 5, 5, 5);
    el->setSpacing(6);
    // The stretch is added before any entry, and ShowSubMenu inserts buttons at indices 0..n-1
    // ahead of it, so the stretch stays last and the buttons stack from the top.
    el->addStretch(1);
    list->setWidget(entries);
    QPushButton* back = Form2Button("BitBtn61", p);
    connect(back, &QPushButton::clicked, this, [this] { BitBtn61Click(); });
    auto* side = new QVBoxLayout;
    side->addStretch(1);
    side->addWidget(back);
    auto* row = new QHBoxLayout;
    row->addWidget(list, 1);
    row->addLayout(side);
    auto* l = new QVBoxLayout(p);
    l->addWidget(Form2Title("StaticText6", p));
    l->addLayout(row, 1);
}

namespace {

// Relies on BuildSubMenuPanel having made the entries container. Only the direct button children
// are deleted, so the stretch item stays in the layout for the next build.
void ClearSubMenu(QWidget* form)
{
    auto* entries = form->findChild<QWidget*>(QStringLiteral("AdvVerticalPolyList1Entries"));
    for (QPushButton* b : entries->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        delete b;
}

} // namespace

void TForm2::ShowSubMenu()
{
    uint8_t* record = m_data.screenRecord.data();
    // Buttons are rebuilt only when the record holds a new screen; on later calls the existing
    // buttons stay and only the answer check below runs.
    if (IsNewScreen(record)) {
        ShowPanel(6);
        ClearSubMenu(this);
        auto* entries = findChild<QWidget*>(QStringLiteral("AdvVerticalPolyList1Entries"));
        auto* layout = static_cast<QVBoxLayout*>(entries->layout());
        int n = 0;
        for (const TSubMenuEntry& e : SubMenuEntries(record, ScreenItems(), ModuleTexts())) {
            auto* b = new TDeviceCaptionButton(entries);
            b->setObjectName(QStringLiteral("SubMenuItem%1").arg(n));
            b->SetCaption(e.caption);
            QFont f = b->font();
            f.setPixelSize(16);
            b->setFont(f);
            b->setMinimumHeight(44);
            b->setProperty("tag", e.tag);
            // The tag is copied so the lambda captures a value and not a reference into the
            // temporary entry list.
            const uint32_t tag = e.tag;
            connect(b, &QPushButton::clicked, this, [this, tag] { SubMenuItemClick(tag); });
            layout->insertWidget(n++, b);
        }
        // Resets the key so a click made on the previous screen is not taken as this screen's
        // answer.
        m_keyState = 0;
    }
    // Runs on every call, so a click stored by SubMenuItemClick is answered on the next call; once
    // it answers, the buttons go so they cannot be pressed again.
    if (SubMenuAnswer(record, m_keyState))
        ClearSubMenu(this);
    AnswerWorker();
}

void TForm2::SubMenuItemClick(uint32_t tag)
{
    // Only stores the key. The answer is written when ShowSubMenu next runs.
    m_keyState = SubMenuKey(tag);
}

void TForm2::BitBtn61Click()
{
    // The key is set before AskLeave, so the Back key is already in place when the leave question
    // runs.
    m_keyState = kKeyBack;
    AskLeave();
}

void TForm2::SkipScreen()
{
    // Answers the screen with kAnswerLeave at once, without showing a panel.
    SetAnswer(m_data.screenRecord.data(), kAnswerLeave);
    AnswerWorker();
}

} // namespace pivella
