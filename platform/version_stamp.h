#pragma once
// The version record the build puts into every program of the suite.
//
// A Linux program has no version resource, so each program carries an ELF
// note (section ".note.velstra.version", in a PT_NOTE segment): owner
// "Velstra", type kVersionNoteType, and eight bytes of description: four
// 16-bit words in the file's own byte order, major, minor, release and build.
// The note is emitted by platform/stamp/VersionNote.cpp, which the build adds
// to every program (velstra_program), from the project version.
//
// ReadVersionStamp finds the note by reading the file: its ELF header, its
// program headers (and, when no PT_NOTE segment holds the note, its section
// headers) and the note areas they point at, each field at its offset in the
// byte order the header states, every offset and size checked against the
// file. The program is never run.
#include <QString>
#include <cstdint>
#include <optional>

namespace platform {

inline constexpr const char* kVersionNoteOwner = "Velstra";
inline constexpr uint32_t kVersionNoteType = 1;

struct TVersionStamp {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t release = 0;
    uint16_t build = 0;
};

enum class StampRead {
    Found,
    Missing,     // no such file
    NoStamp,     // a file without the record (not ELF, no note, damaged headers)
    Unreadable,  // the file exists but could not be read
};

// Reads the stamp of the program file at `path`.
StampRead ReadVersionStamp(const QString& path, TVersionStamp* stamp);

// The stamp inside a whole file image (for tests and small files).
std::optional<TVersionStamp> FindVersionStamp(const QByteArray& image);

} // namespace platform
