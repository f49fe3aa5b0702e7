/*
 * Widget tests for the home dashboard and its cards, each built over a store made fresh by the
 * fixture with the golden font. A test changes store state through door(m_store) or the store's
 * own choose calls, then runs settleStore so queued events and the fixture's settle finish before
 * widgets are checked. Panel traffic is read from m_panel's recorded calls, and waitFor covers
 * work that ends asynchronously. The covered areas are the block order and hiding on the layout
 * sheet, the switch between the home and connected card lists, golden images of single cards, a
 * live language switch, and how wheel, focus and list switches move the scrolled page.
 */
#include "ui/home/GoldenImage.h"

#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"
#include "ui/common/Controls.h"
#include "ui/common/QVCard.h"
#include "ui/home/VektamorDashboard.h"
#include "ui/home/VektamorLayoutView.h"
#include "ui/home/cards/CardBlocks.h"
#include "ui/home/cards/SessionMonitorCard.h"
#include "ui/home/cards/VektamorHomeDevices.h"
#include "ui/home/cards/VektamorKillSwitchRow.h"
#include "ui/home/cards/VektamorOrderlessCard.h"
#include "ui/home/cards/VektamorSteps.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

using B = VektamorBlock;

// Only the store is reset before the base teardown; the widgets each test makes live on its stack
// or in local owners.
class HomeCards : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        hometest::useGoldenFont();
        m_store = makeStore();
    }
    void TearDown() override {
        m_store.reset();
        StoreFixture::TearDown();
    }

    // Every block, the ones with cards of their own tested elsewhere as plain labels.
    static BlockFactories allBlocks() {
        // The five swapped blocks become labels carrying their block id, so a dashboard built from
        // this set has one widget per block without those cards' own behaviour.
        BlockFactories factories = cardBlockFactories();
        for (B block : {B::strip, B::routes, B::mode, B::monitor, B::account})
            factories[block] = [block](VektamorStore*) { return new QLabel(blockId(block)); };
        return factories;
    }

    // The card alone in a window of the dashboard's width, on the window background.
    static QImage grabCard(QWidget* card, int width = 360) {
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(11, 16, 29));
        window.setPalette(palette);
        // The layout reparents the card into the window, so the card is destroyed when the window
        // goes out of scope; callers hand in a new card each time.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(card);
        window.resize(width, 10);
        window.show();
        // The first resize fixes the width; adjustSize and the second resize then give the window
        // exactly the height its content asks for at that width.
        window.adjustSize();
        window.resize(width, window.sizeHint().height());
        // Pending layout and paint events run before the grab, otherwise the image may show an
        // unfinished layout.
        QCoreApplication::processEvents();
        return window.grab().toImage();
    }

    void settleStore() {
        // Queued signals are delivered first, so the store's settle sees their effects.
        QCoreApplication::processEvents();
        settle();
    }

    // Signed in with Local sites offered in two countries, switched on or off.
    void offerLocalSites(bool on) {
        VektamorOrderlessAccess access;
        access.entitled = true;
        access.enabled = on;
        access.countries =
            QList<VektamorOrderlessCountry>{{QStringLiteral("ee"), QStringLiteral("Estonia"), true},
                                            {QStringLiteral("lv"), QStringLiteral("Latvia"), true}};
        door(m_store).setIsSignedIn(true);
        door(m_store).setOrderlessValue(access);
        // Estonia comes first, so picker index 0 is "ee" and index 1 is "lv"; tests that pick
        // index 1 expect the store to hold "lv".
        m_store->chooseOrderlessCountry(QStringLiteral("ee"));
    }

    // Switches the dashboard's card list between the home and the connected screen.
    void showConnected(bool connected) {
        // Both a verified session and the active status are set, as the connected-screen test
        // needs before it expects the "connected" list.
        door(m_store).setSessionVerified(connected);
        door(m_store).setStatus(connected ? TunnelStatus::active : TunnelStatus::inactive);
        settleStore();
    }
    // The whole dashboard while connected, shown at the window's width and taller content than it.
    std::unique_ptr<VektamorDashboard> connectedDashboard() {
        showConnected(true);
        // The real card factories give the connected list enough height that, at 600 px tall, the
        // page scrolls by more than 400 px.
        auto dashboard = std::make_unique<VektamorDashboard>(m_store.get(), cardBlockFactories());
        dashboard->resize(460, 600);
        dashboard->show();
        settleStore();
        return dashboard;
    }

    std::unique_ptr<VektamorStore> m_store;
};

