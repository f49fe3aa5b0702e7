/*
 * Builds the doubles for connection tests. HoldingVpnBackend wraps ScriptedVpnBackend to hold
 * saves, skip stops and track what the tunnel runs. ConnectFixture sets up three servers with TCP
 * probe results and answers the store's panel calls and provider messages as those servers would.
 * Tests drive it all through advanceUntil, which alternates pump() with steps of the test clock;
 * pump() runs queued work, then answers each open panel call, for up to four rounds. Fields such
 * as panelDown, silentServers, mode, refuseLiveUpdates and profileServer are read by the answering
 * code on each pump, so a test changes them between steps to change what later calls see.
 */
#include "app/ConnectTestSupport.h"

#include "tunnel/TunnelTestSupport.h"

// key=value lines: fixed keys, one endpoint and a catch-all allowed IP, then the rx and tx
// counters. The two last_handshake_time lines are added only when handshake is true, so a caller
// can make the tunnel look silent.
QByteArray runtimeDump(quint64 rx, quint64 tx, bool handshake) {
    QByteArray dump =
        QByteArray("private_key=") + QByteArray("01").repeated(32) +
        "\nlisten_port=51820\npublic_key=" + QByteArray("02").repeated(32) +
        "\nendpoint=198.51.100.7:51820\nallowed_ip=0.0.0.0/0\nrx_bytes=" + QByteArray::number(rx) +
        "\ntx_bytes=" + QByteArray::number(tx) + "\n";
    if (handshake)
        dump += "last_handshake_time_sec=1700000000\nlast_handshake_time_nsec=0\n";
    return dump;
}

namespace {

// Marks the call answered and hands the result, wrapped in std::any, to its reply handler.
// exchange clears call.reply first, so the handler runs once and pump skips the call afterwards.
template <typename R> void reply(ScriptedPanelClient::Call& call, PanelResult<R> result) {
    call.answered = true;
    std::exchange(call.reply, nullptr)(std::any(std::move(result)));
}

} // namespace

// While holdSaves is set, each save is queued with its completion still uncalled until releaseSave
// lets it through.
void HoldingVpnBackend::save(const platform::vpn::VpnManagerRecord& record, RecordCompletion completion) {
    if (holdSaves) {
        heldSaves.emplace_back(record, std::move(completion));
        return;
    }
    ScriptedVpnBackend::save(record, std::move(completion));
}

std::optional<platform::vpn::VpnError>
HoldingVpnBackend::startTunnel(const platform::vpn::VpnManagerRecord& record, const QVariantMap& options) {
    // Only a start the base accepts, returning no error, replaces running; a refused start leaves
    // the previous state.
    std::optional<platform::vpn::VpnError> refused = ScriptedVpnBackend::startTunnel(record, options);
    if (!refused) {
        // The extension reads the stored record, not the one it was asked with.
        const platform::vpn::VpnManagerRecord stored = startCalls().last().record;
        const QVariantMap& provider = stored.protocolConfiguration->providerConfiguration;
        // Running keeps the conf text, includeAllNetworks as the kill switch, and whether a
        // VektamorWss key is present, which answerMessages reads as running over the HTTPS front.
        running = Running{provider.value(QStringLiteral("ConfText")).toString(),
                          stored.protocolConfiguration->includeAllNetworks,
                          provider.contains(QStringLiteral("VektamorWss"))};
    }
    return refused;
}

std::optional<platform::vpn::VpnError> HoldingVpnBackend::sendProviderMessage(const QString& identifier,
                                                                              const QByteArray& message,
                                                                              ReplyHandler reply) {
    // Messages not starting with byte 0x01 pass through unchanged; for a 0x01 message the bytes
    // after it are the new conf text.
    if (!message.startsWith('\x01'))
        return ScriptedVpnBackend::sendProviderMessage(identifier, message, std::move(reply));
    // A live update the extension says it applied is what the tunnel runs from then on.
    const QString conf = QString::fromUtf8(message.mid(1));
    return ScriptedVpnBackend::sendProviderMessage(
        identifier, message, [this, conf, reply = std::move(reply)](std::optional<QByteArray> answer) {
            // running changes only if a tunnel was started and the answer is the single byte 0x01;
            // a 0x00 answer or no answer keeps the old conf text.
            if (running && answer == QByteArray(1, '\x01'))
                running->confText = conf;
            reply(std::move(answer));
        });
}

