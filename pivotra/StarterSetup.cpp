/*
 * Runs the shared session set-up and, only when it succeeds, selects the text tables for the
 * configured language and hands their lookup to the configuration.
 */
#include "pivotra/StarterSetup.h"
#include "device/DConfiguration.h"
#include "pivotra/Lang.h"

namespace pivotra {

bool SetUpStarter(velstra::TDConfiguration& config, velstra::TDCommunication& comm,
                  const velstra::SessionSetup& setup)
{
    if (!velstra::SetUpSession(config, comm, setup))
        return false;
    LangSelect(config.language);
    config.SetTextLookup(GetLangText);
    return true;
}

} // namespace pivotra
