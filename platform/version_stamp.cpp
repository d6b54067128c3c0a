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
// e_shoff follows e_phoff; e_phentsize, e_phnum, e_shentsize and e_shnum
// follow each other.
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
    const int width = l.is64 ? 8 : 4;
    const quint64 phoffAt = l.is64 ? 32 : 28;
    const quint64 sizesAt = l.is64 ? 54 : 42;
    const auto phoff = f.Unsigned(phoffAt, width);
    const auto shoff = f.Unsigned(phoffAt + width, width);
    const auto phentsize = f.Unsigned(sizesAt, 2);
    const auto phnum = f.Unsigned(sizesAt + 2, 2);
    const auto shentsize = f.Unsigned(sizesAt + 4, 2);
    const auto shnum = f.Unsigned(sizesAt + 6, 2);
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

// Where the entries of a header table keep their type (4 bytes) and the
// offset, size and alignment of what they describe (a word of the class).
struct TableFields {
    uint32_t minEntry;
    uint32_t noteType;
    quint64 type, offset, size, align;
};
// Program headers and section headers, [0] of a 32-bit file, [1] of a 64-bit one.
constexpr TableFields kProgramHeaders[2] = {
    {.minEntry = 32, .noteType = kPtNote, .type = 0, .offset = 4, .size = 16, .align = 28},
    {.minEntry = 56, .noteType = kPtNote, .type = 0, .offset = 8, .size = 32, .align = 48},
};
constexpr TableFields kSectionHeaders[2] = {
    {.minEntry = 40, .noteType = kShtNote, .type = 4, .offset = 16, .size = 20, .align = 32},
    {.minEntry = 64, .noteType = kShtNote, .type = 4, .offset = 24, .size = 32, .align = 48},
};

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

    auto notesAt = [&](uint64_t offset, uint64_t size, uint64_t align) -> std::optional<TVersionStamp> {
        if (size == 0 || size > kMaxNoteAreaBytes)
            return std::nullopt;
        const QByteArray area = read(offset, size);
        if (static_cast<uint64_t>(area.size()) != size)
            return std::nullopt;
        return ScanNotes(area, l->bigEndian, align);
    };
    // The note areas one header table points at.
    auto scanTable = [&](uint64_t offset, uint32_t entSize, uint32_t count,
                         const TableFields& t) -> std::optional<TVersionStamp> {
        const quint64 bytes = static_cast<quint64>(entSize) * count;
        if (offset == 0 || count == 0 || entSize < t.minEntry || bytes > kMaxTableBytes)
            return std::nullopt;
        const QByteArray table = read(offset, bytes);
        if (static_cast<quint64>(table.size()) != bytes)
            return std::nullopt;
        const Fields f(table, l->bigEndian);
        const int width = l->is64 ? 8 : 4;
        for (uint32_t i = 0; i < count; ++i) {
            const quint64 e = static_cast<quint64>(i) * entSize;
            if (*f.Unsigned(e + t.type, 4) != t.noteType)
                continue;
            if (auto s = notesAt(*f.Unsigned(e + t.offset, width), *f.Unsigned(e + t.size, width),
                                 *f.Unsigned(e + t.align, width)))
                return s;
        }
        return std::nullopt;
    };

    if (auto s = scanTable(l->phoff, l->phentsize, l->phnum, kProgramHeaders[l->is64]))
        return s;
    // Section headers, for a file whose notes are not in a segment.
    return scanTable(l->shoff, l->shentsize, l->shnum, kSectionHeaders[l->is64]);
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
