#include "config/core/X25519.h"

#include "platform/core/Random.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Field elements mod p = 2^255 - 19 are 16 limbs of 16 bits, little-endian, held in signed 64-bit
// integers. Sums and differences are left unreduced; every product is carried twice, which keeps
// each limb within +-2^20 between operations. Nothing here branches on or indexes by secret data.

namespace {

using limb = std::int64_t;
using fe = limb[16];

void secureZero(void* data, std::size_t size) {
    volatile auto* bytes = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

void copy(fe o, const fe a) {
    for (int i = 0; i < 16; ++i)
        o[i] = a[i];
}

// One carry pass over all limbs at once; the carry out of limb 15 is worth 2^256 = 38 (mod p).
// The shift rounds towards minus infinity, so negative limbs borrow correctly.
inline void carryPass(fe t) {
    limb c[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        c[i] = t[i] >> 16;
        t[i] &= 0xffff;
    }
    t[0] += 38 * c[15];
#pragma GCC unroll 16
    for (int i = 1; i < 16; ++i)
        t[i] += c[i - 1];
}

inline void add(fe o, const fe a, const fe b) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        o[i] = a[i] + b[i];
}

inline void sub(fe o, const fe a, const fe b) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        o[i] = a[i] - b[i];
}

// Products are one level of Karatsuba over halves of 8 limbs. With X = 2^128 and X^2 = 2^256 = 38
// (mod p): (a0 + X a1)(b0 + X b1) = a0 b0 + 38 a1 b1 + X ((a0 + a1)(b0 + b1) - a0 b0 - a1 b1).
// The columns of each half-product are at most 8 terms of 2^21 * 2^21, so every column sum below
// stays under 2^52.

// The 15 columns of the product of two 8-limb halves.
inline void mulHalf(limb r[15], const limb* a, const limb* b) {
#pragma GCC unroll 15
    for (int k = 0; k < 15; ++k) {
        limb sum = 0;
#pragma GCC unroll 8
        for (int j = (k < 8 ? 0 : k - 7); j <= (k < 8 ? k : 7); ++j)
            sum += a[j] * b[k - j];
        r[k] = sum;
    }
}

// The same for a square: cross products once, doubled.
inline void squareHalf(limb r[15], const limb* a) {
#pragma GCC unroll 15
    for (int k = 0; k < 15; ++k) {
        limb sum = 0;
#pragma GCC unroll 8
        for (int j = (k < 8 ? 0 : k - 7); j < k - j; ++j)
            sum += a[j] * a[k - j];
        sum *= 2;
        if (k % 2 == 0)
            sum += a[k / 2] * a[k / 2];
        r[k] = sum;
    }
}

inline void combine(fe o, const limb low[15], const limb high[15], const limb middle[15]) {
    limb t[16];
#pragma GCC unroll 15
    for (int k = 0; k < 15; ++k)
        t[k] = low[k] + 38 * high[k];
    t[15] = 0;
#pragma GCC unroll 15
    for (int k = 0; k < 15; ++k) {
        const limb m = middle[k] - low[k] - high[k];
        if (k < 8)
            t[k + 8] += m;
        else
            t[k - 8] += 38 * m;
    }
    carryPass(t);
    carryPass(t);
    copy(o, t);
}

struct PortableField {
    static void mul(fe o, const fe a, const fe b);
    static void square(fe o, const fe a);
};

void PortableField::mul(fe o, const fe a, const fe b) {
    limb as[8], bs[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        as[i] = a[i] + a[i + 8];
        bs[i] = b[i] + b[i + 8];
    }
    limb low[15], high[15], middle[15];
    mulHalf(low, a, b);
    mulHalf(high, a + 8, b + 8);
    mulHalf(middle, as, bs);
    combine(o, low, high, middle);
}

void PortableField::square(fe o, const fe a) {
    limb as[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        as[i] = a[i] + a[i + 8];
    limb low[15], high[15], middle[15];
    squareHalf(low, a);
    squareHalf(high, a + 8);
    squareHalf(middle, as);
    combine(o, low, high, middle);
}

#if defined(__x86_64__)

// The same products on 256-bit vectors, for processors that have them. Limbs stay 16-bit values in
// 64-bit lanes; every input limb fits in 32 bits, which is what the signed 32x32->64 multiply reads.
struct Avx2Field {
    static void mul(fe o, const fe a, const fe b);
    static void square(fe o, const fe a) { mul(o, a, a); }
};

// The arithmetic right shift by 16 that 256-bit integer vectors lack: shift the value offset
// by 2^63 logically, then take the offset back out.
__attribute__((target("avx2"))) inline __m256i shiftRight16(__m256i x) {
    const __m256i offset = _mm256_set1_epi64x(std::numeric_limits<limb>::min());
    return _mm256_sub_epi64(_mm256_srli_epi64(_mm256_xor_si256(x, offset), 16),
                            _mm256_set1_epi64x(limb{1} << 47));
}

__attribute__((target("avx2"))) inline void carryPass(__m256i t[4]) {
    const __m256i mask = _mm256_set1_epi64x(0xffff);
    __m256i r[4];
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        const __m256i c = shiftRight16(t[k]);
        t[k] = _mm256_and_si256(t[k], mask);
        r[k] = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(2, 1, 0, 3)); // lanes c3 c0 c1 c2
    }
    // The carry out of limb 15 enters limb 0 times 38 = 32 + 4 + 2.
    const __m256i wrapped = _mm256_add_epi64(
        _mm256_slli_epi64(r[3], 5), _mm256_add_epi64(_mm256_slli_epi64(r[3], 2), _mm256_slli_epi64(r[3], 1)));
    t[0] = _mm256_add_epi64(t[0], _mm256_blend_epi32(r[0], wrapped, 0x03));
    t[1] = _mm256_add_epi64(t[1], _mm256_blend_epi32(r[1], r[0], 0x03));
    t[2] = _mm256_add_epi64(t[2], _mm256_blend_epi32(r[2], r[1], 0x03));
    t[3] = _mm256_add_epi64(t[3], _mm256_blend_epi32(r[3], r[2], 0x03));
}

