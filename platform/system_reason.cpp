#include "platform/system_reason.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

std::atomic<int> g_languageBit{2};
thread_local int t_forLog = 0;

// Czech only where the program's language is Czech and no log text is asked for.
bool Czech()
{
    return t_forLog == 0 && g_languageBit.load(std::memory_order_relaxed) == 1;
}

struct reason_t {
    int err;
    const char* cs; // UTF-8
    const char* en;
};

// The reasons a user meets when a file, a folder or a link fails.
const reason_t kReasons[] = {
    {EACCES, "Přístup odepřen", "Permission denied"},
    {EPERM, "Operace není povolena", "Operation not permitted"},
    {ENOENT, "Soubor nebo složka neexistuje", "No such file or directory"},
    {ENAMETOOLONG, "Název souboru je příliš dlouhý", "File name too long"},
    {ENOSPC, "Na disku není volné místo", "No space left on device"},
    {EDQUOT, "Byla překročena disková kvóta", "Disk quota exceeded"},
    {EROFS, "Systém souborů je jen pro čtení", "Read-only file system"},
    {EEXIST, "Soubor již existuje", "File exists"},
    {EISDIR, "Je to složka", "Is a directory"},
    {ENOTDIR, "Část cesty není složka", "Not a directory"},
    {ENOTEMPTY, "Složka není prázdná", "Directory not empty"},
    {EINVAL, "Neplatný argument", "Invalid argument"},
    {EIO, "Chyba vstupu/výstupu", "Input/output error"},
    {EBUSY, "Zařízení nebo prostředek je obsazen", "Device or resource busy"},
    {ETXTBSY, "Soubor je používán", "Text file busy"},
    {EXDEV, "Nelze přesunout mezi různými disky", "Invalid cross-device link"},
    {EMFILE, "Příliš mnoho otevřených souborů", "Too many open files"},
    {ENFILE, "Příliš mnoho otevřených souborů v systému", "Too many open files in system"},
    {EFBIG, "Soubor je příliš velký", "File too large"},
    {ELOOP, "Příliš mnoho úrovní symbolických odkazů", "Too many levels of symbolic links"},
    {EMLINK, "Příliš mnoho odkazů", "Too many links"},
    {ENXIO, "Zařízení nebo adresa neexistuje", "No such device or address"},
    {ENODEV, "Zařízení neexistuje", "No such device"},
    {ENOMEM, "Nedostatek paměti", "Cannot allocate memory"},
    {EAGAIN, "Prostředek je dočasně nedostupný", "Resource temporarily unavailable"},
    {EINTR, "Přerušené volání systému", "Interrupted system call"},
    {ENOLCK, "Zámky nejsou k dispozici", "No locks available"},
    {ESTALE, "Odkaz na soubor v síťové složce již neplatí", "Stale file handle"},
    {ECONNREFUSED, "Spojení odmítnuto", "Connection refused"},
    {ECONNRESET, "Spojení zrušeno druhou stranou", "Connection reset by peer"},
    {ETIMEDOUT, "Vypršel časový limit pro spojení", "Connection timed out"},
    {EHOSTUNREACH, "Cílový počítač je nedosažitelný", "No route to host"},
    {ENETUNREACH, "Síť je nedosažitelná", "Network is unreachable"},
    {ENETDOWN, "Síť je mimo provoz", "Network is down"},
    {EPIPE, "Spojení bylo přerušeno", "Broken pipe"},
    {EADDRINUSE, "Adresa je již používána", "Address already in use"},
    {EADDRNOTAVAIL, "Požadovanou adresu nelze přiřadit", "Cannot assign requested address"},
};

} // namespace

void SetSystemReasonLanguage(int languageBit)
{
    g_languageBit.store(languageBit, std::memory_order_relaxed);
}

ReasonsForLog::ReasonsForLog()
{
    ++t_forLog;
}

ReasonsForLog::~ReasonsForLog()
{
    --t_forLog;
}

QString SystemReasonForLog(int err)
{
    char buf[256];
    // The GNU strerror_r returns the text (in buf or a static string).
    const char* text = strerror_r(err, buf, sizeof buf);
    return QString::fromLocal8Bit(text);
}

QString SystemReasonOfText(const QString& cLibraryText)
{
    for (const reason_t& r : kReasons) {
        if (cLibraryText == SystemReasonForLog(r.err) || cLibraryText == QLatin1String(r.en))
            return SystemReason(r.err);
    }
    return cLibraryText;
}

QString SystemReason(FileRule rule)
{
    const bool czech = Czech();
    switch (rule) {
    case FileRule::NotRegularFile:
        return QString::fromUtf8(czech ? "Není to obyčejný soubor" : "Not a regular file");
    case FileRule::HeldByAnother:
        return QString::fromUtf8(czech ? "Soubor drží jiný program" : "Another program holds the file");
    }
    return QString();
}

QString SystemReason(int err)
{
    const bool czech = Czech();
    for (const reason_t& r : kReasons) {
        if (r.err == err)
            return QString::fromUtf8(czech ? r.cs : r.en);
    }
    return SystemReasonForLog(err);
}

} // namespace platform
