#pragma once
// The two looks of the classic starter, chosen by the device type stored in
// Belvane.ini: the edition (device 263: dark red, the edition's names) and
// the maker's (any other device: sky blue).
#include <QString>
#include <cstdint>

namespace velstra {
class TSharedSettings;
}

namespace pivella {

struct TBranding {
    bool edition = false;
    uint32_t colour = 0;      // a Windows colour value, 0x00BBGGRR
    QString firmName;         // caption of the window's boxes and of the firm's menu item
    QString deviceName;       // the car list's device name
    QString code;             // names the default description "default" + code + ".htm"
    QString suffix;           // of the cable picture folder
};

inline constexpr uint32_t kEditionColour = 189;           // RGB 189, 0, 0
inline constexpr uint32_t kSkyBlueColour = 0x00F0CAA6;    // RGB 166, 202, 240

TBranding BrandingFor(int deviceType);

// Whether the about box shows the edition firm's logo for a firm name: its
// first seven letters, in any case, are the edition firm's name.
bool ShowsEditionLogo(const QString& firmName);

// Everything the window reads for its look: the branding of [Zarvo] device
// and the data folder of [DataPath] Folder (with its trailing "/").
struct TBrandingSettings {
    TBranding branding;
    int deviceType = 0;
    QString dataFolder;
};
TBrandingSettings ReadBranding(const velstra::TSharedSettings& settings);

} // namespace pivella
