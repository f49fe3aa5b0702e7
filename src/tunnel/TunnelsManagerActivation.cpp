// Activation coordination (one operating tunnel at a time) and the system's status notifications.
#include "config/Log.h"
#include "config/core/FileManager.h"
#include "config/core/StringUtil.h"
#include "platform/Strings.h"
#include "platform/Utf8.h"
#include "tunnel/TunnelsManager.h"

#include <QFile>
#include <QThread>

using platform::vpn::TunnelProviderSession;
using platform::vpn::VpnBackend;
using platform::vpn::VpnError;
using platform::vpn::VpnStatus;

// The delegate is held weakly. If it is gone, the failure is dropped and nobody is told.
void TunnelsManager::tellActivationAttemptFailed(TunnelContainer* tunnel,
                                                 const ActivationAttemptError& error) {
    if (auto delegate = m_activationDelegate.lock())
        delegate->activationAttemptFailed(tunnel, error);
}

// A tunnel that is null or not in the list is ignored without telling the delegate. Only an
// inactive tunnel may start.
void TunnelsManager::startActivation(TunnelContainer* tunnel) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!tunnel || indexOf(tunnel) < 0)
        return;
    if (tunnel->status() != TunnelStatus::inactive) {
        tellActivationAttemptFailed(tunnel, ActivationAttemptError::tunnelIsNotInactive());
        return;
    }
    // Only one tunnel waits at a time. A newer request sends the earlier waiter back to inactive
    // before the scan below, so that waiter is not taken for the operating tunnel.
    if (TunnelContainer* waiting = waitingTunnel())
        waiting->setStatus(TunnelStatus::inactive);

    // The operating tunnel is the first tunnel in list order whose status is not inactive.
    TunnelContainer* operating = nullptr;
    for (TunnelContainer* candidate : m_tunnels) {
        if (candidate->status() != TunnelStatus::inactive) {
            operating = candidate;
            break;
        }
    }
    if (!operating) {
        tunnel->startActivation(0, std::nullopt, m_activationDelegate);
        return;
    }

    logEvent(LogLevel::info, QStringLiteral("Tunnel '%1' waiting for deactivation of '%2'")
                                 .arg(tunnel->name(), operating->name()));
    // The waiting status is what waitingTunnel finds when the waitee becomes inactive.
    tunnel->setStatus(TunnelStatus::waiting);

    // Replacing the token disconnects any earlier waitee observation. When the waitee reaches
    // inactive, the observation ends and the tunnel that waits at that moment starts. That may be
    // a later request, or nothing if the waiter was reset.
    QPointer<TunnelContainer> waitee(operating);
    m_waiteeObservationToken = std::make_unique<NotificationToken>(
        connect(operating, &TunnelContainer::statusChanged, this, [this, waitee]() {
            if (!waitee || waitee->status() != TunnelStatus::inactive)
                return;
            TunnelContainer* next = waitingTunnel();
            m_waiteeObservationToken.reset();
            if (next)
                next->startActivation(0, std::nullopt, m_activationDelegate);
        }));

    // A tunnel already deactivating needs no request; the observation above waits for it to end.
    if (operating->status() == TunnelStatus::deactivating)
        return; // its end is awaited
    // With activate-on-demand on, the operating tunnel is deactivated only after on-demand is
    // turned off. If that fails, the error is only logged and the requested tunnel stays waiting.
    if (!operating->isActivateOnDemandEnabled()) {
        startDeactivation(operating);
        return;
    }
    // The names are copied because the completion can run after either tunnel is gone.
    const QString name = tunnel->name();
    const QString operatingName = operating->name();
    QPointer<TunnelsManager> self(this);
    setOnDemandEnabled(
        false, operating, [self, waitee, name, operatingName](std::optional<TunnelsManagerError> error) {
            if (error) {
                logEvent(LogLevel::error,
                         QStringLiteral("Unable to activate tunnel '%1' because on-demand could not be "
                                        "disabled on active tunnel '%2'")
                             .arg(name, operatingName));
                return;
            }
            if (self && waitee)
                self->startDeactivation(waitee);
        });
}

// Nothing is observed without a backend. Calling this again replaces the token, which disconnects
// the earlier connection, so each change is handled once.
void TunnelsManager::observeStatuses() {
    if (!m_backend)
        return;
    m_statusObservationToken = std::make_unique<NotificationToken>(
        connect(m_backend.data(), &VpnBackend::sessionStatusDidChange, this,
                [this](TunnelProviderSession* session) { handleStatusChange(session); }));
}

