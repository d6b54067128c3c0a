/*
 * Keeps one cache file per dictionary. The file name is a character-shifted form of the bare name,
 * and the file's bytes are the 32-byte attribute block followed by the data, each run separately
 * through an exclusive-or keystream. Encode and Write produce such files, while ReadBlock,
 * ReadFile and Decode restore them, checking the size cap before anything else is trusted.
 * CheckData is a separate structural test of restored data that none of the readers applies
 * itself.
 */
#include "device/dict_cache.h"

#include "common/byte_order.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"

#include <QDir>
#include <cstring>

namespace velstra::dict_cache {

namespace {

// The scrambler and the name alphabet: the same in both starters.
constexpr uint32_t kScrambleSeed = 0x6D5A56A3u;
const QString kNameAlphabet = QStringLiteral("PKCEek_8JBcIyUDr9isQNnOz42G0FgL6HYpaum1Vlf5XwAdhMt-Sobv73WTxjZqR");

} // namespace

QString FolderName()
{
    return QStringLiteral("Dics");
}

bool IsSafeName(const QString& name)
{
    // An empty name is refused outright. Every other character must be an ASCII letter, digit,
    // underscore or hyphen.
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                        u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

QString FileName(const QString& bareName)
{
    QString out = bareName;
    for (QChar& c : out) {
        // indexOf finds the first occurrence. The modulo wraps the alphabet's last character
        // around to its first.
        const qsizetype i = kNameAlphabet.indexOf(c);
        if (i >= 0)
            c = kNameAlphabet.at((i + 1) % kNameAlphabet.size());
    }
    return out;
}

QString FilePath(const QString& folder, const QString& bareName)
{
    return platform::WithTrailingSlash(folder) + FileName(bareName);
}

void Scramble(uint8_t* buffer, size_t length)
{
    // Each call restarts from the seed, so the block and the data are each scrambled from the
    // start of the keystream. Decode must therefore split the file at exactly AttrSize before
    // restoring either part.
    uint32_t s = kScrambleSeed;
    for (size_t i = 0; i < length; ++i) {
        // The keystream byte is the exclusive-or of the state's four bytes, so applying the same
        // pass twice restores the input.
        buffer[i] ^= static_cast<uint8_t>(s ^ (s >> 8) ^ (s >> 16) ^ (s >> 24));
        // The state shifts right one bit per byte, and the exclusive-or of bits 0, 2, 6 and 7
        // becomes the new bit 31.
        const uint32_t fb = (s ^ (s >> 2) ^ (s >> 6) ^ (s >> 7)) & 1u;
        s = (s >> 1) | (fb << 31);
    }
}

QByteArray Encode(const uint8_t attr[AttrSize], const uint8_t* data, size_t length)
{
    QByteArray out(static_cast<qsizetype>(AttrSize + length), '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(p, attr, AttrSize);
    Scramble(p, AttrSize);
    // The copy is skipped for empty data, so a null data pointer is never handed to memcpy.
    if (length)
        std::memcpy(p + AttrSize, data, length);
    Scramble(p + AttrSize, length);
    return out;
}

bool Decode(const QByteArray& file, uint8_t attr[AttrSize], QByteArray& data)
{
    if (file.size() < static_cast<qsizetype>(AttrSize) || file.size() > static_cast<qsizetype>(AttrSize + MaxDataSize))
        return false;
    std::memcpy(attr, file.constData(), AttrSize);
    Scramble(attr, AttrSize);
    data = file.mid(AttrSize);
    Scramble(reinterpret_cast<uint8_t*>(data.data()), static_cast<size_t>(data.size()));
    return true;
}

bool CheckData(const uint8_t* data, size_t length, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    // The data need room for entry 0 and at least one more entry. Entry 0 is never tested as the
    // end entry.
    if (!data || length < 2 * EntrySize)
        return fail(QStringLiteral("no room for the entry table"));
    size_t end = 0;
    // The search stops at the last entry that fits wholly in the data. The first entry whose id is
    // EndId closes the table.
    for (size_t e = 1; (e + 1) * EntrySize <= length; ++e) {
        if (GetU32BE(data + e * EntrySize) == EndId) {
            end = e;
            break;
        }
    }
    if (end == 0)
        return fail(QStringLiteral("no end entry"));
    // Example: with the end entry at index 3, the table ends at byte 48. An offset of 47 fails,
    // and an offset equal to the data's length passes.
    const size_t tableEnd = (end + 1) * EntrySize;
    for (size_t e = 1; e < end; ++e) {
        const uint32_t off = GetU32BE(data + e * EntrySize + 8);
        if (off < tableEnd || off > length)
            return fail(QStringLiteral("entry %1 points outside the texts").arg(e));
    }
    return true;
}

ReadStatus ReadBlock(const QString& path, uint8_t attr[AttrSize])
{
    platform::SafeFile f;
    const platform::SafeFile::Status st = f.Open(path);
    // A file the opener refuses is reported the same way as no file at all.
    if (st == platform::SafeFile::Absent || st == platform::SafeFile::Refused)
        return ReadStatus::Absent;
    if (st != platform::SafeFile::Ok)
        return ReadStatus::ReadError;
    // The size is checked before any byte is read, so an oversized file yields TooLarge without
    // its block being touched.
    if (f.Size() > static_cast<qint64>(AttrSize + MaxDataSize))
        return ReadStatus::TooLarge;
    if (f.Read(attr, AttrSize) != static_cast<qint64>(AttrSize))
        return ReadStatus::ReadError;
    Scramble(attr, AttrSize);
    return ReadStatus::Ok;
}

ReadStatus ReadFile(const QString& path, uint8_t attr[AttrSize], QByteArray& data)
{
    platform::SafeFile f;
    const platform::SafeFile::Status st = f.Open(path);
    if (st == platform::SafeFile::Absent || st == platform::SafeFile::Refused)
        return ReadStatus::Absent;
    QByteArray file;
    if (st != platform::SafeFile::Ok || !f.ReadAll(&file, static_cast<qint64>(AttrSize + MaxDataSize)))
        return ReadStatus::ReadError;
    if (file.size() > static_cast<qsizetype>(AttrSize + MaxDataSize))
        return ReadStatus::TooLarge;
    // With the size already capped, Decode can only fail here on a file shorter than the attribute
    // block.
    if (!Decode(file, attr, data))
        return ReadStatus::ReadError;
    return ReadStatus::Ok;
}

bool Write(const QString& path, const uint8_t attr[AttrSize], const QByteArray& data, QString* why)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The folder part is created only when the slash is not the first character. mkpath's result
    // is not checked, so a folder that cannot be made shows up as a failed write.
    if (slash > 0)
        QDir().mkpath(path.left(slash));
    const QByteArray bytes = Encode(attr, reinterpret_cast<const uint8_t*>(data.constData()),
                                    static_cast<size_t>(data.size()));
    const platform::ReasonsForLog forLog;
    return platform::WriteFileAtomic(path, bytes, why);
}

} // namespace velstra::dict_cache
