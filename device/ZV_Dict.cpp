/*
 * Holds up to six loaded text dictionaries in Slots and looks texts up in them. Load is the one
 * path that fills a slot. It checks the name, asks the device for the attribute block, and takes
 * the cached image when the cache's block matches or when offline; otherwise it downloads. It then
 * resolves the entries and rewrites the cache. Main dictionaries sit in slots 0 and 1 with owner
 * 1, and module dictionaries fill the next free slots under the module serial. GetText stops at
 * the first free slot, so used slots must stay contiguous from 0.
 */
#include "device/ZV_Dict.h"

#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "device/dict_cache.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace velstra {

namespace {

const QString kDictCategory = QStringLiteral("ZV_Dict");

// Version 2 and 3 module descriptors.
constexpr size_t kV2Name1 = 120, kV2Name1Len = 10;
constexpr size_t kV2Name2 = 130;
// A version-3 descriptor has 32 entries of 20 bytes each, starting at byte 130. An entry is a
// dictionary when its leading u32 is 16, and its name is at +4. For example, entry 31 starts at
// 750 and its name at 754.
constexpr size_t kV3Entries = 32, kV3First = 130, kV3Stride = 20, kV3NameOff = 4, kV3NameLen = 16;
constexpr uint32_t kV3DictKind = 16;
// A descriptor needs at least 10 bytes before its version and serial can be read.
constexpr size_t kDescVersion = 0, kDescSerial = 6;

// Reads from off up to the first zero, taking at most max bytes and never going past length, and
// decodes them from code page 1250. A null buffer or an offset at or past the end gives an empty
// string.
QString ZeroTerminated(const uint8_t* data, size_t length, size_t off, size_t max)
{
    if (!data || off >= length)
        return {};
    const size_t room = std::min(max, length - off);
    size_t n = 0;
    while (n < room && data[off + n] != 0)
        ++n;
    return platform::FromCp1250(reinterpret_cast<const char*>(data + off), static_cast<qsizetype>(n));
}

QString IdText(uint32_t id, uint32_t owner)
{
    // The owner is printed as a signed int, so a serial above INT_MAX shows as negative.
    return QString::asprintf("0x%.8X (%d)", id, static_cast<int>(owner));
}

QString CachePath(const QString& folder, const QString& name)
{
    return dict_cache::FilePath(folder, name);
}

} // namespace

CZV_Dict::CZV_Dict() = default;
CZV_Dict::~CZV_Dict() = default;

// Owner is left unchanged; callers that reuse the slot set it themselves.
void CZV_Dict::FreeSlot(int i)
{
    dictionary_slot_t& s = Slots[static_cast<size_t>(i)];
    s.InUse = 0;
    s.Image.clear();
    s.Name.clear();
    s.Entries.clear();
    s.Zero = 0;
}

// The cache file codec, scrambler, name transform and safe-name rule are
// the dictionary cache module's, shared with the classic starter.
bool CZV_Dict::IsValidDictName(const QString& name)
{
    return dict_cache::IsSafeName(name);
}

QString CZV_Dict::CacheFileName(const QString& name)
{
    return dict_cache::FileName(name);
}

void CZV_Dict::ScrambleCache(uint8_t* buffer, size_t length)
{
    dict_cache::Scramble(buffer, length);
}

// A refused name gives false without touching the disk. The separator is added only when the
// folder lacks it.
bool CZV_Dict::CacheFileExists(const QString& name, const QString& folder, const QString& separator)
{
    if (!IsValidDictName(name))
        return false;
    QString dir = folder;
    if (!dir.endsWith(separator))
        dir += separator;
    return platform::RegularFileExists(dir + CacheFileName(name));
}

QString CZV_Dict::NoDictText(uint32_t id)
{
    return QStringLiteral("_NODICT_ (") + QString::asprintf("0x%.8X", id) + QLatin1Char(')');
}

