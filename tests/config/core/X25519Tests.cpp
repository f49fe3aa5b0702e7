/*
 * Tests the curve25519 functions from X25519.h: scalar multiplication, public key derivation and
 * private key generation. Each TEST_P runs twice, once with the default arithmetic and once with
 * portable arithmetic forced by a global switch. SetUp sets that switch and TearDown resets it, so
 * later tests get the default again. Known-answer vectors are compared as hex text, and property
 * checks use seeded mt19937 so every run sees the same inputs. Generation tests replace the
 * platform random source and restore it afterwards.
 */
#include "config/core/X25519.h"

#include "platform/core/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>

namespace {

using Key = std::array<std::uint8_t, 32>;

// Reads exactly 64 hex digits into 32 bytes in text order; shorter or non-hex input makes substr
// or stoi throw.
Key fromHex(const std::string& hex) {
    Key key{};
    for (std::size_t i = 0; i < 32; ++i)
        key[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return key;
}

// Writes lower-case hex, which matches the lower-case expected vectors.
std::string toHex(const Key& key) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : key) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Key scalarMult(const Key& scalar, const Key& u) {
    Key out;
    curve25519_scalarmult(out.data(), scalar.data(), u.data());
    return out;
}

Key publicKeyOf(const Key& privateKey) {
    Key out;
    curve25519_derive_public_key(out.data(), privateKey.data());
    return out;
}

// Byte 0 is 9 and the rest are zero, the little-endian encoding of u = 9.
const Key basePoint = {9};

// Every vector runs through both the vector-unit and the plain 64-bit arithmetic.
class X25519 : public testing::TestWithParam<bool> {
protected:
    // A parameter of true selects portable arithmetic for the whole test.
    void SetUp() override { curve25519_use_portable_arithmetic_for_testing(GetParam()); }
    // Resetting to false keeps the global switch from leaking into later tests, including the
    // non-parameterised ones.
    void TearDown() override { curve25519_use_portable_arithmetic_for_testing(false); }
};

INSTANTIATE_TEST_SUITE_P(Arithmetic, X25519, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Portable") : std::string("Default");
                         });

struct Vector {
    const char* scalar;
    const char* u;
    const char* out;
};

TEST_P(X25519, StandardScalarMultiplicationVectors) {
    const Vector vectors[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
    };
    for (const Vector& v : vectors)
        EXPECT_EQ(toHex(scalarMult(fromHex(v.scalar), fromHex(v.u))), v.out);
}

