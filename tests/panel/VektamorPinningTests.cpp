/*
 * Checks the pinning rules and the pinned HTTPS session against local test servers. The plain
 * helpers (host matching, SPKI pin digests, whether a chain carries a pinned key, and the verified
 * path from a leaf to a trust anchor) are checked with table-driven parameterised suites.
 * PinnedSession is then run end to end through expectExchange, which posts a request carrying a
 * password and checks both the outcome and the captured system log. Fixtures install a session
 * with chosen pins and trusted roots, and the chains come from sharedTestChain or the once-built
 * Authorities. Later tests cover preconnection, the wait for system certificates read on a pool
 * thread, refusals made before any connection, and how statuses, redirects, timeouts and broken
 * answers are reported.
 */
#include "panel/PanelTestSupport.h"

#include "common/EventLoopWait.h"
#include "common/RefusingPort.h"

#include "platform/core/CaptureSystemLog.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTimer>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <openssl/sha.h>

using namespace testcerts;
using namespace std::chrono_literals;

namespace {

// Exchanges that must be answered wait as long as a hang takes to show.
constexpr std::chrono::milliseconds kFailsafe(testsupport::kFailsafeMs);

// One isPinnedHost case: name labels the instantiated test, host and domain are passed as UTF-8,
// and pinned is the expected answer.
struct HostRow {
    const char* name;
    const char* host;
    const char* domain;
    bool pinned;
};

class PinnedHostTest : public ::testing::TestWithParam<HostRow> {};

// The rows require the host to equal the domain or to end with a dot followed by it, ignoring
// case. For example, "evilvektamor.example" ends with the domain's text but has no dot before it,
// so it is refused. An empty host or an empty domain never matches.
TEST_P(PinnedHostTest, MatchesDomainAndSubdomainsOnly) {
    const HostRow& row = GetParam();
    EXPECT_EQ(VektamorPinning::isPinnedHost(QString::fromUtf8(row.host), QString::fromUtf8(row.domain)),
              row.pinned);
}

// Test names come from each row's name field, so those names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Hosts, PinnedHostTest,
    ::testing::Values(HostRow{"domainItself", "vektamor.example", "vektamor.example", true},
                      HostRow{"subdomain", "panel.vektamor.example", "vektamor.example", true},
                      HostRow{"deepSubdomain", "a.b.vektamor.example", "vektamor.example", true},
                      HostRow{"upperCase", "PANEL.Vektamor.EXAMPLE", "vektamor.example", true},
                      HostRow{"suffixWithoutDot", "evilvektamor.example", "vektamor.example", false},
                      HostRow{"domainAsPrefix", "vektamor.example.evil.test", "vektamor.example", false},
                      HostRow{"otherDomain", "example.com", "vektamor.example", false},
                      HostRow{"emptyHost", "", "vektamor.example", false},
                      HostRow{"emptyDomain", "vektamor.example", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// kind selects the key of a freshly generated root, and hasPin says whether spkiPin should return
// a value for it.
struct KeyRow {
    const char* name;
    KeyKind kind;
    bool hasPin;
};

class SpkiPinTest : public ::testing::TestWithParam<KeyRow> {};

// Only ec256, ec384, rsa2048 and rsa4096 keys get a pin; ec521 and rsa3072 give an empty optional.
// Where a pin exists, it must equal the one TestCertificate computes, so the test helper and the
// pinning code agree.
TEST_P(SpkiPinTest, PinsOnlyTheAcceptedKeyKinds) {
    const KeyRow& row = GetParam();
    const TestCertificate root = makeRootCA(QStringLiteral("Key Kind Root"), row.kind);
    const std::optional<QString> pin = VektamorPinning::spkiPin(root.certificate());
    // ASSERT ends the case here, so *pin below is read only when a value was expected and present.
    ASSERT_EQ(pin.has_value(), row.hasPin);
    if (pin) {
        EXPECT_EQ(*pin, root.pin());
    }
}

INSTANTIATE_TEST_SUITE_P(
    KeyKinds, SpkiPinTest,
    ::testing::Values(KeyRow{"ec256", KeyKind::ec256, true}, KeyRow{"ec384", KeyKind::ec384, true},
                      KeyRow{"ec521", KeyKind::ec521, false}, KeyRow{"rsa2048", KeyKind::rsa2048, true},
                      KeyRow{"rsa3072", KeyKind::rsa3072, false}, KeyRow{"rsa4096", KeyKind::rsa4096, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The pin of a 2048-bit RSA key is also the digest of the published SPKI header followed by the
// key's PKCS#1 form, as other clients compute it.
TEST(SpkiPin, Rsa2048MatchesHeaderPlusPkcs1Form) {
    // The digest is taken over the whole DER-encoded public key. Because that encoding must begin
    // with the fixed header, hashing it equals hashing the header followed by the key's remaining
    // bytes.
    const TestCertificate root = makeRootCA(QStringLiteral("RSA Root"), KeyKind::rsa2048);
    const QByteArray spki = root.certificate().publicKey().toDer();
    const QByteArray header = QByteArray::fromHex("30820122300d06092a864886f70d01010105000382010f00");
    // If the encoding does not begin with this exact header, the test stops rather than compare
    // digests of a different layout.
    ASSERT_TRUE(spki.startsWith(header));
    // SHA256_DIGEST_LENGTH is 32, so the expected pin is the 44-character base64 text of the raw
    // digest, not of its hex form.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(spki.constData()), static_cast<size_t>(spki.size()),
           digest);
    EXPECT_EQ(
        VektamorPinning::spkiPin(root.certificate()),
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toBase64()));
}

// An empty chain yields false even when a pin is given.
TEST(ChainHasPinnedKey, EmptyChainHasNone) {
    EXPECT_FALSE(VektamorPinning::chainHasPinnedKey({}, {sharedTestChain().leaf.pin()}));
}

TEST(ChainHasPinnedKey, AnyCertificateOfTheChainCounts) {
    const TestChain& chain = sharedTestChain();
    // The intermediate is among the served certificates, so its pin is found.
    EXPECT_TRUE(VektamorPinning::chainHasPinnedKey(chain.servedChain(), {chain.intermediate.pin()}));
    // The root's pin is not found, which shows that servedChain() leaves the root out.
    // PinnedTlsTest still accepts a root pin, because there the root joins the verified path from
    // the trust store.
    EXPECT_FALSE(VektamorPinning::chainHasPinnedKey(chain.servedChain(), {chain.root.pin()}));
}

// verifiedPath returns leaf, issuers and anchor in that order, takes issuers from the sent list
// whatever their order, and skips unrelated certificates. It returns an empty list when an issuer
// is missing, when no trusted root issued the chain, when the leaf is null, or when there is no
// store.
TEST(VerifiedPath, RunsFromTheLeafToTheAnchorThroughTheIssuersOnly) {
    const TestChain& chain = sharedTestChain();
    const TestChain other = makeChainWithOtherRoot();
    const QSslCertificate leaf = chain.leaf.certificate();
    // trustStore returns an owning pointer, and verifiedPath receives only its raw pointer, so
    // both stores must outlive the calls below.
    const auto both = VektamorPinning::trustStore({other.root.certificate(), chain.root.certificate()});
    const auto otherOnly = VektamorPinning::trustStore({other.root.certificate()});

    // Order and strangers in what was sent do not matter; the root need not be sent.
    EXPECT_EQ(VektamorPinning::verifiedPath(
                  both.get(), leaf, {other.leaf.certificate(), chain.intermediate.certificate(), leaf}),
              (QList<QSslCertificate>{leaf, chain.intermediate.certificate(), chain.root.certificate()}));
    // No path: an issuer missing, or no anchor issued the chain.
    EXPECT_TRUE(
        VektamorPinning::verifiedPath(both.get(), leaf, {leaf, other.intermediate.certificate()}).isEmpty());
    EXPECT_TRUE(VektamorPinning::verifiedPath(otherOnly.get(), leaf, chain.servedChain()).isEmpty());
    // A null QSslCertificate as the leaf gives no path even though a full chain was sent.
    EXPECT_TRUE(VektamorPinning::verifiedPath(both.get(), QSslCertificate(), chain.servedChain()).isEmpty());
    // A null store gives an empty path rather than some default set of anchors.
    EXPECT_TRUE(VektamorPinning::verifiedPath(nullptr, leaf, chain.servedChain()).isEmpty());
}

// One row per TLS situation: what the server presents, what the client trusts and pins.
struct TlsRow {
    // chain is a factory called inside the test body, so each row builds its certificates when it
    // runs rather than when the suite is registered.
    const char* name;
    std::function<TestChain()> chain;
    // Pins chosen from the presented chain.
    std::function<QSet<QString>(const TestChain&)> pins;
    // Whether the client trusts the presented chain's root (else only the shared root).
    bool trustPresentedRoot;
    // The expected outcome, both of the exchange and of the preconnected signal.
    bool accepted;
};

// -10L * 24 * 3600 is -864000 seconds (ten days) and -24L * 3600 is -86400 (one day). The long
// literals keep the products in long. The row that uses this leaf expects refusal even though the
// leaf's key is pinned.
LeafOptions expiredLeaf() {
    LeafOptions options;
    options.notBeforeOffset = -10L * 24 * 3600;
    options.notAfterOffset = -24L * 3600;
    return options;
}

// The leaf names only the given host and carries no IP addresses. With "other.test", a request to
// localhost finds no matching name on the certificate.
LeafOptions leafFor(const QString& host) {
    LeafOptions options;
    options.dnsNames = {host};
    options.ipAddresses = {};
    return options;
}

// Sends a request carrying a password to `server` over `session` and checks that it got through
// only when `accepted`; a refusal is logged with the host alone and nothing reaches the server.
void expectExchange(PinnedSession& session, const PanelTestServer& server, bool accepted) {
    // The log is captured before the request, so a refusal entry falls inside this capture.
    platform::CaptureSystemLog log;
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/api/client/nodes").arg(server.port())));
    // runTask drives the coroutine to its end, and kFailsafe bounds the exchange so a hang shows
    // up as a failure.
    const PinnedExchange exchange =
        runTask(session.perform(request, "POST", R"({"password":"pa55-secret"})", kFailsafe));

    if (accepted) {
        EXPECT_FALSE(exchange.failure.has_value()) << exchange.failure.value_or(QString()).toStdString();
        EXPECT_EQ(exchange.statusCode, 200);
        EXPECT_EQ(exchange.body, R"({"ok":true})");
        // Exactly one request arrived, so the session neither retried nor sent twice.
        EXPECT_EQ(server.requests().size(), 1);
    } else {
        EXPECT_TRUE(exchange.failure.has_value());
        // The request, with its password, never reached the server.
        EXPECT_TRUE(server.requests().isEmpty());
        // Only the last entry is checked, and its text must be exact, with the host and no path or
        // body.
        const auto entries = log.entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().message, "TLS pin check failed for localhost");
    }
    // In both branches, the password must never appear in the log.
    EXPECT_FALSE(log.contains("pa55-secret"));
}

// PanelFixture supplies installSession, m_session and dropSession; the row supplies pins, trust
// and the expected outcome.
class PinnedTlsTest : public PanelFixture, public ::testing::WithParamInterface<TlsRow> {
protected:
    // The session with the row's pins, trusting the presented root or only the shared test root.
    void installRowSession(const TestChain& chain) {
        const TlsRow& row = GetParam();
        // With trustPresentedRoot false, the chain's own root is not trusted, so only the shared
        // test root is in the store.
        const QSslCertificate trusted =
            row.trustPresentedRoot ? chain.root.certificate() : sharedTestChain().root.certificate();
        installSession(row.pins(chain), {trusted});
    }
};

// The chain is built once, so the server and the pins use the same certificates. dropSession runs
// while server is still alive, because server is destroyed only at the end of the body.
TEST_P(PinnedTlsTest, AcceptsOnlyVerifiedChainsWithAPinnedKey) {
    const TlsRow& row = GetParam();
    const TestChain chain = row.chain();
    PanelTestServer server(chain);
    installRowSession(chain);
    expectExchange(*m_session, server, row.accepted);
    dropSession();
}

// A connection opened ahead of the request is held to the same checks before it carries anything.
TEST_P(PinnedTlsTest, APreconnectedConnectionIsCheckedLikeAnyOther) {
    const TlsRow& row = GetParam();
    const TestChain chain = row.chain();
    PanelTestServer server(chain);
    installRowSession(chain);
    {
        // receiver scopes the connection: when it is destroyed at the closing brace, the lambda
        // that refers to the local pinned is disconnected before pinned goes away.
        QObject receiver;
        std::optional<bool> pinned;
        QObject::connect(m_session.get(), &PinnedSession::preconnected, &receiver,
                         [&](bool kept) { pinned = kept; });
        platform::CaptureSystemLog log;
        m_session->preconnect(QUrl(QStringLiteral("https://localhost:%1").arg(server.port())));
        // ASSERT ends the test if the signal never comes, so the empty optional is never
        // dereferenced.
        ASSERT_TRUE(testsupport::waitUntil([&] { return pinned.has_value(); }));
        EXPECT_EQ(*pinned, row.accepted);
        // The refusal log line appears exactly when the preconnect was not kept.
        EXPECT_EQ(log.contains("TLS pin check failed for localhost"), !row.accepted);
    }
    // After a preconnect, the exchange must still behave as in the first test: accepted rows get
    // through, and refused rows send nothing to the server.
    expectExchange(*m_session, server, row.accepted);
    dropSession();
}

// The first three rows pin the leaf, the intermediate or the unsent root and are accepted.
// noPinnedKey pins a key from an unrelated chain. The last three rows have a matching pin but fail
// ordinary checks (expired leaf, untrusted root, wrong host name), which shows the pin is required
// in addition to normal verification, not instead of it.
INSTANTIATE_TEST_SUITE_P(
    Chains, PinnedTlsTest,
    ::testing::Values(
        TlsRow{"pinnedLeaf", [] { return sharedTestChain(); },
               [](const TestChain& c) { return QSet<QString>{c.leaf.pin()}; }, true, true},
        TlsRow{"pinnedIntermediateOnly", [] { return sharedTestChain(); },
               [](const TestChain& c) { return QSet<QString>{c.intermediate.pin()}; }, true, true},
        TlsRow{"pinnedRootNotSentByServer", [] { return sharedTestChain(); },
               [](const TestChain& c) { return QSet<QString>{c.root.pin()}; }, true, true},
        TlsRow{"noPinnedKey", [] { return sharedTestChain(); },
               [](const TestChain&) { return QSet<QString>{makeChainWithOtherRoot().leaf.pin()}; }, true,
               false},
        TlsRow{"expiredLeafWithPinnedKey", [] { return makeChain(expiredLeaf()); },
               [](const TestChain& c) { return QSet<QString>{c.leaf.pin()}; }, true, false},
        TlsRow{"untrustedRootWithPinnedKey", [] { return makeChainWithOtherRoot(); },
               [](const TestChain& c) {
                   // Both the leaf and the root of the untrusted chain are pinned, so the refusal
                   // can come only from the store lacking that root.
                   return QSet<QString>{c.leaf.pin(), c.root.pin()};
               },
               false, false},
        TlsRow{"leafForOtherHostWithPinnedKey",
               [] { return makeChain(leafFor(QStringLiteral("other.test"))); },
               [](const TestChain& c) { return QSet<QString>{c.leaf.pin()}; }, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two authorities the client trusts: ours, whose keys are pinned, and another that issued a
// certificate for the same host. Pinned certificates are public, so any server can send them.
struct Authorities {
    // In PresentedChainTest, both genuine.root and foreign.root are trusted, but only genuine keys
    // are ever pinned.
    TestChain genuine;
    // Under the genuine intermediate, with a leaf of its own: a longer genuine chain.
    TestCertificate genuineSecondIntermediate;
    TestCertificate genuineDeepLeaf;
    TestChain foreign;
};

// A function-local static is built on first call, with initialisation that C++ makes thread-safe,
// and then shared by every row, so certificates are generated once.
const Authorities& authorities() {
    static const Authorities made = [] {
        // The two middle members start empty and are filled afterwards, because the second
        // intermediate must be issued by genuine.intermediate, which exists only once out is
        // built.
        Authorities out{sharedTestChain(), {}, {}, makeChainWithOtherRoot()};
        out.genuineSecondIntermediate =
            makeIntermediateCA(out.genuine.intermediate, QStringLiteral("Vektamor Test Intermediate 2"));
        out.genuineDeepLeaf = makeLeaf(out.genuineSecondIntermediate);
        return out;
    }();
    return made;
}

// One row per presented list: the leaf, then the other certificates in the order sent.
struct PresentedRow {
    const char* name;
    // The first certificate is served as the leaf and the rest are sent after it in list order.
    std::function<QList<TestCertificate>(const Authorities&)> presented;
    // The single pin the session is given for this row.
    std::function<QString(const Authorities&)> pin;
    bool accepted;
};

// Lets gtest print a row by its name; otherwise it would fall back to dumping the bytes of the
// std::function members.
void PrintTo(const PresentedRow& row, std::ostream* out) {
    *out << row.name;
}

class PresentedChainTest : public PanelFixture, public ::testing::WithParamInterface<PresentedRow> {};

// presented.first() requires a non-empty list, and every row supplies three certificates.
TEST_P(PresentedChainTest, OnlyTheVerifiedPathCounts) {
    const PresentedRow& row = GetParam();
    const Authorities& made = authorities();
    const QList<TestCertificate> presented = row.presented(made);
    PanelTestServer server(presented.first(), presented.mid(1));
    // Both roots are trusted, so foreign chains do verify; the only thing that decides the outcome
    // is whether the pinned key lies on the verified path.
    installSession({row.pin(made)}, {made.genuine.root.certificate(), made.foreign.root.certificate()});
    expectExchange(*m_session, server, row.accepted);
    dropSession();
}

INSTANTIATE_TEST_SUITE_P(
    Presented, PresentedChainTest,
    ::testing::Values(
        PresentedRow{
            "foreignLeafWithPinnedIntermediateAppended",
            [](const Authorities& a) {
                // The foreign leaf verifies through the foreign intermediate to the foreign root.
                // The pinned genuine intermediate is sent but sits on no path from this leaf, so
                // the exchange is refused.
                return QList<TestCertificate>{a.foreign.leaf, a.foreign.intermediate, a.genuine.intermediate};
            },
            [](const Authorities& a) { return a.genuine.intermediate.pin(); }, false},
        PresentedRow{
            "foreignLeafWithPinnedLeafAppended",
            [](const Authorities& a) {
                // The pinned genuine leaf is merely appended, and a sent certificate off the path
                // does not count.
                return QList<TestCertificate>{a.foreign.leaf, a.foreign.intermediate, a.genuine.leaf};
            },
            [](const Authorities& a) { return a.genuine.leaf.pin(); }, false},
        PresentedRow{
            "foreignLeafWithPinnedRootAppended",
            [](const Authorities& a) {
                // Same as above with the pinned genuine root appended: sending an anchor does not
                // place it on the foreign leaf's path.
                return QList<TestCertificate>{a.foreign.leaf, a.foreign.intermediate, a.genuine.root};
            },
            [](const Authorities& a) { return a.genuine.root.pin(); }, false},
        PresentedRow{
            "genuineChainWithAnExtraCertificate",
            [](const Authorities& a) {
                // The extra foreign intermediate is ignored; the path runs leaf, genuine
                // intermediate, genuine root, and it contains the pinned root.
                return QList<TestCertificate>{a.genuine.leaf, a.genuine.intermediate, a.foreign.intermediate};
            },
            [](const Authorities& a) { return a.genuine.root.pin(); }, true},
        PresentedRow{"genuineChainOutOfOrder",
                     [](const Authorities& a) {
                         // The deep leaf's issuer is sent last. The path deep leaf, second
                         // intermediate, first intermediate, root is found regardless of that
                         // order.
                         return QList<TestCertificate>{a.genuineDeepLeaf, a.genuine.intermediate,
                                                       a.genuineSecondIntermediate};
                     },
                     [](const Authorities& a) { return a.genuine.root.pin(); }, true},
        PresentedRow{"genuineChainOutOfOrderPinnedIntermediate",
                     [](const Authorities& a) {
                         // Same path, with the pin on the first intermediate in the middle of it.
                         return QList<TestCertificate>{a.genuineDeepLeaf, a.genuine.intermediate,
                                                       a.genuineSecondIntermediate};
                     },
                     [](const Authorities& a) { return a.genuine.intermediate.pin(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// PanelServerFixture provides m_server and a session that, as KeptConnectionsServeLaterRequests
// shows without installing one, completes exchanges with that server.
class PinnedSessionTest : public PanelServerFixture {};

TEST_F(PinnedSessionTest, PinFailureIsLoggedWithTheHostOnly) {
    // The session pins only an unrelated leaf key while trusting the shared root, so the chain
    // verifies but carries no pinned key.
    installSession({makeChainWithOtherRoot().leaf.pin()}, {sharedTestChain().root.certificate()});
    platform::CaptureSystemLog log;
    QNetworkRequest request(
        QUrl(QStringLiteral("https://localhost:%1/api/client/config").arg(m_server->port())));
    const PinnedExchange exchange =
        runTask(m_session->perform(request, "POST", R"({"password":"pa55-secret"})", kFailsafe));
    ASSERT_TRUE(exchange.failure.has_value());
    const auto entries = log.entries();
    // Exactly one entry, at error level, with only the host named.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, platform::LogLevel::error);
    EXPECT_EQ(entries[0].message, "TLS pin check failed for localhost");
}

TEST_F(PinnedSessionTest, NoRequestReachesTheServerAfterAPinFailure) {
    installSession({makeChainWithOtherRoot().leaf.pin()}, {sharedTestChain().root.certificate()});
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(m_server->port())));
    // Every one of three attempts fails, and the check below shows that the server saw none of
    // them.
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_TRUE(runTask(m_session->perform(request, "POST", "{}", kFailsafe)).failure);
    EXPECT_TRUE(m_server->requests().isEmpty());
}

TEST_F(PinnedSessionTest, KeptConnectionsServeLaterRequests) {
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(m_server->port())));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const PinnedExchange exchange = runTask(m_session->perform(request, "POST", "{}", kFailsafe));
        EXPECT_FALSE(exchange.failure.has_value()) << exchange.failure.value_or(QString()).toStdString();
    }
    // The server records exactly three requests, one per exchange.
    EXPECT_EQ(m_server->requests().size(), 3);
}

// The first origin is outside the pinned domain and the second is plain http. Each preconnect must
// be refused with a log line and must emit no preconnected signal.
TEST_F(PinnedSessionTest, PreconnectToAHostItWouldRefuseOpensNothing) {
    for (const QString& origin :
         {QStringLiteral("https://elsewhere.example:%1"), QStringLiteral("http://localhost:%1")}) {
        platform::CaptureSystemLog log;
        // A fresh receiver in each iteration disconnects the lambda when that iteration ends.
        QObject receiver;
        bool reported = false;
        QObject::connect(m_session.get(), &PinnedSession::preconnected, &receiver,
                         [&](bool) { reported = true; });
        m_session->preconnect(QUrl(origin.arg(m_server->port())));
        EXPECT_TRUE(log.contains("Refused panel connection to unpinned host")) << origin.toStdString();
        // The next request to the right host still opens and checks its own connection.
        QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(m_server->port())));
        // The later request runs the event loop, so a late signal from the refused preconnect
        // would have set reported before it is checked.
        EXPECT_FALSE(runTask(m_session->perform(request, "POST", "{}", kFailsafe)).failure);
        EXPECT_FALSE(reported);
    }
}

// The system's certificates are read on a pool thread. Until they are in, the event loop runs on;
// requests and connections made ahead wait for them, then go through the usual checks, and a
// request stopped meanwhile never leaves.
TEST_F(PinnedSessionTest, RequestsWaitForTheSystemCertificatesWithoutHoldingTheEventLoop) {
    // The semaphore starts with no permits, so the certificate read below blocks on the pool
    // thread until the test releases it.
    const testcerts::TestChain& chain = sharedTestChain();
    QSemaphore read;
    // Whatever happens below, the pool thread is let go before the session is dropped.
    const auto release = qScopeGuard([&] {
        if (read.available() == 0)
            read.release();
    });
    PinningPolicy policy;
    policy.pinnedDomain = QStringLiteral("localhost");
    policy.pins = {chain.leaf.pin()};
    // The reader acquires and then releases at once, so the permit stays available and any further
    // read returns without blocking.
    policy.systemCertificates = [&read, root = chain.root.certificate()] {
        read.acquire();
        read.release();
        return QList<QSslCertificate>{root};
    };
    // This replaces the fixture's session with one whose system certificates come from the
    // blocking reader.
    m_session = std::make_shared<PinnedSession>(policy);

    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(m_server->port())));
    std::optional<PinnedExchange> sent, stopped;
    std::stop_source stop;
    QObject receiver;
    // QCoro::connect hands the result to the lambda when the task ends, without waiting here.
    QCoro::connect(m_session->perform(request, "POST", "{}", kFailsafe), &receiver,
                   [&](PinnedExchange exchange) { sent = std::move(exchange); });
    QCoro::connect(m_session->perform(request, "POST", "{}", kFailsafe, stop.get_token()), &receiver,
                   [&](PinnedExchange exchange) { stopped = std::move(exchange); });
    std::optional<bool> pinned;
    QObject::connect(m_session.get(), &PinnedSession::preconnected, &receiver,
                     [&](bool kept) { pinned = kept; });
    m_session->preconnect(QUrl(QStringLiteral("https://localhost:%1").arg(m_server->port())));
    stop.request_stop();

    // A zero-delay timer firing proves the event loop kept turning while the pool thread was
    // blocked, and that nothing finished in that turn.
    bool turned = false;
    QTimer::singleShot(0, &receiver, [&] { turned = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return turned; }));
    EXPECT_FALSE(sent || stopped || pinned);
    EXPECT_TRUE(m_server->requests().isEmpty());

    // Once the read completes, the plain request succeeds and the preconnect is kept. The stopped
    // request fails, and the server's count of one shows that it never left.
    read.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sent && stopped && pinned; }));
    EXPECT_FALSE(sent->failure.has_value()) << sent->failure.value_or(QString()).toStdString();
    EXPECT_EQ(sent->statusCode, 200);
    EXPECT_TRUE(*pinned);
    EXPECT_TRUE(stopped->failure.has_value());
    EXPECT_EQ(m_server->requests().size(), 1);
}

