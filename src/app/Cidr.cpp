/*
 * Does block arithmetic on IPv4 and IPv6 prefixes: parsing text into masked blocks, hashing,
 * containment, splitting and complement. Addresses are converted to 128-bit integers (toWide and
 * fromWide), so ranges, alignment and sizes become plain integer operations. subtracting splits a
 * block in halves one prefix bit at a time. complement sorts the blocks as inclusive integer
 * ranges and covers each gap with the largest aligned blocks that fit.
 */
#include "app/Cidr.h"

#include "config/core/IPAddress.h"

#include <algorithm>

namespace {

using Wide = unsigned __int128;

Wide toWide(const VektamorCIDR& c) {
    Wide value = 0;
    for (std::uint8_t i = 0; i < c.byteCount; ++i)
        value = (value << 8) | c.address[i];
    return value;
}

VektamorCIDR fromWide(Wide value, std::uint8_t byteCount, int prefix) {
    VektamorCIDR c;
    c.byteCount = byteCount;
    c.prefix = prefix;
    // Fills from the last byte backwards, which undoes toWide.
    for (int i = byteCount - 1; i >= 0; --i) {
        c.address[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
    return c;
}

// Ones in the low `bits` bits (bits 0...128).
Wide lowOnes(int bits) {
    if (bits <= 0)
        return 0;
    // Shifting a 128-bit value by 128 is undefined, so the full width is handled separately.
    if (bits >= 128)
        return ~Wide(0);
    return (Wide(1) << bits) - 1;
}

// Trailing zero bits of value, at most `bits` (a zero value is aligned to the whole space).
int trailingZeros(Wide value, int bits) {
    // The value is split into halves because __builtin_ctzll takes 64 bits and is undefined on
    // zero.
    const auto low = static_cast<std::uint64_t>(value);
    const auto high = static_cast<std::uint64_t>(value >> 64);
    int zeros = 128;
    if (low != 0)
        zeros = __builtin_ctzll(low);
    else if (high != 0)
        zeros = 64 + __builtin_ctzll(high);
    return std::min(zeros, bits);
}

// floor(log2(span + 1)): the largest power-of-two count of addresses within an inclusive span.
int floorLog2OfCount(Wide span) {
    // With an all-ones span, span + 1 would wrap to zero, so that case returns 128 directly.
    if (span == ~Wide(0))
        return 128;
    const Wide count = span + 1;
    const auto high = static_cast<std::uint64_t>(count >> 64);
    if (high != 0)
        return 127 - __builtin_clzll(high);
    // Example: a span of 5 is 6 addresses; 63 - clz(6) = 63 - 61 = 2, giving a block of 4
    // addresses.
    return 63 - __builtin_clzll(static_cast<std::uint64_t>(count));
}

std::optional<int> parseDecimal(std::string_view text, int maxDigits) {
    // The digit limit keeps the int from overflowing; leading zeros are accepted, so "010" reads
    // as 10, but "0255" is too long.
    if (text.empty() || static_cast<int>(text.size()) > maxDigits)
        return std::nullopt;
    int value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

} // namespace

std::size_t std::hash<VektamorCIDR>::operator()(const VektamorCIDR& c) const noexcept {
    // The hash mixes the family, its address bytes and the prefix, so the same address with a
    // different prefix usually hashes differently.
    std::size_t seed = c.byteCount;
    for (std::uint8_t i = 0; i < c.byteCount; ++i)
        seed = seed * 131 + c.address[i];
    return seed * 131 + static_cast<std::size_t>(c.prefix);
}

std::optional<std::vector<std::uint8_t>> parseIPAddressBytes(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = text.find('.', from);
        // The text is split at every dot and empty parts are kept, so "1..2.3" has four parts and
        // the empty one is refused by parseDecimal.
        parts.push_back(
            text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos)
            break;
        from = dot + 1;
    }
    // A four-part text is tried only as IPv4; if that fails, nothing is returned without falling
    // through to IPv6.
    if (parts.size() == 4) {
        std::vector<std::uint8_t> bytes;
        for (auto part : parts) {
            const auto value = parseDecimal(part, 3);
            if (!value || *value > 255)
                return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(*value));
        }
        return bytes;
    }
    if (text.find(':') != std::string_view::npos) {
        if (const auto address = IPAddress::parseV6(text))
            return std::vector<std::uint8_t>(address->rawValue().begin(), address->rawValue().end());
    }
    return std::nullopt;
}

VektamorCIDR VektamorCIDR::masked(std::span<const std::uint8_t> bytes, int prefix) {
    VektamorCIDR c;
    // Any length other than 16 is taken as IPv4, and at most byteCount bytes are copied; a shorter
    // input leaves the remaining bytes zero.
    c.byteCount = bytes.size() == 16 ? 16 : 4;
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), c.byteCount), c.address.begin());
    const int bits = c.byteCount * 8;
    c.prefix = std::clamp(prefix, 0, bits);
    for (int i = c.prefix; i < bits; ++i)
        c.address[static_cast<std::size_t>(i / 8)] &= static_cast<std::uint8_t>(~(1u << (7 - i % 8)));
    return c;
}

std::optional<VektamorCIDR> VektamorCIDR::parse(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string_view addressText = text.substr(0, slash);
    // A second slash is refused.
    if (slash != std::string_view::npos && text.find('/', slash + 1) != std::string_view::npos)
        return std::nullopt;
    const auto bytes = parseIPAddressBytes(addressText);
    if (!bytes)
        return std::nullopt;
    const int bits = static_cast<int>(bytes->size()) * 8;
    int prefix = bits;
    if (slash != std::string_view::npos) {
        // The prefix may not exceed the address width, so "/33" on IPv4 is refused, and so is a
        // bare "/".
        const auto value = parseDecimal(text.substr(slash + 1), 3);
        if (!value || *value > bits)
            return std::nullopt;
        prefix = *value;
    }
    return masked(*bytes, prefix);
}

