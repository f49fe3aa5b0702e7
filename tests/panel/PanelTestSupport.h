#pragma once

#include "panel/PanelTestServer.h"
#include "panel/VektamorAPI.h"
#include "panel/VektamorPinning.h"

#include "common/TestCertificates.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QEventLoop>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>

// Runs a panel task to its end on a nested event loop.
template <typename T> T runTask(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    QCoro::Task<void> running = runner();
    if (!result)
        loop.exec();
    return std::move(*result);
}

// Accepts every connection to `server` and never answers: a peer that hangs. The accepted
// sockets are the server's children and close with it.
void neverAnswer(QTcpServer& server);

// One generated chain per test program: key generation is the slow part of these tests.
const testcerts::TestChain& sharedTestChain();

// Memory user defaults in English, failsafe time-outs, and a pinned session for `localhost` that
// trusts the generated root and pins the given keys.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A session trusting `chain`'s root with `pins`, installed as the shared one.
    void installSession(const QSet<QString>& pins, const QList<QSslCertificate>& anchors);
    // Drops the session and lets its connections close, so a server can stop at once.
    void dropSession();
    // Points the base URL and the release-notes URL at https://<host>:<port>.
    void pointAt(int port, const QString& host = QStringLiteral("localhost"));

    std::shared_ptr<platform::MemoryUserDefaults> m_defaults;
    std::shared_ptr<PinnedSession> m_session;
};

// PanelFixture with a server presenting the shared chain, whose leaf key is pinned.
class PanelServerFixture : public PanelFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    VektamorCredentials credentials(std::optional<QString> token = QStringLiteral("tok-1")) const {
        return {QStringLiteral("alice"), QStringLiteral("pa55-secret"), token};
    }

    std::unique_ptr<PanelTestServer> m_server;
};
