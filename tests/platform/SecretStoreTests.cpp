#include "SecretStoreContract.h"

#include "platform/ConnectingSecretStore.h"
#include "platform/MemorySecretStore.h"

#include <QSemaphore>
#include <thread>

using namespace platform;

TEST(MemorySecretStore, BehavesAsAGenericPasswordStore) {
    MemorySecretStore store;
    secrettest::expectGenericPasswordBehaviour(store);
    EXPECT_FALSE(store.isPersistent());
}

// The connection is made on another thread while the caller goes on; the first call waits for it,
// and every call reaches the store it made.
TEST(ConnectingSecretStore, ConnectsOffTheCallersThreadAndThenBehavesAsTheStoreItMade) {
    QSemaphore connecting;
    std::thread::id connectedOn;
    std::shared_ptr<MemorySecretStore> made;
    ConnectingSecretStore store([&] {
        connecting.acquire();
        connectedOn = std::this_thread::get_id();
        made = std::make_shared<MemorySecretStore>();
        return made;
    });
    // Still held back: the constructor did not wait for the connection.
    EXPECT_EQ(made, nullptr);
    connecting.release();
    secrettest::expectGenericPasswordBehaviour(store);
    EXPECT_FALSE(store.isPersistent());
    EXPECT_NE(connectedOn, std::this_thread::get_id());
    EXPECT_EQ(&store.connected(), made.get());
    ASSERT_TRUE(store.add(QStringLiteral("s"), QStringLiteral("a"), QByteArray("x")));
    EXPECT_EQ(made->find(QStringLiteral("s"), QStringLiteral("a")), QByteArray("x"));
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