const VektamorCIDR& VektamorCIDR::wholeSpace(bool ipv6) {
    // Each static is built once, on first use.
    static const VektamorCIDR v4 = fromWide(0, 4, 0);
    static const VektamorCIDR v6 = fromWide(0, 16, 0);
    return ipv6 ? v6 : v4;
}

std::string VektamorCIDR::description() const {
    std::string text;
    if (byteCount == 16) {
        text = IPAddress::v6(address).text();
    } else {
        for (std::uint8_t i = 0; i < byteCount; ++i) {
            if (i > 0)
                text += '.';
            text += std::to_string(address[i]);
        }
    }
    return text + "/" + std::to_string(prefix);
}

bool VektamorCIDR::contains(const VektamorCIDR& inner) const {
    // Another family, or an inner block wider than this one, can never be inside it.
    if (byteCount != inner.byteCount || inner.prefix < prefix)
        return false;
    const int bits = byteCount * 8;
    // The mask keeps the top `prefix` bits of the family's width; for IPv4 /8 it is 0xFF000000.
    const Wide mask = ~lowOnes(bits - prefix) & lowOnes(bits);
    return (toWide(*this) & mask) == (toWide(inner) & mask);
}

std::vector<VektamorCIDR> VektamorCIDR::subtracting(const VektamorCIDR& x, const VektamorCIDR& r) {
    // Blocks of different families do not overlap, so r stays whole.
    if (x.byteCount != r.byteCount)
        return {r};
    if (x.contains(r))
        return {};
    // Disjoint blocks also leave r whole; from here on, r strictly contains x.
    if (!r.contains(x))
        return {r};
    // r is split at bit p into a lower half (bit clear) and an upper half (bit set), each one bit
    // longer.
    const int p = r.prefix;
    VektamorCIDR lo = r;
    lo.prefix = p + 1;
    VektamorCIDR hi = lo;
    // lo already has bit p clear because r is masked, so only hi needs the bit set.
    hi.address[static_cast<std::size_t>(p / 8)] |= static_cast<std::uint8_t>(1u << (7 - p % 8));
    std::vector<VektamorCIDR> result;
    if (x.bit(p)) {
        result.push_back(lo);
        auto rest = subtracting(x, hi);
        result.insert(result.end(), rest.begin(), rest.end());
    } else {
        result = subtracting(x, lo);
        result.push_back(hi);
    }
    return result;
}

// Removing blocks one by one from the whole space leaves, for every address outside them, the
// largest aligned block around it that avoids them all. The same partition comes out of covering
// each gap between the sorted blocks greedily, which takes n log n instead of n x output.
std::vector<VektamorCIDR> VektamorCIDR::complement(const std::vector<VektamorCIDR>& blocks, bool ipv6) {
    const std::uint8_t byteCount = ipv6 ? 16 : 4;
    const int bits = byteCount * 8;
    // top is the last address of the family.
    const Wide top = lowOnes(bits);

    std::vector<std::pair<Wide, Wide>> ranges; // inclusive
    for (const auto& block : blocks) {
        // Blocks of the other family are ignored.
        if ((block.byteCount == 16) != ipv6)
            continue;
        const Wide start = toWide(block);
        // A block's inclusive end is its start with every host bit set.
        ranges.emplace_back(start, start | lowOnes(bits - block.prefix));
    }
    // Sorting by start (then end) lets a single pass find the gaps.
    std::sort(ranges.begin(), ranges.end());

    // Walks the gaps between the sorted blocks, covering each with the largest aligned blocks;
    // run once to count and once to fill, so the result is allocated exactly once.
    auto walk = [&](auto&& take) {
        // Each step takes the smaller of lo's alignment and the room left; for the gap from 1 to 6
        // this yields 1/32, 2/31, 4/31 and 6/32.
        auto cover = [&](Wide lo, Wide hi) {
            for (;;) {
                // The largest block that starts at lo (its alignment) and still ends by hi.
                const int size = std::min(trailingZeros(lo, bits), floorLog2OfCount(hi - lo));
                take(lo, size);
                const Wide last = lo + lowOnes(size);
                // The chosen size never runs past hi, so reaching hi ends the gap.
                if (last >= hi)
                    return;
                lo = last + 1;
            }
        };
        Wide next = 0;     // first address not yet covered or removed
        bool done = false; // the removed blocks reached the end of the space
        for (const auto& [start, end] : ranges) {
            if (done)
                break;
            if (start > next)
                cover(next, start - 1);
            // A range that ends before next is nested in, or overlaps, what is already removed and
            // changes nothing.
            if (end >= next) {
                // A block that reaches the top ends the walk, because end + 1 would wrap to zero.
                if (end == top)
                    done = true;
                else
                    next = end + 1;
            }
        }
        // The tail after the last block is covered up to top; with no blocks at all this yields
        // one /0 block.
        if (!done)
            cover(next, top);
    };

    std::size_t count = 0;
    walk([&count](Wide, int) { ++count; });
    std::vector<VektamorCIDR> result;
    result.reserve(count);
    // The block size is stored as a prefix: width minus size.
    walk([&](Wide lo, int size) { result.push_back(fromWide(lo, byteCount, bits - size)); });
    return result;
}
