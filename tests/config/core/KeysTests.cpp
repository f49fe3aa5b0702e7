/*
 * Checks the 32-byte key types and the text helpers under them: base64 and hex parsing and
 * printing, byte-wise equality and hashing, building from raw bytes, and making private keys. The
 * class methods fromBase64, fromHex, base64Key and hexKey are tested for round trips and for what
 * they refuse. The free functions key32_from_base64, key32_from_hex, key32_to_base64 and
 * key32_equal are driven over every byte value at every text position and checked against plain
 * reference rules. Private key generation draws on a random source that GeneratedPrivateKey tests
 * install and TearDown clears.
 */
#include "config/core/KeyText.h"
#include "config/core/Keys.h"

#include "platform/core/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace {

using Bytes = BaseKey::Bytes;

// aliceBase64 and aliceHex are one private key in two text forms, and alicePublicHex is its public
// key, as Base64OfAKnownKey and PublicKeyOfAKnownPrivateKeyIsTheSameOnEveryAccess check.
const std::string aliceBase64 = "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=";
const std::string aliceHex = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
const std::string alicePublicHex = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";

// Standard alphabet in index order, so find() gives each character's 6-bit value; the URL-safe '-'
// and '_' are absent, so the tests expect them refused.
const std::string base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Overwrites every byte of the fixed-size Bytes array, keeping the low 8 bits of each draw; a
// seeded generator gives the same keys on every run.
Bytes randomBytes(std::mt19937& rng) {
    Bytes bytes;
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// A straightforward decoder to check the branch-free one against.
int referenceValue(unsigned char c) {
    // Gives the index in base64Alphabet, or -1 for NUL and anything outside it: 'o' gives 40, 'p'
    // 41, 'q' 42, '=' -1.
    const auto at = base64Alphabet.find(static_cast<char>(c));
    return c != 0 && at != std::string::npos ? static_cast<int>(at) : -1;
}

// name becomes the suffix of the generated test name, so it holds only letters and digits, as
// GoogleTest requires.
struct RejectedText {
    const char* name;
    std::string text;
};

// Takes the text by value and changes one character of the copy; index must lie inside the text,
// since operator[] does not check it.
std::string withCharacterAt(std::string text, std::size_t index, char c) {
    text[index] = c;
    return text;
}

class RejectedBase64 : public testing::TestWithParam<RejectedText> {};

// Every rejected text must be refused by all three key classes, so none of them parses more
// loosely than the others.
TEST_P(RejectedBase64, GivesNothing) {
    const std::string& text = GetParam().text;
    EXPECT_FALSE(PublicKey::fromBase64(text).has_value());
    EXPECT_FALSE(PrivateKey::fromBase64(text).has_value());
    EXPECT_FALSE(PreSharedKey::fromBase64(text).has_value());
}

// Each case breaks one rule: exactly 44 characters, '=' only at index 43, only alphabet characters
// (no blanks, URL-safe characters, NUL or bytes of 0x80 and above), and clear surplus bits at
// index 42. The NUL cases expect the parsers to see the whole std::string rather than stop at its
// first NUL.
INSTANTIATE_TEST_SUITE_P(
    KeyText, RejectedBase64,
    testing::Values(RejectedText{"Empty", ""}, RejectedText{"ThirtyCharacters", aliceBase64.substr(0, 30)},
                    RejectedText{"FortyThreeCharacters", aliceBase64.substr(1)},
                    RejectedText{"FortyThreeWithoutPadding", aliceBase64.substr(0, 43)},
                    RejectedText{"FortyFiveCharacters", aliceBase64 + "="},
                    RejectedText{"FortyFourWithoutPadding", aliceBase64.substr(0, 43) + "A"},
                    RejectedText{"TwoPaddingCharacters", withCharacterAt(aliceBase64, 42, '=')},
                    RejectedText{"PaddingInTheMiddle", withCharacterAt(aliceBase64, 20, '=')},
                    RejectedText{"LowBitOfLastCharacterSet", withCharacterAt(aliceBase64, 42, 'p')},
                    RejectedText{"SecondLowBitOfLastCharacterSet", withCharacterAt(aliceBase64, 42, 'q')},
                    RejectedText{"LeadingBlank", " " + aliceBase64},
                    RejectedText{"TrailingBlank", aliceBase64 + " "},
                    RejectedText{"LeadingBlankInsteadOfFirstCharacter", " " + aliceBase64.substr(1)},
                    RejectedText{"TrailingNewline", aliceBase64.substr(1) + "\n"},
                    RejectedText{"UrlSafeMinus", withCharacterAt(aliceBase64, 5, '-')},
                    RejectedText{"UrlSafeUnderscore", withCharacterAt(aliceBase64, 5, '_')},
                    RejectedText{"EmbeddedNul", withCharacterAt(aliceBase64, 10, '\0')},
                    RejectedText{"NulAfterTheKey", aliceBase64 + std::string(1, '\0')},
                    RejectedText{"NulAndMoreAfterTheKey", aliceBase64 + std::string("\0junk", 5)},
                    RejectedText{"HighByte", withCharacterAt(aliceBase64, 0, '\xC3')},
                    RejectedText{"ByteFF", withCharacterAt(aliceBase64, 39, '\xFF')},
                    RejectedText{"HexText", aliceHex}, RejectedText{"VeryLongText", std::string(10000, 'A')}),
    [](const testing::TestParamInfo<RejectedText>& info) { return std::string(info.param.name); });

// Hex to key to base64 and back ties the two text forms of one key together.
TEST(KeyText, Base64OfAKnownKey) {
    const auto key = PrivateKey::fromHex(aliceHex);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->base64Key(), aliceBase64);
    const auto back = PrivateKey::fromBase64(aliceBase64);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->hexKey(), aliceHex);
}

