// The system's reasons in the program's language.
#include "platform/system_reason.h"
#include "platform/atomic_file.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using platform::SetSystemReasonLanguage;
using platform::SystemReason;

TEST(SystemReason, FollowsTheProgramsLanguage)
{
    struct Case {
        int err;
        const char* cs;
        const char* en;
    };
    const Case cases[] = {
        {EACCES, "Přístup odepřen", "Permission denied"},
        {ENOENT, "Soubor nebo složka neexistuje", "No such file or directory"},
        {ENAMETOOLONG, "Název souboru je příliš dlouhý", "File name too long"},
        {ENOSPC, "Na disku není volné místo", "No space left on device"},
    };
    for (const Case& c : cases) {
        SetSystemReasonLanguage(1);
        EXPECT_EQ(SystemReason(c.err), QString::fromUtf8(c.cs));
        SetSystemReasonLanguage(2);
        EXPECT_EQ(SystemReason(c.err), QString::fromUtf8(c.en));
        for (const int noLanguage : {0, 3, 256}) {   // a bit that is no language's reads English
            SetSystemReasonLanguage(noLanguage);
            EXPECT_EQ(SystemReason(c.err), QString::fromUtf8(c.en));
        }
    }
    // A reason without a text of its own: its number in the program's
    // language; in English the C library's words.
    SetSystemReasonLanguage(1);
    EXPECT_EQ(SystemReason(EDOM), QString::fromUtf8("Systémová chyba %1").arg(EDOM));
    SetSystemReasonLanguage(2);
    EXPECT_EQ(SystemReason(EDOM), platform::SystemReasonForLog(EDOM));
    EXPECT_EQ(SystemReason(EDOM), "Numerical argument out of domain");
    EXPECT_EQ(SystemReason(4000), "System error 4000");
}

