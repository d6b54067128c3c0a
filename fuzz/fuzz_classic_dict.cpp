// The classic dictionaries: the reader of dictionary data and the lookups
// over a slot holding it, the cache file decoder, and the input read as a
// module descriptor (offline: only names are read, nothing is fetched).
#include "device/ZV_Dict.h"
#include "device/classic/Dictparam.h"
#include "device/classic/ZV_Dict.h"
#include "platform/debuglog.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace classic = velstra::classic;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        platform::SetDebugLogSink([](const QString&) {});
        return true;
    }();
    (void)quiet;
    static QTemporaryDir folder;   // the cache folder of the descriptor loads

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    classic::CZV_Dict dict;
    dict.BaseFolder = folder.path();
    dict.RetryDelayMs = 0;
    dict.Message = [](const QString&, const QString&) {};

    // The input as dictionary data in the main slot.
    std::vector<classic::dict_text_t> texts;
    if (classic::CZV_Dict::ReadEntries(data, size, texts)) {
        classic::dict_slot_t& s = dict.Slots[0];
        s.Data = bytes;
        s.Size = static_cast<int32_t>(size);
        s.Owner = 1;
        s.InUse = 1;
        s.Texts = texts;
        QString text;
        for (const classic::dict_text_t& t : texts) {
            dict.GetText(1, t.Id, text);
            dict.GetText(1, 0x80000000u | (t.Id & 0x0FFFFFFFu), text);
            const classic::DictParam p(text.toLatin1());
            p.HasParams();
            p.GetText();
            p.GetInt("", "MIN", 0);
            p.GetFloat("A", "MAX", 0.f);
            p.HasKey("S", "STATES");
        }
    }
    QString text;
    for (uint32_t id : {0u, 1u, 0x40000000u, 0x80000001u, 0xFFFFFFFFu})
        dict.GetText(5, id, text);

    uint8_t attr[velstra::CZV_Dict::AttrSize];
    QByteArray image;
    if (velstra::CZV_Dict::DecodeCacheFile(bytes, attr, image))
        classic::CZV_Dict::ReadEntries(reinterpret_cast<const uint8_t*>(image.constData()),
                                       static_cast<size_t>(image.size()), texts);

    // The input as a module descriptor, offline.
    dict.CountModuleDicts(data, size);
    dict.LoadModuleDicts(data, size);

    const classic::DictParam whole(bytes);
    whole.HasKey(bytes.left(3), bytes.mid(3, 3));
    whole.GetInt(QByteArray(), bytes.left(2), 1);
    whole.GetFloat(bytes.left(1), bytes.mid(1, 2), 1.f);
    whole.GetText();
    return 0;
}