QList<VektamorDeviceSession> devices(int count) {
    QList<VektamorDeviceSession> list;
    for (int i = 0; i < count; ++i) {
        VektamorDeviceSession d;
        // Session ids count from "0" while host names count from desk-1.
        d.sessionId = QString::number(i);
        d.hostname = QStringLiteral("desk-%1").arg(i + 1);
        d.deviceType = QStringLiteral("linux");
        list.append(d);
    }
    return list;
}

// The texts the dashboard's widgets show that a person can see: labels and buttons.
QStringList visibleTexts(QWidget* root) {
    // findChildren searches the whole tree; isVisibleTo(root) drops widgets hidden anywhere below
    // root, such as the cards of the other screen.
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(label->text());
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(root) && !button->text().isEmpty())
            texts.append(button->text());
    return texts;
}

// One text in both languages, for the live language switch test.
struct TextPair {
    const char* english;
    const char* estonian;
};

} // namespace

TEST_F(HomeCards, DashboardShowsTheScreensBlocksAndFollowsTheLayoutSheet) {
    VektamorDashboard dashboard(m_store.get(), allBlocks());
    dashboard.resize(420, 900);
    dashboard.show();
    // The home list keeps the sheet's order and leaves out "local", which the sheet still lists as
    // row 4.
    EXPECT_EQ(dashboard.shownBlocks(),
              (QList<B>{B::steps, B::routes, B::mode, B::kill, B::account, B::devices}))
        << "local sites shows nothing without the entitlement";

    VektamorLayoutView sheet(*m_store);
    ASSERT_EQ(sheet.rows().size(), 7);
    EXPECT_EQ(sheet.rows()[4].label, QStringLiteral("Local sites")) << "listed even without the entitlement";
    // The first row cannot move up and the last cannot move down.
    EXPECT_FALSE(sheet.rowWidget(QStringLiteral("steps"))->upButton()->isEnabled());
    EXPECT_FALSE(sheet.rowWidget(QStringLiteral("devices"))->downButton()->isEnabled());

    QWidget* kill = dashboard.blockWidget(B::kill);
    // Moving routes up swaps it with steps, and the eye hides kill; after settling, kill is row 3
    // of the sheet and gone from the dashboard.
    sheet.rowWidget(QStringLiteral("routes"))->upButton()->click();
    sheet.rowWidget(QStringLiteral("kill"))->eyeButton()->click();
    settleStore();
    EXPECT_EQ(dashboard.shownBlocks(), (QList<B>{B::routes, B::steps, B::mode, B::account, B::devices}));
    EXPECT_TRUE(sheet.rows()[3].hidden);
    EXPECT_EQ(sheet.rows()[0].id, QStringLiteral("routes"));

    // Resetting brings the default order and shown blocks back, and the kill widget from before is
    // reused instead of rebuilt.
    sheet.reset();
    settleStore();
    EXPECT_EQ(dashboard.shownBlocks(),
              (QList<B>{B::steps, B::routes, B::mode, B::kill, B::account, B::devices}));
    EXPECT_EQ(dashboard.blockWidget(B::kill), kill) << "a block's widget is made once";
}

