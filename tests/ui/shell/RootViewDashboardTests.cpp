// The signed-in root view as the program shows it: the dashboard with the blocks of every folder,
// and each sheet value opening its own view.
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"
#include "ui/account/VektamorDiagnosticsView.h"
#include "ui/account/VektamorFooter.h"
#include "ui/account/VektamorSettingsSheet.h"
#include "ui/common/SheetRouter.h"
#include "ui/home/VektamorDashboard.h"
#include "ui/home/VektamorHeader.h"
#include "ui/home/VektamorLayoutView.h"
#include "ui/home/cards/ModeCard.h"
#include "ui/home/cards/ReadoutStrip.h"
#include "ui/home/cards/RouteBar.h"
#include "ui/home/cards/ServersSheet.h"
#include "ui/home/cards/SessionMonitorCard.h"
#include "ui/home/cards/VektamorAccountCard.h"
#include "ui/home/cards/VektamorHomeDevices.h"
#include "ui/home/cards/VektamorKillSwitchRow.h"
#include "ui/home/cards/VektamorSteps.h"
#include "ui/shell/VektamorRootView.h"

#include <QAbstractButton>
#include <QTest>
#include <functional>

namespace {

using B = VektamorBlock;

// Signs in as alice through the store door before the root view exists, so every test starts on
// the signed-in page at 460x760.
class SignedInRootView : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        loadManager();
        m_store = makeStore();
        m_store->attach(m_manager.get());
        door(m_store).setUsername(QStringLiteral("alice"));
        door(m_store).setIsSignedIn(true);
        m_root = std::make_unique<VektamorRootView>(*m_store);
        m_root->resize(460, 760);
        m_root->show();
        settle();
    }
    // The root view goes before the store it was built on; the last settle runs events queued by
    // the teardown before the base fixture is torn down.
    void TearDown() override {
        m_root.reset();
        m_store.reset();
        settle();
        StoreFixture::TearDown();
    }
    // Null while no signed-in page is in the root view.
    VektamorDashboard* dashboard() const {
        auto* page = m_root->findChild<VektamorSignedInPage*>();
        return page ? page->dashboard() : nullptr;
    }
    // The block's widget, or one inside it, as the given kind.
    template <typename T> T* block(B which) const {
        // Checks the block's own widget first and then its descendants, returning the first child
        // of type T; null when the block has no widget.
        QWidget* widget = dashboard()->blockWidget(which);
        if (!widget)
            return nullptr;
        if (auto* self = dynamic_cast<T*>(widget))
            return self;
        return widget->findChild<T*>();
    }
    // Y position in window coordinates, so widgets with different parents can be ordered top to
    // bottom.
    static int top(const QWidget* widget) { return widget->mapTo(widget->window(), QPoint()).y(); }

    std::unique_ptr<VektamorStore> m_store;
    std::unique_ptr<VektamorRootView> m_root;
};

