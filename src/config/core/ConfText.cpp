/*
 * Reads tunnel profile text into a TunnelConfiguration and writes one back. parseConfText walks
 * the text line by line, drops comments, and files each key-value pair into Collected for the
 * section in progress. When the next header arrives or the input ends, that section becomes the
 * interface or is appended as a peer, and Collected is cleared. Keys and headers match in any
 * letter case. confText writes the same fields under fixed key names, in an order that differs
 * from the reading order.
 */
#include "config/core/ConfTextFields.h"
#include "config/core/ConfTextLexing.h"
#include "config/core/ConfTextNumbers.h"
#include "config/core/StringUtil.h"
#include "config/core/TunnelConfiguration.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace {

using ParseError = TunnelConfiguration::ParseError;
using Kind = ParseError::Kind;
template <class T> using Result = TunnelConfiguration::ParseResult<T>;

// Interface keys in the order a finished section is evaluated (and the first bad value reported).
enum InterfaceKey {
    kPrivateKey,
    kListenPort,
    kAddress,
    kDNS,
    kMTU,
    kJc,
    kJmin,
    kJmax,
    kS1,
    kS2,
    kS3,
    kS4,
    kH1,
    kH2,
    kH3,
    kH4,
    kI1,
    kI2,
    kI3,
    kI4,
    kI5,
    kHeaderProtectionKey,
    kContentPaddingAddition,
    kRekeyAfterTime,
    kRekeyTimeout,
    kRejectAfterTime,
    kKeepaliveTimeout,
    kMaxHandshakeAttempts,
    kRandomTrailers,
    kDisableCookies,
    interfaceKeyCount
};

constexpr std::array<std::string_view, interfaceKeyCount> interfaceKeys = {
    "privatekey",
    "listenport",
    "address",
    "dns",
    "mtu",
    "jc",
    "jmin",
    "jmax",
    "s1",
    "s2",
    "s3",
    "s4",
    "h1",
    "h2",
    "h3",
    "h4",
    "i1",
    "i2",
    "i3",
    "i4",
    "i5",
    "headerprotectionkey",
    "contentpaddingaddition",
    "rekeyaftertime",
    "rekeytimeout",
    "rejectaftertime",
    "keepalivetimeout",
    "maxhandshakeattempts",
    "randomtrailers",
    "disablecookies",
};

// Peer entries use the first peerKeyCount slots of the same slot array, indexed by these values.
enum PeerKey { kPublicKey, kPresharedKey, kAllowedIPs, kEndpoint, kPersistentKeepalive, peerKeyCount };

constexpr std::array<std::string_view, peerKeyCount> peerKeys = {
    "publickey", "presharedkey", "allowedips", "endpoint", "persistentkeepalive",
};

// Only these keys may appear more than once in a section; their values are gathered into one slot.
bool isRepeatable(std::string_view lowerKey) {
    return lowerKey == "address" || lowerKey == "allowedips" || lowerKey == "dns";
}

CharacterSet blanks() {
    return CharacterSet::whitespacesAndNewlines();
}

// Most pieces start and end in a visible ASCII character and need no decoding at all.
std::string_view trimBlanks(std::string_view text) {
    // Any byte outside printable ASCII at either end, including multibyte UTF-8, takes the full
    // trim.
    auto visible = [](char c) { return c > ' ' && c < 0x7F; };
    if (!text.empty() && visible(text.front()) && visible(text.back()))
        return text;
    return trimmed(text, blanks());
}

enum class Section { none, interface, peer };

// The entries of the section being read. Outside any section only the key names matter: the
// entries there are discarded, but a repeated key still fails.
struct Collected {
    // One slot per key, indexed by InterfaceKey or PeerKey depending on the section; first values
    // are views into the input text.
    std::array<Slot, interfaceKeyCount> slots;
    std::unordered_set<std::string> outsideKeys;

