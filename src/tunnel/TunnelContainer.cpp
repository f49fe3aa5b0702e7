/*
 * Drives one tunnel through the platform's VPN manager: it maps the system session status onto
 * TunnelStatus, starts the tunnel with bounded retries, stops it and exchanges provider messages
 * with the running extension. Activation runs as a chain of startActivation calls. Each pass
 * either asks the session to start, or saves or reloads preferences and calls itself again with
 * the attempt number raised. While a start request is under way, a repeating watchdog timer polls
 * the session status and removes itself once the status settles. Asynchronous callbacks hold a
 * QPointer to the container and return early if it was destroyed. Replies from the extension are
 * moved to the main thread before use.
 */
#include "tunnel/TunnelContainer.h"

#include "config/Log.h"
#include "tunnel/ProviderConfiguration.h"
#include "tunnel/RuntimeQuery.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

using platform::vpn::VpnError;
using platform::vpn::VpnErrorCode;
using platform::vpn::VpnStatus;

namespace {

// A function-local static shared by every container, so the test setter changes the period of
// every timer armed afterwards; timers already running keep the interval they were given.
std::chrono::milliseconds& activationTimerInterval() {
    static std::chrono::milliseconds interval{5000};
    return interval;
}

QString quoted(const VpnError& error) {
    return error.toString();
}

} // namespace

TunnelStatus tunnelStatusFromSystem(VpnStatus status) {
    switch (status) {
    case VpnStatus::invalid:
    case VpnStatus::disconnected:
        return TunnelStatus::inactive;
    case VpnStatus::connecting:
        return TunnelStatus::activating;
    case VpnStatus::connected:
        return TunnelStatus::active;
    case VpnStatus::reasserting:
        return TunnelStatus::reasserting;
    case VpnStatus::disconnecting:
        return TunnelStatus::deactivating;
    }
    // Reached only for a value outside the six cases the switch names.
    return TunnelStatus::inactive;
}

void TunnelContainer::setActivationTimerIntervalForTesting(std::chrono::milliseconds interval) {
    activationTimerInterval() = interval;
}

TunnelContainer::TunnelContainer(ManagerPointer tunnelProvider, QObject* parent)
    : QObject(parent), m_tunnelProvider(std::move(tunnelProvider)) {
    m_name = m_tunnelProvider->localizedDescription().value_or(QStringLiteral("Unnamed"));
    m_status = mappedSystemStatus();
    // On-demand counts as enabled only when the manager itself is enabled too;
    // refreshOnDemandState applies the same rule later.
    m_isActivateOnDemandEnabled = m_tunnelProvider->isOnDemandEnabled() && m_tunnelProvider->isEnabled();
    m_hasOnDemandRules =
        m_tunnelProvider->onDemandRules().has_value() && !m_tunnelProvider->onDemandRules()->isEmpty();
}

TunnelContainer::~TunnelContainer() = default;

void TunnelContainer::setName(const QString& name) {
    m_name = name;
    emit nameChanged();
}

void TunnelContainer::setStatus(TunnelStatus status) {
    m_status = status;
    emit statusChanged();
}

void TunnelContainer::setIsActivateOnDemandEnabled(bool enabled) {
    m_isActivateOnDemandEnabled = enabled;
    emit isActivateOnDemandEnabledChanged();
}

void TunnelContainer::setHasOnDemandRules(bool has) {
    m_hasOnDemandRules = has;
    emit hasOnDemandRulesChanged();
}

// This only arms the watchdog: with false, armActivationTimer returns at once and any running
// timer keeps ticking until tick sees a settled status.
void TunnelContainer::setIsAttemptingActivation(bool attempting) {
    m_isAttemptingActivation = attempting;
    armActivationTimer();
}

// Only the pointer changes; name, status and on-demand flags keep their values until the refresh
// methods run.
void TunnelContainer::setTunnelProvider(ManagerPointer manager) {
    m_tunnelProvider = std::move(manager);
}

bool TunnelContainer::isOwnedByCurrentUser() const {
    return ::isOwnedByCurrentUser(*m_tunnelProvider);
}

// With no session object the status reads as invalid, which maps to inactive.
VpnStatus TunnelContainer::systemStatus() const {
    auto* session = m_tunnelProvider->connection();
    return session ? session->status() : VpnStatus::invalid;
}

TunnelStatus TunnelContainer::mappedSystemStatus() const {
    return tunnelStatusFromSystem(systemStatus());
}

TunnelContainer::ConfigurationPointer TunnelContainer::storedConfiguration() const {
    return tunnelConfiguration(*m_tunnelProvider);
}

// Restarting stays until other code sets a new status. Waiting stays while the system reports
// disconnected, and any other system status replaces it.
void TunnelContainer::refreshStatus() {
    if (m_status == TunnelStatus::restarting)
        return;
    if (m_status == TunnelStatus::waiting && systemStatus() == VpnStatus::disconnected)
        return;
    setStatus(mappedSystemStatus());
}

