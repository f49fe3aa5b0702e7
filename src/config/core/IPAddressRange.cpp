/*
 * Parses and prints address ranges and derives their mask and network address. parse reads the
 * prefix after the last '/' and uses the family's full length when there is none; prefixMask
 * builds the mask bytes that networkAddress ANDs with the address.
 */
#include "config/core/IPAddressRange.h"

#include "config/core/ConfTextNumbers.h"

#include <algorithm>
#include <array>

std::optional<IPAddressRange> IPAddressRange::parse(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    const std::string_view addressText = slash == std::string_view::npos ? text : text.substr(0, slash);
    auto address = IPAddress::parse(addressText);
    if (!address)
        return std::nullopt;
    IPAddressRange range{*address, 0};
    const std::uint8_t maximum = range.maximumPrefixLength();
    if (slash == std::string_view::npos) {
        range.networkPrefixLength = maximum;
        return range;
    }
    const auto prefix = parseUInt8(text.substr(slash + 1));
    if (!prefix)
        return std::nullopt;
    range.networkPrefixLength = std::min(*prefix, maximum);
    return range;
}

std::string IPAddressRange::stringRepresentation() const {
    std::string out = address.text();
    out += '/';
    out += std::to_string(networkPrefixLength);
    return out;
}

IPAddress IPAddressRange::prefixMask() const {
    std::array<std::uint8_t, 16> mask{};
    // The field is public and may hold more than the family's maximum, so the mask is limited
    // again here.
    const unsigned bits = std::min<unsigned>(networkPrefixLength, maximumPrefixLength());
    for (unsigned i = 0; i < bits / 8; ++i)
        mask[i] = 0xff;
    if (bits % 8 != 0)
        mask[bits / 8] = static_cast<std::uint8_t>(0xff << (8 - bits % 8));
    if (address.isV4())
        return IPAddress::v4({mask[0], mask[1], mask[2], mask[3]});
    return IPAddress::v6(mask);
}

IPAddress IPAddressRange::networkAddress() const {
    const IPAddress maskAddress = prefixMask();
    const auto mask = maskAddress.rawValue();
    const auto bytes = address.rawValue();
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = bytes[i] & mask[i];
    if (address.isV4())
        return IPAddress::v4({out[0], out[1], out[2], out[3]});
    return IPAddress::v6(out);
}