// The mixed-case host still falls within the pinned domain "localhost" and passes the checks.
TEST_F(PinnedSessionTest, UpperCaseHostIsPinnedLikeItsLowerCaseForm) {
    QNetworkRequest request(QUrl(QStringLiteral("https://LocalHost:%1/a").arg(m_server->port())));
    EXPECT_FALSE(runTask(m_session->perform(request, "POST", "{}", kFailsafe)).failure);
}

// An HTTP authentication challenge gets no credentials; the answer's body still reaches the caller.
TEST_F(PinnedSessionTest, HttpAuthenticationChallengeIsNotAnswered) {
    // The handler answers a 401 with a Basic challenge and a JSON body.
    m_server->setHandler([](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"panel\"");
        response.set_content(R"({"error":"Sign in again."})", "application/json");
    });
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(m_server->port())));
    const PinnedExchange exchange = runTask(m_session->perform(request, "POST", "{}", kFailsafe));
    EXPECT_FALSE(exchange.failure.has_value());
    EXPECT_EQ(exchange.statusCode, 401);
    EXPECT_EQ(exchange.body, R"({"error":"Sign in again."})");
    // A single request shows the challenge was not answered with a second, credentialed attempt.
    EXPECT_EQ(m_server->requests().size(), 1);
}

TEST_F(PinnedSessionTest, HostOutsideThePinnedDomainIsRefusedWithoutARequest) {
    platform::CaptureSystemLog log;
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/a").arg(m_server->port())));
    EXPECT_TRUE(runTask(m_session->perform(request, "POST", "{}", kFailsafe)).failure);
    EXPECT_TRUE(m_server->requests().isEmpty());
}

