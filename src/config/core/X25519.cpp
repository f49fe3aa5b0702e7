#include "config/core/X25519.h"

#include "platform/core/Random.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Field elements mod p = 2^255 - 19: 16 limbs of 16 bits, little-endian, held in 64-bit integers so
// that sums and products have room before carries are propagated.

namespace {

using fe = std::int64_t[16];

void secureZero(void* data, std::size_t size) {
    volatile auto* bytes = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

void carry(fe o) {
    for (int i = 0; i < 16; ++i) {
        o[i] += std::int64_t{1} << 16;
        const std::int64_t c = o[i] >> 16;
        if (i < 15)
            o[i + 1] += c - 1;
        else
            o[0] += 38 * (c - 1);
        o[i] -= c * (std::int64_t{1} << 16);
    }
}

void cswap(fe p, fe q, int bit) {
    const std::int64_t mask = -static_cast<std::int64_t>(bit);
    for (int i = 0; i < 16; ++i) {
        const std::int64_t t = mask & (p[i] ^ q[i]);
        p[i] ^= t;
        q[i] ^= t;
    }
}

void pack(std::uint8_t out[32], const fe n) {
    fe t, m;
    for (int i = 0; i < 16; ++i)
        t[i] = n[i];
    carry(t);
    carry(t);
    carry(t);
    for (int pass = 0; pass < 2; ++pass) {
        m[0] = t[0] - 0xffed;
        for (int i = 1; i < 15; ++i) {
            m[i] = t[i] - 0xffff - ((m[i - 1] >> 16) & 1);
            m[i - 1] &= 0xffff;
        }
        m[15] = t[15] - 0x7fff - ((m[14] >> 16) & 1);
        const int borrow = static_cast<int>((m[15] >> 16) & 1);
        m[14] &= 0xffff;
        cswap(t, m, 1 - borrow);
    }
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(t[i] & 0xff);
        out[2 * i + 1] = static_cast<std::uint8_t>(t[i] >> 8);
    }
}

void unpack(fe o, const std::uint8_t n[32]) {
    for (int i = 0; i < 16; ++i)
        o[i] = n[2 * i] + (std::int64_t{n[2 * i + 1]} << 8);
    o[15] &= 0x7fff;
}

void add(fe o, const fe a, const fe b) {
    for (int i = 0; i < 16; ++i)
        o[i] = a[i] + b[i];
}

void sub(fe o, const fe a, const fe b) {
    for (int i = 0; i < 16; ++i)
        o[i] = a[i] - b[i];
}

void mul(fe o, const fe a, const fe b) {
    std::int64_t t[31] = {};
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            t[i + j] += a[i] * b[j];
    // 2^256 = 38 (mod p): fold the upper half back.
    for (int i = 0; i < 15; ++i)
        t[i] += 38 * t[i + 16];
    for (int i = 0; i < 16; ++i)
        o[i] = t[i];
    carry(o);
    carry(o);
}

void square(fe o, const fe a) {
    mul(o, a, a);
}

void invert(fe o, const fe in) {
    fe c;
    for (int i = 0; i < 16; ++i)
        c[i] = in[i];
    for (int a = 253; a >= 0; --a) {
        square(c, c);
        if (a != 2 && a != 4)
            mul(c, c, in);
    }
    for (int i = 0; i < 16; ++i)
        o[i] = c[i];
}

void clampScalar(std::uint8_t z[32]) {
    z[31] = static_cast<std::uint8_t>((z[31] & 0x3f) | 0x40);
    z[0] &= 0xf8;
}

} // namespace

void curve25519_scalarmult(std::uint8_t out[32], const std::uint8_t scalar[32], const std::uint8_t u[32]) {
    std::uint8_t z[32];
    std::memcpy(z, scalar, 32);
    clampScalar(z);

    fe x, a, b, c, d, e, f;
    unpack(x, u);
    const fe a24 = {0xdb41, 1};
    for (int i = 0; i < 16; ++i) {
        b[i] = x[i];
        d[i] = a[i] = c[i] = 0;
    }
    a[0] = d[0] = 1;
    for (int i = 254; i >= 0; --i) {
        const int bit = (z[i >> 3] >> (i & 7)) & 1;
        cswap(a, b, bit);
        cswap(c, d, bit);
        add(e, a, c);
        sub(a, a, c);
        add(c, b, d);
        sub(b, b, d);
        square(d, e);
        square(f, a);
        mul(a, c, a);
        mul(c, b, e);
        add(e, a, c);
        sub(a, a, c);
        square(b, a);
        sub(c, d, f);
        mul(a, c, a24);
        add(a, a, d);
        mul(c, c, a);
        mul(a, d, f);
        mul(d, b, x);
        square(b, e);
        cswap(a, b, bit);
        cswap(c, d, bit);
    }
    invert(c, c);
    mul(a, a, c);
    pack(out, a);

    secureZero(z, sizeof z);
    secureZero(a, sizeof a);
    secureZero(b, sizeof b);
    secureZero(c, sizeof c);
    secureZero(d, sizeof d);
    secureZero(e, sizeof e);
    secureZero(f, sizeof f);
}

void curve25519_derive_public_key(std::uint8_t public_key[32], const std::uint8_t private_key[32]) {
    static const std::uint8_t basePoint[32] = {9};
    curve25519_scalarmult(public_key, private_key, basePoint);
}

void curve25519_generate_private_key(std::uint8_t private_key[32]) {
    if (!platform::randomBytes(private_key, 32)) {
        std::fprintf(stderr, "x25519: curve25519_generate_private_key: Assertion "
                             "`platform::randomBytes(private_key, 32)' failed.\n");
        std::abort();
    }
    clampScalar(private_key);
}
