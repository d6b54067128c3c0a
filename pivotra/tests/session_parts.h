#pragma once
// Pieces of the session tests and benchmarks that need no test framework:
// the simulator's unit that runs a script, and the next item of a display
// record.
#include "pivotra/Ovira.h"
#include "tools/devsim/content.h"
#include <QString>
#include <cstdint>

namespace sessionparts {

// The unit of the simulator's content that runs `script` (the first one a
// vehicle links as detected), with the maker, vehicle and type slot that
// lead to it.
struct UnitChoice {
    uint32_t maker = 0, vehicle = 0, unit = 0;
    uint16_t type = 0, serial = 0;
    bool found = false;
};

inline UnitChoice FindUnit(const devsim::ContentSet& set, const QString& script)
{
    UnitChoice c;
    for (const auto& m : set.manufacturers)
        for (const auto& v : m.vehicles)
            for (const auto& l : v.links) {
                const devsim::UnitContent* u = set.unit(l.unitId);
                if (c.found || !u || u->script != script || !l.detected)
                    continue;
                c = {m.key, v.key, u->key, l.typeIndex, u->serial, true};
            }
    return c;
}

// Appends a present item to the record (its item count grows by one).
inline pivotra::te_TA_item& AddItem(pivotra::te_TA& r, int32_t code, uint32_t number, uint32_t nameId = 0,
                                    uint32_t unitId = 0)
{
    pivotra::te_TA_item& it = r.Items[static_cast<size_t>(r.ItemCount++)];
    it.Code = code;
    it.Number = number;
    it.NameId = nameId;
    it.UnitId = unitId;
    it.Flags = pivotra::FLAG_PRESENT;
    return it;
}

} // namespace sessionparts
