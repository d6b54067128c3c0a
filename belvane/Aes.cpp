/*
 * Implements AES encryption and decryption for 128-, 192- and 256-bit keys, block by block or in
 * CBC mode, working on big-endian 32-bit words. The S-boxes and four rotated lookup tables for
 * each direction are computed at compile time from GF(2^8) arithmetic. Each round then builds
 * every output word from four table lookups XORed with the round key. AesSetKey must run first: it
 * fills both key schedules and sets Rounds, which AesEncrypt and AesDecrypt check. The decryption
 * schedule is in the equivalent-inverse-cipher form that DecryptBlock expects. The CBC chaining
 * value lives in the context and advances block by block, so successive calls continue one chain.
 */
#include "belvane/Aes.h"

#include <array>

namespace belvane {
namespace {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Mul(uint8_t a, uint8_t b)
{
    // Shift-and-add: for each set bit of b, starting from the lowest, the current multiple of a is
    // added (XOR), and a is doubled each step, folding 0x1B back in when its top bit drops out.
    // Example Mul(0x80, 2): bit 0 adds nothing and a becomes 0x1B; bit 1 adds it, giving 0x1B.
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return r;
}

// Used with n from 1 to 4 only.
constexpr uint8_t Rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

constexpr uint32_t Ror32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Sbox and InvSbox are inverse permutations. Te[k][x] is Te[0][x] rotated right by 8k bits, so
// each byte position of the state has its own table and no rotation is needed at run time; Td
// works the same way.
struct Tables {
    uint8_t Sbox[256];
    uint8_t InvSbox[256];
    uint32_t Te[4][256];
    uint32_t Td[4][256];
};

constexpr Tables MakeTables()
{
    Tables t{};
    // Powers and logarithms of the generator 3 give the multiplicative inverse.
    uint8_t exp[256] = {}, log[256] = {};
    uint8_t g = 1;
    // 3 generates all 255 nonzero bytes, so these 255 steps give every nonzero x a logarithm.
    for (int i = 0; i < 255; ++i) {
        exp[i] = g;
        log[g] = static_cast<uint8_t>(i);
        g = Mul(g, 3);
    }
    for (int x = 0; x < 256; ++x) {
        // The inverse is exp[-log x mod 255]; the outer % 255 maps x = 1 (log 0) to index 0,
        // giving 1. Zero has no inverse and is sent to 0.
        const uint8_t b = x == 0 ? uint8_t(0) : exp[(255 - log[x]) % 255];
        // Affine step: b XOR its first four left rotations XOR 0x63; for x = 0 the inverse b is 0,
        // so Sbox[0] is 0x63.
        const uint8_t s = static_cast<uint8_t>(b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63);
        t.Sbox[x] = s;
        // Valid because Sbox is a permutation, so every slot of InvSbox is written exactly once.
        t.InvSbox[s] = static_cast<uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.Sbox[x];
        // One MixColumns column for a substituted byte s, top byte first: (2s, s, s, 3s). A single
        // lookup therefore does SubBytes and MixColumns for one byte.
        const uint32_t e = (uint32_t(Mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | uint32_t(Mul(s, 3));
        const uint8_t v = t.InvSbox[x];
        // Same layout for decryption: InvSbox followed by the InvMixColumns coefficients 14, 9,
        // 13, 11.
        const uint32_t d = (uint32_t(Mul(v, 14)) << 24) | (uint32_t(Mul(v, 9)) << 16) | (uint32_t(Mul(v, 13)) << 8) |
                           uint32_t(Mul(v, 11));
        for (int k = 0; k < 4; ++k) {
            // k == 0 is taken apart because Ror32(e, 0) would shift left by 32 bits, which is
            // undefined for a 32-bit value.
            t.Te[k][x] = k == 0 ? e : Ror32(e, 8 * k);
            t.Td[k][x] = k == 0 ? d : Ror32(d, 8 * k);
        }
    }
    return t;
}

constexpr Tables T = MakeTables();
// Round constants in the top byte, one for each group of nk key words. 128-bit keys use all ten (i
// / nk - 1 runs 0..9), 192-bit keys use eight and 256-bit keys use seven.
constexpr uint32_t Rcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                               0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

// Checks the computed tables against known S-box values, so a wrong table stops the build.
static_assert(T.Sbox[0x00] == 0x63 && T.Sbox[0x53] == 0xED && T.InvSbox[0x63] == 0x00);

uint32_t Load(const uint8_t* p)
{
    // Big-endian: the first byte is the most significant, as the header requires.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void Store(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t SubWord(uint32_t w)
{
    return (uint32_t(T.Sbox[w >> 24]) << 24) | (uint32_t(T.Sbox[(w >> 16) & 0xFF]) << 16) |
           (uint32_t(T.Sbox[(w >> 8) & 0xFF]) << 8) | uint32_t(T.Sbox[w & 0xFF]);
}

// InvMixColumns of one word, through the decryption tables.
uint32_t InvMixWord(uint32_t w)
{
    // Td includes InvSbox, so indexing it with Sbox[b] cancels the substitution and leaves only
    // InvMixColumns of the key byte.
    return T.Td[0][T.Sbox[w >> 24]] ^ T.Td[1][T.Sbox[(w >> 16) & 0xFF]] ^ T.Td[2][T.Sbox[(w >> 8) & 0xFF]] ^
           T.Td[3][T.Sbox[w & 0xFF]];
}

void EncryptBlock(const AesContext& c, const uint32_t in[4], uint32_t out[4])
{
    // Initial AddRoundKey, then Rounds - 1 full rounds through Te, then a last round without
    // MixColumns.
    const uint32_t* rk = c.EncKeys;
    uint32_t s0 = in[0] ^ rk[0], s1 = in[1] ^ rk[1], s2 = in[2] ^ rk[2], s3 = in[3] ^ rk[3];
    for (int r = 1; r < c.Rounds; ++r) {
        rk += 4;
        // ShiftRows is done by the choice of source words: output word i takes its row-r byte from
        // word (i + r) mod 4.
        const uint32_t t0 = T.Te[0][s0 >> 24] ^ T.Te[1][(s1 >> 16) & 0xFF] ^ T.Te[2][(s2 >> 8) & 0xFF] ^ T.Te[3][s3 & 0xFF] ^ rk[0];
        const uint32_t t1 = T.Te[0][s1 >> 24] ^ T.Te[1][(s2 >> 16) & 0xFF] ^ T.Te[2][(s3 >> 8) & 0xFF] ^ T.Te[3][s0 & 0xFF] ^ rk[1];
        const uint32_t t2 = T.Te[0][s2 >> 24] ^ T.Te[1][(s3 >> 16) & 0xFF] ^ T.Te[2][(s0 >> 8) & 0xFF] ^ T.Te[3][s1 & 0xFF] ^ rk[2];
        const uint32_t t3 = T.Te[0][s3 >> 24] ^ T.Te[1][(s0 >> 16) & 0xFF] ^ T.Te[2][(s1 >> 8) & 0xFF] ^ T.Te[3][s2 & 0xFF] ^ rk[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it uses the plain S-box bytes.
    auto last = [](uint32_t a, uint32_t b, uint32_t c2, uint32_t d) {
        return (uint32_t(T.Sbox[a >> 24]) << 24) | (uint32_t(T.Sbox[(b >> 16) & 0xFF]) << 16) |
               (uint32_t(T.Sbox[(c2 >> 8) & 0xFF]) << 8) | uint32_t(T.Sbox[d & 0xFF]);
    };
    out[0] = last(s0, s1, s2, s3) ^ rk[0];
    out[1] = last(s1, s2, s3, s0) ^ rk[1];
    out[2] = last(s2, s3, s0, s1) ^ rk[2];
    out[3] = last(s3, s0, s1, s2) ^ rk[3];
}

void DecryptBlock(const AesContext& c, const uint32_t in[4], uint32_t out[4])
{
    const uint32_t* rk = c.DecKeys;
    // DecKeys are stored in application order, so rk walks forward exactly as in EncryptBlock.
    uint32_t s0 = in[0] ^ rk[0], s1 = in[1] ^ rk[1], s2 = in[2] ^ rk[2], s3 = in[3] ^ rk[3];
    for (int r = 1; r < c.Rounds; ++r) {
        rk += 4;
        // Row r of word i comes from word (i - r) mod 4, which undoes ShiftRows. Td applies
        // InvSubBytes and InvMixColumns together; that order is why AesSetKey passes the inner
        // decryption keys through InvMixColumns.
        const uint32_t t0 = T.Td[0][s0 >> 24] ^ T.Td[1][(s3 >> 16) & 0xFF] ^ T.Td[2][(s2 >> 8) & 0xFF] ^ T.Td[3][s1 & 0xFF] ^ rk[0];
        const uint32_t t1 = T.Td[0][s1 >> 24] ^ T.Td[1][(s0 >> 16) & 0xFF] ^ T.Td[2][(s3 >> 8) & 0xFF] ^ T.Td[3][s2 & 0xFF] ^ rk[1];
        const uint32_t t2 = T.Td[0][s2 >> 24] ^ T.Td[1][(s1 >> 16) & 0xFF] ^ T.Td[2][(s0 >> 8) & 0xFF] ^ T.Td[3][s3 & 0xFF] ^ rk[2];
        const uint32_t t3 = T.Td[0][s3 >> 24] ^ T.Td[1][(s2 >> 16) & 0xFF] ^ T.Td[2][(s1 >> 8) & 0xFF] ^ T.Td[3][s0 & 0xFF] ^ rk[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c2, uint32_t d) {
        return (uint32_t(T.InvSbox[a >> 24]) << 24) | (uint32_t(T.InvSbox[(b >> 16) & 0xFF]) << 16) |
               (uint32_t(T.InvSbox[(c2 >> 8) & 0xFF]) << 8) | uint32_t(T.InvSbox[d & 0xFF]);
    };
    out[0] = last(s0, s3, s2, s1) ^ rk[0];
    out[1] = last(s1, s0, s3, s2) ^ rk[1];
    out[2] = last(s2, s1, s0, s3) ^ rk[2];
    out[3] = last(s3, s2, s1, s0) ^ rk[3];
}

// Rounds stays 0 until a key is set, so this also rejects an unkeyed context.
bool ValidRounds(int rounds) { return rounds == 10 || rounds == 12 || rounds == 14; }

} // namespace

int AesSetKey(AesContext* context, const uint8_t* iv, const uint8_t* key, int keyLength, bool chaining)
{
    if (!context || !key || (keyLength != 16 && keyLength != 24 && keyLength != 32))
        return -1;
    // 16, 24 and 32 bytes give nk 4, 6, 8, rounds 10, 12, 14 and total 44, 52, 60 words, so w[60]
    // holds the longest schedule.
    const int nk = keyLength / 4;
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    uint32_t w[60];
    for (int i = 0; i < nk; ++i)
        w[i] = Load(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t tmp = w[i - 1];
        // Every nk-th word is rotated left by one byte, substituted and combined with a round
        // constant; 256-bit keys (nk = 8) also substitute at i % 8 == 4.
        if (i % nk == 0)
            tmp = SubWord((tmp << 8) | (tmp >> 24)) ^ Rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            tmp = SubWord(tmp);
        w[i] = w[i - nk] ^ tmp;
    }
    for (int i = 0; i < total; ++i)
        context->EncKeys[i] = w[i];
    // Zeroing the tail keeps a shorter key from leaving words of an earlier, longer key in the
    // context.
    for (int i = total; i < 60; ++i)
        context->EncKeys[i] = 0;
    // Equivalent inverse cipher: round keys in reverse order, the inner ones
    // passed through InvMixColumns.
    for (int r = 0; r <= rounds; ++r) {
        // DecKeys group r is encryption group rounds - r. Only the first and last groups stay
        // unchanged.
        for (int j = 0; j < 4; ++j) {
            const uint32_t k = w[4 * (rounds - r) + j];
            context->DecKeys[4 * r + j] = (r == 0 || r == rounds) ? k : InvMixWord(k);
        }
    }
    for (int i = total; i < 60; ++i)
        context->DecKeys[i] = 0;
    context->Rounds = rounds;
    // A null iv leaves Chain as it was, so a rekey can continue an existing chain.
    if (iv) {
        for (int j = 0; j < 4; ++j)
            context->Chain[j] = Load(iv + 4 * j);
    }
    context->Chaining = chaining;
    return 0;
}

int AesEncrypt(AesContext* context, const uint8_t* in, uint8_t* out, int length)
{
    if (!context || length < 0 || length % 16 != 0)
        return -1;
    // Checked before the pointers and Rounds, so an empty request succeeds even on an unkeyed
    // context.
    if (length == 0)
        return 0;
    if (!in || !out || !ValidRounds(context->Rounds))
        return -1;
    for (int off = 0; off < length; off += 16) {
        uint32_t block[4];
        // The whole block is loaded before anything is stored, which is what lets out equal in.
        // With chaining, the plaintext is XORed with the previous ciphertext, which is the IV for
        // the first block.
        for (int j = 0; j < 4; ++j) {
            block[j] = Load(in + off + 4 * j);
            if (context->Chaining)
                block[j] ^= context->Chain[j];
        }
        uint32_t result[4];
        EncryptBlock(*context, block, result);
        for (int j = 0; j < 4; ++j) {
            Store(out + off + 4 * j, result[j]);
            // The ciphertext just written becomes the chaining value for the next block, including
            // one in a later call.
            if (context->Chaining)
                context->Chain[j] = result[j];
        }
    }
    return length;
}

int AesDecrypt(AesContext* context, const uint8_t* in, uint8_t* out, int length)
{
    if (!context || length < 0 || length % 16 != 0)
        return -1;
    if (length == 0)
        return 0;
    if (!in || !out || !ValidRounds(context->Rounds))
        return -1;
    for (int off = 0; off < length; off += 16) {
        uint32_t cipher[4];
        for (int j = 0; j < 4; ++j)
            cipher[j] = Load(in + off + 4 * j);  // read before the output is written
        uint32_t result[4];
        DecryptBlock(*context, cipher, result);
        for (int j = 0; j < 4; ++j) {
            if (context->Chaining) {
                // Undoes the CBC XOR with the previous ciphertext. The chain then takes this
                // block's ciphertext from cipher, because out may already have overwritten in.
                result[j] ^= context->Chain[j];
                context->Chain[j] = cipher[j];
            }
            Store(out + off + 4 * j, result[j]);
        }
    }
    return length;
}

} // namespace belvane
