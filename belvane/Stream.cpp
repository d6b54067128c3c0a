/*
 * Gives an in-memory and a file-backed read-only stream each its own 64-bit position. Both Seek
 * methods go through the shared SeekTarget, which only computes a position, and Read copies from
 * that position and advances it.
 */
#include "belvane/Stream.h"

#include <cstring>
#include <limits>

namespace belvane {

// Example: position 10, size 100, offset -5 from soEnd gives 95; offset 5 from soCurrent at the
// largest int64 value saturates at that value.
int64_t TStream::SeekTarget(int64_t position, int64_t size, int64_t offset, int origin)
{
    int64_t base = 0;
    switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = position; break;
    case soEnd: base = size; break;
    default: return position;
    }
    int64_t result = 0;
    if (__builtin_add_overflow(base, offset, &result))
        result = offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count)
{
    const int64_t size = m_data.size();
    if (!buffer || count <= 0 || m_position < 0 || m_position >= size)
        return 0;
    const int64_t n = std::min<int64_t>(count, size - m_position);
    std::memcpy(buffer, m_data.constData() + m_position, static_cast<size_t>(n));
    m_position += n;
    return static_cast<int32_t>(n);
}

int64_t TMemoryStream::Seek(int64_t offset, int origin)
{
    m_position = SeekTarget(m_position, m_data.size(), offset, origin);
    return m_position;
}

TFileStream::TFileStream(const QString& path) : m_file(path)
{
    // A failed open leaves the file closed, so GetSize reads 0 and every Read delivers nothing.
    m_file.open(QIODevice::ReadOnly);
}

int64_t TFileStream::GetSize()
{
    return m_file.isOpen() ? m_file.size() : 0;
}

int32_t TFileStream::Read(void* buffer, int32_t count)
{
    if (!buffer || count <= 0 || !m_file.isOpen() || m_position < 0 || m_position >= m_file.size())
        return 0;
    // The QFile is positioned before every read because Seek only records m_position.
    if (!m_file.seek(m_position))
        return 0;
    const qint64 got = m_file.read(static_cast<char*>(buffer), count);
    if (got <= 0)
        return 0;
    m_position += got;
    return static_cast<int32_t>(got);
}

int64_t TFileStream::Seek(int64_t offset, int origin)
{
    m_position = SeekTarget(m_position, GetSize(), offset, origin);
    return m_position;
}

} // namespace belvane
