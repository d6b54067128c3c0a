#!/usr/bin/env python3
"""Writes the simulator's default content set (readable text files) into the
folder of this script. The files were generated once with this script and are
kept in the repository; edit them by hand from then on. Running the script
again overwrites the menu and dictionary files it writes (not README.md).

Usage: python3 make_content.py [output folder]
"""
import os
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))

# Type indexes of the vehicle types (the name of type n is text 10000 + n of
# the main dictionary) with their Czech and English names and their position
# in the sorted type list.
TYPES = [
    # index, key word, Czech, English
    (1, "engine", "Motor", "Engine"),
    (2, "abs", "ABS / ESP", "ABS / ESP"),
    (3, "airbag", "Airbag", "Airbag"),
    (4, "instr", "Přístrojový panel", "Instrument cluster"),
    (5, "body", "Komfortní elektronika", "Body control"),
    (6, "climate", "Klimatizace", "Climate control"),
    (7, "gearbox", "Převodovka", "Gearbox"),
    (8, "immo", "Imobilizér", "Immobiliser"),
    (9, "park", "Parkovací asistent", "Parking aid"),
    (10, "steer", "Posilovač řízení", "Power steering"),
    (11, "gateway", "Gateway", "Gateway"),
    (12, "tpms", "Kontrola tlaku pneu", "Tyre pressure monitor"),
    (13, "lights", "Světlomety", "Headlights"),
    (14, "radio", "Rádio / navigace", "Radio / navigation"),
    (15, "ebs", "EBS brzdy", "EBS brakes"),
    (16, "retarder", "Retardér", "Retarder"),
    (17, "tacho", "Tachograf", "Tachograph"),
    (18, "susp", "Vzduchové pérování", "Air suspension"),
    (19, "hydraul", "Hydraulika", "Hydraulics"),
    (20, "service", "Servisní funkce", "Service functions"),
    (102, "auto", "Automatická detekce", "Automatic detection"),
]
TYPE_BY_WORD = {t[1]: t for t in TYPES}

# Invented supplier names and the system names they make per kind of unit.
SUPPLIERS = ["Kestrel", "Valdor", "Norvik", "Axtron", "Delcora", "Trevis", "Helmar", "Sorin"]

# Manufacturers: id, name, logo, country, kinds used, vehicles
# vehicles: (name, kind, from, to, engines count, extra types)
MANUFACTURERS = [
    (0x01, "Aldera", "aldera", [
        ("Corvana", 1, "2004", "2010"), ("Corvana II", 1, "2010", "2017"), ("Lumina", 1, "2008", "2015"),
        ("Lumina SW", 1, "2009", "2015"), ("Sabra", 1, "2015", ""), ("Porto Van", 3, "2006", "2016"),
        ("Porto Van II", 3, "2016", "")]),
    (0x02, "Brennwald", "brennwald", [
        ("K3", 1, "2003", "2009"), ("K3 Kombi", 1, "2005", "2009"), ("K5", 1, "2009", "2016"),
        ("K5 Kombi", 1, "2010", "2016"), ("K7", 1, "2012", ""), ("Terrax", 2, "2011", ""),
        ("Transit L", 3, "2007", "2018")]),
    (0x03, "Corvina", "corvina", [
        ("Lesna", 1, "2001", "2008"), ("Lesna II", 1, "2008", "2015"), ("Lesna III", 1, "2015", ""),
        ("Horal", 1, "2006", "2013"), ("Horal II", 1, "2013", ""), ("Brana", 1, "2010", "2019"),
        ("Kara Van", 3, "2012", "")]),
    (0x04, "Dravia", "dravia", [
        ("Etoile", 1, "2002", "2009"), ("Etoile II", 1, "2009", "2016"), ("Mistral", 1, "2007", "2014"),
        ("Mistral II", 1, "2014", ""), ("Sirocco Van", 3, "2005", "2014"), ("Sirocco Van II", 3, "2014", "")]),
    (0x05, "Elmstead", "elmstead", [
        ("Ashby", 1, "2005", "2012"), ("Ashby II", 1, "2012", ""), ("Corwen", 1, "2008", "2016"),
        ("Ranger Pick-up", 2, "2006", "2015"), ("Ranger Pick-up II", 2, "2015", ""),
        ("Thorne", 1, "2016", "")]),
    (0x06, "Falkvik", "falkvik", [
        ("S40 Nord", 1, "2004", "2012"), ("S60 Nord", 1, "2006", "2014"), ("V70 Kombi", 1, "2007", "2016"),
        ("XR Terrain", 2, "2010", ""), ("FH Tractor", 5, "2008", ""), ("FL Distribution", 4, "2006", ""),
        ("City Bus 12", 8, "2009", "")]),
    (0x07, "Granholt", "granholt", [
        ("G 420", 5, "2005", "2013"), ("G 460", 5, "2013", ""), ("GL 18", 4, "2007", ""),
        ("GL 26", 4, "2010", ""), ("Intercity", 8, "2011", ""), ("Urbano", 8, "2008", "2018"),
        ("Trailer SK3", 7, "2006", "")]),
    (0x08, "Moravan", "moravan", [
        ("Jawor 350", 6, "2009", ""), ("Jawor 650", 6, "2011", ""), ("Trail 800", 6, "2014", ""),
        ("Cruiser 1200", 6, "2016", ""), ("Scooter 125", 6, "2012", "")]),
    (0x09, "Istrani", "istrani", [
        ("Agro 85", 9, "2007", ""), ("Agro 110", 9, "2009", ""), ("Agro 160", 9, "2012", ""),
        ("Harvest 5", 10, "2010", ""), ("Harvest 7", 10, "2014", ""), ("Motor D6", 11, "2008", "")]),
    (0x0A, "Tarvos", "tarvos", [
        ("Alba", 1, "2003", "2010"), ("Alba II", 1, "2010", "2017"), ("Ronda", 1, "2006", "2013"),
        ("Ronda II", 1, "2013", ""), ("Costa", 1, "2017", ""), ("Sierra Van", 3, "2008", "")]),
]