    void clear() {
        // Resetting the values is all the next section needs, since record checks only whether a
        // slot's value is set.
        for (Slot& slot : slots)
            slot.value.reset();
        outsideKeys.clear();
    }
    const std::optional<std::string_view>& operator[](int key) const { return slots[key].value; }
};

std::optional<ParseError> record(Collected& collected, Section section, std::string_view keyAsWritten,
                                 const std::string& lowerKey, std::string_view value) {
    if (section == Section::none) {
        // Outside a section unknown keys pass; only a repeat of a non-repeatable key fails.
        if (!isRepeatable(lowerKey) && !collected.outsideKeys.insert(lowerKey).second)
            return ParseError(Kind::multipleEntriesForKey, std::string(keyAsWritten));
        return std::nullopt;
    }
    const int index =
        section == Section::interface ? keyIndex(interfaceKeys, lowerKey) : keyIndex(peerKeys, lowerKey);
    // Errors carry the key as written, not lowercased.
    if (index < 0) {
        return ParseError(section == Section::interface ? Kind::interfaceHasUnrecognizedKey
                                                        : Kind::peerHasUnrecognizedKey,
                          std::string(keyAsWritten));
    }
    Slot& slot = collected.slots[index];
    if (!slot.value) {
        slot.value = value;
    } else if (isRepeatable(lowerKey)) {
        // Example: two "Address" lines in one interface both land in the one address slot instead
        // of failing.
        slot.append(value);
    } else {
        return ParseError(Kind::multipleEntriesForKey, std::string(keyAsWritten));
    }
    return std::nullopt;
}

std::optional<ParseError> readNumber(const std::optional<std::string_view>& value, Kind failure,
                                     std::optional<std::uint16_t>& field) {
    if (!value)
        return std::nullopt;
    // A failed parse leaves the field empty, but the error returned ends the whole parse anyway.
    field = parseUInt16(*value);
    if (!field)
        return ParseError(failure, std::string(*value));
    return std::nullopt;
}

// An empty value is kept as an empty text, unlike readNonEmptyText, so "H1 =" is written back as
// "H1 = ".
void readText(const std::optional<std::string_view>& value, std::optional<std::string>& field) {
    if (value)
        field = std::string(*value);
}

void readNonEmptyText(const std::optional<std::string_view>& value, std::optional<std::string>& field) {
    if (value && !value->empty())
        field = std::string(*value);
}

