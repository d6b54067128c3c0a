// The settings dialog's device services, device discovery and update checks.
// Each button's handler is here; the services themselves come with their own
// units and run their requests through RunRequest / RunLongRequest on a link
// from CreateLink.
#include "belvane/ui/SettingsForm.h"

namespace belvane {

void TfrmSettings::Button1Click() {}
void TfrmSettings::Button2Click() {}
void TfrmSettings::btnDeviceSearchClick() {}
void TfrmSettings::btRead_IP_TCPIPClick() {}
void TfrmSettings::btWrite_IP_TCPIPClick() {}
void TfrmSettings::btSearch_UDPClick() {}
void TfrmSettings::btReadTimeClick() {}
void TfrmSettings::btSetTimeClick() {}
void TfrmSettings::btServiceClick() {}
void TfrmSettings::btnRefreshContentClick() {}
void TfrmSettings::btnUpdateClick() {}
void TfrmSettings::btnUpdateDeviceClick() {}

} // namespace belvane
