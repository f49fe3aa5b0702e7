// Many short sequences of what a user does, what goes wrong around them and restarts of the
// program, generated from a fixed seed. Once each sequence has settled, what the screens show is
// what is saved, what the tunnel's record holds and what the running tunnel runs. A sequence that
// breaks this prints its steps.
#include "app/RecordTestSupport.h"

#include <random>
#include <sstream>

using namespace std::chrono_literals;
using platform::vpn::VpnStatus;

namespace {

const QStringList kBypassPool = {QStringLiteral("10.0.0.0/8"), QStringLiteral("192.0.2.0/24"),
                                 QStringLiteral("198.18.0.0/15")};
const QStringList kServerIds = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};

class StoreModel : public RecordFixture {
protected:
    // A new machine: settings, secrets, the VPN layer and the panel's state as new.
    void freshWorld() {
        store.reset();
        m_manager.reset();
        settle();
        m_panel.calls.clear();
        m_defaults = std::make_shared<platform::MemoryUserDefaults>();
        m_defaults->setValue(QStringLiteral("VektamorLanguage"), QStringLiteral("en"));
        m_secrets = std::make_shared<CountingSecretStore>();
        backend = std::make_shared<HoldingVpnBackend>();
        m_backend = backend;
        reinstallServices();
        answerMessages();
        VektamorStore::resetNotificationAuthorizationForTesting();
        m_notifier.notices.clear();
        silentServers.clear();
        httpsOnly.clear();
        answerPanel = true;
        panelDown = false;
        refuseLiveUpdates = 0;
        profileServer.clear();
        mode = QStringLiteral("normal");
        phases.clear();
        m_wantUp = false;
        m_stopIgnored = false;
        m_signingOut = false;
        m_steps.clear();
    }

    void step(const std::string& name) { m_steps.push_back(name); }
    std::string steps() const {
        std::ostringstream out;
        for (std::size_t i = 0; i < m_steps.size(); ++i)
            out << (i ? ", " : "") << m_steps[i];
        return out.str();
    }

    bool tunnelRunning() const {
        const QString id = tunnelIdentifier();
        if (id.isEmpty())
            return false;
        const VpnStatus status = backend->status(id);
        return status != VpnStatus::disconnected && status != VpnStatus::invalid;
    }

    // Lets the ends of held work come: the panel answers (unless it is away), held writes land.
    void settleAll() {
        answerPanel = true;
        backend->holdSaves = false;
        while (!backend->heldSaves.empty())
            backend->releaseSave();
        // Walks (15 s per handshake wait), the stop's bound (10 s) and a background sync (60 s).
        advanceUntil([&] { return false; }, 75s, 500ms);
        advanceUntil([&] { return !store->recordWorkPending() && !store->busy(); }, 60s, 500ms);
    }

