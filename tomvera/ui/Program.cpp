#include "tomvera/ui/Program.h"
#include "platform/debuglog.h"
#include "platform/named_mutex.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/AboutBox.h"
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>

namespace tomvera {

namespace {

// The application's exception display: an error box without owner.
void ShowException(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Archive"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int RunArchive(const TForm1Options& options)
{
    // The warning comes before the language is read: always the Czech
    // table, whose text carries both languages.
    LangSelect(1);
    // Held until the process ends.
    static std::unique_ptr<platform::TNamedMutex> mutex;
    mutex = std::make_unique<platform::TNamedMutex>(QString::fromLatin1(kArchiveMutex));
    if (mutex->AlreadyExists()) {
        QMessageBox box(QMessageBox::Warning, GetLangText(0), GetLangText(56), QMessageBox::Ok);
        box.setObjectName(QStringLiteral("AlreadyRunning"));
        box.exec();
        return 1;
    }
    if (!mutex->Owned())
        platform::DebugLog(QStringLiteral("Archive: no single-instance lock: %1").arg(mutex->Error()));

    int exitCode = 0;
    try {
        // The forms, each once: the main window first.
        TForm1 form1(options);
        TAboutBox aboutBox(&form1);
        form1.SetAboutBox(&aboutBox);
        form1.show();
        exitCode = QApplication::exec();
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return exitCode;
}

} // namespace tomvera
