/*
 * Keeps one running copy per user. A lock file in a private runtime folder decides which copy is
 * primary, and the primary listens on a user-only local socket. A later start finds the lock held
 * and, when asked, sends the show request over that socket, which makes the primary emit
 * showRequested. The folder is settled at construction: the one given, else XDG_RUNTIME_DIR, else
 * a per-user folder under the temp path, each required to be private. When none qualifies, acquire
 * logs the reason and runs as primary.
 */
#include "ui/shell/SingleInstance.h"

#include "config/Log.h"
#include "platform/core/PrivateFolder.h"
#include "platform/vpn/PeerCredentials.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

// The newline matters: the server acts only on a whole line and compares it byte for byte.
constexpr char kShowRequest[] = "show\n";
// Worst case is 20 attempts of 1000 ms each plus 100 ms pauses, about 22 s. When each connect is
// refused at once, the pauses alone come to about 2 s.
constexpr int kConnectTimeoutMs = 1000;
// A first start that holds the lock may not listen yet: a later start tries for this long.
constexpr int kConnectAttempts = 20;

} // namespace

namespace {

// Empty when `path` is a folder this user owns with mode 0700, reached without following a
// symbolic link; otherwise why not. A missing folder is made first when `create` is set.
QString folderFault(const QString& path, bool create) {
    // An empty or relative path is rejected before the folder is touched.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QStringLiteral("is not an absolute path");
    const platform::FolderCheck check =
        platform::preparePrivateFolder(QFile::encodeName(path).toStdString(), {.create = create});
    // Only the faults that come with a system error use it, turned into text by strerror.
    const auto reason = [&] { return QString::fromLocal8Bit(std::strerror(check.error)); };
    switch (check.fault) {
    case platform::FolderFault::none:
        return {};
    case platform::FolderFault::notAbsolute:
        return QStringLiteral("is not an absolute path");
    case platform::FolderFault::missing:
        return QStringLiteral("does not exist");
    case platform::FolderFault::cannotCreate:
        return QStringLiteral("cannot be created (%1)").arg(reason());
    case platform::FolderFault::notFolder:
        return QStringLiteral("is not a folder");
    case platform::FolderFault::cannotOpen:
        return QStringLiteral("cannot be opened (%1)").arg(reason());
    case platform::FolderFault::otherOwner:
        return QStringLiteral("belongs to another user");
    case platform::FolderFault::openToOthers:
        // The mode is printed in octal, four digits with leading zeros: mode 0755 reads "mode
        // 0755, not 0700".
        return QStringLiteral("is open to others (mode %1, not 0700)")
            .arg(check.mode, 4, 8, QLatin1Char('0'));
    // These two faults share the generic text below.
    case platform::FolderFault::cannotRead:
    case platform::FolderFault::cannotNarrow:
        break;
    }
    return QStringLiteral("cannot be read");
}

} // namespace

// XDG_RUNTIME_DIR must already exist, whereas the fallback is created when missing. On failure,
// the problem names both reasons and the path is empty.
SingleInstance::Folder SingleInstance::privateFolder(const QString& runtimeDir, const QString& fallback) {
    QString why;
    if (runtimeDir.isEmpty()) {
        why = QStringLiteral("XDG_RUNTIME_DIR is not set");
    } else {
        const QString fault = folderFault(runtimeDir, false);
        if (fault.isEmpty())
            return {runtimeDir, {}};
        why = QStringLiteral("XDG_RUNTIME_DIR %1 %2").arg(runtimeDir, fault);
    }
    const QString fault = folderFault(fallback, true);
    if (fault.isEmpty())
        return {fallback, {}};
    return {{},
            QStringLiteral("No private runtime folder (%1, and %2 %3), so Vektamor cannot tell whether "
                           "it runs already.")
                .arg(why, fallback, fault)};
}

QString SingleInstance::fallbackFolder() {
    // Without a named password entry the effective user id stands in: uid 1000 gives
    // "<temp>/runtime-1000".
    const passwd* entry = ::getpwuid(::geteuid());
    const QString user = entry && entry->pw_name && *entry->pw_name ? QString::fromLocal8Bit(entry->pw_name)
                                                                    : QString::number(::geteuid());
    return QDir::tempPath() + QStringLiteral("/runtime-") + user;
}

// A given folder is checked but never created; an empty argument falls back to the environment and
// the per-user folder.
SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent) {
    if (folder.isEmpty()) {
        const Folder chosen = privateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), fallbackFolder());
        m_folder = chosen.path;
        m_problem = chosen.problem;
    } else if (const QString fault = folderFault(folder, false); fault.isEmpty()) {
        m_folder = std::move(folder);
    } else {
        m_problem =
            QStringLiteral("The runtime folder %1 %2, so Vektamor cannot tell whether it runs already.")
                .arg(folder, fault);
    }
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const {
    if (m_folder.isEmpty())
        return {};
    // Example: uid 1000 gives "vektamor-1000.instance" in the folder. With no folder the path is
    // empty.
    return QDir(m_folder).filePath(QStringLiteral("vektamor-%1.instance").arg(::getuid()));
}

SingleInstance::Role SingleInstance::acquire(bool askToShow) {
    if (m_folder.isEmpty()) {
        // Running twice is the lesser harm: nothing of ours goes where others can reach it.
        qWarning().noquote() << m_problem;
        logEvent(LogLevel::error, m_problem);
        return Role::primary;
    }
    auto lock = std::make_unique<QLockFile>(
        QDir(m_folder).filePath(QStringLiteral("vektamor-%1.lock").arg(::getuid())));
    lock->setStaleLockTime(0);
    // tryLock(0) returns at once: a held lock is not waited for.
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_server = new QLocalServer(this);
        // Only this user may connect to the socket.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        // Holding the lock means no other primary listens, so a socket file left by a copy that
        // ended is removed before listening.
        QLocalServer::removeServer(socketPath());
        // A failed listen is logged and the copy stays primary. Later starts then fail to connect
        // and give up after their attempts.
        if (!m_server->listen(socketPath()))
            logEvent(LogLevel::error,
                     QStringLiteral("Single instance: cannot listen: ") + m_server->errorString());
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
        return Role::primary;
    }
    // A start that does not want the window shown leaves without contacting the primary.
    if (!askToShow)
        return Role::secondary;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            // A listener run by another user is sent nothing.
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
        // The socket frees itself once disconnected, including after the abort below.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Connections from another user are closed unread.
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
            // A partial line waits for the rest to arrive.
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine();
            socket->disconnectFromServer();
            // Only an exact match, newline included, raises the window.
            if (line == kShowRequest)
                emit showRequested();
        });
    }
}
