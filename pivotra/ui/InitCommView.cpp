/*
 * Drives the session window's widgets through one stored, guarded pointer to a TfrmInitComm form.
 * Each helper looks its controls up by object name through TNamedControls, which is rooted at
 * StoredForm, and skips the step when a lookup gives null. The header's connection indicator is
 * drawn from a state by way of ConnectionLookOf and ConnectionPicture. Pages are switched only by
 * showing and hiding panels. Menu buttons are built at run time as copies of a template button,
 * each named prefix plus number, and are found by that name again when they are cleared. Parameter
 * panels are made on first use into the form's Panels slots and placed on a 3 x 3 grid.
 */
#include "pivotra/ui/InitCommView.h"
#include "pivotra/Lang.h"
#include "pivotra/ui/FormParts.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/MainView.h"
#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pivotra {

namespace {

// QPointer clears itself when the form is destroyed, so the `if (!g_form)` checks below also cover
// a window that has already gone.
QPointer<TfrmInitComm> g_form;

// Root widget for TNamedControls: every name lookup in this file searches under whatever form is
// stored at that moment.
QWidget* StoredForm()
{
    return g_form;
}

using Controls = TNamedControls<&StoredForm>;
// Typed lookup of a named control under the stored form; callers test the result for null before
// they use it.
template <class T = QWidget> T* Ctl(const char* name) { return Controls::Get<T>(name); }
constexpr auto& SetVisible = Controls::SetVisible;
constexpr auto& SetText = Controls::SetText;
constexpr auto& SetHint = Controls::SetHint;

// The connection pictures: 0 connected, 1 disconnected, 2 no connection.
QPixmap ConnectionPicture(int picture, int size)
{
    // Square pixmap, transparent so the label's own background shows around the drawing.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // One colour per picture number; any number other than 0 or 1 takes the third colour.
    const QColor body = picture == 0 ? QColor(0x2E, 0x9E, 0x3F) : picture == 1 ? QColor(0x80, 0x80, 0x80)
                                                                                 : QColor(0xC6, 0x28, 0x28);
    // The stroke width grows with the picture: a 28-pixel picture gets a 2-pixel pen.
    p.setPen(QPen(body, size / 14.0));
    p.setBrush(Qt::NoBrush);
    const double s = size;
    // Two plug halves, joined when connected.
    const double gap = picture == 0 ? 0.0 : s * 0.10;
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.36, s * 0.30 - gap / 2, s * 0.28), s * 0.05, s * 0.05);
    p.drawRoundedRect(QRectF(s * 0.58 + gap / 2, s * 0.36, s * 0.30 - gap / 2, s * 0.28), s * 0.05, s * 0.05);
    // Short leads run out from the outer ends of both halves toward the picture's edges.
    p.drawLine(QPointF(s * 0.02, s * 0.5), QPointF(s * 0.12, s * 0.5));
    p.drawLine(QPointF(s * 0.88, s * 0.5), QPointF(s * 0.98, s * 0.5));
    p.drawLine(QPointF(s * 0.42 - gap / 2, s * 0.44), QPointF(s * 0.58 + gap / 2, s * 0.44));
    p.drawLine(QPointF(s * 0.42 - gap / 2, s * 0.56), QPointF(s * 0.58 + gap / 2, s * 0.56));
    // The "no connection" picture adds a cross over the plug, drawn with a thicker pen.
    if (picture == 2) {
        p.setPen(QPen(body, size / 10.0));
        p.drawLine(QPointF(s * 0.3, s * 0.15), QPointF(s * 0.7, s * 0.85));
        p.drawLine(QPointF(s * 0.7, s * 0.15), QPointF(s * 0.3, s * 0.85));
    }
    return pm;
}

// Copies the template button's size limits, size policy, font and style sheet, so buttons made at
// run time look like the designed template.
void StyleMenuButton(QPushButton* b, QPushButton* tmpl)
{
    b->setMinimumHeight(tmpl->minimumHeight());
    b->setMaximumHeight(tmpl->maximumHeight());
    b->setSizePolicy(tmpl->sizePolicy());
    b->setFont(tmpl->font());
    b->setStyleSheet(tmpl->styleSheet());
}

