/*
 * Converts text between QString and the single-byte code page through two tables built once from
 * iconv, and tells which form a file's text takes. Decoding maps each byte through a 256-entry
 * table. Encoding looks each UTF-16 unit up in a hash built from that table's upper half.
 * FitsCp1250 uses the same hash to say whether encoding would lose nothing. Text that starts with
 * the UTF-8 mark is read as UTF-8 when the rest is valid UTF-8, and through the code page
 * otherwise.
 */
#include "platform/codepage.h"
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace platform {

namespace {

// The decode array is indexed by byte value. The encode hash maps back only bytes from 0x80 up
// that decoded to something other than '?'.
struct Cp1250Tables {
    std::array<char16_t, 256> decode{};
    QHash<char16_t, unsigned char> encode;
};

// The bytes the code page gives no letter. They stand for the control
// characters of the same number, as the original platform's own conversion
// has them, so that no byte is lost between a file and the program.
constexpr std::array<unsigned char, 5> kUnassigned = {0x81, 0x83, 0x88, 0x90, 0x98};

bool Unassigned(int byte)
{
    return std::find(kUnassigned.begin(), kUnassigned.end(), byte) != kUnassigned.end();
}

// The tables are built once through iconv and then only read.
const Cp1250Tables& Tables()
{
    static const Cp1250Tables tables = [] {
        Cp1250Tables t;
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1250");
        for (int i = 0; i < 256; ++i) {
            if (i < 0x80 || Unassigned(i)) {
                t.decode[i] = static_cast<char16_t>(i);
                continue;
            }
            t.decode[i] = u'?';
            // When iconv cannot be opened, every other upper byte stays '?', so ToCp1250 writes
            // '?' for those letters.
            if (cd == reinterpret_cast<iconv_t>(-1))
                continue;
            char in = static_cast<char>(i);
            char out[4] = {};
            char* inp = &in;
            char* outp = out;
            size_t inLeft = 1, outLeft = sizeof(out);
            // Only a result of exactly one UTF-16 unit is kept: 2 of the 4 output bytes left means
            // 2 were written, read little-endian. A failure leaves '?'.
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 2) {
                t.decode[i] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                    (static_cast<unsigned char>(out[1]) << 8));
            }
            // Resets the conversion state, so a failed byte cannot affect the next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
        // A byte that really decodes to '?' is 0x3F, below 0x80, so skipping '?' here drops only
        // bytes that could not be decoded.
        for (int i = 0x80; i < 256; ++i) {
            if (t.decode[i] != u'?')
                t.encode.insert(t.decode[i], static_cast<unsigned char>(i));
        }
        return t;
    }();
    return tables;
}

} // namespace

QString FromCp1250(const char* data, qsizetype len)
{
    const auto& t = Tables();
    QString out;
    // The result has exactly len characters, one per byte; a zero byte becomes U+0000.
    out.resize(len);
    for (qsizetype i = 0; i < len; ++i)
        out[i] = QChar(t.decode[static_cast<unsigned char>(data[i])]);
    return out;
}

QString FromCp1250(const QByteArray& bytes)
{
    return FromCp1250(bytes.constData(), bytes.size());
}

QByteArray ToCp1250(const QString& text)
{
    const auto& t = Tables();
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII passes unchanged. Each unit without a byte, including each half of a surrogate
        // pair, becomes a single '?'.
        if (u < 0x80) {
            out.append(static_cast<char>(u));
            continue;
        }
        const auto it = t.encode.constFind(u);
        out.append(it == t.encode.constEnd() ? '?' : static_cast<char>(*it));
    }
    return out;
}

bool FitsCp1250(const QString& text)
{
    const auto& t = Tables();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80 || t.encode.contains(u))
            continue;
        // A full pair ends the check with false. A lone half is skipped, so it alone does not make
        // the text unfit.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            return false;   // a character outside the BMP
        if (QChar::isSurrogate(u))
            continue;       // half of a pair alone
        return false;
    }
    return true;
}

bool HasUtf8Mark(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

bool IsValidUtf8(const char* data, qsizetype len)
{
    // Stateless: the bytes are judged alone, with no state carried over from an earlier call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when its result is taken, not before.
    const QString text = utf8.decode(QByteArrayView(data, len));
    return !utf8.hasError();
}

FileTextForm FileTextFormOf(const QByteArray& bytes)
{
    FileTextForm form;
    if (!HasUtf8Mark(bytes))
        return form;
    form.start = Utf8MarkSize;
    // When the mark is present but the rest is invalid, start still skips the mark and utf8 is
    // false, so the rest is read through the code page.
    form.utf8 = IsValidUtf8(bytes.constData() + Utf8MarkSize, bytes.size() - Utf8MarkSize);
    return form;
}

QString FromFileText(const char* data, qsizetype len, bool utf8)
{
    return utf8 ? QString::fromUtf8(data, len) : FromCp1250(data, len);
}

QString FromFileText(const QByteArray& bytes)
{
    const FileTextForm form = FileTextFormOf(bytes);
    return FromFileText(bytes.constData() + form.start, bytes.size() - form.start, form.utf8);
}

QString FixedFieldText(const unsigned char* field, size_t size)
{
    size_t n = 0;
    // The field ends at its first zero byte or at size. For example, "AB\0C" with size 4 gives two
    // bytes.
    while (n < size && field[n] != 0)
        ++n;
    return FromCp1250(reinterpret_cast<const char*>(field), static_cast<qsizetype>(n));
}

} // namespace platform
