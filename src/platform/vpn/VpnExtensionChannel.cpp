/*
 * Drives one tunnel extension over a local socket. `start` either writes the start message at once
 * or keeps it in `m_outbox`, launches the extension and retries the connection every 50 ms until
 * it answers or the launch deadline passes. `onConnected` checks the peer's user, then sends hello
 * followed by the outbox. `onReadyRead` turns frames into wire messages; `handle` then updates the
 * status or passes replies to handlers found by sequence number. On disconnect, pending replies
 * are answered with nothing. `m_notification` counts `statusChanged` emissions so that a queued
 * one made stale by a later change is dropped.
 */
#include "platform/vpn/VpnExtensionChannel.h"

#include "platform/core/SystemLog.h"
#include "platform/vpn/PeerCredentials.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace platform::vpn {

namespace {

// While a launch is waiting, each failed connection attempt is followed by another one after this
// many milliseconds.
constexpr int retryIntervalMs = 50;

void logError(const char* message) {
    platform::systemLog().write(platform::LogLevel::error, message);
}

bool isSettled(VpnStatus status) {
    return status == VpnStatus::disconnected || status == VpnStatus::invalid;
}

// A report the extension may have sent before it read the latest start (the answer to hello, the
// end of an earlier stop).
bool isStoppedOrStopping(VpnStatus status) {
    return isSettled(status) || status == VpnStatus::disconnecting;
}

} // namespace

VpnExtensionChannel::VpnExtensionChannel(QString socketPath, int launchTimeoutMs, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_launchTimeoutMs(launchTimeoutMs) {
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(retryIntervalMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &VpnExtensionChannel::connectSocket);
    m_launchDeadline.setSingleShot(true);
    connect(&m_launchDeadline, &QTimer::timeout, this, [this] {
        // A timeout that arrives after the launch has already ended is ignored.
        if (!m_launching)
            return;
        logError("VPN session: the tunnel extension did not answer in time");
        abandon();
    });
}

VpnExtensionChannel::~VpnExtensionChannel() {
    // The socket's signals are cut first, so the socket, destroyed with this object as its parent,
    // cannot call back into a channel being torn down. Pending replies are then answered with
    // nothing.
    if (m_socket)
        m_socket->disconnect(this);
    failPendingReplies();
}

void VpnExtensionChannel::attach() {
    // Does nothing while a socket or a launch exists, or when no socket file is present. A file
    // with no listener fails in `onConnectError`, which, with no launch under way, neither retries
    // nor changes the status.
    if (m_socket || m_launching || !QFileInfo::exists(m_socketPath))
        return;
    connectSocket();
}

bool VpnExtensionChannel::start(const QByteArray& record, const QVariantMap& options,
                                const Launcher& launcher) {
    VpnWireMessage message;
    message.kind = VpnWireMessage::Kind::start;
    message.record = record;
    message.options = options;
    if (isConnected()) {
        // Connected and verified: the start goes out at once and nothing is queued.
        write(message);
        beginStart();
        return true;
    }
    // Only the latest start waits: an earlier queued one is replaced. For example, two starts
    // during one launch send one start, carrying the second's options.
    m_outbox.clear();
    m_outbox.append(message);
    // The pending launch's connection will carry this start, so no second process is launched.
    if (m_launching) {
        beginStart();
        return true;
    }
    // A stale socket file or none at all: start the extension, then keep trying to connect.
    if (m_socket)
        drop();
    m_launching = true;
    m_launchDeadline.start(m_launchTimeoutMs);
    beginStart();
    // The token ties the launcher's answer to this launch. A failure reported by an older launch
    // after a newer one began does not abandon the newer wait.
    const quint64 launch = ++m_launch;
    QPointer<VpnExtensionChannel> self(this);
    launcher([self, launch](bool started) {
        // A launch that could not start ends this one wait; a later start has its own.
        if (!started && self && self->m_launching && self->m_launch == launch)
            self->abandon();
    });
    // The first attempt usually fails while the process starts up; `onConnectError` then arms the
    // retry timer because `m_launching` is set.
    connectSocket();
    // Always true. A launch that fails shows up later as a disconnected status, not as a refusal
    // here.
    return true;
}

void VpnExtensionChannel::beginStart() {
    m_awaitingStartReport = true;
    if (!isStoppedOrStopping(m_status))
        return; // already under way: the extension reports where it stands
    // Connecting from the moment the start is accepted, as the system reports it; otherwise a
    // status read before the extension's first report would still say disconnected.
    m_status = VpnStatus::connecting;
    m_connectedDate.reset();
    // For example, `beginStart` takes generation 5. If a status report emits before the queued
    // call runs, the count becomes 6 and the queued emission is skipped, so listeners hear once.
    const quint64 generation = ++m_notification;
    QPointer<VpnExtensionChannel> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation] {
            // A change reported meanwhile has already told the listeners.
            if (self && self->m_notification == generation)
                emit self->statusChanged();
        },
        Qt::QueuedConnection);
}