    void generatedStep(std::mt19937& random) {
        const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        if (!store->isSignedIn()) {
            step("sign in");
            answerPanel = true;
            const bool wasDown = panelDown;
            panelDown = false;
            Running<bool> signingIn =
                start(store->signIn(QStringLiteral("alice"), QStringLiteral("pa55-secret")));
            advanceUntil([&] { return signingIn.done(); }, 10s);
            panelDown = wasDown;
            m_signingOut = false;
            return;
        }
        switch (pick(14)) {
        case 0:
        case 1:
            // The switch is disabled while connecting or stopping.
            if (store->isConnecting() || store->isStopping())
                return;
            step(store->killSwitch() ? "kill switch off" : "kill switch on");
            store->chooseKillSwitch(!store->killSwitch());
            return;
        case 2:
            step(store->httpsTransport() ? "https off" : "https on");
            store->chooseHttpsTransport(!store->httpsTransport());
            return;
        case 3: {
            const QString entry = kBypassPool.at(pick(static_cast<int>(kBypassPool.size())));
            if (store->bypassHosts().contains(entry)) {
                step("bypass remove " + entry.toStdString());
                store->removeBypassEntry(entry);
            } else {
                step("bypass add " + entry.toStdString());
                (void)store->addBypassEntry(entry);
            }
            return;
        }
        case 4: {
            if (store->connectionModeBusy())
                return;
            const QString next = store->connectionMode() == QStringLiteral("gaming")
                                     ? QStringLiteral("normal")
                                     : QStringLiteral("gaming");
            step("mode " + next.toStdString());
            store->requestConnectionMode(next);
            return;
        }
        case 5: {
            if (store->busy())
                return;
            const int choice = pick(4);
            step(choice == 3 ? "choose automatic" : "choose server " + kServerIds.at(choice).toStdString());
            store->requestSelectNode(choice == 3 ? std::nullopt : std::optional(kServerIds.at(choice)));
            return;
        }
        case 6:
        case 7: {
            const bool disconnecting = store->walking() || store->status() != TunnelStatus::inactive;
            if (disconnecting && store->status() == TunnelStatus::active && pick(3) == 0) {
                step("disconnect, ignored by the tunnel");
                backend->ignoreStops = 1;
                m_stopIgnored = true;
            } else {
                step(disconnecting ? "disconnect" : "connect");
                m_stopIgnored = false;
            }
            m_wantUp = !disconnecting;
            store->requestToggleConnection();
            return;
        }
        case 8:
            step("restart the program");
            // A connect or a sign-out under way ends with the run: the tunnel is left as far as it
            // got. A connect that failed took its error with it.
            if (store->walkPending() || (m_signingOut && store->isSignedIn()))
                m_wantUp.reset();
            else if (m_wantUp == true && !tunnelRunning())
                m_wantUp = false;
            // Writes held by the ended run either land, and a quit waits for them and the restart
            // that follows as the program's quit does, or the run ends before they happen.
            if (pick(2) == 0) {
                backend->holdSaves = false;
                while (!backend->heldSaves.empty())
                    backend->releaseSave();
                waitFor([&] {
                    pump();
                    return !store->recordChangeUnderWay();
                });
            } else {
                backend->heldSaves.clear();
            }
            backend->holdSaves = false;
            restartProgram();
            return;
        case 9:
            switch (pick(4)) {
            case 0:
                step("next record write refused");
                refuseNextRecordWrite();
                return;
            case 1:
                step("record writes held");
                backend->holdSaves = true;
                return;
            case 2:
                step("record writes land");
                backend->holdSaves = false;
                while (!backend->heldSaves.empty())
                    backend->releaseSave();
                return;
            default:
                step("next live update refused");
                ++refuseLiveUpdates;
                return;
            }
        case 10:
            switch (pick(3)) {
            case 0:
                step(answerPanel ? "panel slow" : "panel answers");
                answerPanel = !answerPanel;
                return;
            default:
                step(panelDown ? "panel back" : "panel away");
                panelDown = !panelDown;
                return;
            }
        case 11: {
            const QString server = kServerIds.at(pick(3));
            const bool silent = !silentServers.contains(server);
            step((silent ? "server silent " : "server answers ") + server.toStdString());
            if (silent)
                silentServers.insert(server);
            else
                silentServers.remove(server);
            return;
        }
        case 12:
            if (pick(4) != 0)
                return;
            step("sign out");
            store->requestSignOut();
            m_wantUp = false;
            m_signingOut = true;
            return;
        default:
            step("wait");
            advance(std::chrono::seconds(5 + pick(20)));
            return;
        }
    }

