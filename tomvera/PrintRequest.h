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

// A shared lock (flock) on the file of a print request, held while the
// request is carried out: the starter that wrote the file as a print copy
// (common/PrintCopy.h) leaves a copy that is held in place after a crash.
// Nothing happens when the file cannot be opened or locked.
class PrintFileHold {
public:
    explicit PrintFileHold(const QString& file);
    ~PrintFileHold();
    PrintFileHold(const PrintFileHold&) = delete;
    PrintFileHold& operator=(const PrintFileHold&) = delete;
    bool Held() const { return m_fd >= 0; }
    void Release();

private:
    int m_fd = -1;
};

// The arguments after the program's own name. Fewer than two arguments
// never make a request (a file alone opens the archive).
PrintRequest ParsePrintRequest(const QStringList& arguments);

} // namespace tomvera
