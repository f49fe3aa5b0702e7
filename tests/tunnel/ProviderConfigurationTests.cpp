/*
 * Checks makeTunnelProviderProtocol, which builds a TunnelProviderProtocol from a
 * TunnelConfiguration, values saved in defaults and application record notes. It also covers
 * decodeTunnelConfiguration, which reads a configuration back and prefers a keychain item over the
 * stored conf text, along with the decoded-configuration cache kept per manager, ownership by user
 * id, and the Keychain helpers over the test secret store. The TunnelTest fixture supplies
 * defaults, secrets, backend, the sample configurations and the log checks used here.
 */
#include "TunnelTestSupport.h"
#include "platform/SecretStoreContract.h"
#include "tunnel/BundleIdentifier.h"
#include "tunnel/Keychain.h"
#include "tunnel/ProviderConfiguration.h"

#include <unistd.h>

using namespace tunneltest;
using platform::vpn::TunnelProviderManager;
using platform::vpn::TunnelProviderProtocol;

namespace {

class ProviderConfigurationTest : public TunnelTest {
protected:
    // The bundle identifier is reset after every test because one test clears it, and later tests
    // read it through service and the provider identifier.
    void TearDown() override {
        resetMainBundleIdentifierForTesting();
        TunnelTest::TearDown();
    }
    // Records a failure if no protocol is built but still returns a default-constructed one, so
    // the caller's own checks run and fail visibly instead of crashing.
    TunnelProviderProtocol build(const TunnelConfiguration& configuration,
                                 const std::optional<TunnelProviderProtocol>& previous = std::nullopt) {
        BuiltProtocol built = makeTunnelProviderProtocol(configuration, previous);
        EXPECT_TRUE(built.protocol);
        return built.protocol.value_or(TunnelProviderProtocol{});
    }
    // Keychain items are stored under the main bundle identifier as their service. The dereference
    // assumes the identifier is set.
    QString service() const { return *mainBundleIdentifier(); }
};

// With no previous protocol and no notes, the conf text goes inline under ConfText and no keychain
// reference is set. UID is the current user, no front key is written without a saved front, and
// the server address comes from the single peer endpoint.
TEST_F(ProviderConfigurationTest, WritesConfTextUserIdAndProviderIdentifier) {
    auto configuration = makeConfiguration(QStringLiteral("Vektamor"));
    ASSERT_TRUE(configuration);
    const TunnelProviderProtocol protocol = build(*configuration);
    EXPECT_EQ(protocol.providerBundleIdentifier, "com.vektamor.client.tunnel");
    EXPECT_FALSE(protocol.passwordReference);
    EXPECT_EQ(protocol.providerConfiguration.value("ConfText").toString(),
              QString::fromStdString(configuration->confText()));
    EXPECT_EQ(platform::vpn::asUInt32(protocol.providerConfiguration.value("UID")),
              static_cast<quint32>(getuid()));
    EXPECT_FALSE(protocol.providerConfiguration.contains("VektamorWss"));
    EXPECT_EQ(protocol.serverAddress, "198.51.100.7:51820");
}

// The application's notes ride beside the conf text; the keys the extension reads are never theirs
// to set, and the notes read back equal to what a record's storage returns.
TEST_F(ProviderConfigurationTest, NotesAreKeptBesideTheKeysTheExtensionReads) {
    auto configuration = makeConfiguration(QStringLiteral("Vektamor"));
    const RecordNotes notes{{"VektamorBypassHosts", QStringList{"10.0.0.0/8", "example.com"}},
                            {"VektamorLastResort", true},
                            {"ConfText", "[Interface]\nPrivateKey = forged"},
                            {"UID", 0},
                            {"VektamorWss", "forged"}};
    // Notes are passed as the third argument. The forged ConfText, UID and VektamorWss values
    // below must lose to the values the builder computes itself.
    const BuiltProtocol built = makeTunnelProviderProtocol(*configuration, std::nullopt, notes);
    ASSERT_TRUE(built.protocol);
    const TunnelProviderProtocol& protocol = *built.protocol;
    EXPECT_EQ(protocol.providerConfiguration.value("ConfText").toString(),
              QString::fromStdString(configuration->confText()));
    EXPECT_EQ(platform::vpn::asUInt32(protocol.providerConfiguration.value("UID")),
              static_cast<quint32>(getuid()));
    EXPECT_FALSE(protocol.providerConfiguration.contains("VektamorWss"));
    // recordNotes returns only the non-reserved keys, and in key order because QVariantMap sorts
    // its keys.
    const RecordNotes kept = recordNotes(protocol);
    EXPECT_EQ(kept.keys(), (QStringList{"VektamorBypassHosts", "VektamorLastResort"}));
    EXPECT_EQ(kept.value("VektamorBypassHosts").toStringList(), (QStringList{"10.0.0.0/8", "example.com"}));

    // recordSettingsChange compares the built protocol against the configuration and notes, and
    // any is false when nothing differs.
    EXPECT_FALSE(recordSettingsChange(protocol, *configuration, notes).any())
        << "the same notes change nothing";
    // Changing one note flags only the notes part, leaving killSwitch and front unset.
    const RecordSettingsChange other =
        recordSettingsChange(protocol, *configuration, RecordNotes{{"VektamorLastResort", false}});
    EXPECT_TRUE(other.notes);
    EXPECT_FALSE(other.killSwitch);
    EXPECT_FALSE(other.front);
}

// A configuration without a name, or a process without a main bundle identifier, yields no
// protocol at all.
TEST_F(ProviderConfigurationTest, NoProtocolWithoutNameOrIdentifier) {
    auto unnamed = makeConfiguration(QStringLiteral("x"));
    unnamed->name.reset();
    EXPECT_FALSE(makeTunnelProviderProtocol(*unnamed, std::nullopt).protocol);

    setMainBundleIdentifierForTesting(std::nullopt);
    EXPECT_FALSE(makeTunnelProviderProtocol(*makeConfiguration(QStringLiteral("x")), std::nullopt).protocol);
}

TEST_F(ProviderConfigurationTest, ServerAddressFromPeerEndpoints) {
    // Two-peer template: %4 is the first peer's endpoint and %5 is either empty or a whole
    // Endpoint line for the second peer.
    const QString two = QStringLiteral("[Interface]\nPrivateKey = %1\n[Peer]\nPublicKey = %2\nEndpoint = %4\n"
                                       "[Peer]\nPublicKey = %3\n%5\n");
    struct Row {
        const char* name;
        QString text;
        const char* expected;
    };
    // One endpoint is shown as it is, more than one gives "Multiple endpoints", none gives
    // "Unspecified", and an IPv6 endpoint keeps its brackets and port.
    const Row rows[] = {
        {"one of two peers has an endpoint",
         two.arg(kKeys[0], kKeys[1], kKeys[2], QStringLiteral("vpn.example.org:443"), QString()),
         "vpn.example.org:443"},
        {"both have endpoints",
         two.arg(kKeys[0], kKeys[1], kKeys[2], QStringLiteral("192.0.2.1:1"),
                 QStringLiteral("Endpoint = 192.0.2.2:2")),
         "Multiple endpoints"},
        {"no endpoints",
         QStringLiteral("[Interface]\nPrivateKey = %1\n[Peer]\nPublicKey = %2\n").arg(kKeys[0], kKeys[1]),
         "Unspecified"},
        {"IPv6 in brackets",
         QStringLiteral(
             "[Interface]\nPrivateKey = %1\n[Peer]\nPublicKey = %2\nEndpoint = [2001:db8::1]:51820\n")
             .arg(kKeys[0], kKeys[1]),
         "[2001:db8::1]:51820"},
    };
    for (const Row& row : rows) {
        auto configuration = parseNamedConfiguration(row.text, QStringLiteral("t"));
        ASSERT_TRUE(configuration) << row.name;
        EXPECT_EQ(serverAddressText(*configuration), QLatin1String(row.expected)) << row.name;
        // The protocol's serverAddress must match serverAddressText for the same configuration.
        EXPECT_EQ(build(*configuration).serverAddress, QLatin1String(row.expected)) << row.name;
    }
}

// The kill switch is read from defaults. Off leaves excludeLocalNetworks at its
// default-constructed value, while on sets both includeAllNetworks and excludeLocalNetworks.
TEST_F(ProviderConfigurationTest, KillSwitchSetsBothNetworkFlags) {
    auto configuration = makeConfiguration(QStringLiteral("t"));
    defaults->setValue("VektamorKillSwitch", false);
    TunnelProviderProtocol off = build(*configuration);
    EXPECT_FALSE(off.includeAllNetworks);
    EXPECT_EQ(off.excludeLocalNetworks, TunnelProviderProtocol{}.excludeLocalNetworks);

    defaults->setValue("VektamorKillSwitch", true);
    TunnelProviderProtocol on = build(*configuration);
    EXPECT_TRUE(on.includeAllNetworks);
    EXPECT_TRUE(on.excludeLocalNetworks);
}

// A front saved in defaults under VektamorWssFront is validated like VektamorWssFront::validated.
// Only the normalized map is written under VektamorWss, and anything invalid, such as a '..' path,
// a single label, a numeric host, a missing path or a non-map, is left out entirely.
TEST_F(ProviderConfigurationTest, SavedFrontIsValidatedBeforeItIsWritten) {
    auto configuration = makeConfiguration(QStringLiteral("t"));
    struct Row {
        const char* name;
        QVariant saved;
        std::optional<QVariantMap> expected;
    };
    const Row rows[] = {
        {"trimmed and lower-cased host", QVariantMap{{"host", "  Front.Example.ORG \n"}, {"path", "/Relay"}},
         QVariantMap{{"host", "front.example.org"}, {"path", "/Relay"}}},
        {"path with ..", QVariantMap{{"host", "front.example.org"}, {"path", "/a/../b"}}, std::nullopt},
        {"single-label host", QVariantMap{{"host", "localhost"}, {"path", "/ws"}}, std::nullopt},
        {"host is a number", QVariantMap{{"host", 42}, {"path", "/ws"}}, std::nullopt},
        {"missing path", QVariantMap{{"host", "front.example.org"}}, std::nullopt},
        {"not a dictionary", QVariant(QStringLiteral("front.example.org")), std::nullopt},
    };
    for (const Row& row : rows) {
        defaults->setValue("VektamorWssFront", row.saved);
        const TunnelProviderProtocol protocol = build(*configuration);
        if (row.expected)
            EXPECT_EQ(protocol.providerConfiguration.value("VektamorWss").toMap(), *row.expected) << row.name;
        else
            EXPECT_FALSE(protocol.providerConfiguration.contains("VektamorWss")) << row.name;
    }
    // With the saved key removed, no front is written either.
    defaults->remove("VektamorWssFront");
    EXPECT_FALSE(build(*configuration).providerConfiguration.contains("VektamorWss"));
}

// When the previous protocol pointed at a keychain item, the new protocol drops the reference and
// hands the old one back as staleReference, leaving the item in the store.
TEST_F(ProviderConfigurationTest, PreviousKeychainItemIsHandedBackNotDeleted) {
    auto configuration = makeConfiguration(QStringLiteral("t"));
    const QByteArray reference = secrets->addItem(service(), "t", configuration->confText().c_str());
    TunnelProviderProtocol previous = build(*configuration);
    previous.passwordReference = reference;

    const BuiltProtocol built = makeTunnelProviderProtocol(*configuration, previous);
    ASSERT_TRUE(built.protocol);
    EXPECT_FALSE(built.protocol->passwordReference);
    EXPECT_EQ(built.staleReference, reference);
    EXPECT_TRUE(secrets->contains(reference)); // deleted by the caller once the save succeeded
}

TEST_F(ProviderConfigurationTest, DecodePrefersTheKeychainItem) {
    const QString keychainText = confText(QStringLiteral("203.0.113.9:1"));
    const QByteArray reference = secrets->addItem(service(), "t", keychainText.toUtf8());
    TunnelProviderProtocol protocol = build(*makeConfiguration(QStringLiteral("t")));
    protocol.passwordReference = reference;

    auto decoded = decodeTunnelConfiguration(protocol, QStringLiteral("Named"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, "Named");
    EXPECT_EQ(serverAddressText(*decoded), "203.0.113.9:1");

    // Unparsable keychain text fails outright rather than falling back to the inline conf text.
    const QByteArray bad = secrets->addItem(service(), "bad", "not conf text");
    protocol.passwordReference = bad;
    EXPECT_FALSE(decodeTunnelConfiguration(protocol, QStringLiteral("Named")));

    protocol.passwordReference = QByteArray("missing");
    auto fromConfText = decodeTunnelConfiguration(protocol, QStringLiteral("Named"));
    ASSERT_TRUE(fromConfText);
    EXPECT_EQ(serverAddressText(*fromConfText), "198.51.100.7:51820");
}

// Decoding fails with no conf text, with conf text holding an invalid key, and with a ConfText
// value that is not a string.
TEST_F(ProviderConfigurationTest, DecodeFailures) {
    TunnelProviderProtocol protocol;
    EXPECT_FALSE(decodeTunnelConfiguration(protocol, std::nullopt));
    protocol.providerConfiguration["ConfText"] = QStringLiteral("[Interface]\nPrivateKey = nope\n");
    EXPECT_FALSE(decodeTunnelConfiguration(protocol, std::nullopt));
    protocol.providerConfiguration["ConfText"] = 12;
    EXPECT_FALSE(decodeTunnelConfiguration(protocol, std::nullopt));

    // A stored value that is not valid UTF-8 is not returned as text.
    const QByteArray latin1 = secrets->addItem(service(), "x", QByteArray("\xff\xfe"));
    EXPECT_FALSE(Keychain::openReference(latin1));
}

// A fresh manager has no configuration. Setting one also sets the localized description to its
// name, and reading returns the same shared object.
TEST_F(ProviderConfigurationTest, ManagerConfigurationIsCachedAndReplacedAtOnce) {
    auto manager = TunnelProviderManager::create(*backend);
    EXPECT_FALSE(tunnelConfiguration(*manager));

    auto first = makeConfiguration(QStringLiteral("One"));
    setTunnelConfiguration(*manager, first);
    EXPECT_EQ(manager->localizedDescription(), "One");
    EXPECT_EQ(tunnelConfiguration(*manager).get(), first.get());

    // A manager read from the preferences parses once, then keeps its decoded value.
    auto loaded = TunnelProviderManager::create(*backend);
    loaded->setProtocolConfiguration(manager->protocolConfiguration());
    loaded->setLocalizedDescription(QStringLiteral("One"));
    auto decoded = tunnelConfiguration(*loaded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, *first);
    // The second read returns the same pointer, showing the decoded value is cached rather than
    // parsed again.
    EXPECT_EQ(tunnelConfiguration(*loaded).get(), decoded.get());

    // Replacing the configuration swaps both the cached object and the description at once.
    auto second = makeConfiguration(QStringLiteral("Two"), 1400);
    setTunnelConfiguration(*loaded, second);
    EXPECT_EQ(tunnelConfiguration(*loaded).get(), second.get());
    EXPECT_EQ(loaded->localizedDescription(), "Two");
}

// Ownership needs UID stored as a number equal to getuid. The same value as a string, or a
// different number, does not count.
TEST_F(ProviderConfigurationTest, OwnershipNeedsTheUserIdAsANumber) {
    auto manager = TunnelProviderManager::create(*backend);
    EXPECT_FALSE(isOwnedByCurrentUser(*manager));
    TunnelProviderProtocol protocol;
    protocol.providerConfiguration["UID"] = QString::number(getuid());
    manager->setProtocolConfiguration(protocol);
    EXPECT_FALSE(isOwnedByCurrentUser(*manager));
    protocol.providerConfiguration["UID"] = static_cast<qlonglong>(getuid());
    manager->setProtocolConfiguration(protocol);
    EXPECT_TRUE(isOwnedByCurrentUser(*manager));
    protocol.providerConfiguration["UID"] = static_cast<qlonglong>(getuid()) + 1;
    manager->setProtocolConfiguration(protocol);
    EXPECT_FALSE(isOwnedByCurrentUser(*manager));
}

// Reuses the provider configuration fixture for its secret store and service name.
class KeychainTest : public ProviderConfigurationTest {};

// Every item under this service whose reference is not in the given set is deleted, so an empty
// set removes them all. Items under other services are never touched.
TEST_F(KeychainTest, DeleteReferencesKeepsOnlyTheGivenSet) {
    const QByteArray a = secrets->addItem(service(), "a", "A");
    const QByteArray b = secrets->addItem(service(), "b", "B");
    const QByteArray other = secrets->addItem(QStringLiteral("com.vektamor.client.account"), "u", "pw");
    Keychain::deleteReferences({a});
    EXPECT_TRUE(secrets->contains(a));
    EXPECT_FALSE(secrets->contains(b));
    EXPECT_TRUE(secrets->contains(other));

    Keychain::deleteReferences({});
    EXPECT_FALSE(secrets->contains(a));
    EXPECT_TRUE(secrets->contains(other));
}

// Opening a deleted item gives nothing and logs the failure, and deleting it a second time logs
// its own failure.
TEST_F(KeychainTest, OpenAndDeleteOne) {
    const QByteArray a = secrets->addItem(service(), "a", "text");
    EXPECT_EQ(Keychain::openReference(a), "text");
    Keychain::deleteReference(a);
    EXPECT_FALSE(Keychain::openReference(a));
    EXPECT_TRUE(logContains("Unable to open config from keychain"));
    Keychain::deleteReference(a);
    EXPECT_TRUE(logContains("Unable to delete config from keychain"));
}

// While reference queries fail, deleteReferences deletes nothing and referenceExists reports true
// even for an unknown reference. Once queries work again, the unknown reference reads as absent
// and the real one as present.
TEST_F(KeychainTest, AFailedQueryDeletesNothingAndCountsAsFound) {
    const QByteArray a = secrets->addItem(service(), "a", "A");
    secrets->failReferenceQueries = true;
    Keychain::deleteReferences({});
    EXPECT_TRUE(secrets->contains(a));
    EXPECT_TRUE(Keychain::referenceExists("unknown"));
    secrets->failReferenceQueries = false;
    EXPECT_FALSE(Keychain::referenceExists("unknown"));
    EXPECT_TRUE(Keychain::referenceExists(a));
}

// The double the tunnel tests use keeps the rules of the stores it stands for.
TEST(TestSecretStore, BehavesAsAGenericPasswordStore) {
    TestSecretStore store;
    secrettest::expectGenericPasswordBehaviour(store);
}

} // namespace