TEST(KeyText, EdgeByteValuesRoundTrip) {
    // Each key is one byte value repeated 32 times; it must come back unchanged from its own
    // base64 and from its own hex text.
    for (const std::uint8_t fill : {0x00, 0xFF, 0x80, 0x7F, 0x3E, 0x3F}) {
        Bytes bytes;
        bytes.fill(fill);
        const PublicKey key(bytes);
        SCOPED_TRACE(key.hexKey());
        EXPECT_EQ(PublicKey::fromBase64(key.base64Key()), key);
        EXPECT_EQ(PublicKey::fromHex(key.hexKey()), key);
    }
    Bytes zero{};
    EXPECT_EQ(PublicKey(zero).base64Key(), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
}

// Seed 7 fixes the 500 keys. 32 bytes are ten full 3-byte groups plus 2 bytes, so base64 is 11
// groups of 4 = 44 characters ending in one '='; hex is 2 digits per byte = 64 and must be lower
// case.
TEST(KeyText, RandomKeysRoundTripInBothForms) {
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        const PreSharedKey key(randomBytes(rng));
        const std::string base64 = key.base64Key();
        const std::string hex = key.hexKey();
        ASSERT_EQ(base64.size(), 44u);
        ASSERT_EQ(hex.size(), 64u);
        ASSERT_EQ(base64.back(), '=');
        ASSERT_TRUE(
            std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
        ASSERT_EQ(PreSharedKey::fromBase64(base64), key) << base64;
        ASSERT_EQ(PreSharedKey::fromHex(hex), key) << hex;
    }
}

// Every byte value at every position of the text: accepted exactly when it is in the alphabet
// (and, in the last group, leaves the bits past the 32nd byte clear), and then decoded to the
// value a plain lookup gives.
TEST(KeyText, Base64AcceptsExactlyTheAlphabetAtEveryPosition) {
    const std::string base = aliceBase64;
    // Positions 0 to 42 are the data characters; 43 holds the '='. Byte 0 is skipped because it
    // would end the c_str() text early, which the EmbeddedNul case covers.
    for (std::size_t position = 0; position < 43; ++position) {
        for (int byte = 1; byte < 256; ++byte) {
            const std::string text = withCharacterAt(base, position, static_cast<char>(byte));
            const int value = referenceValue(static_cast<unsigned char>(byte));
            // At position 42 only 4 of the 6 bits are data (43 characters carry 258 bits, 256 are
            // needed), so the low two bits must be 0: 'p' (41) and 'q' (42) fail, 'o' (40) passes.
            const bool expected = value >= 0 && (position != 42 || (value & 3) == 0);
            std::uint8_t out[32] = {};
            const bool accepted = key32_from_base64(out, text.c_str());
            ASSERT_EQ(accepted, expected) << "byte " << byte << " at " << position;
            if (!accepted)
                continue;
            // 45 bytes hold the 44 characters and the terminating NUL. Re-encoding must give the
            // text back exactly, which shows the decoded bits are the ones the character stands
            // for.
            char encoded[45];
            key32_to_base64(encoded, out);
            ASSERT_EQ(std::string(encoded), text) << "byte " << byte << " at " << position;
        }
    }
}

// Both cases of a-f are accepted; every other byte from 1 to 255 is refused at each of the 64
// positions.
TEST(KeyText, HexAcceptsExactlyTheDigitsAtEveryPosition) {
    const std::string base = aliceHex;
    for (std::size_t position = 0; position < 64; ++position) {
        for (int byte = 1; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            const bool expected =
                (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
            std::uint8_t out[32] = {};
            const bool accepted = key32_from_hex(out, withCharacterAt(base, position, c).c_str());
            ASSERT_EQ(accepted, expected) << "byte " << byte << " at " << position;
            if (!accepted)
                continue;
            const int nibble = std::stoi(std::string(1, c), nullptr, 16);
            // Even positions are the high nibble of byte position/2, odd ones the low: position 5
            // lands in bits 0-3 of out[2].
            const int shift = position % 2 == 0 ? 4 : 0;
            ASSERT_EQ((out[position / 2] >> shift) & 15, nibble);
        }
    }
}

// Parsing ignores letter case, but hexKey always prints lower case.
TEST(KeyText, HexInUpperCaseIsReadAndWrittenBackInLowerCase) {
    std::string upper = aliceHex;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    const auto key = PublicKey::fromHex(upper);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->hexKey(), aliceHex);
}

// Refused: wrong lengths, a '0x' prefix (added, or in place of two digits), blanks, NULs inside or
// after the digits, a non-hex digit, base64 text and a very long string.
TEST(KeyText, HexOfWrongShapeIsRejected) {
    for (const std::string& text :
         {std::string(), aliceHex.substr(1), aliceHex + "0", "0x" + aliceHex, "0x" + aliceHex.substr(2),
          " " + aliceHex.substr(1), aliceHex.substr(1) + " ", withCharacterAt(aliceHex, 31, '\0'),
          aliceHex + std::string(1, '\0'), aliceHex + std::string("\0junk", 5),
          withCharacterAt(aliceHex, 0, 'g'), aliceBase64, std::string(5000, 'a')}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(PublicKey::fromHex(text).has_value());
    }
}

// 0xA5 fills out so that any write would show; each call has a wrong length, so not one byte may
// change.
TEST(KeyText, WrongLengthLeavesTheOutputUntouched) {
    std::uint8_t out[32];
    std::memset(out, 0xA5, sizeof out);
    EXPECT_FALSE(key32_from_base64(out, aliceBase64.substr(1).c_str()));
    EXPECT_FALSE(key32_from_base64(out, (aliceBase64.substr(0, 43) + "A").c_str()));
    EXPECT_FALSE(key32_from_hex(out, (aliceHex + "00").c_str()));
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](std::uint8_t b) { return b == 0xA5; }));
}