TEST_F(PinnedSessionTest, PlainHttpIsRefused) {
    // The scheme alone causes refusal; the host and port are the ones that succeed over https.
    QNetworkRequest request(QUrl(QStringLiteral("http://localhost:%1/a").arg(m_server->port())));
    EXPECT_TRUE(runTask(m_session->perform(request, "POST", "{}", kFailsafe)).failure);
    EXPECT_TRUE(m_server->requests().isEmpty());
}

TEST_F(PinnedSessionTest, RedirectsAreNeverFollowed) {
    // Any path other than /elsewhere gets a 307 pointing there.
    m_server->setHandler([](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/elsewhere") {
            response.set_content(R"({"ok":true})", "application/json");
            return;
        }
        response.set_redirect("/elsewhere", 307);
    });
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/start").arg(m_server->port())));
    const PinnedExchange exchange = runTask(m_session->perform(request, "POST", "{}", kFailsafe));
    EXPECT_FALSE(exchange.failure.has_value());
    // The 307 itself is returned, and the server saw only /start, so the redirect was not
    // followed.
    EXPECT_EQ(exchange.statusCode, 307);
    ASSERT_EQ(m_server->requests().size(), 1);
    EXPECT_EQ(m_server->requests().first().path, "/start");
}

TEST_F(PinnedSessionTest, HttpErrorStatusStillCarriesTheBody) {
    // An HTTP error status is not a failure: the status and body are handed over as they are.
    m_server->reply(500, R"({"error":"down"})");
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(m_server->port())));
    const PinnedExchange exchange = runTask(m_session->perform(request, "POST", "{}", kFailsafe));
    EXPECT_FALSE(exchange.failure.has_value());
    EXPECT_EQ(exchange.statusCode, 500);
    EXPECT_EQ(exchange.body, R"({"error":"down"})");
}

