#include "config/core/KeyText.h"

#include <cstddef>

// Everything below works on ints with arithmetic right shifts (defined since C++20): a value
// shifted right by 8 or 31 becomes an all-ones mask exactly when it was negative, which lets each
// range test turn into a mask without a branch or a table lookup.

namespace {

char base64Char(unsigned value) {
    const int v = static_cast<int>(value);
    int c = 'A' + v;
    c += ((25 - v) >> 8) & 6;  // 26..51 -> 'a'..'z'
    c -= ((51 - v) >> 8) & 75; // 52..61 -> '0'..'9'
    c -= ((61 - v) >> 8) & 15; // 62 -> '+'
    c += ((62 - v) >> 8) & 3;  // 63 -> '/'
    return static_cast<char>(c);
}

// Value 0..63 of a base64 character, or -1 for anything outside the standard alphabet.
int base64Value(unsigned char ch) {
    const int c = ch;
    int value = -1;
    value += (((0x40 - c) & (c - 0x5b)) >> 8) & (c - 64); // A-Z
    value += (((0x60 - c) & (c - 0x7b)) >> 8) & (c - 70); // a-z
    value += (((0x2f - c) & (c - 0x3a)) >> 8) & (c + 5);  // 0-9
    value += (((0x2a - c) & (c - 0x2c)) >> 8) & 63;       // '+'
    value += (((0x2e - c) & (c - 0x30)) >> 8) & 64;       // '/'
    return value;
}

void encodeGroup(char* out, const std::uint8_t* in) {
    out[0] = base64Char(in[0] >> 2);
    out[1] = base64Char(((in[0] << 4) | (in[1] >> 4)) & 63);
    out[2] = base64Char(((in[1] << 2) | (in[2] >> 6)) & 63);
    out[3] = base64Char(in[2] & 63);
}

// Returns a negative value when any of the four values was invalid.
int decodeGroup(std::uint8_t* out, int a, int b, int c, int d) {
    const unsigned ua = static_cast<unsigned>(a);
    const unsigned ub = static_cast<unsigned>(b);
    const unsigned uc = static_cast<unsigned>(c);
    const unsigned ud = static_cast<unsigned>(d);
    out[0] = static_cast<std::uint8_t>((ua << 2) | (ub >> 4));
    out[1] = static_cast<std::uint8_t>((ub << 4) | (uc >> 2));
    out[2] = static_cast<std::uint8_t>((uc << 6) | ud);
    return a | b | c | d;
}

// Length of a NUL-terminated text, never reading past `limit` characters.
std::size_t boundedLength(const char* text, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && text[length] != '\0')
        ++length;
    return length;
}

} // namespace

void key32_to_base64(char base64[45], const std::uint8_t key[32]) {
    for (int group = 0; group < 10; ++group)
        encodeGroup(base64 + group * 4, key + group * 3);
    const std::uint8_t tail[3] = {key[30], key[31], 0};
    encodeGroup(base64 + 40, tail);
    base64[43] = '=';
    base64[44] = '\0';
}

bool key32_from_base64(std::uint8_t key[32], const char* base64) {
    if (boundedLength(base64, 45) != 44 || base64[43] != '=')
        return false;

    const auto* text = reinterpret_cast<const unsigned char*>(base64);
    int error = 0;
    for (int group = 0; group < 10; ++group) {
        const unsigned char* in = text + group * 4;
        error |= decodeGroup(key + group * 3, base64Value(in[0]), base64Value(in[1]), base64Value(in[2]),
                             base64Value(in[3]));
    }

    std::uint8_t tail[3];
    const int last = base64Value(text[42]);
    error |= decodeGroup(tail, base64Value(text[40]), base64Value(text[41]), last, 0);
    key[30] = tail[0];
    key[31] = tail[1];
    // Only the canonical text: the bits that would spill into a 33rd byte must be zero.
    error |= -(last & 3);

    return ((error >> 31) & 1) == 0;
}

void key32_to_hex(char hex[65], const std::uint8_t key[32]) {
    for (int i = 0; i < 32; ++i) {
        const int high = key[i] >> 4;
        const int low = key[i] & 15;
        hex[i * 2] = static_cast<char>(87 + high + (((high - 10) >> 8) & -39));
        hex[i * 2 + 1] = static_cast<char>(87 + low + (((low - 10) >> 8) & -39));
    }
    hex[64] = '\0';
}

namespace {

// Nibble of a hex digit in its low bits; bit 8 of `error` is set for anything else.
int hexNibble(unsigned char ch, int& error) {
    const int c = ch;
    const int digit = ((0x2f - c) & (c - 0x3a)) >> 8;
    const int upper = c & ~0x20;
    const int letter = ((0x40 - upper) & (upper - 0x47)) >> 8;
    error |= ~(digit | letter) & 0x100;
    return (digit & (c - 48)) | (letter & (upper - 55));
}

} // namespace

bool key32_from_hex(std::uint8_t key[32], const char* hex) {
    if (boundedLength(hex, 65) != 64)
        return false;

    const auto* text = reinterpret_cast<const unsigned char*>(hex);
    int error = 0;
    for (int i = 0; i < 32; ++i) {
        const int high = hexNibble(text[i * 2], error);
        const int low = hexNibble(text[i * 2 + 1], error);
        key[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return error == 0;
}

bool key32_equal(const std::uint8_t a[32], const std::uint8_t b[32]) {
    unsigned difference = 0;
    for (int i = 0; i < 32; ++i)
        difference |= static_cast<unsigned>(a[i] ^ b[i]);
    // 1 when difference is zero, without comparing it.
    return ((difference - 1) >> 8) & 1;
}
