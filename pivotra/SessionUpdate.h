#pragma once
// The menu state update the device sends when a session ends: which control
// units of the vehicle it found (and their faults), shown on the vehicle page
// until the next session.
#include <cstdint>

namespace velstra {
class TDCommunication;
class TDConfiguration;
}

namespace pivotra {

// Takes the update the command layer received last into the configuration:
// with at least one record, DetectCar123 is the update's vehicle and the
// detection records are its records; without (no update, or a failed one)
// both are cleared. Reads only the records the reply really carried. Main
// thread, after the session worker has ended. Returns the records taken.
int TakeMenuDataUpdate(velstra::TDConfiguration& config, const velstra::TDCommunication& comm);

} // namespace pivotra
