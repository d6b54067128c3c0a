// Dictionary image reader and GetText over it, the cache file decoder, the
// module descriptor reader and the parameter attribute texts.
#include "device/Dictparam.h"
#include "device/ZV_Dict.h"
#include "platform/debuglog.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace velstra;

namespace {

// A device that has every dictionary: the fuzz input is its image.
class InputLink : public DictLink {
public:
    QByteArray image;
    bool isConnected() override { return true; }
    int commRequest(packet_desc_t* req, packet_desc_t* reply) override
    {
        if (req->Command == c_zvpDICT_ATTR) {
            const uint32_t n = std::min<uint32_t>(reply->Capacity, 32);
            std::memset(reply->Data, 0x5A, n);
            reply->Datalen = n;
        } else {
            const uint32_t n = std::min<uint32_t>(reply->Capacity, static_cast<uint32_t>(image.size()));
            std::memcpy(reply->Data, image.constData(), n);
            reply->Datalen = n;
        }
        return 0;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        platform::SetDebugLogSink([](const QString&) {});
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    InputLink link;
    link.image = bytes;
    CZV_Dict dict;   // no cache folder: nothing touches the disk
    dict.RetryDelayMs = 0;
    try {
        dict.LoadMainDicts(&link);
    } catch (const DictError&) {
    }
    // Every lookup scans the entries and may convert a text that runs to the
    // image's end: looking up every entry of a large input costs its size
    // squared, and once took the runs down to a few dozen inputs a second.
    // A few entries per slot (from its start and its end) reach every path.
    constexpr size_t kLookups = 16;
    QString text;
    for (const dictionary_slot_t& s : dict.Slots) {
        const size_t n = s.Entries.size();
        for (size_t i = 0; i < n; ++i) {
            if (i == kLookups / 2 && n > kLookups)
                i = n - kLookups / 2;
            const dict_entry_t& e = s.Entries[i];
            dict.GetText(1, e.Id, text);
            DictParam p(text.toLatin1());
            p.HasParams();
            p.GetInt("", "MIN", 0);
            p.GetFloat("S", "MAX", 0.f);
        }
    }
    for (uint32_t id : {0u, 1u, 0x40000000u, 0x80000001u, 0xFFFFFFFFu})
        dict.GetText(1, id, text);

    uint8_t attr[CZV_Dict::AttrSize];
    QByteArray image;
    if (CZV_Dict::DecodeCacheFile(bytes, attr, image))
        CZV_Dict::ResolveEntries(reinterpret_cast<const uint8_t*>(image.constData()), image.size());

    // The input as a module descriptor (names from the input are refused or
    // loaded from the same image).
    dict.LittleEndian = size > 1 && (data[1] & 1);
    dict.CountModuleDicts(data, size);
    try {
        dict.LoadModuleDicts(data, size, &link);
    } catch (const DictError&) {
    }

    const DictParam whole(bytes);
    whole.HasKey(bytes.left(3), bytes.mid(3, 3));
    whole.GetInt(QByteArray(), bytes.left(2), 1);
    whole.GetFloat(bytes.left(1), bytes.mid(1, 2), 1.f);
    return 0;
}