// The refresh command syncs the account through the store's own task, and only when signed in.
TEST_F(HomeCards, RefreshCommandSyncsTheAccountOnlyWhenSignedIn) {
    {
        // The scope ends the dashboard before the store is reset, since the dashboard was given
        // the store's raw pointer.
        VektamorDashboard dashboard(m_store.get(), allBlocks());
        auto* refresh = dashboard.findChild<QAction*>(QStringLiteral("refreshAccount"));
        ASSERT_NE(refresh, nullptr);
        refresh->trigger();
        QCoreApplication::processEvents();
        // Not signed in: triggering the action sends no "config" request.
        EXPECT_EQ(m_panel.count(QStringLiteral("config")), 0);
    }
    m_store.reset();
    // A remembered account and a new store make the store start signed in.
    rememberAccount();
    m_store = makeStore();
    ASSERT_TRUE(m_store->isSignedIn());
    VektamorDashboard dashboard(m_store.get(), allBlocks());
    dashboard.findChild<QAction*>(QStringLiteral("refreshAccount"))->trigger();
    // The sync runs through the store's own task, so the single "config" request is waited for.
    EXPECT_TRUE(waitFor([&] { return m_panel.count(QStringLiteral("config")) == 1; }));
}

TEST_F(HomeCards, TheConnectedScreenHasItsOwnBlocksAndTheTimelineOnlyWhileConnecting) {
    VektamorDashboard dashboard(m_store.get(), allBlocks());
    dashboard.show();
    auto* steps = static_cast<VektamorStepsBlock*>(dashboard.blockWidget(B::steps));
    ASSERT_NE(steps, nullptr);
    // The timeline stays hidden until the tunnel starts activating.
    EXPECT_TRUE(steps->timeline()->isHidden());
    door(m_store).setStatus(TunnelStatus::activating);
    settleStore();
    EXPECT_FALSE(steps->timeline()->isHidden());

    door(m_store).setSessionVerified(true);
    door(m_store).setStatus(TunnelStatus::active);
    settleStore();
    EXPECT_EQ(dashboard.model().screen, QStringLiteral("connected"));
    EXPECT_EQ(dashboard.shownBlocks(), (QList<B>{B::strip, B::kill, B::monitor, B::account}));
    // The test keeps using the steps pointer after the switch, so the steps widget is only hidden,
    // not deleted.
    EXPECT_TRUE(steps->isHidden());
}

