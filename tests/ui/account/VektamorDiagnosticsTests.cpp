// The diagnostics run and the report: the checks in order, sends tied to their run, and runs
// that stop when their view goes.
#include "app/StoreTestDoor.h"
#include "ui/account/VektamorDiagnostics.h"
#include "ui/account/VektamorDiagnosticsView.h"

#include "app/NetworkProbes.h"
#include "app/StoreTestSupport.h"
#include "app/TaskHandle.h"

namespace {

// Probes whose TCP connects wait until the test answers them or they are stopped.
class HeldProbes final : public platform::Probes {
public:
    // One held connect: the host:port it was asked for, the completion the test calls to answer
    // it, and whether the run's stop token ended it first.
    struct Held {
        QString key;
        std::function<void(std::optional<int>)> answer;
        bool stopped = false;
    };
    // Every connect asked for, in order; the tests count these to prove that no check starts after
    // a run is stopped.
    std::vector<std::shared_ptr<Held>> tcp;
    // Answered at once, so the Internet row reads "20 ms" while the server checks wait.
    std::optional<double> connectivity = 20.0;

    QCoro::Task<std::optional<int>> tcpConnectMs(QString host, int port, std::stop_token stop) override {
        auto held = std::make_shared<Held>();
        held->key = host + u':' + QString::number(port);
        tcp.push_back(held);
        // Once awaitCompletion calls this, the test sees held->answer set; the tests wait for that
        // before answering, since an earlier answer has nothing to call.
        std::function<void(std::function<void(std::optional<int>)>)> hold =
            [held](std::function<void(std::optional<int>)> done) { held->answer = std::move(done); };
        // An empty outer optional means the stop token fired. An inner nullopt is a failed connect
        // that the test answered.
        QCoro::Task<std::optional<std::optional<int>>> waiting =
            unlessStopped(awaitCompletion<std::optional<int>>(std::move(hold)), stop);
        std::optional<std::optional<int>> result = co_await std::move(waiting);
        // A stop is recorded, so tests can tell a stopped probe from one that was answered with a
        // failure.
        if (!result) {
            held->stopped = true;
            co_return std::nullopt;
        }
        co_return *result;
    }
    QCoro::Task<std::optional<double>> connectivityProbe(QUrl, std::stop_token) override {
        co_return connectivity;
    }
    QCoro::Task<std::optional<platform::BurstResult>> pingBurst(std::optional<QString>,
                                                                std::stop_token) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::vector<QHostAddress>> resolveHost(QString, std::stop_token) override { co_return {}; }
};

// The id is the name in lower case; the bridge port defaults to none, so the node is probed on its
// own port.
VektamorNode node(const char* name, std::optional<QString> ip, std::optional<qint64> port,
                  std::optional<qint64> bridge = std::nullopt) {
    VektamorNode n;
    n.id = QString::fromUtf8(name).toLower();
    n.name = QString::fromUtf8(name);
    n.publicIp = std::move(ip);
    n.port = port;
    n.tcpBridgePort = bridge;
    return n;
}

const QString kDiagnosticsPanelHost = QStringLiteral("panel.vektamor.test");

// Each test starts with a fresh store that is not signed in; signIn() remembers an account and
// builds the store again, for tests that need the panel or a session.
class Diagnostics : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        m_store = makeStore();
    }
    void TearDown() override {
        m_store.reset();
        StoreFixture::TearDown();
    }
    void signIn() {
        rememberAccount();
        m_store = makeStore();
        door(m_store).setIsSignedIn(true);
    }
    // Reduces the checks to (title, detail) pairs through the same row formatting the sheet uses,
    // so the expectations read as the screen does.
    static std::vector<std::pair<QString, QString>> rows(const VektamorDiagnostics& d) {
        std::vector<std::pair<QString, QString>> out;
        for (const diagnostics::Row& row : diagnostics::rows(d.checks()))
            out.emplace_back(row.title, row.detail);
        return out;
    }

    std::unique_ptr<VektamorStore> m_store;
};

using Rows = std::vector<std::pair<QString, QString>>;

} // namespace

