#pragma once

#include <cstdint>

// Text forms of 32-byte keys. Caller-owned fixed buffers, no allocation; running time and memory
// accesses depend only on the text's length, never on the key bytes.

// Writes 44 base64 characters (standard alphabet, one "=") and a NUL.
void key32_to_base64(char base64[45], const std::uint8_t key[32]);

// Accepts only the canonical 44-character text of a 32-byte key. On a wrong length the output is
// untouched; on bad characters it holds partial garbage that callers must discard.
bool key32_from_base64(std::uint8_t key[32], const char* base64);

// Writes 64 lowercase hex characters and a NUL.
void key32_to_hex(char hex[65], const std::uint8_t key[32]);

// Accepts exactly 64 hex digits, upper or lower case.
bool key32_from_hex(std::uint8_t key[32], const char* hex);

// Constant-time comparison of two 32-byte keys.
bool key32_equal(const std::uint8_t a[32], const std::uint8_t b[32]);