std::vector<dict_entry_t> CZV_Dict::ResolveEntries(const uint8_t* image, size_t length)
{
    std::vector<dict_entry_t> entries;
    if (!image)
        return entries;
    // Entry 0 is the header. Each later entry that lies wholly inside the image is taken, until
    // the end id appears. Words at +0, +4 and +8 are big-endian; an offset at or past length
    // becomes -1.
    for (size_t e = 1; (e + 1) * EntrySize <= length; ++e) {
        const uint8_t* p = image + e * EntrySize;
        const uint32_t id = GetU32BE(p);
        if (id == EndId)
            break;
        const uint32_t off = GetU32BE(p + 8);
        dict_entry_t d;
        d.Id = id;
        d.Word2 = GetU32BE(p + 4);
        d.TextPos = off < length ? static_cast<int32_t>(off) : -1;
        entries.push_back(d);
    }
    return entries;
}

bool CZV_Dict::CheckImage(const uint8_t* image, size_t length, QString* why)
{
    return dict_cache::CheckData(image, length, why);
}

bool CZV_Dict::DecodeCacheFile(const QByteArray& file, uint8_t attr[AttrSize], QByteArray& image)
{
    return dict_cache::Decode(file, attr, image);
}

QByteArray CZV_Dict::EncodeCacheFile(const uint8_t attr[AttrSize], const uint8_t* image, size_t length)
{
    return dict_cache::Encode(attr, image, length);
}

int CZV_Dict::GetText(uint32_t owner, uint32_t id, QString& text) const
{
    std::shared_lock<std::shared_mutex> lock(m_slotsMutex);
    // Slots fill from 0, so a free slot 0 means no dictionary is loaded.
    if (Slots[0].InUse == 0) {
        text = NoDictText(id);
        return -1;
    }
    uint32_t lookOwner = owner;
    uint32_t lookId = id;
    // A top nibble of 8 selects a main dictionary's text. For example, 0x80000123 looks up 0x123
    // under owner 1.
    if ((id >> 28) == 8) {
        lookOwner = 1;
        lookId = id & 0x0FFFFFFFu;
    }
    // A top nibble of 4 marks a number rather than a text, so 0x4000002A gives "42". An id
    // rewritten above has nibble 0 and never takes this path.
    if ((lookId >> 28) == 4) {
        text = QString::number(static_cast<int>(lookId & 0x0FFFFFFFu));
        return 1;
    }
    // The first entry with a matching owner and id wins. Error texts show the id and owner as the
    // caller passed them.
    for (const dictionary_slot_t& s : Slots) {
        if (s.InUse == 0)
            break;
        if (s.Owner != lookOwner)
            continue;
        for (const dict_entry_t& e : s.Entries) {
            if (e.Id != lookId)
                continue;
            if (e.TextPos < 0 || e.TextPos >= s.Image.size()) {
                text = QStringLiteral("NULL_") + IdText(id, owner);
                return -1;
            }
            const char* start = s.Image.constData() + e.TextPos;
            const size_t room = static_cast<size_t>(s.Image.size() - e.TextPos);
            const void* z = std::memchr(start, 0, room);
            // Without a terminating zero, the text runs to the end of the image.
            const size_t n = z ? static_cast<size_t>(static_cast<const char*>(z) - start) : room;
            text = platform::FromCp1250(start, static_cast<qsizetype>(n));
            return 1;
        }
    }
    text = QStringLiteral("ERR_") + IdText(id, owner);
    return -1;
}

// All slots are freed and given owner 1. A DictError from "main" propagates before "module" is
// tried, and LoadedCount stays at the loads already done.
void CZV_Dict::LoadMainDicts(DictLink* link)
{
    TotalToLoad = 2;
    LoadedCount = 0;
    {
        std::unique_lock<std::shared_mutex> lock(m_slotsMutex);
        for (int i = 0; i < SlotCount; ++i) {
            FreeSlot(i);
            Slots[static_cast<size_t>(i)].Owner = 1;
        }
    }
    Load(QStringLiteral("main"), 0, false, link);
    ++LoadedCount;
    Load(QStringLiteral("module"), 1, false, link);
    ++LoadedCount;
}

