/*
 * Checks the store's account session against a scripted panel, keychain, defaults and tunnels
 * manager: restore at start, background and interactive syncs, silent sign-in, revoked sessions,
 * sign-in and sign-out, remember me, and replies that land after their session ended or was
 * replaced. Tests queue panel replies before the store asks, or answer a pending call by its
 * index. They then drive the store's tasks with start and finish, settle and the fixture clock. A
 * good sync is followed by nodes, mode and inbox requests, so those replies are queued next to
 * each good config reply.
 */
#include "app/StoreTestSupport.h"

#include "app/StoreTestDoor.h"
#include "config/Translate.h"

using namespace std::chrono_literals;

namespace {

class StoreSessionTest : public StoreFixture {
protected:
    // Replies for the refresh that follows every good sync, `times` over.
    void queueExtras(int times = 1) {
        for (int i = 0; i < times; ++i) {
            m_panel.queue<VektamorNodesResponse>("nodes", VektamorNodesResponse{});
            m_panel.queue<VektamorConnectionModeResponse>("mode", VektamorConnectionModeResponse{});
            m_panel.queue<VektamorInboxResponse>("inbox", VektamorInboxResponse{});
        }
    }
    // Credentials count as held when the keychain still has a password for the account name the
    // tests sign in with.
    bool holdsCredentials() { return keychainReadPassword(QStringLiteral("alice")).has_value(); }
    // A config result carrying the panel's session-revoked error with the given text, used both
    // for syncs and for sign-ins.
    static PanelResult<VektamorConfigResponse> revoked(const QString& message) {
        return VektamorAPIError::sessionRevoked(message);
    }
};

// Attaching with no remembered account starts no sync, even after 180 seconds, well past the
// one-minute interval the next test shows; the manager is still taken.
TEST_F(StoreSessionTest, SignedOutAttachStartsNothing) {
    loadManager();
    const auto store = makeStore();
    store->attach(m_manager.get());
    settle();
    m_clock.advance(180s);
    settle();
    EXPECT_TRUE(m_panel.calls.empty());
    EXPECT_EQ(store->syncTask(), nullptr);
    EXPECT_EQ(store->tunnelsManager(), m_manager.get());
}

TEST_F(StoreSessionTest, RestoreWithATokenSyncsInTheBackgroundThenEveryMinute) {
    rememberAccount();
    preinstallTunnel();
    loadManager();
    // Install calls made before the store exists, so the comparison below sees only what the
    // restore does.
    const int saves = m_backend->callCount(platform::vpn::ScriptedVpnBackend::Operation::save);
    queueExtras(2);
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    const auto store = makeStore();
    store->attach(m_manager.get());
    // Inbox is the last of the follow-up requests, so its first call means the first sync and its
    // refresh have both run.
    ASSERT_TRUE(waitFor([&] { return m_panel.count("inbox") == 1; }));
    const auto first = m_panel.nth("config", 0);
    // A restore with a stored token is a plain sync: signIn is false and the remembered token is
    // sent.
    EXPECT_EQ(first->args.value("signIn"), false);
    EXPECT_EQ(first->credentials.sessionToken, QStringLiteral("tok-1"));
    EXPECT_EQ(m_backend->callCount(platform::vpn::ScriptedVpnBackend::Operation::save), saves)
        << "a background sync installs nothing";
    EXPECT_EQ(store->accountLabel(), QStringLiteral("Alice"));
    EXPECT_FALSE(store->accountSyncing());

    // 59 seconds after the first sync no second one has started; the 60th second starts it.
    m_clock.advance(59s);
    settle();
    EXPECT_EQ(m_panel.count("config"), 1);
    m_clock.advance(1s);
    ASSERT_TRUE(waitFor([&] { return m_panel.count("config") == 2; }));
}

// With a remembered account but no tunnel installed, the restore sync installs it, and the gateway
// comes from the profile reply.
TEST_F(StoreSessionTest, RestoreWithTheTunnelMissingInstallsIt) {
    rememberAccount();
    loadManager();
    queueExtras();
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    const auto store = makeStore();
    store->attach(m_manager.get());
    ASSERT_TRUE(waitFor([&] { return m_manager->tunnelNamed("Vektamor") != nullptr; }));
    EXPECT_TRUE(store->hasInstalledProfile());
    EXPECT_EQ(store->tunnelGateway(), QStringLiteral("10.8.0.1"));
}

// With a remembered name but no token, the restore signs in silently once; the reply's token is
// stored in the store and the keychain.
TEST_F(StoreSessionTest, WithoutATokenOneSilentSignInPerLaunch) {
    rememberAccount(std::nullopt);
    loadManager();
    queueExtras();
    m_panel.queue<VektamorConfigResponse>("config", profileReply(QStringLiteral("tok-9")));
    const auto store = makeStore();
    store->attach(m_manager.get());
    ASSERT_TRUE(waitFor([&] { return m_panel.count("inbox") == 1; }));
    const auto call = m_panel.nth("config", 0);
    EXPECT_EQ(call->args.value("signIn"), true);
    EXPECT_EQ(call->credentials.sessionToken, std::nullopt);
    EXPECT_EQ(store->sessionToken(), QStringLiteral("tok-9"));
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("tok-9"));
    // finish returns the task's result: a second silent sign-in in the same launch returns false
    // and sends no request.
    EXPECT_FALSE(finish(start(store->silentSignIn())));
    EXPECT_EQ(m_panel.count("config"), 1);
}

