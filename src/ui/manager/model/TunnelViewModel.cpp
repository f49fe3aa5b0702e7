/*
 * Turns a tunnel configuration into one text per field for display and editing, and parses those
 * texts back into a validated configuration. InterfaceData and PeerData each keep a scratchpad map
 * of field texts, a cached validated configuration and the set of fields that failed the last
 * parse. Reading a field refills an empty scratchpad from the cached configuration; a peer edit
 * drops the cache, so the next save re-parses the texts. TunnelViewModel builds the per-part data
 * from a configuration, works out each peer's exclude-private-IPs state, and its save validates
 * every part before joining them. Free functions format byte counts and handshake ages for the
 * peer rows.
 */
#include "ui/manager/model/TunnelViewModel.h"

#include "config/core/StringUtil.h"
#include "platform/Strings.h"

#include <cmath>

namespace {

using InterfaceField = TunnelViewModel::InterfaceField;
using PeerField = TunnelViewModel::PeerField;

QString localized(const char* key) {
    return platform::localizedString(QString::fromLatin1(key));
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

std::string toStd(const QString& text) {
    return text.toStdString();
}

// An unsigned 16-bit decimal number.
std::optional<std::uint16_t> parseUInt16(const QString& text) {
    // Only ASCII digits are accepted, with no sign or blanks; leading zeros are fine ("00080"
    // gives 80).
    if (text.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c.unicode() - u'0');
        // Checked after every digit, so the accumulator stays at most 655359 and cannot wrap;
        // "65536" fails on its fifth digit.
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Joined with ", ", which splitListText cuts apart again when the text is saved.
QString joined(const std::vector<IPAddressRange>& ranges) {
    QStringList texts;
    for (const IPAddressRange& range : ranges)
        texts.append(fromStd(range.stringRepresentation()));
    return texts.join(QStringLiteral(", "));
}

// An absent value leaves no key, so operator[] reads it as "" and save treats the field as not
// given.
template <class Map, class Key> void putIfPresent(Map& map, Key key, const std::optional<std::string>& text) {
    if (text)
        map.insert(key, fromStd(*text));
}

template <class Map, class Key>
void putIfPresent(Map& map, Key key, const std::optional<std::uint16_t>& number) {
    if (number)
        map.insert(key, QString::number(*number));
}

// The optional interface values that are plain texts or numbers, in field order.
struct TextField {
    InterfaceField field;
    // A member pointer, so one loop can read or write any of the listed optional fields.
    std::optional<std::string> InterfaceConfiguration::*member;
};
struct NumberField {
    InterfaceField field;
    std::optional<std::uint16_t> InterfaceConfiguration::*member;
    // Localisation key of the message shown when the text is not an unsigned 16-bit number.
    const char* invalidKey;
};

// These arrays follow the enum's field order, and save walks them in that order too, so the first
// message it reports is for the earliest failing field.
const NumberField kJunkNumbers[] = {
    {InterfaceField::junkPacketCount, &InterfaceConfiguration::junkPacketCount,
     "alertInvalidInterfaceMessageJunkPacketCountInvalid"},
    {InterfaceField::junkPacketMinSize, &InterfaceConfiguration::junkPacketMinSize,
     "alertInvalidInterfaceMessageJunkPacketMinSizeInvalid"},
    {InterfaceField::junkPacketMaxSize, &InterfaceConfiguration::junkPacketMaxSize,
     "alertInvalidInterfaceMessageJunkPacketMaxSizeInvalid"},
    {InterfaceField::initPacketJunkSize, &InterfaceConfiguration::initPacketJunkSize,
     "alertInvalidInterfaceMessageInitPacketJunkSizeInvalid"},
    {InterfaceField::responsePacketJunkSize, &InterfaceConfiguration::responsePacketJunkSize,
     "alertInvalidInterfaceMessageResponsePacketJunkSizeInvalid"},
};
const TextField kMagicHeaders[] = {
    {InterfaceField::initPacketMagicHeader, &InterfaceConfiguration::initPacketMagicHeader},
    {InterfaceField::responsePacketMagicHeader, &InterfaceConfiguration::responsePacketMagicHeader},
    {InterfaceField::underloadPacketMagicHeader, &InterfaceConfiguration::underloadPacketMagicHeader},
    {InterfaceField::transportPacketMagicHeader, &InterfaceConfiguration::transportPacketMagicHeader},
};
const NumberField kLaterJunkNumbers[] = {
    {InterfaceField::cookieReplyPacketJunkSize, &InterfaceConfiguration::cookieReplyPacketJunkSize,
     "alertInvalidInterfaceMessageCookieReplyPacketJunkSizeInvalid"},
    {InterfaceField::transportPacketJunkSize, &InterfaceConfiguration::transportPacketJunkSize,
     "alertInvalidInterfaceMessageTransportPacketJunkSizeInvalid"},
};
const TextField kSpecialJunk[] = {
    {InterfaceField::specialJunk1, &InterfaceConfiguration::specialJunk1},
    {InterfaceField::specialJunk2, &InterfaceConfiguration::specialJunk2},
    {InterfaceField::specialJunk3, &InterfaceConfiguration::specialJunk3},
    {InterfaceField::specialJunk4, &InterfaceConfiguration::specialJunk4},
    {InterfaceField::specialJunk5, &InterfaceConfiguration::specialJunk5},
};
// Stored and restored as plain texts; save does not check their contents.
const TextField kServiceTexts[] = {
    {InterfaceField::contentPaddingAddition, &InterfaceConfiguration::contentPaddingAddition},
    {InterfaceField::rekeyAfterTime, &InterfaceConfiguration::rekeyAfterTime},
    {InterfaceField::rekeyTimeout, &InterfaceConfiguration::rekeyTimeout},
    {InterfaceField::rejectAfterTime, &InterfaceConfiguration::rejectAfterTime},
    {InterfaceField::keepaliveTimeout, &InterfaceConfiguration::keepaliveTimeout},
    {InterfaceField::maxHandshakeAttempts, &InterfaceConfiguration::maxHandshakeAttempts},
    {InterfaceField::randomTrailers, &InterfaceConfiguration::randomTrailers},
    {InterfaceField::disableCookies, &InterfaceConfiguration::disableCookies},
};

// A set, so the order and any repeats of the pieces do not matter to membership tests.
QSet<QString> pieceSet(const QString& text) {
    const QStringList pieces = splitListText(text);
    return QSet<QString>(pieces.begin(), pieces.end());
}

} // namespace

QStringList splitListText(const QString& text) {
    QStringList out;
    // The text goes through UTF-8 for the split and comes back as QString pieces.
    for (const std::string& piece : splitTrimmed(toStd(text), ',', CharacterSet::whitespacesAndNewlines()))
        out.append(fromStd(piece));
    return out;
}

QList<InterfaceField> TunnelViewModel::allInterfaceFields() {
    QList<InterfaceField> out;
    // Relies on the enum values running from 0 to interfaceFieldCount - 1 with no gaps; a new
    // field needs the count raised.
    for (int i = 0; i < interfaceFieldCount; ++i)
        out.append(static_cast<InterfaceField>(i));
    return out;
}

QList<PeerField> TunnelViewModel::allPeerFields() {
    QList<PeerField> out;
    for (int i = 0; i < peerFieldCount; ++i)
        out.append(static_cast<PeerField>(i));
    return out;
}

QString TunnelViewModel::label(InterfaceField field) {
    // From junkPacketCount on, the label key is the conf key name.
    static const char* const keys[interfaceFieldCount] = {
        "tunnelInterfaceName",
        "tunnelInterfacePrivateKey",
        "tunnelInterfacePublicKey",
        "tunnelInterfaceGenerateKeypair",
        "tunnelInterfaceAddresses",
        "tunnelInterfaceListenPort",
        "tunnelInterfaceMTU",
        "tunnelInterfaceDNS",
        "tunnelInterfaceStatus",
        "",
        "Jc",
        "Jmin",
        "Jmax",
        "S1",
        "S2",
        "H1",
        "H2",
        "H3",
        "H4",
        "S3",
        "S4",
        "I1",
        "I2",
        "I3",
        "I4",
        "I5",
        "HeaderProtectionKey",
        "ContentPaddingAddition",
        "RekeyAfterTime",
        "RekeyTimeout",
        "RejectAfterTime",
        "KeepaliveTimeout",
        "MaxHandshakeAttempts",
        "RandomTrailers",
        "DisableCookies",
    };
    // toggleStatus has an empty key in the table and is answered before any lookup.
    if (field == InterfaceField::toggleStatus)
        return QString();
    // The table is indexed by enum value, so its entries must stay in enum order.
    return localized(keys[static_cast<int>(field)]);
}

QString TunnelViewModel::label(PeerField field) {
    // Indexed by enum value as well; the entries must match PeerField's order.
    static const char* const keys[peerFieldCount] = {
        "tunnelPeerPublicKey",         "tunnelPeerPreSharedKey",
        "tunnelPeerEndpoint",          "tunnelPeerPersistentKeepalive",
        "tunnelPeerAllowedIPs",        "tunnelPeerRxBytes",
        "tunnelPeerTxBytes",           "tunnelPeerLastHandshakeTime",
        "tunnelPeerExcludePrivateIPs", "deletePeerButtonTitle",
    };
    return localized(keys[static_cast<int>(field)]);
}

const QStringList& TunnelViewModel::excludePrivateIPsRanges() {
    // Matched by exact text against trimmed allowed-IP pieces, so a range written in any other
    // form does not count.
    static const QStringList ranges{
        "1.0.0.0/8",      "2.0.0.0/8",      "3.0.0.0/8",      "4.0.0.0/6",      "8.0.0.0/7",
        "11.0.0.0/8",     "12.0.0.0/6",     "16.0.0.0/4",     "32.0.0.0/3",     "64.0.0.0/2",
        "128.0.0.0/3",    "160.0.0.0/5",    "168.0.0.0/6",    "172.0.0.0/12",   "172.32.0.0/11",
        "172.64.0.0/10",  "172.128.0.0/9",  "173.0.0.0/8",    "174.0.0.0/7",    "176.0.0.0/4",
        "192.0.0.0/9",    "192.128.0.0/11", "192.160.0.0/13", "192.169.0.0/16", "192.170.0.0/15",
        "192.172.0.0/14", "192.176.0.0/12", "192.192.0.0/10", "193.0.0.0/8",    "194.0.0.0/7",
        "196.0.0.0/6",    "200.0.0.0/5",    "208.0.0.0/4",
    };
    return ranges;
}

const QString& TunnelViewModel::allIPv4Range() {
    static const QString range = QStringLiteral("0.0.0.0/0");
    return range;
}

// Interface part.

QString TunnelViewModel::InterfaceData::operator[](InterfaceField field) {
    // If there is no validated value to refill from, the scratchpad stays empty and every field
    // reads as "".
    if (scratchpad.isEmpty())
        refreshScratchpad();
    return scratchpad.value(field);
}

void TunnelViewModel::InterfaceData::refreshScratchpad() {
    // Both the configuration and the name are needed; otherwise the scratchpad is left as it is.
    if (validatedConfiguration && validatedName)
        scratchpad = makeScratchpad(*validatedConfiguration, *validatedName);
}

TunnelViewModel::InterfaceData::Scratchpad
TunnelViewModel::InterfaceData::makeScratchpad(const InterfaceConfiguration& c, const QString& name) {
    Scratchpad s;
    s.insert(InterfaceField::name, name);
    s.insert(InterfaceField::privateKey, fromStd(c.privateKey.base64Key()));
    // The public key is derived from the private key each time, not stored separately.
    s.insert(InterfaceField::publicKey, fromStd(c.privateKey.publicKey().base64Key()));
    if (!c.addresses.empty())
        s.insert(InterfaceField::addresses, joined(c.addresses));
    putIfPresent(s, InterfaceField::listenPort, c.listenPort);
    putIfPresent(s, InterfaceField::mtu, c.mtu);
    if (!c.dns.empty() || !c.dnsSearch.empty()) {
        QStringList dns;
        for (const DNSServer& server : c.dns)
            dns.append(fromStd(server.stringRepresentation()));
        for (const std::string& domain : c.dnsSearch)
            dns.append(fromStd(domain));
        s.insert(InterfaceField::dns, dns.join(QStringLiteral(", ")));
    }
    for (const NumberField& f : kJunkNumbers)
        putIfPresent(s, f.field, c.*f.member);
    for (const NumberField& f : kLaterJunkNumbers)
        putIfPresent(s, f.field, c.*f.member);
    for (const TextField& f : kMagicHeaders)
        putIfPresent(s, f.field, c.*f.member);
    for (const TextField& f : kSpecialJunk)
        putIfPresent(s, f.field, c.*f.member);
    for (const TextField& f : kServiceTexts)
        putIfPresent(s, f.field, c.*f.member);
    if (c.headerProtectionKey)
        s.insert(InterfaceField::headerProtectionKey, fromStd(c.headerProtectionKey->base64Key()));
    return s;
}

TunnelViewModel::SaveResult<std::pair<QString, InterfaceConfiguration>>
TunnelViewModel::InterfaceData::save() {
    using Result = SaveResult<std::pair<QString, InterfaceConfiguration>>;
    // While both validated values are set the scratchpad is not read at all, and fieldsWithError
    // keeps its last contents.
    if (validatedConfiguration && validatedName)
        return Result::saved({*validatedName, *validatedConfiguration});
    fieldsWithError.clear();

    // Trimmed first, so a name made only of blanks counts as missing.
    const QString name = scratchpad.value(InterfaceField::name).trimmed();
    if (name.isEmpty()) {
        fieldsWithError.insert(InterfaceField::name);
        return Result::error(localized("alertInvalidInterfaceMessageNameRequired"));
    }
    // Name and private key failures return at once, so only that one field is marked and nothing
    // later is checked.
    if (!scratchpad.contains(InterfaceField::privateKey)) {
        fieldsWithError.insert(InterfaceField::privateKey);
        return Result::error(localized("alertInvalidInterfaceMessagePrivateKeyRequired"));
    }
    const std::optional<PrivateKey> privateKey =
        PrivateKey::fromBase64(toStd(scratchpad.value(InterfaceField::privateKey)));
    if (!privateKey) {
        fieldsWithError.insert(InterfaceField::privateKey);
        return Result::error(localized("alertInvalidInterfaceMessagePrivateKeyInvalid"));
    }

    // From here on every field is checked; each failure marks its field and adds a message, so all
    // bad fields are marked in one save.
    InterfaceConfiguration config(*privateKey);
    QStringList messages;
    auto mark = [&](InterfaceField field, const char* key) {
        fieldsWithError.insert(field);
        messages.append(localized(key));
    };
    // present means the key exists even with an empty text; presentAndNotEmpty, used for the
    // optional extras, treats "" like an absent field.
    auto present = [&](InterfaceField field) { return scratchpad.contains(field); };
    auto presentAndNotEmpty = [&](InterfaceField field) { return !scratchpad.value(field).isEmpty(); };
    auto text = [&](InterfaceField field) { return scratchpad.value(field); };

    if (present(InterfaceField::addresses)) {
        // Each piece is parsed on its own; good pieces are kept, and each bad one adds a message
        // while marking the field once.
        for (const QString& piece : splitListText(text(InterfaceField::addresses))) {
            if (auto range = IPAddressRange::parse(toStd(piece)))
                config.addresses.push_back(*range);
            else
                mark(InterfaceField::addresses, "alertInvalidInterfaceMessageAddressInvalid");
        }
    }
    if (present(InterfaceField::listenPort)) {
        // Any value from 0 to 65535 is accepted.
        if (auto port = parseUInt16(text(InterfaceField::listenPort)))
            config.listenPort = port;
        else
            mark(InterfaceField::listenPort, "alertInvalidInterfaceMessageListenPortInvalid");
    }
    if (present(InterfaceField::mtu)) {
        const auto mtu = parseUInt16(text(InterfaceField::mtu));
        // Must lie between 576 and 65535: "575" is marked, "1420" is kept.
        if (mtu && *mtu >= 576)
            config.mtu = mtu;
        else
            mark(InterfaceField::mtu, "alertInvalidInterfaceMessageMTUInvalid");
    }
    if (present(InterfaceField::dns)) {
        // DNS never fails: any piece that is not a server address is kept as a search domain.
        for (const QString& piece : splitListText(text(InterfaceField::dns))) {
            if (auto server = DNSServer::parse(toStd(piece)))
                config.dns.push_back(*server);
            else
                config.dnsSearch.push_back(toStd(piece));
        }
    }
    // Generic, so arrays of any length can be passed.
    auto takeNumbers = [&](const auto& fields) {
        for (const NumberField& f : fields) {
            if (!presentAndNotEmpty(f.field))
                continue;
            if (auto number = parseUInt16(text(f.field)))
                config.*f.member = number;
            else
                mark(f.field, f.invalidKey);
        }
    };
    auto takeTexts = [&](const auto& fields) {
        for (const TextField& f : fields) {
            if (presentAndNotEmpty(f.field))
                config.*f.member = toStd(text(f.field));
        }
    };
    // Called in the enum's field order so the message list stays in that order.
    takeNumbers(kJunkNumbers);
    takeTexts(kMagicHeaders);
    takeNumbers(kLaterJunkNumbers);
    takeTexts(kSpecialJunk);
    if (presentAndNotEmpty(InterfaceField::headerProtectionKey)) {
        // Parsed as a private key, and a bad value reports the private-key-invalid message.
        if (auto key = PrivateKey::fromBase64(toStd(text(InterfaceField::headerProtectionKey))))
            config.headerProtectionKey = key;
        else
            mark(InterfaceField::headerProtectionKey, "alertInvalidInterfaceMessagePrivateKeyInvalid");
    }
    takeTexts(kServiceTexts);

    // Only the first message is returned; the others are visible only as marked fields.
    if (!messages.isEmpty())
        return Result::error(messages.first());
    // Cached so later saves and scratchpad refills use it until it is dropped.
    validatedConfiguration = config;
    validatedName = name;
    return Result::saved({name, std::move(config)});
}

// Peer part.

QString TunnelViewModel::PeerData::operator[](PeerField field) {
    if (scratchpad.isEmpty())
        refreshScratchpad();
    return scratchpad.value(field);
}

void TunnelViewModel::PeerData::setField(PeerField field, const QString& text) {
    // Refilled first so the edit lands on the full set of texts; otherwise, once the cache is
    // reset below, the other fields would be lost.
    if (scratchpad.isEmpty())
        refreshScratchpad();
    validatedConfiguration.reset();
    if (text.isEmpty())
        scratchpad.remove(field);
    else
        scratchpad.insert(field, text);
    // Editing the allowed IPs can change whether the exclude-private-IPs control applies.
    if (field == PeerField::allowedIPs)
        refreshExcludePrivateIPsState();
}

void TunnelViewModel::PeerData::refreshScratchpad() {
    // Without a validated value the scratchpad is left unchanged.
    if (!validatedConfiguration)
        return;
    scratchpad = makeScratchpad(*validatedConfiguration);
    // makeScratchpad always adds the public key, so the scratchpad is non-empty here and
    // refreshExcludePrivateIPsState does not call back into this method.
    refreshExcludePrivateIPsState();
}

TunnelViewModel::PeerData::Scratchpad
TunnelViewModel::PeerData::makeScratchpad(const PeerConfiguration& p) const {
    Scratchpad s;
    s.insert(PeerField::publicKey, fromStd(p.publicKey.base64Key()));
    if (p.preSharedKey)
        s.insert(PeerField::preSharedKey, fromStd(p.preSharedKey->base64Key()));
    if (!p.allowedIPs.empty())
        s.insert(PeerField::allowedIPs, joined(p.allowedIPs));
    if (p.endpoint)
        s.insert(PeerField::endpoint, fromStd(p.endpoint->stringRepresentation()));
    if (p.persistentKeepAlive)
        s.insert(PeerField::persistentKeepAlive, fromStd(*p.persistentKeepAlive));
    // The byte counts and handshake age are display texts only; save never reads them back.
    if (p.rxBytes)
        s.insert(PeerField::rxBytes, formattedByteCount(*p.rxBytes));
    if (p.txBytes)
        s.insert(PeerField::txBytes, formattedByteCount(*p.txBytes));
    if (p.lastHandshakeTime)
        s.insert(PeerField::lastHandshakeTime, handshakeAgeText(*p.lastHandshakeTime, m_clock->now()));
    return s;
}

TunnelViewModel::SaveResult<PeerConfiguration> TunnelViewModel::PeerData::save() {
    using Result = SaveResult<PeerConfiguration>;
    // A cached value is returned without reading the scratchpad; setField and setExcludePrivateIPs
    // drop it.
    if (validatedConfiguration)
        return Result::saved(*validatedConfiguration);
    fieldsWithError.clear();

    if (!scratchpad.contains(PeerField::publicKey)) {
        fieldsWithError.insert(PeerField::publicKey);
        return Result::error(localized("alertInvalidPeerMessagePublicKeyRequired"));
    }
    const std::optional<PublicKey> publicKey =
        PublicKey::fromBase64(toStd(scratchpad.value(PeerField::publicKey)));
    if (!publicKey) {
        fieldsWithError.insert(PeerField::publicKey);
        return Result::error(localized("alertInvalidPeerMessagePublicKeyInvalid"));
    }

    PeerConfiguration config(*publicKey);
    QStringList messages;
    auto mark = [&](PeerField field, const char* key) {
        fieldsWithError.insert(field);
        messages.append(localized(key));
    };
    if (scratchpad.contains(PeerField::preSharedKey)) {
        if (auto key = PreSharedKey::fromBase64(toStd(scratchpad.value(PeerField::preSharedKey))))
            config.preSharedKey = key;
        else
            mark(PeerField::preSharedKey, "alertInvalidPeerMessagePreSharedKeyInvalid");
    }
    if (scratchpad.contains(PeerField::allowedIPs)) {
        for (const QString& piece : splitListText(scratchpad.value(PeerField::allowedIPs))) {
            if (auto range = IPAddressRange::parse(toStd(piece)))
                config.allowedIPs.push_back(*range);
            else
                mark(PeerField::allowedIPs, "alertInvalidPeerMessageAllowedIPsInvalid");
        }
    }
    if (scratchpad.contains(PeerField::endpoint)) {
        if (auto endpoint = Endpoint::parse(toStd(scratchpad.value(PeerField::endpoint))))
            config.endpoint = endpoint;
        else
            mark(PeerField::endpoint, "alertInvalidPeerMessageEndpointInvalid");
    }
    // Kept as a text without any check on its contents.
    if (!scratchpad.value(PeerField::persistentKeepAlive).isEmpty())
        config.persistentKeepAlive = toStd(scratchpad.value(PeerField::persistentKeepAlive));

    if (!messages.isEmpty())
        return Result::error(messages.first());
    validatedConfiguration = config;
    return Result::saved(std::move(config));
}

void TunnelViewModel::PeerData::refreshExcludePrivateIPsState() {
    // Refilled first so a peer not yet read is judged by its validated allowed IPs.
    if (scratchpad.isEmpty())
        refreshScratchpad();
    const QSet<QString> pieces = pieceSet(scratchpad.value(PeerField::allowedIPs));
    const bool hasAllIPv4 = pieces.contains(allIPv4Range());
    bool hasAllExcluding = true;
    // Every one of the 33 ranges must be present; extra pieces do not matter.
    for (const QString& range : excludePrivateIPsRanges())
        hasAllExcluding = hasAllExcluding && pieces.contains(range);
    if (numberOfPeers != 1) {
        shouldAllowExcludePrivateIPsControl = false;
        excludePrivateIPsValue = false;
    } else if (hasAllIPv4) {
        shouldAllowExcludePrivateIPsControl = true;
        excludePrivateIPsValue = false;
    } else if (hasAllExcluding) {
        shouldAllowExcludePrivateIPsControl = true;
        excludePrivateIPsValue = true;
    } else {
        shouldAllowExcludePrivateIPsControl = false;
        excludePrivateIPsValue = false;
    }
    // Worked out regardless of the number of peers.
    shouldStronglyRecommendDNS = hasAllIPv4 || hasAllExcluding;
}

QStringList TunnelViewModel::PeerData::normalizedRangeTexts(const QStringList& texts) {
    QStringList out;
    for (const QString& text : texts) {
        // Texts that do not parse are dropped; the rest are rewritten in the range type's own text
        // form, so later comparisons match on that form.
        if (auto range = IPAddressRange::parse(toStd(text)))
            out.append(fromStd(range->stringRepresentation()));
    }
    return out;
}

QStringList TunnelViewModel::PeerData::rewrittenAllowedIPs(const QStringList& allowedIPs, bool on,
                                                           const QStringList& dns,
                                                           const std::optional<QStringList>& previousDns) {
    const QStringList dnsRanges = normalizedRangeTexts(dns);
    // Without earlier DNS texts, the current ones are taken as what was added before.
    const QStringList previous = previousDns ? normalizedRangeTexts(*previousDns) : dnsRanges;
    QStringList ipv6;
    for (const QString& entry : allowedIPs) {
        // Only entries containing ':' are kept; every IPv4 entry is rebuilt below.
        if (entry.contains(u':'))
            ipv6.append(entry);
    }
    ipv6 = normalizedRangeTexts(ipv6);
    // On: the IPv6 entries, the 33 ranges, then the DNS addresses as ranges; DNS domains are
    // dropped because they do not parse.
    if (on)
        return ipv6 + excludePrivateIPsRanges() + dnsRanges;
    QStringList out;
    for (const QString& entry : ipv6) {
        if (!previous.contains(entry))
            out.append(entry);
    }
    out.append(allIPv4Range());
    return out;
}

void TunnelViewModel::PeerData::setExcludePrivateIPs(bool on, const QString& dnsText,
                                                     const std::optional<QString>& previousDnsText) {
    // Read through operator[] so an empty scratchpad is refilled first.
    const QStringList allowedIPs = splitListText((*this)[PeerField::allowedIPs]);
    std::optional<QStringList> previous;
    if (previousDnsText)
        previous = splitListText(*previousDnsText);
    // Written straight into the scratchpad, so the state is not recomputed; the value is set from
    // `on` below instead.
    scratchpad.insert(
        PeerField::allowedIPs,
        rewrittenAllowedIPs(allowedIPs, on, splitListText(dnsText), previous).join(QStringLiteral(", ")));
    validatedConfiguration.reset();
    excludePrivateIPsValue = on;
}

std::optional<PublicKey> TunnelViewModel::PeerData::currentPublicKey() const {
    if (validatedConfiguration)
        return validatedConfiguration->publicKey;
    // Otherwise parsed from the scratchpad text, giving nothing when that text is missing or not a
    // key.
    return PublicKey::fromBase64(toStd(scratchpad.value(PeerField::publicKey)));
}

// The whole model.

TunnelViewModel::TunnelViewModel(const std::optional<TunnelConfiguration>& configuration,
                                 const platform::Clock* clock)
    : m_clock(clock) {
    // With no configuration the model starts with empty interface data and no peers.
    if (!configuration)
        return;
    interfaceData.validatedConfiguration = configuration->interface;
    if (configuration->name)
        interfaceData.validatedName = fromStd(*configuration->name);
    for (std::size_t i = 0; i < configuration->peers.size(); ++i) {
        PeerData peer(static_cast<int>(i), m_clock);
        peer.validatedConfiguration = configuration->peers[i];
        peersData.push_back(std::move(peer));
    }
    for (PeerData& peer : peersData) {
        // Set only after every peer has been added, so each peer sees the final count before its
        // state is worked out.
        peer.numberOfPeers = static_cast<int>(peersData.size());
        peer.refreshExcludePrivateIPsState();
    }
}

TunnelViewModel::SaveResult<TunnelConfiguration> TunnelViewModel::save() {
    using Result = SaveResult<TunnelConfiguration>;
    // The interface is saved first, but its error is reported before any peer's error.
    const auto interface = interfaceData.save();
    std::optional<QString> firstPeerError;
    std::vector<PeerConfiguration> peers;
    // Every peer is validated, so that every failing field of every peer is marked.
    for (PeerData& peer : peersData) {
        const auto saved = peer.save();
        if (saved.isSaved())
            peers.push_back(saved.value());
        else if (!firstPeerError)
            firstPeerError = saved.errorMessage();
    }
    if (!interface.isSaved())
        return Result::error(interface.errorMessage());
    if (firstPeerError)
        return Result::error(*firstPeerError);
    // Checked only once the interface and every peer have saved.
    if (!TunnelConfiguration::haveDistinctPublicKeys(peers))
        return Result::error(localized("alertInvalidPeerMessagePublicKeyDuplicated"));
    return Result::saved(
        TunnelConfiguration(toStd(interface.value().first), interface.value().second, std::move(peers)));
}

// Texts.

QString formattedByteCount(std::uint64_t count) {
    // Below 1024 the exact count is shown, for example "1023 B".
    if (count < 1024)
        return QStringLiteral("%1 B").arg(count);
    const double value = static_cast<double>(count);
    static const struct {
        double limit;
        double unit;
        const char* name;
    } units[] = {
        {std::ldexp(1.0, 20), std::ldexp(1.0, 10), "KiB"},
        {std::ldexp(1.0, 30), std::ldexp(1.0, 20), "MiB"},
        {std::ldexp(1.0, 40), std::ldexp(1.0, 30), "GiB"},
    };
    // The first unit whose limit exceeds the value is used: 1536 is below 2^20 and reads "1.50
    // KiB"; 1048575 rounds to "1024.00 KiB".
    for (const auto& u : units) {
        if (value < u.limit)
            return QString::number(value / u.unit, 'f', 2) + u' ' + QLatin1String(u.name);
    }
    // From 2^40 up TiB is used, with no larger unit.
    return QString::number(value / std::ldexp(1.0, 40), 'f', 2) + QStringLiteral(" TiB");
}

QString handshakeAgeText(HandshakeTime time, std::chrono::system_clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - time).count();
    // Truncated toward zero; a time beyond the range of whole seconds reads as far away.
    const double whole = std::trunc(seconds);
    // The clamps keep the conversion within the range of a 64-bit integer, where converting out of
    // range would be undefined; NaN becomes 0 and so reads as now.
    const auto age = whole >= 9.2e18     ? INT64_MAX
                     : whole <= -9.2e18  ? INT64_MIN
                     : std::isnan(whole) ? 0
                                         : static_cast<std::int64_t>(whole);
    // A handshake time after `now` means the clock has gone back.
    if (age < 0)
        return localized("tunnelHandshakeTimestampSystemClockBackward");
    if (age == 0)
        return localized("tunnelHandshakeTimestampNow");
    return platform::localizedFormat(QStringLiteral("tunnelHandshakeTimestampAgo (%@)"),
                                     {elapsedTimeText(age)});
}

QString elapsedTimeText(std::int64_t seconds) {
    static const struct {
        std::int64_t length;
        const char* singular;
        const char* plural;
    } units[] = {
        {31'536'000, "tunnelHandshakeTimestampYear (%d)", "tunnelHandshakeTimestampYears (%d)"},
        {86'400, "tunnelHandshakeTimestampDay (%d)", "tunnelHandshakeTimestampDays (%d)"},
        {3'600, "tunnelHandshakeTimestampHour (%d)", "tunnelHandshakeTimestampHours (%d)"},
        {60, "tunnelHandshakeTimestampMinute (%d)", "tunnelHandshakeTimestampMinutes (%d)"},
        {1, "tunnelHandshakeTimestampSecond (%d)", "tunnelHandshakeTimestampSeconds (%d)"},
    };
    QStringList parts;
    std::int64_t left = seconds;
    // Largest unit first, the remainder carried on: 90061 seconds gives 1 day, 1 hour, 1 minute, 1
    // second. A year counts as 365 days.
    for (const auto& unit : units) {
        const std::int64_t count = left / unit.length;
        left %= unit.length;
        // Units with a zero count are left out, so 3600 gives only "1 hour", and 0 gives an empty
        // text.
        if (count == 0)
            continue;
        parts.append(platform::localizedFormat(QString::fromLatin1(count == 1 ? unit.singular : unit.plural),
                                               {QString::number(count)}));
    }
    return parts.join(QStringLiteral(", "));
}
