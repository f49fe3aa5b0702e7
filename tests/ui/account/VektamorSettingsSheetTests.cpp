// The settings and diagnostics sheets walked through the sheet router against the scripted panel
// and probes: every tab, its controls and what they ask of the store; and golden screenshots.
#include "app/StoreTestDoor.h"
#include "ui/account/VektamorAboutTab.h"
#include "ui/account/VektamorAccountTab.h"
#include "ui/account/VektamorAdvancedTab.h"
#include "ui/account/VektamorBypassTab.h"
#include "ui/account/VektamorDiagnostics.h"
#include "ui/account/VektamorDiagnosticsView.h"
#include "ui/account/VektamorInboxTab.h"
#include "ui/account/VektamorSettingsSheet.h"
#include "ui/account/VektamorSettingsSheetGolden.h"
#include "ui/account/VektamorSpeedTestCard.h"

#include "app/StoreTestSupport.h"
#include "config/Formatters.h"
#include "config/Theme.h"
#include "panel/VektamorAPI.h"
#include "ui/DemoAccount.h"
#include "ui/common/Controls.h"
#include "ui/common/SheetRouter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

namespace {

// The panel host that the diagnostics probe; the golden test scripts its connect on port 443.
const QString kPanelHost = QStringLiteral("panel.vektamor.test");

// Each notice's body is HTML-like text, so tests can check that it is shown literally and not
// rendered.
VektamorInboxItem notice(const char* id, std::optional<bool> read) {
    VektamorInboxItem item;
    item.id = QString::fromUtf8(id);
    item.subject = QStringLiteral("Notice ") + item.id;
    item.body = QStringLiteral("<b>not bold</b>");
    item.read = read;
    item.linkUrl = QStringLiteral("https://example.com/") + item.id;
    return item;
}

// A device session whose host name is shown in the Account tab's list; the tests pass markup to
// check that it stays plain text.
VektamorDeviceSession device(const char* id, const char* host) {
    VektamorDeviceSession session;
    session.sessionId = QString::fromUtf8(id);
    session.hostname = QString::fromUtf8(host);
    session.deviceType = QStringLiteral("linux");
    return session;
}

// Makes `window` as wide as leaves the settings sheet's tab strip `overflow` pixels narrower than
// its tabs, so that how far the strip scrolls is the test's choice, not the font's; narrower than
// the window's minimum where the tabs' texts are that narrow.
void overflowTabStrip(QWidget& window, QScrollArea& strip, int overflow) {
    // The window's chrome around the strip's viewport stays fixed, so the width is chosen for the
    // viewport to be the tabs' width less the overflow. For example, a 700 px window with a 600 px
    // viewport, 800 px of tabs and 100 overflow becomes 800 px wide, a 700 px viewport with a
    // scroll maximum of 100.
    const int width =
        window.width() - strip.viewport()->width() + strip.widget()->minimumSizeHint().width() - overflow;
    // resize cannot go below the minimum width, so that is lowered first; std::min keeps any
    // minimum already smaller.
    window.setMinimumWidth(std::min(window.minimumWidth(), width));
    window.resize(width, window.height());
    tunneltest::settle();
    // A fatal assertion inside a helper only leaves the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(strip.horizontalScrollBar()->maximum(), overflow) << "the strip overflows";
}

class SettingsSheet : public StoreFixture {
protected:
    // Each test gets a signed-in store as "alice" and a shown 700x900 window. The window owns the
    // router that opens sheets when the store presents them.
    void SetUp() override {
        StoreFixture::SetUp();
        rememberAccount();
        m_store = makeStore();
        door(m_store).setIsSignedIn(true);
        door(m_store).setUsername(QStringLiteral("alice"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 900);
        m_window->show();
        m_router = new SheetRouter(*m_store, m_window.get());
        VektamorSettingsServices services;
        services.speedTest.baseURL = QUrl(QStringLiteral("https://127.0.0.1:9"));
        // Read only here, so a fixture that chooses the tray must set m_trayAvailable before
        // calling this SetUp.
        services.trayAvailable = m_trayAvailable;
        installSettingsSheets(*m_router, m_probes, services);
        settle();
    }
    void TearDown() override {
        // The window, and with it the router and its dialog, goes before the store they refer to;
        // settle lets deferred deletions run first.
        m_window.reset();
        settle();
        m_store.reset();
        StoreFixture::TearDown();
    }
    VektamorSettingsView* sheet() const {
        // Both look inside whatever dialog the router has open, and give null when there is none.
        return m_router->dialog() ? m_router->dialog()->findChild<VektamorSettingsView*>() : nullptr;
    }
    // The router names a sheet's content itself: found by its type.
    VektamorDiagnosticsView* diagnosticsView() const {
        return m_router->dialog() ? m_router->dialog()->findChild<VektamorDiagnosticsView*>() : nullptr;
    }
    // Children are found by object name; find gives the first match and all gives every one, in
    // the dialog only.
    template <typename T> T* find(const char* name) const {
        return m_router->dialog() ? m_router->dialog()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    template <typename T> QList<T*> all(const char* name) const {
        return m_router->dialog() ? m_router->dialog()->findChildren<T*>(QString::fromLatin1(name))
                                  : QList<T*>();
    }
    QStringList texts(const char* name) const {
        QStringList out;
        for (QLabel* label : all<QLabel>(name))
            out.append(label->text());
        return out;
    }
    // Sheets open through the store the way the app opens them; the router reacts on the event
    // loop, hence the settle before the check.
    void open(VektamorSheet sheet) {
        m_store->presentSheet(sheet);
        settle();
        // Either a settings view or some dialog will do, so the diagnostics sheet passes too.
        ASSERT_TRUE(this->sheet() || m_router->dialog());
    }
    void select(VektamorSettingsTab tab) {
        // The strip's own button is clicked, not selectTab, so the tab's show handling runs as it
        // does for the user.
        QAbstractButton* button = sheet()->tabButton(tab);
        ASSERT_TRUE(button);
        button->click();
        settle();
    }

    std::unique_ptr<VektamorStore> m_store;
    std::unique_ptr<QWidget> m_window;
    SheetRouter* m_router = nullptr;
    // Unset: whatever this machine has.
    std::function<bool()> m_trayAvailable;
};

} // namespace

// The settings entry point opens on Bypass. The Inbox badge is absent at zero unread and reads "1"
// after one arrives; About never has one.
TEST_F(SettingsSheet, OpensOnTheTabOfItsEntryPointAndShowsTheBadge) {
    open(VektamorSheet::settings);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->tab(), VektamorSettingsTab::bypass);
    EXPECT_TRUE(sheet()->tabButton(VektamorSettingsTab::bypass)->model().selected);
    EXPECT_EQ(sheet()->tabButton(VektamorSettingsTab::inbox)->model().badge, std::nullopt);
    door(m_store).setUnread(1);
    settle();
    EXPECT_EQ(sheet()->tabButton(VektamorSettingsTab::inbox)->model().badge, QStringLiteral("1"));
    EXPECT_EQ(sheet()->tabButton(VektamorSettingsTab::about)->model().badge, std::nullopt);
    EXPECT_GE(m_router->dialog()->width(), 440);