TEST_F(StoreSessionTest, RevokedSessions) {
    struct Case {
        const char* name;
        std::optional<QString> token;
        QString message;
        bool silentSucceeds;
        QString shown;
        bool cleared;
    };
    const QString otherDevice =
        "Your account has been signed in from another device. Sign in again to continue.";
    // The third case has no token, so the revoked reply leads to a silent sign-in, whose good
    // reply keeps the session; that makes two config calls and shows nothing.
    const std::vector<Case> cases = {
        {"with a token: cleared at once, the panel's text shown", "tok-1", "Signed out by admin", false,
         "Signed out by admin", true},
        {"an empty message shows the standard text", "tok-1", "", false, otherDevice, true},
        {"without a token a silent sign-in rescues the session", std::nullopt, "x", true, "", false},
    };
    preinstallTunnel();
    loadManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls are cleared per case so the config count below counts only this case's requests.
        m_panel.calls.clear();
        rememberAccount(c.token);
        const auto store = makeStore();
        // The manager is set through the door rather than by attach, which would start a sync of
        // its own for the remembered account.
        door(store).setTunnelsManager(m_manager.get());
        ASSERT_TRUE(store->isSignedIn());
        m_panel.queue<VektamorConfigResponse>("config", revoked(c.message));
        if (c.silentSucceeds) {
            m_panel.queue<VektamorConfigResponse>("config", profileReply());
            queueExtras();
        }
        finish(start(store->syncAccount(false)));
        EXPECT_EQ(store->isSignedIn(), !c.cleared);
        EXPECT_EQ(store->errorMessage().value_or(""), c.shown);
        EXPECT_EQ(store->account().has_value(), !c.cleared);
        EXPECT_EQ(holdsCredentials(), !c.cleared);
        // Even a cleared session leaves the account name in the defaults.
        EXPECT_TRUE(m_defaults->contains("VektamorAccountUsername")) << "a revoked session keeps the name";
        EXPECT_EQ(m_panel.count("config"), c.silentSucceeds ? 2 : 1);
        EXPECT_FALSE(store->accountSyncing());
    }
}

// Without a tunnels manager the profile install fails; the credentials are already saved by then
// and stay, but the store is not signed in.
TEST_F(StoreSessionTest, SignInWhoseInstallFailsKeepsTheCredentialsButNotTheSession) {
    const auto store = makeStore(); // no tunnels manager: the install cannot work
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    finish(start(store->signIn("alice", "pa55-secret")));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Vektamor returned an unexpected response."));
    EXPECT_FALSE(store->busy());
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_TRUE(holdsCredentials());
    EXPECT_EQ(m_defaults->value("VektamorAccountUsername"), QStringLiteral("alice"));
}

// A wrong password saves no credentials; a revoked reply on the sign-in screen is shown as text
// like any other error and is not retried silently.
TEST_F(StoreSessionTest, SignInFailuresAreShownARevokedReplyLikeAnyOther) {
    const auto store = makeStore();
    m_panel.queue<VektamorConfigResponse>("config", VektamorAPIError::server("Wrong password"));
    finish(start(store->signIn("alice", "nope")));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Wrong password"));
    EXPECT_FALSE(store->busy());
    EXPECT_FALSE(holdsCredentials());
    m_panel.queue<VektamorConfigResponse>("config", revoked("Device limit reached"));
    finish(start(store->signIn("alice", "pa55-secret")));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Device limit reached"));
    EXPECT_EQ(m_panel.count("config"), 2) << "no silent retry from the sign-in screen";
    EXPECT_FALSE(store->isSignedIn());
}

