/*
 * Holds the program's texts in English and Czech and the current language choice, and serves the
 * texts by number. LangSelect picks the table and tells Qt which of its own translations to use.
 * GetLangText, GetLangTextA, LangPick and LangCurrentTable all read the one table pointer it
 * stored, so every text follows the latest selection. FileDialogFilters turns a "|"-separated
 * table text into Qt's dialog filters. UserReason replaces the system's reason at the end of an
 * error text with platform::SystemReason's text for the same error number. The choice lives in two
 * atomics, so reading a text while the language is selected gives one whole pointer or the other.
 */
#include "zozer/Lang.h"
#include "platform/codepage.h"
#include "platform/system_reason.h"
#include <atomic>

namespace zozer {

// Both tables hold the same numbers, in number order. "&" marks an
// accelerator, "|" separates file-dialog filters and plural forms, \n is a
// line break; "%d" and "%s" are filled in by the caller.

const lang_table_t LangTableEnglish = {{
    {0, "probe name"},
    {1, "Unknown"},
    {2, "Error"},
    {3, "Warning"},
    {4, "Zozer Data File (*.sdf)|*.sdf"},
    {5, "Picture in PNG format|*.png|Bitmap picture|*.bmp"},
    {6, "Oscilogram in MWF format|*.mwf"},
    {7, "Out of memory!"},
    {8, "Error creating file!"},
    {9, "Error creating file header!"},
    {10, "Error opening file!"},
    {11, "Error opening file header!"},
    {12, "Incorrect command-line arguments!\n\nSyntax: zozer.exe [scope file name]"},
    {13, "USB driver library \"libusb0.dll\" not found. Please connect the device and install drivers first. "
         "If you wish to use other connection types, please select Settings from Belvane application."},
    {14, "You are trying to connect scope via USB. However due to slow speed of the USB interface, the scope "
         "cannot work as intended. Use Ethernet interface instead."},
    {15, "Unable to modify log head."},
    {16, "Unable to modify head of old format log."},
    {17, "Application is already running! Communication with scope is not possible in this instance."},
    {18, "Please wait..."},
    {19, "Number of exported channels (%d total) is not supported by all programs handling MWF. Displaying of "
         "such file may fail. Do you want to include %s for increasing compatibility?\n\nYES - Add dummy "
         "channels, increase compatibility\nNO - Add nothing, file will be smaller\nCancel - Abort saving"},
    {20, "Wrong number of channels"},
    {21, "empty channels|empty channel|empty channels|empty channels"},
    {22, "Offline"},
    {23, "Connecting.."},
    {24, "Loading info"},
    {25, "Connected"},
    {26, "&Create"},
    {27, "&Back"},
    {28, "&New"},
    {29, "&Cancel"},
    {30, "&Open"},
    {31, "&Close"},
    {32, "&Create snapshot"},
    {33, "&Start"},
    {34, "S&top"},
    {35, "&Auto"},
    {36, "&Normal"},
    {37, "&Single"},
    {38, "&Free"},
    {39, "&Default"},
    {40, "&Print"},
    {41, "&Edit"},
    {42, "Chann."},
    {43, "Channels to show:"},
    {44, "Log channels to show:"},
    {45, "Start"},
    {46, "Name"},
    {47, "Unit"},
    {48, "Choose probe:"},
    {49, "Equation:"},
    {50, "Open"},
    {51, "Len."},
    {52, "Pos."},
    {53, "Saving - Logging"},
    {54, "Records"},
    {55, "Probes"},
    {56, "Timebase and Trigger"},
    {57, "Level"},
    {58, "Pretrig"},
    {59, "Rate"},
    {60, "Appearance setup:"},
    {61, "Measur."},
    {62, "Log"},
    {63, "Markers"},
    {64, "Meas. cursors"},
    {65, "Horizont."},
    {66, "Vertical"},
    {67, "Common"},
    {68, "Backgrnd"},
    {69, "Grid"},
    {70, "Comments"},
    {71, "Appearance"},
    {72, "<User>"},
    {73, "Standard"},
    {74, "White"},
    {75, "Gray"},
    {76, "Channels"},
    {77, "Info"},
    {78, "Logging"},
    {79, "Measurement description"},
    {80, "Page %d of %d"},
    {81, "Print preview"},
    {82, "You are about to print %d pages!\nAre you sure you want this?"},
    {83, "Printing..."},
    {84, "Channel number"},
    {85, "Turn channel on or off"},
    {86, "Channel measure range"},
    {87, "Bigger measure range"},
    {88, "Smaller measure range"},
    {89, "Set signal coupling to AC or DC"},
    {90, "Selected probe"},
    {91, "Open dialog for probe selection"},
    {92, "Select channels to be shown"},
    {93, "Start showing selected channels"},
    {94, "Transparency ON/OFF"},
    {95, "Align with main window"},
    {96, "Switch half grid ON/OFF"},
    {97, "Time cursors"},
    {98, "Voltage cursors"},
    {99, "Print"},
    {100, "Export to bitmap"},
    {101, "Turn averaging ON/OFF"},
    {102, "Turn grid ON/OFF"},
    {103, "Cancel zoom"},
    {104, "Current zoom"},
    {105, "Show info about program"},
    {106, "Focus next window"},
    {107, "Focus previous window"},
    {108, "Switch device communication on"},
    {109, "Exit program"},
    {110, "Appearance settinga (signal colors, color scheme...)"},
    {111, "Create separate window for selected signals"},
    {112, "Predefined windows layouts"},
    {113, "One window layout, controls on right"},
    {114, "One window layout, controls on bottom"},
    {115, "Two windows layout, controls on right"},
    {116, "Two windows layout, controls on bottom"},
    {117, "Four windows layout, controls on right"},
    {118, "Four windows layout, controls on bottom"},
    {119, "Switch channel window between horizontal and vertical layout"},
    {120, "Close all separate channel windows"},
    {121, "Skip to previous marker"},
    {122, "Skip to next marker"},
    {123, "Move back"},
    {124, "Move forth"},
    {125, "Play log (more clicks - faster speed)"},
    {126, "Play log faster"},
    {127, "Pause log play"},
    {128, "Create short log with current screen content"},
    {129, "Open log file creation dialog and start logging"},
    {130, "Insert marker M1"},
    {131, "Insert marker M2"},
    {132, "Stop logging"},
    {133, "Timebase selection"},
    {134, "Bigger time range"},
    {135, "Smaller time range"},
    {136, "Sampling rate"},
    {137, "Automatic triggering"},
    {138, "Normal triggering (according to selected Level)"},
    {139, "Single trigger"},
    {140, "Continuous measurement"},
    {141, "Start / stop oscilloscope"},
    {142, "Null"},
    {143, "Selected trigger level"},
    {144, "Shift trigger point in time"},
    {145, "Rising / falling edge detection switching"},
    {146, "Channel used for triggering"},
    {147, "Invert channel values"},
    {148, "First page"},
    {149, "Previous page"},
    {150, "Next page"},
    {151, "Last page"},
    {152, "Show window to edit log description"},
    {153, "Zoom in displayed log. Live channels will not be affected."},
    {154, "Zoom out displayed log. Live channels will not be affected."},
    {155, "Save current screen data to file"},
    {156, "Export current screen data to different file format"},
    {157, "Start saving all incoming data to log file"},
    {158, "Open file selection dialog for log file"},
    {159, "Close log file"},
    {160, "Export currently opened log file to different format"},
    {161, "&File"},
    {162, "&Layout"},
    {163, "&Settings"},
    {164, "&Windows"},
    {165, "&Help"},
    {166, "&Connect online"},
    {167, "&Exit"},
    {168, "&Layouts"},
    {169, "&One window (controls on right)"},
    {170, "O&ne window (controls on bottom)"},
    {171, "&Two windows (controls on right)"},
    {172, "T&wo windows (controls on bottom)"},
    {173, "&Four windows (controls on right)"},
    {174, "Fo&ur windows (controls on bottom)"},
    {175, "&Vertical channels layout"},
    {176, "&Close Details"},
    {177, "&Next"},
    {178, "&Previous"},
    {179, "&About Zozer"},
    {180, "&New detail"},
    {181, "&Appearance settings"},
    {182, "&Header preferences"},
    {183, "&Save shown waveform..."},
    {184, "E&xport shown waveform..."},
    {185, "&Log to file..."},
    {186, "&Open log..."},
    {187, "&Close log"},
    {188, "Ex&port loaded log..."},
    {-1, ""},
}};

// Must keep the same numbers in the same order as the English table, ending with the same -1 row.
// LangPick tells the languages apart by comparing the current pointer with this table's data, so
// selecting Czech always means this very table.
const lang_table_t LangTableCzech = {{
    {0, "název sondy"},
    {1, "Neznamé"},
    {2, "Chyba"},
    {3, "Varování"},
    {4, "Log z osciloskopu (*.sdf)|*.sdf"},
    {5, "Obrázek ve formátu PNG|*.png|Rastrový obrázek|*.bmp"},
    {6, "Oscilogram ve formátu MWF|*.mwf"},
    {7, "Nedostatek paměti!"},
    {8, "Chyba vytvoření souboru!"},
    {9, "Chyba vytvoření hlavičky!"},
    {10, "Chyba otevření souboru!"},
    {11, "Chyba načtení hlavičky!"},
    {12, "Neplatné argumenty příkazové řádky!\n\nSyntaxe je: zozer.exe [jméno souboru logu]"},
    {13, "Nenalezena knihovna \"libusb0.dll\" ovladače USB. Nejdříve připojte zařízení a nainstalujte ovladače! "
         "Chcete-li použít jiný způsob spojení, zvolte Nastavení v aplikaci Belvane."},
    {14, "Pokoušíte se připojit osciloskop pomocí USB. Vzhledem k příliš pomalé rychlosti USB rozhraní však "
         "osciloskop nemůže pracovat správně. Použijte připojení pomocí Ethernetu."},
    {15, "Nepodařilo se modifikovat hlavičku logu."},
    {16, "Nelze modifikovat hlavičku starého logu, změny nebudou uloženy."},
    {17, "Aplikace je již spuštěna! V této instanci nebude k dispozici připojení k osciloskopu."},
    {18, "Čekejte prosím..."},
    {19, "Počet exportovaných kanálů (celkem %d) není podporován všemi programy pracujícími s formátem MWF. "
         "Zobrazení vytvořeného souboru v těchto programech může selhat. Chcete přidat další %s pro zvýšení "
         "kompatibility?\n\nANO - Přidat prázdné kanály, soubor bude kompatibilní\nNE - Nic nepřidávat, soubor "
         "bude menší\nSTORNO - Zrušit ukládání"},
    {20, "Špatný počet kanálů"},
    {21, "prázdných kanálů|prázdný kanál|prázdné kanály|prázdných kanálů"},
    {22, "Offline"},
    {23, "Připojování.."},
    {24, "Načítání info"},
    {25, "Připojeno"},
    {26, "&Vytvořit"},
    {27, "&Zpět"},
    {28, "&Nová"},
    {29, "&Zrušit"},
    {30, "&Otevřít"},
    {31, "&Zavřít"},
    {32, "&Vytvoř snímek"},
    {33, "&Start"},
    {34, "S&top"},
    {35, "&Auto"},
    {36, "&Normal"},
    {37, "&Single"},
    {38, "&Free"},
    {39, "&Výchozí"},
    {40, "&Tisknout"},
    {41, "&Upravit"},
    {42, "Kanál"},
    {43, "Zobrazení kanálu:"},
    {44, "Zobrazení logů:"},
    {45, "Start"},
    {46, "Jméno"},
    {47, "Jednotka"},
    {48, "Zvolte Sondu:"},
    {49, "Vzorec:"},
    {50, "Otevřít"},
    {51, "Délka"},
    {52, "Pozice"},
    {53, "Ukládání - Logování"},
    {54, "Záznamy"},
    {55, "Sondy"},
    {56, "Časová základna a Trigger"},
    {57, "Úroveň"},
    {58, "Pretrig"},
    {59, "Rate"},
    {60, "Nastavení vzhledu"},
    {61, "Měření"},
    {62, "Záznam"},
    {63, "Markery"},
    {64, "Měř. kurzory"},
    {65, "Horizont."},
    {66, "Vertikál."},
    {67, "Společné"},
    {68, "Pozadí"},
    {69, "Mřížka"},
    {70, "Popisky"},
    {71, "Vzhled"},
    {72, "<Vlastní>"},
    {73, "Standard"},
    {74, "Bílé"},
    {75, "Šedé"},
    {76, "Kanály"},
    {77, "Info"},
    {78, "Logování"},
    {79, "Popisky měření"},
    {80, "Strana %d z %d"},
    {81, "Náhled tisku"},
    {82, "Chystáte se tisknout %d stránek!\nJste si jistí, že chcete pokračovat?"},
    {83, "Tiskne se..."},
    {84, "Číslo kanálu"},
    {85, "Zapne nebo vypne kanál"},
    {86, "Volba měřeného rozsahu"},
    {87, "Větší měřený rozsah"},
    {88, "Menší měřený rozsah"},
    {89, "Zapne nebo vypne filtrování stejnosměrné složky signálu"},
    {90, "Zvolená sonda"},
    {91, "Otevře dialog volby sondy"},
    {92, "Zvolte kanály, které chcete zobrazovat"},
    {93, "Spustí zobrazování zvolených kanálů"},
    {94, "ZAP/VYP Průhlednosti"},
    {95, "Zarovná okno s hlavním"},
    {96, "ZAP/VYP Poloviční mřížky"},
    {97, "Časové kurzory"},
    {98, "Napěťové kurzory"},
    {99, "Tisk"},
    {100, "Export do Bitmapy"},
    {101, "ZAP/VYP Průměrování"},
    {102, "VYP/ZAP Mřžku"},
    {103, "Zrušit zoom"},
    {104, "Aktuální zoom"},
    {105, "Zobrazí informace o programu"},
    {106, "Přepne na následující okno"},
    {107, "Přepne na předchozí okno"},
    {108, "Zapne komunikaci se zařízením"},
    {109, "Ukončí program"},
    {110, "Nastavení vzhledu (barvy signálů, barevné schéma...)"},
    {111, "Vytvoří samostatné okno pro zvolené signály"},
    {112, "Předdefinovaná rozvržení oken"},
    {113, "Rozvržení s jedním oknem, ovládání vpravo"},
    {114, "Rozvržení s jedním oknem, ovládání dole"},
    {115, "Rozvržení se dvěma okny, ovládání vpravo"},
    {116, "Rozvržení se dvěma okny, ovládání dole"},
    {117, "Rozvržení se čtyřmi okny, ovládání vpravo"},
    {118, "Rozvržení se čtyřmi okny, ovládání dole"},
    {119, "Přepne okno kanálů mezi vodorovným a svislým rozvržením"},
    {120, "Zavře všechna samostatná okna kanálů"},
    {121, "Přeskočí na předchozí značku"},
    {122, "Přeskočí na následující značku"},
    {123, "Posunout zpět"},
    {124, "Posunout dopředu"},
    {125, "Přehrát záznam (více stisků - větší rychlost)"},
    {126, "Zrychlit přehrávání záznamu"},
    {127, "Pozastavit přehrávání záznamu"},
    {128, "Vytvoří krátký log pouze s aktuálním obsahem obrazovky"},
    {129, "Zobrazí dialog výběru souboru pro log a zahájí logování"},
    {130, "Vloží značku M1"},
    {131, "Vloží značku M2"},
    {132, "Zastaví logování"},
    {133, "Volba časového rozsahu"},
    {134, "Větší časový rozsah"},
    {135, "Menší časový rozsah"},
    {136, "Rychlost vzorkování"},
    {137, "Automatické spouštění triggeru"},
    {138, "Normální spouštění triggeru (podle nastavené úrovně)"},
    {139, "Jediné spuštění triggeru"},
    {140, "Nepřetržité měření"},
    {141, "Zastaví / spustí osciloskop"},
    {142, "Nulování"},
    {143, "Zvolená úrověň triggeru"},
    {144, "Posun triggeru"},
    {145, "Volba sestupné / náběžné hrany triggeru"},
    {146, "Kanál na který reaguje trigger"},
    {147, "Invertuje zobrazovaný průběh na kanálu"},
    {148, "První strana"},
    {149, "Předchozí strana"},
    {150, "Další strana"},
    {151, "Poslední strana"},
    {152, "Umožní upravit popisky logu"},
    {153, "Přiblíží log na obrazovce. Živé kanály nebudou ovlivněny."},
    {154, "Oddálí log na obrazovce. Živé kanály nebudou ovlivněny."},
    {155, "Uloží data aktuální obrazovky do souboru"},
    {156, "Exportuje data aktuální obrazovky do jiného formátu souboru"},
    {157, "Zahájí ukládání všech příchozích dat do souboru logu"},
    {158, "Otevře dialog pro výběr souboru s logem"},
    {159, "Zavře soubor s logem"},
    {160, "Exportuje otevřený soubor logu do jiného formátu"},
    {161, "&Soubor"},
    {162, "&Zobrazení"},
    {163, "&Nastavení"},
    {164, "&Okno"},
    {165, "Ná&pověda"},
    {166, "&Připojit online"},
    {167, "&Konec"},
    {168, "&Rozvržení"},
    {169, "&Jedno okno (ovládání vpravo)"},
    {170, "J&edno okno (ovládání dole)"},
    {171, "&Dvě okna (ovládání vpravo)"},
    {172, "D&vě okna (ovládání dole)"},
    {173, "Č&tyři okna (ovládání vpravo)"},
    {174, "Čt&yři okna (ovládání dole)"},
    {175, "&Vertikální zobrazení"},
    {176, "&Zavřít Detaily"},
    {177, "&Následující"},
    {178, "&Předcházející"},
    {179, "&O programu Zozer"},
    {180, "&Nový detail"},
    {181, "Na&stavení vzhledu"},
    {182, "Předv&olby popisků"},
    {183, "&Uložit zobrazený průběh..."},
    {184, "E&xportovat zobrazený průběh..."},
    {185, "&Logovat do souboru..."},
    {186, "&Otevřít log..."},
    {187, "&Zavřít log"},
    {188, "Ex&portovat načtený log..."},
    {-1, ""},
}};

namespace {

// Null until the first LangSelect. LangPick then gives the English literal, since null never
// equals the Czech table. GetLangText and LangCurrentTable pass the null on as it is.
std::atomic<const lang_text_t*> CurrentTable{nullptr};
// Starts at 1, the code LangSelect pairs with the Czech table, so LangCurrentCode reports 1 even
// before the table pointer is set.
std::atomic<int> CurrentCode{1};

} // namespace

// Only codes 2, 4, 8 and 16 are kept and paired with the English table. Every other code,
// including 0 and sums such as 6, is stored as 1 with the Czech table. Example: LangSelect(4)
// stores 4 and English; LangSelect(3) stores 1 and Czech. After any selection LangCurrentCode
// returns one of these five codes, and Qt's translations get 1 for Czech and 2 for each English
// code.
void LangSelect(int code)
{
    // German, Italian and Polish users read the English texts.
    if (code == 2 || code == 4 || code == 8 || code == 16) {
        CurrentCode.store(code);
        CurrentTable.store(LangTableEnglish.data());
    } else {
        CurrentCode.store(1);
        CurrentTable.store(LangTableCzech.data());
    }
    // Qt's own buttons and dialogs in the language of the table shown.
    velstra::UseQtTranslations(CurrentCode.load() == 1 ? 1 : 2);
}

QString GetLangText(int number)
{
    // Looks the number up in whichever table was stored last. A call made before any selection
    // hands velstra::LangLookup a null table.
    return velstra::LangLookup(CurrentTable.load(), number);
}

QByteArray GetLangTextA(int number)
{
    // The same lookup for callers that need an 8-bit text, converted by platform::ToCp1250 after
    // the lookup, so it follows the selection just as GetLangText does.
    return platform::ToCp1250(GetLangText(number));
}

QString LangPick(const char* english, const char* czech)
{
    // Takes two literals from the caller instead of a table number, for texts that have no number.
    // It gives Czech only while the Czech table is selected and English otherwise, including
    // before the first selection. Both literals are read as UTF-8, so the Czech one keeps its
    // diacritics.
    return QString::fromUtf8(CurrentTable.load() == LangTableCzech.data() ? czech : english);
}

int LangCurrentCode()
{
    // Returns the stored code rather than the table, so an English selection reports which of the
    // four English codes was chosen.
    return CurrentCode.load();
}

QStringList FileDialogFilters(const QString& text)
{
    // Parts are taken two at a time, description then pattern. Example: text 5, "Picture in PNG
    // format|*.png|Bitmap picture|*.bmp", gives "Picture in PNG format (*.png)" and "Bitmap
    // picture (*.bmp)". A last part without a pattern is dropped, and a text without "|" gives an
    // empty list.
    const QStringList parts = text.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        const QString named = QStringLiteral("(%1)").arg(pattern);
        // A description that already ends with its own "(pattern)" is kept as it is, so a text
        // written in Qt's form is not doubled. For example, "Zozer Data File (*.sdf)|*.sdf" gives
        // "Zozer Data File (*.sdf)" once.
        filters << (description.endsWith(named) ? description : QStringLiteral("%1 %2").arg(description, named));
    }
    return filters;
}