// Makes one menu button in the scroll area's content column. It names the button prefix plus n,
// stores tag in its "Tag" property and routes its click to the automatic-menu or device-menu
// handler of the form.
void AddButton(const char* boxName, const char* templateName, const QString& prefix, int n, const QString& text,
               int tag, bool automatic)
{
    auto* box = Ctl<QScrollArea>(boxName);
    auto* tmpl = Ctl<QPushButton>(templateName);
    // Returns without doing anything if the scroll area, the template or the area's content widget
    // is missing.
    if (!box || !tmpl || !box->widget())
        return;
    QWidget* content = box->widget();
    auto* layout = qobject_cast<QVBoxLayout*>(content->layout());
    if (!layout)
        return;
    // The content widget owns the button, so the button is destroyed with it even if it is never
    // cleared.
    auto* b = new QPushButton(content);
    // ClearButtons finds buttons only by this name, counting from 0 and stopping at the first gap.
    // Numbers should therefore start at 0 and have no holes.
    b->setObjectName(prefix + QString::number(n));
    StyleMenuButton(b, tmpl);
    b->setText(ButtonText(text));
    b->setProperty("Tag", tag);
    TfrmInitComm* form = g_form;
    // The form is the connection's context object, so the connection is dropped if the form is
    // destroyed. The handler receives the clicked button itself, which lets it read the "Tag"
    // property.
    QObject::connect(b, &QPushButton::clicked, form, [form, b, automatic] {
        if (automatic)
            form->AmenuButtonTemplateClick(b);
        else
            form->menuButtonClick(b);
    });
    // Buttons stand in their numbers' order above the closing stretch.
    layout->insertWidget(std::max(0, layout->count() - 1), b);
    b->show();
}

// Walks the names prefix0, prefix1 and so on until one is not found. A missing number therefore
// leaves every later button in place.
void ClearButtons(const char* boxName, const QString& prefix)
{
    auto* box = Ctl<QScrollArea>(boxName);
    if (!box)
        return;
    for (int i = 0;; ++i) {
        auto* b = box->findChild<QPushButton*>(prefix + QString::number(i));
        if (!b)
            break;
        // Hiding and unparenting take effect at once, before deleteLater runs. Because of this, a
        // button added with the same number straight away is not confused with the old one by
        // findChild.
        b->hide();
        b->setParent(nullptr);
        b->deleteLater();
    }
}

} // namespace

void SetInitCommForm(TfrmInitComm* form)
{
    g_form = form;
}

bool HasInitCommForm()
{
    return !g_form.isNull();
}

TfrmInitComm* InitCommForm()
{
    return g_form;
}

// Maps a connection state to picture, busy flag and hint text number. For example, CONN_CONNECTING
// gives picture 1 with the busy spinner. Any other value gives the default look with picture -1,
// which SetConnectionState treats as "change nothing".
ConnectionLook ConnectionLookOf(int state)
{
    switch (state) {
    case CONN_DISCONNECTED:
        return {1, false, 130};
    case CONN_CONNECTING:
        return {1, true, 130};
    case CONN_FAILED:
        return {2, false, 132};
    case CONN_CONNECTED:
        return {0, false, 131};
    case CONN_WORKING:
        return {0, true, 131};
    default:
        return {};
    }
}

// Fills the grid row by row with three columns: index 5 gives row 1, column 2; index 8 gives row
// 2, column 2.
std::pair<int, int> PanelCell(int index)
{
    return {index / 3, index % 3};
}

// Returns the header to its starting look: automatic memo shown and empty, identification memo
// hidden and empty, indicator in the connecting state. It then shows the load page with its labels
// cleared and its buttons, warning and progress bar hidden.
void ResetHeader()
{
    if (!g_form)
        return;
    if (auto* b = Ctl<QAbstractButton>("headerBtnAuto"))
        b->setChecked(true);
    if (auto* b = Ctl<QAbstractButton>("headerBtnIdent"))
        b->setChecked(false);
    if (auto* m = Ctl<QPlainTextEdit>("headerMemoAuto"))
        m->clear();
    if (auto* m = Ctl<QPlainTextEdit>("headerMemoIdent"))
        m->clear();
    SetVisible("headerMemoAuto", true);
    SetVisible("headerMemoIdent", false);
    SetConnectionState(CONN_CONNECTING);
    // setChecked does not emit clicked, so the handler is called directly to apply the automatic
    // choice.
    g_form->headerBtnAutoClick();
    SetText("lblLoad1", QString());
    SetText("lblLoad2", QString());
    for (const char* n : {"btnLoadOK", "btnLoadBack", "panelLoadWarning", "pbLoad"})
        SetVisible(n, false);
    ShowPage(IC_PAGE_LOAD);
}

