#include "SecretStoreContract.h"

#include "platform/MemorySecretStore.h"

using namespace platform;

TEST(MemorySecretStore, BehavesAsAGenericPasswordStore) {
    MemorySecretStore store;
    secrettest::expectGenericPasswordBehaviour(store);
    EXPECT_FALSE(store.isPersistent());
}

TEST(SecretStoreShared, AnInstalledStoreIsUsedUntilItIsReplaced) {
    auto installed = std::make_shared<MemorySecretStore>();
    SecretStore::setShared(installed);
    EXPECT_EQ(&SecretStore::shared(), installed.get());
    ASSERT_TRUE(SecretStore::shared().add(QStringLiteral("s"), QStringLiteral("a"), QByteArray("x")));
    EXPECT_EQ(installed->find(QStringLiteral("s"), std::nullopt), QByteArray("x"));
    SecretStore::setShared(nullptr);
}

TEST(SecretStoreShared, WithoutASessionBusSecretsStayInMemory) {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus is present; the private-bus test covers the Secret Service";
    SecretStore::setShared(nullptr);
    EXPECT_FALSE(SecretStore::shared().isPersistent());
    SecretStore::setShared(nullptr);
}
