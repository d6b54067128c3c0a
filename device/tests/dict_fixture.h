#pragma once
// Small dictionary images and a scripted device for the dictionary tests.
#include "common/byte_order.h"
#include "device/ZV_Dict.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace dictfixture {

// An image: header entry, one entry per text, the end entry, then the texts.
// A text given as a null QByteArray gets an offset at the image's end (no text).
inline QByteArray MakeDictImage(const std::vector<std::pair<uint32_t, QByteArray>>& texts, bool withEnd = true)
{
    const size_t entries = 1 + texts.size() + (withEnd ? 1 : 0);
    QByteArray tail;
    std::vector<uint32_t> offsets;
    for (const auto& t : texts) {
        offsets.push_back(static_cast<uint32_t>(entries * 12 + tail.size()));
        if (!t.second.isNull()) {
            tail.append(t.second);
            tail.append('\0');
        }
    }
    QByteArray img(static_cast<qsizetype>(entries * 12), '\0');
    auto* p = reinterpret_cast<uint8_t*>(img.data());
    velstra::PutU32BE(p, 0x48454144u);   // header entry, not read
    for (size_t i = 0; i < texts.size(); ++i) {
        uint8_t* e = p + (i + 1) * 12;
        velstra::PutU32BE(e, texts[i].first);
        velstra::PutU32BE(e + 4, 0x01020304u);
        velstra::PutU32BE(e + 8, texts[i].second.isNull() ? 0xFFFFFF00u : offsets[i]);
    }
    if (withEnd)
        velstra::PutU32BE(p + (entries - 1) * 12, 0xFFFFFFFFu);
    img.append(tail);
    // Entries without a text point exactly at the image's end.
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].second.isNull())
            velstra::PutU32BE(reinterpret_cast<uint8_t*>(img.data()) + (i + 1) * 12 + 8,
                              static_cast<uint32_t>(img.size()));
    }
    return img;
}

inline QByteArray Attr(char fill)
{
    return QByteArray(32, fill);
}

// A device that answers commands 68 and 69 from a table of full names.
class FakeDictLink : public velstra::DictLink {
public:
    struct Dict {
        QByteArray attr;
        QByteArray image;
    };
    bool connected = true;
    bool failAttr = false;
    bool failData = false;
    std::map<QByteArray, Dict> dicts;
    QStringList log;   // "68 main.dcz", "69 main.dcz"

    bool isConnected() override { return connected; }
    int commRequest(velstra::packet_desc_t* req, velstra::packet_desc_t* reply) override
    {
        QByteArray name(reinterpret_cast<const char*>(req->Data), static_cast<qsizetype>(req->Datalen));
        if (name.endsWith('\0'))
            name.chop(1);
        log << QString::number(req->Command) + QLatin1Char(' ') + QString::fromLatin1(name);
        if ((req->Command == velstra::c_zvpDICT_ATTR && failAttr) ||
            (req->Command == velstra::c_zvpDICT_DATA && failData))
            return -1;
        reply->Status = 0;
        reply->Datalen = 0;
        const auto it = dicts.find(name);
        if (it == dicts.end())
            return 0;
        const QByteArray& src = req->Command == velstra::c_zvpDICT_ATTR ? it->second.attr : it->second.image;
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(src.size()), reply->Capacity);
        std::memcpy(reply->Data, src.constData(), n);
        reply->Datalen = n;
        return 0;
    }
};

} // namespace dictfixture
