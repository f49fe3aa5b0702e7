/*
 * Drives VektamorRootView in a shown window over a store fixture as a user would: typing into the
 * sign-in fields, clicking buttons and alert OK buttons, then checking the store, the panel calls
 * recorded on m_panel, and which named child widgets exist. RootViewTest builds the store and view
 * in open(), after any service replacement a test makes, and tears them down view first, then
 * store, before the base fixture. Replies are queued on m_panel before a click or answered while a
 * call is held. RootViewStubTest instead runs a panel stub and reaches it through an API client
 * over a pinned localhost session.
 */
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"
#include "common/PanelStubRunner.h"
#include "config/Theme.h"
#include "panel/VektamorPinning.h"
#include "ui/account/SignInViewModel.h"
#include "ui/account/VektamorSignInView.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/cards/VektamorAccountCard.h"
#include "ui/shell/VektamorRootView.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// The root view in a shown window over a store, driven as a user would.
class RootViewTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // Written before open(), so the sign-in form starts filled with this remembered name.
        m_defaults->setValue("VektamorAccountUsername", "alice");
    }
    void TearDown() override {
        // The view holds a reference to the store, so it goes first; settle() then lets deferred
        // deletions and queued events run before the base fixture tears down the services.
        m_root.reset();
        m_store.reset();
        settle();
        StoreFixture::TearDown();
    }
    // The panel pointer is handed straight to makeStore; the stub test passes its API client.
    // Tests that replace m_services do so before calling this, so the store is built over the
    // replacements.
    void open(PanelClient* panel = nullptr) {
        loadManager();
        m_store = makeStore(panel);
        m_store->attach(m_manager.get());
        m_root = std::make_unique<VektamorRootView>(*m_store);
        m_root->resize(460, 760);
        m_root->show();
        settle();
    }
    // findChild searches all descendants by object name and yields nullptr when none exists, which
    // the tests use to tell which screen is showing.
    template <typename T> T* child(const char* name) const { return m_root->findChild<T*>(name); }
    QLineEdit* usernameField() const { return child<QLineEdit>("usernameField"); }
    QLineEdit* passwordField() const { return child<QLineEdit>("passwordField"); }
    QAbstractButton* signInButton() const { return child<QAbstractButton>("signInButton"); }
    // Focus comes first so the key clicks arrive as typing; settle() lets the form update the
    // button state.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
        settle();
    }

    std::unique_ptr<VektamorStore> m_store;
    std::unique_ptr<VektamorRootView> m_root;
};

TEST_F(RootViewTest, SignInThroughTheFormShowsTheAccount) {
    open();
    ASSERT_NE(child<VektamorSignInView>("signInView"), nullptr);
    EXPECT_EQ(usernameField()->text(), "alice") << "the remembered name";
    EXPECT_EQ(passwordField()->text(), "");
    EXPECT_EQ(passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(signInButton()->isEnabled());

    usernameField()->clear();
    // The spaces and tab around the name are typed on purpose: the config request must carry the
    // name trimmed, while the padded password is sent as typed.
    type(usernameField(), " alice\t");
    type(passwordField(), " pa55 secret ");
    EXPECT_TRUE(signInButton()->isEnabled());
    // No reply is queued yet, so this step checks only that Return sends no config call.
    QTest::keyClick(passwordField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(m_panel.count("config"), 0) << "Return does not sign in";

    // Queued before the click, so the config call gets its reply as soon as it is made.
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    QTest::mouseClick(signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return m_store->isSignedIn(); }))
        << m_store->errorMessage().value_or("").toStdString();
    ASSERT_EQ(m_panel.count("config"), 1);
    EXPECT_EQ(m_panel.last("config")->credentials.username, "alice") << "trimmed";
    EXPECT_EQ(m_panel.last("config")->credentials.password, " pa55 secret ") << "sent unchanged";

    settle();
    EXPECT_EQ(child<VektamorSignInView>("signInView"), nullptr);
    ASSERT_NE(child<QWidget>("signedInPage"), nullptr);
    EXPECT_NE(child<QWidget>("header"), nullptr);
    EXPECT_NE(child<QWidget>("footer"), nullptr);
    ASSERT_NE(child<PlainLabel>("accountName"), nullptr);
    EXPECT_EQ(child<PlainLabel>("accountName")->text(), "Alice");
    EXPECT_TRUE(child<VkRoundIconButton>("notificationsButton")->isVisible());
}

