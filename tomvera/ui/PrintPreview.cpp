/*
 * Gives the shared preview window the archive's print picture and a set of captions, button texts
 * and page hints. Each call to Texts() reads these from the language table again.
 */
#include "tomvera/ui/PrintPreview.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Glyphs.h"

namespace tomvera {

TfrmPrint::TfrmPrint(QWidget* parent) : velstra::TPrintPreview(parent)
{
    SetPrintingPicture(GlyphIcon(Glyph::Print).pixmap(48, 48));
}

velstra::PreviewTexts TfrmPrint::Texts() const
{
    velstra::PreviewTexts t;
    t.caption = GetLangText(179);
    t.print = GetLangText(143);
    t.cancel = GetLangText(144);
    t.hintFirst = GetLangText(124);
    t.hintPrev = GetLangText(125);
    t.hintNext = GetLangText(126);
    t.hintLast = GetLangText(127);
    t.printing = GetLangText(181);
    t.pageOf = GetLangText(178);
    t.manyPages = GetLangText(180);
    return t;
}

} // namespace tomvera