void TunnelContainer::refreshOnDemandState() {
    setIsActivateOnDemandEnabled(m_tunnelProvider->isOnDemandEnabled() && m_tunnelProvider->isEnabled());
    setHasOnDemandRules(m_tunnelProvider->onDemandRules().has_value() &&
                        !m_tunnelProvider->onDemandRules()->isEmpty());
}

void TunnelContainer::endFailedAttempt(const ActivationAttemptError& error, const DelegatePointer& delegate) {
    // A tunnel that gave up must not stay in activating: nothing else would move it on.
    setStatus(TunnelStatus::inactive);
    // If the delegate is gone, the status still drops to inactive but nobody is told.
    if (auto target = delegate.lock())
        target->activationAttemptFailed(this, error);
}

// Attempts count from 0, and each save or reload detour calls back with attempt + 1, so at most
// eight passes run. Example: take a disabled tunnel whose start keeps answering
// configurationStale. Attempt 0 re-enables it, attempts 1 to 7 each start and reload, and the call
// with attempt 8 ends with retriesExhausted carrying the last start error.
void TunnelContainer::startActivation(int attempt, std::optional<VpnError> lastError,
                                      DelegatePointer delegate) {
    if (attempt >= maxActivationAttempts) {
        const VpnError error = lastError.value_or(VpnError::vpn(VpnErrorCode::configurationUnknown));
        logEvent(LogLevel::error,
                 QStringLiteral("startActivation: Failed after 8 attempts. Giving up with ") + quoted(error));
        endFailedAttempt(ActivationAttemptError::retriesExhausted(error), delegate);
        return;
    }

    logEvent(LogLevel::debug, QStringLiteral("startActivation: Entering (tunnel: %1)").arg(m_name));
    // Set before any asynchronous step, so observers see activating during a save or reload too.
    setStatus(TunnelStatus::activating);

    // The save or reload below is issued on this manager even if setTunnelProvider replaces the
    // container's pointer meanwhile; the retried pass reads the pointer afresh.
    const ManagerPointer manager = m_tunnelProvider;
    // The asynchronous callbacks check this guard and do nothing once the container is destroyed;
    // the delegate is then not told either.
    QPointer<TunnelContainer> self(this);

    if (!manager->isEnabled()) {
        logEvent(LogLevel::debug,
                 QStringLiteral("startActivation: Tunnel is disabled. Re-enabling and saving"));
        manager->setEnabled(true);
        // Held weakly so the pending save does not keep the manager alive; the rollback below is
        // skipped if the manager is gone.
        std::weak_ptr<platform::vpn::TunnelProviderManager> weakManager = manager;
        manager->saveToPreferences([self, weakManager, attempt, delegate](std::optional<VpnError> error) {
            if (!self)
                return;
            if (error) {
                if (auto saved = weakManager.lock())
                    saved->setEnabled(false); // the object keeps what the preferences hold
                logEvent(LogLevel::error,
                         QStringLiteral("Error saving tunnel after re-enabling: ") + quoted(*error));
                self->endFailedAttempt(ActivationAttemptError::saveFailed(*error), delegate);
                return;
            }
            logEvent(
                LogLevel::debug,
                QStringLiteral("startActivation: Tunnel saved after re-enabling, invoking startActivation"));
            // A successful save uses up one attempt; configurationUnknown is passed on as the last
            // error in case the count runs out on the next pass.
            self->startActivation(attempt + 1, VpnError::vpn(VpnErrorCode::configurationUnknown), delegate);
        });
        return;
    }

    logEvent(LogLevel::debug, QStringLiteral("startActivation: Starting tunnel"));
    setIsAttemptingActivation(true);
    // An upper-case UUID without braces, sent as the activationAttemptId start option and kept in
    // m_activationAttemptId. A new one is made on every start pass.
    const QString attemptId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_activationAttemptId = attemptId;

    auto* session = manager->connection();
    // A missing session is treated as a configurationInvalid refusal, so it takes the
    // reload-and-retry path below rather than failing at once.
    const std::optional<VpnError> refusal =
        session ? session->startTunnel({{QStringLiteral("activationAttemptId"), attemptId}})
                : std::optional<VpnError>(VpnError::vpn(VpnErrorCode::configurationInvalid));
    // Success here means the start request was accepted; the watchdog and later status refreshes
    // follow what the session does next.
    if (!refusal) {
        logEvent(LogLevel::debug, QStringLiteral("startActivation: Success"));
        if (auto target = delegate.lock())
            target->activationAttemptSucceeded(this);
        return;
    }

    setIsAttemptingActivation(false);
    const VpnError startError = *refusal;
    const std::optional<VpnErrorCode> code = startError.vpnCode();
    // Only these two codes are retried, after reloading preferences; every other refusal ends the
    // attempt.
    if (code == VpnErrorCode::configurationInvalid || code == VpnErrorCode::configurationStale) {
        logEvent(LogLevel::debug,
                 QStringLiteral("startActivation: Will reload tunnel and then try to start it."));
        manager->loadFromPreferences([self, attempt, delegate, startError](std::optional<VpnError> error) {
            if (!self)
                return;
            if (error) {
                logEvent(LogLevel::error,
                         QStringLiteral("startActivation: Error reloading tunnel: ") + quoted(*error));
                self->endFailedAttempt(ActivationAttemptError::reloadFailed(*error), delegate);
                return;
            }
            logEvent(LogLevel::debug,
                     QStringLiteral("startActivation: Tunnel reloaded, invoking startActivation"));
            // The refusal that caused the reload is handed on, so running out of attempts reports
            // it.
            self->startActivation(attempt + 1, startError, delegate);
        });
        return;
    }
    const QString prefix = startError.isVpnError() ? QStringLiteral("Failed to activate tunnel: VPN Error: ")
                                                   : QStringLiteral("Failed to activate tunnel: Error: ");
    logEvent(LogLevel::error, prefix + quoted(startError));
    endFailedAttempt(ActivationAttemptError::startFailed(startError), delegate);
}

