/*
 * Puts one record behind a manager and its session: the manager holds a copy of the record and a
 * guarded pointer to the backend, and the session, a child object of the manager, answers status
 * and tunnel calls by asking that backend with the manager's identifier. Preference operations
 * check the backend first and end early through a queued completion when they cannot use it;
 * otherwise they copy the backend's result back into the record through a weak pointer, so a
 * manager released before the reply is simply not updated. Saves and removals are bracketed by
 * beginWrite and endWrite on the backend.
 */
#include "platform/vpn/TunnelProviderManager.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform::vpn {

namespace {

VpnError backendGone() {
    // Reported when the backend has been destroyed before or during a call.
    return VpnError::vpn(VpnErrorCode::configurationUnknown);
}

// Queues the completion of a call that ends before it reaches the backend.
void completeLater(VpnBackend::ErrorCompletion completion, std::optional<VpnError> result) {
    // Queued on the application object, so the completion runs after the calling method has
    // returned rather than inside it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion = std::move(completion), result] { completion(result); },
        Qt::QueuedConnection);
}

} // namespace

TunnelProviderSession::TunnelProviderSession(TunnelProviderManager* manager)
    : QObject(manager), m_manager(manager) {}

VpnStatus TunnelProviderSession::status() const {
    auto* backend = m_manager->backend();
    // An empty identifier is a record never saved, so invalid is answered without asking the
    // backend.
    if (!backend || m_manager->identifier().isEmpty())
        return VpnStatus::invalid;
    return backend->status(m_manager->identifier());
}

std::optional<QDateTime> TunnelProviderSession::connectedDate() const {
    auto* backend = m_manager->backend();
    if (!backend || m_manager->identifier().isEmpty())
        return std::nullopt;
    return backend->connectedDate(m_manager->identifier());
}

std::optional<VpnError> TunnelProviderSession::startTunnel(const QVariantMap& options) {
    auto* backend = m_manager->backend();
    if (!backend)
        return backendGone();
    if (m_manager->identifier().isEmpty())
        return VpnError::vpn(VpnErrorCode::configurationInvalid);
    // The whole record goes to the backend, not just its identifier, so the backend gets the
    // manager's copy of the settings.
    return backend->startTunnel(m_manager->record(), options);
}

void TunnelProviderSession::stopTunnel() {
    auto* backend = m_manager->backend();
    // Without a backend or an identifier there is nothing to stop, and the call does nothing.
    if (backend && !m_manager->identifier().isEmpty())
        backend->stopTunnel(m_manager->identifier());
}

std::optional<VpnError> TunnelProviderSession::sendProviderMessage(const QByteArray& message,
                                                                   VpnBackend::ReplyHandler reply) {
    auto* backend = m_manager->backend();
    if (!backend)
        return backendGone();
    if (m_manager->identifier().isEmpty())
        return VpnError::vpn(VpnErrorCode::configurationInvalid);
    return backend->sendProviderMessage(m_manager->identifier(), message, std::move(reply));
}

TunnelProviderManager::TunnelProviderManager(VpnBackend& backend, VpnManagerRecord record)
    : m_backend(&backend), m_record(std::move(record)), m_session(new TunnelProviderSession(this)) {
    // The session is the receiver context, so the connection ends when the session, and with it
    // the manager, is destroyed.
    connect(&backend, &VpnBackend::statusChanged, m_session, [this](const QString& identifier) {
        // The empty check keeps an unsaved manager from reacting to a status report for an empty
        // identifier.
        if (identifier.isEmpty() || identifier != m_record.identifier)
            return;
        emit m_session->statusDidChange();
        if (auto* backend = m_backend.data())
            emit backend->sessionStatusDidChange(m_session);
    });
}

TunnelProviderManager::~TunnelProviderManager() = default;

TunnelProviderManager::Pointer TunnelProviderManager::make(VpnBackend& backend, VpnManagerRecord record) {
    return Pointer(new TunnelProviderManager(backend, std::move(record)));
}

