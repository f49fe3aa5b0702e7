/*
 * Plays the part of a running tunnel for tests. start checks and stores the saved configuration
 * and moves to connecting. After the scenario's delay, reachOutcome connects, fails, kills the
 * process or does nothing. stop goes through disconnecting to disconnected, then replays a start
 * that arrived in the meantime. In normal mode, peers on IPv4 loopback are sent a UDP datagram
 * every second and their answers are counted; handleMessage reports those counts, or made-up ones
 * for other peers, as key=value runtime text. Every status change goes out through statusChanged,
 * and failures are also written to last-error.txt.
 */
#include "StandinTunnel.h"

#include "config/core/Logger.h"
#include "platform/Utf8.h"
#include "platform/core/AppGroup.h"
#include "platform/core/Files.h"
#include "platform/vpn/VpnRecordCodec.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkDatagram>
#include <csignal>
#include <unistd.h>

using platform::vpn::VpnStatus;

namespace {

// A provider message of exactly this one byte asks for the runtime configuration text.
constexpr char runtimeQuery = 0x00;
// A provider message starting with this byte carries new configuration text after it. The same
// single byte is the reply when the text is applied, and a single 0x00 when it is refused.
constexpr char liveUpdate = 0x01;
// A real engine re-handshakes every two minutes.
constexpr qint64 rehandshakeMs = 120000;
// What a loopback peer is sent: a handshake initiation until it answers, then keepalives.
constexpr int initiationBytes = 148;
// Sent in place of the initiation once the peer has answered at least once.
constexpr int keepaliveBytes = 32;
// Period of m_keepalive; each tick sends one datagram to every linked peer.
constexpr int exchangeIntervalMs = 1000;

// The peer's address when it is on this machine (IPv4 loopback, where the panel stub's servers are).
std::optional<QHostAddress> loopbackAddress(const Endpoint& endpoint) {
    // A host name does not parse as an address, so only a literal IPv4 loopback address with a
    // non-zero port counts.
    const QHostAddress address(QString::fromStdString(endpoint.hostText()));
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isLoopback() || endpoint.port == 0)
        return std::nullopt;
    return address;
}

void logLine(platform::LogLevel level, const QString& message) {
    logEvent(level, message.toStdString());
}

} // namespace

// Writes the attempt identifier and the failure as two lines to last-error.txt in the
// application-group folder, with mode 0600; for example "a1\ncouldNotStartBackend\n". An
// identifier holding CR or LF, or longer than 128 characters, becomes an empty first line. Returns
// false when there is no such folder or the write fails; a true result from writeFileAtomically
// means failure, hence the negation.
bool writeLastError(const QString& attemptId, const QString& failure) {
    const auto folder = platform::appGroupFolder();
    if (!folder)
        return false;
    // The identifier comes from the start request; keep the file to two lines whatever it holds.
    QString id = attemptId;
    if (id.contains(QLatin1Char('\n')) || id.contains(QLatin1Char('\r')) || id.size() > 128)
        id.clear();
    const QByteArray text = (id + QLatin1Char('\n') + failure + QLatin1Char('\n')).toUtf8();
    return !platform::writeFileAtomically(*folder / "last-error.txt",
                                          std::string_view(text.constData(), text.size()), 0600);
}

// A first-peer file from an earlier process is read back (at most 256 bytes, trimmed), so
// "peer=first" keeps naming the same endpoint after the extension restarts.
StandinTunnel::StandinTunnel(StandinScenario scenario, QString firstPeerFile, QObject* parent)
    : QObject(parent), m_scenario(std::move(scenario)), m_firstPeerFile(std::move(firstPeerFile)) {
    if (!m_firstPeerFile.isEmpty()) {
        QFile kept(m_firstPeerFile);
        if (kept.open(QIODevice::ReadOnly)) {
            const QString peer = QString::fromUtf8(kept.read(256)).trimmed();
            if (!peer.isEmpty())
                m_firstPeer = peer;
        }
    }
    m_outcomeTimer.setSingleShot(true);
    connect(&m_outcomeTimer, &QTimer::timeout, this, &StandinTunnel::reachOutcome);
    m_keepalive.setInterval(exchangeIntervalMs);
    connect(&m_keepalive, &QTimer::timeout, this, &StandinTunnel::sendToPeers);
    connect(&m_udp, &QUdpSocket::readyRead, this, &StandinTunnel::readAnswers);
}

