#pragma once
// The package container of the module update server: a file of named
// records, each with its own data area. The record table and the record data
// are scrambled; CCABLib undoes both on the fly and, once a record is
// selected, reads as a stream over that record's data.
//
// Layout (32-bit little-endian numbers, offsets from the container's start):
//   header, 256 bytes: name[232] (zero-terminated), record count (signed,
//     0..10000) at 232, data base offset at 236, table scramble word at 248;
//   record table from 256: count x 256 bytes, every 32-bit word combined with
//     the table scramble word and with the table constant;
//   record, 256 bytes: name[232], data size at 232, data offset (relative to
//     the data base offset) at 236, data key (4 bytes) at 248.
// Data byte p of a record is combined with key byte p mod 4.
#include "belvane/MessageSink.h"
#include "belvane/Stream.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <memory>
#include <vector>

namespace belvane {

// The table constant of the suite's containers. Reader, writer and the
// simulator's update server take it from their caller; this is the default
// of the setting that supplies it.
inline constexpr uint16_t DefaultCabTableConstant = 0x5A3C;

inline constexpr int CabHeaderSize = 256;
inline constexpr int CabRecordSize = 256;
inline constexpr int CabNameSize = 232;
inline constexpr int CabMaxRecords = 10000;

struct CabRecord {
    QByteArray Name;  // 8-bit, as stored ("Moduly\P0012.bin")
    uint32_t Size = 0;
    uint32_t Offset = 0;  // relative to the data base offset
    std::array<uint8_t, 4> Key{};

    QString NameText() const;  // the name converted from the 8-bit code page
};

// Pattern match on 8-bit names, case-sensitive: "?" is any one character,
// "*" any run (the empty one too); the whole name must be consumed.
bool CabNameMatches(const QByteArray& pattern, const QByteArray& name);

class CCABLib final : public TStream {
public:
    explicit CCABLib(uint16_t tableConstant, MessageSink sink = {});
    ~CCABLib() override = default;

    CCABLib(const CCABLib&) = delete;
    CCABLib& operator=(const CCABLib&) = delete;

    // Takes `stream` (holding the container from its position 0) whatever the
    // outcome. Returns the table bytes read (count x 256), or -1 when the
    // header is refused: too many records (the box of text 196), or a header
    // or table the stream does not hold whole (logged). A refused container
    // has no records.
    int32_t Open(std::unique_ptr<TStream> stream);

    // From record `index` on, the first whose name matches `pattern`; sets
    // `index` to its number. Nothing (index unchanged) when none matches.
    const CabRecord* FindNext(int& index, const QByteArray& pattern) const;
    const CabRecord* FindNext(int& index, const QString& pattern) const;

    // Makes `record` current at position 0; -1 without a source stream or record.
    int SelectRecord(const CabRecord* record);

    // The stream over the current record's data.
    int64_t GetSize() override;
    int32_t Read(void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

    QString Name() const { return m_name; }
    int RecordCount() const { return m_count; }  // -1 until a container was opened
    const std::vector<CabRecord>& Records() const { return m_records; }

private:
    void Refuse(const QString& logLine);

    uint16_t m_tableConstant;
    MessageSink m_sink;
    const CabRecord* m_current = nullptr;
    int64_t m_position = 0;
    QString m_name;
    std::unique_ptr<TStream> m_source;
    std::vector<CabRecord> m_records;
    uint32_t m_dataBase = 0;
    int m_count = -1;
};

// Writer of the same format, for tests and the simulator.
struct CabEntry {
    QByteArray Name;  // 8-bit; cut to 231 bytes
    QByteArray Data;
    std::array<uint8_t, 4> Key{};
};

struct CabBuild {
    QByteArray Name;  // 8-bit; cut to 231 bytes
    uint32_t TableScramble = 0;
    std::vector<CabEntry> Records;
};

// The container bytes: header, scrambled table, then every record's
// scrambled data one after another (data base offset = end of the table).
QByteArray BuildCab(const CabBuild& build, uint16_t tableConstant);

} // namespace belvane