// k = u = 9; then repeatedly (k, u) = (X25519(k, u), k).
TEST_P(X25519, StandardIterationVectors) {
    // Both values start at the base point.
    Key k = basePoint;
    Key u = basePoint;
    for (int i = 1; i <= 1000; ++i) {
        const Key next = scalarMult(k, u);
        // u must take the old k before k is overwritten, or both would hold the new value.
        u = k;
        k = next;
        if (i == 1) {
            // The first iteration has its own expected value; the value after 1000 iterations is
            // checked below.
            EXPECT_EQ(toHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(toHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST_P(X25519, StandardKeyAgreement) {
    const Key alicePrivate = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Key bobPrivate = fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const Key alicePublic = publicKeyOf(alicePrivate);
    const Key bobPublic = publicKeyOf(bobPrivate);
    EXPECT_EQ(toHex(alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(toHex(scalarMult(alicePrivate, bobPublic)), shared);
    EXPECT_EQ(toHex(scalarMult(bobPrivate, alicePublic)), shared);
}

// The random scalars are unclamped, so this also shows that deriving and multiplying clamp the
// same way.
TEST_P(X25519, DerivingUsesTheBasePoint) {
    std::mt19937 rng(11);
    for (int i = 0; i < 20; ++i) {
        Key scalar;
        for (auto& b : scalar)
            b = static_cast<std::uint8_t>(rng());
        ASSERT_EQ(publicKeyOf(scalar), scalarMult(scalar, basePoint));
    }
}

// Clamping clears the low 3 bits of byte 0 and the top bit of byte 31, and sets bit 6 of byte 31.
// Setting the bits clamping clears, or clearing bit 6, must not change the derived key.
TEST_P(X25519, BitsThatClampingFixesDoNotMatter) {
    Key clamped = fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    clamped[0] &= 0xF8;
    clamped[31] = (clamped[31] & 0x3F) | 0x40;
    Key unclamped = clamped;
    unclamped[0] |= 7;
    unclamped[31] |= 0x80;
    EXPECT_EQ(publicKeyOf(unclamped), publicKeyOf(clamped));
    Key bit6Clear = clamped;
    bit6Clear[31] &= 0xBF;
    EXPECT_EQ(publicKeyOf(bit6Clear), publicKeyOf(clamped));
}

TEST_P(X25519, DerivingTwiceGivesTheSameKeyAndLeavesThePrivateKeyAlone) {
    Key privateKey;
    // All 0xFF has every bit that clamping alters in the wrong state, so any clamping done in
    // place would change the input.
    privateKey.fill(0xFF);
    const Key before = privateKey;
    const Key first = publicKeyOf(privateKey);
    EXPECT_EQ(privateKey, before);
    EXPECT_EQ(publicKeyOf(privateKey), first);
}

// The top bit of u is ignored and u at or above p is reduced first, so these name the same point.
TEST_P(X25519, UCoordinateIsReadModuloP) {
    const Key scalar = fromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    const Key nine = basePoint;
    Key nineWithTopBit = nine;
    nineWithTopBit[31] |= 0x80;
    const Key pPlusNine = fromHex("f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    // Setting the top bit of u must not change the result.
    EXPECT_EQ(scalarMult(scalar, nineWithTopBit), scalarMult(scalar, nine));
    EXPECT_EQ(scalarMult(scalar, pPlusNine), scalarMult(scalar, nine));
}

TEST_P(X25519, OutputIsFullyReduced) {
    const Key scalar = fromHex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d");
    Key zero{};
    // u = 0 gives an all-zero output.
    EXPECT_EQ(scalarMult(scalar, zero), zero);
    // u = p is zero as well, and must come out as canonical zero bytes.
    const Key p = fromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    EXPECT_EQ(scalarMult(scalar, p), zero);
    // Each random u is checked for a clear top bit and for a value below p.
    std::mt19937 rng(5);
    for (int i = 0; i < 50; ++i) {
        Key u;
        for (auto& b : u)
            b = static_cast<std::uint8_t>(rng());
        const Key out = scalarMult(scalar, u);
        ASSERT_EQ(out[31] & 0x80, 0);
        // Below p: anything with the top 250 bits all set must have its low byte below 0xED.
        const bool allHighBitsSet = out[31] == 0x7F && std::all_of(out.begin() + 1, out.begin() + 31,
                                                                   [](std::uint8_t b) { return b == 0xFF; });
        ASSERT_FALSE(allHighBitsSet && out[0] >= 0xED);
    }
}

// Compares the two paths directly on the same random inputs. The switch is flipped around each
// call and left false at the end.
TEST(X25519Arithmetic, VectorAndPortablePathsAgree) {
    std::mt19937 rng(99);
    for (int i = 0; i < 100; ++i) {
        Key scalar, u;
        for (auto& b : scalar)
            b = static_cast<std::uint8_t>(rng());
        for (auto& b : u)
            b = static_cast<std::uint8_t>(rng());
        // Extremes as well as random points: limbs at their largest stress the carries.
        if (i == 0)
            u.fill(0xFF);
        if (i == 1)
            u.fill(0x00);
        curve25519_use_portable_arithmetic_for_testing(true);
        const Key portable = scalarMult(scalar, u);
        curve25519_use_portable_arithmetic_for_testing(false);
        // The iteration number is printed on a mismatch.
        ASSERT_EQ(scalarMult(scalar, u), portable) << i;
    }
}

class X25519Generate : public testing::Test {
protected:
    // An empty function restores the normal random source for later tests.
    void TearDown() override { platform::setRandomSourceForTesting({}); }
};

// With a constant fill, only clamping alters the bytes. For example, 0xFF gives 0xF8 in byte 0 and
// 0x7F in byte 31, while bytes 1 to 30 keep the fill.
TEST_F(X25519Generate, ClampsWhateverTheSourceGives) {
    for (const std::uint8_t fill : {0x00, 0xFF, 0x55, 0xAA}) {
        platform::setRandomSourceForTesting([fill](void* out, std::size_t length) {
            std::memset(out, fill, length);
            return true;
        });
        Key key;
        curve25519_generate_private_key(key.data());
        EXPECT_EQ(key[0], fill & 0xF8);
        EXPECT_EQ(key[31], (fill & 0x3F) | 0x40);
        for (std::size_t i = 1; i < 31; ++i)
            EXPECT_EQ(key[i], fill);
    }
}

// Uses the real source; previous starts at zero, and each key must differ from the one before it.
TEST_F(X25519Generate, RealKeysAreClampedAndDiffer) {
    Key previous{};
    for (int i = 0; i < 50; ++i) {
        Key key;
        curve25519_generate_private_key(key.data());
        EXPECT_EQ(key[0] & 7, 0);
        EXPECT_EQ(key[31] & 0x80, 0);
        EXPECT_EQ(key[31] & 0x40, 0x40);
        EXPECT_NE(key, previous);
        previous = key;
    }
}

} // namespace
