/*
 * Turns error numbers and the suite's own file rules into a reason a user reads, in one of eight
 * languages, and gives English words for the log. SetSystemReasonLanguage stores a process-wide
 * language bit, and each SystemReason call reads it again through Shown, so a change applies from
 * the next reason on. While a ReasonsForLog object lives on a thread, Shown answers English on
 * that thread only. SystemReasonOfText maps a C library message back to its error number and gives
 * that reason in the language shown now. An error with no text of its own gets the C library's
 * English words when English is shown, and a numbered text in the other languages.
 */
#include "platform/system_reason.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string.h>

namespace platform {

namespace {

// Holds the language chosen for the whole process as one bit. It starts at 2, which is English's
// bit (1 shifted by English's place in Language); Shown has no case for it, so it reaches English
// through the default. Relaxed order is enough because no other data is published along with the
// bit.
std::atomic<int> g_languageBit{2};
// Counts the ReasonsForLog objects alive on this thread. Any value other than zero makes Shown
// answer English. It is per thread so that one thread writing the log does not switch the words
// another thread is showing in a dialog at the same moment.
thread_local int t_forLog = 0;

// The languages of the texts below, in the order of their bits.
enum Language { Czech, English, Italian, German, Polish, Hungarian, French, Spanish, LanguageCount };

// The language the reasons are given in now: English for the log and for a
// bit that is no language's.
Language Shown()
{
    // The log comes first, so a ReasonsForLog scope gets English whatever language bit is set.
    if (t_forLog != 0)
        return English;
    // Each case is 1 shifted by the language's place in Language; for example 64 = 1 << 6 gives
    // French. English's own bit 2, zero and any mix of bits such as 3 all fall to the default, so
    // an unknown value never indexes past the tables.
    switch (g_languageBit.load(std::memory_order_relaxed)) {
    case 1: return Czech;
    case 4: return Italian;
    case 8: return German;
    case 16: return Polish;
    case 32: return Hungarian;
    case 64: return French;
    case 128: return Spanish;
    default: return English;
    }
}

// One reason in every language (UTF-8), in the order of Language, worded
// as the desktop of that language words it for its users (a folder, not a
// directory; a disk, not a device).
struct reason_t {
    // The errno value that SystemReason and SystemReasonOfText compare against.
    int err;
    // Indexed by Language, so every entry needs all eight texts, in the enum's order.
    const char* text[LanguageCount];
};

// The reasons a user meets when a file, a folder or a link fails.
const reason_t kReasons[] = {
    {EACCES,
     {"Přístup odepřen", "Permission denied", "Permesso negato", "Zugriff verweigert", "Odmowa dostępu",
      "Hozzáférés megtagadva", "Accès refusé", "Permiso denegado"}},
    {EPERM,
     {"Operace není povolena", "Operation not permitted", "Operazione non consentita", "Vorgang nicht zulässig",
      "Operacja niedozwolona", "A művelet nem engedélyezett", "Opération non autorisée", "Operación no permitida"}},
    {ENOENT,
     {"Soubor nebo složka neexistuje", "No such file or directory", "Il file o la cartella non esiste",
      "Datei oder Ordner nicht gefunden", "Nie ma takiego pliku ani folderu", "Nincs ilyen fájl vagy mappa",
      "Fichier ou dossier introuvable", "No existe el archivo o la carpeta"}},
    {ENAMETOOLONG,
     {"Název souboru je příliš dlouhý", "File name too long", "Nome del file troppo lungo",
      "Der Dateiname ist zu lang", "Nazwa pliku jest za długa", "A fájlnév túl hosszú", "Nom de fichier trop long",
      "El nombre del archivo es demasiado largo"}},
    {ENOSPC,
     {"Na disku není volné místo", "No space left on device", "Spazio su disco esaurito",
      "Auf dem Datenträger ist kein Speicherplatz mehr frei", "Brak miejsca na dysku", "Nincs több hely a lemezen",
      "Plus d'espace disponible sur le disque", "No queda espacio en el disco"}},
    {EDQUOT,
     {"Byla překročena disková kvóta", "Disk quota exceeded", "Quota disco superata",
      "Das Speicherkontingent ist überschritten", "Przekroczono limit miejsca na dysku", "Lemezkvóta túllépve",
      "Quota d'espace disque dépassé", "Se ha superado la cuota de disco"}},
    {EROFS,
     {"Systém souborů je jen pro čtení", "Read-only file system", "File system in sola lettura",
      "Das Dateisystem ist schreibgeschützt", "System plików tylko do odczytu", "Írásvédett fájlrendszer",
      "Système de fichiers en lecture seule", "Sistema de archivos de solo lectura"}},
    {EEXIST,
     {"Soubor již existuje", "File exists", "Il file esiste già", "Die Datei existiert bereits", "Plik już istnieje",
      "A fájl már létezik", "Le fichier existe déjà", "El archivo ya existe"}},
    {EISDIR,
     {"Je to složka", "Is a directory", "È una cartella", "Ist ein Ordner", "Jest folderem", "Ez egy mappa",
      "C'est un dossier", "Es una carpeta"}},
    {ENOTDIR,
     {"Část cesty není složka", "Not a directory", "Una parte del percorso non è una cartella",
      "Ein Teil des Pfades ist kein Ordner", "Część ścieżki nie jest folderem", "Az elérési út egy része nem mappa",
      "Une partie du chemin n'est pas un dossier", "Una parte de la ruta no es una carpeta"}},
    {ENOTEMPTY,
     {"Složka není prázdná", "Directory not empty", "La cartella non è vuota", "Der Ordner ist nicht leer",
      "Folder nie jest pusty", "A mappa nem üres", "Le dossier n'est pas vide", "La carpeta no está vacía"}},
    {EINVAL,
     {"Neplatný argument", "Invalid argument", "Argomento non valido", "Ungültiges Argument",
      "Nieprawidłowy argument", "Érvénytelen argumentum", "Argument non valide", "Argumento no válido"}},
    {EIO,
     {"Chyba vstupu/výstupu", "Input/output error", "Errore di input/output", "Ein-/Ausgabefehler",
      "Błąd wejścia/wyjścia", "Bemeneti/kimeneti hiba", "Erreur d'entrée/sortie", "Error de entrada/salida"}},
    {EBUSY,
     {"Zařízení nebo prostředek je obsazen", "Device or resource busy", "Dispositivo o risorsa occupati",
      "Gerät oder Ressource belegt", "Urządzenie lub zasób jest zajęty", "Az eszköz vagy az erőforrás foglalt",
      "Périphérique ou ressource occupé", "Dispositivo o recurso ocupado"}},
    {ETXTBSY,
     {"Soubor je používán", "Text file busy", "Il file è in uso", "Die Datei wird gerade verwendet",
      "Plik jest używany", "A fájl használatban van", "Le fichier est en cours d'utilisation",
      "El archivo está en uso"}},
    {EXDEV,
     {"Nelze přesunout mezi různými disky", "Invalid cross-device link", "Impossibile spostare tra dischi diversi",
      "Verschieben zwischen verschiedenen Datenträgern nicht möglich", "Nie można przenieść między różnymi dyskami",
      "Nem lehet áthelyezni különböző lemezek között", "Impossible de déplacer entre des disques différents",
      "No se puede mover entre discos distintos"}},
    {EMFILE,
     {"Příliš mnoho otevřených souborů", "Too many open files", "Troppi file aperti", "Zu viele offene Dateien",
      "Za dużo otwartych plików", "Túl sok megnyitott fájl", "Trop de fichiers ouverts",
      "Demasiados archivos abiertos"}},
    {ENFILE,
     {"Příliš mnoho otevřených souborů v systému", "Too many open files in system", "Troppi file aperti nel sistema",
      "Zu viele offene Dateien im System", "Za dużo otwartych plików w systemie",
      "Túl sok megnyitott fájl a rendszerben", "Trop de fichiers ouverts dans le système",
      "Demasiados archivos abiertos en el sistema"}},
    {EFBIG,
     {"Soubor je příliš velký", "File too large", "File troppo grande", "Die Datei ist zu groß", "Plik jest za duży",
      "A fájl túl nagy", "Fichier trop volumineux", "El archivo es demasiado grande"}},
    {ELOOP,
     {"Příliš mnoho úrovní symbolických odkazů", "Too many levels of symbolic links",
      "Troppi livelli di collegamenti simbolici", "Zu viele Ebenen symbolischer Verknüpfungen",
      "Za dużo poziomów dowiązań symbolicznych", "Túl sok szimbolikus hivatkozási szint",
      "Trop de niveaux de liens symboliques", "Demasiados niveles de enlaces simbólicos"}},
    {EMLINK,
     {"Příliš mnoho odkazů", "Too many links", "Troppi collegamenti", "Zu viele Verknüpfungen", "Za dużo dowiązań",
      "Túl sok hivatkozás", "Trop de liens", "Demasiados enlaces"}},
    {ENXIO,
     {"Zařízení nebo adresa neexistuje", "No such device or address", "Il dispositivo o l'indirizzo non esiste",
      "Gerät oder Adresse nicht vorhanden", "Nie ma takiego urządzenia ani adresu", "Nem létező eszköz vagy cím",
      "Périphérique ou adresse introuvable", "No existe el dispositivo o la dirección"}},
    {ENODEV,
     {"Zařízení neexistuje", "No such device", "Il dispositivo non esiste", "Gerät nicht vorhanden",
      "Nie ma takiego urządzenia", "Nincs ilyen eszköz", "Périphérique introuvable", "No existe el dispositivo"}},
    {ENOMEM,
     {"Nedostatek paměti", "Cannot allocate memory", "Memoria insufficiente", "Nicht genügend Arbeitsspeicher",
      "Za mało pamięci", "Nincs elég memória", "Mémoire insuffisante", "Memoria insuficiente"}},
    {EAGAIN,
     {"Prostředek je dočasně nedostupný", "Resource temporarily unavailable",
      "Risorsa temporaneamente non disponibile", "Ressource vorübergehend nicht verfügbar",
      "Zasób chwilowo niedostępny", "Az erőforrás átmenetileg nem érhető el", "Ressource temporairement indisponible",
      "Recurso no disponible temporalmente"}},
    {EINTR,
     {"Přerušené volání systému", "Interrupted system call", "Chiamata di sistema interrotta",
      "Systemaufruf unterbrochen", "Przerwane wywołanie systemowe", "Megszakított rendszerhívás",
      "Appel système interrompu", "Llamada al sistema interrumpida"}},
    {ENOLCK,
     {"Zámky nejsou k dispozici", "No locks available", "Nessun blocco disponibile", "Keine Sperren verfügbar",
      "Brak dostępnych blokad", "Nem érhetők el zárolások", "Aucun verrou disponible",
      "No hay bloqueos disponibles"}},
    {ESTALE,
     {"Odkaz na soubor v síťové složce již neplatí", "Stale file handle",
      "Il riferimento al file nella cartella di rete non è più valido",
      "Der Verweis auf die Datei im Netzwerkordner ist nicht mehr gültig",
      "Odwołanie do pliku w folderze sieciowym jest już nieaktualne",
      "A hálózati mappában lévő fájlra mutató hivatkozás már nem érvényes",
      "La référence au fichier dans le dossier réseau n'est plus valide",
      "La referencia al archivo en la carpeta de red ya no es válida"}},
    {ECONNREFUSED,
     {"Spojení odmítnuto", "Connection refused", "Connessione rifiutata", "Verbindung abgelehnt",
      "Połączenie odrzucone", "Kapcsolat elutasítva", "Connexion refusée", "Conexión rechazada"}},
    {ECONNRESET,
     {"Spojení zrušeno druhou stranou", "Connection reset by peer", "Connessione interrotta dall'altra parte",
      "Verbindung von der Gegenstelle zurückgesetzt", "Połączenie zerwane przez drugą stronę",
      "A kapcsolatot a másik fél bontotta", "Connexion réinitialisée par le correspondant",
      "Conexión restablecida por el otro extremo"}},
    {ETIMEDOUT,
     {"Vypršel časový limit pro spojení", "Connection timed out", "Tempo di connessione scaduto",
      "Zeitüberschreitung der Verbindung", "Przekroczono czas oczekiwania na połączenie",
      "A kapcsolat túllépte az időkorlátot", "Délai de connexion dépassé",
      "Se agotó el tiempo de espera de la conexión"}},
    {EHOSTUNREACH,
     {"Cílový počítač je nedosažitelný", "No route to host", "Il computer di destinazione non è raggiungibile",
      "Zielrechner nicht erreichbar", "Komputer docelowy jest nieosiągalny", "A célgép nem érhető el",
      "L'ordinateur cible est injoignable", "No se puede llegar al equipo de destino"}},
    {ENETUNREACH,
     {"Síť je nedosažitelná", "Network is unreachable", "La rete non è raggiungibile", "Netzwerk nicht erreichbar",
      "Sieć jest nieosiągalna", "A hálózat nem érhető el", "Réseau injoignable", "La red es inaccesible"}},
    {ENETDOWN,
     {"Síť je mimo provoz", "Network is down", "La rete non è attiva", "Das Netzwerk ist nicht aktiv",
      "Sieć nie działa", "A hálózat nem működik", "Le réseau est hors service", "La red no está activa"}},
    {EPIPE,
     {"Spojení bylo přerušeno", "Broken pipe", "La connessione è stata interrotta",
      "Die Verbindung wurde unterbrochen", "Połączenie zostało przerwane", "A kapcsolat megszakadt",
      "La connexion a été interrompue", "Se ha interrumpido la conexión"}},
    {EADDRINUSE,
     {"Adresa je již používána", "Address already in use", "Indirizzo già in uso",
      "Die Adresse wird bereits verwendet", "Adres jest już używany", "A cím már használatban van",
      "Adresse déjà utilisée", "La dirección ya está en uso"}},
    {EADDRNOTAVAIL,
     {"Požadovanou adresu nelze přiřadit", "Cannot assign requested address",
      "Impossibile assegnare l'indirizzo richiesto", "Die angeforderte Adresse kann nicht zugewiesen werden",
      "Nie można przypisać żądanego adresu", "A kért cím nem rendelhető hozzá",
      "Impossible d'attribuer l'adresse demandée", "No se puede asignar la dirección solicitada"}},
};

// Reasons of the suite's own file rules.
const char* const kNotRegularFile[LanguageCount] = {
    "Není to obyčejný soubor", "Not a regular file", "Non è un file normale", "Keine normale Datei",
    "To nie jest zwykły plik", "Nem normál fájl", "Ce n'est pas un fichier ordinaire", "No es un archivo normal",
};
// Indexed by Language, in the same order as kReasons' texts.
const char* const kHeldByAnother[LanguageCount] = {
    "Soubor drží jiný program",
    "Another program holds the file",
    "Il file è bloccato da un altro programma",
    "Ein anderes Programm hält die Datei gesperrt",
    "Plik jest zablokowany przez inny program",
    "A fájlt egy másik program zárolja",
    "Un autre programme bloque le fichier",
    "Otro programa tiene bloqueado el archivo",
};

// A reason without a text of its own, with its number: no words of another
// language in the box.
const char* const kSystemError[LanguageCount] = {
    "Systémová chyba %1", "System error %1",   "Errore di sistema %1", "Systemfehler %1",
    "Błąd systemowy %1",  "Rendszerhiba: %1",  "Erreur système %1",    "Error del sistema %1",
};

// The C library's English words for `err`, whatever the process's locale;
// null when it has none.
const char* EnglishText(int err)
{
    // strerrordesc_np is the glibc call that gives the untranslated description whatever
    // LC_MESSAGES says. It returns null for a number glibc does not know, instead of a made-up
    // "Unknown error" text.
    return ::strerrordesc_np(err);
}

} // namespace

// The bit is stored without a check; a value with no case in Shown shows English. Every thread
// sees the new bit on its next reason, except threads inside a ReasonsForLog scope.
void SetSystemReasonLanguage(int languageBit)
{
    g_languageBit.store(languageBit, std::memory_order_relaxed);
}

// Objects nest: each one adds one to the count, so English holds until the outermost one is gone.
// One must be destroyed on the thread that built it, since the count it changes belongs to that
// thread alone.
ReasonsForLog::ReasonsForLog()
{
    ++t_forLog;
}

// Gives back the one the constructor added; only when the count returns to zero does the chosen
// language show again.
ReasonsForLog::~ReasonsForLog()
{
    --t_forLog;
}

// Always English, whatever the language bit or ReasonsForLog says. A number glibc does not know
// gives its own text, for example 9999 gives "Unknown error 9999".
QString SystemReasonForLog(int err)
{
    if (const char* text = EnglishText(err))
        return QString::fromLatin1(text);
    return QStringLiteral("Unknown error %1").arg(err);
}

// Tries each known error in table order, and for each one three wordings: the table's English,
// glibc's English, and the C library's words in the process's locale. The first match returns that
// error's reason in the language shown now. Text that matches none comes back unchanged, so a
// message of any other kind passes through. For example, "No such file or directory" matches
// ENOENT, and with French shown the result is "Fichier ou dossier introuvable".
QString SystemReasonOfText(const QString& cLibraryText)
{
    for (const reason_t& r : kReasons) {
        // The second comparison catches glibc's English wording wherever it differs from the
        // table's.
        if (cLibraryText == QLatin1String(r.text[English]) || cLibraryText == SystemReasonForLog(r.err))
            return SystemReason(r.err);
        // The C library's words in the locale the process runs in (a file
        // device's reason reaches the program in them).
        char buf[256];
        // With g++ and string.h this is the GNU strerror_r, which returns a pointer that may be
        // buf or a static string of the library's own. The code therefore reads the returned
        // pointer and never buf directly. The text is in the locale's encoding, hence
        // fromLocal8Bit.
        if (cLibraryText == QString::fromLocal8Bit(strerror_r(r.err, buf, sizeof buf)))
            return SystemReason(r.err);
    }
    return cLibraryText;
}

QString SystemReason(FileRule rule)
{
    // The language is read once, so both branches of the switch use the same one even if another
    // thread changes the bit during the call.
    const Language l = Shown();
    switch (rule) {
    case FileRule::NotRegularFile:
        return QString::fromUtf8(kNotRegularFile[l]);
    case FileRule::HeldByAnother:
        return QString::fromUtf8(kHeldByAnother[l]);
    }
    // Reached only for a rule value that none of the cases names, such as one cast from an
    // integer; it gives an empty string.
    return QString();
}

// The table is checked first, in every language including English, so the table's wording wins
// over glibc's for each error it lists.
QString SystemReason(int err)
{
    const Language l = Shown();
    for (const reason_t& r : kReasons) {
        if (r.err == err)
            return QString::fromUtf8(r.text[l]);
    }
    // Only English shows glibc's words, so a reason in any other language never mixes in English.
    // For example, 9999 with German shown gives "Systemfehler 9999". With English shown it gives
    // "System error 9999", because glibc returns null for that number.
    if (l == English)
        if (const char* text = EnglishText(err))
            return QString::fromLatin1(text);
    // Every kSystemError text has one %1, which arg fills with the number. The Hungarian one puts
    // a colon before it, so 9999 there reads "Rendszerhiba: 9999".
    return QString::fromUtf8(kSystemError[l]).arg(err);
}

} // namespace platform