void VpnExtensionChannel::stop() {
    // When connected, the stop is only sent; the status follows from the extension's later
    // reports. With neither a connection nor a launch, nothing happens.
    if (isConnected()) {
        VpnWireMessage message;
        message.kind = VpnWireMessage::Kind::stop;
        write(message);
        return;
    }
    if (m_launching)
        abandon();
}

bool VpnExtensionChannel::send(const QByteArray& data, VpnBackend::ReplyHandler reply) {
    if (!isConnected())
        return false;
    VpnWireMessage message;
    message.kind = VpnWireMessage::Kind::message;
    // Sequence numbers start at 1 and rise per message; `handle` matches a reply to its handler by
    // this number.
    message.sequence = m_nextSequence++;
    message.data = data;
    auto frame = encodeVpnFrame(encodeVpnWireMessage(message));
    // An oversized payload is refused before the handler is stored, so the handler is never
    // called, matching the false return.
    if (!frame)
        return false;
    m_pendingReplies.insert(message.sequence, std::move(reply));
    m_socket->write(*frame);
    return true;
}

void VpnExtensionChannel::connectSocket() {
    // Replacing the socket also resets the reader and verification, so bytes left from an old
    // connection cannot complete a frame on the new one.
    if (m_socket)
        drop();
    m_reader = VpnFrameReader();
    m_verified = false;
    // The socket is a child of the channel, so it cannot outlive it.
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::connected, this, &VpnExtensionChannel::onConnected);
    connect(m_socket, &QLocalSocket::readyRead, this, &VpnExtensionChannel::onReadyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, &VpnExtensionChannel::onDisconnected);
    connect(m_socket, &QLocalSocket::errorOccurred, this, &VpnExtensionChannel::onConnectError);
    m_socket->connectToServer(m_socketPath);
}

void VpnExtensionChannel::onConnected() {
    // Only an extension running as this user may report status or answer messages.
    if (!peerIsSameUser(*m_socket)) {
        logError("VPN session: the tunnel socket belongs to another user; refusing it");
        abandon();
        return;
    }
    // `m_verified` gates `isConnected`, so `send` and direct writes from `start` wait for this
    // check to pass.
    m_verified = true;
    endLaunch();
    VpnWireMessage hello;
    hello.kind = VpnWireMessage::Kind::hello;
    write(hello);
    // The outbox is taken and emptied before the writes, so it is empty afterwards even if a write
    // is skipped.
    const auto outbox = std::exchange(m_outbox, {});
    for (const auto& message : outbox)
        write(message);
}

void VpnExtensionChannel::endLaunch() {
    m_launching = false;
    // Both timers stop, so neither a retry nor the deadline acts on a launch that has ended.
    m_retryTimer.stop();
    m_launchDeadline.stop();
}

void VpnExtensionChannel::abandon() {
    // The queued start is discarded with the connection, so a later connection does not start the
    // tunnel. The disconnected status is reported even if the status was already disconnected.
    endLaunch();
    m_outbox.clear();
    drop();
    setStatus(VpnStatus::disconnected, std::nullopt);
}

void VpnExtensionChannel::onConnectError() {
    if (!m_socket || m_socket->state() == QLocalSocket::ConnectedState)
        return; // errors of an established connection end in disconnected()
    // A failed attempt: the socket is released here. During a launch the retry timer brings the
    // next attempt; otherwise the channel is left without a socket and the status is unchanged.
    QLocalSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->deleteLater();
    if (m_launching)
        m_retryTimer.start();
}

