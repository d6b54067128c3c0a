// The version record of a suite program (see platform/version_stamp.h): an
// ELF note the assembler emits as it stands, so no compiler option (padding
// of globals, sanitizer red zones, dropping of unused data) can change its
// layout. The build adds this file to every program of the suite.
#ifndef VELSTRA_VERSION_MAJOR
#error "the build sets VELSTRA_VERSION_MAJOR and VELSTRA_VERSION_MINOR"
#endif

#define VELSTRA_STAMP_STR2(x) #x
#define VELSTRA_STAMP_STR(x) VELSTRA_STAMP_STR2(x)

__asm__(".pushsection .note.velstra.version,\"a\",%note\n"
        ".balign 4\n"
        ".long 8\n"            // owner size: "Velstra" and its zero
        ".long 8\n"            // description size
        ".long 1\n"            // type: version
        ".asciz \"Velstra\"\n"
        ".short " VELSTRA_STAMP_STR(VELSTRA_VERSION_MAJOR) ", " VELSTRA_STAMP_STR(VELSTRA_VERSION_MINOR) ", 0, 0\n"
        ".balign 4\n"
        ".popsection\n");
