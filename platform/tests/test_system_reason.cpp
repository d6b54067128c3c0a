// The system's reasons in the program's language.
#include "platform/system_reason.h"
#include <gtest/gtest.h>
#include <cerrno>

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