void VpnExtensionChannel::onReadyRead() {
    if (!m_socket)
        return;
    // Once the reader has failed it accepts nothing more, so the connection is abandoned rather
    // than resynchronised.
    if (!m_reader.append(m_socket->readAll())) {
        logError("VPN session: oversized frame from the tunnel extension; dropping the connection");
        drop();
        // `drop` has already cleared `m_socket`, so `onDisconnected` skips the socket cleanup but
        // still fails pending replies and reports disconnected.
        onDisconnected();
        return;
    }
    while (auto payload = m_reader.next()) {
        auto message = decodeVpnWireMessage(*payload);
        if (!message) {
            logError("VPN session: malformed message from the tunnel extension; dropping the connection");
            drop();
            onDisconnected();
            return;
        }
        handle(*message);
        // A listener of `statusChanged` emitted inside `handle` may have closed the socket. The
        // loop then stops instead of handling payloads from a dropped connection.
        if (!m_socket)
            return;
    }
}

void VpnExtensionChannel::handle(const VpnWireMessage& message) {
    switch (message.kind) {
    case VpnWireMessage::Kind::status: {
        const auto reported = static_cast<VpnStatus>(message.status);
        // The extension answers a start with a running status first; until then a stopped one
        // predates the start and would show the tunnel disconnected while it is starting.
        if (m_awaitingStartReport && isStoppedOrStopping(reported))
            break;
        // Forced, so every accepted report is emitted even when the status is unchanged.
        setStatus(reported, message.connectedSinceMs, true);
        break;
    }
    case VpnWireMessage::Kind::reply: {
        // `take` removes the handler, so a second reply with the same sequence finds nothing and
        // is ignored. The handler runs queued, not inside this read.
        auto handler = m_pendingReplies.take(message.sequence);
        if (handler) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handler, data = message.data] { handler(data); },
                Qt::QueuedConnection);
        }
        break;
    }
    default:
        break; // messages meant for the extension are ignored
    }
}

void VpnExtensionChannel::onDisconnected() {
    if (m_socket) {
        // `deleteLater` rather than `delete`, because this runs from the socket's own signal.
        QLocalSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        socket->deleteLater();
    }
    m_verified = false;
    // Every outstanding message is answered with nothing, since no reply can arrive over a closed
    // connection.
    failPendingReplies();
    if (m_launching)
        return; // still waiting for the launched extension
    // An already settled status is left alone, so a disconnect after `abandon` does not announce a
    // second time.
    if (!isSettled(m_status))
        setStatus(VpnStatus::disconnected, std::nullopt);
}

void VpnExtensionChannel::write(const VpnWireMessage& message) {
    if (!m_socket)
        return;
    auto frame = encodeVpnFrame(encodeVpnWireMessage(message));
    // A message over the frame cap is silently not sent.
    if (!frame)
        return;
    m_socket->write(*frame);
}

void VpnExtensionChannel::drop() {
    if (!m_socket)
        return;
    QLocalSocket* socket = std::exchange(m_socket, nullptr);
    // Signals are cut before `abort`, so the abort does not re-enter `onDisconnected`. `abort`
    // closes at once and discards unwritten data.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_verified = false;
}

void VpnExtensionChannel::setStatus(VpnStatus status, std::optional<qint64> since, bool force) {
    // Any status that arrives here ends the wait for the start's first report, including the
    // disconnected one set by `abandon`.
    m_awaitingStartReport = false;
    const bool changed = status != m_status;
    m_status = status;
    // The date is kept between connected and reasserting when a report omits it. For example,
    // connected since T followed by reasserting without a time still reports T; any other status
    // clears it.
    if (status == VpnStatus::connected || status == VpnStatus::reasserting) {
        if (since)
            m_connectedDate = QDateTime::fromMSecsSinceEpoch(*since, Qt::UTC);
    } else {
        m_connectedDate.reset();
    }
    if (changed || force) {
        ++m_notification;
        emit statusChanged();
    }
}

void VpnExtensionChannel::failPendingReplies() {
    const auto pending = std::exchange(m_pendingReplies, {});
    for (const auto& handler : pending) {
        // Each handler gets nothing on a later event-loop turn. The map is emptied before the
        // loop, so a handler cannot be answered twice.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handler] { handler(std::nullopt); }, Qt::QueuedConnection);
    }
}

} // namespace platform::vpn
