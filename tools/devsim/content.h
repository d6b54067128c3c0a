#pragma once
// The simulator's device content: read from the readable text files of a
// content folder (see content/README.md) and turned into the binary images
// that the device commands serve: the hardware descriptor (9), the menu header
// and menu image (64, 65), the dictionary attributes and images (68, 69) and
// the detection records of a menu state update (80).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace devsim {

// The device type of the edition (its dark-red look, its own update folder
// and updater); the maker's standard device has another type.
constexpr uint16_t kEditionDeviceType = 263;

struct HwDescContent {
    uint16_t firstWord = 1;
    uint16_t type = 0x0106;
    uint32_t mainVer = 0;
    uint32_t languages = 0;
    QString name;
    QString vendor;
    // The software generation word (offset 76). Both starters read it and
    // each warns for any value but its own: a connection that asked for the
    // byte-order test (command 10) first gets oviraVer, one that did not (the
    // classic starter, the launcher bar) classicOviraVer.
    uint32_t oviraVer = 12;
    uint32_t classicOviraVer = 11;
    uint32_t loaderVer = 0;
};

struct MenuInfoContent {
    QByteArray code = "  ";      // two characters
    uint16_t month = 0, year = 0;
    QByteArray name;             // up to 16 characters
    QByteArray text1, text2;     // up to 10 characters each
    uint32_t word1 = 0, word2 = 0;
};

struct ModuleContent {
    uint16_t key = 0;
    uint16_t kind = 1;
    QString name;
};

struct UnitContent {
    QString id;                  // name used by the vehicle files
    uint32_t key = 0;
    uint16_t serial = 0;
    QString picture;
    QString script;              // procedure script of the unit's module (procedures/<script>.proc); empty: the default
    QString name;
    bool withdrawn = false;      // its record is withdrawn from the menu (type word with bit 15): links still name it
};

struct LinkContent {
    uint16_t typeIndex = 0;
    QString unitId;
    bool allTypes = false;
    QString text, period1, period2;
    bool detected = true;        // in a detection result
    int16_t faults = 0;          // in a detection result
    bool faultsMarked = false;   // the vehicle file gives the fault count ("!n"); else the unit's script does
};

struct VehicleContent {
    uint32_t key = 0;
    QString name;
    uint16_t kind = 0;
    QString period1, period2;
    QString photo, connector, cable;
    QString description;   // the description's name (default: the photo's; "-" in the file: none)
    uint8_t markerX = 0, markerTop = 0, markerSide = 0;
    std::vector<LinkContent> links;
};

struct ManufacturerContent {
    uint32_t key = 0;
    QString name;
    QString logo;
    std::vector<VehicleContent> vehicles;
};

struct OrderContent {
    uint16_t typeIndex = 0;
    uint16_t position = 0;
};

struct DictionaryContent {
    QString name;                                  // as requested, e.g. "main.dcz"
    std::vector<std::pair<uint32_t, QString>> texts;   // in file order
};

// A whole content set as read from its folder.
struct ContentSet {
    HwDescContent hwdesc;
    bool hasHwDesc = true;       // "hwdesc none": the device answers command 9 with an error
    QString deviceText;
    MenuInfoContent info;
    std::map<QString, uint16_t> typeWords;         // type word -> index
    std::vector<OrderContent> order;
    std::vector<ModuleContent> modules;
    std::vector<UnitContent> units;
    std::vector<ManufacturerContent> manufacturers;
    std::map<QString, DictionaryContent> dictionaries;   // key: lower-case name

    size_t vehicleCount() const;
    size_t linkCount() const;
    const UnitContent* unit(const QString& id) const;
    const VehicleContent* vehicle(uint32_t key) const;
    const UnitContent* unitByKey(uint32_t key) const;
    // True when a type link of type 102 (automatic detection) names the unit.
    bool isAutoDetectUnit(const QString& id) const;
};

// A script name as units.txt and the session switches give it: letters,
// digits, '_' and '-' only, so that it names one file of the procedures folder.
bool IsScriptName(const QString& name);

// Reads the content folder. False with a message "<file>:<line>: <reason>"
// when a file is missing or a line cannot be understood.
bool LoadContentSet(const QString& folder, ContentSet& out, QString* error);

// Reads one dictionary file (<folder>/dict/<name>.<ext>.txt: "<id> = <text>"
// lines, '#' comments). False with "dict/<file>:<line>: <reason>" when it
// cannot be read or a line cannot be understood.
bool ReadDictionaryFile(const QString& path, DictionaryContent& out, QString* error);

// Splits one content line into words: blanks separate, "..." quotes (with \"
// and \\), a '#' outside quotes starts a comment. Exposed for tests.
QStringList SplitContentLine(const QString& line, bool* ok);

// The binary images of a content set in one byte order.
struct ContentImages {
    QByteArray hwdesc;           // 156 bytes (empty when the set has none)
    QByteArray menu;             // the menu image, whole records ended by an end record
    QByteArray menuHeader;       // 148 bytes: "ME", Menu_real_size and Menu_stamp
    uint32_t menuStamp = 0;
    std::map<uint32_t, uint16_t> unitRecord;   // unit key -> record index in the image
};

// Builds the images in big-endian (bigEndian) or little-endian device order.
// False with a message when the set does not fit the formats (a text too long
// for its field, more records than a link can name).
bool BuildContentImages(const ContentSet& set, bool bigEndian, ContentImages& out, QString* error);

// Menu image records of one vehicle's type links as a detection result: the
// links with their detected flag and fault count, in the given order. Empty
// for an unknown vehicle.
// unitFaults, when given, tells the fault count of a detected unit whose link
// has no "!n" mark (else such a unit has none).
QByteArray BuildDetectionRecords(const ContentSet& set, const ContentImages& images, uint32_t vehicleKey,
                                 bool bigEndian,
                                 const std::function<int16_t(const UnitContent&)>& unitFaults = {});

// The dictionary image (12-byte big-endian entries: a header entry, the text
// entries, the end entry 0xFFFFFFFF; then the zero-terminated Windows-1250
// texts) and its 32-byte attribute block.
QByteArray BuildDictionaryImage(const DictionaryContent& dict);
QByteArray BuildDictionaryAttributes(const DictionaryContent& dict, const QByteArray& image);

// CRC-32 (IEEE) of bytes, used for the menu stamp and the attribute block.
uint32_t Crc32(const QByteArray& bytes);

} // namespace devsim
