#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A 32-byte key. The bytes never change after construction, so copies behave like shared
// references. Equality compares the bytes only (in constant time), whatever the key's class.
class BaseKey {
public:
    static constexpr std::size_t keyLength = 32;
    using Bytes = std::array<std::uint8_t, keyLength>;

    BaseKey(const BaseKey&) = default;
    BaseKey& operator=(const BaseKey&) = default;
    ~BaseKey();

    const Bytes& rawValue() const { return m_rawValue; }

    std::string hexKey() const;    // 64 lowercase hex characters
    std::string base64Key() const; // 44 base64 characters

    friend bool operator==(const BaseKey& a, const BaseKey& b);

protected:
    explicit BaseKey(const Bytes& bytes) : m_rawValue(bytes) {}

    // The bytes of a key text, or nothing when the text is not a valid key.
    static std::optional<Bytes> bytesFromBase64(std::string_view text);
    static std::optional<Bytes> bytesFromHex(std::string_view text);
    static std::optional<Bytes> bytesFromRaw(std::span<const std::uint8_t> bytes);

    template <class Key> static std::optional<Key> make(const std::optional<Bytes>& bytes) {
        if (!bytes)
            return std::nullopt;
        return Key(*bytes);
    }

private:
    Bytes m_rawValue;
};

bool keyDataEqual(const BaseKey& a, const BaseKey& b);

// Each key class builds only itself: PublicKey::fromBase64 gives a PublicKey.
class PublicKey : public BaseKey {
public:
    explicit PublicKey(const Bytes& bytes) : BaseKey(bytes) {}
    static std::optional<PublicKey> fromRawValue(std::span<const std::uint8_t> bytes) {
        return make<PublicKey>(bytesFromRaw(bytes));
    }
    static std::optional<PublicKey> fromBase64(std::string_view text) {
        return make<PublicKey>(bytesFromBase64(text));
    }
    static std::optional<PublicKey> fromHex(std::string_view text) {
        return make<PublicKey>(bytesFromHex(text));
    }
};

class PreSharedKey : public BaseKey {
public:
    explicit PreSharedKey(const Bytes& bytes) : BaseKey(bytes) {}
    static std::optional<PreSharedKey> fromRawValue(std::span<const std::uint8_t> bytes) {
        return make<PreSharedKey>(bytesFromRaw(bytes));
    }
    static std::optional<PreSharedKey> fromBase64(std::string_view text) {
        return make<PreSharedKey>(bytesFromBase64(text));
    }
    static std::optional<PreSharedKey> fromHex(std::string_view text) {
        return make<PreSharedKey>(bytesFromHex(text));
    }
};

class PrivateKey : public BaseKey {
public:
    explicit PrivateKey(const Bytes& bytes) : BaseKey(bytes) {}
    static std::optional<PrivateKey> fromRawValue(std::span<const std::uint8_t> bytes) {
        return make<PrivateKey>(bytesFromRaw(bytes));
    }
    static std::optional<PrivateKey> fromBase64(std::string_view text) {
        return make<PrivateKey>(bytesFromBase64(text));
    }
    static std::optional<PrivateKey> fromHex(std::string_view text) {
        return make<PrivateKey>(bytesFromHex(text));
    }

    // A fresh random key (clamped for X25519).
    PrivateKey();

    // Derived again on every call; nothing is cached.
    PublicKey publicKey() const;
};

// Standard hash of the 32 bytes, for every key class.
struct KeyHash {
    std::size_t operator()(const BaseKey& key) const noexcept;
};

template <> struct std::hash<BaseKey> : KeyHash {};
template <> struct std::hash<PublicKey> : KeyHash {};
template <> struct std::hash<PrivateKey> : KeyHash {};
template <> struct std::hash<PreSharedKey> : KeyHash {};
