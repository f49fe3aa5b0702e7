#include "panel/AccountKeychain.h"

#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

namespace {

class AccountKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = std::make_shared<platform::MemorySecretStore>();
        platform::SecretStore::setShared(m_store);
        m_defaults = std::make_shared<platform::MemoryUserDefaults>();
        platform::UserDefaults::setStandard(m_defaults);
    }
    void TearDown() override {
        platform::SecretStore::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
    }
    QVariant rememberedUser() const { return m_defaults->value(QLatin1String(accountUsernameKey)); }

    std::shared_ptr<platform::MemorySecretStore> m_store;
    std::shared_ptr<platform::MemoryUserDefaults> m_defaults;
};

TEST_F(AccountKeychainTest, SavingAnotherUserReplacesThePassword) {
    keychainSaveCredentials("alice", "first");
    keychainSaveCredentials("bob", "second");
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadPassword("bob"), QStringLiteral("second"));
    EXPECT_EQ(rememberedUser(), QStringLiteral("bob"));
}

TEST_F(AccountKeychainTest, PasswordIsStoredUnchangedEvenWhenEmpty) {
    keychainSaveCredentials("alice", "");
    EXPECT_EQ(keychainReadPassword("alice"), QString());
    keychainSaveCredentials("alice", QStringLiteral("pässwörd ✓"));
    EXPECT_EQ(keychainReadPassword("alice"), QStringLiteral("pässwörd ✓"));
    EXPECT_EQ(m_store->find(QLatin1String(accountSecretService), QStringLiteral("alice")),
              QStringLiteral("pässwörd ✓").toUtf8());
}

TEST_F(AccountKeychainTest, EmptyOrAbsentTokenOnlyDeletes) {
    keychainSaveSessionToken(QStringLiteral("tok-1"));
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("tok-1"));
    keychainSaveSessionToken(QString());
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    keychainSaveSessionToken(QStringLiteral("tok-2"));
    keychainSaveSessionToken(std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
}

TEST_F(AccountKeychainTest, TokenUnderAnyAccountIsFoundAndReplaced) {
    m_store->add(QLatin1String(sessionSecretService), QStringLiteral("older-account"), "legacy");
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("legacy"));
    keychainSaveSessionToken(QStringLiteral("fresh"));
    EXPECT_EQ(m_store->find(QLatin1String(sessionSecretService), QStringLiteral("older-account")),
              std::nullopt);
    EXPECT_EQ(m_store->find(QLatin1String(sessionSecretService), QLatin1String(sessionSecretAccount)),
              "fresh");
}

TEST_F(AccountKeychainTest, InvalidUtf8ReadsAsNothing) {
    m_store->add(QLatin1String(accountSecretService), QStringLiteral("alice"), QByteArray("\xff\xfe\x80", 3));
    m_store->add(QLatin1String(sessionSecretService), QLatin1String(sessionSecretAccount),
                 QByteArray("\xc3", 1));
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
}

TEST_F(AccountKeychainTest, DeleteAllKeepsTheUserNameForgetRemovesEverything) {
    keychainSaveCredentials("alice", "pw");
    keychainSaveSessionToken(QStringLiteral("tok"));
    keychainDeleteAll();
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    EXPECT_EQ(rememberedUser(), QStringLiteral("alice"));

    keychainSaveCredentials("alice", "pw");
    keychainSaveSessionToken(QStringLiteral("tok"));
    keychainForget();
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    EXPECT_FALSE(rememberedUser().isValid());
}

TEST_F(AccountKeychainTest, DeleteAccountItemsRemovesEveryAccountOfTheService) {
    m_store->add(QLatin1String(accountSecretService), QStringLiteral("a"), "1");
    m_store->add(QLatin1String(accountSecretService), QStringLiteral("b"), "2");
    keychainSaveSessionToken(QStringLiteral("tok"));
    keychainDeleteAccountItems();
    EXPECT_EQ(m_store->find(QLatin1String(accountSecretService), std::nullopt), std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("tok"));
}

// A store that refuses every add: the user name is still remembered, nothing is kept elsewhere.
class RefusingStore : public platform::MemorySecretStore {
public:
    bool refuse = false;
    bool add(const QString& service, const QString& account, const QByteArray& secret) override {
        return !refuse && MemorySecretStore::add(service, account, secret);
    }
};

TEST_F(AccountKeychainTest, FailedAddLeavesNoItemButRemembersTheUser) {
    auto store = std::make_shared<RefusingStore>();
    platform::SecretStore::setShared(store);
    keychainSaveCredentials("alice", "old");
    store->refuse = true;
    keychainSaveCredentials("bob", "new");
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadPassword("bob"), std::nullopt);
    EXPECT_EQ(rememberedUser(), QStringLiteral("bob"));
}

} // namespace
