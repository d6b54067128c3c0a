#include "testsupport/testsupport_ui.h"
#include "common/LangTable.h"
#include "common/ThreadMessaging.h"
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The offscreen platform's own screen is no workshop PC's: the tests get
// the smallest screen of a workshop PC, 1024 x 768 (the same in
// logical pixels at every QT_SCALE_FACTOR), so that "the window lies on the
// screen" means what it means there.
std::vector<OffscreenScreen> WorkshopScreen()
{
    bool ok = false;
    double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || scale <= 0)
        scale = 1;
    return {{QStringLiteral("workshop"),
             QRect(0, 0, int(kWorkshopScreen.width() * scale), int(kWorkshopScreen.height() * scale))}};
}

QByteArray ScreensJson(const std::vector<OffscreenScreen>& screens)
{
    QJsonArray list;
    for (const OffscreenScreen& s : screens)
        list.append(QJsonObject{{"name", s.name},
                                {"x", s.geometry.x()},
                                {"y", s.geometry.y()},
                                {"width", s.geometry.width()},
                                {"height", s.geometry.height()},
                                {"logicalDpi", 96},
                                {"logicalBaseDpi", 96},
                                {"dpr", 1}});
    return QJsonDocument(QJsonObject{{"screens", list}}).toJson(QJsonDocument::Compact);
}

// The platform takes its screens only from a file named in QT_QPA_PLATFORM
// ("offscreen:configfile=PATH"), a value it splits at ':' and ';' and reads
// as Latin-1: a file in TMPDIR is lost when TMPDIR's path holds a colon or a
// letter beyond ASCII. The screens go into a file in memory instead, named
// by its descriptor ("/proc/self/fd/N", which holds none of those); it is
// closed once the application has read it, and nothing is left on disc.
// -1 when none could be made.
int ScreensInMemory(const QByteArray& json)
{
    const int fd = ::memfd_create("velstra-offscreen-screens", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    for (qsizetype done = 0; done < json.size();) {
        const ssize_t n = ::write(fd, json.constData() + done, size_t(json.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += n;
    }
    return fd;
}

} // namespace

void ApplicationEnvironment::SetUp()
{
    m_argv[0] = m_name.data();
    m_home.SetUp();
    if (!QCoreApplication::instance()) {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        int screens = -1;
        if (platform.isEmpty() || platform == "offscreen") {
            screens = ScreensInMemory(ScreensJson(m_screens.empty() ? WorkshopScreen() : m_screens));
            if (screens < 0)
                ADD_FAILURE() << "no file in memory for the offscreen screens: " << std::strerror(errno);
            qputenv("QT_QPA_PLATFORM", screens < 0 ? QByteArray("offscreen")
                                                   : "offscreen:configfile=/proc/self/fd/" + QByteArray::number(screens));
        }
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        if (screens >= 0) {
            ::close(screens);
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    velstra::ThreadMessaging::Init();
}

void ApplicationEnvironment::TearDown()
{
    velstra::ThreadMessaging::Done();
    m_app.reset();
    m_home.TearDown();
}

bool Click(QObject* root, const QString& name)
{
    auto* button = Find<QAbstractButton>(root, name);
    if (!button) {
        ADD_FAILURE() << "no button " << name.toStdString();
        return false;
    }
    if (!button->isVisible() || !button->isEnabled()) {
        ADD_FAILURE() << "button " << name.toStdString() << " is hidden or disabled";
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

QMessageBox* WaitForBox(const QString& name, int timeoutMs)
{
    return WaitForWindow<QMessageBox>([&](QMessageBox* b) { return b->objectName() == name; }, timeoutMs);
}

namespace {

QString QtButtonTexts()
{
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::Cancel);
    return box.button(QMessageBox::Yes)->text() + QLatin1Char('|') + box.button(QMessageBox::Cancel)->text();
}

} // namespace

void ExpectQtTextsFollow(const std::function<void(int)>& langSelect,
                         std::initializer_list<std::pair<int, int>> chosenAndShown)
{
    for (const auto& [chosen, shown] : chosenAndShown) {
        velstra::UseQtTranslations(shown == 2 ? 1 : 2);   // Qt in another language first
        langSelect(chosen);
        const QString qt = QtButtonTexts();
        velstra::UseQtTranslations(shown);
        EXPECT_EQ(qt, QtButtonTexts()) << "language " << chosen;
    }
}

void CloseBoxes()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            b->done(QMessageBox::Ok);
    WaitUntilNoWindow<QMessageBox>();
}

QString TextAsRead(const QString& shown)
{
    QString text = shown;
    return text.remove(QChar(0x200B));
}

FileDialogView ViewOf(const QFileDialog* dialog)
{
    const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return {dialog->directory().absolutePath(), name ? name->text() : QString(), dialog->selectedNameFilter()};
}

void PrintTo(const FileDialogView& view, std::ostream* os)
{
    *os << "in \"" << view.folder.toStdString() << "\", name \"" << view.name.toStdString() << "\", filter \""
        << view.filter.toStdString() << "\"";
}

void FillScreen(QWidget* window)
{
    window->setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    window->setGeometry(window->screen()->availableGeometry().marginsRemoved(frame));
    QCoreApplication::processEvents();
}

QString ScreenshotDir()
{
    const QString dir = BinaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QString SaveScreenshot(QWidget* widget, const QString& name, const QString& language)
{
    WindowCheck check;
    check.language = CheckLanguage(language);
    return SaveScreenshot(widget, name, language, check);
}

QString SaveScreenshot(QWidget* widget, const QString& name, const QString& language, const WindowCheck& check)
{
    if (!widget) {
        ADD_FAILURE() << "no widget for the screenshot " << name.toStdString();
        return QString();
    }
    // A window shown before keeps the size the test gave it, as its user
    // would see it; a hidden one comes up at its size hint.
    if (!widget->isVisible()) {
        widget->show();
        widget->adjustSize();
    }
    QCoreApplication::processEvents();
    QString file = name + QLatin1Char('_') + language;
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty() && scale != "1")
        file += QStringLiteral("_x") + QString::fromLatin1(scale);
    const QString path = ScreenshotDir() + QLatin1Char('/') + file + QStringLiteral(".png");
    const QPixmap shot = widget->grab();
    EXPECT_FALSE(shot.isNull()) << path.toStdString();
    EXPECT_TRUE(shot.save(path, "PNG")) << "cannot write " << path.toStdString();
    CheckWindow(widget, check);
    return path;
}

std::string FirstPixelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "size";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return std::to_string(x) + "," + std::to_string(y);
    return {};
}

} // namespace testsupport
