#include "platform/version_stamp.h"
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace platform {

namespace {

// Bounds of what the reader takes from a file: a header table or a note area
// larger than this is not a version record's business.
constexpr quint64 kMaxTableBytes = 1u << 20;
constexpr quint64 kMaxNoteAreaBytes = 1u << 20;

constexpr uint32_t kPtNote = 4;
constexpr uint32_t kShtNote = 7;

// Fields of a byte image at explicit offsets in the file's byte order; every
// read is checked against the image.
class Fields {
public:
    Fields(const QByteArray& bytes, bool bigEndian) : m_bytes(bytes), m_big(bigEndian) {}

    bool Has(quint64 offset, quint64 count) const
    {
        const quint64 size = static_cast<quint64>(m_bytes.size());
        return offset <= size && count <= size - offset;
    }
    std::optional<uint64_t> Unsigned(quint64 offset, int width) const
    {
        if (!Has(offset, static_cast<quint64>(width)))
            return std::nullopt;
        uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            const uint64_t b = static_cast<uint8_t>(m_bytes[static_cast<qsizetype>(offset) + i]);
            v |= m_big ? b << (8 * (width - 1 - i)) : b << (8 * i);
        }
        return v;
    }
    QByteArray Bytes(quint64 offset, quint64 count) const
    {
        return Has(offset, count) ? m_bytes.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(count))
                                  : QByteArray();
    }

private:
    const QByteArray& m_bytes;
    bool m_big;
};

struct ElfLayout {
    bool is64 = false;
    bool bigEndian = false;
    uint64_t phoff = 0, shoff = 0;
    uint32_t phentsize = 0, phnum = 0, shentsize = 0, shnum = 0;
};

// The ELF header's fields the reader needs; nothing when the image is not ELF.
std::optional<ElfLayout> ReadHeader(const QByteArray& head)
{
    if (head.size() < 52 || !head.startsWith("\x7f" "ELF"))
        return std::nullopt;
    ElfLayout l;
    const auto cls = static_cast<uint8_t>(head[4]);
    const auto data = static_cast<uint8_t>(head[5]);
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2))
        return std::nullopt;
    l.is64 = cls == 2;
    l.bigEndian = data == 2;
    const Fields f(head, l.bigEndian);
    std::optional<uint64_t> phoff, shoff, phentsize, phnum, shentsize, shnum;
    if (l.is64) {
        phoff = f.Unsigned(32, 8);
        shoff = f.Unsigned(40, 8);
        phentsize = f.Unsigned(54, 2);
        phnum = f.Unsigned(56, 2);
        shentsize = f.Unsigned(58, 2);
        shnum = f.Unsigned(60, 2);
    } else {
        phoff = f.Unsigned(28, 4);
        shoff = f.Unsigned(32, 4);
        phentsize = f.Unsigned(42, 2);
        phnum = f.Unsigned(44, 2);
        shentsize = f.Unsigned(46, 2);
        shnum = f.Unsigned(48, 2);
    }
    if (!phoff || !shoff || !phentsize || !phnum || !shentsize || !shnum)
        return std::nullopt;
    l.phoff = *phoff;
    l.shoff = *shoff;
    l.phentsize = static_cast<uint32_t>(*phentsize);
    l.phnum = static_cast<uint32_t>(*phnum);
    l.shentsize = static_cast<uint32_t>(*shentsize);
    l.shnum = static_cast<uint32_t>(*shnum);
    return l;
}

// One area of notes: owner size, description size, type, then the owner and
// the description, each padded to `align` (4, or 8 in an area aligned so).
std::optional<TVersionStamp> ScanNotes(const QByteArray& area, bool bigEndian, uint64_t align)
{
    const quint64 pad = align == 8 ? 8 : 4;
    auto padded = [pad](quint64 n) { return (n + pad - 1) / pad * pad; };
    const Fields f(area, bigEndian);
    const QByteArray owner = QByteArray(kVersionNoteOwner) + '\0';
    quint64 pos = 0;
    while (f.Has(pos, 12)) {
        const uint64_t namesz = *f.Unsigned(pos, 4);
        const uint64_t descsz = *f.Unsigned(pos + 4, 4);
        const uint64_t type = *f.Unsigned(pos + 8, 4);
        const quint64 name = pos + 12;
        if (!f.Has(name, padded(namesz)))
            return std::nullopt;
        const quint64 desc = name + padded(namesz);
        if (!f.Has(desc, descsz))
            return std::nullopt;
        if (type == kVersionNoteType && namesz == static_cast<uint64_t>(owner.size())
            && f.Bytes(name, namesz) == owner && descsz >= 8) {
            TVersionStamp s;
            s.major = static_cast<uint16_t>(*f.Unsigned(desc, 2));
            s.minor = static_cast<uint16_t>(*f.Unsigned(desc + 2, 2));
            s.release = static_cast<uint16_t>(*f.Unsigned(desc + 4, 2));
            s.build = static_cast<uint16_t>(*f.Unsigned(desc + 6, 2));
            return s;
        }
        pos = desc + padded(descsz);
    }
    return std::nullopt;
}