Result<InterfaceConfiguration> buildInterface(const Collected& c) {
    if (!c[kPrivateKey])
        return ParseError(Kind::interfaceHasNoPrivateKey);
    auto privateKey = PrivateKey::fromBase64(*c[kPrivateKey]);
    if (!privateKey)
        return ParseError(Kind::interfaceHasInvalidPrivateKey, std::string(*c[kPrivateKey]));
    InterfaceConfiguration interface(*privateKey);

    if (auto error = readNumber(c[kListenPort], Kind::interfaceHasInvalidListenPort, interface.listenPort))
        return *error;
    if (c[kAddress]) {
        if (auto error = readRanges(*c[kAddress], Kind::interfaceHasInvalidAddress, interface.addresses))
            return *error;
    }
    if (c[kDNS]) {
        // Each comma-separated element that parses as a DNS server is a server, and any other is
        // kept as a search domain, so no DNS element fails the parse.
        for (std::string& element : splitTrimmed(*c[kDNS], ',', blanks())) {
            if (auto server = DNSServer::parse(element))
                interface.dns.push_back(*server);
            else
                interface.dnsSearch.push_back(std::move(element));
        }
    }
    if (auto error = readNumber(c[kMTU], Kind::interfaceHasInvalidMTU, interface.mtu))
        return *error;

    std::optional<std::uint16_t>* const junkValues[] = {
        &interface.junkPacketCount,         &interface.junkPacketMinSize,
        &interface.junkPacketMaxSize,       &interface.initPacketJunkSize,
        &interface.responsePacketJunkSize,  &interface.cookieReplyPacketJunkSize,
        &interface.transportPacketJunkSize,
    };
    // Seven entries, Jc, Jmin, Jmax and S1 to S4, matched by position to junkValues; all of them
    // share one error kind.
    for (int i = 0; i < 7; ++i) {
        if (auto error = readNumber(c[kJc + i], Kind::interfaceHasInvalidCustomParam, *junkValues[i]))
            return *error;
    }

    std::optional<std::string>* const texts[] = {
        &interface.initPacketMagicHeader,
        &interface.responsePacketMagicHeader,
        &interface.underloadPacketMagicHeader,
        &interface.transportPacketMagicHeader,
        &interface.specialJunk1,
        &interface.specialJunk2,
        &interface.specialJunk3,
        &interface.specialJunk4,
        &interface.specialJunk5,
    };
    // Nine entries, H1 to H4 and I1 to I5; these are never checked, so any text, empty included,
    // is accepted.
    for (int i = 0; i < 9; ++i)
        readText(c[kH1 + i], *texts[i]);

    // An empty header protection key counts as absent rather than invalid.
    if (const auto& value = c[kHeaderProtectionKey]; value && !value->empty()) {
        interface.headerProtectionKey = PrivateKey::fromBase64(*value);
        if (!interface.headerProtectionKey)
            return ParseError(Kind::interfaceHasInvalidHeaderProtectionKey, std::string(*value));
    }

    std::optional<std::string>* const extras[] = {
        &interface.contentPaddingAddition, &interface.rekeyAfterTime,   &interface.rekeyTimeout,
        &interface.rejectAfterTime,        &interface.keepaliveTimeout, &interface.maxHandshakeAttempts,
        &interface.randomTrailers,         &interface.disableCookies,
    };
    // Eight entries, ContentPaddingAddition to DisableCookies, are kept as text without checking;
    // empty values count as absent.
    for (int i = 0; i < 8; ++i)
        readNonEmptyText(c[kContentPaddingAddition + i], *extras[i]);
    return interface;
}

// Builds the peer in place at the end of `peers`; on failure the whole parse ends, so a half-built
// peer left there is never seen.
std::optional<ParseError> buildPeer(const Collected& c, std::vector<PeerConfiguration>& peers) {
    if (!c[kPublicKey])
        return ParseError(Kind::peerHasNoPublicKey);
    // The public key is checked before emplace_back, so every peer in the vector starts from a
    // valid key.
    auto publicKey = PublicKey::fromBase64(*c[kPublicKey]);
    if (!publicKey)
        return ParseError(Kind::peerHasInvalidPublicKey, std::string(*c[kPublicKey]));
    PeerConfiguration& peer = peers.emplace_back(*publicKey);

    if (const auto& value = c[kPresharedKey]) {
        peer.preSharedKey = PreSharedKey::fromBase64(*value);
        if (!peer.preSharedKey)
            return ParseError(Kind::peerHasInvalidPreSharedKey, std::string(*value));
    }
    if (c[kAllowedIPs]) {
        if (auto error = readRanges(*c[kAllowedIPs], Kind::peerHasInvalidAllowedIP, peer.allowedIPs))
            return *error;
    }
    if (const auto& value = c[kEndpoint]) {
        peer.endpoint = Endpoint::parse(*value);
        if (!peer.endpoint)
            return ParseError(Kind::peerHasInvalidEndpoint, std::string(*value));
    }
    readNonEmptyText(c[kPersistentKeepalive], peer.persistentKeepAlive);
    return std::nullopt;
}

// "[peer]" in any letter case, wherever it stands: at least as many as there are peer headers.
std::size_t countPeerHeaders(std::string_view text) {
    std::size_t count = 0;
    // Each "[" is tried as the start of "[peer]": "| 0x20" folds ASCII upper case to lower for the
    // four letters, while "]" must match exactly. Occurrences inside comments or values are
    // counted too, hence the "at least".
    for (std::size_t at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
        const std::string_view rest = text.substr(at + 1, 5);
        if (rest.size() == 5 && (rest[0] | 0x20) == 'p' && (rest[1] | 0x20) == 'e' &&
            (rest[2] | 0x20) == 'e' && (rest[3] | 0x20) == 'r' && rest[4] == ']')
            ++count;
    }
    return count;
}

} // namespace

