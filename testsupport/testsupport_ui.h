#pragma once
// Helpers of the window tests: a QApplication for the whole test program
// (offscreen unless QT_QPA_PLATFORM says otherwise), finding widgets by their
// object names, clicking them, waiting for a window, and screenshots.
#include "testsupport/testsupport.h"
#include <QApplication>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

class QAbstractButton;
class QImage;
class QMessageBox;

namespace testsupport {

// A global test environment holding a QApplication from before the first test
// to after the last; the thread-message bus is open meanwhile:
//   ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment("name"));
class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(const char* name) : m_name(name) {}
    void SetUp() override;
    void TearDown() override;

private:
    QByteArray m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_app;
};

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

// A program's language choice and Qt's own texts: for each pair of the
// language chosen and the one whose texts the program shows, Qt's texts
// (a box's Yes and Cancel) after langSelect(chosen) are those of the
// shown language's catalogue (velstra::UseQtTranslations).
void ExpectQtTextsFollow(const std::function<void(int)>& langSelect,
                         std::initializer_list<std::pair<int, int>> chosenAndShown);

// The first pixel where two pictures differ, as "x,y"; "size" when their
// sizes differ; empty when they are the same.
std::string FirstPixelDifference(const QImage& a, const QImage& b);

// Folder of the screenshots: <build folder>/screenshots.
QString ScreenshotDir();

// Writes the widget as a PNG named "<name>_<language>[_x<scale>].png" into
// ScreenshotDir() (the scale part when QT_SCALE_FACTOR is set to other than
// 1) and returns its path; records a failure when it cannot be written. The
// widget is shown and laid out first.
QString SaveScreenshot(QWidget* widget, const QString& name, const QString& language);

} // namespace testsupport