// The search over an image reached through `read` (offset, count -> bytes;
// fewer bytes when the file is shorter).
std::optional<TVersionStamp> Search(const std::function<QByteArray(quint64, quint64)>& read)
{
    const QByteArray head = read(0, 64);
    const std::optional<ElfLayout> l = ReadHeader(head);
    if (!l)
        return std::nullopt;

    auto table = [&](uint64_t offset, uint32_t entSize, uint32_t count, uint32_t minEnt) -> QByteArray {
        const quint64 bytes = static_cast<quint64>(entSize) * count;
        if (offset == 0 || count == 0 || entSize < minEnt || bytes > kMaxTableBytes)
            return QByteArray();
        const QByteArray t = read(offset, bytes);
        return static_cast<quint64>(t.size()) == bytes ? t : QByteArray();
    };
    auto notesAt = [&](uint64_t offset, uint64_t size, uint64_t align) -> std::optional<TVersionStamp> {
        if (size == 0 || size > kMaxNoteAreaBytes)
            return std::nullopt;
        const QByteArray area = read(offset, size);
        if (static_cast<uint64_t>(area.size()) != size)
            return std::nullopt;
        return ScanNotes(area, l->bigEndian, align);
    };

    // Program headers: type at 0; offset, size and alignment at their places.
    const uint32_t phMin = l->is64 ? 56 : 32;
    const QByteArray ph = table(l->phoff, l->phentsize, l->phnum, phMin);
    if (!ph.isEmpty()) {
        const Fields f(ph, l->bigEndian);
        for (uint32_t i = 0; i < l->phnum; ++i) {
            const quint64 e = static_cast<quint64>(i) * l->phentsize;
            if (*f.Unsigned(e, 4) != kPtNote)
                continue;
            const uint64_t off = l->is64 ? *f.Unsigned(e + 8, 8) : *f.Unsigned(e + 4, 4);
            const uint64_t size = l->is64 ? *f.Unsigned(e + 32, 8) : *f.Unsigned(e + 16, 4);
            const uint64_t align = l->is64 ? *f.Unsigned(e + 48, 8) : *f.Unsigned(e + 28, 4);
            if (auto s = notesAt(off, size, align))
                return s;
        }
    }
    // Section headers, for a file whose notes are not in a segment.
    const uint32_t shMin = l->is64 ? 64 : 40;
    const QByteArray sh = table(l->shoff, l->shentsize, l->shnum, shMin);
    if (!sh.isEmpty()) {
        const Fields f(sh, l->bigEndian);
        for (uint32_t i = 0; i < l->shnum; ++i) {
            const quint64 e = static_cast<quint64>(i) * l->shentsize;
            if (*f.Unsigned(e + 4, 4) != kShtNote)
                continue;
            const uint64_t off = l->is64 ? *f.Unsigned(e + 24, 8) : *f.Unsigned(e + 16, 4);
            const uint64_t size = l->is64 ? *f.Unsigned(e + 32, 8) : *f.Unsigned(e + 20, 4);
            const uint64_t align = l->is64 ? *f.Unsigned(e + 48, 8) : *f.Unsigned(e + 32, 4);
            if (auto s = notesAt(off, size, align))
                return s;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<TVersionStamp> FindVersionStamp(const QByteArray& image)
{
    return Search([&image](quint64 offset, quint64 count) -> QByteArray {
        const quint64 size = static_cast<quint64>(image.size());
        if (offset >= size)
            return QByteArray();
        return image.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(std::min(count, size - offset)));
    });
}

StampRead ReadVersionStamp(const QString& path, TVersionStamp* stamp)
{
    const QFileInfo info(path);
    if (!info.exists())
        return StampRead::Missing;
    if (!info.isFile())
        return StampRead::NoStamp;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return StampRead::Unreadable;
    bool failed = false;
    const std::optional<TVersionStamp> s = Search([&](quint64 offset, quint64 count) -> QByteArray {
        if (offset > static_cast<quint64>(file.size()) || !file.seek(static_cast<qint64>(offset)))
            return QByteArray();
        QByteArray bytes = file.read(static_cast<qint64>(count));
        if (bytes.isNull() && file.error() != QFileDevice::NoError)
            failed = true;
        return bytes;
    });
    if (s) {
        if (stamp)
            *stamp = *s;
        return StampRead::Found;
    }
    return failed ? StampRead::Unreadable : StampRead::NoStamp;
}

} // namespace platform
