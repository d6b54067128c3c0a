#pragma once
// The starters' print requests on the archive's command line: switches
// "print", "fastprint" and "deleteafter", each one argument written with "-"
// or "/" before the word, in any case and any position; the file is the last
// argument.
#include <QString>
#include <QStringList>

namespace tomvera {

struct PrintRequest {
    bool print = false;
    bool fastPrint = false;
    bool deleteAfter = false;
    QString file;

    // Neither print switch: the program starts normally.
    bool PrintsAnything() const { return print || fastPrint; }
    // A car list of the older starter (".cars", any case).
    bool IsCarsList() const;
    // The display flags are asked for before a print with preview, unless
    // the file is an EOBD record or a car list.
    bool AsksDisplayFlags() const;
};

// The arguments after the program's own name. Fewer than two arguments
// never make a request (a file alone opens the archive).
PrintRequest ParsePrintRequest(const QStringList& arguments);

} // namespace tomvera
