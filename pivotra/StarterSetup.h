#pragma once
// Pivotra's set-up before its first device session: the shared set-up
// (settings, dictionaries, link of the configured kind), then the text tables
// in the settings' language, handed to the menu models.
#include "device/LinkSetup.h"

namespace pivotra {

bool SetUpStarter(velstra::TDConfiguration& config, velstra::TDCommunication& comm,
                  const velstra::SessionSetup& setup = {});

} // namespace pivotra
