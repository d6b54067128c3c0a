// What the leak checker of the address-sanitized build (VELSTRA_SANITIZE=address)
// is not to report; the build adds this file to every program and test
// program of that build, and to no other.
//
// fontconfig 2.14 (Debian 12) never frees the name it builds for a user's
// configuration or cache file when that name is longer than its 64-byte
// buffer. The window tests give each program a home of its own in TMPDIR, so
// a TMPDIR path of some 40 characters or more made every window test "leak"
// there, whatever our code did. Only blocks fontconfig itself allocated are
// left out; a leak of ours is reported as before.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
