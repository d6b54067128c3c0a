#pragma once
// The dictionary cache both starters share: one file per dictionary in the
// "Dics" folder under the Starter folder, named by the cache-name transform
// of the bare dictionary name. A file holds the device's 32-byte attribute
// block and then the dictionary data, each passed through the cache
// scrambler (a separate pass each). The scrambler's seed and taps and the
// name alphabet are one fixed choice: changing them orphans every cache.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace velstra::dict_cache {

constexpr size_t AttrSize = 32;            // the attribute block (reply of request 68)
constexpr uint32_t MaxDataSize = 0x300000; // the largest dictionary data
constexpr size_t EntrySize = 12;           // one entry of the data's table
constexpr uint32_t EndId = 0xFFFFFFFFu;    // the id of the entry that ends the table

// The cache folder's name under the Starter folder.
QString FolderName();

// A bare dictionary name that may become a cache file name: letters, digits,
// '_' and '-' only (so never a path, "..", a drive or a control character).
bool IsSafeName(const QString& name);

// The cache-name transform: each character found in the fixed 64-character
// alphabet becomes the one after its first occurrence; others stay.
QString FileName(const QString& bareName);

// The file of a bare name in a cache folder (a "/" is added to the folder
// when it lacks one).
QString FilePath(const QString& folder, const QString& bareName);

// The scrambler: a keystream combined by exclusive-or, so the same pass
// scrambles and restores. Each pass starts from the seed.
void Scramble(uint8_t* buffer, size_t length);

// A cache file's bytes for an attribute block and the data.
QByteArray Encode(const uint8_t attr[AttrSize], const uint8_t* data, size_t length);
// The attribute block and the data of a cache file's bytes, restored; false
// when the bytes are shorter than the block or longer than the block and
// 0x300000 bytes of data.
bool Decode(const QByteArray& file, uint8_t attr[AttrSize], QByteArray& data);

// Whether dictionary data have the structure the lookups rely on: an entry
// table closed by the end entry within the data, and every text offset of
// the entries before it behind the table and inside the data (exactly at
// the end: an entry without text). `why` says what is wrong when not.
bool CheckData(const uint8_t* data, size_t length, QString* why = nullptr);

// Reading a cache file: a link or special file under the name counts as no
// file, and nothing beyond the block and 0x300000 bytes of data is read.
enum class ReadStatus { Ok, Absent, TooLarge, ReadError };
// The attribute block alone, restored.
ReadStatus ReadBlock(const QString& path, uint8_t attr[AttrSize]);
// The whole file, restored.
ReadStatus ReadFile(const QString& path, uint8_t attr[AttrSize], QByteArray& data);

// Replaces the cache file (its folder created when missing) through a
// temporary file and a rename; false with *why (in English: a cache's
// failure is only logged) when it could not be written (the old file is
// then untouched).
bool Write(const QString& path, const uint8_t attr[AttrSize], const QByteArray& data, QString* why = nullptr);

} // namespace velstra::dict_cache
