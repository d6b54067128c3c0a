#pragma once
// The device protocol's numbers, in one place for the command layer, the
// tasks, the session worker and the simulator: packet limits, command
// numbers and the fixed sizes and values the commands share.
#include <cstdint>

namespace velstra {

// ---- packet ----
// A 14-byte header (numbers big-endian) and Datalen data bytes.
constexpr uint32_t c_zvpHEADER_SIZE = 14;
constexpr uint32_t c_zvpMAX_DATA = 0xA00000;   // largest payload; also the largest menu image
constexpr uint32_t c_zvpRX_BUFFER_SIZE = c_zvpMAX_DATA + c_zvpHEADER_SIZE;
constexpr uint32_t c_zvpREPLY = 0x8000;         // command flag of a reply

// ---- commands ----
constexpr uint32_t c_zvpPING = 0;               // keep-alive
constexpr uint32_t c_zvpHELLO = 1;
constexpr uint32_t c_zvpHANDSHAKE = 8;          // challenge (no data) and answer (256 bytes)
constexpr uint32_t c_zvpHWINFO = 9;             // hardware descriptor
constexpr uint32_t c_zvpENDIAN_TEST = 10;       // byte order of the data
constexpr uint32_t c_zvpMENU_HEADER = 64;       // the "ME" block
constexpr uint32_t c_zvpMENU_DATA = 65;         // the menu image
constexpr uint32_t c_zvpMODULE_START = 66;      // module record of a selection
constexpr uint32_t c_zvpDICT_ATTR = 68;         // dictionary attributes
constexpr uint32_t c_zvpDICT_DATA = 69;         // dictionary image
constexpr uint32_t c_zvpMENU_DATA_UPDATE = 80;  // menu state update
constexpr uint32_t c_zvpOVIRA_INIT = 96;
constexpr uint32_t c_zvpOVIRA_RUN_START = 98;
constexpr uint32_t c_zvpOVIRA_RUN_DISPLAY = 100;
constexpr uint32_t c_zvpTESTER_PRESENT = 112;
// Files the device keeps in its own folders (DIAG, ZOZER, EOBD).
constexpr uint32_t c_zvpFILE_OPEN = 70;         // a file's properties (size at data bytes 14..17)
constexpr uint32_t c_zvpFILE_READ = 71;         // the first block of a file
constexpr uint32_t c_zvpFILE_READ_NEXT = 85;    // the next block of the same file
constexpr uint32_t c_zvpFILE_LIST = 86;         // the file lines of a folder
constexpr uint32_t c_zvpFILE_DELETE = 87;       // deletes a file
// The oscilloscope function (Zozer).
constexpr uint32_t c_zvpOSCIL_INIT = 0x43;
constexpr uint32_t c_zvpOSCIL_DATA = 0x80;               // sample words
constexpr uint32_t c_zvpSET_OSCIL_EXHCHANGE = 0x81;      // write the settings block, read it back
constexpr uint32_t c_zvpASK_FOR_OSCIL_EXHCHANGE = 0x82;  // read the settings block
constexpr uint32_t c_zvpOSCIL_CALIBRATION = 0x84;        // the calibration block
// The simulator's own test command (the device does not know it): the reply
// carries as many data bytes as the request's first four data bytes ask
// (u32 big-endian, at most c_zvpMAX_DATA), filled with 0, 1, 2, ... 255, 0,
// ...; a request with fewer than four data bytes gets its own data back.
constexpr uint32_t c_zvpTEST_TRANSFER = 0x7FF0;

// ---- shared sizes and values ----
// The "ME" block: the menu header (command 64) and the module record
// (command 66) share its 148-byte layout.
constexpr uint32_t c_zvpME_BLOCK_SIZE = 148;
// The device type that stands for the old hardware, which has no descriptor.
constexpr uint32_t c_DeviceTypeOldHardware = 261;
// The oscilloscope's settings block and calibration block.
constexpr uint32_t c_zvpOSCIL_SETTINGS_SIZE = 144;
constexpr uint32_t c_zvpOSCIL_CALIBRATION_SIZE = 584;

} // namespace velstra
