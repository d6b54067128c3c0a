/*
 * Maps a vehicle class number to the name its outline files start with. Classes 2 to 11 have their
 * own names; any other value, negative ones included, gets "Osb".
 */
#include "device/VehicleOutline.h"

namespace velstra {

QString VehicleOutlineName(int vehicleClass)
{
    switch (vehicleClass) {
    case 2: return QStringLiteral("PickUp");
    case 3: return QStringLiteral("Dod");
    case 4: return QStringLiteral("Nakl");
    case 5: return QStringLiteral("Truck");
    case 6: return QStringLiteral("Moto");
    case 7: return QStringLiteral("Naves");
    case 8: return QStringLiteral("Bus");
    case 9: return QStringLiteral("Tractor");
    case 10: return QStringLiteral("Harvester");
    case 11: return QStringLiteral("Motor");
    default: return QStringLiteral("Osb");
    }
}

} // namespace velstra