void TunnelContainer::startDeactivation() {
    logEvent(LogLevel::debug, QStringLiteral("startDeactivation: Tunnel: ") + m_name);
    if (auto* session = m_tunnelProvider->connection())
        session->stopTunnel();
}

// Any earlier timer is stopped and handed to deleteLater. A fresh repeating timer with the shared
// interval then replaces it, so each arming restarts the full period.
void TunnelContainer::armActivationTimer() {
    if (!m_isAttemptingActivation)
        return;
    if (m_activationTimer) {
        m_activationTimer->stop();
        m_activationTimer->deleteLater();
    }
    m_activationTimer = new QTimer(this);
    m_activationTimer->setInterval(activationTimerInterval());
    connect(m_activationTimer, &QTimer::timeout, this, &TunnelContainer::tick);
    m_activationTimer->start();
}

// Runs every interval while the timer is armed. Invalid, disconnected and connected are settled
// states that end the watchdog, while connecting, reasserting and disconnecting keep it running.
// Either way the status is then refreshed from the system.
void TunnelContainer::tick() {
    const VpnStatus system = systemStatus();
    logEvent(LogLevel::debug,
             QStringLiteral("Status update notification timeout for tunnel '%1'. Tunnel status is "
                            "now '%2'.")
                 .arg(m_name, debugDescription(system)));
    if (system == VpnStatus::invalid || system == VpnStatus::disconnected || system == VpnStatus::connected) {
        if (m_activationTimer) {
            m_activationTimer->stop();
            m_activationTimer->deleteLater();
            // Reset to null so hasActivationTimer reports false and the next arming does not touch
            // the object already queued for deletion.
            m_activationTimer = nullptr;
        }
    }
    refreshStatus();
}

bool TunnelContainer::sendProviderMessage(const QByteArray& message,
                                          std::function<void(std::optional<QByteArray>)> reply) {
    if (m_status == TunnelStatus::inactive)
        return false;
    auto* session = m_tunnelProvider->connection();
    if (!session)
        return false;
    // The caller's callback is moved into this wrapper. Off the main thread, it is moved again
    // into a queued call on the application object and runs there from the event loop.
    auto onMain = [reply = std::move(reply)](std::optional<QByteArray> bytes) mutable {
        // Replies are handled on the main thread, whatever thread the platform answers on.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            reply(std::move(bytes));
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [reply = std::move(reply), bytes = std::move(bytes)]() { reply(bytes); }, Qt::QueuedConnection);
    };
    // True when the session call returns no error.
    return !session->sendProviderMessage(message, std::move(onMain)).has_value();
}

void TunnelContainer::fetchRuntimeConfiguration(std::function<void(ConfigurationPointer)> completion) {
    const ConfigurationPointer stored = storedConfiguration();
    if (m_status == TunnelStatus::inactive || !m_tunnelProvider->connection()) {
        completion(stored);
        return;
    }
    // The completion sits in a shared holder, so the reply callback and the not-sent path below
    // both reach the same object after it was moved.
    auto shared = std::make_shared<std::function<void(ConfigurationPointer)>>(std::move(completion));
    QPointer<TunnelContainer> self(this);
    const bool sent =
        sendProviderMessage(QByteArray(1, '\0'), [self, stored, shared](std::optional<QByteArray> reply) {
            // While the container lives, the stored configuration is read again at reply time, so
            // a save made meanwhile becomes the base; otherwise the copy taken at the call is
            // used.
            const ConfigurationPointer base = self ? self->storedConfiguration() : stored;
            // No reply bytes, a destroyed container, a tunnel that went inactive or no base at
            // all: each returns the base unparsed.
            if (!reply || !self || self->status() == TunnelStatus::inactive || !base) {
                (*shared)(base);
                return;
            }
            (*shared)(runtimeConfigurationFromReply(*reply, base));
        });
    if (!sent)
        (*shared)(stored);
}

void TunnelContainer::fetchRuntimeConfiguration(std::weak_ptr<TunnelDetailTableViewController> view) {
    fetchRuntimeConfiguration([view](ConfigurationPointer configuration) {
        if (!configuration)
            return;
        if (auto target = view.lock())
            target->applyRuntimeConfiguration(configuration);
    });
}
