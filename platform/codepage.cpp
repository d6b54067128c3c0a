#include "platform/codepage.h"
#include <QHash>
#include <array>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace platform {

namespace {

struct Cp1250Tables {
    std::array<char16_t, 256> decode{};
    QHash<char16_t, unsigned char> encode;
};

// The tables are built once through iconv and then only read.
const Cp1250Tables& Tables()
{
    static const Cp1250Tables tables = [] {
        Cp1250Tables t;
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1250");
        for (int i = 0; i < 256; ++i) {
            t.decode[i] = i < 0x80 ? static_cast<char16_t>(i) : u'?';
            if (i < 0x80 || cd == reinterpret_cast<iconv_t>(-1))
                continue;
            char in = static_cast<char>(i);
            char out[4] = {};
            char* inp = &in;
            char* outp = out;
            size_t inLeft = 1, outLeft = sizeof(out);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && outLeft == 2) {
                t.decode[i] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                    (static_cast<unsigned char>(out[1]) << 8));
            }
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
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
        if (u < 0x80) {
            out.append(static_cast<char>(u));
            continue;
        }
        const auto it = t.encode.constFind(u);
        out.append(it == t.encode.constEnd() ? '?' : static_cast<char>(*it));
    }
    return out;
}

bool HasUtf8Mark(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

QString FromFileText(const char* data, qsizetype len, bool utf8)
{
    return utf8 ? QString::fromUtf8(data, len) : FromCp1250(data, len);
}

QString FromFileText(const QByteArray& bytes)
{
    if (HasUtf8Mark(bytes))
        return QString::fromUtf8(bytes.constData() + Utf8MarkSize, bytes.size() - Utf8MarkSize);
    return FromCp1250(bytes);
}

QString FixedFieldText(const unsigned char* field, size_t size)
{
    size_t n = 0;
    while (n < size && field[n] != 0)
        ++n;
    return FromCp1250(reinterpret_cast<const char*>(field), static_cast<qsizetype>(n));
}

} // namespace platform
