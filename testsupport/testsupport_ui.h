#pragma once
// Helpers of the window tests: a QApplication for the whole test program
// (offscreen unless QT_QPA_PLATFORM says otherwise), finding widgets by their
// object names, clicking them, waiting for a window, and screenshots.
#include "testsupport/testsupport.h"
#include <QApplication>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QFileDialog;
class QImage;
class QMessageBox;

namespace testsupport {

// One screen of the offscreen platform: its name and its place on the
// desktop, in device pixels.
struct OffscreenScreen {
    QString name;
    QRect geometry;
};

// A global test environment holding a QApplication from before the first test
// to after the last, on the offscreen platform with the screens given (one of
// kWorkshopScreen at QT_SCALE_FACTOR when none are) unless QT_QPA_PLATFORM
// names another platform; the thread-message bus is open meanwhile:
//   ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment("name"));
// The platform reads the screens while the application is made, from no file
// on disc (whatever TMPDIR holds); afterwards QT_QPA_PLATFORM says plain
// "offscreen", for the programs a test starts. The application lives in an
// IsolatedHome of the program's own (see HomeEnvironment).
class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(const char* name, std::vector<OffscreenScreen> screens = {})
        : m_name(name), m_screens(std::move(screens))
    {
    }
    void SetUp() override;
    void TearDown() override;

private:
    QByteArray m_name;
    std::vector<OffscreenScreen> m_screens;
    HomeEnvironment m_home;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// The screen of the window tests (offscreen): the smallest a workshop PC has.
inline constexpr QSize kWorkshopScreen(1024, 768);

// The child of `root` (or `root` itself) with that object name and class;
// nullptr when there is none.
template <class T = QWidget>
T* Find(QObject* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        if (T* self = qobject_cast<T*>(root))
            return self;
    return root->findChild<T*>(name);
}

// Clicks the named button under `root` with the mouse. Records a test failure
// and returns false when the button is missing, hidden or disabled.
bool Click(QObject* root, const QString& name);

// The first visible top-level widget of class T that `match` accepts (any,
// without `match`), waiting while the events run; nullptr after the time-out.
template <class T>
T* WaitForWindow(const std::function<bool(T*)>& match = {}, int timeoutMs = 10000)
{
    T* found = nullptr;
    PumpUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                T* t = qobject_cast<T*>(w);
                if (t && t->isVisible() && (!match || match(t))) {
                    found = t;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

// Runs the events until no top-level widget of class T is visible.
template <class T>
bool WaitUntilNoWindow(int timeoutMs = 10000)
{
    return PumpUntil(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<T*>(w) && w->isVisible())
                    return false;
            return true;
        },
        timeoutMs);
}

// The visible message box of that object name, waiting for it; nullptr
// after the time-out.
QMessageBox* WaitForBox(const QString& name, int timeoutMs = 10000);

// Closes every visible message box (as OK) and waits until none shows.
void CloseBoxes();

// A box's text as the user reads it: a word wider than the box (a long file
// name, as a long temporary folder gives) holds places to break, zero-width
// spaces the label does not show (velstra::BreakWideWords); here they are
// left out. Compare a box's text through it.
QString TextAsRead(const QString& shown);

// What a file dialog shows the user: the folder it is in, the name in its
// name field and the filter chosen; compared whole, printed when they differ.
struct FileDialogView {
    QString folder;
    QString name;
    QString filter;
    bool operator==(const FileDialogView&) const = default;
};
FileDialogView ViewOf(const QFileDialog* dialog);
void PrintTo(const FileDialogView& view, std::ostream* os);

// A program's language choice and Qt's own texts: for each pair of the
// language chosen and the one whose texts the program shows, Qt's texts
// (a box's Yes and Cancel) after langSelect(chosen) are those of the
// shown language's catalogue (velstra::UseQtTranslations).
void ExpectQtTextsFollow(const std::function<void(int)>& langSelect,
                         std::initializer_list<std::pair<int, int>> chosenAndShown);

// The first pixel where two pictures differ, as "x,y"; "size" when their
// sizes differ; empty when they are the same.
std::string FirstPixelDifference(const QImage& a, const QImage& b);

// Contrast ratios (relative luminance, as the web's accessibility guidelines
// define it) a text needs against the background behind it: 4.5 for
// ordinary text and 3 for large text (18 pt, or 14 pt bold), the guidelines'
// AA levels. A disabled control's text is exempt there, but a workshop user
// still reads what a greyed control is: it needs 1.5, a little below Qt's own
// grey on its own window colour (#bebebe on #efefef, 1.62).
inline constexpr double kTextContrast = 4.5;
inline constexpr double kLargeTextContrast = 3.0;
inline constexpr double kDisabledTextContrast = 1.5;

// What the check of a window looks at.
struct WindowCheck {
    // The program's language ("cs", "en", ...): Qt's own texts (standard
    // buttons, file, print and colour dialogs) must speak it. Empty: not
    // checked.
    QString language;
    // The window is checked again at this size (the smallest the window is
    // meant to take); empty: at the window's own minimum size, when it has
    // one. There it must lie on the screen, its panels within reach and its
    // controls clear of each other; its texts are checked there too only
    // with textsAtMinimumSize (a window's fixed rows may not hold every text
    // whole when it is made that small).
    QSize minimumSize;
    bool atMinimumSize = true;
    bool textsAtMinimumSize = false;
    bool contrast = true;
};

// What a user would find wrong on the shown top-level window (or the window
// of the widget given), one line each naming the control, its text and the
// fault; empty when there is none:
// - a label, button, check box, radio button, tab, group title or header
//   section that does not show its whole text (too small, shortened with an
//   ellipsis, or cut by a control around it), unless marked
//   velstra::MarkMayElide; column headers whose texts are set but hidden;
// - two visible sibling controls that overlap, or a control over a group's
//   title, unless one is marked velstra::MarkLiesOver;
// - the window off the screen's work area, a panel outside its MDI area;
// - a text whose colour lacks contrast with what is drawn behind it (those
//   controls, and read-only fields);
// - Qt's own texts in another language than the program's.
// The window is checked at the size it has and (where it lies, overlaps) at
// its minimum size.
std::vector<std::string> WindowFaults(QWidget* window, const WindowCheck& check = {});

// The texts of one control (a label, a button, the tabs of a tab bar, the
// sections of a header) that are not shown whole, one line each, whatever
// its marks say: for a control that may shorten its texts when narrow and
// must not at the window's usual size.
std::vector<std::string> CutTexts(QWidget* control);

// Records a test failure for each fault of WindowFaults; true when none.
bool CheckWindow(QWidget* window, const WindowCheck& check);
// The same with the language of a screenshot name ("cs", "en", "cs_edition").
bool CheckWindow(QWidget* window, const QString& language);

// The language code a screenshot's language part starts with ("cs" for
// "cs_edition"); empty when it names none.
QString CheckLanguage(const QString& screenshotLanguage);

// Places a shown window, in its normal state, so that its frame covers the
// screen's work area (as a maximised window would under a window manager).
void FillScreen(QWidget* window);

// Folder of the screenshots: <build folder>/screenshots.
QString ScreenshotDir();

// Writes the widget as a PNG named "<name>_<language>[_x<scale>].png" into
// ScreenshotDir() (the scale part when QT_SCALE_FACTOR is set to other than
// 1) and returns its path; records a failure when it cannot be written. A
// hidden widget is shown at its size hint first; a shown one keeps its size.
// Then its window gets the check of
// CheckWindow in that language: a picture is only taken of what a user may
// see.
QString SaveScreenshot(QWidget* widget, const QString& name, const QString& language);
QString SaveScreenshot(QWidget* widget, const QString& name, const QString& language, const WindowCheck& check);

} // namespace testsupport
