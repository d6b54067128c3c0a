/*
 * Moves the menu update received last into the configuration. An update with records sets the
 * detected vehicle and a newly parsed detection menu; an empty update clears both.
 */
#include "pivotra/SessionUpdate.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Menu.h"
#include <memory>

namespace pivotra {

int TakeMenuDataUpdate(velstra::TDConfiguration& config, const velstra::TDCommunication& comm)
{
    const uint32_t n = comm.UpdateRecordCount();
    if (n == 0) {
        config.DetectCar123 = 0;
        config.ReplaceDetectMenu(nullptr);
        return 0;
    }
    config.DetectCar123 = comm.UpdateVehicleKey();
    auto detect = std::make_unique<velstra::CZV_Menu>();
    // Parses exactly n fixed-size records, in the configuration's byte order.
    detect->ParseFile(comm.UpdateRecords(), static_cast<int>(n * velstra::TDCommunication::UpdateRecordSize),
                      config.littleEndian);
    config.ReplaceDetectMenu(std::move(detect));
    return static_cast<int>(n);
}

} // namespace pivotra