// Counts the names found in the same places LoadModuleDicts reads them, not the loads that
// succeed.
int CZV_Dict::CountModuleDicts(uint16_t version, const uint8_t* d, size_t length) const
{
    int count = 0;
    if (version == 2) {
        if (!ZeroTerminated(d, length, kV2Name1, kV2Name1Len).isEmpty())
            ++count;
        if (!ZeroTerminated(d, length, kV2Name2, length).isEmpty())
            ++count;
    } else if (version == 3) {
        for (size_t e = 0; e < kV3Entries; ++e) {
            const size_t off = kV3First + kV3Stride * e;
            if (d && off + 4 <= length && GetU32(d + off, !LittleEndian) == kV3DictKind &&
                !ZeroTerminated(d, length, off + kV3NameOff, kV3NameLen).isEmpty())
                ++count;
        }
    }
    return count;
}

int CZV_Dict::CountModuleDicts(const uint8_t* d, size_t length) const
{
    if (!d || length < kDescSerial + 4)
        return 0;
    return CountModuleDicts(GetU16(d + kDescVersion, !LittleEndian), d, length);
}

// Keeps only the owner-1 slots and sets both progress counts to the number kept.
void CZV_Dict::FreeModuleDicts()
{
    std::unique_lock<std::shared_mutex> lock(m_slotsMutex);
    int kept = 0;
    for (int i = 0; i < SlotCount; ++i) {
        dictionary_slot_t& s = Slots[static_cast<size_t>(i)];
        if (s.InUse == 0)
            continue;
        if (s.Owner != 1)
            FreeSlot(i);
        else
            ++kept;
    }
    LoadedCount = TotalToLoad = kept;
}

void CZV_Dict::LoadModuleDicts(const uint8_t* d, size_t length, DictLink* link)
{
    // A descriptor too short for its header is treated as version 0: old module slots are still
    // freed, but nothing is loaded.
    if (!d || length < kDescSerial + 4) {
        LoadModuleDicts(0, 0, d, length, link);
        return;
    }
    LoadModuleDicts(GetU16(d + kDescVersion, !LittleEndian), GetU32(d + kDescSerial, !LittleEndian), d, length,
                    link);
}

void CZV_Dict::LoadModuleDicts(uint16_t version, uint32_t serial, const uint8_t* d, size_t length, DictLink* link)
{
    int inUse = 0;
    int k = 0;
    {
        std::unique_lock<std::shared_mutex> lock(m_slotsMutex);
        // Example: with main dictionaries in slots 0 and 1 and an earlier module's in 2 and 3,
        // slots 2 and 3 are freed, inUse is 2, and k is 2.
        for (int i = 0; i < SlotCount; ++i) {
            dictionary_slot_t& s = Slots[static_cast<size_t>(i)];
            if (s.InUse != 0 && s.Owner != 1)
                FreeSlot(i);
            if (s.InUse != 0)
                ++inUse;
        }
        while (k < SlotCount && Slots[static_cast<size_t>(k)].InUse != 0)
            ++k;
    }
    LoadedCount = inUse;
    TotalToLoad = inUse + CountModuleDicts(version, d, length);

    // Owner is set under a lock of its own because Load takes the lock itself. k is advanced by
    // the caller only after Load returns.
    auto loadInto = [&](const QString& name) {
        if (k >= SlotCount)
            throw DictError(QStringLiteral("Maximal dictionary count exceeded"));
        {
            std::unique_lock<std::shared_mutex> lock(m_slotsMutex);
            Slots[static_cast<size_t>(k)].Owner = serial;
        }
        Load(name, k, false, link);
    };

    if (version == 2) {
        const QString first = ZeroTerminated(d, length, kV2Name1, kV2Name1Len);
        if (!first.isEmpty()) {
            // Any DictError is caught here, the slot limit included. Because k is not advanced,
            // the second name takes the same slot.
            try {
                loadInto(first);
                ++k;
                ++LoadedCount;
            } catch (const DictError&) {
                // The first dictionary of a version-2 module is optional.
            }
        }
        const QString second = ZeroTerminated(d, length, kV2Name2, length);
        if (!second.isEmpty()) {
            // A failure of the second dictionary propagates to the caller.
            loadInto(second);
            ++LoadedCount;
        }
    } else if (version == 3) {
        for (size_t e = 0; e < kV3Entries; ++e) {
            const size_t off = kV3First + kV3Stride * e;
            if (!d || off + 4 > length || GetU32(d + off, !LittleEndian) != kV3DictKind)
                continue;
            // An entry without a name loads nothing: it must not leave a free
            // slot, which would end every lookup before the dictionaries after it.
            const QString name = ZeroTerminated(d, length, off + kV3NameOff, kV3NameLen);
            if (name.isEmpty())
                continue;
            loadInto(name);
            ++k;
            ++LoadedCount;
        }
    }
}

