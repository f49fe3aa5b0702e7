/*
 * Checks, stores and resolves the user's bypass list and turns it into a tunnel configuration that
 * routes those blocks outside the tunnel. Typed text goes through checkBypassEntry, which accepts
 * a CIDR block or a domain name with an optional "*." prefix. Later, lookup turns the stored
 * entries into blocks, resolving names through probes and collapsing their addresses with
 * hostBlocks. liveConfigText replaces each peer's catch-all ranges with the complement of those
 * blocks. liveUpdateMessage frames the resulting text for the provider, and liveUpdateApplied
 * reads the provider's answer.
 */
#include "app/BypassList.h"

#include "platform/Probes.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Only lower-case ASCII counts, because entries are lower-cased before they are checked.
bool isLowerAlnum(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

bool isLowerLetter(QChar c) {
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}

QStringView withoutWildcard(QStringView entry) {
    // Only a leading "*." is removed; a "*" anywhere else stays and then fails the name check.
    return entry.startsWith(QLatin1String("*.")) ? entry.mid(2) : entry;
}

} // namespace

QString bypassEntryErrorText(BypassEntryError error) {
    switch (error) {
    case BypassEntryError::Duplicate:
        return QStringLiteral("Already in the list");
    case BypassEntryError::Invalid:
        break;
    }
    // Invalid falls out of the switch, so this text is also the fallback for any other value.
    return QStringLiteral("Enter a valid IP, CIDR, or domain");
}

// The same language as ^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,}$, checked label by label
// so that no input can make it backtrack.
bool isBypassDomainName(QStringView name) {
    // Empty parts are kept, so "a..com" or a trailing dot yields an empty label that is refused;
    // "com" alone is one label and fails here.
    const auto labels = name.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    const QStringView top = labels.back();
    if (top.size() < 2 || !std::all_of(top.begin(), top.end(), isLowerLetter))
        return false;
    // Checks every label but the last.
    for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
        const QStringView label = labels[i];
        if (label.isEmpty() || label.size() > 63)
            return false;
        // Together with the loop below, this refuses "-a.com" and "a-.com" and accepts "a-b.com".
        if (!isLowerAlnum(label.front()) || !isLowerAlnum(label.back()))
            return false;
        for (QChar c : label)
            if (!isLowerAlnum(c) && c != QLatin1Char('-'))
                return false;
    }
    return true;
}

std::variant<QString, BypassEntryError> checkBypassEntry(const QString& typed, const QStringList& existing) {
    // Normalised before both checks, so "  Example.COM " is validated and compared as
    // "example.com".
    const QString entry = typed.trimmed().toLower();
    // A single address or a CIDR block passes without the name check.
    const bool isBlock = VektamorCIDR::parse(entry.toStdString()).has_value();
    if (!isBlock && !isBypassDomainName(withoutWildcard(entry)))
        return BypassEntryError::Invalid;
    // Validity is checked before duplication, so an invalid text is always reported as Invalid.
    if (existing.contains(entry))
        return BypassEntryError::Duplicate;
    return entry;
}

QStringList removingBypassEntry(const QStringList& entries, const QString& entry) {
    QStringList result;
    for (const QString& item : entries)
        if (item != entry)
            result.append(item);
    return result;
}

std::vector<VektamorCIDR> hostBlocks(const std::vector<QHostAddress>& addresses) {
    std::vector<VektamorCIDR> result;
    // The set only detects repeats; the vector keeps the first-seen order of the addresses.
    std::unordered_set<VektamorCIDR> seen;
    for (const QHostAddress& address : addresses) {
        VektamorCIDR block;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 value = address.toIPv4Address();
            // Most significant byte first, matching VektamorCIDR, whose bit 0 is the top bit of
            // the first byte.
            const std::uint8_t bytes[4] = {
                static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
            block = VektamorCIDR::masked(bytes, 32);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            const Q_IPV6ADDR value = address.toIPv6Address();
            block = VektamorCIDR::masked(std::span<const std::uint8_t>(value.c, 16), 128);
        } else {
            // Addresses of any other protocol are skipped.
            continue;
        }
        if (seen.insert(block).second)
            result.push_back(block);
    }
    return result;
}

QCoro::Task<std::vector<VektamorCIDR>> lookup(QStringList entries, platform::Probes& probes,
                                              std::stop_token stop) {
    std::vector<VektamorCIDR> result;
    for (const QString& entry : entries) {
        // Stored entries are parsed again; those that parse as blocks are kept as they are,
        // without any lookup.
        if (auto block = VektamorCIDR::parse(entry.toStdString())) {
            result.push_back(*block);
            continue;
        }
        const QString name = withoutWildcard(entry).toString();
        // Each name is awaited before the next one starts, and the stop token goes along with
        // every request.
        const auto addresses = co_await probes.resolveHost(name, stop);
        const auto blocks = hostBlocks(addresses);
        result.insert(result.end(), blocks.begin(), blocks.end());
    }
    co_return result;
}

TunnelConfiguration liveConfigText(const std::vector<VektamorCIDR>& blocks,
                                   const TunnelConfiguration& configuration) {
    if (blocks.empty())
        return configuration;
    std::vector<std::pair<std::string, std::vector<IPAddressRange>>> replacements;
    for (const bool ipv6 : {false, true}) {
        // A family with no bypassed block gets no replacement, so with only IPv4 blocks every
        // "::/0" range stays as it is.
        const bool any = std::any_of(blocks.begin(), blocks.end(),
                                     [ipv6](const VektamorCIDR& b) { return b.isIPv6() == ipv6; });
        if (!any)
            continue;
        std::vector<IPAddressRange> ranges;
        for (const auto& block : VektamorCIDR::complement(blocks, ipv6)) {
            // Each complement block is converted to an IPAddressRange through its text; a block
            // whose text does not parse is dropped.
            if (auto range = IPAddressRange::parse(block.description()))
                ranges.push_back(*range);
        }
        // These keys are matched against the text built for each allowed range below.
        replacements.emplace_back(ipv6 ? "::/0" : "0.0.0.0/0", std::move(ranges));
    }

    TunnelConfiguration result(configuration.name, configuration.interface);
    for (const auto& peer : configuration.peers) {
        PeerConfiguration copy = peer;
        copy.allowedIPs.clear();
        for (const auto& range : peer.allowedIPs) {
            const std::string text = range.address.text() + "/" + std::to_string(range.networkPrefixLength);
            const auto replacement = std::find_if(replacements.begin(), replacements.end(),
                                                  [&text](const auto& entry) { return entry.first == text; });
            // Ranges that match no key are copied unchanged, in their original order.
            if (replacement == replacements.end())
                copy.allowedIPs.push_back(range);
            else
                copy.allowedIPs.insert(copy.allowedIPs.end(), replacement->second.begin(),
                                       replacement->second.end());
        }
        result.peers.push_back(std::move(copy));
    }
    return result;
}

QByteArray liveUpdateMessage(const std::string& confText) {
    QByteArray message;
    message.reserve(static_cast<qsizetype>(confText.size()) + 1);
    // The kind byte comes before the text.
    message.append('\x01');
    message.append(confText.data(), static_cast<qsizetype>(confText.size()));
    return message;
}

bool liveUpdateApplied(const std::optional<QByteArray>& reply) {
    // No reply, an empty reply, a longer reply or any other byte all count as not applied.
    return reply && reply->size() == 1 && reply->at(0) == '\x01';
}
