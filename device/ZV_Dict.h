#pragma once
// The device's text dictionaries: up to six loaded at once, fetched from the
// device (commands 68 and 69) or from the dictionary cache, and the lookup of
// a text by its 32-bit id.
#include "common/device_packet.h"
#include "device/dict_cache.h"

#include <QByteArray>
#include <QString>
#include <array>
#include "common/device_protocol.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

namespace velstra {

// The failure of a dictionary load; text() is the reason as the program shows it.
class DictError : public std::runtime_error {
public:
    explicit DictError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// What a dictionary load needs of the command layer: TDCommunication is one;
// tests give their own.
class DictLink {
public:
    virtual ~DictLink() = default;
    virtual bool isConnected() = 0;
    // One exchange; 0 done, -1 failed. The reply's Datalen is the received length.
    virtual int commRequest(packet_desc_t* request, packet_desc_t* reply) = 0;
};

// One text entry of a loaded dictionary (ids in host order).
struct dict_entry_t {
    uint32_t Id = 0;
    uint32_t Word2 = 0;
    int32_t TextPos = -1;   // start of the text in the image; -1 when the entry has none
};

struct dictionary_slot_t {
    uint32_t InUse = 0;     // 0 free, else slot index + 1
    QByteArray Image;       // the dictionary image as received (big-endian entries)
    uint32_t Zero = 0;
    QByteArray Name;        // full name with extension, 8-bit
    uint32_t Owner = 1;     // 1 for the main dictionaries, else the module serial
    std::vector<dict_entry_t> Entries;   // text entries 1 .. before the end entry
};

class CZV_Dict {
public:
    static constexpr int SlotCount = 6;
    static constexpr uint32_t BufferSize = dict_cache::MaxDataSize;   // largest dictionary image
    static constexpr size_t AttrSize = dict_cache::AttrSize;
    static constexpr size_t EntrySize = dict_cache::EntrySize;
    static constexpr uint32_t EndId = dict_cache::EndId;

    CZV_Dict();
    ~CZV_Dict();
    CZV_Dict(const CZV_Dict&) = delete;
    CZV_Dict& operator=(const CZV_Dict&) = delete;

    // Settings their owners write directly.
    QString CacheDir;              // the dictionary cache folder, with its trailing "/"
    bool LittleEndian = false;     // the device's data byte order
    QString LangExt = QStringLiteral("dcz");
    QString FallbackExt = QStringLiteral("dcz");
    // Load progress; read by the window while a task loads.
    std::atomic<int> LoadedCount{0};
    std::atomic<int> TotalToLoad{0};
    // Wait before the fall-back extensions are tried, in ms.
    int RetryDelayMs = 500;

    // The loaded dictionaries. Loads and frees run on a worker while the
    // window looks texts up: a thread other than the loading one reads them
    // only through GetText, which holds m_slotsMutex shared; every change
    // holds it exclusively.
    std::array<dictionary_slot_t, SlotCount> Slots;

    void LoadMainDicts(DictLink* link);
    // The descriptor as the device sent it (802 bytes, device byte order):
    // its version (u16 at 0) and module serial (u32 at 6) are read here.
    void LoadModuleDicts(const uint8_t* descriptor, size_t length, DictLink* link);
    // The same with version and module serial given by a caller that has
    // converted them already; the names and kinds are read from the bytes.
    void LoadModuleDicts(uint16_t version, uint32_t moduleSerial, const uint8_t* descriptor, size_t length,
                         DictLink* link);
    void FreeModuleDicts();
    int CountModuleDicts(const uint8_t* descriptor, size_t length) const;
    int CountModuleDicts(uint16_t version, const uint8_t* descriptor, size_t length) const;

    // Loads one dictionary (bare name, letters, digits, "_" and "-" only) into
    // a slot; throws DictError on failure.
    void Load(const QString& name, int slot, bool retry, DictLink* link);

    // 1 with the text, -1 with a marked error text.
    int GetText(uint32_t owner, uint32_t id, QString& text) const;

    static bool CacheFileExists(const QString& name, const QString& folder, const QString& separator);
    static void ScrambleCache(uint8_t* buffer, size_t length);
    static QString CacheFileName(const QString& name);
    // A bare dictionary name that may become a cache file name.
    static bool IsValidDictName(const QString& name);
    // The text of a lookup without dictionaries.
    static QString NoDictText(uint32_t id);
    // The resolved text entries of an image (entry 0 is the header).
    static std::vector<dict_entry_t> ResolveEntries(const uint8_t* image, size_t length);
    // Whether an image has the structure of a dictionary: an entry table
    // closed by the end entry, and text offsets behind the table inside the
    // image. `why` says what is wrong when it has not.
    static bool CheckImage(const uint8_t* image, size_t length, QString* why = nullptr);
    // Decodes a cache file's bytes (attribute block and image, unscrambled);
    // false when the bytes cannot be a cache file.
    static bool DecodeCacheFile(const QByteArray& file, uint8_t attr[AttrSize], QByteArray& image);
    // The cache file's bytes for an attribute block and an image.
    static QByteArray EncodeCacheFile(const uint8_t attr[AttrSize], const uint8_t* image, size_t length);

private:
    void FreeSlot(int i);   // caller holds m_slotsMutex exclusively

    mutable std::shared_mutex m_slotsMutex;
};

} // namespace velstra
