/*
 * Runs the Linux Secret Service store against a real gnome-keyring in a throwaway session. The
 * outer test re-runs this same program through testsupport::runInPrivateSession. It sets a marker
 * variable, a filter that selects the LibSecretStoreInSession tests, and a shell prefix that
 * unlocks a fresh keyring before it execs the rest of its arguments. It then judges the child by
 * its exit code and output. The inner tests skip unless the marker is set, so in an ordinary run
 * only the outer test does any work. Missing tools, or a keyring that will not start, become skips
 * rather than failures.
 */
#include "PrivateSessionBus.h"
#include "SecretStoreContract.h"

#include "platform/LibSecretStore.h"
#include "platform/core/Random.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace platform;

namespace {

// The child process sees this variable; its presence alone marks code running inside the private
// session.
constexpr auto secretServiceSessionMarker = "VEKTAMOR_SECRET_SERVICE_SESSION";

bool insideSecretServiceSession() {
    return qEnvironmentVariableIsSet(secretServiceSessionMarker);
}

} // namespace

// Starts a private session bus with an unlocked keyring in a temporary home, runs the
// LibSecretStoreInSession tests there, and reports their outcome. Never touches the user's
// own keyring.
TEST(LibSecretStoreIntegration, RunsAgainstARealSecretService) {
    // Without this guard, the child would start yet another private session of its own.
    if (insideSecretServiceSession())
        GTEST_SKIP() << "already inside the private session";
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (keyringDaemon.isEmpty())
        GTEST_SKIP() << "gnome-keyring-daemon is not installed; no Secret Service to test against";

    // QTemporaryDir removes this home, and the keyring files written into it, when the test ends.
    QTemporaryDir home(QStringLiteral("/tmp/vksecret-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    // A random 16-byte password, hex-encoded to 32 characters, unlocks the new keyring. It travels
    // in the environment and is piped to the daemon's standard input, so it never appears on a
    // command line.
    unsigned char bytes[16];
    ASSERT_TRUE(platform::randomBytes(bytes, sizeof(bytes)));
    const QString keyringPassword =
        QString::fromLatin1(QByteArray(reinterpret_cast<char*>(bytes), 16).toHex());

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VEKTAMOR_TEST_KEYRING_PASSWORD"), keyringPassword);
    // Sanitizer builds: libsecret itself leaks a few bytes per item proxy it creates.
    QFile suppressions(home.path() + "/lsan.supp");
    ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
    suppressions.write("leak:secret_item_new_for_dbus_path\n");
    suppressions.close();
    // Any sanitizer options already set are kept, and the new ones are appended after a colon, the
    // separator the sanitizers use.
    QString lsan = qEnvironmentVariable("LSAN_OPTIONS");
    if (!lsan.isEmpty())
        lsan += QLatin1Char(':');
    environment.insert(QStringLiteral("LSAN_OPTIONS"), lsan + "suppressions=" + suppressions.fileName());
    // Full stacks, so the suppression can see through glib's own frames.
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan + "fast_unwind_on_malloc=0");

    const auto outcome = testsupport::runInPrivateSession(
        home, secretServiceSessionMarker, QStringLiteral("LibSecretStoreInSession.*"), environment,
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral(
             "printf '%s' \"$VEKTAMOR_TEST_KEYRING_PASSWORD\" | \"$0\" --unlock --components=secrets "
             ">/dev/null 2>&1 || exit 77; unset VEKTAMOR_TEST_KEYRING_PASSWORD; exec \"$@\""),
         keyringDaemon});
    // An empty outcome is taken to mean dbus-run-session is missing.
    if (!outcome)
        GTEST_SKIP() << "dbus-run-session is not installed; no Secret Service to test against";
    ASSERT_TRUE(outcome->finished) << "the private session did not finish";
    const QString& output = outcome->output;
    if (outcome->exitCode == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not start a keyring in a private session";
    // If the inner tests skipped without any failing, no Secret Service answered, and the outer
    // test skips too.
    if (output.contains(QStringLiteral("[  SKIPPED ]")) && !output.contains(QStringLiteral("[  FAILED  ]")))
        GTEST_SKIP() << "no Secret Service answered inside the private session:\n" << output.toStdString();
    EXPECT_EQ(outcome->exitStatus, QProcess::NormalExit);
    EXPECT_EQ(outcome->exitCode, 0) << output.toStdString();
    // Four is the number of LibSecretStoreInSession tests in this file; adding or removing one
    // means changing this count.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 4 tests"))) << output.toStdString();
}

TEST(LibSecretStoreInSession, BehavesAsAGenericPasswordStore) {
    if (!insideSecretServiceSession())
        GTEST_SKIP() << "runs inside the private session that LibSecretStoreIntegration starts";
    auto store = LibSecretStore::connect();
    if (!store)
        GTEST_SKIP() << "no Secret Service answered";
    // A Secret Service store reports itself persistent, unlike the memory store.
    EXPECT_TRUE(store->isPersistent());
    secrettest::expectGenericPasswordBehaviour(*store);
}

TEST(LibSecretStoreInSession, ItemsOutliveTheStoreObjectAndAreNotWrittenInTheClear) {
    if (!insideSecretServiceSession())
        GTEST_SKIP() << "runs inside the private session that LibSecretStoreIntegration starts";
    const QString service = QStringLiteral("com.vektamor.test.persist");
    const QByteArray secret("plaintext-probe-4f1d9c");
    QByteArray reference;
    {
        auto store = LibSecretStore::connect();
        if (!store)
            GTEST_SKIP() << "no Secret Service answered";
        ASSERT_TRUE(store->removeAll(service, std::nullopt));
        ASSERT_TRUE(store->add(service, QStringLiteral("user"), secret));
        // QList::value(0) yields an empty array when no reference is listed, and the next line
        // turns that into a failure.
        reference = store->references(service)->value(0);
        ASSERT_FALSE(reference.isEmpty());
    }
    auto again = LibSecretStore::connect();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->findByReference(reference), secret);
    EXPECT_EQ(again->find(service, QStringLiteral("user")), secret);

    // Every file under the scratch data folder, the keyring files among them, is scanned for the
    // probe bytes.
    QDirIterator files(qEnvironmentVariable("XDG_DATA_HOME"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(secret)) << file.fileName().toStdString();
    }
    EXPECT_TRUE(again->removeAll(service, std::nullopt));
}

