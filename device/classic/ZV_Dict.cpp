/*
 * Fills the six dictionary slots and answers text lookups from them. LoadMainDicts puts "main" and
 * "module" into slots 0 and 1 with owner 1, and LoadModuleDicts puts the dictionaries a module
 * descriptor names into the next free slots under the descriptor's owner id. Both go through Load,
 * which compares the device's 32-byte attribute block with the cached one to choose between a
 * device transfer and the cache file, then parses the entries, fills the slot and rewrites the
 * cache. GetText scans the filled slots in order, and CountModuleDicts with the Attempted counter
 * give a progress reader the totals of a module load.
 */
#include "device/classic/ZV_Dict.h"

#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "device/dict_cache.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/safefile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace velstra::classic {

namespace {

const QString kDictCategory = QStringLiteral("ZV_Dict");

constexpr size_t kEntrySize = dict_cache::EntrySize;
constexpr uint32_t kEndId = dict_cache::EndId;

// The module descriptor: version 2 names two dictionaries, version 3 lists
// 32 entries of which those of kind 16 are dictionaries.
constexpr size_t kDescVersion = 0, kDescOwner = 6;
// Version 2: the first name is read within 10 bytes at 120, the second from 130 up to the end of
// the read descriptor.
constexpr size_t kV2Name1 = 120, kV2Name1Len = 10, kV2Name2 = 130;
// Version 3 entry e starts at 130 + 20·e with its 4-byte kind first and a 16-byte name after it;
// the last entry (e = 31) ends its kind at 754, within the 802 bytes read.
constexpr size_t kV3First = 130, kV3Entries = 32, kV3Stride = 20, kV3Name = 4, kV3NameLen = 16;
constexpr uint32_t kV3DictKind = 16;

// A zero-terminated name within a field of the descriptor.
QString DescName(const uint8_t* d, size_t length, size_t off, size_t max)
{
    if (!d || off >= length)
        return {};
    // The name stops at its zero byte, at the field's width or at the descriptor's end, whichever
    // comes first; the v2 first name at 120 with room 10 stops at 130 even without a zero.
    const size_t room = std::min(max, length - off);
    size_t n = 0;
    while (n < room && d[off + n] != 0)
        ++n;
    return platform::FromCp1250(reinterpret_cast<const char*>(d + off), static_cast<qsizetype>(n));
}

// The descriptor's length as far as it is read.
size_t DescLength(size_t length)
{
    // Bytes past 802 are ignored, so every bound check below compares against at most that length.
    return std::min(length, CZV_Dict::DescriptorSize);
}

bool IsV3Dictionary(const uint8_t* d, size_t length, size_t entry)
{
    // An entry whose kind word is cut off by a short descriptor counts as no dictionary.
    const size_t off = kV3First + kV3Stride * entry;
    return off + 4 <= length && GetU32BE(d + off) == kV3DictKind;
}

QString Hex8(uint32_t v)
{
    return QString::asprintf("0x%.8X", v);
}

} // namespace

CZV_Dict::CZV_Dict() = default;

QString CZV_Dict::Lang(int n) const
{
    return LangText ? LangText(n) : QStringLiteral("ERR");
}

void CZV_Dict::ShowMessage(const QString& message) const
{
    if (Message)
        Message(Lang(51), Lang(52) + message);
    else
        VLOG(LOG_ERROR, kDictCategory, "CZV_Dict", message);
}

QString CZV_Dict::CacheDir() const
{
    return platform::WithTrailingSlash(BaseFolder) + dict_cache::FolderName() + QLatin1Char('/');
}

// Owner is left as it was: the loaders set a slot's owner before calling Load, whose own FreeSlot
// call must keep it.
void CZV_Dict::FreeSlot(int i)
{
    dict_slot_t& s = Slots[static_cast<size_t>(i)];
    s.InUse = 0;
    s.Data.clear();
    s.Size = 0;
    s.Count = 0;
    s.Name.clear();
    s.Texts.clear();
}

QString CZV_Dict::NoDictText(uint32_t id)
{
    return QStringLiteral("_NODICT_ (") + Hex8(id) + QLatin1Char(')');
}