    m_store->dismissSheet();
    settle();
    // The inbox entry point opens on its own tab, which loads the inbox when shown; an empty
    // answer is queued for that load.
    m_panel.queue<VektamorInboxResponse>("inbox", VektamorInboxResponse{});
    open(VektamorSheet::inbox);
    EXPECT_EQ(sheet()->tab(), VektamorSettingsTab::inbox);
    EXPECT_TRUE(qobject_cast<VektamorInboxTab*>(sheet()->tabView()));

    // "Done" dismisses the sheet and the store's value with it.
    find<QAbstractButton>("done")->click();
    // The store's sheet value is cleared too, not just the dialog closed.
    settle();
    EXPECT_EQ(m_store->sheet(), std::nullopt);
}

// The entry is trimmed and lower-cased before it is stored, and the field is cleared on success. A
// rejected entry stays in the field with the error shown. The tab is built again when shown, so it
// comes back empty and without an error.
TEST_F(SettingsSheet, BypassTabAddsRejectsAndStartsEmptyWhenShownAgain) {
    open(VektamorSheet::settings);
    auto* field = find<QLineEdit>("bypassEntry");
    auto* add = find<QAbstractButton>("bypassAdd");
    ASSERT_TRUE(field && add);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(texts("bypassEmpty"), QStringList{QStringLiteral("No IPs or domains excluded yet")});

    QTest::keyClicks(field, QStringLiteral(" Example.COM "));
    // Only the Add button adds; Return in the field does nothing.
    QTest::keyClick(field, Qt::Key_Return); // Return adds nothing
    EXPECT_TRUE(m_store->bypassHosts().isEmpty());
    add->click();
    settle();
    EXPECT_EQ(m_store->bypassHosts(), QStringList{QStringLiteral("example.com")});
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(texts("bypassHost"), QStringList{QStringLiteral("example.com")});
    EXPECT_TRUE(find<QAbstractButton>("bypassClearAll"));

    QTest::keyClicks(field, QStringLiteral("localhost"));
    add->click();
    settle();
    EXPECT_EQ(field->text(), QStringLiteral("localhost"));
    EXPECT_TRUE(find<QLabel>("bypassError")->isVisible());
    EXPECT_EQ(find<QLabel>("bypassError")->text(), QStringLiteral("Enter a valid IP, CIDR, or domain"));

    // "Clear all" leaves the error on screen.
    find<QAbstractButton>("bypassClearAll")->click();
    settle();
    EXPECT_TRUE(m_store->bypassHosts().isEmpty());
    EXPECT_TRUE(find<QLabel>("bypassError")->isVisible());
    // The Clear all button exists only while the list has entries.
    EXPECT_FALSE(find<QAbstractButton>("bypassClearAll"));

    select(VektamorSettingsTab::about);
    select(VektamorSettingsTab::bypass);
    EXPECT_EQ(find<QLineEdit>("bypassEntry")->text(), QString());
    EXPECT_FALSE(find<QLabel>("bypassError")->isVisible());
}

// The device list comes from the queued sessions answer when the tab is shown. Signing a device
// out asks for confirmation first, and only confirming sends a revoke, followed by a new load of
// the list.
TEST_F(SettingsSheet, AccountTabListsDevicesAndSignsOneOutAfterConfirming) {
    VektamorAccountPlan plan;
    plan.planSummary = QStringLiteral("Pro");
    plan.maxDevices = 5;
    door(m_store).setAccount(plan);
    door(m_store).setIsAdmin(true);
    VektamorSessionsResponse sessions;
    sessions.sessions = QList<VektamorDeviceSession>{device("s1", "desk"), device("s2", "<i>laptop</i>")};
    m_panel.queue<VektamorSessionsResponse>("sessions", sessions);
    open(VektamorSheet::settings);
    select(VektamorSettingsTab::account);
    EXPECT_EQ(m_panel.count("sessions"), 1) << "the list loads when the tab comes on screen";
    // Names are shown as plain text, so markup in a host name appears as typed.
    EXPECT_EQ(texts("deviceName"), (QStringList{QStringLiteral("desk"), QStringLiteral("<i>laptop</i>")}));
    for (QLabel* name : all<QLabel>("deviceName"))
        EXPECT_EQ(name->textFormat(), Qt::PlainText);

    auto signOuts = all<QAbstractButton>("deviceSignOut");
    ASSERT_EQ(signOuts.size(), 2);
    signOuts[1]->click();
    auto* tab = qobject_cast<VektamorAccountTab*>(sheet()->tabView());
    ASSERT_TRUE(tab && tab->confirmation());
    EXPECT_EQ(tab->confirmation()->palette().color(QPalette::Window), Theme::background()) << "drawn dark";
    EXPECT_EQ(tab->revokeTarget()->sessionId, QStringLiteral("s2"));
    tab->confirmation()->findChild<QAbstractButton*>(QStringLiteral("cancelSignOut"))->click();
    settle();
    EXPECT_EQ(tab->revokeTarget(), std::nullopt);
    EXPECT_EQ(m_panel.count("revoke"), 0);

    // The buttons are fetched again, since the list may have been rebuilt in the meantime.
    signOuts = all<QAbstractButton>("deviceSignOut");
    signOuts[1]->click();
    // Both answers are queued before confirming, because the revoke and the reload run during the
    // settle after the click.
    m_panel.queue<PanelDone>("revoke", PanelDone{});
    VektamorSessionsResponse after;
    after.sessions = QList<VektamorDeviceSession>{device("s1", "desk")};
    m_panel.queue<VektamorSessionsResponse>("sessions", after);
    tab->confirmation()->findChild<QAbstractButton*>(QStringLiteral("confirmSignOut"))->click();
    settle();
    EXPECT_EQ(tab->revokeTarget(), std::nullopt);
    ASSERT_EQ(m_panel.count("revoke"), 1);
    // The revoke names the session of the second row.
    EXPECT_EQ(m_panel.last("revoke")->args.value("sessionId"), QStringLiteral("s2"));
    EXPECT_EQ(texts("deviceName"), QStringList{QStringLiteral("desk")});

    // Someone other than the admin sees no sign-out buttons.
    door(m_store).setIsAdmin(false);
    // The buttons follow the admin flag live, without the tab being reopened.
    settle();
    EXPECT_TRUE(all<QAbstractButton>("deviceSignOut").isEmpty());
}

// No sessions answer is queued, so the panel holds the load and leaving the tab must stop it. A
// stopped load clears the loading flag and sets no error.
TEST_F(SettingsSheet, LeavingTheAccountTabStopsItsDevicesLoad) {
    door(m_store).setIsAdmin(true);
    open(VektamorSheet::settings);
    select(VektamorSettingsTab::account); // the panel holds its answer
    ASSERT_EQ(m_panel.count("sessions"), 1);
    EXPECT_TRUE(m_store->devicesLoading());
    select(VektamorSettingsTab::bypass);
    ASSERT_TRUE(waitFor([&] { return m_panel.last("sessions")->stopped; }));
    EXPECT_FALSE(m_store->devicesLoading());
    EXPECT_EQ(m_store->devicesError(), std::nullopt);
    EXPECT_EQ(m_store->errorMessage(), std::nullopt);
}

// The inbox load carries no event ids. A second request marks the notices on screen that are not
// read, an unset read flag counting as unread: a and b go, c does not. Its reply clears the dots
// and hides Mark all read.
TEST_F(SettingsSheet, InboxTabMarksTheNoticesOnScreenInOneRequest) {
    VektamorInboxResponse first;
    first.items = QList<VektamorInboxItem>{notice("a", std::nullopt), notice("b", false), notice("c", true)};
    first.unread = 2;
    VektamorInboxResponse marked;
    marked.items = QList<VektamorInboxItem>{notice("a", true), notice("b", true), notice("c", true)};
    marked.unread = 0;
    m_panel.queue<VektamorInboxResponse>("inbox", first);
    m_panel.queue<VektamorInboxResponse>("inbox", marked);
    open(VektamorSheet::inbox);
    settle();
    ASSERT_EQ(m_panel.count("inbox"), 2);
    EXPECT_EQ(m_panel.nth("inbox", 0)->args.value("eventIds").toStringList(), QStringList());
    EXPECT_EQ(m_panel.nth("inbox", 1)->args.value("eventIds").toStringList(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(all<QWidget>("unreadDot").isEmpty());
    EXPECT_FALSE(find<QAbstractButton>("markAllRead")->isVisible());
    EXPECT_EQ(texts("inboxBody").first(), QStringLiteral("<b>not bold</b>"));
    // The body is shown as plain text, so its markup stays literal.
    EXPECT_EQ(all<QLabel>("inboxBody").first()->textFormat(), Qt::PlainText);

    // Scrolling sends nothing for notices already read.
    find<QScrollArea>("settingsContent")->verticalScrollBar()->setValue(5);
    settle();
    EXPECT_EQ(m_panel.count("inbox"), 2);
}

// Only the load is answered, so the mark request stays held. While it is under way neither a
// scheduled marking nor a scroll asks again.
TEST_F(SettingsSheet, InboxMarkingAsksOnceWhileUnderWayAndAgainAfterAFailure) {
    VektamorInboxResponse first;
    first.items = QList<VektamorInboxItem>{notice("a", std::nullopt)};
    first.unread = 1;
    m_panel.queue<VektamorInboxResponse>("inbox", first);
    open(VektamorSheet::inbox);
    settle();
    ASSERT_EQ(m_panel.count("inbox"), 2) << "the load and one mark, held by the panel";
    auto* tab = qobject_cast<VektamorInboxTab*>(sheet()->tabView());
    ASSERT_TRUE(tab);
    tab->scheduleMarking();
    find<QScrollArea>("settingsContent")->verticalScrollBar()->setValue(3);
    settle();
    EXPECT_EQ(m_panel.count("inbox"), 2) << "no second request while the first is under way";

    // Failing the held mark, the second inbox request, must release its id so that it can be asked
    // for again.
    ASSERT_TRUE(m_panel.answer<VektamorInboxResponse>("inbox", 1,
                                                      VektamorAPIError::network(QStringLiteral("offline"))));
    settle();
    EXPECT_FALSE(tab->readMarker().underWay(QStringLiteral("a")));
    tab->scheduleMarking();
    settle();
    EXPECT_EQ(m_panel.count("inbox"), 3) << "a failed mark is asked for again";
}

// Each switch shows the store's value and writes it back on click, with no settle needed. Changes
// made through the store elsewhere show once the event loop runs.
TEST_F(SettingsSheet, AdvancedTabBindsTheSettingsBothWays) {
    open(VektamorSheet::settings);
    select(VektamorSettingsTab::advanced);
    auto* killSwitch = find<VkSwitch>("killSwitch");
    auto* pelorin = find<VkSwitch>("pelorinRouting");
    auto* openAtLogin = find<VkSwitch>("openAtLogin");
    ASSERT_TRUE(killSwitch && pelorin && openAtLogin);
    EXPECT_EQ(killSwitch->isChecked(), m_store->killSwitch());
    EXPECT_EQ(pelorin->isChecked(), m_store->pelorinRouting());

    killSwitch->click();
    EXPECT_TRUE(m_store->killSwitch());
    openAtLogin->click();
    EXPECT_TRUE(m_store->openAtLogin());
    // Turning on open-at-login reaches the login item once, with true.
    EXPECT_EQ(m_loginItem.calls, std::vector<bool>{true});

    // Changed elsewhere (the home screen's switch), shown here.
    m_store->chooseKillSwitch(false);
    m_store->choosePelorinRouting(!m_store->pelorinRouting());
    settle();
    EXPECT_FALSE(killSwitch->isChecked());
    EXPECT_EQ(pelorin->isChecked(), m_store->pelorinRouting());

    auto* run = find<QAbstractButton>("openDiagnostics");
    // Diagnostics can be started only while the tunnel is not active; reasserting counts as not
    // active.
    door(m_store).setStatus(TunnelStatus::active);
    settle();
    EXPECT_FALSE(run->isEnabled());
    door(m_store).setStatus(TunnelStatus::reasserting);
    settle();
    EXPECT_TRUE(run->isEnabled());

    find<QAbstractButton>("languageEstonian")->click();
    settle();
    EXPECT_EQ(m_store->language(), VektamorLanguage::et);
    // The language buttons keep their own names in either language, while other texts follow the
    // choice.
    EXPECT_EQ(find<QAbstractButton>("languageEnglish")->text(), QStringLiteral("English"));
    EXPECT_NE(find<QAbstractButton>("runSpeedTest")->text(), QStringLiteral("Run speed test"));
    find<QAbstractButton>("languageEnglish")->click();
    settle();
    EXPECT_EQ(find<QAbstractButton>("runSpeedTest")->text(), QStringLiteral("Run speed test"));

    // "Run diagnostics" replaces the settings sheet with the diagnostics sheet, which runs.
    m_probes.connectivityResults = {21.5};
    run->click();
    settle();
    EXPECT_EQ(m_store->sheet(), VektamorSheet::diagnostics);
    ASSERT_TRUE(diagnosticsView());
    EXPECT_FALSE(sheet());
    ASSERT_TRUE(waitFor([&] { return !diagnosticsView()->diagnostics().running(); }));
    EXPECT_EQ(texts("checkDetail").first(), QStringLiteral("21 ms"));
    EXPECT_EQ(find<QLabel>("summary")->text(), QStringLiteral("Problems found"));
    EXPECT_TRUE(find<QAbstractButton>("sendReport")->isVisible());
}

// The sheet is a window of its own, titled in the chosen language and following a live switch.
TEST_F(SettingsSheet, TheWindowIsTitledInTheChosenLanguage) {
    open(VektamorSheet::settings);
    EXPECT_EQ(m_router->dialog()->windowTitle(), QStringLiteral("Settings"));
    select(VektamorSettingsTab::advanced);
    find<QAbstractButton>("languageEstonian")->click();
    settle();
    EXPECT_EQ(m_router->dialog()->windowTitle(), QStringLiteral("Seaded"));

    m_store->dismissSheet();
    settle();
    m_panel.queue<VektamorInboxResponse>("inbox", VektamorInboxResponse{});
    open(VektamorSheet::inbox);
    EXPECT_EQ(m_router->dialog()->windowTitle(), QStringLiteral("Seaded")) << "opened in Estonian";
    m_store->chooseLanguage(VektamorLanguage::en);
    settle();
    EXPECT_EQ(m_router->dialog()->windowTitle(), QStringLiteral("Settings"));
}

// A speed test run lives in the card, which belongs to its tab: leaving the tab destroys the card,
// and the QPointer turns null. The card made on return is idle.
TEST_F(SettingsSheet, LeavingTheAdvancedTabStopsItsSpeedTest) {
    open(VektamorSheet::settings);
    select(VektamorSettingsTab::advanced);
    auto* tab = qobject_cast<VektamorAdvancedTab*>(sheet()->tabView());
    ASSERT_TRUE(tab);
    QPointer<VektamorSpeedTestCard> card = tab->speedTestCard();
    card->startRun();
    ASSERT_TRUE(card->running());
    select(VektamorSettingsTab::about);
    EXPECT_FALSE(card) << "the card went with its tab, and its run with it";
    select(VektamorSettingsTab::advanced);
    EXPECT_FALSE(qobject_cast<VektamorAdvancedTab*>(sheet()->tabView())->speedTestCard()->running());
}

// The About tab reloads the release feed each time it is shown. Fields missing from an entry
// produce no label, so only the first entry has a date, title and notes; notes get a bullet and
// the title stays literal.
TEST_F(SettingsSheet, AboutTabShowsTheReleaseHistoryFromTheFeed) {
    open(VektamorSheet::settings);
    select(VektamorSettingsTab::about);
    EXPECT_FALSE(find<QWidget>("releaseHistory")->isVisible()) << "no feed, no cached list";

    m_panel.releases = {
        VektamorReleaseEntry{QStringLiteral("2.4.0"), QStringLiteral("2026-11-02"),
                             QStringLiteral("<b>Faster</b>"), QList<QString>{QStringLiteral("One")}},
        VektamorReleaseEntry{QStringLiteral("2.3.9"), std::nullopt, std::nullopt, std::nullopt}};
    select(VektamorSettingsTab::bypass);
    select(VektamorSettingsTab::about); // each showing reloads the feed
    settle();
    EXPECT_TRUE(find<QWidget>("releaseHistory")->isVisible());
    EXPECT_EQ(texts("releaseVersion"), (QStringList{QStringLiteral("2.4.0"), QStringLiteral("2.3.9")}));
    EXPECT_EQ(texts("releaseDate"), QStringList{QStringLiteral("2026-11-02")});
    EXPECT_EQ(texts("releaseTitle"), QStringList{QStringLiteral("<b>Faster</b>")});
    EXPECT_EQ(texts("releaseNote"), QStringList{QStringLiteral("• One")});
}

TEST_F(SettingsSheet, ClosingTheDiagnosticsSheetStopsItsRun) {
    // With no nodes only the two fixed checks appear, and once the run ends its button offers to
    // run again.
    door(m_store).setNodes({});
    open(VektamorSheet::diagnostics);
    auto* view = diagnosticsView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return !view->diagnostics().running(); }));
    EXPECT_EQ(texts("checkTitle"),
              (QStringList{QStringLiteral("Internet"), QStringLiteral("Vektamor servers")}));
    EXPECT_EQ(find<QAbstractButton>("runDiagnostics")->text(), QStringLiteral("Run again"));
    find<QAbstractButton>("close")->click();
    settle();
    EXPECT_EQ(m_store->sheet(), std::nullopt);
}

