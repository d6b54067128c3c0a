#pragma once
// The simulator's command files: one registrar per file, all called by
// RegisterAllCommands.
#include "common/device_protocol.h"
#include "tools/devsim/engine.h"
#include <chrono>
#include <cstdint>

namespace devsim {

// The simulator's clock in milliseconds (steady, for its pacing and logs).
inline int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The command numbers as the handlers use them (common/device_protocol.h).
constexpr uint16_t kCmdPing = velstra::c_zvpPING;
constexpr uint16_t kCmdHello = velstra::c_zvpHELLO;
constexpr uint16_t kCmdHandshake = velstra::c_zvpHANDSHAKE;
constexpr uint16_t kCmdHwInfo = velstra::c_zvpHWINFO;
constexpr uint16_t kCmdEndianTest = velstra::c_zvpENDIAN_TEST;
constexpr uint16_t kCmdMenuHeader = velstra::c_zvpMENU_HEADER;
constexpr uint16_t kCmdMenuData = velstra::c_zvpMENU_DATA;
constexpr uint16_t kCmdModuleStart = velstra::c_zvpMODULE_START;
constexpr uint16_t kCmdDictAttr = velstra::c_zvpDICT_ATTR;
constexpr uint16_t kCmdDictData = velstra::c_zvpDICT_DATA;
constexpr uint16_t kCmdMenuDataUpdate = velstra::c_zvpMENU_DATA_UPDATE;
constexpr uint16_t kCmdOviraInit = velstra::c_zvpOVIRA_INIT;
constexpr uint16_t kCmdRunStart = velstra::c_zvpOVIRA_RUN_START;
constexpr uint16_t kCmdRunDisplay = velstra::c_zvpOVIRA_RUN_DISPLAY;
constexpr uint16_t kCmdTesterPresent = velstra::c_zvpTESTER_PRESENT;
// Used by the link benchmarks and tests to move large amounts of data.
constexpr uint16_t kCmdTestTransfer = velstra::c_zvpTEST_TRANSFER;

// Registers every command file's handlers.
void RegisterAllCommands(Engine& engine, const Options& options);

// One registrar per command file.
void RegisterBasicCommands(Engine& engine, const Options& options);    // cmd_basic.cpp: 0, 1, 0x7FF0
void RegisterDeviceCommands(Engine& engine, const Options& options);   // cmd_device.cpp
// Loads the options' content folder; false with the reason when it cannot be
// served. The next RegisterDeviceCommands with the same content folder and
// settings takes what was loaded instead of loading it again.
bool CheckDeviceContent(const Options& options, QString* error);
void RegisterSessionCommands(Engine& engine, const Options& options);  // cmd_session.cpp
void RegisterServiceCommands(Engine& engine, const Options& options); // cmd_services.cpp: 5, 6, 7, 0x3000
void RegisterScopeCommands(Engine& engine, const Options& options);    // cmd_scope.cpp: 0, 1, 0x43, 0x80-0x84
void RegisterFileCommands(Engine& engine, const Options& options);    // cmd_files.cpp: 70, 71, 85, 86, 87
void RegisterOverrideCommands(Engine& engine, const Options& options); // cmd_overrides.cpp: wraps 9, 64, 65 (last)
// The module update server's own table (cmd_update.cpp: 0, 0x4000-0x4005),
// for a Server of its own, and that server's options (its port, its
// switches as faults, every request logged).
void RegisterUpdateCommands(Engine& engine, const Options& options);
Options UpdateServerOptions(const Options& options);

// Whether a connection is the classic starter's, told by what it sent: the
// current starter asks for the byte-order test (command 10) before the
// hardware descriptor (9), the classic starter (and the launcher bar's
// connection test) asks for the descriptor without it. So a connection that
// has asked for the descriptor and never for the byte-order test is the
// classic starter's; one that has asked for neither counts as the current
// starter's.
bool ClassicConnection(const Session& session);

// State of the session commands that the device commands report
// (cmd_session.cpp): whether the connection's device has detected the units
// of a vehicle (an automatic detection ran for it), and whether the faults of
// a control unit were cleared.
bool DetectionReported(const Session& session, uint32_t vehicleKey);
bool UnitFaultsCleared(const Session& session, uint32_t unitKey);

} // namespace devsim