// The program connects while Qt starts, on a thread of its own, and uses the store on the main
// thread from then on.
TEST(LibSecretStoreInSession, ConnectedOnAnotherThreadServesThisOne) {
    if (!insideSecretServiceSession())
        GTEST_SKIP() << "runs inside the private session that LibSecretStoreIntegration starts";
    const std::shared_ptr<SecretStore> store = SecretStore::connectDefaultInBackground();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->isPersistent());
    const QString service = QStringLiteral("com.vektamor.test.thread");
    ASSERT_TRUE(store->removeAll(service, std::nullopt));
    ASSERT_TRUE(store->add(service, QStringLiteral("user"), QByteArray("from-main")));
    EXPECT_EQ(store->find(service, QStringLiteral("user")), QByteArray("from-main"));
    EXPECT_TRUE(store->removeAll(service, std::nullopt));
}

TEST(LibSecretStoreInSession, SharedStoreIsTheSecretService) {
    if (!insideSecretServiceSession())
        GTEST_SKIP() << "runs inside the private session that LibSecretStoreIntegration starts";
    // Passing null drops any installed store, so shared() falls back to its default, which inside
    // this session is persistent. The second reset leaves no store behind for later tests.
    SecretStore::setShared(nullptr);
    EXPECT_TRUE(SecretStore::shared().isPersistent());
    SecretStore::setShared(nullptr);
}
