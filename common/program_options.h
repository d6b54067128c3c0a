#pragma once
// The command-line options the suite's programs and tools share: --host,
// --port and --suite-dir, on a QCommandLineParser to which a program adds its
// own options. A command line that cannot be used ends the program with
// kExitUsage after one line "<program>: <what is wrong>" on standard error.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace velstra {

class TSharedSettings;

// The exit code of a command line that cannot be used.
inline constexpr int kExitUsage = 64;

// The help texts of the shared options; an empty text leaves that option out.
struct TLinkOptionTexts {
    QString host;
    QString hostValue = QStringLiteral("address");
    QString hostDefault;
    QString port;
    QString portValue = QStringLiteral("port");
    QString portDefault;
    QString suiteDir;
    QString suiteDirValue = QStringLiteral("folder");
};

// The values of the shared options; absent when the option was not given.
struct TLinkOverrides {
    std::optional<QString> host;   // without surrounding white space
    std::optional<uint16_t> port;
    std::optional<QString> suiteDir;
};

class TLinkOptions {
public:
    // Adds the shared options (and --help) to `parser`, which must outlive
    // this object; `program` starts every error line.
    TLinkOptions(const QString& program, QCommandLineParser& parser, const TLinkOptionTexts& texts);

    // Parses the command line. Empty to go on; otherwise the exit code: 0
    // after the help was printed, kExitUsage after the parser's error.
    std::optional<int> Parse(const QStringList& arguments);

    // What the command line gives (a default counts as given); empty after
    // "<program>: --port needs a number from 1 to 65535" when the port is
    // not such a number.
    std::optional<TLinkOverrides> Overrides() const;

    // For a program that checks the values itself: the address without
    // surrounding white space, and the port when it is a number from 1 to
    // 65535.
    QString Host() const;
    std::optional<uint16_t> Port() const;

    // Writes "<program>: <text>" on standard error; returns kExitUsage.
    int Fail(const QString& text) const;

private:
    QString m_program;
    QCommandLineParser& m_parser;
    QCommandLineOption m_host;
    QCommandLineOption m_port;
    QCommandLineOption m_suiteDir;
    bool m_takesHost = false;
    bool m_takesPort = false;
    bool m_takesSuiteDir = false;
};

// The device address a run uses: the one given with --host (`host`; empty
// when not given), else the one Belvane.ini holds (`stored`). Nothing is
// written: an address from the command line is for the run only.
QString RunDeviceAddress(const QString& host, const QString& stored);
// The same with the address Belvane.ini holds as `settings` reads it (its
// reader's default when the key is missing); the file is read only when no
// --host was given.
QString RunDeviceAddress(const QString& host, const TSharedSettings& settings);

} // namespace velstra