bool CZV_Dict::ReadEntries(const uint8_t* data, size_t length, std::vector<dict_text_t>& out)
{
    out.clear();
    if (!dict_cache::CheckData(data, length))
        return false;
    // Entry 0 is no text entry. The loop has no bound of its own and relies on CheckData having
    // accepted the data, which per the header contract means an end entry lies within them.
    for (size_t e = 1;; ++e) {
        const uint8_t* p = data + e * kEntrySize;
        const uint32_t id = GetU32BE(p);
        if (id == kEndId)
            return true;
        out.push_back(dict_text_t{id, GetU32BE(p + 4), GetU32BE(p + 8)});
    }
}

int CZV_Dict::GetText(int32_t owner, uint32_t id, QString& out) const
{
    // Slot 0 holds "main"; without it every lookup gives the _NODICT_ text, even when other slots
    // are filled.
    if (Slots[0].InUse == 0) {
        out = NoDictText(id);
        return -1;
    }
    int32_t lookOwner = owner;
    uint32_t lookId = id;
    // Ids whose top four bits are 8 belong to the main dictionaries: 0x80001234 is looked up as
    // 0x00001234 under owner 1, whatever owner was asked.
    if ((id >> 28) == 8) {
        lookOwner = 1;
        lookId = id & 0x0FFFFFFFu;
    }
    for (const dict_slot_t& s : Slots) {
        // The first free slot ends the search, so a dictionary in a slot behind a gap is not
        // found.
        if (s.InUse == 0)
            break;
        if (s.Owner != lookOwner)
            continue;
        for (const dict_text_t& t : s.Texts) {
            // The first entry with the id wins; a duplicate later in this or a later slot is never
            // read.
            if (t.Id != lookId)
                continue;
            // The offsets were checked when the data were read: inside the
            // data or at their end (no text). The text ends at its zero byte
            // or at the end of the data.
            const char* start = s.Data.constData() + t.Offset;
            const size_t room = static_cast<size_t>(s.Data.size()) - t.Offset;
            const void* z = std::memchr(start, 0, room);
            const size_t n = z ? static_cast<size_t>(static_cast<const char*>(z) - start) : room;
            out = platform::FromCp1250(start, static_cast<qsizetype>(n));
            return 1;
        }
    }
    // The marker shows the id and owner as asked, not the remapped ones.
    out = QStringLiteral("ERR_") + Hex8(id) + QStringLiteral(" (") + QString::number(owner) + QLatin1Char(')');
    return -1;
}

bool CZV_Dict::CacheFileExists(const QString& name) const
{
    if (!dict_cache::IsSafeName(name))
        return false;
    return platform::RegularFileExists(dict_cache::FilePath(CacheDir(), name));
}

int CZV_Dict::LoadMainDicts(int mode)
{
    // Mode 2 keeps the main dictionaries (owner 1) and frees the rest; any other mode takes the
    // reload path below.
    if (mode == 2) {
        for (int i = 0; i < SlotCount; ++i) {
            if (Slots[static_cast<size_t>(i)].InUse != 0 && Slots[static_cast<size_t>(i)].Owner != 1)
                FreeSlot(i);
        }
        return 0;
    }
    // Every slot is cleared and given owner 1, so both loads below file their dictionaries as main
    // ones.
    for (int i = 0; i < SlotCount; ++i) {
        FreeSlot(i);
        Slots[static_cast<size_t>(i)].Owner = 1;
    }
    // Only mode 1 shows a box for a failure here; Load may still show its own messages in any
    // mode.
    if (!Load(QStringLiteral("main"), 0, false) && mode == 1)
        ShowMessage(QStringLiteral("Unable to load dictionary MAIN"));
    if (!Load(QStringLiteral("module"), 1, false) && mode == 1)
        ShowMessage(QStringLiteral("Unable to load dictionary MODULE"));
    return 0;
}

int CZV_Dict::CountModuleDicts(const uint8_t* d, size_t length)
{
    // The descriptor is read as LoadModuleDicts reads it, so Named matches the loads it tries as
    // long as free slots last.
    length = DescLength(length);
    int count = 0;
    // A descriptor shorter than its 2-byte version, or of another version, names no dictionary.
    if (d && length >= kDescVersion + 2) {
        const uint16_t version = GetU16BE(d + kDescVersion);
        if (version == 2) {
            if (!DescName(d, length, kV2Name1, kV2Name1Len).isEmpty())
                ++count;
            if (!DescName(d, length, kV2Name2, length).isEmpty())
                ++count;
        } else if (version == 3) {
            for (size_t e = 0; e < kV3Entries; ++e)
                if (IsV3Dictionary(d, length, e))
                    ++count;
        }
    }
    Named = count;
    return count;
}