// Column k of a * b mod p is the sum over i of a[i] * w[k - i + 16], where w is 38 * b followed by
// b: each a[i] meets a contiguous window of w, the wrapped part already folded. The windows are
// cut out of w with in-register shuffles; loading them from memory at odd offsets would stall on
// the stores that just wrote w.
__attribute__((target("avx2"))) void Avx2Field::mul(fe o, const fe a, const fe b) {
    // window[r][m] holds w[4m + r .. 4m + r + 3].
    __m256i window[4][8];
    const __m256i factor = _mm256_set1_epi64x(38);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        const __m256i bk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * k));
        window[0][4 + k] = bk;
        window[0][k] = _mm256_mul_epi32(bk, factor);
    }
#pragma GCC unroll 8
    for (int m = 0; m < 7; ++m) {
        const __m256i here = window[0][m];
        const __m256i next = window[0][m + 1];
        const __m256i half = _mm256_permute2x128_si256(here, next, 0x21);
        window[2][m] = half;
        window[1][m] = _mm256_alignr_epi8(half, here, 8);
        window[3][m] = _mm256_alignr_epi8(next, half, 8);
    }
    __m256i t[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                    _mm256_setzero_si256()};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const __m256i ai = _mm256_set1_epi64x(a[i]);
        const int start = 16 - i;
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k)
            t[k] = _mm256_add_epi64(t[k], _mm256_mul_epi32(ai, window[start % 4][start / 4 + k]));
    }
    carryPass(t);
    carryPass(t);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * k), t[k]);
}

#endif

inline void mulSmall(fe o, const fe a, limb k) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        o[i] = a[i] * k;
    carryPass(o);
    carryPass(o);
}

template <class Field> void squareTimes(fe o, const fe a, int count) {
    Field::square(o, a);
    for (int i = 1; i < count; ++i)
        Field::square(o, o);
}

// z^(p-2) = z^-1 with 254 squarings and 11 multiplications.
template <class Field> void invert(fe out, const fe z) {
    fe z2, z9, z11, z5_0, z10_0, z20_0, z50_0, z100_0, t;
    Field::square(z2, z);
    squareTimes<Field>(t, z2, 2);
    Field::mul(z9, t, z);
    Field::mul(z11, z9, z2);
    Field::square(t, z11);
    Field::mul(z5_0, t, z9); // 2^5 - 1
    squareTimes<Field>(t, z5_0, 5);
    Field::mul(z10_0, t, z5_0); // 2^10 - 1
    squareTimes<Field>(t, z10_0, 10);
    Field::mul(z20_0, t, z10_0); // 2^20 - 1
    squareTimes<Field>(t, z20_0, 20);
    Field::mul(t, t, z20_0); // 2^40 - 1
    squareTimes<Field>(t, t, 10);
    Field::mul(z50_0, t, z10_0); // 2^50 - 1
    squareTimes<Field>(t, z50_0, 50);
    Field::mul(z100_0, t, z50_0); // 2^100 - 1
    squareTimes<Field>(t, z100_0, 100);
    Field::mul(t, t, z100_0); // 2^200 - 1
    squareTimes<Field>(t, t, 50);
    Field::mul(t, t, z50_0); // 2^250 - 1
    squareTimes<Field>(t, t, 5);
    Field::mul(out, t, z11); // 2^255 - 21 = p - 2
}

void cswap(fe p, fe q, limb bit) {
    const limb mask = -bit;
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const limb t = mask & (p[i] ^ q[i]);
        p[i] ^= t;
        q[i] ^= t;
    }
}

// Full carry, one limb after the other, until every limb is in [0, 2^16).
void carrySerial(fe o) {
    for (int i = 0; i < 16; ++i) {
        const limb c = o[i] >> 16;
        o[i] &= 0xffff;
        if (i < 15)
            o[i + 1] += c;
        else
            o[0] += 38 * c;
    }
}

