/*
 * Checks the keychain helpers against an in-memory secret store and in-memory user defaults
 * installed as the shared instances. It covers one password per remembered user, a session token
 * under a fixed account, the deletion helpers, and the three save outcomes kept, thisRunOnly and
 * refused. SetUp installs fresh stores before each test and TearDown clears both shared slots, so
 * every test starts empty. RefusingStore makes add fail a set number of times, which drives the
 * refused paths, and a parameterised suite runs one refusal check over three kinds of save.
 */
#include "panel/AccountKeychain.h"

#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"

#include <gtest/gtest.h>

namespace {

// Stores built with this lifetime make saves report kept; a store built with no lifetime, as in
// the run-only test below, makes the same saves report thisRunOnly.
constexpr auto keyring = platform::MemorySecretStore::Lifetime::standsForKeyring;

class AccountKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = std::make_shared<platform::MemorySecretStore>(keyring);
        // The keychain helpers go through the shared store, so it must be installed before any of
        // them runs; the fixture keeps its own pointer to inspect raw entries.
        platform::SecretStore::setShared(m_store);
        m_defaults = std::make_shared<platform::MemoryUserDefaults>();
        platform::UserDefaults::setStandard(m_defaults);
    }
    void TearDown() override {
        // Clearing both shared slots keeps one test's stores from reaching the next.
        platform::SecretStore::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
    }
    // The remembered user name lives in user defaults under accountUsernameKey, not in the secret
    // store; an invalid QVariant means no name is remembered.
    QVariant rememberedUser() const { return m_defaults->value(QLatin1String(accountUsernameKey)); }

    std::shared_ptr<platform::MemorySecretStore> m_store;
    std::shared_ptr<platform::MemoryUserDefaults> m_defaults;
};

TEST_F(AccountKeychainTest, SavingAnotherUserReplacesThePassword) {
    EXPECT_EQ(keychainSaveCredentials("alice", "first"), KeychainSave::kept);
    // Saving for bob removes alice's password, so only the latest user's secret is kept.
    EXPECT_EQ(keychainSaveCredentials("bob", "second"), KeychainSave::kept);
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadPassword("bob"), QStringLiteral("second"));
    EXPECT_EQ(rememberedUser(), QStringLiteral("bob"));
}

TEST_F(AccountKeychainTest, PasswordIsStoredUnchangedEvenWhenEmpty) {
    EXPECT_EQ(keychainSaveCredentials("alice", ""), KeychainSave::kept);
    // An empty password reads back as an empty string, not nullopt, so a read tells a stored empty
    // password from none at all.
    EXPECT_EQ(keychainReadPassword("alice"), QString());
    EXPECT_EQ(keychainSaveCredentials("alice", QStringLiteral("pässwörd ✓")), KeychainSave::kept);
    EXPECT_EQ(keychainReadPassword("alice"), QStringLiteral("pässwörd ✓"));
    // The raw entry is the password's UTF-8 bytes, stored under accountSecretService with the user
    // name as the account.
    EXPECT_EQ(m_store->find(QLatin1String(accountSecretService), QStringLiteral("alice")),
              QStringLiteral("pässwörd ✓").toUtf8());
}

TEST_F(AccountKeychainTest, EmptyOrAbsentTokenOnlyDeletes) {
    EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("tok-1")), KeychainSave::kept);
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("tok-1"));
    // An empty token deletes the stored one and still reports kept; the nullopt case further down
    // does the same.
    EXPECT_EQ(keychainSaveSessionToken(QString()), KeychainSave::kept);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("tok-2")), KeychainSave::kept);
    EXPECT_EQ(keychainSaveSessionToken(std::nullopt), KeychainSave::kept);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
}

TEST_F(AccountKeychainTest, TokenUnderAnyAccountIsFoundAndReplaced) {
    // A token planted under another account of the session service.
    m_store->add(QLatin1String(sessionSecretService), QStringLiteral("older-account"), "legacy");
    // The read finds a token under any account of the service, not only under
    // sessionSecretAccount.
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("legacy"));
    EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("fresh")), KeychainSave::kept);
    // Saving removes the token under the old account and writes the new one under
    // sessionSecretAccount.
    EXPECT_EQ(m_store->find(QLatin1String(sessionSecretService), QStringLiteral("older-account")),
              std::nullopt);
    EXPECT_EQ(m_store->find(QLatin1String(sessionSecretService), QLatin1String(sessionSecretAccount)),
              "fresh");
}

TEST_F(AccountKeychainTest, InvalidUtf8ReadsAsNothing) {
    // Neither byte sequence is valid UTF-8; both must read back as nullopt rather than as a partly
    // decoded string.
    m_store->add(QLatin1String(accountSecretService), QStringLiteral("alice"), QByteArray("\xff\xfe\x80", 3));
    m_store->add(QLatin1String(sessionSecretService), QLatin1String(sessionSecretAccount),
                 QByteArray("\xc3", 1));
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
}

TEST_F(AccountKeychainTest, DeleteAllKeepsTheUserNameForgetRemovesEverything) {
    EXPECT_EQ(keychainSaveCredentials("alice", "pw"), KeychainSave::kept);
    EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("tok")), KeychainSave::kept);
    // Removes both secrets but leaves the remembered user name in defaults.
    keychainDeleteAll();
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    EXPECT_EQ(rememberedUser(), QStringLiteral("alice"));

    EXPECT_EQ(keychainSaveCredentials("alice", "pw"), KeychainSave::kept);
    EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("tok")), KeychainSave::kept);
    // Unlike keychainDeleteAll, this also removes the user name from defaults.
    keychainForget();
    EXPECT_EQ(keychainReadPassword("alice"), std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    EXPECT_FALSE(rememberedUser().isValid());
}

