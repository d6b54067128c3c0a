#pragma once
// AES block cipher (128-, 192- and 256-bit keys) with optional CBC chaining,
// table driven on 32-bit words. Blocks, keys and the initialisation vector
// are bytes in the standard's order (the first byte is the most significant
// byte of the first word), so results do not depend on the processor.
#include <cstdint>

namespace belvane {

struct AesContext {
    uint32_t EncKeys[60] = {};  // encryption round keys
    uint32_t DecKeys[60] = {};  // round keys of the equivalent inverse cipher
    int Rounds = 0;             // 10, 12 or 14; 0 until a key was set
    uint32_t Chain[4] = {};     // chaining value: one block
    bool Chaining = false;      // on: CBC; off: block by block
};

// Expands `key` (16, 24 or 32 bytes) into both schedules. `iv` (16 bytes),
// when given, becomes the chaining value; without it the context keeps its
// chaining value. Returns 0, or -1 (context unchanged) when the context or
// the key is missing or the length is not 16, 24 or 32.
int AesSetKey(AesContext* context, const uint8_t* iv, const uint8_t* key, int keyLength, bool chaining);

// Encrypt / decrypt `length` bytes (whole 16-byte blocks) from `in` to `out`;
// `out` may equal `in`. Return `length`, 0 for an empty input, or -1 (nothing
// processed) when a pointer is missing, the context has no key or `length`
// is not a multiple of 16. The chaining value carries over to the next call.
int AesEncrypt(AesContext* context, const uint8_t* in, uint8_t* out, int length);
int AesDecrypt(AesContext* context, const uint8_t* in, uint8_t* out, int length);

} // namespace belvane
