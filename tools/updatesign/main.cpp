// updatesign: the release signatures of the suite update server.
//
//   updatesign keygen <private-key-file>
//       makes a key pair; the private key (64 bytes, hex) goes to the new
//       file (mode 0600, never overwritten); the public key is printed as
//       the 64 hex digits for Belvane.ini [Belvane] UpdateKey.
//   updatesign sign <private-key-file> <file>...
//       writes "<file>.sig" (64 bytes) beside each file.
//   updatesign verify <public-key-hex> <file>...
//       checks each file against its "<file>.sig".
#include <sodium.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Exit status 2 marks a bad command line.
int Usage()
{
    std::fprintf(stderr,
                 "usage: updatesign keygen <private-key-file>\n"
                 "       updatesign sign <private-key-file> <file>...\n"
                 "       updatesign verify <public-key-hex> <file>...\n");
    return 2;
}

// The whole file is read in 64 KiB chunks. An empty file gives an empty vector and true, and false
// means the open failed or a read error occurred.
bool ReadFile(const std::string& path, std::vector<unsigned char>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteNew(const std::string& path, const void* data, size_t size, mode_t mode, bool replace)
{
    // When replace is false, O_EXCL makes an existing file an error, so an existing key is never
    // overwritten. The mode only applies when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), mode);
    if (fd < 0)
        return false;
    // A short write counts as failure, and a failing close also fails the call.
    const bool ok = ::write(fd, data, size) == ssize_t(size);
    return (::close(fd) == 0) && ok;
}

bool FromHex(const std::string& text, unsigned char* out, size_t size)
{
    size_t len = 0;
    std::string t = text;
    // Trailing newlines, carriage returns and spaces are stripped, so the key file written with a
    // final "\n" reads back. Exactly 2*size hex digits must remain; a 64-byte key needs 128.
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' '))
        t.pop_back();
    return t.size() == size * 2 &&
           sodium_hex2bin(out, size, t.c_str(), t.size(), nullptr, &len, nullptr) == 0 && len == size;
}

std::string ToHex(const unsigned char* data, size_t size)
{
    // sodium_bin2hex writes a terminating NUL, so the buffer is one byte longer and that byte is
    // dropped after conversion.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

bool ReadSecretKey(const std::string& path, unsigned char* sk)
{
    std::vector<unsigned char> text;
    if (!ReadFile(path, &text))
        return false;
    const bool ok = FromHex(std::string(text.begin(), text.end()), sk, crypto_sign_SECRETKEYBYTES);
    // The key text is wiped whether it parsed or not.
    sodium_memzero(text.data(), text.size());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Too few arguments, or a libsodium that fails to initialise, both end with the usage message.
    if (argc < 3 || sodium_init() < 0)
        return Usage();
    const std::string cmd = argv[1];
    if (cmd == "keygen" && argc == 3) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        // The secret key goes to the file as hex plus a newline. Both the key and the hex copy are
        // wiped before the result is checked.
        std::string hex = ToHex(sk, sizeof sk) + "\n";
        sodium_memzero(sk, sizeof sk);
        const bool ok = WriteNew(argv[2], hex.data(), hex.size(), 0600, false);
        sodium_memzero(hex.data(), hex.size());
        if (!ok) {
            std::fprintf(stderr, "updatesign: cannot create %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        std::printf("%s\n", ToHex(pk, sizeof pk).c_str());
        return 0;
    }
    if (cmd == "sign" && argc >= 4) {
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        if (!ReadSecretKey(argv[2], sk)) {
            std::fprintf(stderr, "updatesign: %s is not a private key file\n", argv[2]);
            return 1;
        }
        int rc = 0;
        // Each file is signed on its own; a failure sets status 1 but the remaining files are
        // still tried.
        for (int i = 3; i < argc; ++i) {
            std::vector<unsigned char> data;
            unsigned char sig[crypto_sign_BYTES];
            if (!ReadFile(argv[i], &data) ||
                crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk) != 0 ||
                !WriteNew(std::string(argv[i]) + ".sig", sig, sizeof sig, 0644, true)) {
                std::fprintf(stderr, "updatesign: cannot sign %s\n", argv[i]);
                rc = 1;
                continue;
            }
            std::printf("signed %s\n", argv[i]);
        }
        sodium_memzero(sk, sizeof sk);
        return rc;
    }
    if (cmd == "verify" && argc >= 4) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        // The public key is 32 bytes, so exactly 64 hex digits are required, with trailing
        // whitespace ignored.
        if (!FromHex(argv[2], pk, sizeof pk)) {
            std::fprintf(stderr, "updatesign: the public key must be 64 hex digits\n");
            return 1;
        }
        int rc = 0;
        for (int i = 3; i < argc; ++i) {
            std::vector<unsigned char> data, sig;
            // A missing file, a missing ".sig" or a signature that is not exactly 64 bytes counts
            // as BAD, just like a signature that fails verification.
            const bool ok = ReadFile(argv[i], &data) && ReadFile(std::string(argv[i]) + ".sig", &sig) &&
                            sig.size() == crypto_sign_BYTES &&
                            crypto_sign_verify_detached(sig.data(), data.data(), data.size(), pk) == 0;
            std::printf("%s: %s\n", argv[i], ok ? "good" : "BAD");
            // The status is 1 if any file was BAD, even when others were good.
            rc |= ok ? 0 : 1;
        }
        return rc;
    }
    return Usage();
}
