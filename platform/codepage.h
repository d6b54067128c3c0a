#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

// Windows-1250: the 8-bit code page of device texts, INI files and the 8-bit
// file formats. Converted once at the boundary. Every byte has a character:
// the five bytes the code page leaves without a letter (0x81, 0x83, 0x88,
// 0x90, 0x98) read as the control characters of the same number (U+0081 ...),
// so that any byte string read and written back is the same string, byte for
// byte. A character that the code page cannot hold is written as '?'.
QString FromCp1250(const char* data, qsizetype len);
QString FromCp1250(const QByteArray& bytes);
QByteArray ToCp1250(const QString& text);
// Whether the code page holds every character of the text, so that
// ToCp1250 writes no '?' for any of them. Half of a surrogate pair alone is
// no character that any form of a file holds (UTF-8 writes it as '?' too):
// it does not count against the code page.
bool FitsCp1250(const QString& text);

// The suite's 8-bit text files (INI files such as Belvane.ini and the
// customers' files, fault protocols, log heads, update lists) are
// Windows-1250. A text editor may save one in UTF-8 with the byte-order mark
// EF BB BF at its start: a text that begins with the whole mark and whose
// rest is valid UTF-8 is read as UTF-8 from just after the mark; one that
// begins with the mark but is no valid UTF-8 after it (Windows-1250 text
// behind a mark) is read as Windows-1250 from just after the mark; any other
// text, also one that begins with part of the mark, is Windows-1250 from its
// first byte. A writer that rewrites or adds to such a file keeps its form
// (platform/inifile.h): UTF-8 behind the mark is written back in UTF-8 with
// the mark, so no character of it is lost; Windows-1250 behind a mark is
// written back as Windows-1250 without the mark. New files are Windows-1250
// without a mark. A Windows-1250 text file that must hold a character the
// code page lacks (a value, key or section name written into it) is written
// whole in UTF-8 with the mark instead, its other lines as the same
// characters, so that no character is lost; one whose characters all fit
// stays Windows-1250, byte for byte. The fixed text fields of the binary
// formats stay Windows-1250 (a character it lacks as '?').
bool HasUtf8Mark(const QByteArray& bytes);
// The length of the mark in bytes.
constexpr qsizetype Utf8MarkSize = 3;
// How a file's text is read by the rule above: the text starts at `start`
// (after the mark when there is one) and is UTF-8 when `utf8`, else
// Windows-1250.
struct FileTextForm {
    qsizetype start = 0;
    bool utf8 = false;
};
FileTextForm FileTextFormOf(const QByteArray& bytes);
// Whether the bytes are valid UTF-8 throughout.
bool IsValidUtf8(const char* data, qsizetype len);
// A piece of such a file (a line) as text: UTF-8 when `utf8`, else
// Windows-1250.
QString FromFileText(const char* data, qsizetype len, bool utf8);
// A whole file's text by the rule above, the mark dropped.
QString FromFileText(const QByteArray& bytes);

// Reads a zero-terminated 8-bit text from a fixed field of `size` bytes;
// never reads past the field, also when it has no terminator.
QString FixedFieldText(const unsigned char* field, size_t size);

} // namespace platform
