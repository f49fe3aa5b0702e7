// The actions of the screens. What they start runs the store's own operation as a store task:
// the operations watch the session's stop themselves, and the task's own stop keeps a task that
// was cancelled before its turn from starting. What they write goes through the field's setter,
// so the field's hook runs as for the store's own changes.
#include "app/VektamorStore.h"

namespace {

// The body of a task that runs one store operation, if the store is still there.
template <typename Operation> TaskBody storeOperation(QPointer<VektamorStore> store, Operation operation) {
    return [store, operation = std::move(operation)](std::stop_token stop) -> QCoro::Task<void> {
        if (!store)
            co_return;
        QCoro::Task<void> work = operation(*store, std::move(stop));
        co_await std::move(work);
    };
}

} // namespace

TaskPointer VektamorStore::requestSignIn(QString username, QString password) {
    return startTask(storeOperation(this, [username, password](VektamorStore& store, std::stop_token) {
        return store.signIn(username, password);
    }));
}

TaskPointer VektamorStore::requestSync() {
    return startTask(
        storeOperation(this, [](VektamorStore& store, std::stop_token) { return store.syncAccount(false); }));
}

TaskPointer VektamorStore::requestSignOut() {
    return spawn(storeOperation(this, [](VektamorStore& store, std::stop_token) { return store.signOut(); }));
}

TaskPointer VektamorStore::requestToggleConnection() {
    return startTask(
        storeOperation(this, [](VektamorStore& store, std::stop_token) { return store.toggleConnection(); }));
}

TaskPointer VektamorStore::requestSelectNode(std::optional<QString> nodeId) {
    return startTask(storeOperation(
        this, [nodeId](VektamorStore& store, std::stop_token) { return store.selectNode(nodeId); }));
}

TaskPointer VektamorStore::requestNodes() {
    return startTask(
        storeOperation(this, [](VektamorStore& store, std::stop_token) { return store.refreshNodes(); }));
}

TaskPointer VektamorStore::requestConnectionMode(QString mode) {
    return startTask(storeOperation(
        this, [mode](VektamorStore& store, std::stop_token) { return store.setConnectionMode(mode); }));
}

TaskPointer VektamorStore::requestOrderless(bool enabled, std::optional<QString> country) {
    return startTask(storeOperation(this, [enabled, country](VektamorStore& store, std::stop_token) {
        return store.setOrderless(enabled, country);
    }));
}

TaskPointer VektamorStore::requestInbox(bool markAll, QStringList eventIds) {
    return startTask(storeOperation(this, [markAll, eventIds](VektamorStore& store, std::stop_token) {
        return store.loadInbox(markAll, eventIds);
    }));
}

TaskPointer VektamorStore::requestDevices() {
    return startTask(
        storeOperation(this, [](VektamorStore& store, std::stop_token) { return store.loadDevices(); }));
}

TaskPointer VektamorStore::requestRevokeDevice(VektamorDeviceSession session) {
    return startTask(storeOperation(
        this, [session](VektamorStore& store, std::stop_token) { return store.revokeDevice(session); }));
}

TaskPointer VektamorStore::requestReleases() {
    return startTask(
        storeOperation(this, [](VektamorStore& store, std::stop_token) { return store.loadReleases(); }));
}

TaskPointer VektamorStore::requestDiagnosticsReport(QStringList results,
                                                    std::function<void(std::optional<QString>)> done) {
    QPointer<VektamorStore> self(this);
    return startTask([self, results, done](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<std::optional<QString>> sending = self->sendDiagnostics(results);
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
