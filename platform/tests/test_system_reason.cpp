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
#include <functional>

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
        SetSystemReasonLanguage(8);   // German reads the English
        EXPECT_EQ(SystemReason(c.err), QString::fromUtf8(c.en));
    }
    SetSystemReasonLanguage(1);
    // A reason without a text of its own reads as the C library gives it.
    EXPECT_EQ(SystemReason(EDOM), platform::SystemReasonForLog(EDOM));
    EXPECT_FALSE(SystemReason(EDOM).isEmpty());
    SetSystemReasonLanguage(2);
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
