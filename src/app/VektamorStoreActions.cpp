// The actions of the screens. What they start runs the store's own operation as a store task,
// under a stop that either the task's handle or the session's end requests: a screen that cancels
// its handle ends the request's waits as the session's end does. What they write goes through the
// field's setter, so the field's hook runs as for the store's own changes.
#include "app/VektamorStore.h"

namespace {

// The body of a task that runs one store operation, if the store is still there, under the stop
// of the task and of the session it was asked in.
template <typename Operation>
TaskBody storeOperation(QPointer<VektamorStore> store, std::stop_token session, Operation operation) {
    return [store, session = std::move(session),
            operation = std::move(operation)](std::stop_token taskStop) -> QCoro::Task<void> {
        if (!store)
            co_return;
        const EitherStop stop(taskStop, session);
        // Some operations give a result (a sync says whether the tunnel's record was saved); a
        // screen's request has no use for it.
        auto work = operation(*store, stop.token());
        co_await std::move(work);
    };
}

} // namespace

TaskPointer VektamorStore::requestSignIn(QString username, QString password) {
    return startTask(
        storeOperation(this, sessionStop(), [username, password](VektamorStore& store, std::stop_token stop) {
            return store.signInIn(username, password, std::move(stop));
        }));
}

TaskPointer VektamorStore::requestSync() {
    return startTask(storeOperation(this, sessionStop(), [](VektamorStore& store, std::stop_token stop) {
        return store.syncAccountIn(false, std::move(stop));
    }));
}

TaskPointer VektamorStore::requestSignOut() {
    return spawn(storeOperation(this, std::stop_token(),
                                [](VektamorStore& store, std::stop_token) { return store.signOut(); }));
}

TaskPointer VektamorStore::requestToggleConnection() {
    return startTask(storeOperation(this, sessionStop(), [](VektamorStore& store, std::stop_token stop) {
        return store.toggleConnectionIn(std::move(stop));
    }));
}

TaskPointer VektamorStore::requestSelectNode(std::optional<QString> nodeId) {
    return startTask(
        storeOperation(this, sessionStop(), [nodeId](VektamorStore& store, std::stop_token stop) {
            return store.selectNodeIn(nodeId, std::move(stop));
        }));
}

TaskPointer VektamorStore::requestNodes() {
    return startTask(storeOperation(this, sessionStop(), [](VektamorStore& store, std::stop_token stop) {
        return store.refreshNodesIn(std::move(stop));
    }));
}

TaskPointer VektamorStore::requestConnectionMode(QString mode) {
    return startTask(storeOperation(this, sessionStop(), [mode](VektamorStore& store, std::stop_token stop) {
        return store.setConnectionModeIn(mode, std::move(stop));
    }));
}

TaskPointer VektamorStore::requestOrderless(bool enabled, std::optional<QString> country) {
    return startTask(
        storeOperation(this, sessionStop(), [enabled, country](VektamorStore& store, std::stop_token stop) {
            return store.setOrderlessIn(enabled, country, std::move(stop));
        }));
}

TaskPointer VektamorStore::requestInbox(bool markAll, QStringList eventIds) {
    return startTask(
        storeOperation(this, sessionStop(), [markAll, eventIds](VektamorStore& store, std::stop_token stop) {
            return store.loadInboxIn(markAll, eventIds, std::move(stop));
        }));
}

TaskPointer VektamorStore::requestDevices() {
    return startTask(storeOperation(this, sessionStop(), [](VektamorStore& store, std::stop_token stop) {
        return store.loadDevicesIn(std::move(stop));
    }));
}

TaskPointer VektamorStore::requestRevokeDevice(VektamorDeviceSession session) {
    return startTask(
        storeOperation(this, sessionStop(), [session](VektamorStore& store, std::stop_token stop) {
            return store.revokeDeviceIn(session, std::move(stop));
        }));
}

TaskPointer VektamorStore::requestReleases() {
    return startTask(storeOperation(this, sessionStop(), [](VektamorStore& store, std::stop_token stop) {
        return store.loadReleasesIn(std::move(stop));
    }));
}

TaskPointer VektamorStore::requestDiagnosticsReport(QStringList results,
                                                    std::function<void(std::optional<QString>)> done) {
    QPointer<VektamorStore> self(this);
    return startTask(
        [self, session = sessionStop(), results, done](std::stop_token taskStop) -> QCoro::Task<void> {
            if (!self)
                co_return;
            const EitherStop stop(taskStop, session);
            QCoro::Task<std::optional<QString>> sending = self->sendDiagnosticsIn(results, stop.token());
            const std::optional<QString> failure = co_await std::move(sending);
            if (self && done)
                done(failure);
        });
}

void VektamorStore::dismissError() {
    setErrorMessage(std::nullopt);
}

void VektamorStore::chooseRememberMe(bool on) {
    setRememberMe(on);
}

void VektamorStore::dismissSheet() {
    setSheet(std::nullopt);
}

void VektamorStore::chooseKillSwitch(bool on) {
    setKillSwitch(on);
}

void VektamorStore::chooseHttpsTransport(bool on) {
    setHttpsTransport(on);
}

void VektamorStore::chooseDisconnectAlert(bool on) {
    setDisconnectAlert(on);
}

void VektamorStore::chooseOpenAtLogin(bool on) {
    setOpenAtLogin(on);
}

void VektamorStore::choosePelorinRouting(bool on) {
    setPelorinRouting(on);
}

void VektamorStore::chooseLanguage(VektamorLanguage language) {
    setLanguage(language);
}

void VektamorStore::chooseOrderlessCountry(QString code) {
    setOrderlessCountry(std::move(code));
}

void VektamorStore::clearBypassList() {
    editBypassList({});
}
