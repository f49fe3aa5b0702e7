#include "config/core/Keys.h"

#include "config/core/KeyText.h"
#include "config/core/X25519.h"

#include <algorithm>

namespace {

void wipe(BaseKey::Bytes& bytes) {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

template <std::size_t N> void wipeText(char (&text)[N]) {
    volatile char* p = text;
    for (std::size_t i = 0; i < N; ++i)
        p[i] = 0;
}

// The decoders read NUL-terminated text: copy at most one character past the valid length, so a
// longer text fails their length test without any allocation. A NUL inside the text would end it
// early for them, letting a valid key followed by a NUL and anything else through: false then.
// The scan looks at every copied character alike, whatever the key bytes.
template <std::size_t N> bool toCText(char (&buffer)[N], std::string_view text) {
    const std::size_t count = std::min(text.size(), N - 1);
    unsigned char holdsNul = 0;
    for (std::size_t i = 0; i < count; ++i) {
        buffer[i] = text[i];
        holdsNul |= static_cast<unsigned char>(text[i] == '\0');
    }
    buffer[count] = '\0';
    return holdsNul == 0;
}

} // namespace

BaseKey::~BaseKey() {
    wipe(m_rawValue);
}

std::string BaseKey::hexKey() const {
    char text[65];
    key32_to_hex(text, m_rawValue.data());
    std::string result(text);
    wipeText(text);
    return result;
}

std::string BaseKey::base64Key() const {
    char text[45];
    key32_to_base64(text, m_rawValue.data());
    std::string result(text);
    wipeText(text);
    return result;
}

std::optional<BaseKey::Bytes> BaseKey::bytesFromBase64(std::string_view text) {
    char buffer[46];
    const bool whole = toCText(buffer, text);
    Bytes bytes{};
    const bool valid = key32_from_base64(bytes.data(), buffer) && whole;
    wipeText(buffer);
    if (!valid) {
        wipe(bytes);
        return std::nullopt;
    }
    return bytes;
}

std::optional<BaseKey::Bytes> BaseKey::bytesFromHex(std::string_view text) {
    char buffer[66];
    const bool whole = toCText(buffer, text);
    Bytes bytes{};
    const bool valid = key32_from_hex(bytes.data(), buffer) && whole;
    wipeText(buffer);
    if (!valid) {
        wipe(bytes);
        return std::nullopt;
    }
    return bytes;
}

std::optional<BaseKey::Bytes> BaseKey::bytesFromRaw(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != keyLength)
        return std::nullopt;
    Bytes result;
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

bool operator==(const BaseKey& a, const BaseKey& b) {
    return key32_equal(a.m_rawValue.data(), b.m_rawValue.data());
}

bool keyDataEqual(const BaseKey& a, const BaseKey& b) {
    return a == b;
}

namespace {

BaseKey::Bytes generatedPrivateKey() {
    BaseKey::Bytes bytes;
    curve25519_generate_private_key(bytes.data());
    return bytes;
}

} // namespace

PrivateKey::PrivateKey() : BaseKey(generatedPrivateKey()) {}

PublicKey PrivateKey::publicKey() const {
    PublicKey::Bytes bytes;
    curve25519_derive_public_key(bytes.data(), rawValue().data());
    return PublicKey(bytes);
}

std::size_t KeyHash::operator()(const BaseKey& key) const noexcept {
    const auto& bytes = key.rawValue();
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