void HoldingVpnBackend::stopTunnel(const QString& identifier) {
    // Each skipped stop lowers the count, so ignoreStops = 2 swallows the next two stops and lets
    // the third through.
    if (ignoreStops > 0) {
        --ignoreStops;
        return;
    }
    ScriptedVpnBackend::stopTunnel(identifier);
}

void HoldingVpnBackend::releaseSave() {
    // Held saves leave in the order they arrived.
    auto [record, completion] = std::move(heldSaves.front());
    heldSaves.pop_front();
    ScriptedVpnBackend::save(record, std::move(completion));
}

void ConnectFixture::SetUp() {
    StoreFixture::SetUp();
    backend = std::make_shared<HoldingVpnBackend>();
    // The backend is kept as HoldingVpnBackend for the test's own checks and in m_backend, through
    // which the message handler is set and records are read.
    m_backend = backend;
    // Only server a has an HTTPS front; the TCP probe results per endpoint are 20, 40 and 60 from
    // a to c.
    nodes = {node(QStringLiteral("a"), QStringLiteral("203.0.113.10"), QStringLiteral("front.example.com")),
             node(QStringLiteral("b"), QStringLiteral("203.0.113.20")),
             node(QStringLiteral("c"), QStringLiteral("203.0.113.30"))};
    m_probes.tcpResults.insert(QStringLiteral("203.0.113.10:51820"), 20);
    m_probes.tcpResults.insert(QStringLiteral("203.0.113.20:51820"), 40);
    m_probes.tcpResults.insert(QStringLiteral("203.0.113.30:51820"), 60);
    m_probes.connectivityFallback = 42.0;
    answerMessages();
}

void ConnectFixture::answerMessages() {
    m_backend->setMessageHandler(
        [this](const QString&, const QByteArray& message) -> std::optional<QByteArray> {
            // A single 0x00 byte is the runtime query. The dump shows a handshake unless the last
            // walked server is in silentServers. A silent server also in httpsOnly still shows one
            // while the tunnel runs over its front.
            if (message == QByteArray(1, '\0')) {
                const bool overHttps = backend->running && backend->running->front;
                return runtimeDump(rx, tx,
                                   !silentServers.contains(profileServer) ||
                                       (overHttps && httpsOnly.contains(profileServer)));
            }
            // A 0x01 message is a live update. While refuseLiveUpdates is positive it is answered
            // 0x00 (not applied) and the count goes down; otherwise liveUpdates counts it and 0x01
            // is returned, which HoldingVpnBackend takes as applied.
            if (message.startsWith('\x01')) {
                if (refuseLiveUpdates > 0) {
                    --refuseLiveUpdates;
                    return QByteArray(1, '\0');
                }
                ++liveUpdates;
                return QByteArray(1, '\x01');
            }
            // Any other message gets no answer.
            return std::nullopt;
        });
}

void ConnectFixture::TearDown() {
    // The store goes first and settle runs afterwards, so anything its destruction queued runs
    // before the base fixture tears down.
    store.reset();
    settle();
    StoreFixture::TearDown();
}

VektamorNode ConnectFixture::node(const QString& id, const QString& ip, std::optional<QString> front) {
    VektamorNode result;
    result.id = id;
    result.publicIp = ip;
    result.port = 51820;
    // A front host gives the node HTTPS transport info with the path /ws; without one, wss stays
    // unset.
    if (front)
        result.wss = VektamorWssInfo{front, QStringLiteral("/ws")};
    return result;
}

VektamorConfigResponse ConnectFixture::configFor(const std::optional<QString>& nodeId) const {
    VektamorConfigResponse reply = profileReply(handedToken);
    reply.account->connectionMode = mode;
    const std::optional<QString> server = nodeId || !profilePerServer ? nodeId : std::optional(panelPick);
    for (const VektamorNode& known : nodes) {
        if (!server || known.id != *server)
            continue;
        if (replyNamesServer)
            reply.selectedNode = known;
        if (profilePerServer)
            reply.config = tunneltest::confText(*known.publicIp + QStringLiteral(":51820"));
    }
    return reply;
}