// Flips each of the 256 bits of a in turn; every change must make key32_equal false, while a key
// compared with itself is equal.
TEST(KeyText, EqualityLooksAtEveryByteAndBit) {
    std::mt19937 rng(3);
    const Bytes a = randomBytes(rng);
    EXPECT_TRUE(key32_equal(a.data(), a.data()));
    for (std::size_t i = 0; i < 32; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes b = a;
            b[i] ^= static_cast<std::uint8_t>(1 << bit);
            ASSERT_FALSE(key32_equal(a.data(), b.data())) << "byte " << i << " bit " << bit;
        }
    }
}

// Spans of 0, 1, 31, 33 and 40 bytes taken from one 40-byte buffer are refused; exactly 32 is
// accepted and kept byte for byte.
TEST(Keys, RawConstructorTakesExactly32Bytes) {
    const std::vector<std::uint8_t> bytes(40, 7);
    for (const std::size_t length : {0, 1, 31, 33, 40}) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(PublicKey::fromRawValue(std::span(bytes.data(), length)).has_value());
        EXPECT_FALSE(PrivateKey::fromRawValue(std::span(bytes.data(), length)).has_value());
        EXPECT_FALSE(PreSharedKey::fromRawValue(std::span(bytes.data(), length)).has_value());
    }
    const auto key = PreSharedKey::fromRawValue(std::span(bytes.data(), 32));
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(std::equal(key->rawValue().begin(), key->rawValue().end(), bytes.begin()));
}