// Builds one style sheet for the whole form from the base colour c and one darker and one still
// darker shade. Label colours come from TextOn, so text stays readable on each background. The
// colour is also kept in a form property.
void SetWindowColor(uint32_t c)
{
    if (!g_form)
        return;
    const uint32_t dark = DarkenColor(c);
    const uint32_t darker = DarkenColor(dark);
    QString sheet;
    sheet += QStringLiteral("#bg { background-color: %1; }\n").arg(Rgba(c));
    sheet += QStringLiteral("#bg QLabel#lblLoad1, #bg QLabel#lblLoad2 { color: %1; }\n").arg(TextOn(c));
    // Both bars get the dark shade as background, the darker one as border, and a label colour
    // chosen for the dark shade.
    for (const char* n : {"headerBg", "paramButtonsBg"})
        sheet += QStringLiteral("#%1 { background-color: %2; border: 1px solid %3; }\n#%1 QLabel { color: %4; }\n")
                     .arg(QLatin1String(n), Rgba(dark), Rgba(darker), TextOn(dark));
    // The connection-hint bubble keeps its own fixed colours whatever the window colour is; only
    // its border follows the darker shade.
    sheet += QStringLiteral("#headerConnHintBg { background-color: rgba(255,255,224,240); border: 1px solid %1; }\n"
                            "#headerConnHint { color: black; }\n")
                 .arg(Rgba(darker));
    g_form->setStyleSheet(sheet);
    g_form->setProperty(kFillColorProperty, c);
}

// Puts the current language's texts on the window title, the buttons, the parameter tabs and two
// tooltips, each looked up by its text number.
void SetWindowTexts()
{
    if (!g_form)
        return;
    g_form->setWindowTitle(GetLangText(167));
    struct Row {
        const char* name;
        int text;
    };
    static constexpr Row kTexts[] = {
        {"btnLoadBack", 65},      {"btnLoadOK", 70},          {"lblLoadWarning", 7},     {"btnLoadCancel", 66},
        {"btnDialogOK", 169},     {"btnDialogBack", 28},      {"btnParamPrint", 176},    {"btnParamPause", 175},
        {"btnParamSave", 173},    {"btnParamLog", 177},       {"btnParamOnOfAll", 178},  {"btnParamCopy", 181},
    };
    for (const Row& r : kTexts)
        SetText(r.name, GetLangText(r.text));
    // Tabs are found through their page widgets, so their positions in the tab bar do not matter.
    if (auto* tabs = Ctl<QTabWidget>("paramTabs")) {
        const std::pair<const char*, int> kTabs[] = {
            {"tabParamList", 189}, {"tabParamSelection", 190}, {"tabParamPanels", 191}, {"tabParamGraph", 192}};
        for (const auto& [name, text] : kTabs)
            if (QWidget* t = Ctl(name))
                tabs->setTabText(tabs->indexOf(t), GetLangText(text).trimmed());
    }
    SetHint("btnTextBigger", GetLangText(125));
    SetHint("btnTextSmaller", GetLangText(126));
}

void AddAutoHeaderLine(const QString& text)
{
    if (auto* m = Ctl<QPlainTextEdit>("headerMemoAuto"))
        m->appendPlainText(text);
}

void AddIdentHeaderLine(const QString& text)
{
    if (auto* m = Ctl<QPlainTextEdit>("headerMemoIdent"))
        m->appendPlainText(text);
}

void ClearIdentHeader()
{
    if (auto* m = Ctl<QPlainTextEdit>("headerMemoIdent"))
        m->clear();
}

// The look is computed first, so a state outside 0..4 returns before anything on screen changes.
void SetConnectionState(int state)
{
    const ConnectionLook look = ConnectionLookOf(state);
    if (!g_form || look.picture < 0)
        return;
    if (auto* img = Ctl<QLabel>("headerImgConn")) {
        // The picture follows the label's height, clamped to 24..48, and uses 40 while the label
        // has no height yet. For example, height 60 gives 48, 20 gives 24, and 0 gives 40.
        const int size = std::max(24, img->height() > 0 ? std::min(img->height(), 48) : 40);
        img->setPixmap(ConnectionPicture(look.picture, size));
        // Records which picture is shown, next to the form's "connectionState" property below.
        img->setProperty("picture", look.picture);
    }
    SetVisible("spinnerImg", look.busy);
    SetText("headerConnHint", GetLangText(look.hint));
    g_form->setProperty("connectionState", state);
}

// Each panel is visible only on its own page. The header shows for every page above 2. Page 3 has
// no panel of its own, so only the header is left, and a number outside 1..6 hides every panel.
void ShowPage(int page)
{
    if (!g_form)
        return;
    SetVisible("panelAHeader", page > 2);
    SetVisible("panelLoad", page == IC_PAGE_LOAD);
    SetVisible("panelMenu", page == IC_PAGE_MENU);
    SetVisible("panelParam", page == IC_PAGE_PARAM);
    SetVisible("panelDialog", page == IC_PAGE_DIALOG);
    SetVisible("panelAMenu", page == IC_PAGE_AMENU);
}