TEST_F(Diagnostics, ChecksRunInOrderOnTheirPorts) {
    // Only the panel host and Tallinn get connect results. Oslo has none, so its check fails.
    m_probes.connectivityResults = {37.9};
    m_probes.tcpResults.insert(kDiagnosticsPanelHost + QStringLiteral(":443"), 12);
    m_probes.tcpResults.insert(QStringLiteral("203.0.113.5:443"), 30);
    // Tallinn has a TCP bridge port (443), which is probed instead of its port 51820. Riga has no
    // public IP, so it gets neither a row nor a probe. Oslo has no bridge, so it is probed on
    // 51820.
    door(m_store).setNodes({node("Tallinn", QStringLiteral("203.0.113.5"), 51820, 443),
                            node("Riga", std::nullopt, 51820),
                            node("Oslo", QStringLiteral("203.0.113.7"), 51820)});
    VektamorDiagnostics d(*m_store, m_probes, kDiagnosticsPanelHost);
    d.run();
    ASSERT_TRUE(waitFor([&] { return !d.running(); }));
    // Details are whole milliseconds cut down, not rounded: 37.9 shows as "37 ms".
    EXPECT_EQ(rows(d), (Rows{{"Internet", "37 ms"},
                             {"Vektamor servers", "12 ms"},
                             {"Tallinn", "30 ms"},
                             {"Oslo", "Problem"}}));
    // The connectivity check is asked once, of the well-known URL; the connects run one after
    // another in row order.
    EXPECT_EQ(m_probes.connectivityCalls, std::vector<QUrl>{kConnectivityCheckUrl});
    EXPECT_EQ(m_probes.tcpCalls,
              (std::vector<QString>{kDiagnosticsPanelHost + ":443", "203.0.113.5:443", "203.0.113.7:51820"}));
    // One failed row is enough for the summary to report problems, with the run finished.
    EXPECT_EQ(diagnostics::summary(d.checks(), d.running()), diagnostics::Summary::problemsFound);
}

// The scripted probes answer nothing here, so each check ends with ok false rather than unset, and
// each row reads "Problem".
TEST_F(Diagnostics, WithoutNetworkEveryCheckFails) {
    door(m_store).setNodes({node("Tallinn", QStringLiteral("203.0.113.5"), 51820)});
    VektamorDiagnostics d(*m_store, m_probes, kDiagnosticsPanelHost);
    d.run();
    ASSERT_TRUE(waitFor([&] { return !d.running(); }));
    EXPECT_EQ(rows(d),
              (Rows{{"Internet", "Problem"}, {"Vektamor servers", "Problem"}, {"Tallinn", "Problem"}}));
    for (const DiagnosticsCheck& check : d.checks())
        EXPECT_EQ(check.ok, false);
}

TEST_F(Diagnostics, RowsShowMeasuringUntilTheirProbeAnswers) {
    HeldProbes probes;
    door(m_store).setNodes({node("Tallinn", QStringLiteral("203.0.113.5"), 51820)});
    VektamorDiagnostics d(*m_store, probes, kDiagnosticsPanelHost);
    d.run();
    // The Internet check has answered and the servers' connect is held, so the run is mid-way.
    ASSERT_TRUE(waitFor([&] { return probes.tcp.size() == 1 && probes.tcp[0]->answer; }));
    // A row exists only once its check has started: the waiting servers row shows "…" and Tallinn
    // has no row yet.
    EXPECT_EQ(rows(d), (Rows{{"Internet", "20 ms"}, {"Vektamor servers", "…"}}));
    // ok stays unset while measuring, which is what tells a pending check from a failed one.
    EXPECT_EQ(d.checks()[1].ok, std::nullopt);
    probes.tcp[0]->answer(8);
    // The second connect is Tallinn's, waiting for its answer.
    ASSERT_TRUE(waitFor([&] { return probes.tcp.size() == 2 && probes.tcp[1]->answer; }));
    // The list as the run found it: a sync during the server checks adds no rows.
    door(m_store).setNodes({node("Tallinn", QStringLiteral("203.0.113.5"), 51820),
                            node("Oslo", QStringLiteral("203.0.113.7"), 51820)});
    // Answering nullopt is a failed connect, so Tallinn reads "Problem"; Oslo, added mid-run, is
    // never probed.
    probes.tcp[1]->answer(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !d.running(); }));
    EXPECT_EQ(rows(d), (Rows{{"Internet", "20 ms"}, {"Vektamor servers", "8 ms"}, {"Tallinn", "Problem"}}));
}

