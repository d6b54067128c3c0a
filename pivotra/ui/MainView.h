#pragma once
// The main window's general view and its load panel: start view, caption,
// colours, language texts, side-menu states, status line, the page shown,
// and the texts and progress of the start-up on the load panel.
//
// Free functions over the stored main window (SetMainForm): each one but
// DarkenColor does nothing while no main window is stored. Main thread only.
#include <QString>
#include <cstdint>

namespace velstra {
class TDConfiguration;
}

namespace pivotra {

// The pages of the main window.
enum MainPage : int {
    PAGE_LOAD = 1,
    PAGE_TYPE_CAR = 2,
    PAGE_MANUF = 3,
    PAGE_CAR = 4,
};

// Red, green and blue each lowered by 32 (a channel below 32 becomes 0);
// alpha kept.
uint32_t DarkenColor(uint32_t argb);

// ---- general view ----
void InitMainView();
void SetDefaultCaption();
void SetMainCaption(const QString& text);
void SetAboutMenuText(const QString& text);
void ApplyMainColor(uint32_t argb);
void UpdateMenuToggles(const velstra::TDConfiguration& config);
void ApplyLanguageTexts();
void SetStatusText(const QString& text);
void ShowMainPage(int page);

// ---- load panel ----
void ResetLoadIndicator();
// A negative percent (the start-up task's "unknown") shows the bar as busy.
void ShowLoadProgress(int percent);
void ShowSlowConnectionWarning();
void ShowConnecting(const QString& connectionText);
void ShowLoadingInfo();
void ShowLoadingMenu();
void ShowProcessingMenu();
void ShowLoadingDict();
void ShowCreatingIcons();
void ShowLoadDone(bool offline);
// The load was cancelled: text 8 on both lines, the progress and warning gone.
void ShowInterrupted();

// Dynamic properties through which the colours are set (and can be read back).
inline constexpr const char* kFillColorProperty = "velstraFill";
inline constexpr const char* kBorderColorProperty = "velstraBorder";

} // namespace pivotra
