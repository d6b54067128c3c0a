/*
 * Builds the archive's about box from the suite's about box, passing the archive's four texts, the
 * maker and edition logos, and modal display.
 */
#include "tomvera/ui/AboutBox.h"
#include "tomvera/ui/Glyphs.h"

namespace tomvera {

TAboutBox::TAboutBox(QWidget* parent)
    : velstra::TAboutBox(velstra::SettingsReader::Tomvera,
                         {QStringLiteral("Velstra - Archive"), QStringLiteral("Archive"),
                          QStringLiteral("Comments:  Archive software"), QStringLiteral("OK")},
                         MakerLogo(), EditionLogo(), parent)
{
    setModal(true);
}

} // namespace tomvera
