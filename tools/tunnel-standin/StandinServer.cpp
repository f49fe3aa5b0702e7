#include "StandinServer.h"

#include "config/core/Logger.h"
#include "platform/vpn/PeerCredentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

using platform::vpn::VpnStatus;
using platform::vpn::VpnWireMessage;

namespace {

void logError(const char* message) {
    logEvent(platform::LogLevel::error, message);
}

} // namespace

StandinServer::StandinServer(StandinTunnel& tunnel, int idleExitMs, QObject* parent)
    : QObject(parent), m_tunnel(tunnel) {
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleExitMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &StandinServer::idle);
    connect(&m_server, &QLocalServer::newConnection, this, &StandinServer::onNewConnection);
    connect(&m_tunnel, &StandinTunnel::statusChanged, this, [this] {
        broadcastStatus();
        updateIdleTimer();
    });
}

StandinServer::~StandinServer() {
    // The server deletes its sockets after this object's members are gone: detach them first.
    for (QLocalSocket* client : m_clients.keys())
        client->disconnect(this);
    m_clients.clear();
    m_server.close();
}

bool StandinServer::listen(const QString& socketPath) {
    // Only a folder that is ours alone may hold the socket.
    const QByteArray folder = QFile::encodeName(QFileInfo(socketPath).absolutePath());
    struct stat info {};
    // lstat does not follow a symlink, so a link to a private folder is refused. The folder must
    // belong to this uid and have no group or other permission bits.
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        logError("The socket folder is not private");
        return false;
    }
    // Removes a socket file left by an earlier run, which would otherwise make listen fail.
    QLocalServer::removeServer(socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath)) {
        logError("Cannot listen on the session socket");
        return false;
    }
    // Starts the idle countdown at once when no tunnel runs, so an extension that is never sent a
    // start still quits.
    updateIdleTimer();
    return true;
}

void StandinServer::onNewConnection() {
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
        if (!platform::vpn::peerIsSameUser(*client)) {
            logError("Refused a session of another user");
            client->abort();
            client->deleteLater();
            continue;
        }
        m_clients.insert(client, platform::vpn::VpnFrameReader());
        connect(client, &QLocalSocket::readyRead, this, [this, client] { onReadyRead(client); });
        connect(client, &QLocalSocket::disconnected, this, [this, client] { dropClient(client); });
        // Bytes that arrived before readyRead was connected may not announce themselves again, so
        // they are read now.
        if (client->bytesAvailable() > 0)
            onReadyRead(client);
    }
}

void StandinServer::onReadyRead(QLocalSocket* client) {
    auto it = m_clients.find(client);
    if (it == m_clients.end())
        return;
    // append fails when a frame exceeds the reader's cap. The whole session is then dropped, not
    // just that frame.
    if (!it->append(client->readAll())) {
        logError("Oversized frame; dropping the session");
        dropClient(client);
        return;
    }
    while (true) {
        // The client is looked up again on each pass instead of keeping the iterator across
        // handle(). A client removed in the meantime therefore ends the loop.
        it = m_clients.find(client);
        if (it == m_clients.end())
            return;
        auto payload = it->next();
        if (!payload)
            return;
        auto message = platform::vpn::decodeVpnWireMessage(*payload);
        if (!message) {
            logError("Malformed message; dropping the session");
            dropClient(client);
            return;
        }
        handle(client, *message);
    }
}

void StandinServer::handle(QLocalSocket* client, const VpnWireMessage& message) {
    switch (message.kind) {
    case VpnWireMessage::Kind::hello:
        reportStatus(client);
        break;
    case VpnWireMessage::Kind::start:
        m_idleTimer.stop();
        m_tunnel.start(message.record, message.options);
        break;
    case VpnWireMessage::Kind::stop:
        m_tunnel.stop();
        break;
    case VpnWireMessage::Kind::message: {
        // A reply carries the request's sequence number. A message the tunnel leaves unanswered,
        // as in hang mode, gets nothing back.
        const auto answer = m_tunnel.handleMessage(message.data.value_or(QByteArray()));
        if (!answer.answered)
            break;
        VpnWireMessage reply;
        reply.kind = VpnWireMessage::Kind::reply;
        reply.sequence = message.sequence;
        reply.data = answer.data;
        send(client, reply);
        break;
    }
    case VpnWireMessage::Kind::status:
    case VpnWireMessage::Kind::reply:
        break; // only the extension sends these
    }
}

void StandinServer::send(QLocalSocket* client, const VpnWireMessage& message) {
    auto frame = platform::vpn::encodeVpnFrame(platform::vpn::encodeVpnWireMessage(message));
    // encodeVpnFrame gives nothing for a payload over its limit. The same message is retried
    // without data; if even that fails, nothing is written.
    if (!frame) {
        // Too large to send (an enormous configuration): the session gets no data instead.
        VpnWireMessage empty = message;
        empty.data.reset();
        frame = platform::vpn::encodeVpnFrame(platform::vpn::encodeVpnWireMessage(empty));
    }
    if (frame)
        client->write(*frame);
}

void StandinServer::reportStatus(QLocalSocket* client) {
    VpnWireMessage status;
    status.kind = VpnWireMessage::Kind::status;
    status.status = static_cast<int>(m_tunnel.status());
    status.connectedSinceMs = m_tunnel.connectedSinceMs();
    send(client, status);
}

void StandinServer::broadcastStatus() {
    const auto clients = m_clients.keys();
    for (QLocalSocket* client : clients)
        reportStatus(client);
}

void StandinServer::dropClient(QLocalSocket* client) {
    // Returns early for a client already removed, so a second call, from the disconnected signal
    // or from onReadyRead, does nothing.
    if (!m_clients.remove(client))
        return;
    // Signals are cut before abort, so the disconnected signal that abort can raise does not call
    // back here. deleteLater is used because this can run inside one of the socket's own signals.
    client->disconnect(this);
    client->abort();
    client->deleteLater();
}

void StandinServer::updateIdleTimer() {
    const VpnStatus status = m_tunnel.status();
    // Disconnected and invalid both count as idle, and any other status stops the countdown. Each
    // call while idle starts the countdown again from the full interval.
    if (status == VpnStatus::disconnected || status == VpnStatus::invalid)
        m_idleTimer.start();
    else
        m_idleTimer.stop();
}
