#pragma once

#include "app/ScriptedPanelClient.h"
#include "app/VektamorNetwork.h"
#include "app/VektamorStore.h"
#include "common/EventLoopWait.h"
#include "platform/Clock.h"
#include "platform/MemorySecretStore.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NetworkPaths.h"
#include "platform/ProbesScripted.h"

#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>
#include <memory>

// A store over a scripted panel, memory defaults and secrets and a manual clock, for the cards'
// widget tests; the application font is fixed so that pictures compare.
class CardsStoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the event loop until `done` or a short real-time limit.
    static bool waitFor(const std::function<bool()>& done) { return testsupport::waitUntil(done, 5000); }
    // Lets queued work (the store's changed(), spawned tasks) run.
    static void settle();

    std::shared_ptr<platform::MemoryUserDefaults> m_defaults;
    std::shared_ptr<platform::MemorySecretStore> m_secrets;
    ScriptedPanelClient m_panel;
    platform::ManualClock m_clock;
    platform::ScriptedProbes m_probes;
    std::unique_ptr<VektamorNetwork> m_network;
    std::unique_ptr<VektamorStore> m_store;
    QFont m_savedFont;
};