# Types per vehicle kind (besides the engine, which every vehicle has).
KIND_TYPES = {
    1: ["abs", "airbag", "instr", "body", "climate", "gearbox", "immo", "park", "steer", "gateway",
        "tpms", "lights", "radio", "service"],
    2: ["abs", "airbag", "instr", "body", "climate", "gearbox", "immo", "steer", "service"],
    3: ["abs", "airbag", "instr", "body", "climate", "gearbox", "immo", "park", "service"],
    4: ["ebs", "instr", "body", "gearbox", "retarder", "tacho", "susp", "service"],
    5: ["ebs", "instr", "body", "climate", "gearbox", "retarder", "tacho", "susp", "service"],
    6: ["abs", "instr", "immo", "service"],
    7: ["ebs", "susp"],
    8: ["ebs", "instr", "body", "climate", "gearbox", "retarder", "tacho", "susp", "service"],
    9: ["instr", "gearbox", "hydraul", "service"],
    10: ["instr", "gearbox", "hydraul", "service"],
    11: ["service"],
}

ENGINE_NAMES = {
    1: [("1.2 MPI", "P"), ("1.4 TSI", "P"), ("1.6 16V", "P"), ("2.0 T", "P"), ("1.5 dCi", "D"),
        ("1.6 HDi", "D"), ("1.9 TDI", "D"), ("2.0 TDI", "D")],
    2: [("2.5 TD", "D"), ("3.0 V6 D", "D"), ("2.4 16V", "P")],
    3: [("2.0 HDi", "D"), ("2.2 TDCi", "D"), ("2.3 JTD", "D")],
    4: [("6.7 D 220kW", "D"), ("7.2 D 240kW", "D")],
    5: [("12.8 D 338kW", "D"), ("12.8 D 375kW", "D"), ("16.1 D 450kW", "D")],
    6: [("350 1V", "P"), ("650 2V", "P"), ("800 3V", "P")],
    8: [("9.3 D 235kW", "D"), ("CNG 9.0 221kW", "P")],
    9: [("4.4 D 63kW", "D"), ("6.1 D 118kW", "D")],
    10: [("6.8 D 175kW", "D"), ("9.0 D 260kW", "D")],
    11: [("D6 Stage V", "D")],
}