// Choosing not to be remembered sets VektamorForgetOnExit at sign-in; building the next store acts
// on it, removing the keychain entries, the name and the flag itself.
TEST_F(StoreSessionTest, WithoutRememberMeTheAccountIsForgottenAtTheNextStart) {
    loadManager();
    {
        const auto store = makeStore();
        store->attach(m_manager.get());
        store->chooseRememberMe(false);
        m_panel.queue<VektamorConfigResponse>("config", profileReply());
        queueExtras();
        finish(start(store->signIn("alice", "pa55-secret")));
        EXPECT_TRUE(store->isSignedIn());
        EXPECT_FALSE(store->busy());
        EXPECT_EQ(m_defaults->value("VektamorForgetOnExit"), true);
        // The sign-in leaves a periodic sync task running.
        EXPECT_NE(store->syncTask(), nullptr);
    }
    const auto next = makeStore();
    EXPECT_FALSE(next->isSignedIn());
    EXPECT_FALSE(holdsCredentials());
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    EXPECT_FALSE(m_defaults->contains("VektamorAccountUsername"));
    EXPECT_FALSE(m_defaults->contains("VektamorForgetOnExit"));

    // A later sign-in that wants to be remembered clears a flag still standing.
    m_defaults->setValue("VektamorForgetOnExit", true);
    next->attach(m_manager.get());
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    queueExtras();
    finish(start(next->signIn("alice", "pa55-secret")));
    EXPECT_FALSE(m_defaults->contains("VektamorForgetOnExit"));
    VektamorStore::forgetAccountIfAsked();
    EXPECT_TRUE(holdsCredentials());
}

// The sign-in says when the password will not be there at the next start: a Secret Service keeps
// it; without one it lasts this run, which matters to a user who asked to be remembered; a locked
// keyring keeps nothing.
TEST_F(StoreSessionTest, SignInSaysWhenThePasswordIsNotKept) {
    // persistent says whether the secrets store outlives this run; refuseAdds makes it reject new
    // entries; told is whether the warning text below is expected.
    struct Case {
        const char* name;
        bool persistent;
        bool refuseAdds;
        bool rememberMe;
        bool told;
    };
    const Case cases[] = {
        {"keyring", true, false, true, false},
        {"no Secret Service", false, false, true, true},
        {"no Secret Service, not remembered", false, false, false, false},
        {"locked keyring", true, true, true, true},
    };
    const QString text = QStringLiteral(
        "Signed in, but the keyring did not save your password. You will need to sign in again next time.");
    loadManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's secrets store is set per case before the store is built over it.
        m_secrets->persistent = c.persistent;
        m_secrets->refuseAdds = c.refuseAdds;
        const auto store = makeStore();
        store->attach(m_manager.get());
        store->chooseRememberMe(c.rememberMe);
        m_panel.queue<VektamorConfigResponse>("config", profileReply());
        queueExtras();
        finish(start(store->signIn("alice", "pa55-secret")));
        EXPECT_TRUE(store->isSignedIn());
        EXPECT_EQ(store->errorMessage(), c.told ? std::optional<QString>(text) : std::nullopt);
    }
}

// Feeds replies straight to applyConfig, with no panel call: a full reply first, then a bare one,
// to show which fields a missing value clears and which it keeps.
TEST_F(StoreSessionTest, ApplyConfigRules) {
    const auto store = makeStore();
    VektamorConfigResponse reply = profileReply(QStringLiteral("tok-1"));
    reply.isAdmin = true;
    reply.account->connectionModeLocked = true;
    reply.account->entitledConnectionModes = QList<QString>{"normal", "gaming"};
    reply.serverInfo = VektamorServerInfo{};
    reply.serverInfo->panelVersion = QStringLiteral("2.1");
    store->applyConfig(reply);
    EXPECT_TRUE(store->isAdmin());
    EXPECT_EQ(store->connectionMode(), "gaming");
    EXPECT_TRUE(store->connectionModeLocked());
    EXPECT_EQ(store->panelVersion(), QStringLiteral("2.1"));
    // A serverInfo that lacks maintenanceMode is dropped, though the panel version from it is
    // kept.
    EXPECT_FALSE(store->serverInfo().has_value()) << "server info without maintenanceMode is not stored";
    EXPECT_EQ(store->lastSyncAt()->toMSecsSinceEpoch(), 1'800'000'000'000);

    // No isAdmin, no account and an empty token: admin and the mode fields stay, account and label
    // are cleared, the stored token and keychain entry stay.
    VektamorConfigResponse bare;
    bare.sessionToken = QStringLiteral("");
    store->applyConfig(bare);
    EXPECT_TRUE(store->isAdmin()) << "a reply without isAdmin keeps it";
    EXPECT_FALSE(store->account().has_value());
    EXPECT_FALSE(store->accountLabel().has_value());
    EXPECT_EQ(store->connectionMode(), "gaming") << "no account leaves the mode fields";
    EXPECT_TRUE(store->connectionModeLocked());
    EXPECT_EQ(store->sessionToken(), QStringLiteral("tok-1")) << "an empty token keeps the stored one";
    EXPECT_EQ(keychainReadSessionToken(), QStringLiteral("tok-1"));
}

