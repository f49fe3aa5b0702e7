#pragma once

#include "app/StoreTestSupport.h"

#include <QCoreApplication>
#include <QSet>
#include <chrono>
#include <deque>

// What the tunnel of tunneltest::confText() answers to the runtime query.
QByteArray runtimeDump(quint64 rx, quint64 tx, bool handshake);

// The scripted VPN layer, able to hold saves until the test lets them through.
class HoldingVpnBackend final : public platform::vpn::ScriptedVpnBackend {
public:
    void save(const platform::vpn::VpnManagerRecord& record, RecordCompletion completion) override;
    // Lets the oldest held save through.
    void releaseSave();

    std::optional<platform::vpn::VpnError> startTunnel(const platform::vpn::VpnManagerRecord& record,
                                                       const QVariantMap& options) override;
    std::optional<platform::vpn::VpnError>
    sendProviderMessage(const QString& identifier, const QByteArray& message, ReplyHandler reply) override;
    // Ignores the next `ignoreStops` stops, as an extension that does not follow them.
    void stopTunnel(const QString& identifier) override;
    int ignoreStops = 0;

    bool holdSaves = false;
    std::deque<std::pair<platform::vpn::VpnManagerRecord, RecordCompletion>> heldSaves;
    // What the tunnel runs: the conf text and kill-switch flag of its last accepted start, then the
    // conf text of every live update it was handed since.
    struct Running {
        QString confText;
        bool killSwitch = false;
        bool front = false; // started over the HTTPS transport
    };
    std::optional<Running> running;
};

// A signed-in store over the scripted VPN layer, panel and probes, whose tunnel answers the
// runtime query with counters and (unless told otherwise) a handshake, and accepts live updates.
// Held panel calls are answered as the servers below would, on every step of the clock.
class ConnectFixture : public StoreFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Manager loaded, store attached and signed in as alice, the server list probed.
    void signIn();
    // A store made and attached to the loaded manager, its progress texts noted in `phases`.
    void startStore();
    // Connects and runs the clock until the walk has ended.
    void connect();

    // Advances the clock in `step`s, letting queued work run and answering held panel calls,
    // until `done` holds or `limit` of clock time has passed.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      std::chrono::milliseconds step = std::chrono::milliseconds(250));
    void advance(std::chrono::milliseconds by) {
        advanceUntil([] { return false; }, by);
    }
    // Runs queued work and answers held panel calls.
    void pump();

    // The scripted VPN layer answers the runtime query and live updates as the tunnel of the
    // servers below would.
    void answerMessages();

    VektamorConfigResponse configFor(const std::optional<QString>& nodeId) const;
    QString tunnelIdentifier() const;
    // Profile requests of walks (the account sync names no server).
    int walkConfigCalls() const;

    static VektamorNode node(const QString& id, const QString& ip,
                             std::optional<QString> front = std::nullopt);

    std::shared_ptr<HoldingVpnBackend> backend;
    std::unique_ptr<VektamorStore> store;
    QList<VektamorNode> nodes;
    QString mode = QStringLiteral("normal");
    bool answerPanel = true;
    bool panelDown = false; // held calls are answered with a network error, as by a panel nobody reaches
    bool replyNamesServer = true; // profiles name the server they were issued for
    // As the real panel: each server's profile is its own (its endpoint), the same one every time,
    // and a request that names no server gets the profile of the panel's pick.
    bool profilePerServer = false;
    QString panelPick = QStringLiteral("a");
    QString handedToken = QStringLiteral("tok-1"); // the session token every profile hands out
    // Servers whose tunnel never reports a handshake; of those, the ones in `httpsOnly` do over
    // their HTTPS front.
    QSet<QString> silentServers;
    QSet<QString> httpsOnly;
    QString profileServer; // the server of the last profile a walk asked for
    quint64 rx = 0;
    quint64 tx = 0;
    int liveUpdates = 0;
    int refuseLiveUpdates = 0; // the next live updates are answered as not applied
    std::vector<QString> phases;
};