// Only the first peer's endpoint is looked at. With no peer setting, the scenario's mode applies
// to every configuration. Otherwise only a match gets that mode; anything else, including a
// configuration without an endpoint, starts normally.
StandinScenario::Mode StandinTunnel::modeFor(const TunnelConfiguration& configuration) {
    if (!m_scenario.peer)
        return m_scenario.mode;
    std::optional<QString> endpoint;
    if (!configuration.peers.empty() && configuration.peers.front().endpoint)
        endpoint = QString::fromStdString(configuration.peers.front().endpoint->stringRepresentation());
    if (*m_scenario.peer == QLatin1String(StandinScenario::firstPeer)) {
        // "first" records the first endpoint seen and saves it to the first-peer file when one was
        // given. With fail, for example, a first start to A fails, a later start to B connects
        // normally, and A fails again.
        if (!m_firstPeer && endpoint) {
            m_firstPeer = endpoint;
            if (!m_firstPeerFile.isEmpty()) {
                QFile kept(m_firstPeerFile);
                if (kept.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    kept.write(endpoint->toUtf8());
            }
        }
        return endpoint && endpoint == m_firstPeer ? m_scenario.mode : StandinScenario::Mode::normal;
    }
    // Both sides are stringRepresentation() forms, since parse stored the setting that way.
    return endpoint == m_scenario.peer ? m_scenario.mode : StandinScenario::Mode::normal;
}

void StandinTunnel::startExchange() {
    // Rebuilds the links from the current configuration. An endpoint that is already linked keeps
    // its counters and handshake time, new loopback endpoints start from zero, and endpoints no
    // longer listed are dropped.
    QHash<QString, PeerLink> links;
    for (const PeerConfiguration& peer : m_configuration->peers) {
        if (!peer.endpoint)
            continue;
        const std::optional<QHostAddress> address = loopbackAddress(*peer.endpoint);
        if (!address)
            continue;
        const QString key = QString::fromStdString(peer.endpoint->stringRepresentation());
        links.insert(key, m_links.value(key, PeerLink{*address, peer.endpoint->port}));
    }
    m_links = std::move(links);
    // With no loopback peer there is nothing to talk to, so the socket and timer are shut as well.
    if (m_links.isEmpty()) {
        stopExchange();
        return;
    }
    if (m_udp.state() != QAbstractSocket::BoundState &&
        !m_udp.bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        logLine(platform::LogLevel::error, QStringLiteral("Cannot open the peers' socket"));
        return;
    }
    // One send happens right away, so the first initiation does not wait a full interval.
    sendToPeers();
    m_keepalive.start();
}

void StandinTunnel::stopExchange() {
    m_keepalive.stop();
    // Closing gives up the port, and clearing the links resets every counter for the next
    // connection.
    m_udp.close();
    m_links.clear();
}

void StandinTunnel::sendToPeers() {
    for (PeerLink& link : m_links) {
        // A peer counts as not yet answered while handshakeMs is 0. tx grows only by datagrams
        // written in full.
        const QByteArray datagram(link.handshakeMs == 0 ? initiationBytes : keepaliveBytes, '\x01');
        if (m_udp.writeDatagram(datagram, link.address, link.port) == datagram.size())
            link.tx += static_cast<quint64>(datagram.size());
    }
}

void StandinTunnel::readAnswers() {
    while (m_udp.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp.receiveDatagram();
        // Datagrams are still read while not connected, so none pile up, but they count for
        // nothing.
        if (!datagram.isValid() || m_status != VpnStatus::connected)
            continue;
        for (PeerLink& link : m_links) {
            // Only an exact match of address and port is credited; answers from other senders are
            // ignored.
            if (link.port != datagram.senderPort() || !link.address.isEqual(datagram.senderAddress()))
                continue;
            link.rx += static_cast<quint64>(datagram.data().size());
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // The first answer sets the handshake time. Later answers move it only once 120000 ms
            // have passed, so it steps like a periodic re-handshake instead of following every
            // packet.
            if (link.handshakeMs == 0 || now - link.handshakeMs >= rehandshakeMs)
                link.handshakeMs = now;
        }
    }
}

void StandinTunnel::setStatus(VpnStatus status) {
    // Entering connected stamps the wall-clock time and restarts the elapsed timer that
    // runtimeConfiguration reads. Reasserting keeps both, and every other status clears the stamp.
    // statusChanged is emitted even when the status has not changed.
    m_status = status;
    if (status == VpnStatus::connected) {
        m_connectedSinceMs = QDateTime::currentMSecsSinceEpoch();
        m_sinceConnected.start();
    } else if (status != VpnStatus::reasserting) {
        m_connectedSinceMs.reset();
    }
    emit statusChanged();
}

// Returns the reason the record is refused, or nothing after storing the parsed configuration in
// m_configuration. The checks go in this order: a manager record with a provider protocol, a UID
// equal to this process's, a ConfText string, an optional HTTPS front that must be a map with
// string host and path, and text that parses.
std::optional<QString> StandinTunnel::readConfiguration(const QByteArray& record) {
    auto decoded = platform::vpn::decodeVpnRecord(record);
    const auto* stored = std::get_if<platform::vpn::VpnManagerRecord>(&decoded);
    if (!stored || !stored->protocolConfiguration)
        return QStringLiteral("no provider protocol");
    const QVariantMap& config = stored->protocolConfiguration->providerConfiguration;
    // Only the user who wrote the configuration may run it.
    const auto uid = platform::vpn::asUInt32(config.value(QStringLiteral("UID")));
    if (!uid || *uid != ::getuid())
        return QStringLiteral("configuration belongs to another user");
    const QVariant confText = config.value(QStringLiteral("ConfText"));
    if (confText.typeId() != QMetaType::QString)
        return QStringLiteral("no configuration text");
    const QVariant wss = config.value(QStringLiteral("VektamorWss"));
    if (wss.isValid()) {
        const QVariantMap front = wss.toMap();
        if (wss.typeId() != QMetaType::QVariantMap ||
            front.value(QStringLiteral("host")).typeId() != QMetaType::QString ||
            front.value(QStringLiteral("path")).typeId() != QMetaType::QString)
            return QStringLiteral("malformed HTTPS front");
    }
    auto parsed = TunnelConfiguration::parseConfText(confText.toString().toStdString());
    if (!parsed)
        return QStringLiteral("configuration text does not parse");
    m_configuration = std::move(parsed).value();
    return std::nullopt;
}

void StandinTunnel::start(const QByteArray& record, const QVariantMap& options) {
    // A start during disconnecting is parked, replacing any earlier parked one. stop's timer
    // replays it once disconnected is reached.
    if (m_status == VpnStatus::disconnecting) {
        m_pendingStart = {record, options};
        return;
    }
    if (m_status != VpnStatus::disconnected && m_status != VpnStatus::invalid) {
        // A start while connecting, connected or reasserting does not restart the tunnel; clients
        // just get the current status again.
        emit statusChanged(); // already running: report where it stands
        return;
    }
    // A missing option gives an empty identifier, which becomes the empty first line of
    // last-error.txt.
    m_attemptId = options.value(QStringLiteral("activationAttemptId")).toString();
    m_queries = 0;
    logLine(platform::LogLevel::info, QStringLiteral("Starting tunnel"));
    // Connecting is announced before the record is checked, so a refused record shows as
    // connecting, then disconnected.
    setStatus(VpnStatus::connecting);
    if (auto problem = readConfiguration(record)) {
        logLine(platform::LogLevel::error, QStringLiteral("Refusing the saved configuration: ") + *problem);
        fail(QStringLiteral("savedProtocolConfigurationIsInvalid"));
        return;
    }
    // The mode is decided once per start, so a live configuration update does not change it.
    m_mode = modeFor(*m_configuration);
    if (m_mode == StandinScenario::Mode::hang)
        return; // stays connecting for good
    // The outcome arrives after delayMs; a stop before then cancels it.
    m_outcomeTimer.start(m_scenario.delayMs);
}

void StandinTunnel::reachOutcome() {
    switch (m_mode) {
    case StandinScenario::Mode::normal:
        logLine(platform::LogLevel::info, QStringLiteral("Tunnel connected"));
        setStatus(VpnStatus::connected);
        startExchange();
        break;
    // Connects without talking to any peer, so loopback peers report a handshake time of 0.
    case StandinScenario::Mode::neverHandshake:
        logLine(platform::LogLevel::info, QStringLiteral("Tunnel connected"));
        setStatus(VpnStatus::connected);
        break;
    case StandinScenario::Mode::fail:
        fail(m_scenario.failure);
        break;
    case StandinScenario::Mode::crash:
        // Ends the way a crashed extension does: no status, no reply, no clean-up.
        ::kill(::getpid(), SIGKILL);
        break;
    case StandinScenario::Mode::hang:
        break;
    }
}

void StandinTunnel::fail(const QString& failure) {
    logLine(platform::LogLevel::error, QStringLiteral("Tunnel failed: ") + failure);
    // last-error.txt is written before the disconnected status goes out, so a client reacting to
    // that status can already read it.
    if (!writeLastError(m_attemptId, failure))
        logLine(platform::LogLevel::error, QStringLiteral("Cannot write last-error.txt"));
    stopExchange();
    m_configuration.reset();
    setStatus(VpnStatus::disconnected);
}

void StandinTunnel::stop() {
    if (m_mode == StandinScenario::Mode::hang)
        return; // a hung extension ignores everything
    // A stop outranks a start that was waiting for an earlier stop to finish.
    m_pendingStart.reset();
    // The parked start is cleared even when the tunnel is already going down. A start followed by
    // a stop during disconnecting therefore ends disconnected.
    if (m_status == VpnStatus::disconnected || m_status == VpnStatus::invalid ||
        m_status == VpnStatus::disconnecting)
        return;
    m_outcomeTimer.stop();
    stopExchange();
    setStatus(VpnStatus::disconnecting);
    // Disconnected follows 10 ms later, so clients see disconnecting first. The parked start is
    // taken out before start runs, so it cannot be replayed twice.
    QTimer::singleShot(10, this, [this] {
        m_configuration.reset();
        logLine(platform::LogLevel::info, QStringLiteral("Tunnel stopped"));
        setStatus(VpnStatus::disconnected);
        if (auto pending = std::exchange(m_pendingStart, std::nullopt))
            start(pending->first, pending->second);
    });
}

StandinTunnel::Answer StandinTunnel::handleMessage(const QByteArray& message) {
    // Unanswered means the server sends no reply at all.
    if (m_mode == StandinScenario::Mode::hang)
        return {false, std::nullopt};
    const bool running = m_status == VpnStatus::connected || m_status == VpnStatus::reasserting;
    // A runtime query is answered with no data unless the tunnel is connected or reasserting and
    // holds a configuration.
    if (message.size() == 1 && message[0] == runtimeQuery) {
        if (!running || !m_configuration)
            return {true, std::nullopt};
        return {true, runtimeConfiguration().toUtf8()};
    }
    if (!message.isEmpty() && message[0] == liveUpdate) {
        // A refusal is the single byte 0x00. It is sent when the tunnel is not running, when the
        // text is not strict UTF-8, or when it does not parse.
        const QByteArray refused(1, '\0');
        if (!running)
            return {true, refused};
        auto text = platform::strictUtf8(message.mid(1));
        if (!text)
            return {true, refused};
        auto parsed = TunnelConfiguration::parseConfText(text->toStdString());
        if (!parsed)
            return {true, refused};
        m_configuration = std::move(parsed).value();
        // The new configuration replaces the old one. In normal mode the links are rebuilt,
        // keeping the counters of endpoints that stay.
        if (m_mode == StandinScenario::Mode::normal)
            startExchange();
        logLine(platform::LogLevel::info, QStringLiteral("Applied a configuration update"));
        return {true, QByteArray(1, liveUpdate)};
    }
    // Any other message, the empty one included, is answered with no data.
    return {true, std::nullopt};
}

QString StandinTunnel::runtimeConfiguration() {
    if (!m_configuration)
        return {};
    // Every query counts, so the made-up counters below differ between two reads even when no time
    // has passed.
    m_queries += 1;
    const qint64 elapsed = m_sinceConnected.isValid() ? m_sinceConnected.elapsed() : 0;
    const bool handshakes = m_mode != StandinScenario::Mode::neverHandshake;
    // The handshake time is rounded down to the last 120000 ms step after connecting: connected at
    // T with 250000 ms elapsed gives T+240000.
    const qint64 handshakeMs =
        m_connectedSinceMs ? *m_connectedSinceMs + (elapsed / rehandshakeMs) * rehandshakeMs : 0;

    std::string text;
    const auto line = [&text](const std::string& key, const std::string& value) {
        text += key + "=" + value + "\n";
    };
    const InterfaceConfiguration& interface = m_configuration->interface;
    line("private_key", interface.privateKey.hexKey());
    if (interface.listenPort)
        line("listen_port", std::to_string(*interface.listenPort));
    // Peers are numbered from 1, so each peer's made-up counters grow at a different rate.
    quint64 index = 0;
    for (const PeerConfiguration& peer : m_configuration->peers) {
        index += 1;
        line("public_key", peer.publicKey.hexKey());
        if (peer.preSharedKey)
            line("preshared_key", peer.preSharedKey->hexKey());
        if (peer.endpoint)
            line("endpoint", peer.endpoint->stringRepresentation());
        line("persistent_keepalive_interval", peer.persistentKeepAlive.value_or("0"));
        for (const IPAddressRange& range : peer.allowedIPs)
            line("allowed_ip", range.stringRepresentation());
        const auto link =
            peer.endpoint ? m_links.constFind(QString::fromStdString(peer.endpoint->stringRepresentation()))
                          : m_links.constEnd();
        qint64 peerHandshakeMs = handshakes ? handshakeMs : 0;
        // Made-up counters rise with time and with every query, so two reads always differ.
        quint64 rx = handshakes ? quint64(elapsed) * 37 + m_queries * 148 * index : 0;
        // Example with 5000 ms elapsed, on the second query, for the first peer: rx = 5000*37 +
        // 2*148*1 = 185296 and tx = 5000*11 + 2*92*1 = 55184. tx is made up in neverHandshake mode
        // as well.
        quint64 tx = quint64(elapsed) * 11 + m_queries * 92 * index;
        // A linked peer shows its real handshake time and byte counts instead.
        if (link != m_links.constEnd()) {
            peerHandshakeMs = link->handshakeMs;
            rx = link->rx;
            tx = link->tx;
        } else if (peer.endpoint && loopbackAddress(*peer.endpoint)) {
            // A peer on this machine that is not talked to (never-handshake) has nothing to show.
            peerHandshakeMs = 0;
            // tx stays made up here; only the handshake time and rx are zeroed.
            rx = 0;
        }
        // Milliseconds are split into seconds and nanoseconds: 1234567 ms gives 1234 and
        // 567000000.
        line("last_handshake_time_sec", std::to_string(peerHandshakeMs / 1000));
        line("last_handshake_time_nsec", std::to_string((peerHandshakeMs % 1000) * 1000000));
        line("rx_bytes", std::to_string(rx));
        line("tx_bytes", std::to_string(tx));
        line("protocol_version", "1");
    }
    return QString::fromStdString(text);
}
