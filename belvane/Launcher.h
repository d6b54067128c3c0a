#pragma once
// How the bar starts the suite's programs and opens web pages. Headless:
// the results say what happened and the bar shows the boxes.
//
// A program is started directly (no shell), without arguments, with its own
// folder as working folder; the bar's own working folder never changes. A
// path that begins with "." counts from the bar's folder (".\Starter\..."
// written by hand works too: "\" is taken as "/"); any other relative path
// counts from the bar's folder as well, an absolute one stays as it is.
//
// A web page is handed to the desktop's opener (xdg-open) as one argument,
// and only when it is an http or https address with a host, or an existing
// local document (an absolute path or a file: address); anything else (other
// schemes such as smb: or javascript:, command lines, launchers, programs)
// is refused without starting anything.
#include <QString>
#include <QStringList>
#include <functional>

namespace belvane {

// The programs of the bar, relative to its folder.
inline constexpr const char* kProgramPivella = "./Starter/Pivella";
inline constexpr const char* kProgramPivotra = "./Starter/Pivotra";
inline constexpr const char* kProgramZozer = "./Zozer/Zozer";
inline constexpr const char* kProgramTomvera = "./Archive/Tomvera";
inline constexpr const char* kProgramTarnesk = "./EOBD/Tarnesk";
inline constexpr const char* kProgramVantrel = "./ZozerUDP/Programy/Vantrel/Vantrel";
// The older network oscilloscope's two settings files, relative to the bar's folder.
inline constexpr const char* kVantrelGeneralIni = "ZozerUDP/Data/Settings/General.ini";
inline constexpr const char* kVantrelIni = "ZozerUDP/Data/Settings/Vantrel.ini";

// The built-in workshop-data services.
inline constexpr const char* kWorkshopDataAddress = "https://www.workshopdata.com/";
inline constexpr const char* kAutodataLoginAddress = "https://workshop.autodata-group.com/login";

struct TRunResult {
    enum Status {
        Started,
        Missing,      // no such file (or not a file)
        NotStarted,   // there, but not a program or the start failed
    };
    Status status = Missing;
    QString path;   // the path as resolved (shown in the error box)
    bool Ok() const { return status == Started; }
};

enum class TOpenResult {
    Opened,
    Refused,      // not an address or document the bar opens
    Failed,       // the opener is missing or could not be started
};

class TLauncher {
public:
    // Starts `program` with `args` in `workingDir`; false when it could not.
    using StartFn = std::function<bool(const QString& program, const QStringList& args, const QString& workingDir)>;

    // `barDir`: the bar's folder (empty: the running program's folder).
    explicit TLauncher(const QString& barDir = QString());

    // The bar's folder, with a trailing "/".
    const QString& BarDir() const { return m_barDir; }

    // The path as RunProgram takes it (see above).
    QString ResolvePath(const QString& path) const;

    TRunResult RunProgram(const QString& path) const;

    // The argument handed to the opener for an address, or an empty text
    // when the address is refused.
    static QString OpenerArgument(const QString& address);
    TOpenResult OpenWebPage(const QString& address) const;

    // Test seams: another way to start programs, another opener program
    // (default: "xdg-open" found on PATH).
    void SetStarter(StartFn starter) { m_starter = std::move(starter); }
    void SetOpener(const QString& program) { m_opener = program; }
    QString Opener() const;

private:
    QString m_barDir;
    QString m_opener;
    StartFn m_starter;
};

} // namespace belvane