TEST_F(SettingsSheet, GoldenBypassTabAndDiagnostics) {
    // FixedFont restores the app font when it leaves scope at the end of the test.
    const settingsgolden::FixedFont font;
    door(m_store).setBypassHosts({QStringLiteral("example.com"), QStringLiteral("10.0.0.0/8")});
    door(m_store).setUnread(3);
    VektamorSettingsServices withTray;
    withTray.trayAvailable = [] { return true; }; // the same texts on every machine
    // Views are built directly here, not through the router, so their size is the test's choice:
    // 460x640.
    VektamorSettingsView settings(*m_store, VektamorSettingsTab::bypass, withTray);
    settings.resize(460, 640);
    settings.show();
    settle();
    EXPECT_TRUE(settingsgolden::matches(settings, QStringLiteral("settings-bypass")));
    settings.selectTab(VektamorSettingsTab::advanced);
    settle();
    EXPECT_TRUE(settingsgolden::matches(settings, QStringLiteral("settings-advanced")));

    // The panel host answers, Tallinn has no scripted connect and fails, so the picture shows a
    // mix of ok and failed rows.
    m_probes.connectivityResults = {37.9};
    m_probes.tcpResults.insert(kPanelHost + QStringLiteral(":443"), 12);
    VektamorNode node;
    node.name = QStringLiteral("Tallinn");
    node.publicIp = QStringLiteral("203.0.113.5");
    node.port = 51820;
    door(m_store).setNodes({node});
    VektamorDiagnosticsView diagnostics(*m_store, m_probes, kPanelHost);
    diagnostics.resize(460, 640);
    diagnostics.show();
    ASSERT_TRUE(waitFor([&] { return !diagnostics.diagnostics().running(); }));
    settle();
    EXPECT_TRUE(settingsgolden::matches(diagnostics, QStringLiteral("diagnostics-problems")));
}

