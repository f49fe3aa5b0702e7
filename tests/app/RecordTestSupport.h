#pragma once

// What the tunnel's record and the running tunnel hold, for tests of a store whose panel behaves as
// the real one: the same profile for the same device and server, another one for another server.
#include "app/BypassList.h"
#include "app/ConnectTestSupport.h"

#include "tunnel/HttpsFront.h"
#include "tunnel/ProviderConfiguration.h"

#include <cerrno>

class RecordFixture : public ConnectFixture {
protected:
    void SetUp() override {
        ConnectFixture::SetUp();
        profilePerServer = true;
    }

    platform::vpn::TunnelProviderProtocol record() const {
        const auto records = m_backend->records();
        if (records.isEmpty() || !records.front().protocolConfiguration) {
            ADD_FAILURE() << "no tunnel record";
            return {};
        }
        return *records.front().protocolConfiguration;
    }
    bool hasRecord() const { return !m_backend->records().isEmpty(); }
    std::optional<VektamorWssFront> recordFront() const {
        return VektamorWssFront::fromProviderConfiguration(record().providerConfiguration);
    }
    QString recordConf() const { return record().providerConfiguration.value(kConfTextKey).toString(); }
    qsizetype stops() const { return backend->stopCalls().size(); }
    // The servers the profile requests named, in order (nothing: the panel's pick).
    QStringList askedServers() const {
        QStringList asked;
        for (const auto& call : m_panel.calls) {
            if (call->endpoint == QLatin1String("config"))
                asked.append(call->args.value(QStringLiteral("nodeId")).toString());
        }
        return asked;
    }
    void refuseNextRecordWrite() {
        backend->failNext(
            platform::vpn::ScriptedVpnBackend::Operation::save,
            platform::vpn::VpnError::writeFailed(QStringLiteral("cannot write the record"), EIO));
    }
    // The record's conf text as an install of `hosts` over the profile of `endpoint` makes it.
    std::string expectedConf(const QStringList& hosts, const QString& endpoint) {
        std::shared_ptr<TunnelConfiguration> profile =
            parseNamedConfiguration(tunneltest::confText(endpoint), QStringLiteral("Vektamor"));
        Running<std::vector<VektamorCIDR>> blocks = start(lookup(hosts, m_probes));
        EXPECT_TRUE(waitFor([&] { return blocks.done(); }));
        return liveConfigText(blocks.value(), *profile).confText();
    }
    std::string expectedConf(const QStringList& hosts) { return expectedConf(hosts, record().serverAddress); }

    // Signed in and connected through the walk's HTTPS last resort: every server is silent but for
    // the first over its front.
    void connectOverTheLastResort() {
        silentServers = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        httpsOnly = {QStringLiteral("a")};
        ASSERT_NO_FATAL_FAILURE(signIn());
        Running<bool> toggled = start(store->toggleConnection());
        ASSERT_TRUE(advanceUntil([&] { return toggled.done(); }, std::chrono::seconds(120)));
        ASSERT_TRUE(store->isConnected());
        ASSERT_TRUE(recordFront()) << "connected over the HTTPS last resort";
    }

    // Ends this run of the program (the tunnel keeps running, as after a quit) and starts the next one
    // over the same VPN layer, settings and secrets; what the old run had not finished is gone with it.
    void restartProgram() {
        store.reset();
        m_manager.reset();
        settle();
        loadManager();
        startStore();
    }
};
