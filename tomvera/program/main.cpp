// Tomvera, the archive of results: the application object and the archive
// window.
//
//   Tomvera [--suite-dir DIR] [-print | -fastprint] [-deleteafter] [file]
//
// --suite-dir takes another suite folder for this run (nothing is written to
// the registry). What remains of the command line is the archive's own: the
// starters' print requests ("-" or "/" before the switch word, any case, the
// file last).
#include "tomvera/ui/Program.h"
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tomvera"));

    tomvera::TForm1Options options;
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    const QString suiteOpt = QStringLiteral("--suite-dir");
    for (qsizetype i = 0; i < arguments.size();) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help")) {
            std::fputs("Usage: Tomvera [--suite-dir DIR] [-print | -fastprint] [-deleteafter] [file]\n"
                       "Archive of the Zarvo device's results.\n",
                       stdout);
            return 0;
        }
        if (a == suiteOpt) {
            if (i + 1 >= arguments.size()) {
                std::fprintf(stderr, "Tomvera: --suite-dir needs a folder\n");
                return 64;
            }
            options.suiteDir = arguments[i + 1];
            arguments.remove(i, 2);
        } else if (a.startsWith(suiteOpt + QLatin1Char('='))) {
            options.suiteDir = a.mid(suiteOpt.size() + 1);
            arguments.remove(i);
        } else {
            ++i;
        }
    }
    options.arguments = arguments;
    return tomvera::RunArchive(options);
}