void pack(std::uint8_t out[32], const fe n) {
    fe t, m;
    copy(t, n);
    carrySerial(t);
    carrySerial(t);
    carrySerial(t);
    // Now 0 <= t < 2^256 < 3p: two masked subtractions of p give the unique residue.
    for (int pass = 0; pass < 2; ++pass) {
        m[0] = t[0] - 0xffed;
        for (int i = 1; i < 15; ++i) {
            m[i] = t[i] - 0xffff - ((m[i - 1] >> 16) & 1);
            m[i - 1] &= 0xffff;
        }
        m[15] = t[15] - 0x7fff - ((m[14] >> 16) & 1);
        const limb borrow = (m[15] >> 16) & 1;
        m[14] &= 0xffff;
        cswap(t, m, 1 - borrow);
    }
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(t[i] & 0xff);
        out[2 * i + 1] = static_cast<std::uint8_t>(t[i] >> 8);
    }
    secureZero(t, sizeof t);
    secureZero(m, sizeof m);
}

void unpack(fe o, const std::uint8_t n[32]) {
    for (int i = 0; i < 16; ++i)
        o[i] = n[2 * i] + (limb{n[2 * i + 1]} << 8);
    o[15] &= 0x7fff; // the top bit of u is ignored
}

void clampScalar(std::uint8_t z[32]) {
    z[31] = static_cast<std::uint8_t>((z[31] & 0x3f) | 0x40);
    z[0] &= 0xf8;
}

// The Montgomery ladder of RFC 7748 section 5. With the base point u = 9 the multiplication by
// x1 is a small-constant one.
template <class Field, bool BasePoint>
void ladder(std::uint8_t out[32], const std::uint8_t scalar[32], const std::uint8_t u[32]) {
    std::uint8_t k[32];
    std::memcpy(k, scalar, 32);
    clampScalar(k);

    fe x1, x2 = {1}, z2 = {0}, x3, z3 = {1};
    fe a, aa, b, bb, e, c, d, da, cb;
    unpack(x1, u);
    copy(x3, x1);

    limb swap = 0;
    for (int t = 254; t >= 0; --t) {
        const limb bit = (k[t >> 3] >> (t & 7)) & 1;
        swap ^= bit;
        cswap(x2, x3, swap);
        cswap(z2, z3, swap);
        swap = bit;

        add(a, x2, z2);
        Field::square(aa, a);
        sub(b, x2, z2);
        Field::square(bb, b);
        sub(e, aa, bb);
        add(c, x3, z3);
        sub(d, x3, z3);
        Field::mul(da, d, a);
        Field::mul(cb, c, b);
        add(x3, da, cb);
        Field::square(x3, x3);
        sub(z3, da, cb);
        Field::square(z3, z3);
        if constexpr (BasePoint)
            mulSmall(z3, z3, 9);
        else
            Field::mul(z3, z3, x1);
        Field::mul(x2, aa, bb);
        mulSmall(z2, e, 121665); // (486662 - 2) / 4
        add(z2, z2, aa);
        Field::mul(z2, z2, e);
    }
    cswap(x2, x3, swap);
    cswap(z2, z3, swap);

    invert<Field>(z2, z2);
    Field::mul(x2, x2, z2);
    pack(out, x2);

    secureZero(k, sizeof k);
    for (limb* secret : {x2, z2, x3, z3, a, aa, b, bb, e, c, d, da, cb})
        secureZero(secret, sizeof(fe));
}

std::atomic<bool> portableOnly{false};

bool useVectorUnit() {
#if defined(__x86_64__)
    static const bool hasAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return hasAvx2 && !portableOnly.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

template <bool BasePoint>
void scalarMult(std::uint8_t out[32], const std::uint8_t scalar[32], const std::uint8_t u[32]) {
#if defined(__x86_64__)
    if (useVectorUnit())
        return ladder<Avx2Field, BasePoint>(out, scalar, u);
#endif
    ladder<PortableField, BasePoint>(out, scalar, u);
}

} // namespace

void curve25519_scalarmult(std::uint8_t out[32], const std::uint8_t scalar[32], const std::uint8_t u[32]) {
    scalarMult<false>(out, scalar, u);
}

void curve25519_derive_public_key(std::uint8_t public_key[32], const std::uint8_t private_key[32]) {
    static const std::uint8_t basePoint[32] = {9};
    scalarMult<true>(public_key, private_key, basePoint);
}

void curve25519_use_portable_arithmetic_for_testing(bool portable) {
    portableOnly.store(portable, std::memory_order_relaxed);
}

void curve25519_generate_private_key(std::uint8_t private_key[32]) {
    if (!platform::randomBytes(private_key, 32)) {
        std::fprintf(stderr, "x25519: curve25519_generate_private_key: Assertion "
                             "`platform::randomBytes(private_key, 32)' failed.\n");
        std::abort();
    }
    clampScalar(private_key);
}