TEST_F(RootViewTest, WhileBusyTheButtonSpinsAndStaysOff) {
    open();
    type(passwordField(), "pw");
    // Nothing is queued, so the config call stays held and the store stays busy until it is
    // answered.
    QTest::mouseClick(signInButton(), Qt::LeftButton); // the config call is held
    ASSERT_TRUE(waitFor([&] { return m_panel.count("config") == 1; }));
    settle();
    EXPECT_TRUE(m_store->busy());
    EXPECT_FALSE(signInButton()->isEnabled());
    EXPECT_EQ(signInButton()->text(), QString::fromUtf8("Signing in…"));
    EXPECT_TRUE(signInButton()->findChild<VkSpinner*>()->animating());
    // Answers the first held config call, index 0, with a server error; that ends the busy state
    // and the spinner must stop.
    m_panel.answer<VektamorConfigResponse>("config", 0, VektamorAPIError::server("Wrong password"));
    ASSERT_TRUE(waitFor([&] { return !m_store->busy(); }));
    settle();
    EXPECT_FALSE(signInButton()->findChild<VkSpinner*>()->animating());
}

TEST_F(RootViewTest, FailureShowsTheAlertOkClearsItAndTheSameTextShowsAgain) {
    open();
    type(passwordField(), "nope");
    // Two rounds: after OK clears the error, the same error text must raise a new alert.
    for (int round = 0; round < 2; ++round) {
        // The markup must show literally, since the alert uses plain text.
        m_panel.queue<VektamorConfigResponse>("config", VektamorAPIError::server("<b>Wrong</b> password"));
        QTest::mouseClick(signInButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return m_root->errorAlert() != nullptr; })) << round;
        QMessageBox* alert = m_root->errorAlert();
        EXPECT_EQ(alert->windowTitle(), "Error");
        EXPECT_EQ(alert->text(), "<b>Wrong</b> password");
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        EXPECT_EQ(usernameField()->text(), "alice") << "the form keeps what was typed";
        EXPECT_EQ(passwordField()->text(), "nope");
        alert->findChild<QPushButton*>("errorOk")->click();
        settle();
        EXPECT_FALSE(m_store->errorMessage().has_value());
        EXPECT_EQ(m_root->errorAlert(), nullptr);
    }
}

TEST_F(RootViewTest, AnEmptyErrorStillShowsTheAlert) {
    open();
    // An empty but present error message still counts as an error and raises an alert with empty
    // text.
    door(m_store).setErrorMessage(QString());
    settle();
    ASSERT_NE(m_root->errorAlert(), nullptr);
    EXPECT_EQ(m_root->errorAlert()->text(), "");
    EXPECT_EQ(m_root->errorAlert()->palette().color(QPalette::Window), Theme::background()) << "drawn dark";
}

TEST_F(RootViewTest, SettingsThatCouldNotBeReadAreToldWhenTheWindowOpens) {
    auto settings = std::make_shared<FaultyUserDefaults>();
    // The faulty settings refuse writes; the test asserts that before relying on it.
    ASSERT_FALSE(settings->write("VektamorLanguage", QStringLiteral("en")));
    const QString file = QStringLiteral("/home/someone/.config/vektamor/defaults.json");
    // A load problem of kind reset, carrying the settings file and the path of its kept copy; the
    // alert must quote the kept path.
    settings->problem = platform::UserDefaults::LoadProblem{platform::UserDefaults::LoadProblem::Kind::reset,
                                                            file, file + ".damaged-20261217-093000"};
    // The old services are released before the new ones are built over the faulty settings, and
    // both happen before open(), so the store reads them.
    m_services.reset();
    m_services = std::make_unique<TestAppServices>(
        AppServices::Replacements{settings, m_secrets, m_backend, m_network, nullptr});
    open();
    ASSERT_NE(m_root->errorAlert(), nullptr);
    EXPECT_EQ(m_root->errorAlert()->text(),
              "The settings could not be read and were reset. The damaged file was kept as "
              "/home/someone/.config/vektamor/defaults.json.damaged-20261217-093000.");
    m_root->errorAlert()->findChild<QPushButton*>("errorOk")->click();
    settle();
    EXPECT_EQ(m_root->errorAlert(), nullptr);
    EXPECT_FALSE(m_store->errorMessage().has_value());
}

TEST_F(RootViewTest, SignOutAsksFirstAndBringsBackAFreshForm) {
    open();
    m_panel.queue<VektamorConfigResponse>("config", profileReply());
    type(passwordField(), "pa55-secret");
    QTest::mouseClick(signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return m_store->isSignedIn(); }));
    settle();
    auto* card = child<VektamorAccountCard>("accountCard");
    ASSERT_NE(card, nullptr);
    // The first click only opens a confirmation on the account card; Cancel must leave the session
    // signed in.
    child<QAbstractButton>("signOutButton")->click();
    ASSERT_NE(card->confirmation(), nullptr);
    card->confirmation()->findChild<QPushButton*>("cancelSignOut")->click();
    settle();
    EXPECT_TRUE(m_store->isSignedIn()) << "cancel does nothing";

    child<QAbstractButton>("signOutButton")->click();
    card->confirmation()->findChild<QPushButton*>("confirmSignOut")->click();
    ASSERT_TRUE(waitFor([&] { return !m_store->isSignedIn(); }));
    settle();
    ASSERT_NE(child<VektamorSignInView>("signInView"), nullptr);
    // After a sign-out even the remembered username is cleared, unlike a fresh start.
    EXPECT_EQ(usernameField()->text(), "") << "a sign-out forgets the remembered name";
    EXPECT_EQ(passwordField()->text(), "");
}

