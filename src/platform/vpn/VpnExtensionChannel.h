#pragma once

#include "platform/vpn/VpnBackend.h"
#include "platform/vpn/VpnFrame.h"
#include "platform/vpn/VpnWire.h"

#include <QHash>
#include <QLocalSocket>
#include <QTimer>

namespace platform::vpn {

// The session side of one tunnel's extension socket: connects (launching the extension through
// the given callback when nobody answers), checks the peer is this user, exchanges frames and
// keeps the last status the extension reported.
class VpnExtensionChannel : public QObject {
    Q_OBJECT
public:
    // Starts the extension process without blocking and later calls the completion, on this
    // thread, with whether it started.
    using LaunchDone = std::function<void(bool started)>;
    using Launcher = std::function<void(LaunchDone done)>;

    VpnExtensionChannel(QString socketPath, int launchTimeoutMs, QObject* parent = nullptr);
    ~VpnExtensionChannel() override;

    VpnStatus status() const { return m_status; }
    std::optional<QDateTime> connectedDate() const { return m_connectedDate; }
    bool isConnected() const {
        return m_socket && m_socket->state() == QLocalSocket::ConnectedState && m_verified;
    }

    // Connects to an extension already running; reports nothing when there is none.
    void attach();
    // Sends the start, launching the extension when it is not running; the launch runs while the
    // caller goes on, and one that fails ends the session disconnected. Once accepted the status is
    // connecting at once (unless the tunnel is already running), announced on the next event-loop
    // turn.
    bool start(const QByteArray& record, const QVariantMap& options, const Launcher& launcher);
    void stop();
    // False when there is no running extension to send to.
    bool send(const QByteArray& message, VpnBackend::ReplyHandler reply);

signals:
    void statusChanged();

private:
    void connectSocket();
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onConnectError();
    void write(const VpnWireMessage& message);
    void handle(const VpnWireMessage& message);
    void drop();
    // Stops waiting for a launched extension.
    void endLaunch();
    // Gives up the connection and whatever was to be sent: the session ends disconnected.
    void abandon();
    void beginStart();
    // Every status change that reaches this goes out, and clears m_awaitingStartReport.
    void setStatus(VpnStatus status, std::optional<qint64> since, bool force = false);
    void failPendingReplies();

    QString m_socketPath;
    int m_launchTimeoutMs;
    QLocalSocket* m_socket = nullptr;
    VpnFrameReader m_reader;
    bool m_verified = false;
    bool m_launching = false; // retrying the connection until the launched extension listens
    quint64 m_launch = 0;     // bumped by every launch, to drop the outcome of a superseded one
    QTimer m_retryTimer;
    QTimer m_launchDeadline;
    QList<VpnWireMessage> m_outbox; // sent once connected
    quint64 m_nextSequence = 1;
    QHash<quint64, VpnBackend::ReplyHandler> m_pendingReplies;
    VpnStatus m_status = VpnStatus::disconnected;
    // A start went out and the extension has not yet reported a running status.
    bool m_awaitingStartReport = false;
    quint64 m_notification = 0; // bumped by every statusChanged, to drop a superseded queued one
    std::optional<QDateTime> m_connectedDate;
};

} // namespace platform::vpn