// Every tab in Estonian right after the language is switched from English, at the size the sheet
// opens at.
TEST_F(SettingsSheet, GoldenEveryTabInEstonianAfterALiveSwitch) {
    // Every tab gets content (family plan, admin, devices, an unread notice, bypass hosts, local
    // sites) so that each picture shows its texts. The language changes only after the sheet is
    // shown, to catch layout left from English.
    const demoaccount::FixedLook look;
    // What the About tab shows of this machine is fixed for the pictures.
    m_defaults->setValue(QStringLiteral("VektamorDeviceInstanceId"),
                         QStringLiteral("0f3c2a1e-5b7d-4c9e-8a6f-2d4b6c8e0a1f"));
    door(m_store).setAccount(demoaccount::familyPlan());
    door(m_store).setIsAdmin(true);
    door(m_store).setPanelVersion(QStringLiteral("2.7.1"));
    door(m_store).setDevices({device("s1", "mari-laptop"), device("s2", "office-pc")});
    door(m_store).setInbox({notice("a", false)});
    door(m_store).setUnread(1);
    door(m_store).setBypassHosts({QStringLiteral("example.com"), QStringLiteral("10.0.0.0/8")});
    door(m_store).setOrderlessValue(demoaccount::localSites({{"ee", "Estonia"}}));
    VektamorSettingsView settings(*m_store, VektamorSettingsTab::bypass);
    settings.resize(SheetRouter::kIdealSize);
    settings.show();
    settle();
    m_store->chooseLanguage(VektamorLanguage::et);
    settle();
    for (const VektamorSettingsTab tab : allSettingsTabs) {
        SCOPED_TRACE(rawValue(tab).toStdString());
        settings.selectTab(tab);
        settle();
        // The build's number, set when the program is built, is fixed as well.
        const QString builtVersion = abouttab::versionLine(appVersionString(), appBuildString());
        for (QLabel* label : settings.findChildren<QLabel*>()) {
            if (label->text() == macOSVersionString())
                label->setText(QStringLiteral("6.8.0"));
            else if (label->text() == builtVersion)
                label->setText(abouttab::versionLine(appVersionString(), QStringLiteral("412")));
        }
        settle();
        EXPECT_TRUE(
            settingsgolden::matches(settings, QStringLiteral("settings-et-") + rawValue(tab).toLower()));
    }
}