int CZV_Dict::LoadModuleDicts(const uint8_t* d, size_t length)
{
    // Reset first so a progress reader counts this run from zero.
    Attempted = 0;
    for (int i = 0; i < SlotCount; ++i) {
        if (Slots[static_cast<size_t>(i)].InUse != 0 && Slots[static_cast<size_t>(i)].Owner != 1)
            FreeSlot(i);
    }
    length = DescLength(length);
    // The owner id takes bytes 6..9, so at least 10 bytes are needed before any name is read.
    if (!d || length < kDescOwner + 4)
        return 0;
    // Module dictionaries start at the first free slot; with both main dictionaries loaded that is
    // slot 2.
    int k = 0;
    while (k < SlotCount && Slots[static_cast<size_t>(k)].InUse != 0)
        ++k;
    const uint16_t version = GetU16BE(d + kDescVersion);
    const int32_t owner = static_cast<int32_t>(GetU32BE(d + kDescOwner));

    // Every attempt counts in Attempted, loaded or not; for a slot past the last, Load refuses
    // with its own message.
    auto loadInto = [&](const QString& name) {
        if (k < SlotCount)
            Slots[static_cast<size_t>(k)].Owner = owner;
        ++Attempted;
        return Load(name, k, false) == 1;
    };

    if (version == 2) {
        const QString first = DescName(d, length, kV2Name1, kV2Name1Len);
        // k advances only on success, so a failed first name leaves its slot for the second.
        if (!first.isEmpty() && loadInto(first))
            ++k;
        const QString second = DescName(d, length, kV2Name2, length);
        if (!second.isEmpty())
            loadInto(second);
    } else if (version == 3) {
        for (size_t e = 0; e < kV3Entries; ++e) {
            if (!IsV3Dictionary(d, length, e))
                continue;
            if (k >= SlotCount)
                break;   // every slot is taken: the remaining names cannot load
            // The name sits 4 bytes into the entry, after the kind word.
            const size_t off = kV3First + kV3Stride * e + kV3Name;
            if (loadInto(DescName(d, length, off, kV3NameLen)))
                ++k;
        }
    }
    return 0;
}

