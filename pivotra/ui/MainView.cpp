/*
 * Free functions that change the main window's controls, which they find by object name; the ones
 * that reach the form first check HasMainForm() and do nothing when it is false. They switch the
 * four page panels, put language-table texts on the load panel's hint line and the status bar, and
 * drive the progress bar with its timer. Colours take two steps: SetFill and SetBorder only store
 * a colour property on a control, and RebuildColorSheet then turns all such properties into the
 * window's single style sheet.
 */
#include "pivotra/ui/MainView.h"
#include "common/Common_utils.h"
#include "device/DConfiguration.h"
#include "pivotra/Lang.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/FormParts.h"
#include <QAbstractButton>
#include <QColor>
#include <QGroupBox>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace pivotra {

namespace {

using Controls = TNamedControls<&MainForm>;
// Looks a control up by object name; every caller in this file tests the result before using it,
// so a name the form lacks is skipped.
template <class T = QWidget> T* Ctl(const char* name) { return Controls::Get<T>(name); }
constexpr auto& SetVisible = Controls::SetVisible;
constexpr auto& SetText = Controls::SetText;
constexpr auto& SetHint = Controls::SetHint;

// Both lines of the load panel.
void SetBothLines(const QString& text)
{
    // The same text goes to the hint line and the status bar; ShowConnecting is the one case where
    // the status bar gets more than the hint.
    SetText("lblPanelLoadHint", text);
    SetText("lblStatusBar", text);
}

// The window's style sheet from the colour properties of its controls.
void RebuildColorSheet(QWidget* form)
{
    QString sheet;
    const QList<QWidget*> all = form->findChildren<QWidget*>();
    for (QWidget* w : all) {
        const QVariant fill = w->property(kFillColorProperty);
        const QVariant border = w->property(kBorderColorProperty);
        // A widget with neither colour property gets no rule at all.
        if (!fill.isValid() && !border.isValid())
            continue;
        // The selector is the object name, so a rule reaches the control with that name.
        sheet += QLatin1Char('#') + w->objectName() + QStringLiteral(" {");
        if (fill.isValid()) {
            const uint32_t c = fill.toUInt();
            // The text colour comes from TextOn for the same fill value, so the fill and its text
            // are always set together.
            sheet += QStringLiteral(" background-color: %1; color: %2;").arg(Rgba(c), TextOn(c));
        }
        if (border.isValid())
            sheet += QStringLiteral(" border: 1px solid %1;").arg(Rgba(border.toUInt()));
        sheet += QStringLiteral(" }\n");
    }
    // The side menu's entries: left-aligned, a set option marked.
    sheet += QStringLiteral("#menuBox QPushButton { text-align: left; padding: 6px 12px; border: none; }\n"
                            "#menuBox QPushButton:disabled { color: rgba(0,0,0,110); }\n"
                            "#menuBox QPushButton:hover { background-color: rgba(255,255,255,70); }\n");
    // The whole sheet is replaced, so each call rebuilds it from the properties as they are now.
    form->setStyleSheet(sheet);
}

// Stores the colour only; nothing changes on screen until RebuildColorSheet runs.
void SetFill(const char* name, uint32_t c)
{
    if (QWidget* w = Ctl(name))
        w->setProperty(kFillColorProperty, c);
}

void SetBorder(const char* name, uint32_t c)
{
    if (QWidget* w = Ctl(name))
        w->setProperty(kBorderColorProperty, c);
}

// The picture of a set option (a check mark) and of an unset one (an empty box).
QIcon OptionIcon(QWidget* w, bool set)
{
    // An unset option gets a transparent pixmap of the small icon size rather than no icon, so it
    // still has an icon of that size.
    const int size = w->style()->pixelMetric(QStyle::PM_SmallIconSize);
    if (set)
        return w->style()->standardIcon(QStyle::SP_DialogApplyButton);
    QPixmap empty(size, size);
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

} // namespace

uint32_t DarkenColor(uint32_t argb)
{
    // Each colour channel drops by 32 and stops at 0, and alpha is kept; for example, 0x80FF2010
    // becomes 0x80DF0000.
    auto down = [](uint32_t channel) { return channel < 32 ? 0u : channel - 32; };
    const uint32_t a = argb & 0xFF000000u;
    const uint32_t r = down((argb >> 16) & 0xFF);
    const uint32_t g = down((argb >> 8) & 0xFF);
    const uint32_t b = down(argb & 0xFF);
    return a | (r << 16) | (g << 8) | b;
}

void InitMainView()
{
    if (!HasMainForm())
        return;
    // The start-up state shows only the load panel, with the tree tab chosen and the template icon
    // hidden.
    SetVisible("panelManuf", false);
    SetVisible("panelCar", false);
    SetVisible("panelLoad", true);
    if (auto* tabs = Ctl<QTabWidget>("tabsLeft"))
        if (QWidget* tree = Ctl("tabTree"))
            tabs->setCurrentWidget(tree);
    SetVisible("iconTemplate", false);
    // Raising the side menu and then the menu bar puts them in front of the panels, with the bar
    // on top.
    if (QWidget* w = Ctl("menuLayout"))
        w->raise();
    if (QWidget* w = Ctl("menuBar"))
        w->raise();
}

void SetDefaultCaption()
{
    if (!HasMainForm())
        return;
    MainForm()->setWindowTitle(QStringLiteral("Starter v") + velstra::GetProgramVersion());
}

void SetMainCaption(const QString& text)
{
    if (!HasMainForm())
        return;
    MainForm()->setWindowTitle(text);
}

void SetAboutMenuText(const QString& text)
{
    if (!HasMainForm())
        return;
    // A maker's name holding "&" shows it rather than making a mnemonic.
    QString t = text;
    // Doubled ampersands are shown as literal characters; for example, "A&B" becomes "A&&B".
    t.replace(QLatin1Char('&'), QLatin1String("&&"));
    SetText("menu3btnAbout", t);
}

void ApplyMainColor(uint32_t c)
{
    if (!HasMainForm())
        return;
    // The five areas take the base colour, the bars one darker step and their borders two; for
    // example, 0xFF606060 gives 0xFF404040 and then 0xFF202020.
    for (const char* name : {"panelCar", "panelLoad", "panelManuf", "panelTypeCar", "menuBox"})
        SetFill(name, c);
    const uint32_t d = DarkenColor(c);
    SetFill("menuBarBg", d);
    SetBorder("menuBox", d);
    SetFill("statusBarBg", d);
    const uint32_t e = DarkenColor(d);
    SetBorder("menuBarBg", e);
    SetBorder("statusBarBg", e);
    RebuildColorSheet(MainForm());
}

void UpdateMenuToggles(const velstra::TDConfiguration& config)
{
    if (!HasMainForm())
        return;
    // Deleting the history is offered only while a history exists.
    if (QWidget* w = Ctl("menu1btnDeleteHistory"))
        w->setEnabled(config.HasHistory());
    auto toggle = [](const char* name, bool set) {
        if (auto* b = Ctl<QAbstractButton>(name)) {
            b->setChecked(set);
            // The icon is set together with the checked state, so the mark always matches it.
            b->setIcon(OptionIcon(b, set));
        }
    };
    toggle("menu2btnHideUnknown", config.hideUnknowns);
    toggle("menu2btnShowFauts", config.showFaults);
}

void ApplyLanguageTexts()
{
    if (!HasMainForm())
        return;
    if (auto* tabs = Ctl<QTabWidget>("tabsLeft")) {
        if (QWidget* t = Ctl("tabTree"))
            tabs->setTabText(tabs->indexOf(t), GetLangText(16));
        if (QWidget* t = Ctl("tabList"))
            tabs->setTabText(tabs->indexOf(t), GetLangText(17));
    }
    SetText("gbCarPhotoText", GetLangText(22));
    SetText("gbCablesText", GetLangText(24));
    SetText("gbInfoText", GetLangText(25));
    SetText("gbActionText", GetLangText(26));
    // These three group boxes share text 196.
    for (const char* name : {"gbHorizontalText", "gbVerticalText", "gbFotoConText"})
        SetText(name, GetLangText(196));
    SetText("btnAutoDetect", GetLangText(77));
    SetHint("btnAutoDetect", GetLangText(129));
    SetText("btnManufBack", GetLangText(65));
    SetText("lblLoadWarning", GetLangText(7));
    SetText("btnLoadCancel", GetLangText(66));
    SetText("btnHistory", GetLangText(79));
    SetHint("btnHistory", GetLangText(119));
    SetText("lblHistory", GetLangText(51));
    SetText("menu1btnPrint", GetLangText(35));
    SetText("menu1btnDeleteCache", GetLangText(41));
    SetText("menu1btnDeleteHistory", GetLangText(40));
    SetText("menu2btnHideUnknown", GetLangText(42));
    SetHint("menu2btnHideUnknown", GetLangText(44));
    SetText("menu2btnShowFauts", GetLangText(43));
    SetHint("menu2btnShowFauts", GetLangText(45));
    SetText("menu3btnDevice", GetLangText(39));
    SetText("menu4btnExit", GetLangText(36));
    // Texts of the form that no table entry carries.
    SetText("gbFotoECUText", GetLangText(21));
    // Language 1 gets the Czech text and any other value the English one; the ampersand makes the
    // first letter the mnemonic.
    SetText("menu3btnSettings", LangCurrentBit() == 1 ? QStringLiteral("&Nastavení") : QStringLiteral("&Settings"));
}

void SetStatusText(const QString& text)
{
    if (!HasMainForm())
        return;
    SetText("lblStatusBar", text);
}

void ShowMainPage(int page)
{
    if (!HasMainForm())
        return;
    // A known page shows exactly one panel and an unknown value shows none; the back button
    // appears for any page that compares greater than PAGE_TYPE_CAR.
    SetVisible("panelLoad", page == PAGE_LOAD);
    SetVisible("panelTypeCar", page == PAGE_TYPE_CAR);
    SetVisible("panelManuf", page == PAGE_MANUF);
    SetVisible("panelCar", page == PAGE_CAR);
    SetVisible("btnManufBack", page > PAGE_TYPE_CAR);
}

void ResetLoadIndicator()
{
    if (!HasMainForm())
        return;
    // Stops the bar's timer, puts the bar back at 0 of 0..100 and hides it, then hides the warning
    // and shows the hint line again.
    if (auto* t = Ctl<QTimer>("tmrProgressBar"))
        t->stop();
    if (auto* pb = Ctl<QProgressBar>("pbLoad")) {
        pb->setRange(0, 100);
        pb->setValue(0);
        pb->hide();
    }
    SetVisible("panelLoadWarning", false);
    SetVisible("lblPanelLoadHint", true);
}

void ShowLoadProgress(int percent)
{
    if (!HasMainForm())
        return;
    if (auto* t = Ctl<QTimer>("tmrProgressBar"))
        t->setInterval(100);
    if (auto* pb = Ctl<QProgressBar>("pbLoad")) {
        // A negative percent gives a busy bar with range 0..0; values above 100 are cut to 100, so
        // 150 shows as full.
        if (percent < 0) {
            // Unknown progress: a busy bar rather than one stuck at its start.
            pb->setRange(0, 0);
        } else {
            pb->setRange(0, 100);
            pb->setValue(percent > 100 ? 100 : percent);
        }
        pb->show();
    }
}

void ShowSlowConnectionWarning()
{
    if (!HasMainForm())
        return;
    SetVisible("panelLoadWarning", true);
    // The transfer goes on at an unknown pace: a busy bar, not an empty one.
    if (auto* pb = Ctl<QProgressBar>("pbLoad")) {
        // Range 0..0 makes the bar a busy indicator.
        pb->setRange(0, 0);
        pb->show();
    }
}

void ShowConnecting(const QString& connectionText)
{
    if (!HasMainForm())
        return;
    SetText("lblPanelLoadHint", GetLangText(1));
    // The hint gets text 1 alone, while the status bar adds the connection in parentheses, as in
    // text 1 followed by " (" + connectionText + ")".
    SetText("lblStatusBar", GetLangText(1) + QStringLiteral(" (") + connectionText + QStringLiteral(")"));
}

void ShowLoadingInfo()
{
    if (HasMainForm())
        SetBothLines(GetLangText(2));
}

void ShowLoadingMenu()
{
    if (HasMainForm())
        SetBothLines(GetLangText(3));
}

void ShowProcessingMenu()
{
    if (!HasMainForm())
        return;
    SetBothLines(GetLangText(4));
    if (auto* t = Ctl<QTimer>("tmrProgressBar")) {
        // Processing starts the bar's timer at one second; ShowLoadProgress later shortens the
        // interval to 100 ms.
        t->setInterval(1000);
        t->start();
    }
}

void ShowLoadingDict()
{
    if (HasMainForm())
        SetBothLines(GetLangText(193));
}

void ShowCreatingIcons()
{
    if (HasMainForm())
        SetBothLines(GetLangText(9));
}

void ShowLoadDone(bool offline)
{
    if (!HasMainForm())
        return;
    // The hint is emptied and hidden; the status bar gets text 10 and a space, followed by text 11
    // only when offline.
    SetText("lblPanelLoadHint", QString());
    SetVisible("lblPanelLoadHint", false);
    QString status = GetLangText(10) + QLatin1Char(' ');
    if (offline)
        status += GetLangText(11);
    SetText("lblStatusBar", status);
}

void ShowInterrupted()
{
    if (!HasMainForm())
        return;
    // The load has stopped: neither the busy bar nor the warning with its
    // cancel button stays.
    ResetLoadIndicator();
    SetBothLines(GetLangText(8));
}

} // namespace pivotra