// Rows made before the language changes read in the new one, on screen and in the report; the
// servers' names stay as they are.
TEST_F(Diagnostics, RowsAndReportFollowAChangeOfLanguage) {
    signIn();
    door(m_store).setNodes({node("Tallinn", QStringLiteral("203.0.113.5"), 51820)});
    VektamorDiagnostics d(*m_store, m_probes, kDiagnosticsPanelHost);
    d.run();
    ASSERT_TRUE(waitFor([&] { return !d.running(); }));
    ASSERT_EQ(rows(d),
              (Rows{{"Internet", "Problem"}, {"Vektamor servers", "Problem"}, {"Tallinn", "Problem"}}));

    // The stored rows keep what was measured, not the text, so they read in Estonian once the
    // change settles.
    m_store->chooseLanguage(VektamorLanguage::et);
    settle();
    EXPECT_EQ(rows(d),
              (Rows{{"Internet", "Probleem"}, {"Vektamor'i serverid", "Probleem"}, {"Tallinn", "Probleem"}}));
    // The report goes to the panel as "title: ok|fail detail" lines, in the language now shown.
    m_panel.queue<PanelDone>("report", PanelDone{});
    d.sendReport();
    ASSERT_TRUE(waitFor([&] { return !d.sending(); }));
    EXPECT_EQ(m_panel.last("report")->args.value("results").toStringList(),
              (QStringList{QStringLiteral("Internet: fail Probleem"),
                           QStringLiteral("Vektamor'i serverid: fail Probleem"),
                           QStringLiteral("Tallinn: fail Probleem")}));
}

// The run's first connect, to the panel host, is held when the diagnostics object is destroyed.
TEST_F(Diagnostics, DestroyingStopsTheRunAndItsProbe) {
    HeldProbes probes;
    auto d = std::make_unique<VektamorDiagnostics>(*m_store, probes, kDiagnosticsPanelHost);
    d->run();
    ASSERT_TRUE(waitFor([&] { return probes.tcp.size() == 1 && probes.tcp[0]->answer; }));
    // Destroying must fire the run's stop token, and the held connect then ends as stopped.
    d.reset();
    EXPECT_TRUE(waitFor([&] { return probes.tcp[0]->stopped; }));
    EXPECT_EQ(probes.tcp.size(), 1u) << "no further check after the view went";
}

// The run is the store's task: when the store ends it with the session, the sheet stops measuring.
TEST_F(Diagnostics, SigningOutStopsTheRunAndEndsIt) {
    // The run is tied to the store's session, so a sign-out stops it even though the view lives
    // on.
    signIn();
    HeldProbes probes;
    VektamorDiagnostics d(*m_store, probes, kDiagnosticsPanelHost);
    d.run();
    ASSERT_TRUE(waitFor([&] { return probes.tcp.size() == 1 && probes.tcp[0]->answer; }));
    m_store->requestSignOut();
    EXPECT_TRUE(waitFor([&] { return probes.tcp[0]->stopped; }));
    // The stopped run must also clear running(), or the sheet would show a row measuring forever.
    EXPECT_TRUE(waitFor([&] { return !d.running(); })) << "no row stays measuring for ever";
    settle();
    EXPECT_EQ(probes.tcp.size(), 1u) << "no further check after the store stopped the run";
}