int GetParamTabIndex()
{
    auto* tabs = Ctl<QTabWidget>("paramTabs");
    // -1 also covers a window whose tab widget is missing.
    return tabs ? tabs->currentIndex() : -1;
}

void AddMenuButton(int n, const QString& text, int tag)
{
    // Device-menu buttons go to menuScrollBox, are copied from menuButtonTemplate and call the
    // form's menuButtonClick.
    AddButton("menuScrollBox", "menuButtonTemplate", QStringLiteral("menuButton"), n, text, tag, false);
}

void ClearMenuButtons()
{
    ClearButtons("menuScrollBox", QStringLiteral("menuButton"));
}

void AddAutoMenuButton(int n, const QString& text, int tag)
{
    // Automatic-menu buttons use their own box, template and name prefix, and call
    // AmenuButtonTemplateClick.
    AddButton("AmenuScrollBox", "AmenuButtonTemplate", QStringLiteral("menuAButton"), n, text, tag, true);
}

void ClearAutoMenuButtons()
{
    ClearButtons("AmenuScrollBox", QStringLiteral("menuAButton"));
}

namespace {

// Shows or hides the selection, panels and graph tabs together with the whole tab bar. The list
// tab is never hidden here.
void SetTabsShown(bool shown)
{
    auto* tabs = Ctl<QTabWidget>("paramTabs");
    if (!tabs)
        return;
    for (const char* name : {"tabParamSelection", "tabParamPanels", "tabParamGraph"})
        if (QWidget* t = Ctl(name))
            tabs->setTabVisible(tabs->indexOf(t), shown);
    tabs->tabBar()->setVisible(shown);
}

} // namespace

void HideParamTabs()
{
    if (!g_form)
        return;
    if (QWidget* b = Ctl("btnParamLog"))
        b->setEnabled(false);
    SetTabsShown(false);
    SetVisible("lblParamLogTime", false);
}

// Clears the search text and returns to tab index 0 before the other tabs are hidden. It also
// unchecks and disables pause, so a new parameter session starts from the same state.
void ResetParamPage()
{
    if (!g_form)
        return;
    if (auto* s = Ctl<QLineEdit>("paramSelectionSearch"))
        s->clear();
    if (auto* tabs = Ctl<QTabWidget>("paramTabs"))
        tabs->setCurrentIndex(0);
    SetTabsShown(false);
    SetVisible("lblParamLogTime", false);
    if (QWidget* b = Ctl("btnParamLog"))
        b->setEnabled(false);
    if (auto* p = Ctl<QAbstractButton>("btnParamPause")) {
        p->setChecked(false);
        p->setEnabled(false);
    }
}

void ShowParamTabs()
{
    if (!g_form)
        return;
    if (QWidget* b = Ctl("btnParamLog"))
        b->setEnabled(false);
    SetTabsShown(true);
    SetVisible("lblParamLogTime", true);
    if (QWidget* p = Ctl("btnParamPause"))
        p->setEnabled(true);
}

// Fills grid panel index (0..8). The panel is created, placed and given the current font size only
// on first use, and later calls just replace its caption, value and unit. It returns 1 when the
// panel was filled and 0 otherwise; itemType is not used.
int ShowParamPanel(int index, int32_t itemType, const QString& name, const QString& value, const QString& unit)
{
    Q_UNUSED(itemType);
    if (!g_form || index < 0 || index > 8)
        return 0;
    QWidget* area = Ctl("sc_paramPanels");
    if (!area)
        return 0;
    // A reference to the form's slot, so the panel created below stays stored in the form for
    // later calls.
    TOviraParam2*& slot = g_form->Panels[static_cast<size_t>(index)];
    if (!slot) {
        slot = new TOviraParam2(area, index);
        // If the area's layout is not a grid, the panel is still made and shown, but it is not
        // placed in a cell.
        if (auto* grid = qobject_cast<QGridLayout*>(area->layout())) {
            const auto [row, col] = PanelCell(index);
            grid->addWidget(slot, row, col);
        }
        slot->SetFontSize(kParamFontSizes[static_cast<size_t>(g_form->ParamFontIndex)]);
        slot->show();
    }
    slot->SetCaption(name);
    slot->SetResult(value);
    slot->SetUnit(unit);
    return 1;
}

} // namespace pivotra
