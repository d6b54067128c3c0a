#pragma once
// The device's 156-byte hardware descriptor (the reply to command 9).
#include "common/device_protocol.h"
#include <QString>
#include <cstddef>
#include <cstdint>

namespace velstra {

class CZV_HWDesc {
public:
    // Size of the descriptor on the wire.
    static constexpr int Size = 156;
    // Wire offsets.
    static constexpr int OffFirstWord = 0;
    static constexpr int OffType = 2;
    static constexpr int OffMainVer = 4;
    static constexpr int OffLanguages = 8;
    static constexpr int OffName = 12;
    static constexpr int OffVendor = 44;
    static constexpr int TextFieldSize = 32; // the last byte counts as 0: at most 31 characters
    static constexpr int OffOviraVer = 76;
    static constexpr int OffLoaderVer = 80;
    // Version of the automatic-procedure interface that this program is built for.
    static constexpr uint32_t SupportedOviraVer = 12;
    // The device type that stands for a device without a descriptor.
    static constexpr uint16_t OldHardwareType = c_DeviceTypeOldHardware;

    CZV_HWDesc() = default;

    // Decodes `length` bytes at `data`: numbers big-endian, or little-endian
    // when `littleEndian` is set; texts Windows-1250 up to their first zero.
    // -1 when the length is not exactly 156 (or there are no bytes); the
    // object is then left as it was. 0 after the object has been filled.
    int Parse(const uint8_t* data, int length, bool littleEndian);

    // "%.2X.%.2X" of the high and low half of MainVer, and of bits 8..15 and
    // 0..7 of LoaderVer.
    QString MainVerText() const;
    QString LoaderVerText() const;

    // Whether a module may start in the language with this bit: the mask is
    // 0 (no restriction) or holds the bit.
    bool LanguageAllowed(int languageBit) const;

    uint16_t FirstWord = 0;   // kept, not interpreted
    uint16_t Type = 0;        // device type
    uint32_t MainVer = 0;     // main software: major in the high, minor in the low 16 bits
    uint32_t Languages = 0;   // language mask, bits of the text tables; 0 = no restriction
    QString Name;             // product name
    QString Vendor;           // vendor text
    uint32_t OviraVer = 0;    // automatic-procedure interface version
    uint32_t LoaderVer = 0;   // loader version, bits 8..15 and 0..7
};

// Decodes a descriptor from arbitrary bytes into `out`; -1 (and `out`
// untouched) unless there are exactly 156 bytes, else 0. The same routine as
// CZV_HWDesc::Parse, for callers that hold a size_t length.
int DecodeHWDesc(const uint8_t* data, size_t length, bool littleEndian, CZV_HWDesc& out);

} // namespace velstra