void CZV_Dict::Load(const QString& name, int slot, bool retry, DictLink* link)
{
    if (name.isEmpty())
        return;
    if (slot < 0 || slot >= SlotCount)
        throw DictError(QStringLiteral("Maximal dictionary count exceeded"));
    if (!IsValidDictName(name)) {
        // The name becomes a cache file name: only a plain name is taken.
        VLOG(LOG_ERROR, kDictCategory, "CZV_Dict::Load", QStringLiteral("Refused dictionary name: ") + name);
        throw DictError(QStringLiteral("Unable to load dictionary: ") + name);
    }
    // When offline, only "main" may load, and only from the cache.
    const bool connected = link && link->isConnected();
    if (!connected && name != QLatin1String("main"))
        throw DictError(QStringLiteral("Not connected"));

    // The name sent to the device and stored in the slot, e.g. "main.dcz". Both requests send it
    // with a terminating zero.
    const QByteArray fullName = platform::ToCp1250(name + QLatin1Char('.') + LangExt);
    const bool useCache = !CacheDir.isEmpty();
    const QString cachePath = useCache ? CachePath(CacheDir, name) : QString();

    uint8_t deviceBlock[AttrSize] = {};
    bool deviceHas = false;
    if (connected) {
        QByteArray req = fullName;
        req.append('\0');
        packet_desc_t request =
            MakeRequest(c_zvpDICT_ATTR, reinterpret_cast<uint8_t*>(req.data()), static_cast<uint32_t>(req.size()));
        packet_desc_t reply = MakeReply(deviceBlock, AttrSize);
        if (link->commRequest(&request, &reply) != 0)
            throw DictError(QStringLiteral("Dictionary attributes read error"));
        // An empty reply means the device has no such dictionary.
        deviceHas = reply.Datalen > 0;
    }

    uint8_t cacheBlock[AttrSize] = {};
    bool cacheExists = false;
    if (useCache) {
        // A link or special file in place of the cache counts as no cache.
        platform::SafeFile f;
        if (f.Open(cachePath) == platform::SafeFile::Ok) {
            // A cache file is used only when its size lies between an attribute block plus two
            // entries and an attribute block plus the largest image.
            if (f.Size() > static_cast<qint64>(AttrSize + BufferSize)) {
                VLOG(LOG_WARNING, kDictCategory, "CZV_Dict::Load",
                     QStringLiteral("Dictionary cache file too large, ignored: ") + cachePath);
            } else if (f.Size() < static_cast<qint64>(AttrSize + 2 * EntrySize)) {
                // Too short for an attribute block and an image: a cut copy,
                // taken as absent so that it is downloaded and rewritten.
                VLOG(LOG_WARNING, kDictCategory, "CZV_Dict::Load",
                     QStringLiteral("Dictionary cache file too short, ignored: ") + cachePath);
            } else {
                cacheExists = true;
                if (f.Read(cacheBlock, AttrSize) != static_cast<qint64>(AttrSize))
                    throw DictError(QStringLiteral("Dictionary cached file read error (FAT)"));
                // The stored block goes through ScrambleCache before it is compared with the
                // device's block.
                ScrambleCache(cacheBlock, AttrSize);
            }
        }
    }

    QByteArray image;
    bool fromCache = false;
    // The file is opened a second time, so it may have vanished in between.
    if (cacheExists && (!connected || std::memcmp(deviceBlock, cacheBlock, AttrSize) == 0)) {
        platform::SafeFile f;
        const platform::SafeFile::Status st = f.Open(cachePath);
        if (st == platform::SafeFile::Absent || st == platform::SafeFile::Refused)
            throw DictError(QStringLiteral("Dictionary cached file not exists anymore"));
        QByteArray file;
        uint8_t block[AttrSize];
        // A file that does not decode fails the load instead of falling back to the device.
        if (st != platform::SafeFile::Ok || !f.ReadAll(&file, static_cast<qint64>(AttrSize + BufferSize)) ||
            !DecodeCacheFile(file, block, image))
            throw DictError(QStringLiteral("Dictionary cached file read error"));
        QString why;
        if (CheckImage(reinterpret_cast<const uint8_t*>(image.constData()), static_cast<size_t>(image.size()), &why)) {
            fromCache = true;
        } else {
            // A damaged cache is as good as none: the device's copy is taken
            // (and rewrites it); offline the load fails.
            VLOG(LOG_ERROR, kDictCategory, "CZV_Dict::Load",
                 QStringLiteral("Dictionary cache file damaged (%1), ignored: %2").arg(why, cachePath));
            image.clear();
        }
    }
    // The download runs only when the device reported the dictionary. Its reply length is capped
    // at BufferSize.
    if (!fromCache && deviceHas) {
        QByteArray buffer(static_cast<qsizetype>(BufferSize), Qt::Uninitialized);
        QByteArray req = fullName;
        req.append('\0');
        packet_desc_t request =
            MakeRequest(c_zvpDICT_DATA, reinterpret_cast<uint8_t*>(req.data()), static_cast<uint32_t>(req.size()));
        packet_desc_t reply = MakeReply(reinterpret_cast<uint8_t*>(buffer.data()), BufferSize);
        if (link->commRequest(&request, &reply) != 0)
            throw DictError(QStringLiteral("Dictionary data read error"));
        // The slot keeps a block of the image's own size, not the work buffer.
        image = QByteArray(buffer.constData(), static_cast<qsizetype>(std::min(reply.Datalen, BufferSize)));
    }

    // A first call that ends with no image waits, then tries FallbackExt and then "dcz"; a
    // retrying call throws instead. For LangExt "de" and FallbackExt "en", the tries are main.de,
    // main.en and main.dcz, and LangExt is restored on every path.
    if (image.isEmpty()) {
        if (retry)
            throw DictError(QStringLiteral("Unable to load dictionary: ") + name);
        if (RetryDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelayMs));
        const QString remembered = LangExt;
        try {
            LangExt = FallbackExt;
            try {
                Load(name, slot, true, link);
            } catch (const DictError&) {
                LangExt = QStringLiteral("dcz");
                Load(name, slot, true, link);
            }
        } catch (...) {
            LangExt = remembered;
            throw;
        }
        LangExt = remembered;
        return;
    }

    // The entries are resolved before the slot is taken, so that a reader
    // never sees a slot in use without them.
    std::vector<dict_entry_t> entries =
        ResolveEntries(reinterpret_cast<const uint8_t*>(image.constData()), static_cast<size_t>(image.size()));
    {
        std::unique_lock<std::shared_mutex> lock(m_slotsMutex);
        dictionary_slot_t& s = Slots[static_cast<size_t>(slot)];
        s.Image = image;
        s.Zero = 0;
        s.Name = fullName;
        s.Entries = std::move(entries);
        // InUse is set last, so a slot counts as used only once it holds its image, name and
        // entries.
        s.InUse = static_cast<uint32_t>(slot + 1);
    }

    // The cache is rewritten after every load, including one taken from the cache. A failed write
    // is only logged, and the load still succeeds.
    if (useCache) {
        // The block that belongs to this image: the cached one when the image
        // came from the cache (an offline load keeps the cache valid).
        const uint8_t* block = fromCache ? cacheBlock : deviceBlock;
        QDir().mkpath(platform::WithTrailingSlash(CacheDir));
        const QByteArray bytes =
            EncodeCacheFile(block, reinterpret_cast<const uint8_t*>(image.constData()), image.size());
        QString why;
        const platform::ReasonsForLog forLog;
        if (!platform::WriteFileAtomic(cachePath, bytes, &why))
            VLOG(LOG_WARNING, kDictCategory, "CZV_Dict::Load", QStringLiteral("Dictionary cache not written: ") + why);
    }
}

} // namespace velstra