// The platform's text for a transfer that made no progress in time.
QString timedOut() {
    // Going through QCoreApplication::translate makes the expected text match whatever translation
    // is installed for this platform message.
    return QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
}

TEST_F(PinnedSessionTest, SilentServerTimesOut) {
    // The server listens on loopback, and neverAnswer keeps it silent, so no TLS handshake
    // completes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    neverAnswer(silent);
    platform::CaptureSystemLog log;
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(silent.serverPort())));
    // Only the 200 ms limit can end it.
    const PinnedExchange exchange =
        runTask(m_session->perform(request, "POST", "{}", std::chrono::milliseconds(200)));
    // The failure is the timeout text, and it is not mistaken for or logged as a pin failure.
    EXPECT_EQ(exchange.failure, timedOut());
    EXPECT_FALSE(log.contains("TLS pin check failed"));
}

// The platform's text for a connection the server ended too soon.
QString connectionClosed() {
    // Built the same way as timedOut, for the connection-closed message.
    return QCoreApplication::translate("QHttp", "Connection closed");
}

// One row per way an answer that has begun over a checked connection can break off.
struct BrokenAnswerRow {
    const char* name;
    // The server ends the connection halfway through the body; else it stops sending.
    bool closes;
    // Produces the expected failure text when the test runs.
    std::function<QString()> detail;
};

