#include "testsupport/testsupport_ui.h"
#include "common/LangTable.h"
#include "common/ThreadMessaging.h"
#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

namespace testsupport {

void ApplicationEnvironment::SetUp()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    m_argv[0] = m_name.data();
    if (!QCoreApplication::instance())
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    velstra::ThreadMessaging::Init();
}

void ApplicationEnvironment::TearDown()
{
    velstra::ThreadMessaging::Done();
    m_app.reset();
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

QString ScreenshotDir()
{
    const QString dir = BinaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QString SaveScreenshot(QWidget* widget, const QString& name, const QString& language)
{
    if (!widget) {
        ADD_FAILURE() << "no widget for the screenshot " << name.toStdString();
        return QString();
    }
    if (!widget->isVisible())
        widget->show();
    widget->adjustSize();
    QCoreApplication::processEvents();
    QString file = name + QLatin1Char('_') + language;
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty() && scale != "1")
        file += QStringLiteral("_x") + QString::fromLatin1(scale);
    const QString path = ScreenshotDir() + QLatin1Char('/') + file + QStringLiteral(".png");
    const QPixmap shot = widget->grab();
    EXPECT_FALSE(shot.isNull()) << path.toStdString();
    EXPECT_TRUE(shot.save(path, "PNG")) << "cannot write " << path.toStdString();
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