TEST_F(HomeCards, PinnedNoticeShowsTheFirstPersistentUnreadItemAsPlainText) {
    VektamorInboxItem read;
    read.subject = QStringLiteral("old");
    read.persistent = true;
    read.read = true;
    VektamorInboxItem pinned;
    pinned.subject = QStringLiteral("<b>Maintenance</b> tonight");
    pinned.persistent = true;
    // The read item is first and persistent but is skipped; the unread persistent one is pinned.
    door(m_store).setInbox({read, pinned});
    VektamorDashboard dashboard(m_store.get(), allBlocks());
    dashboard.show();
    auto* notice = dashboard.findChild<QVCard*>(QStringLiteral("pinnedNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    const QList<QLabel*> labels = notice->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first()->text(), QStringLiteral("<b>Maintenance</b> tonight"));
    // The markup must appear as literal text, not as bold formatting.
    EXPECT_EQ(labels.first()->textFormat(), Qt::PlainText);
}

TEST_F(HomeCards, EditLayoutAsksForTheLayoutSheet) {
    VektamorDashboard dashboard(m_store.get(), allBlocks());
    dashboard.show();
    auto* edit = dashboard.findChild<QAbstractButton*>(QStringLiteral("editLayout"));
    ASSERT_NE(edit, nullptr);
    edit->click();
    EXPECT_EQ(m_store->sheet(), VektamorSheet::layout);
}

TEST_F(HomeCards, TheLayoutSheetKeepsTheScreenItOpenedOn) {
    VektamorLayoutView sheet(*m_store);
    door(m_store).setSessionVerified(true);
    door(m_store).setStatus(TunnelStatus::active);
    settleStore();
    EXPECT_EQ(sheet.screen(), QStringLiteral("home"));
    EXPECT_EQ(sheet.rows().size(), 7);
    // The sheet was opened on home, so the hide applies to home only even though the connected
    // list is now on screen.
    sheet.toggleHidden(QStringLiteral("kill"));
    EXPECT_TRUE(m_store->isBlockHidden(QStringLiteral("kill"), QStringLiteral("home")));
    EXPECT_FALSE(m_store->isBlockHidden(QStringLiteral("kill"), QStringLiteral("connected")));
}

TEST_F(HomeCards, DraggingARowSavesTheScreensWholeOrder) {
    VektamorLayoutView sheet(*m_store);
    sheet.resize(460, 640);
    sheet.show();
    QCoreApplication::processEvents();
    LayoutRowWidget* steps = sheet.rowWidget(QStringLiteral("steps"));
    // The test takes rows to be one pixel apart, so each pitch moves one row down.
    const int pitch = steps->height() + 1;
    const QPoint grab(40, steps->height() / 2);
    QTest::mousePress(steps, Qt::LeftButton, Qt::NoModifier, grab);
    // Released two and a third rows lower, steps moves from index 0 to index 2 and the whole home
    // order is saved.
    QTest::mouseRelease(steps, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 2 * pitch + pitch / 3));
    EXPECT_EQ(m_store->layoutOrder().value(QStringLiteral("home")),
              (QStringList{QStringLiteral("routes"), QStringLiteral("mode"), QStringLiteral("steps"),
                           QStringLiteral("kill"), QStringLiteral("local"), QStringLiteral("account"),
                           QStringLiteral("devices")}));
    // Dropped far beyond the end: last.
    sheet.drop(QStringLiteral("routes"), 50);
    // Drop positions past the end clamp to the last place.
    EXPECT_EQ(m_store->layoutOrder().value(QStringLiteral("home")).last(), QStringLiteral("routes"));
    // A click without a move changes nothing.
    const QStringList before = m_store->layoutOrder().value(QStringLiteral("home"));
    QTest::mouseClick(sheet.rowWidget(QStringLiteral("kill")), Qt::LeftButton, Qt::NoModifier, grab);
    EXPECT_EQ(m_store->layoutOrder().value(QStringLiteral("home")), before);
}

TEST_F(HomeCards, KillSwitchWritesTheStoreAndIsLockedWhileConnecting) {
    VektamorKillSwitchRow row(m_store.get());
    row.show();
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    // The store changes on the click itself, before any settle; the icon follows only after
    // settling.
    EXPECT_TRUE(m_store->killSwitch());
    settleStore();
    EXPECT_TRUE(row.model().filledIcon);
    door(m_store).setStatus(TunnelStatus::activating);
    settleStore();
    // While activating the switch is disabled, so the later click is ignored.
    EXPECT_FALSE(row.toggle()->isEnabled());
    QTest::mouseClick(row.toggle(), Qt::LeftButton);
    EXPECT_TRUE(m_store->killSwitch()) << "a disabled switch changes nothing";
}

TEST_F(HomeCards, DevicesShowAllButtonShowsEveryRow) {
    door(m_store).setIsAdmin(true);
    door(m_store).setDevices(devices(5));
    auto* content = new VektamorHomeDevicesContent(m_store.get());
    QVCard card(content);
    card.show();
    // With 5 devices only 3 rows show, and the button names the full count.
    EXPECT_EQ(content->findChildren<QWidget*>(QStringLiteral("deviceRow")).size(), 3);
    ASSERT_TRUE(content->showAllButton()->isVisible());
    EXPECT_EQ(content->showAllButton()->text(), QStringLiteral("Show all 5 devices"));
    content->showAllButton()->click();
    EXPECT_EQ(content->findChildren<QWidget*>(QStringLiteral("deviceRow")).size(), 5);
    EXPECT_FALSE(content->showAllButton()->isVisible());
}

TEST_F(HomeCards, DevicesCardStopsItsLoadWhenItLeavesTheScreen) {
    rememberAccount();
    door(m_store).setIsAdmin(true);
    auto* content = new VektamorHomeDevicesContent(m_store.get());
    QVCard card(content);
    card.show(); // the panel holds its answer
    // The request stays open, so the store reports loading until the card is hidden.
    ASSERT_TRUE(waitFor([&] { return m_panel.count("sessions") == 1; }));
    EXPECT_TRUE(m_store->devicesLoading());
    card.hide();
    // Hiding the card stops the open request, and a stopped load leaves no error behind.
    ASSERT_TRUE(waitFor([&] { return m_panel.last("sessions")->stopped; }));
    EXPECT_FALSE(m_store->devicesLoading());
    EXPECT_EQ(m_store->devicesError(), std::nullopt);
}

TEST_F(HomeCards, LocalSitesPickWhileOffIsOnlyRemembered) {
    offerLocalSites(false);
    VektamorOrderlessContent content(m_store.get());
    content.show();
    ASSERT_TRUE(content.picker()->isVisible());
    content.picker()->setCurrentIndex(1);
    // The choice is stored at once, but with the feature off it sends nothing to the panel.
    EXPECT_EQ(m_store->orderlessCountry(), QStringLiteral("lv"));
    settleStore();
    EXPECT_EQ(m_panel.calls.size(), 0u) << "no request while off";
}

TEST_F(HomeCards, Goldens) {
    m_store->chooseKillSwitch(true);
    door(m_store).setStatus(TunnelStatus::active);
    // Each grabCard frees the card it was given, so every golden is built from a fresh one.
    hometest::expectGolden(grabCard(new VektamorKillSwitchRow(m_store.get())),
                           QStringLiteral("card-kill-on"));
    m_store->chooseKillSwitch(false);
    door(m_store).setStatus(TunnelStatus::activating);
    // Stage 2 of connecting is shared by the kill-off, steps strip and timeline images that
    // follow.
    door(m_store).setConnectStage(2);
    hometest::expectGolden(grabCard(new VektamorKillSwitchRow(m_store.get())),
                           QStringLiteral("card-kill-off"));
    hometest::expectGolden(grabCard(new VektamorStepsStrip(m_store.get())),
                           QStringLiteral("card-steps-strip"));
    hometest::expectGolden(grabCard(makeTimelineCard(m_store.get())), QStringLiteral("card-timeline"));

    door(m_store).setIsAdmin(true);
    door(m_store).setDevices(devices(4));
    hometest::expectGolden(grabCard(makeHomeDevicesCard(m_store.get())), QStringLiteral("card-devices"));

    VektamorOrderlessAccess access;
    access.entitled = true;
    access.enabled = true;
    access.countries =
        QList<VektamorOrderlessCountry>{{QStringLiteral("ee"), QStringLiteral("Estonia"), true}};
    door(m_store).setOrderlessValue(access);
    m_store->chooseOrderlessCountry(QStringLiteral("ee"));
    // The error is set after the country is chosen, so the image shows the card in its error
    // state.
    door(m_store).setOrderlessError(QStringLiteral("The panel refused the change"));
    hometest::expectGolden(grabCard(makeOrderlessCard(m_store.get())), QStringLiteral("card-local-sites"));

    // Mode is hidden on home, so the sheet image shows a hidden row.
    door(m_store).setLayoutHidden({{QStringLiteral("home"), {QStringLiteral("mode")}}});
    VektamorLayoutView sheet(*m_store);
    sheet.resize(460, 560);
    sheet.show();
    QCoreApplication::processEvents();
    hometest::expectGolden(sheet.grab().toImage(), QStringLiteral("sheet-layout"));
}

// Every card is made in English on both screens first; a live switch to Estonian then redraws
// each text at once, the fixed ones (titles, explanations, legends) with the rest.
TEST_F(HomeCards, EveryCardRedrawsInTheChosenLanguageAtOnce) {
    offerLocalSites(false);
    VektamorDashboard dashboard(m_store.get(), cardBlockFactories());
    dashboard.resize(460, 900);
    dashboard.show();
    // Showing the connected screen and then home again builds every card in English before the
    // language changes.
    showConnected(true);
    showConnected(false);
    m_store->chooseLanguage(VektamorLanguage::et);
    settleStore();

    using Texts = std::vector<TextPair>;
    const Texts both{
        {"Kill switch", "Hädalüliti"},
        {"Blocks the internet if the VPN drops", "Blokeerib interneti, kui VPN katkeb"},
        {"Local sites", "Kohalikud saidid"},
        {"Country", "Riik"},
        {"Edit layout", "Muuda paigutust"},
    };
    const Texts home{
        {"Connection mode", "Ühendusrežiim"},
        {"See all", "Näita kõiki"},
        {"Devices on this account", "Selle konto seadmed"},
    };
    const Texts connected{
        {"Session monitor", "Seansi jälgimine"},
        {"now", "praegu"},
        {"Green line · ping", "Roheline joon · ping"},
        {"Red mark · timeout", "Punane märk · aegumine"},
    };
    const Texts day{
        {"24 h shows one point per 15 minutes, kept on this device. "
         "Times when the VPN was off are left empty.",
         "24 h vaade näitab ühte punkti iga 15 minuti kohta ja seda hoitakse selles seadmes. "
         "Ajad, mil VPN oli väljas, jäävad tühjaks."},
        {"No 24 h history yet. It fills in while the VPN is on.",
         "24 h ajalugu veel pole. See täitub, kui VPN on sees."},
    };
    // Each Estonian text must be shown and its English text must be gone; a single leftover
    // English label fails the check.
    const auto expectEstonian = [&](const char* screen, std::initializer_list<const Texts*> groups) {
        const QStringList shown = visibleTexts(&dashboard);
        for (const Texts* group : groups)
            for (const TextPair& text : *group) {
                EXPECT_TRUE(shown.contains(QString::fromUtf8(text.estonian)))
                    << screen << ": " << text.estonian;
                EXPECT_FALSE(shown.contains(QString::fromUtf8(text.english)))
                    << screen << ": " << text.english;
            }
    };
    expectEstonian("home", {&both, &home});
    showConnected(true);
    expectEstonian("connected", {&both, &connected});
    auto* monitor = dashboard.findChild<SessionMonitorCard*>();
    ASSERT_NE(monitor, nullptr);
    // The 24 h range brings in the day explanation and the empty-history text.
    monitor->setRange(ChartRange::d1);
    expectEstonian("24 h", {&day});
}

// The wheel over the country box scrolls the page and leaves the country, and the panel, alone;
// with the keyboard focus in the box the wheel picks, as the keys do.
TEST_F(HomeCards, TheWheelOverTheCountryBoxScrollsThePage) {
    // Signed in with the feature on, a country change would reach the panel, so the call count
    // below can tell whether one happened.
    rememberAccount();
    offerLocalSites(true);
    VektamorDashboard dashboard(m_store.get(), cardBlockFactories());
    dashboard.resize(460, 500);
    dashboard.show();
    settleStore();
    auto* content = dashboard.findChild<VektamorOrderlessContent*>();
    ASSERT_NE(content, nullptr);
    QComboBox* box = content->picker();
    ASSERT_TRUE(box->isVisibleTo(&dashboard));
    // The calls so far are taken as a baseline for the "no request" check.
    const std::size_t callsBefore = m_panel.calls.size();
    QScrollBar* page = dashboard.verticalScrollBar();
    ASSERT_GT(page->maximum(), 0) << "the page must scroll for the check to mean anything";
    const int before = page->value();

    const auto wheelDown = [&] {
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        // An angle delta of −120 is one notch downwards, sent at the middle of the box.
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As from the mouse: only such wheel events pass on to the widgets around.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        // Sending through the application's notify runs its event handling, so the event can pass
        // on from the box to the page around it.
        qApp->notify(box, &wheel);
    };
    wheelDown();
    settleStore();
    // Without focus the box keeps Estonia at index 0, and the page moves instead.
    EXPECT_EQ(m_store->orderlessCountry(), QStringLiteral("ee"));
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(m_panel.calls.size(), callsBefore) << "no request to the panel";
    EXPECT_GT(page->value(), before) << "the page scrolled instead";
    EXPECT_FALSE(box->hasFocus()) << "the wheel gives the box no focus";

    dashboard.activateWindow();
    // Focus by Tab makes the box the keyboard's target, so the same wheel now picks the next
    // country and the page stays put.
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    const int scrolled = page->value();
    wheelDown();
    EXPECT_EQ(box->currentText(), QStringLiteral("Latvia"));
    EXPECT_EQ(page->value(), scrolled);
    settleStore();
    // The store takes Latvia only after settling.
    EXPECT_EQ(m_store->orderlessCountry(), QStringLiteral("lv"));
}

// When the card list switches on connect and disconnect the page stays where it was, unless the
// new list is too short to reach there: then it shows the new end.
TEST_F(HomeCards, TheCardListSwitchKeepsTheScrollPosition) {
    // Made while connected, as when the application starts with the VPN on.
    const auto made = connectedDashboard();
    VektamorDashboard& dashboard = *made;
    QScrollBar* page = dashboard.verticalScrollBar();
    const int connectedEnd = page->maximum();
    // The connected page must scroll well past 150 for the kept position to show.
    ASSERT_GT(connectedEnd, 400);

    // A range chip of the session monitor has the focus, as after a click; the switch hides it.
    auto* chip = dashboard.findChild<QAbstractButton*>(QStringLiteral("range-1h"));
    ASSERT_NE(chip, nullptr);
    dashboard.activateWindow();
    // The chip belongs to the connected list, so the switch to home hides the focused widget.
    chip->setFocus(Qt::MouseFocusReason);
    page->setValue(150);
    showConnected(false);
    ASSERT_GT(page->maximum(), 150);
    // Home still reaches past 150, so the page stays where it was instead of following the moved
    // focus.
    EXPECT_EQ(page->value(), 150) << "disconnecting keeps the place";
    showConnected(true);
    EXPECT_EQ(page->value(), 150) << "connecting keeps the place";

    // Far down the connected list, then a home list made short by hiding its cards.
    door(m_store).setLayoutHidden(
        {{QStringLiteral("home"),
          {QStringLiteral("steps"), QStringLiteral("routes"), QStringLiteral("mode"),
           QStringLiteral("account"), QStringLiteral("devices")}}});
    settleStore();
    page->setValue(page->maximum());
    const int deep = page->value();
    showConnected(false);
    EXPECT_LT(page->maximum(), deep);
    // The page clamps to the shorter list's end instead of keeping an unreachable value.
    EXPECT_EQ(page->value(), page->maximum()) << "limited to the shorter list";
}

// The kill switch the user just clicked is off while the tunnel reconnects for it: Qt hands the
// focus on, which must not carry the page along; the keyboard's own moves still do.
TEST_F(HomeCards, AControlSwitchedOffDuringAReconnectLeavesThePageWhereItIs) {
    const auto made = connectedDashboard();
    VektamorDashboard& dashboard = *made;
    QScrollBar* page = dashboard.verticalScrollBar();
    ASSERT_GT(page->maximum(), 400);
    auto* killSwitch = dashboard.findChild<QAbstractButton*>(QStringLiteral("killSwitch"));
    ASSERT_NE(killSwitch, nullptr);
    dashboard.activateWindow();
    killSwitch->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(killSwitch->hasFocus());
    page->setValue(0);

    // Reasserting disables the focused kill switch; Qt then moves the focus on, and the page must
    // not follow that move.
    door(m_store).setStatus(TunnelStatus::reasserting);
    settleStore();
    ASSERT_FALSE(killSwitch->isEnabled());
    EXPECT_EQ(page->value(), 0) << "switching the control off moved the page";
    door(m_store).setStatus(TunnelStatus::active);
    settleStore();
    EXPECT_EQ(page->value(), 0);

    // Tab walks to the next control and the page follows it into view.
    QWidget* last = nullptr;
    // The last visible, enabled widget that takes Tab focus, in child order, is the start of the
    // Backtab.
    for (QWidget* w : dashboard.widget()->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            last = w;
    ASSERT_NE(last, nullptr);
    last->setFocus(Qt::MouseFocusReason);
    page->setValue(0);
    QTest::keyClick(last, Qt::Key_Backtab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_NE(focused, last);
    // The focused widget's rectangle is mapped into the viewport to check that the page scrolled
    // it at least partly into view.
    const QRect inViewport(focused->mapTo(dashboard.viewport(), QPoint()), focused->size());
    EXPECT_TRUE(dashboard.viewport()->rect().intersects(inViewport)) << "the keyboard's move is followed";
}
