#pragma once
// An action on a file that another archive may hold for a moment (a
// customer's file, a record), run without making the window thread wait.
// The action is tried at once; while it finds the file held, a box over the
// window says that the program waits for it, and the action is tried again
// from a timer until it gets the file or the wait is over. The box's Cancel
// (or closing the box) ends the wait, and so does the end of the window.
// While the box is open the window under it takes no other command.
#include <functional>

class QWidget;

namespace tomvera {

// How a wait ended.
enum class WaitEnd {
    Done,       // the action got the file (whatever it then found)
    TimedOut,   // the file stayed held for the whole wait
    Cancelled,  // the user ended the wait
};

// The whole wait for a held file (10 s unless set; tests shorten it).
int HeldFileWaitMs();
void SetHeldFileWaitMs(int ms);

// The pause between two tries.
inline constexpr int kHeldFileRetryMs = 50;

// Runs `attempt`, which returns false while the file is held (it then did
// nothing) and true once it got it; `finished` follows with how it ended.
// When the first try gets the file, or the wait is 0, both run before this
// returns. Otherwise the box "WaitForFile" shows over `over`, and the wait
// (a child of `over`, named "HeldFileWait" until the wait has ended) tries
// again until it ends; nothing runs once `over` is gone.
void RunOnHeldFile(QWidget* over, std::function<bool()> attempt, std::function<void(WaitEnd)> finished);

} // namespace tomvera
