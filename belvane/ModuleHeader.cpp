/*
 * Reads and writes the header block of device software module files. ReadModuleHeader checks the
 * 8-byte prefix to learn the file's byte order, follows the header offset and checks the "ZV2P"
 * signature. It then turns the fields of the header's kind into a tWin_Mdesc and appends it to the
 * caller's list. BuildModuleFile writes the same fields at the same offsets, so the files it
 * builds can be parsed by ReadModuleHeader. Texts pass through the CP1250 helpers in both
 * directions.
 */
#include "belvane/ModuleHeader.h"

#include "belvane/Lang.h"
#include "common/byte_order.h"
#include "platform/codepage.h"
#include "platform/debuglog.h"

#include <algorithm>

namespace belvane {

using velstra::GetU16;
using velstra::GetU16LE;
using velstra::GetU32;
using velstra::PutU16;
using velstra::PutU32;

namespace {

QString Field(const uint8_t* header, int offset, int size)
{
    // Reads a fixed-size text field that starts at offset within the header.
    return platform::FixedFieldText(header + offset, static_cast<size_t>(size));
}

void PutText(uint8_t* header, int offset, int size, const QString& text)
{
    // Cutting to size-1 bytes keeps the field's last byte zero in the zero-filled buffer. A
    // 12-byte name in a 10-byte slot keeps 9 bytes plus the terminator.
    const QByteArray bytes = platform::ToCp1250(text).left(size - 1);
    std::copy(bytes.begin(), bytes.end(), header + offset);
}

// Split at the last folder separator.
qsizetype LastSeparator(const QString& name)
{
    // Both separators count. With neither, the result is -1, so the whole name becomes the file
    // name and no folder is set.
    return std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
}

} // namespace

int ReadModuleHeader(tWin_MdescArray& descriptors, TStream* stream, const QString& name, bool local,
                     const MessageSink& sink)
{
    if (!stream)
        return 0;
    uint8_t prefix[8];
    if (stream->Read(prefix, 8) != 8)
        return 0;
    const uint16_t w0 = GetU16LE(prefix), w1 = GetU16LE(prefix + 2);
    bool big;
    // The mark is read as two little-endian halves. A file written little-endian shows 0x4A52 then
    // 0x25A4; a big-endian one shows each half byte-swapped and the two in swapped order.
    if (w0 == 0x4A52 && w1 == 0x25A4)
        big = false;
    else if (w0 == 0xA425 && w1 == 0x524A)
        big = true;
    else
        return 0;

    // Bit 31 is masked off, so the offset is a non-negative 31-bit value.
    const int64_t offset = GetU32(prefix + 4, big) & 0x7FFFFFFFu;
    const int64_t size = stream->GetSize();
    if (offset >= size)
        return 0;
    // A header cut short by the end of the stream is read as far as it goes, and the rest of h
    // stays zero. A header that starts 100 bytes before the end leaves bytes 100 to 801 zero.
    const int64_t length = std::min<int64_t>(ModuleHeaderSize, size - offset);
    uint8_t h[ModuleHeaderSize] = {};
    if (stream->Seek(offset, TStream::soBeginning) != offset)
        return 0;
    int64_t have = 0;
    while (have < length) {
        const int32_t got = stream->Read(h + have, static_cast<int32_t>(length - have));
        if (got <= 0)
            break;  // what the stream does not deliver counts as zero
        have += got;
    }
    // The signature follows the 16-bit kind; when it is missing nothing is appended.
    if (h[2] != 'Z' || h[3] != 'V' || h[4] != '2' || h[5] != 'P')
        return 0;

    tWin_Mdesc d;
    d.Kind = GetU16(h, big);
    d.Number = GetU32(h + 6, big);
    d.Name = Field(h, 10, 108);
    d.Type = GetU16(h + 118, big);
    // The local flag wins over the type. Otherwise type 2 gets MdescType2 and every other type
    // gets MdescOrdinary.
    d.Flags = local ? MdescLocal : (d.Type == 2 ? MdescType2 : MdescOrdinary);
    const qsizetype sep = LastSeparator(name);
    d.FileName = name.mid(sep + 1);
    if (local && sep >= 0)
        d.LocalFolder = name.left(sep + 1);

    // Kind 2 has four named slots. Only the non-empty ones are copied, packed to the front and
    // followed by an mfcEnd entry, so an empty first dictionary puts the second one at index 0.
    if (d.Kind == 2) {
        struct Slot { int offset, size; uint32_t cls; };
        const Slot slots[] = {{120, 10, mfcDictionary}, {130, 10, mfcDictionary},
                              {140, 15, mfcAutoProcedure}, {155, 15, mfcMenu}};
        size_t n = 0;
        for (const Slot& s : slots) {
            const QString file = Field(h, s.offset, s.size);
            if (!file.isEmpty())
                d.Files[n++] = {s.cls, file};
        }
        d.Files[n] = {mfcEnd, QString()};
        d.Value16 = GetU16(h + 170, big);
        d.Value32 = GetU32(h + 172, big);
    } else if (d.Kind == 3) {
        // Kind 3 copies all 32 class/name pairs as they stand, empty ones included.
        for (int i = 0; i < ModuleFileCount; ++i) {
            const int at = 130 + 20 * i;
            d.Files[size_t(i)] = {GetU32(h + at, big), Field(h, at + 4, 16)};
        }
        d.Value16 = GetU16(h + 124, big);
        d.Value32 = GetU32(h + 126, big);
        d.Text1 = Field(h, 770, 16);
        d.Text2 = Field(h, 786, 16);
    } else {
        // An unknown kind is reported with language text 197, whose %04d and %d get the module
        // number and the kind. The descriptor is still appended, with no files or values.
        QString text = GetLangText(197);
        text.replace(QLatin1String("%04d"), QStringLiteral("%1").arg(d.Number, 4, 10, QLatin1Char('0')));
        text.replace(QLatin1String("%d"), QString::number(d.Kind));
        platform::DebugLog(QStringLiteral("Module header: ") + text);
        if (sink)
            sink(QString::fromLatin1(WizardCaption), text);
    }
    d.Reserved1 = 0;
    d.Reserved2 = 0;
    descriptors.push_back(std::move(d));
    return 1;
}

QByteArray BuildModuleFile(const ModuleHeaderFields& f, bool big, uint32_t headerOffset, const QByteArray& body)
{
    // Bit 31 is dropped, as the reader also drops it, and the offset is raised to at least 8 so
    // the header never overlaps the prefix.
    headerOffset = std::max<uint32_t>(headerOffset & 0x7FFFFFFFu, 8);
    // The all-zero buffer fills the gap before the header and ends every text field.
    QByteArray out(qsizetype(headerOffset) + ModuleHeaderSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    PutU32(p, ModuleByteOrderMark, big);
    PutU32(p + 4, headerOffset, big);
    uint8_t* h = p + headerOffset;
    PutU16(h, f.Kind, big);
    h[2] = 'Z'; h[3] = 'V'; h[4] = '2'; h[5] = 'P';
    PutU32(h + 6, f.Number, big);
    PutText(h, 10, 108, f.Name);
    PutU16(h + 118, f.Type, big);
    if (f.Kind == 2) {
        PutText(h, 120, 10, f.Dictionary1);
        PutText(h, 130, 10, f.Dictionary2);
        PutText(h, 140, 15, f.AutoProcedure);
        PutText(h, 155, 15, f.Menu);
        PutU16(h + 170, f.Value16, big);
        PutU32(h + 172, f.Value32, big);
    } else if (f.Kind == 3) {
        PutU16(h + 124, f.Value16, big);
        PutU32(h + 126, f.Value32, big);
        for (int i = 0; i < ModuleFileCount; ++i) {
            const int at = 130 + 20 * i;
            PutU32(h + at, f.Files[size_t(i)].Class, big);
            PutText(h, at + 4, 16, f.Files[size_t(i)].Name);
        }
        PutText(h, 770, 16, f.Text1);
        PutText(h, 786, 16, f.Text2);
    }
    // The body follows directly after the 802-byte header.
    out += body;
    return out;
}

} // namespace belvane