// Every reason a workshop meets when it saves, and the suite's own file
// rules, in each of the eight languages the starters offer: a text of the
// language's own for each (never the English one, never another language's,
// never empty), in the words the language's desktop uses. A reason without
// a text is "System error" with its number in the language, not English
// words in a German box. The log keeps the C library's English in any
// language.
TEST(SystemReason, EveryLanguageHasItsOwnTextForEveryReason)
{
    const auto english = qScopeGuard([] { SetSystemReasonLanguage(2); });
    const int languages[] = {1, 2, 4, 8, 16, 32, 64, 128};
    const int errs[] = {EACCES, EPERM, ENOENT, ENAMETOOLONG, ENOSPC, EDQUOT, EROFS, EEXIST, EISDIR, ENOTDIR,
                        ENOTEMPTY, EINVAL, EIO, EBUSY, ETXTBSY, EXDEV, EMFILE, ENFILE, EFBIG, ELOOP, EMLINK,
                        ENXIO, ENODEV, ENOMEM, EAGAIN, EINTR, ENOLCK, ESTALE, ECONNREFUSED, ECONNRESET,
                        ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, ENETDOWN, EPIPE, EADDRINUSE, EADDRNOTAVAIL};
    struct Reason {
        std::string what;
        std::function<QString()> text;
    };
    std::vector<Reason> reasons;
    for (const int err : errs)
        reasons.push_back({"errno " + std::to_string(err) + " (" + platform::SystemReasonForLog(err).toStdString() + ")",
                           [err] { return SystemReason(err); }});
    reasons.push_back({"not a regular file", [] { return SystemReason(platform::FileRule::NotRegularFile); }});
    reasons.push_back({"held by another", [] { return SystemReason(platform::FileRule::HeldByAnother); }});
    for (const Reason& r : reasons) {
        SCOPED_TRACE(r.what);
        SetSystemReasonLanguage(2);
        const QString inEnglish = r.text();
        ASSERT_FALSE(inEnglish.isEmpty());
        QStringList seen;
        for (const int language : languages) {
            SetSystemReasonLanguage(language);
            const QString text = r.text();
            EXPECT_FALSE(text.trimmed().isEmpty()) << language;
            if (language != 2)
                EXPECT_NE(text, inEnglish) << language;
            EXPECT_FALSE(seen.contains(text)) << language << " shares " << text.toStdString();
            seen << text;
            // The log's words stay the C library's English.
            const platform::ReasonsForLog forLog;
            EXPECT_EQ(r.text(), inEnglish) << language;
        }
    }

    // The words of the reasons a save meets most, whole.
    struct Words {
        int language;
        int err;
        const char* text;
    };
    const Words words[] = {
        {4, ENOENT, "Il file o la cartella non esiste"},
        {8, ENOENT, "Datei oder Ordner nicht gefunden"},
        {16, ENOENT, "Nie ma takiego pliku ani folderu"},
        {32, ENOENT, "Nincs ilyen fájl vagy mappa"},
        {64, ENOENT, "Fichier ou dossier introuvable"},
        {128, ENOENT, "No existe el archivo o la carpeta"},
        {8, EROFS, "Das Dateisystem ist schreibgeschützt"},
        {8, ENOSPC, "Auf dem Datenträger ist kein Speicherplatz mehr frei"},
        {8, EACCES, "Zugriff verweigert"},
        {16, EROFS, "System plików tylko do odczytu"},
        {16, ENOSPC, "Brak miejsca na dysku"},
        {16, EACCES, "Odmowa dostępu"},
        {64, EACCES, "Accès refusé"},
        {128, EDQUOT, "Se ha superado la cuota de disco"},
        {4, EISDIR, "È una cartella"},
        {32, ENOTDIR, "Az elérési út egy része nem mappa"},
    };
    for (const Words& w : words) {
        SetSystemReasonLanguage(w.language);
        EXPECT_EQ(SystemReason(w.err), QString::fromUtf8(w.text)) << w.language << " " << w.err;
    }

    // No text of its own: the number in the language.
    const struct {
        int language;
        const char* text;
    } unknown[] = {
        {1, "Systémová chyba 4000"}, {4, "Errore di sistema 4000"}, {8, "Systemfehler 4000"},
        {16, "Błąd systemowy 4000"}, {32, "Rendszerhiba: 4000"},    {64, "Erreur système 4000"},
        {128, "Error del sistema 4000"},
    };
    for (const auto& u : unknown) {
        SetSystemReasonLanguage(u.language);
        EXPECT_EQ(SystemReason(4000), QString::fromUtf8(u.text)) << u.language;
        EXPECT_EQ(SystemReason(EDOM), QString::fromUtf8(u.text).replace(QStringLiteral("4000"), QString::number(EDOM)))
            << u.language;
    }

    // A reason as the C library or Qt words it (a file device's error
    // text), in each language.
    for (const int language : languages) {
        SetSystemReasonLanguage(language);
        for (const int err : errs)
            EXPECT_EQ(platform::SystemReasonOfText(platform::SystemReasonForLog(err)), SystemReason(err))
                << language << " " << err;
    }
}

