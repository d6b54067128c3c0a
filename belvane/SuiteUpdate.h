#pragma once
// The suite's self-update and the updater launcher without windows: the
// update server's description file and its release list, the local checks
// before an installation (write test, read-only and running programs), the
// release signatures, the fast-update archive and the program files written
// from downloads.
//
// Trust: every file the bar downloads to run or install has a detached
// Ed25519 signature beside it on the server ("<file>.sig", 64 bytes). It is
// checked in memory against the release key of Belvane.ini ([Belvane]
// UpdateKey) before a single byte is written; without a key nothing is
// trusted. Program files are written to a temporary name in their folder
// with execute bits and renamed into place; the fast update writes all six
// programs first and renames only when every one was written.
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace belvane {

// Names on the update server and beside the bar.
inline constexpr const char* kUpdateIniName = "update.ini";
inline constexpr const char* kFastArchiveName = "VelstraUpdate.zip";
inline constexpr const char* kInstallerName = "VelstraSetup4.exe";
inline constexpr const char* kInstallerLocal = "VelstraSetup4";
inline constexpr const char* kWriteTestName = "0000000.000";
inline constexpr const char* kSignatureSuffix = ".sig";

// The folder of the update base: "/DATAT/" for the edition, else "/DATA/".
QString UpdateFolder(bool edition);
// The update base from Belvane.ini's UpdateWeb (scheme and host, an optional
// port): that text without a trailing "/" plus the folder. Empty, with
// *reason set, when no server is set or the text is not an http or https
// address with a host and nothing after it.
QString UpdateBase(const QString& web, bool edition, QString* reason = nullptr);

// A date of eight digits as shown: "20190703" -> "2019/07.03".
QString UpdateDateText(const QString& yyyymmdd);

// "update.ini" read from memory with the suite's INI rules (names without
// regard to letter case, the first section and key of a name win, values
// trimmed; Windows-1250 text, UTF-8 after a byte-order mark that valid
// UTF-8 follows, platform/codepage.h).
class TUpdateIni {
public:
    explicit TUpdateIni(const QByteArray& data = QByteArray());
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& def = QString()) const;
    // A value that is missing or not a number reads as `def`.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Section names in file order, each once.
    const QStringList& Sections() const { return m_order; }

private:
    QStringList m_order;
    QMap<QString, QMap<QString, QString>> m_values;   // lower-case names
};

// The check's verdict on a downloaded "update.ini".
struct TUpdateCheck {
    enum Status {
        Invalid,    // nothing received or no [GENERAL] current: text 105
        UpToDate,   // current not newer than the suite (or not a number): text 107
        NewRelease, // text 106 and the update dialog
    };
    Status status = Invalid;
    int current = 0;          // as an integer (0 when not a number)
    QString currentText;      // as text ("00000000" when missing)
};
TUpdateCheck EvaluateUpdateIni(const QByteArray& data);

// One release of the list, newest first.
struct TRelease {
    QString date;          // eight digits
    bool major = false;
    QString description;   // lines separated by "\n"; "---" when none
};
struct TReleaseList {
    std::vector<TRelease> releases;
    bool major = false;    // a listed release is major: the full update only
};
// Every section named by eight digits between SuiteBuildDate + 1 and
// `current`, newest first; the notes in the language `langCode`, else in
// English, else "---", with "~" and then "<br>" (exactly so) as line breaks.
TReleaseList ListReleases(const TUpdateIni& ini, int current, const QString& langCode);

// The size text of a probe: "Approximately 2.50MB will be downloaded." for a
// known, non-zero size, else "Unable to determine download size!".
QString ProbeSizeText(qint64 length);

// ---- the six program files of the fast update ----
struct TSuiteProgram {
    const char* entry;       // entry of the archive
    const char* local;       // file beside the bar
    const char* target;      // where the fast update writes it
    const char* fileLine;    // line of the read-only box
    const char* runLine;     // line of the running-programs box (none for the bar)
};
extern const std::array<TSuiteProgram, 6> kSuitePrograms;

// Creates `dir` + "0000000.000" exclusively (failing when it exists) and
// removes it again. False when that is not possible.
bool WriteTest(const QString& dir);
// An existing file whose mode has no write bit (what the user sees as
// read-only; root passes access(), so it is not asked).
bool IsReadOnlyFile(const QString& path);
// An existing file that a running process has as its program
// (/proc/<pid>/exe: the same device and inode).
bool IsFileInUse(const QString& path);
// The lines of the read-only and of the running-programs box for the suite
// in `barDir` (with its final "/"), in the table's order; empty when none.
QString ReadOnlyLines(const QString& barDir);
QString RunningLines(const QString& barDir);

// Writes a program file: a temporary name in its folder (created when
// missing), mode 0755, flushed, renamed over `path`. A failure leaves the
// old file as it was.
bool WriteProgramFile(const QString& path, const QByteArray& data, QString* error = nullptr);

// ---- signatures ----
enum class TVerifyStatus {
    Ok,
    NoKey,           // UpdateKey is empty
    BadKey,          // UpdateKey is not 64 hex digits
    NoSignature,     // the signature file is missing
    BadSignature,    // not 64 bytes
    WrongSignature,  // does not verify
};
// Checks `data` against its detached signature with the release key (64 hex
// digits). *reason gets a log text for every status but Ok.
TVerifyStatus VerifyRelease(const QByteArray& data, const QByteArray& signature, const QString& keyHex,
                            QString* reason = nullptr);
// The 32 key bytes of a release key text; empty when it is not 64 hex digits.
QByteArray ParseReleaseKey(const QString& keyHex);

// ---- the fast-update archive ----
struct TFastUpdateResult {
    enum Status {
        Ok,
        Corrupted,     // not an archive, an entry missing or damaged: text 136
        WriteFailed,   // a program file could not be written: text 137 and `path`
    };
    Status status = Corrupted;
    QString path;      // the file that could not be written
    QString reason;    // for the log
};
// Reads the six entries (only those) from the archive in memory, writes each
// to a temporary name beside its target, and renames them into place only
// when all were read and written. A failure replaces nothing.
TFastUpdateResult InstallFastUpdate(const QByteArray& archive, const QString& barDir);
// Upper bound of one entry or download (larger ones are refused).
inline constexpr qint64 kMaxUpdateFileSize = qint64(512) * 1024 * 1024;

// ---- the updater ----
QString UpdaterRemoteName(bool edition);   // "WizardT.exe" / "Wizard.exe"
QString UpdaterLocalName(bool edition);    // "WizardT" / "Wizard"
// Whether the local updater must be downloaded: missing, or written a whole
// hour or more before or after `now`.
bool UpdaterDownloadNeeded(const QString& path, const QDateTime& now);
// "/lang=<code>" and "/ip=<address>".
QStringList UpdaterArguments(const QString& langCode, const QString& address);

} // namespace belvane
