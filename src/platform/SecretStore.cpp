#include "platform/SecretStore.h"

#include "platform/LibSecretStore.h"
#include "platform/MemorySecretStore.h"
#include "platform/core/SystemLog.h"

#include <mutex>

namespace platform {

namespace {

std::mutex sharedMutex;

std::shared_ptr<SecretStore>& sharedSlot() {
    static std::shared_ptr<SecretStore> slot;
    return slot;
}

} // namespace

SecretStore& SecretStore::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) {
        if (auto store = LibSecretStore::connect()) {
            slot = std::move(store);
        } else {
            // Never a plaintext file: without a Secret Service secrets last for this run only.
            systemLog().write(LogLevel::error,
                              "No Secret Service answers; secrets are kept in memory for this run");
            slot = std::make_shared<MemorySecretStore>();
        }
    }
    return *slot;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(store);
}

} // namespace platform
