#pragma once
// The last step of the suite's fast self-update. The update cannot replace
// the running bar, so it stores the new bar as "BelvaneUpdated" beside it and
// starts that; the bar started under that name copies itself over "Belvane",
// tells the user and starts "Belvane". Headless: main runs it before any
// window exists and shows the boxes.
#include <QString>
#include <functional>

namespace belvane {

inline constexpr const char* kBarFileName = "Belvane";
inline constexpr const char* kUpdatedFileName = "BelvaneUpdated";
inline constexpr int kUpdateCopyAttempts = 10;
inline constexpr int kUpdateRetryDelayMs = 500;

// The boxes of the finish (fixed Czech texts of the suite).
inline constexpr const char* kUpdateFailedText =
    "Nelze přepsat původní soubor Belvane, aktualizace není kompletní.";
inline constexpr const char* kUpdateFailedCaption = "Chyba aktualizace";
inline constexpr const char* kUpdateDoneText = "Úspěšně provedena aktualizace Velstra 4 na verzi ";
inline constexpr const char* kUpdateDoneCaption = "Aktualizace úspěšná";

// Whether a program file name is the update name, in any letter case.
bool IsUpdatedName(const QString& fileName);

// Copies a program file over `to`: written to a temporary name beside it
// with the source's permission bits (execute bits included), flushed, then
// renamed over it. A failure leaves `to` as it was and no temporary behind.
bool CopyProgramFile(const QString& from, const QString& to, QString* error = nullptr);

struct TUpdateFinish {
    bool copied = false;
    int attempts = 0;    // copy attempts made
    QString target;      // the "Belvane" beside the running file
    QString error;       // the last attempt's failure
};

// Up to ten copies of `ownPath` over "Belvane" in its folder; after each
// failed one `sleepMs(500)` (after the tenth too).
TUpdateFinish FinishFastUpdate(const QString& ownPath, const std::function<void(int ms)>& sleepMs = {});

// A normal start: a leftover "BelvaneUpdated" in the bar's folder is
// deleted (a failure is ignored). True when one was deleted.
bool RemoveLeftoverUpdate(const QString& barDir);

} // namespace belvane
