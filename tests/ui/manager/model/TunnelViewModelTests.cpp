/*
 * Checks TunnelViewModel, which keeps editable field texts in scratchpads for the interface and
 * each peer, validates them on save, marks failing fields and caches the validated configuration.
 * Other tests cover the formatting helpers for byte counts and handshake ages, the
 * exclude-private-IPs control and the field labels. They also cover applyConfiguration, which
 * merges a running configuration into the model and reports per-field changes plus peer removals
 * and insertions. A model built from a configuration starts out validated, so tests call setField
 * or edit the scratchpad to make save read texts again. Merge tests pass a ManualClock so that
 * handshake ages are fixed.
 */
#include "ui/manager/model/TunnelViewModel.h"

#include "ui/manager/core/ManagerTestSupport.h"

#include <gtest/gtest.h>

namespace {

using managertest::makeTunnel;
using managertest::privateKeyFor;
using managertest::publicKeyFor;
using IF = TunnelViewModel::InterfaceField;
using PF = TunnelViewModel::PeerField;
using Kind = TunnelViewModel::FieldChange::Kind;

// Keys are entered into fields as their base64 text.
QString b64(const BaseKey& key) {
    return QString::fromStdString(key.base64Key());
}

// A model whose interface texts are validated from scratch (a configuration without a name
// leaves the interface unvalidated), with the given texts on top of a valid private key.
TunnelViewModel::InterfaceData interfaceWith(std::initializer_list<std::pair<IF, QString>> texts) {
    TunnelViewModel::InterfaceData data;
    data.scratchpad.insert(IF::name, "home");
    data.scratchpad.insert(IF::privateKey, b64(privateKeyFor(1)));
    // The given texts are inserted after the two defaults, so a case that sets name or privateKey
    // replaces them.
    for (const auto& [field, text] : texts)
        data.scratchpad.insert(field, text);
    return data;
}

// An empty error means save must succeed; marked is the exact set expected in fieldsWithError
// afterwards.
struct InterfaceCase {
    const char* name;
    std::initializer_list<std::pair<IF, QString>> texts;
    QString error; // empty: saved
    QSet<IF> marked;
};

TEST(TunnelViewModelInterface, ValidatesTheTexts) {
    // The boundaries here: MTU 575 fails while 576 and 65535 pass, and 65536 fails. A doubled or
    // trailing comma in addresses is skipped, but a piece holding only a space fails. An empty Jc
    // text is allowed. In the last case all three bad fields are marked, and the message is the
    // listen port one.
    const InterfaceCase cases[] = {
        {"blankName", {{IF::name, "  "}}, "The tunnel needs a name.", {IF::name}},
        {"noPrivateKey",
         {{IF::privateKey, "x"}},
         "The interface needs a private key of 32 bytes written in base64.",
         {IF::privateKey}},
        {"mtu575", {{IF::mtu, "575"}}, "The MTU must be a whole number from 0 to 65535.", {IF::mtu}},
        {"mtu576", {{IF::mtu, "576"}}, "", {}},
        {"mtu65535", {{IF::mtu, "65535"}}, "", {}},
        {"mtu65536", {{IF::mtu, "65536"}}, "The MTU must be a whole number from 0 to 65535.", {IF::mtu}},
        {"listenPortZero", {{IF::listenPort, "0"}}, "", {}},
        {"listenPortWord",
         {{IF::listenPort, "any"}},
         "The listen port must be a number from 0 to 65535.",
         {IF::listenPort}},
        {"addressesDoubleComma", {{IF::addresses, "10.0.0.1/32,,10.0.0.2/32"}}, "", {}},
        {"addressesBlankPiece",
         {{IF::addresses, "10.0.0.1/32, ,10.0.0.2/32"}},
         "Each interface address must be an IPv4 or IPv6 address, optionally followed by a slash and a "
         "prefix "
         "length.",
         {IF::addresses}},
        {"addressesTrailingComma", {{IF::addresses, "10.0.0.1/32,"}}, "", {}},
        {"junkMaxBad",
         {{IF::junkPacketMaxSize, "big"}, {IF::junkPacketCount, ""}},
         "Jmax must be a number from 0 to 65535.",
         {IF::junkPacketMaxSize}},
        {"headerProtectionKeyBad",
         {{IF::headerProtectionKey, "abc"}},
         "The interface needs a private key of 32 bytes written in base64.",
         {IF::headerProtectionKey}},
        {"everyFailureMarked",
         {{IF::mtu, "1"}, {IF::listenPort, "x"}, {IF::junkPacketCount, "-1"}},
         "The listen port must be a number from 0 to 65535.",
         {IF::mtu, IF::listenPort, IF::junkPacketCount}},
    };
    // Each case builds fresh data. The message is compared only on failure, and
    // validatedConfiguration must be set exactly when save succeeds.
    for (const InterfaceCase& c : cases) {
        auto data = interfaceWith(c.texts);
        const auto result = data.save();
        EXPECT_EQ(result.isSaved(), c.error.isEmpty()) << c.name;
        if (!result.isSaved()) {
            EXPECT_EQ(result.errorMessage(), c.error) << c.name;
        }
        EXPECT_EQ(data.fieldsWithError, c.marked) << c.name;
        EXPECT_EQ(data.validatedConfiguration.has_value(), c.error.isEmpty()) << c.name;
    }
}

// Surrounding whitespace, including the newline, is trimmed from the name. Empty address pieces
// are dropped, leaving 2 addresses.
TEST(TunnelViewModelInterface, SavedValues) {
    auto data = interfaceWith({{IF::name, " home \n"},
                               {IF::addresses, "10.0.0.1/32,,fd00::1/128,"},
                               {IF::dns, "1.1.1.1, example.com"},
                               {IF::junkPacketCount, ""},
                               {IF::specialJunk2, "<b 0x01>"}});
    const auto result = data.save();
    ASSERT_TRUE(result.isSaved());
    EXPECT_EQ(result.value().first, "home");
    const InterfaceConfiguration& c = result.value().second;
    EXPECT_EQ(c.addresses.size(), 2u);
    ASSERT_EQ(c.dns.size(), 1u);
    EXPECT_EQ(c.dnsSearch, std::vector<std::string>{"example.com"});
    EXPECT_FALSE(c.junkPacketCount);
    // An empty Jc text leaves junkPacketCount unset, and the specialJunk2 text is kept as written.
    EXPECT_EQ(c.specialJunk2, "<b 0x01>");
    // The scratchpad made back from it reads the same, server first.
    EXPECT_EQ(TunnelViewModel::InterfaceData::makeScratchpad(c, "home").value(IF::dns),
              "1.1.1.1, example.com");
}

TEST(TunnelViewModelPeer, ValidatesTheTexts) {
    // A peer at index 0 with an empty scratchpad, so save reads its texts.
    TunnelViewModel::PeerData peer(0);
    peer.setField(PF::publicKey, b64(publicKeyFor(2)));
    peer.setField(PF::persistentKeepAlive, "every now and then");
    auto saved = peer.save();
    ASSERT_TRUE(saved.isSaved());
    EXPECT_EQ(saved.value().persistentKeepAlive, "every now and then");

    // A peer that saves as soon as it has a public key keeps persistentKeepAlive as the raw text.
    // The three bad texts set next are all marked, while the message is the pre-shared key one.
    peer.setField(PF::endpoint, "[fe80::1:51820");
    peer.setField(PF::allowedIPs, "10.0.0.0/8, nonsense, also bad");
    peer.setField(PF::preSharedKey, "short");
    saved = peer.save();
    ASSERT_FALSE(saved.isSaved());
    EXPECT_EQ(saved.errorMessage(), "A pre-shared key, when given, must be 32 bytes written in base64.");
    EXPECT_EQ(peer.fieldsWithError, (QSet<PF>{PF::preSharedKey, PF::allowedIPs, PF::endpoint}));

    // Without a public key, save reports only that error and marks only publicKey, dropping the
    // marks from the previous save.
    peer.setField(PF::publicKey, "");
    EXPECT_EQ(peer.save().errorMessage(), "A peer has no public key");
    EXPECT_EQ(peer.fieldsWithError, QSet<PF>{PF::publicKey});
}

TEST(TunnelViewModel, DuplicatePublicKeysAndWhichErrorWins) {
    TunnelConfiguration config = makeTunnel("home", 1);
    // A second peer with the same key, minus its endpoint, so the two peers differ in their texts.
    config.peers.push_back(config.peers[0]);
    config.peers[1].endpoint.reset();
    TunnelViewModel model(config);
    // A model made from a configuration returns it without reading texts, so edit both peers.
    model.peersData[0].setField(PF::endpoint, "vpn.example:1");
    model.peersData[1].setField(PF::endpoint, "vpn.example:2");
    auto result = model.save();
    ASSERT_FALSE(result.isSaved());
    EXPECT_EQ(result.errorMessage(), "Two or more peers have the same public key");

    model.peersData[0].setField(PF::endpoint, "bad");
    model.peersData[1].setField(PF::endpoint, "bad too");
    // Reading a field fills the scratchpad from the validated configuration; resetting that
    // configuration makes the next save read the MTU text "1".
    EXPECT_EQ(model.interfaceData[IF::name], "home"); // fills the scratchpad
    // The interface's MTU error is the message returned, yet both peers' endpoints are still
    // marked.
    model.interfaceData.validatedConfiguration.reset();
    model.interfaceData.scratchpad.insert(IF::mtu, "1");
    result = model.save();
    EXPECT_EQ(result.errorMessage(), "The MTU must be a whole number from 0 to 65535.");
    EXPECT_EQ(model.peersData[0].fieldsWithError, QSet<PF>{PF::endpoint});
    EXPECT_EQ(model.peersData[1].fieldsWithError, QSet<PF>{PF::endpoint});
}

// A model with no configuration has no peers and asks for a name when saved.
TEST(TunnelViewModel, ModelsWithoutConfigurationOrName) {
    TunnelViewModel empty(std::nullopt);
    EXPECT_TRUE(empty.peersData.empty());
    EXPECT_EQ(empty.save().errorMessage(), "The tunnel needs a name.");

    // For a configuration without a name, the private key field reads blank and save still asks
    // for a name.
    TunnelViewModel unnamed(makeTunnel(std::nullopt, 1));
    EXPECT_EQ(unnamed.interfaceData[IF::privateKey], "");
    EXPECT_EQ(unnamed.save().errorMessage(), "The tunnel needs a name.");

    // A named configuration gives a public key derived from its private key and an empty status,
    // and save returns the configuration unchanged.
    TunnelConfiguration config = makeTunnel("home", 1);
    TunnelViewModel model(config);
    EXPECT_EQ(model.interfaceData[IF::publicKey], b64(privateKeyFor(1).publicKey()));
    EXPECT_EQ(model.interfaceData[IF::status], "");
    const auto saved = model.save();
    ASSERT_TRUE(saved.isSaved());
    EXPECT_EQ(saved.value(), config);
}

TEST(TunnelViewModelTexts, FormattedByteCount) {
    // Binary units with two decimals from 1024 bytes up. 1048575 bytes is 1023.999 KiB, which
    // prints as "1024.00 KiB" and stays in KiB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1048575, "1024.00 KiB"},
        {1u << 20, "1.00 MiB"},
        {1536ull << 20, "1.50 GiB"},
        {5ull << 40, "5.00 TiB"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(formattedByteCount(count), text) << count;
}

TEST(TunnelViewModelTexts, HandshakeAge) {
    using namespace std::chrono;
    // now is fixed at 1.8e9 seconds after the epoch; ago(s) builds a handshake time s seconds
    // before it, so a negative s lies in the future.
    const system_clock::time_point now{seconds(1'800'000'000)};
    auto ago = [&](double s) { return HandshakeTime(duration<double>(1'800'000'000.0 - s)); };
    EXPECT_EQ(handshakeAgeText(ago(0.4), now), "Now");
    EXPECT_EQ(handshakeAgeText(ago(-0.4), now), "Now");
    // Up to 0.4 seconds on either side reads "Now", while 1.5 seconds in the future reads as a
    // clock that went backwards. 3661 is 3600 + 60 + 1.
    EXPECT_EQ(handshakeAgeText(ago(-1.5), now), "(System clock wound backwards)");
    EXPECT_EQ(handshakeAgeText(ago(3661), now), "1 hour, 1 minute, 1 second ago");
    EXPECT_EQ(handshakeAgeText(ago(86400), now), "1 day ago");
    // 366 days reads as 1 year and 1 day, so a year counts as 365 days.
    EXPECT_EQ(handshakeAgeText(ago(366.0 * 86400), now), "1 year, 1 day ago");
    EXPECT_EQ(handshakeAgeText(ago(2 * 86400 + 120 + 5), now), "2 days, 2 minutes, 5 seconds ago");
    // Handshake times this far before the epoch both give the same text.
    EXPECT_EQ(handshakeAgeText(HandshakeTime(duration<double>(-1e300)), now),
              handshakeAgeText(HandshakeTime(duration<double>(-1e299)), now));
}

// Each peer gets its own key, from publicKeyFor(50) upward, and the same allowed ranges. Every
// range must parse, since the result is dereferenced.
TunnelConfiguration tunnelWithAllowedIPs(const std::vector<std::string>& ranges, int peers = 1) {
    TunnelConfiguration config = makeTunnel("home", 1);
    config.peers.clear();
    for (int i = 0; i < peers; ++i) {
        PeerConfiguration peer(publicKeyFor(50 + i));
        for (const std::string& r : ranges)
            peer.allowedIPs.push_back(*IPAddressRange::parse(r));
        config.peers.push_back(peer);
    }
    return config;
}

TEST(TunnelViewModelExcludePrivateIPs, StateAndRewriting) {
    TunnelViewModel model(tunnelWithAllowedIPs({"0.0.0.0/0", "::/0"}));
    auto& peer = model.peersData[0];
    EXPECT_TRUE(peer.shouldAllowExcludePrivateIPsControl);
    EXPECT_FALSE(peer.excludePrivateIPsValue);
    EXPECT_TRUE(peer.shouldStronglyRecommendDNS);

    peer.setExcludePrivateIPs(true, "1.1.1.1", std::nullopt);
    const QStringList on = splitListText(peer[PF::allowedIPs]);
    EXPECT_EQ(on,
              QStringList{"::/0"} + TunnelViewModel::excludePrivateIPsRanges() + QStringList{"1.1.1.1/32"});
    EXPECT_TRUE(peer.excludePrivateIPsValue);
    EXPECT_FALSE(peer.validatedConfiguration);

    peer.setExcludePrivateIPs(false, "1.1.1.1", QString("1.1.1.1"));
    EXPECT_EQ(peer[PF::allowedIPs], "::/0, 0.0.0.0/0");

    // With two peers the control is not offered, though DNS is still recommended.
    TunnelViewModel two(tunnelWithAllowedIPs({"0.0.0.0/0", "::/0"}, 2));
    EXPECT_FALSE(two.peersData[0].shouldAllowExcludePrivateIPsControl);
    EXPECT_FALSE(two.peersData[0].excludePrivateIPsValue);
    EXPECT_TRUE(two.peersData[0].shouldStronglyRecommendDNS);

    // The 33 ranges in any order, with other entries besides, count as turned on.
    QStringList shuffled = TunnelViewModel::excludePrivateIPsRanges();
    // Reversing the list shows that the state is read regardless of order.
    std::reverse(shuffled.begin(), shuffled.end());
    peer.setField(PF::allowedIPs, "fd00::/8, " + shuffled.join(", ") + ", 10.9.0.1/32");
    EXPECT_TRUE(peer.shouldAllowExcludePrivateIPsControl);
    EXPECT_TRUE(peer.excludePrivateIPsValue);
    peer.setField(PF::allowedIPs, "10.0.0.0/8");
    EXPECT_FALSE(peer.shouldAllowExcludePrivateIPsControl);
    EXPECT_FALSE(peer.shouldStronglyRecommendDNS);
}

TEST(TunnelViewModelLabels, KeysAndConfNames) {
    EXPECT_EQ(TunnelViewModel::label(IF::name), "Name");
    // Labels follow the conf keys (Jc, S3, DisableCookies), while a command field such as
    // toggleStatus has an empty label.
    EXPECT_EQ(TunnelViewModel::label(IF::toggleStatus), "");
    EXPECT_EQ(TunnelViewModel::label(IF::junkPacketCount), "Jc");
    EXPECT_EQ(TunnelViewModel::label(IF::cookieReplyPacketJunkSize), "S3");
    EXPECT_EQ(TunnelViewModel::label(IF::disableCookies), "DisableCookies");
    EXPECT_EQ(TunnelViewModel::label(PF::deletePeer), "Delete Peer");
    EXPECT_EQ(TunnelViewModel::allInterfaceFields().size(), 35);
    EXPECT_EQ(TunnelViewModel::allPeerFields().size(), 10);
}

// Runtime merge.

class TunnelViewModelMerge : public testing::Test {
protected:
    // Tests move this clock forward themselves with advance.
    platform::ManualClock clock;
};

// Merging the configuration the model was built from reports no change of any kind.
TEST_F(TunnelViewModelMerge, SameConfigurationChangesNothing) {
    const TunnelConfiguration config = tunnelWithAllowedIPs({"0.0.0.0/0"}, 2);
    TunnelViewModel model(config, &clock);
    const auto changes = model.applyConfiguration(config);
    EXPECT_TRUE(changes.interfaceChanges.isEmpty());
    EXPECT_TRUE(changes.peerChanges.isEmpty());
    EXPECT_TRUE(changes.peersRemovedIndices.isEmpty());
    EXPECT_TRUE(changes.peersInsertedIndices.isEmpty());
}

TEST_F(TunnelViewModelMerge, CountersAppearThenChange) {
    TunnelConfiguration config = tunnelWithAllowedIPs({"0.0.0.0/0"}, 2);
    TunnelViewModel model(config, &clock);
    TunnelConfiguration running = config;
    std::swap(running.peers[0], running.peers[1]); // order is ignored
    running.peers[0].rxBytes = 2048;
    running.peers[0].txBytes = 10;
    // The handshake is placed 5 seconds before the clock's current time.
    running.peers[0].lastHandshakeTime =
        HandshakeTime(clock.now().time_since_epoch()) - std::chrono::seconds(5);
    // Peers are matched by public key, so the swap alone changes nothing. The counters and
    // handshake that were absent are reported as added, with no text.
    auto changes = model.applyConfiguration(running);
    ASSERT_EQ(changes.peerChanges.size(), 1);
    // Running peer 0 is the model's peer 1 after the swap, so the change is reported at index 1.
    EXPECT_EQ(changes.peerChanges[0].first, 1);
    EXPECT_EQ(changes.peerChanges[0].second,
              (TunnelViewModel::PeerChanges{{PF::rxBytes, {Kind::added, {}}},
                                            {PF::txBytes, {Kind::added, {}}},
                                            {PF::lastHandshakeTime, {Kind::added, {}}}}));
    EXPECT_TRUE(changes.peersRemovedIndices.isEmpty());
    EXPECT_TRUE(changes.peersInsertedIndices.isEmpty());
    EXPECT_EQ(model.peersData[1][PF::rxBytes], "2.00 KiB");

    // After 60 more seconds, merging the same configuration reports only the handshake age, now 65
    // seconds, as modified along with its new text.
    clock.advance(std::chrono::seconds(60));
    changes = model.applyConfiguration(running);
    ASSERT_EQ(changes.peerChanges.size(), 1);
    EXPECT_EQ(
        changes.peerChanges[0].second,
        (TunnelViewModel::PeerChanges{{PF::lastHandshakeTime, {Kind::modified, "1 minute, 5 seconds ago"}}}));
    // The validated values are still the stored configuration.
    EXPECT_EQ(model.save().value(), config);
}

// Removing the peers at 1 and 2 reports them from the highest index down.
TEST_F(TunnelViewModelMerge, RemovedAndInsertedPeers) {
    TunnelConfiguration config = tunnelWithAllowedIPs({"0.0.0.0/0"}, 3);
    TunnelViewModel model(config, &clock);
    TunnelConfiguration fresh = config;
    fresh.peers.erase(fresh.peers.begin() + 1);
    fresh.peers.erase(fresh.peers.begin() + 1);
    auto changes = model.applyConfiguration(fresh);
    // Taking rows out in this order leaves each lower index still valid.
    EXPECT_EQ(changes.peersRemovedIndices, (QList<int>{2, 1}));
    ASSERT_EQ(model.peersData.size(), 1u);
    // Down to one peer, the exclude-private-IPs control is allowed again.
    EXPECT_EQ(model.peersData[0].numberOfPeers, 1);
    EXPECT_TRUE(model.peersData[0].shouldAllowExcludePrivateIPsControl);

    // A peer with a key the model does not know is appended and reported at its new index. Every
    // peer's numberOfPeers is updated, which withdraws the control.
    fresh.peers.push_back(PeerConfiguration(publicKeyFor(99)));
    changes = model.applyConfiguration(fresh);
    EXPECT_EQ(changes.peersInsertedIndices, QList<int>{1});
    ASSERT_EQ(model.peersData.size(), 2u);
    EXPECT_EQ(model.peersData[1].index, 1);
    EXPECT_EQ(model.peersData[0].numberOfPeers, 2);
    EXPECT_FALSE(model.peersData[0].shouldAllowExcludePrivateIPsControl);
    EXPECT_EQ(model.peersData[1][PF::publicKey], b64(publicKeyFor(99)));
}

// The peer whose key text is not a key is neither matched nor removed: its text stays, and the
// running peer is inserted as a new one at index 1.
TEST_F(TunnelViewModelMerge, PartWithoutKeyIsLeftAlone) {
    TunnelConfiguration config = tunnelWithAllowedIPs({"0.0.0.0/0"}, 1);
    TunnelViewModel model(config, &clock);
    model.peersData[0].setField(PF::publicKey, "not a key");
    const auto changes = model.applyConfiguration(config);
    EXPECT_TRUE(changes.peersRemovedIndices.isEmpty());
    EXPECT_TRUE(changes.peerChanges.isEmpty());
    EXPECT_EQ(changes.peersInsertedIndices, QList<int>{1});
    EXPECT_EQ(model.peersData[0][PF::publicKey], "not a key");
}

// A fresh configuration without a name reports the name as removed and clears its text, and the
// new MTU is reported as added.
TEST_F(TunnelViewModelMerge, FreshConfigurationWithoutName) {
    TunnelConfiguration config = makeTunnel("home", 1);
    TunnelViewModel model(config, &clock);
    config.name.reset();
    config.interface.mtu = 1280;
    const auto changes = model.applyConfiguration(config);
    EXPECT_EQ(changes.interfaceChanges, (TunnelViewModel::InterfaceChanges{{IF::name, {Kind::removed, {}}},
                                                                           {IF::mtu, {Kind::added, {}}}}));
    EXPECT_EQ(model.interfaceData[IF::name], "");
}

} // namespace
