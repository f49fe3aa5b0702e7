/*
 * Chooses the process's secret store: a libsecret connection when one is made, otherwise an
 * in-memory store with an error in the system log. connectDefault is also the factory that
 * SharedInstance uses for the shared store.
 */
#include "platform/SecretStore.h"

#include "platform/LibSecretStore.h"
#include "platform/MemorySecretStore.h"
#include "platform/PendingSecretStore.h"
#include "platform/core/SharedInstance.h"
#include "platform/core/SystemLog.h"

namespace platform {

std::shared_ptr<SecretStore> SecretStore::connectDefault() {
    if (auto store = LibSecretStore::connect())
        return store;
    // Never a plaintext file: without a Secret Service secrets last for this run only.
    systemLog().write(LogLevel::error, "No Secret Service answers; secrets are kept in memory for this run");
    return std::make_shared<MemorySecretStore>();
}

std::shared_ptr<SecretStore> SecretStore::connectDefaultInBackground() {
    // The connection starts on its own thread at once, and its future is handed to the
    // PendingSecretStore that stands in for the store.
    return std::make_shared<PendingSecretStore>(std::async(std::launch::async, &SecretStore::connectDefault));
}

namespace {

SharedInstance<SecretStore>& secretStoreHolder() {
    // The holder is created on first use, and connectDefault runs only when the holder needs its
    // default store.
    static SharedInstance<SecretStore>& instance =
        SharedInstance<SecretStore>::forProcess(&SecretStore::connectDefault);
    return instance;
}

} // namespace

SecretStore& SecretStore::shared() {
    return secretStoreHolder().get();
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store) {
    secretStoreHolder().replace(std::move(store));
}

} // namespace platform