TEST_F(SignedInRootView, ShowsTheDashboardWithTheBlocksOfEveryFolderInPlace) {
    VektamorDashboard* board = dashboard();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->isVisible());
    // Signed in but not connected, the default layout shows these six blocks in this order.
    EXPECT_EQ(board->shownBlocks(),
              (QList<B>{B::steps, B::routes, B::mode, B::kill, B::account, B::devices}));
    EXPECT_NE(block<VektamorStepsBlock>(B::steps), nullptr);
    EXPECT_NE(block<RouteBar>(B::routes), nullptr);
    EXPECT_NE(block<ModeCard>(B::mode), nullptr);
    EXPECT_NE(block<VektamorKillSwitchRow>(B::kill), nullptr);
    EXPECT_NE(block<VektamorAccountCard>(B::account), nullptr);
    EXPECT_NE(block<VektamorHomeDevicesContent>(B::devices), nullptr);

    // Header above the ring, the footer below "Edit layout"; the banner only in maintenance,
    // between header and ring.
    auto* header = board->findChild<VektamorHeader*>();
    auto* banner = board->findChild<VektamorMaintenanceBanner*>();
    auto* footer = board->findChild<VektamorFooter*>();
    auto* edit = board->findChild<QAbstractButton*>(QStringLiteral("editLayout"));
    // All four must exist before their positions are compared; the banner exists even while it is
    // hidden.
    ASSERT_TRUE(header && banner && footer && edit);
    EXPECT_TRUE(header->isVisible());
    EXPECT_TRUE(footer->isVisible());
    EXPECT_TRUE(banner->isHidden());
    VektamorServerInfo info;
    info.maintenanceMode = true;
    // Turning on maintenance shows the banner; after that the vertical order header, banner, ring,
    // first block, last block, edit button, footer is checked.
    door(m_store).setServerInfo(info);
    settle();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_LT(top(header), top(banner));
    EXPECT_LT(top(banner), top(board->ring()));
    EXPECT_LT(top(board->ring()), top(board->blockWidget(B::steps)));
    EXPECT_LT(top(board->blockWidget(B::devices)), top(edit));
    EXPECT_LT(top(edit), top(footer));

    // An entitled local-sites value, a verified session and an active tunnel switch the board to
    // the connected layout, which adds the strip, monitor and local blocks.
    VektamorOrderlessAccess local;
    local.entitled = true;
    door(m_store).setOrderlessValue(local);
    door(m_store).setSessionVerified(true);
    door(m_store).setStatus(TunnelStatus::active);
    settle();
    EXPECT_EQ(board->shownBlocks(), (QList<B>{B::strip, B::kill, B::monitor, B::local, B::account}));
    EXPECT_NE(block<ReadoutStrip>(B::strip), nullptr);
    EXPECT_NE(block<SessionMonitorCard>(B::monitor), nullptr);
    ASSERT_NE(board->blockWidget(B::local), nullptr);
    EXPECT_EQ(board->blockWidget(B::local)->objectName(), QStringLiteral("localSitesCard"));
    EXPECT_TRUE(board->blockWidget(B::local)->isVisible());
}

TEST_F(SignedInRootView, EachSheetValueOpensItsOwnView) {
    struct Case {
        VektamorSheet sheet;
        const char* kind;
        std::function<QWidget*(QDialog&)> find;
    };
    // Makes a finder that accepts the settings view only when it is on the given tab; the settings
    // and inbox sheets both open that view, on different tabs.
    auto settingsOn = [](VektamorSettingsTab tab) {
        return [tab](QDialog& dialog) -> QWidget* {
            auto* view = dialog.findChild<VektamorSettingsView*>();
            return view && view->tab() == tab ? view : nullptr;
        };
    };
    const Case cases[] = {
        {VektamorSheet::settings, "settings on Bypass", settingsOn(VektamorSettingsTab::bypass)},
        {VektamorSheet::inbox, "settings on Inbox", settingsOn(VektamorSettingsTab::inbox)},
        {VektamorSheet::servers, "servers", [](QDialog& d) { return d.findChild<ServersSheet*>(); }},
        {VektamorSheet::diagnostics, "diagnostics",
         [](QDialog& d) { return d.findChild<VektamorDiagnosticsView*>(); }},
        {VektamorSheet::layout, "layout", [](QDialog& d) { return d.findChild<VektamorLayoutView*>(); }},
    };
    // Sheets are presented one after another without dismissing in between, so each case also
    // checks that a new value replaces the open sheet; only the last one is dismissed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        m_store->presentSheet(c.sheet);
        // The test waits until the router reports the sheet, and then settles, before searching
        // the dialog.
        ASSERT_TRUE(waitFor([&] { return m_root->sheets().shownSheet() == c.sheet; }));
        QDialog* dialog = m_root->sheets().dialog();
        ASSERT_NE(dialog, nullptr);
        settle();
        QWidget* view = c.find(*dialog);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isVisible());
        EXPECT_FALSE(view->children().isEmpty());
        // A height over 100 pixels shows the view was laid out with content, not left at an empty
        // size.
        EXPECT_GT(view->height(), 100);
    }
    m_store->dismissSheet();
    ASSERT_TRUE(waitFor([&] { return m_root->sheets().dialog() == nullptr; }));
}

