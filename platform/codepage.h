#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

// Windows-1250: the 8-bit code page of device texts, INI files and the 8-bit
// file formats. Converted once at the boundary; a character that the code
// page cannot hold is written as '?'.
QString FromCp1250(const char* data, qsizetype len);
QString FromCp1250(const QByteArray& bytes);
QByteArray ToCp1250(const QString& text);

// The suite's 8-bit text files (INI files such as Belvane.ini and the
// customers' files, fault protocols, log heads) are Windows-1250. A text
// editor may save one in UTF-8 with the byte-order mark EF BB BF at its
// start: a text that begins with the whole mark is read as UTF-8 from just
// after it; any other text, also one that begins with part of the mark, is
// Windows-1250. Writers always write Windows-1250 without a mark, so such a
// file goes back to the suite's own form at its next rewrite.
bool HasUtf8Mark(const QByteArray& bytes);
// The length of the mark in bytes.
constexpr qsizetype Utf8MarkSize = 3;
// A piece of such a file (a line) as text: UTF-8 when `utf8`, else
// Windows-1250.
QString FromFileText(const char* data, qsizetype len, bool utf8);
// A whole file's text by the rule above, the mark dropped.
QString FromFileText(const QByteArray& bytes);

// Reads a zero-terminated 8-bit text from a fixed field of `size` bytes;
// never reads past the field, also when it has no terminator.
QString FixedFieldText(const unsigned char* field, size_t size);

} // namespace platform