// The mark reply, held as request 1, was made before Mark all read (request 2) was applied.
// Answered last, it would bring the unread dot back, so it must be dropped and the count stay at
// zero.
TEST_F(SettingsSheet, AnOlderInboxReplyDoesNotBringTheDotsBack) {
    VektamorInboxResponse unread;
    unread.items = QList<VektamorInboxItem>{notice("a", false)};
    unread.unread = 1;
    VektamorInboxResponse read;
    read.items = QList<VektamorInboxItem>{notice("a", true)};
    read.unread = 0;
    m_panel.queue<VektamorInboxResponse>("inbox", unread);
    open(VektamorSheet::inbox);
    settle();
    ASSERT_EQ(m_panel.count("inbox"), 2) << "the load, then the mark held by the panel";
    find<QAbstractButton>("markAllRead")->click();
    settle();
    ASSERT_EQ(m_panel.count("inbox"), 3);
    ASSERT_TRUE(m_panel.answer<VektamorInboxResponse>("inbox", 2, read));
    settle();
    EXPECT_TRUE(all<QWidget>("unreadDot").isEmpty());
    // The mark's reply was made before "Mark all read" was applied: it is dropped.
    ASSERT_TRUE(m_panel.answer<VektamorInboxResponse>("inbox", 1, unread));
    settle();
    EXPECT_TRUE(all<QWidget>("unreadDot").isEmpty());
    EXPECT_EQ(m_store->unread(), 0);
}

