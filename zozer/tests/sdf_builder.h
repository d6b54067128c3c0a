#pragma once
// Builds ".sdf" files byte by byte from the format's tables, in either byte
// order, independently of the writer under test.
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace sdftest {

class Bytes {
public:
    explicit Bytes(bool big) : m_big(big) {}
    Bytes& u8(uint8_t v) { m_b.append(char(v)); return *this; }
    Bytes& u16(uint16_t v)
    {
        if (m_big) u8(uint8_t(v >> 8)).u8(uint8_t(v));
        else u8(uint8_t(v)).u8(uint8_t(v >> 8));
        return *this;
    }
    Bytes& u32(uint32_t v)
    {
        if (m_big) u16(uint16_t(v >> 16)).u16(uint16_t(v));
        else u16(uint16_t(v)).u16(uint16_t(v >> 16));
        return *this;
    }
    Bytes& raw(const QByteArray& s) { m_b.append(s); return *this; }
    Bytes& zeros(int n) { m_b.append(QByteArray(n, '\0')); return *this; }
    // A 256-byte text field: the bytes, then NULs.
    Bytes& text(const QByteArray& s, int size = 256)
    {
        QByteArray t = s.left(size - 1);
        t.append(QByteArray(size - t.size(), '\0'));
        return raw(t);
    }
    const QByteArray& data() const { return m_b; }

private:
    bool m_big;
    QByteArray m_b;
};

struct Record {
    QByteArray tag = "CH1{";
    uint32_t oldCount = 0;
    uint32_t colour = 0x0000FF;
    QByteArray caption = "---";
    QByteArray name = "CH1";
    uint16_t records = 1;
    uint16_t range = 4;
    uint16_t ac = 0;
    uint32_t timebase = 12;        // 10 ms/div, 100 kHz, 10,000 per screen
    uint32_t rate = 100000;
    uint32_t perScreen = 10000;
    uint16_t trigChannel = 0;
    uint32_t trigLevel = 512;
    uint16_t trigMode = 0;
    uint16_t trigEdge = 0;
    QByteArray trailer = "}CH1";
};

// A record for channel c (1-8) of a file with `records` records.
inline Record Channel(int c, uint16_t records)
{
    Record r;
    const char d = char('0' + c);
    r.tag = QByteArray("CH") + d + "{";
    r.trailer = QByteArray("}CH") + d;
    r.name = QByteArray("CH") + d;
    r.records = records;
    return r;
}

struct File {
    bool big = false;
    QByteArray magic = "OSC4";
    uint32_t type = 84;            // written in the file's byte order
    int count = -1;                // record count field; -1: the records' number
    QByteArray description = "Test";
    uint16_t date[8] = {2026, 12, 1, 14, 0, 0, 0, 0};
    std::vector<Record> records;
    std::vector<QByteArray> blocks; // old screen files: after each record
    QByteArray samples;             // after the last record

    QByteArray header() const
    {
        Bytes b(big);
        b.raw(magic.left(4)).u32(count < 0 ? uint32_t(records.size()) : uint32_t(count)).text(description);
        for (uint16_t d : date)
            b.u16(d);
        b.u32(0).u32(type);
        return b.data();
    }
    static QByteArray record(const Record& r, bool big)
    {
        Bytes b(big);
        b.raw(r.tag.left(4)).u32(r.oldCount).u32(r.colour).text(r.caption).text(r.name);
        b.u16(r.records).u16(0).u16(r.range).u16(r.ac).u32(r.timebase).u32(r.rate).u32(r.perScreen);
        b.u16(r.trigChannel).u16(0).u32(r.trigLevel).u16(r.trigMode).u16(r.trigEdge).u32(0).zeros(64);
        b.raw(r.trailer.left(4)).u32(0);
        return b.data();
    }
    QByteArray bytes() const
    {
        QByteArray out = header();
        for (size_t i = 0; i < records.size(); ++i) {
            out += record(records[i], big);
            if (i < blocks.size())
                out += blocks[i];
        }
        return out + samples;
    }
};

// Frames of 16-bit words in a byte order.
inline QByteArray Words(const std::vector<uint16_t>& words, bool big = false)
{
    Bytes b(big);
    for (uint16_t w : words)
        b.u16(w);
    return b.data();
}

// An old screen block of 32-bit values.
inline QByteArray Values32(const std::vector<int32_t>& values, bool big = false)
{
    Bytes b(big);
    for (int32_t v : values)
        b.u32(uint32_t(v));
    return b.data();
}

} // namespace sdftest