int CZV_Dict::Load(const QString& name, int slot, bool retry)
{
    // An empty name returns before the slot is freed, so the slot keeps its contents.
    if (name.isEmpty())
        return 0;
    // Reached from LoadModuleDicts when all six slots are taken.
    if (slot < 0 || slot >= SlotCount) {
        ShowMessage(QStringLiteral("Maximal dictionary count exceeded"));
        return 0;
    }
    // Whatever the slot held goes: a failed load leaves it free.
    FreeSlot(slot);
    if (!dict_cache::IsSafeName(name)) {
        // The name becomes a cache file name: only a plain name is taken.
        VLOG(LOG_ERROR, kDictCategory, "CZV_Dict::Load", QStringLiteral("Refused dictionary name: ") + name);
        return 0;
    }
    // Offline, only "main" can come from the cache; every other name fails without a message.
    const bool online = Requester && Requester->IsOnline();
    if (!online && name != QLatin1String("main"))
        return 0;

    // The device is asked for the name with the current extension, e.g. "main.dcz", in CP1250,
    // while the cache file is keyed by the bare name, so data fetched under a fall-back extension
    // are cached under the same file.
    const QByteArray requestName = platform::ToCp1250(name + QLatin1Char('.') + Ext);
    const QString cacheFile = dict_cache::FilePath(CacheDir(), name);

    // The body is the name with a terminating zero byte; req.Data points into the caller's body,
    // which must outlive the request.
    auto makeRequest = [&](uint32_t command, QByteArray& body) {
        body = requestName;
        body.append('\0');
        packet_desc_t req;
        req.Command = command;
        req.Datalen = static_cast<uint32_t>(body.size());
        req.Data = reinterpret_cast<uint8_t*>(body.data());
        return req;
    };

    uint8_t deviceBlock[AttrSize] = {};
    bool deviceHas = false;
    if (online) {
        QByteArray body;
        packet_desc_t req = makeRequest(c_zvpDICT_ATTR, body);
        packet_desc_t reply;
        reply.Data = deviceBlock;
        reply.Capacity = AttrSize;
        if (!Requester->Request(req, reply)) {
            ShowMessage(QStringLiteral("Dictionary attributes read error"));
            return 0;
        }
        // An empty attribute reply means the device has no such dictionary, and the data request
        // is then skipped.
        deviceHas = reply.Datalen > 0;
    }

    uint8_t cacheBlock[AttrSize] = {};
    bool cacheExists = false;
    switch (dict_cache::ReadBlock(cacheFile, cacheBlock)) {
    case dict_cache::ReadStatus::Absent:
        break;
    case dict_cache::ReadStatus::Ok:
        cacheExists = true;
        break;
    case dict_cache::ReadStatus::TooLarge:
        // More than a block and 0x300000 bytes of data: not a cache file.
        ShowMessage(QStringLiteral("Dictionary cached file read error"));
        return 0;
    case dict_cache::ReadStatus::ReadError:
        ShowMessage(QStringLiteral("Dictionary cached file read error (FAT)"));
        return 0;
    }

    QByteArray data;
    bool fromDevice = false;
    // The device copy is fetched when no cache file exists or, online, when its attribute block
    // differs from the cached one; an equal block, or being offline with a cache file, reads the
    // cache.
    if (!cacheExists || (online && std::memcmp(deviceBlock, cacheBlock, AttrSize) != 0)) {
        if (deviceHas) {
            QByteArray buffer(static_cast<qsizetype>(BufferSize), Qt::Uninitialized);
            QByteArray body;
            packet_desc_t req = makeRequest(c_zvpDICT_DATA, body);
            packet_desc_t reply;
            reply.Data = reinterpret_cast<uint8_t*>(buffer.data());
            reply.Capacity = BufferSize;
            if (!Requester->LongRequest(req, reply)) {
                ShowMessage(QStringLiteral("Dictionary data read error"));
                return 0;
            }
            // The reply length is clamped to the buffer, so at most 0x300000 bytes are kept.
            data = buffer.left(static_cast<qsizetype>(std::min(reply.Datalen, BufferSize)));
            fromDevice = true;
        }
    } else {
        uint8_t block[AttrSize];
        switch (dict_cache::ReadFile(cacheFile, block, data)) {
        case dict_cache::ReadStatus::Ok:
            break;
        case dict_cache::ReadStatus::Absent:
            ShowMessage(QStringLiteral("Dictionary cached file not exists anymore"));
            return 0;
        case dict_cache::ReadStatus::TooLarge:
        case dict_cache::ReadStatus::ReadError:
            ShowMessage(QStringLiteral("Dictionary cached file read error"));
            return 0;
        }
    }

    // Empty data (no cache and nothing from the device) lead to up to two nested attempts; a
    // nested attempt itself never retries.
    if (data.isEmpty()) {
        if (retry)
            return 0;
        if (RetryDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelayMs));
        // The nested calls build their request name from Ext, so it is swapped for them and
        // restored whatever the outcome.
        const QString remembered = Ext;
        Ext = Ext2;
        int loaded = Load(name, slot, true);
        if (!loaded) {
            // The second attempt uses "dcz" whatever Ext and Ext2 hold.
            Ext = QStringLiteral("dcz");
            loaded = Load(name, slot, true);
        }
        Ext = remembered;
        if (!loaded) {
            ShowMessage(QStringLiteral("Dictionary read error"));
            return 0;
        }
        return 1;
    }

    std::vector<dict_text_t> texts;
    // Damaged data leave the slot free, as it was cleared at the start.
    if (!ReadEntries(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()), texts)) {
        VLOG(LOG_ERROR, kDictCategory, "CZV_Dict::Load", QStringLiteral("Damaged dictionary data: ") + name);
        ShowMessage(fromDevice ? QStringLiteral("Dictionary data read error")
                               : QStringLiteral("Dictionary cached file read error"));
        return 0;
    }

    dict_slot_t& s = Slots[static_cast<size_t>(slot)];
    s.Data = data;
    s.Size = static_cast<int32_t>(data.size());
    s.Count = 0;
    s.Name = requestName;
    // InUse holds slot + 1, e.g. 1 for slot 0, so that 0 can mean free.
    s.InUse = slot + 1;
    s.Texts = std::move(texts);

    // The block that belongs to these data: the device's, or the cached one
    // when the data came from the cache. A failed write is only logged.
    QString why;
    // The cache is rewritten on every successful load, including one read from the cache.
    if (!dict_cache::Write(cacheFile, fromDevice ? deviceBlock : cacheBlock, data, &why))
        VLOG(LOG_WARNING, kDictCategory, "CZV_Dict::Load", QStringLiteral("Dictionary cache not written: ") + why);
    return 1;
}

} // namespace velstra::classic