// The card is found by its English title. isVisibleTo(tab) judges it within the tab, whatever the
// window shows. An entitled orderless value shows it; signing out hides it again.
TEST_F(SettingsSheet, LocalSitesCardComesAndGoesWithTheEntitlement) {
    open(VektamorSheet::settings);
    select(VektamorSettingsTab::advanced);
    auto* tab = qobject_cast<VektamorAdvancedTab*>(sheet()->tabView());
    ASSERT_TRUE(tab);
    const auto localSites = [&] {
        for (QLabel* label : tab->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Local sites"))
                return label->isVisibleTo(tab);
        }
        return false;
    };
    EXPECT_FALSE(localSites());
    VektamorOrderlessAccess access;
    access.entitled = true;
    door(m_store).setOrderlessValue(access);
    settle();
    EXPECT_TRUE(localSites());
    door(m_store).setIsSignedIn(false);
    settle();
    EXPECT_FALSE(localSites());
}

// The sheet is built directly at 440x600, then narrowed so the tab strip overflows by 100 px.
TEST_F(SettingsSheet, TheStripShowsTheSelectedTabAndScrollsWithTheWheel) {
    VektamorSettingsView view(*m_store, VektamorSettingsTab::bypass);
    view.resize(440, 600);
    view.show();
    settle();
    auto* strip = view.findChild<QScrollArea*>(QStringLiteral("tabStrip"));
    ASSERT_TRUE(strip);
    // A sheet narrower than its five tabs, by more than a turn of the wheel moves them.
    ASSERT_NO_FATAL_FAILURE(overflowTabStrip(view, *strip, 100));
    QScrollBar* bar = strip->horizontalScrollBar();
    // The strip never shows a scroll bar; it moves by selection and by the wheel.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);

    view.selectTab(VektamorSettingsTab::about);
    settle();
    // The About button's rectangle, in viewport coordinates, must fit inside the viewport.
    const QRect about(view.tabButton(VektamorSettingsTab::about)->mapTo(strip->viewport(), QPoint()),
                      view.tabButton(VektamorSettingsTab::about)->size());
    EXPECT_TRUE(strip->viewport()->rect().contains(about)) << "the selected tab is scrolled into view";

    bar->setValue(bar->maximum());
    // A vertical delta of 120, one notch forward, sent at the strip's right end, must move it back
    // toward the start.
    QWheelEvent wheel(QPointF(10, 10), strip->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(strip->viewport(), &wheel);
    EXPECT_LT(bar->value(), bar->maximum()) << "a vertical wheel moves the strip sideways";
}

namespace {

// The sheet as the user meets it: the router's dialog at the size it opens with, switched to
// Estonian while it is open.
class SettingsSheetInEstonian : public SettingsSheet {
protected:
    // The sheet opens through the router at its ideal size, and Estonian is chosen on the Advanced
    // tab while it is open, as a user would do it.
    void SetUp() override {
        SettingsSheet::SetUp();
        open(VektamorSheet::settings);
        ASSERT_EQ(m_router->dialog()->size(), SheetRouter::kIdealSize);
        select(VektamorSettingsTab::advanced);
        find<QAbstractButton>("languageEstonian")->click();
        settle();
        ASSERT_EQ(m_store->language(), VektamorLanguage::et);
    }
    QScrollArea* strip() const { return find<QScrollArea>("tabStrip"); }
    // The Estonian tabs wider than the sheet by more than two turns of the wheel move them, an end
    // between two turns, whatever their widths in the font.
    void overflowTheStrip() { overflowTabStrip(*m_router->dialog(), *strip(), 150); }
    // The tab's button lies whole inside the strip's visible part.
    bool wholeInView(VektamorSettingsTab tab) const {
        // The button's position, mapped into the viewport, is compared with the viewport's
        // rectangle.
        QWidget* button = sheet()->tabButton(tab);
        const QRect inViewport(button->mapTo(strip()->viewport(), QPoint()), button->size());
        return strip()->viewport()->rect().contains(inViewport);
    }
    static std::string name(VektamorSettingsTab tab) { return rawValue(tab).toStdString(); }
};

// Wrapped texts whose lines need more height than their label was given.
QStringList cutWrappedTexts(QWidget* root) {
    QStringList cut;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Only word-wrapped, non-empty labels visible within the root are checked.
        if (!label->isVisibleTo(root) || !label->wordWrap() || label->text().isEmpty())
            continue;
        // A label is cut when the height its text needs at its current width exceeds the height it
        // was given; the report gives its first 40 characters and both heights.
        if (label->heightForWidth(label->width()) > label->height())
            cut.append(QStringLiteral("%1 (%2 of %3 px)")
                           .arg(label->text().left(40))
                           .arg(label->height())
                           .arg(label->heightForWidth(label->width())));
    }
    return cut;
}

} // namespace

