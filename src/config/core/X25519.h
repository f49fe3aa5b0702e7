#pragma once

#include <cstdint>

// X25519 (RFC 7748) on our own field arithmetic: no crypto library, no allocation, constant time.

// Fills `private_key` with 32 random bytes from the platform and clamps it. Stops the process when
// the random source fails: a key made from an unfilled buffer must never leave this function.
void curve25519_generate_private_key(std::uint8_t private_key[32]);

// Public key of `private_key` (clamped on a copy; the input is left unchanged).
void curve25519_derive_public_key(std::uint8_t public_key[32], const std::uint8_t private_key[32]);

// The X25519 function itself: `out` = scalar * u, the scalar clamped on a copy and the top bit of u
// ignored. Gives the shared secret of two key pairs; the standard's test vectors run through it.
void curve25519_scalarmult(std::uint8_t out[32], const std::uint8_t scalar[32], const std::uint8_t u[32]);

// Tests run the same vectors through the plain 64-bit arithmetic as well as through the vector
// unit, which is otherwise chosen whenever the processor has one.
void curve25519_use_portable_arithmetic_for_testing(bool portable);