TunnelProviderManager::Pointer TunnelProviderManager::create(VpnBackend& backend) {
    return make(backend, VpnManagerRecord{});
}

void TunnelProviderManager::loadAllFromPreferences(VpnBackend& backend, ManagersCompletion completion) {
    QPointer<VpnBackend> guard(&backend);
    backend.loadAll([guard, completion = std::move(completion)](VpnResult<QList<VpnManagerRecord>> result) {
        // A backend error is passed on before the guard is looked at; a backend destroyed
        // meanwhile gives configurationUnknown instead of managers.
        if (auto* error = std::get_if<VpnError>(&result)) {
            completion(*error);
            return;
        }
        if (!guard) {
            completion(backendGone());
            return;
        }
        QList<Pointer> managers;
        for (auto& record : std::get<QList<VpnManagerRecord>>(result))
            managers.append(make(*guard, std::move(record)));
        completion(std::move(managers));
    });
}

void TunnelProviderManager::saveToPreferences(ErrorCompletion completion) {
    auto* backend = m_backend.data();
    if (!backend) {
        completeLater(std::move(completion), backendGone());
        return;
    }
    // Only identifier, revision and createdMs are copied back on success; other fields of the
    // manager's record stay as the caller set them.
    std::weak_ptr<TunnelProviderManager> weak = weak_from_this();
    // Every path that reaches backend->save ends with endWrite after the completion has run, on
    // success and failure alike, as long as the backend still exists.
    backend->beginWrite();
    QPointer<VpnBackend> writer(backend);
    backend->save(m_record,
                  [weak, writer, completion = std::move(completion)](VpnResult<VpnManagerRecord> result) {
                      if (auto* error = std::get_if<VpnError>(&result)) {
                          completion(*error);
                      } else {
                          if (auto self = weak.lock()) {
                              const auto& stored = std::get<VpnManagerRecord>(result);
                              self->m_record.identifier = stored.identifier;
                              self->m_record.revision = stored.revision;
                              self->m_record.createdMs = stored.createdMs;
                          }
                          completion(std::nullopt);
                      }
                      if (writer)
                          writer->endWrite();
                  });
}

void TunnelProviderManager::loadFromPreferences(ErrorCompletion completion) {
    auto* backend = m_backend.data();
    if (!backend) {
        completeLater(std::move(completion), backendGone());
        return;
    }
    if (m_record.identifier.isEmpty()) {
        // A manager never saved has nothing to reload: this succeeds without touching the record.
        completeLater(std::move(completion), std::nullopt);
        return;
    }
    std::weak_ptr<TunnelProviderManager> weak = weak_from_this();
    backend->load(m_record.identifier,
                  [weak, completion = std::move(completion)](VpnResult<VpnManagerRecord> result) {
                      if (auto* error = std::get_if<VpnError>(&result)) {
                          completion(*error);
                          return;
                      }
                      if (auto self = weak.lock())
                          self->m_record = std::get<VpnManagerRecord>(std::move(result));
                      completion(std::nullopt);
                  });
}

void TunnelProviderManager::removeFromPreferences(ErrorCompletion completion) {
    auto* backend = m_backend.data();
    if (!backend) {
        completeLater(std::move(completion), backendGone());
        return;
    }
    if (m_record.identifier.isEmpty()) {
        // Removing a never-saved manager fails with configurationInvalid, unlike loading, which
        // succeeds.
        completeLater(std::move(completion), VpnError::vpn(VpnErrorCode::configurationInvalid));
        return;
    }
    backend->beginWrite();
    QPointer<VpnBackend> writer(backend);
    backend->remove(m_record.identifier,
                    [writer, completion = std::move(completion)](std::optional<VpnError> error) {
                        // The manager's record is left as it was, identifier included, after a
                        // successful removal.
                        completion(std::move(error));
                        if (writer)
                            writer->endWrite();
                    });
}

} // namespace platform::vpn