// With a tray and without: the texts differ, and with them the width each card's labels would
// choose for themselves, which must never decide the height they are given.
class SettingsSheetDescriptions : public SettingsSheetInEstonian, public ::testing::WithParamInterface<bool> {
protected:
    // The tray flag is set before the base SetUp, which passes it to the sheet's services.
    void SetUp() override {
        const bool tray = GetParam();
        m_trayAvailable = [tray] { return tray; };
        SettingsSheetInEstonian::SetUp();
    }
};

// Both tray cases, named WithTray and WithoutTray in the test names.
INSTANTIATE_TEST_SUITE_P(Tray, SettingsSheetDescriptions, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithTray" : "WithoutTray"; });

TEST_P(SettingsSheetDescriptions, EveryDescriptionWrapsInFullOnEveryTab) {
    // Checked on the Advanced tab, where the switch was made, and then on every tab in turn.
    EXPECT_EQ(cutWrappedTexts(sheet()->tabView()), QStringList()) << "after the live switch";
    for (VektamorSettingsTab tab : allSettingsTabs) {
        select(tab);
        EXPECT_EQ(cutWrappedTexts(sheet()->tabView()), QStringList()) << name(tab);
    }
    // Opened afresh in Estonian.
    m_store->dismissSheet();
    settle();
    open(VektamorSheet::settings);
    select(VektamorSettingsTab::advanced);
    EXPECT_EQ(cutWrappedTexts(sheet()->tabView()), QStringList()) << "opened in Estonian";
}

TEST_F(SettingsSheetInEstonian, TheSelectedTabIsWholeInViewAfterEachClick) {
    EXPECT_TRUE(wholeInView(VektamorSettingsTab::advanced)) << "after the live switch";
    ASSERT_NO_FATAL_FAILURE(overflowTheStrip());
    EXPECT_TRUE(wholeInView(VektamorSettingsTab::advanced)) << "in a narrower sheet";
    // Along the strip to one end and to the other, each click on a tab the user can see.
    using T = VektamorSettingsTab;
    // The walk goes to the strip's far end and back past the start. Each button's centre must lie
    // inside the viewport before it is clicked, so every click is one a user could make.
    for (VektamorSettingsTab tab :
         {T::inbox, T::account, T::bypass, T::account, T::inbox, T::advanced, T::about}) {
        QWidget* button = sheet()->tabButton(tab);
        const QPoint centre = button->mapTo(strip()->viewport(), button->rect().center());
        ASSERT_TRUE(strip()->viewport()->rect().contains(centre)) << name(tab) << " can be clicked";
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_EQ(sheet()->tab(), tab);
        EXPECT_TRUE(wholeInView(tab)) << name(tab);
    }
}

TEST_F(SettingsSheetInEstonian, EveryTabIsReachedAndSelectedWithTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(overflowTheStrip());
    // Keyboard focus needs the dialog to be the active window.
    m_router->dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_router->dialog()));
    select(VektamorSettingsTab::bypass);
    sheet()->tabButton(VektamorSettingsTab::bypass)->setFocus(Qt::TabFocusReason);
    // The arrow keys walk the strip; the space bar selects.
    const auto walk = [&](Qt::Key key, auto tabs) {
        for (VektamorSettingsTab tab : tabs) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused);
            if (focused != sheet()->tabButton(tab))
                QTest::keyClick(focused, key);
            ASSERT_EQ(QApplication::focusWidget(), sheet()->tabButton(tab)) << name(tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            settle();
            EXPECT_EQ(sheet()->tab(), tab);
            EXPECT_TRUE(wholeInView(tab)) << name(tab);
        }
    };
    walk(Qt::Key_Right, allSettingsTabs);
    // Back from the last tab to the first with the left arrow.
    walk(Qt::Key_Left, std::vector<VektamorSettingsTab>(allSettingsTabs.rbegin(), allSettingsTabs.rend()));
}

