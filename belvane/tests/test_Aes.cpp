/*
 * Checks the AES routines against published example vectors and against their refusal rules. Each
 * test keys an AesContext through Keyed, then calls AesEncrypt or AesDecrypt, which return the
 * number of bytes handled or -1. With chaining on, the context's Chain carries from call to call,
 * so one context serves one message in order, and a new key with an IV restarts it. The refusal
 * tests copy the context first and compare afterwards, which shows that a refused call changes
 * nothing.
 */
#include "belvane/Aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace belvane;

namespace {

// Takes two hex digits per byte. An odd trailing digit is dropped because the loop needs i + 1 <
// size, so "0a0" gives {0x0a}.
std::vector<uint8_t> Hex(const std::string& s)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// One key, plaintext and ciphertext triple, each written in hex. The key's length of 16, 24 or 32
// bytes picks the AES variant.
struct BlockVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The standard's example vectors, one per key length.
const BlockVector kFipsExamples[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

// All three CBC vectors share this IV and this 64-byte, four-block plaintext; only the key and the
// ciphertext differ.
const char* const kCbcIv = "000102030405060708090a0b0c0d0e0f";
const char* const kCbcPlain =
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";

// CBC example vectors for AES-128, -192 and -256.
const BlockVector kCbcExamples[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", kCbcPlain,
     "7649abac8119b246cee98e9b12e9197d"
     "5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516"
     "3ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", kCbcPlain,
     "4f021db243bc633d7178183a9fa071e8"
     "b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0"
     "08b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", kCbcPlain,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6"
     "9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461"
     "b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// Compares every field byte for byte, so a refused AesSetKey that touched any round key, the round
// count, the chain or the chaining flag fails the test.
bool SameContext(const AesContext& a, const AesContext& b)
{
    return std::memcmp(a.EncKeys, b.EncKeys, sizeof a.EncKeys) == 0 &&
           std::memcmp(a.DecKeys, b.DecKeys, sizeof a.DecKeys) == 0 && a.Rounds == b.Rounds &&
           std::memcmp(a.Chain, b.Chain, sizeof a.Chain) == 0 && a.Chaining == b.Chaining;
}

// Uses EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
// A failed key still returns the context, so the caller's own checks also report.
AesContext Keyed(const std::vector<uint8_t>& key, const uint8_t* iv, bool chaining)
{
    AesContext ctx;
    EXPECT_EQ(AesSetKey(&ctx, iv, key.data(), int(key.size()), chaining), 0);
    return ctx;
}

} // namespace

TEST(Aes, StandardExamplesEncryptAndDecryptBlockByBlock)
{
    for (const auto& v : kFipsExamples) {
        SCOPED_TRACE(v.key);
        const auto key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
        // Chaining is off, so no IV is needed and each 16-byte block stands alone.
        AesContext ctx = Keyed(key, nullptr, false);
        std::vector<uint8_t> out(16);
        EXPECT_EQ(AesEncrypt(&ctx, plain.data(), out.data(), 16), 16);
        EXPECT_EQ(out, cipher);
        EXPECT_EQ(AesDecrypt(&ctx, cipher.data(), out.data(), 16), 16);
        EXPECT_EQ(out, plain);
    }
}

TEST(Aes, CbcExamplesInOneCallBlockByBlockAndInPlace)
{
    const auto iv = Hex(kCbcIv);
    for (const auto& v : kCbcExamples) {
        SCOPED_TRACE(v.key);
        const auto key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
        ASSERT_EQ(plain.size(), 64u);

        // one call
        AesContext enc = Keyed(key, iv.data(), true);
        std::vector<uint8_t> out(64);
        EXPECT_EQ(AesEncrypt(&enc, plain.data(), out.data(), 64), 64);
        EXPECT_EQ(out, cipher);
        // A separate decrypt context is needed because after encrypting, enc's Chain holds the
        // last cipher block, not the IV.
        AesContext dec = Keyed(key, iv.data(), true);
        EXPECT_EQ(AesDecrypt(&dec, cipher.data(), out.data(), 64), 64);
        EXPECT_EQ(out, plain);

        // block by block on one context: the chaining value carries over
        enc = Keyed(key, iv.data(), true);
        dec = Keyed(key, iv.data(), true);
        std::vector<uint8_t> c(64), p(64);
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(AesEncrypt(&enc, plain.data() + 16 * b, c.data() + 16 * b, 16), 16);
            // Decryption is fed the expected ciphertext, not c, so each direction is checked on
            // its own.
            EXPECT_EQ(AesDecrypt(&dec, cipher.data() + 16 * b, p.data() + 16 * b, 16), 16);
        }
        EXPECT_EQ(c, cipher);
        EXPECT_EQ(p, plain);

        // in place
        enc = Keyed(key, iv.data(), true);
        // The same buffer is input and output, so each block must be read before its output
        // overwrites it.
        std::vector<uint8_t> buf = plain;
        EXPECT_EQ(AesEncrypt(&enc, buf.data(), buf.data(), 64), 64);
        EXPECT_EQ(buf, cipher);
        dec = Keyed(key, iv.data(), true);
        EXPECT_EQ(AesDecrypt(&dec, buf.data(), buf.data(), 64), 64);
        EXPECT_EQ(buf, plain);
    }
}

TEST(Aes, LengthsThatAreNotWholeBlocksAreRefusedWithOutputUntouched)
{
    const auto key = Hex(kCbcExamples[0].key), iv = Hex(kCbcIv);
    AesContext ctx = Keyed(key, iv.data(), true);
    const AesContext before = ctx;
    std::vector<uint8_t> in(48, 0x11), out(48, 0xEE);
    // 17, 1, 15 and 33 are not multiples of 16, and -16 is negative. Each is refused with -1
    // before any byte is written or the chain moves.
    for (int length : {17, 1, 15, 33, -16}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(AesEncrypt(&ctx, in.data(), out.data(), length), -1);
        EXPECT_EQ(AesDecrypt(&ctx, in.data(), out.data(), length), -1);
        EXPECT_EQ(out, std::vector<uint8_t>(48, 0xEE));
        EXPECT_EQ(std::memcmp(ctx.Chain, before.Chain, sizeof ctx.Chain), 0);
    }
    // Zero is a whole number of blocks, so it succeeds, returns 0 and writes nothing.
    EXPECT_EQ(AesEncrypt(&ctx, in.data(), out.data(), 0), 0);
    EXPECT_EQ(AesDecrypt(&ctx, in.data(), out.data(), 0), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(48, 0xEE));

    // missing pointers, and a context that never had a key
    EXPECT_EQ(AesEncrypt(nullptr, in.data(), out.data(), 16), -1);
    EXPECT_EQ(AesEncrypt(&ctx, nullptr, out.data(), 16), -1);
    EXPECT_EQ(AesDecrypt(&ctx, in.data(), nullptr, 16), -1);
    // A default-built context has never been keyed, so encrypting with it is refused.
    AesContext empty;
    EXPECT_EQ(AesEncrypt(&empty, in.data(), out.data(), 16), -1);
    EXPECT_EQ(out, std::vector<uint8_t>(48, 0xEE));
}

TEST(Aes, BadKeyLengthLeavesTheContextAsItWas)
{
    const auto key = Hex(kFipsExamples[2].key), iv = Hex(kCbcIv);
    AesContext ctx = Keyed(Hex(kFipsExamples[0].key), iv.data(), true);
    const AesContext before = ctx;
    // Only 16, 24 and 32 are valid key lengths. Every other length, 0 and -1 included, gives -1
    // and leaves the earlier AES-128 key, IV and chaining flag in place.
    for (int length : {20, 0, 15, 17, 31, 33, -1}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(AesSetKey(&ctx, nullptr, key.data(), length, false), -1);
        EXPECT_TRUE(SameContext(ctx, before));
    }
    // A null key or a null context is refused in the same way.
    EXPECT_EQ(AesSetKey(&ctx, iv.data(), nullptr, 16, false), -1);
    EXPECT_EQ(AesSetKey(nullptr, iv.data(), key.data(), 16, false), -1);
    EXPECT_TRUE(SameContext(ctx, before));
}

TEST(Aes, SetKeyWithoutIvKeepsTheChainingValue)
{
    const auto& v = kCbcExamples[0];
    const auto key = Hex(v.key), iv = Hex(kCbcIv), plain = Hex(v.plain), cipher = Hex(v.cipher);
    AesContext ctx = Keyed(key, iv.data(), true);
    std::vector<uint8_t> out(64);
    // After this one block, Chain holds the first cipher block.
    ASSERT_EQ(AesEncrypt(&ctx, plain.data(), out.data(), 16), 16);
    // Re-keying without an IV continues the chain where the first block left it.
    ASSERT_EQ(AesSetKey(&ctx, nullptr, key.data(), 16, true), 0);
    // The remaining 48 bytes, chained from that block, complete the same 64-byte ciphertext as the
    // one-call run.
    ASSERT_EQ(AesEncrypt(&ctx, plain.data() + 16, out.data() + 16, 48), 48);
    EXPECT_EQ(out, cipher);
    // With the IV again the next message starts afresh.
    ASSERT_EQ(AesSetKey(&ctx, iv.data(), key.data(), 16, true), 0);
    ASSERT_EQ(AesEncrypt(&ctx, plain.data(), out.data(), 64), 64);
    EXPECT_EQ(out, cipher);
}

TEST(Aes, WithoutChainingEqualBlocksGiveEqualCipherBlocks)
{
    const auto& v = kFipsExamples[0];
    const auto key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
    const auto iv = Hex(kCbcIv);
    AesContext ctx = Keyed(key, iv.data(), false);  // IV ignored when chaining is off
    std::vector<uint8_t> in = plain;
    in.insert(in.end(), plain.begin(), plain.end());
    std::vector<uint8_t> out(32);
    // Both 16-byte halves equal the single-block standard vector, so no chain value was mixed into
    // the second block.
    ASSERT_EQ(AesEncrypt(&ctx, in.data(), out.data(), 32), 32);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), cipher);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.end()), cipher);
}