// Prints the row by its name, as for PresentedRow.
void PrintTo(const BrokenAnswerRow& row, std::ostream* out) {
    *out << row.name;
}

class BrokenAnswerTest : public PanelServerFixture, public ::testing::WithParamInterface<BrokenAnswerRow> {};

// The failure says what happened to the exchange; its connection's chain was checked, so no pin
// failure is claimed or logged, and no part of the body is handed over.
TEST_P(BrokenAnswerTest, FailsWithItsOwnCause) {
    // A stalled answer holds a server thread until the test lets it go.
    struct Hold {
        // Hold is shared through a shared_ptr, so the content provider on the server thread keeps
        // it alive for as long as it runs.
        std::mutex mutex;
        std::condition_variable released;
        bool done = false;
    };
    const auto hold = std::make_shared<Hold>();
    // Sets done and wakes the waiting server thread whenever the test ends, so a stalled provider
    // returns and its thread is released.
    const auto release = qScopeGuard([hold] {
        const std::lock_guard lock(hold->mutex);
        hold->done = true;
        hold->released.notify_all();
    });
    const bool closes = GetParam().closes;
    // Half the announced body, then the end of the connection or nothing more.
    const auto halfBody = [hold, closes](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0)
            return sink.write(R"({"ok":true,"pad":")", 18);
        if (closes)
            return false;
        std::unique_lock lock(hold->mutex);
        hold->released.wait(lock, [&] { return hold->done; });
        return false;
    };
    m_server->setHandler([halfBody](const httplib::Request&, httplib::Response& response) {
        // The announced length of 1024 is what makes the answer incomplete when the provider stops
        // after 18 bytes.
        response.set_content_provider(1024, "application/json", halfBody);
    });
    platform::CaptureSystemLog log;
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(m_server->port())));
    // Only the limit ends a stalled answer (whenever it runs out, the cause is the same); a closed
    // one ends at once.
    const PinnedExchange exchange = runTask(
        m_session->perform(request, "POST", "{}", closes ? kFailsafe : std::chrono::milliseconds(300ms)));
    EXPECT_EQ(exchange.failure, GetParam().detail());
    // No partial bytes are handed over when the answer breaks off.
    EXPECT_TRUE(exchange.body.isEmpty());
    EXPECT_FALSE(log.contains("TLS pin check failed"));
}

// A stall must report the timeout text and a close the connection-closed text.
INSTANTIATE_TEST_SUITE_P(Answers, BrokenAnswerTest,
                         ::testing::Values(BrokenAnswerRow{"stalls", false, timedOut},
                                           BrokenAnswerRow{"closes", true, connectionClosed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PinnedSessionTest, ClosedPortFails) {
    RefusingPort closed;
    // A port of 0 would mean no refusing port was obtained, so the test stops there.
    ASSERT_NE(closed.port(), 0);
    QNetworkRequest request(QUrl(QStringLiteral("https://localhost:%1/a").arg(closed.port())));
    // Only failure is checked; the failure text for a refused connection is not compared.
    EXPECT_TRUE(runTask(m_session->perform(request, "POST", "{}", kFailsafe)).failure);
}

} // namespace