// Each sheet is a window of its own on this desktop, titled with its heading in the chosen language,
// whether opened in it or switched to while open.
TEST_F(SignedInRootView, EachSheetWindowIsTitledInTheChosenLanguage) {
    struct Case {
        VektamorSheet sheet;
        const char* english;
        const char* estonian;
    };
    const Case cases[] = {
        {VektamorSheet::settings, "Settings", "Seaded"},
        {VektamorSheet::servers, "All routes", "Kõik marsruudid"},
        {VektamorSheet::diagnostics, "Diagnostics", "Diagnostika"},
        {VektamorSheet::layout, "Edit layout", "Muuda paigutust"},
    };
    // Opens the sheet and returns its dialog's title, or an empty string when the sheet did not
    // show, so a failure prints a readable mismatch.
    const auto titleOf = [&](VektamorSheet sheet) {
        m_store->presentSheet(sheet);
        const bool shown = waitFor([&] { return m_root->sheets().shownSheet() == sheet; });
        settle();
        return shown && m_root->sheets().dialog() ? m_root->sheets().dialog()->windowTitle() : QString();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        // Each case opens the sheet in English, switches to Estonian while it is open, then closes
        // and reopens it in Estonian; the language is set back to English at the top of each case.
        m_store->chooseLanguage(VektamorLanguage::en);
        settle();
        EXPECT_EQ(titleOf(c.sheet), QString::fromUtf8(c.english));
        m_store->chooseLanguage(VektamorLanguage::et);
        settle();
        ASSERT_NE(m_root->sheets().dialog(), nullptr);
        EXPECT_EQ(m_root->sheets().dialog()->windowTitle(), QString::fromUtf8(c.estonian))
            << "after a switch";
        // The dialog must be gone before the next open, so the reopened title comes from a dialog
        // made while Estonian was already chosen.
        m_store->dismissSheet();
        ASSERT_TRUE(waitFor([&] { return m_root->sheets().dialog() == nullptr; }));
        EXPECT_EQ(titleOf(c.sheet), QString::fromUtf8(c.estonian)) << "opened in Estonian";
        m_store->dismissSheet();
        ASSERT_TRUE(waitFor([&] { return m_root->sheets().dialog() == nullptr; }));
    }
}

TEST_F(SignedInRootView, EditLayoutOpensTheLayoutSheet) {
    auto* edit = dashboard()->findChild<QAbstractButton*>(QStringLiteral("editLayout"));
    ASSERT_NE(edit, nullptr);
    // A click on the edit button sets the store's sheet to layout, and the router then opens a
    // dialog holding the layout view.
    edit->click();
    ASSERT_TRUE(waitFor([&] { return m_root->sheets().dialog() != nullptr; }));
    EXPECT_EQ(m_store->sheet(), VektamorSheet::layout);
    EXPECT_NE(m_root->sheets().dialog()->findChild<VektamorLayoutView*>(), nullptr);
}

// The platform's refresh command (F5; Ctrl+R too, which not every Linux theme binds) syncs the
// account in the background while the dashboard shows; a failed refresh shows no error.
TEST_F(SignedInRootView, TheRefreshKeysSyncTheAccountInTheBackground) {
    // The remembered account supplies the credentials the sync sends; the window must be active
    // for the key shortcuts to reach it.
    rememberAccount();
    m_root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_root.get()));
    const QKeySequence keys[] = {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)};
    for (const QKeySequence& key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        // Config calls are counted before each key, so exactly one new call is expected per press.
        const int before = m_panel.count(QStringLiteral("config"));
        QTest::keySequence(dashboard(), key);
        ASSERT_TRUE(waitFor([&] { return m_panel.count(QStringLiteral("config")) == before + 1; }));
        const auto call = m_panel.last(QStringLiteral("config"));
        // A background sync sends signIn as false, unlike a sign-in, and uses the remembered
        // username.
        EXPECT_FALSE(call->args.value(QStringLiteral("signIn")).toBool());
        EXPECT_EQ(call->credentials.username, QStringLiteral("alice"));
        EXPECT_TRUE(m_store->accountSyncing());
        // The pending call, found by the count taken before the key, is answered with a server
        // error; syncing must then end with no error message shown.
        ASSERT_TRUE(m_panel.answer<VektamorConfigResponse>(QStringLiteral("config"), before,
                                                           VektamorAPIError::server(QStringLiteral("Down"))));
        ASSERT_TRUE(waitFor([&] { return !m_store->accountSyncing(); }));
        EXPECT_EQ(m_store->errorMessage(), std::nullopt);
    }
}

} // namespace
