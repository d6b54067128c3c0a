#pragma once
// Small ELF files for the tests of the version record: a header, the notes
// in one PT_NOTE segment (or only in a SHT_NOTE section), nothing else. Every
// field is written at its offset in the chosen byte order.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace testsupport {

struct ElfNote {
    QByteArray owner;   // without the zero (added)
    uint32_t type = 0;
    QByteArray desc;
};

struct ElfStubOptions {
    bool is64 = true;
    bool bigEndian = false;
    bool notesInSectionOnly = false;   // no program headers, one SHT_NOTE section
};

// The description of a version record: four 16-bit words in the file's order.
inline QByteArray VersionDesc(uint16_t major, uint16_t minor, bool bigEndian = false, uint16_t release = 0,
                              uint16_t build = 0)
{
    QByteArray d;
    for (uint16_t w : {major, minor, release, build}) {
        if (bigEndian) {
            d.append(char(w >> 8));
            d.append(char(w & 0xFF));
        } else {
            d.append(char(w & 0xFF));
            d.append(char(w >> 8));
        }
    }
    return d;
}

inline QByteArray MakeElfStub(const std::vector<ElfNote>& notes, const ElfStubOptions& o = ElfStubOptions())
{
    auto put = [&o](QByteArray& b, qsizetype at, uint64_t v, int width) {
        if (b.size() < at + width)
            b.resize(at + width, '\0');
        for (int i = 0; i < width; ++i) {
            const int shift = o.bigEndian ? 8 * (width - 1 - i) : 8 * i;
            b[at + i] = char((v >> shift) & 0xFF);
        }
    };
    auto pad4 = [](QByteArray& b) {
        while (b.size() % 4)
            b.append('\0');
    };
    QByteArray area;
    for (const ElfNote& n : notes) {
        const QByteArray owner = n.owner + '\0';
        QByteArray h;
        put(h, 0, uint64_t(owner.size()), 4);
        put(h, 4, uint64_t(n.desc.size()), 4);
        put(h, 8, n.type, 4);
        area += h;
        area += owner;
        pad4(area);
        area += n.desc;
        pad4(area);
    }

    const int ehsize = o.is64 ? 64 : 52;
    const int phentsize = o.is64 ? 56 : 32;
    const int shentsize = o.is64 ? 64 : 40;
    QByteArray f(ehsize, '\0');
    f[0] = 0x7f;
    f[1] = 'E';
    f[2] = 'L';
    f[3] = 'F';
    f[4] = char(o.is64 ? 2 : 1);
    f[5] = char(o.bigEndian ? 2 : 1);
    f[6] = 1;
    put(f, 16, 2, 2);   // executable
    const int W = o.is64 ? 8 : 4;
    const qsizetype phoff = ehsize;
    const int phnum = o.notesInSectionOnly ? 0 : 1;
    const qsizetype notesOff = phoff + phnum * phentsize;
    const qsizetype shoff = notesOff + area.size();
    const int shnum = o.notesInSectionOnly ? 2 : 0;
    put(f, o.is64 ? 32 : 28, phnum ? uint64_t(phoff) : 0, W);   // e_phoff
    put(f, o.is64 ? 40 : 32, shnum ? uint64_t(shoff) : 0, W);   // e_shoff
    put(f, o.is64 ? 52 : 40, uint64_t(ehsize), 2);
    put(f, o.is64 ? 54 : 42, uint64_t(phentsize), 2);
    put(f, o.is64 ? 56 : 44, uint64_t(phnum), 2);
    put(f, o.is64 ? 58 : 46, uint64_t(shentsize), 2);
    put(f, o.is64 ? 60 : 48, uint64_t(shnum), 2);
    if (phnum) {
        QByteArray ph(phentsize, '\0');
        put(ph, 0, 4, 4);   // PT_NOTE
        if (o.is64) {
            put(ph, 8, uint64_t(notesOff), 8);
            put(ph, 32, uint64_t(area.size()), 8);
            put(ph, 40, uint64_t(area.size()), 8);
            put(ph, 48, 4, 8);
        } else {
            put(ph, 4, uint64_t(notesOff), 4);
            put(ph, 16, uint64_t(area.size()), 4);
            put(ph, 20, uint64_t(area.size()), 4);
            put(ph, 28, 4, 4);
        }
        f += ph;
    }
    f += area;
    if (shnum) {
        f += QByteArray(shentsize, '\0');   // the null section
        QByteArray sh(shentsize, '\0');
        put(sh, 4, 7, 4);   // SHT_NOTE
        if (o.is64) {
            put(sh, 24, uint64_t(notesOff), 8);
            put(sh, 32, uint64_t(area.size()), 8);
            put(sh, 48, 4, 8);
        } else {
            put(sh, 16, uint64_t(notesOff), 4);
            put(sh, 20, uint64_t(area.size()), 4);
            put(sh, 32, 4, 4);
        }
        f += sh;
    }
    return f;
}

// A stub program file stamped with a version, as the build stamps the suite.
inline QByteArray StampedElf(uint16_t major, uint16_t minor)
{
    return MakeElfStub({{"GNU", 3, QByteArray(20, '\x11')}, {"Velstra", 1, VersionDesc(major, minor)}});
}

} // namespace testsupport
