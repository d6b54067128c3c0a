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

// Reads a zero-terminated 8-bit text from a fixed field of `size` bytes;
// never reads past the field, also when it has no terminator.
QString FixedFieldText(const unsigned char* field, size_t size);

} // namespace platform