TunnelConfiguration::ParseResult<TunnelConfiguration>
TunnelConfiguration::parseConfText(std::string_view text, std::optional<std::string> name) {
    ConfLines lines(text);
    Section section = Section::none;
    Collected collected;
    std::optional<InterfaceConfiguration> interface;
    std::vector<PeerConfiguration> peers;
    // Room for every peer header up front, bounded by the smallest text a valid peer section takes,
    // so a large profile fills one block instead of leaving a trail of outgrown ones.
    constexpr std::size_t smallestPeerText = 60;
    // Example: a 600-byte text with 40 "[peer]" occurrences reserves room for min(40, 10) = 10
    // peers, so a text stuffed with such markers cannot force a huge reservation.
    peers.reserve(std::min(countPeerHeaders(text), text.size() / smallestPeerText));
    // One buffer, reused for each lowercased key or header.
    std::string lowered;

    while (const auto next = lines.next()) {
        const std::string_view line = *next;
        // Everything from the first "#" on is a comment, so a value can never contain "#".
        const std::string_view content = trimBlanks(line.substr(0, line.find('#')));
        std::optional<Section> header;

        if (!content.empty()) {
            const std::size_t equals = content.find('=');
            if (equals != std::string_view::npos) {
                const std::string_view key = trimBlanks(content.substr(0, equals));
                const std::string_view value = trimBlanks(content.substr(equals + 1));
                // Only the key is lowercased; the value keeps its letter case.
                lowercaseInto(lowered, key);
                if (auto error = record(collected, section, key, lowered, value))
                    return *error;
            } else {
                // A line with no "=" must be a header; any other text fails with the full line as
                // read, comment included.
                lowercaseInto(lowered, content);
                // The whole trimmed line must equal the header, so "[ Peer ]" with inner spaces is
                // an invalid line.
                if (lowered == "[interface]")
                    header = Section::interface;
                else if (lowered == "[peer]")
                    header = Section::peer;
                else
                    return ParseError(Kind::invalidLine, std::string(line));
            }
        }

        // A section is built when the next header arrives or when lines.atEnd() reports the end,
        // which is what lets the final section be built without a closing header.
        if (lines.atEnd() || header) {
            if (section == Section::interface) {
                auto built = buildInterface(collected);
                if (!built)
                    return built.error();
                // The check comes after building, so an invalid value in a second interface is
                // reported ahead of multipleInterfaces.
                if (interface)
                    return ParseError(Kind::multipleInterfaces);
                interface.emplace(std::move(built).value());
            } else if (section == Section::peer) {
                if (auto error = buildPeer(collected, peers))
                    return *error;
            }
            // Clearing on every header also drops the key names gathered outside any section.
            if (header) {
                section = *header;
                collected.clear();
            }
        }
    }

    // Duplicate peer keys are reported ahead of a missing interface.
    if (!haveDistinctPublicKeys(peers))
        return ParseError(Kind::multiplePeersWithSamePublicKey);
    if (!interface)
        return ParseError(Kind::noInterface);
    return TunnelConfiguration(std::move(name), std::move(*interface), std::move(peers));
}

namespace {

void writeEntry(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    out += value;
    out += '\n';
}

void writeNumber(std::string& out, std::string_view key, const std::optional<std::uint16_t>& value) {
    if (value)
        writeEntry(out, key, std::to_string(*value));
}

void writeText(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (value)
        writeEntry(out, key, *value);
}

// Items are separated by ", ", with nothing before the first item or after the last.
template <class T, class F> void appendJoined(std::string& out, const std::vector<T>& items, F&& toText) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += toText(items[i]);
    }
}