// No nodes are set, so the report carries just the Internet and servers rows.
TEST_F(Diagnostics, SendReportsOncePerRunAndMayRetryAFailure) {
    signIn();
    m_probes.connectivityResults = {38.0};
    VektamorDiagnostics d(*m_store, m_probes, kDiagnosticsPanelHost);
    d.run();
    ASSERT_TRUE(waitFor([&] { return !d.running(); }));

    // A network error on the first send leaves sendFailed set and the button enabled, so a retry
    // is possible.
    m_panel.queue<PanelDone>("report", VektamorAPIError::network(QStringLiteral("offline")));
    d.sendReport();
    ASSERT_TRUE(waitFor([&] { return !d.sending(); }));
    EXPECT_TRUE(d.sendFailed());
    EXPECT_TRUE(diagnostics::sendEnabled(d.sending(), d.sendResult(), d.sendFailed()));

    // The retry succeeds: the result text replaces the failure, and the button stays off for this
    // run.
    m_panel.queue<PanelDone>("report", PanelDone{});
    d.sendReport();
    ASSERT_TRUE(waitFor([&] { return !d.sending(); }));
    EXPECT_FALSE(d.sendFailed());
    EXPECT_EQ(d.sendResult(), QStringLiteral("Report sent. Support can now see these results."));
    EXPECT_FALSE(diagnostics::sendEnabled(d.sending(), d.sendResult(), d.sendFailed()));
    EXPECT_EQ(m_panel.last("report")->args.value("results").toStringList(),
              (QStringList{QStringLiteral("Internet: ok 38 ms"),
                           QStringLiteral("Vektamor servers: fail Problem")}));

    // A fresh run clears the send result, so its results can be sent again.
    d.run();
    ASSERT_TRUE(waitFor([&] { return !d.running(); }));
    EXPECT_EQ(d.sendResult(), std::nullopt) << "a new run may be sent again";
}

// The first send stays unanswered by the panel while a second run starts.
TEST_F(Diagnostics, AnOlderRunsSendDoesNotMarkTheNewRunSent) {
    signIn();
    VektamorDiagnostics d(*m_store, m_probes, kDiagnosticsPanelHost);
    d.run();
    ASSERT_TRUE(waitFor([&] { return !d.running(); }));
    d.sendReport(); // held by the panel
    ASSERT_TRUE(waitFor([&] { return m_panel.count("report") == 1; }));
    d.run();
    ASSERT_TRUE(waitFor([&] { return !d.running(); }));
    // The new run drops the old send's state, so sending() is already false for it.
    EXPECT_FALSE(d.sending());

    // Answering the older send must not mark the new results as sent: its completion is checked
    // against the run it belongs to.
    ASSERT_TRUE(m_panel.answer<PanelDone>("report", 0, PanelDone{}));
    settle();
    EXPECT_EQ(d.sendResult(), std::nullopt) << "the new run's results were not sent";
    EXPECT_TRUE(diagnostics::sendEnabled(d.sending(), d.sendResult(), d.sendFailed()));
}

// Unlike a run, a report once asked for is not stopped when the view is destroyed.
TEST_F(Diagnostics, AReportAskedForIsSentAfterTheViewWent) {
    signIn();
    auto d = std::make_unique<VektamorDiagnostics>(*m_store, m_probes, kDiagnosticsPanelHost);
    d->run();
    ASSERT_TRUE(waitFor([&] { return !d->running(); }));
    d->sendReport();
    ASSERT_TRUE(waitFor([&] { return m_panel.count("report") == 1; }));
    d.reset();
    settle();
    // The request was not stopped, and it still accepts its answer after the view is gone.
    EXPECT_FALSE(m_panel.nth("report", 0)->stopped);
    EXPECT_TRUE(m_panel.answer<PanelDone>("report", 0, PanelDone{}));
    settle();
}

// The view runs diagnostics on show and stops them on hide; before it is shown there are no checks
// and no run.
TEST_F(Diagnostics, TheSheetRunsWhenShownAndStopsWhenClosed) {
    HeldProbes probes;
    VektamorDiagnosticsView view(*m_store, probes, kDiagnosticsPanelHost);
    EXPECT_FALSE(view.diagnostics().running()) << "made empty";
    view.show();
    EXPECT_TRUE(view.diagnostics().running()) << "a run starts when the sheet comes on screen";
    ASSERT_TRUE(waitFor([&] { return probes.tcp.size() == 1 && probes.tcp[0]->answer; }));
    view.hide();
    // Hiding stops the held connect through the run's stop token, and no later check begins.
    EXPECT_TRUE(waitFor([&] { return probes.tcp[0]->stopped; }));
    EXPECT_FALSE(view.diagnostics().running());
    settle();
    EXPECT_EQ(probes.tcp.size(), 1u);
}
