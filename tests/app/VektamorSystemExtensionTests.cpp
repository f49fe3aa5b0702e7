/*
 * Tests how VektamorSystemExtension reports the outcome of a system extension activation: it
 * always logs, and it alerts only on failure and only when no alert of its own is already open.
 * ScriptedActivator keeps the completion callback instead of answering, so each test chooses when
 * activation ends and with what outcome. RecordingAlerts records every alert and can run a hook
 * before showAlert returns, which stands in for the time a modal alert stays on screen.
 */
#include "app/VektamorSystemExtension.h"

#include "app/TestAppServices.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/core/CaptureSystemLog.h"

#include <gtest/gtest.h>

namespace {

class ScriptedActivator final : public StoreExtensionActivator {
public:
    void activate(std::function<void(Result)> done) override {
        ++requests;
        // A later activate() replaces the kept callback; tests may call it more than once.
        report = std::move(done);
    }
    int requests = 0;
    std::function<void(Result)> report;
};

class RecordingAlerts final : public StoreAlertPresenter {
public:
    void showAlert(const QString& title, const QString& message) override {
        shown.push_back({title, message});
        // Runs inside showAlert, so anything it triggers happens while the alert counts as open.
        if (whileOpen)
            whileOpen();
    }
    std::vector<std::pair<QString, QString>> shown;
    std::function<void()> whileOpen;
};

class SystemExtensionTest : public ::testing::Test {
protected:
    TestAppServices m_services{TestAppServices::englishDefaults()};

    platform::CaptureSystemLog m_log;
    ScriptedActivator m_activator;
    RecordingAlerts m_alerts;
};

TEST_F(SystemExtensionTest, AFinishedActivationOnlyLogs) {
    VektamorSystemExtension extension(m_activator, &m_alerts);
    extension.activate();
    ASSERT_EQ(m_activator.requests, 1);
    m_activator.report({StoreExtensionActivator::Outcome::finished, 1, {}});
    EXPECT_TRUE(m_log.contains("System extension activation finished: 1"));
    EXPECT_TRUE(m_alerts.shown.empty());
}

TEST_F(SystemExtensionTest, AFailureLogsAndAlertsOnceWhileItsAlertIsOpen) {
    VektamorSystemExtension extension(m_activator, &m_alerts);
    extension.activate();
    // The hook reports a second failure while the first alert is still showing; that failure must
    // be logged but must not open another alert.
    m_alerts.whileOpen = [&] {
        EXPECT_TRUE(extension.alertShown());
        m_activator.report({StoreExtensionActivator::Outcome::failed, 0, QStringLiteral("second")});
    };
    m_activator.report(
        {StoreExtensionActivator::Outcome::failed, 0, QStringLiteral("No tunnel extension found")});
    ASSERT_EQ(m_alerts.shown.size(), 1u);
    EXPECT_EQ(m_alerts.shown[0].first, "The Vektamor VPN could not be installed");
    EXPECT_EQ(m_alerts.shown[0].second, "No tunnel extension found");
    EXPECT_TRUE(m_log.contains("System extension activation failed: second"))
        << "the dropped alert's line is still logged";
    // Once showAlert has returned, the alert counts as closed again.
    EXPECT_FALSE(extension.alertShown());
    m_alerts.whileOpen = nullptr;
    m_activator.report({StoreExtensionActivator::Outcome::failed, 0, QStringLiteral("third")});
    EXPECT_EQ(m_alerts.shown.size(), 2u) << "after the alert closed, the next failure shows";
}

} // namespace