void writeRanges(std::string& out, std::string_view key, const std::vector<IPAddressRange>& ranges) {
    // An empty list writes no line at all, so no "Address =" appears with nothing after it.
    if (ranges.empty())
        return;
    out += key;
    out += " = ";
    appendJoined(out, ranges, [](const IPAddressRange& r) { return r.stringRepresentation(); });
    out += '\n';
}

} // namespace

std::string TunnelConfiguration::confText() const {
    std::string out;
    // Generous: an unused tail of a large block is never touched, a regrowth copies everything.
    std::size_t estimate = 2048;
    for (const PeerConfiguration& peer : peers)
        estimate += 240 + peer.allowedIPs.size() * 40;
    out.reserve(estimate);
    const InterfaceConfiguration& i = interface;

    // The write order is fixed: private key, listen port, the junk and header fields, then
    // Address, DNS and MTU. The parser accepts keys in any order, so on a round trip only the
    // written order changes.
    out += "[Interface]\n";
    writeEntry(out, "PrivateKey", i.privateKey.base64Key());
    writeNumber(out, "ListenPort", i.listenPort);
    writeNumber(out, "Jc", i.junkPacketCount);
    writeNumber(out, "Jmin", i.junkPacketMinSize);
    writeNumber(out, "Jmax", i.junkPacketMaxSize);
    writeNumber(out, "S1", i.initPacketJunkSize);
    writeNumber(out, "S2", i.responsePacketJunkSize);
    writeNumber(out, "S3", i.cookieReplyPacketJunkSize);
    writeNumber(out, "S4", i.transportPacketJunkSize);
    writeText(out, "H1", i.initPacketMagicHeader);
    writeText(out, "H2", i.responsePacketMagicHeader);
    writeText(out, "H3", i.underloadPacketMagicHeader);
    writeText(out, "H4", i.transportPacketMagicHeader);
    writeText(out, "I1", i.specialJunk1);
    writeText(out, "I2", i.specialJunk2);
    writeText(out, "I3", i.specialJunk3);
    writeText(out, "I4", i.specialJunk4);
    writeText(out, "I5", i.specialJunk5);
    if (i.headerProtectionKey)
        writeEntry(out, "HeaderProtectionKey", i.headerProtectionKey->base64Key());
    writeText(out, "ContentPaddingAddition", i.contentPaddingAddition);
    writeText(out, "RekeyAfterTime", i.rekeyAfterTime);
    writeText(out, "RekeyTimeout", i.rekeyTimeout);
    writeText(out, "RejectAfterTime", i.rejectAfterTime);
    writeText(out, "KeepaliveTimeout", i.keepaliveTimeout);
    writeText(out, "MaxHandshakeAttempts", i.maxHandshakeAttempts);
    writeText(out, "RandomTrailers", i.randomTrailers);
    writeText(out, "DisableCookies", i.disableCookies);
    writeRanges(out, "Address", i.addresses);
    // Servers come before search domains on the one DNS line, so a mixed list read in another
    // order is written back reordered. The middle separator appears only when both groups are
    // present.
    if (!i.dns.empty() || !i.dnsSearch.empty()) {
        out += "DNS = ";
        appendJoined(out, i.dns, [](const DNSServer& d) { return d.stringRepresentation(); });
        if (!i.dns.empty() && !i.dnsSearch.empty())
            out += ", ";
        appendJoined(out, i.dnsSearch, [](const std::string& s) -> const std::string& { return s; });
        out += '\n';
    }
    writeNumber(out, "MTU", i.mtu);

    for (const PeerConfiguration& peer : peers) {
        // A blank line separates each peer from what precedes it.
        out += "\n[Peer]\n";
        writeEntry(out, "PublicKey", peer.publicKey.base64Key());
        if (peer.preSharedKey)
            writeEntry(out, "PresharedKey", peer.preSharedKey->base64Key());
        writeRanges(out, "AllowedIPs", peer.allowedIPs);
        if (peer.endpoint)
            writeEntry(out, "Endpoint", peer.endpoint->stringRepresentation());
        writeText(out, "PersistentKeepalive", peer.persistentKeepAlive);
    }
    return out;
}
