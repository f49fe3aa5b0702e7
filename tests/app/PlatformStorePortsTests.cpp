/*
 * Tests the adapters between store-facing ports and platform services: switching the login item,
 * posting notifications and activating a system extension. Each adapter is driven against an
 * in-memory, recording or scripted platform double. The tests check that results and failure
 * details pass through unchanged. For extension activation, the result must arrive exactly once
 * and never during the activate call itself.
 */
#include "app/PlatformStorePorts.h"

#include "common/EventLoopWait.h"
#include "platform/MemoryLoginItem.h"
#include "platform/RecordingNotifier.h"
#include "platform/ScriptedSystemExtension.h"

#include <gtest/gtest.h>

TEST(PlatformStorePorts, LoginItemSwitchesAndReportsTheReasonOfARefusal) {
    platform::MemoryLoginItem item;
    PlatformLoginItemPort port(item);
    // One Failure is reused across calls, and successful calls leave its description empty.
    StoreLoginItem::Failure failure;
    EXPECT_TRUE(port.setEnabled(true, failure));
    EXPECT_EQ(item.status(), platform::LoginItemStatus::enabled);
    EXPECT_TRUE(port.setEnabled(false, failure));
    EXPECT_EQ(item.status(), platform::LoginItemStatus::notRegistered);
    EXPECT_TRUE(failure.description.isEmpty());

    // failNext makes only the next call fail with this description. The refusal leaves the status
    // at notRegistered.
    item.failNext({QStringLiteral("no autostart folder")});
    EXPECT_FALSE(port.setEnabled(true, failure));
    EXPECT_EQ(failure.description, QStringLiteral("no autostart folder"));
    EXPECT_FALSE(failure.programPathUnwritable);
    EXPECT_EQ(item.status(), platform::LoginItemStatus::notRegistered);

    // The error kind, not the text, sets programPathUnwritable.
    item.failNext({QStringLiteral("cannot name the program"), platform::LoginItemError::Kind::programPathUnwritable});
    EXPECT_FALSE(port.setEnabled(true, failure));
    EXPECT_TRUE(failure.programPathUnwritable);
}

TEST(PlatformStorePorts, NotificationsKeepTheirIdentifierAndSound) {
    platform::RecordingNotifier notifier;
    PlatformNotifierPort port(notifier);
    port.notify(QStringLiteral("vektamor.disconnected"), QStringLiteral("t"), QStringLiteral("b"));
    ASSERT_EQ(notifier.posted().size(), 1);
    // The fourth field is the sound flag, which the port sets to true.
    EXPECT_EQ(notifier.posted().front(),
              (platform::UserNotification{QStringLiteral("vektamor.disconnected"), QStringLiteral("t"),
                                          QStringLiteral("b"), true}));
}

TEST(PlatformStorePorts, ActivationReportsEachEndOnce) {
    struct Row {
        const char* name;
        platform::ScriptedSystemExtension::Outcome outcome;
        StoreExtensionActivator::Outcome expected;
        int code;
        QString message;
    };
    const Row rows[] = {
        {"completed",
         {false, platform::SystemExtensionResult::completed},
         StoreExtensionActivator::Outcome::finished,
         0,
         {}},
        {"after a restart",
         {true, platform::SystemExtensionResult::willCompleteAfterReboot},
         StoreExtensionActivator::Outcome::finished,
         1,
         {}},
        {"failed",
         {false, QStringLiteral("not installed")},
         StoreExtensionActivator::Outcome::failed,
         0,
         QStringLiteral("not installed")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ScriptedSystemExtension extension;
        extension.queueOutcome(row.outcome);
        PlatformExtensionPort port(extension, QStringLiteral("com.vektamor.client.tunnel"));
        std::vector<StoreExtensionActivator::Result> results;
        port.activate([&](StoreExtensionActivator::Result result) { results.push_back(result); });
        // activate must report later from the event loop, never synchronously.
        EXPECT_TRUE(results.empty()) << "never inside the request";
        // waitUntil runs the event loop until the first result arrives or it gives up.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !results.empty(); }));
        // Let anything queued behind the end run: nothing more may arrive.
        QCoreApplication::processEvents();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, row.expected);
        EXPECT_EQ(results[0].code, row.code);
        EXPECT_EQ(results[0].message, row.message);
        // The bundle identifier given to the port is submitted exactly once.
        EXPECT_EQ(extension.submittedIdentifiers(),
                  QStringList{QStringLiteral("com.vektamor.client.tunnel")});
    }
}
