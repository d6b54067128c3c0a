#pragma once
// The simulator's command files: one registrar per file, all called by
// RegisterAllCommands.
#include "tools/devsim/engine.h"

namespace devsim {

// Command numbers of cmd_basic.cpp.
constexpr uint16_t kCmdPing = 0;
constexpr uint16_t kCmdHello = 1;
// Test command of the simulator only (the device does not know it): the reply
// carries as many data bytes as the request's first four data bytes ask
// (u32 big-endian, at most 0xA00000), filled with the bytes 0, 1, 2, ... 255,
// 0, ...; a request with fewer than four data bytes gets its own data back.
// Used by the link benchmarks and tests to move large amounts of data.
constexpr uint16_t kCmdTestTransfer = 0x7FF0;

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
void RegisterOverrideCommands(Engine& engine, const Options& options); // cmd_overrides.cpp: wraps 9, 64, 65 (last)

// State of the session commands that the device commands report
// (cmd_session.cpp): whether the connection's device has detected the units
// of a vehicle (an automatic detection ran for it), and whether the faults of
// a control unit were cleared.
bool DetectionReported(const Session& session, uint32_t vehicleKey);
bool UnitFaultsCleared(const Session& session, uint32_t unitKey);

} // namespace devsim
