// Tomvera, the archive of results: the application object and the archive
// window.
//
//   Tomvera [--suite-dir DIR]
//
// --suite-dir takes another suite folder for this run (nothing is written to
// the registry).
#include "tomvera/ui/Program.h"
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tomvera"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Archive of the Zarvo device's results."));
    parser.addHelpOption();
    const QCommandLineOption suiteOpt(QStringLiteral("suite-dir"),
                                      QStringLiteral("Suite folder holding Belvane.ini."), QStringLiteral("folder"));
    parser.addOption(suiteOpt);
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "Tomvera: %s\n", parser.errorText().toLocal8Bit().constData());
        return 64;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    tomvera::TForm1Options options;
    if (parser.isSet(suiteOpt))
        options.suiteDir = parser.value(suiteOpt);
    return tomvera::RunArchive(options);
}