    // What must hold once a sequence has settled.
    void checkInForce() {
        if (!store->isSignedIn()) {
            if (m_steps.empty() || m_steps.back() != "sign out")
                return; // a failed sign-in leaves whatever was there
            EXPECT_TRUE(m_backend->records().isEmpty()) << "signed out, the record is gone";
            EXPECT_FALSE(tunnelRunning()) << "signed out, nothing runs";
            return;
        }
        if (!hasRecord())
            return;
        const platform::vpn::TunnelProviderProtocol held = record();
        const InstalledRecord notes = readInstalledRecord(held);

        EXPECT_EQ(store->killSwitch(), m_defaults->boolReading(QStringLiteral("VektamorKillSwitch")));
        EXPECT_EQ(store->killSwitch(), held.includeAllNetworks) << "the kill switch shown is the record's";
        EXPECT_EQ(store->httpsTransport(), m_defaults->boolReading(QStringLiteral("VektamorHttpsTransport")));
        EXPECT_EQ(store->bypassHosts(),
                  m_defaults->value(QStringLiteral("VektamorBypassHosts")).toStringList());
        EXPECT_EQ(notes.bypassHosts, store->bypassHosts()) << "the bypass list shown is the record's";
        EXPECT_EQ(recordConf().toStdString(), expectedConf(store->bypassHosts(), held.serverAddress))
            << "the record's conf text is its server's profile with the list shown";

        // The server shown is the record's, and it carries the server's front exactly when the
        // transport is on or the walk's last resort connected.
        const VektamorNode* server = nullptr;
        for (const VektamorNode& listed : nodes) {
            if (serverEndpoint(listed) == held.serverAddress)
                server = &listed;
        }
        ASSERT_NE(server, nullptr) << held.serverAddress.toStdString();
        ASSERT_TRUE(store->currentNode()) << "the record's server " << server->id.toStdString();
        EXPECT_EQ(store->currentNode()->id, server->id) << "the server shown is the record's";
        const std::optional<VektamorWssFront> front =
            server->wss ? VektamorWssFront::validated(server->wss->host, server->wss->path) : std::nullopt;
        const bool wantFront = (store->httpsTransport() || store->httpsLastResort()) && front;
        EXPECT_EQ(recordFront(), wantFront ? front : std::nullopt);

        const bool running = tunnelRunning();
        if (running) {
            ASSERT_TRUE(backend->running);
            EXPECT_EQ(backend->running->killSwitch, held.includeAllNetworks)
                << "the running tunnel was started with the record's kill switch";
            EXPECT_EQ(backend->running->confText, recordConf())
                << "the running tunnel runs the record's conf";
        }
        // The tunnel runs exactly when the user last asked for it, or the store says why not; a
        // stop the tunnel ignored shows the tunnel connected.
        if (!m_wantUp) {
            EXPECT_EQ(running, store->isConnected()) << "a connect ended by a restart: shown as it is";
        } else if (*m_wantUp) {
            EXPECT_TRUE((running && store->isConnected()) || (!running && store->errorMessage()))
                << "asked to connect: running " << running << ", connected " << store->isConnected();
        } else if (m_stopIgnored && running) {
            EXPECT_TRUE(store->isConnected()) << "a stop the tunnel ignored shows it connected";
        } else {
            EXPECT_FALSE(running) << "asked to disconnect, the tunnel still runs";
            EXPECT_FALSE(store->isConnected());
        }
    }

    // What the user's last connect or disconnect asked for; nothing once a restart ended a connect
    // under way.
    std::optional<bool> m_wantUp = false;
    bool m_stopIgnored = false;
    bool m_signingOut = false; // asked, and maybe not yet ended
    std::vector<std::string> m_steps;
};

TEST_F(StoreModel, WhatIsShownIsInForceAfterEveryGeneratedSequence) {
    // A fixed seed; another one (VK_MODEL_SEED) and more sequences (VK_MODEL_SEQUENCES) explore
    // further by hand.
    const unsigned seed = qEnvironmentVariableIsSet("VK_MODEL_SEED")
                              ? static_cast<unsigned>(qEnvironmentVariableIntValue("VK_MODEL_SEED"))
                              : 20261217u;
    const int kSequences = qEnvironmentVariableIsSet("VK_MODEL_SEQUENCES")
                               ? qEnvironmentVariableIntValue("VK_MODEL_SEQUENCES")
                               : 300;
    constexpr int kStepsPerSequence = 10;
    std::mt19937 random(seed);
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        freshWorld();
        signIn();
        if (HasFatalFailure())
            return;
        for (int i = 0; i < kStepsPerSequence; ++i) {
            generatedStep(random);
            advance(std::chrono::milliseconds(100 * static_cast<int>(random() % 30)));
        }
        settleAll();
        checkInForce();
        // Earlier sequences passed, or the test would have ended: a failure is this one's.
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed << ", sequence " << sequence << ": " << steps();
            return;
        }
    }
}

} // namespace
