#pragma once
// The archive window's built-in pictures: button glyphs, the readiness
// marks of the EOBD pages, and the two logos of the about box.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <cstdint>

namespace tomvera {

// A Windows colour value (0x00BBGGRR) as a Qt colour.
QColor WinColour(uint32_t bgr);

enum class Glyph { Diag, Zozer, Users, Eobd, New, Edit, Print, Erase, Layout, Setup, Exit, ZoomIn, ZoomOut, Graph, PrintNow };
QIcon GlyphIcon(Glyph glyph);

// The two wide glyphs of the download button: 0 the edition's, 1 the maker's.
QIcon WideGlyph(int index);

// Readiness marks: "::OK", "::ERR", "::OKBW", "::ERRBW" (16 x 16).
enum class Readiness { Ok, Err, OkBw, ErrBw };
QImage ReadinessImage(Readiness which);

// Logos of the about box: the maker's and the edition firm's.
QImage MakerLogo();
QImage EditionLogo();

} // namespace tomvera