TEST_F(RootViewTest, StoreChangesKeepTheScreensAndWhatWasTyped) {
    open();
    QWidget* form = child<VektamorSignInView>("signInView");
    type(passwordField(), "half-typed");
    // Changes pushed through the test door must update the form in place: the same widget instance
    // stays, so the half-typed password survives.
    door(m_store).setPanelVersion(QStringLiteral("2.7"));
    door(m_store).setUnread(4);
    settle();
    EXPECT_EQ(child<VektamorSignInView>("signInView"), form) << "the same screen";
    EXPECT_EQ(passwordField()->text(), "half-typed");
    EXPECT_TRUE(child<PlainLabel>("panelVersion")->isVisible());
    EXPECT_FALSE(child<QWidget>("maintenanceBanner")->isVisible());
    VektamorServerInfo info;
    info.maintenanceMode = true;
    door(m_store).setServerInfo(info);
    settle();
    EXPECT_TRUE(child<QWidget>("maintenanceBanner")->isVisible())
        << "shown while the panel reports maintenance";

    VektamorAccountPlan plan;
    plan.planSummary = QStringLiteral("Pro");
    door(m_store).setAccount(plan);
    door(m_store).setIsSignedIn(true);
    settle();
    QWidget* card = child<VektamorAccountCard>("accountCard");
    ASSERT_NE(card, nullptr);
    // Snapshot of the card's widgets; after further store changes the list must hold the same
    // pointers in the same order.
    const QList<QWidget*> rows = card->findChildren<QWidget*>();
    door(m_store).setUnread(5);
    door(m_store).setLastSyncAt(m_store->screenNow());
    settle();
    EXPECT_EQ(child<VektamorAccountCard>("accountCard"), card);
    EXPECT_EQ(card->findChildren<QWidget*>(), rows) << "nothing in the card is made again";
}

TEST_F(RootViewTest, RememberMeWritesTheStoreAtOnce) {
    open();
    auto* remember = child<VkSwitch>("rememberMe");
    EXPECT_TRUE(remember->isChecked());
    // The switch writes to the store right away, so no settle() comes before the check.
    remember->click();
    EXPECT_FALSE(m_store->rememberMe());
}

// The whole way against the real panel stub with the demo account.
class RootViewStubTest : public RootViewTest {
protected:
    void SetUp() override {
        RootViewTest::SetUp();
        // start() returns a message on failure and an empty optional on success.
        const std::optional<QString> failure = m_stub.start();
        ASSERT_FALSE(failure) << failure->toStdString();
        // The session pins the stub's key and trusts its CA certificates; the base URL then points
        // at the stub's port.
        m_session = installLocalhostSession({m_stub.pin()}, m_stub.caCertificates());
        m_defaults->setValue(QLatin1String(VektamorAPI::baseURLKey),
                             QStringLiteral("https://localhost:%1").arg(m_stub.port()));
    }
    void TearDown() override {
        m_root.reset();
        m_store.reset();
        // The shared pinned session is cleared before the fixture drops its own reference.
        PinnedSession::setSharedForTesting(nullptr);
        m_session.reset();
        settle();
        RootViewTest::TearDown();
    }
    PanelStubRunner m_stub{QStringLiteral(VK_PANEL_STUB_PATH)};
    std::shared_ptr<PinnedSession> m_session;
    ApiPanelClient m_api;
};

TEST_F(RootViewStubTest, DemoAccountSignsInThroughTheWindow) {
    open(&m_api);
    usernameField()->clear();
    type(usernameField(), "demo");
    type(passwordField(), "vektamor-demo-2026");
    QTest::mouseClick(signInButton(), Qt::LeftButton);
    // Waiting for either outcome lets a failed sign-in report the store's error instead of timing
    // out.
    ASSERT_TRUE(waitFor([&] { return m_store->isSignedIn() || m_root->errorAlert(); }));
    ASSERT_TRUE(m_store->isSignedIn()) << m_store->errorMessage().value_or("").toStdString();
    // The account arrives after the sign-in itself, so it is awaited on its own.
    ASSERT_TRUE(waitFor([&] { return m_store->account().has_value(); }));
    settle();
    ASSERT_NE(child<QWidget>("signedInPage"), nullptr);
    EXPECT_FALSE(child<PlainLabel>("accountName")->text().isEmpty());
    // The footer names the panel version once it is known; on failure the message prints the whole
    // footer text.
    EXPECT_TRUE(child<PlainLabel>("footerVersion")->text().contains(QString::fromUtf8(" · Panel ")))
        << child<PlainLabel>("footerVersion")->text().toStdString();
}

} // namespace