TEST_F(StoreSessionTest, SignOutStopsRemovesAndClearsEveryAccountField) {
    rememberAccount();
    loadManager();
    const auto store = makeStore();
    store->attach(m_manager.get());
    store->chooseRememberMe(true);
    VektamorConfigResponse reply = profileReply();
    reply.isAdmin = true;
    queueExtras();
    m_panel.queue<VektamorConfigResponse>("config", reply);
    finish(start(store->syncAccount(true)));
    ASSERT_NE(m_manager->tunnelNamed("Vektamor"), nullptr);
    m_manager->startActivation(m_manager->tunnelNamed("Vektamor"));
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::active; }));
    // Every field sign-out must reset is set first: the devices error, the orderless country, the
    // mode message and an open sheet, on top of an active tunnel and admin rights.
    door(store).setDevicesError(QStringLiteral("later"));
    store->chooseOrderlessCountry(QStringLiteral("EE"));
    door(store).setConnectionModeMessage(QStringLiteral("note"));
    store->presentSheet(VektamorSheet::inbox);

    finish(start(store->signOut()));
    EXPECT_EQ(m_manager->tunnelNamed("Vektamor"), nullptr);
    EXPECT_EQ(store->status(), TunnelStatus::inactive);
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_FALSE(m_defaults->contains("VektamorAccountUsername"));
    EXPECT_FALSE(holdsCredentials());
    EXPECT_EQ(store->sessionToken(), std::nullopt);
    EXPECT_FALSE(store->isAdmin());
    EXPECT_EQ(store->connectionMode(), "normal");
    EXPECT_FALSE(store->connectionModeMessage().has_value());
    EXPECT_FALSE(store->devicesError().has_value());
    EXPECT_EQ(store->orderlessCountry(), "");
    EXPECT_FALSE(store->hasInstalledProfile());
    EXPECT_FALSE(store->account().has_value());
    EXPECT_FALSE(store->sheet().has_value());
    EXPECT_FALSE(store->connectedSince().has_value());
    // The sync task is cancelled, not released, so the pointer is still there to check.
    EXPECT_TRUE(store->syncTask()->isCancelled());
    // No dropped-connection notice is posted, although the active tunnel is stopped.
    EXPECT_TRUE(m_notifier.notices.empty()) << "the user's own sign-out is no dropped connection";
}

// The extension reports the tunnel still up after the removal was asked for and before it
// completed: the job that report queued runs after the sign-out and must not bring the status back.
TEST_F(StoreSessionTest, AStatusReportedWhileSigningOutLeavesTheStoreInactive) {
    rememberAccount();
    loadManager();
    const auto store = makeStore();
    store->attach(m_manager.get());
    queueExtras();
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    finish(start(store->syncAccount(true)));
    TunnelContainer* tunnel = m_manager->tunnelNamed("Vektamor");
    ASSERT_NE(tunnel, nullptr);
    const QString identifier = tunnel->tunnelProvider()->identifier();
    m_manager->startActivation(tunnel);
    ASSERT_TRUE(waitFor([&] { return store->status() == TunnelStatus::active; }));

    // The sign-out is suspended waiting for the removal, so the tunnel is still listed when the
    // status report arrives.
    const auto signingOut = start(store->signOut()); // waits for the removal's completion
    ASSERT_FALSE(signingOut.done());
    ASSERT_EQ(m_manager->tunnelNamed("Vektamor"), tunnel);
    // The status is changed without a signal and the signal is sent by hand, so the report lands
    // in the middle of the sign-out.
    m_backend->setStatusSilently(identifier, platform::vpn::VpnStatus::connected);
    emit m_backend->statusChanged(identifier);
    finish(signingOut);
    settle();
    EXPECT_EQ(m_manager->tunnelNamed("Vektamor"), nullptr);
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_EQ(store->status(), TunnelStatus::inactive);
}

