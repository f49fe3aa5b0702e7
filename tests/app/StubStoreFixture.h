#pragma once

#include "app/StoreTestSupport.h"

#include "common/PanelStubRunner.h"
#include "panel/VektamorPinning.h"

// The store against the real panel stub: the built panel client, pinned to the stub's key, with
// the settings pointing at the stub. A test's own SetUp checks HasFatalFailure() after this one's.
class StubStoreFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        const std::optional<QString> failure = m_stub.start();
        ASSERT_FALSE(failure) << failure->toStdString();
        m_session = installLocalhostSession({m_stub.pin()}, m_stub.caCertificates());
        const QString origin = QStringLiteral("https://localhost:%1").arg(m_stub.port());
        m_defaults->setValue(QLatin1String(VektamorAPI::baseURLKey), origin);
        m_defaults->setValue(QLatin1String(VektamorAPI::releaseNotesURLKey),
                             origin + QStringLiteral("/downloads/client-release-notes.json"));
    }
    void TearDown() override {
        // Closing the client's connections first lets the stub stop at once.
        PinnedSession::setSharedForTesting(nullptr);
        m_session.reset();
        settle();
        StoreFixture::TearDown();
    }

    PanelStubRunner m_stub{QStringLiteral(VK_PANEL_STUB_PATH)};
    std::shared_ptr<PinnedSession> m_session;
    ApiPanelClient m_api;
};