const lang_text_t* LangCurrentTable()
{
    // Null before the first LangSelect, like the pointer the text lookups use.
    return CurrentTable.load();
}

QString UserReason(const QString& reason)
{
    // The longest text of an error number the reason ends with, alone or
    // after ": ": the C library's, or Qt's own (a file device's reason,
    // which Qt may give in words of its own or translated).
    int found = 0;
    qsizetype length = 0;
    // Each error number from 1 to 255 is tried with two texts: the C library's as the log writes
    // it, and Qt's qt_error_string. A file device's reason may carry either.
    for (int err = 1; err < 256; ++err)
        for (const QString& text : {platform::SystemReasonForLog(err), qt_error_string(err)}) {
            // Skipped: empty texts, texts not longer than the best match so far, texts the reason
            // does not end with, and the generic "Unknown error" texts, which say nothing of their
            // own. Because a match must be strictly longer, the lowest number wins between texts
            // of equal length.
            if (text.isEmpty() || text.size() <= length || !reason.endsWith(text) ||
                text.startsWith(QLatin1String("Unknown error")))
                continue;
            const qsizetype at = reason.size() - text.size();
            // The text must be the whole reason or follow ": ", so an error text that is only the
            // tail of a longer phrase in the reason does not match.
            if (at != 0 && !reason.left(at).endsWith(QLatin1String(": ")))
                continue;
            found = err;
            length = text.size();
        }
    // Without a match the reason comes back unchanged. An example is a reason in the program's own
    // words, such as the "not a regular file" refusal of the growing log.
    if (!found)
        return reason;
    // Only the matched tail is replaced. Example: "log.sdf: No space left on device" keeps
    // "log.sdf: " and gets platform::SystemReason's text for that error number in its place.
    return reason.left(reason.size() - length) + platform::SystemReason(found);
}

} // namespace zozer
