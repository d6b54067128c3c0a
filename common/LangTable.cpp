/*
 * Looks up a text by number in a table that ends with the number -1, and maps a language bit to a
 * Qt catalogue code. It keeps at most one Qt "qtbase_" catalogue installed, held in a
 * function-local static. That catalogue is replaced only on the application's thread; calls from
 * other threads are queued to that thread.
 */
#include "common/LangTable.h"
#include "platform/system_reason.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QThread>
#include <QTranslator>
#include <memory>

namespace velstra {

QString LangLookup(const lang_text_t* table, int number)
{
    if (!table || number == -1)
        return QStringLiteral("ERR");
    for (const lang_text_t* e = table; e->number != -1; ++e) {
        if (e->number == number)
            return QString::fromUtf8(e->text);
    }
    return QStringLiteral("ERR");
}

// Bit 2 (English) has no case of its own and, like any unknown bit, falls into the default.
QString QtLanguageCode(int languageBit)
{
    switch (languageBit) {
    case 1: return QStringLiteral("cs");
    case 4: return QStringLiteral("it");
    case 8: return QStringLiteral("de");
    case 16: return QStringLiteral("pl");
    case 32: return QStringLiteral("hu");
    case 64: return QStringLiteral("fr");
    case 128: return QStringLiteral("es");
    default: return QStringLiteral("en");
    }
}

namespace {

// The catalogue installed now and its language; the application's thread only.
struct QtCatalogue {
    std::unique_ptr<QTranslator> translator;
    QString code = QStringLiteral("en");
    // Only compared, never used to reach the object; a different pointer means a new application
    // object whose translator list starts empty.
    const QCoreApplication* app = nullptr;
};

QtCatalogue& Installed()
{
    static QtCatalogue installed;
    return installed;
}

void InstallQtCatalogue(const QString& code)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QtCatalogue& c = Installed();
    if (c.app != app) {   // a catalogue of an earlier application object is gone with it
        c.translator.reset();
        c.code = QStringLiteral("en");
        c.app = app;
    }
    // A repeated call for the language already recorded does nothing, so a language change to the
    // same code reloads nothing.
    if (c.code == code)
        return;
    if (c.translator) {
        QCoreApplication::removeTranslator(c.translator.get());
        c.translator.reset();
    }
    // The code is recorded before loading, so a missing catalogue is not retried:
    // UseQtTranslations(8) without qtbase_de leaves code "de" and no translator, and a second call
    // with 8 stops at the check above.
    c.code = code;
    if (code == QLatin1String("en"))
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    // The static takes ownership, so the installed translator lives until it is removed or
    // replaced here.
    c.translator = std::move(translator);
}

} // namespace

void UseQtTranslations(int languageBit)
{
    // Set before the application check, so the system's reasons follow the language even when no
    // application object exists.
    platform::SetSystemReasonLanguage(languageBit);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const QString code = QtLanguageCode(languageBit);
    // The queued call captures the code by value and runs later on the application's event loop.
    if (QThread::currentThread() == app->thread())
        InstallQtCatalogue(code);
    else
        QMetaObject::invokeMethod(app, [code] { InstallQtCatalogue(code); }, Qt::QueuedConnection);
}

} // namespace velstra
