#pragma once
// The classic starter's text dictionaries: six slots, the main dictionaries
// ("main", "module") and the dictionaries a control-unit module names,
// fetched from the device (request 68 for the 32-byte attribute block,
// request 69 for the data) or from the dictionary cache shared with the
// current starter, and the lookup of a text by its 32-bit id.
#include "common/device_packet.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace velstra::classic {

// How the dictionaries reach the device: the main window's link and its two
// request helpers. Requests carry no module serial and status 0.
class IDictRequester {
public:
    virtual ~IDictRequester() = default;
    // Whether the link exists and is connected.
    virtual bool IsOnline() = 0;
    // A request through the plain helper (up to 500 polls of 50 ms); true
    // when it was answered. The reply's Datalen is the number of bytes copied.
    virtual bool Request(packet_desc_t& request, packet_desc_t& reply) = 0;
    // A long transfer through the helper that shows the slow-connection
    // panel (up to 5000 polls, the user may cancel); true when answered.
    virtual bool LongRequest(packet_desc_t& request, packet_desc_t& reply) = 0;
};

// One text entry of a loaded dictionary.
struct dict_text_t {
    uint32_t Id = 0;
    uint32_t Word2 = 0;
    uint32_t Offset = 0;   // start of the text in the slot's data
};

struct dict_slot_t {
    int32_t InUse = 0;     // 0 free, else slot number + 1
    QByteArray Data;       // the dictionary data as received (entries big-endian)
    int32_t Size = 0;      // bytes of data
    int32_t Count = 0;     // always 0
    QByteArray Name;       // the name with its extension
    int32_t Owner = 0;     // 1 for the main dictionaries, else the module's owner id
    std::vector<dict_text_t> Texts;   // entries 1 up to the one before the end entry
};

class CZV_Dict {
public:
    static constexpr int SlotCount = 6;
    static constexpr uint32_t BufferSize = 0x300000;   // largest dictionary data
    static constexpr size_t AttrSize = 32;
    static constexpr uint32_t c_zvpDICT_ATTR = 68;
    static constexpr uint32_t c_zvpDICT_DATA = 69;
    static constexpr size_t DescriptorSize = 802;

    CZV_Dict();
    CZV_Dict(const CZV_Dict&) = delete;
    CZV_Dict& operator=(const CZV_Dict&) = delete;

    std::array<dict_slot_t, SlotCount> Slots;
    // The starters' folder (with its trailing "/"); the cache folder is its
    // "Dics" folder, the same one the current starter uses.
    QString BaseFolder;
    QString Ext = QStringLiteral("dcz");    // extension of the names asked from the device
    QString Ext2 = QStringLiteral("dcz");   // the fall-back extension
    // Read by the session window's progress timer while the worker loads.
    std::atomic<int32_t> Attempted{0};   // module dictionaries attempted by LoadModuleDicts
    std::atomic<int32_t> Named{0};       // module dictionaries named, set by CountModuleDicts
    // Wait before the fall-back extensions are tried, in ms.
    int RetryDelayMs = 500;

    // The link; without one the dictionaries are offline.
    IDictRequester* Requester = nullptr;
    // Texts 51 and 52 of the program's text tables (Pivella's GetLangText).
    std::function<QString(int)> LangText;
    // Shows a failure as the program's error box: caption text 51, text 52
    // followed by the message. Without a receiver the failure goes to the log.
    std::function<void(const QString& caption, const QString& text)> Message;

    QString CacheDir() const;

    // Mode 0 (after the menu) and 1 (session start, with boxes) load "main"
    // and "module" afresh; mode 2 (session end) frees the module
    // dictionaries. Returns 0.
    int LoadMainDicts(int mode);
    // The module descriptor as the device sent it (the reply of the module
    // start, big-endian; 802 bytes are read at most). Returns 0.
    int LoadModuleDicts(const uint8_t* descriptor, size_t length);
    // The number of dictionaries the descriptor names; also kept in Named.
    int CountModuleDicts(const uint8_t* descriptor, size_t length);
    // Whether a bare dictionary name has a cache file.
    bool CacheFileExists(const QString& name) const;
    // Loads a bare dictionary name into a slot: 1 loaded, 0 not.
    int Load(const QString& name, int slot, bool retry);
    // 1 with the text, -1 with an error marker text.
    int GetText(int32_t owner, uint32_t id, QString& out) const;

    // The text of a lookup without dictionaries.
    static QString NoDictText(uint32_t id);
    // The text entries of dictionary data; false when the data have no end
    // entry (id 0xFFFFFFFF) within them or a text offset lies outside them.
    static bool ReadEntries(const uint8_t* data, size_t length, std::vector<dict_text_t>& out);

private:
    void FreeSlot(int i);
    void ShowMessage(const QString& message) const;
    QString Lang(int n) const;
};

} // namespace velstra::classic