// The tunnel is found by the identity of its provider manager, and sessions of managers outside
// the list are ignored. For that tunnel, the steps are: settle a pending activation attempt, run
// the one-shot deactivation action, restart if the tunnel is restarting, otherwise refresh its
// status.
void TunnelsManager::handleStatusChange(TunnelProviderSession* session) {
    if (!session || !session->manager())
        return;
    TunnelContainer* found = nullptr;
    for (TunnelContainer* tunnel : m_tunnels) {
        if (tunnel->tunnelProvider().get() == session->manager()) {
            found = tunnel;
            break;
        }
    }
    if (!found)
        return;
    // Delegate calls and the deactivation action may destroy the tunnel or the manager, so both
    // are watched and checked before going on.
    QPointer<TunnelContainer> tunnel(found);
    QPointer<TunnelsManager> self(this);
    const VpnStatus status = session->status();
    logEvent(LogLevel::debug, QStringLiteral("Tunnel '%1' connection status changed to '%2'")
                                  .arg(tunnel->name(), debugDescription(status)));

    // Read before the delegate calls and reported in the failure. Statuses other than connected
    // and disconnected leave the attempt pending.
    const bool wasOnDemandEnabled = session->manager()->isOnDemandEnabled();
    if (tunnel->isAttemptingActivation()) {
        if (status == VpnStatus::connected) {
            tunnel->setIsAttemptingActivation(false);
            if (auto delegate = m_activationDelegate.lock())
                delegate->activationSucceeded(tunnel);
        } else if (status == VpnStatus::disconnected) {
            tunnel->setIsAttemptingActivation(false);
            const std::optional<AlertText> texts = lastErrorTexts(tunnel);
            const ActivationError error = texts ? ActivationError::failedWithExtensionError(
                                                      texts->title, texts->message, wasOnDemandEnabled)
                                                : ActivationError::failed(wasOnDemandEnabled);
            if (auto delegate = m_activationDelegate.lock())
                delegate->activationFailed(tunnel, error);
        }
    }
    if (!self || !tunnel)
        return;

    if (status == VpnStatus::disconnected && tunnel->onDeactivated()) {
        // Taken before it runs, so an action that sets a new one keeps it.
        const std::function<void()> action = tunnel->onDeactivated();
        tunnel->setOnDeactivated({});
        action();
        if (!self || !tunnel)
            return;
    }

    // A restarting tunnel that reaches disconnected starts again instead of taking the system's
    // status.
    if (tunnel->status() == TunnelStatus::restarting && status == VpnStatus::disconnected) {
        tunnel->startActivation(0, std::nullopt, m_activationDelegate);
        return;
    }
    tunnel->refreshStatus();
}

// Returns nullopt on a null tunnel, no app group folder, an unopenable or non-UTF-8 file, a line
// count other than two, or a first line that differs from the tunnel's activation attempt id. The
// id check keeps an error from another attempt from being shown. A known raw value on the second
// line gives its own texts; an unknown one gives the generic failure texts.
std::optional<AlertText> TunnelsManager::lastErrorTexts(const TunnelContainer* tunnel) {
    if (!tunnel)
        return std::nullopt;
    const std::optional<std::filesystem::path> folder = FileManager::appGroupFolderURL();
    if (!folder)
        return std::nullopt;
    QFile file(QString::fromStdString((*folder / "last-error.txt").string()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The extension writes two short lines; anything much larger is not its file.
    const QByteArray data = file.read(64 * 1024);
    const std::optional<QString> text = platform::strictUtf8(data);
    if (!text)
        return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    const std::vector<std::string> lines =
        splitTrimmed(std::string_view(utf8.constData(), utf8.size()), '\n');
    if (lines.size() != 2)
        return std::nullopt;
    const std::optional<QString> attemptId = tunnel->activationAttemptId();
    if (!attemptId || QString::fromStdString(lines[0]) != *attemptId)
        return std::nullopt;
    if (const auto error = PacketTunnelProviderError::fromRawValue(QString::fromStdString(lines[1])))
        return error->alertText();
    return AlertText{platform::localizedString(QStringLiteral("alertTunnelActivationFailureTitle")),
                     platform::localizedString(QStringLiteral("alertTunnelActivationFailureMessage"))};
}