// A sync is left waiting on its config reply; sign-out stops that call, a later answer is refused,
// and the sync ends without storing a token or installing a tunnel.
TEST_F(StoreSessionTest, ARepliesOfAnEndedSessionAreDropped) {
    rememberAccount();
    loadManager();
    const auto store = makeStore();
    store->attach(m_manager.get());
    const auto sync = start(store->syncAccount(true));
    ASSERT_EQ(m_panel.count("config"), 1);
    finish(start(store->signOut()));
    settle();
    EXPECT_TRUE(m_panel.nth("config", 0)->stopped) << "the reply was given up at once";
    EXPECT_FALSE(m_panel.answer<VektamorConfigResponse>("config", 0, profileReply("tok-late")));
    ASSERT_TRUE(waitFor([&] { return sync.done(); }));
    settle();
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
    EXPECT_EQ(m_manager->tunnelNamed("Vektamor"), nullptr);
    EXPECT_FALSE(store->accountSyncing());
}

// The sync's add of the tunnel completes after the sign-out, and the store removes the tunnel
// again; no token is stored either.
TEST_F(StoreSessionTest, ATunnelAddedWhileSigningOutIsRemovedAgain) {
    rememberAccount();
    loadManager();
    const auto store = makeStore();
    store->attach(m_manager.get());
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    const auto sync = start(store->syncAccount(true)); // reaches the add, whose completion is queued
    finish(start(store->signOut()));
    finish(sync);
    settle();
    EXPECT_EQ(m_manager->tunnelNamed("Vektamor"), nullptr);
    EXPECT_FALSE(store->hasInstalledProfile());
    EXPECT_EQ(keychainReadSessionToken(), std::nullopt);
}

// The newer sync is answered first, the older second; the older reply is dropped, so the label
// stays "new" and only one refresh runs.
TEST_F(StoreSessionTest, AnOverlappingOlderSyncReplyDoesNotOverwriteANewerOne) {
    rememberAccount();
    const auto store = makeStore();
    const auto older = start(store->syncAccount(false));
    const auto newer = start(store->syncAccount(false));
    VektamorConfigResponse fresh = profileReply();
    fresh.accountLabel = QStringLiteral("new");
    VektamorConfigResponse stale = profileReply();
    stale.accountLabel = QStringLiteral("old");
    queueExtras();
    ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>("config", 1, fresh));
    ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>("config", 0, stale));
    finish(older);
    finish(newer);
    EXPECT_EQ(store->accountLabel(), QStringLiteral("new"));
    EXPECT_FALSE(store->accountSyncing());
    EXPECT_EQ(m_panel.count("nodes"), 1) << "the dropped reply refreshes nothing";
}

// The old sync is answered as revoked after a sign-in replaced its token, so the new session and
// its token stay and no error is shown.
TEST_F(StoreSessionTest, ARevokedReplyForAReplacedTokenClearsNothing) {
    rememberAccount(QStringLiteral("tok-old"));
    loadManager();
    const auto store = makeStore();
    store->attach(m_manager.get());
    const auto oldSync = start(store->syncAccount(false));
    m_panel.queue<VektamorConfigResponse>("config", profileReply(QStringLiteral("tok-new")));
    queueExtras();
    finish(start(store->signIn("alice", "pa55-secret")));
    ASSERT_TRUE(store->isSignedIn());
    ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>("config", 0, revoked("old session")));
    finish(oldSync);
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_EQ(store->sessionToken(), QStringLiteral("tok-new"));
    EXPECT_FALSE(store->errorMessage().has_value());
}

// A background sync that fails shows nothing and skips the refresh; an interactive one shows the
// panel's text and still refreshes, staying signed in.
TEST_F(StoreSessionTest, ABackgroundSyncFailureShowsNothingAnInteractiveOneShowsIt) {
    rememberAccount();
    const auto store = makeStore();
    m_panel.queue<VektamorConfigResponse>("config", VektamorAPIError::network("offline"));
    finish(start(store->syncAccount(false)));
    EXPECT_FALSE(store->errorMessage().has_value());
    EXPECT_EQ(m_panel.count("nodes"), 0);
    m_panel.queue<VektamorConfigResponse>("config", VektamorAPIError::server("Panel is down"));
    queueExtras();
    finish(start(store->syncAccount(true)));
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Panel is down"));
    EXPECT_EQ(m_panel.count("nodes"), 1) << "a shown failure still refreshes the extras";
    EXPECT_TRUE(store->isSignedIn());
}

} // namespace