// decltype does not run the calls; the asserts only fix at compile time that each static parser
// returns an optional of the class it is called on.
TEST(Keys, ParsersGiveTheClassTheyAreCalledOn) {
    static_assert(std::is_same_v<decltype(PublicKey::fromBase64("")), std::optional<PublicKey>>);
    static_assert(std::is_same_v<decltype(PrivateKey::fromBase64("")), std::optional<PrivateKey>>);
    static_assert(std::is_same_v<decltype(PreSharedKey::fromHex("")), std::optional<PreSharedKey>>);
    static_assert(std::is_same_v<decltype(PrivateKey::fromRawValue({})), std::optional<PrivateKey>>);
    SUCCEED();
}

// A private and a public key with the same bytes compare equal and hash alike, so a set given two
// copies of one public key ends with 2 members, not 3.
TEST(Keys, EqualityAndHashLookAtTheBytesOnly) {
    const auto privateKey = PrivateKey::fromHex(aliceHex).value();
    const auto publicKey = PublicKey::fromHex(aliceHex).value();
    const auto other = PublicKey::fromHex(alicePublicHex).value();
    EXPECT_TRUE(keyDataEqual(privateKey, publicKey));
    EXPECT_TRUE(privateKey == publicKey);
    EXPECT_FALSE(publicKey == other);
    EXPECT_TRUE(publicKey != other);
    EXPECT_EQ(std::hash<PrivateKey>{}(privateKey), std::hash<PublicKey>{}(publicKey));

    std::unordered_set<PublicKey> set{publicKey, other, PublicKey::fromBase64(aliceBase64).value()};
    EXPECT_EQ(set.size(), 2u);
}

// Deriving the public key twice gives the same result, and deriving it leaves the private key's
// bytes as they were.
TEST(Keys, PublicKeyOfAKnownPrivateKeyIsTheSameOnEveryAccess) {
    const auto privateKey = PrivateKey::fromHex(aliceHex).value();
    const PublicKey first = privateKey.publicKey();
    EXPECT_EQ(first.hexKey(), alicePublicHex);
    EXPECT_EQ(privateKey.publicKey(), first);
    EXPECT_EQ(privateKey.hexKey(), aliceHex);
}

class GeneratedPrivateKey : public testing::Test {
protected:
    // Passes an empty value after every test of this fixture, so a random source one test installs
    // does not outlive it.
    void TearDown() override { platform::setRandomSourceForTesting({}); }
};

TEST_F(GeneratedPrivateKey, TakesItsBytesFromThePlatformAndClampsThem) {
    platform::setRandomSourceForTesting([](void* out, std::size_t length) {
        std::memset(out, 0xFF, length);
        return true;
    });
    // Every byte from the source is 0xFF; the key keeps them but clears the low 3 bits of byte 0
    // (0xFF to 0xF8) and the top bit of byte 31 (0xFF to 0x7F).
    const PrivateKey key;
    Bytes expected;
    expected.fill(0xFF);
    expected[0] = 0xF8;
    expected[31] = 0x7F;
    EXPECT_EQ(key.rawValue(), expected);
}

TEST_F(GeneratedPrivateKey, FreshKeysDiffer) {
    const PrivateKey a;
    const PrivateKey b;
    EXPECT_NE(a, b);
    EXPECT_NE(a.publicKey(), b.publicKey());
}

TEST_F(GeneratedPrivateKey, FailingRandomSourceStopsTheProcess) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary rather
    // than a plain fork. The refusing source must stop the process with output that mentions the
    // generator's name.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::setRandomSourceForTesting([](void*, std::size_t) { return false; });
            const PrivateKey key;
        },
        "curve25519_generate_private_key");
}

} // namespace