// The reason a file call gives its caller, which a program shows in a box,
// comes in the program's language; the log's texts stay English.
TEST(SystemReason, ReachesTheCallersErrorTextInTheProgramsLanguage)
{
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    ASSERT_TRUE(testsupport::WriteFileBytes(folder + "plain.txt", "x"));
    ASSERT_TRUE(QDir().mkpath(folder + "Belvane.ini"));
    ASSERT_TRUE(QFile::link(folder + "plain.txt", folder + "link.ini"));
    struct Case {
        const char* what;
        std::function<QString()> errorText;   // the text the caller gets
        QString path;                         // the text begins with it and ": "
        const char* cs;
        const char* en;
    };
    const Case cases[] = {
        {"WriteFileAtomic into a folder that is not there",
         [&] {
             QString e;
             EXPECT_FALSE(platform::WriteFileAtomic(folder + "missing/Belvane.ini", QByteArray("x"), &e));
             return e;
         },
         folder + "missing/Belvane.ini", "Soubor nebo složka neexistuje", "No such file or directory"},
        {"WriteFileAtomic under a file in a folder's place",
         [&] {
             QString e;
             EXPECT_FALSE(platform::WriteFileAtomic(folder + "plain.txt/x.err", QByteArray("x"), &e));
             return e;
         },
         folder + "plain.txt/x.err", "Část cesty není složka", "Not a directory"},
        {"WriteFileAtomic over a link",
         [&] {
             QString e;
             EXPECT_FALSE(platform::WriteFileAtomic(folder + "link.ini", QByteArray("x"), &e));
             return e;
         },
         folder + "link.ini", "Není to obyčejný soubor", "Not a regular file"},
        {"CreateNewFile into a folder that is not there",
         [&] {
             QString e;
             EXPECT_EQ(platform::CreateNewFile(folder + "missing/U1.ini", QByteArray("x"), &e),
                       platform::NewFile::Failed);
             return e;
         },
         folder + "missing/U1.ini", "Soubor nebo složka neexistuje", "No such file or directory"},
        {"the INI class on a folder",
         [&] {
             platform::TIniFile ini(folder + "Belvane.ini");
             ini.WriteString("Zarvo", "ip", "1.2.3.4");
             EXPECT_FALSE(ini.UpdateFile());
             return ini.LastError();
         },
         folder + "Belvane.ini", "Je to složka", "Is a directory"},
        {"the INI class into a folder that is not there",
         [&] {
             platform::TIniFile ini(folder + "missing/Belvane.ini");
             ini.WriteString("Zarvo", "ip", "1.2.3.4");
             EXPECT_FALSE(ini.UpdateFile());
             return ini.LastError();
         },
         folder + "missing/Belvane.ini", "Soubor nebo složka neexistuje", "No such file or directory"},
        {"a file written in steps, in a folder that is not there",
         [&] {
             platform::TAtomicFile f;
             EXPECT_FALSE(f.Open(folder + "missing/x.mwf"));
             return f.ErrorText();
         },
         folder + "missing/x.mwf", "Soubor nebo složka neexistuje", "No such file or directory"},
        {"a file held by another holder",
         [&] {
             platform::HeldFile first, second;
             EXPECT_EQ(first.Hold(folder + "plain.txt", 0), platform::HeldFile::Held);
             EXPECT_EQ(second.Hold(folder + "plain.txt", 0), platform::HeldFile::Busy);
             return second.errorText();
         },
         folder + "plain.txt", "Soubor drží jiný program", "Another program holds the file"},
    };
    const auto english = qScopeGuard([] { SetSystemReasonLanguage(2); });
    for (const Case& c : cases) {
        for (const int language : {1, 2}) {
            SetSystemReasonLanguage(language);
            const QString reason = QString::fromUtf8(language == 1 ? c.cs : c.en);
            EXPECT_EQ(c.errorText(), c.path + ": " + reason) << c.what << ", language " << language;
            // Texts that go only to the log are English in any language.
            const platform::ReasonsForLog forLog;
            EXPECT_EQ(c.errorText(), c.path + ": " + QString::fromUtf8(c.en)) << c.what << ", for the log";
        }
    }
    // A reason as the C library or Qt words it, in the program's language.
    SetSystemReasonLanguage(1);
    EXPECT_EQ(platform::SystemReasonOfText(platform::SystemReasonForLog(ENOSPC)),
              QString::fromUtf8("Na disku není volné místo"));
    EXPECT_EQ(platform::SystemReasonOfText("Something else"), "Something else");
}

// The process may run in a locale whose C library speaks another language
// (a Czech desktop): the log's words stay English, and a file device's
// reason in the C library's words of that locale still reaches the box in
// the program's language.
TEST(SystemReason, TheLogStaysEnglishInAnotherLocale)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const auto restore = qScopeGuard([&] {
        std::setlocale(LC_ALL, before.c_str());
        SetSystemReasonLanguage(2);
    });
    if (!std::setlocale(LC_ALL, "cs_CZ.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no Czech or German locale on this machine";
    const QString localized = QString::fromLocal8Bit(std::strerror(ENOENT));
    if (localized == QLatin1String("No such file or directory"))
        GTEST_SKIP() << "the C library has no translations here";
    EXPECT_EQ(platform::SystemReasonForLog(ENOENT), "No such file or directory");
    SetSystemReasonLanguage(16);
    EXPECT_EQ(platform::SystemReasonOfText(localized), QString::fromUtf8("Nie ma takiego pliku ani folderu"));
    const platform::ReasonsForLog forLog;
    EXPECT_EQ(SystemReason(ENOENT), "No such file or directory");
}