UNIT_SYSTEMS = {
    "engine": {"P": ["ME17.9", "MED9.5", "SIM271", "MEV14"], "D": ["EDC16C34", "EDC17C46", "DCM3.5", "SID807"]},
    "abs": ["MK60", "MK100", "ESP9", "ABS8"],
    "airbag": ["AB9.2", "AB10", "SRS6"],
    "instr": ["IC 2.1", "IC 3.0", "IC TFT"],
    "body": ["BCM 1", "BCM 2", "BSI"],
    "climate": ["CLIMA 2Z", "CLIMA MAN"],
    "gearbox": ["DQ200", "AT6", "AMT5"],
    "immo": ["IMMO 3", "IMMO 4"],
    "park": ["PDC 4", "PDC 8"],
    "steer": ["EPS 2", "EPS C"],
    "gateway": ["GW CAN"],
    "tpms": ["TPMS D"],
    "lights": ["AFS 2"],
    "radio": ["RNS 5", "RCD 3"],
    "ebs": ["EBS 5", "EBS 7"],
    "retarder": ["RET 2"],
    "tacho": ["DTCO 3"],
    "susp": ["ECAS 4"],
    "hydraul": ["EHR 3"],
    "service": ["SRV"],
}

UNIT_PICTURES = {
    "engine": "ecu_eng", "abs": "ecu_abs", "airbag": "ecu_srs", "instr": "ecu_ic", "body": "ecu_bcm",
    "climate": "ecu_ac", "gearbox": "ecu_tcu", "immo": "ecu_imo", "park": "ecu_pdc", "steer": "ecu_eps",
    "gateway": "ecu_gw", "tpms": "ecu_tpm", "lights": "ecu_afs", "radio": "ecu_rad", "ebs": "ecu_ebs",
    "retarder": "ecu_ret", "tacho": "ecu_tco", "susp": "ecu_sus", "hydraul": "ecu_hyd", "service": "",
    "auto": "",
}

# Module serial per type key word: module number = type index * 0x100 + maker id
def module_serial(mid, word):
    return (TYPE_BY_WORD[word][0] << 8) | mid


# Procedure script of a unit (procedures/<script>.proc) by its kind and, for
# engines, its fuel.
DIESEL_SYSTEMS = ("EDC", "DCM", "SID")


def unit_script(uid, word):
    if word == "engine":
        return "engine_diesel" if any(f"-{d}" in uid for d in DIESEL_SYSTEMS) else "engine_petrol"
    return {"auto": "autodetect", "abs": "abs", "airbag": "airbag", "instr": "instrument"}.get(word, "generic")


def sup(i):
    return SUPPLIERS[i % len(SUPPLIERS)]


