#include "ui/shell/SingleInstance.h"

#include "config/Log.h"
#include "platform/vpn/PeerCredentials.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr int kConnectTimeoutMs = 1000;
// A first start that holds the lock may not listen yet: a later start tries for this long.
constexpr int kConnectAttempts = 20;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)) {
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const {
    return QDir(m_folder).filePath(QStringLiteral("vektamor-%1.instance").arg(::getuid()));
}

SingleInstance::Role SingleInstance::acquire(bool askToShow) {
    QDir().mkpath(m_folder);
    auto lock = std::make_unique<QLockFile>(
        QDir(m_folder).filePath(QStringLiteral("vektamor-%1.lock").arg(::getuid())));
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(socketPath());
        if (!m_server->listen(socketPath()))
            logEvent(LogLevel::error,
                     QStringLiteral("Single instance: cannot listen: ") + m_server->errorString());
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
        return Role::primary;
    }
    if (!askToShow)
        return Role::secondary;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            if (!platform::vpn::peerIsSameUser(socket))
                break;
            socket.write(kShowRequest);
            socket.waitForBytesWritten(kConnectTimeoutMs);
            socket.disconnectFromServer();
            break;
        }
        QThread::msleep(100);
    }
    return Role::secondary;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!platform::vpn::peerIsSameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one request exists; anything else is dropped with the connection.
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            socket->disconnectFromServer();
            if (line == kShowRequest)
                emit showRequested();
        });
    }
}