TEST_F(AccountKeychainTest, DeleteAccountItemsRemovesEveryAccountOfTheService) {
    m_store->add(QLatin1String(accountSecretService), QStringLiteral("a"), "1");
    m_store->add(QLatin1String(accountSecretService), QStringLiteral("b"), "2");
    EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("tok")), KeychainSave::kept);
    // Removes every account under accountSecretService, whatever its name, but no entry of the
    // session service.
    keychainDeleteAccountItems();
    // Asked with no account given, the store must find nothing left under the service.
    EXPECT_EQ(m_store->find(QLatin1String(accountSecretService), std::nullopt), std::nullopt);
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("tok"));
}

// Without a Secret Service the secrets live in memory: they serve this run, and the saves say so.
TEST_F(AccountKeychainTest, WithoutASecretServiceSavesAreForThisRunOnly) {
    // Replaces the fixture's store with one built without the keyring lifetime; saves report
    // thisRunOnly, yet reads succeed within the run.
    platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
    EXPECT_EQ(keychainSaveCredentials("alice", "pw"), KeychainSave::thisRunOnly);
    EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("tok")), KeychainSave::thisRunOnly);
    EXPECT_EQ(keychainReadPassword("alice"), QStringLiteral("pw"));
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("tok"));
}

// A store that refuses the next `refusals` adds, as a locked or busy Secret Service may.
class RefusingStore : public platform::MemorySecretStore {
public:
    RefusingStore() : MemorySecretStore(keyring) {}
    // Adds still to refuse; tests set it only after the saves that must succeed.
    int refusals = 0;
    // Each refused add lowers the count and stores nothing; once the count reaches zero, adds go
    // through to the in-memory store.
    bool add(const QString& service, const QString& account, const QByteArray& secret) override {
        if (refusals > 0) {
            --refusals;
            return false;
        }
        return MemorySecretStore::add(service, account, secret);
    }
};

// One row per save the store refuses: the secret stored before stays readable and the save says it
// failed; the user name is remembered all the same.
struct RefusedSaveRow {
    const char* name;
    // Runs once the store has started refusing.
    std::function<KeychainSave()> save;
    // Reads back the secret that must survive the refused save.
    std::function<std::optional<QString>()> read;
    // The secret expected to survive, as UTF-8 text.
    const char* before;
};

class RefusedSaveTest : public AccountKeychainTest, public ::testing::WithParamInterface<RefusedSaveRow> {};

TEST_P(RefusedSaveTest, KeepsTheEarlierSecretAndReportsTheFailure) {
    const RefusedSaveRow& row = GetParam();
    auto store = std::make_shared<RefusingStore>();
    platform::SecretStore::setShared(store);
    ASSERT_EQ(keychainSaveCredentials("alice", "old"), KeychainSave::kept);
    ASSERT_EQ(keychainSaveSessionToken(QStringLiteral("tok-old")), KeychainSave::kept);
    // Set only after both earlier saves, so exactly the row's save meets the refusal.
    store->refusals = 1;

    EXPECT_EQ(row.save(), KeychainSave::refused);
    EXPECT_EQ(row.read(), QString::fromUtf8(row.before));
    // Even for the otherUser row, whose save is refused, nothing becomes readable for bob.
    EXPECT_EQ(keychainReadPassword("bob"), std::nullopt);
}

// Each instance takes its test name from the row's name field.
INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedSaveTest,
    ::testing::Values(RefusedSaveRow{"sameUser", [] { return keychainSaveCredentials("alice", "new"); },
                                     [] { return keychainReadPassword("alice"); }, "old"},
                      RefusedSaveRow{"otherUser", [] { return keychainSaveCredentials("bob", "new"); },
                                     [] { return keychainReadPassword("alice"); }, "old"},
                      RefusedSaveRow{"sessionToken",
                                     [] { return keychainSaveSessionToken(QStringLiteral("tok-new")); },
                                     [] { return keychainReadSessionToken(); }, "tok-old"}),
    [](const auto& info) { return std::string(info.param.name); });

// A sign-in with the same password, or a reply with the same token, has nothing to replace.
TEST_F(AccountKeychainTest, SavingTheSameSecretAgainLeavesItInPlace) {
    auto store = std::make_shared<RefusingStore>();
    platform::SecretStore::setShared(store);
    ASSERT_EQ(keychainSaveCredentials("alice", "pw"), KeychainSave::kept);
    ASSERT_EQ(keychainSaveSessionToken(QStringLiteral("tok")), KeychainSave::kept);
    // Two refusals would fail both saves if either wrote anything; both still report kept, which
    // shows that an unchanged secret is not written again.
    store->refusals = 2;
    EXPECT_EQ(keychainSaveCredentials("alice", "pw"), KeychainSave::kept);
    EXPECT_EQ(keychainSaveSessionToken(QStringLiteral("tok")), KeychainSave::kept);
    EXPECT_EQ(keychainReadPassword("alice"), QStringLiteral("pw"));
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("tok"));
}

TEST_F(AccountKeychainTest, RefusedPasswordStillRemembersTheUser) {
    auto store = std::make_shared<RefusingStore>();
    platform::SecretStore::setShared(store);
    store->refusals = 1;
    // The password add is refused, yet the user name is written to defaults.
    EXPECT_EQ(keychainSaveCredentials("bob", "new"), KeychainSave::refused);
    EXPECT_EQ(rememberedUser(), QStringLiteral("bob"));
}

} // namespace
