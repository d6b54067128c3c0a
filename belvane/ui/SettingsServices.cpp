// The settings dialog's device services, device discovery and update checks.
// Each button's handler is here; the services themselves come with their own
// units and run their requests through RunRequest / RunLongRequest on a link
// from CreateLink. The connection test, the device's network settings, clock,
// service codes and content are in SettingsDevice.cpp.
#include "belvane/ui/SettingsForm.h"

namespace belvane {

void TfrmSettings::btnDeviceSearchClick() {}
void TfrmSettings::btSearch_UDPClick() {}
void TfrmSettings::btnUpdateClick() {}
void TfrmSettings::btnUpdateDeviceClick() {}

} // namespace belvane
