#include "common/EventLoopWait.h"
#include "platform/DeviceOwnerAuth.h"
#include "platform/WifiInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

namespace {

// PAM services of the test's own, read through pam_start_confdir from a private folder: the
// machine's accounts and its own PAM stack are never asked.
//  - "vk-counted": the password must be "right horse"; every refusal is counted, and after three
//    the account is locked, as pam_faillock with deny=3 does. A script run by pam_exec writes one
//    line per authentication to the log: the password PAM handed it ("(empty)" for none) and the
//    answer.
//  - "vk-open": any password, the empty one included, is accepted.
class PrivatePamStack {
public:
    PrivatePamStack() {
        const QString check = m_folder.filePath(QStringLiteral("check"));
        writeFile(check, QStringLiteral("#!/bin/sh\n"
                                        "PATH=/usr/bin:/bin\n"
                                        "pw=$(tr -d '\\000')\n"
                                        "fails=$(cat '%1' 2>/dev/null || echo 0)\n"
                                        "seen=\"$pw\"; [ -z \"$pw\" ] && seen='(empty)'\n"
                                        "if [ \"$fails\" -lt 3 ] && [ \"$pw\" = 'right horse' ]; then\n"
                                        "    echo \"$seen ok\" >> '%2'; exit 0\n"
                                        "fi\n"
                                        "echo $((fails + 1)) > '%1'\n"
                                        "echo \"$seen refused\" >> '%2'\n"
                                        "exit 1\n")
                             .arg(m_folder.filePath(QStringLiteral("failures")), logPath()));
        QFile::setPermissions(check, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(m_folder.filePath(QStringLiteral("vk-counted")),
                  QStringLiteral("auth required pam_exec.so expose_authtok quiet %1\n"
                                 "account required pam_permit.so\n")
                      .arg(check));
        writeFile(m_folder.filePath(QStringLiteral("vk-open")),
                  QStringLiteral("auth required pam_permit.so\naccount required pam_permit.so\n"));
    }

    QString folder() const { return m_folder.path(); }
    // What PAM was called with, in order.
    QStringList calls() const {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString logPath() const { return m_folder.filePath(QStringLiteral("log")); }
    static void writeFile(const QString& path, const QString& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QTemporaryDir m_folder;
};

// A prompt that answers each question with the next scripted answer (nothing: cancelled).
struct ScriptedPrompt {
    QList<std::optional<QByteArray>> answers;
    QStringList reasons;

    PamDeviceOwnerAuth::PasswordPrompt prompt() {
        return [this](const QString& reason, std::function<void(std::optional<QByteArray>)> done) {
            reasons.append(reason);
            done(answers.isEmpty() ? std::nullopt : answers.takeFirst());
        };
    }
};

} // namespace

TEST(DeviceOwnerAuthTest, PamSeesOnlyWhatTheUserTyped) {
    PrivatePamStack pam;
    ScriptedPrompt user;
    user.answers = {QByteArray("wrong horse"), std::nullopt, QByteArray(), QByteArray("right horse")};
    PamDeviceOwnerAuth auth(user.prompt(), QStringLiteral("vk-counted"), QStringLiteral("vk-test-owner"),
                            pam.folder());
    // A typo, a cancel and an empty answer cost one counted failure, not a locked account.
    EXPECT_EQ(authenticate(auth, QStringLiteral("view keys")), DeviceOwnerAuth::Outcome::refused);
    EXPECT_EQ(authenticate(auth, QStringLiteral("view keys")), DeviceOwnerAuth::Outcome::refused);
    EXPECT_EQ(authenticate(auth, QStringLiteral("view keys")), DeviceOwnerAuth::Outcome::refused);
    EXPECT_EQ(authenticate(auth, QStringLiteral("export keys")), DeviceOwnerAuth::Outcome::authenticated);
    EXPECT_EQ(pam.calls(),
              (QStringList{QStringLiteral("wrong horse refused"), QStringLiteral("right horse ok")}));
    EXPECT_EQ(user.reasons, (QStringList{QStringLiteral("view keys"), QStringLiteral("view keys"),
                                         QStringLiteral("view keys"), QStringLiteral("export keys")}));
}

// Whether an account has no password cannot be learnt without trying one, so even an account
// that would open with an empty password is asked, and a cancel there runs nothing.
TEST(DeviceOwnerAuthTest, AnAccountThatWouldTakeAnyPasswordIsStillAsked) {
    PrivatePamStack pam;
    ScriptedPrompt user;
    user.answers = {std::nullopt, QByteArray("anything")};
    PamDeviceOwnerAuth auth(user.prompt(), QStringLiteral("vk-open"), QStringLiteral("vk-test-owner"),
                            pam.folder());
    EXPECT_EQ(authenticate(auth, QStringLiteral("r")), DeviceOwnerAuth::Outcome::refused);
    EXPECT_EQ(authenticate(auth, QStringLiteral("r")), DeviceOwnerAuth::Outcome::authenticated);
    EXPECT_EQ(user.reasons.size(), 2);
}

TEST(DeviceOwnerAuthTest, RefusedPasswordOrCancelRunsNothing) {
    PrivatePamStack pam;
    auto log = std::make_shared<PromptLog>();
    PamDeviceOwnerAuth auth(recordingPrompt(log), QStringLiteral("vk-counted"), kNoSuchUser, pam.folder());
    log->answer = QByteArray("not the password");
    EXPECT_EQ(authenticate(auth, QStringLiteral("view keys")), DeviceOwnerAuth::Outcome::refused);
    log->answer.reset();
    EXPECT_EQ(authenticate(auth, QStringLiteral("export keys")), DeviceOwnerAuth::Outcome::refused);
    EXPECT_EQ(log->reasons, (QStringList{QStringLiteral("view keys"), QStringLiteral("export keys")}));
    EXPECT_EQ(pam.calls(), QStringList{QStringLiteral("not the password refused")});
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
