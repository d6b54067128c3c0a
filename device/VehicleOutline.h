#pragma once
// The outline drawings of a vehicle class (top and side view), which both
// starters show with the diagnostic connector marked on them.
#include <QString>

namespace velstra {

// The name the outline files of a vehicle class start with ("Osb" for the
// passenger car: classes 0, 1 and any class above 11).
QString VehicleOutlineName(int vehicleClass);

} // namespace velstra