TEST_F(SettingsSheetInEstonian, TheWheelReachesBothEndsOfTheStrip) {
    ASSERT_NO_FATAL_FAILURE(overflowTheStrip());
    QScrollBar* bar = strip()->horizontalScrollBar();
    EXPECT_FALSE(bar->isVisible());
    select(VektamorSettingsTab::bypass);
    ASSERT_EQ(bar->value(), 0);
    // Starting at the left end, the About tab lies at least partly out of view.
    ASSERT_FALSE(wholeInView(VektamorSettingsTab::about));
    const auto turn = [&](int delta) {
        // Over a tab button, where the pointer is when the user turns the wheel.
        QWidget* over = strip()->viewport()->childAt(strip()->viewport()->rect().center());
        ASSERT_TRUE(over);
        const QPointF at = over->mapFrom(strip()->viewport(), strip()->viewport()->rect().center());
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As from the window system (as the test library sends keys), so that what the button
        // leaves goes on to the widgets under it.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(over, &wheel);
    };
    // Turned until the strip stops moving: it stops at its ends, with the last tab and the first
    // whole in view.
    const auto turnWhileItMoves = [&](int delta) {
        // The loop stops when a turn moves nothing, that is at an end, or after 40 turns.
        for (int i = 0; i < 40; ++i) {
            const int before = bar->value();
            turn(delta);
            if (bar->value() == before)
                return;
        }
    };
    // A negative delta moves the strip toward its end, bringing About into view.
    turnWhileItMoves(-120);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(wholeInView(VektamorSettingsTab::about));
    // A positive delta brings it back to the start, with Bypass whole in view.
    turnWhileItMoves(120);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(wholeInView(VektamorSettingsTab::bypass));
}
