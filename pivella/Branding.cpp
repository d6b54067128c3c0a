/*
 * Chooses the starter's look from the stored device type: the edition device gets the edition's
 * red and names, any other value the maker's sky blue and names, with no cable folder suffix.
 * ReadBranding reads the type and the data folder from the shared settings and picks the look with
 * BrandingFor.
 */
#include "pivella/Branding.h"

#include "common/SharedSettings.h"

namespace pivella {

TBranding BrandingFor(int deviceType)
{
    TBranding b;
    if (deviceType == velstra::BelvaneIni::kEditionDevice) {
        b.edition = true;
        b.colour = kEditionColour;
        b.firmName = QStringLiteral("Brenlow s.r.o");
        b.deviceName = QStringLiteral("ZV02-107");
        b.code = QStringLiteral("BW");
        b.suffix = QStringLiteral("_BW");
    } else {
        b.colour = kSkyBlueColour;
        b.firmName = QStringLiteral("Morvek s.r.o");
        b.deviceName = QStringLiteral("Zarvo");
        b.code = QStringLiteral("MK");
    }
    return b;
}

bool ShowsEditionLogo(const QString& firmName)
{
    // Compares the first seven characters in lower case, so a name shorter than seven characters
    // never matches.
    return firmName.left(7).toLower() == QLatin1String("brenlow");
}

TBrandingSettings ReadBranding(const velstra::TSharedSettings& settings)
{
    TBrandingSettings out;
    out.dataFolder = settings.ReadFolder(velstra::BelvaneIni::ArchiveFolder);
    out.deviceType = settings.ReadInteger(velstra::BelvaneIni::Device);
    out.branding = BrandingFor(out.deviceType);
    return out;
}

} // namespace pivella
