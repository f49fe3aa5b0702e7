/*
 * Checks how SheetRouter turns the store's sheet value into a modal dialog. sheetRoute is a pure
 * table from each VektamorSheet to a SheetView and, for the settings view only, a SettingsTab. The
 * fixture builds a store and a shown 600×800 parent window. It gives the router a factory for the
 * settings view alone, which counts its builds and puts a label naming the route's tab in the
 * dialog. Each test changes the store, or closes the dialog itself, then calls settle() before
 * reading the router's dialog. Together they require that a new value replaces the dialog, a
 * repeated value keeps it, and closing it clears the value unless the value has already moved on.
 */
#include "app/StoreTestSupport.h"
#include "config/Theme.h"
#include "ui/common/SheetRouter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

namespace {

TEST(SheetRoute, EachSheetOpensItsViewAndTab) {
    const struct {
        VektamorSheet sheet;
        SheetRoute route;
    } rows[] = {
        {VektamorSheet::settings, {SheetView::settings, SettingsTab::bypass}},
        {VektamorSheet::inbox, {SheetView::settings, SettingsTab::inbox}},
        {VektamorSheet::servers, {SheetView::servers, std::nullopt}},
        {VektamorSheet::diagnostics, {SheetView::diagnostics, std::nullopt}},
        {VektamorSheet::layout, {SheetView::layout, std::nullopt}},
    };
    // Streaming the sheet's number names the failing row.
    for (const auto& row : rows)
        EXPECT_EQ(sheetRoute(row.sheet), row.route) << int(row.sheet);
}

class SheetRouterTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        m_store = makeStore();
        m_window = std::make_unique<QWidget>();
        m_window->resize(600, 800);
        m_window->show();
        // The router is given the window as its parent, and the fixture never deletes it itself.
        m_router = new SheetRouter(*m_store, m_window.get());
        m_router->setFactory(
            SheetView::settings, [this](VektamorStore&, const SheetRoute& route, QDialog& dialog) {
                ++m_built;
                // The label's text records which tab the route carried: inbox reads "inbox", and
                // any other tab reads "bypass".
                auto* label = new QLabel(route.tab == SettingsTab::inbox ? "inbox" : "bypass", &dialog);
                return label;
            });
        settle();
    }
    void TearDown() override {
        // The window, with the router under it, goes before the store, because the router was
        // handed the store by reference.
        m_window.reset();
        m_store.reset();
        StoreFixture::TearDown();
    }
    // Returns an empty string when no dialog is open, and "(empty)" when the dialog holds no label
    // named sheetContent. The factory does not set that name itself.
    QString shownTab() const {
        if (!m_router->dialog())
            return {};
        auto* label = m_router->dialog()->findChild<QLabel*>("sheetContent");
        return label ? label->text() : QStringLiteral("(empty)");
    }

    std::unique_ptr<VektamorStore> m_store;
    std::unique_ptr<QWidget> m_window;
    SheetRouter* m_router = nullptr;
    int m_built = 0;
};

TEST_F(SheetRouterTest, TheStoreValueOpensReplacesAndClosesTheSheet) {
    EXPECT_EQ(m_router->dialog(), nullptr);
    m_store->presentSheet(VektamorSheet::inbox);
    settle();
    ASSERT_NE(m_router->dialog(), nullptr);
    EXPECT_TRUE(m_router->dialog()->isVisible());
    // The sheet is window-modal, may shrink to 440×560 and opens at 460×640.
    EXPECT_EQ(m_router->dialog()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(m_router->dialog()->minimumSize(), QSize(440, 560));
    EXPECT_EQ(m_router->dialog()->size(), QSize(460, 640));
    EXPECT_EQ(m_router->dialog()->palette().color(QPalette::Window), Theme::background());
    EXPECT_EQ(shownTab(), "inbox");

    m_store->presentSheet(VektamorSheet::settings);
    settle();
    EXPECT_EQ(shownTab(), "bypass") << "a new value replaces the shown sheet";
    // Two builds: one for inbox and one for settings, because the replacement builds its own
    // content.
    EXPECT_EQ(m_built, 2);

    m_store->presentSheet(VektamorSheet::diagnostics);
    settle();
    // Diagnostics has no factory in this fixture, so its dialog opens without the named label.
    EXPECT_EQ(shownTab(), "(empty)") << "a sheet not yet built opens empty";

    m_store->dismissSheet();
    settle();
    EXPECT_EQ(m_router->dialog(), nullptr);
    EXPECT_FALSE(m_store->sheet().has_value());
}

TEST_F(SheetRouterTest, DismissingTheSheetSetsTheStoreValueToNone) {
    m_store->presentSheet(VektamorSheet::settings);
    settle();
    ASSERT_NE(m_router->dialog(), nullptr);
    // Escape rejects a QDialog, so this closes the sheet from the dialog side. The store value
    // must then fall to none.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m_router->dialog(), &escape);
    settle();
    EXPECT_FALSE(m_store->sheet().has_value());
    EXPECT_EQ(m_router->dialog(), nullptr);

    m_store->presentSheet(VektamorSheet::settings);
    settle();
    ASSERT_NE(m_router->dialog(), nullptr) << "the same sheet opens again";
    // One build for each presentation: the first and this second one.
    EXPECT_EQ(m_built, 2) << "each presentation builds its view anew";
}

// A sheet that hands over to another (settings opening diagnostics) and closes itself in the
// same turn: the value names the new sheet, so the old one's dismissal must leave it.
TEST_F(SheetRouterTest, ASheetClosedAsTheValueMovesOnDoesNotClearTheNewValue) {
    // Each row chooses whether the old dialog is rejected before or after the new value is set.
    // Both orders happen within one turn, before settle.
    const struct {
        const char* name;
        bool closeFirst;
    } rows[] = {{"value set, then the old sheet closed", false}, {"old sheet closed, then value set", true}};
    for (const auto& row : rows) {
        m_store->presentSheet(VektamorSheet::settings);
        settle();
        QDialog* old = m_router->dialog();
        ASSERT_NE(old, nullptr) << row.name;
        if (row.closeFirst)
            old->reject();
        m_store->presentSheet(VektamorSheet::inbox);
        if (!row.closeFirst)
            old->reject();
        settle();
        // The old dialog's rejection must not overwrite the inbox value set in the same turn.
        EXPECT_EQ(m_store->sheet(), VektamorSheet::inbox) << row.name;
        ASSERT_NE(m_router->dialog(), nullptr) << row.name;
        EXPECT_NE(m_router->dialog(), old) << row.name;
        EXPECT_TRUE(m_router->dialog()->isVisible()) << row.name;
        EXPECT_EQ(shownTab(), "inbox") << row.name;

        // The new sheet's own dismissal still clears the value.
        m_router->dialog()->reject();
        settle();
        EXPECT_FALSE(m_store->sheet().has_value()) << row.name;
        EXPECT_EQ(m_router->dialog(), nullptr) << row.name;
    }
}

TEST_F(SheetRouterTest, SettingTheSameSheetAgainKeepsTheShownOne) {
    m_store->presentSheet(VektamorSheet::settings);
    settle();
    QDialog* first = m_router->dialog();
    // Presenting the sheet already shown keeps the same dialog pointer and does not run the
    // factory again.
    m_store->presentSheet(VektamorSheet::settings);
    settle();
    EXPECT_EQ(m_router->dialog(), first);
    EXPECT_EQ(m_built, 1);
}

} // namespace
