#pragma once
// A small read-only stream: what the package container and the module header
// reader need of a file. Positions are 64-bit and never clipped by Seek; a
// read at a negative position or at/after the end delivers nothing.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

namespace belvane {

class TStream {
public:
    enum Origin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

    virtual ~TStream() = default;
    virtual int64_t GetSize() = 0;
    // Reads up to `count` bytes at the position into `buffer` and advances
    // the position by what was delivered; returns that count (0 or more).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Moves the position (origin: soBeginning, soCurrent, soEnd); returns it.
    virtual int64_t Seek(int64_t offset, int origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }

protected:
    // The position after a seek, saturated instead of overflowing; an
    // unknown origin leaves it as it was.
    static int64_t SeekTarget(int64_t position, int64_t size, int64_t offset, int origin);
};

// A stream over bytes held in memory.
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray data) : m_data(std::move(data)) {}

    const QByteArray& Data() const { return m_data; }

    int64_t GetSize() override { return m_data.size(); }
    int32_t Read(void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

private:
    QByteArray m_data;
    int64_t m_position = 0;
};

// A stream over a local file, opened for reading.
class TFileStream final : public TStream {
public:
    explicit TFileStream(const QString& path);
    bool IsOpen() const { return m_file.isOpen(); }

    int64_t GetSize() override;
    int32_t Read(void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

private:
    QFile m_file;
    int64_t m_position = 0;
};

} // namespace belvane
