/*
 * Reads the package container format described in the header. Open loads the whole record table
 * into memory and unscrambles it. FindNext walks the records by wildcard name, and SelectRecord
 * makes one current so that GetSize, Seek and Read act as a stream over its data, unscrambling
 * bytes as they are read. A refused or failed Open leaves no records and a count of -1. Record
 * pointers point into m_records, which the next Open clears, so they are valid only until then.
 * BuildCab writes the same layout using the same XOR steps, so its output reads back through this
 * class.
 */
#include "belvane/CABLib.h"

#include "belvane/Lang.h"
#include "common/byte_order.h"
#include "platform/codepage.h"
#include "platform/debuglog.h"

#include <algorithm>

namespace belvane {

using velstra::GetU32LE;
using velstra::PutU32LE;

QString CabRecord::NameText() const
{
    return platform::FromCp1250(Name);
}

namespace {

QByteArray FieldBytes(const uint8_t* field, int size)
{
    // Stops at the first zero byte; a field with no terminator yields all size bytes.
    int n = 0;
    while (n < size && field[n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char*>(field), n);
}

// Reads exactly `count` bytes or reports false.
bool ReadWhole(TStream& s, uint8_t* buffer, int64_t count)
{
    // Read may return fewer bytes than asked, so this loops. Each request is capped at 2^30 bytes
    // to fit int32_t, and a zero or negative read ends with false.
    while (count > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
        const int32_t got = s.Read(buffer, chunk);
        if (got <= 0)
            return false;
        buffer += got;
        count -= got;
    }
    return true;
}

} // namespace

bool CabNameMatches(const QByteArray& pattern, const QByteArray& name)
{
    // Greedy matching that backtracks to the last "*". Example: pattern "a*c" against "abc": the
    // star first takes nothing, "c" fails against "b", so the star takes "b" and "c" then matches.
    qsizetype p = 0, n = 0;
    qsizetype starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Records the pattern position after the star and the name position where the star's
            // run begins.
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // back to the last "*": let it take one character more
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars may match an empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

CCABLib::CCABLib(uint16_t tableConstant, MessageSink sink)
    : m_tableConstant(tableConstant), m_sink(std::move(sink))
{
}

void CCABLib::Refuse(const QString& logLine)
{
    // m_source is kept, but with m_count at -1 FindNext finds nothing, and with no current record
    // Read returns 0.
    platform::DebugLog(logLine);
    m_records.clear();
    m_current = nullptr;
    m_position = 0;
    m_count = -1;
    m_dataBase = 0;
}

int32_t CCABLib::Open(std::unique_ptr<TStream> stream)
{
    // The stream is taken before any check, so the reader owns it whatever the outcome.
    m_source = std::move(stream);
    m_current = nullptr;
    m_position = 0;
    m_records.clear();
    m_count = -1;
    m_name.clear();
    if (!m_source) {
        Refuse(QStringLiteral("CAB: no stream"));
        return -1;
    }

    uint8_t header[CabHeaderSize];
    m_source->Seek(0, soBeginning);
    // The size check comes first, so a short stream is refused without reading.
    if (m_source->GetSize() < CabHeaderSize || !ReadWhole(*m_source, header, CabHeaderSize)) {
        Refuse(QStringLiteral("CAB: header cut short (%1 bytes)").arg(m_source->GetSize()));
        return -1;
    }
    m_name = platform::FixedFieldText(header, CabNameSize);
    // Read as signed: a stored value with its top bit set becomes negative and is refused.
    const int32_t count = static_cast<int32_t>(GetU32LE(header + 232));
    if (count < 0 || count > CabMaxRecords) {
        const QString text = GetLangText(196);
        Refuse(QStringLiteral("CAB: %1 (%2)").arg(text).arg(count));
        if (m_sink)
            m_sink(QString::fromLatin1(WizardCaption), text);
        return -1;
    }
    // Computed in 64 bits; at most 10000 x 256 = 2,560,000 bytes.
    const int64_t tableBytes = int64_t(count) * CabRecordSize;
    if (m_source->GetSize() - CabHeaderSize < tableBytes) {
        Refuse(QStringLiteral("CAB: record table cut short (%1 records, %2 bytes)").arg(count).arg(m_source->GetSize()));
        return -1;
    }
    std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
    if (!ReadWhole(*m_source, table.data(), tableBytes)) {
        Refuse(QStringLiteral("CAB: record table cut short (%1 records)").arg(count));
        return -1;
    }
    // The stored word XOR the table constant gives the word that undoes the table scrambling. XOR
    // is its own inverse, so BuildCab applies the same step.
    const uint32_t scramble = GetU32LE(header + 248) ^ m_tableConstant;
    m_records.reserve(static_cast<size_t>(count) + 10);
    for (int i = 0; i < count; ++i) {
        uint8_t rec[CabRecordSize];
        const uint8_t* src = table.data() + size_t(i) * CabRecordSize;
        for (int w = 0; w < CabRecordSize; w += 4)
            PutU32LE(rec + w, GetU32LE(src + w) ^ scramble);
        CabRecord r;
        r.Name = FieldBytes(rec, CabNameSize);
        r.Size = GetU32LE(rec + 232);
        r.Offset = GetU32LE(rec + 236);
        // The key is taken from the unscrambled record, at bytes 248 to 251.
        std::copy(rec + 248, rec + 252, r.Key.begin());
        m_records.push_back(std::move(r));
    }
    // The data base offset sits in the unscrambled header.
    m_dataBase = GetU32LE(header + 236);
    m_count = count;
    return static_cast<int32_t>(tableBytes);
}

const CabRecord* CCABLib::FindNext(int& index, const QByteArray& pattern) const
{
    if (!m_source || m_count <= 0)
        return nullptr;
    // A negative index starts at 0. The returned index is the match itself, so a caller must step
    // past it to find the next one.
    for (int i = std::max(index, 0); i < m_count; ++i) {
        if (CabNameMatches(pattern, m_records[size_t(i)].Name)) {
            index = i;
            return &m_records[size_t(i)];
        }
    }
    return nullptr;
}

const CabRecord* CCABLib::FindNext(int& index, const QString& pattern) const
{
    return FindNext(index, platform::ToCp1250(pattern));
}

int CCABLib::SelectRecord(const CabRecord* record)
{
    if (!m_source || !record)
        return -1;
    m_current = record;
    m_position = 0;
    return 0;
}

int64_t CCABLib::GetSize()
{
    return m_current ? int64_t(m_current->Size) : 0;
}

int64_t CCABLib::Seek(int64_t offset, int origin)
{
    // Positions are measured against the current record's size, which is 0 when no record is
    // selected.
    m_position = SeekTarget(m_position, GetSize(), offset, origin);
    return m_position;
}

int32_t CCABLib::Read(void* buffer, int32_t count)
{
    if (!m_current || !m_source || !buffer || count <= 0)
        return 0;
    const int64_t size = m_current->Size;
    if (m_position < 0 || m_position >= size)
        return 0;
    int64_t n = std::min<int64_t>(count, size - m_position);
    // Offsets added in 64 bits; only the bytes the container holds are read.
    const int64_t start = int64_t(m_dataBase) + int64_t(m_current->Offset) + m_position;
    // A record that claims more bytes than the container holds is cut to what the container has.
    const int64_t available = m_source->GetSize() - start;
    if (available <= 0)
        return 0;
    n = std::min(n, available);
    if (m_source->Seek(start, soBeginning) != start)
        return 0;
    const int32_t got = m_source->Read(buffer, static_cast<int32_t>(n));
    if (got <= 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < got; ++i)
        bytes[i] ^= m_current->Key[size_t((m_position + i) & 3)];
    m_position += got;
    return got;
}

QByteArray BuildCab(const CabBuild& build, uint16_t tableConstant)
{
    const int count = static_cast<int>(build.Records.size());
    const int64_t tableEnd = CabHeaderSize + int64_t(count) * CabRecordSize;
    // Header and table start zeroed, so names cut to CabNameSize - 1 bytes always keep a
    // terminator.
    QByteArray out(tableEnd, '\0');
    auto* base = reinterpret_cast<uint8_t*>(out.data());
    const QByteArray name = build.Name.left(CabNameSize - 1);
    std::copy(name.begin(), name.end(), base);
    PutU32LE(base + 232, static_cast<uint32_t>(count));
    // The data base offset is the end of the table; record offsets count from there.
    PutU32LE(base + 236, static_cast<uint32_t>(tableEnd));
    PutU32LE(base + 248, build.TableScramble);
    const uint32_t scramble = build.TableScramble ^ tableConstant;

    uint32_t dataOffset = 0;
    QByteArray data;
    for (int i = 0; i < count; ++i) {
        const CabEntry& e = build.Records[size_t(i)];
        uint8_t* rec = base + CabHeaderSize + int64_t(i) * CabRecordSize;
        const QByteArray recName = e.Name.left(CabNameSize - 1);
        std::copy(recName.begin(), recName.end(), rec);
        PutU32LE(rec + 232, static_cast<uint32_t>(e.Data.size()));
        PutU32LE(rec + 236, dataOffset);
        std::copy(e.Key.begin(), e.Key.end(), rec + 248);
        // Scrambled only after all of the record's fields are written.
        for (int w = 0; w < CabRecordSize; w += 4)
            PutU32LE(rec + w, GetU32LE(rec + w) ^ scramble);
        QByteArray d = e.Data;
        for (qsizetype p = 0; p < d.size(); ++p)
            d[p] = static_cast<char>(static_cast<uint8_t>(d[p]) ^ e.Key[size_t(p & 3)]);
        data += d;
        dataOffset += static_cast<uint32_t>(e.Data.size());
    }
    out += data;
    return out;
}

} // namespace belvane
