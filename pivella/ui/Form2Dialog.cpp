// Panel 5 of the session window: the device's dialogs (screen kinds
// 0x1000002 to 0x1000005).
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Widgets.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace pivella {

// Builds panel 5 (m_panels[4]): the device text view above a row with the left and right buttons.
// Both buttons start hidden until a dialog screen decides which ones to show.
void TForm2::BuildDialogPanel()
{
    QFrame* p = m_panels[4];
    GroupBox5 = new QGroupBox(p);
    GroupBox5->setObjectName(QStringLiteral("GroupBox5"));
    auto* memo = new TDeviceTextView(GroupBox5);
    memo->setObjectName(QStringLiteral("Memo3"));
    QFont f = memo->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    memo->setFont(f);
    QPushButton* left = Form2Button("BitBtn51", GroupBox5);
    QPushButton* right = Form2Button("BitBtn52", GroupBox5);
    for (QPushButton* b : {left, right}) {
        b->setMinimumWidth(130);
        b->setIconSize(QSize(20, 20));
        b->hide();
    }
    connect(left, &QPushButton::clicked, this, [this] { BitBtn51Click(); });
    connect(right, &QPushButton::clicked, this, [this] { BitBtn52Click(); });
    auto* row = new QHBoxLayout;
    row->addWidget(left);
    row->addStretch(1);
    row->addWidget(right);
    auto* l = new QVBoxLayout(GroupBox5);
    l->addWidget(memo, 1);
    l->addLayout(row);
}

namespace {

// Maps a dialog picture to the current style's standard icon. None, and any other value, gives an
// empty icon.
QIcon Picture(const QStyle* style, TDialogPicture p)
{
    switch (p) {
    case TDialogPicture::Yes: return style->standardIcon(QStyle::SP_DialogYesButton);
    case TDialogPicture::No: return style->standardIcon(QStyle::SP_DialogNoButton);
    case TDialogPicture::Ok: return style->standardIcon(QStyle::SP_DialogOkButton);
    case TDialogPicture::Back: return style->standardIcon(QStyle::SP_ArrowBack);
    case TDialogPicture::None: break;
    }
    return QIcon();
}

} // namespace

// Only a new screen sets up the dialog: DialogSetUp fills m_dialog and the two button views from
// the record. Every record, new or repeated, is then answered through DialogAnswer with the
// current key, followed by AnswerWorker.
void TForm2::ShowDialogScreen(uint32_t kind)
{
    uint8_t* record = m_data.screenRecord.data();
    if (IsNewScreen(record)) {
        ShowPanel(5);
        velstra::classic::CZV_Dict* dict = Setup.dict;
        // Looks up main texts in section 1 of the dictionary. Without a dictionary it returns -1
        // with an empty text.
        const TTextLookup mainTexts = [dict](uint32_t id, QString& out) {
            if (!dict) {
                out.clear();
                return -1;
            }
            return dict->GetText(1, id, out);
        };
        // The screen length passes through ScreenItemLimit, which caps how many items DialogSetUp
        // may read.
        const TDialogView v = DialogSetUp(kind, record, ScreenItemLimit(m_data.screenLength.load()), ModuleTexts(),
                                          mainTexts, GetLangText, m_dialog);
        LargeDialog = m_dialog.large;
        // Each dialog line becomes its own div block in the HTML.
        findChild<QTextBrowser*>(QStringLiteral("Memo3"))->setHtml(QStringLiteral("<div>") + m_dialog.lines.join(QStringLiteral("</div><div>")) + QStringLiteral("</div>"));
        auto apply = [this](const char* name, const TDialogButton& b) {
            QPushButton* w = findChild<QPushButton*>(QLatin1String(name));
            // The icon is cleared first so that a hidden button keeps no picture from the previous
            // dialog.
            w->setIcon(QIcon());
            w->setVisible(b.visible);
            if (b.visible) {
                w->setText(Form2ButtonText(b.caption));
                w->setIcon(Picture(style(), b.picture));
            }
        };
        apply("BitBtn51", v.left);
        apply("BitBtn52", v.right);
        FormResize();
        // The key is reset so that a key pressed on an earlier screen does not answer the new
        // dialog.
        m_keyState = 0;
    }
    DialogAnswer(kind, record, m_keyState, m_dialog);
    AnswerWorker();
}

// The left button (Back, No) sets the key and starts the way-out wait. The right button only sets
// the OK key.
void TForm2::BitBtn51Click()
{
    m_keyState = kKeyBack;
    AskLeave();
}
void TForm2::BitBtn52Click() { m_keyState = kKeyOk; }

} // namespace pivella