void ConnectFixture::pump() {
    // At most four rounds, because answering a call can queue work that makes further calls; each
    // round settles again and answers what appeared. It stops early when answerPanel is off or a
    // round answered nothing.
    for (int round = 0; round < 4; ++round) {
        settle();
        if (!answerPanel)
            return;
        bool answered = false;
        // Iterates over a copy because reply handlers run inside this loop and can add calls to
        // m_panel.calls.
        for (const auto& call : std::vector(m_panel.calls)) {
            // Calls already answered, stopped or without a handler are left alone.
            if (call->answered || call->stopped || !call->reply)
                continue;
            answered = true;
            // With panelDown, each known endpoint gets a network error of its own response type,
            // and an unknown endpoint is left open.
            if (panelDown) {
                const VektamorAPIError away = VektamorAPIError::network(QStringLiteral("unreachable"));
                if (call->endpoint == QLatin1String("config"))
                    reply<VektamorConfigResponse>(*call, away);
                else if (call->endpoint == QLatin1String("nodes"))
                    reply<VektamorNodesResponse>(*call, away);
                else if (call->endpoint == QLatin1String("mode"))
                    reply<VektamorConnectionModeResponse>(*call, away);
                else if (call->endpoint == QLatin1String("inbox"))
                    reply<VektamorInboxResponse>(*call, away);
                else
                    answered = false;
                continue;
            }
            // A config call naming a nodeId is a walk request, so profileServer is set for the
            // runtime query before configFor builds the reply.
            if (call->endpoint == QLatin1String("config")) {
                const QVariant id = call->args.value(QStringLiteral("nodeId"));
                // Only the walk asks for a server; the account sync's profile installs nothing.
                if (id.isValid())
                    profileServer = id.toString();
                reply<VektamorConfigResponse>(
                    *call, configFor(id.isValid() ? std::optional(id.toString()) : std::nullopt));
            } else if (call->endpoint == QLatin1String("nodes")) {
                VektamorNodesResponse response;
                // Every nodes request gets the fixture's whole server list.
                response.nodes = nodes;
                reply<VektamorNodesResponse>(*call, response);
            } else if (call->endpoint == QLatin1String("mode")) {
                // The panel keeps the mode it is asked for.
                if (const QVariant asked = call->args.value(QStringLiteral("mode")); asked.isValid())
                    mode = asked.toString();
                VektamorConnectionModeResponse response;
                response.connectionMode = mode;
                reply<VektamorConnectionModeResponse>(*call, response);
            } else if (call->endpoint == QLatin1String("inbox")) {
                reply<VektamorInboxResponse>(*call, VektamorInboxResponse{});
            } else {
                answered = false;
            }
        }
        if (!answered)
            return;
    }
}

bool ConnectFixture::advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                                  std::chrono::milliseconds step) {
    // The clock moves in steps, the last one cut short so the total stays within limit: limit 600
    // ms and step 250 ms advance 250, 250, then 100. The pump and check after the loop let work
    // due at exactly limit count.
    for (std::chrono::milliseconds passed{0}; passed < limit; passed += step) {
        pump();
        if (done())
            return true;
        m_clock.advance(std::min(step, limit - passed));
    }
    pump();
    return done();
}

int ConnectFixture::walkConfigCalls() const {
    // Only config calls whose args carry a nodeId are counted, which separates walk requests from
    // the account sync's.
    return static_cast<int>(std::count_if(m_panel.calls.begin(), m_panel.calls.end(), [](const auto& call) {
        return call->endpoint == QLatin1String("config") && call->args.contains(QStringLiteral("nodeId"));
    }));
}

QString ConnectFixture::tunnelIdentifier() const {
    const auto records = m_backend->records();
    // Empty when the backend holds no record; otherwise the first record's identifier.
    return records.isEmpty() ? QString() : records.front().identifier;
}

void ConnectFixture::startStore() {
    store = makeStore();
    // Each non-empty phase text is appended, so tests can check the order of progress steps; using
    // the store as context ends the connection when the store is destroyed.
    QObject::connect(store.get(), &VektamorStore::phaseTextChanged, store.get(), [this] {
        if (store->phaseText())
            phases.push_back(*store->phaseText());
    });
    store->attach(m_manager.get());
}

void ConnectFixture::signIn() {
    loadManager();
    startStore();
    // Sign-in gets 5 s of clock time; the asserts then need a session, all fixture servers in the
    // store's list, and a ready route.
    Running<bool> signingIn = start(store->signIn(QStringLiteral("alice"), QStringLiteral("pa55-secret")));
    ASSERT_TRUE(advanceUntil([&] { return signingIn.done(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(store->isSignedIn());
    ASSERT_EQ(store->nodes().size(), nodes.size());
    ASSERT_TRUE(store->routeReady());
}

void ConnectFixture::connect() {
    Running<bool> toggled = start(store->toggleConnection());
    // A walk gets up to 120 s of clock time, and the monitor task must exist within a second after
    // the toggle finishes.
    ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(advanceUntil([&] { return store->monitorTask() != nullptr; }, std::chrono::seconds(1)));
}
