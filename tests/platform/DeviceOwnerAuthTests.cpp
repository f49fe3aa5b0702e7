#include "common/EventLoopWait.h"
#include "platform/DeviceOwnerAuth.h"
#include "platform/WifiInfo.h"

#include <gtest/gtest.h>
#include <optional>

using platform::DeviceOwnerAuth;
using platform::PamDeviceOwnerAuth;
using testsupport::waitUntil;

namespace {

// An account that does not exist: PAM refuses it with any password, and no test touches a real one.
const QString kNoSuchUser = QStringLiteral("vk-no-such-user-7f3a");

struct PromptLog {
    QStringList reasons;
    std::optional<QByteArray> answer;
};

PamDeviceOwnerAuth::PasswordPrompt recordingPrompt(std::shared_ptr<PromptLog> log) {
    return [log](const QString& reason, std::function<void(std::optional<QByteArray>)> done) {
        log->reasons.append(reason);
        done(log->answer);
    };
}

std::optional<DeviceOwnerAuth::Outcome> authenticate(DeviceOwnerAuth& auth, const QString& reason) {
    std::optional<DeviceOwnerAuth::Outcome> outcome;
    auth.authenticate(reason, [&](DeviceOwnerAuth::Outcome o) { outcome = o; });
    EXPECT_FALSE(outcome.has_value()); // always later, on the main thread
    EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    return outcome;
}

} // namespace

TEST(DeviceOwnerAuthTest, RefusedPasswordOrCancelRunsNothing) {
    auto log = std::make_shared<PromptLog>();
    PamDeviceOwnerAuth auth(recordingPrompt(log), QStringLiteral("login"), kNoSuchUser);
    log->answer = QByteArray("not the password");
    EXPECT_EQ(authenticate(auth, QStringLiteral("view keys")), DeviceOwnerAuth::Outcome::refused);
    log->answer.reset();
    EXPECT_EQ(authenticate(auth, QStringLiteral("export keys")), DeviceOwnerAuth::Outcome::refused);
    // The prompt comes only after the account turned out to need a password.
    EXPECT_EQ(log->reasons, (QStringList{QStringLiteral("view keys"), QStringLiteral("export keys")}));
}

TEST(DeviceOwnerAuthTest, UnknownServiceOrMissingPromptRefuses) {
    EXPECT_FALSE(PamDeviceOwnerAuth::checkPassword("", "root", "x"));
    EXPECT_FALSE(PamDeviceOwnerAuth::checkPassword("login", kNoSuchUser.toUtf8(), QByteArray("a\0b", 3)));
    PamDeviceOwnerAuth auth({}, QStringLiteral("login"), kNoSuchUser);
    EXPECT_EQ(authenticate(auth, QStringLiteral("r")), DeviceOwnerAuth::Outcome::refused);
}

// A shared buffer is detached before the wipe, so another holder keeps its bytes: the owner check
// moves its only copy in.
TEST(DeviceOwnerAuthTest, WipeTouchesOnlyItsOwnCopy) {
    QByteArray secret("hunter2");
    QByteArray other = secret;
    platform::wipeBytes(secret);
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_EQ(other, QByteArray("hunter2"));
}

TEST(DeviceOwnerAuthTest, ScriptedAnswersInOrderThenRefuses) {
    platform::ScriptedDeviceOwnerAuth auth;
    auth.queueOutcome(DeviceOwnerAuth::Outcome::noPassword);
    EXPECT_EQ(authenticate(auth, QStringLiteral("a")), DeviceOwnerAuth::Outcome::noPassword);
    EXPECT_EQ(authenticate(auth, QStringLiteral("b")), DeviceOwnerAuth::Outcome::refused);
    EXPECT_EQ(auth.reasons(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(WifiInfoTest, FixedNamesAreGivenBack) {
    platform::FixedWifiInfo wifi({QStringLiteral("Home")});
    EXPECT_EQ(wifi.currentSSIDs(), QStringList{QStringLiteral("Home")});
    EXPECT_TRUE(platform::FixedWifiInfo().currentSSIDs().isEmpty());
}
