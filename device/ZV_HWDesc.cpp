/*
 * Decodes the device's fixed-size hardware descriptor into a CZV_HWDesc and formats its version
 * words as text. DecodeHWDesc fills a local copy and assigns it to the output only after the
 * length check passes, so a rejected buffer leaves the target as it was. Parse adds only a guard
 * against a negative length before calling it.
 */
#include "device/ZV_HWDesc.h"
#include "common/byte_order.h"
#include "platform/codepage.h"

namespace velstra {

int DecodeHWDesc(const uint8_t* data, size_t length, bool littleEndian, CZV_HWDesc& out)
{
    if (!data || length != static_cast<size_t>(CZV_HWDesc::Size))
        return -1;
    // GetU16 and GetU32 take a big-endian flag, so the caller's little-endian flag is inverted
    // once here.
    const bool bigEndian = !littleEndian;
    CZV_HWDesc d;
    d.FirstWord = GetU16(data + CZV_HWDesc::OffFirstWord, bigEndian);
    d.Type = GetU16(data + CZV_HWDesc::OffType, bigEndian);
    d.MainVer = GetU32(data + CZV_HWDesc::OffMainVer, bigEndian);
    d.Languages = GetU32(data + CZV_HWDesc::OffLanguages, bigEndian);
    // The last byte of each 32-byte text counts as its terminator, so a text
    // without a zero yields its first 31 characters.
    d.Name = platform::FixedFieldText(data + CZV_HWDesc::OffName, CZV_HWDesc::TextFieldSize - 1);
    d.Vendor = platform::FixedFieldText(data + CZV_HWDesc::OffVendor, CZV_HWDesc::TextFieldSize - 1);
    d.OviraVer = GetU32(data + CZV_HWDesc::OffOviraVer, bigEndian);
    d.LoaderVer = GetU32(data + CZV_HWDesc::OffLoaderVer, bigEndian);
    out = d;
    return 0;
}

int CZV_HWDesc::Parse(const uint8_t* data, int length, bool littleEndian)
{
    if (length < 0)
        return -1;
    return DecodeHWDesc(data, static_cast<size_t>(length), littleEndian, *this);
}

QString CZV_HWDesc::MainVerText() const
{
    // Example: MainVer 0x0003000A gives "03.0A", because each half is printed as at least two hex
    // digits and upper-cased.
    return QStringLiteral("%1.%2")
        .arg(MainVer >> 16, 2, 16, QLatin1Char('0'))
        .arg(MainVer & 0xFFFFu, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString CZV_HWDesc::LoaderVerText() const
{
    // Bits above 15 of LoaderVer are dropped, so 0x00011234 gives "12.34".
    return QStringLiteral("%1.%2")
        .arg((LoaderVer >> 8) & 0xFFu, 2, 16, QLatin1Char('0'))
        .arg(LoaderVer & 0xFFu, 2, 16, QLatin1Char('0'))
        .toUpper();
}

bool CZV_HWDesc::LanguageAllowed(int languageBit) const
{
    return Languages == 0 || (Languages & static_cast<uint32_t>(languageBit)) != 0;
}

} // namespace velstra
