#pragma once
// A device menu image built record by record for the tests: each record
// encoded as the device stores it, in the order added.
#include "common/byte_order.h"
#include "device/menu_record.h"

#include <QByteArray>
#include <cstdint>

namespace menufixture {

struct TMenuImage {
    QByteArray bytes;
    void Add(const auto& rec)
    {
        uint8_t buf[velstra::c_MenuRecordSize];
        velstra::EncodeMenuRecord(rec, false, buf);
        bytes.append(reinterpret_cast<const char*>(buf), sizeof buf);
    }
    // A control unit whose record was withdrawn from the menu (type word with bit 15).
    void AddWithdrawn(const velstra::menu_ecu_t& rec)
    {
        uint8_t buf[velstra::c_MenuRecordSize];
        velstra::EncodeMenuRecord(rec, false, buf);
        velstra::PutU16BE(buf, 0x8030);
        bytes.append(reinterpret_cast<const char*>(buf), sizeof buf);
    }
    int Records() const { return static_cast<int>(bytes.size() / velstra::c_MenuRecordSize); }
};

// A car's type linked to the control unit record `unitRecord`, with its
// flags and its autodetection counts.
inline velstra::menu_typelink_t Link(uint32_t car, uint16_t type, uint16_t unitRecord, uint32_t flags = 0,
                                     uint16_t detected = 0, int16_t faults = 0)
{
    velstra::menu_typelink_t t;
    t.Key = car;
    t.Key2 = 0x5000u + type;
    t.Flags = flags;
    t.TypeIndex = type;
    t.Link = unitRecord;
    t.Detected = detected;
    t.Faults = faults;
    return t;
}

} // namespace menufixture
