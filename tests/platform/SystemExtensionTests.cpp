/*
 * Checks how system extension activation requests report back to their delegate.
 * LinuxSystemExtension accepts a tunnel program only if it exists and can run, whether its path is
 * passed in or found by the VPN layer's lookup. It reports later, through the Qt event loop, and
 * never inside the request. ScriptedSystemExtension plays back outcomes the test has queued.
 * RecordingDelegate turns each callback into a line of text so whole sequences can be compared,
 * and settle() spins the event loop so queued outcomes arrive.
 */
#include "common/ScopedEnv.h"

#include "platform/LinuxSystemExtension.h"
#include "platform/ScriptedSystemExtension.h"
#include "platform/vpn/LinuxVpnBackend.h"
#include "platform/vpn/TunnelExtension.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Each callback appends one line: "approval", "finished N" with the result's integer value, or
// "failed: " followed by the description.
class RecordingDelegate : public SystemExtensionDelegate {
public:
    void requestNeedsUserApproval() override { events.append("approval"); }
    void requestDidFinish(SystemExtensionResult result) override {
        events.append(QStringLiteral("finished %1").arg(int(result)));
    }
    void requestDidFail(const QString& description) override { events.append("failed: " + description); }

    QStringList events;
};

// Lets every queued outcome arrive, and a few turns more to show nothing else follows.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class LinuxSystemExtensionTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder holding a bare shell script that only its owner may
    // read, write and execute.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath("vektamor-tunnel-standin");
        QFile file(m_program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ASSERT_TRUE(
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    QTemporaryDir m_dir;
    QString m_program;
};

} // namespace

TEST_F(LinuxSystemExtensionTest, FinishesOnceLaterWhenTheExtensionIsInstalled) {
    LinuxSystemExtension extension(m_program);
    RecordingDelegate delegate;
    extension.submitActivationRequest("com.vektamor.client.tunnel", &delegate);
    // Delivery goes through the event loop, so nothing can have arrived until settle runs it.
    EXPECT_TRUE(delegate.events.isEmpty()) << "outcomes never arrive inside the request";
    settle();
    EXPECT_EQ(delegate.events, QStringList{"finished 0"});
}

TEST_F(LinuxSystemExtensionTest, TheVpnLayersOwnLookupDecides) {
    {
        // With the variable set, both the VPN layer's lookup and the backend's default take that
        // path, and an extension built without a path uses it too.
        ScopedEnv named("VEKTAMOR_TUNNEL_EXTENSION", m_program.toUtf8());
        EXPECT_EQ(vpn::tunnelExtensionPath(), m_program);
        EXPECT_EQ(vpn::LinuxVpnBackend::defaultExtensionPath(), m_program);
        LinuxSystemExtension extension;
        RecordingDelegate delegate;
        extension.submitActivationRequest("com.vektamor.client.tunnel", &delegate);
        settle();
        EXPECT_EQ(delegate.events, QStringList{"finished 0"});
    }
    {
        // For a path inside a folder that does not exist, the failure text must name both the
        // variable and the path.
        const QString missing = m_dir.filePath("gone/vektamor-tunnel-standin");
        ScopedEnv named("VEKTAMOR_TUNNEL_EXTENSION", missing.toUtf8());
        LinuxSystemExtension extension;
        RecordingDelegate delegate;
        extension.submitActivationRequest("com.vektamor.client.tunnel", &delegate);
        settle();
        ASSERT_EQ(delegate.events.size(), 1);
        EXPECT_TRUE(delegate.events[0].startsWith("failed: ")) << delegate.events[0].toStdString();
        EXPECT_TRUE(delegate.events[0].contains("VEKTAMOR_TUNNEL_EXTENSION"));
        EXPECT_TRUE(delegate.events[0].contains(missing));
    }
    {
        // Unset: beside the executable, where this test program has none.
        ScopedEnv unset("VEKTAMOR_TUNNEL_EXTENSION");
        // applicationDirPath is this test binary's folder, which holds no tunnel program.
        const QString beside = QCoreApplication::applicationDirPath() + "/vektamor-tunnel-standin";
        EXPECT_EQ(vpn::tunnelExtensionPath(), beside);
        ASSERT_FALSE(QFile::exists(beside));
        LinuxSystemExtension extension;
        RecordingDelegate delegate;
        extension.submitActivationRequest("com.vektamor.client.tunnel", &delegate);
        settle();
        ASSERT_EQ(delegate.events.size(), 1);
        EXPECT_TRUE(delegate.events[0].startsWith("failed: The tunnel extension is not installed"));
        EXPECT_TRUE(delegate.events[0].contains(beside));
    }
}

TEST_F(LinuxSystemExtensionTest, AProgramThatCannotRunIsNotInstalled) {
    // With the execute bit removed, the script fails the check, and the folder must not pass as a
    // program either.
    ASSERT_TRUE(QFile::setPermissions(m_program, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    for (const QString& path : {m_program, m_dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(vpn::isTunnelExtensionInstalled(path));
        LinuxSystemExtension extension(path);
        RecordingDelegate delegate;
        extension.submitActivationRequest("com.vektamor.client.tunnel", &delegate);
        settle();
        ASSERT_EQ(delegate.events.size(), 1);
        EXPECT_TRUE(delegate.events[0].startsWith("failed: ")) << delegate.events[0].toStdString();
    }
}

// Both delegates, one awaiting a success and one a failure, are deleted before delivery. The test
// passes by not crashing, and a null delegate must be accepted as well.
TEST_F(LinuxSystemExtensionTest, OutcomesForADelegateThatIsGoneAreDropped) {
    LinuxSystemExtension installed(m_program);
    LinuxSystemExtension missing(m_dir.filePath("missing"));
    auto* first = new RecordingDelegate;
    auto* second = new RecordingDelegate;
    installed.submitActivationRequest("com.vektamor.client.tunnel", first);
    missing.submitActivationRequest("com.vektamor.client.tunnel", second);
    delete first;
    delete second;
    settle();
    installed.submitActivationRequest("com.vektamor.client.tunnel", nullptr);
    settle();
}

TEST(ScriptedSystemExtension, PlaysQueuedOutcomesInOrderAndCompletesByDefault) {
    ScriptedSystemExtension extension;
    // The first field asks for an approval event before the outcome, and the second is a failure
    // description or a result. Queued outcomes are used one per request, in order; once the queue
    // is empty, a request finishes with result 0.
    extension.queueOutcome({true, QStringLiteral("denied")});
    extension.queueOutcome({false, SystemExtensionResult::willCompleteAfterReboot});
    RecordingDelegate delegate;
    for (int i = 0; i < 3; ++i)
        extension.submitActivationRequest(QStringLiteral("ext-%1").arg(i), &delegate);
    EXPECT_TRUE(delegate.events.isEmpty());
    settle();
    EXPECT_EQ(delegate.events, (QStringList{"approval", "failed: denied", "finished 1", "finished 0"}));
    // Identifiers are recorded in the order the requests were submitted.
    EXPECT_EQ(extension.submittedIdentifiers(), (QStringList{"ext-0", "ext-1", "ext-2"}));

    // Here too, deleting the delegate before settle runs must drop its queued outcome without a
    // crash.
    auto* gone = new RecordingDelegate;
    extension.queueOutcome({true, SystemExtensionResult::completed});
    extension.submitActivationRequest("ext", gone);
    delete gone;
    settle();
}