def q(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def main():
    os.makedirs(os.path.join(OUT, "menu", "vehicles"), exist_ok=True)
    os.makedirs(os.path.join(OUT, "dict"), exist_ok=True)

    units = []          # (id, key, serial, picture, name, maker, word)
    unit_ids = set()
    modules = {}        # serial -> (kind, name)
    vehicle_files = []

    for mid, mname, logo, vehicles in MANUFACTURERS:
        lines = [f"# {mname}: manufacturer, vehicles and the control units of each type.",
                 f"manufacturer key=0x{mid << 24:08X} logo={logo} {q(mname)}", ""]
        ukey = 0
        kinds = sorted({v[1] for v in vehicles})
        maker_units = {}   # (word, variant) -> unit id

        def unit(word, system, label, variant):
            nonlocal ukey
            if (word, variant) in maker_units:
                return maker_units[(word, variant)]
            uid = f"{mname[:3].upper()}-{word.upper()}-{system.replace(' ', '').replace('.', '_')}"
            base = uid
            n = 2
            while uid in unit_ids:
                uid = f"{base}-{n}"
                n += 1
            ukey += 1
            serial = module_serial(mid, word)
            key = (mid << 24) | (TYPE_BY_WORD[word][0] << 12) | ukey
            units.append((uid, key, serial, UNIT_PICTURES.get(word, ""), label, mname, word))
            unit_ids.add(uid)
            maker_units[(word, variant)] = uid
            tname_en = TYPE_BY_WORD[word][3]
            modules.setdefault(serial, (2 if word == "service" else 1, f"{mname} - {tname_en}"))
            return uid

        # Automatic detection module of the manufacturer.
        auto_uid = unit("auto", "AUTO", "Automatic detection", "auto")

        vi = 0
        for vname, kind, yfrom, yto in vehicles:
            vi += 1
            vkey = (mid << 24) | (vi << 16)
            photo = f"{logo[:3]}{vi:02d}"
            connector = f"con_{'a' if kind in (1, 2, 3) else 'b'}{(mid + vi) % 4 + 1}"
            cable = "obd16" if kind in (1, 2, 3, 6) else ("j1939" if kind in (4, 5, 7, 8) else "agr9")
            mx, my, ms = 60 + (vi * 17 + mid * 5) % 90, 70 + (vi * 11) % 60, 80 + (mid * 7) % 60
            attrs = [f"key=0x{vkey:08X}", f"kind={kind}"]
            if yfrom or yto:
                attrs.append(f"years={yfrom}-{yto}")
            attrs += [f"photo={photo}", f"connector={connector}", f"cable={cable}", f"marker={mx},{my},{ms}"]
            lines.append(f"vehicle {' '.join(attrs)} {q(vname)}")
            # engines
            engines = ENGINE_NAMES.get(kind, [("base", "D")])
            choose = [engines[(vi + j) % len(engines)] for j in range(min(len(engines), 2 + vi % 3))]
            eng_units = []
            for ename, fuel in choose:
                systems = UNIT_SYSTEMS["engine"][fuel]
                system = systems[(mid + len(ename)) % len(systems)]
                supplier = sup(mid + len(system))
                eu = unit("engine", f"{system}-{ename}", f"{supplier} {system} ({ename})", ("eng", ename, system))
                eng_units.append(eu)
            lines.append(f"  type engine {' '.join(eng_units)}")
            for word in KIND_TYPES.get(kind, []):
                systems = UNIT_SYSTEMS[word]
                count = 1 if len(systems) == 1 else 1 + (vi + mid) % 2
                us = []
                for j in range(count):
                    system = systems[(vi + j + mid) % len(systems)]
                    supplier = sup(mid * 3 + TYPE_BY_WORD[word][0] + (vi + j) % 2)
                    if word == "service":
                        label = f"{mname} service reset"
                    else:
                        label = f"{supplier} {system}"
                    us.append(unit(word, system, label, (system, (vi + j) % 2 if word in ("abs", "airbag") else 0)))
                lines.append(f"  type {word} {' '.join(sorted(set(us), key=us.index))}")
            lines.append(f"  type auto {auto_uid} all")
            lines.append("")
        fname = f"{mid:02d}_{logo}.txt"
        vehicle_files.append(fname)
        with open(os.path.join(OUT, "menu", "vehicles", fname), "w", encoding="utf-8") as f:
            f.write("\n".join(lines))

    with open(os.path.join(OUT, "menu", "units.txt"), "w", encoding="utf-8") as f:
        f.write("# Control units: id (used by the vehicle files), key, module serial, photo, name.\n")
        f.write("# The records follow the vehicles in the menu image, in this order.\n")
        maker = None
        for uid, key, serial, pic, name, mname, word in units:
            if mname != maker:
                f.write(f"\n# {mname}\n")
                maker = mname
            attrs = [f"key=0x{key:08X}", f"serial=0x{serial:04X}"]
            if pic:
                attrs.append(f"picture={pic}")
            attrs.append(f"script={unit_script(uid, word)}")
            f.write(f"unit {uid} {' '.join(attrs)} {q(name)}\n")

    with open(os.path.join(OUT, "menu", "modules.txt"), "w", encoding="utf-8") as f:
        f.write("# Content modules of the device (the device content dialog lists them).\n")
        f.write("# kind=2: listed only on request (service modules).\n")
        for serial in sorted(modules):
            kind, name = modules[serial]
            f.write(f"module key=0x{serial:04X} kind={kind} {q(name)}\n")

    with open(os.path.join(OUT, "menu", "order.txt"), "w", encoding="utf-8") as f:
        f.write("# Position of each type in the sorted type list (1 = top).\n")
        f.write("# Types without a line here follow at the bottom of the list.\n")
        order = ["engine", "gearbox", "abs", "ebs", "airbag", "steer", "instr", "body", "climate",
                 "immo", "gateway", "park", "lights", "tpms", "radio", "retarder", "tacho", "susp",
                 "hydraul", "service"]
        for pos, word in enumerate(order, 1):
            f.write(f"order type={word} position={pos}\n")

    with open(os.path.join(OUT, "menu", "types.txt"), "w", encoding="utf-8") as f:
        f.write("# Type index of each type word used by the vehicle files.\n")
        f.write("# Type names are texts 10000 + index of the main dictionaries.\n")
        f.write("# Index 102 is the automatic detection type.\n")
        for idx, word, cz, en in TYPES:
            f.write(f"type {word} index={idx}\n")

    write_dicts()


def write_dicts():
    kinds_cz = {122: "Osobní", 123: "Dodávky", 124: "Nákladní", 125: "Návěsy", 126: "Autobusy",
                127: "Motocykly", 128: "Zemědělské stroje", 129: "Motory", 130: "Ostatní"}
    kinds_en = {122: "Passenger cars", 123: "Vans", 124: "Trucks", 125: "Trailers", 126: "Buses",
                127: "Motorcycles", 128: "Agricultural machines", 129: "Engines", 130: "Other"}
    general_cz = {1: "Ano", 2: "Ne", 3: "Chyba", 4: "Čekejte prosím", 5: "Komunikace", 6: "Zapalování zapnuto",
                  7: "Zapalování vypnuto", 8: "Motor běží", 9: "Hotovo", 10: "Přerušeno"}
    general_en = {1: "Yes", 2: "No", 3: "Error", 4: "Please wait", 5: "Communication", 6: "Ignition on",
                  7: "Ignition off", 8: "Engine running", 9: "Done", 10: "Interrupted"}
    for ext, kinds, general, col in (("dcz", kinds_cz, general_cz, 2), ("den", kinds_en, general_en, 3)):
        with open(os.path.join(OUT, "dict", f"main.{ext}.txt"), "w", encoding="utf-8") as f:
            lang = "Czech" if ext == "dcz" else "English"
            f.write(f"# Main dictionary, {lang}: <text id> = <text>\n\n# General words\n")
            for k in sorted(general):
                f.write(f"{k} = {general[k]}\n")
            f.write("\n# Vehicle kind captions\n")
            for k in sorted(kinds):
                f.write(f"{k} = {kinds[k]}\n")
            f.write("\n# Type names (10000 + type index)\n")
            for t in TYPES:
                f.write(f"{10000 + t[0]} = {t[col]}\n")
    module_cz = {1: "Identifikace řídicí jednotky", 2: "Čtení chyb", 3: "Mazání chyb", 4: "Parametry",
                 5: "Akční členy", 6: "Nastavení", 7: "Kódování", 8: "Servisní reset", 9: "Číslo dílu",
                 10: "Verze software", 11: "Počet chyb", 12: "Chyby nenalezeny", 13: "Otáčky motoru",
                 14: "Teplota chladicí kapaliny", 15: "Napětí akumulátoru", 16: "Rychlost vozidla",
                 17: "Tlak v sání", 18: "Poloha plynového pedálu", 19: "Teplota nasávaného vzduchu",
                 20: "Hmotnost nasávaného vzduchu"}
    module_en = {1: "Control unit identification", 2: "Read faults", 3: "Clear faults", 4: "Parameters",
                 5: "Actuators", 6: "Adjustments", 7: "Coding", 8: "Service reset", 9: "Part number",
                 10: "Software version", 11: "Number of faults", 12: "No faults found", 13: "Engine speed",
                 14: "Coolant temperature", 15: "Battery voltage", 16: "Vehicle speed",
                 17: "Intake manifold pressure", 18: "Accelerator pedal position", 19: "Intake air temperature",
                 20: "Air mass flow"}
    units_cz = {101: "ot/min", 102: "°C", 103: "V", 104: "km/h", 105: "kPa", 106: "%", 107: "kg/h"}
    units_en = {101: "rpm", 102: "°C", 103: "V", 104: "km/h", 105: "kPa", 106: "%", 107: "kg/h"}
    for ext, texts, units in (("dcz", module_cz, units_cz), ("den", module_en, units_en)):
        with open(os.path.join(OUT, "dict", f"module.{ext}.txt"), "w", encoding="utf-8") as f:
            lang = "Czech" if ext == "dcz" else "English"
            f.write(f"# Module dictionary, {lang}: <text id> = <text>\n\n# Screens and parameters\n")
            for k in sorted(texts):
                f.write(f"{k} = {texts[k]}\n")
            f.write("\n# Units\n")
            for k in sorted(units):
                f.write(f"{k} = {units[k]}\n")


if __name__ == "__main__":
    main()
