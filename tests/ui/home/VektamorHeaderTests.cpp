/*
 * Tests the home header widget against a store made by the fixture. Each test builds a new store
 * and header, shows the header at a fixed size and lets queued events settle. Child widgets are
 * then found by object name. State is pushed into the store through door(), followed by settle()
 * before anything is read. Button clicks are checked by reading which sheet the store presents
 * afterwards. The language test checks the store, the saved defaults and the header's texts.
 */
#include "app/StoreTestDoor.h"
#include "app/StoreTestSupport.h"
#include "config/Translate.h"
#include "ui/common/Controls.h"
#include "ui/common/PlainLabel.h"
#include "ui/home/VektamorHeader.h"

#include <QMenu>

namespace {

class HeaderTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        m_store = makeStore();
        // The header is built on a reference to the store, so the store has to outlive it.
        m_header = std::make_unique<VektamorHeader>(*m_store);
        m_header->resize(420, 120);
        m_header->show();
        settle();
    }
    void TearDown() override {
        // The header goes first because it still refers to the store, which is released on the
        // next line.
        m_header.reset();
        m_store.reset();
        StoreFixture::TearDown();
    }
    // findChild returns null when no child has that name, and the tests dereference the result
    // directly.
    template <typename T> T* child(const char* name) const { return m_header->findChild<T*>(name); }

    std::unique_ptr<VektamorStore> m_store;
    std::unique_ptr<VektamorHeader> m_header;
};

TEST_F(HeaderTest, SignedOutShowsOnlyTheLanguageMenuAndThePill) {
    EXPECT_FALSE(child<VkRoundIconButton>("notificationsButton")->isVisible());
    EXPECT_FALSE(child<VkRoundIconButton>("settingsButton")->isVisible());
    EXPECT_FALSE(child<VkRoundIconButton>("diagnosticsButton")->isVisible());
    EXPECT_TRUE(child<LanguageMenuButton>("languageMenu")->isVisible());
    EXPECT_EQ(child<VkPill>("statusPill")->text(), "Disconnected");
}

TEST_F(HeaderTest, FollowsTheStoreAndOpensSheets) {
    door(m_store).setIsSignedIn(true);
    door(m_store).setUnread(12);
    door(m_store).setStatus(TunnelStatus::active);
    settle();
    auto* bell = child<VkRoundIconButton>("notificationsButton");
    auto* diagnostics = child<VkRoundIconButton>("diagnosticsButton");
    EXPECT_TRUE(bell->isVisible());
    // With 12 unread, the badge caps at "9+" while the accessible name keeps the exact count.
    EXPECT_EQ(bell->badge(), "9+");
    EXPECT_EQ(bell->accessibleName(), "Notifications, 12");
    // The diagnostics button is disabled while the tunnel is active, so the status is set back to
    // inactive before it is clicked below.
    EXPECT_FALSE(diagnostics->isEnabled());
    EXPECT_EQ(child<VkPill>("statusPill")->text(), "Connected");

    bell->click();
    EXPECT_EQ(m_store->sheet(), VektamorSheet::inbox);
    child<VkRoundIconButton>("settingsButton")->click();
    EXPECT_EQ(m_store->sheet(), VektamorSheet::settings);
    door(m_store).setStatus(TunnelStatus::inactive);
    settle();
    diagnostics->click();
    EXPECT_EQ(m_store->sheet(), VektamorSheet::diagnostics);
}

TEST_F(HeaderTest, ChoosingEestiSwitchesTheTextsAndPersistsEvenWhenChosenAgain) {
    auto* menu = child<LanguageMenuButton>("languageMenu");
    const QList<QAction*> items = menu->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(menu->code(), "EN");
    EXPECT_TRUE(items[0]->isChecked());
    items[1]->trigger();
    settle();
    EXPECT_EQ(m_store->language(), VektamorLanguage::et);
    EXPECT_EQ(m_defaults->value("VektamorLanguage"), "et");
    EXPECT_EQ(menu->code(), "ET");
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(child<PlainLabel>("tagline")->text(), translate("Smarter VPN route picks"));
    // Guards against translate() handing back the English text, which would make the previous
    // check pass without any switch.
    EXPECT_NE(child<PlainLabel>("tagline")->text(), "Smarter VPN route picks");
    EXPECT_NE(child<VkPill>("statusPill")->text(), "Disconnected");

    // With the saved key removed, triggering the already checked item must write it again, so a
    // repeated choice is still persisted.
    m_defaults->remove("VektamorLanguage");
    items[1]->trigger();
    EXPECT_EQ(m_defaults->value("VektamorLanguage"), "et") << "the same choice is saved again";
}

} // namespace
