/*
 * Equality and hashing for the configuration model. Interface addresses compare grouped by family,
 * a peer's allowed IPs compare as sets, and a tunnel's peers compare as an unordered set. Peers
 * that differ only in order or in runtime counters therefore compare equal.
 * PeerConfiguration::hash follows the same rules, so it agrees with peer equality inside unordered
 * sets.
 */
#include "config/core/TunnelConfiguration.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Order and repeats ignored.
std::vector<IPAddressRange> asSortedSet(std::vector<IPAddressRange> ranges) {
    // Needs operator< and == on IPAddressRange. The parameter is taken by value, so only that copy
    // is sorted and the caller's vector is untouched.
    std::sort(ranges.begin(), ranges.end());
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    return ranges;
}

bool equalAsSets(const std::vector<IPAddressRange>& a, const std::vector<IPAddressRange>& b) {
    // The in-order comparison avoids two sorted copies when both lists are already identical.
    if (a == b)
        return true;
    return asSortedSet(a) == asSortedSet(b);
}

// Keeps the order within each family: [v6 A, v4 B, v4 C] becomes [v4 B, v4 C, v6 A]. So [v6 A, v4
// B] equals [v4 B, v6 A], but [v4 B, v4 C] does not equal [v4 C, v4 B].
std::vector<IPAddressRange> ipv4ThenIpv6(const std::vector<IPAddressRange>& ranges) {
    std::vector<IPAddressRange> out;
    out.reserve(ranges.size());
    std::copy_if(ranges.begin(), ranges.end(), std::back_inserter(out),
                 [](const IPAddressRange& r) { return r.address.isV4(); });
    std::copy_if(ranges.begin(), ranges.end(), std::back_inserter(out),
                 [](const IPAddressRange& r) { return !r.address.isV4(); });
    return out;
}

// The presence flag is mixed in first, so an absent value and a present value both change the
// seed.
template <class T> void hashOptional(std::size_t& seed, const std::optional<T>& value) {
    confhash::combine(seed, value.has_value() ? 1 : 0);
    if (value)
        confhash::combine(seed, std::hash<T>{}(*value));
}

} // namespace

bool operator==(const InterfaceConfiguration& a, const InterfaceConfiguration& b) {
    return a.privateKey == b.privateKey && ipv4ThenIpv6(a.addresses) == ipv4ThenIpv6(b.addresses) &&
           a.junkPacketCount == b.junkPacketCount && a.junkPacketMinSize == b.junkPacketMinSize &&
           a.junkPacketMaxSize == b.junkPacketMaxSize && a.initPacketJunkSize == b.initPacketJunkSize &&
           a.responsePacketJunkSize == b.responsePacketJunkSize &&
           a.cookieReplyPacketJunkSize == b.cookieReplyPacketJunkSize &&
           a.transportPacketJunkSize == b.transportPacketJunkSize &&
           a.initPacketMagicHeader == b.initPacketMagicHeader &&
           a.responsePacketMagicHeader == b.responsePacketMagicHeader &&
           a.underloadPacketMagicHeader == b.underloadPacketMagicHeader &&
           a.transportPacketMagicHeader == b.transportPacketMagicHeader && a.listenPort == b.listenPort &&
           a.mtu == b.mtu && a.dns == b.dns && a.dnsSearch == b.dnsSearch &&
           a.specialJunk1 == b.specialJunk1 && a.specialJunk2 == b.specialJunk2 &&
           a.specialJunk3 == b.specialJunk3 && a.specialJunk4 == b.specialJunk4 &&
           a.specialJunk5 == b.specialJunk5 && a.headerProtectionKey == b.headerProtectionKey &&
           a.contentPaddingAddition == b.contentPaddingAddition && a.rekeyAfterTime == b.rekeyAfterTime &&
           a.rekeyTimeout == b.rekeyTimeout && a.rejectAfterTime == b.rejectAfterTime &&
           a.keepaliveTimeout == b.keepaliveTimeout && a.maxHandshakeAttempts == b.maxHandshakeAttempts &&
           a.randomTrailers == b.randomTrailers && a.disableCookies == b.disableCookies;
}

bool operator==(const PeerConfiguration& a, const PeerConfiguration& b) {
    return a.publicKey == b.publicKey && a.preSharedKey == b.preSharedKey &&
           equalAsSets(a.allowedIPs, b.allowedIPs) && a.endpoint == b.endpoint &&
           a.persistentKeepAlive == b.persistentKeepAlive;
}

std::size_t PeerConfiguration::hash() const {
    // rxBytes, txBytes, lastHandshakeTime and excludeIPs are left out, matching operator==.
    std::size_t seed = std::hash<PublicKey>{}(publicKey);
    hashOptional(seed, preSharedKey);
    // Unordered and without repeats, to agree with the set comparison.
    for (const IPAddressRange& range : asSortedSet(allowedIPs))
        confhash::combine(seed, std::hash<IPAddressRange>{}(range));
    hashOptional(seed, endpoint);
    hashOptional(seed, persistentKeepAlive);
    return seed;
}

bool TunnelConfiguration::haveDistinctPublicKeys(const std::vector<PeerConfiguration>& peers) {
    // Points at the keys rather than copying them: copies of key material are wiped one by one.
    struct Hash {
        std::size_t operator()(const PublicKey* key) const noexcept { return KeyHash{}(*key); }
    };
    struct Equal {
        bool operator()(const PublicKey* a, const PublicKey* b) const noexcept { return *a == *b; }
    };
    // The pointers refer into `peers` and are used only during this call. Insertion fails at the
    // first repeated key, which returns false without checking the rest. An empty list gives true.
    std::unordered_set<const PublicKey*, Hash, Equal> seen;
    seen.reserve(peers.size());
    for (const PeerConfiguration& peer : peers) {
        if (!seen.insert(&peer.publicKey).second)
            return false;
    }
    return true;
}

bool operator==(const TunnelConfiguration& a, const TunnelConfiguration& b) {
    if (a.name != b.name || !(a.interface == b.interface))
        return false;
    // Peers compare as sets: every peer of each side has an equal peer on the other side.
    const std::unordered_set<PeerConfiguration> left(a.peers.begin(), a.peers.end());
    const std::unordered_set<PeerConfiguration> right(b.peers.begin(), b.peers.end());
    if (left.size() != right.size())
        return false;
    return std::all_of(left.begin(), left.end(),
                       [&](const PeerConfiguration& p) { return right.count(p) != 0; });
}
