// Tomvera, the archive of results: the application object and the archive
// window.
//
//   Tomvera [--suite-dir DIR]
//
// --suite-dir takes another suite folder for this run (nothing is written to
// the registry).
#include "common/program_options.h"
#include "tomvera/ui/Program.h"
#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tomvera"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Archive of the Zarvo device's results."));
    velstra::TLinkOptionTexts texts;
    texts.suiteDir = QStringLiteral("Suite folder holding Belvane.ini.");
    velstra::TLinkOptions args(QStringLiteral("Tomvera"), parser, texts);
    if (const std::optional<int> exitCode = args.Parse(QApplication::arguments()))
        return *exitCode;

    tomvera::TForm1Options options;
    options.suiteDir = args.Overrides()->suiteDir.value_or(QString());
    return tomvera::RunArchive(options);
}
