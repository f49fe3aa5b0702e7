// The speed-test card against a loopback HTTPS speed-test server: a run end to end, and runs that
// stop when their card goes or another card starts one.
#include "ui/account/VektamorSpeedTestCard.h"

#include "app/SpeedTestServer.h"
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace {

class SpeedCard : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        m_store = makeStore();
    }
    void TearDown() override {
        // Let the runs' replies go before the server does.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        m_server.reset();
        m_store.reset();
        StoreFixture::TearDown();
    }
    VektamorSpeedTest::Options options() const {
        VektamorSpeedTest::Options options;
        options.baseURL = QUrl(QString::fromLatin1(m_server->baseURL()));
        options.tls = m_chain.clientConfiguration();
        // No time passes for a run but what the test lets pass.
        options.clock = const_cast<platform::ManualClock*>(&m_clock);
        return options;
    }
    std::unique_ptr<VektamorSpeedTestCard> card() {
        auto made = std::make_unique<VektamorSpeedTestCard>(*m_store, options());
        made->setPhaseSeconds(0.3);
        made->resize(420, 300);
        made->show();
        return made;
    }
    void stallEverything() {
        m_server->setPlanner([](const std::string&, int) {
            SpeedTestServer::Plan plan;
            plan.stall = true;
            return plan;
        });
    }
    static QStringList shownRows(const QWidget& card) {
        QStringList rows;
        for (const QLabel* value : card.findChildren<QLabel*>(QStringLiteral("value")))
            rows.append(value->text());
        return rows;
    }

    // Download and upload requests the server has seen.
    int transfers() const {
        int seen = 0;
        for (const SpeedTestServer::Recorded& request : m_server->requests())
            seen += request.target != "/__down?bytes=0" ? 1 : 0;
        return seen;
    }

    platform::ManualClock m_clock;
    testcerts::TestChain m_chain = testcerts::makeChain();
    std::unique_ptr<SpeedTestServer> m_server = std::make_unique<SpeedTestServer>(m_chain);
    std::unique_ptr<VektamorStore> m_store;
};

} // namespace

TEST_F(SpeedCard, RunsEndToEndAndShowsTheResult) {
    // Every stream is answered whole at first, then held until its phase ends: so every stream
    // has finished a request, and sent all it will, when a phase ends.
    m_server->setPlanner([](const std::string& target, int index) {
        SpeedTestServer::Plan plan;
        if (target.starts_with("/__down?") && target != "/__down?bytes=0") {
            plan.bytes = 1'000'000;
            plan.stall = index >= 4;
        }
        return plan;
    });
    m_server->holdUploadsLargerThan(262'144);
    auto shown = card();
    auto* button = shown->findChild<QAbstractButton*>(QStringLiteral("runSpeedTest"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Run speed test"));
    EXPECT_TRUE(shownRows(*shown).isEmpty());

    button->click();
    EXPECT_TRUE(shown->running());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Testing… about 25 s"));
    button->click(); // disabled: starts nothing
    // The phases end on the run's clock, once each stream has done its part; the clock stops at
    // the end of the downloads, so that the uploads start with their whole time ahead.
    ASSERT_TRUE(testsupport::waitUntil([&] { return transfers() == 8; }));
    m_clock.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(testsupport::waitUntil([&] { return transfers() == 16; }));
    m_clock.advance(std::chrono::seconds(9));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shown->running(); }));
    ASSERT_TRUE(shown->result());
    EXPECT_TRUE(shown->result()->latencyMs);
    EXPECT_TRUE(shown->result()->downloadMbps);
    EXPECT_TRUE(button->isEnabled());
    const QStringList rows = shownRows(*shown);
    ASSERT_EQ(rows.size(), 5) << rows.join(u'|').toStdString(); // the server names its data centre
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(" ms")));
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral(" Mbps")));
    EXPECT_EQ(rows[4], QStringLiteral("TLL"));
    EXPECT_EQ(m_server->countOf("/__down?bytes=0"), 8);

    // The next run keeps the last result on screen until it ends.
    stallEverything();
    button->click();
    EXPECT_TRUE(shown->running());
    EXPECT_EQ(shownRows(*shown), rows);
}

TEST_F(SpeedCard, HidingTheCardStopsItsRun) {
    stallEverything();
    auto shown = card();
    shown->startRun();
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server->requests().size() == 1; }));
    shown->hide();
    EXPECT_FALSE(shown->running());
    EXPECT_TRUE(shown->findChildren<VektamorSpeedTest*>().isEmpty())
        << "the engine and its requests are gone";
    settle();
    EXPECT_EQ(shown->result(), std::nullopt);
    EXPECT_EQ(m_server->requests().size(), 1) << "no request after the card went";
}

TEST_F(SpeedCard, OneSpeedTestAtATime) {
    stallEverything();
    auto first = card();
    auto second = card();
    first->startRun();
    ASSERT_TRUE(first->running());
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_server->requests().size() == 1; }));
    second->startRun();
    EXPECT_FALSE(first->running()) << "starting a test stops the other card's";
    EXPECT_TRUE(second->running());
    // The second test really runs: the first one's run was over before it began.
    EXPECT_TRUE(testsupport::waitUntil([&] { return m_server->requests().size() == 2; }));
    EXPECT_TRUE(second->running());
    second.reset(); // destroying a running card ends its run too
    settle();
    first->startRun();
    EXPECT_TRUE(first->running());
    first->stopRun();
}

TEST_F(SpeedCard, HintFollowsTheTunnel) {
    auto shown = card();
    auto* hint = shown->findChild<QLabel*>(QStringLiteral("speedHint"));
    ASSERT_TRUE(hint);
    door(m_store).setStatus(TunnelStatus::activating);
    settle();
    EXPECT_EQ(hint->text(), QStringLiteral("You are not connected, so this measures your normal internet."));
    door(m_store).setStatus(TunnelStatus::active);
    settle();
    EXPECT_EQ(hint->text(),
              QStringLiteral("Measures latency, download and upload through your Vektamor connection."));
}
